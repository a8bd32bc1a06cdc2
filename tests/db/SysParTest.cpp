/*
 * Tests the functions that read and write parameters in tbSystem_, where five keys name a row that
 * can hold an integer, a text, a double and a blob. Values are written through the data module
 * `dm`, then read back through it or checked with column() and rowCount(), which use separate
 * connections and so see just what was committed. The recording message service collects the
 * boxes, which lets a test tell a reported error from a quiet default. Several tests also hold
 * work open on a connection, to show that parameter calls neither see it nor end it.
 */
#include "db/edcSysPar.h"
#include "db/eddmPatient.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "tests/db/DataModuleTestSupport.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <latch>
#include <mutex>
#include <optional>
#include <thread>

using namespace orv;
using namespace orv::test;

namespace syspartest {
namespace {

// Fills the key positions a test has no use for.
const QString S = QStringLiteral("*");

// Members are destroyed in reverse order, so `dm` goes before the owner it points to and before
// the database it connects to.
class SysParTest : public ::testing::Test {
protected:
    ScopedConfigFolder config;
    RecordingMessageService boxes;
    BaseSchemaDatabase database;
    FakeOwner owner;
    TdmPat dm{&owner};

    // Sets the login and path but does not connect. Tests therefore begin with the data module's
    // connection closed, and those that need it open call setConnected(true).
    void SetUp() override {
        dm.ibdbZelkova.setParams(embeddedLogin());
        dm.ibdbZelkova.setDatabaseName(database.path());
    }

    // One column of the row of these keys, read beside the data module.
    QVariant column(const QString& key1, const QString& name) {
        fb::Attachment db;
        db.setDatabaseName(database.path());
        db.setParams(embeddedLogin());
        db.connect();
        fb::Transaction tr(&db);
        // A column name cannot be a bound parameter, so it is put into the SQL text; the key value
        // is bound. The row is found by the first key alone, so the tests using this keep one row
        // per first key.
        fb::Statement st(tr, QStringLiteral("select %1 from tbSystem_ where vcKey1_ = :k").arg(name));
        st.param(QStringLiteral("k")).setString(key1);
        st.execute();
        // The text "<no row>" keeps a missing row apart from a row whose column is null.
        return st.next() ? st.field(0).asVariant() : QVariant(QStringLiteral("<no row>"));
    }
    int rowCount(const QString& key1) {
        fb::Attachment db;
        db.setDatabaseName(database.path());
        db.setParams(embeddedLogin());
        db.connect();
        fb::Transaction tr(&db);
        fb::Statement st(tr, QStringLiteral("select count(*) from tbSystem_ where vcKey1_ = :k"));
        st.param(QStringLiteral("k")).setString(key1);
        st.execute();
        // count(*) yields one row even when nothing matches, so the result of next() needs no
        // check.
        st.next();
        return st.field(0).asInteger();
    }
};

TEST_F(SysParTest, EachValueKindIsStoredAndReadBack) {
    // The length is given because the first byte is zero: read as a C string, the literal would
    // end there and the blob would be empty. The 10 bytes are the three escapes, a blank and
    // "binary".
    const QByteArray blob("\x00\x01\xff binary", 10);
    // The four writes share the first key and differ in the second, so each makes a row of its
    // own.
    EXPECT_TRUE(SetSysParInt(dm, QStringLiteral("T"), QStringLiteral("int"), S, S, S, -123456));
    EXPECT_TRUE(
        SetSysParString(dm, QStringLiteral("T"), QStringLiteral("text"), S, S, S, QStringLiteral("Grüße ä")));
    EXPECT_TRUE(SetSysParDouble(dm, QStringLiteral("T"), QStringLiteral("double"), S, S, S, 3.25));
    EXPECT_TRUE(SetSysParBlob(dm, QStringLiteral("T"), QStringLiteral("blob"), S, S, S, &blob));

    // The defaults passed here differ from the stored values, so a read that misses its row fails
    // the test.
    EXPECT_EQ(GetSysParInt(dm, database.path(), QStringLiteral("T"), QStringLiteral("int"), S, S, S, 0),
              -123456);
    EXPECT_EQ(GetSysParString(dm, QStringLiteral("T"), QStringLiteral("text"), S, S, S, QString()),
              QStringLiteral("Grüße ä"));
    EXPECT_DOUBLE_EQ(GetSysParDouble(dm, QStringLiteral("T"), QStringLiteral("double"), S, S, S, 0.0), 3.25);
    EXPECT_EQ(GetSysParBlob(dm, QStringLiteral("T"), QStringLiteral("blob"), S, S, S, nullptr), blob);
    EXPECT_EQ(boxes.count(), 0);
    // The data module's connection was closed before and is closed again.
    EXPECT_FALSE(dm.ibdbZelkova.connected());
}

// A missing row is an ordinary case and not an error: each getter hands back the caller's default
// and nothing is shown.
TEST_F(SysParTest, KeysWithoutRowGiveTheDefaultWithoutABox) {
    const QByteArray def("default");
    EXPECT_EQ(GetSysParInt(dm, database.path(), QStringLiteral("X"), S, S, S, S, 42), 42);
    EXPECT_EQ(GetSysParString(dm, QStringLiteral("X"), S, S, S, S, QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_DOUBLE_EQ(GetSysParDouble(dm, QStringLiteral("X"), S, S, S, S, 1.5), 1.5);
    EXPECT_EQ(GetSysParBlob(dm, QStringLiteral("X"), S, S, S, S, &def), def);
    // With no default given, a missing blob comes back as an empty array.
    const QByteArray none = GetSysParBlob(dm, QStringLiteral("X"), S, S, S, S, nullptr);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(boxes.count(), 0);
}

TEST_F(SysParTest, NewRowTakesTheInitialOtherValuesAndUpdatesKeepThem) {
    // The first write creates the row. The checks after it look at the value columns this call was
    // not given: the text and blob must read as empty and the double as 0.
    ASSERT_TRUE(SetSysParInt(dm, QStringLiteral("Neu"), QStringLiteral("a"), S, S, S, 7));
    EXPECT_EQ(rowCount(QStringLiteral("Neu")), 1);
    EXPECT_EQ(column(QStringLiteral("Neu"), QStringLiteral("vcInhalt_")).toString(), QString());
    EXPECT_EQ(column(QStringLiteral("Neu"), QStringLiteral("dpInhalt_")).toDouble(), 0.0);
    EXPECT_TRUE(GetSysParBlob(dm, QStringLiteral("Neu"), QStringLiteral("a"), S, S, S, nullptr).isEmpty());
    // NEWSUR is the text an insert passes for the surrogate, as the hand-written insert further
    // down does; the stored row must carry another value.
    EXPECT_NE(column(QStringLiteral("Neu"), QStringLiteral("vcSurrogat_")).toString(),
              QStringLiteral("NEWSUR"));

    const QByteArray blob("inhalt");
    // These writes use the same five keys with other value kinds, so they must update the existing
    // row and leave the integer 7 alone.
    ASSERT_TRUE(SetSysParDouble(dm, QStringLiteral("Neu"), QStringLiteral("a"), S, S, S, 2.5));
    ASSERT_TRUE(SetSysParBlob(dm, QStringLiteral("Neu"), QStringLiteral("a"), S, S, S, &blob));
    ASSERT_TRUE(
        SetSysParString(dm, QStringLiteral("Neu"), QStringLiteral("a"), S, S, S, QStringLiteral("t")));
    // A null blob value leaves the stored one.
    ASSERT_TRUE(SetSysParBlob(dm, QStringLiteral("Neu"), QStringLiteral("a"), S, S, S, nullptr));

    EXPECT_EQ(rowCount(QStringLiteral("Neu")), 1);
    // An empty database path is accepted too: the value then comes from the database the data
    // module is set to.
    EXPECT_EQ(GetSysParInt(dm, QString(), QStringLiteral("Neu"), QStringLiteral("a"), S, S, S, 0), 7);
    EXPECT_DOUBLE_EQ(GetSysParDouble(dm, QStringLiteral("Neu"), QStringLiteral("a"), S, S, S, 0), 2.5);
    EXPECT_EQ(GetSysParBlob(dm, QStringLiteral("Neu"), QStringLiteral("a"), S, S, S, nullptr), blob);
    EXPECT_EQ(GetSysParString(dm, QStringLiteral("Neu"), QStringLiteral("a"), S, S, S, {}),
              QStringLiteral("t"));
}

// Two workstations write a parameter that has no row yet, at the same moment, each on its own
// connection: one row, holding one of the two values.
TEST_F(SysParTest, TheFirstWriteAtTwoWorkstationsAtOnceMakesOneRow) {
    // A second data module with its own connection plays the other workstation.
    FakeOwner otherOwner;
    TdmPat other{&otherOwner};
    other.ibdbZelkova.setParams(embeddedLogin());
    other.ibdbZelkova.setDatabaseName(database.path());
    // Both connect before the rounds start, so that the time taken to connect does not pull the
    // two writes apart.
    dm.ibdbZelkova.setConnected(true);
    other.ibdbZelkova.setConnected(true);
    // Each round uses a new key, because only the first write of a key meets a missing row; the
    // repeats give the two writes more chances to collide.
    for (int round = 0; round < 12; ++round) {
        const QString key = QStringLiteral("Gleichzeitig%1").arg(round);
        // Both threads count down and wait on the latch, so neither starts writing until the other
        // is ready.
        std::latch start(2);
        bool okA = false;
        bool okB = false;
        std::thread deskB([&] {
            start.arrive_and_wait();
            okB = SetSysParInt(other, key, QStringLiteral("b"), S, S, S, 2);
        });
        start.arrive_and_wait();
        okA = SetSysParInt(dm, key, QStringLiteral("b"), S, S, S, 1);
        // The join comes before okB is read; until then the other thread may still be writing it.
        deskB.join();
        EXPECT_TRUE(okA);
        EXPECT_TRUE(okB);
        EXPECT_EQ(rowCount(key), 1) << key.toStdString();
        const int stored = column(key, QStringLiteral("nInhalt_")).toInt();
        // Which write lands last is not determined, so either value is right; a second row or a
        // failed call is not.
        EXPECT_TRUE(stored == 1 || stored == 2);
    }
    EXPECT_EQ(boxes.count(), 0);
}

// A save at the version read meets another workstation writing the row (its transaction open): the
// settings transaction does not wait for it, and the write answers at once that the row is not at that
// version, writing nothing. Once that workstation committed, the change under the row's lock goes on in the
// same settings transaction and is stored onto what was committed there.
TEST_F(SysParTest, AWriteAtTheVersionReadMeetingAHoldAnswersAtOnceAndTheLockedChangeThenStoresOntoIt) {
    const SysParKeys keys = {QStringLiteral("Liste"), S, S, S, S};
    const QByteArray eins("eins");
    // Gives the row the content "eins", whose version is read below and then made out of date by
    // the other connection.
    ASSERT_TRUE(SetSysParBlob(dm, keys[0], S, S, S, S, &eins));
    dm.ibdbZelkova.setConnected(true);
    std::optional<SysParRowVersion> read;
    ASSERT_EQ(GetSysParBlobAndVersion(dm, keys, read), eins);
    ASSERT_TRUE(read);

    fb::Attachment other;
    other.setDatabaseName(database.path());
    other.setParams(embeddedLogin());
    other.connect();
    fb::Transaction writing(&other);
    writing.start();
    {
        fb::Statement st(&other, &writing);
        // Left uncommitted on purpose: the open transaction now holds the row, and "dort" is not
        // yet visible to others.
        st.setSql(QStringLiteral("update tbSystem_ set blInhalt_ = 'dort' where vcKey1_ = 'Liste'"));
        st.execute();
    }
    // Were the write to wait for that transaction, this ends it after a minute, and the write would then
    // store its value; it is ended here long before.
    std::mutex m;
    std::condition_variable cv;
    bool answered = false;
    std::thread bound([&] {
        std::unique_lock lock(m);
        // wait_for returns false only if the minute passes with `answered` still unset. Since the
        // condition is tested before waiting, an answer given before this thread gets here is not
        // missed.
        if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return answered; }))
            writing.rollback();
    });
    std::optional<SysParRowVersion> written;
    const SysParWriteAtVersion result = WriteSysParBlobAtVersion(dm, keys, *read, "hier", written);
    {
        // The flag is set under the mutex, so it cannot change between the other thread's test of
        // it and its going to sleep.
        std::lock_guard lock(m);
        answered = true;
    }
    cv.notify_one();
    // Joined before `writing` is used again, so the two threads never work on that transaction at
    // the same time.
    bound.join();
    EXPECT_EQ(result, SysParWriteAtVersion::NotAtVersion);
    EXPECT_FALSE(written);
    EXPECT_EQ(boxes.count(), 0);
    // Still active means the timeout did not roll it back, so the answer above came while the row
    // was held.
    ASSERT_TRUE(writing.active());
    writing.commit();

    std::optional<SysParRowVersion> changed;
    // The function receives the content stored at the time of the change, not the "eins" read
    // earlier. With "dort" committed it returns "dort+hier"; building on the old read would have
    // given "eins+hier" and lost the other workstation's work.
    EXPECT_TRUE(ChangeSysParBlob(
        dm, keys, [](const QByteArray& stored) { return std::optional<QByteArray>(stored + "+hier"); },
        &changed))
        << (boxes.count() ? boxes.last().text.toStdString() : std::string());
    EXPECT_TRUE(changed);
    EXPECT_EQ(column(keys[0], QStringLiteral("blInhalt_")).toByteArray(), QByteArray("dort+hier"));
    EXPECT_EQ(boxes.count(), 0);
}

TEST_F(SysParTest, BlobLargerThanTheMemoryLimitIsReplacedByASmallOne) {
    Registry reg;
    ASSERT_TRUE(reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB"), true));
    // With a limit of 100, the 5000-byte blob lies well above it and the 5-byte one below, so both
    // sides of the limit are written and read.
    reg.writeInteger(QStringLiteral("nMaxMemoryStreamSize"), 100);
    reg.closeKey();
    const QByteArray big(5000, 'x');
    const QByteArray small("klein");
    ASSERT_TRUE(SetSysParBlob(dm, QStringLiteral("B"), S, S, S, S, &big));
    EXPECT_EQ(GetSysParBlob(dm, QStringLiteral("B"), S, S, S, S, nullptr), big);
    ASSERT_TRUE(SetSysParBlob(dm, QStringLiteral("B"), S, S, S, S, &small));
    // The read must give exactly the 5 new bytes, with nothing left over from the longer blob.
    EXPECT_EQ(GetSysParBlob(dm, QStringLiteral("B"), S, S, S, S, nullptr), small);
}

TEST_F(SysParTest, UnreachableDatabaseShowsTheErrorAndGivesTheFailureValues) {
    // Points to a file that does not exist in the test's own folder, so connecting fails.
    dm.ibdbZelkova.setDatabaseName(database.folder() + QStringLiteral("/fehlt.fdb"));
    const QString missing = dm.ibdbZelkova.databaseName();
    const QByteArray def("d");

    // The failure values differ by kind: text and blob come back empty although a default was
    // passed, while the integer and the double return the default. Writes report false and the
    // file count is 0.
    EXPECT_EQ(GetSysParString(dm, QStringLiteral("K"), S, S, S, S, QStringLiteral("nicht")), QString());
    EXPECT_EQ(GetSysParInt(dm, missing, QStringLiteral("K"), S, S, S, S, 5), 5);
    EXPECT_DOUBLE_EQ(GetSysParDouble(dm, QStringLiteral("K"), S, S, S, S, 2.0), 2.0);
    EXPECT_EQ(GetSysParBlob(dm, QStringLiteral("K"), S, S, S, S, &def), QByteArray());
    EXPECT_FALSE(SetSysParInt(dm, QStringLiteral("K"), S, S, S, S, 1));
    EXPECT_EQ(GetDBFileCount(dm, missing), 0);
    // Six calls, six boxes: each call reports its own failed connect.
    ASSERT_EQ(boxes.count(), 6);
    for (const auto& box : boxes.boxes()) {
        EXPECT_EQ(box.caption, QStringLiteral("Fehler"));
        EXPECT_EQ(box.flags, MB_ICONERROR | MB_TASKMODAL);
    }
}

TEST_F(SysParTest, IntegerReadsTheConfiguredDatabaseWhileConnectedToAnother) {
    BaseSchemaDatabase alternative;
    // The two databases hold different marks, 1 in the configured one and 0 in the alternative, so
    // the value read shows where it came from.
    ASSERT_TRUE(SetSysParInt(dm, QStringLiteral("Datenbank"), QStringLiteral("SingleContainer"), S, S, S, 1));
    dm.ibdbZelkova.setDatabaseName(alternative.path());
    ASSERT_TRUE(SetSysParInt(dm, QStringLiteral("Datenbank"), QStringLiteral("SingleContainer"), S, S, S, 0));
    ASSERT_TRUE(SetSysParString(dm, QStringLiteral("Wo"), S, S, S, S, QStringLiteral("alternativ")));
    dm.ibdbZelkova.setConnected(true);

    // Neither mark equals the default of -6, so a 1 can come only from the row in the configured
    // database, although `dm` is connected to the alternative.
    EXPECT_EQ(GetSysParInt(dm, database.path(), QStringLiteral("Datenbank"),
                           QStringLiteral("SingleContainer"), S, S, S, -6),
              1);
    EXPECT_TRUE(dm.ibdbZelkova.connected());
    EXPECT_EQ(dm.ibdbZelkova.databaseName(), alternative.path());
    // A text read takes no database path and must still reach the alternative, the connection
    // having been left as it was.
    EXPECT_EQ(GetSysParString(dm, QStringLiteral("Wo"), S, S, S, S, {}), QStringLiteral("alternativ"));
    EXPECT_TRUE(dm.ibdbZelkova.connected());
}

TEST_F(SysParTest, IntegerAndFileCountLeaveOpenWorkOnTheMainConnectionAlone) {
    dm.ibdbZelkova.setConnected(true);
    // The insert runs in the data module's default transaction and stays uncommitted while the
    // calls below are made.
    fb::Statement ins(&dm.ibdbZelkova, &dm.ibtaDefault);
    ins.setSql(QStringLiteral(
        "insert into tbSystem_ (vcSurrogat_, vcKey1_, nInhalt_) values ('NEWSUR', 'Offen', 3)"));
    ins.execute();
    ASSERT_TRUE(dm.ibtaDefault.active());

    // Uncommitted work of another transaction is not seen, and it survives the call.
    EXPECT_EQ(GetSysParInt(dm, database.path(), QStringLiteral("Offen"), S, S, S, S, -1), -1);
    EXPECT_EQ(GetDBFileCount(dm, database.path()), 1);
    EXPECT_TRUE(dm.ibtaDefault.active());
    EXPECT_TRUE(dm.ibdbZelkova.connected());
    dm.ibtaDefault.commit();
    // rowCount() reads over another connection, so finding the row shows that the open insert was
    // kept and could still be committed.
    EXPECT_EQ(rowCount(QStringLiteral("Offen")), 1);
}

TEST_F(SysParTest, FileCountOfADatabaseOfOneFile) {
    EXPECT_EQ(GetDBFileCount(dm, database.path()), 1);
    // The connection was closed before the call and has to be closed after it.
    EXPECT_FALSE(dm.ibdbZelkova.connected());
    EXPECT_EQ(boxes.count(), 0);
}

// The connection wizard asks the file count and the single-container mark in a thread of its own, over a
// connection of its own: there they read what the data module's reads give, without a box.
TEST_F(SysParTest, ReadsOnAConnectionOfItsOwnInAnotherThreadGiveWhatTheDataModuleReads) {
    ASSERT_TRUE(SetSysParInt(dm, QStringLiteral("Datenbank"), QStringLiteral("SingleContainer"), S, S, S, 1));
    ASSERT_TRUE(SetSysParInt(dm, QStringLiteral("Null"), S, S, S, S, 7));
    // Only the text is written, so this row has an integer nobody set; what it reads as is taken
    // from the data module below.
    ASSERT_TRUE(SetSysParString(dm, QStringLiteral("Text"), S, S, S, S, QStringLiteral("ohne Zahl")));
    {
        fb::Attachment db;
        db.setDatabaseName(database.path());
        db.setParams(embeddedLogin());
        db.connect();
        fb::Transaction tr(&db);
        // Makes the integer null in an existing row, a case apart from a row that is missing.
        fb::Statement(tr, QStringLiteral("update tbSystem_ set nInhalt_ = null where vcKey1_ = 'Null'"))
            .execute();
        tr.commit();
    }
    const struct {
        const char* key1;
        const char* key2;
        int nDefault;
    } cases[] = {{"Datenbank", "SingleContainer", -6},
                 {"Datenbank", "Fehlt", -6},
                 {"Null", "*", -6},
                 {"Text", "*", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key1 + std::string(" ") + c.key2);
        const SysParKeys keys{QString::fromLatin1(c.key1), QString::fromLatin1(c.key2), S, S, S};
        // The expected value is what the data module's read gives, so the test ties the two ways
        // of reading together instead of fixing the numbers itself.
        const int expected = GetSysParInt(dm, database.path(), keys[0], keys[1], S, S, S, c.nDefault);
        int files = 0;
        int value = 0;
        // Joined straight away, so the captured locals outlive the thread and are read only after
        // it has finished.
        std::thread([&] {
            fb::Attachment db;
            db.setDatabaseName(database.path());
            db.setParams(embeddedLogin());
            // The transaction may be set up before the attachment is connected; it is started
            // after connect(), and both reads run inside it.
            fb::Transaction tr(&db, fb::Transaction::readOnlyCommittedParams());
            db.connect();
            tr.start();
            files = CountDBFiles(db, tr);
            value = ReadSysParInt(db, tr, keys, c.nDefault);
            tr.commit();
        }).join();
        EXPECT_EQ(value, expected);
        EXPECT_EQ(files, GetDBFileCount(dm, database.path()));
    }
    EXPECT_EQ(boxes.count(), 0);
    // A database without the parameter table throws to its caller instead of showing a box.
    fb::Attachment plain;
    plain.setDatabaseName(database.folder() + QStringLiteral("/leer.fdb"));
    plain.setParams(embeddedLogin());
    // A freshly created database has just the system tables, so the select on tbSystem_ fails.
    plain.createDatabase();
    fb::Transaction tr(&plain);
    tr.start();
    EXPECT_ANY_THROW(ReadSysParInt(plain, tr, {S, S, S, S, S}, 0));
    EXPECT_EQ(boxes.count(), 0);
}

TEST_F(SysParTest, SeveralIntegersInOneGoGiveEachRowOrItsDefault) {
    ASSERT_TRUE(SetSysParInt(dm, QStringLiteral("Dlg"), QStringLiteral("1"), S, S, S, 5));
    ASSERT_TRUE(SetSysParInt(dm, QStringLiteral("Dlg"), QStringLiteral("2"), S, S, S, -3));
    // The middle key has no row. Its default of 77 stands between two stored values, so results
    // that came back shifted or out of order would show.
    const QList<SysParKeys> keys{{QStringLiteral("Dlg"), QStringLiteral("1"), S, S, S},
                                 {QStringLiteral("Dlg"), QStringLiteral("fehlt"), S, S, S},
                                 {QStringLiteral("Dlg"), QStringLiteral("2"), S, S, S}};
    const QList<int> expected{5, 77, -3};

    // Disconnected: over an attachment of their own; the main connection stays closed.
    EXPECT_EQ(GetSysParInts(dm, database.path(), keys, {0, 77, 0}), expected);
    EXPECT_FALSE(dm.ibdbZelkova.connected());

    // Connected with open work: the same values, the work neither seen nor ended.
    dm.ibdbZelkova.setConnected(true);
    // Changes both "Dlg" rows without committing, so the reads below must still give 5 and -3.
    fb::Statement upd(&dm.ibdbZelkova, &dm.ibtaDefault);
    upd.setSql(QStringLiteral("update tbSystem_ set nInhalt_ = 99 where vcKey1_ = 'Dlg'"));
    upd.execute();
    EXPECT_EQ(GetSysParInts(dm, database.path(), keys, {0, 77, 0}), expected);
    EXPECT_EQ(GetSysParInts(dm, QString(), keys, {0, 77, 0}), expected);
    EXPECT_TRUE(dm.ibtaDefault.active());
    dm.ibtaDefault.commit();
    // After the commit both rows read 99, as the update matched the first key alone; the missing
    // key still gives its default.
    EXPECT_EQ(GetSysParInts(dm, database.path(), keys, {0, 77, 0}), (QList<int>{99, 77, 99}));
    EXPECT_EQ(boxes.count(), 0);
}

TEST_F(SysParTest, SeveralIntegersFromAnUnreachableDatabaseShowOneBoxAndGiveTheDefaults) {
    const QString missing = database.folder() + QStringLiteral("/fehlt.fdb");
    const QList<SysParKeys> keys{{QStringLiteral("A"), S, S, S, S}, {QStringLiteral("B"), S, S, S, S}};
    // The missing path is passed in the call, while the data module's own database can be reached.
    // One failed connect covers both keys, hence a single box, and the defaults come back in the
    // order of the keys.
    EXPECT_EQ(GetSysParInts(dm, missing, keys, {4, 2}), (QList<int>{4, 2}));
    EXPECT_EQ(boxes.count(), 1);
}

} // namespace

} // namespace syspartest
