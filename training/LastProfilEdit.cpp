// The load profile in its frame: which property edits in which control, and the controls the generic
// fill and read of the record base do not handle (radio groups, the ergospirometry box, the schedules,
// the free-load grids).
#include "db/VariantType.h"
#include "platform/EditControls.h"
#include "training/edcLastprofil.h"
#include "training/LastProfilInternal.h"
#include "training/LastProfilWindows.h"

#include <QIODevice>

#include <initializer_list>

namespace orv {

namespace {

struct LastProfilEditBinding {
    const char* property;
    const char* control;
};

// Properties whose value maps to one control as it stands. Values that depend on a radio button,
// such as BDIntervallLast with its minutes box csedLBDMin, are left out here and handled in
// EditFelderFuellen and EditFelderLesen.
const LastProfilEditBinding kLastProfilEditBindings[] = {
    {"Kuerzel", "edBezeichnung"},
    {"Beschreibung", "mBeschreibung"},
    {"Anfangslast", "csedALW"},
    {"Anfangslastdauer", "csedALM"},
    {"Stufenhoehe", "csedStufenhoehe"},
    {"Stufendauer", "csedStufenDauer"},
    {"Rampensteigung", "csedRampensteigung"},
    {"AGHFAktiv", "cbxAGHF"},
    {"AGSysAktiv", "cbxAGSystole"},
    {"AGDiasAktiv", "cbxAGDiastole"},
    {"AGSTAktiv", "cbxAGST"},
    {"AGHF", "csedAGHF"},
    {"AGSys", "csedAGSys"},
    {"AGDias", "csedAGDias"},
    {"AGST", "csedAGST"},
    {"MaxLast", "csedMaxLast"},
    {"E1Dauer", "csedE1Dauer"},
    {"E1AbsWert", "csedE1Watt"},
    {"E1RelWert", "csedE1Prozent"},
    {"E2Dauer", "csedE2Dauer"},
    {"E2AbsWert", "csedE2Watt"},
    {"E2RelWert", "csedE2Prozent"},
    {"AGVESAktiv", "cbxAGVES"},
    {"AGVESMinute", "csedAGVESMin"},
    {"AGVTACHAktiv", "cbxAGVTach"},
    {"LBAnfangGeschwindigkeit", "fsedLBAnfangV"},
    {"LBAnfangSteigung", "sedLBAnfangM"},
    {"LBAnfangDauer", "sedLBAnfangDauer"},
    {"LBStufeGeschwindigkeit", "fsedLBStufeV"},
    {"LBStufeSteigung", "sedLBStufeM"},
    {"LBStufeDauer", "sedLBStufeDauer"},
    {"LBMaxGeschwindigkeit", "fsedLBVMax"},
    {"LBMaxSteigung", "sedLBMMax"},
    {"LBE1GeschwindigkeitAbsWert", "fsedLBE1VAbs"},
    {"LBE1SteigungAbsWert", "sedLBE1MAbs"},
    {"LBE1GeschwindigkeitRelWert", "sedLBE1VRel"},
    {"LBE1SteigungRelWert", "sedLBE1MRel"},
    {"LBE1Dauer", "sedLBE1Dauer"},
    {"LBE2GeschwindigkeitAbsWert", "fsedLBE2VAbs"},
    {"LBE2SteigungAbsWert", "sedLBE2MAbs"},
    {"LBE2GeschwindigkeitRelWert", "sedLBE2VRel"},
    {"LBE2SteigungRelWert", "sedLBE2MRel"},
    {"LBE2Dauer", "sedLBE2Dauer"},
    {"LaktatLBAutoStop", "cbxLBAutoStop"},
};

using Group = std::initializer_list<const char*>;

// The order of names in a group matters wherever selected() or nth() is used on it. Here
// EditFelderLesen turns positions 0, 1 and 2 into Typ 1, 2 and 3, so a reordering would store the
// wrong device.
const Group kDevice = {"rbFahrradErgo", "rbLaufbandErgo", "rbIPNTest"};
const Group kLoadForm = {"rbtnStufe", "rbtnRampe", "rbtnFRFrei"};
// EditFelderLesen switches on these positions: 0 stores -2, 1 stores -1, 3 stores the minutes, and
// position 2 shares the default case that stores 0.
const Group kBPLoad = {"rbtnLBDFrei", "rbtnBDLLSEnde", "rbtnKeineLBD", "rbtnLBDMin"};
const Group kBPRecovery = {"rbtnEBDFrei", "rbtnKeineEBD", "rbtnEBDMin"};
const Group kE1 = {"rbtnE1Relativ", "rbtnE1Absolut"};
const Group kE2 = {"rbtnE2Relativ", "rbtnE2Absolut"};
const Group kBDM = {"rbtnBDMAuto", "rbtnBDMManuell"};
// The position plus one is the stored LBProtokoll, from 1 for rbLBBruce to 6 for rbLBFrei; a new
// protocol belongs at the end so that stored numbers keep their meaning.
const Group kProtocol = {"rbLBBruce",    "rbLBModBruce", "rbLBNaughton",
                         "rbLBEllestad", "rbLBBalke",    "rbLBFrei"};
const Group kLactateMode = {"rbtnLaktatAuto", "rbtnLaktatManuell"};
const Group kLactateLoad = {"rbtnLEndeLaktat", "rbtnLLaktatMin", "rbtnLKeinLaktat"};
const Group kLactateRecovery = {"rbtnErholungLaktat", "rbtnEKeinLaktat"};
const Group kLBE1 = {"rbLBE1Rel", "rbLBE1Abs"};
const Group kLBE2 = {"rbLBE2Rel", "rbLBE2Abs"};

// The frame's controls through the installed edit-control access; a control the frame lacks is left
// out, so a frame without the lactate or treadmill part still works.
class FrameControls {
public:
    FrameControls(LastProfilFrame& frame, EditControlAccess* access) : frame_(frame), access_(access) {}

    QObject* get(const char* name) const { return frame_.Control(QLatin1String(name)); }
    // A missing control or missing access counts as not checked, so selected() passes over buttons
    // the frame lacks.
    bool checked(const char* name) const {
        QObject* c = get(name);
        return c && access_ && access_->checked(c);
    }
    void setChecked(const char* name, bool value) {
        if (QObject* c = get(name); c && access_)
            access_->setChecked(c, value);
    }
    // Selects one radio button of a group (null: none) and clears the others.
    void select(Group group, const char* chosen) {
        // This compares pointers, not text. A caller's literal may have another address than the
        // equal one in the group, and then the chosen button is cleared here as well; setting it
        // after the loop makes the result the same either way, so that order must stay.
        for (const char* name : group)
            if (name != chosen)
                setChecked(name, false);
        if (chosen)
            setChecked(chosen, true);
    }
    // The position of the selected button in its group, -1 when none is.
    int selected(Group group) const {
        // The first checked button wins. Buttons the frame lacks still count towards the position,
        // so the numbers mean the same in every frame.
        int i = 0;
        for (const char* name : group) {
            if (checked(name))
                return i;
            ++i;
        }
        return -1;
    }
    qint32 intValue(const char* name) const {
        QObject* c = get(name);
        return c && access_ ? static_cast<qint32>(access_->intValue(c)) : 0;
    }
    void setIntValue(const char* name, qint64 value) {
        if (QObject* c = get(name); c && access_)
            access_->setIntValue(c, value);
    }
    void setEnabled(const char* name, bool value) {
        if (QObject* c = get(name); c && access_)
            access_->setEnabled(c, value);
    }
    void setCurrentPage(const char* pageControl, const char* page) {
        QObject* pc = get(pageControl);
        QObject* p = get(page);
        if (pc && p && access_)
            access_->setCurrentPage(pc, p);
    }

private:
    LastProfilFrame& frame_;
    EditControlAccess* access_;
};

// Null for an index outside the group, which select() takes as "clear them all". This lets a
// stored number be used as an index without a check at the caller.
const char* nth(Group group, int i) {
    return i >= 0 && i < static_cast<int>(group.size()) ? group.begin()[i] : nullptr;
}

// The grids' streams: the blob's own, from its start, and at its start again afterwards.
template <class Op> void withStream(TEigenschaft* e, Op&& op) {
    // Without a stream the operation still runs and gets null, so the grid functions of the frame
    // must accept a null device.
    if (!e->stAkt) {
        op(nullptr);
        return;
    }
    e->stAkt->seek(0);
    op(e->stAkt);
    e->stAkt->seek(0);
}

} // namespace

// Ties each property in the table to its control by name, or to null when there is no frame, so
// that no property keeps pointing at a control of an earlier frame. The result of EsName is used
// unchecked: a property named in the table must exist in the profile.
void TLastProfil::BindFrameControls() {
    for (const LastProfilEditBinding& b : kLastProfilEditBindings)
        EsName(QLatin1String(b.property))->ctlEdit =
            frLastprofil_ ? frLastprofil_->Control(QLatin1String(b.control)) : nullptr;
}

// Fills the frame from the profile: the base class first does the controls bound by
// BindFrameControls, then the groups, dependent boxes and grids follow here. It also writes to the
// profile, since empty or unusable values are replaced by defaults on the way. Does nothing
// without a frame.
void TLastProfil::EditFelderFuellen() {
    if (!frLastprofil_)
        return;
    TDBObject::EditFelderFuellen();
    LastProfilFrame& frame = *frLastprofil_;
    FrameControls c(frame, editControlAccess());
    // Gives a reference to the property's own value, so an assignment through it changes the
    // profile and not a copy.
    auto value = [this](const char* name) -> QVariant& { return EsName(QLatin1String(name))->vWert; };
    // A value a row left empty becomes the given one in the profile itself.
    auto fillEmpty = [&](const char* name, const QVariant& replacement) {
        if (!varIsNumber(value(name)))
            value(name) = replacement;
    };

    fillEmpty("Typ", qint32(1));
    const int typ = value("Typ").toInt();
    // Any number other than 2 or 3 shows the first device; a stored 7 would thus be read back by
    // EditFelderLesen as 1.
    c.select(kDevice, typ == 2 ? "rbLaufbandErgo" : typ == 3 ? "rbIPNTest" : "rbFahrradErgo");

    const QString form = value("Belastungsform").toString();
    if (form == QLatin1String("BFFREI")) {
        c.select(kLoadForm, "rbtnFRFrei");
        // The box has to be cleared as well as disabled: EditFelderLesen looks at it before the
        // load form, and a box left checked would turn the free form into BFRAMPE_SPIRO.
        c.setEnabled("cbxErgospirometrie", false);
        c.setChecked("cbxErgospirometrie", false);
    } else {
        // The stored text holds two choices, form and ergospirometry. BFRAMPE_SPIRO sets both ramp
        // and spiro, giving rbtnRampe with the box checked; BFSTUFE_SPIRO sets only spiro, giving
        // rbtnStufe with the box checked. An empty or unknown text becomes BFSTUFE in the profile.
        const bool ramp = form == QLatin1String("BFRAMPE") || form == QLatin1String("BFRAMPE_SPIRO");
        const bool spiro = form == QLatin1String("BFRAMPE_SPIRO") || form == QLatin1String("BFSTUFE_SPIRO");
        const bool known = ramp || spiro || form == QLatin1String("BFSTUFE");
        if (!known)
            value("Belastungsform") = QStringLiteral("BFSTUFE");
        c.select(kLoadForm, ramp ? "rbtnRampe" : "rbtnStufe");
        c.setEnabled("cbxErgospirometrie", true);
        c.setChecked("cbxErgospirometrie", spiro);
        bErgospirometrie_ = spiro;
    }

    const QVariant bdl = value("BDIntervallLast");
    const int bdlValue = bdl.toInt();
    // The values -2, -1 and 0 are codes with a button each; any other number is minutes, so 5
    // selects rbtnLBDMin and shows 5. The varIsNumber test is needed because an empty value also
    // converts to 0 and would pass for the code 0; it goes to the minutes button instead.
    if (varIsNumber(bdl) && (bdlValue == -2 || bdlValue == -1 || bdlValue == 0)) {
        c.select(kBPLoad, bdlValue == -2 ? "rbtnLBDFrei" : bdlValue == -1 ? "rbtnBDLLSEnde" : "rbtnKeineLBD");
        c.setIntValue("csedLBDMin", 0);
    } else {
        c.select(kBPLoad, "rbtnLBDMin");
        c.setIntValue("csedLBDMin", bdlValue);
    }
    const QVariant bde = value("BDIntervallErholung");
    const int bdeValue = bde.toInt();
    // Same scheme as for the load phase, but with the codes -2 and 0 only.
    if (varIsNumber(bde) && (bdeValue == -2 || bdeValue == 0)) {
        c.select(kBPRecovery, bdeValue == -2 ? "rbtnEBDFrei" : "rbtnKeineEBD");
        c.setIntValue("csedEBDMin", 0);
    } else {
        c.select(kBPRecovery, "rbtnEBDMin");
        c.setIntValue("csedEBDMin", bdeValue);
    }

    c.select(kE1, value("E1Typ").toBool() ? "rbtnE1Relativ" : "rbtnE1Absolut");
    c.select(kE2, value("E2Typ").toBool() ? "rbtnE2Relativ" : "rbtnE2Absolut");
    c.select(kBDM, value("BDMAuto").toBool() ? "rbtnBDMAuto" : "rbtnBDMManuell");

    fillEmpty("LBProtokoll", qint32(1));
    // The stored number starts at 1 and the group at 0: 2 becomes index 1, rbLBModBruce. A number
    // outside 1 to 6 leaves no protocol selected.
    c.select(kProtocol, nth(kProtocol, value("LBProtokoll").toInt() - 1));

    if (frame.GetbAllgemeinSichtbar())
        c.setCurrentPage("pcLP", "tsAllgemein");

    fillEmpty("LaktatAuto", false);
    c.select(kLactateMode, value("LaktatAuto").toBool() ? "rbtnLaktatAuto" : "rbtnLaktatManuell");

    fillEmpty("LaktatLaststufe", false);
    fillEmpty("LaktatLastRampe", false);
    // If both flags are set, LaktatLaststufe wins and the minutes are shown as 0.
    if (value("LaktatLaststufe").toBool()) {
        c.select(kLactateLoad, "rbtnLEndeLaktat");
        c.setIntValue("csedLLaktatMin", 0);
    } else if (value("LaktatLastRampe").toBool()) {
        c.select(kLactateLoad, "rbtnLLaktatMin");
        const QVariant minutes = value("LaktatRampeMinute");
        c.setIntValue("csedLLaktatMin", varIsNumber(minutes) ? minutes.toInt() : 0);
    } else {
        // No lactate under load also means none in recovery, so both groups are set here and the
        // recovery part below is skipped, whatever LaktatErholung holds. The next EditFelderLesen
        // then stores LaktatErholung as false.
        c.select(kLactateLoad, "rbtnLKeinLaktat");
        c.select(kLactateRecovery, "rbtnEKeinLaktat");
    }

    fillEmpty("LaktatErholung", false);
    if (!c.checked("rbtnLKeinLaktat")) {
        if (value("LaktatErholung").toBool()) {
            c.select(kLactateRecovery, "rbtnErholungLaktat");
            const QVariant minutes = value("LaktatErholungMinute");
            // The shortest time is one minute. An empty value is shown as 1 but stays empty in the
            // profile, while a stored 0 or negative number is corrected to 1 in the profile too.
            qint32 n = varIsNumber(minutes) ? minutes.toInt() : 1;
            if (n < 1) {
                n = 1;
                value("LaktatErholungMinute") = n;
            }
            c.setIntValue("csedELaktatMin", n);
        } else {
            c.select(kLactateRecovery, "rbtnEKeinLaktat");
            c.setIntValue("csedELaktatMin", 0);
        }
    }

    fillEmpty("LBE1Typ", false);
    fillEmpty("LBE2Typ", false);
    c.select(kLBE1, value("LBE1Typ").toBool() ? "rbLBE1Rel" : "rbLBE1Abs");
    c.select(kLBE2, value("LBE2Typ").toBool() ? "rbLBE2Rel" : "rbLBE2Abs");

    withStream(EsName(QStringLiteral("FRLastFrei")), [&](QIODevice* s) { frame.LadeFRFrei(s); });
    withStream(EsName(QStringLiteral("BDLFrei")), [&](QIODevice* s) { frame.LadeLBDFrei(s); });
    withStream(EsName(QStringLiteral("BDEFrei")), [&](QIODevice* s) { frame.LadeEBDFrei(s); });

    // Comes last, once all groups, boxes and grids hold the profile's values.
    frame.AnzeigeAktualisieren();
}

// The reverse of EditFelderFuellen. The return value is the base class's alone; the groups and
// grids are read into the profile even when it is false. Without a frame nothing is read and the
// result is false.
bool TLastProfil::EditFelderLesen() {
    if (!frLastprofil_)
        return false;
    const bool result = TDBObject::EditFelderLesen();
    LastProfilFrame& frame = *frLastprofil_;
    FrameControls c(frame, editControlAccess());
    auto value = [this](const char* name) -> QVariant& { return EsName(QLatin1String(name))->vWert; };

    // With no device selected Typ keeps its value, unlike the load form and blood-pressure
    // intervals below, which fall back to a default.
    switch (c.selected(kDevice)) {
    case 0:
        value("Typ") = qint32(1);
        break;
    case 1:
        value("Typ") = qint32(2);
        break;
    case 2:
        value("Typ") = qint32(3);
        break;
    default:
        break;
    }

    const int form = c.selected(kLoadForm); // 0 stage, 1 ramp, 2 free
    if (c.checked("cbxErgospirometrie")) {
        bErgospirometrie_ = true;
        // With the box checked, every form other than stage is stored as BFRAMPE_SPIRO, since
        // there is no free form with ergospirometry.
        value("Belastungsform") =
            form == 0 ? QStringLiteral("BFSTUFE_SPIRO") : QStringLiteral("BFRAMPE_SPIRO");
    } else {
        bErgospirometrie_ = false;
        // With no form selected (-1) this ends at BFSTUFE, the same default EditFelderFuellen uses
        // for an unknown text.
        value("Belastungsform") = form == 1   ? QStringLiteral("BFRAMPE")
                                  : form == 2 ? QStringLiteral("BFFREI")
                                              : QStringLiteral("BFSTUFE");
    }

    switch (c.selected(kBPLoad)) {
    case 0:
        value("BDIntervallLast") = qint32(-2);
        break;
    case 1:
        value("BDIntervallLast") = qint32(-1);
        break;
    case 3:
        value("BDIntervallLast") = c.intValue("csedLBDMin");
        break;
    // Reached for rbtnKeineLBD at position 2 and for no selection at all; both store 0.
    default:
        value("BDIntervallLast") = qint32(0);
        break;
    }
    switch (c.selected(kBPRecovery)) {
    case 0:
        value("BDIntervallErholung") = qint32(-2);
        break;
    case 2:
        value("BDIntervallErholung") = c.intValue("csedEBDMin");
        break;
    default:
        value("BDIntervallErholung") = qint32(0);
        break;
    }

    value("E1Typ") = c.checked("rbtnE1Relativ");
    value("E2Typ") = c.checked("rbtnE2Relativ");
    value("BDMAuto") = c.checked("rbtnBDMAuto");

    // The three values are written together in each branch, so at most one flag is true and
    // minutes remain only with LaktatLastRampe. A branch that left one out would let an earlier
    // choice show through at the next fill.
    if (c.checked("rbtnLEndeLaktat")) {
        value("LaktatRampeMinute") = qint32(0);
        value("LaktatLaststufe") = true;
        value("LaktatLastRampe") = false;
    } else if (c.checked("rbtnLLaktatMin")) {
        value("LaktatRampeMinute") = c.intValue("csedLLaktatMin");
        value("LaktatLaststufe") = false;
        value("LaktatLastRampe") = true;
    } else {
        value("LaktatRampeMinute") = qint32(0);
        value("LaktatLaststufe") = false;
        value("LaktatLastRampe") = false;
    }
    if (c.checked("rbtnErholungLaktat")) {
        value("LaktatErholung") = true;
        value("LaktatErholungMinute") = c.intValue("csedELaktatMin");
    } else {
        value("LaktatErholung") = false;
        value("LaktatErholungMinute") = qint32(0);
    }

    value("LBE1Typ") = c.checked("rbLBE1Rel");
    value("LBE2Typ") = c.checked("rbLBE2Rel");
    // With no protocol selected, -1 + 1 stores 0. That is a number, so the next fill does not
    // replace it with 1 and again shows none selected.
    value("LBProtokoll") = qint32(c.selected(kProtocol) + 1);

    // The grids write from the stream's start; the blob is emptied first so it holds exactly the rows.
    for (const auto& [blob, save] : {std::pair{"FRLastFrei", &LastProfilFrame::SpeichereFRFrei},
                                     std::pair{"BDLFrei", &LastProfilFrame::SpeichereLBDFrei},
                                     std::pair{"BDEFrei", &LastProfilFrame::SpeichereEBDFrei}}) {
        TEigenschaft* e = EsName(QLatin1String(blob));
        e->Clear();
        // The init-capture copies the member pointer out of the structured binding, which C++17
        // does not let a lambda capture directly. All three save functions need the same
        // signature, or the list in the loop has no common type.
        withStream(e, [&, save = save](QIODevice* s) { (frame.*save)(s); });
    }
    return result;
}

} // namespace orv
