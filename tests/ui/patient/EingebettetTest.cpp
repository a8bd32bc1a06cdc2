// The patient and examination lists the database component places in a host's window, and the printed
// findings report, on a fresh embedded database, headless by object name. The report is written to a
// PDF file and read back with pdftotext.
#include "controls/extdbgrid.h"
#include "controls/SuperButtonKomp.h"
#include "db/eddmPatient.h"
#include "db/RepBefundForm.h"
#include "exams/edcLBDM.h"
#include "exams/edcLBDMPar.h"
#include "holter/edcLZEKG.h"
#include "holter/edcLZEKGPar.h"
#include "platform/DateTime.h"
#include "platform/StringTable.h"
#include "records/edcArchivUntersuchung.h"
#include "records/edcPatient.h"
#include "records/edcRuheEKG.h"
#include "records/edcSpirometrie.h"
#include "records/edcUntersuchung.h"
#include "records/edcUParAufn.h"
#include "records/edcUParAusw.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/support/ScopedTimeZone.h"
#include "training/edcRTAuswBef.h"
#include "training/edcRTAuswertung.h"
#include "training/edcRTAuswPar.h"
#include "ui/patient/edfmRepBefund.h"
#include "ui/patient/edfrPatVerwaltung.h"
#include "ui/patient/edfruauswahl.h"
#include "ui/patient/ExtDBWindows.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <array>
#include <functional>

namespace orv::test::eingebettettest {
namespace {

// Counts the living widgets of one class in the whole program, shown or not, so that a frame left
// behind is found even when no variable points to it.
template <typename T> int lebende() {
    int n = 0;
    for (QWidget* w : QApplication::allWidgets())
        if (qobject_cast<T*>(w))
            ++n;
    return n;
}

// Places the lists in a host window that is never shown except for the screenshot. The helpers
// wrap the long calls of the component, and keys_ collects what it reports about the current
// patient.
class EingebettetTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        installExtDBWindows();
        // PAT2 has no examinations, PAT1 and PAT3 have two each. For PAT3 the order by date and
        // the order of the kinds differ, which the sorting test uses.
        exec({QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, VCGESCHLECHT_) "
                             "values ('PAT2', 'Ohne', 'Otto', 'M')"),
              QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, VCGESCHLECHT_) "
                             "values ('PAT3', 'Zweite', 'Zora', 'W')"),
              row("A1", "PAT1", "UREKG", "2027-01-10 08:00:00"),
              row("A2", "PAT1", "UBEKG", "2027-02-01 09:00:00"),
              row("C1", "PAT3", "UREKG", "2027-01-01 08:00:00"),
              row("C2", "PAT3", "UBEKG", "2027-03-01 08:00:00")});
        // The kind of use is set before connecting, and the key of the emergency patient is asked
        // only once the connection stands.
        ext_->awTyp = awEKG;
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->GetbAktiv());
        notfall_ = ext_->GetPKNotfall();
        ASSERT_FALSE(notfall_.isEmpty());
        host_ = std::make_unique<QWidget>();
        host_->setObjectName(QStringLiteral("wnHost"));
        host_->resize(1100, 800);
    }
    void TearDown() override {
        // The placed frames are children of the host and die with it, so it goes while the
        // component and its database still exist.
        host_.reset();
        StorageTest::TearDown();
    }
    // All four texts are given to one arg call, which replaces the markers in a single pass; a
    // percent sign inside a value would not be taken for a marker.
    static QString row(const char* key, const char* pat, const char* kind, const char* when) {
        return QStringLiteral(
                   "insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, VCEREIGNIS_, DTCREATEDATUM_) "
                   "values ('%1', '%2', '%3', '%4')")
            .arg(QLatin1String(key), QLatin1String(pat), QLatin1String(kind), QLatin1String(when));
    }
    TdmPat& dm() { return *ext_->GetdmPat(); }

    // The eight flags keep the order of the component's parameters. A null parent here means the
    // usual host, so the test without any parent has to call the component directly.
    bool placePat(TfrPatVerw*& frame,
                  std::array<bool, 8> flags = {true, true, true, true, true, true, true, true},
                  TNotifyHandler dbl = {}, QObject* parent = nullptr) {
        return ext_->PatAuswahlFrameAnzeigen(frame, parent ? parent : host_.get(), 5, 7, flags[0], flags[1],
                                             flags[2], flags[3], flags[4], flags[5], flags[6], flags[7],
                                             std::move(dbl),
                                             [this](QObject* s, QString key) {
                                                 // The callback must name the component as its sender
                                                 // and not the frame or the query.
                                                 EXPECT_EQ(s, ext_.get());
                                                 keys_ << key;
                                             },
                                             {});
    }
    // Makes the row with this key current, as a click in the list would. The assertion leaves only
    // this helper when the key is missing; the calling test goes on.
    void gehe(const QString& key) { ASSERT_TRUE(dm().mdPatList.locate(QStringLiteral("VCSURROGAT_"), key)); }

    // Mind the order: the helper takes the hint before edit and delete, the component takes it
    // after them.
    bool placeU(TfrUAusw*& frame, const QString& pat, bool notfall = false, bool hinweis = true,
                bool edit = true, bool del = true, TNotifyHandler dbl = {}) {
        return ext_->UAuswahlFrameAnzeigen(frame, host_.get(), 3, 400, pat, notfall, edit, del, hinweis,
                                           std::move(dbl), {});
    }
    // The keys of all rows in the order of the list, read from column 0. A query model loads its
    // rows in portions, so it is told to fetch the rest before the rows are counted; for another
    // kind of data set the cast gives null.
    static QStringList uKeys(TfrUAusw& f) {
        QStringList k;
        DataSet* l = f.Liste();
        if (auto* m = dynamic_cast<FbQueryModel*>(l))
            m->fetchAll();
        for (int r = 0; r < l->model()->rowCount(); ++r)
            k << l->model()->data(l->model()->index(r, 0)).toString();
        return k;
    }

    QString notfall_;
    QStringList keys_;
    std::unique_ptr<QWidget> host_;
};

// ---- The patient list ----

TEST_F(EingebettetTest, PatientListButtonsFollowTheEightFlagsOnTheReusedFrame) {
    // Same order as the flags: index b is both the button's place here and its flag.
    const char* const names[] = {"bbtnEdit",     "bbtnPatNeu", "bbtnPatDel",      "bbtnParameter",
                                 "bbtnChipCard", "bbtnEKG",    "bbtnParamExport", "bbtnHelp"};
    // Ten cases in all: every button off, every button on, then each of the eight alone, which
    // would reveal two flags that are swapped.
    std::vector<std::array<bool, 8>> cases{{}, {true, true, true, true, true, true, true, true}};
    for (size_t i = 0; i < 8; ++i) {
        std::array<bool, 8> one{};
        one[i] = true;
        cases.push_back(one);
    }
    TfrPatVerw* frame = nullptr;
    TfrPatVerw* first = nullptr;
    for (const auto& flags : cases) {
        ASSERT_TRUE(placePat(frame, flags));
        if (first == nullptr)
            first = frame;
        EXPECT_EQ(frame, first); // placing again reuses the frame
        EXPECT_EQ(frame->parentWidget(), host_.get());
        EXPECT_EQ(frame->pos(), QPoint(5, 7));
        // Asks isHidden and not isVisible: the host itself is never shown, so isVisible would be
        // false for every button.
        for (size_t b = 0; b < 8; ++b)
            EXPECT_EQ(!host_->findChild<TSuperButton*>(QLatin1String(names[b]))->isHidden(), flags[b])
                << names[b];
    }
    // The short cuts stay as the kind set them.
    EXPECT_TRUE(frame->acEditPat->isEnabled() || frame->AktuellerPatient() == notfall_);
    // The component remembers the placed frame, and after ten placements there is still only this
    // one.
    EXPECT_EQ(ext_->frPatAuswahl, frame);
    EXPECT_EQ(lebende<TfrPatVerw>(), 1);
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(EingebettetTest, NoParentGivesFalseAndClosesTheListOfAFrameAlreadyHeld) {
    TfrPatVerw* frame = nullptr;
    // Called with an empty reference first: no frame may be made, and the reference stays null.
    EXPECT_FALSE(ext_->PatAuswahlFrameAnzeigen(frame, nullptr, 0, 0, true, true, true, true, true, true, true,
                                               true, {}, {}, {}));
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(lebende<TfrPatVerw>(), 0);

    // With a frame already held, the same call still returns false and leaves the frame in place,
    // but the list behind it is closed.
    ASSERT_TRUE(placePat(frame));
    ASSERT_TRUE(dm().mdPatList.active());
    TfrPatVerw* held = frame;
    EXPECT_FALSE(ext_->PatAuswahlFrameAnzeigen(frame, nullptr, 0, 0, true, true, true, true, true, true, true,
                                               true, {}, {}, {}));
    EXPECT_EQ(frame, held);
    EXPECT_FALSE(dm().mdPatList.active());

    // A parent that is no control: the error box, false, the frame stays stored.
    QObject keinSteuerelement;
    // A QObject can be a parent without being a widget. This case differs from the null parent in
    // that it shows an error box.
    EXPECT_FALSE(placePat(frame, {}, {}, &keinSteuerelement));
    EXPECT_EQ(frame, held);
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
}

TEST_F(EingebettetTest, EmergencyRowLosesDoubleClickAndEditDeleteExceptForAnimals) {
    // Runs the same steps for a human and an animal application; only Edit and Delete may differ
    // between them.
    for (TAnwendung aw : {awEKG, awVetEKG}) {
        SCOPED_TRACE(aw);
        ext_->awTyp = aw;
        int hostClicks = 0;
        TfrPatVerw* frame = nullptr;
        ASSERT_TRUE(placePat(frame, {true, true, true, true, true, true, true, true},
                             [&](QObject*) { ++hostClicks; }));
        gehe(notfall_);
        // The double click is taken away in both applications, also where Edit and Delete stay
        // usable.
        EXPECT_FALSE(bool(frame->OnPatListDblClick));
        const bool tier = aw == awVetEKG;
        EXPECT_EQ(frame->bbtnEdit->GetEnabled(), tier);
        EXPECT_EQ(frame->bbtnPatDel->GetEnabled(), tier);
        EXPECT_EQ(frame->acEditPat->isEnabled(), tier);
        EXPECT_EQ(frame->acDelPat->isEnabled(), tier);
        gehe(QStringLiteral("PAT1"));
        // Leaving the emergency row has to bring the host's own handler back, so the component
        // must have kept it while the frame's was empty.
        ASSERT_TRUE(bool(frame->OnPatListDblClick));
        frame->OnPatListDblClick(frame->dbgPatList);
        EXPECT_EQ(hostClicks, 1);
        EXPECT_TRUE(frame->bbtnEdit->GetEnabled());
        EXPECT_TRUE(frame->acDelPat->isEnabled());
        // The frame holds a handler that refers to hostClicks of this round, so it is removed
        // before the variable goes. It also makes the next round start with a new frame.
        ext_->PatAuswahlFrameLoeschen(frame);
    }
}

TEST_F(EingebettetTest, CallbackGetsTheFirstRowAndEveryRowThatBecomesCurrent) {
    TfrPatVerw* frame = nullptr;
    ASSERT_TRUE(placePat(frame));
    // Placing the frame alone already reports a patient, without any movement in the list.
    ASSERT_FALSE(keys_.isEmpty());
    // The reported key comes without padding, so the frame's key is trimmed before the two are
    // compared.
    EXPECT_EQ(keys_.last(), frame->AktuellerPatient().trimmed());
    EXPECT_FALSE(keys_.last().isEmpty());
    // The grid, bound before the list opened, shows its rows.
    QStringList shown;
    for (int r = 0; r < frame->dbgPatList->model()->rowCount(); ++r)
        shown << frame->dbgPatList->model()->data(frame->dbgPatList->model()->index(r, 0)).toString();
    EXPECT_TRUE(shown.contains(QStringLiteral("PAT1"))) << shown.join(u',').toStdString();
    // Cleared so that only the movements below count.
    keys_.clear();
    gehe(QStringLiteral("PAT3"));
    gehe(QStringLiteral("PAT2"));
    // Compares just the last two entries: both moves must be reported in their order, whatever
    // reports came before them.
    EXPECT_EQ(keys_.mid(keys_.size() - 2), (QStringList{QStringLiteral("PAT3"), QStringLiteral("PAT2")}));
}

// Two frames share one patient list, but the component looks after only the one placed last.
TEST_F(EingebettetTest, SecondFrameBecomesTheRememberedOneAndRemovalForgetsIt) {
    TfrPatVerw* a = nullptr;
    TfrPatVerw* b = nullptr;
    ASSERT_TRUE(placePat(a));
    gehe(QStringLiteral("PAT1"));
    ASSERT_TRUE(a->bbtnEdit->GetEnabled());
    // An empty reference asks for a new frame even though the same host already has one.
    ASSERT_TRUE(placePat(b));
    EXPECT_NE(a, b);
    EXPECT_EQ(ext_->frPatAuswahl, b);
    gehe(notfall_);
    EXPECT_FALSE(b->bbtnEdit->GetEnabled());
    EXPECT_TRUE(a->bbtnEdit->GetEnabled()); // no longer under the rule

    // Becomes null by itself when the frame is destroyed, which shows that it was really freed and
    // the reference not merely cleared.
    QPointer<TfrPatVerw> weg(b);
    ext_->PatAuswahlFrameLoeschen(b);
    EXPECT_EQ(b, nullptr);
    EXPECT_TRUE(weg.isNull());
    EXPECT_EQ(ext_->frPatAuswahl, nullptr);
    // The query keeps the component's handler, which does nothing without a remembered frame.
    keys_.clear();
    // Opening the list and moving in it runs the handler again while no frame is remembered: it
    // must neither report a key nor touch the frame that was freed.
    dm().mdPatList.open();
    gehe(QStringLiteral("PAT2"));
    EXPECT_TRUE(keys_.isEmpty());
    // A frame that is no longer the remembered one is freed just the same, and an empty reference
    // is accepted in silence.
    ext_->PatAuswahlFrameLoeschen(a);
    EXPECT_EQ(lebende<TfrPatVerw>(), 0);
    TfrPatVerw* keiner = nullptr;
    ext_->PatAuswahlFrameLoeschen(keiner);
    EXPECT_EQ(boxes_.count(), 0);
}

// ---- The examination list ----

TEST_F(EingebettetTest, EmptyListWarnsWhenAskedAndDisablesEditAndDelete) {
    // One placement of the empty list: who and under which application, then the number of the
    // expected text in the string table and whether Edit is shown.
    struct Fall {
        const char* pat;
        TAnwendung aw;
        bool notfall;
        bool hinweis;
        int text; // 0: no box
        bool editSichtbar;
    };
    // An empty patient key gives no box even when the hint is asked for. An emergency has its own
    // text and hides Edit. PAT1 does have two ECG rows, but rehabilitation shows the training
    // list, which is empty for this patient.
    const Fall faelle[] = {
        {"PAT2", awEKG, false, true, 15116, true},
        {"PAT2", awEKG, false, false, 0, true},
        {"", awEKG, false, true, 0, true},
        {"PAT2", awEKG, true, true, 15134, false},
        {"PAT2", awVetEKG, false, true, 15116, true},
        {"PAT1", awReha, false, true, 15122, true},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(std::string(f.pat) + " " + std::to_string(f.aw) + (f.notfall ? " notfall" : ""));
        ext_->awTyp = f.aw;
        boxes_.clear();
        TfrUAusw* frame = nullptr;
        ASSERT_TRUE(placeU(frame, QLatin1String(f.pat), f.notfall, f.hinweis));
        ASSERT_NE(frame, nullptr);
        if (f.text == 0) {
            EXPECT_EQ(boxes_.count(), 0);
        } else {
            ASSERT_EQ(boxes_.count(), 1);
            EXPECT_EQ(boxes_.last().text, LoadStr(f.text));
            EXPECT_EQ(boxes_.last().caption, QStringLiteral("Hinweis"));
        }
        EXPECT_EQ(frame->Liste()->model()->rowCount(), 0);
        // Being hidden and being disabled are checked apart: Edit disappears only in the emergency
        // case, yet it is disabled in every case, as there is no row to act on.
        EXPECT_EQ(!frame->bbtnEdit->isHidden(), f.editSichtbar);
        EXPECT_FALSE(frame->bbtnEdit->GetEnabled());
        EXPECT_FALSE(frame->bbtnTestDel->isHidden());
        EXPECT_FALSE(frame->bbtnTestDel->GetEnabled());
        EXPECT_TRUE(frame->bbtnHilfe->isHidden());
        // Rehabilitation has a query of its own behind the frame. The casts bring the two
        // different list types to their common base, without which the conditional would not
        // compile.
        EXPECT_EQ(frame->Liste(), f.aw == awReha ? static_cast<DataSet*>(&dm().ibquTrList)
                                                 : static_cast<DataSet*>(&dm().mdUList));
        // Removed in each round, so the next case builds its frame anew and the final count of
        // living frames can be 0.
        ext_->UAuswahlFrameLoeschen(frame);
        EXPECT_EQ(frame, nullptr);
    }
    EXPECT_EQ(lebende<TfrUAusw>(), 0);
}

TEST_F(EingebettetTest, ListShowsTheLastRowAndASecondPatientReusesTheFrameInTheStoredOrder) {
    int clicks = 0;
    TfrUAusw* frame = nullptr;
    // Delete is switched off here while Edit stays on, and the host's double click is counted.
    ASSERT_TRUE(placeU(frame, QStringLiteral("PAT1"), false, true, true, false, [&](QObject*) { ++clicks; }));
    EXPECT_EQ(frame->parentWidget(), host_.get());
    EXPECT_EQ(frame->pos(), QPoint(3, 400));
    const QStringList erste = uKeys(*frame);
    // Compared as a set, because no sorting has been stored yet and the order is not the point
    // here.
    EXPECT_EQ(QSet<QString>(erste.begin(), erste.end()),
              (QSet<QString>{QStringLiteral("A1"), QStringLiteral("A2")}));
    // With two rows, index 1 is the last one. Asking by value gives an empty text, and so a failed
    // comparison, if a row were missing.
    EXPECT_EQ(frame->SpaltenText(0), erste.value(1)); // the last row is current
    EXPECT_TRUE(frame->bbtnEdit->GetEnabled());
    EXPECT_TRUE(frame->bbtnTestDel->isHidden());
    frame->OnGridDblClick(frame->dbgUList);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(boxes_.count(), 0);

    // The kind's text first, then the date: the other patient's rows come in that order.
    for (auto [k, v] : {std::pair{"1", 2}, std::pair{"2", 1}, std::pair{"3", 3}, std::pair{"4", 0}})
        ASSERT_TRUE(ext_->SetSysParInt(QStringLiteral("Dlg"), QStringLiteral("UAuswahl"),
                                       QStringLiteral("Sortierung"), QLatin1String(k), QString(), v));
    TfrUAusw* held = frame;
    // The same reference is handed in with another patient: the frame is kept, its rows are
    // replaced and the sorting stored just above is read.
    ASSERT_TRUE(placeU(frame, QStringLiteral("PAT3")));
    EXPECT_EQ(frame, held);
    // C2 is from March and C1 from January, so ascending dates alone would give C1 first; the kind
    // has to decide before the date does.
    EXPECT_EQ(uKeys(*frame), (QStringList{QStringLiteral("C2"), QStringLiteral("C1")}));
    EXPECT_EQ(frame->SpaltenText(0), QStringLiteral("C1"));
    frame->OnGridDblClick(frame->dbgUList); // the handler given before stays
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(lebende<TfrUAusw>(), 1);
}

// Examinations recorded while the clocks changed show the times they were recorded at, in the
// examination list and as the patient's last examination in the patient list.
TEST_F(EingebettetTest, DatesTheLocalZoneSkipsOrRepeatsShowAsRecorded) {
    // In this zone the clocks jump from 02:00 to 03:00 on 31 March 2024, so 02:30 does not exist
    // that day. On 27 October they go back from 03:00 to 02:00 and 02:30 comes twice. A conversion
    // through local time could shift such values.
    const ScopedTimeZone zone(kGermanTimeZone);
    // Z1 lies just before the gap, Z2 inside it and Z3 far from any change as a control. Z4 and Z5
    // carry the same repeated time and must both show it unchanged.
    const std::pair<const char*, const char*> zeilen[] = {{"Z1", "2024-03-31 01:59:00"},
                                                          {"Z2", "2024-03-31 02:30:00"},
                                                          {"Z3", "2024-06-01 12:00:00"},
                                                          {"Z4", "2024-10-27 02:30:00"},
                                                          {"Z5", "2024-10-27 02:30:00"}};
    // The database stamps a new row with its own time: the recorded one is written afterwards.
    for (const auto& [key, wann] : zeilen)
        exec({row(key, "PAT2", "UREKG", wann),
              QStringLiteral("update TBPATEREIGNIS_ set DTCREATEDATUM_ = '%1' where VCSURROGAT_ = '%2'")
                  .arg(QLatin1String(wann), QLatin1String(key))});
    // The patient list shows this value from the patient's own row, so it is set directly to the
    // skipped time.
    exec({QStringLiteral("update TBPATIENT_ set DTLETZTEUNTERSUCHUNG_ = '2024-03-31 02:30:00' "
                         "where VCSURROGAT_ = 'PAT2'")});

    TfrUAusw* frame = nullptr;
    ASSERT_TRUE(placeU(frame, QStringLiteral("PAT2")));
    DataSet* liste = frame->Liste();
    if (auto* m = dynamic_cast<FbQueryModel*>(liste))
        m->fetchAll();
    const int datum = liste->fieldIndex(QStringLiteral("DTCREATEDATUM_"));
    ASSERT_GE(datum, 0);
    // Keyed by the examination, so the comparison below does not depend on the order in which the
    // list shows the rows.
    QMap<QString, QString> gezeigt;
    for (int r = 0; r < liste->model()->rowCount(); ++r) {
        // The frame's column texts belong to the current record, so the list is moved row by row.
        // Each text must also equal the cell the grid draws.
        liste->setRecNo(r);
        EXPECT_EQ(frame->SpaltenText(5), liste->model()->data(liste->model()->index(r, datum)).toString());
        gezeigt.insert(frame->SpaltenText(0), frame->SpaltenText(5));
    }
    EXPECT_EQ(gezeigt,
              (QMap<QString, QString>{{QStringLiteral("Z1"), QStringLiteral("31.03.2024 01:59:00")},
                                      {QStringLiteral("Z2"), QStringLiteral("31.03.2024 02:30:00")},
                                      {QStringLiteral("Z3"), QStringLiteral("01.06.2024 12:00:00")},
                                      {QStringLiteral("Z4"), QStringLiteral("27.10.2024 02:30:00")},
                                      {QStringLiteral("Z5"), QStringLiteral("27.10.2024 02:30:00")}}));
    ext_->UAuswahlFrameLoeschen(frame);

    dm().mdPatList.open();
    gehe(QStringLiteral("PAT2"));
    // A calculated field and not a column of the table: it holds the finished text, which is why
    // the comparison is made with a string.
    const int letzte = dm().mdPatList.fieldIndex(QStringLiteral("ASCALCLETZTEUNTERSUCHUNG"));
    ASSERT_GE(letzte, 0);
    EXPECT_EQ(dm().mdPatList.model()->data(dm().mdPatList.model()->index(dm().mdPatList.recNo(), letzte)),
              QVariant(QStringLiteral("31.03.2024 02:30:00")));
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(EingebettetTest, UndefinedKindShowsItsBoxFreesTheFrameAndNullsTheReference) {
    TfrUAusw* frame = nullptr;
    ASSERT_TRUE(placeU(frame, QStringLiteral("PAT1")));
    QPointer<TfrUAusw> weg(frame);
    // The kind is taken away while a good frame is already held, so the failure concerns an
    // existing frame and not only a new one.
    ext_->awTyp = awKeine;
    EXPECT_FALSE(placeU(frame, QStringLiteral("PAT1")));
    EXPECT_EQ(frame, nullptr);
    // Unlike a failed connection, which leaves a frame that was handed in, an undefined kind frees
    // it.
    EXPECT_TRUE(weg.isNull());
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text, QStringLiteral("Der Anwendungstyp ist nicht definiert!"));
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));

    // Without a host nothing changes; removing a null reference does nothing.
    ext_->awTyp = awEKG;
    // With no host window the call gives false quietly; the count at the end still finds only the
    // one box from before.
    EXPECT_FALSE(ext_->UAuswahlFrameAnzeigen(frame, nullptr, 0, 0, QStringLiteral("PAT1"), false, true, true,
                                             true, {}, {}));
    ext_->UAuswahlFrameLoeschen(frame);
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(lebende<TfrUAusw>(), 0);
    EXPECT_EQ(boxes_.count(), 1);
}

TEST_F(EingebettetTest, FailedConnectionFreesANewFrameAndKeepsOneHandedIn) {
    TfrUAusw* held = nullptr;
    ASSERT_TRUE(placeU(held, QStringLiteral("PAT1")));
    // Disconnects and then names a file in a folder that does not exist, so the connection that
    // placing the list needs has to fail.
    ext_->SetbAktiv(false);
    ext_->SetasDBFile(dir_.filePath(QStringLiteral("fehlt/nirgends.fdb")));
    TfrUAusw* frame = nullptr;
    EXPECT_FALSE(placeU(frame, QStringLiteral("PAT1")));
    EXPECT_EQ(frame, nullptr);
    // The one frame still living is the one held from before; the frame made for the failed call
    // is gone.
    EXPECT_EQ(lebende<TfrUAusw>(), 1);
    // Remembered to show that a caller's frame survives the failure and its reference still points
    // to the same object.
    TfrUAusw* kept = held;
    EXPECT_FALSE(placeU(held, QStringLiteral("PAT1")));
    EXPECT_EQ(held, kept);
    EXPECT_EQ(lebende<TfrUAusw>(), 1);
    EXPECT_FALSE(ext_->GetbAktiv());
}

TEST_F(EingebettetTest, ADisconnectedComponentStaysConnectedWhileItsListShows) {
    // The component is disconnected before placing, so the call itself has to connect. It may not
    // disconnect afterwards, because changing the sorting below reads the rows again.
    ext_->SetbAktiv(false);
    TfrUAusw* frame = nullptr;
    ASSERT_TRUE(placeU(frame, QStringLiteral("PAT1")));
    EXPECT_TRUE(ext_->GetbAktiv());
    frame->cbxSortierung1->setCurrentIndex(2);
    // The handler is called directly, so the new order is applied whether or not setting the index
    // has already triggered it.
    frame->cbxSortierungChange();
    EXPECT_EQ(uKeys(*frame).size(), 2);
    EXPECT_EQ(boxes_.count(), 0);
}

// ---- The findings report ----

QString pdftotext(const QString& file) {
    QProcess p;
    // Keeps the page's arrangement of the text and writes it to standard output instead of a file.
    // The program has to be installed; if it cannot start, waiting fails at once and the test with
    // it.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(30000));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A component whose kind texts fail, to see what a failure while filling leaves behind.
class TextFehlerKomponente : public TExtDBKomplett {
public:
    // Fails only while the switch is on, so that setting up the fixture and all other tests use
    // the ordinary texts of the same class.
    QString GetText(QString asKuerzel, bool bLang, QString asSprache) override {
        if (bWerfen)
            throw Error(QStringLiteral("Text nicht lesbar"));
        return TExtDBKomplett::GetText(asKuerzel, bLang, asSprache);
    }
    bool bWerfen = false;
};

// Prints reports into a file instead of on a printer. A factory put in place of the usual one
// makes each form, directs it to the PDF and notes it, so the tests can see how many were made and
// whether they were freed.
class BefundReportTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        // Takes the place of the component that the base class made, so the new one has to be
        // configured and connected again here.
        ext_ = std::make_unique<TextFehlerKomponente>();
        configureComponent(*ext_, name_, QStringLiteral("EKG"), password_);
        ext_->asSoftwareName = QStringLiteral("Zelkova");
        ext_->awTyp = awEKG;
        ext_->SetbAktiv(true); // the kind texts come from the database
        ASSERT_TRUE(ext_->GetbAktiv());
        ASSERT_TRUE(QDir().mkpath(out_.path()));
        pdf_ = out_.filePath(QStringLiteral("befund.pdf"));
        // The form is handed over to the caller with its ownership. The fixture keeps only a
        // guarded pointer, which turns null as soon as the form is destroyed.
        previous_ = setRepBefundFormFactory([this](QObject* owner) {
            auto form = std::make_unique<TfmRepBefund>(owner);
            form->SetPdfFileName(pdf_);
            made_ = form.get();
            ++forms_;
            return form;
        });
        // Birth date and external number are added because the report's header prints both.
        pat_ = patient();
        pat_->EsName(QStringLiteral("GebDatum"))->vWert = wallClock(QDate(1951, 4, 3), QTime(0, 0));
        pat_->EsName(QStringLiteral("ExtID"))->vWert = QStringLiteral("4711");
    }
    void TearDown() override {
        // The factory refers to this fixture object, so the former one has to be back before the
        // object goes.
        setRepBefundFormFactory(previous_);
        pat_.reset();
        StorageTest::TearDown();
    }
    // Prints to the PDF and gives its text; empty when nothing was printed.
    QString drucke(TUntersuchung* u, const QString& fuss = QString(), int drucker = -1) {
        // The file of an earlier print is removed first; otherwise it would pass for the result
        // when nothing is printed this time.
        QFile::remove(pdf_);
        ext_->DruckeBefund(pat_.get(), u, QStringLiteral("Praxis Nord"), QString::fromUtf8("Lindenstraße 12"),
                           QStringLiteral("24103 Kiel"), QStringLiteral("Tel. 0431 123456"), fuss, false,
                           drucker);
        if (!QFile::exists(pdf_))
            return {};
        // With the folder named in the environment each PDF is also kept for looking at. The old
        // copy is deleted beforehand, since QFile::copy does not overwrite an existing file.
        const QString shots = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            const QString kopie = QDir(shots).filePath(QStringLiteral("befund-%1.pdf").arg(++kopien_));
            QFile::remove(kopie);
            QFile::copy(pdf_, kopie);
        }
        return pdftotext(pdf_);
    }
    // Drops empty lines and reduces every run of blanks to one, so the tests depend on the order
    // of the lines and not on how far apart pdftotext sets them.
    static QStringList zeilen(const QString& text) {
        QStringList out;
        for (const QString& l : text.split(QLatin1Char('\n')))
            if (!l.trimmed().isEmpty())
                out << l.simplified();
        return out;
    }

    QTemporaryDir out_;
    QString pdf_;
    RepBefundFormFactory previous_;
    QPointer<TfmRepBefund> made_;
    int forms_ = 0;
    int kopien_ = 0;
    std::unique_ptr<TPatient> pat_;
};

TEST_F(BefundReportTest, RestingEcgWithOnlyAFindingsTextPrintsHeaderTextAndFooter) {
    TRuheEKG ekg(QStringLiteral("PAT1"), ext_->GetdmPat());
    ekg.Ereignis->vWert = QStringLiteral("UREKG");
    ekg.uparAufn->EsName(QStringLiteral("UBeginn"))->vWert = wallClock(QDate(2024, 3, 14), QTime(8, 30, 5));
    // The only one of the texts that is filled, so the other titles must be printed with nothing
    // beneath them.
    setContent(ekg.uparAusw->EsName(QStringLiteral("Befund")), "Sinusrhythmus, Lagetyp normal");

    const QString text = drucke(&ekg);
    ASSERT_FALSE(text.isEmpty());
    // No footer was given, so the program's name and version stand in its place. The weight
    // appears with a decimal comma, and the beginning of the examination is printed to the second.
    for (const QString& erwartet :
         {QStringLiteral("Praxis Nord"), QString::fromUtf8("Lindenstraße 12"), QStringLiteral("24103 Kiel"),
          QStringLiteral("Tel. 0431 123456"), pat_->GetasAnzeigeName(), QStringLiteral("geb. am: 03.04.1951"),
          QStringLiteral("ID: 4711"), QStringLiteral("180 cm, 72,5 kg"),
          QStringLiteral("U-Datum: 14.03.2024 08:30:05"),
          ext_->GetText(QStringLiteral("UREKG"), true, QString()), QStringLiteral("Zelkova 4.00.019")})
        EXPECT_TRUE(text.contains(erwartet)) << erwartet.toStdString() << "\n" << text.toStdString();
    // The findings text under its title, nothing under the three others.
    const QStringList z = zeilen(text);
    // Looks at six lines from the first title on. A title followed directly by the next title has
    // no text of its own, as here for Kommentar, Medikation and Diagnose.
    const qsizetype kommentar = z.indexOf(QStringLiteral("Kommentar"));
    ASSERT_GE(kommentar, 0) << text.toStdString();
    EXPECT_EQ(z.mid(kommentar, 6),
              (QStringList{QStringLiteral("Kommentar"), QStringLiteral("Befund"),
                           QStringLiteral("Sinusrhythmus, Lagetyp normal"), QStringLiteral("Medikation"),
                           QStringLiteral("Diagnose"), QStringLiteral("Zelkova 4.00.019")}));

    // A given footer is printed unchanged; a negative index kept the form's own printer (the file).
    EXPECT_TRUE(
        drucke(&ekg, QStringLiteral("Praxis-Fußzeile 1")).contains(QStringLiteral("Praxis-Fußzeile 1")));
    // Each print makes one form, so two prints make two. The guarded pointer then shows that the
    // last one was freed after printing.
    EXPECT_EQ(forms_, 2);
    EXPECT_TRUE(made_.isNull());
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(BefundReportTest, PeriodsOfLongTermEcgBloodPressureAndTrainingEvaluation) {
    // The date line as filled (a long line wraps on the page).
    auto datum = [&](TUntersuchung* u) {
        // Fills the report without printing it and reads the label directly. The caller owns the
        // form and frees it on leaving; a missing report gives a text that fails the comparison
        // instead of a null pointer being used.
        std::unique_ptr<RepBefundForm> form = ext_->ErzeugeBefundReport(pat_.get(), u, {}, {}, {}, {}, {});
        return form ? form->LabelCaption(QStringLiteral("qrlbUDatum")) : QStringLiteral("<kein Bericht>");
    };
    TLangzeitEKG lzekg(QStringLiteral("PAT1"), ext_->GetdmPat(), nullptr, false);
    lzekg.Ereignis->vWert = QStringLiteral("ULZEKG");
    // The raw data header keeps its times as TDateTime numbers, so the calendar values are
    // converted before they are stored.
    lzekg.RohHeaderV1.dtBeginn = toTDateTime(wallClock(QDate(2024, 3, 14), QTime(8, 0)));
    lzekg.RohHeaderV1.dtEnde = toTDateTime(wallClock(QDate(2024, 3, 15), QTime(7, 45)));
    // Plain stored texts are Windows-1252.
    setContent(lzekg.lzekgParAusw->EsName(QStringLiteral("Diagnose")), "Palpitationen abkl\xe4ren");
    EXPECT_EQ(datum(&lzekg), QStringLiteral("U-Datum: ") + lzekg.GetasAufzeichnungsZeitraum());
    EXPECT_TRUE(datum(&lzekg).startsWith(QStringLiteral("U-Datum: 14.03.2024 08:00")));
    const QString l = drucke(&lzekg);
    const QStringList lz = zeilen(l);
    // For the long-term ECG the text stored as Diagnose is printed beneath the title Indikation,
    // and no title Diagnose may appear.
    const qsizetype indikation = lz.indexOf(QStringLiteral("Indikation"));
    ASSERT_GE(indikation, 0) << l.toStdString();
    EXPECT_EQ(lz.value(indikation + 1), QString::fromUtf8("Palpitationen abklären"));
    EXPECT_EQ(lz.indexOf(QStringLiteral("Diagnose")), -1);

    TLangzeitBlutdruckMessung lbdm(QStringLiteral("PAT1"), ext_->GetdmPat());
    lbdm.Ereignis->vWert = QStringLiteral("ULBDM");
    // Begins at 08:30:40 and is printed as 08:30: the seconds are cut off, as rounding would give
    // 08:31.
    lbdm.lbdmParAusw->EsName(QStringLiteral("AnfangsZeitpunkt"))->vWert =
        wallClock(QDate(2024, 3, 14), QTime(8, 30, 40));
    lbdm.lbdmParAusw->EsName(QStringLiteral("EndeZeitpunkt"))->vWert =
        wallClock(QDate(2024, 3, 15), QTime(8, 15));
    EXPECT_EQ(datum(&lbdm), QStringLiteral("U-Datum: 14.03.2024 08:30 - 15.03.2024 08:15"));

    TRTAuswertung rta(pat_->GetasAnzeigeName(), QStringLiteral("PAT1"), ext_->GetdmPat());
    rta.RTAPar->EsName(QStringLiteral("ABeginn"))->vWert = wallClock(QDate(2024, 2, 1), QTime(0, 0));
    rta.RTAPar->EsName(QStringLiteral("AEnde"))->vWert = wallClock(QDate(2024, 2, 29), QTime(17, 0));
    // Only the end gets the short year, and the expected line mixes 2024 and 24. Each date is thus
    // printed in the format of its own property, and the time of 17:00 is left out.
    rta.RTAPar->EsName(QStringLiteral("AEnde"))->asFormat = QStringLiteral("dd.MM.yy");
    setContent(rta.RTABef->EsName(QStringLiteral("Kommentar")), "Gute Mitarbeit");
    EXPECT_EQ(datum(&rta), QStringLiteral("U-Datum: 01.02.2024 - 29.02.24"));
    EXPECT_TRUE(drucke(&rta).contains(QStringLiteral("Gute Mitarbeit")));
    EXPECT_EQ(boxes_.count(), 0);
}

// A blood-pressure series that began in the half hour the German clocks skip, and ended in the hour
// they repeat, prints its period as recorded, whether the record holds wall-clock or local values.
TEST_F(BefundReportTest, PeriodOverTheClockChangesPrintsAsRecorded) {
    const ScopedTimeZone zone(kGermanTimeZone);
    const QDate spring(2024, 3, 31);
    const QDate autumn(2024, 10, 27);
    TLangzeitBlutdruckMessung lbdm(QStringLiteral("PAT1"), ext_->GetdmPat());
    lbdm.Ereignis->vWert = QStringLiteral("ULBDM");
    // Fills the same record first with wall-clock values, then with local ones. A QDateTime
    // without a zone is local time, so 02:30 on 31 March then names a moment that the zone does
    // not have, and the period must still read the same.
    for (const bool lokal : {false, true}) {
        SCOPED_TRACE(lokal);
        lbdm.lbdmParAusw->EsName(QStringLiteral("AnfangsZeitpunkt"))->vWert =
            lokal ? QDateTime(spring, QTime(2, 30)) : wallClock(spring, QTime(2, 30));
        lbdm.lbdmParAusw->EsName(QStringLiteral("EndeZeitpunkt"))->vWert =
            lokal ? QDateTime(autumn, QTime(2, 45)) : wallClock(autumn, QTime(2, 45));
        std::unique_ptr<RepBefundForm> form =
            ext_->ErzeugeBefundReport(pat_.get(), &lbdm, {}, {}, {}, {}, {});
        ASSERT_TRUE(form);
        EXPECT_EQ(form->LabelCaption(QStringLiteral("qrlbUDatum")),
                  QStringLiteral("U-Datum: 31.03.2024 02:30 - 27.10.2024 02:45"));
    }
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(BefundReportTest, KindsWithoutFindingsTextsGiveNoReportAndPrintNothing) {
    // Spirometry, an archived examination and the plain base class: the report has nothing to
    // print for any of them and has to say so by returning null.
    TSpirometrie spiro(QStringLiteral("PAT1"), ext_->GetdmPat(), _TPowerCubeProgramm{});
    TArchivUntersuchung archiv(QStringLiteral("PAT1"), ext_->GetdmPat(), QStringLiteral("UARCHIV"));
    TUntersuchung schlicht(QStringLiteral("PAT1"), ext_->GetdmPat());
    // The list's type is written out because the three pointers are of different classes and the
    // compiler could not settle on one type by itself.
    for (TUntersuchung* u : std::initializer_list<TUntersuchung*>{&spiro, &archiv, &schlicht}) {
        SCOPED_TRACE(u->ClassName().toStdString());
        EXPECT_EQ(ext_->ErzeugeBefundReport(pat_.get(), u, {}, {}, {}, {}, {}), nullptr);
        EXPECT_TRUE(made_.isNull());
        // The text is empty because no file was written; the old one had been removed before
        // printing.
        EXPECT_TRUE(drucke(u).isEmpty());
    }
    TRuheEKG ekg(QStringLiteral("PAT1"), ext_->GetdmPat());
    // A missing patient or a missing examination is answered the same way, with null and without a
    // box.
    EXPECT_EQ(ext_->ErzeugeBefundReport(nullptr, &ekg, {}, {}, {}, {}, {}), nullptr);
    EXPECT_EQ(ext_->ErzeugeBefundReport(pat_.get(), nullptr, {}, {}, {}, {}, {}), nullptr);
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(BefundReportTest, FailureWhileFillingShowsTheBoxAndFreesTheForm) {
    TRuheEKG ekg(QStringLiteral("PAT1"), ext_->GetdmPat());
    ekg.Ereignis->vWert = QStringLiteral("UREKG");
    // The cast holds because SetUp placed an object of exactly this class there. The switch is
    // turned on only now, after connecting and after the record was made.
    static_cast<TextFehlerKomponente&>(*ext_).bWerfen = true;
    EXPECT_TRUE(drucke(&ekg).isEmpty());
    // One form was made before the text failed, so the check below proves that it was freed again
    // and not that it never existed.
    EXPECT_EQ(forms_, 1);
    EXPECT_TRUE(made_.isNull());
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text, QStringLiteral("Text nicht lesbar"));
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
}

TEST_F(BefundReportTest, PreviewOpensAndClosesAndTheFormIsFreed) {
    TRuheEKG ekg(QStringLiteral("PAT1"), ext_->GetdmPat());
    ekg.Ereignis->vWert = QStringLiteral("UREKG");
    setContent(ekg.uparAusw->EsName(QStringLiteral("Befund")), "Befund der Vorschau");
    QString title;
    // The preview blocks until it is closed, so closing it has to be arranged beforehand; the
    // timer fires inside the preview's own event loop. The name is noted first, as the dialog may
    // be gone afterwards.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        title = dlg->objectName();
        dlg->reject();
    });
    ext_->DruckeBefund(pat_.get(), &ekg, {}, {}, {}, {}, {}, true, -1);
    EXPECT_EQ(title, QStringLiteral("fmRepBefundPreview"));
    // Opening the preview and leaving it must not print, and the form is freed as it is after a
    // real print.
    EXPECT_FALSE(QFile::exists(pdf_));
    EXPECT_TRUE(made_.isNull());
    EXPECT_EQ(boxes_.count(), 0);
}

// For looking at the host's window: ORV_SCREENSHOT_DIR=<folder> keeps a picture of both lists.
TEST_F(EingebettetTest, Screenshot) {
    const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "ORV_SCREENSHOT_DIR not set";
    TfrPatVerw* pat = nullptr;
    TfrUAusw* u = nullptr;
    // Shows Edit, New, Delete and Help only, so that the picture also has hidden buttons in it.
    ASSERT_TRUE(placePat(pat, {true, true, true, false, false, false, false, true}));
    ASSERT_TRUE(placeU(u, QStringLiteral("PAT1")));
    host_->show();
    // Gives the event loop time to lay out and paint both lists before the picture is taken.
    QTest::qWait(100);
    host_->grab().save(QDir(dir).filePath(QStringLiteral("eingebettet.png")));
}

} // namespace
} // namespace orv::test::eingebettettest
