// The training group window on a fresh embedded database with patients and a group of 32 planned places,
// headless by object name: opened through the group record and the group list as the program opens it,
// the host's device kinds as a recording closure, drags as synthesised move and drop events on the grid's
// viewport and the window, the dialog keys, the mandatory-field check and a database refusing the save.
#include "controls/extdbgrid.h"
#include "controls/QtEditControls.h"
#include "controls/StringGrid.h"
#include "controls/SuperButtonKomp.h"
#include "db/eddmPatient.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "tests/storage/StorageTestSupport.h"
#include "training/edcpattrkdat.h"
#include "training/edcTrGruppe.h"
#include "ui/training/BelegungZiehen.h"
#include "ui/training/edfmTrGruppe.h"
#include "ui/training/edfPatTrKDatNeu.h"
#include "ui/training/edfrtrgrauswahl.h"
#include "ui/training/TrainingWindows.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

namespace orv::test::trgruppewindowtest {
namespace {

// Runs the test's step each time the window it watches is shown, once the modal loop runs.
class BeiAnzeige : public QObject {
public:
    BeiAnzeige(TfmTrainingsGruppe* w, std::function<void(TfmTrainingsGruppe&)>& schritt, int& gezeigt)
        : QObject(w), w_(w), schritt_(schritt), gezeigt_(gezeigt) {
        w->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show)
            QTimer::singleShot(0, w_, [this] { schritt(); });
        return false;
    }
    void schritt() {
        // Showing opens the patient list, which lets events through before the modal loop runs.
        if (QThread::currentThread()->loopLevel() == 0) {
            QTimer::singleShot(0, w_, [this] { schritt(); });
            return;
        }
        // A window shown again and again (a save that keeps failing) must not hang the test.
        if (++gezeigt_ <= 5 && schritt_)
            schritt_(*w_);
        // A step that failed half-way leaves the window open.
        if (w_->isVisible())
            w_->bbtnCancel->Click();
    }

private:
    TfmTrainingsGruppe* w_;
    std::function<void(TfmTrainingsGruppe&)>& schritt_;
    int& gezeigt_;
};

QString zeilenSql(const QStringList& zeilen) {
    QStringList teile;
    for (const QString& z : zeilen)
        teile << QStringLiteral("'%1' || ascii_char(13) || ascii_char(10)").arg(z);
    return teile.join(QStringLiteral(" || "));
}

class TrGruppeFensterTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        installQtEditControlAccess();
        installTrainingWindows();
        // G1: ten places in use; the plan holds 32 entries, place 1 with PAT1.
        for (int i = 1; i <= 32; ++i) {
            keys_ << (i == 1 ? QStringLiteral("PAT1") : QStringLiteral("K%1").arg(i));
            namen_ << (i == 1 ? QStringLiteral("Muster, Erika") : QStringLiteral("Name %1").arg(i));
        }
        exec({QStringLiteral(
                  "insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_) values ('PAT2', 'Neu', "
                  "'Nora')"),
              QStringLiteral("insert into TBRTRAINGRUPPE_ (VCSURROGAT_, VCKUERZEL_, VCNAME_, NWOCHENTAG_, "
                             "NERGOMETERZAHL_, TSTARTZEIT_, TENDEZEIT_, DTTHERAPIEBEGINN_, DTTHERAPIEENDE_, "
                             "FGRUPPENLAUFZEIT_, BLPATIENTENKEYS_, BLPATIENTENNAMEN_) values ('G1', 'C', "
                             "'Herzsport', 3, 10, '10:00', '11:00', '2025-01-06', '2025-03-28', 45, %1, %2)")
                  .arg(zeilenSql(keys_), zeilenSql(namen_))});
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->GetbAktiv());
        notfall_ = ext_->GetPKNotfall();
        ASSERT_FALSE(notfall_.isEmpty());
        ext_->OnREGeraetRequest = [this](QObject*, int p, _TRehaEinheitTyp& typ) {
            ++anfragen_;
            typ = geraete_[size_t(p - 1)];
        };
        fabrikVorher_ = setTrainingsGruppeWindowFactory([this](TExtDB* owner) {
            auto w = std::make_unique<TfmTrainingsGruppe>(owner);
            new BeiAnzeige(w.get(), schritt_, gezeigt_);
            return w;
        });
    }
    void TearDown() override {
        setTrainingsGruppeWindowFactory(fabrikVorher_);
        setBelegungZiehenStart(startVorher_);
        StorageTest::TearDown();
    }

    TdmPat* dm() const { return ext_->GetdmPat(); }

    // The group read back through the record.
    std::unique_ptr<TTrGruppe> gelesen(const QString& key = QStringLiteral("G1")) {
        auto g = std::make_unique<TTrGruppe>(dm(), ext_.get(), awReha);
        g->esPK->vWert = key;
        dm()->ibtaDefault.startIfInactive();
        EXPECT_TRUE(g->ReadFromDB(&dm()->ibdbZelkova, &dm()->ibtaDefault));
        return g;
    }
    // G1 edited from the group list of a window with ten places, as the program does it.
    void bearbeiten() {
        TfrTrGrAusw f(ext_.get());
        f.dmPat = dm();
        f.SetawTyp(awReha);
        f.SetnPlaetze(10);
        dm()->ibtaDefault.startIfInactive();
        f.ListeOeffnen(false, QString());
        ASSERT_TRUE(dm()->ibquTrGrList.locate(QStringLiteral("VCSURROGAT_"), QStringLiteral("G1")));
        f.acEditGrp->trigger();
    }
    // A window as the record sets it up, shown without a modal loop.
    std::unique_ptr<TfmTrainingsGruppe> fenster(TTrGruppe& g, int plaetze) {
        auto w = std::make_unique<TfmTrainingsGruppe>(ext_.get());
        w->SetPatVerw(dm(), awReha);
        w->SetnPlaetze(plaetze);
        w->SetTrGruppe(&g);
        w->show();
        EXPECT_TRUE(w->bPatListeOffen);
        return w;
    }
    void aufPatient(const QString& key) {
        ASSERT_TRUE(dm()->mdPatList.locate(QStringLiteral("VCSURROGAT_"), key)) << key.toStdString();
    }

    QStringList keys_, namen_;
    QString notfall_;
    std::array<_TRehaEinheitTyp, 32> geraete_{};
    int anfragen_ = 0;
    int gezeigt_ = 0;
    std::function<void(TfmTrainingsGruppe&)> schritt_;
    TrainingsGruppeWindowFactory fabrikVorher_;
    BelegungZiehenStart startVorher_;
};

TEST_F(TrGruppeFensterTest, EditingShowsTheGroupAndStoresAll32PlacesTimesAndDatesThroughTheRecord) {
    geraete_.fill(retE);
    schritt_ = [&](TfmTrainingsGruppe& w) {
        EXPECT_EQ(w.size(), QSize(1067, 683));
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Trainings-Gruppe"));
        EXPECT_EQ(w.sgBelegung->RowCount(), 11);
        EXPECT_EQ(w.sgBelegung->Cell(1, 1), QStringLiteral("Muster, Erika"));
        EXPECT_EQ(w.sgBelegung->Cell(1, 10), QStringLiteral("Name 10"));
        EXPECT_EQ(w.sgBelegung->Cell(0, 10), QStringLiteral("E - 10"));
        EXPECT_EQ(w.asNotfallKey, notfall_);
        // Weekday names in German whatever the locale; the item index is the group's weekday.
        ASSERT_EQ(w.cbxWochentag->count(), 8);
        EXPECT_EQ(w.cbxWochentag->itemText(0), QStringLiteral("***"));
        EXPECT_EQ(w.cbxWochentag->itemText(1), QStringLiteral("Sonntag"));
        EXPECT_EQ(w.cbxWochentag->itemText(7), QStringLiteral("Samstag"));
        EXPECT_EQ(w.cbxWochentag->currentIndex(), 3);
        EXPECT_EQ(w.medStartZeit->text(), QStringLiteral("10:00"));
        EXPECT_EQ(w.medTherapieBeginn->text(), QStringLiteral("06.01.25"));
        EXPECT_EQ(w.edGruppenLaufzeit->text(), QStringLiteral("45"));

        // The masks take a time and a date as typed; letters are refused.
        struct Eingabe {
            QLineEdit* edit;
            const char* getippt;
            const char* text;
        } eingaben[] = {{w.medEndeZeit, "ab", ":"},
                        {w.medStartZeit, "07:30", "07:30"},
                        {w.medEndeZeit, "0815", "08:15"},
                        {w.medTherapieBeginn, "01.02.25", "01.02.25"},
                        {w.medTherapieEnde, "300625", "30.06.25"}};
        for (const Eingabe& e : eingaben) {
            e.edit->setFocus();
            e.edit->selectAll();
            QTest::keyClick(e.edit, Qt::Key_Delete);
            e.edit->setCursorPosition(0);
            QTest::keyClicks(e.edit, QLatin1String(e.getippt));
            EXPECT_EQ(e.edit->text(), QLatin1String(e.text)) << e.getippt;
        }
        w.cbxWochentag->setCurrentIndex(7);

        // Place 2 gets PAT2 by F8; the places beyond the ten are not shown and stay as they were.
        aufPatient(QStringLiteral("PAT2"));
        w.sgBelegung->SetCurrentCell(1, 2);
        w.acGBelegung->trigger();
        EXPECT_EQ(w.sgBelegung->Cell(1, 2), QStringLiteral("Neu, Nora"));

        // Enter in the memo confirms instead of starting a line.
        w.memBeschreibung->setFocus();
        w.memBeschreibung->setPlainText(QStringLiteral("Dienstags"));
        w.memBeschreibung->moveCursor(QTextCursor::End);
        QTest::keyClick(w.memBeschreibung, Qt::Key_Return);
        EXPECT_FALSE(w.isVisible());
    };
    bearbeiten();
    EXPECT_EQ(gezeigt_, 1);
    EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
    EXPECT_GE(anfragen_, 10);

    auto g = gelesen();
    QStringList erwartet = keys_;
    erwartet[1] = QStringLiteral("PAT2");
    EXPECT_EQ(g->slPatientenKeys, erwartet);
    EXPECT_EQ(g->slPatientenNamen.mid(10), namen_.mid(10));
    EXPECT_EQ(g->EsName(QStringLiteral("StartZeit"))->vWert.toTime(), QTime(7, 30));
    EXPECT_EQ(g->EsName(QStringLiteral("EndeZeit"))->vWert.toTime(), QTime(8, 15));
    EXPECT_EQ(g->EsName(QStringLiteral("TherapieBeginn"))->vWert.toDateTime().date(), QDate(2025, 2, 1));
    EXPECT_EQ(g->EsName(QStringLiteral("TherapieEnde"))->vWert.toDateTime().date(), QDate(2025, 6, 30));
    EXPECT_EQ(g->EsName(QStringLiteral("Wochentag"))->vWert.toInt(), 7);
    EXPECT_EQ(content(g->EsName(QStringLiteral("Beschreibung"))), QByteArray("Dienstags"));
}

TEST_F(TrGruppeFensterTest, DragsPlaceSwapAndTakeOffAndAPlaceWithoutDeviceOnlyReceives) {
    const _TRehaEinheitTyp kinds[] = {retKein, retE, retL, retS, retC, retU, retR, retUe};
    std::copy(std::begin(kinds), std::end(kinds), geraete_.begin());
    auto g = gelesen();
    auto w = fenster(*g, 8);
    for (int i = 0; i < 8; ++i) {
        w->SetPlatzKey(i, i == 1 ? QStringLiteral("PAT1") : QString());
        w->SetPlatzName(i, i == 1 ? QStringLiteral("Muster, Erika") : QString());
    }
    w->BelegungAnzeigen();
    const QStringList platz{
        "Platz", "1", "E - 2", "L - 3", "S - 4", "C - 5", "U - 6", "R - 7", QString::fromUtf8("Ü - 8")};
    for (int r = 0; r <= 8; ++r)
        EXPECT_EQ(w->sgBelegung->Cell(0, r), platz[r]) << r;
    EXPECT_EQ(w->sgBelegung->Cell(1, 0), QStringLiteral("Name"));

    // Drag starts go through the replaceable start function.
    QWidget* quelle = nullptr;
    std::unique_ptr<QMimeData> daten;
    startVorher_ = setBelegungZiehenStart([&](QWidget* q, BelegungQuelle art) {
        quelle = q;
        daten = BelegungMimeDaten(q, art);
    });
    QWidget* vp = w->sgBelegung->viewport();
    auto zeilenMitte = [&](int row) {
        return row < 0 ? QPoint(5, vp->height() - 2)
                       : w->sgBelegung->visualRect(w->sgBelegung->model()->index(row, 1)).center();
    };
    // As a drag reaches a widget: it enters (the widget becomes the drag's target), moves, leaves.
    auto bewegen = [&](QWidget* ziel, QPoint pos) {
        QDragEnterEvent enter(pos, Qt::MoveAction, daten.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(ziel, &enter);
        QDragMoveEvent move(pos, Qt::MoveAction, daten.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(ziel, &move);
        const bool angenommen = move.isAccepted();
        QDragLeaveEvent leave;
        QApplication::sendEvent(ziel, &leave);
        return angenommen;
    };
    auto fallen = [&](QWidget* ziel, QPoint pos) {
        QDragEnterEvent enter(pos, Qt::MoveAction, daten.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(ziel, &enter);
        QDropEvent drop(QPointF(pos), Qt::MoveAction, daten.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(ziel, &drop);
    };
    auto doppelklick = [&](int row) {
        QTest::mouseDClick(vp, Qt::LeftButton, Qt::NoModifier, zeilenMitte(row));
    };

    // Patients from the list: refused when already placed, the emergency patient, on the header row or
    // outside the rows; accepted on the place without a device.
    w->frPatVerw->OnPatListDblClick(w->frPatVerw->dbgPatList);
    ASSERT_EQ(quelle, w->frPatVerw->dbgPatList);
    struct Fall {
        QString key;
        int row;
        bool an;
    } faelle[] = {{QStringLiteral("PAT1"), 3, false},
                  {notfall_, 3, false},
                  {QStringLiteral("PAT2"), 0, false},
                  {QStringLiteral("PAT2"), -1, false},
                  {QStringLiteral("PAT2"), 1, true}};
    for (const Fall& f : faelle) {
        aufPatient(f.key);
        EXPECT_EQ(bewegen(vp, zeilenMitte(f.row)), f.an) << f.key.toStdString() << " " << f.row;
    }
    // A group from the occupancy window's list is not placed here.
    daten = BelegungMimeDaten(w->sgBelegung, BelegungQuelle::Gruppe);
    EXPECT_FALSE(bewegen(vp, zeilenMitte(1)));
    daten = BelegungMimeDaten(w->frPatVerw->dbgPatList, BelegungQuelle::Patient);
    fallen(vp, zeilenMitte(1));
    EXPECT_EQ(w->GetPlatzKey(0), QStringLiteral("PAT2"));
    EXPECT_EQ(w->sgBelegung->Cell(1, 1), QStringLiteral("Neu, Nora"));
    EXPECT_EQ(w->sgBelegung->Row(), 1);
    EXPECT_EQ(w->sgBelegung->Col(), 1);
    EXPECT_EQ(w->nQuellZeile, -1);

    // The place without a device cannot be dragged: the drag ends at its first movement.
    doppelklick(1);
    ASSERT_EQ(quelle, w->sgBelegung);
    EXPECT_TRUE(w->bPlatzZiehen);
    EXPECT_FALSE(bewegen(vp, zeilenMitte(1)));
    EXPECT_FALSE(w->bPlatzZiehen);
    EXPECT_EQ(w->nQuellZeile, -1);
    EXPECT_FALSE(bewegen(vp, zeilenMitte(2)));
    EXPECT_FALSE(bewegen(w.get(), QPoint(600, 40)));

    // Place 2 onto place 1: not onto itself or the header; exchanged at once, device kinds stay.
    doppelklick(2);
    EXPECT_FALSE(bewegen(vp, zeilenMitte(2)));
    EXPECT_EQ(w->nQuellZeile, 2);
    EXPECT_FALSE(bewegen(vp, zeilenMitte(0)));
    EXPECT_TRUE(bewegen(vp, zeilenMitte(1)));
    fallen(vp, zeilenMitte(1));
    EXPECT_EQ(w->GetPlatzKey(0), QStringLiteral("PAT1"));
    EXPECT_EQ(w->GetPlatzKey(1), QStringLiteral("PAT2"));
    EXPECT_EQ(w->sgBelegung->Cell(1, 1), QStringLiteral("Muster, Erika"));
    EXPECT_EQ(w->sgBelegung->Cell(1, 2), QStringLiteral("Neu, Nora"));
    EXPECT_EQ(w->sgBelegung->Cell(0, 1), QStringLiteral("1"));
    EXPECT_EQ(w->retGeraet[1], retE);
    EXPECT_EQ(w->nQuellZeile, -1);
    EXPECT_EQ(boxes_.count(), 0);

    // Dragged onto the window: the place is freed.
    doppelklick(2);
    EXPECT_FALSE(bewegen(vp, zeilenMitte(2)));
    EXPECT_TRUE(bewegen(w.get(), QPoint(600, 40)));
    fallen(w.get(), QPoint(600, 40));
    EXPECT_EQ(w->GetPlatzKey(1), QString());
    EXPECT_EQ(w->GetPlatzName(1), QString());
    EXPECT_EQ(w->sgBelegung->Cell(1, 2), QString());
    EXPECT_EQ(w->nQuellZeile, -1);
    EXPECT_FALSE(bewegen(w.get(), QPoint(600, 40)));
    EXPECT_EQ(w->GetPlatzKey(0), QStringLiteral("PAT1"));
    w->hide();
}

TEST_F(TrGruppeFensterTest, FeightPlacesDeletionsFreePlacesAndTheEmergencyPatientIsNeverPlaced) {
    geraete_.fill(retE);
    auto g = gelesen();
    auto w = fenster(*g, 4);
    EXPECT_EQ(w->acGBelegung->shortcut(), QKeySequence(Qt::Key_F8));
    EXPECT_EQ(w->acGDelSingle->shortcut(), QKeySequence(Qt::Key_F9));
    EXPECT_EQ(w->acGDelAll->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F9));
    for (auto [knopf, aktion] :
         {std::pair{w->bbtnEinzelBelegung, w->acGBelegung}, std::pair{w->bbtnEinzelLoeschen, w->acGDelSingle},
          std::pair{w->bbtnBelegungLoeschen, w->acGDelAll}})
        EXPECT_EQ(knopf->GetAction(), aktion);

    // The emergency patient: nothing to place, edit or delete.
    aufPatient(notfall_);
    EXPECT_FALSE(w->acGBelegung->isEnabled());
    EXPECT_FALSE(w->frPatVerw->acEditPat->isEnabled());
    EXPECT_FALSE(w->frPatVerw->acDelPat->isEnabled());
    w->sgBelegung->SetCurrentCell(1, 3);
    w->acGBelegungExecute();
    EXPECT_EQ(w->GetPlatzKey(2), QString());

    aufPatient(QStringLiteral("PAT2"));
    EXPECT_TRUE(w->acGBelegung->isEnabled());
    EXPECT_TRUE(w->frPatVerw->acParameter->isEnabled());
    EXPECT_FALSE(w->acGDelSingle->isEnabled());
    w->acGBelegung->trigger();
    EXPECT_EQ(w->GetPlatzKey(2), QStringLiteral("PAT2"));
    EXPECT_EQ(w->GetPlatzName(2), QStringLiteral("Neu, Nora"));
    EXPECT_TRUE(w->acGDelSingle->isEnabled());
    // Once placed, not a second time; another patient replaces him.
    w->sgBelegung->SetCurrentCell(1, 4);
    w->acGBelegung->trigger();
    EXPECT_EQ(w->GetPlatzKey(3), QString());
    w->sgBelegung->SetCurrentCell(1, 3);
    aufPatient(QStringLiteral("PAT1"));
    w->acGBelegung->trigger();
    EXPECT_EQ(w->GetPlatzKey(2), QStringLiteral("PAT1"));

    // F9 frees the selected place, Shift+F9 every place of the group; places beyond stay.
    w->SetPlatzKey(3, QStringLiteral("K4"));
    w->SetPlatzKey(5, QStringLiteral("K6"));
    QApplication::setActiveWindow(w.get());
    w->sgBelegung->setFocus();
    QTest::keyClick(w->sgBelegung, Qt::Key_F9);
    EXPECT_EQ(w->GetPlatzKey(2), QString());
    EXPECT_EQ(w->sgBelegung->Cell(1, 3), QString());
    EXPECT_FALSE(w->acGDelSingle->isEnabled());
    EXPECT_EQ(w->GetPlatzKey(3), QStringLiteral("K4"));
    QTest::keyClick(w->sgBelegung, Qt::Key_F9, Qt::ShiftModifier);
    EXPECT_EQ(w->GetPlatzKey(3), QString());
    EXPECT_EQ(w->GetPlatzKey(5), QStringLiteral("K6"));
    EXPECT_EQ(boxes_.count(), 0);
    w->hide();
}

TEST_F(TrGruppeFensterTest, UndoEmptiesANewGroupsTextsOrRefillsAStoredOneAndRedrawsTheGrid) {
    struct Fall {
        bool neu;
        const char* kuerzel;
        int wochentag;
        const char* platz1;
    } faelle[] = {{true, "", -1, "Neu, Nora"}, {false, "C", 3, "Muster, Erika"}};
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.neu);
        std::unique_ptr<TTrGruppe> g =
            f.neu ? std::make_unique<TTrGruppe>(dm(), ext_.get(), awReha) : gelesen();
        int ergebnis = -1;
        schritt_ = [&](TfmTrainingsGruppe& w) {
            for (QLineEdit* e : {w.edKuerzel, w.edName, w.edGruppenLaufzeit})
                e->setText(QStringLiteral("x"));
            w.memBeschreibung->setPlainText(QStringLiteral("x"));
            w.cbxWochentag->setCurrentIndex(5);
            QTest::keyClicks(w.medStartZeit, "0915");
            const QString start = w.medStartZeit->text();
            const QString beginn = w.medTherapieBeginn->text();
            w.SetPlatzKey(0, QStringLiteral("PAT2"));
            w.SetPlatzName(0, QStringLiteral("Neu, Nora"));
            w.bbtnUndo->Click();
            EXPECT_EQ(w.edKuerzel->text(), QLatin1String(f.kuerzel));
            EXPECT_EQ(w.memBeschreibung->toPlainText(), QString());
            EXPECT_EQ(w.cbxWochentag->currentIndex(), f.wochentag);
            if (f.neu) {
                EXPECT_EQ(w.edName->text(), QString());
                EXPECT_EQ(w.edGruppenLaufzeit->text(), QString());
                EXPECT_EQ(w.medStartZeit->text(), start);
                EXPECT_EQ(w.medTherapieBeginn->text(), beginn);
            } else {
                EXPECT_EQ(w.edName->text(), QStringLiteral("Herzsport"));
                EXPECT_EQ(w.medStartZeit->text(), QStringLiteral("10:00"));
            }
            // The grid shows what the window holds.
            EXPECT_EQ(w.GetPlatzName(0), QLatin1String(f.platz1));
            EXPECT_EQ(w.sgBelegung->Cell(1, 1), QLatin1String(f.platz1));
            // The list's search box keeps its Enter; Escape anywhere cancels.
            QTest::keyClick(w.frPatVerw->edSuchName, Qt::Key_Return);
            EXPECT_TRUE(w.isVisible());
            QTest::keyClick(w.edName, Qt::Key_Escape);
            ergebnis = w.result();
        };
        g->EsName(QStringLiteral("ErgometerZahl"))->vWert = 4;
        EXPECT_EQ(g->Edit(), IDCANCEL);
        EXPECT_EQ(ergebnis, IDCANCEL);
    }
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(TrGruppeFensterTest, OkWithAMandatoryFieldEmptyKeepsTheWindowOpen) {
    auto g = gelesen();
    g->EsName(QStringLiteral("Name"))->bMussFeld = true;
    bool offen = false;
    schritt_ = [&](TfmTrainingsGruppe& w) {
        w.edName->clear();
        w.bbtnOK->Click();
        offen = w.isVisible();
        w.edName->setText(QStringLiteral("Herzsport II"));
        QTest::keyClick(w.edKuerzel, Qt::Key_Enter);
    };
    EXPECT_EQ(g->Edit(), IDOK);
    EXPECT_TRUE(offen);
    EXPECT_EQ(gezeigt_, 1);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("darf nicht leer sein")))
        << boxes_.last().text.toStdString();
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
    EXPECT_EQ(g->EsName(QStringLiteral("Name"))->vWert.toString(), QStringLiteral("Herzsport II"));
}

TEST_F(TrGruppeFensterTest, ADatabaseRefusingTheSaveStoresNothingOfTheEdit) {
    // The row is written, then the database refuses: the whole save goes back.
    exec({QStringLiteral("create exception EXNEIN 'abgelehnt'"),
          QStringLiteral(
              "create trigger TRNEIN for TBRTRAINGRUPPE_ after update as begin exception EXNEIN; end")});
    schritt_ = [&](TfmTrainingsGruppe& w) {
        if (gezeigt_ > 1) {
            w.bbtnCancel->Click();
            return;
        }
        w.edName->setText(QStringLiteral("Umbenannt"));
        w.medStartZeit->setText(QStringLiteral("07:30"));
        w.SetPlatzKey(0, QStringLiteral("PAT2"));
        w.SetPlatzKey(20, QStringLiteral("PAT2"));
        w.bbtnOK->Click();
    };
    bearbeiten();
    EXPECT_EQ(gezeigt_, 2); // shown again after the refused save, then cancelled
    EXPECT_GE(boxes_.count(), 1);
    auto g = gelesen();
    EXPECT_EQ(g->EsName(QStringLiteral("Name"))->vWert.toString(), QStringLiteral("Herzsport"));
    EXPECT_EQ(g->EsName(QStringLiteral("StartZeit"))->vWert.toTime(), QTime(10, 0));
    EXPECT_EQ(g->slPatientenKeys, keys_);
    EXPECT_EQ(g->slPatientenNamen, namen_);
}

// PAT2 was stored without training key data (by another program of the family): F6 in the group window
// makes his row on reading him, and the editor offers to take the values over at the first opening, as
// for a new patient, with the defaults of the settings.
TEST_F(TrGruppeFensterTest, F6OnAPatientWithoutTrainingRowOffersTakingOverTheSettingsDefaults) {
    {
        Registry reg(RegRoot::LocalMachine);
        ASSERT_TRUE(reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB\\Trainingskenndaten"), true));
        reg.writeInteger(QStringLiteral("HFMax"), 123);
    }
    const QString zeilen = QStringLiteral("select count(*) from TBPATTRKDAT_ where VCPATSUR_ = 'PAT2'");
    ASSERT_EQ(count(zeilen), 0);
    auto g = gelesen();
    auto w = fenster(*g, 4);
    aufPatient(QStringLiteral("PAT2"));
    ASSERT_EQ(w->frPatVerw->acParameter->shortcut(), QKeySequence(Qt::Key_F6));

    // Each opening: which of the buttons are offered; the first takes the values over.
    std::vector<QStringList> angeboten;
    QTimer wache;
    QObject::connect(&wache, &QTimer::timeout, [&] {
        auto* editor = dynamic_cast<TfmPatTrKDatNeu*>(QApplication::activeModalWidget());
        if (editor == nullptr)
            return;
        QStringList knoepfe;
        for (const char* name : {"bbtnOK", "bbtnSave", "bbtnUndo", "bbtnHFCalc", "bbtnCancel"})
            if (editor->findChild<QWidget*>(QLatin1String(name))->isVisible())
                knoepfe << QLatin1String(name);
        angeboten.push_back(knoepfe);
        auto* ok = editor->findChild<TSuperButton*>(QStringLiteral("bbtnOK"));
        (angeboten.size() == 1 && ok->isVisible()
             ? ok
             : editor->findChild<TSuperButton*>(QStringLiteral("bbtnCancel")))
            ->Click();
    });
    wache.start(20);
    for (int i = 0; i < 2; ++i) {
        aufPatient(QStringLiteral("PAT2"));
        w->frPatVerw->acParameter->trigger();
    }
    wache.stop();

    const QStringList erwartet{QStringLiteral("bbtnOK"), QStringLiteral("bbtnUndo"),
                               QStringLiteral("bbtnHFCalc"), QStringLiteral("bbtnCancel")};
    ASSERT_EQ(angeboten.size(), 2u);
    EXPECT_EQ(angeboten[0], erwartet);
    EXPECT_EQ(angeboten[1], erwartet);
    EXPECT_EQ(count(zeilen), 1);
    EXPECT_EQ(one(QStringLiteral("select NHFMAX_ from TBPATTRKDAT_ where VCPATSUR_ = 'PAT2'")),
              QStringLiteral("123"));
    EXPECT_EQ(boxes_.count(), 0) << (boxes_.count() ? boxes_.last().text.toStdString() : "");
    w->hide();
}

// A patient record read before for PAT1 and then for PAT2 (stored without training key data): PAT2's new
// row takes the settings' defaults, none of PAT1's training values.
TEST_F(TrGruppeFensterTest, ARecordReadBeforeForAnotherPatientHandsNoTrainingValuesOn) {
    auto p = patient(QStringLiteral("PAT1"));
    auto* pat1 = dynamic_cast<TPatTrKDat*>(p->ptkdAkt.get());
    ASSERT_NE(pat1, nullptr);
    pat1->EsName(QStringLiteral("HFMax"))->vWert = 77;
    pat1->EsName(QStringLiteral("Trainingsart"))->vWert = QStringLiteral("TRBFLB");
    auto db = attach();
    ASSERT_TRUE(p->SaveToDB(db.get(), TDataSetList{}, nullptr));
    ASSERT_EQ(one(QStringLiteral("select NHFMAX_ from TBPATTRKDAT_ where VCPATSUR_ = 'PAT1'")),
              QStringLiteral("77"));

    p->esPK->vWert = QStringLiteral("PAT2");
    ASSERT_TRUE(p->ReadFromDB(db.get(), nullptr));
    auto* pat2 = dynamic_cast<TPatTrKDat*>(p->ptkdAkt.get());
    ASSERT_NE(pat2, nullptr);
    EXPECT_TRUE(pat2->bOKSichtbar);
    EXPECT_EQ(pat2->FKName(QStringLiteral("FKPatient"))->vWert.toString(), QStringLiteral("PAT2"));
    EXPECT_EQ(
        one(QStringLiteral("select NHFMAX_ || ' ' || VCTRAININGSART_ from TBPATTRKDAT_ where VCPATSUR_ = "
                           "'PAT2'")),
        QStringLiteral("100 TRBFKL"));
    EXPECT_EQ(one(QStringLiteral("select NHFMAX_ from TBPATTRKDAT_ where VCPATSUR_ = 'PAT1'")),
              QStringLiteral("77"));
    EXPECT_EQ(boxes_.count(), 0) << (boxes_.count() ? boxes_.last().text.toStdString() : "");
}

// A picture of the window for a look under a real X server:
// ORV_SCREENSHOT_DIR=<folder> QT_QPA_PLATFORM=xcb test_ui_training --gtest_filter=TrGruppeFensterTest.Bild
TEST_F(TrGruppeFensterTest, Bild) {
    const QString ordner = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    if (ordner.isEmpty())
        GTEST_SKIP() << "ORV_SCREENSHOT_DIR not set";
    const _TRehaEinheitTyp kinds[] = {retKein, retE, retL, retS, retC, retU, retR, retUe};
    std::copy(std::begin(kinds), std::end(kinds), geraete_.begin());
    schritt_ = [&](TfmTrainingsGruppe& w) {
        w.SetPlatzKey(2, QStringLiteral("PAT2"));
        w.SetPlatzName(2, QStringLiteral("Neu, Nora"));
        w.memBeschreibung->setPlainText(QStringLiteral("Mittwochs Raum 2"));
        w.BelegungAnzeigen();
        w.sgBelegung->SetCurrentCell(1, 3);
        QTest::qWait(300);
        EXPECT_TRUE(w.grab().save(ordner + QStringLiteral("/fmTrainingsGruppe.png")));
        w.bbtnCancel->Click();
    };
    bearbeiten();
}

} // namespace
} // namespace orv::test::trgruppewindowtest
