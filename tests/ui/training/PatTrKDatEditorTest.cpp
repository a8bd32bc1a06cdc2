// The training-parameter editor with the real training key data: pages, limits, the category bar, the
// spin-edit handlers, the page synchronisation, closing, undo, the settings and the heart-rate
// calculator's values; and the test-kind chooser and the pass-phrase dialog.
#include "ui/training/edfPatTrKDatNeu.h"

#include "controls/CategoryButtons.h"
#include "controls/JvSpinEdit.h"
#include "controls/QtEditControls.h"
#include "controls/SuperButtonKomp.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "records/edcPatient.h"
#include "tests/support/ScopedConfigFolder.h"
#include "training/edcLastprofil.h"
#include "training/edcpattrkdat.h"
#include "ui/training/edfmHFCalc.h"
#include "ui/training/edfmPTKSimple.h"
#include "ui/training/edfrLP.h"
#include "ui/training/PassWord.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace orv::pattrkdateditortest {
namespace {

// Key under the LocalMachine root with the switches LILastReduktionErlaubt, bShowTPHFBest and
// nTPHFBest. The tests write it before a window loads its settings, since a window that has loaded
// them keeps the values as members.
const QString kEinstellungen = QStringLiteral("\\SOFTWARE\\Orvelle\\Moltra\\Einstellungen");

// Records the boxes the windows show instead of showing them.
class RecordingMessages : public MessageService {
public:
    // Answers at once with the result that defaultMessageResult takes from the flags, so a box
    // raised inside a modal loop cannot hold up the test. The title is dropped; only the text is
    // kept.
    int messageBox(const QString& text, const QString&, int flags) override {
        texts.push_back(text);
        return defaultMessageResult(flags);
    }
    QStringList texts;
};

// The assertion leaves only this helper, not the calling test. The value is stored as an integer
// even where a setting is read as a bool; the heart-rate source test therefore writes that one
// again with writeBool.
void setSetting(const QString& key, const char* name, qint32 value) {
    Registry reg(RegRoot::LocalMachine);
    ASSERT_TRUE(reg.openKey(key, true));
    reg.writeInteger(QLatin1String(name), value);
}

// Runs f on the modal window once one of that class is shown (its exec is running then); events
// processed while the window is filled come before that and are waited out.
void whenModal(std::function<void(QWidget*)> f, const char* className = nullptr, int tries = 500) {
    // The first look comes as soon as the event loop runs, later ones 5 ms apart, so 500 tries
    // wait about two and a half seconds at the least before the helper reports a failure.
    QTimer::singleShot(tries == 500 ? 0 : 5, [f, className, tries] {
        QWidget* w = QApplication::activeModalWidget();
        // The class name matters for nested dialogs: until the inner one is up, the editor is
        // still the active modal window and would be taken for it. With a name given, the helper
        // keeps polling past the editor.
        if (!w || (className && !w->inherits(className)) || !w->isVisible()) {
            ASSERT_GT(tries, 0) << "no modal window";
            whenModal(f, className, tries - 1);
            return;
        }
        f(w);
    });
}

// Finds the button at any depth below w. When the button opens a modal dialog, Click returns only
// after that dialog has closed, so the code that operates the dialog must be queued with whenModal
// first.
void click(QWidget* w, const char* button) {
    auto* b = w->findChild<TSuperButton*>(QLatin1String(button));
    ASSERT_TRUE(b) << button;
    b->Click();
}

// The record with the mandatory-field check the window asks before closing with 1.
class CheckedPatTrKDat : public TPatTrKDat {
public:
    using TPatTrKDat::TPatTrKDat;
    // Counts the calls and gives the answer the test has set. The count tells a close that asked
    // for the check from one that went past it; with mussFelderOk false the taking-over button has
    // to leave the window open.
    bool MussFelderChecken() override {
        ++checks;
        return mussFelderOk;
    }
    bool mussFelderOk = true;
    int checks = 0;
};

// The members, the editor among them, are built before SetUp runs and destroyed after TearDown. So
// ed_ is created before the edit-control access and the recording message service are installed,
// and destroyed after both are gone again.
class PatTrKDatEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        installQtEditControlAccess();
        // The former service is kept and put back in TearDown. Otherwise the global pointer would
        // still name messages_ after the fixture has been destroyed.
        previous_ = setMessageService(&messages_);
    }
    void TearDown() override {
        setMessageService(previous_);
        setEditControlAccess(nullptr);
    }
    // Looks a spin edit up by its control name. An unknown name or a control of another class
    // gives null and a recorded failure, but does not stop the test; callers that want to stop
    // assert on the result.
    TJvSpinEdit* s(const char* name) {
        auto* w = qobject_cast<TJvSpinEdit*>(ed_.Control(QLatin1String(name)));
        EXPECT_TRUE(w) << name;
        return w;
    }
    // The same lookup for any widget class. Without a template argument it gives a plain QWidget,
    // which is enough for visibility, enabled state and ancestry.
    template <class T = QWidget> T* c(const char* name) {
        auto* w = qobject_cast<T*>(ed_.Control(QLatin1String(name)));
        EXPECT_TRUE(w) << name;
        return w;
    }
    QString page() { return c<QTabWidget>("pcProgramme")->currentWidget()->objectName(); }

    // Declared before ed_ so that the separate settings folder is in place when the editor is
    // constructed and outlives it. Moving it below ed_ would build the editor against whatever
    // configuration is current.
    test::ScopedConfigFolder config_;
    RecordingMessages messages_;
    MessageService* previous_ = nullptr;
    TfmPatTrKDatNeu ed_;
};

TEST_F(PatTrKDatEditorTest, PagesCategoriesAndControlsByName) {
    auto* pc = c<QTabWidget>("pcProgramme");
    // The window is not shown in this test, so isVisible would be false for everything.
    // isVisibleTo asks whether the tab bar would appear if the editor were shown, which is what
    // has to be false.
    EXPECT_FALSE(pc->tabBar()->isVisibleTo(&ed_));
    QStringList pages;
    for (int i = 0; i < pc->count(); ++i)
        pages << pc->widget(i)->objectName();
    // The names are compared in tab order as one string, so a page that is added, missing or moved
    // fails here. The empty page comes first.
    EXPECT_EQ(
        pages.join(QLatin1Char(' ')),
        QStringLiteral("tsKeinProgramm tsPulsSteadyState tsPulsImpuls tsPulsRampeIntervall tsLastKonstant "
                       "tsLastImpuls tsLastRampeIntervall tsLastFrei tsLaufband tsLBPSS tsStairKonstant "
                       "tsFreiEKG tsErgometrie"));
    // Nothing chosen yet: the empty page.
    EXPECT_EQ(page(), QStringLiteral("tsKeinProgramm"));

    auto* bar = c<TCategoryButtons>("CategoryButtons1");
    EXPECT_EQ(bar->width(), 190);
    EXPECT_EQ(bar->ButtonHeight(), 44);
    ASSERT_EQ(bar->CategoryCount(), 6);
    const TColor colours[6] = {12078897, 16160512, 16165376, 14007296, 15400959, 4566784};
    const char* const captions[6] = {"Puls", "Last", "Laufband", "Stair", "Überwachung", "Ergometrie"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(bar->GetCategory(i).caption, QString::fromUtf8(captions[i]));
        EXPECT_EQ(bar->GetCategory(i).color, colours[i]);
        // The fifth category, Überwachung, is the exception with black text; the other five have
        // white.
        EXPECT_EQ(bar->GetCategory(i).textColor, i == 4 ? clBlack : clWhite);
    }

    // The special-test panel's fields are the editor's; the frame keeps its own of the same names.
    QObject* alw = ed_.Control(QStringLiteral("csedALW"));
    ASSERT_TRUE(alw);
    EXPECT_TRUE(c("pnQARV")->isAncestorOf(qobject_cast<QWidget*>(alw)));
    // Both the editor and the embedded frame have a control called csedALW. The editor's lookup
    // must give its own one, inside pnQARV; the frame's is reached through frame()->Control.
    EXPECT_NE(alw, ed_.frame()->Control(QStringLiteral("csedALW")));
    EXPECT_EQ(ed_.Control(QStringLiteral("frLastprofil")), ed_.frame());
    EXPECT_EQ(c<QSpinBox>("csedStufenDauer")->maximum(), 60);
    EXPECT_EQ(c<QSpinBox>("csedMaxLast")->singleStep(), 5);

    // Guards on after creation; the IDE groups hidden; the LK reduction hidden and disabled.
    EXPECT_TRUE(ed_.bSeitenAbgleich);
    EXPECT_TRUE(ed_.bEinheitenAbgleich);
    EXPECT_FALSE(c("gbPSSIDE")->isVisibleTo(&ed_));
    EXPECT_TRUE(c("cseLKTPRampe")->isHidden());
    EXPECT_FALSE(c("cseLKTPRampe")->isEnabled());
    EXPECT_EQ(s("cseLBPSSBD")->value(), 2);

    // Captions of the buttons.
    EXPECT_EQ(c<TSuperButton>("bbtnOK")->GetCaption(), QString::fromUtf8("&Übernehmen"));
    EXPECT_EQ(c<TSuperButton>("bbtnSave")->GetCaption(), QStringLiteral("&Speichern"));
    EXPECT_EQ(c<TSuperButton>("bbtnCancel")->GetCaption(), QStringLiteral("&Abbrechen"));
    EXPECT_EQ(c<QComboBox>("cbxHFBest")->count(), 3);
}

TEST_F(PatTrKDatEditorTest, FieldLimitsStepsAndDecimals) {
    // One field with the range, step and number of decimals it must have once the editor is
    // constructed, with no record loaded.
    struct Case {
        const char* field;
        double min, max, step;
        int decimals;
    };
    // The rows take fields from different pages and groups. For example fseLKIDE runs from 1 to
    // 10000 in steps of 0.1 with one decimal, while durations such as cseFreiEKGTPDauer end at 990
    // and use whole numbers.
    const Case cases[] = {
        {"csePSSAP1Last", 0, 900, 1, 0},
        {"cseLRIAP2LastAnstieg", 1, 100, 1, 0},
        {"cseFreiEKGTPDauer", 0, 990, 1, 0},
        {"csePRITPHF", 0, 300, 1, 0},
        {"cseLKLBHFLB", 0, 300, 1, 0},
        {"cseLITPRampe", 0, 100, 1, 0},
        {"cseLITPIntervall2", 1, 300, 1, 0},
        {"cseLRITPLastAnstieg", 0, 100, 1, 0},
        {"cseLRITPLastOben", 0, 900, 1, 0},
        {"csePILGLast", 0, 900, 1, 0},
        {"cseLBBD", 0, 60, 1, 0},
        {"cseFRLPAGHF", 0, 300, 1, 0},
        {"cseSTKGAGDia", 0, 300, 1, 0},
        {"fseLKIDE", 1, 10000, 0.1, 1},
        {"fseA1Vms", 0, 10, 0.1, 1},
        {"fseLBPSSMaxVkmh", 0, 36, 0.1, 1},
        {"fseLBPSSA2dM", 0, 24, 0.1, 1},
        {"cseLBPSSHFMax", 0, 300, 1, 0},
        // Members of a group take its limits.
        {"cseSTKGTPDauer", 0, 990, 1, 0},
        {"cseSTKGGBHF", 0, 300, 1, 0},
        {"cseLBPSSAGHF", 0, 300, 1, 0},
        {"cseSTKGAGHF", 0, 300, 1, 0},
        {"fseLBPSSIDE", 1, 10000, 0.1, 1},
        {"fseSTKGIDE", 1, 10000, 0.1, 1},
        {"cseFRLPBD", 0, 60, 1, 0},
    };
    for (const Case& k : cases) {
        TJvSpinEdit* f = s(k.field);
        // Stops the test before the null pointer is used below when a name in the table is not a
        // spin edit.
        ASSERT_TRUE(f);
        EXPECT_EQ(f->minimum(), k.min) << k.field;
        EXPECT_EQ(f->maximum(), k.max) << k.field;
        EXPECT_DOUBLE_EQ(f->singleStep(), k.step) << k.field;
        EXPECT_EQ(f->decimals(), k.decimals) << k.field;
    }
    // The stair steps have no limits of the window.
    s("fseSTKGAP1Gang")->setValue(5000.5);
    EXPECT_DOUBLE_EQ(s("fseSTKGAP1Gang")->value(), 5000.5);
    // A blood-pressure alarm limit stays within 0..300.
    s("csePSSAGSys")->setValue(400);
    EXPECT_EQ(s("csePSSAGSys")->value(), 300);
    s("csePSSAGDia")->setValue(-5);
    EXPECT_EQ(s("csePSSAGDia")->value(), 0);
    // The same limit by way of the keyboard: typed digits cannot push the field past 300, and the
    // stair page's systolic field shows 300 too.
    QTest::keyClicks(s("cseLIAGSys"), QStringLiteral("999"));
    EXPECT_EQ(s("cseLIAGSys")->value(), 300);
    EXPECT_EQ(s("cseSTKGAGSys")->value(), 300);
}

// One edit on one page and what every other page shows afterwards.
struct SyncCase {
    const char* name;
    // Works on the editor handed to it and not on the fixture's ed_, as each case gets a window of
    // its own. It may make several edits; their order counts.
    std::function<void(TfmPatTrKDatNeu&)> edit;
    // Control name and value after the edit. Fields of a different group can be listed too, to
    // show that they were left alone.
    std::vector<std::pair<const char*, double>> expected;
};

TEST_F(PatTrKDatEditorTest, PagesStayEqual) {
    // In the speed cases the field that was edited must keep its number. 10 km/h is 2.78 m/s and
    // shows as 2.8; converting that back would give 10.08 and replace the 10 just entered. The
    // other way round, 1.5 m/s times 3.6 is 5.4 km/h.
    std::vector<SyncCase> cases = {
        {"45 minutes on the constant-load page",
         [](auto& e) { e.spin("cseLKTPDauer")->setValue(45); },
         {{"csePSSTPDauer", 45},
          {"csePITPDauer", 45},
          {"csePRITPDauer", 45},
          {"cseLITPDauer", 45},
          {"cseLRITPDauer", 45},
          {"cseLBTPDauer", 45},
          {"cseLBPSSTPDauer", 45},
          {"cseSTKGTPDauer", 45},
          {"cseFreiEKGTPDauer", 45}}},
        {"alarm 160 on the pulse impulse page",
         [](auto& e) {
             // Set first as a marker: the alarm of 160 entered next must reach the alarm fields of
             // the other pages but leave this reduction heart rate at 111.
             e.spin("cseSTKGGBHF")->setValue(111);
             e.spin("csePIAGHF")->setValue(160);
         },
         {{"csePSSAGHF", 160},
          {"csePRIAGHF", 160},
          {"cseLKAGHF", 160},
          {"cseLIAGHF", 160},
          {"cseLRIAGHF", 160},
          {"cseLBAGHF", 160},
          {"cseLBPSSAGHF", 160},
          {"cseFRLPAGHF", 160},
          {"cseSTKGAGHF", 160},
          {"cseSTKGGBHF", 111}}},
        {"130 as the stair page's reduction heart rate",
         [](auto& e) { e.spin("cseSTKGGBHF")->setValue(130); },
         {{"csePSSTPHF", 130},
          {"csePITPHF", 130},
          {"csePRITPHF", 130},
          {"cseLKLBHF", 130},
          {"cseLILBHF", 130},
          {"cseLKLBHFLB", 130}}},
        {"blood-pressure interval on the treadmill steady-state page",
         [](auto& e) { e.spin("cseLBPSSBD")->setValue(7); },
         {{"cseLBBD", 7}, {"csePSSBD", 7}, {"cseFRLPBD", 7}, {"cseSTKGBD", 7}, {"cseLRIBD", 7}}},
        {"10 km/h as treadmill speed",
         [](auto& e) { e.spin("fseTPVkmh")->setValue(10); },
         {{"fseTPVms", 2.8}, {"fseTPVkmh", 10}}},
        {"1.5 m/s as treadmill speed",
         [](auto& e) { e.spin("fseTPVms")->setValue(1.5); },
         {{"fseTPVkmh", 5.4}}},
        {"1.5 m/s as warm-up speed on the constant page",
         [](auto& e) { e.spin("fseA1Vms")->setValue(1.5); },
         {{"fseA1Vkmh", 5.4}, {"fseLBPSSA1Vms", 1.5}, {"fseLBPSSA1Vkmh", 5.4}}},
        {"warm-up grade on the steady-state page",
         [](auto& e) { e.spin("fseLBPSSA2dM")->setValue(3.5); },
         {{"fseA2dM", 3.5}}},
        {"first interval on the load ramp-interval page",
         [](auto& e) {
             // The second interval gets its own number before the first is changed. Afterwards the
             // pages must show 20 for the first and still 33 for the second, so the two groups do
             // not mix.
             e.spin("csePITPIntervall2")->setValue(33);
             e.spin("cseLRITPIntervall1")->setValue(20);
         },
         {{"csePITPIntervall1", 20},
          {"csePRITPIntervall1", 20},
          {"cseLITPIntervall1", 20},
          {"csePITPIntervall2", 33},
          {"cseLITPIntervall2", 33}}},
        {"training load",
         [](auto& e) { e.spin("cseLRITPLastOben")->setValue(120); },
         {{"cseLKTPLast", 120}, {"cseLITPLastOben", 120}}},
        {"IDE amount on the stair page",
         [](auto& e) { e.spin("fseSTKGIDE")->setValue(12.5); },
         {{"fsePSSIDE", 12.5}, {"fseLBIDE", 12.5}, {"fseFRLPIDE", 12.5}}},
        {"1200 minutes typed on the stair page are 990 everywhere",
         [](auto& e) {
             // With the old text selected, the typed digits replace it instead of being added to
             // it. 1200 is above the range of 0 to 990, and the limited value, not the typed one,
             // has to arrive on the other pages.
             e.spin("cseSTKGTPDauer")->selectAll();
             QTest::keyClicks(e.spin("cseSTKGTPDauer"), QStringLiteral("1200"));
         },
         {{"cseSTKGTPDauer", 990}, {"csePSSTPDauer", 990}, {"cseFreiEKGTPDauer", 990}}},
        {"free-ECG duration",
         [](auto& e) { e.spin("cseFreiEKGTPDauer")->setValue(25); },
         {{"csePSSTPDauer", 25}, {"cseLBTPDauer", 25}, {"cseSTKGTPDauer", 25}, {"cseLBPSSTPDauer", 25}}},
        {"km/h filled with the unit guard off",
         [](auto& e) {
             // With the guard on, this also sets km/h to 3.6. The later 20 km/h would correspond
             // to about 5.6 m/s, so m/s staying at 1.0 shows that no conversion took place while
             // the guard was off.
             e.spin("fseA1Vms")->setValue(1.0);
             e.SetbEinheitenAbgleich(false);
             e.spin("fseA1Vkmh")->setValue(20);
             // Switched on again because the loop below expects both guards to be on after every
             // case. Switching it on does not convert afterwards: the fields keep 1.0 and 20.
             e.SetbEinheitenAbgleich(true);
         },
         {{"fseA1Vms", 1.0}, {"fseA1Vkmh", 20}}},
    };
    for (const SyncCase& k : cases) {
        // A new window for each case, so that a value left by an earlier case cannot meet the
        // expectation of a later one.
        TfmPatTrKDatNeu ed;
        k.edit(ed);
        for (const auto& [field, v] : k.expected)
            EXPECT_DOUBLE_EQ(ed.spin(field)->value(), v) << k.name << ": " << field;
        // Both guards must be on again after each edit. If the unit guard stayed off, later speed
        // entries would no longer be converted.
        EXPECT_TRUE(ed.bSeitenAbgleich) << k.name;
        EXPECT_TRUE(ed.bEinheitenAbgleich) << k.name;
    }
}

TEST_F(PatTrKDatEditorTest, TreadmillDistanceFollowsDurationAndSpeedFromAnyPage) {
    // The distance is minutes times 60 times metres per second: 30 × 60 × 2 = 3600. With 45
    // minutes it is 5400, and at 5.4 km/h, which is 1.5 m/s, it is 2700 × 1.5 = 4050.
    s("fseTPVms")->setValue(2);
    s("cseLBTPDauer")->setValue(30);
    EXPECT_EQ(c<QLineEdit>("edLBStrecke")->text(), QStringLiteral("3600"));
    // A duration typed on another page renews the distance too.
    s("csePSSTPDauer")->setValue(45);
    EXPECT_EQ(c<QLineEdit>("edLBStrecke")->text(), QStringLiteral("5400"));
    s("fseTPVkmh")->setValue(5.4);
    EXPECT_EQ(c<QLineEdit>("edLBStrecke")->text(), QStringLiteral("4050"));
    // The first argument is the number of decimals: 2.777… becomes 2.8. This is the rounding
    // behind the converted speeds.
    EXPECT_EQ(TfmPatTrKDatNeu::Runden(1, 10 * 0.2777777777777778), 2.8);
    // 1.25 can be stored exactly in binary, so this is a true half. It must round up to 1.3;
    // rounding halves to the even digit would give 1.2.
    EXPECT_EQ(TfmPatTrKDatNeu::Runden(1, 1.25), 1.3);
}

TEST_F(PatTrKDatEditorTest, IdeBoxesFollowEachOther) {
    // Ticking one box ticks the other nine. Clearing is then done from a different page, to show
    // that the link runs in both directions and carries the unticked state as well.
    c<QCheckBox>("cbxSTKGIDE")->setChecked(true);
    for (const char* n : {"cbxPSSIDE", "cbxPIIDE", "cbxPRIIDE", "cbxLKIDE", "cbxLIIDE", "cbxLRIIDE",
                          "cbxLBIDE", "cbxLBPSSIDE", "cbxFRLPIDE"})
        EXPECT_TRUE(c<QCheckBox>(n)->isChecked()) << n;
    c<QCheckBox>("cbxPSSIDE")->setChecked(false);
    EXPECT_FALSE(c<QCheckBox>("cbxSTKGIDE")->isChecked());
}

TEST_F(PatTrKDatEditorTest, SpinEditKeysAndArrows) {
    // The window is really shown here so that the fields can take the focus and handle keys as
    // they do for a user.
    ed_.show();
    TJvSpinEdit* rise = s("csePSSAP2LastAnstieg");
    rise->setFocus();
    rise->selectAll();
    // The minus sign alone reads as 0: the field shows its minimum, selected.
    QTest::keyClick(rise, Qt::Key_Minus);
    EXPECT_EQ(rise->value(), 1);
    EXPECT_EQ(rise->text(), QStringLiteral("1"));
    EXPECT_EQ(rise->findChild<QLineEdit*>()->selectedText(), QStringLiteral("1"));
    // A negative number in the field (pasted) gives the same on the next key release.
    rise->findChild<QLineEdit*>()->setText(QStringLiteral("-5"));
    QTest::keyRelease(rise, Qt::Key_5);
    EXPECT_EQ(rise->value(), 1);
    EXPECT_EQ(rise->text(), QStringLiteral("1"));
    EXPECT_EQ(rise->findChild<QLineEdit*>()->selectedText(), QStringLiteral("1"));

    TJvSpinEdit* dauer = s("csePSSTPDauer");
    dauer->setValue(45);
    dauer->setFocus();
    // The cursor stands behind the 5, where Backspace would normally leave 4. The field must keep
    // 45 and select it instead, so that the next digit replaces the whole number. Delete in front
    // of the 4 is treated alike.
    dauer->findChild<QLineEdit*>()->setCursorPosition(2);
    QTest::keyClick(dauer, Qt::Key_Backspace);
    EXPECT_EQ(dauer->text(), QStringLiteral("45"));
    EXPECT_EQ(dauer->findChild<QLineEdit*>()->selectedText(), QStringLiteral("45"));
    dauer->findChild<QLineEdit*>()->setCursorPosition(0);
    QTest::keyClick(dauer, Qt::Key_Delete);
    EXPECT_EQ(dauer->text(), QStringLiteral("45"));

    // A number above the range shows the group's value once the key is released.
    TJvSpinEdit* stair = s("cseSTKGTPDauer");
    stair->setFocus();
    stair->selectAll();
    QTest::keyClicks(stair, QStringLiteral("1200"));
    EXPECT_EQ(stair->text(), QStringLiteral("990"));
    EXPECT_EQ(s("csePSSTPDauer")->value(), 990);
    // The 1200 typed on the stair page has brought this field to 990 as well. It goes back to 45
    // and is selected, so that the 30 typed next replaces the number.
    dauer->setValue(45);
    dauer->setFocus();
    dauer->selectAll();

    // Typing digits keeps the value as typed.
    QTest::keyClicks(dauer, QStringLiteral("30"));
    EXPECT_EQ(dauer->value(), 30);
    EXPECT_EQ(s("cseLKTPDauer")->value(), 30);

    // An arrow below 0 gives 0 (a higher minimum shows); the text is selected.
    TJvSpinEdit* ide = s("fsePSSIDE");
    // 1 is the minimum and the step is 0.1, so one step down would be 0.9 and is held at 1. The
    // selected text reads 1,0 because the field shows one decimal, with a comma.
    ide->setValue(1);
    ide->stepBy(-1);
    EXPECT_EQ(ide->value(), 1);
    EXPECT_EQ(ide->findChild<QLineEdit*>()->selectedText(), QStringLiteral("1,0"));
    ed_.hide();
}

TEST_F(PatTrKDatEditorTest, ErgometrySetUps) {
    auto* bar = c<TCategoryButtons>("CategoryButtons1");
    // Lists those of the named controls that are not hidden, in the order given. isHidden looks at
    // the control's own hidden state, so it works without showing the editor.
    auto shown = [this](std::initializer_list<const char*> names) {
        QStringList r;
        for (const char* n : names)
            if (!c(n)->isHidden())
                r << QLatin1String(n);
        return r.join(QLatin1Char(' '));
    };
    // All the views the ergometry page switches between. Each check passes the full list, so a
    // view left over from the previous choice fails just as a missing one does.
    const auto views = {"imgFRErgo", "lbFRErgo",  "imgLBErgo", "lbLBErgo", "imgIPN",
                        "lbIPN",     "imgQarvLT", "lbQarvLT",  "pnQARV",   "frLastprofil"};
    auto frameChecked = [this](const char* n) {
        return qobject_cast<QRadioButton*>(ed_.frame()->Control(QLatin1String(n)))->isChecked();
    };
    auto framePage = [this] {
        return qobject_cast<QTabWidget*>(ed_.frame()->Control(QStringLiteral("pcLP")))
            ->currentWidget()
            ->objectName();
    };

    // The arguments are category and item: 5 is Ergometrie and item 3 the Qarv test. It hides the
    // load-profile frame and shows pnQARV, yet the frame's bicycle button must be the checked one.
    bar->ClickButton(5, 3);
    EXPECT_EQ(page(), QStringLiteral("tsErgometrie"));
    EXPECT_EQ(shown(views), QStringLiteral("imgQarvLT lbQarvLT pnQARV"));
    EXPECT_EQ(c<QLabel>("lbQarvLT")->text(), QStringLiteral("Leistungstest (Qarv)"));
    EXPECT_TRUE(frameChecked("rbFahrradErgo"));

    bar->ClickButton(5, 0);
    EXPECT_EQ(shown(views), QStringLiteral("imgFRErgo lbFRErgo frLastprofil"));
    EXPECT_TRUE(frameChecked("rbFahrradErgo"));
    EXPECT_EQ(framePage(), QStringLiteral("tsProfil"));
    EXPECT_FALSE(ed_.frame()->GetbAllgemeinSichtbar());

    // The treadmill choice has to move the frame too: its own radio button changes and its tab
    // goes from tsProfil to tsLBProfil, besides the picture and label of the editor.
    bar->ClickButton(5, 1);
    EXPECT_EQ(shown(views), QStringLiteral("imgLBErgo lbLBErgo frLastprofil"));
    EXPECT_TRUE(frameChecked("rbLaufbandErgo"));
    EXPECT_EQ(framePage(), QStringLiteral("tsLBProfil"));

    bar->ClickButton(5, 2);
    EXPECT_EQ(shown(views), QStringLiteral("imgIPN lbIPN"));
    EXPECT_TRUE(frameChecked("rbIPNTest"));

    // The other categories choose their pages; an item without a page does nothing.
    const std::tuple<int, int, const char*> choices[] = {
        {0, 0, "tsPulsSteadyState"}, {0, 2, "tsPulsRampeIntervall"}, {1, 3, "tsLastFrei"},
        {2, 1, "tsLBPSS"},           {3, 0, "tsStairKonstant"},      {4, 0, "tsFreiEKG"},
        {3, 1, "tsFreiEKG"},
    };
    // The order of the rows matters. The last one, category 3 item 1, has no page and expects
    // tsFreiEKG only because the row before it left that page open. The handler is called
    // directly, without going through the bar.
    for (const auto& [cat, item, expected] : choices) {
        ed_.CategoryButtons1ButtonClicked(cat, item);
        EXPECT_EQ(page(), QLatin1String(expected)) << cat << "/" << item;
    }
}

TEST_F(PatTrKDatEditorTest, SettingsWrittenWhenMissingAndSwitchTheWindow) {
    // No settings exist yet in the separate folder. Loading has to create them with their
    // defaults, which is why the key can be opened and read straight afterwards: both switches off
    // and the source 0.
    ed_.LadeEinstellungen();
    Registry reg(RegRoot::LocalMachine);
    ASSERT_TRUE(reg.openKey(kEinstellungen, false));
    EXPECT_FALSE(reg.readBool(QStringLiteral("LILastReduktionErlaubt")));
    EXPECT_FALSE(reg.readBool(QStringLiteral("bShowTPHFBest")));
    EXPECT_EQ(reg.readInteger(QStringLiteral("nTPHFBest")), 0);
    EXPECT_TRUE(c("GroupBox20")->isHidden());
    // A call of its own after loading: the reduction panel is checked only once this has run, and
    // it stays hidden here because LILastReduktionErlaubt is off.
    ed_.LBStreckeAnzeigen();
    EXPECT_TRUE(c("pnLILG")->isHidden());

    reg.writeBool(QStringLiteral("LILastReduktionErlaubt"), true);
    reg.writeBool(QStringLiteral("bShowTPHFBest"), true);
    reg.writeInteger(QStringLiteral("nTPHFBest"), 2);
    // A second window, since the first has already loaded the old values. Loading comes before
    // LBStreckeAnzeigen, so that the panel follows the setting just written.
    TfmPatTrKDatNeu other;
    other.LadeEinstellungen();
    other.LBStreckeAnzeigen();
    EXPECT_TRUE(other.bLILastReduktionErlaubt);
    EXPECT_EQ(other.nTPHFBest, 2);
    EXPECT_FALSE(other.Control(QStringLiteral("GroupBox20"))->property("visible").isNull());
    EXPECT_FALSE(qobject_cast<QWidget*>(other.Control(QStringLiteral("GroupBox20")))->isHidden());
    EXPECT_FALSE(qobject_cast<QWidget*>(other.Control(QStringLiteral("pnLILG")))->isHidden());
}

TEST_F(PatTrKDatEditorTest, FreeProfileBlobKeptWithItsDuration) {
    // Two steps in the older layout (four values each), then the trailer with 20 minutes.
    QByteArray blob;
    // Adds one 32-bit number as its raw bytes, in the byte order of the machine.
    auto put = [&blob](qint32 v) { blob.append(reinterpret_cast<const char*>(&v), 4); };
    put(2);
    // The step whose first value is 2 stands before the one with 1. This order lets the test see
    // that the steps are sorted when they are written back.
    for (qint32 v : {2, 10, 80, 60, 1, 5, 50, 120})
        put(v);
    blob.append(char(0xF0)).append(char(0x0F)).append(char(20)).append(char(0));
    QBuffer in(&blob);
    in.open(QIODevice::ReadOnly);
    ed_.LadeFreiesProfil(&in);
    EXPECT_EQ(s("cseFreiEKGTPDauer")->value(), 20);
    // The duration from the trailer passes through the page synchronisation, so the steady-state
    // page shows 20 minutes although only the free profile was loaded.
    EXPECT_EQ(s("csePSSTPDauer")->value(), 20);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::ReadWrite);
    ed_.SpeichereFreiesProfil(&b);
    QByteArray expected;
    // The array now takes the expected bytes. The buffer in still refers to it, but reading is
    // over by this point, so clearing it does no harm; doing this before the load would empty the
    // input.
    blob.clear();
    put(2);
    // Written back in the newer layout: five values per step with a 1 added as the fifth, and the
    // steps ordered by their first value. 2, 10, 80, 60 becomes 2, 10, 80, 60, 1 and comes second.
    for (qint32 v : {1, 5, 50, 120, 1, 2, 10, 80, 60, 1})
        put(v);
    blob.append(char(0xF0)).append(char(0x0F)).append(char(20)).append(char(0));
    EXPECT_EQ(out.toHex(), blob.toHex());
}

// ---- The editor with the real training key data, shown modally through the record's Edit.

class EditorWithRecordTest : public PatTrKDatEditorTest {
protected:
    // Installs the factories through which a record's Edit creates its windows. They are global,
    // so TearDown sets all three back to empty ones; otherwise later tests would get these windows
    // as well.
    void SetUp() override {
        PatTrKDatEditorTest::SetUp();
        installPatTrKDatWindows();
    }
    void TearDown() override {
        setPatTrKDatEditorFactory({});
        setPatTrKDatChooserFactory({});
        setPasswordDialogFactory({});
        PatTrKDatEditorTest::TearDown();
    }
    // Gives a reference to the field's value, so the same call serves for setting a field before
    // Edit and for reading it afterwards.
    static QVariant& v(TDBObject& r, const char* name) { return r.EsName(QLatin1String(name))->vWert; }
    // The cast to the editor is not checked: w must be the editor window and not a dialog opened
    // from it.
    static TJvSpinEdit* spinOf(QWidget* w, const char* name) {
        return qobject_cast<TJvSpinEdit*>(static_cast<TfmPatTrKDatNeu*>(w)->Control(QLatin1String(name)));
    }
};

TEST_F(EditorWithRecordTest, FillEditAndReadBack) {
    CheckedPatTrKDat rec(nullptr);
    rec.bOKSichtbar = rec.bSpeichernSichtbar = true;
    v(rec, "Trainingsart") = QStringLiteral("TRBFPSS");
    // Every duration field shares one value, so the last one filled decides. The record's 20 and
    // the default for the free ECG below are set alike, or the latter would replace the former on
    // all pages.
    v(rec, "Trainingsdauer") = 20;
    // The free-ECG duration of the (empty) free profile is filled last and becomes every page's.
    rec.nFreiEKGDauerDefault = 20;
    v(rec, "AGHF") = 150;
    v(rec, "LBTPV") = 1.5;
    v(rec, "LBTPVkmh") = 5.4;
    QString shownPage;
    double shownLK = 0, shownKmh = 0, shownAlarmStair = 0;
    bool spiroShown = true;
    // Runs inside Edit. It first reads what the window was filled with and only then makes
    // changes, because the synchronisation would alter the other pages at once.
    whenModal([&](QWidget* w) {
        auto* ed = static_cast<TfmPatTrKDatNeu*>(w);
        // The outer variable starts as true and is cleared only here, so the test also fails when
        // this function never runs.
        spiroShown = false;
        for (const char* box : {"cbxErgospirometrie", "cbxErgospirometrieLB"})
            spiroShown = spiroShown || !w->findChild<QCheckBox*>(QLatin1String(box))->isHidden();
        shownPage = qobject_cast<QTabWidget*>(ed->Control(QStringLiteral("pcProgramme")))
                        ->currentWidget()
                        ->objectName();
        shownLK = spinOf(w, "cseLKTPDauer")->value();
        shownKmh = spinOf(w, "fseTPVkmh")->value();
        shownAlarmStair = spinOf(w, "cseSTKGAGHF")->value();
        // The user picks the constant-load programme and types 45 minutes there.
        ed->categoryButtons()->ClickButton(1, 0);
        spinOf(w, "cseLKTPDauer")->setValue(45);
        spinOf(w, "fseTPVkmh")->setValue(10);
        click(w, "bbtnOK");
    });
    // Returns only after the function above has clicked the button. The shown values and the
    // record's new contents can be compared from here on.
    EXPECT_EQ(rec.Edit(), 1);
    // The training's load profile offers no ergospirometry: the frame's boxes are hidden and the
    // profile knows it.
    EXPECT_FALSE(spiroShown);
    EXPECT_TRUE(rec.lpProfil->GetbHideErgospirometrie());
    EXPECT_EQ(shownPage, QStringLiteral("tsPulsSteadyState"));
    EXPECT_EQ(shownLK, 20);
    EXPECT_DOUBLE_EQ(shownKmh, 5.4);
    EXPECT_EQ(shownAlarmStair, 150);
    EXPECT_EQ(rec.checks, 1);
    EXPECT_EQ(v(rec, "Trainingsart").toString(), QStringLiteral("TRBFKL"));
    EXPECT_EQ(v(rec, "Trainingsdauer").toInt(), 45);
    // The record gets the rounded speed as shown, 2.8, and not the exact 2.78; km/h is stored next
    // to it as the 10 that was entered.
    EXPECT_DOUBLE_EQ(v(rec, "LBTPV").toDouble(), 2.8);
    EXPECT_DOUBLE_EQ(v(rec, "LBTPVkmh").toDouble(), 10.0);
    // Only the constant-load duration was edited. The 45 reaches the free-ECG duration through the
    // synchronised fields.
    EXPECT_EQ(rec.nFreiEKGDauer, 45);
}

TEST_F(EditorWithRecordTest, SaveClosesWithoutTheMandatoryCheckAndTakeOverDoesNot) {
    CheckedPatTrKDat rec(nullptr);
    rec.bOKSichtbar = rec.bSpeichernSichtbar = true;
    rec.mussFelderOk = false;
    bool stillOpen = false;
    whenModal([&](QWidget* w) {
        // The check fails, so this click must not close the window; the second button then closes
        // it without asking. Both clicks happen in one run, and the single counted check belongs
        // to the first.
        click(w, "bbtnOK");
        stillOpen = w->isVisible();
        click(w, "bbtnSave");
    });
    EXPECT_EQ(rec.Edit(), 1); // 8 stores as 1 without conditional saving
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(rec.checks, 1);

    // The button, closing the window and Escape all have to end with 2, so callers need not tell
    // them apart.
    whenModal([&](QWidget* w) { click(w, "bbtnCancel"); });
    EXPECT_EQ(rec.Edit(), 2);
    whenModal([&](QWidget* w) { w->close(); });
    EXPECT_EQ(rec.Edit(), 2);
    whenModal([&](QWidget* w) {
        QTest::keyClick(w->findChild<QWidget*>(QStringLiteral("csePSSBD")), Qt::Key_Escape);
    });
    EXPECT_EQ(rec.Edit(), 2);
    // Enter takes over where "&Übernehmen" is offered; without it Enter does nothing.
    rec.mussFelderOk = true;
    whenModal([&](QWidget* w) {
        QTest::keyClick(w->findChild<QWidget*>(QStringLiteral("csePSSBD")), Qt::Key_Return);
    });
    EXPECT_EQ(rec.Edit(), 1);
    rec.bOKSichtbar = false;
    // Enter has no effect here, so the window is closed with the cancel button; without that Edit
    // would not return.
    whenModal([&](QWidget* w) {
        QTest::keyClick(w->findChild<QWidget*>(QStringLiteral("csePSSBD")), Qt::Key_Return);
        EXPECT_TRUE(w->isVisible());
        click(w, "bbtnCancel");
    });
    EXPECT_EQ(rec.Edit(), 2);
}

TEST_F(EditorWithRecordTest, HeartRateSourceWithoutTheListIsTheSetting) {
    setSetting(kEinstellungen, "bShowTPHFBest", 0);
    // Three different values show which one wins: the record starts with 1, the list is moved to 0
    // and the setting says 2. As the list is not offered, 2 has to end up in the record.
    setSetting(kEinstellungen, "nTPHFBest", 2);
    {
        Registry reg(RegRoot::LocalMachine);
        ASSERT_TRUE(reg.openKey(kEinstellungen, true));
        reg.writeBool(QStringLiteral("bShowTPHFBest"), false);
    }
    CheckedPatTrKDat rec(nullptr);
    rec.bOKSichtbar = rec.bSpeichernSichtbar = true;
    v(rec, "HFBestimmung") = 1;
    bool hidden = false;
    int closeIndex = -1;
    whenModal([&](QWidget* w) {
        auto* ed = static_cast<TfmPatTrKDatNeu*>(w);
        hidden = qobject_cast<QWidget*>(ed->Control(QStringLiteral("GroupBox20")))->isHidden();
        qobject_cast<QComboBox*>(ed->Control(QStringLiteral("cbxHFBest")))->setCurrentIndex(0);
        click(w, "bbtnOK");
        // Read after the click but still within Edit, where the controls exist. Taking over has
        // moved the list itself to the setting, and the record is read from it.
        closeIndex = qobject_cast<QComboBox*>(ed->Control(QStringLiteral("cbxHFBest")))->currentIndex();
    });
    EXPECT_EQ(rec.Edit(), 1);
    EXPECT_TRUE(hidden);
    EXPECT_EQ(closeIndex, 2);
    EXPECT_EQ(v(rec, "HFBestimmung").toInt(), 2);
}

TEST_F(EditorWithRecordTest, UndoRefillsAStoredRecordAndEmptiesANewOne) {
    CheckedPatTrKDat rec(nullptr);
    rec.bOKSichtbar = rec.bSpeichernSichtbar = true;
    // A record that is not new goes back to its stored values on undo, here 30 instead of the 50
    // just entered. The second record keeps the default for bNeu and is emptied.
    rec.bNeu = false;
    v(rec, "Trainingsdauer") = 30;
    rec.nFreiEKGDauerDefault = 30;
    v(rec, "HFBestimmung") = 1;
    double afterUndo = 0;
    whenModal([&](QWidget* w) {
        spinOf(w, "cseLKTPDauer")->setValue(50);
        click(w, "bbtnUndo");
        afterUndo = spinOf(w, "cseLKTPDauer")->value();
        click(w, "bbtnCancel");
    });
    rec.Edit();
    EXPECT_EQ(afterUndo, 30);

    CheckedPatTrKDat neu(nullptr);
    QString strecke, legende;
    int quelle = 0;
    whenModal([&](QWidget* w) {
        auto* ed = static_cast<TfmPatTrKDatNeu*>(w);
        click(w, "bbtnUndo");
        strecke = qobject_cast<QLineEdit*>(ed->Control(QStringLiteral("edLBStrecke")))->text();
        legende = qobject_cast<QPlainTextEdit*>(ed->Control(QStringLiteral("memHin")))->toPlainText();
        quelle = qobject_cast<QComboBox*>(ed->Control(QStringLiteral("cbxHFBest")))->currentIndex();
        click(w, "bbtnCancel");
    });
    neu.Edit();
    EXPECT_EQ(strecke, QString());
    EXPECT_EQ(legende, QString());
    // -1 is the combo box's index for no selection. The variable starts at 0, so this also shows
    // that the value was read from the window.
    EXPECT_EQ(quelle, -1);
}

TEST_F(EditorWithRecordTest, LoadImpulseReductionShownOnlyWhenAllowed) {
    for (bool allowed : {true, false}) {
        {
            // The scope ends the registry object before the editor opens and reads the setting.
            Registry reg(RegRoot::LocalMachine);
            ASSERT_TRUE(reg.openKey(kEinstellungen, true));
            reg.writeBool(QStringLiteral("LILastReduktionErlaubt"), allowed);
        }
        CheckedPatTrKDat rec(nullptr);
        v(rec, "HFMax") = 128;
        // Starts as the opposite of the expected result, so a run in which the function is never
        // called fails.
        bool shown = !allowed;
        double li = 0;
        whenModal([&](QWidget* w) {
            shown =
                !qobject_cast<QWidget*>(static_cast<TfmPatTrKDatNeu*>(w)->Control(QStringLiteral("pnLILG")))
                     ->isHidden();
            li = spinOf(w, "cseLILBHF")->value();
            click(w, "bbtnCancel");
        });
        rec.Edit();
        EXPECT_EQ(shown, allowed);
        // HFMax reaches the field in both rounds: hiding the panel does not keep it from being
        // filled.
        EXPECT_EQ(li, 128);
    }
}

TEST_F(EditorWithRecordTest, CalculatorValuesReachTheAlarmAndTrainingFields) {
    TPatient patient(awReha, nullptr, false);
    v(patient, "AktAlter") = 60;
    v(patient, "Geschlecht") = QStringLiteral("M");
    CheckedPatTrKDat rec(&patient);
    // Differs from every rate the calculator gives below, so a field that still shows 100 was not
    // reached.
    v(rec, "HFMax") = 100;
    std::map<std::string, double> after;
    std::map<std::string, double> afterNoTHF;
    std::map<std::string, double> afterEmptyRule;
    // Two levels: this function runs on the editor, and each inner one on a calculator opened from
    // it. The inner one is queued before the click because the click does not return until the
    // calculator has closed. The three rounds build on each other's values.
    whenModal([&](QWidget* w) {
        whenModal(
            [](QWidget* m) {
                auto* calc = qobject_cast<TfmHFCalc*>(m);
                ASSERT_TRUE(calc);
                calc->findChild<QTabWidget*>(QStringLiteral("pcFormel"))->setCurrentIndex(0);
                calc->findChild<QComboBox*>(QStringLiteral("cbxKarvonen"))->setCurrentIndex(1);
                calc->findChild<QLineEdit*>(QStringLiteral("edHFmax"))->setText(QStringLiteral("180"));
                calc->findChild<QLineEdit*>(QStringLiteral("edRP"))->setText(QStringLiteral("60"));
                // The alarm is the maximum times this slope plus the offset: 180 × 1 − 20 = 160.
                // The training rate of 132 is 60 plus six tenths of the span from 60 to 180.
                calc->findChild<QLineEdit*>(QStringLiteral("edSteigung"))->setText(QStringLiteral("1"));
                calc->findChild<QLineEdit*>(QStringLiteral("edOff"))->setText(QStringLiteral("-20"));
                click(calc, "bbtnOK");
            },
            "orv::TfmHFCalc");
        click(w, "bbtnHFCalc");
        for (const char* n :
             {"csePSSAGHF", "csePIAGHF", "csePRIAGHF", "cseLKAGHF", "cseLIAGHF", "cseLRIAGHF", "cseLBAGHF",
              "cseLBPSSAGHF", "cseFRLPAGHF", "cseSTKGAGHF", "csePSSTPHF", "csePITPHF", "csePRITPHF",
              "cseLKLBHF", "cseLKLBHFLB", "cseLILBHF", "cseSTKGGBHF"})
            after[n] = spinOf(w, n)->value();
        // Lagerström with neither list: the alarm is taken, the training heart rates stay.
        whenModal(
            [](QWidget* m) {
                auto* calc = qobject_cast<TfmHFCalc*>(m);
                ASSERT_TRUE(calc);
                calc->findChild<QTabWidget*>(QStringLiteral("pcFormel"))->setCurrentIndex(1);
                calc->findChild<QComboBox*>(QStringLiteral("cbxLStrom1"))->setCurrentIndex(-1);
                calc->findChild<QComboBox*>(QStringLiteral("cbxLStrom2"))->setCurrentIndex(-1);
                calc->findChild<QLineEdit*>(QStringLiteral("edHFmax"))->setText(QStringLiteral("180"));
                calc->findChild<QLineEdit*>(QStringLiteral("edOff"))->setText(QStringLiteral("-10"));
                // With no list chosen there is no training rate to offer. Only the alarm is
                // carried over, 180 − 10 = 170, and the 132 from the first round stays in the
                // fields.
                EXPECT_EQ(calc->findChild<QLabel*>(QStringLiteral("lbTHF"))->text(), QString());
                click(calc, "bbtnOK");
            },
            "orv::TfmHFCalc");
        click(w, "bbtnHFCalc");
        for (const char* n : {"cseSTKGAGHF", "csePSSTPHF", "cseSTKGGBHF"})
            afterNoTHF[n] = spinOf(w, n)->value();
        // An empty alarm rule gives 0: the alarm fields keep their rate, the target rate is taken.
        whenModal(
            [](QWidget* m) {
                auto* calc = qobject_cast<TfmHFCalc*>(m);
                ASSERT_TRUE(calc);
                // The target rate of 126 is seven tenths of 180. The alarm works out as 0 and is
                // not taken, so the alarm fields still show the 170 of the second round.
                calc->findChild<QTabWidget*>(QStringLiteral("pcFormel"))->setCurrentIndex(3);
                calc->findChild<QComboBox*>(QStringLiteral("cbxACSM"))->setCurrentIndex(1);
                calc->findChild<QLineEdit*>(QStringLiteral("edHFmax"))->setText(QStringLiteral("180"));
                calc->findChild<QLineEdit*>(QStringLiteral("edSteigung"))->setText(QString());
                calc->findChild<QLineEdit*>(QStringLiteral("edOff"))->setText(QString());
                EXPECT_TRUE(calc->findChild<QLabel*>(QStringLiteral("lbAlarmHF"))
                                ->text()
                                .startsWith(QStringLiteral("0 (nicht plausibel")));
                click(calc, "bbtnOK");
            },
            "orv::TfmHFCalc");
        click(w, "bbtnHFCalc");
        for (const char* n : {"csePSSAGHF", "cseSTKGAGHF", "csePSSTPHF", "cseSTKGGBHF"})
            afterEmptyRule[n] = spinOf(w, n)->value();
        click(w, "bbtnCancel");
    });
    rec.Edit();
    // The name decides the expected rate: controls with AGHF in it hold the alarm of 160, the
    // others the training rate of 132.
    for (const auto& [n, value] : after)
        EXPECT_EQ(value, n.find("AGHF") != std::string::npos ? 160 : 132) << n;
    EXPECT_EQ(afterNoTHF["cseSTKGAGHF"], 170);
    EXPECT_EQ(afterNoTHF["csePSSTPHF"], 132);
    EXPECT_EQ(afterNoTHF["cseSTKGGBHF"], 132);
    EXPECT_EQ(afterEmptyRule["csePSSAGHF"], 170);
    EXPECT_EQ(afterEmptyRule["cseSTKGAGHF"], 170);
    EXPECT_EQ(afterEmptyRule["csePSSTPHF"], 126);
    EXPECT_EQ(afterEmptyRule["cseSTKGGBHF"], 126);
}

TEST_F(EditorWithRecordTest, QarvThenBicycleReadBack) {
    CheckedPatTrKDat rec(nullptr);
    v(rec, "Trainingsart") = QStringLiteral("TRBFQARVLT");
    // Shown in the editor's csedALW. The 100 entered there must come back into the same member
    // when the window is taken over.
    rec.QarvLT.nAL = 75;
    QString first;
    whenModal([&](QWidget* w) {
        auto* ed = static_cast<TfmPatTrKDatNeu*>(w);
        first = QString::number(qobject_cast<QSpinBox*>(ed->Control(QStringLiteral("csedALW")))->value());
        qobject_cast<QSpinBox*>(ed->Control(QStringLiteral("csedALW")))->setValue(100);
        click(w, "bbtnOK");
    });
    EXPECT_EQ(rec.Edit(), 1);
    EXPECT_EQ(first, QStringLiteral("75"));
    EXPECT_EQ(v(rec, "Trainingsart").toString(), QStringLiteral("TRBFQARVLT"));
    EXPECT_EQ(rec.QarvLT.nAL, 100);

    whenModal([&](QWidget* w) {
        // The same record is opened again with the Qarv page showing. Choosing the bicycle must
        // replace the stored code, which shows that reading back follows the chosen ergometry
        // view.
        static_cast<TfmPatTrKDatNeu*>(w)->categoryButtons()->ClickButton(5, 0);
        click(w, "bbtnOK");
    });
    EXPECT_EQ(rec.Edit(), 1);
    EXPECT_EQ(v(rec, "Trainingsart").toString(), QStringLiteral("TRBFFRERGOMETRIE"));

    // A code that matches no page leaves the page area empty and reads back as no programme.
    v(rec, "Trainingsart") = QStringLiteral("TRBFUNBEKANNT");
    QString shown;
    whenModal([&](QWidget* w) {
        shown = qobject_cast<QTabWidget*>(
                    static_cast<TfmPatTrKDatNeu*>(w)->Control(QStringLiteral("pcProgramme")))
                    ->currentWidget()
                    ->objectName();
        click(w, "bbtnOK");
    });
    EXPECT_EQ(rec.Edit(), 1);
    EXPECT_EQ(shown, QStringLiteral("tsKeinProgramm"));
    EXPECT_EQ(v(rec, "Trainingsart").toString(), QString());
}

// Pictures of the windows to look at (run under xvfb-run with QT_QPA_PLATFORM=xcb).
TEST_F(PatTrKDatEditorTest, Screenshots) {
    const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    // Without a target folder the test is skipped and not failed, so ordinary runs need neither a
    // display nor a place for pictures.
    if (dir.isEmpty())
        GTEST_SKIP() << "ORV_SCREENSHOT_DIR not set";
    ed_.LadeEinstellungen();
    ed_.show();
    auto shot = [&](QWidget& w, const char* file) {
        // Lets pending layout and paint events run first, so the picture shows the page just
        // chosen.
        QApplication::processEvents();
        EXPECT_TRUE(w.grab().save(dir + QLatin1Char('/') + QLatin1String(file)));
    };
    s("csePSSTPDauer")->setValue(30);
    s("csePSSTPHF")->setValue(110);
    s("csePSSAGHF")->setValue(150);
    s("csePSSAGSys")->setValue(220);
    s("csePSSAGDia")->setValue(110);
    s("fseTPVms")->setValue(1.5);
    ed_.categoryButtons()->ClickButton(0, 0);
    shot(ed_, "editor-pulse.png");
    ed_.categoryButtons()->ClickButton(2, 0);
    shot(ed_, "editor-treadmill.png");
    ed_.categoryButtons()->ClickButton(5, 0);
    shot(ed_, "editor-ergo-bike.png");
    ed_.categoryButtons()->ClickButton(5, 3);
    shot(ed_, "editor-ergo-qarv.png");
    ed_.categoryButtons()->ClickButton(1, 3);
    shot(ed_, "editor-free-profile.png");
    ed_.hide();

    TPatient patient(awReha, nullptr, false);
    patient.EsName(QStringLiteral("AktAlter"))->vWert = 60;
    patient.EsName(QStringLiteral("Geschlecht"))->vWert = QStringLiteral("W");
    TfmHFCalc calc;
    calc.SetPatient(&patient);
    calc.show();
    calc.findChild<QLineEdit*>(QStringLiteral("edHFmax"))->setText(QStringLiteral("180"));
    calc.findChild<QLineEdit*>(QStringLiteral("edRP"))->setText(QStringLiteral("60"));
    calc.findChild<QComboBox*>(QStringLiteral("cbxKarvonen"))->setCurrentIndex(1);
    shot(calc, "hfcalc.png");
    calc.hide();

    TfmPatTrKDatSimple chooser;
    chooser.SetSimpleButtons({ptksPSSFR, ptksIPN});
    chooser.show();
    shot(chooser, "chooser.png");
    chooser.hide();
    TfmPasswordDlg pw;
    pw.show();
    shot(pw, "password.png");
}

// ---- Test-kind chooser and pass-phrase dialog.

TEST(PatTrKDatSimpleTest, ButtonsResultsAndEnabledSet) {
    // The fixed size fits the button grid below: two columns at 8 and 164, each 150 wide, and a
    // right margin of 8 make 322.
    TfmPatTrKDatSimple w;
    EXPECT_EQ(w.size(), QSize(322, 102));
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    struct Case {
        const char* name;
        const char* caption;
        QPoint at;
        int result;
    };
    const Case cases[] = {
        {"mlbtnPSSFR", "Puls-Steady-State(Fahrrad)", {8, 8}, 6},
        {"mlbtnPSSLB", "Puls-Steady-State(Laufband)", {8, 39}, 7},
        {"mlbtnLTFR", "Laktat-Test(Fahrrad)", {164, 8}, 4},
        {"mlbtnLTLB", "Laktat-Test(Laufband)", {164, 39}, 5},
        {"mlbtnIPN", "Fitness-Test", {8, 70}, 1},
        {"mlbtnCancel", "Abbrechen", {164, 70}, 2},
    };
    for (const Case& k : cases) {
        auto* b = w.findChild<TSuperButton*>(QLatin1String(k.name));
        ASSERT_TRUE(b) << k.name;
        EXPECT_EQ(b->GetCaption(), QLatin1String(k.caption));
        EXPECT_EQ(b->geometry(), QRect(k.at, QSize(150, 25))) << k.name;
        // Each button is clicked in a new window with all five kinds enabled, so that the result
        // depends on the button alone. Cancel is not part of the set.
        TfmPatTrKDatSimple one;
        one.SetSimpleButtons({ptksPSSFR, ptksPSSLB, ptksLTFR, ptksLTLB, ptksIPN});
        whenModal([&k](QWidget* m) { click(m, k.name); });
        EXPECT_EQ(one.ShowModal(), k.result) << k.name;
    }

    // Opens a chooser with the given set, notes which buttons are enabled while it is shown and
    // leaves by Cancel. That button must work even with an empty set, or the window could not be
    // left this way.
    auto enabled = [](TPTKSButtons set) {
        TfmPatTrKDatSimple one;
        one.SetSimpleButtons(set);
        QStringList on;
        whenModal([&on](QWidget* m) {
            for (const char* n :
                 {"mlbtnPSSFR", "mlbtnPSSLB", "mlbtnLTFR", "mlbtnLTLB", "mlbtnIPN", "mlbtnCancel"})
                if (m->findChild<TSuperButton*>(QLatin1String(n))->GetEnabled())
                    on << QLatin1String(n);
            click(m, "mlbtnCancel");
        });
        EXPECT_EQ(one.ShowModal(), 2);
        return on.join(QLatin1Char(' '));
    };
    EXPECT_EQ(enabled({}), QStringLiteral("mlbtnCancel"));
    EXPECT_EQ(enabled({ptksPSSFR, ptksIPN}), QStringLiteral("mlbtnPSSFR mlbtnIPN mlbtnCancel"));
}

TEST(PatTrKDatSimpleTest, ChoosingLactateTreadmillThroughTheRecord) {
    test::ScopedConfigFolder config;
    installPatTrKDatWindows();
    TPatTrKDat rec(nullptr);
    // The two numbers are top and left in that order: the window has to appear at x 20, y 10.
    rec.SimpleDlgKonf(true, 10, 20, {ptksLTLB});
    QPoint at;
    whenModal([&at](QWidget* m) {
        at = m->pos();
        click(m, "mlbtnLTLB");
    });
    // The chooser itself ends with 5 for this button. The record turns that into the training code
    // and reports 1 as for any accepted edit; Cancel stays 2.
    EXPECT_EQ(rec.Edit(), 1);
    EXPECT_EQ(rec.EsName(QStringLiteral("Trainingsart"))->vWert.toString(),
              QStringLiteral("TRBFLBERGOMETRIE"));
    EXPECT_EQ(at, QPoint(20, 10));
    whenModal([](QWidget* m) { click(m, "mlbtnCancel"); });
    EXPECT_EQ(rec.Edit(), 2);
    // There is no fixture here, so the global factories are cleared by hand.
    setPatTrKDatChooserFactory({});
    setPatTrKDatEditorFactory({});
    setPasswordDialogFactory({});
}

TEST(PasswordDlgTest, MaskedEditAndResults) {
    TfmPasswordDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Autorisierung erforderlich!"));
    EXPECT_EQ(dlg.size(), QSize(233, 93));
    auto* ed = dlg.findChild<QLineEdit*>(QStringLiteral("edPassword"));
    ASSERT_TRUE(ed);
    EXPECT_EQ(ed->echoMode(), QLineEdit::Password);
    whenModal([](QWidget* m) {
        QTest::keyClicks(m->findChild<QLineEdit*>(QStringLiteral("edPassword")), QStringLiteral("geheim"));
        click(m, "OKBtn");
    });
    EXPECT_EQ(dlg.ShowModal(), 1);
    // The text can still be read after the dialog has closed. The same dialog object is then run a
    // second time and cancelled.
    EXPECT_EQ(dlg.Password(), QStringLiteral("geheim"));
    whenModal([](QWidget* m) { click(m, "CancelBtn"); });
    EXPECT_EQ(dlg.ShowModal(), 2);
}

TEST(PasswordDlgTest, ConditionalSavingComparesWithTheSetting) {
    test::ScopedConfigFolder config;
    // This test has no fixture, so it sets up the control access and the window factories itself
    // and removes them at the end.
    installQtEditControlAccess();
    installPatTrKDatWindows();
    {
        Registry reg(RegRoot::LocalMachine);
        ASSERT_TRUE(reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB\\Trainingskenndaten"), true));
        reg.writeString(QStringLiteral("BedingtesSpeichernPasswort"), QStringLiteral("Sesam1"));
    }
    // The stored phrase gives 1. Any other text ends the editor with 2, the same result as
    // cancelling, so the caller does not store.
    for (auto [typed, expected] : {std::pair{"LimpOx", 2}, std::pair{"Sesam1", 1}}) {
        TPatTrKDat rec(nullptr);
        rec.bSpeichernSichtbar = true;
        // Makes the save button ask for the phrase before the window may close with a saving
        // result.
        rec.bBedingtesSpeichern = true;
        // The name is bound again in the capture because a structured binding cannot be captured
        // directly by a lambda before C++20.
        whenModal([typed = typed](QWidget* w) {
            // Queued before the click on the save button. On the first looks the editor is still
            // the active modal window, and the class name keeps the helper waiting until the
            // dialog is up.
            whenModal(
                [typed](QWidget* m) {
                    QTest::keyClicks(m->findChild<QLineEdit*>(QStringLiteral("edPassword")),
                                     QLatin1String(typed));
                    click(m, "OKBtn");
                },
                "orv::TfmPasswordDlg");
            click(w, "bbtnSave");
        });
        EXPECT_EQ(rec.Edit(), expected) << typed;
    }
    setPatTrKDatChooserFactory({});
    setPatTrKDatEditorFactory({});
    setPasswordDialogFactory({});
    setEditControlAccess(nullptr);
}

} // namespace
} // namespace orv::pattrkdateditortest
