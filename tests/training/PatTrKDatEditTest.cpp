// Editing the training key data with stand-ins for the editor, the test-kind chooser and the pass-phrase
// dialog: the bindings and pages, the blood-pressure interval, and what may be stored afterwards.
#include "db/extdb.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "records/edcPatient.h"
#include "tests/support/ScopedConfigFolder.h"
#include "tests/training/FakeLastProfilWindows.h"
#include "training/edcpattrkdat.h"

#include <gtest/gtest.h>

#include <QIODevice>

#include <functional>

namespace orv::test::pattrkdatedittest {
namespace {

// The settings key shared by prepared(), which writes the conditional-saving switch, and the
// pass-phrase test, which reads and rewrites the phrase. Both have to use the key the record
// itself reads.
const QString kKey = QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB\\Trainingskenndaten");

// Returns the property's stored variant by reference, so one helper serves for setting up a record
// and for checking it. The result of EsName is dereferenced unchecked, so the name must be one the
// record has.
QVariant& value(TDBObject& r, const char* name) {
    return r.EsName(QLatin1String(name))->vWert;
}

// The access of the load-profile tests, with "fse" fields as float spin edits of the pack.
class EditorControls : public PropertyControls {
public:
    // The type follows the name prefix alone: "fseTPVkmh" is a float field, while "csePSSTPHF" and
    // also "csedALW" are integer ones. A new float field in the control list must therefore start
    // with "fse".
    SpinValueType spinValueType(QObject* c) const override {
        return c->objectName().startsWith(QLatin1String("fse")) ? SpinValueType::Float
                                                                : SpinValueType::Integer;
    }
};

// Installs the control access for the lifetime of the object. The destructor sets null rather than
// an earlier access, so two of these must not be nested: the inner one would leave the outer
// without any.
struct InstalledEditorControls {
    EditorControls access;
    InstalledEditorControls() { setEditControlAccess(&access); }
    ~InstalledEditorControls() { setEditControlAccess(nullptr); }
};

// Every control of the editor the record names.
const char* const kEditorControls[] = {
    "cbxPSSIDE", "fsePSSIDE", "csePSSAP1Last", "csePSSAP2LastAnstieg", "csePSSTPDauer", "csePSSTPHF",
    "csePSSTPRampe", "csePSSAGHF", "csePSSLGLast", "cseLKTPLast", "csePSSBD", "csePITPIntervall1",
    "csePITPIntervall2", "csePRITPLastAnstieg", "fseA1M", "fseA1Vms", "fseA2dVms", "fseA2dM", "fseTPVms",
    "fseTPM", "cseLBPSSHFMin", "cseLBPSSHFMax", "fseLBPSSMaxVms", "csePSSAGSys", "csePSSAGDia", "cbxHFBest",
    "fseSTKGAP1Gang", "fseSTKGAP2GangAnstieg", "fseSTKGTPGang", "cseSTKGTPRelGRed",
    // outside the bindings
    "fseTPVkmh", "fseA1Vkmh", "fseLBPSSA1Vkmh", "fseA2dVkmh", "fseLBPSSA2dVkmh", "fseLBPSSMaxVkmh",
    "cbxBDMLastStufe", "cseFreiEKGTPDauer", "bbtnOK", "bbtnSave", "bbtnCancel", "CategoryButtons1",
    "pcProgramme", "tsPulsSteadyState", "tsPulsImpuls", "tsPulsRampeIntervall", "tsLastKonstant",
    "tsLastImpuls", "tsLastRampeIntervall", "tsLaufband", "tsLBPSS", "tsLastFrei", "tsStairKonstant",
    "tsFreiEKG", "tsErgometrie", "imgFRErgo", "imgLBErgo", "imgIPN", "imgQarvLT", "lbFRErgo", "lbLBErgo",
    "lbIPN", "lbQarvLT", "pnQARV", "csedALW", "csedStufenhoehe", "csedStufenDauer", "csedMaxLast", "cbxAGHF",
    "csedAGHF", "frLastprofil"};

// Lives outside the editor, because Edit frees the editor before the test can look. The destructor
// of the fake clears alive, and that is how a test sees that the window is gone.
struct EditorLog {
    std::vector<QString> calls;
    bool alive = false;
};

// An editor without widgets: each control is a plain QObject whose dynamic properties (kind,
// visible, value, checked, page) stand for the widget's state. The record writes them while
// filling, the onShow script plays the user by changing them, and the record reads them back after
// ShowModal returns.
class FakeEditor : public PatTrKDatEditor {
public:
    explicit FakeEditor(EditorLog* log) : log_(log) {
        log_->alive = true;
        for (const char* name : kEditorControls) {
            auto* c = new QObject(&root);
            c->setObjectName(QLatin1String(name));
            const QString n = c->objectName();
            // The order of these checks matters: cbxHFBest also starts with "cbx" and would become
            // a check box if the general prefix came first. The "cse" prefix takes in the "csed"
            // fields too. Pages, pictures, labels, panels and buttons keep None.
            EditControlKind kind = EditControlKind::None;
            if (n == QLatin1String("cbxHFBest"))
                kind = EditControlKind::ComboBox;
            else if (n.startsWith(QLatin1String("cbx")))
                kind = EditControlKind::CheckBox;
            else if (n.startsWith(QLatin1String("cse")) || n.startsWith(QLatin1String("fse")))
                kind = EditControlKind::JvSpinEdit;
            c->setProperty("kind", static_cast<int>(kind));
            // Everything starts visible, so a control found hidden during the show was hidden by
            // the record and not merely left at a default.
            c->setProperty("visible", true);
        }
    }
    ~FakeEditor() override { log_->alive = false; }

    // Gives null for a name that is not in kEditorControls. The helpers below dereference the
    // result, so a control used in a script has to be added to that list first.
    QObject* Control(const QString& name) const override { return root.findChild<QObject*>(name); }
    QObject* operator[](const char* name) const { return Control(QLatin1String(name)); }
    QVariant get(const char* name) const { return (*this)[name]->property("value"); }
    void set(const char* name, const QVariant& v) { (*this)[name]->setProperty("value", v); }
    bool checked(const char* name) const { return (*this)[name]->property("checked").toBool(); }
    void check(const char* name, bool v = true) { (*this)[name]->setProperty("checked", v); }
    bool visible(const char* name) const { return (*this)[name]->property("visible").toBool(); }
    void show(const char* name, bool v = true) { (*this)[name]->setProperty("visible", v); }
    // The page control keeps its active page as an object pointer in a property. If no page was
    // selected this yields null, which the test with an unknown programme code relies on.
    QObject* page() const { return (*this)["pcProgramme"]->property("page").value<QObject*>(); }
    void choose(const char* page) {
        (*this)["pcProgramme"]->setProperty("page", QVariant::fromValue((*this)[page]));
    }

    void SetawTyp(TAnwendung aw) override { awTyp = aw; }
    void SetPatTrKDat(TPatTrKDat* r) override { record = r; }
    void SetCaption(const QString& c) override { caption = c; }
    LastProfilFrame* frLastprofil() override { return &frame; }
    bool GetbEinheitenAbgleich() const override { return guard; }
    // Logs every switch of the guard, so that a test can check the sequence of calls and not just
    // the final state, which is the same as the initial one.
    void SetbEinheitenAbgleich(bool v) override {
        guard = v;
        log_->calls.push_back(v ? QStringLiteral("guard on") : QStringLiteral("guard off"));
    }
    void LadeFreiesProfil(QIODevice* s) override { loadedProfile = s ? s->readAll() : QByteArray("<none>"); }
    void SpeichereFreiesProfil(QIODevice* s) override {
        if (s)
            s->write(savedProfile);
    }
    // Folds the three arguments into one comparable text. When centred is set, the coordinates are
    // dropped, since they then carry no position.
    void Platzieren(bool centred, int left, int top) override {
        placement = centred ? QStringLiteral("centred") : QStringLiteral("at %1,%2").arg(left).arg(top);
    }
    // Without a script the window closes at once with 2, the code the tests use for cancel.
    int ShowModal() override { return onShow ? onShow(*this) : 2; }

    QObject root;
    FakeFrame frame;
    TAnwendung awTyp = awKeine;
    TPatTrKDat* record = nullptr;
    QString caption;
    QString placement;
    bool guard = true;
    QByteArray loadedProfile;
    QByteArray savedProfile;
    std::function<int(FakeEditor&)> onShow;

private:
    EditorLog* log_;
};

class FakeChooser : public PatTrKDatChooser {
public:
    void SetPosition(int t, int l) override {
        top = t;
        left = l;
    }
    void SetSimpleButtons(TPTKSButtons b) override { buttons = b; }
    int ShowModal() override { return result; }
    int top = -1, left = -1;
    // The starting values, -1 for the position and a set with ptksIPN alone, differ from what the
    // chooser test hands over, so a call that never came fails the comparison.
    TPTKSButtons buttons{ptksIPN};
    int result = 2;
};

// The dialog is created and dropped within Edit, so it counts through a pointer to a counter kept
// by Windows. ShowModal dereferences that pointer, so shows must be set before the dialog is
// shown.
class FakePasswordDialog : public PasswordDialog {
public:
    int ShowModal() override {
        ++*shows;
        return result;
    }
    QString Password() const override { return typed; }
    int result = 1;
    QString typed;
    int* shows = nullptr;
};

// Installs the three factories; the test reaches the last editor made and answers for the other two.
class Windows {
public:
    Windows() {
        previousEditor_ = setPatTrKDatEditorFactory([this] {
            auto e = std::make_unique<FakeEditor>(&log);
            // The script is looked up when the window is shown, not when it is created, so a test
            // may replace windows_.onShow between two calls of Edit. Shows are counted here, even
            // if no script is set.
            e->onShow = [this](FakeEditor& w) {
                ++shows;
                return onShow ? onShow(w) : 2;
            };
            editor = e.get();
            return e;
        });
        previousChooser_ = setPatTrKDatChooserFactory([this] {
            chooser = std::make_shared<FakeChooser>();
            // Keep what the record handed over after the chooser is gone.
            struct Relay : FakeChooser {
                // The record owns the chooser it gets from the factory, so that object cannot be
                // inspected after Edit. The relay passes the calls on to a second chooser held by
                // shared pointer, while ShowModal stays the inherited one and answers with the
                // relay's own result.
                std::shared_ptr<FakeChooser> seen;
                void SetPosition(int t, int l) override { seen->SetPosition(t, l); }
                void SetSimpleButtons(TPTKSButtons b) override { seen->SetSimpleButtons(b); }
            };
            auto relay = std::make_unique<Relay>();
            relay->seen = chooser;
            relay->result = chooserResult;
            return std::unique_ptr<PatTrKDatChooser>(std::move(relay));
        });
        previousPassword_ = setPasswordDialogFactory([this] {
            auto d = std::make_unique<FakePasswordDialog>();
            // Result and text are copied when the dialog is created, so a test has to set
            // passwordResult and typed before it calls Edit.
            d->result = passwordResult;
            d->typed = typed;
            d->shows = &passwordShows;
            return d;
        });
    }
    // The installed factories capture this object, so leaving them in place would let later tests
    // call into a destroyed one. Restoring the saved ones also undoes the null editor factory that
    // the failure test installs halfway.
    ~Windows() {
        setPatTrKDatEditorFactory(previousEditor_);
        setPatTrKDatChooserFactory(previousChooser_);
        setPasswordDialogFactory(previousPassword_);
    }

    EditorLog log;
    FakeEditor* editor = nullptr; // dangling once Edit returned; use only inside onShow
    int shows = 0;
    std::function<int(FakeEditor&)> onShow;
    std::shared_ptr<FakeChooser> chooser;
    int chooserResult = 2;
    int passwordResult = 1;
    QString typed;
    int passwordShows = 0;

private:
    PatTrKDatEditorFactory previousEditor_;
    PatTrKDatChooserFactory previousChooser_;
    PasswordDialogFactory previousPassword_;
};

// Common ground for the tests. Members are built in the order of declaration and destroyed in
// reverse, so the configuration folder is there before the others and outlives them.
class PatTrKDatEditTest : public ::testing::Test {
protected:
    // A record prepared for editing as after a read: conditional saving as the arguments say.
    std::unique_ptr<TPatTrKDat> prepared(const QString& speicherArt = QStringLiteral("Moltra"),
                                         bool bedingtAktiv = false) {
        {
            Registry reg;
            EXPECT_TRUE(reg.openKey(kKey, true));
            // Written on each call, also when false: the loops prepare several records in one
            // test, and a true from an earlier case would otherwise still be in force for the
            // next.
            reg.writeBool(QStringLiteral("TKBedingtesSpeichernAktiv"), bedingtAktiv);
        }
        auto r = std::make_unique<TPatTrKDat>(nullptr);
        value(*r, "SpeicherArt") = speicherArt;
        // This is where the switch takes effect: for a record with "HL7" as its SpeicherArt,
        // bBedingtesSpeichern afterwards equals the value written above. The Registry object is
        // already gone by then, as its block has ended.
        EXPECT_TRUE(r->AfterRead(nullptr, nullptr));
        return r;
    }

    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    InstalledEditorControls controls_;
    Windows windows_;
};

// One full pass through Edit. The script checks what the record set up and filled in, then changes
// fields as a user would; the checks after Edit look at what was read back and at what was
// released.
TEST_F(PatTrKDatEditTest, EditorIsSetUpFilledShownAndFreed) {
    auto r = prepared();
    value(*r, "HFMax") = 118;
    value(*r, "Trainingsart") = QStringLiteral("TRBFLBPSS");
    value(*r, "LBTPVkmh") = 7.25f;
    value(*r, "LBA1Vkmh") = 3.6f;
    r->EsName(QStringLiteral("FreiesProfil"))->stAkt->write(QByteArray::fromHex("00000000F00F0F00"));
    r->nEditLeft = 100;
    r->nEditTop = 200;
    windows_.onShow = [&](FakeEditor& w) {
        EXPECT_EQ(w.record, r.get());
        EXPECT_EQ(r->fmPatTrKDatNeu.get(), &w);
        EXPECT_EQ(w.awTyp, awReha);
        EXPECT_EQ(w.caption, QStringLiteral("Trainingskenndaten - "));
        EXPECT_EQ(w.placement, QStringLiteral("at 100,200"));
        EXPECT_TRUE(w.visible("bbtnOK"));
        EXPECT_FALSE(w.visible("bbtnSave"));
        EXPECT_TRUE(w.visible("CategoryButtons1"));
        EXPECT_EQ(w.page(), w["tsLBPSS"]);
        EXPECT_EQ(w.get("csePSSTPHF").toLongLong(), 118);
        // The test sets no duration, so the 15 comes from the prepared record itself. The same
        // goes for the 21.6 below.
        EXPECT_EQ(w.get("csePSSTPDauer").toLongLong(), 15);
        EXPECT_DOUBLE_EQ(w.get("fseTPVkmh").toDouble(), 7.3); // rounded to its decimal
        EXPECT_DOUBLE_EQ(w.get("fseA1Vkmh").toDouble(), 3.6);
        EXPECT_DOUBLE_EQ(w.get("fseLBPSSA1Vkmh").toDouble(), 3.6);
        EXPECT_DOUBLE_EQ(w.get("fseLBPSSMaxVkmh").toDouble(), 21.6);
        EXPECT_EQ(w.loadedProfile, QByteArray::fromHex("00000000F00F0F00"));
        // The guard is already on again when the window appears. Together with the call log below,
        // this shows that the single off and on pair belongs to the set-up before the show.
        EXPECT_TRUE(w.guard);
        // The load profile is in the frame, its ergospirometry boxes hidden, the lactate stop unbound.
        EXPECT_EQ(w.frame.GetLastProfil(), r->lpProfil.get());
        EXPECT_FALSE(w.frame["cbxErgospirometrie"]->property("visible").toBool());
        EXPECT_FALSE(w.frame["cbxErgospirometrieLB"]->property("visible").toBool());
        EXPECT_EQ(r->lpProfil->EsName(QStringLiteral("LaktatLBAutoStop"))->ctlEdit, nullptr);
        EXPECT_EQ(r->lpProfil->EsName(QStringLiteral("Anfangslast"))->ctlEdit, w.frame["csedALW"]);
        // From here on the script acts as the user. The two fields for LBA1Vkmh get different
        // values, 4.0 and 5.0, so the stored result tells which of them was read.
        w.set("csePSSTPHF", 125);
        w.set("fseLBPSSA1Vkmh", 4.0);
        w.set("fseA1Vkmh", 5.0);
        w.savedProfile = QByteArray::fromHex("00000000F00F2000");
        // The duration is cut to whole units on the way back: 32.7 gives 32, where rounding would
        // give 33.
        w.set("cseFreiEKGTPDauer", 32.7);
        return 1;
    };
    EXPECT_EQ(r->Edit(), 1);
    EXPECT_EQ(windows_.shows, 1);
    EXPECT_FALSE(windows_.log.alive);
    // Besides freeing the editor, Edit has to clear the record's pointer, the control bindings and
    // the frame of the load profile. Any of these left set would point into a destroyed window.
    EXPECT_EQ(r->fmPatTrKDatNeu, nullptr);
    EXPECT_EQ(r->EsName(QStringLiteral("HFMax"))->ctlEdit, nullptr);
    EXPECT_EQ(r->lpProfil->GetfrLastprofil(), nullptr);
    EXPECT_EQ(windows_.log.calls,
              (std::vector<QString>{QStringLiteral("guard off"), QStringLiteral("guard on")}));
    EXPECT_EQ(value(*r, "HFMax").toInt(), 125);
    EXPECT_EQ(value(*r, "Trainingsart").toString(), QStringLiteral("TRBFLBPSS"));
    EXPECT_DOUBLE_EQ(value(*r, "LBA1Vkmh").toDouble(), 4.0); // the steady-state page's field wins
    EXPECT_EQ(r->nFreiEKGDauer, 32);
    TEigenschaft* frei = r->EsName(QStringLiteral("FreiesProfil"));
    // The stream is shared with the code that wrote it, and readAll starts at the current
    // position, so it has to be rewound before the whole content can be compared.
    frei->stAkt->seek(0);
    EXPECT_EQ(frei->stAkt->readAll(), QByteArray::fromHex("00000000F00F2000")); // exactly what was written
    // This record belongs to no patient and so finds no software name; the stamp is then "###".
    // The caption test below shows the case with a name.
    EXPECT_EQ(value(*r, "SpeicherArt").toString(), QStringLiteral("###"));
}

TEST_F(PatTrKDatEditTest, DecisionAfterTheEditor) {
    // One row per way through the decision. The editor closes with 1 for take-over, 8 for save or
    // 2 for cancel. Cancel gives 2 whatever the flags. Otherwise a foreign change comes first: the
    // row with both flags and 8 gives 6 with a warning and no pass-phrase dialog. With conditional
    // saving alone, take-over gives 6 without a box, and save asks for the phrase, giving 1 if it
    // matches exactly and 2 if not.
    struct Case {
        const char* what;
        bool fremd;
        bool bedingt;
        int editor;
        int password; // dialog result, 0: not expected
        const char* typed;
        int result;
        const char* speicherArt; // after
        bool warning;
    };
    const Case cases[] = {
        {"plain take-over", false, false, 1, 0, "", 1, "###", false},
        {"plain save", false, false, 8, 0, "", 1, "###", false},
        {"plain cancel", false, false, 2, 0, "", 2, "HL7", false},
        {"foreign change, take-over", true, false, 1, 0, "", 6, "HL7", true},
        {"foreign change, save", true, true, 8, 0, "", 6, "HL7", true},
        {"foreign change, cancel", true, true, 2, 0, "", 2, "HL7", false},
        {"conditional, take-over", false, true, 1, 0, "", 6, "HL7", false},
        {"conditional, save with pass phrase", false, true, 8, 1, "LimpOx", 1, "###", false},
        {"conditional, wrong case", false, true, 8, 1, "limpox", 2, "HL7", false},
        {"conditional, longer", false, true, 8, 1, "LimpOx ", 2, "HL7", false},
        {"conditional, empty", false, true, 8, 1, "", 2, "HL7", false},
        {"conditional, dialog cancelled", false, true, 8, 2, "LimpOx", 2, "HL7", false},
        {"conditional, cancel", false, true, 2, 0, "", 2, "HL7", false},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh record, since a successful Edit replaces the "HL7" stamp that
        // the refused cases expect to find unchanged.
        auto r = prepared(QStringLiteral("HL7"), c.bedingt);
        ASSERT_EQ(r->bBedingtesSpeichern, c.bedingt) << c.what;
        r->bFremdGeaendert = c.fremd;
        boxes_.clear();
        // The message recorder and the counters are shared by all cases of the loop, so they are
        // reset before each to count for that case alone.
        windows_.passwordShows = 0;
        windows_.passwordResult = c.password;
        windows_.typed = QLatin1String(c.typed);
        windows_.onShow = [&](FakeEditor& w) {
            // The save button is tied to conditional saving: it shows when that is active and is
            // hidden otherwise, even if the record was changed elsewhere.
            EXPECT_EQ(w.visible("bbtnSave"), c.bedingt) << c.what;
            return c.editor;
        };
        EXPECT_EQ(r->Edit(), c.result) << c.what;
        EXPECT_EQ(value(*r, "SpeicherArt").toString(), QLatin1String(c.speicherArt)) << c.what;
        EXPECT_EQ(windows_.passwordShows, c.password ? 1 : 0) << c.what;
        if (c.warning) {
            ASSERT_EQ(boxes_.count(), 1) << c.what;
            EXPECT_EQ(boxes_.last().caption, QStringLiteral("Hinweis"));
            EXPECT_TRUE(boxes_.last().text.startsWith(
                QStringLiteral("Die Trainingskenndaten wurden zwischenzeitlich")));
            // The flags combine buttons, icon and modality. The warning icon is a value of several
            // bits that overlap with other icons, so the icon part is masked out and compared as a
            // whole, while the single modality bit below can be tested directly.
            EXPECT_EQ(boxes_.last().flags & MB_ICONMASK, MB_ICONWARNING);
            EXPECT_NE(boxes_.last().flags & MB_TASKMODAL, 0);
        } else {
            EXPECT_EQ(boxes_.count(), 0) << c.what;
        }
    }
}

TEST_F(PatTrKDatEditTest, PassPhraseComesFromTheSetting) {
    {
        // Nothing has written a phrase at this point, so finding one afterwards shows that
        // preparing a record stores the default in the settings.
        auto r = prepared(QStringLiteral("HL7"), true);
        Registry reg;
        ASSERT_TRUE(reg.openKeyReadOnly(kKey));
        EXPECT_EQ(reg.readString(QStringLiteral("BedingtesSpeichernPasswort")), QStringLiteral("LimpOx"));
    }
    {
        Registry reg;
        ASSERT_TRUE(reg.openKey(kKey, true));
        // Preparing further records must leave this value alone: in the loop below the default
        // phrase is now refused with 2 and the new one accepted with 1.
        reg.writeString(QStringLiteral("BedingtesSpeichernPasswort"), QStringLiteral("Rehab-2024!"));
    }
    windows_.onShow = [](FakeEditor&) { return 8; };
    for (const auto& [typed, result] : {std::pair{"LimpOx", 2}, std::pair{"Rehab-2024!", 1}}) {
        auto r = prepared(QStringLiteral("HL7"), true);
        windows_.typed = QLatin1String(typed);
        EXPECT_EQ(r->Edit(), result) << typed;
    }
    // Even a setting emptied by hand never lets an empty text through.
    {
        Registry reg;
        ASSERT_TRUE(reg.openKey(kKey, true));
        reg.writeString(QStringLiteral("BedingtesSpeichernPasswort"), QString());
    }
    auto r = prepared(QStringLiteral("HL7"), true);
    // Setting and typed text are now both empty and would compare equal. Edit must still refuse
    // with 2 and keep the old stamp.
    windows_.typed.clear();
    EXPECT_EQ(r->Edit(), 2);
    EXPECT_EQ(value(*r, "SpeicherArt").toString(), QStringLiteral("HL7"));
}

TEST_F(PatTrKDatEditTest, ChooserSetsTheKindOfTest) {
    // The modal code picks the kind of test, and Edit returns its own result instead of that code:
    // 6 sets "TRBFPSS" and gives 1. Cancel, 2, leaves the initial "TRBFKL" and is passed on as 2.
    struct Case {
        int modal;
        const char* kind;
        int result;
    };
    const Case cases[] = {
        {6, "TRBFPSS", 1}, {7, "TRBFLBPSS", 1}, {4, "TRBFFRERGOMETRIE", 1}, {5, "TRBFLBERGOMETRIE", 1},
        {1, "TRBFIPN", 1}, {2, "TRBFKL", 2},    {0, "TRBFKL", 1}, // an unknown close leaves the kind and
                                                                  // counts as chosen
    };
    for (const Case& c : cases) {
        TPatTrKDat r(nullptr);
        // The two numbers are top, then left, in the order of the chooser's SetPosition; the
        // record's own nEditLeft and nEditTop are listed the other way round.
        r.SimpleDlgKonf(true, 40, 60, TPTKSButtons{ptksPSSFR, ptksIPN});
        windows_.chooserResult = c.modal;
        EXPECT_EQ(r.Edit(), c.result) << c.modal;
        EXPECT_EQ(value(r, "Trainingsart").toString(), QLatin1String(c.kind)) << c.modal;
        EXPECT_EQ(windows_.chooser->top, 40);
        EXPECT_EQ(windows_.chooser->left, 60);
        EXPECT_EQ(windows_.chooser->buttons, (TPTKSButtons{ptksPSSFR, ptksIPN}));
        EXPECT_TRUE(windows_.chooser->buttons.contains(ptksIPN));
        EXPECT_FALSE(windows_.chooser->buttons.contains(ptksLTLB));
        EXPECT_EQ(windows_.shows, 0); // no editor on this path
        // The chooser path sets only the kind here and leaves the stamp as unset as in a new
        // record, even when the result is 1.
        EXPECT_FALSE(value(r, "SpeicherArt").isValid());
    }
}

TEST_F(PatTrKDatEditTest, BloodPressureIntervalAtTheLastStage) {
    // The sign of the stored interval carries the tick box: -5 shows as 5 with the box ticked, and
    // 5 as 5 without. Zero has no sign to carry it, so a ticked box with 0 is stored as -999 and
    // shown again as 0 and ticked. Example: stored 4, typed 0, then ticked gives -999.
    struct Case {
        qint32 stored;
        qint64 shown;
        bool ticked;
        qint64 typed;
        bool tick;
        qint32 after;
    };
    const Case cases[] = {
        {-5, 5, true, 5, true, -5},   {-999, 0, true, 0, true, -999}, {5, 5, false, 5, true, -5},
        {4, 4, false, 0, true, -999}, {3, 3, false, 3, false, 3},     {-5, 5, true, 7, false, 7},
    };
    for (const Case& c : cases) {
        auto r = prepared();
        value(*r, "BDMIntervall") = double(c.stored); // as a floating-point column gives it
        windows_.onShow = [&](FakeEditor& w) {
            EXPECT_EQ(w.get("csePSSBD").toLongLong(), c.shown) << c.stored;
            EXPECT_EQ(w.checked("cbxBDMLastStufe"), c.ticked) << c.stored;
            // The control needs the positive number, but while the window is open the record must
            // hold the signed one again, so that a cancel does not lose the tick.
            EXPECT_EQ(value(*r, "BDMIntervall").toInt(), c.stored); // back to its stored value
            w.set("csePSSBD", c.typed);
            w.check("cbxBDMLastStufe", c.tick);
            return 1;
        };
        EXPECT_EQ(r->Edit(), 1);
        EXPECT_EQ(value(*r, "BDMIntervall"), QVariant(c.after)) << c.stored;
    }
}

TEST_F(PatTrKDatEditTest, PositionAndFreeEcgOnlyMode) {
    // The value -999999 means no position, and one coordinate with it is enough to centre the
    // window. The neighbouring -999998 counts as a real position, which shows that the test is for
    // equality and not for a range.
    struct Case {
        int left, top;
        const char* placement;
    };
    const Case cases[] = {
        {-999999, 100, "centred"},    {100, -999999, "centred"}, {-999999, -999999, "centred"},
        {-999998, 0, "at -999998,0"}, {100, 200, "at 100,200"},
    };
    for (const Case& c : cases) {
        auto r = prepared();
        r->nEditLeft = c.left;
        r->nEditTop = c.top;
        // With this flag the page is the free ECG one whatever the record's programme, and the
        // category buttons are hidden so that the user cannot leave it.
        r->bNurFreiEKG = true;
        QString placement;
        windows_.onShow = [&](FakeEditor& w) {
            // Copied out here because the editor no longer exists when Edit returns.
            placement = w.placement;
            EXPECT_FALSE(w.visible("CategoryButtons1"));
            EXPECT_EQ(w.page(), w["tsFreiEKG"]);
            return 2;
        };
        EXPECT_EQ(r->Edit(), 2);
        EXPECT_EQ(placement, QLatin1String(c.placement));
    }
}

// Each code must select its page and come back unchanged although the script touches nothing. The
// last part shows that the code is derived anew from the page and not simply kept.
TEST_F(PatTrKDatEditTest, ProgrammePagesBothWays) {
    const std::pair<const char*, const char*> pages[] = {
        {"TRBFPSS", "tsPulsSteadyState"}, {"TRBFRE", "tsPulsImpuls"},   {"TRBFDR", "tsPulsRampeIntervall"},
        {"TRBFKL", "tsLastKonstant"},     {"TRBFRE2", "tsLastImpuls"},  {"TRBFDR2", "tsLastRampeIntervall"},
        {"TRBFLB", "tsLaufband"},         {"TRBFLBPSS", "tsLBPSS"},     {"TRBFFREI", "tsLastFrei"},
        {"TRBFSTKG", "tsStairKonstant"},  {"TRBFFREIEKG", "tsFreiEKG"},
    };
    for (const auto& [code, page] : pages) {
        auto r = prepared();
        value(*r, "Trainingsart") = QLatin1String(code);
        // The page is copied by an explicit capture, since it comes from a structured binding,
        // which a lambda could not capture like an ordinary variable before C++20.
        windows_.onShow = [&, page = page](FakeEditor& w) {
            EXPECT_EQ(w.page(), w[page]) << page;
            return 1;
        };
        EXPECT_EQ(r->Edit(), 1);
        EXPECT_EQ(value(*r, "Trainingsart").toString(), QLatin1String(code));
    }
    // A code of no page selects none and reads back as no programme unless one is chosen.
    auto r = prepared();
    value(*r, "Trainingsart") = QStringLiteral("TRBFIDEPTESTA");
    windows_.onShow = [&](FakeEditor& w) {
        EXPECT_EQ(w.page(), nullptr);
        return 1;
    };
    EXPECT_EQ(r->Edit(), 1);
    EXPECT_EQ(value(*r, "Trainingsart").toString(), QString());
}

TEST_F(PatTrKDatEditTest, ErgometryPageSetUpAndReadBack) {
    // Four codes share one page, so the page alone cannot name the programme when reading back.
    // The radio buttons of the frame tell three of them apart, and the visible special-test panel
    // marks the fourth. framePage is null where the frame is hidden and its page is not checked.
    struct Case {
        const char* code;
        const char* shown; // picture and label suffix
        const char* radio;
        bool frame;
        const char* framePage;
        bool qarv;
    };
    const Case cases[] = {
        {"TRBFFRERGOMETRIE", "FRErgo", "rbFahrradErgo", true, "tsProfil", false},
        {"TRBFLBERGOMETRIE", "LBErgo", "rbLaufbandErgo", true, "tsLBProfil", false},
        {"TRBFIPN", "IPN", "rbIPNTest", false, nullptr, false},
        // The special test keeps the bicycle the profile filled in; its title tells it apart.
        {"TRBFQARVLT", "QarvLT", "rbFahrradErgo", false, nullptr, true},
    };
    for (const Case& c : cases) {
        auto r = prepared();
        value(*r, "Trainingsart") = QLatin1String(c.code);
        // Given to every case, though only the special test shows it: 60 appears in csedALW, 300
        // in csedMaxLast and 150 in csedAGHF, and the 1 ticks cbxAGHF.
        r->QarvLT = {{'Q', 'A', 'R', 'V'}, 60, 20, 3, 300, 1, {}, 150};
        windows_.onShow = [&](FakeEditor& w) {
            EXPECT_EQ(w.page(), w["tsErgometrie"]) << c.code;
            for (const char* s : {"FRErgo", "LBErgo", "IPN", "QarvLT"}) {
                // Compares the texts, not the addresses, so exactly one of the four picture and
                // label pairs is expected to be visible per case.
                const bool on = qstrcmp(s, c.shown) == 0;
                EXPECT_EQ(w.visible(QByteArray("img").append(s).constData()), on) << c.code << s;
                EXPECT_EQ(w.visible(QByteArray("lb").append(s).constData()), on) << c.code << s;
            }
            EXPECT_EQ(w.visible("pnQARV"), c.qarv) << c.code;
            EXPECT_EQ(w.visible("frLastprofil"), c.frame) << c.code;
            for (const char* rb : {"rbFahrradErgo", "rbLaufbandErgo", "rbIPNTest"})
                EXPECT_EQ(w.frame.checked(rb), qstrcmp(rb, c.radio) == 0) << c.code << rb;
            EXPECT_FALSE(w.frame.allgemein) << c.code;
            if (c.framePage) {
                EXPECT_EQ(w.frame["pcLP"]->property("page").value<QObject*>(), w.frame[c.framePage]);
            }
            if (c.qarv) {
                EXPECT_EQ(w.get("csedALW").toLongLong(), 60);
                EXPECT_EQ(w.get("csedMaxLast").toLongLong(), 300);
                EXPECT_EQ(w.get("csedAGHF").toLongLong(), 150);
                EXPECT_TRUE(w.checked("cbxAGHF"));
                w.set("csedStufenhoehe", 25.9); // truncated
                w.check("cbxAGHF", false);
            }
            return 1;
        };
        EXPECT_EQ(r->Edit(), 1);
        EXPECT_EQ(value(*r, "Trainingsart").toString(), QLatin1String(c.code)) << c.code;
        if (c.qarv) {
            EXPECT_EQ(r->QarvLT.nSH, 25);
            EXPECT_EQ(r->QarvLT.bAGHF, 0);
            // The script did not touch this field, so it must come back as it was filled in, next
            // to the changed ones: 25.9 cut to 25 and the cleared box stored as 0.
            EXPECT_EQ(r->QarvLT.nAL, 60);
        }
    }
    // The page with none of the three radio buttons and the special-test panel hidden: no programme.
    auto r = prepared();
    // Starts from a programme of another page, so an empty result can be neither this code left
    // over nor an ergometry code from the set-up.
    value(*r, "Trainingsart") = QStringLiteral("TRBFKL");
    windows_.onShow = [&](FakeEditor& w) {
        w.choose("tsErgometrie");
        for (const char* rb : {"rbFahrradErgo", "rbLaufbandErgo", "rbIPNTest"})
            w.frame.check(rb, false);
        // Has to be hidden explicitly, because a visible panel would mark the page as the special
        // test even with no radio button set.
        w.show("pnQARV", false);
        return 1;
    };
    EXPECT_EQ(r->Edit(), 1);
    EXPECT_EQ(value(*r, "Trainingsart").toString(), QString());
}

TEST_F(PatTrKDatEditTest, RoundingBeforeTheFill) {
    auto r = prepared();
    // The inputs are exact halves in binary, so they really test the tie: 2.5 becomes 3 and 14.5
    // becomes 15, where rounding to even would give 2 and 14. The speed is rounded to one decimal,
    // 2.25 to 2.3.
    value(*r, "AKIDE") = 2.5f;
    value(*r, "Trainingsdauer") = 14.5;
    value(*r, "LBTPV") = 2.25f;
    // An unset value fills the box as unticked and is read back as a definite false, so it does
    // not stay unset after a take-over.
    value(*r, "IDEWirktest") = QVariant();
    windows_.onShow = [&](FakeEditor& w) {
        EXPECT_EQ(w.get("fsePSSIDE").toDouble(), 3.0); // halves upward
        EXPECT_EQ(w.get("csePSSTPDauer").toLongLong(), 15);
        EXPECT_DOUBLE_EQ(w.get("fseTPVms").toDouble(), 2.3);
        EXPECT_FALSE(w.checked("cbxPSSIDE"));
        // Rounding belongs to the fill and not to the read-back: the typed 2.5 is stored as it is,
        // and only the next Edit shows it as 3 again.
        w.set("fsePSSIDE", 2.5);
        return 1;
    };
    EXPECT_EQ(r->Edit(), 1);
    EXPECT_DOUBLE_EQ(value(*r, "AKIDE").toDouble(), 2.5);
    EXPECT_EQ(value(*r, "IDEWirktest"), QVariant(false));
    windows_.onShow = [&](FakeEditor& w) {
        EXPECT_EQ(w.get("fsePSSIDE").toDouble(), 3.0);
        return 2;
    };
    EXPECT_EQ(r->Edit(), 2);
}

TEST_F(PatTrKDatEditTest, HeartRateSourceIsForcedWhileItMayNotBeChosen) {
    {
        Registry reg;
        ASSERT_TRUE(reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\Moltra\\Einstellungen"), true));
        // Written before the record is prepared. The setting overrides the user as well as the
        // record: the box opens with 2, and the 0 chosen in the script is replaced by 2 when
        // stored.
        reg.writeInteger(QStringLiteral("nTPHFBest"), 2);
    }
    auto r = prepared();
    windows_.onShow = [&](FakeEditor& w) {
        EXPECT_EQ(w.get("cbxHFBest").toInt(), 2);
        w.set("cbxHFBest", 0);
        return 1;
    };
    EXPECT_EQ(r->Edit(), 1);
    EXPECT_EQ(value(*r, "HFBestimmung").toInt(), 2);
}

TEST_F(PatTrKDatEditTest, FailuresAreShownAndTheEditorIsFreed) {
    auto r = prepared();
    // Edit has to catch the exception itself, show its text in a box and return 0, with the editor
    // freed on this path too. The explicit return type is needed because a body that only throws
    // would be deduced as void.
    windows_.onShow = [](FakeEditor&) -> int { throw Error(QStringLiteral("Fenster kaputt")); };
    EXPECT_EQ(r->Edit(), 0);
    EXPECT_EQ(boxes_.last().text, QStringLiteral("Fenster kaputt"));
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
    EXPECT_FALSE(windows_.log.alive);
    EXPECT_EQ(r->fmPatTrKDatNeu, nullptr);

    // Without the training windows there is no editor: the box says so and nothing is stored.
    setPatTrKDatEditorFactory(nullptr);
    // Cleared so that the count below covers the second failure alone. The first one has already
    // released its editor, so the record now has none to fall back on.
    boxes_.clear();
    EXPECT_EQ(r->Edit(), 0);
    EXPECT_EQ(boxes_.count(), 1);
    // The stamp given by prepared() has survived both failures, so nothing was stored as edited.
    EXPECT_EQ(value(*r, "SpeicherArt").toString(), QStringLiteral("Moltra"));
}

TEST_F(PatTrKDatEditTest, CaptionNamesThePatientAndTheStampIsTheComponentsSoftwareName) {
    // The order of declaration matters: the patient uses the component's data module and the
    // record points to the patient, so each is destroyed before what it depends on.
    TExtDB ext;
    ext.asSoftwareName = QStringLiteral("Moltra-Reha");
    TPatient p(awReha, ext.GetdmPat(), false);
    value(p, "Name") = QStringLiteral("Brück");
    value(p, "Vorname") = QStringLiteral("Anna");
    TPatTrKDat r(&p);
    value(r, "SpeicherArt") = QStringLiteral("HL7");
    ASSERT_TRUE(r.AfterRead(nullptr, nullptr));
    QString caption;
    windows_.onShow = [&](FakeEditor& w) {
        caption = w.caption;
        // The switch for conditional saving is not written in this test. The save still gives 1
        // with no phrase typed, so without the setting a record with "HL7" is saved like any
        // other.
        return 8;
    };
    EXPECT_EQ(r.Edit(), 1);
    EXPECT_EQ(caption, QStringLiteral("Trainingskenndaten - Brück, Anna"));
    EXPECT_EQ(value(r, "SpeicherArt").toString(), QStringLiteral("Moltra-Reha"));
}

TEST_F(PatTrKDatEditTest, ACallersEditorIsUsedAndFreed) {
    auto r = prepared();
    // A log of its own, because this editor does not come from the factory and so does not report
    // to windows_.log.
    EditorLog log;
    auto own = std::make_unique<FakeEditor>(&log);
    own->onShow = [](FakeEditor&) { return 2; };
    // Hands ownership to the record before the call. Edit then uses this window instead of asking
    // the factory, so the count of shows stays at 0, and frees it afterwards like one it had made
    // itself.
    r->fmPatTrKDatNeu = std::move(own);
    EXPECT_EQ(r->Edit(), 2);
    EXPECT_EQ(windows_.shows, 0);
    EXPECT_FALSE(log.alive);
}

} // namespace
} // namespace orv::test::pattrkdatedittest
