// The set of the twenty load profiles on an embedded database, and the database component's load-
// profile operations with a stand-in window.
#include "db/DBMultifile.h"
#include "db/eddmPatient.h"
#include "db/eddmUpdate.h"
#include "db/extdb.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/ScopedConfigFolder.h"
#include "tests/training/FakeLastProfilWindows.h"
#include "training/edcLastprofil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace orv::test::lastprofilesettest {
namespace {

// Hands out a reference, so the same call reads a property and assigns to it. The result of EsName
// is dereferenced unchecked, so the name has to be one the profile declares.
QVariant& value(TLastProfil& lp, const char* name) {
    return lp.EsName(QLatin1String(name))->vWert;
}

// Commits before returning, so a transaction started afterwards, on this or another connection,
// sees the change.
void exec(fb::Attachment* db, const QString& sql) {
    fb::Transaction tr(db);
    fb::Statement st(tr, sql);
    st.execute();
    tr.commit();
}

// Counts in a transaction of its own, started at the call: it sees what has been committed by
// then, not the pending work of another transaction. The query has to return a row whose first
// column is a number.
int count(fb::Attachment* db, const QString& sql) {
    fb::Transaction tr(db);
    tr.start();
    fb::Statement st(db, &tr);
    st.setSql(sql);
    st.execute();
    EXPECT_TRUE(st.next());
    const int n = st.field(0).asInteger();
    st.close();
    tr.commit();
    return n;
}

// One updated database for the suite; each test starts from the twenty profiles the schema update
// makes ("Lastprofil n"), written in a shuffled order so the physical order is not the numbers'.
class LastProfileSet : public ::testing::Test {
protected:
    // The copy of the updated template is made once because it is shared by the suite.
    // QTemporaryDir replaces the X's with characters that make the folder unique.
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir(testDatabaseRoot() + QStringLiteral("/lastprofile-set-XXXXXX"));
        name_ = dir_->filePath(QStringLiteral("lps.cdb"));
        copyTemplateDatabase(updatedDatabaseTemplate(QStringLiteral("x")), name_);
    }
    // Deleting the object removes the folder with the database in it. This runs after the last
    // test's fixture, and with it its connection, is gone.
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Earlier tests leave their rows in the shared database, so the table is emptied and filled
    // afresh each time. Number 7 is written first: a set that filled positions in order of arrival
    // would put it at position 0 instead of 6.
    void SetUp() override {
        db_ = attachAs(name_, QStringLiteral("EKG"), QString());
        exec(db_.get(), QStringLiteral("delete from tbLastprofil_"));
        const int order[] = {7, 3, 20, 1, 15, 9, 2, 18, 11, 5, 14, 6, 19, 4, 10, 13, 8, 17, 12, 16};
        for (int n : order)
            insertProfile(n, QStringLiteral("Lastprofil %1").arg(n));
    }
    // Makes a new row at each call and does not look at the number, so tests can also use it for a
    // second profile with a number in use or for one outside 1 to 20.
    void insertProfile(int number, const QString& name) {
        TLastProfil lp;
        value(lp, "Nummer") = number;
        value(lp, "Kuerzel") = name;
        value(lp, "Typ") = 1;
        value(lp, "Belastungsform") = QStringLiteral("BFSTUFE");
        // A failed assertion leaves this helper, not the test that called it; the test is marked
        // as failed but runs on.
        ASSERT_TRUE(lp.SaveToDB(db_.get(), TDataSetList{}, nullptr));
    }

    static QTemporaryDir* dir_;
    static QString name_;
    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    // Declared last and so destroyed first: the connection closes while the message recorder and
    // the configuration folder still exist.
    std::unique_ptr<fb::Attachment> db_;
};
QTemporaryDir* LastProfileSet::dir_ = nullptr;
QString LastProfileSet::name_;

TEST_F(LastProfileSet, ReadsTheProfilesIntoPositionsByNumberWhateverTheirOrder) {
    TLastProfile set(nullptr);
    ASSERT_TRUE(set.ReadFromDB(db_.get(), nullptr));
    EXPECT_TRUE(set.ProfilesRead());
    // Positions count from 0 and numbers from 1, so position i has to hold number i + 1. bNeu is
    // false because each profile came from a stored row.
    for (int i = 0; i < TLastProfile::nProfile; ++i) {
        TLastProfil* p = set.Profil(i);
        EXPECT_EQ(value(*p, "Nummer").toInt(), i + 1);
        EXPECT_EQ(value(*p, "Kuerzel").toString(), QStringLiteral("Lastprofil %1").arg(i + 1));
        EXPECT_FALSE(p->bNeu);
    }
    // Valid positions are 0 to 19. One step outside on either side gives null, which a caller has
    // to check for.
    EXPECT_EQ(set.Profil(-1), nullptr);
    EXPECT_EQ(set.Profil(20), nullptr);
}

TEST_F(LastProfileSet, RowsOutsideOneToTwentyAreDroppedAndTheLaterOfTwoNumbersWins) {
    insertProfile(0, QStringLiteral("Null"));
    insertProfile(21, QStringLiteral("Einundzwanzig"));
    insertProfile(5, QStringLiteral("Zweite Fünf"));
    TLastProfile set(nullptr);
    ASSERT_TRUE(set.ReadFromDB(db_.get(), nullptr));
    QStringList names;
    for (int i = 0; i < TLastProfile::nProfile; ++i)
        names << value(*set.Profil(i), "Kuerzel").toString();
    EXPECT_FALSE(names.contains(QStringLiteral("Null")));
    EXPECT_FALSE(names.contains(QStringLiteral("Einundzwanzig")));
    // Either row numbered 5 may come later from the server; one of them is in position 4.
    EXPECT_TRUE(names[4] == QStringLiteral("Lastprofil 5") || names[4] == QStringLiteral("Zweite Fünf"));
    EXPECT_EQ(value(*set.Profil(4), "Nummer").toInt(), 5);
    // The 20 rows of SetUp plus the three added here: reading leaves unusable rows out of the set
    // but does not delete them from the table.
    EXPECT_EQ(count(db_.get(), QStringLiteral("select count(*) from tbLastprofil_")), 23);
}

TEST_F(LastProfileSet, AMissingNumberIsInsertedOnceByTheNextSave) {
    exec(db_.get(), QStringLiteral("delete from tbLastprofil_ where nNummer_ = 7"));
    {
        TLastProfile set(nullptr);
        ASSERT_TRUE(set.ReadFromDB(db_.get(), nullptr));
        // Position 6 had no row to fill it. It still holds a usable profile, marked as new and
        // already carrying number 7, so that a save can insert it.
        TLastProfil* p = set.Profil(6);
        EXPECT_TRUE(p->bNeu);
        EXPECT_EQ(value(*p, "Nummer").toInt(), 7);
        value(*p, "Kuerzel") = QStringLiteral("Neu 7");
        // The first save has to turn the new profile into a stored one. If bNeu or the key stayed
        // as it was, the second save would insert number 7 again and the count below would be 21.
        ASSERT_TRUE(set.SaveToDB(db_.get(), TDataSetList{}, nullptr));
        ASSERT_TRUE(set.SaveToDB(db_.get(), TDataSetList{}, nullptr)); // updates now
    }
    EXPECT_EQ(count(db_.get(), QStringLiteral("select count(*) from tbLastprofil_")), 20);
    // A profile inserted without its number would show up here, and the total of 20 alone would
    // not reveal it.
    EXPECT_EQ(count(db_.get(), QStringLiteral("select count(*) from tbLastprofil_ where nNummer_ = 0")), 0);
    TLastProfile again(nullptr);
    ASSERT_TRUE(again.ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(value(*again.Profil(6), "Kuerzel").toString(), QStringLiteral("Neu 7"));
}

// Two workstations that both miss profile 7 save the set at once: desk A has made the row in its save's
// transaction and not yet committed when desk B's save reaches it. B waits for A, then builds on A's row:
// one row numbered 7 whatever each changed; B's change is written where A changed nothing there, refused
// by name where A made the profile differently, and B shows what is stored.
TEST_F(LastProfileSet, AMissingProfileSavedAtTwoWorkstationsAtOnceMakesOneRow) {
    // One round of the race: the names typed at each desk, the name the row must hold afterwards,
    // and whether B's save is refused with a message.
    struct Case {
        const char* name;
        const char* fromA; // empty: A leaves the profile as new
        const char* fromB;
        const char* stored;
        bool box;
    };
    const Case cases[] = {
        {"neither changed it", "", "", "", false},
        {"changed at A", "A sieben", "", "A sieben", false},
        {"changed at B", "", "B sieben", "B sieben", false},
        {"changed alike", "Sieben", "Sieben", "Sieben", false},
        {"changed differently", "A sieben", "B sieben", "A sieben", true},
    };
    // The second desk needs its own connection, because its save has to meet a row that is still
    // uncommitted on the first one.
    std::unique_ptr<fb::Attachment> other = attachAs(name_, QStringLiteral("EKG"), QString());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        // Each round starts without number 7, since the round before has stored it. The recorded
        // messages are cleared for the same reason.
        exec(db_.get(), QStringLiteral("delete from tbLastprofil_ where nNummer_ = 7"));
        TLastProfile deskA(nullptr);
        TLastProfile deskB(nullptr);
        ASSERT_TRUE(deskA.ReadFromDB(db_.get(), nullptr));
        ASSERT_TRUE(deskB.ReadFromDB(other.get(), nullptr));
        // Both desks have to have read before either saves; otherwise B would find A's row and
        // there would be no race to test.
        ASSERT_TRUE(deskA.Profil(6)->bNeu && deskB.Profil(6)->bNeu);
        if (*c.fromA)
            value(*deskA.Profil(6), "Kuerzel") = QString::fromUtf8(c.fromA);
        if (*c.fromB)
            value(*deskB.Profil(6), "Kuerzel") = QString::fromUtf8(c.fromB);

        // The transaction belongs to the test and is handed to the save, so A's new row stays
        // uncommitted until saveA.commit() runs in the other thread.
        fb::Transaction saveA(db_.get());
        saveA.start();
        ASSERT_TRUE(deskA.SaveToDB(db_.get(), TDataSetList{}, &saveA));
        // A commits once B waits for it (or after a while, should B not wait).
        std::promise<void> waiting;
        // Setting a promise twice throws, and the message may be written more than once while B
        // waits, so just the first one counts.
        std::once_flag once;
        // The sink has to be in place before B saves, since B's debug message is the signal that
        // it has reached A's row.
        const DebugSink previous = setDebugSink([&](const QString& text) {
            if (text.startsWith(QLatin1String("Lastprofil 7: warte")))
                std::call_once(once, [&] { waiting.set_value(); });
        });
        // The commit needs a thread of its own because B's save holds up this one. The five-second
        // limit keeps the test from hanging when no message comes. Until the join, this thread
        // leaves db_ alone, as the other one is using it.
        std::thread commitA([&, told = waiting.get_future()] {
            told.wait_for(std::chrono::seconds(5));
            saveA.commit();
        });
        const bool savedB = deskB.SaveToDB(other.get(), TDataSetList{}, nullptr);
        // After the join A's commit is done, so the counts below see the final state. The sink is
        // put back afterwards because its lambda refers to variables of this round.
        commitA.join();
        setDebugSink(previous);

        // B's save fails just in the round where both desks named the profile differently. In the
        // other rounds B either has nothing to add, agrees with A or fills in what A left alone.
        EXPECT_EQ(savedB, !c.box);
        EXPECT_EQ(count(db_.get(), QStringLiteral("select count(*) from tbLastprofil_ where nNummer_ = 7")),
                  1);
        // coalesce lets a null name match the empty one expected when neither desk typed anything;
        // a plain comparison with null would count no row.
        EXPECT_EQ(count(db_.get(), QStringLiteral("select count(*) from tbLastprofil_ where nNummer_ = 7 and "
                                                  "coalesce(vcKuerzel_, '') = '%1'")
                                       .arg(QString::fromUtf8(c.stored))),
                  1);
        // B's copy has to follow the row, also after the refusal: in the last round it holds "A
        // sieben" and no longer "B sieben". With bNeu false the next save updates instead of
        // inserting.
        EXPECT_EQ(value(*deskB.Profil(6), "Kuerzel").toString(), QString::fromUtf8(c.stored));
        EXPECT_FALSE(deskB.Profil(6)->bNeu);
        if (c.box) {
            ASSERT_EQ(boxes_.count(), 1);
            EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("Lastprofil 7")))
                << boxes_.last().text.toStdString();
            EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("an anderer Stelle")))
                << boxes_.last().text.toStdString();
        } else {
            EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
        }
        // B's next change of the profile is written into that row.
        value(*deskB.Profil(6), "Beschreibung") = QStringLiteral("B danach");
        EXPECT_TRUE(deskB.SaveToDB(other.get(), TDataSetList{}, nullptr));
        EXPECT_EQ(count(db_.get(), QStringLiteral("select count(*) from tbLastprofil_ where nNummer_ = 7 and "
                                                  "vcBeschreibung_ = 'B danach'")),
                  1);
    }
}

TEST_F(LastProfileSet, SaveStoresAllTwentyEvenAfterOneFailsAndDeleteTouchesNothing) {
    TLastProfile set(nullptr);
    ASSERT_TRUE(set.ReadFromDB(db_.get(), nullptr));
    // The failing profile is put first and the good one last, so a save that stopped at the first
    // error would not reach number 20.
    value(*set.Profil(0), "Kuerzel") = QString(2000, QLatin1Char('x')); // longer than the column
    value(*set.Profil(19), "Beschreibung") = QStringLiteral("gespeichert");
    EXPECT_FALSE(set.SaveToDB(db_.get(), TDataSetList{}, nullptr));
    EXPECT_GE(boxes_.count(), 1);
    EXPECT_EQ(count(db_.get(), QStringLiteral("select count(*) from tbLastprofil_ where nNummer_ = 20 and "
                                              "vcBeschreibung_ = 'gespeichert'")),
              1);
    // Both overloads are called, the cast choosing the one that takes a DataSet pointer. Each
    // reports false, and the count of 20 shows that no row went.
    EXPECT_FALSE(set.DeleteFromDB(db_.get(), TDataSetList{}, nullptr));
    EXPECT_FALSE(set.DeleteFromDB(db_.get(), static_cast<DataSet*>(nullptr), nullptr));
    EXPECT_EQ(count(db_.get(), QStringLiteral("select count(*) from tbLastprofil_")), 20);
}

// Two workstations edit the set at once, each on its own connection.
TEST_F(LastProfileSet, ASaveWritesOnlyTheProfilesChangedAtThisWorkstation) {
    std::unique_ptr<fb::Attachment> other = attachAs(name_, QStringLiteral("EKG"), QString());
    TLastProfile deskA(nullptr);
    TLastProfile deskB(nullptr);
    ASSERT_TRUE(deskA.ReadFromDB(db_.get(), nullptr));
    ASSERT_TRUE(deskB.ReadFromDB(other.get(), nullptr));
    // B has already read the set, so its copy of profile 5 is out of date from here on. If B's
    // save wrote all twenty, it would put the old description back over A's.
    value(*deskA.Profil(4), "Beschreibung") = QStringLiteral("A: fünf");
    ASSERT_TRUE(deskA.SaveToDB(db_.get(), TDataSetList{}, nullptr));
    value(*deskB.Profil(2), "Beschreibung") = QStringLiteral("B: drei");
    ASSERT_TRUE(deskB.SaveToDB(other.get(), TDataSetList{}, nullptr));
    EXPECT_EQ(boxes_.count(), 0);
    TLastProfile again(nullptr);
    ASSERT_TRUE(again.ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(value(*again.Profil(4), "Beschreibung").toString(), QStringLiteral("A: fünf"));
    EXPECT_EQ(value(*again.Profil(2), "Beschreibung").toString(), QStringLiteral("B: drei"));
    // Desk A saves once more without a change of its own: profile 3 keeps B's text.
    ASSERT_TRUE(deskA.SaveToDB(db_.get(), TDataSetList{}, nullptr));
    EXPECT_EQ(count(db_.get(), QStringLiteral("select count(*) from tbLastprofil_ where nNummer_ = 3 and "
                                              "vcBeschreibung_ = 'B: drei'")),
              1);
}

TEST_F(LastProfileSet, AProfileChangedAtBothWorkstationsIsRefusedByNameAndTheOtherChangesAreSaved) {
    std::unique_ptr<fb::Attachment> other = attachAs(name_, QStringLiteral("EKG"), QString());
    // The first round lets the save use its own transaction, the second passes one started by the
    // caller. Refusal, message and stored rows must come out alike.
    for (bool inCallersTransaction : {false, true}) {
        SCOPED_TRACE(inCallersTransaction);
        // Clears what the round before stored, so both rounds start from the same descriptions.
        exec(db_.get(), QStringLiteral("update tbLastprofil_ set vcBeschreibung_ = null"));
        boxes_.clear();
        TLastProfile deskA(nullptr);
        TLastProfile deskB(nullptr);
        ASSERT_TRUE(deskA.ReadFromDB(db_.get(), nullptr));
        ASSERT_TRUE(deskB.ReadFromDB(other.get(), nullptr));
        value(*deskA.Profil(4), "Beschreibung") = QStringLiteral("A");
        ASSERT_TRUE(deskA.SaveToDB(db_.get(), TDataSetList{}, nullptr));
        value(*deskB.Profil(4), "Beschreibung") = QStringLiteral("B");
        value(*deskB.Profil(8), "Beschreibung") = QStringLiteral("B neun");
        // Made in both rounds but started and passed on just in the second; the first passes null.
        fb::Transaction tr(other.get());
        if (inCallersTransaction)
            tr.start();
        EXPECT_FALSE(deskB.SaveToDB(other.get(), TDataSetList{}, inCallersTransaction ? &tr : nullptr));
        // The save returned false, yet profile 9 was written in this transaction. The commit is
        // what makes that change visible to the counts on the other connection.
        if (inCallersTransaction)
            tr.commit();
        ASSERT_EQ(boxes_.count(), 1);
        // The message names the profile by number and then by its name in German quotation marks,
        // both "Lastprofil 5" here.
        EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("Lastprofil 5 \u201ELastprofil 5\u201C")))
            << boxes_.last().text.toStdString();
        // The refused profile takes over the stored text, so the user sees A's version, while B's
        // accepted change at position 8 stays.
        EXPECT_EQ(value(*deskB.Profil(4), "Beschreibung").toString(), QStringLiteral("A"));
        EXPECT_EQ(value(*deskB.Profil(8), "Beschreibung").toString(), QStringLiteral("B neun"));
        EXPECT_EQ(count(db_.get(), QStringLiteral("select count(*) from tbLastprofil_ where nNummer_ = 5 and "
                                                  "vcBeschreibung_ = 'A'")),
                  1);
        EXPECT_EQ(count(db_.get(), QStringLiteral("select count(*) from tbLastprofil_ where nNummer_ = 9 and "
                                                  "vcBeschreibung_ = 'B neun'")),
                  1);
        // Confirmed again, the set now builds on what it was shown: profile 5 takes B's text.
        value(*deskB.Profil(4), "Beschreibung") = QStringLiteral("B");
        EXPECT_TRUE(deskB.SaveToDB(other.get(), TDataSetList{}, nullptr));
        EXPECT_EQ(count(db_.get(), QStringLiteral("select count(*) from tbLastprofil_ where nNummer_ = 5 and "
                                                  "vcBeschreibung_ = 'B'")),
                  1);
    }
}

TEST_F(LastProfileSet, AReadFailureIsShownAndKeepsWhatWasPlaced) {
    TLastProfile set(nullptr);
    ASSERT_TRUE(set.ReadFromDB(db_.get(), nullptr));
    // A table name that does not exist makes the second read fail after a good one. ProfilesRead
    // turns false, but the profiles of the first read stay in their positions.
    set.asTabellenname = QStringLiteral("tbGibtEsNicht_");
    EXPECT_FALSE(set.ReadFromDB(db_.get(), nullptr));
    EXPECT_FALSE(set.ProfilesRead());
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
    EXPECT_EQ(value(*set.Profil(2), "Kuerzel").toString(), QStringLiteral("Lastprofil 3"));
}

TEST_F(LastProfileSet, EditShowsTheWindowAgainUntilEveryProfileReadsBack) {
    InstalledControls controls;
    InstalledWindows windows;
    TLastProfile set(nullptr);
    ASSERT_TRUE(set.ReadFromDB(db_.get(), nullptr));
    value(*set.Profil(3), "Kuerzel") = QStringLiteral("Vier");
    // Makes the name mandatory for this one profile, so that an empty edit field is refused when
    // the window is read back.
    set.Profil(3)->EsName(QStringLiteral("Kuerzel"))->bMussFeld = true;
    set.Profil(3)->EsName(QStringLiteral("Kuerzel"))->asBezeichner = QStringLiteral("Bezeichnung");
    int shows = 0;
    // Called each time the window is shown; the value returned is the window's result. Counting
    // the calls lets one function play both the faulty and the corrected confirmation.
    windows.onShow = [&](FakeLastProfileWindow& w) {
        ++shows;
        // The second showing starts with the field the user emptied, not with "Vier" again.
        EXPECT_EQ(w.frame(3)["edBezeichnung"]->property("text").toString(), shows == 1 ? "Vier" : "");
        EXPECT_TRUE(w.frame(0)["cbxErgospirometrie"]->property("visible").toBool());
        EXPECT_TRUE(w.frame(19)["cbxErgospirometrieLB"]->property("visible").toBool());
        // First confirmation with the mandatory name emptied, the second after it was typed again.
        w.frame(3)["edBezeichnung"]->setProperty("text", shows == 1 ? QString() : QStringLiteral("Vier neu"));
        w.frame(10)["edBezeichnung"]->setProperty("text", QStringLiteral("Elf neu"));
        return IDOK;
    };
    EXPECT_EQ(set.Edit(), IDOK);
    EXPECT_EQ(shows, 2);
    EXPECT_EQ(boxes_.count(), 1); // the empty mandatory field
    EXPECT_EQ(value(*set.Profil(3), "Kuerzel").toString(), QStringLiteral("Vier neu"));
    EXPECT_EQ(value(*set.Profil(10), "Kuerzel").toString(), QStringLiteral("Elf neu"));
    ASSERT_NE(windows.last, nullptr);
    // The window was confirmed twice, hence two calls on a frame that nobody edited.
    EXPECT_EQ(windows.last->frame(5).recoveryExits, 2); // every frame at each confirmation
    // Profile and frame refer to each other, and both links still hold after Edit has returned.
    EXPECT_EQ(windows.last->frame(5).GetLastProfil(), set.Profil(5));
    EXPECT_EQ(set.Profil(5)->GetfrLastprofil(), windows.last->Frame(5));
    EXPECT_EQ(windows.last->count, 0); // no numbers given: the window takes 0 as all and the first
    EXPECT_EQ(windows.last->selected, 0);
}

TEST_F(LastProfileSet, CancelledEditReadsTheProfilesAgainAndReportsFalse) {
    InstalledControls controls;
    InstalledWindows windows;
    TLastProfile set(nullptr);
    ASSERT_TRUE(set.ReadFromDB(db_.get(), nullptr));
    windows.onShow = [&](FakeLastProfileWindow& w) {
        EXPECT_EQ(w.count, 8);
        EXPECT_EQ(w.selected, 3);
        EXPECT_EQ(w.db, db_.get());
        // Changes the profile in memory while the window is open. Any result other than IDOK has
        // to undo this, which the set does by reading the stored values again.
        value(*set.Profil(0), "Kuerzel") = QStringLiteral("verworfen");
        return 2;
    };
    // The cast selects the overload with a DataSet pointer; the confirmed edit below goes through
    // the one with a list. The numbers 8 and 3 reach the window unchanged.
    EXPECT_FALSE(set.EditAndSaveToDB(db_.get(), static_cast<DataSet*>(nullptr), nullptr, 8, 3));
    EXPECT_EQ(value(*set.Profil(0), "Kuerzel").toString(), QStringLiteral("Lastprofil 1"));

    windows.onShow = [&](FakeLastProfileWindow& w) {
        w.frame(1)["edBezeichnung"]->setProperty("text", QStringLiteral("Zwei gespeichert"));
        return IDOK;
    };
    EXPECT_TRUE(set.EditAndSaveToDB(db_.get(), TDataSetList{}, nullptr, 8, 3));
    EXPECT_EQ(count(db_.get(), QStringLiteral("select count(*) from tbLastprofil_ where vcKuerzel_ = "
                                              "'Zwei gespeichert' and nNummer_ = 2")),
              1);
}

// No windows are installed here, so Edit has nothing to show: it returns 0, which differs from
// IDOK, and reports one error.
TEST_F(LastProfileSet, EditWithoutAWindowIsAnErrorNotACrash) {
    TLastProfile set(nullptr);
    EXPECT_EQ(set.Edit(), 0);
    EXPECT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
}

// The database component on its default database, made once with the schema update's twenty profiles.
class ExtDBLastProfile : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        data_ = new QTemporaryDir(testDatabaseRoot() + QStringLiteral("/lastprofile-XXXXXX"));
        // The factory has to be set while the template database is built, as that is when the
        // twenty profiles are made. It is put back at once so that other suites keep theirs.
        const LoadProfileFactory previousFactory =
            setLoadProfileFactory([] { return std::unique_ptr<TDBObject>(std::make_unique<TLastProfil>()); });
        placeFirstStartDatabase(firstStartDatabaseTemplate(QStringLiteral("first-start-lastprofiles")),
                                data_->path());
        setLoadProfileFactory(previousFactory);
    }
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
    }
    // The data folder and the set factory are global settings. Their former values are kept here
    // and restored in TearDown, so a test has to make its TExtDB after this has run.
    void SetUp() override {
        previous_ = TExtDB::setDefaultDataFolderForTesting(data_->path());
        previousSet_ =
            setLoadProfileSetFactory([](TdmPat* dm) { return std::make_unique<TLastProfile>(dm); });
    }
    void TearDown() override {
        setLoadProfileSetFactory(previousSet_);
        TExtDB::setDefaultDataFolderForTesting(previous_);
    }
    // Reads the name through a second component with its own connection, so it reports what is
    // committed and not what the component under test holds in memory. Gives an empty string when
    // no row has the number.
    QString storedName(int number) {
        TExtDB probe;
        probe.SetbAktiv(true);
        fb::Transaction tr(&probe.GetdmPat()->ibdbZelkova);
        tr.start();
        fb::Statement st(&probe.GetdmPat()->ibdbZelkova, &tr);
        st.setSql(QStringLiteral("select vcKuerzel_ from tbLastprofil_ where nNummer_ = %1").arg(number));
        st.execute();
        const QString name = st.next() ? st.field(0).asString() : QString();
        st.close();
        tr.commit();
        return name;
    }

    // The database is shared and not reset between tests, and one test renames profile 3. Tests
    // therefore compare with storedName rather than with a fixed name.
    static QTemporaryDir* data_;
    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    InstalledControls controls_;
    InstalledWindows windows_;
    QString previous_;
    LoadProfileSetFactory previousSet_;
};
QTemporaryDir* ExtDBLastProfile::data_ = nullptr;

TEST_F(ExtDBLastProfile, EditOnADisconnectedComponentShowsTheStoredProfiles) {
    TExtDB db;
    ASSERT_FALSE(db.bAktiv);
    const QString stored = storedName(1);
    ASSERT_FALSE(stored.isEmpty());
    QString shown;
    windows_.onShow = [&](FakeLastProfileWindow& w) {
        shown = w.frame(0)["edBezeichnung"]->property("text").toString();
        return 2;
    };
    // The component connects for the edit and disconnects again. Result 2 counts as a cancel,
    // hence false.
    EXPECT_FALSE(db.EditLastProfile(20, 1));
    EXPECT_EQ(shown, stored);
    EXPECT_EQ(boxes_.count(), 0);
    EXPECT_FALSE(db.bAktiv); // the connection state is restored
}

TEST_F(ExtDBLastProfile, EditClampsTheNumbersCommitsOnOkAndRollsBackOnCancel) {
    TExtDB db;
    struct Case {
        int count, selected, shownCount, shownSelected;
    };
    // Count is brought into 1 to 20 and the selection into 1 to count. So 0 and 5 become 1 and 1,
    // 25 becomes 20 with 3 kept, and a selection of 0 becomes 1.
    for (const Case& c : {Case{0, 5, 1, 1}, Case{25, 3, 20, 3}, Case{4, 0, 4, 1}}) {
        windows_.onShow = [&](FakeLastProfileWindow& w) {
            EXPECT_EQ(w.count, c.shownCount);
            EXPECT_EQ(w.selected, c.shownSelected);
            return 2;
        };
        EXPECT_FALSE(db.EditLastProfile(c.count, c.selected));
    }
    windows_.onShow = [&](FakeLastProfileWindow& w) {
        w.frame(2)["edBezeichnung"]->setProperty("text", QStringLiteral("Verworfen"));
        return 2;
    };
    // Cancelled with text typed in: the name read over another connection must not be the typed
    // one. The same steps with IDOK then have to store it.
    EXPECT_FALSE(db.EditLastProfile(20, 3));
    EXPECT_NE(storedName(3), QStringLiteral("Verworfen"));
    windows_.onShow = [&](FakeLastProfileWindow& w) {
        w.frame(2)["edBezeichnung"]->setProperty("text", QStringLiteral("Rampe 10 W"));
        return IDOK;
    };
    EXPECT_TRUE(db.EditLastProfile(20, 3));
    EXPECT_EQ(storedName(3), QStringLiteral("Rampe 10 W"));
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(ExtDBLastProfile, LadeLastprofilCopiesProfileNWithItsKey) {
    TExtDB db;
    db.SetbAktiv(true);
    EXPECT_EQ(db.LadeLastprofil(0), nullptr);
    EXPECT_EQ(db.LadeLastprofil(21), nullptr);
    // The caller owns the result and has to delete it. Two calls give two objects with the same
    // key, so both stand for the same row.
    std::unique_ptr<TLastProfil> a(db.LadeLastprofil(1));
    std::unique_ptr<TLastProfil> b(db.LadeLastprofil(1));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(value(*a, "Nummer").toInt(), 1);
    EXPECT_EQ(value(*a, "Kuerzel").toString(), storedName(1));
    EXPECT_FALSE(a->esPK->vWert.toString().isEmpty());
    EXPECT_EQ(a->esPK->vWert, b->esPK->vWert);
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(ExtDBLastProfile, TheSetIsMadeAtConnectWhenAskedAndFreedAtDisconnect) {
    TExtDB db;
    // Has to be set before connecting, because the set is made during the connect.
    db.bLPBeimStartLaden = true;
    db.SetbAktiv(true);
    ASSERT_TRUE(db.bAktiv);
    ASSERT_NE(db.lpLastProfile, nullptr);
    EXPECT_TRUE(db.lpLastProfile->ProfilesRead());
    std::unique_ptr<TLastProfil> p(db.LadeLastprofil(2));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(value(*p, "Nummer").toInt(), 2);
    // Disconnecting frees the set and clears the pointer. The profile fetched above is a separate
    // object and outlives it.
    db.SetbAktiv(false);
    EXPECT_EQ(db.lpLastProfile, nullptr);
}

TEST_F(ExtDBLastProfile, LoadingFromAnUnreachableDatabaseGivesNoProfile) {
    TExtDB db;
    // The folder in this path is not created, so the connection cannot be made. The load answers
    // with null and at least one message.
    db.SetasDBFile(data_->path() + QStringLiteral("/fehlt/zelkova.cdb"));
    EXPECT_EQ(db.LadeLastprofil(1), nullptr);
    EXPECT_GE(boxes_.count(), 1);
}

} // namespace
} // namespace orv::test::lastprofilesettest
