// The training-group list frame, the group selection window and the training-place occupancy window on
// fresh embedded databases with a few training groups, headless by object name: sort codes and stored
// sort rows, the place preview, new, edit and delete through a stand-in group window, the database
// refusing a write, the selection window's keys; the occupancy window's status exchange with the host's
// events as recording closures, its display, selection, toggling, deletion and modes.
#include "controls/extdbgrid.h"
#include "controls/KitTimer.h"
#include "controls/QtEditControls.h"
#include "controls/StringGrid.h"
#include "controls/SuperButtonKomp.h"
#include "db/eddmPatient.h"
#include "db/PatVerWindow.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "tests/storage/StorageTestSupport.h"
#include "training/edcTrGruppe.h"
#include "ui/patient/edfrPatVerwaltung.h"
#include "ui/training/edfmTrGrAuswahl.h"
#include "ui/training/edfrtrgrauswahl.h"
#include "ui/training/TrainingWindows.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <functional>

namespace orv::test {
namespace {

const QString kExtDBKey = QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB");

// The occupancy window as a frame's owner: the component above it, its position for the dialogs.
class PositionsOwner : public QObject, public OwnedComponent, public PatVerwPositionOwner {
public:
    explicit PositionsOwner(QObject* owner) : owner_(owner) {}
    QObject* Owner() const override { return owner_; }
    int FormLeft() const override { return 120; }
    int FormTop() const override { return 45; }

private:
    QObject* owner_;
};

// The group window: its controls by name; each showing runs the test's closure (cancel without one).
class StandInGroupWindow : public TrainingsGruppeWindow {
public:
    struct Log {
        int shown = 0;
        int plaetze = -1;
        QString position;
    };
    StandInGroupWindow(std::function<int(QWidget&)>& step, Log& log) : step_(step), log_(log) {
        for (const char* name : {"edKuerzel", "edName", "edGruppenLaufzeit"})
            (new QLineEdit(&w_))->setObjectName(QLatin1String(name));
        for (const char* name : {"medTherapieBeginn", "medTherapieEnde"}) {
            auto* e = new QLineEdit(&w_);
            e->setObjectName(QLatin1String(name));
            e->setInputMask(QStringLiteral("99.99.9999;_"));
        }
        for (const char* name : {"medStartZeit", "medEndeZeit"}) {
            auto* e = new QLineEdit(&w_);
            e->setObjectName(QLatin1String(name));
            e->setInputMask(QStringLiteral("99:99;_"));
        }
        auto* tag = new QComboBox(&w_);
        tag->setObjectName(QStringLiteral("cbxWochentag"));
        tag->addItems({QStringLiteral("-"), QStringLiteral("So"), QStringLiteral("Mo"), QStringLiteral("Di"),
                       QStringLiteral("Mi"), QStringLiteral("Do"), QStringLiteral("Fr"),
                       QStringLiteral("Sa")});
        (new QPlainTextEdit(&w_))->setObjectName(QStringLiteral("memBeschreibung"));
    }
    QObject* Control(const QString& name) const override { return w_.findChild<QObject*>(name); }
    void SetPatVerw(TdmPat*, TAnwendung) override {}
    void SetnPlaetze(int n) override { log_.plaetze = n; }
    void SetTrGruppe(TTrGruppe*) override {}
    QString GetPlatzKey(int i) const override { return keys_[size_t(i)]; }
    void SetPlatzKey(int i, const QString& k) override { keys_[size_t(i)] = k; }
    QString GetPlatzName(int i) const override { return names_[size_t(i)]; }
    void SetPlatzName(int i, const QString& n) override { names_[size_t(i)] = n; }
    void Platzieren(bool zentriert, int left, int top) override {
        log_.position = zentriert ? QStringLiteral("centred") : QStringLiteral("%1,%2").arg(left).arg(top);
    }
    int ShowModal() override {
        // A dialog the record shows again and again (a store that keeps failing) would never end the test.
        if (++log_.shown > 20)
            return 2;
        return step_ ? step_(w_) : 2;
    }

private:
    QWidget w_;
    std::array<QString, 32> keys_{};
    std::array<QString, 32> names_{};
    std::function<int(QWidget&)>& step_;
    Log& log_;
};

int neueGruppe(QWidget& w) {
    w.findChild<QLineEdit*>(QStringLiteral("edKuerzel"))->setText(QStringLiteral("NEU"));
    w.findChild<QLineEdit*>(QStringLiteral("edName"))->setText(QStringLiteral("Neue Gruppe"));
    w.findChild<QLineEdit*>(QStringLiteral("edGruppenLaufzeit"))->setText(QStringLiteral("30"));
    return 1;
}

// Five lines of names (CR LF), in WIN1252 as the record stores them.
const char* const kNamenFuenf =
    "'M' || ascii_char(252) || 'ller, Anna' || ascii_char(13) || ascii_char(10) || "
    "'Becker, Bernd' || ascii_char(13) || ascii_char(10) || "
    "'' || ascii_char(13) || ascii_char(10) || "
    "'Klein, Dora' || ascii_char(13) || ascii_char(10) || "
    "'Lange, Emil' || ascii_char(13) || ascii_char(10)";

class TrGrTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        installQtEditControlAccess();
        exec({QStringLiteral("insert into TBRTRAINGRUPPE_ (VCSURROGAT_, VCKUERZEL_, VCNAME_, NWOCHENTAG_, "
                             "TSTARTZEIT_, TENDEZEIT_, DTTHERAPIEBEGINN_, DTTHERAPIEENDE_, "
                             "BLPATIENTENNAMEN_) values ('G1', "
                             "'C', 'Herzsport', 3, '10:00', '11:00', '2025-01-06', '2025-03-28', %1)")
                  .arg(QLatin1String(kNamenFuenf)),
              QStringLiteral("insert into TBRTRAINGRUPPE_ (VCSURROGAT_, VCKUERZEL_, VCNAME_, NWOCHENTAG_, "
                             "TSTARTZEIT_) values ('G2', 'A', 'Abendgruppe', 2, '18:00')"),
              QStringLiteral("insert into TBRTRAINGRUPPE_ (VCSURROGAT_, VCKUERZEL_, VCNAME_, NWOCHENTAG_, "
                             "TSTARTZEIT_) values ('G3', 'B', '', 2, '08:00')")});
        fensterVorher_ = setTrainingsGruppeWindowFactory(
            [this](TExtDB*) { return std::make_unique<StandInGroupWindow>(schritt_, fensterLog_); });
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->GetbAktiv());
    }
    void TearDown() override {
        setTrainingsGruppeWindowFactory(fensterVorher_);
        StorageTest::TearDown();
    }

    TdmPat* dm() const { return ext_->GetdmPat(); }

    // The opening order of the windows that embed the frame.
    void oeffnen(TfrTrGrAusw& f, int plaetze = 8) {
        f.dmPat = dm();
        f.SetawTyp(awReha);
        f.SetnPlaetze(plaetze);
        dm()->ibtaDefault.startIfInactive();
        f.ListeOeffnen(false, QString());
        f.SortierungLaden(true);
    }
    QStringList keys() const {
        FbQueryModel& m = dm()->ibquTrGrList;
        m.fetchAll();
        QStringList out;
        for (int r = 0; r < m.fetchedCount(); ++r)
            out << m.value(r, QStringLiteral("VCSURROGAT_")).toString();
        return out;
    }
    void gehe(const QString& key) {
        ASSERT_TRUE(dm()->ibquTrGrList.locate(QStringLiteral("VCSURROGAT_"), key));
    }
    int sysPar(const QString& k3, const QString& k4, const QString& k5) const {
        return one(QStringLiteral("select NINHALT_ from TBSYSTEM_ where VCKEY1_ = 'Dlg' and VCKEY2_ = "
                                  "'TrGrAuswahl' and VCKEY3_ = '%1' and VCKEY4_ = '%2' and VCKEY5_ = '%3'")
                       .arg(k3, k4, k5))
            .toInt();
    }
    void setSysPar(const QString& text) {
        Registry reg;
        ASSERT_TRUE(reg.openKey(kExtDBKey, true));
        reg.writeString(QStringLiteral("SysPar"), text);
    }

    std::function<int(QWidget&)> schritt_;
    StandInGroupWindow::Log fensterLog_;
    TrainingsGruppeWindowFactory fensterVorher_;
};

TEST_F(TrGrTest, SortCodesGiveTheOrderOnceAndAreStoredPerWorkstation) {
    setSysPar(QStringLiteral("WS1"));
    TfrTrGrAusw f(ext_.get());
    oeffnen(f);
    // Defaults 1, 2, 3: by abbreviation.
    EXPECT_EQ(f.cbxSortierung1->currentIndex(), 1);
    EXPECT_EQ(f.cbxSortierung3->currentIndex(), 3);
    EXPECT_EQ(keys(), (QStringList{"G2", "G3", "G1"}));
    EXPECT_EQ(f.width(), 620);

    struct Fall {
        int codes[3];
        QString orderBy; // the statement's order clause, empty for none
        QStringList reihe;
    } faelle[] = {
        {{2, 2, 0}, QStringLiteral("ORDER BY vcName_"), {"G3", "G2", "G1"}},
        {{3, 1, 2},
         QStringLiteral("ORDER BY nWochentag_, tStartZeit_, vcKuerzel_, vcName_"),
         {"G3", "G2", "G1"}},
        {{0, 0, 0}, QString(), {}},
    };
    for (const Fall& c : faelle) {
        gehe(QStringLiteral("G1"));
        for (int i = 0; i < 3; ++i)
            (i == 0   ? f.cbxSortierung1
             : i == 1 ? f.cbxSortierung2
                      : f.cbxSortierung3)
                ->setCurrentIndex(c.codes[i]);
        f.cbxSortierungChange();
        const QString sql = dm()->ibquTrGrList.sql();
        const std::string what = sql.toStdString();
        if (c.orderBy.isEmpty()) {
            EXPECT_FALSE(sql.contains(QLatin1String("ORDER BY"), Qt::CaseInsensitive)) << what;
            EXPECT_EQ(keys().size(), 3);
        } else {
            EXPECT_TRUE(sql.contains(c.orderBy)) << what;
            EXPECT_EQ(sql.count(QLatin1String("vcName_")), 1) << what;
            EXPECT_EQ(keys(), c.reihe) << what;
        }
        // The group that was current stays current.
        EXPECT_EQ(f.AktuelleGruppe(), QStringLiteral("G1")) << what;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(sysPar(QStringLiteral("Sortierung"), QString::number(i + 1), QStringLiteral("WS1")),
                      c.codes[i])
                << what;
    }
    // The default button: name, weekday and start, none.
    f.bbtnSortDefault->Click();
    EXPECT_EQ(f.cbxSortierung1->currentIndex(), 2);
    EXPECT_EQ(f.cbxSortierung2->currentIndex(), 3);
    EXPECT_EQ(f.cbxSortierung3->currentIndex(), 0);
    EXPECT_EQ(keys(), (QStringList{"G3", "G2", "G1"}));

    // "Details" widens the frame and is stored; a frame that loads it comes up wide.
    f.sbtnErweitert->Click();
    EXPECT_EQ(f.width(), 900);
    EXPECT_EQ(sysPar(QStringLiteral("Erweitert"), QStringLiteral("WS1"), QString()), 1);
    EXPECT_TRUE(dm()->ibtaDefault.active());
    TfrTrGrAusw zweiter(ext_.get());
    oeffnen(zweiter);
    EXPECT_TRUE(zweiter.sbtnErweitert->GetDown());
    EXPECT_EQ(zweiter.width(), 900);
    EXPECT_EQ(zweiter.cbxSortierung1->currentIndex(), 2);
    // Another workstation keeps its own rows.
    setSysPar(QString());
    TfrTrGrAusw dritter(ext_.get());
    oeffnen(dritter);
    EXPECT_FALSE(dritter.sbtnErweitert->GetDown());
    EXPECT_EQ(dritter.cbxSortierung1->currentIndex(), 1);
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(TrGrTest, ASortChangeInTheOccupancyWindowStoresTheNarrowView) {
    exec({QStringLiteral(
        "insert into TBSYSTEM_ (VCSURROGAT_, VCKEY1_, VCKEY2_, VCKEY3_, VCKEY4_, VCKEY5_, NINHALT_) "
        "values ('S1', 'Dlg', 'TrGrAuswahl', 'Erweitert', '', '', 1)")});
    PositionsOwner belegung(ext_.get());
    TfrTrGrAusw f(&belegung);
    f.dmPat = dm();
    f.SetawTyp(awReha);
    f.ListeOeffnen(false, QString());
    // The occupancy window releases the button and loads the sort keys only.
    f.sbtnErweitert->SetDown(false);
    f.SortierungLaden(false);
    EXPECT_EQ(f.width(), 620);
    EXPECT_EQ(sysPar(QStringLiteral("Erweitert"), QString(), QString()), 0);
}

TEST_F(TrGrTest, PreviewShowsTheNamesOfTheRowAndTheHostsDeviceKinds) {
    std::vector<int> gefragt;
    ext_->OnREGeraetRequest = [&](QObject*, int platz, _TRehaEinheitTyp& typ) {
        gefragt.push_back(platz);
        typ = platz == 3 ? retE : platz == 4 ? _TRehaEinheitTyp(200) : retKein;
    };
    TfrTrGrAusw f(ext_.get());
    oeffnen(f, 8);
    EXPECT_EQ(gefragt, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    gehe(QStringLiteral("G1"));
    EXPECT_EQ(f.gbBelegung->title(), QStringLiteral("Herzsport"));
    ASSERT_EQ(f.sgBelegung->RowCount(), 9);
    const QStringList namen{"Müller, Anna", "Becker, Bernd", "", "Klein, Dora", "Lange, Emil", "", "", ""};
    for (int p = 1; p <= 8; ++p)
        EXPECT_EQ(f.sgBelegung->Cell(1, p), namen[p - 1]) << p;
    EXPECT_EQ(f.sgBelegung->Cell(0, 0), QStringLiteral("Platz"));
    EXPECT_EQ(f.sgBelegung->Cell(1, 0), QStringLiteral("Name"));
    EXPECT_EQ(f.sgBelegung->Cell(0, 1), QStringLiteral("1"));
    EXPECT_EQ(f.sgBelegung->Cell(0, 3), QStringLiteral("E - 3"));
    EXPECT_EQ(f.sgBelegung->Cell(0, 4), QStringLiteral("4")); // a kind outside the table: the number
    EXPECT_EQ(f.asPatientenNamen[31], QString());

    gehe(QStringLiteral("G3"));
    EXPECT_EQ(f.gbBelegung->title(), QStringLiteral("<>"));
    EXPECT_EQ(f.sgBelegung->Cell(1, 1), QString());

    // A count above the arrays is clamped.
    f.SetnPlaetze(40);
    EXPECT_EQ(f.nPlaetze, 32);
    EXPECT_EQ(f.sgBelegung->RowCount(), 33);
    EXPECT_EQ(f.dbgTrGrList->Column(0)->Width, 0);
    EXPECT_EQ(f.dbgTrGrList->Column(3)->Title.Caption, QStringLiteral("Name"));
    EXPECT_EQ(f.dbgTrGrList->Column(7)->Title.Caption, QStringLiteral("Gruppenlaufzeit"));
}

TEST_F(TrGrTest, NewGroupFromTheOccupancyWindowTakesItsPlacesAndPosition) {
    PositionsOwner belegung(ext_.get());
    TfrTrGrAusw f(&belegung);
    oeffnen(f, 12);
    gehe(QStringLiteral("G2"));
    // Cancelled: nothing stored, the group before stays current.
    f.acNewGrp->trigger();
    EXPECT_EQ(fensterLog_.plaetze, 12);
    EXPECT_EQ(fensterLog_.position, QStringLiteral("120,45"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBRTRAINGRUPPE_")), 3);
    EXPECT_EQ(f.AktuelleGruppe(), QStringLiteral("G2"));

    schritt_ = neueGruppe;
    fensterLog_.shown = 0;
    f.acNewGrp->trigger();
    EXPECT_EQ(fensterLog_.shown, 1);
    EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
    const QString neu =
        one(QStringLiteral("select VCSURROGAT_ from TBRTRAINGRUPPE_ where VCKUERZEL_ = 'NEU'"));
    ASSERT_FALSE(neu.isEmpty());
    EXPECT_EQ(
        one(QStringLiteral("select NERGOMETERZAHL_ from TBRTRAINGRUPPE_ where VCSURROGAT_ = '%1'").arg(neu))
            .toInt(),
        12);
    EXPECT_EQ(f.AktuelleGruppe(), neu);
    EXPECT_EQ(keys().size(), 4);
    EXPECT_TRUE(dm()->ibtaDefault.active());

    // Edit from a selection window: centred, the place count of that window.
    f.SetnPlaetze(6);
    gehe(QStringLiteral("G1"));
    TfrTrGrAusw g(ext_.get());
    oeffnen(g, 6);
    gehe(QStringLiteral("G1"));
    schritt_ = [](QWidget& w) {
        w.findChild<QLineEdit*>(QStringLiteral("edName"))->setText(QStringLiteral("Herzsport II"));
        return 1;
    };
    fensterLog_.shown = 0;
    g.acEditGrp->trigger();
    EXPECT_EQ(fensterLog_.shown, 1);
    EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
    EXPECT_EQ(fensterLog_.position, QStringLiteral("centred"));
    EXPECT_EQ(fensterLog_.plaetze, 6);
    EXPECT_EQ(one(QStringLiteral("select VCNAME_ from TBRTRAINGRUPPE_ where VCSURROGAT_ = 'G1'")),
              QStringLiteral("Herzsport II"));
    EXPECT_EQ(g.AktuelleGruppe(), QStringLiteral("G1"));
}

TEST_F(TrGrTest, DeleteAsksAndNoChangesNothing) {
    TfrTrGrAusw f(ext_.get());
    oeffnen(f);
    gehe(QStringLiteral("G1"));
    boxes_.queueAnswer(IDNO);
    f.acDelGrp->trigger();
    EXPECT_EQ(boxes_.last().text, LoadStr(15117));
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBRTRAINGRUPPE_")), 3);
    EXPECT_EQ(f.AktuelleGruppe(), QStringLiteral("G1"));

    boxes_.queueAnswer(IDYES);
    f.acDelGrp->trigger();
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBRTRAINGRUPPE_ where VCSURROGAT_ = 'G1'")), 0);
    EXPECT_EQ(keys().size(), 2);
}

TEST_F(TrGrTest, WritesTheDatabaseRefusesLeaveNothingHalfWritten) {
    exec({QStringLiteral("create exception EXNEIN 'abgelehnt'"),
          QStringLiteral("create trigger TRNEIN for TBRTRAINGRUPPE_ before insert or update or delete as "
                         "begin exception EXNEIN; end")});
    TfrTrGrAusw f(ext_.get());
    oeffnen(f);
    gehe(QStringLiteral("G1"));
    int gezeigt = 0;
    schritt_ = [&](QWidget& w) { return ++gezeigt == 1 ? neueGruppe(w) : 2; };
    f.acNewGrp->trigger();
    EXPECT_EQ(gezeigt, 2); // shown again after the failed store, then cancelled
    EXPECT_GE(boxes_.count(), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBRTRAINGRUPPE_")), 3);
    EXPECT_EQ(f.AktuelleGruppe(), QStringLiteral("G1"));

    boxes_.clear();
    boxes_.queueAnswer(IDYES);
    f.acDelGrp->trigger();
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBRTRAINGRUPPE_")), 3);
    EXPECT_GE(boxes_.count(), 2);
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
    EXPECT_EQ(keys().size(), 3);
}

TEST_F(TrGrTest, WithoutAComponentWithinThreeOwnersTheFrameSaysSoAndAsksNothing) {
    bool gefragt = false;
    ext_->OnREGeraetRequest = [&](QObject*, int, _TRehaEinheitTyp&) { gefragt = true; };
    QObject a, b(&a), c(&b);
    TfrTrGrAusw f(&c);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text,
              QStringLiteral("TfrTrGrAusw: ExtDB-Komponente kann nicht ermittelt werden!"));
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
    f.dmPat = dm();
    f.SetawTyp(awReha);
    f.SetnPlaetze(4);
    f.ListeOeffnen(false, QString());
    f.SortierungLaden(true);
    EXPECT_FALSE(gefragt);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBSYSTEM_ where VCKEY2_ = 'TrGrAuswahl'")), 0);
    EXPECT_EQ(keys().size(), 3);
}

class TrGrAuswahlTest : public TrGrTest {
protected:
    void SetUp() override {
        TrGrTest::SetUp();
        vorher_ = setTrGrAuswahlWindowFactory({});
        installTrainingWindows();
    }
    void TearDown() override {
        setTrGrAuswahlWindowFactory(vorher_);
        TrGrTest::TearDown();
    }
    TrGrAuswahlWindowFactory vorher_;
};

TEST_F(TrGrAuswahlTest, EnterReturnsTheRowsGroupEscapeNothing) {
    struct Fall {
        Qt::Key taste;
        const char* gruppe; // expected key, empty for none
    } faelle[] = {{Qt::Key_Return, "G2"}, {Qt::Key_Escape, ""}};
    for (const Fall& c : faelle) {
        boxes_.clear();
        QTimer warten;
        warten.setInterval(20);
        QObject::connect(&warten, &QTimer::timeout, [&] {
            auto* fm = qobject_cast<TfmTrGrAuswahl*>(QApplication::activeModalWidget());
            if (fm == nullptr)
                return;
            warten.stop();
            EXPECT_EQ(fm->windowTitle(), QStringLiteral("Trainingsgruppen"));
            // The list comes up on its last row (by abbreviation: G1).
            EXPECT_EQ(fm->frTrGrAusw->AktuelleGruppe(), QStringLiteral("G1"));
            EXPECT_EQ(fm->frTrGrAusw->nPlaetze, 10);
            fm->bbtnDrucken->Click();
            gehe(QStringLiteral("G2"));
            // From within the grid: the window previews the key.
            QTest::keyClick(fm->frTrGrAusw->dbgTrGrList, c.taste);
        });
        warten.start();
        std::unique_ptr<TTrGruppe> g(ext_->TrGruppeAuswaehlen(10));
        ASSERT_GE(boxes_.count(), 1);
        EXPECT_EQ(boxes_.boxes().first().text, QStringLiteral("Drucken"));
        EXPECT_EQ(boxes_.boxes().first().caption, QString());
        if (*c.gruppe) {
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->esPK->vWert.toString(), QLatin1String(c.gruppe));
            EXPECT_EQ(boxes_.count(), 1);
        } else {
            EXPECT_EQ(g, nullptr);
            EXPECT_EQ(boxes_.count(), 2); // the notice that nothing was chosen
        }
    }
}

} // namespace
} // namespace orv::test
