#include "fb/EngineShutdown.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "tests/support/FbTestDatabase.h"

#include <gtest/gtest.h>
#include <ibase.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include <sys/stat.h>

#include <unistd.h>

using namespace orv::fb;
using orv::test::FbEmbeddedTest;

namespace test_fb_transaction {
namespace {

class FbTransactionTest : public FbEmbeddedTest {
protected:
    void SetUp() override {
        FbEmbeddedTest::SetUp();
        testDb().execute({"create table tbZ_ (vcSurrogat_ varchar(30) not null primary key, nWert_ integer)",
                          "insert into tbZ_ values ('A', 1)"});
        db_ = testDb().attach();
    }
    void TearDown() override {
        db_.reset();
        FbEmbeddedTest::TearDown();
    }

    int valueSeenBy(Transaction& tr) {
        Statement sel(tr, "select nWert_ from tbZ_ where vcSurrogat_ = 'A'");
        sel.execute();
        EXPECT_TRUE(sel.next());
        return sel.field(0).asInteger();
    }

    std::unique_ptr<Attachment> db_;
};

} // namespace

TEST(FbLockConflict, CodeSetOfFirebird3CountsAsConflict) {
    struct Case {
        QList<qint64> codes;
        bool conflict;
    };
    const Case cases[] = {
        {{gds::deadlock, gds::updateConflict, gds::concurrentTransaction}, true},
        {{gds::deadlock}, true},
        {{gds::lockConflict}, true},
        {{335544665 /* unique key violation */}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FbError("x", c.codes).isLockConflict(), c.conflict);
    }
}

// The engine ends a statement that waited for a row another transaction deleted, once that one commits,
// with an internal error instead of a conflict code (a patient delete's triggers meeting the rows
// another workstation deleted): it is that transaction's delete, a conflict a retry clears, and staff
// are told so in German. Other internal errors stay what they are.
// The holder of a conflicting row, as the engine names it: as a number, or as the decimal text a 64-bit
// transaction number comes as; 0 where none is named.
TEST(FbLockConflict, TheHoldingTransactionIsTakenFromTheConflictsArgument) {
    const ISC_STATUS alsZahl[] = {isc_arg_gds,         isc_deadlock, isc_arg_gds,
                                  isc_update_conflict, isc_arg_gds,  isc_concurrent_transaction,
                                  isc_arg_number,      42,           isc_arg_end};
    EXPECT_EQ(FbError::fromStatus(reinterpret_cast<const intptr_t*>(alsZahl)).holdingTransaction(), 42);
    const ISC_STATUS alsText[] = {isc_arg_gds,    isc_deadlock,
                                  isc_arg_gds,    isc_update_conflict,
                                  isc_arg_gds,    isc_concurrent_transaction,
                                  isc_arg_string, ISC_STATUS("4294967301"),
                                  isc_arg_end};
    EXPECT_EQ(FbError::fromStatus(reinterpret_cast<const intptr_t*>(alsText)).holdingTransaction(),
              4294967301LL);
    const ISC_STATUS ohne[] = {isc_arg_gds, isc_deadlock, isc_arg_gds, isc_update_conflict, isc_arg_end};
    EXPECT_EQ(FbError::fromStatus(reinterpret_cast<const intptr_t*>(ohne)).holdingTransaction(), 0);
}

TEST(FbLockConflict, RowErasedByAConcurrentCommitCountsAsConflict) {
    const char* erased = "cannot update erased record";
    const char* other = "wrong record length";
    const ISC_STATUS geloescht[] = {isc_arg_gds,    isc_random,
                                    isc_arg_string, ISC_STATUS(erased),
                                    isc_arg_gds,    335544842 /* isc_stack_trace */,
                                    isc_arg_string, ISC_STATUS("At trigger 'TRBDTBPATEREIGNISDEL_'"),
                                    isc_arg_end};
    const FbError e = FbError::fromStatus(reinterpret_cast<const intptr_t*>(geloescht));
    EXPECT_TRUE(e.isLockConflict());
    EXPECT_TRUE(e.message().startsWith(QString::fromUtf8("Die Daten werden gerade an anderer Stelle "
                                                         "bearbeitet")))
        << e.message().toStdString();
    const ISC_STATUS anders[] = {isc_arg_gds, isc_random, isc_arg_string, ISC_STATUS(other), isc_arg_end};
    EXPECT_FALSE(FbError::fromStatus(reinterpret_cast<const intptr_t*>(anders)).isLockConflict());
}

TEST(FbLockConflict, RetryRunsAtMostRetriesPlusOneAttempts) {
    struct Case {
        int retries;
        int failures; // attempts that raise a conflict before success
        int expectedAttempts;
        bool succeeds;
    };
    const Case cases[] = {{15, 2, 3, true}, {15, 100, 16, false}, {0, 1, 1, false}, {0, 0, 1, true}};
    for (const Case& c : cases) {
        int attempts = 0;
        auto run = [&] {
            runWithLockConflictRetry(c.retries, 0, [&] {
                if (attempts++ < c.failures) {
                    throw FbError("conflict", {gds::deadlock, gds::updateConflict});
                }
            });
        };
        if (c.succeeds) {
            EXPECT_NO_THROW(run());
        } else {
            EXPECT_THROW(run(), FbError);
        }
        EXPECT_EQ(attempts, c.expectedAttempts) << c.retries << "/" << c.failures;
    }
}

TEST(FbLockConflict, OtherErrorsAreNotRetried) {
    int attempts = 0;
    EXPECT_THROW(runWithLockConflictRetry(15, 0,
                                          [&] {
                                              ++attempts;
                                              throw FbError("violation", {335544665});
                                          }),
                 FbError);
    EXPECT_EQ(attempts, 1);
}

TEST_F(FbTransactionTest, NoWaitConflictBetweenTwoTransactionsClearsAfterCommit) {
    Transaction first(db_.get());
    Transaction second(db_.get());
    Statement upd1(first, "update tbZ_ set nWert_ = :w where vcSurrogat_ = 'A'");
    upd1.param("w").setInteger(2);
    upd1.execute();

    Statement upd2(second, "update tbZ_ set nWert_ = :w where vcSurrogat_ = 'A'");
    upd2.param("w").setInteger(3);
    try {
        upd2.execute();
        FAIL() << "no conflict";
    } catch (const FbError& e) {
        EXPECT_TRUE(e.isLockConflict());
        EXPECT_EQ(e.sqlCode(), -913);
        EXPECT_EQ(e.sqlState(), "40001");
        EXPECT_EQ(e.errorCode(), gds::deadlock);
    }

    // The retry waits; meanwhile the first transaction commits and the second one's update goes through
    // (read committed with record versions sees the committed row).
    int attempts = 0;
    runWithLockConflictRetry(15, 10, [&] {
        if (++attempts == 3) {
            first.commit();
        }
        upd2.execute();
    });
    EXPECT_EQ(attempts, 3);
    second.commit();
    Transaction check(db_.get());
    EXPECT_EQ(valueSeenBy(check), 3);
}

// The engine names the transaction that holds a row both to a locking read that does not wait and to one
// whose wait ran out (a waiting transaction with a lock time-out): the patient lock asks who holds his row
// by that number.
TEST_F(FbTransactionTest, ALockConflictNamesTheHolderWithAndWithoutAWait) {
    Transaction holder(db_.get());
    Statement upd(holder, "update tbZ_ set nWert_ = 5 where vcSurrogat_ = 'A'");
    upd.execute();
    Statement own(holder, "select current_transaction from rdb$database");
    own.execute();
    ASSERT_TRUE(own.next());
    const qint64 holderNumber = own.field(0).asInt64();
    own.close();
    const struct {
        const char* what;
        QStringList params;
    } cases[] = {
        {"no wait", {"read_committed", "rec_version", "nowait"}},
        {"wait ran out", {"read_committed", "rec_version", "wait", "lock_timeout=1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Transaction other(db_.get(), c.params);
        Statement lock(other, "select vcSurrogat_ from tbZ_ where vcSurrogat_ = 'A' with lock");
        try {
            lock.execute();
            lock.next();
            ADD_FAILURE() << "no conflict";
        } catch (const FbError& e) {
            EXPECT_TRUE(e.isLockConflict() || e.hasCode(335544510 /* lock time-out */)) << e.what();
            EXPECT_EQ(e.holdingTransaction(), holderNumber) << e.what();
        }
        lock.close();
        if (other.active())
            other.rollback();
    }
    holder.rollback();
}

TEST_F(FbTransactionTest, InsertPreparedOnceIsReExecutedWithItsBlobAfterAConflict) {
    // The insert trigger touches a row another transaction holds, as the link-row triggers do.
    testDb().execute({"create table tbB_ (vcSurrogat_ varchar(30) not null primary key, blDaten_ blob)",
                      "create trigger trbiB_ for tbB_ before insert as begin "
                      "update tbZ_ set nWert_ = nWert_ + 1 where vcSurrogat_ = 'A'; end"});
    Transaction other(db_.get());
    Statement blocker(other, "update tbZ_ set nWert_ = 10 where vcSurrogat_ = 'A'");
    blocker.execute();

    Transaction tr(db_.get());
    Statement ins(tr, "insert into tbB_ values (:k, :b)");
    ins.param("k").setString("K1");
    ins.param("b").setBlob(QByteArray(100000, 'b'));
    int attempts = 0;
    runWithLockConflictRetry(15, 0, [&] {
        if (++attempts == 3) {
            other.commit();
        }
        ins.execute();
    });
    EXPECT_EQ(attempts, 3);
    tr.commit();
    Transaction check(db_.get());
    EXPECT_EQ(valueSeenBy(check), 11);
    Statement sel(check, "select blDaten_ from tbB_ where vcSurrogat_ = 'K1'");
    sel.execute();
    ASSERT_TRUE(sel.next());
    EXPECT_EQ(sel.field(0).asByteArray(), QByteArray(100000, 'b'));
}

TEST_F(FbTransactionTest, DestroyedActiveTransactionRollsBack) {
    {
        Transaction tr(db_.get());
        Statement upd(tr, "update tbZ_ set nWert_ = 99");
        upd.execute();
    }
    Transaction check(db_.get());
    EXPECT_EQ(valueSeenBy(check), 1);
}

TEST_F(FbTransactionTest, RetainingKeepsTheTransactionActive) {
    Transaction tr(db_.get());
    Statement upd(tr, "update tbZ_ set nWert_ = nWert_ + 1");
    upd.execute();
    tr.commitRetaining();
    EXPECT_TRUE(tr.active());
    upd.execute();
    tr.rollbackRetaining(); // undoes only the second update
    EXPECT_TRUE(tr.active());
    EXPECT_EQ(valueSeenBy(tr), 2);
    tr.rollback();
    EXPECT_FALSE(tr.active());
    Transaction check(db_.get());
    EXPECT_EQ(valueSeenBy(check), 2);
}

TEST_F(FbTransactionTest, ServerDefaultParamsWaitAndSeeASnapshot) {
    Transaction snapshot(db_.get(), {}); // concurrency + wait
    EXPECT_EQ(valueSeenBy(snapshot), 1);
    Transaction writer(db_.get());
    Statement upd(writer, "update tbZ_ set nWert_ = 5");
    upd.execute();
    writer.commit();
    EXPECT_EQ(valueSeenBy(snapshot), 1); // concurrency: the snapshot of its start
    Transaction rc(db_.get());
    EXPECT_EQ(valueSeenBy(rc), 5);
}

TEST_F(FbTransactionTest, UnknownParameterIsRefused) {
    EXPECT_THROW(Transaction(db_.get(), {"read_committed", "rec_versoin"}), FbError);
}

TEST_F(FbTransactionTest, OneTransactionOverTwoAttachmentsCommitsBoth) {
    orv::test::FbTestDatabase other;
    other.execute({"create table tbZ_ (vcSurrogat_ varchar(30) not null primary key, nWert_ integer)"});
    auto db2 = other.attach();
    Transaction tr(db_.get());
    tr.addDatabase(db2.get());
    Statement ins1(db_.get(), &tr);
    ins1.setSql("insert into tbZ_ values ('B', 7)");
    Statement ins2(db2.get(), &tr);
    ins2.setSql("insert into tbZ_ values ('B', 8)");
    ins1.execute();
    ins2.execute();
    tr.commit();

    for (Attachment* a : {db_.get(), db2.get()}) {
        Transaction check(a);
        Statement sel(check, "select count(*) from tbZ_ where vcSurrogat_ = 'B'");
        sel.execute();
        ASSERT_TRUE(sel.next());
        EXPECT_EQ(sel.field(0).asInteger(), 1);
    }
}

TEST_F(FbTransactionTest, DisconnectRollsBackAndReleasesEverything) {
    Transaction tr(db_.get());
    Statement upd(tr, "update tbZ_ set nWert_ = 42");
    upd.execute();
    Statement sel(tr, "select * from tbZ_");
    sel.execute();
    db_->disconnect();
    EXPECT_FALSE(tr.active());
    EXPECT_FALSE(sel.prepared());
    db_->connect();
    EXPECT_EQ(valueSeenBy(tr), 1);
}

TEST(FbAttachmentParams, EmptyValueRemovesTheLine) {
    Attachment db;
    db.setParams({"lc_ctype=WIN1252", "user_name=EKG", "password=secret"});
    db.setParamValue("USER_NAME", "");
    db.setParamValue("password", "other");
    EXPECT_EQ(db.params(), QStringList({"lc_ctype=WIN1252", "password=other"}));
    EXPECT_EQ(db.paramValue("Password"), "other");
    EXPECT_EQ(db.paramValue("user_name"), "");
}

TEST_F(FbTransactionTest, DialectOneAttachmentRunsTheWizardsQuery) {
    db_->disconnect();
    Attachment wizard;
    testDb().configure(wizard);
    wizard.setSqlDialect(1);
    wizard.connect();
    Transaction tr(&wizard);
    Statement st(tr, "select rdb$get_context('SYSTEM', 'DB_NAME') from rdb$database");
    st.execute();
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.field("RDB$GET_CONTEXT").asString(), testDb().databaseName());
}

TEST(FbLockFolder, EmbeddedEngineLocksLiveInAPrivateFolderOfThisUser) {
    const bool preset = qEnvironmentVariableIsSet("FIREBIRD_LOCK");
    const QString folder = ensurePrivateLockFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(qEnvironmentVariable("FIREBIRD_LOCK"), folder);
    if (!preset) {
        const QFileInfo info(folder);
        EXPECT_TRUE(info.isDir());
        EXPECT_FALSE(info.isSymLink());
        EXPECT_EQ(info.ownerId(), ::getuid());
        EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                        QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                  QFileDevice::Permissions());
    }
}

namespace {

// The engine loaded and used: a database of its own made, a row read there, the database dropped.
void readARowOfADatabaseOfItsOwn() {
    orv::test::FbTestDatabase database;
    auto db = database.attach();
    Transaction tr(db.get());
    Statement st(tr, "select 1 from rdb$database");
    st.execute();
    ASSERT_TRUE(st.next());
    tr.commit();
}

} // namespace

// Run as a child of the test below: uses a database, then ends as the program does ("down"), or with a
// shutdown that never comes back ("stuck"); then leaves through the process's own exit, whose clean-up
// must find the engine shut down and go on.
TEST(FbEngineEndChild, UsesADatabaseAndEndsAsTheProgramDoes) {
    const QByteArray how = qgetenv("ORV_ENGINE_END_CHILD");
    if (how.isEmpty())
        GTEST_SKIP() << "run by FbEngineEnd.TheProgramEndsWithItsStatusWhetherTheEngineShutsDownOrNot";
    readARowOfADatabaseOfItsOwn();
    if (::testing::Test::HasFatalFailure())
        return; // the test program's own end reports it
    if (how == "stuck")
        orv::fb::detail::runOrEnd(
            [] {
                for (;;)
                    ::pause();
            },
            std::chrono::milliseconds(100), 7);
    else
        orv::fb::shutDownEngine(std::chrono::milliseconds(5000), 7);
    std::exit(3);
}

TEST(FbEngineEnd, TheProgramEndsWithItsStatusWhetherTheEngineShutsDownOrNot) {
    const struct {
        const char* how;
        int status;
        const char* said;
    } cases[] = {
        {"down", 3, ""},
        {"stuck", 7, "did not shut down within its bound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORV_ENGINE_END_CHILD"), QString::fromLatin1(c.how));
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=FbEngineEndChild.UsesADatabaseAndEndsAsTheProgramDoes")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(child.exitCode(), c.status) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QLatin1String(c.said))) << errors.toStdString();
    }
}

// Run as a child of the test below: opens a database with whatever lock folder the program chooses and
// reports the folder.
TEST(FbLockFolderChild, OpensADatabaseAndTellsItsLockFolder) {
    if (!qEnvironmentVariableIsSet("ORV_LOCK_FOLDER_CHILD"))
        GTEST_SKIP() << "run by FbLockFolder.AFolderNotThisUsersOwnAndPrivateIsNeverUsed";
    const QString folder = ensurePrivateLockFolder();
    readARowOfADatabaseOfItsOwn();
    std::printf("LOCKFOLDER=%s\n", QFile::encodeName(folder).constData());
    std::fflush(stdout);
}

// Where no runtime folder is set, another local user may make the per-user lock folder's name first: the
// program then takes a private folder of its own, leaves the planted one alone, and the database opens.
TEST(FbLockFolder, AFolderNotThisUsersOwnAndPrivateIsNeverUsed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting another user's folder needs root";
    const QString name = QStringLiteral("orv-firebird-%1").arg(::geteuid());
    const struct {
        const char* what;
        uid_t owner;
        mode_t mode;
        bool link;
    } plants[] = {
        {"another user's folder open to all", 65534, 0777, false},
        {"this user's folder open to all", ::geteuid(), 0777, false},
        {"this user's folder readable by others", ::geteuid(), 0755, false},
        {"a link to a private folder of this user", ::geteuid(), 0700, true},
    };
    for (const auto& plant : plants) {
        SCOPED_TRACE(plant.what);
        QTemporaryDir base;
        ASSERT_TRUE(base.isValid());
        ::chmod(QFile::encodeName(base.path()).constData(), 01777);
        const QString planted = base.filePath(name);
        const QString made = plant.link ? base.filePath(QStringLiteral("elsewhere")) : planted;
        ASSERT_TRUE(QDir().mkdir(made));
        ASSERT_EQ(::chown(QFile::encodeName(made).constData(), plant.owner, plant.owner), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(made).constData(), plant.mode), 0);
        if (plant.link) {
            ASSERT_TRUE(QFile::link(made, planted));
        }

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("FIREBIRD_LOCK"));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.insert(QStringLiteral("TMPDIR"), base.path());
        env.insert(QStringLiteral("ORV_LOCK_FOLDER_CHILD"), QStringLiteral("1"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=FbLockFolderChild.OpensADatabaseAndTellsItsLockFolder")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        const qsizetype at = output.indexOf(QLatin1String("LOCKFOLDER="));
        ASSERT_GE(at, 0) << output.toStdString();
        const QString used = output.mid(at + 11).section(QLatin1Char('\n'), 0, 0);
        EXPECT_FALSE(used.isEmpty());
        EXPECT_NE(QFileInfo(used).canonicalFilePath(), QFileInfo(made).canonicalFilePath());
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(used).constData(), &st), 0) << used.toStdString();
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(QDir(made).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }
}

// A connection whose owner the window's events delete while a call of the connection waits with the
// window alive: the waiting frame holds the connection and would go on in freed memory. The program ends
// at once instead, before that frame runs on, and says why (the address sanitizer saw the freed memory
// used before).
TEST(FbAttachmentLifetime, DestroyedByTheWindowsEventsDuringItsOwnWaitEndsTheProgramSayingWhy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* db = new Attachment;
            Attachment::WindowAliveScope waiting(*db);
            QTimer::singleShot(0, [db] { delete db; });
            QCoreApplication::processEvents();
        },
        "ein eigener Aufruf mit lebendem Fenster wartet");
}

} // namespace test_fb_transaction
