// The dialog side of the training key data: the test-kind chooser, the training-parameter editor with
// its bindings and pages, and what may be stored after it closed (changes of another application,
// conditional saving with the pass phrase).
#include "training/edcpattrkdat.h"

#include "db/extdb.h"
#include "platform/EditControls.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "training/edcLastprofil.h"
#include "training/LastProfilWindows.h"
#include "training/PatTrKDatInternal.h"

#include <QIODevice>

#include <cmath>
#include <cstring>
#include <functional>

namespace orv {

namespace {

// Runs the dialogs for a training key data record and turns their outcome into the result its
// caller acts on. In simple mode Edit shows only a chooser that sets the training kind. Otherwise
// it creates the editor, binds properties to controls, fills them, shows the window and reads the
// values back after an accepting close. The editor is then unbound and destroyed, and decide
// settles whether the record is stamped for saving. Filling and reading back share the same tables
// and mirror each other, so a change to one side usually needs its counterpart in the other.
constexpr int kStrTrainingsKennDaten = 15181;
constexpr int kStrFremdGeaendert = 15401;
// Edit regards a window position as given only when both coordinates lie above this value.
constexpr int kPatTrKDatEditUnset = -999999;
constexpr int kResultOk = 1;
constexpr int kResultCancel = 2;
// decide returns this for an accepted dialog whose record was not stamped: after a change by
// another application, or on a plain OK under conditional saving.
constexpr int kResultYes = 6;
// Counts as accepting, like OK, when the fields are read back. Under conditional saving it is the
// result that leads to the pass phrase.
constexpr int kResultSave = 8;

// The first member is a property name in the binding and km/h tables, but a training code in
// kPages.
struct PatTrKDatEditBinding {
    const char* property;
    const char* control;
};

// The record's properties in the editor's controls; the editor keeps the equal fields of its other
// programme pages in step itself.
const PatTrKDatEditBinding kPatTrKDatEditBindings[] = {
    {"IDEWirktest", "cbxPSSIDE"},
    {"AKIDE", "fsePSSIDE"},
    {"Anfangslast", "csePSSAP1Last"},
    {"LastAnstieg", "csePSSAP2LastAnstieg"},
    {"Trainingsdauer", "csePSSTPDauer"},
    {"HFMax", "csePSSTPHF"},
    {"Rampe", "csePSSTPRampe"},
    {"AGHF", "csePSSAGHF"},
    {"AGLast", "csePSSLGLast"},
    {"PMax", "cseLKTPLast"},
    {"BDMIntervall", "csePSSBD"},
    {"Intervall1", "csePITPIntervall1"},
    {"Intervall2", "csePITPIntervall2"},
    {"TrLastAnstieg", "csePRITPLastAnstieg"},
    {"LBA1M", "fseA1M"},
    {"LBA1V", "fseA1Vms"},
    {"LBA2dV", "fseA2dVms"},
    {"LBA2dM", "fseA2dM"},
    {"LBTPV", "fseTPVms"},
    {"LBTPM", "fseTPM"},
    {"LBPSSHFMin", "cseLBPSSHFMin"},
    {"LBPSSHFMax", "cseLBPSSHFMax"},
    {"LBPSSMaxV", "fseLBPSSMaxVms"},
    {"AGSystole", "csePSSAGSys"},
    {"AGDiastole", "csePSSAGDia"},
    {"HFBestimmung", "cbxHFBest"},
    {"StairAnfangsGang", "fseSTKGAP1Gang"},
    {"StairGangAnstieg", "fseSTKGAP2GangAnstieg"},
    {"StairTrainingsGang", "fseSTKGTPGang"},
    {"StairRelLastRed", "cseSTKGTPRelGRed"},
};

// The programme pages and the codes they stand for, in the order reading back tests them.
const PatTrKDatEditBinding kPages[] = {
    {"TRBFPSS", "tsPulsSteadyState"}, {"TRBFRE", "tsPulsImpuls"},   {"TRBFDR", "tsPulsRampeIntervall"},
    {"TRBFKL", "tsLastKonstant"},     {"TRBFRE2", "tsLastImpuls"},  {"TRBFDR2", "tsLastRampeIntervall"},
    {"TRBFLB", "tsLaufband"},         {"TRBFLBPSS", "tsLBPSS"},     {"TRBFFREI", "tsLastFrei"},
    {"TRBFSTKG", "tsStairKonstant"},  {"TRBFFREIEKG", "tsFreiEKG"},
};

// These codes are stored in Trainingsart and are used by the chooser, the filling and the reading
// back alike.
constexpr char kFR[] = "TRBFFRERGOMETRIE";
constexpr char kLB[] = "TRBFLBERGOMETRIE";
constexpr char kIPN[] = "TRBFIPN";
constexpr char kQarv[] = "TRBFQARVLT";

// The ergometry codes with their picture and title on the page tsErgometrie.
struct ErgometryView {
    const char* code;
    const char* image;
    const char* label;
};
const ErgometryView kErgometry[] = {
    {kFR, "imgFRErgo", "lbFRErgo"},
    {kLB, "imgLBErgo", "lbLBErgo"},
    {kIPN, "imgIPN", "lbIPN"},
    {kQarv, "imgQarvLT", "lbQarvLT"},
};

// The one-decimal values, rounded before they are shown.
const char* const kOneDecimal[] = {"LBA1M",
                                   "LBA1V",
                                   "LBA1Vkmh",
                                   "LBA2dM",
                                   "LBA2dV",
                                   "LBA2dVkmh",
                                   "LBTPM",
                                   "LBTPV",
                                   "LBTPVkmh",
                                   "LBPSSMaxV",
                                   "LBPSSMaxVkmh",
                                   "StairAnfangsGang",
                                   "StairGangAnstieg",
                                   "StairTrainingsGang"};

// The km/h fields and the property each shows; reading back takes them in this order, so the treadmill
// steady-state page's fields win.
const PatTrKDatEditBinding kKmh[] = {
    {"LBTPVkmh", "fseTPVkmh"},   {"LBA1Vkmh", "fseA1Vkmh"},        {"LBA1Vkmh", "fseLBPSSA1Vkmh"},
    {"LBA2dVkmh", "fseA2dVkmh"}, {"LBA2dVkmh", "fseLBPSSA2dVkmh"}, {"LBPSSMaxVkmh", "fseLBPSSMaxVkmh"},
};

// The special-test panel's fields.
struct QarvField {
    const char* control;
    // A pointer to member lets one table both show and store the values, through QarvLT.*q.member.
    qint32 TQarvLTRecord::*member;
};
const QarvField kQarvFields[] = {
    {"csedALW", &TQarvLTRecord::nAL},         {"csedStufenhoehe", &TQarvLTRecord::nSH},
    {"csedStufenDauer", &TQarvLTRecord::nSD}, {"csedMaxLast", &TQarvLTRecord::nMaxL},
    {"csedAGHF", &TQarvLTRecord::nHF},
};

// Rounded to the nearest whole number, halves upward.
qint32 roundHalfUp(const QVariant& v) {
    // Adding 0.5 before floor gives 3 for 2.5 and -2 for -2.5. NULL and empty values count as 0.
    return static_cast<qint32>(std::floor((varIsEmptyOrNull(v) ? 0.0 : v.toDouble()) + 0.5));
}

// Controls of a window or frame through the installed edit-control access; a missing control or a
// missing access moves nothing and reads as unset.
class Controls {
public:
    // Works for the editor as well as the load-profile frame, since all it needs is a Control
    // method that takes a name. It keeps the window's address, so the window must outlive this
    // object.
    template <class Window>
    explicit Controls(Window& w)
        : find_([window = &w](const char* n) { return window->Control(QLatin1String(n)); }) {}

    QObject* get(const char* name) const { return find_(name); }
    // False can also mean that the control or the access is missing.
    bool checked(const char* name) const {
        QObject* c = get(name);
        return c && access_ && access_->checked(c);
    }
    void setChecked(const char* name, bool value) const {
        if (QObject* c = get(name); c && access_)
            access_->setChecked(c, value);
    }
    bool visible(const char* name) const {
        QObject* c = get(name);
        return c && access_ && access_->visible(c);
    }
    void setVisible(const char* name, bool value) const {
        if (QObject* c = get(name); c && access_)
            access_->setVisible(c, value);
    }
    // A missing control reads as 0.0, and a caller that stores the result then stores zero.
    double floatValue(const char* name) const {
        QObject* c = get(name);
        return c && access_ ? access_->floatValue(c) : 0.0;
    }
    void setFloatValue(const char* name, double value) const {
        if (QObject* c = get(name); c && access_)
            access_->setFloatValue(c, value);
    }
    void setIntValue(const char* name, qint64 value) const {
        if (QObject* c = get(name); c && access_)
            access_->setIntValue(c, value);
    }
    QObject* currentPage(const char* pageControl) const {
        QObject* pc = get(pageControl);
        return pc && access_ ? access_->currentPage(pc) : nullptr;
    }
    // The page of that name, or none when the name is null.
    void setCurrentPage(const char* pageControl, const char* page) const {
        if (QObject* pc = get(pageControl); pc && access_)
            access_->setCurrentPage(pc, page ? get(page) : nullptr);
    }

private:
    std::function<QObject*(const char*)> find_;
    // Fetched once at construction; an access installed later is not seen by this object.
    EditControlAccess* access_ = editControlAccess();
};

} // namespace

// Marks the record with the application that stores it, or with ### when there is no owner. decide
// calls this only on the paths that end in kResultOk.
void TPatTrKDat::stampSpeicherArt() {
    TExtDB* owner = GetedbOwner();
    EsName(QStringLiteral("SpeicherArt"))->vWert = owner ? owner->asSoftwareName : QStringLiteral("###");
}

// Needs a live editor and must run before the fields are filled. The profile gets its frame before
// BindFrameControls is called, and the auto-stop binding is cleared after that call so that the
// clearing has the last word. An editor without a frame is allowed; the profile then gets null.
void TPatTrKDat::bindEditor(PatTrKDatEditor& editor) {
    for (const PatTrKDatEditBinding& b : kPatTrKDatEditBindings)
        EsName(QLatin1String(b.property))->ctlEdit = editor.Control(QLatin1String(b.control));
    LastProfilFrame* frame = editor.frLastprofil();
    // A training's load profile offers no ergospirometry.
    lpProfil->SetbHideErgospirometrie(true);
    lpProfil->SetfrLastprofil(frame);
    if (frame) {
        frame->SetLastProfil(lpProfil.get());
        Controls f(*frame);
        f.setVisible("cbxErgospirometrie", false);
        f.setVisible("cbxErgospirometrieLB", false);
    }
    lpProfil->BindFrameControls();
    // Unbound here: the lactate auto-stop of the treadmill belongs to the exercise test alone.
    lpProfil->EsName(QStringLiteral("LaktatLBAutoStop"))->ctlEdit = nullptr;
}

// Edit calls this on every way out of the editor path, even when no editor could be made or an
// exception was caught, so it may not rely on a frame being there.
void TPatTrKDat::unbindEditor() {
    // The bindings point into the editor: they go with it.
    for (const PatTrKDatEditBinding& b : kPatTrKDatEditBindings)
        EsName(QLatin1String(b.property))->ctlEdit = nullptr;
    // The frame is released first, while the profile can still name it.
    if (LastProfilFrame* frame = lpProfil->GetfrLastprofil())
        frame->SetLastProfil(nullptr);
    lpProfil->SetfrLastprofil(nullptr);
    // Called again with the frame now null, so that the profile's control bindings are renewed
    // without it.
    lpProfil->BindFrameControls();
}

// Returns kResultCancel when the chooser is unavailable, but 0 when the editor is, because decide
// passes a result that does not accept through unchanged.
int TPatTrKDat::Edit() {
    // This path does not go through decide: it neither stamps the record nor asks for a pass
    // phrase.
    if (bSimpleDlg) {
        std::unique_ptr<PatTrKDatChooser> chooser = createPatTrKDatChooser();
        if (!chooser) {
            showError(QStringLiteral("Die Auswahl der Testart ist in diesem Programm nicht verfügbar."));
            return kResultCancel;
        }
        chooser->SetPosition(nSimpleDlgTop, nSimpleDlgLeft);
        chooser->SetSimpleButtons(SimpleDlgButtons);
        const int result = chooser->ShowModal();
        const char* code = nullptr;
        // The numbers are the chooser's own results and overlap the general ones: 1 picks the IPN
        // test here, and 6 picks TRBFPSS without meaning kResultYes.
        switch (result) {
        case 6:
            code = "TRBFPSS";
            break;
        case 7:
            code = "TRBFLBPSS";
            break;
        case 4:
            code = kFR;
            break;
        case 5:
            code = kLB;
            break;
        case 1:
            code = kIPN;
            break;
        default:
            break;
        }
        if (code)
            EsName(QStringLiteral("Trainingsart"))->vWert = QLatin1String(code);
        chooser.reset();
        // The chooser's numbers are folded into OK or Cancel so that none leaks out. Choosing
        // TRBFPSS gives 6 from the chooser but 1 to the caller.
        return result == kResultCancel ? kResultCancel : kResultOk;
    }

    int result = 0;
    // Held in a member because EditFelderFuellen and EditFelderLesen reach the editor through it.
    if (!fmPatTrKDatNeu)
        fmPatTrKDatNeu = createPatTrKDatEditor();
    if (!fmPatTrKDatNeu) {
        showError(
            QStringLiteral("Der Editor der Trainingskenndaten ist in diesem Programm nicht verfügbar."));
    } else {
        // A standard exception is reported here, so the unbinding and destruction below still take
        // place.
        try {
            PatTrKDatEditor& editor = *fmPatTrKDatNeu;
            editor.SetawTyp(awReha);
            editor.SetPatTrKDat(this);
            editor.SetCaption(LoadStr(kStrTrainingsKennDaten) + QStringLiteral(" - ") +
                              patientDisplayName(patOwner));
            Controls c(editor);
            // WerteAnpassen sets both flags: Save appears together with conditional saving, and OK
            // is shown.
            c.setVisible("bbtnSave", bSpeichernSichtbar);
            c.setVisible("bbtnOK", bOKSichtbar);
            // Binding comes before filling, which relies on the properties knowing their controls.
            bindEditor(editor);
            EditFelderFuellen();
            // The first argument is true unless both coordinates were set. With nEditLeft still at
            // -999999 the comparison fails and true is passed.
            editor.Platzieren(!(nEditLeft > kPatTrKDatEditUnset && nEditTop > kPatTrKDatEditUnset), nEditLeft, nEditTop);
            // After the filling, because EditFelderFuellen selects a page of its own from the
            // training code.
            if (bNurFreiEKG) {
                c.setVisible("CategoryButtons1", false);
                c.setCurrentPage("pcProgramme", "tsFreiEKG");
            }
            // The window is shown again while it was accepted but reading back returned false. Any
            // other result ends the loop at once, without reading the controls.
            do {
                result = editor.ShowModal();
            } while ((result == kResultOk || result == kResultSave) && !EditFelderLesen());
            // HFBestimmung is bound to a control, so reading back may have changed it. While the
            // field is not offered, the record's own setting is put back, as on reading and
            // writing the record.
            if (!bShowTPHFBest)
                EsName(QStringLiteral("HFBestimmung"))->vWert = nTPHFBest;
        } catch (const std::exception& e) {
            showError(messageOf(e));
        }
    }
    // The order matters: unbinding still uses the frame, which must exist until the editor is
    // destroyed.
    unbindEditor();
    fmPatTrKDatNeu.reset();
    return decide(result);
}

// A change by another application takes precedence over conditional saving, and that over a plain
// save. In all three cases a result that does not accept is returned unchanged. In the plain case
// 8 (Save) is stamped and returned as 1 (OK).
int TPatTrKDat::decide(int result) {
    const bool store = result == kResultOk || result == kResultSave;
    if (bFremdGeaendert) {
        if (!store)
            return result;
        showHint(LoadStr(kStrFremdGeaendert));
        // The stamp is left out here, even though the user accepted.
        return kResultYes;
    }
    if (bBedingtesSpeichern) {
        // A plain OK needs no pass phrase under conditional saving, but the record stays unstamped
        // and the caller gets kResultYes instead of kResultOk.
        if (result == kResultOk)
            return kResultYes;
        if (result != kResultSave)
            return result;
        // Starts as Cancel, so a missing dialog, a cancelled one and a wrong pass phrase all end
        // the same way. Only a match changes it.
        int answer = kResultCancel;
        std::unique_ptr<PasswordDialog> dialog = createPasswordDialog();
        if (!dialog) {
            showError(QStringLiteral("Die Passwort-Abfrage ist in diesem Programm nicht verfügbar."));
            return answer;
        }
        if (dialog->ShowModal() == kResultOk) {
            // Exactly and whole; an empty text never authorises, whatever the setting holds.
            const QString typed = dialog->Password();
            if (!typed.isEmpty() && typed == BedingtesSpeichernPasswort()) {
                stampSpeicherArt();
                answer = kResultOk;
            }
        }
        return answer;
    }
    if (!store)
        return result;
    stampSpeicherArt();
    return kResultOk;
}

// Fills the controls from the record, and adjusts the record on the way: values are rounded, and
// NULLs in IDEWirktest and Trainingsart are replaced. These changes stay even if the dialog is
// cancelled. Without an editor nothing happens.
void TPatTrKDat::EditFelderFuellen() {
    if (!fmPatTrKDatNeu)
        return;
    PatTrKDatEditor& editor = *fmPatTrKDatNeu;
    Controls c(editor);
    // Returns a reference to the property's value, so the same helper reads and assigns.
    auto value = [this](const char* name) -> QVariant& { return EsName(QLatin1String(name))->vWert; };

    for (const char* name : {"Trainingsdauer", "BDMIntervall", "AKIDE"})
        value(name) = roundHalfUp(value(name));
    for (const char* name : kOneDecimal)
        EsName(QLatin1String(name))->Runden();
    if (varIsEmptyOrNull(value("IDEWirktest")))
        value("IDEWirktest") = false;

    // A negative interval also measures at the last stage: shown as its magnitude with the box ticked.
    const qint32 bdm = value("BDMIntervall").toInt();
    // -5 is shown as 5 with the box ticked, 3 as 3 without it. Zero cannot carry a sign, so -999
    // stands for zero with the box ticked.
    if (bdm < 0)
        value("BDMIntervall") = bdm == -999 ? qint32(0) : qint32(-bdm);
    TDBObject::EditFelderFuellen();
    c.setChecked("cbxBDMLastStufe", bdm < 0);
    // The magnitude was in the property only while the controls were filled. The signed value
    // returns here, so a cancelled dialog does not lose the last-stage setting.
    value("BDMIntervall") = bdm;

    lpProfil->EditFelderFuellen();

    if (varIsEmptyOrNull(value("Trainingsart")))
        value("Trainingsart") = QString();
    const QString code = value("Trainingsart").toString();
    // Stays null for a code in neither table, and the page control then gets no page.
    const char* page = nullptr;
    for (const PatTrKDatEditBinding& p : kPages)
        if (code == QLatin1String(p.property))
            page = p.control;
    const ErgometryView* ergometry = nullptr;
    for (const ErgometryView& v : kErgometry)
        if (code == QLatin1String(v.code))
            ergometry = &v;
    // All ergometry codes share one page; the picture, title and panel tell them apart.
    if (ergometry)
        page = "tsErgometrie";
    c.setCurrentPage("pcProgramme", page);

    if (ergometry) {
        for (const ErgometryView& v : kErgometry) {
            // The visibility is more than display: EditFelderLesen uses the title and panel of the
            // special test to recognise it.
            c.setVisible(v.image, &v == ergometry);
            c.setVisible(v.label, &v == ergometry);
        }
        const bool qarv = code == QLatin1String(kQarv);
        c.setVisible("pnQARV", qarv);
        LastProfilFrame* frame = editor.frLastprofil();
        if (frame) {
            Controls f(*frame);
            // The other buttons are cleared before the chosen one is ticked. The general tab is
            // shown for the change and hidden at the end, and that last call also refreshes the
            // display for the device now selected.
            auto chooseDevice = [&](const char* device) {
                frame->SetbAllgemeinSichtbar(true);
                for (const char* rb : {"rbFahrradErgo", "rbLaufbandErgo", "rbIPNTest"})
                    if (std::strcmp(rb, device) != 0)
                        f.setChecked(rb, false);
                f.setChecked(device, true);
                frame->SetbAllgemeinSichtbar(false);
            };
            if (code == QLatin1String(kFR) || code == QLatin1String(kLB)) {
                const bool bike = code == QLatin1String(kFR);
                c.setVisible("frLastprofil", true);
                chooseDevice(bike ? "rbFahrradErgo" : "rbLaufbandErgo");
                f.setCurrentPage("pcLP", bike ? "tsProfil" : "tsLBProfil");
            } else if (code == QLatin1String(kIPN)) {
                // The button is ticked although the frame is hidden next, because reading back
                // recognises this test by it.
                chooseDevice("rbIPNTest");
                c.setVisible("frLastprofil", false);
            } else {
                f.setChecked("rbIPNTest", false);
                frame->SetbAllgemeinSichtbar(false);
                c.setVisible("frLastprofil", false);
            }
        }
        if (qarv) {
            for (const QarvField& q : kQarvFields)
                c.setIntValue(q.control, QarvLT.*q.member);
            c.setChecked("cbxAGHF", QarvLT.bAGHF != 0);
        }
    }

    TEigenschaft* frei = EsName(QStringLiteral("FreiesProfil"));
    // Rewound before the editor reads and again afterwards, so that the next reader also starts at
    // the beginning.
    if (frei->stAkt)
        frei->stAkt->seek(0);
    editor.LadeFreiesProfil(frei->stAkt);
    if (frei->stAkt)
        frei->stAkt->seek(0);

    // Off while the stored km/h values are set one after another, and on again after the last. The
    // two calls belong together, or the editor would stay in the off state.
    editor.SetbEinheitenAbgleich(false);
    for (const PatTrKDatEditBinding& k : kKmh)
        c.setFloatValue(k.control, value(k.property).toDouble());
    editor.SetbEinheitenAbgleich(true);
}

// Takes the controls back into the record. True lets Edit finish, while false would make it show
// the window again. The bound fields are moved by the base class call near the end, so whatever
// corrects one of them has to follow that call.
bool TPatTrKDat::EditFelderLesen() {
    if (!fmPatTrKDatNeu)
        return true;
    PatTrKDatEditor& editor = *fmPatTrKDatNeu;
    Controls c(editor);
    auto value = [this](const char* name) -> QVariant& { return EsName(QLatin1String(name))->vWert; };

    // Stays empty when no page is selected or none matches, and Trainingsart is then stored as an
    // empty text.
    QString code;
    QObject* page = c.currentPage("pcProgramme");
    if (page) {
        // Pages are compared by object. The current page is not null here, so a page control that
        // does not exist cannot match.
        for (const PatTrKDatEditBinding& p : kPages)
            if (page == c.get(p.control)) {
                code = QLatin1String(p.property);
                break;
            }
        if (code.isEmpty() && page == c.get("tsErgometrie")) {
            LastProfilFrame* frame = editor.frLastprofil();
            // False without a frame, which leaves the special test as the only ergometry kind that
            // can be recognised.
            const auto frameChecked = [frame](const char* name) {
                return frame && Controls(*frame).checked(name);
            };
            // The bicycle button may still be ticked behind the special test, since filling clears
            // only the IPN button for it. The visible title therefore rules the bicycle out.
            if (frameChecked("rbFahrradErgo") && !c.visible("lbQarvLT")) {
                code = QLatin1String(kFR);
            } else if (frameChecked("rbLaufbandErgo")) {
                code = QLatin1String(kLB);
            } else if (frameChecked("rbIPNTest")) {
                code = QLatin1String(kIPN);
            } else if (c.visible("lbQarvLT") && c.visible("pnQARV")) {
                code = QLatin1String(kQarv);
                // WerteAnpassen recognises the special test in the blob by this tag.
                std::memcpy(QarvLT.nTag, "QARV", 4);
                // Fractions are dropped toward zero, so 7.9 is stored as 7.
                for (const QarvField& q : kQarvFields)
                    QarvLT.*q.member = static_cast<qint32>(std::trunc(c.floatValue(q.control)));
                QarvLT.bAGHF = c.checked("cbxAGHF") ? 1 : 0;
            }
        }
    }
    value("Trainingsart") = code;

    // The editor writes from the stream's start; the blob is emptied first so that it holds exactly
    // what was written and the trailer is at its end.
    TEigenschaft* frei = EsName(QStringLiteral("FreiesProfil"));
    frei->Clear();
    if (frei->stAkt)
        frei->stAkt->seek(0);
    editor.SpeichereFreiesProfil(frei->stAkt);
    if (frei->stAkt)
        frei->stAkt->seek(0);
    // Truncated toward zero. AfterRead sets the same field from the trailer of the blob.
    nFreiEKGDauer = static_cast<qint32>(std::trunc(c.floatValue("cseFreiEKGTPDauer")));

    lpProfil->EditFelderLesen();

    for (const PatTrKDatEditBinding& k : kKmh)
        value(k.property) = c.floatValue(k.control);

    // The box is not bound to a property, so its state is read here and applied below, once the
    // base class has put the shown magnitude into BDMIntervall.
    const bool lastStufe = c.checked("cbxBDMLastStufe");
    TDBObject::EditFelderLesen();
    if (lastStufe) {
        const qint32 bdm = value("BDMIntervall").toInt();
        // The reverse of the filling: 5 with the box ticked becomes -5, and 0 becomes -999 because
        // -0 would lose the tick. Without the tick the value stays as entered.
        value("BDMIntervall") = bdm == 0 ? qint32(-999) : qint32(-bdm);
    }
    return true;
}

} // namespace orv
