// The heart-rate calculator: the worked examples of the four formulas and the alarm rule, the exclusive
// Lagerström lists, the HFmax buttons, the gender list, the settings and the dialog keys.
#include "ui/training/edfmHFCalc.h"

#include "controls/SuperButtonKomp.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "records/edcPatient.h"
#include "tests/support/ScopedConfigFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace orv::hfcalctest {
namespace {

// The settings test reads this key directly, past the dialog, so it must match the path the
// calculator itself stores under.
const QString kKey = QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB\\HFCalculator");

class RecordingMessages : public MessageService {
public:
    // Records the text and answers at once with the default result for the flags. No box opens, so
    // a message raised in mid-test cannot halt the run waiting for a click.
    int messageBox(const QString& text, const QString&, int flags) override {
        texts.push_back(text);
        return defaultMessageResult(flags);
    }
    QStringList texts;
};

// Puts a recorder in place of the message service around each test. The tests create their dialogs
// as locals of the test body, so these are gone before TearDown hands the former service back.
class HFCalcTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = setMessageService(&messages_); }
    void TearDown() override { setMessageService(previous_); }

    // A patient of that age and sex.
    std::unique_ptr<TPatient> patient(int age, const char* sex) {
        auto p = std::make_unique<TPatient>(awReha, nullptr, false);
        p->EsName(QStringLiteral("AktAlter"))->vWert = age;
        p->EsName(QStringLiteral("Geschlecht"))->vWert = QLatin1String(sex);
        return p;
    }
    // T defaults to plain QWidget for checks that need only visibility. Anything that reads text
    // or an index has to name the concrete class.
    template <class T = QWidget> static T* c(TfmHFCalc& w, const char* name) {
        T* r = w.findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(r) << name;
        return r;
    }
    // The tests read the result labels straight after this call, without running the event loop,
    // so the calculator has to recalculate within setText itself.
    static void text(TfmHFCalc& w, const char* edit, const char* value) {
        c<QLineEdit>(w, edit)->setText(QLatin1String(value));
    }
    static void choose(TfmHFCalc& w, const char* list, int index) {
        c<QComboBox>(w, list)->setCurrentIndex(index);
    }

    // Stands for the whole test, so what one dialog stores is found by the next one in the same
    // test. The first-start test depends on it holding no calculator settings at the beginning.
    test::ScopedConfigFolder config_;
    RecordingMessages messages_;
    MessageService* previous_ = nullptr;
};

// The alarm heart rate as the calculator shows it: a rate that is no plausible one with the note that it
// is not taken over, none at all before there is one.
QString alarmText(const char* alarm) {
    // An empty string converts to 0 as well, so the number alone cannot tell "no rate" from a rate
    // of 0. The check on the first character does: "" stays empty, while "0" is shown with the
    // note.
    const int rate = QByteArray(alarm).toInt();
    if (*alarm == 0)
        return QString();
    // Both limits count as plausible: "300" stays bare, while "301", "0" and "-5" get the note.
    return QLatin1String(alarm) + (rate >= 1 && rate <= 300
                                       ? QString()
                                       : QString::fromUtf8(" (nicht plausibel, wird nicht übernommen)"));
}

// One worked example: patient, page, choices and edits, and the two results as shown.
struct Example {
    const char* name;
    int age;
    const char* sex;
    // Tab index, which also selects the formula: 0 Karvonen, 1 Lagerström, 2 Hottenrott, 3 ACSM.
    int page;
    // Pairs of list name and index, set before the dialog is shown. A list not named here keeps
    // the default of -1, nothing chosen.
    std::vector<std::pair<const char*, int>> lists;
    // Typed in this order after the dialog is shown, with a recalculation after each entry. Only
    // the state after the last one is checked.
    std::vector<std::pair<const char*, const char*>> edits;
    // The target as displayed; empty means that there is none, and HatTHF must then be false.
    const char* thf;
    // The bare rate without the note, which alarmText adds. Empty means no rate at all, "0" a
    // calculated rate of 0, as when slope and offset are both left at 0.
    const char* alarm;
};

TEST_F(HFCalcTest, WorkedExamples) {
    // Karvonen extensive gives 60 + 0.6 x (180 - 60) = 132, and with nothing chosen 60 + 0.8 x 120
    // = 156. The alarm is slope x HFmax + offset: 1.2 x 150 + 10 = 190. In the example with
    // letters, " 150abc" counts as 150, "x" as 0 and the empty slope as 0, hence 0.8 x 150 = 120
    // and an alarm of -5. The Hottenrott pair differs only in the patient's sex.
    const Example examples[] = {
        {"Karvonen extensive",
         50,
         "W",
         0,
         {{"cbxKarvonen", 1}},
         {{"edHFmax", "180"}, {"edRP", "60"}},
         "132",
         "0"},
        {"Karvonen nothing chosen (0.8)", 50, "W", 0, {}, {{"edHFmax", "180"}, {"edRP", "60"}}, "156", "0"},
        {"ACSM trained", 50, "W", 3, {{"cbxACSM", 1}}, {{"edHFmax", "180"}}, "126", "0"},
        {"Lagerstroem healthy", 60, "W", 1, {{"cbxLStrom1", 1}}, {{"edRP", "60"}}, "132", ""},
        {"Lagerstroem hobby (121.75)", 60, "W", 1, {{"cbxLStrom2", 1}}, {{"edRP", "60"}}, "122", ""},
        {"Lagerstroem neither list", 60, "W", 1, {}, {{"edRP", "60"}}, "", ""},
        {"Hottenrott female (195.888)",
         40,
         "w",
         2,
         {{"cbxLFi", 2}, {"cbxTZi", 2}, {"cbxGFi", 0}},
         {{"edHFmax", "200"}},
         "196",
         "0"},
        {"Hottenrott male",
         40,
         "m",
         2,
         {{"cbxLFi", 2}, {"cbxTZi", 2}, {"cbxGFi", 0}},
         {{"edHFmax", "200"}},
         "178",
         "0"},
        {"alarm rule",
         50,
         "W",
         0,
         {},
         {{"edHFmax", "150"}, {"edSteigung", "1,2"}, {"edOff", "10"}},
         "120",
         "190"},
        {"letters and C-style numbers",
         50,
         "W",
         0,
         {{"cbxKarvonen", 0}},
         {{"edHFmax", " 150abc"}, {"edRP", "x"}, {"edOff", "-5"}, {"edSteigung", ""}},
         "120",
         "-5"},
        {"alarm rule at the top of the range",
         50,
         "W",
         0,
         {},
         {{"edHFmax", "150"}, {"edSteigung", "2"}},
         "120",
         "300"},
        {"alarm rule beyond the range",
         50,
         "W",
         0,
         {},
         {{"edHFmax", "150"}, {"edSteigung", "2"}, {"edOff", "1"}},
         "120",
         "301"},
    };
    // An alarm heart rate that is no plausible one is shown with the note that it is not taken over;
    // without HFmax there is none to show (an empty alarm in the table).
    for (const Example& e : examples) {
        // Closing a dialog stores its choices, so each example needs its own empty settings;
        // otherwise the slope and offset of one would shift the alarm of the next. Declared before
        // the dialog, the folder is still in place when the dialog's destructor runs.
        test::ScopedConfigFolder fresh;
        auto p = patient(e.age, e.sex);
        TfmHFCalc w;
        w.SetPatient(p.get());
        c<QTabWidget>(w, "pcFormel")->setCurrentIndex(e.page);
        // The choices as a former use left them; showing applies the patient's sex.
        for (const auto& [list, index] : e.lists)
            choose(w, list, index);
        w.show();
        for (const auto& [edit, value] : e.edits)
            text(w, edit, value);
        EXPECT_EQ(c<QLabel>(w, "lbTHF")->text(), QLatin1String(e.thf)) << e.name;
        // GetnAlarmHF returns the calculated rate even when it is out of range, 301 for instance.
        // Only HatAlarmHF tells whether it may be used, so callers have to ask that first.
        const int alarm = QByteArray(e.alarm).toInt();
        const bool plausible = *e.alarm != 0 && alarm >= 1 && alarm <= 300;
        EXPECT_EQ(c<QLabel>(w, "lbAlarmHF")->text(), alarmText(e.alarm)) << e.name;
        EXPECT_EQ(w.GetnAlarmHF(), alarm) << e.name;
        EXPECT_EQ(w.HatAlarmHF(), plausible) << e.name;
        EXPECT_EQ(w.HatTHF(), *e.thf != 0) << e.name;
        w.hide();
    }
    // Covers all examples together: neither letters in the number fields nor an empty slope may
    // raise a message.
    EXPECT_TRUE(messages_.texts.isEmpty());
}

// Opened, the calculator shows no result before there is one, with the alarm rule of a former use
// (10 bpm above 0 x HFmax) too; the rates appear once HFmax is entered and go again when it is emptied.
TEST_F(HFCalcTest, NoResultIsShownBeforeHFmaxIsEntered) {
    {
        // Never shown, yet its offset is stored when the block ends and the dialog is destroyed.
        // That has to happen before the loop builds the next one.
        TfmHFCalc former;
        text(former, "edOff", "10");
    }
    for (int page = 0; page < 4; ++page) {
        auto p = patient(50, "W");
        TfmHFCalc w;
        w.SetPatient(p.get());
        c<QTabWidget>(w, "pcFormel")->setCurrentIndex(page);
        w.show();
        EXPECT_EQ(c<QLabel>(w, "lbTHF")->text(), QString()) << page;
        EXPECT_EQ(c<QLabel>(w, "lbAlarmHF")->text(), QString()) << page;
        EXPECT_FALSE(w.HatTHF() || w.HatAlarmHF()) << page;
        // A value in edRP alone must not bring up the alarm; otherwise the stored offset would
        // appear as a rate of 10 without any HFmax.
        text(w, "edRP", "60");
        EXPECT_EQ(c<QLabel>(w, "lbAlarmHF")->text(), QString()) << page;
        text(w, "edHFmax", "150");
        // The slope is still 0, so the rate is 0 x 150 + 10 = 10, on every page alike.
        EXPECT_EQ(c<QLabel>(w, "lbAlarmHF")->text(), alarmText("10")) << page;
        EXPECT_TRUE(w.HatAlarmHF()) << page;
        EXPECT_EQ(w.HatTHF(), page != 1) << page; // Lagerström without a chosen list has no target
        // A lone blank counts as an emptied field, not as an HFmax of 0, which would leave the
        // offset of 10 standing as the alarm.
        text(w, "edHFmax", " ");
        EXPECT_EQ(c<QLabel>(w, "lbAlarmHF")->text(), QString()) << page;
        EXPECT_FALSE(w.HatAlarmHF()) << page;
        w.hide();
    }
    EXPECT_TRUE(messages_.texts.isEmpty());
}

TEST_F(HFCalcTest, RoundingOnSinglePrecision) {
    // The negative cases pin down the method: 0.5 is added and the fraction cut off towards zero.
    // So -2.7 becomes -2.2 and then -2, where rounding to nearest would give -3.
    const std::pair<double, int> cases[] = {{121.75, 122}, {195.888, 196}, {176.5, 177}, {176.49, 176},
                                            {-2.5, -2},    {-2.7, -2},     {0.5, 1},     {132.0000029, 132}};
    for (const auto& [x, r] : cases)
        EXPECT_EQ(TfmHFCalc::R(x), r) << x;
    // Leading blanks and a sign are accepted, reading stops at the first character that is no
    // digit, and text without leading digits gives 0.
    EXPECT_EQ(TfmHFCalc::atoi(QStringLiteral("  -42xyz")), -42);
    EXPECT_EQ(TfmHFCalc::atoi(QStringLiteral("abc")), 0);
    EXPECT_EQ(TfmHFCalc::atoi(QStringLiteral("+7")), 7);
}

TEST_F(HFCalcTest, HFmaxButtonsAndGenderList) {
    auto p = patient(45, "Mann");
    TfmHFCalc w;
    w.SetPatient(p.get());
    // Chosen before showing on purpose: show has to clear this choice as well as hide the list, or
    // a hidden index could still enter the Hottenrott formula.
    choose(w, "cbxGFi", 1);
    w.show();
    // A male patient: the gender list is hidden and empty.
    EXPECT_TRUE(c(w, "cbxGFi")->isHidden());
    // isHidden reports the widget's own hidden state, so the check holds even while its tab page
    // is not the current one; isVisible would be false there for either sex.
    EXPECT_TRUE(c(w, "lbGFi")->isHidden());
    EXPECT_EQ(c<QComboBox>(w, "cbxGFi")->currentIndex(), -1);
    c<TSuperButton>(w, "Button1")->Click();
    EXPECT_EQ(c<QLineEdit>(w, "edHFmax")->text(), QStringLiteral("175"));
    c<TSuperButton>(w, "Button2")->Click();
    EXPECT_EQ(c<QLineEdit>(w, "edHFmax")->text(), QStringLiteral("177"));
    // The button's value is calculated with at once, as if typed: 177 x 0.8 = 141.6, shown as 142.
    EXPECT_EQ(c<QLabel>(w, "lbTHF")->text(), QString::number(TfmHFCalc::R(177 * 0.8f)));
    w.hide();

    auto f = patient(45, "W");
    TfmHFCalc wf;
    wf.SetPatient(f.get());
    wf.show();
    EXPECT_FALSE(c(wf, "cbxGFi")->isHidden());
}

TEST_F(HFCalcTest, LagerstroemListsExcludeEachOther) {
    auto p = patient(60, "W");
    TfmHFCalc w;
    w.SetPatient(p.get());
    c<QTabWidget>(w, "pcFormel")->setCurrentIndex(1);
    w.show();
    text(w, "edRP", "60");
    choose(w, "cbxLStrom1", 1);
    // Choosing in one list sets the other to -1. That reset is itself an index change and must not
    // clear the new choice in turn, which the result of 122 confirms.
    choose(w, "cbxLStrom2", 1);
    EXPECT_EQ(c<QComboBox>(w, "cbxLStrom1")->currentIndex(), -1);
    EXPECT_EQ(c<QLabel>(w, "lbTHF")->text(), QStringLiteral("122"));
    choose(w, "cbxLStrom1", 1);
    EXPECT_EQ(c<QComboBox>(w, "cbxLStrom2")->currentIndex(), -1);
    EXPECT_EQ(c<QLabel>(w, "lbTHF")->text(), QStringLiteral("132"));
}

TEST_F(HFCalcTest, SlopeThatIsNoNumberIsShownAndKeepsTheResults) {
    auto p = patient(50, "W");
    TfmHFCalc w;
    w.SetPatient(p.get());
    w.show();
    text(w, "edHFmax", "150");
    text(w, "edSteigung", "1,2");
    text(w, "edOff", "10");
    EXPECT_EQ(c<QLabel>(w, "lbAlarmHF")->text(), QStringLiteral("190"));
    // The message quotes the rejected text, and the last valid rate stays on display.
    text(w, "edSteigung", "1x");
    ASSERT_EQ(messages_.texts.size(), 1);
    EXPECT_TRUE(messages_.texts[0].contains(QStringLiteral("'1x'")));
    EXPECT_EQ(c<QLabel>(w, "lbAlarmHF")->text(), QStringLiteral("190"));
    // While the slope is unreadable, a new HFmax does not change the alarm either: it stays at
    // 190, although the former slope of 1.2 would now give 130.
    text(w, "edHFmax", "100");
    EXPECT_EQ(c<QLabel>(w, "lbAlarmHF")->text(), QStringLiteral("190"));
}

TEST_F(HFCalcTest, FirstStartWritesTheDefaultsAndEveryCloseStoresTheChoices) {
    {
        TfmHFCalc w;
        EXPECT_EQ(c<QTabWidget>(w, "pcFormel")->currentIndex(), 0);
        EXPECT_EQ(c<QComboBox>(w, "cbxKarvonen")->currentIndex(), -1);
        // Read while the first dialog is still open, so the defaults must have been written on
        // construction and not only on closing.
        Registry reg(RegRoot::LocalMachine);
        ASSERT_TRUE(reg.openKey(kKey, false));
        // One page index, seven list indices, the alarm offset and the alarm slope.
        EXPECT_EQ(reg.valueNames().size(), 10);
        EXPECT_EQ(reg.readInteger(QStringLiteral("PageIndex")), 0);
        for (const char* n : {"KarvonenIndex", "LagerstromIndex_I", "LagerstromIndex_II", "HottenrottIndex_I",
                              "HottenrottIndex_II", "HottenrottIndex_III", "ACSMIndex"})
            EXPECT_EQ(reg.readInteger(QLatin1String(n)), -1) << n;
        EXPECT_EQ(reg.readInteger(QStringLiteral("Alarmoffset")), 0);
        // The slope is stored as the eight raw bytes of a double, not as text, so the decimal
        // comma plays no part in the stored value.
        EXPECT_EQ(reg.valueType(QStringLiteral("Alarmsteigung")), RegType::Binary);
        EXPECT_EQ(reg.dataSize(QStringLiteral("Alarmsteigung")), 8);
        EXPECT_EQ(reg.readFloat(QStringLiteral("Alarmsteigung")), 0.0);
        // Shown with the Karvonen page and no choice: factor 0.8.
        w.show();
        text(w, "edHFmax", "100");
        EXPECT_EQ(c<QLabel>(w, "lbTHF")->text(), QStringLiteral("80"));
    }
    {
        // Cancelled: the choices are stored all the same.
        TfmHFCalc w;
        c<QTabWidget>(w, "pcFormel")->setCurrentIndex(2);
        choose(w, "cbxTZi", 1);
        choose(w, "cbxACSM", 2);
        text(w, "edOff", "12");
        text(w, "edSteigung", "0,85");
        // Queued before ShowModal because that call blocks; the timer fires inside the modal event
        // loop, when the dialog can be found as the active modal widget.
        QTimer::singleShot(0, [] {
            if (auto* m = QApplication::activeModalWidget())
                m->findChild<TSuperButton*>(QStringLiteral("bbtnCancel"))->Click();
        });
        EXPECT_EQ(w.ShowModal(), 2);
    }
    Registry reg(RegRoot::LocalMachine);
    ASSERT_TRUE(reg.openKey(kKey, false));
    EXPECT_EQ(reg.readInteger(QStringLiteral("PageIndex")), 2);
    EXPECT_EQ(reg.readInteger(QStringLiteral("HottenrottIndex_II")), 1);
    EXPECT_EQ(reg.readInteger(QStringLiteral("ACSMIndex")), 2);
    EXPECT_EQ(reg.readInteger(QStringLiteral("Alarmoffset")), 12);
    // The slope passes through single precision before it is stored as a double, so the stored
    // value is 0.85f widened and not 0.85.
    EXPECT_DOUBLE_EQ(reg.readFloat(QStringLiteral("Alarmsteigung")), double(0.85f));
    TfmHFCalc again;
    EXPECT_EQ(c<QTabWidget>(again, "pcFormel")->currentIndex(), 2);
    EXPECT_EQ(c<QComboBox>(again, "cbxTZi")->currentIndex(), 1);
    EXPECT_EQ(c<QLineEdit>(again, "edOff")->text(), QStringLiteral("12"));
    // The widened value shows again here, written with 15 significant digits and a decimal comma.
    EXPECT_EQ(c<QLineEdit>(again, "edSteigung")->text(), QStringLiteral("0,850000023841858"));
}

TEST_F(HFCalcTest, EnterTakesOverAndEscapeCancels) {
    // ShowModal returns 1 for taking over and 2 for cancelling, the same 2 as the cancel button
    // gives.
    for (auto [key, result] : {std::pair{Qt::Key_Return, 1}, std::pair{Qt::Key_Escape, 2}}) {
        TfmHFCalc w;
        // The init-capture is needed because key is a structured binding, which a lambda cannot
        // capture by plain name before C++20.
        QTimer::singleShot(0, [key = key] {
            QWidget* m = QApplication::activeModalWidget();
            ASSERT_TRUE(m);
            // The key goes to an input field rather than to the dialog, so the test also proves
            // that the field does not swallow Enter or Escape.
            QTest::keyClick(m->findChild<QLineEdit*>(QStringLiteral("edRP")), key);
        });
        EXPECT_EQ(w.ShowModal(), result);
    }
}

} // namespace
} // namespace orv::hfcalctest
