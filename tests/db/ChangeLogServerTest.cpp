// Two workstations on the isolated server: one changes patients, the other hears of it through the
// change log's database events.

#include "db/ChangeLogMark.h"
#include "db/DBMultifile.h"
#include "db/eddmPatient.h"
#include "db/extdb.h"
#include "db/SchemaScripts.h"
#include "fb/ScriptRunner.h"
#include "fb/Statement.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "tests/db/DataModuleTestSupport.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>

using namespace orv;
using namespace orv::test;

namespace changelogservertest {
namespace {

using Change = FakeOwner::Change;

// Workstation 1 is dm, whose news lands in owner.changes; workstation 2 is other, which writes
// through run(). A test commits changes there, turns the Qt event loop in waitForChanges and
// compares owner.changes with the keys run() returned. The database is built once and keeps its
// rows from test to test, so SetUp moves the marks forward instead of emptying tables.
class ChangeLogServerTest : public ::testing::Test {
protected:
    // One database with the whole schema and the change log switched on, for the suite.
    static void SetUpTestSuite() {
        // Without a server server_ stays null; SetUp then stops each test at its first assertion,
        // before the pointer is used.
        if (!FbTestServer::reachable())
            return;
        server_ = new FbServerDatabase();
        {
            auto db = server_->attach();
            fb::Transaction tr(db.get());
            fb::ScriptRunner runner(db.get(), &tr);
            runner.setScript(schema::baseSchemaScript());
            runner.setCommitMode(fb::ScriptRunner::CommitMode::PerSchemaStatement);
            if (!runner.execute())
                buildError_ = runner.lastError().message;
            if (tr.active())
                tr.commit();
        }
        QStringList scripts = scriptsOfNewDatabase();
        scripts << QStringLiteral("ibsRehaHL7TrLogEventActive");
        for (const QString& name : scripts) {
            const QString error =
                runUpdateScript(server_->databaseName(), server_->user(), server_->password(), name);
            // Only errors of scripts named ibsRehaHL7..., except ibsRehaHL7Felder, are kept; the
            // others may fail without stopping the suite. Any text in buildError_ makes SetUp fail
            // every test.
            if (!error.isEmpty() && name.startsWith(QLatin1String("ibsRehaHL7")) &&
                name != QLatin1String("ibsRehaHL7Felder"))
                buildError_ = error;
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        // A failed ASSERT in SetUp makes GoogleTest skip the test body. Reachability comes first
        // because the lines below dereference server_.
        ASSERT_TRUE(FbTestServer::reachable()) << FbTestServer::notRunningMessage().toStdString();
        ASSERT_TRUE(buildError_.isEmpty()) << buildError_.toStdString();
        owner.softwareName = QStringLiteral("Workstation1");
        // Workstation 1: the data module with the six events registered, as a host does it.
        dm.ibdbZelkova.setParams({QStringLiteral("user_name=") + server_->user(),
                                  QStringLiteral("password=") + server_->password(),
                                  QStringLiteral("lc_ctype=WIN1252")});
        ASSERT_TRUE(dm.ConnectDB(server_->databaseName(), {}, {}, false, false, false, nullptr));
        // Earlier tests' rows are not this workstation's news.
        const qint64 last = lastLogId();
        // Six marks, one per table and operation, are set to the highest log id so far: with last
        // = 40, reading goes on above 40. This has to precede registerEvents(), as an event
        // handled without a mark would hand on the rows earlier tests left.
        for (const char* table : {"TBPATIENT_", "TBPATTRKDAT_"})
            for (const char* op : {"I", "U", "D"})
                changelog::writeMark(owner.softwareName, QString::fromLatin1(table), QString::fromLatin1(op),
                                     last);
        dm.ibevReha.setEvents(TdmPat::changeLogEventNames());
        dm.ibevReha.registerEvents();
        // Workstation 2: a second attachment to the same database.
        other = server_->attach();
    }

    // Opens its own attachment because SetUp calls it before other exists. On an empty log,
    // coalesce turns the null of max() into 0.
    qint64 lastLogId() {
        auto db = server_->attach();
        fb::Transaction tr(db.get());
        fb::Statement st(tr, QStringLiteral("select coalesce(max(id), 0) from ibe$log_tables"));
        st.execute();
        st.next();
        return st.field(0).asInt64();
    }

    // Runs the statements in one committed transaction of workstation 2; the RETURNING values.
    QStringList run(const QStringList& statements) {
        // Firebird delivers posted events at commit, so workstation 1 hears nothing of the batch
        // before tr.commit().
        fb::Transaction tr(other.get());
        QStringList values;
        for (const QString& sql : statements) {
            fb::Statement st(tr, sql);
            st.execute();
            // A statement without RETURNING has no fields and adds nothing: two updates and an
            // insert give one value, not three.
            if (st.fieldCount() > 0 && st.next())
                values << st.field(0).asString();
        }
        tr.commit();
        return values;
    }
    // Gives only the SQL text, so several inserts can share one run() and thus one commit.
    // RETURNING is evaluated after the before-insert triggers and brings back the key the row
    // really got.
    static QString insertPatient(const QString& name) {
        return QStringLiteral("insert into tbPatient_ (vcSurrogat_, vcName_) values ('NEWSUR', '%1') "
                              "returning vcSurrogat_")
            .arg(name);
    }

    // Lets workstation 1's event loop run until it has heard of n changes, then a little longer so that
    // a repeated dispatch would show.
    void waitForChanges(size_t n) {
        // n is the total since the test began, as owner.changes is not emptied in between. Running
        // out of time is no failure here; the caller's comparison has to show it.
        QElapsedTimer timer;
        timer.start();
        while (owner.changes.size() < n && timer.elapsed() < 15000) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        // Runs even when all n have come, because a duplicate could arrive after the loop above
        // has ended.
        timer.restart();
        while (timer.elapsed() < 400) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
    }

    static FbServerDatabase* server_;
    static QString buildError_;

    // The order matters: dm holds the address of owner, and members are destroyed in reverse, so
    // other and dm go before owner, boxes and config.
    ScopedConfigFolder config;
    RecordingMessageService boxes;
    FakeOwner owner;
    TdmPat dm{&owner};
    std::unique_ptr<fb::Attachment> other;
};

FbServerDatabase* ChangeLogServerTest::server_ = nullptr;
QString ChangeLogServerTest::buildError_;

// Insert, update and delete are three different events. Each is waited for, since otherwise their
// order in owner.changes would depend on which event is handled first.
TEST_F(ChangeLogServerTest, PatientChangesOfOneWorkstationReachTheOtherWithTheirKeys) {
    const QString p = run({insertPatient(QStringLiteral("Erste"))}).value(0);
    waitForChanges(1);
    run({QStringLiteral("update tbPatient_ set vcVorname_ = 'Anna' where vcSurrogat_ = '%1'").arg(p)});
    waitForChanges(2);
    run({QStringLiteral("delete from tbPatient_ where vcSurrogat_ = '%1'").arg(p)});
    waitForChanges(3);

    EXPECT_EQ(owner.changes, (std::vector<Change>{{QStringLiteral("PatRecordInserted"), p},
                                                  {QStringLiteral("PatRecordUpdated"), p},
                                                  {QStringLiteral("PatRecordDeleted"), p}}));
    EXPECT_EQ(boxes.count(), 0);
}

// Two commits with no wait in between, so one event may have to cover several log rows: three
// inserts, then two updates and an insert, six changes in all.
TEST_F(ChangeLogServerTest, SeveralChangesCommittedTogetherArriveOnceEachInOrder) {
    const QStringList keys = run({insertPatient(QStringLiteral("A")), insertPatient(QStringLiteral("B")),
                                  insertPatient(QStringLiteral("C"))});
    ASSERT_EQ(keys.size(), 3);
    run({QStringLiteral("update tbPatient_ set vcVorname_ = 'x' where vcSurrogat_ = '%1'").arg(keys[2]),
         QStringLiteral("update tbPatient_ set vcVorname_ = 'y' where vcSurrogat_ = '%1'").arg(keys[0]),
         insertPatient(QStringLiteral("D"))});
    waitForChanges(6);

    std::vector<Change> inserts;
    std::vector<Change> updates;
    // Order is expected only within one kind of event, so inserts and updates are compared apart.
    // Whatever is not an insert goes to updates, where a stray operation would break the
    // comparison.
    for (const Change& c : owner.changes)
        (c.operation == QLatin1String("PatRecordInserted") ? inserts : updates).push_back(c);
    ASSERT_EQ(inserts.size(), 4u);
    EXPECT_EQ(inserts[0].key, keys[0]);
    EXPECT_EQ(inserts[1].key, keys[1]);
    EXPECT_EQ(inserts[2].key, keys[2]);
    // keys[2] before keys[0] is the order of the update statements: log order counts, not key
    // order.
    EXPECT_EQ(updates, (std::vector<Change>{{QStringLiteral("PatRecordUpdated"), keys[2]},
                                            {QStringLiteral("PatRecordUpdated"), keys[0]}}));
    EXPECT_EQ(owner.changes.size(), 6u);
}

TEST_F(ChangeLogServerTest, AFailingHostHandlerLosesNoChangeAndRepeatsNone) {
    const QStringList keys = run({insertPatient(QStringLiteral("A")), insertPatient(QStringLiteral("B")),
                                  insertPatient(QStringLiteral("C"))});
    owner.throwOnKeys << keys[1];
    // A arrives, B fails with one box and C is held back, because going on would move the mark
    // past B. The extra wait gives a wrongly sent C time to show.
    waitForChanges(1);
    EXPECT_EQ(owner.changes.size(), 1u);
    EXPECT_EQ(boxes.count(), 1);

    // D raises the insert event again and reading resumes at B, so B, C and D follow A. The test
    // counts on FakeOwner failing once per key, as throwOnKeys is not emptied.
    const QString d = run({insertPatient(QStringLiteral("D"))}).value(0);
    waitForChanges(4);
    EXPECT_EQ(owner.changes, (std::vector<Change>{{QStringLiteral("PatRecordInserted"), keys[0]},
                                                  {QStringLiteral("PatRecordInserted"), keys[1]},
                                                  {QStringLiteral("PatRecordInserted"), keys[2]},
                                                  {QStringLiteral("PatRecordInserted"), d}}));
}

TEST_F(ChangeLogServerTest, AHostThatRegistersTheEventsGetsTheComponentsEventsWithTheKeys) {
    QTemporaryDir data;
    const QString previousFolder = TExtDB::setDefaultDataFolderForTesting(data.path());
    {
        Registry reg;
        ASSERT_TRUE(reg.openKey(TExtDB::configKey(), true));
        // The name has the form server:path. The first section ends at the first colon and
        // section(u':', 1) takes all the rest, so localhost:C:\db\t.fdb gives localhost and
        // C:\db\t.fdb, drive colon included.
        reg.writeString(QStringLiteral("ServerName"), server_->databaseName().section(u':', 0, 0));
        reg.writeInteger(QStringLiteral("Protocol"), 0);
        reg.writeString(QStringLiteral("DBFile"), server_->databaseName().section(u':', 1));
        reg.writeString(QStringLiteral("UNCDBFile"), server_->databaseName().section(u':', 1));
        reg.writeString(QStringLiteral("DMUser"), server_->user());
        reg.writeString(QStringLiteral("DMPassword"), server_->password());
    }
    std::vector<Change> events;
    {
        TExtDB host;
        host.asSoftwareName = QStringLiteral("Gastgeber");
        host.OnPatRecordInserted = [&](QObject*, QString k) {
            events.push_back({QStringLiteral("inserted"), k});
        };
        host.OnPatRecordUpdated = [&](QObject*, QString k) {
            events.push_back({QStringLiteral("updated"), k});
        };
        host.OnPatTrKDatRecordInserted = [&](QObject*, QString k) {
            events.push_back({QStringLiteral("trkdat inserted"), k});
        };
        host.OnPatTrKDatRecordDeleted = [&](QObject*, QString k) {
            events.push_back({QStringLiteral("trkdat deleted"), k});
        };
        host.SetbAktiv(true);
        ASSERT_TRUE(host.bAktiv) << (boxes.count() ? boxes.last().text.toStdString() : std::string());
        TdmPat* hostDm = host.GetdmPat();
        // Marks are kept per client name and the fixture's belong to Workstation1, so this host
        // needs six of its own, under exactly the name in asSoftwareName.
        const qint64 last = lastLogId();
        for (const char* table : {"TBPATIENT_", "TBPATTRKDAT_"})
            for (const char* op : {"I", "U", "D"})
                changelog::writeMark(QStringLiteral("Gastgeber"), QString::fromLatin1(table),
                                     QString::fromLatin1(op), last);
        hostDm->ibevReha.setEvents(TdmPat::changeLogEventNames());
        hostDm->ibevReha.registerEvents();

        const QString p = run({insertPatient(QStringLiteral("Host"))}).value(0);
        const QString t =
            run({QStringLiteral("insert into tbPatTrKDat_ (vcSurrogat_, vcPatSur_) values ('NEWSUR', "
                                "'%1') returning vcSurrogat_")
                     .arg(p)})
                .value(0);
        run({QStringLiteral("update tbPatient_ set vcVorname_ = 'Ida' where vcSurrogat_ = '%1'").arg(p),
             QStringLiteral("delete from tbPatTrKDat_ where vcSurrogat_ = '%1'").arg(t)});
        QElapsedTimer timer;
        timer.start();
        while (events.size() < 4 && timer.elapsed() < 15000) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        // The four events may be handled in any order, so the list is sorted by label; the labels
        // all differ, which makes the result definite.
        std::sort(events.begin(), events.end(),
                  [](const Change& a, const Change& b) { return a.operation < b.operation; });
        EXPECT_EQ(events, (std::vector<Change>{{QStringLiteral("inserted"), p},
                                               {QStringLiteral("trkdat deleted"), t},
                                               {QStringLiteral("trkdat inserted"), t},
                                               {QStringLiteral("updated"), p}}));
        host.SetbAktiv(false);
    }
    TExtDB::setDefaultDataFolderForTesting(previousFolder);
}

TEST_F(ChangeLogServerTest, ContainerOwnerLoginRefusedReportsAndRestoresTheConnection) {
    fb::Attachment connection;
    server_->configure(connection);
    connection.connect();
    // The connection is already logged in with the right password; only the container's login gets
    // a wrong one. Execute must fail and leave the connection open, with its former password back
    // in the parameters.
    TDBMultiFile mf;
    mf.asUser = server_->user();
    mf.asPassword = QStringLiteral("falsch");
    mf.SetibdbMulti(&connection);

    EXPECT_FALSE(mf.Execute());
    ASSERT_GE(boxes.count(), 1);
    EXPECT_EQ(boxes.boxes().front().caption, QStringLiteral("Fehler"));
    EXPECT_TRUE(connection.connected());
    EXPECT_EQ(connection.paramValue(QStringLiteral("password")), server_->password());
}

TEST_F(ChangeLogServerTest, FreeDiscSpaceOfADatabaseOnThisComputersServer) {
    // The real figure varies with the computer, so any non-negative number passes.
    EXPECT_GE(dm.GetFreeDiscSpaceMB(), 0);
}

} // namespace

} // namespace changelogservertest
