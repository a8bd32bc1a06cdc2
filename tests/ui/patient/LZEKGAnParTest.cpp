// The Holter analysis-parameter window: values and event sets in and out, the rules between its
// controls, the heart-rate clamp, the recording-start check on OK, the keys, and the database
// component's edit operation opening it.
#include <gtest/gtest.h>

#include <string_view>

#include "controls/MLCBRB.h"
#include "controls/SuperButtonKomp.h"
#include "db/extdb.h"
#include "holter/LZEKGEinstellungen.h"
#include "platform/DateTime.h"
#include "platform/GermanFormat.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "tests/support/ScopedConfigFolder.h"
#include "tests/ui/TickTestSupport.h"
#include "ui/patient/edfmLZEKGAnParNeu.h"
#include "ui/patient/ExtDBWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <initializer_list>

using namespace orv;

namespace lzekganpartest {
namespace {

// Turns plain ordinals into an event set, so a test can write {8, 15} instead of enum names. The
// result is a set: order and repeats in the list make no difference to it.
TEKGEreignisArten arten(std::initializer_list<int> kinds) {
    TEKGEreignisArten s;
    for (int k : kinds)
        s << _TEKGEreignisArt(k);
    return s;
}

// Reads a set back as numbers by probing 1 to 255 in turn, so the list comes out ascending.
// Expected lists compared with it must be written in ascending order too; kind 0 is not probed and
// would go unnoticed.
QList<int> liste(const TEKGEreignisArten& s) {
    QList<int> out;
    for (int k = 1; k <= 255; ++k)
        if (s.Contains(_TEKGEreignisArt(k)))
            out << k;
    return out;
}

// One call's worth of the first set operation.
struct Analyse {
    // The defaults form a call the window accepts as it stands: the rates lie within 30 to 230 and
    // the channels within the channel count. OK therefore closes at the first press, and a test
    // changes just the fields it is about.
    int kanaele = 3, anKanal = 1, refKanal = 2, tachySchlaege = 5, bradySchlaege = 4, tachyHF = 120,
        bradyHF = 40, vTachHF = 100, sTachHF = 130;
    double pause1 = 2.5, pause2 = 3.0, pause3 = 4.0;
    bool keineSVES = false;
    double vVorzeit = 20, sVorzeit = 25;
    bool beginnZeigen = false;
    // A start of 0 goes with beginnZeigen = false; tests that show the start group set both.
    TDateTime beginn = 0;
    bool hes = false, hesVerfuegbar = false;
};

// Output side of the same call. The numbers start at -1, which none of the tests passes in, so a
// field the window did not write is told apart from one it did: beginn stays -1 while the start
// group is hidden.
struct Gelesen {
    int kanaele = -1, anKanal = -1, refKanal = -1, tachySchlaege = -1, bradySchlaege = -1, tachyHF = -1,
        bradyHF = -1, vTachHF = -1, sTachHF = -1;
    double pause1 = -1, pause2 = -1, pause3 = -1;
    bool keineSVES = false;
    double vVorzeit = -1, sVorzeit = -1;
    bool beginnGezeigt = false;
    TDateTime beginn = -1;
    bool hes = false;
};

// Gives each test a fresh window plus short cuts for filling, reading and finding its controls.
// Tests that need a window built under other conditions make their own beside fm_.
class AnPar : public ::testing::Test {
protected:
    // The dialog factory is program-wide, not part of the window. Emptying it here keeps a test
    // that installs one from changing what later tests in the same process see.
    void TearDown() override { setLZEKGAnParDialogFactory({}); }

    // Passes the fields by position, all 19 of them. Many neighbours share a type, so a swapped
    // pair would still compile; note that the ventricular value comes before the SV one in both
    // vTachHF/sTachHF and vVorzeit/sVorzeit.
    void setze(const Analyse& a) {
        fm_.SetzeAnalyseParameter(a.kanaele, a.anKanal, a.refKanal, a.tachySchlaege, a.bradySchlaege,
                                  a.tachyHF, a.bradyHF, a.vTachHF, a.sTachHF, a.pause1, a.pause2, a.pause3,
                                  a.keineSVES, a.vVorzeit, a.sVorzeit, a.beginnZeigen, a.beginn, a.hes,
                                  a.hesVerfuegbar);
    }
    // Takes the start values by copy and hands them to the window as output arguments. What the
    // window leaves alone comes back as it went in, so a test can preset a field, such as hes or
    // beginn, and see whether it was overwritten.
    Gelesen lese(Gelesen g = {}) {
        fm_.LeseAnalyseParameter(g.kanaele, g.anKanal, g.refKanal, g.tachySchlaege, g.bradySchlaege,
                                 g.tachyHF, g.bradyHF, g.vTachHF, g.sTachHF, g.pause1, g.pause2, g.pause3,
                                 g.keineSVES, g.vVorzeit, g.sVorzeit, g.beginnGezeigt, g.beginn, g.hes);
        return g;
    }
    // These finders go by object name and type and give null when nothing matches. A renamed
    // control therefore shows up here at run time, not when compiling.
    QCheckBox* box(const char* name) { return fm_.findChild<QCheckBox*>(QLatin1String(name)); }
    NumberEdit* num(const char* name) { return fm_.findChild<NumberEdit*>(QLatin1String(name)); }
    TSuperButton* button(const char* name) { return fm_.findChild<TSuperButton*>(QLatin1String(name)); }
    QLabel* label(const char* name) { return fm_.findChild<QLabel*>(QLatin1String(name)); }
    // Types a text into an edit and leaves it for another one.
    void tippe(NumberEdit* e, const QString& text) {
        // Focus has to be real for leaving the field to count, so a test calls zeige() before it
        // types this way.
        e->setFocus();
        e->selectAll();
        // Clears the field by key first. With an empty text keyClicks sends nothing, and without
        // this step the old value would stay and the empty case would not be tested.
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, text);
        // Moving on to another edit is what sets off the range check of the field just left.
        num("cedVTach")->setFocus();
    }
    // Shows the window as the active one, so the focus moves between its edits.
    void zeige(TfmLZEKGAnParNeu& fm) {
        fm.show();
        fm.activateWindow();
        // A failed ASSERT leaves this helper, not the calling test, which goes on with its next
        // line.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&fm));
    }
    // Brings the page that holds the edit to the front.
    void seiteVon(QWidget* e) {
        // Climbs from the edit to the ancestor the tab widget knows as a page. indexOf gives -1
        // for everything nested deeper, so the loop stops at the page itself. An edit on a page at
        // the back cannot take the keyboard focus, which is why tests call this before typing.
        QWidget* seite = e;
        while (seite && fm_.pcAnalyse->indexOf(seite) < 0)
            seite = seite->parentWidget();
        fm_.pcAnalyse->setCurrentWidget(seite);
    }
    // Writes the texts straight into the two edits instead of going through a date value, so days
    // that do not exist, such as 31.02.2024, can be put in.
    void setzeBeginnTexte(const QString& datum, const QString& zeit) {
        fm_.dedBeginn->setText(datum);
        fm_.medBeginnUhrzeit->setText(zeit);
    }

    // Order matters: members are built from top to bottom, so the configuration folder and the
    // message recorder are in place before the window is constructed, and they outlive it on the
    // way out.
    test::ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    TfmLZEKGAnParNeu fm_;
};

TEST_F(AnPar, WindowCarriesItsCaptionsSizeAndPages) {
    EXPECT_EQ(fm_.windowTitle(), "Analyse-Einstellungen");
    EXPECT_EQ(fm_.size(), QSize(668, 417));
    auto* pc = fm_.findChild<QTabWidget*>("pcAnalyse");
    ASSERT_NE(pc, nullptr);
    ASSERT_EQ(pc->count(), 3);
    EXPECT_EQ(pc->tabText(0), "Analyse-Parameter");
    EXPECT_EQ(pc->widget(1)->objectName(), "tsEreignisse");
    EXPECT_EQ(pc->tabText(2), "Autom. Streifen");
    // The blanks around this caption are part of it and are compared exactly.
    EXPECT_EQ(button("bbtnAlle")->GetCaption(), " Alle wählen  ");
    EXPECT_EQ(button("bbtnOK")->GetCaption(), "&OK");
    EXPECT_EQ(button("bbtnCancel")->GetCaption(), "&Abbrechen");
    EXPECT_EQ(box("mcbxVFF")->text(), " Vorhofflimmern  / Vorhofflattern");
    // box() finds the control through its base class; the cast makes sure it is the multi-line
    // kind and not a plain check box.
    EXPECT_NE(qobject_cast<TMultiCheckBox*>(box("mcbxPatEvent")), nullptr);
    EXPECT_EQ(box("cbxVorgabe")->text(), "Vorgabe für neue Untersuchungen");
    EXPECT_EQ(fm_.findChild<QGroupBox*>("gbAufzBeginn")->title(), "Beginn der Aufzeichnung");
    // In a Qt mask 9 demands a digit and 0 permits one, so minutes and seconds may stay blank
    // while typing. OK refuses such a time later on.
    EXPECT_EQ(fm_.medBeginnUhrzeit->inputMask(), "90:00:00;_");
    bool glBez = false;
    // This label is looked for by its text among all labels, trailing blank included.
    for (QLabel* l : fm_.findChildren<QLabel*>())
        glBez = glBez || l->text() == "Maximale Anzahl mit gleicher Bezeichnung ";
    EXPECT_TRUE(glBez);
    // isHidden() is asked rather than isVisible(): the window has not been shown, so isVisible()
    // would be false for every box, while isHidden() tells which ones were hidden on purpose.
    for (const char* hidden :
         {"cbxSchrittmacher", "mcbxVVFF", "mcbxVFF", "cbxRRIrreg", "cbxFrueheVES", "cbxRonT"})
        EXPECT_TRUE(box(hidden)->isHidden()) << hidden;
    EXPECT_TRUE(fm_.findChild<QGroupBox*>("rgAnalyseArt")->isHidden());
    EXPECT_EQ(num("cedPause1Dauer")->text(), "2,5");
    EXPECT_FALSE(num("cedKanalAnzahl")->isEnabled());
}

// Each set goes in, OK is pressed and the set is read back.
TEST_F(AnPar, EventSetsPassThroughTheWindow) {
    // One row per rule. "ein" goes into the window and "aus" is expected back, in ascending order
    // as liste() gives it. In the first row 8 comes back as 7, 8 and 9, because one box stands for
    // all three pause kinds.
    struct Fall {
        const char* name;
        QList<int> ein;
        bool keineSVES;
        bool hes;
        QList<int> aus;
        const char* angehakt; // a box the set ticks
    } faelle[] = {
        {"only 8 ticks the pauses", {8}, false, false, {7, 8, 9}, "cbxPause"},
        {"longest runs", {14, 19}, false, false, {14, 19}, "cbxSTachLMax"},
        {"fastest runs", {13, 18}, false, false, {13, 18}, "cbxVTachHFMax"},
        {"no SV evaluation drops 10 to 14", {10, 11, 12, 13, 14, 15}, true, false, {15}, "cbxVES"},
        {"SV evaluation keeps them", {10, 11, 12, 13, 14}, false, false, {10, 11, 12, 13, 14}, "cbxSVESPaar"},
        {"23 and 24 dropped under Standard", {1, 23, 24}, false, false, {1}, "cbxRRMin"},
        {"23 and 24 kept under HES", {1, 23, 24}, false, true, {1, 23, 24}, "mcbxVVFF"},
        {"pacemaker and patient events", {96, 97}, false, false, {96, 97}, "cbxSchrittmacher"},
        {"kinds without a box are dropped", {2, 25, 98, 255}, false, false, {2}, "cbxRRMax"},
        {"empty set", {}, false, false, {}, nullptr},
    };
    // Each row gets a new window, so neither ticks nor the result of an earlier OK carry over.
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        TfmLZEKGAnParNeu fm;
        Analyse a;
        a.keineSVES = f.keineSVES;
        a.hes = f.hes;
        // HES is offered in every row; the choice between Standard and HES then rests on the row's
        // own flag.
        a.hesVerfuegbar = true;
        fm.SetzeAnalyseParameter(a.kanaele, a.anKanal, a.refKanal, a.tachySchlaege, a.bradySchlaege,
                                 a.tachyHF, a.bradyHF, a.vTachHF, a.sTachHF, a.pause1, a.pause2, a.pause3,
                                 a.keineSVES, a.vVorzeit, a.sVorzeit, a.beginnZeigen, a.beginn, a.hes,
                                 a.hesVerfuegbar);
        TEKGEreignisArten ein;
        for (int k : f.ein)
            ein << _TEKGEreignisArt(k);
        // The set goes in after the analysis values, so the row's SV and HES flags are already in
        // force when it arrives.
        fm.SetzeStreifenAuswahl(ein);
        if (f.angehakt) {
            EXPECT_TRUE(fm.findChild<QCheckBox*>(QLatin1String(f.angehakt))->isChecked());
        }
        fm.show();
        fm.bbtnOK->Click();
        ASSERT_EQ(fm.result(), TfmLZEKGAnParNeu::mrOk);
        // Starts from a set holding 3, which no row expects. If reading added to the caller's set
        // instead of replacing it, the 3 would show up in the comparison.
        TEKGEreignisArten aus = arten({3});
        fm.LeseStreifenAuswahl(aus);
        EXPECT_EQ(liste(aus), f.aus);
    }
    // Checked once for all rows: none of the ten sets makes the window raise a message.
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(AnPar, AllAndNoneButtons) {
    setze({});
    button("bbtnAlle")->Click();
    TEKGEreignisArten aus;
    fm_.LeseStreifenAuswahl(aus);
    QList<int> alle;
    // With the default values HES is not offered, so 23 and 24 are missing from what "all" gives:
    // 1 to 22, then 96 and 97, 24 kinds together.
    for (int k = 1; k <= 22; ++k)
        alle << k;
    alle << 96 << 97;
    EXPECT_EQ(liste(aus), alle);
    // This box is hidden in the window, yet the button ticks it as well.
    EXPECT_TRUE(box("cbxSchrittmacher")->isChecked());

    button("bbtnKeine")->Click();
    // "aus" still holds the full set from the first read, so an empty result also shows that
    // reading clears what was there.
    fm_.LeseStreifenAuswahl(aus);
    EXPECT_TRUE(liste(aus).isEmpty());

    // Without SV evaluation the five SV boxes stay unticked.
    Analyse a;
    a.keineSVES = true;
    setze(a);
    button("bbtnAlle")->Click();
    fm_.LeseStreifenAuswahl(aus);
    // Takes the five SV kinds out of the expected list, which leaves 19 of the 24.
    for (int k : {10, 11, 12, 13, 14})
        alle.removeOne(k);
    EXPECT_EQ(liste(aus), alle);
    EXPECT_FALSE(box("cbxSVES")->isChecked());
}

TEST_F(AnPar, NoSVEvaluationDisablesTheSVGroupAndGreysItsLabels) {
    setze({});
    // All five SV boxes are ticked first; otherwise the check that they lose their ticks would
    // pass without anything having happened.
    fm_.SetzeStreifenAuswahl(arten({10, 11, 12, 13, 14}));
    auto* gbSV = fm_.findChild<QGroupBox*>("gbSV");
    const char* labels[] = {"lbSE", "lbSP", "lbSS", "lbSTL", "lbSTS"};
    EXPECT_TRUE(gbSV->isEnabled());
    EXPECT_EQ(label("lbSTL")->text(), "Längste SVES-Tach.");

    // click() acts like the user and sends the clicked signal, which setChecked() would not do.
    box("cbKeineSVESAusw")->click();
    EXPECT_FALSE(gbSV->isEnabled());
    for (const char* name : {"cbxSVES", "cbxSVESPaar", "cbxSVTach", "cbxSTachLMax", "cbxSTachHFMax"}) {
        EXPECT_FALSE(box(name)->isChecked()) << name;
        EXPECT_FALSE(box(name)->isEnabled()) << name;
    }
    // 13684944 is 208 * 65536 + 208 * 256 + 208, the same amount of red, green and blue, so the
    // comparison does not depend on the byte order of the colour value.
    for (const char* name : labels)
        EXPECT_EQ(tcolorFromColor(label(name)->palette().color(QPalette::WindowText)), 13684944u) << name;

    // The second click has to undo the lock completely: group, box and label colour.
    box("cbKeineSVESAusw")->click();
    EXPECT_TRUE(gbSV->isEnabled());
    EXPECT_TRUE(box("cbxSVES")->isEnabled());
    for (const char* name : labels)
        EXPECT_EQ(tcolorFromColor(label(name)->palette().color(QPalette::WindowText)), clWhite) << name;
}

TEST_F(AnPar, AnalysisValuesAndStripLimitsPassThroughUnchanged) {
    Analyse a;
    a.kanaele = 3;
    // Channels count from 1 and combo box entries from 0, so channel 3 must select index 2 and
    // channel 1 index 0.
    a.anKanal = 3;
    a.refKanal = 1;
    a.tachySchlaege = 8;
    a.bradySchlaege = 6;
    a.tachyHF = 1234; // shown with a thousands separator
    a.bradyHF = 45;
    a.vTachHF = 110;
    a.sTachHF = 140;
    a.pause1 = 2.5;
    a.pause2 = 0.1;
    a.pause3 = 10.0;
    a.keineSVES = true;
    // Both percentages carry a fraction the edits do not show. 25.5 appears as "26" and 12.25 as
    // "12", yet 25.5 and 12.25 must come back: the edit keeps the value it was given and does not
    // read it from its text.
    a.vVorzeit = 25.5;
    a.sVorzeit = 12.25;
    setze(a);
    // Six different numbers, so a limit that ended up in another one's field would be noticed on
    // reading.
    fm_.SetzeStreifenGrenzen(50, 10, 5, 2, 3, 15);
    EXPECT_EQ(fm_.findChild<QComboBox*>("cbxAnKanal")->currentIndex(), 2);
    EXPECT_EQ(fm_.findChild<QComboBox*>("cbxRefKanal")->currentIndex(), 0);
    EXPECT_EQ(num("cedTachyKardie")->text(), "1.234");
    EXPECT_EQ(num("cedPause2Dauer")->text(), "0,1");
    EXPECT_EQ(num("cedPause3Dauer")->text(), "10,0");
    EXPECT_EQ(num("cedVVorzeitProzent")->text(), "26");
    EXPECT_EQ(num("cedSVorzeitProzent")->text(), "12");

    Gelesen g = lese();
    EXPECT_EQ(g.kanaele, 3);
    EXPECT_EQ(g.anKanal, 3);
    EXPECT_EQ(g.refKanal, 1);
    EXPECT_EQ(g.tachySchlaege, 8);
    EXPECT_EQ(g.bradySchlaege, 6);
    EXPECT_EQ(g.tachyHF, 1234);
    EXPECT_EQ(g.bradyHF, 45);
    EXPECT_EQ(g.vTachHF, 110);
    EXPECT_EQ(g.sTachHF, 140);
    // The pauses are shown with one decimal and must return as the doubles passed in.
    EXPECT_DOUBLE_EQ(g.pause1, 2.5);
    EXPECT_DOUBLE_EQ(g.pause2, 0.1);
    EXPECT_DOUBLE_EQ(g.pause3, 10.0);
    EXPECT_TRUE(g.keineSVES);
    EXPECT_DOUBLE_EQ(g.vVorzeit, 25.5);
    EXPECT_DOUBLE_EQ(g.sVorzeit, 12.25);
    EXPECT_FALSE(g.beginnGezeigt);
    EXPECT_EQ(g.beginn, -1); // not written while the group is hidden
    int w[6] = {};
    fm_.LeseStreifenGrenzen(w[0], w[1], w[2], w[3], w[4], w[5]);
    EXPECT_EQ(QList<int>(std::begin(w), std::end(w)), QList<int>({50, 10, 5, 2, 3, 15}));
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(AnPar, NumberEditsShowTheirDisplayFormatAndAcceptNumbersOnly) {
    // Covers grouping and rounding. Halves go away from zero: -1234.5 gives "-1.235" and 1234.25
    // gives "1.234,3". Rounding comes before grouping, so 999.96 gains a digit and a separator as
    // "1.000,0", and -0.04 loses its minus sign once it rounds to zero.
    struct Fall {
        double wert;
        NumberEdit::Format format;
        const char* text;
    } faelle[] = {
        {1234, NumberEdit::Whole, "1.234"},          {-1234.5, NumberEdit::Whole, "-1.235"},
        {1234567, NumberEdit::Whole, "1.234.567"},   {0, NumberEdit::Whole, "0"},
        {2.5, NumberEdit::OneDecimal, "2,5"},        {1234.25, NumberEdit::OneDecimal, "1.234,3"},
        {-0.04, NumberEdit::OneDecimal, "0,0"},      {-12.25, NumberEdit::OneDecimal, "-12,3"},
        {999.96, NumberEdit::OneDecimal, "1.000,0"},
    };
    for (const Fall& f : faelle)
        EXPECT_EQ(NumberEdit::formatted(f.wert, f.format), QLatin1String(f.text)) << f.wert;

    zeige(fm_);
    // Typed fractions are cut toward zero when read as whole numbers; letters and signs are not taken;
    // a count of beats is held to 1 .. 999.
    struct Getippt {
        // The sign of "-3,7" is not taken, leaving 3,7, which is cut to 3. "7.5" gives 7, so the
        // dot works as a decimal mark; dropped, it would have given 75. An empty field and 0 both
        // end at the lower bound 1.
        const char* text;
        int ganz;
    } getippt[] = {{"12,9", 12}, {"-3,7", 3}, {"7.5", 7}, {"4x2", 42}, {"", 1}, {"0", 1}, {"5000", 999}};
    for (const Getippt& t : getippt) {
        tippe(num("cedTachySchlaege"), QLatin1String(t.text));
        Gelesen g = lese();
        EXPECT_EQ(g.tachySchlaege, t.ganz) << t.text;
    }
    // The text is rounded for display, the value is not: 1,25 is shown as "1,3" and read as 1.25.
    tippe(num("cedPause1Dauer"), "1,25");
    EXPECT_EQ(num("cedPause1Dauer")->text(), "1,3");
    EXPECT_DOUBLE_EQ(lese().pause1, 1.25);
}

// Every field the user types into is held to its range when left and when read, "-5" included; values
// the caller sets pass through unchanged.
TEST_F(AnPar, EveryFieldIsHeldToItsRange) {
    setze({});
    zeige(fm_);
    // With both plausibility limits at 0 the two rate fields fall back on their own range, so
    // typing 0 gives 1 here and not 30.
    fm_.nUntereHFGrenze = 0;
    fm_.nObereHFGrenze = 0;
    // "gezeigt" is the text after leaving the field, in its display format. A typed "-5" becomes
    // "5" because the sign is not accepted and the remaining digit lies inside the range, not
    // because a bound was applied; "99999" becomes "9.999" through the upper bound.
    struct Fall {
        const char* feld;
        const char* getippt;
        const char* gezeigt;
    } faelle[] = {
        {"cedTachySchlaege", "-5", "5"},
        {"cedBradySchlaege", "0", "1"},
        {"cedTachyKardie", "0", "1"},
        {"cedBradyKardie", "-5", "5"},
        {"cedVTach", "999", "300"},
        {"cedSTach", "0", "1"},
        {"cedPause1Dauer", "0", "0,1"},
        {"cedPause2Dauer", "-5", "5,0"},
        {"cedPause3Dauer", "99", "60,0"},
        {"cedSVorzeitProzent", "150", "100"},
        {"cedVVorzeitProzent", "-5", "5"},
        {"cedMaxAnzahlStreifen", "-5", "5"},
        {"cedMaxAnzahlSTStreifen", "99999", "9.999"},
        {"cedMaxAnzahlProIntervall", "-1", "1"},
        {"cedMaxAnzahlGlBezProIntervall", "12", "12"},
        {"cedMaxAnzahlGlBez", "-0", "0"},
        {"cedMinAbstandGlBez", "5000", "1.440"},
    };
    for (const Fall& f : faelle) {
        NumberEdit* e = num(f.feld);
        seiteVon(e);
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, QLatin1String(f.getippt));
        // Drops the focus instead of moving it to cedVTach as tippe() does, because cedVTach is
        // itself one of the rows and other rows lie on a different page.
        e->clearFocus();
        EXPECT_EQ(e->text(), QLatin1String(f.gezeigt)) << f.feld << " " << f.getippt;
    }
    // The last rows left another page in front; cedSTach needs its own page there to take the
    // focus.
    fm_.pcAnalyse->setCurrentIndex(0);
    // A typed value is held also when read without leaving the field.
    NumberEdit* e = num("cedSTach");
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, QStringLiteral("777"));
    // The field still has the focus, so the bound of 300 must have been applied by the reading
    // itself.
    EXPECT_EQ(lese().sTachHF, 300);

    Analyse a;
    // 0 and 400 lie outside what a user may enter, 1 to 999 beats and 1 to 300 per minute. Coming
    // from the caller and not touched, they are returned as they are.
    a.tachySchlaege = 0;
    a.vTachHF = 400;
    setze(a);
    Gelesen g = lese();
    EXPECT_EQ(g.tachySchlaege, 0);
    EXPECT_EQ(g.vTachHF, 400);
}

TEST_F(AnPar, HESNotOfferedFixesStandardAndLeavesTheCallersFlag) {
    Analyse a;
    // The caller asks for HES although it is not available. The window must fall back to Standard,
    // kind 0, without reporting that back as a choice of the user.
    a.hes = true;
    a.hesVerfuegbar = false;
    setze(a);
    fm_.show();
    auto* rg = fm_.findChild<QGroupBox*>("rgAnalyseArt");
    EXPECT_EQ(fm_.AnalyseArt(), 0);
    EXPECT_FALSE(rg->isEnabled());
    EXPECT_FALSE(box("mcbxVVFF")->isEnabled());
    fm_.bbtnOK->Click();
    ASSERT_EQ(fm_.result(), TfmLZEKGAnParNeu::mrOk);
    // Both start values are needed: a window that wrote false would pass with false alone. The
    // flag must come back as it was handed in.
    for (bool vorher : {true, false}) {
        Gelesen g;
        g.hes = vorher;
        EXPECT_EQ(lese(g).hes, vorher);
    }
}

TEST_F(AnPar, HESOfferedIsChosenAndRead) {
    Analyse a;
    a.hesVerfuegbar = true;
    setze(a);
    fm_.show();
    auto* gbAuswertung = fm_.findChild<QGroupBox*>("gbAuswertung");
    EXPECT_TRUE(fm_.findChild<QGroupBox*>("rgAnalyseArt")->isEnabled());
    EXPECT_TRUE(gbAuswertung->isEnabled());
    // The number in the button's name is the kind AnalyseArt() then returns: _0 for Standard, _1
    // for HES.
    fm_.findChild<QRadioButton*>("rgAnalyseArt_1")->click();
    EXPECT_EQ(fm_.AnalyseArt(), 1);
    // Under HES the evaluation group and the channel choice are locked, while the two fibrillation
    // boxes open up. This is the counterpart of kinds 23 and 24 being kept under HES in the event
    // set test.
    EXPECT_FALSE(gbAuswertung->isEnabled());
    EXPECT_FALSE(fm_.findChild<QComboBox*>("cbxAnKanal")->isEnabled());
    EXPECT_TRUE(box("mcbxVVFF")->isEnabled());
    EXPECT_TRUE(box("mcbxVFF")->isEnabled());
    EXPECT_FALSE(num("cedKanalAnzahl")->isEnabled());
    EXPECT_TRUE(lese().hes);
    fm_.findChild<QRadioButton*>("rgAnalyseArt_0")->click();
    EXPECT_TRUE(gbAuswertung->isEnabled());
    EXPECT_FALSE(box("mcbxVVFF")->isEnabled());
    // Presets true so that the false read afterwards must have been written by the window. With
    // HES offered the flag is written, unlike in the test above.
    Gelesen g;
    g.hes = true;
    EXPECT_FALSE(lese(g).hes);
}

TEST_F(AnPar, HeartRatesAreHeldInThePlausibleRangeOnLeavingTheField) {
    setze({});
    zeige(fm_);
    // These are the limits in force when the settings hold none: 30 and 230.
    EXPECT_EQ(fm_.nUntereHFGrenze, 30);
    EXPECT_EQ(fm_.nObereHFGrenze, 230);
    // In the last row "230,9" counts as 230 for the check, so nothing is corrected, but its text
    // is still rounded for display and shows "231".
    struct Fall {
        const char* feld;
        const char* getippt;
        const char* gezeigt;
    } faelle[] = {
        {"cedTachyKardie", "300", "230"}, {"cedTachyKardie", "20", "30"}, {"cedTachyKardie", "150", "150"},
        {"cedBradyKardie", "300", "230"}, {"cedBradyKardie", "20", "30"}, {"cedBradyKardie", "230,9", "231"},
    };
    for (const Fall& f : faelle) {
        tippe(num(f.feld), QLatin1String(f.getippt));
        EXPECT_EQ(num(f.feld)->text(), QLatin1String(f.gezeigt)) << f.feld << " " << f.getippt;
    }
    // 230.9 is 230 as a whole number: inside the range, kept and read back whole.
    EXPECT_EQ(lese().bradyHF, 230);

    // A limit of 0 leaves its side free.
    fm_.nObereHFGrenze = 0;
    tippe(num("cedTachyKardie"), "300");
    EXPECT_EQ(num("cedTachyKardie")->text(), "300");
    tippe(num("cedTachyKardie"), "20");
    EXPECT_EQ(num("cedTachyKardie")->text(), "30");
    fm_.nUntereHFGrenze = 0;
    tippe(num("cedTachyKardie"), "20");
    EXPECT_EQ(num("cedTachyKardie")->text(), "20");
}

TEST_F(AnPar, ClampLimitsComeFromTheHolterSettings) {
    // An unusable limit can take the other one with it: a minimum of 0 is replaced by 30 and the
    // maximum of 200 stays, but with a maximum of 0 the minimum of 40 is given up too and the pair
    // becomes 30 and 230.
    struct Fall {
        int min;
        int max;
        int erwMin;
        int erwMax;
    } faelle[] = {
        {40, 200, 40, 200},
        // The Holter record takes unusable limits (0 among them) as its defaults.
        {0, 200, 30, 200},
        {40, 0, 30, 230},
    };
    for (const Fall& f : faelle) {
        // The values are written before the window of this round is made. The fixture's fm_ was
        // built earlier, so a new window is needed to see them.
        Registry reg;
        ASSERT_TRUE(reg.openKey(lzekg_keys::kBasis, true));
        reg.writeInteger("nPlsbMinHF", f.min);
        reg.writeInteger("nPlsbMaxHF", f.max);
        TfmLZEKGAnParNeu fm;
        zeige(fm);
        EXPECT_EQ(fm.nUntereHFGrenze, f.erwMin) << f.min << "/" << f.max;
        EXPECT_EQ(fm.nObereHFGrenze, f.erwMax) << f.min << "/" << f.max;
        auto* tachy = fm.findChild<NumberEdit*>("cedTachyKardie");
        tachy->setFocus();
        tachy->selectAll();
        QTest::keyClicks(tachy, "300");
        fm.findChild<NumberEdit*>("cedVTach")->setFocus();
        // The limit has to act, not just be stored: 300 typed ends at 200 in the first two rows
        // and at 230 in the third.
        EXPECT_EQ(tachy->wholeValue(), f.erwMax);
    }
}

// The rate typed is clamped by the first Enter, which keeps the window open and says so; the second
// takes the clamped rate over.
TEST_F(AnPar, EnterInARateFieldPressesOKWithTheRateClamped) {
    setze({});
    zeige(fm_);
    QLabel* hinweis = label("lbBereichKorrigiert");
    ASSERT_NE(hinweis, nullptr);
    for (const char* feld : {"cedTachyKardie", "cedBradyKardie"}) {
        NumberEdit* e = num(feld);
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, "300");
        // Resets the result so that a value found later must come from the key press in this
        // round.
        fm_.setResult(0);
        QTest::keyClick(e, Qt::Key_Return);
        EXPECT_EQ(fm_.result(), 0) << feld;
        EXPECT_TRUE(fm_.isVisible()) << feld;
        EXPECT_EQ(e->text(), "230") << feld;
        EXPECT_TRUE(hinweis->isVisible()) << feld;
        // The rate is now 230 and inside the range, so this Enter has nothing to correct and may
        // close the window.
        QTest::keyClick(e, Qt::Key_Return);
        EXPECT_EQ(fm_.result(), TfmLZEKGAnParNeu::mrOk) << feld;
        // OK has closed the window; the second field needs it open again.
        fm_.show();
    }
    Gelesen g = lese();
    EXPECT_EQ(g.tachyHF, 230);
    EXPECT_EQ(g.bradyHF, 230);
}

// A value put into its range is never changed without a word: leaving the field, and OK with the field
// still being typed in, say in the window which field got which value instead of the one typed; a value
// inside the range says nothing.
TEST_F(AnPar, AValuePutIntoItsRangeIsSaidInTheWindow) {
    Analyse a;
    a.tachyHF = 0; // passed by the host outside the plausible range
    setze(a);
    zeige(fm_);
    QLabel* hinweis = label("lbBereichKorrigiert");
    ASSERT_NE(hinweis, nullptr);
    // Passing in a value outside the range is no correction: the 0 is shown unchanged and nothing
    // is said until the user leaves the field or presses OK.
    EXPECT_FALSE(hinweis->isVisible());
    EXPECT_EQ(num("cedTachyKardie")->text(), "0");
    // The sentence gives the typed value, the new one and the allowed range in the field's own
    // display format, hence "0,0 auf 0,1" for a pause and "5.000 auf 1.440" for a distance. For
    // the two rates the range named is the plausible one, 30 to 230.
    struct Fall {
        const char* feld;
        const char* getippt;
        const char* gesagt; // empty: nothing said
    } faelle[] = {
        {"cedPause1Dauer", "0", "Pausendauer (1): 0,0 auf 0,1 gesetzt (erlaubt 0,1 bis 60,0)"},
        {"cedBradySchlaege", "0", "Bradykardie-Schläge: 0 auf 1 gesetzt (erlaubt 1 bis 999)"},
        {"cedSTach", "450", "SV-Tachykardie: 450 auf 300 gesetzt (erlaubt 1 bis 300)"},
        {"cedBradyKardie", "0", "Bradykardie-HF: 0 auf 30 gesetzt (erlaubt 30 bis 230)"},
        {"cedTachyKardie", "250", "Tachykardie-HF: 250 auf 230 gesetzt (erlaubt 30 bis 230)"},
        {"cedMinAbstandGlBez", "5000", "Minimal-Abstand: 5.000 auf 1.440 gesetzt (erlaubt 0 bis 1.440)"},
        {"cedVTach", "120", ""},
    };
    for (const Fall& f : faelle) {
        NumberEdit* e = num(f.feld);
        seiteVon(e);
        // Hides and empties the label before each row, so a sentence left from the row before
        // cannot pass for a new one.
        hinweis->hide();
        hinweis->clear();
        tippe(e, QLatin1String(f.getippt));
        // This edit lies on another page than cedVTach. The focus change at the end of tippe()
        // goes to an edit that is not showing, so the field is left explicitly here.
        if (e->objectName() == QLatin1String("cedMinAbstandGlBez"))
            e->clearFocus();
        // The first character tells whether a sentence is expected; an empty text means the label
        // must stay hidden.
        EXPECT_EQ(hinweis->isVisible(), *f.gesagt != 0) << f.feld;
        EXPECT_EQ(hinweis->text(), QString::fromUtf8(f.gesagt)) << f.feld;
    }

    // The host's rate outside the plausible range, untouched until OK: the first OK puts it into the
    // range and says so instead of closing.
    fm_.pcAnalyse->setCurrentIndex(0);
    // The loop above typed into this field, so the host's 0 is put in again before the OK path is
    // tried.
    a.tachyHF = 0;
    setze(a);
    hinweis->hide();
    fm_.setResult(0);
    fm_.bbtnOK->Click();
    EXPECT_EQ(fm_.result(), 0);
    EXPECT_TRUE(hinweis->isVisible());
    EXPECT_EQ(hinweis->text(), QString::fromUtf8("Tachykardie-HF: 0 auf 30 gesetzt (erlaubt 30 bis 230)"));
    fm_.bbtnOK->Click();
    EXPECT_EQ(fm_.result(), TfmLZEKGAnParNeu::mrOk);
    // The corrected rate is what the caller gets, not the 0 it passed in.
    EXPECT_EQ(lese().tachyHF, 30);
}

// Every box of the window, the multi-line ones included, shows its tick plainly.
TEST_F(AnPar, TicksStandOut) {
    // The look first, as the program sets it before any window is made.
    test::ProgramLook look;
    // A window of its own is needed: fm_ was built with the fixture, before the look was set.
    TfmLZEKGAnParNeu fm;
    // The same values as the defaults of Analyse, written out because setze() fills fm_.
    fm.SetzeAnalyseParameter(3, 1, 2, 5, 4, 120, 40, 100, 130, 2.5, 3, 4, false, 20, 25, false, 0, false,
                             false);
    // The helper returns the boxes whose tick does not stand out, so the expected list is empty.
    EXPECT_EQ(test::unseenTicks(fm), QStringList());
}

TEST_F(AnPar, EnterAnywherePressesOKAndEscapeCancels) {
    setze({});
    fm_.show();
    // Key_Enter is the one on the number pad; the rate field tests use Key_Return, the main one.
    // Here it is sent to a combo box to show that OK does not depend on an edit having the focus.
    QTest::keyClick(fm_.findChild<QComboBox*>("cbxAnKanal"), Qt::Key_Enter);
    EXPECT_EQ(fm_.result(), TfmLZEKGAnParNeu::mrOk);
    fm_.show();
    // The edit lies on a page that is not in front; Escape must cancel from there as well.
    QTest::keyClick(num("cedMinAbstandGlBez"), Qt::Key_Escape);
    EXPECT_EQ(fm_.result(), TfmLZEKGAnParNeu::mrCancel);
    fm_.show();
    fm_.bbtnCancel->Click();
    EXPECT_EQ(fm_.result(), TfmLZEKGAnParNeu::mrCancel);
}

TEST_F(AnPar, OKChecksTheRecordingStart) {
    const QDate heute = QDate::currentDate();
    // The start typed in the first row, as the value expected back from reading.
    const TDateTime vergangen = toTDateTime(QDate(2024, 3, 1), QTime(8, 15, 30));
    // A start is accepted when date and complete time can be read and do not lie ahead. "12:30"
    // fails because the seconds are missing, and "31.02.2024" and "25:00:00" because no such day
    // or hour exists.
    struct Fall {
        const char* name;
        QString datum;
        QString zeit;
        bool ok;
    } faelle[] = {
        {"past start", "01.03.2024", "08:15:30", true},
        {"today 23:59:59 lies ahead", de::formatDate(heute), "23:59:59", false},
        {"hours and minutes only", "01.03.2024", "12:30", false},
        {"no such day", "31.02.2024", "08:15:30", false},
        {"empty date", "", "08:15:30", false},
        {"no such hour", "01.03.2024", "25:00:00", false},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // The row relies on 23:59:59 today being in the future; in the last two seconds of the day
        // it is left out.
        if (!f.ok && QTime::currentTime() >= QTime(23, 59, 58) && f.zeit == "23:59:59")
            continue; // the start would no longer lie ahead
        // The recorder belongs to the fixture and lives through all rows, so the count starts
        // afresh for each one.
        boxes_.clear();
        TfmLZEKGAnParNeu fm;
        Analyse a;
        a.beginnZeigen = true;
        // A start that differs from the one in every row, so the value read after OK must come
        // from the edited texts and not from the one passed in.
        a.beginn = toTDateTime(QDate(2023, 5, 6), QTime(7, 0));
        fm.SetzeAnalyseParameter(a.kanaele, a.anKanal, a.refKanal, a.tachySchlaege, a.bradySchlaege,
                                 a.tachyHF, a.bradyHF, a.vTachHF, a.sTachHF, a.pause1, a.pause2, a.pause3,
                                 a.keineSVES, a.vVorzeit, a.sVorzeit, a.beginnZeigen, a.beginn, a.hes,
                                 a.hesVerfuegbar);
        EXPECT_EQ(fm.dedBeginn->text(), "06.05.2023");
        EXPECT_EQ(fm.medBeginnUhrzeit->text(), "07:00:00");
        fm.show();
        fm.dedBeginn->setText(f.datum);
        fm.medBeginnUhrzeit->setText(f.zeit);
        fm.bbtnOK->Click();
        if (f.ok) {
            EXPECT_EQ(fm.result(), TfmLZEKGAnParNeu::mrOk);
            EXPECT_EQ(boxes_.count(), 0);
            // i, d and b serve as throwaway targets for outputs this test does not look at; the
            // same variable may be passed several times since none of them is read. The shown flag
            // and the start have variables of their own.
            int i = 0;
            double d = 0;
            bool b = false, gezeigt = false;
            TDateTime beginn = 0;
            fm.LeseAnalyseParameter(i, i, i, i, i, i, i, i, i, d, d, d, b, d, d, gezeigt, beginn, b);
            EXPECT_TRUE(gezeigt);
            EXPECT_DOUBLE_EQ(beginn, vergangen);
        } else {
            // A refused start keeps the window open with no result and raises one message. The
            // count is asserted before last() is used, which needs an entry to return.
            EXPECT_TRUE(fm.isVisible());
            EXPECT_EQ(fm.result(), 0);
            ASSERT_EQ(boxes_.count(), 1);
            EXPECT_EQ(boxes_.last().text,
                      "Bitte überprüfen Sie Datum und Uhrzeit des Beginns der Aufzeichnung!");
            EXPECT_EQ(boxes_.last().caption, "Hinweis");
        }
    }
}

TEST_F(AnPar, HiddenStartGroupClosesAtOnce) {
    setze({});
    fm_.show();
    // The date does not exist, but with the start group hidden OK must not check it, so no message
    // may come up and the window closes.
    fm_.dedBeginn->setText("31.02.2024");
    fm_.bbtnOK->Click();
    EXPECT_EQ(fm_.result(), TfmLZEKGAnParNeu::mrOk);
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(AnPar, UnreadableStartOnReadingKeepsTheStartAndStillReadsTheKind) {
    Analyse a;
    a.beginnZeigen = true;
    a.beginn = toTDateTime(QDate(2023, 5, 6), QTime(7, 0));
    a.hesVerfuegbar = true;
    a.hes = true;
    setze(a);
    // Comes after setze(), which fills the same two edits with the start passed in.
    setzeBeginnTexte("31.02.2024", "07:00:00");
    Gelesen vorher;
    // 123 is neither the start passed in nor a reading of the texts, so finding it again shows
    // that the failed conversion left the caller's value alone.
    vorher.beginn = 123;
    Gelesen g = lese(vorher);
    EXPECT_TRUE(g.beginnGezeigt);
    EXPECT_EQ(g.beginn, 123);
    // The kind is the last output of the call. Reading it correctly shows that the unreadable
    // start does not cut the rest short.
    EXPECT_TRUE(g.hes);
    // No OK was pressed, so this message comes from the reading itself. Its caption is "Fehler"
    // and it quotes the date, unlike the "Hinweis" of the check on OK.
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().caption, "Fehler");
    EXPECT_TRUE(boxes_.last().text.contains("31.02.2024"));
}

TEST_F(AnPar, AIVROptionRenamesTheLongestVentricularRun) {
    fm_.show();
    EXPECT_EQ(box("cbxVTachLenMax")->text(), "Längste V-Tach");
    // A second window, so the option can be set before it is shown while fm_ keeps the usual name
    // for comparison.
    TfmLZEKGAnParNeu aivr;
    aivr.SetbAIVR(true);
    aivr.show();
    EXPECT_EQ(aivr.findChild<QCheckBox*>("cbxVTachLenMax")->text(), "AIVR");
}

TEST_F(AnPar, DefaultBoxShownOrHidden) {
    // The box counts as ticked when it is both set and shown; in the third row a set default is
    // dropped because the box is hidden.
    struct Fall {
        bool gesetzt;
        bool sichtbar;
        bool angehakt;
    } faelle[] = {{true, true, true}, {false, true, false}, {true, false, false}, {false, false, false}};
    for (const Fall& f : faelle) {
        fm_.SetzeVorgabe(f.gesetzt, f.sichtbar);
        EXPECT_EQ(fm_.cbxVorgabe->isHidden(), !f.sichtbar);
        EXPECT_EQ(fm_.cbxVorgabe->isChecked(), f.angehakt);
        EXPECT_EQ(fm_.LeseVorgabe(), f.angehakt);
    }
    // Ticked by hand while hidden it still does not count.
    fm_.cbxVorgabe->setChecked(true);
    EXPECT_FALSE(fm_.LeseVorgabe());
}

// The database component's edit operation opens the window through the installed factory and, with
// the default box ticked, stores the values as the defaults.
TEST_F(AnPar, EditOperationOpensTheWindowAndStoresDefaults) {
    // Puts the window behind the component's factory. Without it the edit operation below would
    // not open this window; TearDown takes it out again.
    installLZEKGAnParDialog();
    TLZEKGEditParameter p;
    p.analyse.nKanalAnzahl = 2;
    p.analyse.nAnalyseKanal = 1;
    p.analyse.nReferenzKanal = 2;
    p.analyse.nTachykardieHF = 120;
    p.analyse.nBradykardieHF = 40;
    p.analyse.dPause1Dauer = 2.5;
    // The box for the pauses stands for 7, 8 and 9, so the 8 alone will come back as all three.
    p.streifen.ereignisArten = arten({8, 15});
    p.streifen.nStrMax = 50;
    p.bVorgabeAnbieten = true;
    p.bVorgabe = false;
    bool offen = false;
    // Must be queued before the call below: the edit operation blocks in the window's modal loop,
    // and the timer fires inside that loop to play the user.
    QTimer::singleShot(0, [&] {
        auto* fm = qobject_cast<TfmLZEKGAnParNeu*>(QApplication::activeModalWidget());
        ASSERT_NE(fm, nullptr);
        // Proves that the steps ran in an open window; the caller's values alone would not show
        // that.
        offen = true;
        auto* tachy = fm->findChild<NumberEdit*>("cedTachyKardie");
        tachy->setFocus();
        tachy->selectAll();
        // 140 lies inside 30 to 230, so a single Return closes the window. A rate outside would
        // need a second one after the correction.
        QTest::keyClicks(tachy, "140");
        fm->findChild<QCheckBox*>("cbxBradykardie")->setChecked(true);
        fm->cbxVorgabe->setChecked(true);
        QTest::keyClick(tachy, Qt::Key_Return);
    });
    ASSERT_TRUE(EditLZEKGAnalyseParameter(nullptr, false, p));
    EXPECT_TRUE(offen);
    EXPECT_EQ(p.analyse.nTachykardieHF, 140);
    // 6 comes from the bradycardia box ticked by hand, 7 to 9 from the pause box that 8 had
    // ticked, and 15 was passed in.
    EXPECT_EQ(liste(p.streifen.ereignisArten), QList<int>({6, 7, 8, 9, 15}));
    EXPECT_TRUE(p.bVorgabe);
    // Read into a fresh record, so the 140 must come from the stored defaults and not from p.
    TLZEKGAnalyseParameterSatz gespeichert;
    ASSERT_TRUE(LZEKGAnalyseParameterAusRegistryLesen(gespeichert));
    EXPECT_EQ(gespeichert.nTachykardieHF, 140);
    TLZEKGStreifenAuswahl streifen;
    ASSERT_TRUE(LZEKGStreifenAuswahlAusRegistryLesen(streifen));
    EXPECT_EQ(liste(streifen.ereignisArten), QList<int>({6, 7, 8, 9, 15}));
    // Not touched in the window: the limit passed in has to reach the stored defaults too.
    EXPECT_EQ(streifen.nStrMax, 50);

    // Cancel leaves the caller's values.
    QTimer::singleShot(0, [] {
        if (auto* fm = qobject_cast<TfmLZEKGAnParNeu*>(QApplication::activeModalWidget()))
            QTest::keyClick(fm->findChild<NumberEdit*>("cedVTach"), Qt::Key_Escape);
    });
    // Works on a copy, already holding the 140 from the first round.
    TLZEKGEditParameter q = p;
    EXPECT_FALSE(EditLZEKGAnalyseParameter(nullptr, false, q));
    EXPECT_EQ(q.analyse.nTachykardieHF, 140);
}

TEST_F(AnPar, ProgramWindowLayerInstallsTheWindow) {
    installExtDBWindows();
    // Setting a factory returns the one installed before, so this line fetches what the window
    // layer put in and empties the slot at once.
    const LZEKGAnParDialogFactory factory = setLZEKGAnParDialogFactory({});
    // TearDown resets just the factory, so the busy cursor hook is cleared here.
    setBusyCursorHook({});
    ASSERT_TRUE(factory);
    std::unique_ptr<LZEKGAnParDialog> dlg = factory(nullptr);
    // Making the dialog through the factory and checking its class shows that the installed
    // factory builds this window and not some other implementation.
    EXPECT_NE(dynamic_cast<TfmLZEKGAnParNeu*>(dlg.get()), nullptr);
}

// Pictures of the three pages for a look by eye (ORV_SCREENSHOT_DIR set, run under Xvfb with
// QT_QPA_PLATFORM=xcb).
TEST_F(AnPar, Screenshot) {
    const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    // Without a target folder the test is reported as skipped, so normal runs neither write
    // pictures nor fail.
    if (dir.isEmpty())
        GTEST_SKIP() << "ORV_SCREENSHOT_DIR not set";
    Analyse a;
    a.beginnZeigen = true;
    a.beginn = toTDateTime(QDate(2024, 3, 1), QTime(8, 15, 30));
    a.keineSVES = true;
    setze(a);
    fm_.SetzeStreifenAuswahl(arten({1, 2, 8, 15, 16, 19, 96}));
    fm_.SetzeStreifenGrenzen(1500, 10, 5, 2, 3, 15);
    fm_.SetzeVorgabe(true, true);
    fm_.show();
    auto* pc = fm_.findChild<QTabWidget*>("pcAnalyse");
    for (int i = 0; i < 3; ++i) {
        pc->setCurrentIndex(i);
        // Lets the event loop run so the page just selected is laid out and painted before it is
        // grabbed.
        QTest::qWait(150);
        EXPECT_TRUE(fm_.grab().save(dir + QStringLiteral("/lzekg-anpar-%1.png").arg(i + 1)));
    }
    // The longest correction the window can have to say.
    pc->setCurrentIndex(2);
    fm_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fm_));
    NumberEdit* e = num("cedMinAbstandGlBez");
    e->setFocus();
    e->selectAll();
    // 99999 is above the upper bound of 1440, so leaving the field brings up the correction
    // sentence that the picture is meant to show.
    QTest::keyClicks(e, QStringLiteral("99999"));
    e->clearFocus();
    QTest::qWait(150);
    EXPECT_TRUE(fm_.grab().save(dir + QStringLiteral("/lzekg-anpar-korrigiert.png")));
}

} // namespace

} // namespace lzekganpartest
