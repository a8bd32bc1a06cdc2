/*
 * Checks how a database component connects, starts a local server when the first connect finds
 * none, and finds that server's program, and what DatabaseInfo reads from a live attachment.
 * ScriptedStart replaces the two overridable steps, connecting and starting, with scripted
 * results, so that the retry logic of connect() runs without a server. The registry tests work in
 * a ScopedConfigFolder and build up the server folder file by file. The last test uses a real
 * embedded database and follows it through a second attachment, an added file and the disconnect.
 */
#include "fb/DatabaseInfo.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/ZtIBDatabaseStartUnit.h"
#include "platform/Registry.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace orv::fb;

namespace test_fb_databasestart {
namespace {

// Plays the first connect failing with `firstCode` (0: succeeds) and the second with `secondCode`;
// counts connects and server starts.
class ScriptedStart : public TIBDatabaseStart {
public:
    qint64 firstCode = 0;
    qint64 secondCode = 0;
    bool startResult = true;
    int connects = 0;
    int starts = 0;

protected:
    void connectOnce() override {
        // The old value of connects picks the code, so the first call uses firstCode and later
        // ones secondCode. The counter is already raised when the message is built: the first
        // failure reads "attempt 1".
        const qint64 code = connects++ == 0 ? firstCode : secondCode;
        if (code != 0) {
            throw FbError(QStringLiteral("attempt %1").arg(connects), {code});
        }
    }
    bool startLocalServer() override {
        ++starts;
        return startResult;
    }
};

// Returns nothing because ASSERT_TRUE leaves the function with a plain return. A failure here
// therefore ends the helper, not the calling test.
void writeServerDirectory(const QString& dir) {
    orv::Registry reg(orv::RegRoot::LocalMachine);
    ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Borland\\InterBase\\CurrentVersion", true));
    reg.writeString("ServerDirectory", dir);
}

} // namespace

TEST(TIBDatabaseStart, VersionBlockIsFixed) {
    TIBDatabaseStart db;
    db.SetasVersion("9.99.999");
    // The setter is accepted but changes nothing.
    EXPECT_EQ(db.asVersion(), "2.00.000");
    EXPECT_EQ(db.asVersionDate(), "2020-04-09");
    EXPECT_EQ(db.asVersionName(), "IBDatabaseStart");
    QStringList list;
    db.EVI(&list, 2);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0], "-" + db.asVersionString());
    // A null list must be tolerated.
    db.EVI(nullptr, 1);
}

TEST(TIBDatabaseStart, RetriesOnceOnlyForUnavailableServerWhenAllowed) {
    struct Case {
        bool allowed;
        qint64 first;
        qint64 second;
        bool startResult;
        int connects;
        int starts;
        qint64 raised; // 0: connected
        int startedEvents;
    };
    // Columns follow the struct: allowed, first code, second code, result of the start, then the
    // expected connects, starts, raised code and events. In the third row the first connect fails,
    // the start succeeds and the second connect works: two connects, one start, no error, one
    // event.
    const Case cases[] = {
        {false, gds::unavailable, 0, true, 1, 0, gds::unavailable, 0}, // not allowed: passed on
        {true, gds::login, 0, true, 1, 0, gds::login, 0},              // other code: no start
        {true, gds::unavailable, 0, true, 2, 1, 0, 1},                 // started, second connect works
        {true, gds::unavailable, gds::unavailable, true, 2, 1, gds::unavailable, 1}, // no third attempt
        {true, gds::unavailable, 0, false, 1, 1, gds::unavailable, 0},               // nothing to start
        {true, 0, 0, true, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ScriptedStart db;
        db.bStartLocalIB = c.allowed;
        db.firstCode = c.first;
        db.secondCode = c.second;
        db.startResult = c.startResult;
        int startedEvents = 0;
        // The event belongs between the start and the second connect, so the counter must still
        // stand at 1 when it fires.
        db.OnStartedIB = [&](TIBDatabaseStart* sender) {
            EXPECT_EQ(sender, &db);
            EXPECT_EQ(db.connects, 1); // before the second connect
            ++startedEvents;
        };
        qint64 raised = 0;
        try {
            db.connect();
        } catch (const FbError& e) {
            raised = e.errorCode();
            // The error of the attempt that counted passes on unchanged.
            EXPECT_EQ(e.message(), QStringLiteral("attempt %1").arg(db.connects));
        }
        EXPECT_EQ(raised, c.raised);
        EXPECT_EQ(db.connects, c.connects);
        EXPECT_EQ(db.starts, c.starts);
        EXPECT_EQ(startedEvents, c.startedEvents);
    }
}

TEST(TIBDatabaseStart, ServerProgramComesFromTheRegistryGuardianFirst) {
    orv::test::ScopedConfigFolder config;
    QString path = "untouched";
    EXPECT_FALSE(GetIBServer(path)); // no key: the normal case on Linux
    // Without a registry entry the caller's string stays as it was.
    EXPECT_EQ(path, "untouched");
    EXPECT_FALSE(StartLocalIB());

    QTemporaryDir dir;
    // The expected paths are this string with the program name directly behind it, so it has to
    // end in a slash.
    const QString folder = dir.path() + "/";
    writeServerDirectory(folder);
    // False means that no program file was found, yet the path is already set to the place where
    // the server was looked for.
    EXPECT_FALSE(GetIBServer(path));
    EXPECT_EQ(path, folder + "ibserver.exe");

    // An empty file will do: GetIBServer is expected to look for the file, not to run it.
    QFile server(folder + "ibserver.exe");
    ASSERT_TRUE(server.open(QIODevice::WriteOnly));
    server.close();
    EXPECT_TRUE(GetIBServer(path));
    EXPECT_EQ(path, folder + "ibserver.exe");

    QFile guard(folder + "ibguard.exe");
    ASSERT_TRUE(guard.open(QIODevice::WriteOnly));
    guard.close();
    // Both programs exist now, and the guardian wins over the server.
    EXPECT_TRUE(GetIBServer(path));
    EXPECT_EQ(path, folder + "ibguard.exe");
}

TEST(TIBDatabaseStart, UnreachableServerErrorPassesOnWithoutStart) {
    // The fresh folder holds no server directory, so although bStartLocalIB is on there is no
    // program to start and OnStartedIB must stay silent.
    orv::test::ScopedConfigFolder config;
    TIBDatabaseStart db;
    db.bStartLocalIB = true;
    db.setDatabaseName("127.0.0.1/1:/nowhere/zelkova.cdb");
    db.setParams({"user_name=EKG", "password=x", "lc_ctype=WIN1252"});
    bool started = false;
    db.OnStartedIB = [&](TIBDatabaseStart*) { started = true; };
    try {
        db.connect();
        FAIL();
    } catch (const FbError& e) {
        // Just the presence of an engine code is checked, not which one it is.
        EXPECT_FALSE(e.gdsCodes().isEmpty());
    }
    EXPECT_FALSE(started);
    EXPECT_FALSE(db.connected());
}

using DatabaseInfoTest = orv::test::FbEmbeddedTest;

TEST_F(DatabaseInfoTest, ReportsPageSizeAllocationFileVersionAndUsers) {
    TIBDatabaseStart db;
    testDb().configure(db);
    db.setConnected(true);
    DatabaseInfo info(db);
    EXPECT_GE(info.pageSize(), 4096);
    EXPECT_GT(info.allocation(), 0);
    EXPECT_EQ(info.databaseFileName(), testDb().databaseName());
    EXPECT_TRUE(info.serverVersion().contains("3.0")) << info.serverVersion().toStdString();
    EXPECT_EQ(info.sqlDialect(), 3);
    EXPECT_EQ(info.userNames(), QStringList({"SYSDBA"}));
    auto second = testDb().attach();
    // The list has one entry per attachment, so the same login appears twice. The object was made
    // before the second attach, so the value must be read afresh.
    EXPECT_EQ(info.attachedUserNames(), QStringList({"SYSDBA", "SYSDBA"}));
    EXPECT_TRUE(info.secondaryFiles().isEmpty());
    // Detached before the database is altered, which leaves db as the attachment that adds the
    // file.
    second.reset();

    // A container file added the way the container component adds one.
    const QString container = testDb().folder() + "/test_2.fdb";
    {
        Transaction tr(&db);
        Statement add(tr, QStringLiteral("alter database add file '%1' starting at 1000").arg(container));
        add.execute();
        // Firebird carries out schema changes at commit; before it the new file would not be
        // listed.
        tr.commit();
    }
    const auto files = info.secondaryFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].name, container);
    EXPECT_EQ(files[0].startPage, 1000);

    db.setConnected(false);
    EXPECT_FALSE(db.connected());
    // Without a connection the call must raise an error instead of returning an earlier page size.
    EXPECT_THROW(info.pageSize(), FbError);
}

} // namespace test_fb_databasestart
