// The load-profile frame with a real load profile bound: what is shown for which kind and load form,
// the handlers, the free lists and their streams, and the treadmill protocol grids.
#include "ui/training/edfrLP.h"

#include "controls/extdbgrid.h"
#include "controls/ExtDBNavigator.h"
#include "controls/QtEditControls.h"
#include "controls/ShellLook.h"
#include "controls/StringGrid.h"
#include "controls/SuperButtonKomp.h"
#include "platform/MessageService.h"
#include "tests/support/ScopedConfigFolder.h"
#include "training/edcLastprofil.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QtEndian>
#include <QTest>

#include <gtest/gtest.h>

#include <tuple>

namespace orv::lastprofilframetest {
namespace {

QByteArray ints(std::initializer_list<qint32> values) {
    QByteArray b;
    for (qint32 v : values) {
        char bytes[4];
        qToLittleEndian(v, bytes);
        b.append(bytes, 4);
    }
    return b;
}

class LastProfilFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        installQtEditControlAccess();
        lp_.SetfrLastprofil(&frame_);
        frame_.SetLastProfil(&lp_);
        lp_.BindFrameControls();
    }
    void TearDown() override { setEditControlAccess(nullptr); }

    QVariant& value(const char* name) { return lp_.EsName(QLatin1String(name))->vWert; }
    template <class T = QWidget> T* c(const char* name) {
        T* w = frame_.findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    bool checked(const char* name) { return c<QAbstractButton>(name)->isChecked(); }
    void click(const char* name) { c<QAbstractButton>(name)->click(); }
    bool enabled(const char* name) { return c(name)->isEnabled(); }
    bool page(const char* name) {
        auto* pc = c<QTabWidget>("pcLP");
        return pc->isTabVisible(pc->indexOf(c(name)));
    }
    QString pages() {
        QStringList shown;
        auto* pc = c<QTabWidget>("pcLP");
        for (int i = 0; i < pc->count(); ++i)
            if (pc->isTabVisible(i))
                shown << pc->widget(i)->objectName();
        return shown.join(QLatin1Char(' '));
    }
    void fill(int typ, const char* form, int bdl = -1, int bde = 0) {
        value("Typ") = typ;
        value("Belastungsform") = QLatin1String(form);
        value("BDIntervallLast") = bdl;
        value("BDIntervallErholung") = bde;
        lp_.EditFelderFuellen();
    }
    QString cell(const char* grid, int col, int row) {
        // The string grids by (column, row), the list grids through their model.
        if (auto* g = frame_.findChild<TStringGrid*>(QLatin1String(grid)))
            return g->Cell(col, row);
        QAbstractItemModel* m = c<QAbstractItemView>(grid)->model();
        return m->data(m->index(row, col)).toString();
    }

    test::ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    TfrLastprofil frame_;
    TLastProfil lp_;
};

TEST_F(LastProfilFrameTest, PagesFollowKindLoadFormAndSchedule) {
    struct Case {
        int typ;
        const char* form;
        int bdl;
        bool allgemein;
        const char* pages;
    };
    const Case cases[] = {
        {1, "BFSTUFE", -1, true,
         "tsAllgemein tsProfil tsErholung tsAlarmgrenzen tsBlutdruckMessung tsLaktatMessung"},
        {1, "BFRAMPE_SPIRO", 0, true,
         "tsAllgemein tsProfil tsErholung tsAlarmgrenzen tsBlutdruckMessung tsLaktatMessung"},
        {1, "BFFREI", -2, true,
         "tsAllgemein tsProfil tsFRFreiBelastung tsAlarmgrenzen tsBlutdruckMessung tsBDFrei"},
        {2, "BFSTUFE", 5, true, "tsAllgemein tsLBProfil tsAlarmgrenzen tsBlutdruckMessung tsLaktatMessung"},
        {2, "BFSTUFE", -2, false, "tsLBProfil tsAlarmgrenzen tsBlutdruckMessung tsBDFrei tsLaktatMessung"},
        {3, "BFSTUFE", -2, true, "tsAllgemein"},
        {3, "BFSTUFE", -1, false, ""},
    };
    for (const Case& k : cases) {
        frame_.SetbAllgemeinSichtbar(k.allgemein);
        fill(k.typ, k.form, k.bdl);
        EXPECT_EQ(pages(), QLatin1String(k.pages)) << k.typ << " " << k.form << " " << k.bdl;
    }
    // The IPN test is never offered on the frame itself.
    EXPECT_FALSE(c("rbIPNTest")->isVisibleTo(&frame_));
}

TEST_F(LastProfilFrameTest, FreeRecoveryTimePointsShowAsNoneAndReadBackZero) {
    fill(1, "BFSTUFE", -1, -2);
    EXPECT_TRUE(checked("rbtnKeineEBD"));
    EXPECT_FALSE(c("rbtnEBDFrei")->isVisibleTo(&frame_));
    value("Kuerzel") = QStringLiteral("P");
    ASSERT_TRUE(lp_.EditFelderLesen());
    EXPECT_EQ(value("BDIntervallErholung").toInt(), 0);
}

TEST_F(LastProfilFrameTest, LoadFormChangesMoveTheSchedules) {
    // Stage to ramp: end-of-stage measurements become none.
    value("LaktatLaststufe") = true;
    fill(1, "BFSTUFE", -1);
    ASSERT_TRUE(checked("rbtnLEndeLaktat"));
    click("rbtnRampe");
    EXPECT_TRUE(checked("rbtnKeineLBD"));
    EXPECT_FALSE(enabled("rbtnBDLLSEnde"));
    EXPECT_TRUE(checked("rbtnLKeinLaktat"));
    EXPECT_TRUE(checked("rbtnEKeinLaktat"));
    EXPECT_FALSE(enabled("gbStufe"));
    EXPECT_TRUE(enabled("gbRampe"));
    // Ramp to stage: "every n minutes" lactate becomes none, blood pressure every n minutes stays.
    click("rbtnLBDMin");
    click("rbtnLLaktatMin");
    click("rbtnStufe");
    EXPECT_TRUE(checked("rbtnLBDMin"));
    EXPECT_TRUE(checked("rbtnLKeinLaktat"));
    EXPECT_TRUE(enabled("rbtnBDLLSEnde"));
    // Free: no recovery page, no lactate page, no recovery blood pressure, end of stage still offered.
    click("rbtnEBDMin");
    click("rbtnFRFrei");
    EXPECT_FALSE(page("tsErholung"));
    EXPECT_FALSE(page("tsLaktatMessung"));
    EXPECT_TRUE(page("tsFRFreiBelastung"));
    EXPECT_TRUE(checked("rbtnKeineEBD"));
    EXPECT_FALSE(enabled("gbBDErholung"));
    EXPECT_TRUE(checked("rbtnLKeinLaktat"));
    EXPECT_TRUE(checked("rbtnEKeinLaktat"));
    EXPECT_TRUE(enabled("rbtnBDLLSEnde"));
    EXPECT_FALSE(enabled("gbAnfangslast"));
    // Stage again offers the recovery blood pressure and the lactate controls.
    click("rbtnStufe");
    EXPECT_TRUE(enabled("gbBDErholung"));
    EXPECT_TRUE(enabled("rbtnErholungLaktat"));
    EXPECT_TRUE(enabled("rbtnLEndeLaktat"));
}

TEST_F(LastProfilFrameTest, LactateRulesAndMirrors) {
    fill(1, "BFSTUFE");
    click("rbtnErholungLaktat");
    click("rbtnLEndeLaktat");
    c<QSpinBox>("csedELaktatMin")->setValue(c<QSpinBox>("csedELaktatMin")->minimum());
    click("rbtnErholungLaktat");
    EXPECT_GE(c<QSpinBox>("csedELaktatMin")->value(), 1);
    EXPECT_TRUE(enabled("csedELaktatMin"));
    click("rbtnLKeinLaktat");
    EXPECT_TRUE(checked("rbtnEKeinLaktat"));
    EXPECT_FALSE(enabled("csedELaktatMin"));

    // Ergospirometry both ways, with the warm-up phase.
    click("cbxErgospirometrie");
    EXPECT_TRUE(checked("cbxErgospirometrieLB"));
    EXPECT_FALSE(c("csedAWLB")->isHidden());
    EXPECT_TRUE(enabled("csedAWLB"));
    click("cbxErgospirometrieLB");
    EXPECT_FALSE(checked("cbxErgospirometrie"));
    EXPECT_TRUE(c("csedAWLB")->isHidden());
    c<QSpinBox>("csedALM")->setValue(7);
    EXPECT_EQ(c<QSpinBox>("csedAWLB")->value(), 7);
    c<QSpinBox>("csedAWLB")->setValue(9);
    EXPECT_EQ(c<QSpinBox>("csedALM")->value(), 9);

    // VES and V-Tachykardie change nothing else; the VES minutes stay editable.
    click("cbxAGHF");
    const bool hf = enabled("csedAGHF");
    click("cbxAGVES");
    click("cbxAGVTach");
    EXPECT_EQ(enabled("csedAGHF"), hf);
    EXPECT_TRUE(enabled("csedAGVESMin"));
    click("cbxAGVES");
    EXPECT_TRUE(enabled("csedAGVESMin"));
}

TEST_F(LastProfilFrameTest, StreamsByteForByte) {
    auto roundTrip = [&](void (TfrLastprofil::*load)(QIODevice*), void (TfrLastprofil::*save)(QIODevice*),
                         const QByteArray& in) {
        QBuffer b;
        b.setData(in);
        b.open(QIODevice::ReadWrite);
        (frame_.*load)(&b);
        (frame_.*save)(&b);
        return b.data();
    };
    // Empty and zero-length blobs give an empty list, written as a single 0.
    EXPECT_EQ(roundTrip(&TfrLastprofil::LadeFRFrei, &TfrLastprofil::SpeichereFRFrei, {}), ints({0}));
    EXPECT_EQ(roundTrip(&TfrLastprofil::LadeLBDFrei, &TfrLastprofil::SpeichereLBDFrei, ints({0})), ints({0}));
    // 3, 1, 2 sorted with their numbers kept until the cleaning; the all-zero stage goes, load 0 stays.
    QBuffer b;
    b.setData(ints({4, 3, 30, 150, 120, 1, 10, 50, 60, 2, 0, 0, 0, 5, 0, 0, 60}));
    b.open(QIODevice::ReadWrite);
    frame_.LadeFRFrei(&b);
    TFreeList& fr = frame_.FRFreiLast();
    ASSERT_EQ(fr.RowCount(), 4);
    EXPECT_EQ(fr.At(0), (TFreeList::Row{1, 10, 50, 60}));
    EXPECT_EQ(fr.At(2), (TFreeList::Row{3, 30, 150, 120}));
    EXPECT_EQ(fr.At(3), (TFreeList::Row{5, 0, 0, 60}));
    EXPECT_EQ(cell("dbgFRLPFrei", 0, 3), QStringLiteral("5"));
    frame_.SpeichereFRFrei(&b);
    EXPECT_EQ(b.data(), ints({3, 1, 10, 50, 60, 2, 30, 150, 120, 3, 0, 0, 60}));
    // Time points 10, -1, 5, 10 are written as (1, 5), (2, 10).
    EXPECT_EQ(roundTrip(&TfrLastprofil::LadeLBDFrei, &TfrLastprofil::SpeichereLBDFrei,
                        ints({4, 1, 10, 2, -1, 3, 5, 4, 10})),
              ints({2, 1, 5, 2, 10}));
    EXPECT_EQ(roundTrip(&TfrLastprofil::LadeEBDFrei, &TfrLastprofil::SpeichereEBDFrei, ints({2, 7, 3, 9, 1})),
              ints({2, 1, 1, 2, 3}));
    // A damaged count reads what the stream holds; a negative count reads nothing.
    EXPECT_EQ(
        roundTrip(&TfrLastprofil::LadeLBDFrei, &TfrLastprofil::SpeichereLBDFrei, ints({2147483647, 1, 4})),
        ints({1, 1, 4}));
    EXPECT_EQ(roundTrip(&TfrLastprofil::LadeLBDFrei, &TfrLastprofil::SpeichereLBDFrei, ints({-3, 1, 4})),
              ints({0}));
    // Without a stream nothing happens.
    frame_.LadeFRFrei(nullptr);
    frame_.SpeichereFRFrei(nullptr);
    EXPECT_EQ(fr.RowCount(), 3);
}

TEST_F(LastProfilFrameTest, StreamsThroughTheRecord) {
    TEigenschaft* fr = lp_.EsName(QStringLiteral("FRLastFrei"));
    fr->stAkt->write(ints({2, 2, 0, 100, 60, 1, 0, 0, 0}));
    fr->stAkt->seek(0);
    fill(1, "BFFREI", -2);
    EXPECT_EQ(frame_.FRFreiLast().RowCount(), 2);
    value("Kuerzel") = QStringLiteral("P");
    ASSERT_TRUE(lp_.EditFelderLesen());
    fr->stAkt->seek(0);
    EXPECT_EQ(fr->stAkt->readAll(), ints({1, 1, 0, 100, 60}));
    EXPECT_EQ(value("Belastungsform").toString(), QStringLiteral("BFFREI"));
    EXPECT_EQ(value("BDIntervallLast").toInt(), -2);
}

TEST_F(LastProfilFrameTest, InsertAndMoveStages) {
    TFreeList& fr = frame_.FRFreiLast();
    for (qint32 n : {1, 2, 3})
        fr.Append({n, n * 10, n * 100, 60});
    auto* grid = c<TExtDBGrid>("dbgFRLPFrei");
    auto* nav = c<TExtDBNavigator>("dbnavFRFrei");
    // The navigator offers first, prior, next, last, insert and delete.
    for (TNavigateBtn b : {nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete})
        EXPECT_TRUE(nav->VisibleButton(b)) << b;
    for (TNavigateBtn b : {nbEdit, nbPost, nbCancel, nbRefresh})
        EXPECT_FALSE(nav->VisibleButton(b)) << b;

    // Inserting with the second stage current: the new empty stage is number 3, current, cursor on its
    // second column.
    fr.SetCurrent(1);
    nav->Button(nbInsert)->click();
    ASSERT_EQ(fr.RowCount(), 4);
    EXPECT_EQ(fr.Current(), 2);
    EXPECT_EQ(fr.At(1), (TFreeList::Row{2, 20, 200, 60}));
    EXPECT_EQ(fr.At(2), (TFreeList::Row{3, 0, 0, 0}));
    EXPECT_EQ(fr.At(3), (TFreeList::Row{4, 30, 300, 60}));
    EXPECT_EQ(grid->currentIndex().row(), 2);
    EXPECT_EQ(grid->currentIndex().column(), 1);
    EXPECT_EQ(cell("dbgFRLPFrei", 0, 3), QStringLiteral("4"));
    // The cursor moved down past the last row appends a stage; the insert key inserts.
    nav->Button(nbLast)->click();
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(fr.RowCount(), 5);
    EXPECT_EQ(fr.Current(), 4);
    EXPECT_EQ(fr.At(4), (TFreeList::Row{5, 0, 0, 0}));
    fr.SetCurrent(0);
    QTest::keyClick(grid, Qt::Key_Insert);
    EXPECT_EQ(fr.RowCount(), 6);
    EXPECT_EQ(fr.Current(), 1);
    EXPECT_EQ(fr.At(1), (TFreeList::Row{2, 0, 0, 0}));
    EXPECT_EQ(fr.At(2), (TFreeList::Row{3, 20, 200, 60}));
    // Values typed into the grid reach the list; a text that is no whole number changes nothing.
    QAbstractItemModel* m = grid->model();
    EXPECT_TRUE(m->setData(m->index(1, 2), QStringLiteral(" 75 ")));
    EXPECT_FALSE(m->setData(m->index(1, 3), QStringLiteral("abc")));
    EXPECT_EQ(fr.At(1), (TFreeList::Row{2, 0, 75, 0}));

    // Moves at both ends change nothing; inside they swap.
    auto* up = c<TSuperButton>("sbtnFRFreiAufwaerts");
    auto* down = c<TSuperButton>("sbtnFRFreiAbwaerts");
    fr.SetCurrent(0);
    up->Click();
    EXPECT_EQ(fr.Current(), 0);
    EXPECT_EQ(fr.At(0), (TFreeList::Row{1, 10, 100, 60}));
    down->Click();
    EXPECT_EQ(fr.Current(), 1);
    EXPECT_EQ(fr.At(0), (TFreeList::Row{1, 0, 75, 0}));
    EXPECT_EQ(fr.At(1), (TFreeList::Row{2, 10, 100, 60}));
    nav->Button(nbLast)->click();
    down->Click();
    EXPECT_EQ(fr.Current(), 5);
    EXPECT_EQ(fr.At(5)[0], 6);
    up->Click();
    EXPECT_EQ(fr.Current(), 4);
    EXPECT_EQ(fr.At(4), (TFreeList::Row{5, 0, 0, 0}));

    // Deleting (after the question) renumbers nothing; an empty list takes the new row as number 1.
    fr.SetCurrent(1);
    boxes_.queueAnswer(IDOK);
    nav->Button(nbDelete)->click();
    EXPECT_EQ(fr.RowCount(), 5);
    EXPECT_EQ(fr.At(1)[0], 3);
    TFreeList& lbd = frame_.FreiLBD();
    lbd.Clear();
    c<TExtDBNavigator>("dbnavFreiLBD")->Button(nbInsert)->click();
    EXPECT_EQ(lbd.At(0), (TFreeList::Row{1, -1}));

    // The pop-up menus carry the entries of the import and export actions.
    for (auto [menu, import, exportItem] : {std::tuple{"pmFRLPFrei", "Import1", "Export1"},
                                            {"pmFreiLBD", "Import2", "Export2"},
                                            {"pmFreiEBD", "Import3", "Export3"}}) {
        const QList<QAction*> actions = c<QMenu>(menu)->actions();
        ASSERT_EQ(actions.size(), 2) << menu;
        EXPECT_EQ(actions[0]->objectName(), QLatin1String(import));
        EXPECT_EQ(actions[1]->objectName(), QLatin1String(exportItem));
        EXPECT_EQ(actions[0]->text(), QStringLiteral("Import ..."));
        EXPECT_EQ(actions[1]->text(), QStringLiteral("Export ..."));
    }
}

TEST_F(LastProfilFrameTest, TreadmillProtocols) {
    value("LBProtokoll") = 1;
    fill(2, "BFSTUFE");
    ASSERT_TRUE(checked("rbLBBruce"));
    const TLBProfil& bruce = lp_.LBProfile[0];
    for (int r = 1; r <= 9; ++r)
        EXPECT_EQ(cell("sgLBBelastung", 0, r).isEmpty(), r > bruce.nStufen) << r;
    EXPECT_EQ(cell("sgLBBelastung", 0, 0), QStringLiteral("km/h"));
    EXPECT_EQ(cell("sgLBBelastung", 1, 0), QStringLiteral("%"));
    EXPECT_EQ(cell("sgLBErholung", 2, 0), QStringLiteral("min"));
    EXPECT_EQ(cell("sgLBErholung", 2, 1), QStringLiteral("..."));

    auto leave = [&](const char* speed, const char* grade) {
        auto* g = c<TStringGrid>("sgLBErholung");
        g->SetCell(0, 1, QLatin1String(speed));
        g->SetCell(1, 1, QLatin1String(grade));
        frame_.sgLBErholungExit();
    };
    leave("4,25", "12,5");
    EXPECT_EQ(cell("sgLBErholung", 0, 1), QStringLiteral("4,3"));
    EXPECT_EQ(cell("sgLBErholung", 1, 1), QStringLiteral("13"));
    EXPECT_DOUBLE_EQ(lp_.LBProfile[0].Stufen[kLBStufeErholung].dGeschwindigkeit, 4.3);
    EXPECT_DOUBLE_EQ(lp_.LBProfile[0].Stufen[kLBStufeErholung].dSteigung, 13.0);
    leave("abc", "x");
    EXPECT_DOUBLE_EQ(lp_.LBProfile[0].Stufen[kLBStufeErholung].dGeschwindigkeit, 0.0);
    EXPECT_EQ(cell("sgLBErholung", 0, 1), QStringLiteral("0"));

    // Editing text is normalised and stored at once.
    QString text = QStringLiteral("3,14");
    frame_.sgLBErholungGetEditText(0, 1, text);
    EXPECT_EQ(text, QStringLiteral("3,1"));
    EXPECT_DOUBLE_EQ(lp_.LBProfile[0].Stufen[kLBStufeErholung].dGeschwindigkeit, 3.1);

    // A grade with a fraction shows cut toward zero.
    lp_.LBProfile[0].Stufen[kLBStufeErholung].dSteigung = 12.9;
    frame_.AnzeigeAktualisieren();
    EXPECT_EQ(cell("sgLBErholung", 1, 1), QStringLiteral("12"));

    // "Vorgabe für Erholung" restores all five protocols.
    for (TLBProfil& p : lp_.LBProfile)
        p.Stufen[kLBStufeErholung].dGeschwindigkeit = 99;
    frame_.sbtnLBEVorgabeClick();
    for (const TLBProfil& p : lp_.LBProfile)
        EXPECT_EQ(p.Stufen[kLBStufeErholung].dGeschwindigkeit,
                  p.Stufen[kLBStufeErholungVorgabe].dGeschwindigkeit);

    // Free: grids hidden, pages and "siehe" labels shown, leaving the grid stores nothing.
    click("rbLBFrei");
    EXPECT_TRUE(c("sgLBBelastung")->isHidden());
    EXPECT_TRUE(c("sbtnLBEVorgabe")->isHidden());
    EXPECT_FALSE(c("lbLBFreiBelastung")->isHidden());
    EXPECT_TRUE(page("tsLBFreiBelastung"));
    EXPECT_TRUE(page("tsLBFreiErholung"));
    const auto before = lp_.LBProfile;
    leave("8", "8");
    for (int i = 0; i < kLBProfilAnzahl; ++i)
        EXPECT_EQ(lp_.LBProfile[i].Stufen[kLBStufeErholung].dGeschwindigkeit,
                  before[i].Stufen[kLBStufeErholung].dGeschwindigkeit);
}

// The two treadmill grids as the user meets them: the load grid selects nothing, the recovery grid
// edits speed and grade only, normalises what its editor shows and stores when it is left.
TEST_F(LastProfilFrameTest, TreadmillGridsSelectionAndEditor) {
    value("LBProtokoll") = 1;
    fill(2, "BFSTUFE");
    frame_.resize(420, 520);
    frame_.show();
    c<QTabWidget>("pcLP")->setCurrentWidget(c("tsLBProfil"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame_));
    auto* load = c<TStringGrid>("sgLBBelastung");
    for (auto [col, row] : {std::pair{0, 0}, {0, 1}, {2, 5}})
        EXPECT_FALSE(load->SetCurrentCell(col, row)) << col << " " << row;
    QTest::mouseClick(load->viewport(), Qt::LeftButton, {},
                      load->visualRect(load->model()->index(2, 1)).center());
    EXPECT_EQ(load->Row(), -1);
    EXPECT_FALSE(load->CanEditShow(1, 2));

    auto* rec = c<TStringGrid>("sgLBErholung");
    EXPECT_EQ(rec->RowHeight(1), 15);
    EXPECT_EQ(rec->ColWidth(1), 81);
    EXPECT_EQ(load->ColWidth(1), 82);
    rec->setFocus();
    EXPECT_FALSE(rec->SetCurrentCell(2, 1)); // minutes: neither selected
    EXPECT_FALSE(rec->CanEditShow(2, 1));    // nor edited
    EXPECT_FALSE(rec->CanEditShow(0, 0));    // header row
    // The speed cell opens its editor at once, with the text normalised and stored.
    rec->SetCell(0, 1, QStringLiteral("3,14"));
    ASSERT_TRUE(rec->SetCurrentCell(0, 1));
    ASSERT_TRUE(rec->EditorMode());
    auto* editor = qobject_cast<QLineEdit*>(rec->indexWidget(rec->model()->index(1, 0)));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), QStringLiteral("3,1"));
    EXPECT_DOUBLE_EQ(lp_.LBProfile[0].Stufen[kLBStufeErholung].dGeschwindigkeit, 3.1);
    // Typed grade, then the focus leaves the grid: the row is normalised and stored.
    ASSERT_TRUE(rec->SetCurrentCell(1, 1));
    editor = qobject_cast<QLineEdit*>(rec->indexWidget(rec->model()->index(1, 1)));
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("12,5"));
    c("edBezeichnung")->setFocus();
    EXPECT_EQ(cell("sgLBErholung", 1, 1), QStringLiteral("13"));
    EXPECT_EQ(cell("sgLBErholung", 2, 1), QStringLiteral("..."));
    EXPECT_DOUBLE_EQ(lp_.LBProfile[0].Stufen[kLBStufeErholung].dSteigung, 13.0);
}

// The owner-drawn tabs wrap into rows instead of scrolling: with the last page hidden and a later page
// current, the first tab still starts at the left edge, is drawn where it is clicked, and the active
// caption shows in maroon.
TEST_F(LastProfilFrameTest, TabsWrapAndAreDrawnWhereTheyAreClicked) {
    frame_.resize(420, 520);
    frame_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame_));
    auto* pc = c<QTabWidget>("pcLP");
    TEigenschaft* fr = lp_.EsName(QStringLiteral("FRLastFrei"));
    fr->stAkt->write(ints({1, 1, 60, 50, 120}));
    fr->stAkt->seek(0);
    fill(1, "BFFREI", -2); // the last page ("Laktatmessung") hidden
    pc->setCurrentWidget(c("tsBDFrei"));
    QApplication::processEvents();
    QTabBar* bar = pc->tabBar();
    const int row = QFontMetrics(bar->font()).height();
    EXPECT_GT(bar->height(), 2 * row); // six tabs do not fit one row of 420 pixels
    EXPECT_LE(bar->width(), frame_.width());
    const QImage image = bar->grab().toImage();
    EXPECT_EQ(image.pixelColor(1, 1), shellTabColour(false)); // "Allgemein" from the left edge
    bool maroon = false;
    for (int y = 0; y < image.height() && !maroon; ++y)
        for (int x = 0; x < image.width() && !maroon; ++x)
            maroon = image.pixelColor(x, y) == QColor(128, 0, 0);
    EXPECT_TRUE(maroon);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(pc->currentWidget()->objectName(), QStringLiteral("tsAllgemein"));
}

// Pictures of the bicycle, treadmill and free pages for a look by eye (ORV_SCREENSHOT_DIR set, run
// under a real display).
TEST_F(LastProfilFrameTest, Screenshots) {
    const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "ORV_SCREENSHOT_DIR not set";
    frame_.resize(420, 520);
    frame_.show();
    auto* pc = c<QTabWidget>("pcLP");
    auto shot = [&](const char* pageName, const char* file) {
        pc->setCurrentWidget(c(pageName));
        QApplication::processEvents();
        EXPECT_TRUE(frame_.grab().save(dir + QLatin1Char('/') + QLatin1String(file)));
    };
    value("Kuerzel") = QStringLiteral("Ergo");
    fill(1, "BFSTUFE");
    shot("tsProfil", "lastprofil-bike.png");
    value("LBProtokoll") = 1;
    fill(2, "BFSTUFE");
    shot("tsLBProfil", "lastprofil-treadmill.png");
    TEigenschaft* fr = lp_.EsName(QStringLiteral("FRLastFrei"));
    fr->stAkt->write(ints({3, 1, 60, 50, 120, 2, 30, 100, 120, 3, 30, 150, 180}));
    fr->stAkt->seek(0);
    fill(1, "BFFREI", -2);
    shot("tsFRFreiBelastung", "lastprofil-free.png");
    shot("tsBlutdruckMessung", "lastprofil-bp.png");
}

TEST(Runden, HalfUp) {
    EXPECT_DOUBLE_EQ(Runden(1, 4.25), 4.3);
    EXPECT_DOUBLE_EQ(Runden(0, 12.5), 13.0);
    EXPECT_DOUBLE_EQ(Runden(0, -0.5), 0.0);
    EXPECT_DOUBLE_EQ(Runden(1, 0.04), 0.0);
}

} // namespace
} // namespace orv::lastprofilframetest
