// The anamnesis sheet, offscreen, by object name: its controls, the eight dependency rules, clearing and
// undo, the keys, the transfer to and from the four records, the summary texts and the refusal of a text
// the stored code page cannot hold.
#include "controls/SuperButtonKomp.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "records/PatADatWindow.h"
#include "tests/records/ExamTestSupport.h"
#include "tests/support/ScopedConfigFolder.h"
#include "ui/patient/edfmPatADat.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <climits>
#include <functional>

namespace orv::test::patadatsheettest {
namespace {

using namespace anamnese;

// Searches the whole widget tree below w, so nested panels need no path. EXPECT is used because
// ASSERT cannot leave a function that returns a value: a wrong name or type is reported with the
// name, and the caller still gets null. The default type QWidget serves checks that hold for
// labels and panels alike.
template <typename T = QWidget> T* find(const QWidget& w, const char* name) {
    T* c = w.findChild<T*>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Fixture for the tests that work on one sheet. The accessors are public because the rule checks
// are free functions and lambdas that receive the fixture as an argument and reach into it from
// outside.
class Sheet : public ::testing::Test {
public:
    QCheckBox* cb(const char* name) { return find<QCheckBox>(sheet_, name); }
    QRadioButton* rb(const char* name) { return find<QRadioButton>(sheet_, name); }
    QSpinBox* se(const char* name) { return find<QSpinBox>(sheet_, name); }
    QPlainTextEdit* mem(const char* name) { return find<QPlainTextEdit>(sheet_, name); }
    TSuperButton* button(const char* name) { return find<TSuperButton>(sheet_, name); }

    // A user's click on a box or radio button, at its indicator.
    static void click(QAbstractButton* b) {
        // Qt accepts a mouse press on a check box or radio button just within the area of its
        // indicator and text, so a click in the middle of a wide control could miss. Eight pixels
        // from the edge hits the indicator; with a right-to-left layout it sits at the other end,
        // so a width of 60 gives x = 52.
        QTest::mouseClick(b, Qt::LeftButton, {},
                          b->layoutDirection() == Qt::RightToLeft ? QPoint(b->width() - 8, b->height() / 2)
                                                                  : QPoint(8, b->height() / 2));
    }
    // Brings a box or radio button into a state, by clicks or by the program.
    void set(const char* name, bool on, bool byClick) {
        // QAbstractButton is the common base of check boxes and radio buttons, so one lookup
        // serves both kinds of step.
        auto* b = find<QAbstractButton>(sheet_, name);
        // A disabled control cannot be clicked; the program sets it (as filling does).
        if (!byClick || !b->isEnabled()) {
            b->setChecked(on);
            return;
        }
        // A click toggles a check box, so it is sent just when the state differs. A step that asks
        // for the present state thus does nothing, as setChecked does with an unchanged value.
        if (b->isChecked() != on)
            click(b);
        // Catches a click that missed, and a step that tries to switch off a radio button by
        // clicking it, which Qt ignores. ASSERT leaves this helper, not the test that called it,
        // so later steps still run.
        ASSERT_EQ(b->isChecked(), on) << name;
    }
    // Takes the four records in the order of the sheet's own call, so that tests can write {} for
    // a record they do not care about. Here the diagnoses are passed by address; FelderFuellen
    // also takes a null pointer for them, which the line break test uses.
    void fill(const TDiagnosenStruct& d, const TMedikamenteStruct& m, const TBEKGStruct& b,
              const TEchoStruct& e) {
        sheet_.FelderFuellen(&d, m, b, e);
    }

    // Members are built in this order and destroyed in reverse. The configuration folder and the
    // message recorder therefore exist before the sheet is constructed and outlast it, which
    // matters because the sheet reads a setting that the tests expect to be missing at first.
    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    TfmPatADat sheet_;
};

// ---------------------------------------------------------------------------------------------------
// Controls

TEST_F(Sheet, HasItsPanelsControlsCaptionsAndStartState) {
    EXPECT_EQ(sheet_.size(), QSize(1001, 695));
    for (const auto& [name, height] : {std::pair{"jvcpnDiagnosen", 400}, std::pair{"jvcpMedikamente", 100},
                                       std::pair{"jvcpUntersuchungen", 141}})
        EXPECT_EQ(find(sheet_, name)->height(), height) << name;

    // Captions are compared character by character, including the two spaces in "Spezifische  CM".
    // The summary texts repeat many of these words, so a changed caption may need a change in the
    // expected summaries too.
    const std::pair<const char*, const char*> captions[] = {
        {"jvlbKHK", "KHK"},
        {"jvcbAP", "Angina pectoris"},
        {"jvcbGE", "GE"},
        {"jvcbZNHI", "Z. n. Herzinfarkt"},
        {"jvcbVWI", "VWI"},
        {"jvcbHWI", "HWI"},
        {"jvcbKHKSonstige", "Sonstige"},
        {"jblbRhSt", "Rhythmus"},
        {"jvcbRhythmusStoerungen", "Rhythmusstörungen"},
        {"jvcbVArrhythmien", "V-Arrhythmien"},
        {"jvcbSVArrhythmien", "SV-Arrhythmien"},
        {"jvcbVorhofflimmern", "Vorhofflimmern"},
        {"jvcbAVB", "AV-Block"},
        {"jvcbAA", "Arrhythmia absoluta"},
        {"jvcbPM", "Schrittmacher"},
        {"jvcbICD", "ICD"},
        {"jvcbRhStSonstige", "Sonstige"},
        {"jvlbEingriffe", "Eingriffe"},
        {"jvcbPCI", "PCI"},
        {"jvcbPCIStent", "PCI + Stent"},
        {"jvcbACB", "ACB"},
        {"jvcbIMA", "IMA"},
        {"jvcbMKE", "MK-Ersatz"},
        {"jvcbAKE", "AK-Ersatz"},
        {"jvcbTKE", "TK-Ersatz"},
        {"jvcbPKE", "PK-Ersatz"},
        {"jvcbEingriffeSonstige", "Sonstige"},
        {"jvlbCM", "Kardiomyopathie"},
        {"jvcbDCM", "DCM"},
        {"jvcbHCM", "HCM"},
        {"jvcbRCM", "RCM"},
        {"jvcbARVC", "ARVC"},
        {"jvcbNKCM", "Nicht klassifizierte CM"},
        {"jvcbSpezCM", "Spezifische  CM"},
        {"jvcbCMSonstige", "Sonstige"},
        {"jvlbSHK", "Sonstige Herzerkrankungen"},
        {"jvcbVitien", "Vitien"},
        {"jvcbSHKSonstige", "Sonstige"},
        {"jvlbSonstigeK", "Sonstige Erkrankungen"},
        {"jvcbPAVK", "pAVK"},
        {"jvcbArtHypertonie", "Arterielle Hypertonie"},
        {"jvcbDiabetesMellitus", "Diabetes mellitus"},
        {"jvrbDMI", "Typ 1"},
        {"jvrbDMII", "Typ 2"},
        {"jvcbCOPD", "COPD"},
        {"jvcbNInsuff", "Niereninsuffizienz"},
        {"jvcbBAA", "BAA"},
        {"jvcbAneurysma", "Aneurysma"},
        {"jvcbOrtho", "Orthopädische Erkr."},
        {"jvcbDSonstige", "Sonstige"},
        {"jvcbNYHA", "NYHA"},
        {"jvcbACEHemmer", "ACE-Hemmer"},
        {"jvcbDiuretika", "Diuretika"},
        {"jvcbBetaBlocker", "Betablocker"},
        {"jvcbKalziumantagonisten", "Kalziumantagonisten"},
        {"jvcbTAH", "Thrombozytenaggregationshemmer"},
        {"jvcbAntikoagulantien", "Antikoagulantien"},
        {"jvcbLipidsenker", "Lipidsenker"},
        {"jvcbAntiarrhythmika", "Antiarrhythmika"},
        {"jvcbDigitalis", "Digitalis"},
        {"jvcbNitrate", "Nitrate"},
        {"jvcbMSonstige", "Sonstige"},
        {"jvcbEchokardiographie", "Echokardiographie"},
        {"jvlbEF", "EF"},
        {"jvlbEFEinh", "%"},
        {"jvlbPE", "PE"},
        {"jvlbPEEinh", "mm"},
        {"jvlbPLE", "PLE"},
        {"jvlbPLEEinh", "mm"},
        {"jvrbLV0", "LV0"},
        {"jvrbLV1", "LV1"},
        {"jvrbLV2", "LV2"},
        {"jvrbLV3", "LV3"},
        {"jvcbBEKG", "Belastungs-EKG"},
        {"jvcbBEBetaBlocker", "unter Betablocker"},
        {"jvlbBEKGAbbruch", "Abbruch wegen"},
        {"jvcbBEMErsch", "musk. Erschöpfung"},
        {"jvcbBEDyspnoe", "Dyspnoe"},
        {"jvcbBESTSenkung", "ST-Senkung"},
        {"jvcbBEAP", "AP"},
        {"jvcbBERhythmusStoerungen", "Rhythmusstörungen"},
        {"jvcbBEBegrenzung", "Begrenzung"},
        {"jvlbBERuheHF", "Ruhe-HF"},
        {"jvlbBERuheHFEinh", "1/min"},
        {"jvlbBEMaxHF", "max. HF"},
        {"jvlbBEMaxHFEinh", "1/min"},
        {"jvlbBEMaxLast", "max. Last"},
        {"jvlbBEMaxLastEinh", "W"},
        {"jvlbBESys", "Max. BD"},
        {"jvlbBESysEinh", "/"},
        {"jvlbBEDiaEinh", "mmHg"},
    };
    // The kind of control is found by cast and not by its name, since buttons have a colour to
    // check as well and labels are checked for their text alone.
    for (const auto& [name, caption] : captions) {
        QWidget* w = find(sheet_, name);
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_EQ(b->text(), QString::fromUtf8(caption)) << name;
            // White on dark grey.
            EXPECT_EQ(b->palette().color(b->backgroundRole()), QColor(51, 51, 51)) << name;
            EXPECT_EQ(b->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::white)) << name;
            // Without this flag Qt does not fill the widget with its palette background, and the
            // colour checked above would be set but not painted by it.
            EXPECT_TRUE(b->autoFillBackground()) << name;
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(l->text(), QString::fromUtf8(caption)) << name;
        } else {
            ADD_FAILURE() << name << " is neither a button nor a label";
        }
    }
    // The memos start enabled although their boxes are unticked: the rule that switches them runs
    // on a change of a box, and none has changed yet.
    for (const char* name :
         {"jvmemKHKSonstige", "jvmemRhStSonstige", "jvmemEingriffeSonstige", "jvmemSpezCM", "jvmemCMSonstige",
          "jvmemVitienText", "jvmemSHKSonstige", "jvmemDSonstige", "jvmemMSonstige"}) {
        EXPECT_TRUE(mem(name)->isEnabled()) << name;
        EXPECT_TRUE(mem(name)->toPlainText().isEmpty()) << name;
    }

    // One row per spin edit: its limits, its first value and whether it can be edited before any
    // box is touched.
    struct Range {
        const char* name;
        int min, max, start;
        bool enabled;
    };
    // The grade spin edits are enabled until their box first changes; the examinations' values start
    // disabled and zeroed, their boxes unticked with the rules applied.
    const Range ranges[] = {
        {"jvseGE", 0, 3, 1, true},
        {"jvseAVBlock", 0, 3, 1, true},
        {"jvseNYHA", 0, 4, 1, true},
        {"jvseEF", 0, 100, 0, false},
        {"jvsePE", 0, INT_MAX, 0, false},
        {"jvsePLE", 0, INT_MAX, 0, false},
        {"jvseBERuheHF", 0, 250, 0, false},
        {"jvseBEMaxHF", 0, 250, 0, false},
        {"jvseBEMaxLast", 0, 1000, 0, false},
        {"jvseBESys", 0, 250, 0, false},
        {"jvseBEDia", 0, 250, 0, false},
    };
    // The three grades start at 1 with a minimum of 0. Ticking a box raises the minimum to 1 and
    // unticking sets the value to 0, so this start state is one that neither side of the rule
    // produces.
    for (const Range& r : ranges) {
        EXPECT_EQ(se(r.name)->minimum(), r.min) << r.name;
        EXPECT_EQ(se(r.name)->maximum(), r.max) << r.name;
        EXPECT_EQ(se(r.name)->value(), r.start) << r.name;
        EXPECT_EQ(se(r.name)->isEnabled(), r.enabled) << r.name;
    }
    // Type 2 is selected although the diabetes box is still unticked. Rule and transfer cases
    // depend on this: selecting type 2 on a fresh sheet is no change and triggers nothing, while
    // selecting type 1 does.
    EXPECT_TRUE(rb("jvrbDMII")->isChecked());
    EXPECT_FALSE(rb("jvrbDMI")->isChecked());
    // This button has its indicator on the right, which is why click() looks at the layout
    // direction.
    EXPECT_EQ(rb("jvrbDMI")->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(button("bbtnUndo")->GetCaption(), QStringLiteral("&Rückgängig"));
    EXPECT_EQ(button("bbtnOK")->GetCaption(), QStringLiteral("&OK"));
    EXPECT_EQ(button("bbtnCancel")->GetCaption(), QStringLiteral("&Abbrechen"));

    sheet_.show();
    // focusWidget() gives the child that holds the focus within the sheet, whether or not the
    // window is the active one, so the check also works offscreen.
    EXPECT_EQ(sheet_.focusWidget(), cb("jvcbAP"));
}

TEST_F(Sheet, ExerciseEcgLineBreakSettingIsReadAndWrittenFalseWhenMissing) {
    EXPECT_FALSE(sheet_.bDiagnostikBEKGCRLF());
    Registry reg(RegRoot::LocalMachine);
    // The key has to exist already: building the fixture's sheet wrote the missing setting as
    // false, so opening succeeds without asking for the key to be created.
    ASSERT_TRUE(reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB"), false));
    EXPECT_FALSE(reg.readBool(QStringLiteral("DiagnostikBEKGCRLF")));
    reg.writeBool(QStringLiteral("DiagnostikBEKGCRLF"), true);
    // A second sheet is built after the write, so the new value is seen by a constructor that ran
    // with it in place.
    EXPECT_TRUE(TfmPatADat().bDiagnostikBEKGCRLF());
}

// ---------------------------------------------------------------------------------------------------
// Rules

struct RuleCase {
    // Becomes part of the generated test name, so it has to be unique in the list and made of
    // letters and digits alone.
    const char* name;
    // Steps: a box or radio button and the state to bring it into.
    std::vector<std::pair<const char*, bool>> steps;
    // Runs after the last step. The lambdas capture nothing and get the fixture passed in, so one
    // static list serves all the generated tests, each with its own sheet.
    std::function<void(Sheet&)> check;
};

// The parameter is an index into cases() and a flag that is true for clicks and false for changes
// by the program. An index is used instead of the case itself, which keeps the parameter small and
// printable.
class SheetRules : public Sheet, public ::testing::WithParamInterface<std::tuple<int, bool>> {
public:
    static const std::vector<RuleCase>& cases();
};

// Shared check for the three grades, GE, NYHA and AV block. With the box ticked the spin edit is
// editable and holds 1 with a minimum of 1; unticked it is disabled, read-only and 0.
void expectGrade(Sheet& s, const char* spin, bool on) {
    QSpinBox* e = s.se(spin);
    EXPECT_EQ(e->isEnabled(), on) << spin;
    EXPECT_EQ(e->isReadOnly(), !on) << spin;
    EXPECT_EQ(e->value(), on ? 1 : 0) << spin;
    EXPECT_EQ(e->minimum(), on ? 1 : 0) << spin;
    // QSpinBox moves a value outside its range to the nearest limit. With a minimum of 1, setting
    // 0 leaves 1; with a minimum of 0 it stays 0. This changes the control, so it comes after the
    // check of the value the rule had set.
    e->setValue(0);
    EXPECT_EQ(e->value(), on ? 1 : 0) << spin << ": 0 refused while ticked";
}

const std::vector<RuleCase>& SheetRules::cases() {
    // Built at the first call and kept for the whole run. The instantiation below asks for the
    // size and the names, the tests for the entries, and a list inside a function is ready
    // whichever of them comes first.
    static const std::vector<RuleCase> list = {
        {"VwiTicksInfarct",
         {{"jvcbVWI", true}},
         [](Sheet& s) {
             // A wall implies the infarct, but one wall does not imply the other.
             EXPECT_TRUE(s.cb("jvcbZNHI")->isChecked());
             EXPECT_FALSE(s.cb("jvcbHWI")->isChecked());
         }},
        {"InfarctOffUnticksBothWalls",
         {{"jvcbVWI", true}, {"jvcbHWI", true}, {"jvcbZNHI", false}},
         [](Sheet& s) {
             // Both walls are ticked first, so that unticking the infarct has something to clear
             // on each side.
             EXPECT_FALSE(s.cb("jvcbVWI")->isChecked());
             EXPECT_FALSE(s.cb("jvcbHWI")->isChecked());
         }},
        {"HwiAloneRetiksInfarct",
         {{"jvcbZNHI", true}, {"jvcbZNHI", false}, {"jvcbHWI", true}},
         [](Sheet& s) {
             // The infarct is switched on and off before the wall is ticked, so the rule is shown
             // to work again after the user has removed the infarct by hand.
             EXPECT_TRUE(s.cb("jvcbZNHI")->isChecked());
             EXPECT_FALSE(s.cb("jvcbVWI")->isChecked());
         }},
        {"InfarctOnTicksNoWall",
         {{"jvcbZNHI", true}},
         [](Sheet& s) {
             // The dependency runs one way: ticking the infarct says nothing about its location.
             EXPECT_FALSE(s.cb("jvcbVWI")->isChecked());
             EXPECT_FALSE(s.cb("jvcbHWI")->isChecked());
         }},
        {"DiabetesOffUnselectsBothTypes",
         {{"jvcbDiabetesMellitus", true}, {"jvcbDiabetesMellitus", false}},
         [](Sheet& s) {
             // Exclusive radio buttons cannot both be switched off by clicking them, so the empty
             // pair can come from the rule alone.
             EXPECT_FALSE(s.rb("jvrbDMI")->isChecked());
             EXPECT_FALSE(s.rb("jvrbDMII")->isChecked());
         }},
        {"DiabetesWithoutTypeSelectsType2",
         {{"jvcbDiabetesMellitus", true}, {"jvcbDiabetesMellitus", false}, {"jvcbDiabetesMellitus", true}},
         [](Sheet& s) {
             // On a fresh sheet type 2 is selected anyway and would prove nothing. Ticking and
             // unticking first empties the pair, so the type 2 seen here was set by the second
             // tick.
             EXPECT_FALSE(s.rb("jvrbDMI")->isChecked());
             EXPECT_TRUE(s.rb("jvrbDMII")->isChecked());
         }},
        {"DiabetesWithTypeKeepsIt",
         {{"jvrbDMI", true}, {"jvcbDiabetesMellitus", true}},
         [](Sheet& s) {
             // Selecting type 1 already ticks the diabetes box, so the second step finds it ticked
             // and changes nothing. The type must survive either way and not fall back to type 2.
             EXPECT_TRUE(s.rb("jvrbDMI")->isChecked());
             EXPECT_FALSE(s.rb("jvrbDMII")->isChecked());
         }},
        {"Type1TicksDiabetes",
         {{"jvcbDiabetesMellitus", true}, {"jvcbDiabetesMellitus", false}, {"jvrbDMI", true}},
         [](Sheet& s) {
             // The pair is emptied first by switching diabetes on and off. Selecting type 1 then
             // ticks the box again, and the rule for a box without a type must not put type 2 in
             // its place.
             EXPECT_TRUE(s.cb("jvcbDiabetesMellitus")->isChecked());
             EXPECT_FALSE(s.rb("jvrbDMII")->isChecked());
         }},
        {"GeTickedShowsOneAndRefusesZero",
         {{"jvcbGE", true}},
         [](Sheet& s) { expectGrade(s, "jvseGE", true); }},
        {"GeUntickedShowsZeroDisabled",
         {{"jvcbGE", true}, {"jvcbGE", false}},
         [](Sheet& s) { expectGrade(s, "jvseGE", false); }},
        {"NyhaTicked", {{"jvcbNYHA", true}}, [](Sheet& s) { expectGrade(s, "jvseNYHA", true); }},
        {"NyhaUnticked",
         {{"jvcbNYHA", true}, {"jvcbNYHA", false}},
         [](Sheet& s) { expectGrade(s, "jvseNYHA", false); }},
        {"AvBlockTicked", {{"jvcbAVB", true}}, [](Sheet& s) { expectGrade(s, "jvseAVBlock", true); }},
        {"AvBlockUnticked",
         {{"jvcbAVB", true}, {"jvcbAVB", false}},
         [](Sheet& s) { expectGrade(s, "jvseAVBlock", false); }},
        {"ExerciseEcgOffZeroesValuesKeepsReasonsTicked",
         {{"jvcbBEKG", true},
          {"jvcbBEBetaBlocker", true},
          {"jvcbBEAP", true},
          {"jvcbBEDyspnoe", true},
          {"jvcbBEKG", false}},
         [](Sheet& s) {
             // The numbers are lost when the examination is switched off; the reasons for
             // stopping, checked next, keep their ticks and are just disabled. Ticking the box
             // again therefore brings back the reasons but not the values.
             for (const char* n :
                  {"jvseBERuheHF", "jvseBEMaxHF", "jvseBEMaxLast", "jvseBESys", "jvseBEDia"}) {
                 EXPECT_EQ(s.se(n)->value(), 0) << n;
                 EXPECT_FALSE(s.se(n)->isEnabled()) << n;
                 EXPECT_TRUE(s.se(n)->isReadOnly()) << n;
             }
             for (const char* n : {"jvcbBEBetaBlocker", "jvcbBEAP", "jvcbBEDyspnoe"}) {
                 EXPECT_TRUE(s.cb(n)->isChecked()) << n;
                 EXPECT_FALSE(s.cb(n)->isEnabled()) << n;
             }
             EXPECT_FALSE(find(s.sheet_, "jvlbBEKGAbbruch")->isEnabled());
         }},
        {"ExerciseEcgOnEnablesItsControls",
         {{"jvcbBEKG", true}},
         [](Sheet& s) {
             // Ticking makes the values both enabled and writable. The two states are set
             // separately, so a change to the rule has to keep them in step.
             for (const char* n :
                  {"jvseBERuheHF", "jvseBEMaxHF", "jvseBEMaxLast", "jvseBESys", "jvseBEDia"}) {
                 EXPECT_TRUE(s.se(n)->isEnabled()) << n;
                 EXPECT_FALSE(s.se(n)->isReadOnly()) << n;
             }
             for (const char* n : {"jvcbBEBetaBlocker", "jvcbBEMErsch", "jvcbBEBegrenzung"})
                 EXPECT_TRUE(s.cb(n)->isEnabled()) << n;
             EXPECT_TRUE(find(s.sheet_, "jvlbBEDiaEinh")->isEnabled());
         }},
        {"EchoOnSelectsLv0",
         {{"jvcbEchokardiographie", true}},
         [](Sheet& s) {
             // LV0 is the default for an examination without a class, and the other classes become
             // selectable at the same time.
             EXPECT_TRUE(s.rb("jvrbLV0")->isChecked());
             EXPECT_TRUE(s.rb("jvrbLV3")->isEnabled());
             EXPECT_TRUE(s.se("jvseEF")->isEnabled());
             EXPECT_TRUE(find(s.sheet_, "jvlbPLEEinh")->isEnabled());
         }},
        // A class chosen while the box is unticked (as filling does) stays when it is ticked.
        {"EchoOnKeepsAClassChosenBefore",
         {{"jvrbLV2", true}, {"jvcbEchokardiographie", true}},
         [](Sheet& s) {
             // The default must apply just when no class is chosen. Filling relies on this order,
             // since a stored class may be set before the box is ticked.
             EXPECT_TRUE(s.rb("jvrbLV2")->isChecked());
             EXPECT_FALSE(s.rb("jvrbLV0")->isChecked());
         }},
        {"EchoOffClearsClassAndZeroes",
         {{"jvcbEchokardiographie", true}, {"jvrbLV3", true}, {"jvcbEchokardiographie", false}},
         [](Sheet& s) {
             // LV3 was chosen before the box was unticked, so the loop shows that an exclusive
             // group is really emptied and does not merely fall back to LV0.
             for (const char* n : {"jvrbLV0", "jvrbLV1", "jvrbLV2", "jvrbLV3"}) {
                 EXPECT_FALSE(s.rb(n)->isChecked()) << n;
                 EXPECT_FALSE(s.rb(n)->isEnabled()) << n;
             }
             EXPECT_EQ(s.se("jvseEF")->value(), 0);
             EXPECT_TRUE(s.se("jvsePE")->isReadOnly());
             EXPECT_FALSE(find(s.sheet_, "jvlbEF")->isEnabled());
         }},
        {"MedicationMemoFollowsItsBox",
         {{"jvcbMSonstige", true}},
         [](Sheet& s) { EXPECT_FALSE(s.mem("jvmemMSonstige")->isReadOnly()); }},
        {"SpecificCmOffEmptiesItsMemo",
         {{"jvcbSpezCM", true}, {"jvcbSpezCM", false}},
         [](Sheet& s) {
             // That the text is gone as well is checked in the test body, next to the place where
             // it is put in.
             EXPECT_FALSE(s.mem("jvmemSpezCM")->isEnabled());
             EXPECT_TRUE(s.mem("jvmemSpezCM")->isReadOnly());
             // One box switches all eight memos by their boxes.
             EXPECT_FALSE(s.mem("jvmemDSonstige")->isEnabled());
         }},
    };
    return list;
}

TEST_P(SheetRules, RuleRunsOnAChangeByClickAndByTheProgram) {
    // at() throws on an index outside the list, so a parameter that no longer fits ends in a
    // failed test and not in a read past the end.
    const RuleCase& c = cases().at(static_cast<size_t>(std::get<0>(GetParam())));
    const bool byClick = std::get<1>(GetParam());
    // Text in the memos, to see which rules empty them.
    mem("jvmemSpezCM")->setPlainText(QStringLiteral("Amyloidose"));
    mem("jvmemMSonstige")->setPlainText(QStringLiteral("ASS"));
    // The steps run in order, and their rules run in between, so a later step may find its control
    // already changed by an earlier one.
    for (const auto& [name, on] : c.steps)
        set(name, on, byClick);
    c.check(*this);
    // Without the text put in above, the memo would be empty from the start and this check would
    // pass even if the rule did nothing.
    if (std::string(c.name) == "SpecificCmOffEmptiesItsMemo") {
        EXPECT_TRUE(mem("jvmemSpezCM")->toPlainText().isEmpty());
    }
}

// Combines each index with both ways of making the change: the 21 cases above give 42 tests. A new
// case in the list is picked up without a change here.
INSTANTIATE_TEST_SUITE_P(
    Cases, SheetRules,
    ::testing::Combine(::testing::Range(0, static_cast<int>(SheetRules::cases().size())), ::testing::Bool()),
    [](const auto& param) {
        // Gives names such as VwiTicksInfarct_Click and VwiTicksInfarct_Program, so a failure
        // shows the case and the way of the change, and reordering the list does not rename tests.
        return std::string(SheetRules::cases().at(static_cast<size_t>(std::get<0>(param.param))).name) +
               (std::get<1>(param.param) ? "_Click" : "_Program");
    });

TEST_F(Sheet, TickedDiagnosisBoxFocusesItsMemoOnlyWhileShown) {
    // The sheet is not shown yet, as when it is filled from a record. If the rule moved the focus
    // here, filling would leave it in the last ticked memo.
    cb("jvcbSpezCM")->setChecked(true);
    EXPECT_NE(sheet_.focusWidget(), mem("jvmemSpezCM"));
    // Back to unticked, so that the click below is a change and runs the rule again.
    cb("jvcbSpezCM")->setChecked(false);
    sheet_.show();
    click(cb("jvcbSpezCM"));
    EXPECT_EQ(sheet_.focusWidget(), mem("jvmemSpezCM"));
    // Typing proves that the memo is both enabled and writable after the tick, since a read-only
    // memo would ignore the keys.
    QTest::keyClicks(mem("jvmemSpezCM"), QStringLiteral("Amyloidose"));
    EXPECT_EQ(mem("jvmemSpezCM")->toPlainText(), QStringLiteral("Amyloidose"));
    // Unticking throws away what was typed and disables the memo, which must not keep the focus.
    click(cb("jvcbSpezCM"));
    EXPECT_TRUE(mem("jvmemSpezCM")->toPlainText().isEmpty());
    EXPECT_NE(sheet_.focusWidget(), mem("jvmemSpezCM"));
}

TEST_F(Sheet, SettingABoxToItsStateRunsNoRule) {
    cb("jvcbGE")->setChecked(true);
    // 3 differs from the 1 that ticking the box sets, so a second run of the rule that reset the
    // value would show.
    se("jvseGE")->setValue(3);
    cb("jvcbGE")->setChecked(true);
    EXPECT_EQ(se("jvseGE")->value(), 3);
    cb("jvcbBEKG")->setChecked(true);
    // The same for the exercise ECG: 150 must survive a call that sets the box to the state it
    // already has. Qt reports a change of state and not each call, and filling depends on that.
    se("jvseBEMaxHF")->setValue(150);
    cb("jvcbBEKG")->setChecked(true);
    EXPECT_EQ(se("jvseBEMaxHF")->value(), 150);
}

TEST_F(Sheet, ClickIntoAValueSelectsItsWholeText) {
    cb("jvcbBEKG")->setChecked(true);
    se("jvseBEMaxLast")->setValue(125);
    sheet_.show();
    // QSpinBox edits its text in a line edit that is its child, and mouse clicks on the text land
    // there and not on the spin box.
    auto* edit = se("jvseBEMaxLast")->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    // Clears a selection that showing or focusing may have made, so the one checked below comes
    // from the click.
    edit->deselect();
    // A click at the left edge would normally just place the cursor before the first digit. The
    // sheet selects the whole value, so that typing replaces it.
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(3, edit->height() / 2));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("125"));
}

TEST_F(Sheet, EmptiedValueIsReadAsZeroNotAsItsLastValue) {
    TBEKGStruct b;
    // With the flag set, filling ticks the box and enables the spin edits; disabled ones would not
    // take the keys below.
    b.SetFlag(BelastungsEKG, true);
    b.SetInt(MaxHF, 150);
    b.SetInt(MaxLast, 100);
    fill({}, {}, b, {});
    sheet_.show();
    QSpinBox* maxHF = se("jvseBEMaxHF");
    maxHF->setFocus();
    maxHF->selectAll();
    QTest::keyClick(maxHF, Qt::Key_Backspace);
    // QSpinBox takes an empty field for unfinished input and can keep its last value, here 150.
    // Reading value() alone would then bring back the number the user has deleted.
    ASSERT_TRUE(maxHF->cleanText().isEmpty());
    QSpinBox* maxLast = se("jvseBEMaxLast");
    maxLast->setFocus();
    maxLast->selectAll();
    // Replaces 100 without Enter or a further change of focus, so the reading has to take up text
    // that is still being edited.
    QTest::keyClicks(maxLast, QStringLiteral("125"));
    TDiagnosenStruct d;
    TMedikamenteStruct m;
    TEchoStruct e;
    sheet_.FelderLesen(&d, m, b, e);
    // The emptied field reads as 0 and its neighbour as the typed 125, so treating empty input as
    // 0 does not touch other fields.
    EXPECT_EQ(b.Int(MaxHF), 0);
    EXPECT_EQ(b.Int(MaxLast), 125);
    // The summary is built from the controls and has to treat the emptied field in the same way as
    // the records do.
    EXPECT_TRUE(sheet_.ErzeugeUntersuchungenText().contains(QStringLiteral("max. HF: 0 1/min")));
}

// ---------------------------------------------------------------------------------------------------
// Transfer

TDiagnosenStruct allDiagnoses() {
    // Builds the record with all the boxes ticked. GE and NYHA are missing from the list of flags
    // because they are stored as a number alone: a value above 0 ticks their box. The AV block has
    // both a flag and a degree, diabetes both a flag and a type.
    TDiagnosenStruct d;
    for (int offset : {AnginaPectoris,
                       ZnHerzinfarkt,
                       VWI,
                       HWI,
                       KHKSonstige,
                       RhythmusStoerungen,
                       VArrhythmien,
                       SVArrhythmien,
                       Vorhofflimmern,
                       AVBlock,
                       ArrhythmiaAbsoluta,
                       Schrittmacher,
                       ICD,
                       RhythmusSonstige,
                       PCI,
                       PCIStent,
                       ACB,
                       IMA,
                       MKErsatz,
                       AKErsatz,
                       TKErsatz,
                       PKErsatz,
                       EingriffeSonstige,
                       DCM,
                       HCM,
                       RCM,
                       ARVC,
                       NichtKlassifizierteCM,
                       SpezifischeCM,
                       CMSonstige,
                       Vitien,
                       SonstigeHerzerkrankungen,
                       PAVK,
                       ArterielleHypertonie,
                       DiabetesMellitus,
                       COPD,
                       Niereninsuffizienz,
                       BAA,
                       Aneurysma,
                       Orthopaedisch,
                       ErkrankungenSonstige})
        d.SetFlag(offset, true);
    // 3, 3 and 4 are the upper limits of the three grade spin edits. Type 1 is used for diabetes
    // because type 2 is the start state and would not show whether it was transferred.
    d.SetInt(GE, 3);
    d.SetInt(AVBlockGrad, 3);
    d.SetInt(DiabetesTyp, 1);
    d.SetInt(NYHA, 4);
    const char* texts[] = {"Spasmen",       "WPW",    "Ablation 2019", "Amyloidose",
                           "Noncompaction", "AS II°", "Perikarditis",  "Asthma"};
    // The index decides which memo a text belongs to: 0 is shown under KHK, 1 under Rhythmus, 3
    // replaces the specific cardiomyopathy and 7 ends the other illnesses. The full summary
    // further down expects them in these places.
    for (int i = 0; i < 8; ++i)
        d.SetText(i, QString::fromUtf8(texts[i]));
    return d;
}

TMedikamenteStruct allMedication() {
    TMedikamenteStruct m;
    // Depends on the medication flags having consecutive offsets from ACEHemmer to
    // MedikamenteSonstige; a number between them with another meaning would be set as a flag too.
    for (int offset = ACEHemmer; offset <= MedikamenteSonstige; ++offset)
        m.SetFlag(offset, true);
    m.SetText(0, QStringLiteral("Ivabradin"));
    return m;
}

TEST_F(Sheet, FillThenReadBackGivesTheRecords) {
    struct Case {
        const char* name;
        TDiagnosenStruct d;
        TMedikamenteStruct m;
        TBEKGStruct b;
        TEchoStruct e;
        // Null means that the records must come back unchanged. Otherwise the function applies to
        // the expected copies what the sheet's rules change during filling.
        std::function<void(TDiagnosenStruct&, TEchoStruct&)> expected; // changes the sheet makes
    };
    TBEKGStruct bekgMax;
    // Uses the consecutive offsets of the exercise ECG flags, from the examination itself to its
    // last reason for stopping.
    for (int offset = BelastungsEKG; offset <= Begrenzung; ++offset)
        bekgMax.SetFlag(offset, true);
    bekgMax.SetInt(RuheHF, 250);
    bekgMax.SetInt(MaxHF, 250);
    bekgMax.SetInt(MaxLast, 1000);
    bekgMax.SetInt(MaxSys, 250);
    bekgMax.SetInt(MaxDia, 250);
    TEchoStruct echoMax;
    echoMax.SetFlag(Echokardiographie, true);
    echoMax.SetInt(EF, 100);
    // The largest value the spin edit allows, next to a PLE of 0, so both ends of the range pass
    // through in one case.
    echoMax.SetInt(PE, INT_MAX);
    echoMax.SetInt(PLE, 0);
    echoMax.SetInt(LVKlasse, 3);
    TDiagnosenStruct diabetesType2;
    diabetesType2.SetInt(DiabetesTyp, 2);
    TDiagnosenStruct diabetesType1;
    diabetesType1.SetInt(DiabetesTyp, 1);
    TDiagnosenStruct diabetesNoType;
    diabetesNoType.SetFlag(DiabetesMellitus, true);
    // Unticking the echo box would clear the class and set EF to 0. On a fresh sheet the box is
    // unticked already, so filling causes no change, the rule does not run, and class 2 and EF 45
    // come back.
    TEchoStruct lvWithoutEcho;
    lvWithoutEcho.SetInt(LVKlasse, 2);
    lvWithoutEcho.SetInt(EF, 45);
    TDiagnosenStruct gradesOff; // degree kept with its box unticked
    gradesOff.SetInt(AVBlockGrad, 2);

    const Case cases[] = {
        {"zero", {}, {}, {}, {}, nullptr},
        {"bounds", allDiagnoses(), allMedication(), bekgMax, echoMax, nullptr},
        {"diabetes flag 0 type 0", {}, {}, {}, {}, nullptr},
        // "Typ 2" is selected on a fresh sheet already: nothing changes, so nothing ticks the box.
        {"diabetes flag 0 type 2", diabetesType2, {}, {}, {}, nullptr},
        // Selecting "Typ 1" ticks the box.
        {"diabetes flag 0 type 1",
         diabetesType1,
         {},
         {},
         {},
         [](TDiagnosenStruct& d, TEchoStruct&) { d.SetFlag(DiabetesMellitus, true); }},
        {"diabetes flag 1 type 0", diabetesNoType, {}, {}, {}, nullptr},
        {"LV class with echocardiography off", {}, {}, {}, lvWithoutEcho, nullptr},
        {"AV degree with its box off", gradesOff, {}, {}, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new sheet. The result depends on the state before filling, for example
        // on type 2 being selected, so a sheet left over from the previous case could run other
        // rules.
        TfmPatADat sheet;
        sheet.FelderFuellen(&c.d, c.m, c.b, c.e);
        TDiagnosenStruct d;
        TMedikamenteStruct m;
        TBEKGStruct b;
        TEchoStruct e;
        e.SetInt(LVKlasse, c.e.Int(LVKlasse)); // a class no button shows stays as stored
        sheet.FelderLesen(&d, m, b, e);
        // Copies are changed, not the case itself, so the trace and the other comparisons still
        // refer to the records that were filled in.
        TDiagnosenStruct wantD = c.d;
        TEchoStruct wantE = c.e;
        if (c.expected)
            c.expected(wantD, wantE);
        EXPECT_TRUE(d.GleicherInhalt(wantD));
        EXPECT_TRUE(m.GleicherInhalt(c.m));
        EXPECT_TRUE(b.GleicherInhalt(c.b));
        EXPECT_TRUE(e.GleicherInhalt(wantE));
        // Compares the texts one by one as well, so that a failure names the index of the memo.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(d.Text(i), wantD.Text(i)) << i;
    }
}

TEST_F(Sheet, ReadBackRefusesATextTheCodePageCannotHoldAndWritesNothing) {
    TDiagnosenStruct d;
    TMedikamenteStruct m;
    TBEKGStruct b;
    TEchoStruct e;
    // A second, harmless change on the same sheet: if the records were written field by field
    // before the bad text was found, this flag would show it.
    cb("jvcbAP")->setChecked(true);
    cb("jvcbDSonstige")->setChecked(true);
    mem("jvmemDSonstige")->setPlainText(QStringLiteral("Zustand nach \u0416-Operation"));
    try {
        sheet_.FelderLesen(&d, m, b, e);
        // Reached just when no exception was thrown. FAIL leaves the test, so the checks on the
        // untouched record below do not run after a missing refusal.
        FAIL() << "not refused";
    } catch (const Error& error) {
        // The message names the group as well as the box, because several boxes on the sheet are
        // called "Sonstige", and it shows the character that cannot be stored.
        EXPECT_TRUE(error.message().contains(QStringLiteral("\"Sonstige Erkrankungen: Sonstige\"")))
            << error.message().toStdString();
        EXPECT_TRUE(error.message().contains(QStringLiteral("\u0416")));
    }
    // The whole text check comes before the first write, so a refusal leaves neither a changed
    // value nor a change mark in the record.
    EXPECT_FALSE(d.Flag(AnginaPectoris));
    EXPECT_FALSE(d.bGeaendert);
    // The code page's own characters are stored.
    mem("jvmemDSonstige")->setPlainText(QStringLiteral("\u20ac\u00e4\u00a0\u00df"));
    // The same sheet and records are used again: after the text is corrected, reading goes through
    // without a new fill.
    sheet_.FelderLesen(&d, m, b, e);
    EXPECT_EQ(d.Text(TextErkrankungenSonstige), QStringLiteral("\u20ac\u00e4\u00a0\u00df"));
}

TEST_F(Sheet, MemoTextJoinsTheLinesAndDropsEmptyOnesFromTheMemo) {
    // The text typed, the text returned and what is left in the memo. Empty lines are dropped from
    // both results, while outer blanks are trimmed in the returned text and stay in the memo.
    struct Case {
        const char* typed;
        const char* text;
        const char* memoAfter;
    };
    // A line holding one blank is not empty and is kept: "a", " " and "b" joined with ", " give
    // "a,  , b". Trimming thus applies to the ends of the joined text and not to each line.
    const Case cases[] = {
        {"Stent\n\nBypass 2010", "Stent, Bypass 2010", "Stent\nBypass 2010"},
        {"", "", ""},
        {"\n\n", "", ""},
        {"  Stent  \n", "Stent", "  Stent  "},
        {"a\n \nb", "a,  , b", "a\n \nb"},
        {"\tNitro\t", "Nitro", "\tNitro\t"},
    };
    QPlainTextEdit* m = mem("jvmemKHKSonstige");
    for (const Case& c : cases) {
        m->setPlainText(QString::fromUtf8(c.typed));
        // MemoText also rewrites the memo, so it has to be called before the memo's own text is
        // compared.
        EXPECT_EQ(TfmPatADat::MemoText(m), QString::fromUtf8(c.text)) << c.typed;
        EXPECT_EQ(m->toPlainText(), QString::fromUtf8(c.memoAfter)) << c.typed;
    }
}

// ---------------------------------------------------------------------------------------------------
// Summaries

TEST_F(Sheet, DiagnosesTextOfTheExample) {
    TDiagnosenStruct d;
    d.SetFlag(AnginaPectoris, true);
    // GE has no flag of its own: the value 2 ticks the box and is appended to the caption as
    // "GE2".
    d.SetInt(GE, 2);
    fill(d, {}, {}, {});
    // Groups without an item are left out. Each line ends in a carriage return and line feed, and
    // one more pair closes the diagnoses as an empty line.
    EXPECT_EQ(sheet_.ErzeugeDiagnosenText(),
              QStringLiteral("Diagnosen: \r\nKHK: Angina pectoris, GE2\r\n\r\n"));
    EXPECT_EQ(sheet_.ErzeugeMedikationText(), QString());
    EXPECT_EQ(sheet_.ErzeugeUntersuchungenText(), QString());
}

TEST_F(Sheet, FullyTickedSheetGivesTheThreeTexts) {
    TBEKGStruct b;
    for (int offset = BelastungsEKG; offset <= Begrenzung; ++offset)
        b.SetFlag(offset, true);
    b.SetInt(RuheHF, 72);
    b.SetInt(MaxHF, 160);
    b.SetInt(MaxLast, 175);
    b.SetInt(MaxSys, 210);
    b.SetInt(MaxDia, 95);
    TEchoStruct e;
    e.SetFlag(Echokardiographie, true);
    e.SetInt(EF, 55);
    e.SetInt(PE, 3);
    e.SetInt(PLE, 12);
    e.SetInt(LVKlasse, 1);
    fill(allDiagnoses(), allMedication(), b, e);
    // The walls stand in brackets behind the infarct, the AV degree 3 becomes "III°", and the AV
    // block comes before atrial fibrillation. Boxes with a memo are replaced by its text, so
    // "Sonstige" and "Spezifische  CM" do not appear as captions.
    EXPECT_EQ(sheet_.ErzeugeDiagnosenText(),
              QString::fromUtf8(
                  "Diagnosen: \r\n"
                  "KHK: Angina pectoris, GE3, Z. n. Herzinfarkt (VWI, HWI), Spasmen\r\n"
                  "Rhythmus: Rhythmusstörungen, V-Arrhythmien, SV-Arrhythmien, AV-Block III°, "
                  "Vorhofflimmern, Arrhythmia absoluta, Schrittmacher, ICD, WPW\r\n"
                  "Eingriffe: PCI, PCI + Stent, ACB, IMA, MK-Ersatz, AK-Ersatz, TK-Ersatz, PK-Ersatz, "
                  "Ablation 2019\r\n"
                  "Kardiomyopathie: DCM, HCM, RCM, ARVC, Nicht klassifizierte CM, Amyloidose, "
                  "Noncompaction\r\n"
                  "Sonstige Herzerkrankungen: AS II°, Perikarditis\r\n"
                  "NYHA: 4\r\n"
                  "Sonstige Erkrankungen: pAVK, Arterielle Hypertonie, Diabetes mellitus Typ 1, COPD, "
                  "Niereninsuffizienz, BAA, Aneurysma, Orthopädische Erkr., Asthma\r\n"
                  "\r\n"));
    EXPECT_EQ(
        sheet_.ErzeugeMedikationText(),
        QStringLiteral("Medikamente: ACE-Hemmer, Diuretika, Betablocker, Kalziumantagonisten, "
                       "Thrombozytenaggregationshemmer, Antikoagulantien, Lipidsenker, Antiarrhythmika, "
                       "Digitalis, Nitrate, Ivabradin\r\n"));
    // The line break setting is off, so the exercise values stand on one line and each ends in ",
    // ", the last one included. The class ends the echo line without a separator.
    EXPECT_EQ(
        sheet_.ErzeugeUntersuchungenText(),
        QString::fromUtf8("Echokardiographie: EF 55 %, PE 3 mm, PLE 12 mm, LV1\r\n"
                          "Belastungs-EKG: unter Betablocker; \r\n"
                          "Abbruch wegen musk. Erschöpfung, Dyspnoe, ST-Senkung, AP, Rhythmusstörungen, "
                          "Begrenzung\r\n"
                          "Ruhe-HF: 72 1/min, max. HF: 160 1/min, max. Last: 175 W, Max. BD: 210/95 mmHg, "));
}

TEST_F(Sheet, ItemsOnlyForTickedBoxesWithText) {
    // A ticked "Sonstige" with an empty memo adds nothing; text under an unticked box shows nowhere.
    // A diabetes without type is named without one.
    TDiagnosenStruct d;
    d.SetFlag(DiabetesMellitus, true);
    fill(d, {}, {}, {});
    // Ticked after filling, because filling would set the box back to the state in the record.
    cb("jvcbKHKSonstige")->setChecked(true);
    cb("jvcbMSonstige")->setChecked(true);
    // Ticking and unticking runs the rule that empties and disables the memo. The text is put in
    // by the program afterwards, so what is tested is that the summary looks at the box and not at
    // the text.
    cb("jvcbMSonstige")->setChecked(false);
    mem("jvmemMSonstige")->setPlainText(QStringLiteral("Ivabradin"));
    cb("jvcbVitien")->setChecked(true);
    cb("jvcbVitien")->setChecked(false);
    mem("jvmemVitienText")->setPlainText(QStringLiteral("AS"));
    EXPECT_EQ(sheet_.ErzeugeDiagnosenText(),
              QStringLiteral("Diagnosen: \r\nSonstige Erkrankungen: Diabetes mellitus\r\n\r\n"));
    EXPECT_EQ(sheet_.ErzeugeMedikationText(), QString());
}

TEST_F(Sheet, ExerciseEcgWithAllValuesZeroByTheLineBreakSetting) {
    TBEKGStruct b;
    b.SetFlag(BelastungsEKG, true);
    fill({}, {}, b, {});
    // A resting heart rate of 0 is left out, while the other values are written even when they are
    // 0.
    EXPECT_EQ(sheet_.ErzeugeUntersuchungenText(),
              QStringLiteral("Belastungs-EKG: \r\nmax. HF: 0 1/min, max. Last: 0 W, Max. BD: 0/0 mmHg, "));
    {
        // The block ends the registry object, and with it its hold on the key, before the next
        // sheet reads the setting.
        Registry reg(RegRoot::LocalMachine);
        ASSERT_TRUE(reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB"), true));
        reg.writeBool(QStringLiteral("DiagnostikBEKGCRLF"), true);
    }
    TfmPatADat withBreaks;
    // With a value above 0 the resting heart rate gets its own line, unlike in the text above.
    b.SetInt(RuheHF, 60);
    // A null pointer for the diagnoses is accepted, and the other three records are still filled
    // in.
    withBreaks.FelderFuellen(nullptr, {}, b, {});
    // With the setting on, each value ends in a line break in place of ", ", so no separator is
    // left at the end.
    EXPECT_EQ(withBreaks.ErzeugeUntersuchungenText(),
              QStringLiteral("Belastungs-EKG: \r\nRuhe-HF: 60 1/min\r\nmax. HF: 0 1/min\r\nmax. Last: 0 W\r\n"
                             "Max. BD: 0/0 mmHg\r\n"));
}

TEST_F(Sheet, EchoWithoutClassEndsWithTheSeparator) {
    TEchoStruct e;
    e.SetFlag(Echokardiographie, true);
    e.SetInt(EF, 60);
    // Filling with 7 selects no class, so the text ends after PLE. Its ", " is already written at
    // that point and stays, as the expected text shows.
    e.SetInt(LVKlasse, 7); // no button for it
    fill({}, {}, {}, e);
    EXPECT_EQ(sheet_.ErzeugeUntersuchungenText(),
              QStringLiteral("Echokardiographie: EF 60 %, PE 0 mm, PLE 0 mm, \r\n"));
}

TEST_F(Sheet, EmptySheetGivesThreeEmptyTexts) {
    // The first round reads the untouched sheet, where type 2 is selected and the grades show 1
    // without their boxes being ticked; neither may appear in a text. The second round reads it
    // after filling with empty records.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(sheet_.ErzeugeDiagnosenText(), QString());
        EXPECT_EQ(sheet_.ErzeugeMedikationText(), QString());
        EXPECT_EQ(sheet_.ErzeugeUntersuchungenText(), QString());
        fill({}, {}, {}, {});
    }
}

// ---------------------------------------------------------------------------------------------------
// Keys, buttons, clearing and undo

TEST_F(Sheet, EnterAnywhereConfirmsAndEscapeCancels) {
    cb("jvcbKHKSonstige")->setChecked(true);
    // ShowModal does not return until the sheet is closed, so the input is queued beforehand and
    // delivered by the event loop that ShowModal runs.
    QTimer::singleShot(0, &sheet_, [this] {
        mem("jvmemKHKSonstige")->setFocus();
        QTest::keyClicks(mem("jvmemKHKSonstige"), QStringLiteral("Spasmen"));
        QTest::keyClick(mem("jvmemKHKSonstige"), Qt::Key_Return);
    });
    // The result is 1 for OK and 2 for cancel, whether it comes from a key or from a button.
    EXPECT_EQ(sheet_.ShowModal(), 1);
    EXPECT_EQ(mem("jvmemKHKSonstige")->toPlainText(), QStringLiteral("Spasmen")); // no new line
    // The Enter key of the number pad has its own key code, and a spin box handles keys itself, so
    // this pair is tested apart from Return in a memo.
    QTimer::singleShot(0, &sheet_, [this] { QTest::keyClick(se("jvseGE"), Qt::Key_Enter); });
    EXPECT_EQ(sheet_.ShowModal(), 1);
    QTimer::singleShot(0, &sheet_, [this] { QTest::keyClick(mem("jvmemKHKSonstige"), Qt::Key_Escape); });
    EXPECT_EQ(sheet_.ShowModal(), 2);
    // Sent to the sheet itself, to cover the case where no control takes the key.
    QTimer::singleShot(0, &sheet_, [this] { QTest::keyClick(&sheet_, Qt::Key_Return); });
    EXPECT_EQ(sheet_.ShowModal(), 1);
    QTimer::singleShot(0, &sheet_, [this] { button("bbtnCancel")->Click(); });
    EXPECT_EQ(sheet_.ShowModal(), 2);
}

// Goes through all the controls by type and not by name, so a control added later is checked
// without a change here. A cleared sheet is not the start state: type 2 is unselected too, and the
// grades are 0 and disabled instead of 1 and enabled.
void expectCleared(Sheet& s) {
    for (QCheckBox* c : s.sheet_.findChildren<QCheckBox*>())
        EXPECT_FALSE(c->isChecked()) << c->objectName().toStdString();
    for (QRadioButton* r : s.sheet_.findChildren<QRadioButton*>())
        EXPECT_FALSE(r->isChecked()) << r->objectName().toStdString();
    for (QPlainTextEdit* m : s.sheet_.findChildren<QPlainTextEdit*>())
        EXPECT_TRUE(m->toPlainText().isEmpty()) << m->objectName().toStdString();
    for (QSpinBox* e : s.sheet_.findChildren<QSpinBox*>())
        EXPECT_EQ(e->value(), 0) << e->objectName().toStdString();
    for (const char* n : {"jvseGE", "jvseNYHA", "jvseAVBlock", "jvseEF", "jvseBEMaxHF"})
        EXPECT_FALSE(s.se(n)->isEnabled()) << n;
}

TEST_F(Sheet, UndoOnANewRecordClearsEverything) {
    // A record that was not read from the database has no stored values to go back to, so undo has
    // to empty the sheet.
    TPatADat a(nullptr);
    TBEKGStruct b;
    b.SetFlag(BelastungsEKG, true);
    b.SetFlag(UnterBetablocker, true);
    b.SetInt(MaxHF, 150);
    TEchoStruct e;
    e.SetFlag(Echokardiographie, true);
    // Class 2 is an exclusive choice that cannot be removed by clicking it, so undo has to clear
    // the group itself.
    e.SetInt(LVKlasse, 2);
    fill(allDiagnoses(), allMedication(), b, e);
    mem("jvmemMSonstige")->setPlainText(QStringLiteral("Ivabradin"));
    // Tells the sheet which record undo refers to. The sheet was filled from other records, so
    // what is cleared below cannot be confused with the contents of this one.
    sheet_.setRecord(&a);
    button("bbtnUndo")->Click();
    expectCleared(*this);
}

TEST_F(Sheet, AnamnesisEditedOnTheSheetKeepsTheSheetOpenForATextItCannotStore) {
    // Edit() gets its window from this factory. The former factory is kept and put back at the
    // end, because the setting applies beyond this test.
    const PatADatWindowFactory previous =
        setPatADatWindowFactory([] { return std::make_unique<TfmPatADat>(); });
    TPatADat a(nullptr);
    a.Diagnosen.SetFlag(COPD, true);
    int shown = 0;
    // What happens when the sheet is shown the second time. It is declared before the first timer,
    // whose function queues it.
    std::function<void()> second = [&] {
        // The sheet is created inside Edit(), so the test has no pointer to it and finds it as the
        // window that is modal at that moment.
        auto* sheet = qobject_cast<TfmPatADat*>(QApplication::activeModalWidget());
        ASSERT_NE(sheet, nullptr);
        ++shown;
        // Refused: the records are untouched, the sheet shows what was typed.
        EXPECT_FALSE(a.Diagnosen.Flag(AnginaPectoris));
        auto* memo = find<QPlainTextEdit>(*sheet, "jvmemKHKSonstige");
        // The sheet comes back with the typed text and not with a fresh fill from the record, so
        // the user corrects one character and loses nothing.
        EXPECT_EQ(memo->toPlainText(), QStringLiteral("\u2192 Spasmen"));
        memo->setPlainText(QStringLiteral("-> Spasmen"));
        find<TSuperButton>(*sheet, "bbtnOK")->Click();
    };
    // First showing: COPD proves that the sheet was filled from the record, then a box is ticked
    // and a text entered that holds an arrow the code page lacks.
    QTimer::singleShot(0, [&] {
        auto* sheet = qobject_cast<TfmPatADat*>(QApplication::activeModalWidget());
        ASSERT_NE(sheet, nullptr);
        ++shown;
        EXPECT_TRUE(find<QCheckBox>(*sheet, "jvcbCOPD")->isChecked());
        find<QCheckBox>(*sheet, "jvcbAP")->setChecked(true);
        find<QCheckBox>(*sheet, "jvcbKHKSonstige")->setChecked(true);
        find<QPlainTextEdit>(*sheet, "jvmemKHKSonstige")->setPlainText(QStringLiteral("\u2192 Spasmen"));
        // Queued before OK is clicked, because that click ends this showing. The timer then fires
        // in the event loop of the next one, after the refusal.
        QTimer::singleShot(0, second);
        find<TSuperButton>(*sheet, "bbtnOK")->Click();
    });
    EXPECT_EQ(a.Edit(), 1);
    // Both functions ran, so the sheet really was shown again and Edit() did not end with the
    // refused text.
    EXPECT_EQ(shown, 2);
    // One refusal gives one message. The second OK must add none.
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("KHK: Sonstige")));
    // Ticked in the first round and stored in the second, which shows that the other entries
    // survive the refusal.
    EXPECT_TRUE(a.Diagnosen.Flag(AnginaPectoris));
    EXPECT_EQ(a.Diagnosen.Text(TextKHKSonstige), QStringLiteral("-> Spasmen"));
    EXPECT_EQ(a.GetasDiagnosen(), QStringLiteral("Diagnosen: \r\nKHK: Angina pectoris, -> Spasmen\r\n"
                                                 "Sonstige Erkrankungen: COPD\r\n\r\n"));
    setPatADatWindowFactory(previous);
}

// Pictures of the sheet for a look by eye (ORV_SCREENSHOT_DIR set, run under Xvfb with
// QT_QPA_PLATFORM=xcb).
TEST_F(Sheet, Screenshot) {
    const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    // Without the variable the test is reported as skipped, so ordinary runs write no picture.
    if (dir.isEmpty())
        GTEST_SKIP() << "ORV_SCREENSHOT_DIR not set";
    TBEKGStruct b;
    b.SetFlag(BelastungsEKG, true);
    b.SetFlag(STSenkung, true);
    b.SetInt(MaxHF, 148);
    b.SetInt(MaxLast, 150);
    b.SetInt(MaxSys, 190);
    b.SetInt(MaxDia, 90);
    // Left empty on purpose of the picture: the echo part appears disabled next to an enabled
    // exercise ECG.
    TEchoStruct e;
    TDiagnosenStruct d = allDiagnoses();
    d.SetFlag(PCI, false);
    d.SetFlag(IMA, false);
    fill(d, allMedication(), b, e);
    sheet_.setWindowTitle(QStringLiteral("Muster, Erika"));
    sheet_.show();
    // Lets the event loop run, so that the sheet is laid out and painted before it is grabbed.
    QTest::qWait(200);
    // save() returns false when the file cannot be written, for example because the folder does
    // not exist, and the test then fails.
    EXPECT_TRUE(sheet_.grab().save(dir + QStringLiteral("/anamnese.png")));
}

// ---------------------------------------------------------------------------------------------------
// Undo on a stored record

using SheetDb = ExamDatabaseTest;

TEST_F(SheetDb, UndoOnAStoredRecordRestoresTheStoredValues) {
    const PatADatWindowFactory previous =
        setPatADatWindowFactory([] { return std::make_unique<TfmPatADat>(); });
    TPatADat stored(nullptr);
    // The record is stored under a patient, so the foreign key is set before the insert.
    stored.FKName(QStringLiteral("FKPatient"))->vWert = QStringLiteral("PAT1");
    stored.Diagnosen.SetInt(NYHA, 2);
    stored.Diagnosen.SetFlag(Vitien, true);
    stored.Diagnosen.SetText(TextVitien, QStringLiteral("MI I°"));
    stored.Echo.SetFlag(Echokardiographie, true);
    stored.Echo.SetInt(LVKlasse, 1);
    // Returns the key of the new row; an empty key means that nothing was stored, and the test
    // stops there.
    const QString key = stored.InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());

    // A second object reads the row back, so undo works with values from the database and not with
    // those left in the object that was inserted.
    TPatADat a(nullptr);
    a.esPK->vWert = key;
    ASSERT_TRUE(a.ReadFromDB(db_.get(), nullptr));
    // This mark tells a stored record from a new one. With a new record undo would clear the sheet
    // instead of restoring it.
    ASSERT_FALSE(a.bNeu);
    QTimer::singleShot(0, [&] {
        auto* sheet = qobject_cast<TfmPatADat*>(QApplication::activeModalWidget());
        ASSERT_NE(sheet, nullptr);
        // One change for each kind of control: a box whose grade goes from 2 to 0, a box that was
        // off, a memo and a radio button.
        find<QCheckBox>(*sheet, "jvcbNYHA")->setChecked(false);
        find<QCheckBox>(*sheet, "jvcbAP")->setChecked(true);
        find<QPlainTextEdit>(*sheet, "jvmemVitienText")->setPlainText(QStringLiteral("AS"));
        find<QRadioButton>(*sheet, "jvrbLV3")->setChecked(true);
        find<TSuperButton>(*sheet, "bbtnUndo")->Click();
        EXPECT_TRUE(find<QCheckBox>(*sheet, "jvcbNYHA")->isChecked());
        // Ticking the box alone would give a grade of 1, so the 2 shows that the stored value was
        // set after the rule had run.
        EXPECT_EQ(find<QSpinBox>(*sheet, "jvseNYHA")->value(), 2);
        EXPECT_FALSE(find<QCheckBox>(*sheet, "jvcbAP")->isChecked());
        EXPECT_EQ(find<QPlainTextEdit>(*sheet, "jvmemVitienText")->toPlainText(), QStringLiteral("MI I°"));
        // The exclusive group has to go back from LV3 to the stored class, and not to the default
        // LV0 that ticking the echo box selects when no class is chosen.
        EXPECT_TRUE(find<QRadioButton>(*sheet, "jvrbLV1")->isChecked());
        EXPECT_FALSE(find<QRadioButton>(*sheet, "jvrbLV3")->isChecked());
        find<TSuperButton>(*sheet, "bbtnCancel")->Click();
    });
    // The sheet is closed with cancel, so the call reports false, and the record keeps the NYHA
    // value it was read with.
    EXPECT_EQ(a.EditAndSaveToDB(db_.get(), TDataSetList{}, nullptr, false), false);
    EXPECT_EQ(a.Diagnosen.Int(NYHA), 2);
    EXPECT_EQ(boxes_.count(), 0);
    setPatADatWindowFactory(previous);
}

} // namespace
} // namespace orv::test::patadatsheettest
