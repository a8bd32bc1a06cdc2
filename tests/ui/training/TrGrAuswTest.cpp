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
#include "ui/training/BelegungZiehen.h"
#include "ui/training/edfmBelegung.h"
#include "ui/training/edfmTrGrAuswahl.h"
#include "ui/training/edfrtrgrauswahl.h"
#include "ui/training/TrainingWindows.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>

namespace orv::test::trgrauswtest {
namespace {

// Shared by setSysPar, which stores the workstation name here, and by the settings test, which
// sets and deletes the two switches of the occupancy window under the same key.
const QString kExtDBKey = QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB");

// The occupancy window as a frame's owner: the component above it, its position for the dialogs.
class PositionsOwner : public QObject, public OwnedComponent, public PatVerwPositionOwner {
public:
    // The QObject base gets no parent, so the way up to the component leads through Owner() alone.
    // An object of this class sits on the test's stack and has to be declared before the frame
    // that is given it as owner, so that the frame goes first.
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
    // Lives in the fixture and not in the window, because the factory makes a new window per
    // request and the test reads the log after that window is gone. The -1 in plaetze means that
    // SetnPlaetze was not called; a real count would replace it.
    struct Log {
        int shown = 0;
        int plaetze = -1;
        QString position;
    };
    // Step and log are kept as references to the fixture's members. A test can therefore assign a
    // new closure to schritt_ or reset the counter long after the factory was installed, and the
    // next window already follows it. Both must outlive the window.
    StandInGroupWindow(std::function<int(QWidget&)>& step, Log& log) : step_(step), log_(log) {
        // Control() finds the fields by these object names, so a changed name makes the lookup
        // return null. The fields are children of w_ and are deleted with it.
        for (const char* name : {"edKuerzel", "edName", "edGruppenLaufzeit"})
            (new QLineEdit(&w_))->setObjectName(QLatin1String(name));
        for (const char* name : {"medTherapieBeginn", "medTherapieEnde"}) {
            auto* e = new QLineEdit(&w_);
            e->setObjectName(QLatin1String(name));
            // With an input mask, QLineEdit::text() leaves out the blanks but keeps the
            // separators: an untouched date field reads ".." and not an empty string, and an
            // untouched time field below reads ":".
            e->setInputMask(QStringLiteral("99.99.9999;_"));
        }
        for (const char* name : {"medStartZeit", "medEndeZeit"}) {
            auto* e = new QLineEdit(&w_);
            e->setObjectName(QLatin1String(name));
            e->setInputMask(QStringLiteral("99:99;_"));
        }
        auto* tag = new QComboBox(&w_);
        tag->setObjectName(QStringLiteral("cbxWochentag"));
        // The position in the list counts: "-" is index 0, So is 1, Mo is 2 and Sa is 7. An entry
        // added in front would shift the days after it.
        tag->addItems({QStringLiteral("-"), QStringLiteral("So"), QStringLiteral("Mo"), QStringLiteral("Di"),
                       QStringLiteral("Mi"), QStringLiteral("Do"), QStringLiteral("Fr"),
                       QStringLiteral("Sa")});
        (new QPlainTextEdit(&w_))->setObjectName(QStringLiteral("memBeschreibung"));
    }
    // Searches the children of w_ at any depth and returns null for an unknown name.
    QObject* Control(const QString& name) const override { return w_.findChild<QObject*>(name); }
    void SetPatVerw(TdmPat*, TAnwendung) override {}
    void SetnPlaetze(int n) override { log_.plaetze = n; }
    void SetTrGruppe(TTrGruppe*) override {}
    // The index counts from 0 and goes unchecked into an array of 32 entries, so place 1 is index
    // 0 and 31 is the highest value allowed. The same holds for the three accessors that follow.
    QString GetPlatzKey(int i) const override { return keys_[size_t(i)]; }
    void SetPlatzKey(int i, const QString& k) override { keys_[size_t(i)] = k; }
    QString GetPlatzName(int i) const override { return names_[size_t(i)]; }
    void SetPlatzName(int i, const QString& n) override { names_[size_t(i)] = n; }
    // Writes one text for either outcome, so a test compares a single string: "centred", or left
    // and top joined by a comma. With zentriert set, the coordinates are ignored.
    void Platzieren(bool zentriert, int left, int top) override {
        log_.position = zentriert ? QStringLiteral("centred") : QStringLiteral("%1,%2").arg(left).arg(top);
    }
    // Returns 1 for OK and 2 for cancel, as the real window does; with an empty closure the result
    // is 2. The counter goes up before the comparison, so showing 20 still runs the closure and
    // showing 21 is the first one cancelled by force.
    int ShowModal() override {
        // A dialog the record shows again and again (a store that keeps failing) would never end the test.
        if (++log_.shown > 20)
            return 2;
        return step_ ? step_(w_) : 2;
    }

private:
    // Parent of the controls, held by value: the window is destroyed together with its fields, and
    // none of them needs a delete of its own.
    QWidget w_;
    std::array<QString, 32> keys_{};
    std::array<QString, 32> names_{};
    std::function<int(QWidget&)>& step_;
    Log& log_;
};

// A step for schritt_ that fills abbreviation, name and run time and confirms with 1. The date and
// time fields stay at their empty masks, so the record must accept a group without them. Tests
// find the stored row again by the abbreviation "NEU".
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
        // A fatal assertion or a skip in the base SetUp only leaves that function. Without this
        // check the lines below would go on with a database and a component that may not have been
        // set up.
        if (HasFatalFailure() || IsSkipped())
            return;
        installQtEditControlAccess();
        // The rows are written before the component is activated, so they are there from its first
        // query on. G1 is the one row with names, an end time and therapy dates; G3 has an empty
        // name, which the preview test needs for the title "<>".
        exec({QStringLiteral("insert into TBRTRAINGRUPPE_ (VCSURROGAT_, VCKUERZEL_, VCNAME_, NWOCHENTAG_, "
                             "TSTARTZEIT_, TENDEZEIT_, DTTHERAPIEBEGINN_, DTTHERAPIEENDE_, "
                             "BLPATIENTENNAMEN_) values ('G1', "
                             "'C', 'Herzsport', 3, '10:00', '11:00', '2025-01-06', '2025-03-28', %1)")
                  .arg(QLatin1String(kNamenFuenf)),
              QStringLiteral("insert into TBRTRAINGRUPPE_ (VCSURROGAT_, VCKUERZEL_, VCNAME_, NWOCHENTAG_, "
                             "TSTARTZEIT_) values ('G2', 'A', 'Abendgruppe', 2, '18:00')"),
              QStringLiteral("insert into TBRTRAINGRUPPE_ (VCSURROGAT_, VCKUERZEL_, VCNAME_, NWOCHENTAG_, "
                             "TSTARTZEIT_) values ('G3', 'B', '', 2, '08:00')")});
        // The factory's closure holds this fixture. The previous factory is kept so that TearDown
        // can put it back; otherwise a later test could call into a fixture that no longer exists.
        fensterVorher_ = setTrainingsGruppeWindowFactory(
            [this](TExtDB*) { return std::make_unique<StandInGroupWindow>(schritt_, fensterLog_); });
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->GetbAktiv());
    }
    // The factory goes back before the base class takes down the database and the component, so
    // the closure that refers to this fixture is out of use by then.
    void TearDown() override {
        setTrainingsGruppeWindowFactory(fensterVorher_);
        StorageTest::TearDown();
    }

    TdmPat* dm() const { return ext_->GetdmPat(); }

    // The opening order of the windows that embed the frame.
    void oeffnen(TfrTrGrAusw& f, int plaetze = 8) {
        // The data module has to be set first, since the list is opened through it.
        // SortierungLaden comes last: it works on the open list, and with true it also loads the
        // stored "Details" state, whereas false loads the sort keys alone.
        f.dmPat = dm();
        f.SetawTyp(awReha);
        f.SetnPlaetze(plaetze);
        // Starts the transaction the list reads in, and leaves it as it is when it already runs.
        // That is why a second or third frame on the same data module can go through this helper
        // as well.
        dm()->ibtaDefault.startIfInactive();
        f.ListeOeffnen(false, QString());
        f.SortierungLaden(true);
    }
    QStringList keys() const {
        FbQueryModel& m = dm()->ibquTrGrList;
        // The model fetches rows in portions and fetchedCount() covers what has been fetched so
        // far. Without fetchAll() a longer list would come back cut off, and the order checks
        // would compare a part of it.
        m.fetchAll();
        QStringList out;
        for (int r = 0; r < m.fetchedCount(); ++r)
            out << m.value(r, QStringLiteral("VCSURROGAT_")).toString();
        return out;
    }
    // Moves the cursor of the query that the frames of one data module share, so a frame's current
    // group follows without a call to the frame. A failed assertion leaves this helper only; the
    // calling test runs on.
    void gehe(const QString& key) {
        ASSERT_TRUE(dm()->ibquTrGrList.locate(QStringLiteral("VCSURROGAT_"), key));
    }
    // The two kinds of rows use the key parts differently. A sort code lies under "Sortierung",
    // position 1 to 3, workstation; the "Details" state lies under "Erweitert", workstation, and
    // an empty last part. Text that is not a number turns into 0, so an expected 0 alone does not
    // prove that a row exists.
    int sysPar(const QString& k3, const QString& k4, const QString& k5) const {
        return one(QStringLiteral("select NINHALT_ from TBSYSTEM_ where VCKEY1_ = 'Dlg' and VCKEY2_ = "
                                  "'TrGrAuswahl' and VCKEY3_ = '%1' and VCKEY4_ = '%2' and VCKEY5_ = '%3'")
                       .arg(k3, k4, k5))
            .toInt();
    }
    // Sets the workstation name under which the frames store and load their settings. The tests
    // call it before they build a frame; an empty text stands for the workstation without a name.
    void setSysPar(const QString& text) {
        Registry reg;
        ASSERT_TRUE(reg.openKey(kExtDBKey, true));
        reg.writeString(QStringLiteral("SysPar"), text);
    }

    std::function<int(QWidget&)> schritt_;
    StandInGroupWindow::Log fensterLog_;
    TrainingsGruppeWindowFactory fensterVorher_;
};

// Works through the sort codes: 1 sorts by abbreviation, 2 by name, 3 by weekday and start time,
// and 0 adds nothing. The later parts build on the rows stored before them, so their order
// matters: the second frame must load what the default button and the click on "Details" left
// behind.
TEST_F(TrGrTest, SortCodesGiveTheOrderOnceAndAreStoredPerWorkstation) {
    setSysPar(QStringLiteral("WS1"));
    TfrTrGrAusw f(ext_.get());
    oeffnen(f);
    // Defaults 1, 2, 3: by abbreviation.
    EXPECT_EQ(f.cbxSortierung1->currentIndex(), 1);
    EXPECT_EQ(f.cbxSortierung3->currentIndex(), 3);
    // Abbreviations A, B and C belong to G2, G3 and G1. The codes 2 and 3 that follow decide
    // nothing here, because no abbreviation occurs twice.
    EXPECT_EQ(keys(), (QStringList{"G2", "G3", "G1"}));
    EXPECT_EQ(f.width(), 620);

    // One combination of the three codes with its result. For {2, 2, 0} the repeated code adds its
    // column once. For {3, 1, 2} the weekday puts G1 (day 3) last, and the start time puts G3
    // (08:00) before G2 (18:00). For {0, 0, 0} the order is left open, so the number of rows is
    // checked instead of a sequence.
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
        // Made current before the change, because the new statement opens the list afresh: the
        // frame has to find G1 again by its key, whatever row it lies on afterwards.
        gehe(QStringLiteral("G1"));
        for (int i = 0; i < 3; ++i)
            (i == 0   ? f.cbxSortierung1
             : i == 1 ? f.cbxSortierung2
                      : f.cbxSortierung3)
                ->setCurrentIndex(c.codes[i]);
        // Called after the three boxes are set, so the statement and the stored rows that are
        // checked next belong to the finished combination and not to a step on the way.
        f.cbxSortierungChange();
        const QString sql = dm()->ibquTrGrList.sql();
        const std::string what = sql.toStdString();
        if (c.orderBy.isEmpty()) {
            EXPECT_FALSE(sql.contains(QLatin1String("ORDER BY"), Qt::CaseInsensitive)) << what;
            EXPECT_EQ(keys().size(), 3);
        } else {
            EXPECT_TRUE(sql.contains(c.orderBy)) << what;
            // Counts over the whole statement and with regard to upper and lower case. The check
            // therefore also relies on the select list not spelling the column as "vcName_".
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
    // The button's defaults 2, 3, 0 differ from the 1, 2, 3 that a workstation without stored rows
    // starts with. The second frame below comes up with 2 in the first box, which shows that it
    // loaded the button's choice.
    EXPECT_EQ(f.cbxSortierung1->currentIndex(), 2);
    EXPECT_EQ(f.cbxSortierung2->currentIndex(), 3);
    EXPECT_EQ(f.cbxSortierung3->currentIndex(), 0);
    EXPECT_EQ(keys(), (QStringList{"G3", "G2", "G1"}));

    // "Details", clicked, widens the frame and is stored; a frame that loads it comes up wide.
    f.show();
    QTest::mouseClick(f.sbtnErweitert->jvtbSuper(), Qt::LeftButton);
    EXPECT_TRUE(f.sbtnErweitert->GetDown());
    EXPECT_EQ(f.width(), 900);
    EXPECT_EQ(sysPar(QStringLiteral("Erweitert"), QStringLiteral("WS1"), QString()), 1);
    // Storing the setting must leave the transaction running, since the open list goes on reading
    // in it.
    EXPECT_TRUE(dm()->ibtaDefault.active());
    TfrTrGrAusw zweiter(ext_.get());
    oeffnen(zweiter);
    EXPECT_TRUE(zweiter.sbtnErweitert->GetDown());
    EXPECT_EQ(zweiter.width(), 900);
    EXPECT_EQ(zweiter.cbxSortierung1->currentIndex(), 2);
    // Another workstation keeps its own rows.
    setSysPar(QString());
    // The rows stored under "WS1" do not match the empty workstation name, so this frame falls
    // back to sort code 1 and the narrow view.
    TfrTrGrAusw dritter(ext_.get());
    oeffnen(dritter);
    EXPECT_FALSE(dritter.sbtnErweitert->GetDown());
    EXPECT_EQ(dritter.cbxSortierung1->currentIndex(), 1);
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(TrGrTest, ASortChangeInTheOccupancyWindowStoresTheNarrowView) {
    // A row that says "wide" for the workstation without a name. It makes the 0 expected at the
    // end meaningful: the value has to be overwritten, as a mere absence of the row would have
    // looked the same.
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

// Checks the preview on the right of the list: a row of names per place, and a place column that
// combines the host's device kind with the number.
TEST_F(TrGrTest, PreviewShowsTheNamesOfTheRowAndTheHostsDeviceKinds) {
    std::vector<int> gefragt;
    // Answers with a known kind for place 3, a value outside the table for place 4 and no kind for
    // the rest. The places asked are recorded, so the next check also proves that the count 8
    // leads to one question per place, in ascending order.
    ext_->OnREGeraetRequest = [&](QObject*, int platz, _TRehaEinheitTyp& typ) {
        gefragt.push_back(platz);
        typ = platz == 3 ? retE : platz == 4 ? _TRehaEinheitTyp(200) : retKein;
    };
    TfrTrGrAusw f(ext_.get());
    oeffnen(f, 8);
    EXPECT_EQ(gefragt, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    gehe(QStringLiteral("G1"));
    EXPECT_EQ(f.gbBelegung->title(), QStringLiteral("Herzsport"));
    // Eight places and the header row.
    ASSERT_EQ(f.sgBelegung->RowCount(), 9);
    // The third line of the stored text is empty and must stay an empty place. Were it skipped,
    // the fourth name would move up to place 3. Places 6 to 8 lie behind the end of the stored
    // text and are empty too.
    const QStringList namen{"Müller, Anna", "Becker, Bernd", "", "Klein, Dora", "Lange, Emil", "", "", ""};
    for (int p = 1; p <= 8; ++p)
        EXPECT_EQ(f.sgBelegung->Cell(1, p), namen[p - 1]) << p;
    EXPECT_EQ(f.sgBelegung->Cell(0, 0), QStringLiteral("Platz"));
    EXPECT_EQ(f.sgBelegung->Cell(1, 0), QStringLiteral("Name"));
    EXPECT_EQ(f.sgBelegung->Cell(0, 1), QStringLiteral("1"));
    EXPECT_EQ(f.sgBelegung->Cell(0, 3), QStringLiteral("E - 3"));
    EXPECT_EQ(f.sgBelegung->Cell(0, 4), QStringLiteral("4")); // a kind outside the table: the number
    // The last of the 32 entries, far behind the five stored lines, is empty as well.
    EXPECT_EQ(f.asPatientenNamen[31], QString());

    // G3 has neither a group name nor patient names. The title falls back to "<>", and the name
    // shown for G1 on place 1 has to disappear, so the preview must clear what the row before
    // left.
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
    // The place count reaches the window although it is cancelled afterwards, because it is set
    // before the window is shown.
    EXPECT_EQ(fensterLog_.plaetze, 12);
    EXPECT_EQ(fensterLog_.position, QStringLiteral("120,45"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBRTRAINGRUPPE_")), 3);
    EXPECT_EQ(f.AktuelleGruppe(), QStringLiteral("G2"));

    schritt_ = neueGruppe;
    fensterLog_.shown = 0;
    f.acNewGrp->trigger();
    // Exactly one showing means that the record accepted the entries at once; a refused store
    // would have shown the window again.
    EXPECT_EQ(fensterLog_.shown, 1);
    EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
    const QString neu =
        one(QStringLiteral("select VCSURROGAT_ from TBRTRAINGRUPPE_ where VCKUERZEL_ = 'NEU'"));
    // The key goes into the next statement, so the test stops here if the group was not stored.
    ASSERT_FALSE(neu.isEmpty());
    // No field of the window holds this number: 12 is the place count the frame was opened with.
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
    // The component itself is this frame's owner and offers no dialog position, hence "centred"
    // further down in place of the coordinates.
    TfrTrGrAusw g(ext_.get());
    oeffnen(g, 6);
    gehe(QStringLiteral("G1"));
    // Changes the name alone and confirms. G1 must keep its key, so the check looks for the new
    // name under 'G1'.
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
    // The answer has to be queued before the action, because the question is asked and answered
    // inside trigger().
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

// Staff confirm the delete of the group the list shows while another workstation puts a patient on its
// free third place: the group is kept for him, and one box names the group, the place and the patient by
// name and birth date. A group deleted elsewhere meanwhile is simply gone.
TEST_F(TrGrTest, AGroupChangedElsewhereBeforeTheDeleteIsKeptAndSaysWhatChanged) {
    TfrTrGrAusw f(ext_.get());
    oeffnen(f);
    gehe(QStringLiteral("G1"));
    // The frame is not told of this update and still shows the old row. Two empty lines precede
    // the key, which puts P7 on the third line and so on place 3. In the names, the line end of
    // place 2 followed directly by that of the empty place 3 is the one double CR LF, and the
    // replace sets the name between the two.
    exec(
        {QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, DTGEBDATUM_) values "
                        "('P7', 'Wolf', 'Maria', '1961-09-30')"),
         QStringLiteral("update TBRTRAINGRUPPE_ set BLPATIENTENKEYS_ = ascii_char(13) || ascii_char(10) || "
                        "ascii_char(13) || ascii_char(10) || 'P7' || ascii_char(13) || ascii_char(10), "
                        "BLPATIENTENNAMEN_ = replace(BLPATIENTENNAMEN_, ascii_char(13) || ascii_char(10) || "
                        "ascii_char(13) || ascii_char(10), ascii_char(13) || ascii_char(10) || 'Wolf, Maria' "
                        "|| ascii_char(13) || ascii_char(10)) where VCSURROGAT_ = 'G1'")});
    boxes_.queueAnswer(IDYES);
    f.acDelGrp->trigger();
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBRTRAINGRUPPE_ where VCSURROGAT_ = 'G1'")), 1);
    // The question whether to delete, and then the notice that the group was kept.
    ASSERT_EQ(boxes_.count(), 2);
    const QString text = boxes_.last().text;
    EXPECT_TRUE(text.contains(QStringLiteral("\u201EHerzsport\u201C"))) << text.toStdString();
    // The birth date comes from the patient's row, where it is stored as 1961-09-30; the group's
    // own text holds the name alone.
    EXPECT_TRUE(text.contains(QStringLiteral("Platz 3: jetzt Wolf, Maria, geb. 30.09.1961, vorher frei")))
        << text.toStdString();
    EXPECT_EQ(f.AktuelleGruppe(), QStringLiteral("G1"));

    gehe(QStringLiteral("G2"));
    exec({QStringLiteral("delete from TBRTRAINGRUPPE_ where VCSURROGAT_ = 'G2'")});
    boxes_.clear();
    boxes_.queueAnswer(IDYES);
    f.acDelGrp->trigger();
    EXPECT_EQ(boxes_.count(), 1); // the question only
    // Sorted, because this check is about which groups are left and not about the order of the
    // list.
    QStringList bleiben = keys();
    bleiben.sort();
    EXPECT_EQ(bleiben, QStringList({QStringLiteral("G1"), QStringLiteral("G3")}));
}

TEST_F(TrGrTest, WritesTheDatabaseRefusesLeaveNothingHalfWritten) {
    // The trigger refuses inserts, updates and deletes on the group table. Other tables, such as
    // the one with the stored settings, stay writable, so what fails below is the group's own
    // write.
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
    // The question and at least one error box. The exact number is left open; the last box has to
    // be the error.
    EXPECT_GE(boxes_.count(), 2);
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
    EXPECT_EQ(keys().size(), 3);
}

TEST_F(TrGrTest, WithoutAComponentWithinThreeOwnersTheFrameSaysSoAndAsksNothing) {
    bool gefragt = false;
    ext_->OnREGeraetRequest = [&](QObject*, int, _TRehaEinheitTyp&) { gefragt = true; };
    // Three plain objects above the frame, none of them a component, so the frame's search ends
    // without a result. Each is declared after its parent and thus destroyed before it.
    QObject a, b(&a), c(&b);
    TfrTrGrAusw f(&c);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text,
              QStringLiteral("TfrTrGrAusw: ExtDB-Komponente kann nicht ermittelt werden!"));
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
    // The data module is handed over directly, so the list works without a component. What depends
    // on one, the device kinds and the stored settings, is left out, as the checks below show.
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
    // The factory in place so far is taken out and kept before installTrainingWindows puts in the
    // real window; TearDown hands it back.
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

// The window is as wide as its frame, narrow or with "Details", and the user does not resize it; the
// list's columns fit the list, whose scroll bars are off in the narrow view.
TEST_F(TrGrAuswahlTest, WindowIsAsWideAsItsFrameAndTheColumnsFitTheList) {
    TfmTrGrAuswahl fm(ext_.get());
    fm.frTrGrAusw->dmPat = dm();
    fm.frTrGrAusw->SetawTyp(awReha);
    fm.frTrGrAusw->SetnPlaetze(10);
    fm.show();
    // Lets the events that follow showing, such as resizes and layout, run before widths are
    // compared.
    QCoreApplication::processEvents();
    TExtDBGrid* grid = fm.frTrGrAusw->dbgTrGrList;
    EXPECT_EQ(fm.frTrGrAusw->width(), 620);
    EXPECT_EQ(fm.width(), 620);
    // Equal minimum and maximum sizes are what keeps the user from resizing. The switch to
    // "Details" therefore has to move both limits along with the width.
    EXPECT_EQ(fm.minimumSize(), fm.maximumSize());
    // The length of the horizontal header is the sum of the column widths. Were it larger than the
    // viewport, the last column would be cut off with no scroll bar to reach it.
    EXPECT_LE(grid->horizontalHeader()->length(), grid->viewport()->width());
    QTest::mouseClick(fm.frTrGrAusw->sbtnErweitert->jvtbSuper(), Qt::LeftButton);
    EXPECT_EQ(fm.width(), 900);
    QTest::mouseClick(fm.frTrGrAusw->sbtnErweitert->jvtbSuper(), Qt::LeftButton);
    EXPECT_EQ(fm.width(), 620);
    EXPECT_EQ(fm.height(), 415);
}

// Runs the component's own call, which blocks in a modal window. A timer waits for that window and
// presses the key from inside its event loop, once for each way out.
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
            // Ticks that come before the window is up do nothing and wait for the next one.
            if (fm == nullptr)
                return;
            // Stopped before the key is sent, so that no further tick acts on a window that is
            // closing.
            warten.stop();
            EXPECT_EQ(fm->windowTitle(), QStringLiteral("Trainingsgruppen"));
            // The list comes up on its last row (by abbreviation: G1).
            EXPECT_EQ(fm->frTrGrAusw->AktuelleGruppe(), QStringLiteral("G1"));
            EXPECT_EQ(fm->frTrGrAusw->nPlaetze, 10);
            // Print and help have nothing to do here: disabled, no placeholder box.
            EXPECT_FALSE(fm->bbtnDrucken->isEnabled());
            EXPECT_FALSE(fm->frTrGrAusw->bbtnHilfe->isEnabled());
            // A click on the disabled button has to stay without effect: a box shown here would
            // spoil the counts of 0 and 1 after the call.
            fm->bbtnDrucken->Click();
            gehe(QStringLiteral("G2"));
            // From within the grid: the window previews the key.
            QTest::keyClick(fm->frTrGrAusw->dbgTrGrList, c.taste);
        });
        // Has to run before the next call, because that call returns only when the window is
        // closed.
        warten.start();
        // The caller owns the returned group, hence the smart pointer; after Escape it is null.
        std::unique_ptr<TTrGruppe> g(ext_->TrGruppeAuswaehlen(10));
        if (*c.gruppe) {
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->esPK->vWert.toString(), QLatin1String(c.gruppe));
            EXPECT_EQ(boxes_.count(), 0);
        } else {
            EXPECT_EQ(g, nullptr);
            EXPECT_EQ(boxes_.count(), 1); // the notice that nothing was chosen
        }
    }
}

// The host program: its own picture of the places, handed out on request and taken over from every report.
struct Host {
    // One place as the host sees it. The defaults, no device kind and state resLeer, are also what
    // a place that no test has set answers with.
    struct Platz {
        _TRehaEinheitTyp typ = retKein;
        _TRehaEinheitStatus zustand = resLeer;
        QString key, name;
    };
    // Index 0 is place 1. The request and report closures convert the place numbers in the same
    // way.
    std::array<Platz, 32> plaetze{};
    int anfragen = 0;
    int meldungen = 0;
    // Places count from 1, so 0 makes no request fail.
    int fehlerBeiPlatz = 0; // a request for this place raises
    std::vector<std::pair<int, QString>> gruppen;
    // Every report of a place as "state key", in order.
    std::map<int, QStringList> verlauf;

    // Connects the component's three events to this object. The closures hold its address, so it
    // must neither move nor go away while the component can still raise them.
    void anschliessen(TExtDB& ext) {
        ext.OnREStatusRequest = [this](QObject*, int p, _TRehaEinheitTyp& typ, _TRehaEinheitStatus& zustand,
                                       QString& key, QString& name) {
            // Counted before the error is thrown, so the failing place is included: with place 2
            // failing, a pass ends at a count of 2.
            ++anfragen;
            if (p == fehlerBeiPlatz)
                throw Error(QStringLiteral("Gerät antwortet nicht"));
            const Platz& x = plaetze[size_t(p - 1)];
            typ = x.typ;
            zustand = x.zustand;
            key = x.key;
            name = x.name;
        };
        // A report overwrites the host's entry for the place, kind included. What the window
        // reports is thus what it gets back at its next request, while a test can change an entry
        // in between to play a host that acted on its own.
        ext.OnREStatusChanged = [this](QObject*, int p, _TRehaEinheitTyp& typ, _TRehaEinheitStatus& zustand,
                                       QString& key, QString& name) {
            ++meldungen;
            plaetze[size_t(p - 1)] = {typ, zustand, key, name};
            verlauf[p] << QStringLiteral("%1 %2").arg(int(zustand)).arg(key);
        };
        ext.OnGruppeChanged = [this](QObject*, int laufzeit, QString name) {
            gruppen.emplace_back(laufzeit, name);
        };
    }
    // Puts a place into a state without a report and without an entry in verlauf, like a host that
    // changed something by itself. The name derives from the key, "K4" giving "Name K4"; without a
    // key there is no name.
    void setze(int p, _TRehaEinheitStatus zustand, const char* key = "", _TRehaEinheitTyp typ = retE) {
        plaetze[size_t(p - 1)] = {typ, zustand, QLatin1String(key),
                                  *key ? QStringLiteral("Name %1").arg(QLatin1String(key)) : QString()};
    }
    struct Erwartet {
        int platz;
        _TRehaEinheitStatus zustand;
        const char* key;
    };
    // The host holds these states and keys on these places.
    void pruefen(std::initializer_list<Erwartet> erwartet) const {
        for (const Erwartet& e : erwartet) {
            const Platz& x = plaetze[size_t(e.platz - 1)];
            EXPECT_EQ(x.zustand, e.zustand) << "place " << e.platz;
            EXPECT_EQ(x.key, QLatin1String(e.key)) << "place " << e.platz;
        }
    }
    // The place's reports with repeats in a row left out: the states the host went through.
    QStringList folge(int p) const {
        // One pass reports each place, so a place that does not change gives the same text several
        // times over. Reports "3 ", "3 ", "3 PATZ", "5 PATZ" become "3 ", "3 PATZ", "5 PATZ". A
        // state that returns later is kept, since only the direct predecessor is compared.
        QStringList out;
        if (auto it = verlauf.find(p); it != verlauf.end())
            for (const QString& x : it->second)
                if (out.isEmpty() || out.last() != x)
                    out << x;
        return out;
    }
};

// Keys and names of a group's places, one CR LF line each, index 0 for place 1.
QString gruppenBlob(const QStringList& zeilen) {
    // Builds an SQL expression and not plain text, since the line ends have to come from
    // ascii_char. The last line gets its CR LF too. A line must not contain a single quote, which
    // would end the SQL literal early.
    QStringList teile;
    for (const QString& z : zeilen)
        teile << QStringLiteral("'%1' || ascii_char(13) || ascii_char(10)").arg(z);
    return teile.join(QStringLiteral(" || "));
}

// The fixture for the occupancy window: the groups of the base class, a host whose picture of the
// places the tests set and read, and a drag that is played by sending its events one by one.
class BelegungTest : public TrGrTest {
protected:
    void SetUp() override {
        TrGrTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        installTrainingWindows();
        // No real drag loop: the start is recorded and the test sends the drag's events itself.
        startVorher_ = setBelegungZiehenStart(
            [this](QWidget* quelle, BelegungQuelle art) { zuege_.emplace_back(quelle->objectName(), art); });
    }
    // The drag start refers to this fixture's list of recorded drags and has to be put back before
    // the fixture goes.
    void TearDown() override {
        setBelegungZiehenStart(startVorher_);
        TrGrTest::TearDown();
    }
    // Builds the window without showing it. A test that needs no showing calls StatusAbfragen and
    // BelegungAnzeigen itself; show() also opens the patient list and starts the status timer. The
    // host is to be connected first if the window is to learn its states.
    std::unique_ptr<TfmBelegung> fenster(int plaetze) {
        auto w = std::make_unique<TfmBelegung>(ext_.get());
        w->SetnPlaetze(plaetze);
        w->SetPatFrame(dm(), awReha, false);
        w->SetTrGrFrame(dm(), awReha);
        return w;
    }
    bool waehlbar(TfmBelegung& w, int row) { return w.sgBelegung->SelectCell(2, row); }

    // The widget a drag of this kind starts from. The drop side recognises a drag by that widget,
    // so events sent with another one would not count as this window's.
    static QWidget* quelle(TfmBelegung& w, BelegungQuelle art) {
        switch (art) {
        case BelegungQuelle::Patient:
            return w.frPatVerw->dbgPatList;
        case BelegungQuelle::Gruppe:
            return w.frTrGrAusw->dbgTrGrList;
        case BelegungQuelle::Platz:
            break;
        }
        return w.sgBelegung;
    }
    // The middle of a row's name cell in the grid's viewport; row -1 lies below the last row.
    static QPoint zeile(TfmBelegung& w, int row) {
        // Three pixels above the lower edge of the viewport. This lies below the last row as long
        // as the rows do not fill the grid, which holds for the few places used here.
        if (row < 0)
            return QPoint(20, w.sgBelegung->viewport()->height() - 3);
        return w.sgBelegung->visualRect(w.sgBelegung->model()->index(row, 2)).center();
    }
    // One movement of a drag of `art` over the widget at `pos`; whether the widget accepts a drop there.
    // The application sends movements and the drop to the widget that took the drag's entry, as it does
    // in a real drag; entry and movement come together.
    static bool bewegen(QWidget* ziel, QWidget* von, BelegungQuelle art, QPoint pos) {
        // The events keep a plain pointer to the data, so the data must live until the second
        // event has been delivered.
        const auto daten = BelegungMimeDaten(von, art);
        QDragEnterEvent eintritt(pos, Qt::MoveAction, daten.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(ziel, &eintritt);
        // A widget that refuses the entry gets no movements in a real drag, so none is sent here
        // either.
        if (!eintritt.isAccepted())
            return false;
        QDragMoveEvent e(pos, Qt::MoveAction, daten.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(ziel, &e);
        return e.isAccepted();
    }
    // The drop goes where the last movement was taken.
    static void fallen(QWidget* ziel, QWidget* von, BelegungQuelle art, QPoint pos) {
        const auto daten = BelegungMimeDaten(von, art);
        QDropEvent e(pos, Qt::MoveAction, daten.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(ziel, &e);
    }
    bool ueber(TfmBelegung& w, BelegungQuelle art, int row) {
        return bewegen(w.sgBelegung->viewport(), quelle(w, art), art, zeile(w, row));
    }
    // The last movement over the row, then the drop there.
    void ablegen(TfmBelegung& w, BelegungQuelle art, int row) {
        // The result is ignored on purpose: the drop follows even after a refused movement, which
        // lets a test show that such a drop changes nothing.
        ueber(w, art, row);
        fallen(w.sgBelegung->viewport(), quelle(w, art), art, zeile(w, row));
    }

    // Stores group "G5", "Morgengruppe" of 45 minutes, with its members by place (1..32): key and name.
    void morgengruppe(const std::map<int, std::pair<const char*, const char*>>& plan) {
        // Starts with 32 empty lines and fills in the members by place, place 1 at index 0, so the
        // gaps between members stay as empty lines and keep the later ones on their places. A
        // place outside 1 to 32 would miss the lists.
        QStringList keys(32), namen(32);
        for (const auto& [platz, mitglied] : plan) {
            keys[platz - 1] = QLatin1String(mitglied.first);
            namen[platz - 1] = QLatin1String(mitglied.second);
        }
        exec({QStringLiteral("insert into TBRTRAINGRUPPE_ (VCSURROGAT_, VCKUERZEL_, VCNAME_, NWOCHENTAG_, "
                             "TSTARTZEIT_, TENDEZEIT_, FGRUPPENLAUFZEIT_, BLPATIENTENKEYS_, "
                             "BLPATIENTENNAMEN_) values ('G5', 'M', 'Morgengruppe', 2, '07:00', '08:00', "
                             "45, %1, %2)")
                  .arg(gruppenBlob(keys), gruppenBlob(namen))});
    }
    // Starts a drag of place `row` by its double click and moves it over the row, which takes the source.
    void platzZiehen(TfmBelegung& w, int row) {
        // It takes both steps to have a source row: the double click merely marks that a place
        // drag has begun, and the first movement over the row then sets nQuellZeile. For a row
        // that may not be moved, this movement ends the drag instead.
        QTest::mouseDClick(w.sgBelegung->viewport(), Qt::LeftButton, {}, zeile(w, row));
        ueber(w, BelegungQuelle::Platz, row);
    }
    void patient(const char* key) {
        // Needs the open patient list, so the window must have been shown in patient mode before.
        ASSERT_TRUE(dm()->mdPatList.locate(QStringLiteral("VCSURROGAT_"), QLatin1String(key)));
    }

    Host host_;
    // The drags started, in order, each with the object name of its source widget and its kind.
    std::vector<std::pair<QString, BelegungQuelle>> zuege_;
    BelegungZiehenStart startVorher_;
};

// With no handler connected, the places keep the state resLeer. This state can be neither chosen
// nor deleted, and asking for it brings up no error box.
TEST_F(BelegungTest, WithoutAHandlerEveryPlaceStaysEmptyAndNothingCanBeChosen) {
    auto w = fenster(4);
    w->StatusAbfragen();
    w->BelegungAnzeigen();
    for (int r = 1; r <= 4; ++r) {
        EXPECT_EQ(w->resZustand[size_t(r - 1)], resLeer);
        EXPECT_EQ(w->sgBelegung->Cell(1, r), QString());
        EXPECT_FALSE(waehlbar(*w, r)) << r;
    }
    EXPECT_FALSE(w->acDelSingle->isEnabled());
    w->acDelAllExecute();
    EXPECT_EQ(w->resZustand[0], resLeer);
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(BelegungTest, DisplayFollowsTheHostAlsoForValuesOutsideTheTables) {
    host_.anschliessen(*ext_);
    // The five places cover the display's cases: no device kind, a state and a kind that are in no
    // table, a free place, an occupied one and one in training.
    host_.setze(1, resAktiv, "", retKein);
    host_.setze(2, _TRehaEinheitStatus(12), "K2", _TRehaEinheitTyp(200));
    host_.setze(3, resAktiv, "", retE);
    host_.setze(4, resBelegt, "K4", retS);
    host_.setze(5, resTraining, "K5", retUe);
    auto w = fenster(5);
    w->StatusAbfragen();
    w->BelegungAnzeigen();
    // Index 0 is the header row. Place 1 has no kind and place 2 one outside the table, so both
    // show the bare number; the unknown state 12 shows as an empty text.
    const QStringList platz{"Platz", "1", "2", "E - 3", "S - 4", QString::fromUtf8("Ü - 5")};
    const QStringList status{"Status", "aktiv", "", "aktiv", "belegt", "Training"};
    // Active and occupied places can be chosen. The header, the unknown state and the place in
    // training cannot.
    const bool wahl[] = {false, true, false, true, true, false};
    for (int r = 0; r <= 5; ++r) {
        EXPECT_EQ(w->sgBelegung->Cell(0, r), platz[r]) << r;
        EXPECT_EQ(w->sgBelegung->Cell(1, r), status[r]) << r;
        EXPECT_EQ(waehlbar(*w, r), wahl[r]) << r;
    }
    EXPECT_EQ(w->sgBelegung->Cell(2, 4), QStringLiteral("Name K4"));
    EXPECT_EQ(w->sgBelegung->Cell(2, 0), QStringLiteral("Name"));
    // Choosing a row decides the single deletion.
    ASSERT_TRUE(w->sgBelegung->SetCurrentCell(2, 4));
    EXPECT_TRUE(w->acDelSingle->isEnabled());
    ASSERT_TRUE(w->sgBelegung->SetCurrentCell(2, 3));
    EXPECT_FALSE(w->acDelSingle->isEnabled());

    // A failing host ends the pass at that place; the next pass tries again.
    host_.fehlerBeiPlatz = 2;
    host_.anfragen = 0;
    w->StatusAbfragen();
    // Place 1 answers, place 2 raises, and places 3 to 5 are no longer asked.
    EXPECT_EQ(host_.anfragen, 2);
    EXPECT_EQ(boxes_.last().text, QStringLiteral("Gerät antwortet nicht"));
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));

    // A count beyond the arrays is clamped.
    w->SetnPlaetze(33);
    EXPECT_EQ(w->nPlaetze, 32);
    EXPECT_EQ(w->sgBelegung->RowCount(), 33);
    // The clamped count also reaches the embedded group frame, so the two stay in step.
    EXPECT_EQ(w->frTrGrAusw->nPlaetze, 32);
}

TEST_F(BelegungTest, StatusPressTogglesReservedAndOccupiedAndAlwaysReports) {
    host_.anschliessen(*ext_);
    host_.setze(1, resReserviert, "K1");
    host_.setze(2, resAktiv);
    host_.setze(3, resTraining, "K3");
    auto w = fenster(3);
    w->StatusAbfragen();
    // The window is not shown in this test, so the timer is switched on by hand. A press may stop
    // it while it works, but has to leave it running.
    w->timStatus->SetEnabled(true);
    // The cases run on one window and build on each other: place 1 goes from reserved to occupied
    // and back with two presses in the status column 1. A press in the name column, on a place
    // that is active or in training, or on the header changes nothing.
    struct Fall {
        int col, row;
        _TRehaEinheitStatus danach;
    } faelle[] = {{1, 1, resBelegt}, {1, 1, resReserviert}, {2, 1, resReserviert},
                  {1, 2, resAktiv},  {1, 3, resTraining},   {1, 0, resReserviert}};
    for (const Fall& c : faelle) {
        host_.meldungen = 0;
        w->sgBelegungMouseDown(c.col, c.row);
        // For the header row, place 1 is looked at, since a wrong conversion of row 0 would most
        // likely hit its neighbour.
        const int platz = c.row == 0 ? 1 : c.row;
        EXPECT_EQ(w->resZustand[size_t(platz - 1)], c.danach) << c.col << "/" << c.row;
        EXPECT_EQ(host_.plaetze[size_t(platz - 1)].zustand, c.danach);
        // One report per place, also when the press changed no state.
        EXPECT_EQ(host_.meldungen, 3);
        EXPECT_TRUE(w->timStatus->Enabled());
    }
}

// Compares the single and the complete deletion on the five states that matter. A freed place
// becomes active, with empty key and name.
TEST_F(BelegungTest, DeletionFreesReservedAndOccupiedPlacesOnly) {
    host_.anschliessen(*ext_);
    const _TRehaEinheitStatus vorher[] = {resReserviert, resBelegt, resAktiv, resTraining, resAlarm};
    for (int p = 1; p <= 5; ++p)
        host_.setze(p, vorher[p - 1], p == 3 ? "" : "K");
    auto w = fenster(5);
    w->StatusAbfragen();
    // Single deletion of place 1, then of a free place: nothing more changes.
    ASSERT_TRUE(w->sgBelegung->SetCurrentCell(2, 1));
    w->acDelSingleExecute();
    EXPECT_EQ(host_.plaetze[0].zustand, resAktiv);
    EXPECT_EQ(host_.plaetze[0].key, QString());
    EXPECT_EQ(host_.plaetze[0].name, QString());
    EXPECT_EQ(host_.plaetze[1].zustand, resBelegt);
    ASSERT_TRUE(w->sgBelegung->SetCurrentCell(2, 3));
    host_.meldungen = 0;
    w->acDelSingleExecute();
    // Nothing can be deleted on the free place 3, yet the five places are reported as they are.
    EXPECT_EQ(host_.meldungen, 5);
    EXPECT_EQ(host_.plaetze[1].zustand, resBelegt);

    // Complete deletion: training and alarm keep their patients; the group boxes are emptied.
    w->edGruppenName->setText(QStringLiteral("Herzsport"));
    // Setting the name above has already caused a report, which must not count as one of the
    // deletion.
    host_.gruppen.clear();
    w->acDelAllExecute();
    const _TRehaEinheitStatus danach[] = {resAktiv, resAktiv, resAktiv, resTraining, resAlarm};
    for (int p = 1; p <= 5; ++p) {
        EXPECT_EQ(host_.plaetze[size_t(p - 1)].zustand, danach[p - 1]) << p;
        // Places 4 and 5, in training and in alarm, keep their key "K"; the first three have lost
        // theirs or had none.
        EXPECT_EQ(host_.plaetze[size_t(p - 1)].key.isEmpty(), p <= 3) << p;
    }
    EXPECT_EQ(w->sgBelegung->Cell(2, 4), QStringLiteral("Name K"));
    // A single report is expected: the run time box was empty before, so emptying it is no change,
    // and the name box alone raises the event.
    EXPECT_EQ(host_.gruppen, (std::vector<std::pair<int, QString>>{{0, QString()}}));
}

TEST_F(BelegungTest, SwitchesOfTheSettingsHideButtonsAndFelevenThenDoesNothing) {
    // The text in wert is not evaluated, only whether there is one: null leaves both settings
    // deleted, otherwise the groups are switched off and the complete deletion on.
    struct Fall {
        const char* wert; // nullptr: missing
        bool gruppen, komplett;
    } faelle[] = {{nullptr, true, true}, {"0", false, true}};
    for (const Fall& c : faelle) {
        Registry reg;
        ASSERT_TRUE(reg.openKey(kExtDBKey, true));
        reg.deleteValue(QStringLiteral("bGruppenAktiv"));
        reg.deleteValue(QStringLiteral("bBelegungKomplettLoeschenAktiv"));
        if (c.wert) {
            reg.writeBool(QStringLiteral("bGruppenAktiv"), false);
            reg.writeBool(QStringLiteral("bBelegungKomplettLoeschenAktiv"), true);
        }
        // Built after the settings are written, because a window takes them over while it is set
        // up.
        auto w = fenster(2);
        // isHidden() and not isVisible(), since this window is not shown: isVisible() would be
        // false for its children in either case, while isHidden() tells whether a control was
        // hidden by itself.
        EXPECT_EQ(w->sbtnPatienten->isHidden(), !c.gruppen);
        EXPECT_EQ(w->sbtnGruppen->isHidden(), !c.gruppen);
        EXPECT_EQ(w->bbtnBelegungLoeschen->isHidden(), !c.komplett);
        w->acGrpAusw->trigger();
        EXPECT_EQ(w->gbGrpVerw->isHidden(), !c.gruppen);
        // Missing values are written back as true.
        EXPECT_EQ(reg.readBool(QStringLiteral("bGruppenAktiv")), c.gruppen);
    }
    // The switch that the loop left on is now turned off, which has to hide the button as well as
    // the action behind it.
    Registry reg;
    ASSERT_TRUE(reg.openKey(kExtDBKey, true));
    reg.writeBool(QStringLiteral("bBelegungKomplettLoeschenAktiv"), false);
    auto w = fenster(2);
    EXPECT_TRUE(w->bbtnBelegungLoeschen->isHidden());
    EXPECT_FALSE(w->acDelAll->isVisible());
    // The seven device-kind colours are read and written back with the grid's font colour.
    Registry moltra;
    ASSERT_TRUE(moltra.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\Moltra\\Einstellungen"), false));
    // Names ending in 00 to 06 make seven; the test takes the last one that has to exist and the
    // first one that must not.
    EXPECT_TRUE(moltra.valueExists(QStringLiteral("BelegungFontFarbeRET_06")));
    EXPECT_FALSE(moltra.valueExists(QStringLiteral("BelegungFontFarbeRET_07")));
}

TEST_F(BelegungTest, GroupBoxesReportTheRunTimeAsAnIntegerOrZero) {
    host_.anschliessen(*ext_);
    auto w = fenster(2);
    w->edGruppenName->setText(QStringLiteral("Herzsport"));
    // The run time is taken as a whole number or not at all: "45,5" is reported as 0 and not
    // shortened to 45.
    struct Fall {
        const char* text;
        int gemeldet;
    } faelle[] = {{"45", 45}, {"45,5", 0}, {"", 0}, {"abc", 0}};
    for (const Fall& c : faelle) {
        // Makes sure that the next setText is a real change. For the empty text, the box would
        // otherwise already hold it at the first case and raise no event. The report this line
        // causes is cleared right after it.
        w->edGruppenLaufZeit->setText(QStringLiteral("x"));
        host_.gruppen.clear();
        w->edGruppenLaufZeit->setText(QLatin1String(c.text));
        ASSERT_EQ(host_.gruppen.size(), 1u) << c.text;
        EXPECT_EQ(host_.gruppen[0].first, c.gemeldet) << c.text;
        EXPECT_EQ(host_.gruppen[0].second, QStringLiteral("Herzsport"));
    }
}

TEST_F(BelegungTest, PlaceIndexIsTheFirstMatch) {
    // With six places the indices 0 to 5 are searched. "K" lies at 1 and 4 and the lower one wins,
    // "X" at 6 lies behind the end, and "k" shows that upper and lower case count.
    auto w = fenster(6);
    w->asPatientenKeys[1] = QStringLiteral("K");
    w->asPatientenKeys[4] = QStringLiteral("K");
    w->asPatientenKeys[6] = QStringLiteral("X"); // beyond the places
    const std::pair<const char*, int> faelle[] = {{"K", 1}, {"X", -1}, {"k", -1}};
    for (const auto& [key, index] : faelle)
        EXPECT_EQ(w->GetPlatzIndex(QLatin1String(key)), index) << key;
}

// Follows one window through showing, group mode, closing and showing again. The order matters,
// because group mode has to be left on when the window is closed to see that it is still there
// afterwards.
TEST_F(BelegungTest, ShowingPollsAndTheModesSurviveBetweenShowings) {
    const QString notfall = ext_->GetPKNotfall();
    host_.anschliessen(*ext_);
    host_.setze(2, resBelegt, "PAT1");
    auto w = fenster(3);
    w->SetbGruppenBelegung(true);
    EXPECT_EQ(w->frPatVerw->dbgPatList->contextMenuPolicy(), Qt::CustomContextMenu);
    w->show();
    EXPECT_EQ(w->asNotfallKey, notfall);
    EXPECT_TRUE(w->bPatListeOffen);
    EXPECT_TRUE(w->timStatus->Enabled());
    EXPECT_EQ(w->timStatus->Interval(), 2000);
    // The name is there right after show(), so the window asks the host while it is shown and does
    // not wait for the first tick.
    EXPECT_EQ(w->sgBelegung->Cell(2, 2), QStringLiteral("Name PAT1"));
    host_.anfragen = 0;
    // Calls the timer's handler directly, which spares the test the interval of 2000 ms. The three
    // requests are one pass over the three places.
    w->timStatus->OnTimer();
    EXPECT_EQ(host_.anfragen, 3);
    EXPECT_TRUE(w->timStatus->Enabled());

    // The emergency patient can be neither placed, edited nor deleted here; a placed patient not deleted.
    struct Fall {
        QString key;
        bool belegen, aendern, loeschen;
    } faelle[] = {{notfall, false, false, false}, {QStringLiteral("PAT1"), true, true, false}};
    for (const Fall& c : faelle) {
        // Moving the list's cursor is enough: the window follows the data set's scroll event and
        // sets the actions for the new patient.
        ASSERT_TRUE(dm()->mdPatList.locate(QStringLiteral("VCSURROGAT_"), c.key));
        EXPECT_EQ(w->acEinzelBelegung->isEnabled(), c.belegen);
        EXPECT_EQ(w->frPatVerw->acEditPat->isEnabled(), c.aendern);
        EXPECT_EQ(w->frPatVerw->acParameter->isEnabled(), c.aendern);
        EXPECT_EQ(w->frPatVerw->acDelPat->isEnabled(), c.loeschen);
    }

    // F11: group mode, the group list open and the patient list closed.
    w->acGrpAusw->trigger();
    EXPECT_TRUE(w->miGruppen->isChecked());
    EXPECT_FALSE(w->miPatienten->isChecked());
    EXPECT_FALSE(w->gbGrpVerw->isHidden());
    EXPECT_FALSE(w->edGruppenName->isHidden());
    EXPECT_FALSE(w->frPatVerw->acEditPat->isEnabled());
    EXPECT_TRUE(w->frTrGrAusw->acNewGrp->isEnabled());
    // Both lists are checked on the data sets themselves, since hiding a list alone would leave
    // its query open.
    EXPECT_FALSE(dm()->mdPatList.active());
    EXPECT_TRUE(dm()->ibquTrGrList.active());
    EXPECT_EQ(w->frTrGrAusw->AktuelleGruppe(), QStringLiteral("G1")); // the last row
    EXPECT_FALSE(w->frTrGrAusw->sbtnErweitert->GetDown());

    // Closing hides the window, stops polling and closes both lists; showing it again keeps group mode.
    w->bbtnOK->Click();
    EXPECT_EQ(w->result(), 1);
    EXPECT_TRUE(w->isHidden());
    EXPECT_FALSE(w->timStatus->Enabled());
    EXPECT_FALSE(dm()->ibquTrGrList.active());
    // The window object is the same, so its mode is still there: the group list opens again and
    // the patient list stays closed.
    w->show();
    EXPECT_TRUE(w->bGrListeOffen);
    EXPECT_FALSE(w->bPatListeOffen);
    w->hide();

    // Without group assignment the menu is detached and patient mode ticked.
    w->SetbGruppenBelegung(false);
    EXPECT_EQ(w->frPatVerw->dbgPatList->contextMenuPolicy(), Qt::DefaultContextMenu);
    EXPECT_TRUE(w->miPatienten->isChecked());
    EXPECT_TRUE(w->gbGrpVerw->isHidden());
    EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
}

TEST_F(BelegungTest, TheHandlerThePatientListHadBeforeIsGivenBackWhenTheListCloses) {
    // A host's embedded patient list keeps its handler: closing, group mode and destruction give it back.
    const struct Fall {
        const char* name;
        std::function<void(std::unique_ptr<TfmBelegung>&)> schliessen;
    } faelle[] = {
        {"OK", [](std::unique_ptr<TfmBelegung>& w) { w->bbtnOK->Click(); }},
        {"group mode", [](std::unique_ptr<TfmBelegung>& w) { w->acGrpAusw->trigger(); }},
        {"destroyed while shown", [](std::unique_ptr<TfmBelegung>& w) { w.reset(); }},
    };
    for (const Fall& c : faelle) {
        SCOPED_TRACE(c.name);
        int eingebettet = 0;
        // Stands for the handler of another patient list on the same data module. It is set before
        // the window is built, so that the window finds it and can keep it.
        dm()->mdPatList.afterAction = [&](DataSetAction) { ++eingebettet; };
        auto w = fenster(3);
        w->show();
        ASSERT_TRUE(w->bPatListeOffen);
        c.schliessen(w);
        ASSERT_TRUE(bool(dm()->mdPatList.afterAction));
        // Closing the list may have raised events of its own; from here on, exactly the call below
        // counts.
        eingebettet = 0;
        dm()->mdPatList.afterAction(DataSetAction::Scroll);
        EXPECT_EQ(eingebettet, 1);
        // The handler refers to the counter of this pass, which ends with the loop body, so it
        // must not stay in the data set.
        dm()->mdPatList.afterAction = nullptr;
    }
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(BelegungTest, OwnerDrawnMenuItems) {
    // The picture is 100 by 20, so (50, 10) lies in the middle of an item, (1, 10) in the strip at
    // its left edge and (50, 3) on the separator's line. The last item is drawn as selected, which
    // shows as grey in the corner.
    QImage bild(100, 20, QImage::Format_RGB32);
    QPainter p(&bild);
    TBelegungMenu::DrawItem(&p, bild.rect(), QStringLiteral("-"), false);
    EXPECT_EQ(bild.pixelColor(50, 10), QColor(Qt::white));
    EXPECT_EQ(bild.pixelColor(1, 10), QColor(51, 51, 51));
    EXPECT_EQ(bild.pixelColor(50, 3), QColor(51, 51, 51));
    TBelegungMenu::DrawItem(&p, bild.rect(), QStringLiteral("Gruppen (F11)"), true);
    EXPECT_EQ(bild.pixelColor(1, 1), QColor(Qt::gray));
}

TEST_F(BelegungTest, TheComponentMakesOneWindowAtConnectAndFreesIt) {
    // The window is made while connecting, so the component, active since SetUp, has to be
    // disconnected before the switch is set.
    ext_->SetbAktiv(false);
    ext_->bBelegungsFormBeimStartErzeugen = true;
    ext_->SetbAktiv(true);
    auto* erstes = dynamic_cast<TfmBelegung*>(ext_->fmBelegung.get());
    ASSERT_NE(erstes, nullptr);
    EXPECT_EQ(erstes->Owner(), ext_.get());
    // A QPointer turns null when its object is deleted, so the test can see the window go without
    // touching freed memory.
    QPointer<TfmBelegung> alt(erstes);
    ext_->SetbAktiv(false);
    ext_->SetbAktiv(true);
    EXPECT_TRUE(alt.isNull());
    QPointer<TfmBelegung> neu(dynamic_cast<TfmBelegung*>(ext_->fmBelegung.get()));
    ASSERT_FALSE(neu.isNull());

    // The component's occupancy operation shows that window; OK is its success, the window stays.
    host_.anschliessen(*ext_);
    host_.setze(7, resBelegt, "K7");
    QTimer warten;
    warten.setInterval(20);
    // REBelegung below blocks until the window is closed, so the checks run from this timer inside
    // its event loop, and the OK click lets the call return.
    QObject::connect(&warten, &QTimer::timeout, [&] {
        auto* w = qobject_cast<TfmBelegung*>(QApplication::activeModalWidget());
        if (w == nullptr)
            return;
        warten.stop();
        EXPECT_EQ(w, neu.data());
        // 8 places and the position 40, 30 are the arguments of the call below; the name on place
        // 7 shows that the host was asked on the way.
        EXPECT_EQ(w->nPlaetze, 8);
        EXPECT_EQ(w->pos(), QPoint(40, 30));
        EXPECT_EQ(w->sgBelegung->Cell(2, 7), QStringLiteral("Name K7"));
        w->bbtnOK->Click();
    });
    warten.start();
    EXPECT_TRUE(ext_->REBelegung(8, 40, 30));
    EXPECT_FALSE(neu.isNull());
    // After closing, the window still holds the last states, index 6 being place 7.
    EXPECT_EQ(neu->resZustand[6], resBelegt);

    // The component owns the window and takes it along.
    ext_.reset();
    EXPECT_TRUE(neu.isNull());
}

TEST_F(BelegungTest, WithoutAComponentTheWindowSaysSoAndAsksNothing) {
    host_.anschliessen(*ext_);
    // As for the group frame: three owners and no component among them, so the window's search
    // finds nothing.
    QObject a, b(&a), c(&b);
    TfmBelegung w(&c);
    // The constructor may already have shown a box; the count below is to come from the calls that
    // follow.
    boxes_.clear();
    w.SetnPlaetze(2);
    w.StatusAbfragen();
    w.StatusMelden();
    EXPECT_EQ(host_.anfragen + host_.meldungen, 0);
    ASSERT_GE(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text,
              QStringLiteral("TfmBelegung: ExtDB-Komponente kann nicht ermittelt werden!"));
}

TEST_F(BelegungTest, FeightPlacesTheCurrentPatientOnTheSelectedPlaceOnTheHostsCurrentStates) {
    exec({QStringLiteral(
        "insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_) values ('PAT2', 'Neu', 'Nora')")});
    const QString notfall = ext_->GetPKNotfall();
    host_.anschliessen(*ext_);
    // One place each that is occupied by someone else and inactive, and two free ones, places 1
    // and 4. Place 4 is the one the host starts later.
    host_.setze(1, resAktiv);
    host_.setze(2, resBelegt, "PATX");
    host_.setze(3, resInaktiv);
    host_.setze(4, resAktiv);
    auto w = fenster(4);
    w->SetbEinzelReserviert(true);
    w->show();
    ASSERT_TRUE(w->bPatListeOffen);
    // Selects the patient and the place and runs the action's handler itself. Going round the
    // action matters for the emergency patient, for whom the action is disabled: the handler has
    // to refuse him on its own.
    auto f8 = [&](const char* key, int row) {
        ASSERT_TRUE(dm()->mdPatList.locate(QStringLiteral("VCSURROGAT_"), QLatin1String(key)));
        w->sgBelegung->SetCurrentCell(2, row);
        w->acEinzelBelegungExecute();
        EXPECT_TRUE(w->timStatus->Enabled());
    };

    // A patient on a place in state 5 replaces its patient; reserved as set, and the host is told.
    f8("PAT1", 2);
    EXPECT_EQ(host_.plaetze[1].key, QStringLiteral("PAT1"));
    EXPECT_EQ(host_.plaetze[1].name, QStringLiteral("Muster, Erika"));
    EXPECT_EQ(host_.plaetze[1].zustand, resReserviert);
    EXPECT_EQ(w->sgBelegung->Cell(2, 2), QStringLiteral("Muster, Erika"));
    EXPECT_TRUE(w->acDelSingle->isEnabled());

    // Refused: a patient already on a place, the emergency patient, a place the host has just started.
    // The user is told why, in the words of the group placement (the emergency patient has no key).
    f8("PAT1", 2);
    // Placing the patient again on the place he already holds is no conflict and gives no message.
    EXPECT_EQ(boxes_.count(), 0);
    f8("PAT1", 1);
    EXPECT_EQ(host_.plaetze[0].key, QString());
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text, QStringLiteral("Die folgenden Patienten sind bereits einem anderen "
                                                 "Trainingsplatz zugeordnet: \n\rMuster, Erika\r\n"));
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Hinweis"));
    f8(notfall.toLatin1().constData(), 1);
    EXPECT_EQ(host_.plaetze[0].key, QString());
    w->SetbEinzelReserviert(false);
    // Selected while the window still knows the place as active. The host changes the state right
    // after, so the placement can notice the training only by asking the host again.
    w->sgBelegung->SetCurrentCell(2, 4);
    host_.setze(4, resTraining, "PATY");
    f8("PAT2", 4);
    EXPECT_EQ(host_.plaetze[3].key, QStringLiteral("PATY"));
    EXPECT_EQ(host_.plaetze[3].zustand, resTraining);
    EXPECT_EQ(w->GetPlatzIndex(QStringLiteral("PAT2")), -1);
    EXPECT_FALSE(w->acDelSingle->isEnabled());
    // The second box belongs to the place in training. The attempt with the emergency patient in
    // between showed none.
    ASSERT_EQ(boxes_.count(), 2);
    EXPECT_TRUE(boxes_.last().text.startsWith(
        QStringLiteral("Der Trainingsplatz der folgenden Patienten steht zur Zeit nicht zur Verfügung: ")))
        << boxes_.last().text.toStdString();
    EXPECT_TRUE(boxes_.last().text.endsWith(QStringLiteral("4: Neu, Nora\r\n")))
        << boxes_.last().text.toStdString();
    boxes_.clear();

    // A free place, not reserved this time.
    f8("PAT2", 1);
    EXPECT_EQ(host_.plaetze[0].key, QStringLiteral("PAT2"));
    EXPECT_EQ(host_.plaetze[0].zustand, resBelegt);
    EXPECT_EQ(host_.plaetze[2].zustand, resInaktiv);
    w->hide();
    EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
}

// The embedded patient list is attached before it is opened: its cells must still show the names, in a
// colour that stands out from the cell.
TEST_F(BelegungTest, EmbeddedPatientListShowsItsTexts) {
    auto w = fenster(2);
    w->show();
    auto* grid = w->findChild<TExtDBGrid*>(QStringLiteral("dbgPatList"));
    ASSERT_NE(grid, nullptr);
    // Two rows are looked at below, so the list must hold at least two patients.
    ASSERT_GE(grid->model()->rowCount(), 2);
    const int spalte = grid->ColumnByFieldName(QStringLiteral("VCNAME_"))->Index;
    // One picture of the grid as painted, because the question is whether the text can be seen and
    // not whether the model holds it.
    const QImage bild = grid->viewport()->grab().toImage();
    for (int row = 0; row < 2; ++row) {
        // Two pixels less on each side keep grid lines and a focus frame out of the count.
        const QRect zelle = grid->visualRect(grid->model()->index(row, spalte)).adjusted(2, 2, -2, -2);
        ASSERT_FALSE(zelle.isEmpty());
        // The name is short: the cell's right end shows its background.
        const QRgb hinten = bild.pixel(zelle.right(), zelle.center().y());
        // Counts the pixels that differ from this row's own background, which is read per row
        // because the current row may be coloured differently. More than 10 of them are taken as
        // visible text.
        int schrift = 0;
        for (int y = zelle.top(); y <= zelle.bottom(); ++y)
            for (int x = zelle.left(); x <= zelle.right(); ++x)
                schrift += bild.pixel(x, y) != hinten;
        EXPECT_GT(schrift, 10) << "row " << row;
    }
    w->hide();
}

TEST_F(BelegungTest, ShiftFeightPlacesTheGroupAndReportsWhoCouldNotBePlaced) {
    // 32 lines each for keys and names, index 0 for place 1. The plan puts one member each on a
    // place that will be in alarm, free, inactive, free and occupied by someone else, with place 2
    // left empty in between.
    QStringList keys(32), namen(32);
    const char* plan[][2] = {{"PAT1", "Muster, Erika"}, {"", ""},
                             {"PATZ", "Zeh, Zora"},     {"PATI", "Inaktiv, Ida"},
                             {"PATT", "Training, Tom"}, {"PATQ", "Quer, Quentin"}};
    for (int i = 0; i < 6; ++i) {
        keys[i] = QLatin1String(plan[i][0]);
        namen[i] = QLatin1String(plan[i][1]);
    }
    // Index 10 is place 11.
    keys[10] = QStringLiteral("PATF"); // beyond the window's 8 places
    namen[10] = QStringLiteral("Fern, Fritz");
    exec({QStringLiteral(
              "insert into TBRTRAINGRUPPE_ (VCSURROGAT_, VCKUERZEL_, VCNAME_, NWOCHENTAG_, "
              "TSTARTZEIT_, TENDEZEIT_, FGRUPPENLAUFZEIT_, BLPATIENTENKEYS_, BLPATIENTENNAMEN_) values "
              "('G4', 'M', 'Morgengruppe', 2, '07:00', '08:00', 45, %1, %2)")
              .arg(gruppenBlob(keys), gruppenBlob(namen))});
    host_.anschliessen(*ext_);
    for (int p = 1; p <= 8; ++p)
        host_.setze(p, resAktiv);
    host_.setze(4, resInaktiv);
    host_.setze(6, resBelegt, "PATO");   // another group's patient
    host_.setze(7, resBelegt, "PATZ");   // a member on another place
    host_.setze(8, resTraining, "PATT"); // a member training elsewhere
    auto w = fenster(8);
    w->SetbGruppenBelegung(true);
    w->SetbGruppeReserviert(true);
    w->show();

    // The group list closed: no group, nothing happens.
    const int meldungen = host_.meldungen;
    w->acGruppenBelegungExecute();
    EXPECT_EQ(host_.meldungen, meldungen);

    w->acGrpAusw->trigger();
    gehe(QStringLiteral("G4"));
    host_.setze(1, resAlarm); // after the window's last poll
    host_.gruppen.clear();
    host_.verlauf.clear();
    w->acGruppenBelegungExecute();
    // The button tells the host the result only, not the steps.
    EXPECT_EQ(host_.folge(3), QStringList{"4 PATZ"});
    // Place 7 is reported without its patient and still in state 5: the member moved to place 3
    // and the state of his old place was left alone.
    EXPECT_EQ(host_.folge(7), QStringList{"5 "});
    EXPECT_TRUE(w->timStatus->Enabled());

    // PATZ moves from 7 to 3, and PATQ takes place 6 from PATO. Place 1 has gone into alarm and 4
    // is inactive, so their members stay out; place 5 stays free because PATT is still training on
    // 8, and 2 is not planned.
    host_.pruefen({{1, resAlarm, ""},
                   {2, resAktiv, ""},
                   {3, resReserviert, "PATZ"},
                   {4, resInaktiv, ""},
                   {5, resAktiv, ""},
                   {6, resReserviert, "PATQ"},
                   {7, resBelegt, ""},
                   {8, resTraining, "PATT"}});
    EXPECT_EQ(host_.plaetze[2].name, QStringLiteral("Zeh, Zora"));
    EXPECT_EQ(w->GetPlatzIndex(QStringLiteral("PATF")), -1);

    // One box per reason: first the members whose place is not available, with device kind and
    // place, then those already busy on another place, by name alone. PATF, beyond the 8 places,
    // is in neither.
    const auto boxen = boxes_.boxes();
    ASSERT_EQ(boxen.count(), 2);
    EXPECT_EQ(boxen[0].text,
              QStringLiteral("Der Trainingsplatz der folgenden Patienten steht zur Zeit nicht zur "
                             "Verfügung: \n\rE - 1: Muster, Erika\r\nE - 4: Inaktiv, Ida\r\n"));
    EXPECT_EQ(boxen[1].text,
              QStringLiteral("Die folgenden Patienten sind bereits einem anderen Trainingsplatz "
                             "zugeordnet: \n\rTraining, Tom\r\n"));
    for (const auto& b : boxen) {
        EXPECT_EQ(b.caption, QStringLiteral("Hinweis"));
        EXPECT_EQ(b.flags, MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
    }
    // The boxes come from the record, name first, and each change is reported to the host.
    EXPECT_EQ(w->edGruppenName->text(), QStringLiteral("Morgengruppe"));
    EXPECT_EQ(w->edGruppenLaufZeit->text(), QStringLiteral("45"));
    // The name box is filled while the run time is still empty, which gives the 0 in the first
    // report; the run time then brings the second.
    EXPECT_EQ(host_.gruppen,
              (std::vector<std::pair<int, QString>>{{0, "Morgengruppe"}, {45, "Morgengruppe"}}));
    w->hide();
}

TEST_F(BelegungTest, DoubleClicksStartTheDragOfTheirSourceAndOnlyThisWindowsDragsCount) {
    host_.anschliessen(*ext_);
    host_.setze(1, resBelegt, "PAT1");
    auto w = fenster(4);
    w->SetbGruppenBelegung(true);
    w->show();
    // A real double click: press and release, then the second press as a double click.
    auto doppelklick = [&](QAbstractItemView* grid, int row, int col) {
        // The position is taken from the model's cell, so the click hits the row whatever the
        // widths and heights are. Columns 1 and 2 are used because the double click has to land on
        // a visible cell.
        const QPoint pos = grid->visualRect(grid->model()->index(row, col)).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, pos);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, pos);
    };
    // Before the switch to group mode, which closes the patient list.
    doppelklick(w->frPatVerw->dbgPatList, 0, 1);
    w->acGrpAusw->trigger();
    doppelklick(w->frTrGrAusw->dbgTrGrList, 0, 2);
    doppelklick(w->sgBelegung, 1, 2);
    EXPECT_TRUE(w->bPlatzZiehen);
    using Z = std::pair<QString, BelegungQuelle>;
    EXPECT_EQ(zuege_, (std::vector<Z>{{QStringLiteral("dbgPatList"), BelegungQuelle::Patient},
                                      {QStringLiteral("dbgTrGrList"), BelegungQuelle::Gruppe},
                                      {QStringLiteral("sgBelegung"), BelegungQuelle::Platz}}));

    // The data name their source for the window they come from, and for no other window.
    QWidget anderes;
    // A source widget inside another window. The kinds are the same, so the result can differ only
    // by the window the source belongs to.
    auto* fremd = new QWidget(&anderes);
    for (BelegungQuelle art : {BelegungQuelle::Patient, BelegungQuelle::Gruppe, BelegungQuelle::Platz}) {
        EXPECT_EQ(BelegungQuelleVon(BelegungMimeDaten(quelle(*w, art), art).get(), w.get()), art);
        EXPECT_EQ(BelegungQuelleVon(BelegungMimeDaten(fremd, art).get(), w.get()), std::nullopt);
    }
    // Plain text, even one that looks like a patient key, names no source.
    QMimeData text;
    text.setText(QStringLiteral("PAT1"));
    EXPECT_EQ(BelegungQuelleVon(&text, w.get()), std::nullopt);
    w->hide();
}

TEST_F(BelegungTest, PatientDragIsAcceptedOnlyForAFreePatientOverAFreeOrTakenPlace) {
    exec({QStringLiteral(
        "insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_) values ('PAT2', 'Neu', 'Nora')")});
    const QByteArray notfall = ext_->GetPKNotfall().toLatin1();
    host_.anschliessen(*ext_);
    // Places 1 to 10 go through ten states in turn, so the row in the cases below stands for the
    // state. Place 11 is there to make PAT1 a patient who already has a place.
    const _TRehaEinheitStatus zustaende[] = {resLeer,          resFehlt,       resInaktiv,  resAktiv,
                                             resReserviert,    resBelegt,      resTraining, resAlarm,
                                             resWarteAufBTEKG, resWarteAufEKG, resBelegt};
    const char* keys[] = {"", "", "", "", "PATX", "PATY", "PATT", "PATA", "", "", "PAT1"};
    for (int p = 1; p <= 11; ++p)
        host_.setze(p, zustaende[p - 1], keys[p - 1]);
    auto w = fenster(11);
    w->show();
    // PAT2 is free and is accepted over rows 4, 5 and 6: active, reserved and occupied. PAT1 and
    // the emergency patient are refused even over the free row 4. A group may go anywhere, also
    // below the last row, because its members bring their places with them.
    struct Fall {
        BelegungQuelle art;
        const char* key;
        int row;
        bool angenommen;
    } faelle[] = {
        {BelegungQuelle::Patient, "PAT2", -1, false},
        {BelegungQuelle::Patient, "PAT2", 0, false},
        {BelegungQuelle::Patient, "PAT2", 1, false},
        {BelegungQuelle::Patient, "PAT2", 2, false},
        {BelegungQuelle::Patient, "PAT2", 3, false},
        {BelegungQuelle::Patient, "PAT2", 4, true},
        {BelegungQuelle::Patient, "PAT2", 5, true},
        {BelegungQuelle::Patient, "PAT2", 6, true},
        {BelegungQuelle::Patient, "PAT2", 7, false},
        {BelegungQuelle::Patient, "PAT2", 8, false},
        {BelegungQuelle::Patient, "PAT2", 9, false},
        {BelegungQuelle::Patient, "PAT2", 10, false},
        {BelegungQuelle::Patient, "PAT1", 4, false},
        {BelegungQuelle::Patient, notfall.constData(), 4, false},
        {BelegungQuelle::Gruppe, "PAT2", -1, true},
        {BelegungQuelle::Gruppe, "PAT2", 0, true},
        {BelegungQuelle::Gruppe, "PAT2", 7, true},
        // A place drag that never took a source row.
        {BelegungQuelle::Platz, "PAT2", 4, false},
    };
    for (const Fall& c : faelle) {
        patient(c.key);
        // Reset per movement: entry and movement together have to come to one pass over the 11
        // places.
        host_.anfragen = 0;
        EXPECT_EQ(ueber(*w, c.art, c.row), c.angenommen) << c.key << " row " << c.row;
        // Every movement asks the host, and the timer runs again afterwards.
        EXPECT_EQ(host_.anfragen, 11);
        EXPECT_TRUE(w->timStatus->Enabled());
    }
    // The movements only looked.
    EXPECT_EQ(host_.meldungen, 0);
    w->hide();
}

TEST_F(BelegungTest, PatientDropShowsThePlaceReservedFirstAndDecidesOnTheHostsCurrentStates) {
    exec({QStringLiteral(
              "insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_) values ('PAT2', 'Neu', 'Nora')"),
          QStringLiteral(
              "insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_) values ('PAT3', 'Ost', 'Olga')")});
    host_.anschliessen(*ext_);
    host_.setze(1, resAktiv);
    host_.setze(2, resBelegt, "PATY");
    host_.setze(3, resAktiv);
    auto w = fenster(3);
    w->show();
    // The steps expected per drop, as "state key": first "4 " without a patient, whatever the
    // setting, then the patient with state 4 if the placement is reserved and 5 if not. On place 2
    // the patient PATY disappears with the first step.
    struct Fall {
        bool reserviert;
        const char* key;
        int row;
        QStringList folge; // what the host is told of the place
        const char* name;
    } faelle[] = {
        // Another patient's place in state 5 is taken over.
        {true, "PAT2", 2, {"4 ", "4 PAT2"}, "Neu, Nora"},
        {false, "PAT3", 1, {"4 ", "5 PAT3"}, "Ost, Olga"},
    };
    for (const Fall& c : faelle) {
        w->SetbEinzelReserviert(c.reserviert);
        patient(c.key);
        host_.verlauf.clear();
        ablegen(*w, BelegungQuelle::Patient, c.row);
        EXPECT_EQ(host_.folge(c.row), c.folge) << c.key;
        EXPECT_EQ(host_.plaetze[size_t(c.row - 1)].name, QLatin1String(c.name));
        EXPECT_EQ(w->sgBelegung->Cell(2, c.row), QLatin1String(c.name));
        EXPECT_EQ(w->sgBelegung->Row(), c.row);
        EXPECT_TRUE(w->acDelSingle->isEnabled());
        EXPECT_EQ(w->nQuellZeile, -1);
        EXPECT_TRUE(w->timStatus->Enabled());
    }

    // The host starts the training on the place after the drag's last movement: the drop changes nothing
    // and reports nothing; the window shows what the host says.
    exec({QStringLiteral(
        "insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_) values ('PAT4', 'Vier', 'Vera')")});
    // The row was inserted while the list was open, so the list has to be read again before it can
    // be found.
    dm()->mdPatList.refresh();
    patient("PAT4");
    ASSERT_TRUE(ueber(*w, BelegungQuelle::Patient, 3));
    host_.setze(3, resTraining, "PATT");
    host_.meldungen = 0;
    // The drop is sent on its own and not through ablegen, which would move over the row first and
    // so ask the host already then. This way the drop itself has to find out that the place is in
    // training.
    fallen(w->sgBelegung->viewport(), w->frPatVerw->dbgPatList, BelegungQuelle::Patient, zeile(*w, 3));
    EXPECT_EQ(host_.meldungen, 0);
    EXPECT_EQ(host_.plaetze[2].key, QStringLiteral("PATT"));
    EXPECT_EQ(w->GetPlatzIndex(QStringLiteral("PAT4")), -1);
    EXPECT_EQ(w->sgBelegung->Cell(1, 3), QStringLiteral("Training"));
    w->hide();
    EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
}

TEST_F(BelegungTest, SwapShowsBothPlacesFreeAndReservedThenExchangesThePatientsAndStates) {
    host_.anschliessen(*ext_);
    // The device kinds differ between places 2 and 5 so that the swap can be checked: patients and
    // states change places, the kind stays with the device.
    host_.setze(1, resAktiv);
    host_.setze(2, resReserviert, "PATA", retL);
    host_.setze(3, resTraining, "PATT");
    host_.setze(4, resAlarm, "PATR");
    host_.setze(5, resBelegt, "PATB", retE);
    host_.setze(6, resAktiv);
    auto w = fenster(6);
    w->show();

    // No swap from the header row or from a place in training or alarm: the drag ends at its first
    // movement, nothing can be dropped, and the status timer keeps running.
    for (int row : {0, 3, 4}) {
        zuege_.clear();
        QTest::mouseDClick(w->sgBelegung->viewport(), Qt::LeftButton, {}, zeile(*w, row));
        ASSERT_EQ(zuege_.size(), 1u);
        // The drag does start, also from these rows; the refusal comes with the first movement,
        // which takes back the mark and sets no source row.
        EXPECT_EQ(zuege_[0].second, BelegungQuelle::Platz);
        EXPECT_TRUE(w->bPlatzZiehen);
        EXPECT_FALSE(ueber(*w, BelegungQuelle::Platz, row)) << row;
        EXPECT_FALSE(w->bPlatzZiehen);
        EXPECT_EQ(w->nQuellZeile, -1);
        EXPECT_FALSE(ueber(*w, BelegungQuelle::Platz, 6)) << row;
        host_.meldungen = 0;
        ablegen(*w, BelegungQuelle::Platz, 6);
        EXPECT_EQ(host_.meldungen, 0) << row;
        EXPECT_TRUE(w->timStatus->Enabled());
    }

    // Reserved place 2 of A onto occupied place 5 of B.
    platzZiehen(*w, 2);
    EXPECT_EQ(w->nQuellZeile, 2);
    // With source row 2 taken, the source itself and the place in training are no targets, while
    // the occupied place 5 is one.
    EXPECT_FALSE(ueber(*w, BelegungQuelle::Platz, 2));
    EXPECT_FALSE(ueber(*w, BelegungQuelle::Platz, 3));
    EXPECT_TRUE(ueber(*w, BelegungQuelle::Platz, 5));
    host_.verlauf.clear();
    ablegen(*w, BelegungQuelle::Platz, 5);
    // Both places go through "4 ", reserved and empty, before the result. Place 2 then has B with
    // his state 5 and place 5 has A with his state 4, so the state travels with the patient.
    EXPECT_EQ(host_.folge(2), (QStringList{"4 ", "5 PATB"}));
    EXPECT_EQ(host_.folge(5), (QStringList{"4 ", "4 PATA"}));
    EXPECT_EQ(host_.plaetze[1].typ, retL);
    EXPECT_EQ(host_.plaetze[4].typ, retE);
    EXPECT_EQ(host_.plaetze[4].name, QStringLiteral("Name PATA"));
    EXPECT_EQ(w->sgBelegung->Cell(2, 2), QStringLiteral("Name PATB"));
    EXPECT_EQ(w->sgBelegung->Row(), 5);
    EXPECT_TRUE(w->acDelSingle->isEnabled());
    EXPECT_EQ(w->nQuellZeile, -1);
    EXPECT_TRUE(w->timStatus->Enabled());

    // The host starts the target, or the source, between the last movement and the drop: nothing changes.
    struct Fall {
        int von, nach, gestartet;
    } faelle[] = {{5, 6, 6}, {2, 1, 2}};
    for (const Fall& c : faelle) {
        platzZiehen(*w, c.von);
        ASSERT_TRUE(ueber(*w, BelegungQuelle::Platz, c.nach));
        Host::Platz& x = host_.plaetze[size_t(c.gestartet - 1)];
        x.zustand = resTraining;
        // Copied after the state was changed, and compared by key below, as the patient must still
        // be on his place.
        const Host::Platz vorher = host_.plaetze[size_t(c.von - 1)];
        host_.meldungen = 0;
        ablegen(*w, BelegungQuelle::Platz, c.nach);
        EXPECT_EQ(host_.meldungen, 0) << c.von << "->" << c.nach;
        EXPECT_EQ(host_.plaetze[size_t(c.von - 1)].key, vorher.key);
        EXPECT_EQ(w->nQuellZeile, -1);
    }
    w->hide();
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(BelegungTest, APlaceDroppedOnTheWindowsSurfaceLosesItsPatientUnlessItRuns) {
    host_.anschliessen(*ext_);
    host_.setze(1, resBelegt, "PATA");
    host_.setze(2, resReserviert, "PATB");
    host_.setze(3, resAktiv);
    auto w = fenster(3);
    w->show();
    const QPoint flaeche(312, 300); // between the occupancy and the lists
    const QPoint liste(400, 100);   // over the patient list
    // Both positions depend on the window's layout. If that changes, these checks stop the test
    // here, before a drop on the wrong spot gives a misleading result.
    ASSERT_EQ(w->childAt(flaeche), nullptr);
    ASSERT_NE(w->childAt(liste), nullptr);
    QWidget* platz = w->sgBelegung;
    QWidget* patienten = w->frPatVerw->dbgPatList;

    // A patient drag is not taken by the surface, even while a cancelled place drag left its source row.
    platzZiehen(*w, 1);
    ASSERT_EQ(w->nQuellZeile, 1);
    EXPECT_FALSE(bewegen(w.get(), patienten, BelegungQuelle::Patient, flaeche));
    // Sent although the movement was refused, to see that the drop checks the kind of the drag
    // itself and does not act on the source row left behind.
    fallen(w.get(), patienten, BelegungQuelle::Patient, flaeche);
    EXPECT_EQ(host_.plaetze[0].key, QStringLiteral("PATA"));

    // Over a control the surface takes nothing; on the bare surface the place's patient goes, its state
    // stays.
    platzZiehen(*w, 1);
    EXPECT_FALSE(bewegen(w.get(), platz, BelegungQuelle::Platz, liste));
    EXPECT_TRUE(bewegen(w.get(), platz, BelegungQuelle::Platz, flaeche));
    fallen(w.get(), platz, BelegungQuelle::Platz, flaeche);
    EXPECT_EQ(host_.plaetze[0].key, QString());
    EXPECT_EQ(host_.plaetze[0].name, QString());
    // The place stays occupied without a patient, unlike after the deletion, which makes it
    // active.
    EXPECT_EQ(host_.plaetze[0].zustand, resBelegt);
    EXPECT_EQ(w->sgBelegung->Cell(2, 1), QString());
    EXPECT_EQ(w->nQuellZeile, -1);
    // The drop used up the source row, so a further movement of the same kind finds nothing to
    // take away.
    EXPECT_FALSE(bewegen(w.get(), platz, BelegungQuelle::Platz, flaeche));

    // The host starts the place between the last movement and the drop: its patient stays, nothing is
    // reported.
    for (_TRehaEinheitStatus gestartet : {resTraining, resAlarm}) {
        platzZiehen(*w, 2);
        // Accepted while the place is still reserved; the change that follows is known to the host
        // alone.
        ASSERT_TRUE(bewegen(w.get(), platz, BelegungQuelle::Platz, flaeche));
        host_.plaetze[1].zustand = gestartet;
        host_.meldungen = 0;
        fallen(w.get(), platz, BelegungQuelle::Platz, flaeche);
        EXPECT_EQ(host_.meldungen, 0);
        EXPECT_EQ(host_.plaetze[1].key, QStringLiteral("PATB"));
        EXPECT_EQ(w->nQuellZeile, -1);
        // The host ends it again; the window's next poll sees that.
        host_.plaetze[1].zustand = resReserviert;
        w->timStatusTimer();
    }
    w->hide();
}

// Records the group boxes' texts whenever a message box shows.
class BoxZeuge : public RecordingMessageService {
public:
    std::function<void()> beimZeigen;
    // Runs the closure before the box is recorded, so it sees the window as it is at the moment
    // the message appears.
    int messageBox(const QString& text, const QString& caption, int flags) override {
        if (beimZeigen)
            beimZeigen();
        return RecordingMessageService::messageBox(text, caption, flags);
    }
};

TEST_F(BelegungTest, GroupDroppedOnTheHeaderIsPlacedFromPlaceOneReportingEveryStep) {
    // The same situation as in the test of the button, with a member on place 12, the window's
    // last, and one on 13, just beyond it.
    morgengruppe({{1, {"PAT1", "Muster, Erika"}},
                  {3, {"PATZ", "Zeh, Zora"}},
                  {4, {"PATI", "Inaktiv, Ida"}},
                  {5, {"PATT", "Training, Tom"}},
                  {6, {"PATQ", "Quer, Quentin"}},
                  {12, {"PATL", "Letzte, Lea"}},
                  {13, {"PATF", "Fern, Fritz"}}}); // beyond the window's 12 places
    host_.anschliessen(*ext_);
    for (int p = 1; p <= 12; ++p)
        host_.setze(p, resAktiv);
    host_.setze(4, resInaktiv);
    host_.setze(6, resBelegt, "PATO");   // another group's patient
    host_.setze(7, resBelegt, "PATZ");   // a member on another place
    host_.setze(8, resTraining, "PATT"); // a member training elsewhere
    auto w = fenster(12);
    w->SetbGruppenBelegung(true);
    // The setting decides the final state of the placed members: 5 here, where the test of the
    // button expects 4.
    w->SetbGruppeReserviert(false);
    w->show();
    w->acGrpAusw->trigger();
    gehe(QStringLiteral("G5"));
    // Takes the boxes from here on in place of the fixture's own recorder, which is why they are
    // read from zeuge below.
    BoxZeuge zeuge;
    QStringList boxenBeimZeigen;
    zeuge.beimZeigen = [&] {
        boxenBeimZeigen << w->edGruppenLaufZeit->text() + "/" + w->edGruppenName->text();
    };
    host_.verlauf.clear();
    host_.gruppen.clear();
    ablegen(*w, BelegungQuelle::Gruppe, 0);

    // PATF on 13 and PATT, training on 8, are not placed and PATI's place is inactive. Place 7 has
    // lost PATZ to place 3 and keeps its state 5.
    host_.pruefen({{1, resBelegt, "PAT1"},
                   {2, resAktiv, ""},
                   {3, resBelegt, "PATZ"},
                   {4, resInaktiv, ""},
                   {5, resAktiv, ""},
                   {6, resBelegt, "PATQ"},
                   {7, resBelegt, ""},
                   {8, resTraining, "PATT"},
                   {12, resBelegt, "PATL"}});
    EXPECT_EQ(w->GetPlatzIndex(QStringLiteral("PATF")), -1);
    // Place 3 is shown emptied, then with the member while place 7 lets him go, then taken.
    EXPECT_EQ(host_.folge(3), (QStringList{"3 ", "3 PATZ", "5 PATZ"}));
    EXPECT_EQ(host_.folge(7), (QStringList{"5 PATZ", "5 "}));
    // Taking over a place from another group's patient is reported in two steps, first without a
    // patient and then with the member; the state stays at 5 throughout.
    EXPECT_EQ(host_.folge(6), (QStringList{"5 PATO", "5 ", "5 PATQ"}));

    const auto boxen = zeuge.boxes();
    ASSERT_EQ(boxen.count(), 2);
    EXPECT_EQ(boxen[0].text, QStringLiteral("Der Trainingsplatz der folgenden Patienten steht zur Zeit nicht "
                                            "zur Verfügung: \n\rE - 4: Inaktiv, Ida\r\n"));
    EXPECT_EQ(boxen[1].text, QStringLiteral("Die folgenden Patienten sind bereits einem anderen "
                                            "Trainingsplatz zugeordnet: \n\rTraining, Tom\r\n"));
    // The group boxes come from the list's row, run time first, before the reports.
    EXPECT_EQ(boxenBeimZeigen, (QStringList{"45/Morgengruppe", "45/Morgengruppe"}));
    // The run time arrives while the name is still empty, and the name follows: the reverse of the
    // order seen with the button.
    EXPECT_EQ(host_.gruppen, (std::vector<std::pair<int, QString>>{{45, QString()}, {45, "Morgengruppe"}}));
    EXPECT_EQ(w->nQuellZeile, -1);
    EXPECT_TRUE(w->timStatus->Enabled());
    EXPECT_TRUE(w->acEinzelBelegung->isEnabled());
    w->hide();
}

// Pictures of both windows, for a look under a real X server:
// ORV_SCREENSHOT_DIR=<folder> QT_QPA_PLATFORM=xcb test_ui_training --gtest_filter=BelegungTest.Bilder
TEST_F(BelegungTest, Bilder) {
    const QString ordner = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    if (ordner.isEmpty())
        GTEST_SKIP() << "ORV_SCREENSHOT_DIR not set";
    morgengruppe({{1, {"PAT1", "Muster, Erika"}},
                  {2, {"PATB", "Becker, Bernd"}},
                  {3, {"PATK", "Klein, Dora"}},
                  {4, {"PATI", "Inaktiv, Ida"}},
                  {6, {"PATL", "Lange, Emil"}},
                  {9, {"PATN", "Neumann, Nina"}}});
    host_.anschliessen(*ext_);
    const _TRehaEinheitStatus z[] = {resAktiv, resBelegt, resReserviert, resTraining,
                                     resAlarm, resFehlt,  resInaktiv,    resWarteAufEKG};
    // Places 2 to 5 share one patient key, since the pictures need names in the cells and not a
    // consistent occupancy. The remainder by 4 spreads the device kinds over the rows.
    for (int p = 1; p <= 8; ++p)
        host_.setze(p, z[p - 1], p == 2 || p == 3 || p == 4 || p == 5 ? "PAT1" : "", _TRehaEinheitTyp(p % 4));
    auto w = fenster(12);
    w->SetbGruppenBelegung(true);
    w->show();
    w->sgBelegung->SetCurrentCell(2, 2);
    // Waits in the event loop, so the window is painted before the picture is taken.
    QTest::qWait(200);
    EXPECT_TRUE(w->grab().save(ordner + QStringLiteral("/fmBelegung-patienten.png")));
    w->acGrpAusw->trigger();
    QTest::qWait(200);
    EXPECT_TRUE(w->grab().save(ordner + QStringLiteral("/fmBelegung-gruppen.png")));
    w->pmPatGrp->popup(w->mapToGlobal(QPoint(400, 200)));
    QTest::qWait(200);
    EXPECT_TRUE(w->pmPatGrp->grab().save(ordner + QStringLiteral("/pmPatGrp.png")));
    w->pmPatGrp->hide();
    // The group dropped on a room of free places, one of them inactive.
    for (int p = 1; p <= 12; ++p)
        host_.setze(p, resAktiv, "", _TRehaEinheitTyp(1 + p % 2));
    // After the loop that frees the places, which would set it to active again. It lets the
    // picture show a place that the group does not get.
    host_.setze(4, resInaktiv);
    gehe(QStringLiteral("G5"));
    ablegen(*w, BelegungQuelle::Gruppe, 0);
    QTest::qWait(200);
    EXPECT_TRUE(w->grab().save(ordner + QStringLiteral("/fmBelegung-gruppenbelegung.png")));
    w->hide();

    // On the stack and shown without a modal loop, so the test can go on acting on it directly.
    TfmTrGrAuswahl fm(ext_.get());
    fm.frTrGrAusw->dmPat = dm();
    fm.frTrGrAusw->SetawTyp(awReha);
    fm.frTrGrAusw->SetnPlaetze(10);
    fm.show();
    gehe(QStringLiteral("G1"));
    QTest::mouseClick(fm.frTrGrAusw->sbtnErweitert->jvtbSuper(), Qt::LeftButton);
    QTest::qWait(200);
    EXPECT_TRUE(fm.grab().save(ordner + QStringLiteral("/fmTrGrAuswahl.png")));
}

} // namespace
} // namespace orv::test::trgrauswtest
