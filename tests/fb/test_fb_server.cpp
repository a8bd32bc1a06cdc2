#include "fb/AnswerWait.h"
#include "fb/CancelWatch.h"
#include "fb/ConnectionString.h"
#include "fb/DatabaseInfo.h"
#include "fb/EventListener.h"
#include "fb/FbError.h"
#include "fb/FbErrorText.h"
#include "fb/Statement.h"
#include "platform/DebugOutput.h"
#include "tests/support/AnswerProxy.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/FreePort.h"
#include "tests/support/HaltedServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orv::fb;
using orv::test::FbServerTest;
using orv::test::FbTestServer;

namespace {

// A second program attached to the database under its own login, as another workstation would be:
// isql holding its attachment open until it is told to quit.
class SecondProcess {
public:
    SecondProcess(const QString& database, const QString& user, const QString& password) {
        const QString isql = QStandardPaths::findExecutable("isql-fb");
        if (isql.isEmpty()) {
            return;
        }
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(isql, {"-q", "-user", user, "-password", password, database});
        process_.waitForStarted(5000);
        process_.write("select 'ATTACHED' from rdb$database;\n");
        QElapsedTimer t;
        t.start();
        while (!output_.contains("\nATTACHED") && t.elapsed() < 10000 &&
               process_.state() == QProcess::Running) {
            process_.waitForReadyRead(200);
            output_ += process_.readAll();
        }
    }
    ~SecondProcess() {
        if (process_.state() == QProcess::Running) {
            process_.write("quit;\n");
            process_.closeWriteChannel();
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished(2000);
            }
        }
    }
    bool attached() const { return output_.contains("\nATTACHED"); }
    QByteArray output() const { return output_; }

private:
    QProcess process_;
    QByteArray output_;
};

} // namespace

TEST_F(FbServerTest, ServerConnectionRoundTripsWin1252Texts) {
    serverDb().execute({"create table tbTxt_ (vcText_ varchar(60))"});
    auto db = serverDb().attach();
    EXPECT_TRUE(db->databaseName().startsWith("127.0.0.1/"));
    Transaction tr(db.get());
    Statement ins(tr, "insert into tbTxt_ values (:t)");
    ins.param("t").setString(QStringLiteral("Müller € Größe"));
    ins.execute();
    Statement sel(tr, "select vcText_, octet_length(vcText_) from tbTxt_");
    sel.execute();
    ASSERT_TRUE(sel.next());
    EXPECT_EQ(sel.field(0).asString(), QStringLiteral("Müller € Größe"));
    EXPECT_EQ(sel.field(1).asInteger(), 14);
}

TEST_F(FbServerTest, AnotherLoginsAttachmentIsVisibleInTheAttachedUsers) {
    serverDb().createUser("ORVOTHER", "other1");
    serverDb().createUser("ORVEKG", "ekg1");
    serverDb().execute({"grant rdb$admin to ORVEKG"});
    SecondProcess other(serverDb().databaseName(), "ORVOTHER", "other1");
    ASSERT_TRUE(other.attached()) << other.output().toStdString();

    auto sysdba = serverDb().attach();
    auto plain = serverDb().attachAs("ORVEKG", "ekg1");
    auto admin = serverDb().attachAs("ORVEKG", "ekg1", "RDB$ADMIN");

    // SYSDBA and a login attached with the RDB$ADMIN role see every attachment, the other program's
    // included, both in the user-names item and in MON$ATTACHMENTS (one entry per attachment).
    for (Attachment* a : {sysdba.get(), admin.get()}) {
        QStringList info = DatabaseInfo(*a).userNames();
        QStringList mon = DatabaseInfo(*a).attachedUserNames();
        info.sort();
        mon.sort();
        const QStringList all = {"ORVEKG", "ORVEKG", "ORVOTHER", "SYSDBA"};
        EXPECT_EQ(info, all);
        EXPECT_EQ(mon, all);
    }
    // Without the role the same login sees no other login: the item lists its own attachment only,
    // the monitoring table the attachments of its own user.
    EXPECT_EQ(DatabaseInfo(*plain).userNames(), QStringList({"ORVEKG"}));
    EXPECT_EQ(DatabaseInfo(*plain).attachedUserNames(), QStringList({"ORVEKG", "ORVEKG"}));
}

TEST_F(FbServerTest, NoWaitConflictBetweenTwoAttachmentsUsesTheFirebird3Codes) {
    serverDb().execute({"create table tbZ_ (vcSurrogat_ varchar(30) not null primary key, nWert_ integer)",
                        "insert into tbZ_ values ('A', 1)"});
    auto a = serverDb().attach();
    auto b = serverDb().attach();
    Transaction ta(a.get());
    Transaction tb(b.get());
    Statement ua(ta, "update tbZ_ set nWert_ = 2");
    ua.execute();
    Statement ub(tb, "update tbZ_ set nWert_ = 3");
    int attempts = 0;
    runWithLockConflictRetry(15, 10, [&] {
        if (++attempts == 2) {
            ta.commit();
        }
        ub.execute();
    });
    EXPECT_EQ(attempts, 2);
    tb.commit();

    Transaction tc(a.get());
    Statement uc(tc, "update tbZ_ set nWert_ = 4");
    uc.execute();
    Statement ud(tb, "update tbZ_ set nWert_ = 5");
    try {
        ud.execute();
        FAIL();
    } catch (const FbError& e) {
        EXPECT_TRUE(e.isLockConflict());
        EXPECT_EQ(e.sqlCode(), -913);
        EXPECT_EQ(e.sqlState(), "40001");
        EXPECT_TRUE(e.hasCode(gds::updateConflict) || e.hasCode(gds::concurrentTransaction));
    }
}

TEST_F(FbServerTest, EventFromAnotherAttachmentArrivesOnTheRegisteringThread) {
    serverDb().execute({"create table tbPatient_ (vcSurrogat_ varchar(30))",
                        "create trigger trPatIns_ for tbPatient_ after insert as begin "
                        "post_event 'TBPATIENT_INSERT'; end"});
    auto db = serverDb().attach();
    EventListener listener;
    listener.setDatabase(db.get());
    listener.setEvents({"TBPATIENT_INSERT", "TBPATIENT_UPDATE"});
    QString name;
    int count = 0;
    QThread* thread = nullptr;
    QObject::connect(&listener, &EventListener::eventAlert, [&](const QString& n, int c) {
        name = n;
        count += c;
        thread = QThread::currentThread();
    });
    listener.registerEvents();
    {
        auto other = serverDb().attach();
        Transaction tr(other.get());
        Statement ins(tr, "insert into tbPatient_ values ('P')");
        ins.execute();
        ins.execute();
        tr.commit();
    }
    QElapsedTimer t;
    t.start();
    while (count < 2 && t.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(name, "TBPATIENT_INSERT");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(thread, QThread::currentThread());
    db->disconnect(); // cancels the registration first
    EXPECT_FALSE(listener.registered());
}

namespace {

// The message of the error `attempt` raises (empty when it raises none).
QString failureOf(const std::function<void()>& attempt) {
    try {
        attempt();
    } catch (const FbError& e) {
        return e.message();
    }
    return {};
}

} // namespace

// The failures staff meet read as a German sentence of what happened and what to do, with the engine's
// own text and code below it; other errors keep the engine's text alone.
TEST_F(FbServerTest, FailuresStaffMeetAreExplainedAboveTheEnginesText) {
    const QString localFile = orv::test::FbTestServer::dataFolder() + QStringLiteral("/nicht-da.fdb");
    auto attachTo = [&](const QString& name, const QString& password) {
        return [this, name, password] {
            Attachment db;
            serverDb().configure(db);
            db.setDatabaseName(name);
            db.setParams({QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=") + password,
                          QStringLiteral("lc_ctype=WIN1252")});
            db.connect();
        };
    };
    orv::test::FbTestDatabase embedded;
    SecondProcess holder(embedded.databaseName(), embedded.user(), embedded.password());
    ASSERT_TRUE(holder.attached()) << holder.output().toStdString();

    const struct {
        const char* what;
        std::function<void()> attempt;
        const char* sentence;
        qint64 code;
    } cases[] = {
        {"no server", attachTo(QStringLiteral("127.0.0.1/1:") + localFile, FbTestServer::password()),
         "Der Datenbank-Server \u201E127.0.0.1/1\u201C ist nicht erreichbar; es wurde keine Verbindung "
         "aufgebaut und nichts gespeichert.",
         gds::networkError},
        {"wrong password", attachTo(serverDb().databaseName(), QStringLiteral("falsch")),
         "Die Anmeldung an der Datenbank wurde abgelehnt", gds::login},
        {"no file",
         attachTo(
             QStringLiteral("%1/%2:%3").arg(FbTestServer::host()).arg(FbTestServer::port()).arg(localFile),
             FbTestServer::password()),
         "Die Datenbankdatei wurde nicht gefunden.", gds::ioError},
        {"held by another program", [&] { embedded.attach(); },
         "Die Datenbankdatei ist von einem anderen Programm oder einem anderen Datenbankdienst geöffnet.",
         gds::ioError},
    };
    for (const auto& c : cases) {
        const QString text = failureOf(c.attempt);
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.sentence))) << c.what << ": " << text.toStdString();
        // The engine's English goes to the debug output only.
        EXPECT_FALSE(text.contains(QStringLiteral("Meldung der Datenbank"))) << c.what;
        for (const char* english : {"Error", "error", "failed", "connection", "refused"})
            EXPECT_FALSE(text.contains(QLatin1String(english))) << c.what << ": " << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("\nFehlercode: %1").arg(c.code)))
            << c.what << ": " << text.toStdString();
    }

    // A record another transaction holds, here one of the same connection: no other workstation is named.
    serverDb().execute({"create table tbL_ (n integer)", "insert into tbL_ values (1)"});
    auto db = serverDb().attach();
    Transaction first(db.get());
    Statement(first, "update tbL_ set n = 2").execute();
    Transaction second(db.get());
    const QString conflict = failureOf([&] { Statement(second, "update tbL_ set n = 3").execute(); });
    EXPECT_TRUE(conflict.startsWith(QStringLiteral("Die Daten werden gerade an anderer Stelle bearbeitet")))
        << conflict.toStdString();
}

// A failure no sentence explains (a malformed statement, a practice's check or trigger, a right the login
// lacks) still reaches staff in German with the engine's code; the engine's English goes to the debug
// output, and the error keeps its codes for the callers.
TEST_F(FbServerTest, UnexplainedFailuresShowNoEnginesText) {
    serverDb().execute({"create table tbPruef_ (n integer check (n > 0))",
                        "create exception exPraxis_ 'Die Praxis erlaubt keine Null.'",
                        "create table tbPraxis_ (n integer)", "create exception exLeer_ ''",
                        "create trigger trPraxis_ for tbPraxis_ before insert as begin "
                        "if (new.n = 0) then exception exPraxis_; "
                        "if (new.n = 1) then exception exLeer_; "
                        "if (new.n = 2) then exception exPraxis_ 'Eigen ' || new.n; end"});
    auto db = serverDb().attach();
    Transaction tr(db.get());
    const struct {
        const char* what;
        const char* sql;
        const char* engineWords;
        const char* practiceText; // the practice's own words for its staff, kept in the box
    } cases[] = {
        {"syntax error", "selec 1 from rdb$database", "Token unknown", ""},
        {"check constraint", "insert into tbPruef_ values (-1)", "CHECK constraint", ""},
        {"trigger exception", "insert into tbPraxis_ values (0)", "EXPRAXIS_",
         "Die Praxis erlaubt keine Null."},
        {"trigger exception without a text", "insert into tbPraxis_ values (1)", "EXLEER_", ""},
        {"trigger exception with a text of its own", "insert into tbPraxis_ values (2)", "EXPRAXIS_",
         "Eigen 2"},
        {"refused right", "update rdb$database set rdb$description = 'x'", "not allowed", ""},
    };
    for (const auto& c : cases) {
        orv::DebugOutputCapture debug;
        qint64 code = 0;
        QString text;
        QString practiceText;
        try {
            Statement(tr, c.sql).execute();
            ADD_FAILURE() << c.what << ": no failure";
            continue;
        } catch (const FbError& e) {
            code = e.errorCode();
            text = e.message();
            practiceText = e.practiceText();
        }
        EXPECT_NE(code, 0) << c.what;
        EXPECT_EQ(practiceText, QString::fromUtf8(c.practiceText)) << c.what;
        EXPECT_EQ(text.contains(QString::fromUtf8(c.practiceText)), true)
            << c.what << ": " << text.toStdString();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Die Datenbank hat den Auftrag abgelehnt")))
            << c.what << ": " << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("\n\nFehlercode: %1").arg(code)))
            << c.what << ": " << text.toStdString();
        for (const char* english : {"Dynamic SQL", "violat", "no permission", "Token unknown", "not allowed",
                                    "exception", "EXPRAXIS_", "TBPRUEF_", "line", "column"})
            EXPECT_FALSE(text.contains(QLatin1String(english), Qt::CaseInsensitive))
                << c.what << ": " << text.toStdString();
        const QString traced = debug.texts().join(QLatin1Char('\n'));
        EXPECT_TRUE(traced.contains(QLatin1String(c.engineWords), Qt::CaseInsensitive))
            << c.what << ": " << traced.toStdString();
    }
}

// A workstation whose attachment the server ends in the middle of a save (the administrator cut it, the
// service went down) is told that the save was not stored, not that the database is shut down for
// maintenance; the row it wrote is indeed not there.
TEST_F(FbServerTest, ConnectionCutDuringASaveSaysNothingWasStored) {
    serverDb().execute({"create table tbCut_ (n integer)"});
    auto workstation = serverDb().attach();
    auto admin = serverDb().attach();
    qint64 id = 0;
    {
        Transaction tr(workstation.get());
        Statement q(tr, "select current_connection from rdb$database");
        q.execute();
        ASSERT_TRUE(q.next());
        id = q.field(0).asInt64();
        q.close();
        tr.commit();
    }
    Transaction save(workstation.get());
    Statement(save, "insert into tbCut_ values (1)").execute();
    {
        Transaction tr(admin.get());
        Statement cut(tr, "delete from mon$attachments where mon$attachment_id = :ID");
        cut.param(QStringLiteral("ID")).setValue(id);
        cut.execute();
        tr.commit();
    }
    const QString text = failureOf([&] { save.commit(); });
    EXPECT_TRUE(text.contains(QStringLiteral("wurde nicht gespeichert"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Wartung"))) << text.toStdString();
    EXPECT_TRUE(workstation->lost());
    Transaction check(admin.get());
    Statement count(check, "select count(*) from tbCut_");
    count.execute();
    ASSERT_TRUE(count.next());
    EXPECT_EQ(count.field(0).asInteger(), 0);
}

// A server whose process is halted (as a cut network looks) answers no call: a call on an attachment with
// an answer bound fails a little after the bound instead of waiting for the server, and the attachment
// counts as lost until it connects anew. Its transaction is rolled back by the server once it runs again.
// (A commit sent just then may still happen when the server reads it: its failure says so.)
TEST_F(FbServerTest, CallWithoutAnAnswerEndsAtTheAttachmentsBound) {
    // The server runs again after 30 s at the latest, whatever the test does meanwhile.
    orv::test::HaltedServer server(30);
    ASSERT_TRUE(server.known());
    serverDb().execute({"create table tbBound_ (n integer)"});
    auto db = serverDb().attach();
    db->setAnswerBound(std::chrono::milliseconds(500), std::chrono::milliseconds(500));
    Transaction tr(db.get());
    Statement(tr, "insert into tbBound_ values (1)").execute();
    EXPECT_FALSE(db->lost());
    server.halt();
    QElapsedTimer clock;
    clock.start();
    const QString text = failureOf([&] { Statement(tr, "insert into tbBound_ values (2)").execute(); });
    const qint64 elapsed = clock.elapsed();
    server.resume();
    EXPECT_FALSE(text.isEmpty());
    EXPECT_LT(elapsed, 15000);
    EXPECT_TRUE(db->lost());
    try {
        db->disconnect();
    } catch (const FbError&) {
        // A connection closed on this side cannot say goodbye.
    }
    db->connect();
    EXPECT_FALSE(db->lost());
    Transaction check(db.get());
    Statement count(check, "select count(*) from tbBound_");
    count.execute();
    ASSERT_TRUE(count.next());
    EXPECT_EQ(count.field(0).asInteger(), 0);
}

// A call that gets its answer just as its bound runs out must not leave the watch's cancel behind: a
// raise kept on the attachment would fail its next call. Here a call
// waits for another attachment's lock past the bound; the watch is held just before its raise until the
// lock is released and the call has answered. The raise then comes too late: it is spent, the next call
// works and the attachment is not taken for lost. (Guaranteed by the engine's fb_cancel_disable, which
// drops a raise not yet delivered, and by the watch raising only while the call's own serial runs.)
TEST_F(FbServerTest, CancelArrivingAfterTheAnswerDoesNotHitTheNextCall) {
    serverDb().execute({"create table tbLate_ (n integer)", "insert into tbLate_ values (1)"});
    auto holder = serverDb().attach();
    auto desk = serverDb().attach();
    desk->setAnswerBound(std::chrono::milliseconds(300), std::chrono::milliseconds(30000));
    Transaction hold(holder.get());
    Statement(hold, "update tbLate_ set n = 2").execute();

    std::atomic<bool> answered = false;
    std::atomic<bool> raised = false;
    std::atomic<int> probes = 0;
    setAnswerWatchProbe([&](AnswerWatchMoment moment) {
        if (probes++ > 1)
            return;
        if (moment == AnswerWatchMoment::BeforeRaise) {
            // Let the waiting call have its answer before the raise goes out.
            hold.rollback();
            for (int i = 0; i < 3000 && !answered; ++i)
                QThread::msleep(10);
        } else {
            raised = true;
        }
    });
    Transaction work(desk.get(), {"read_committed", "rec_version", "wait"});
    QString waitFailure;
    std::thread caller([&] {
        waitFailure = failureOf([&] {
            Statement update(work, "update tbLate_ set n = 3");
            update.execute();
            // Told at once: the statement's release after it is a call of its own, which waits for the
            // watch to settle its raise.
            answered = true;
        });
        answered = true;
    });
    caller.join();
    for (int i = 0; i < 3000 && !raised; ++i)
        QThread::msleep(10);
    setAnswerWatchProbe({});
    ASSERT_TRUE(raised.load());
    EXPECT_TRUE(waitFailure.isEmpty()) << waitFailure.toStdString();
    // The next call of the same attachment, long enough to pass the engine's checks for a cancel, and
    // the commit of what the answered call wrote.
    const QString nextFailure = failureOf([&] {
        Statement many(work, "select count(*) from rdb$fields a cross join rdb$fields b");
        many.execute();
        ASSERT_TRUE(many.next());
        many.close();
        Statement read(work, "select n from tbLate_");
        read.execute();
        ASSERT_TRUE(read.next());
        EXPECT_EQ(read.field(0).asInteger(), 3);
        read.close();
        work.commit();
    });
    EXPECT_TRUE(nextFailure.isEmpty()) << nextFailure.toStdString();
    EXPECT_FALSE(desk->lost());
}

// The watches of one attachment share a thread the attachment keeps: one after another (the second after
// the first fired) and one made inside another, which is served by a thread of its own, each cancels the
// call running at its own bound, leaves the others unfired, and the connection stays usable.
TEST_F(FbServerTest, WatchesOfOneAttachmentEachCancelTheCallAtTheirOwnBound) {
    using namespace std::chrono_literals;
    auto desk = serverDb().attach();
    Transaction tr(desk.get());
    // Runs for minutes unless cancelled.
    const auto longCall = [&] {
        return failureOf([&] {
            Statement many(tr,
                           "select count(*) from rdb$types a cross join rdb$types b cross join rdb$types c "
                           "cross join rdb$types d");
            many.execute();
            many.next();
        });
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        CancelWatch watch(*desk, 300ms);
        EXPECT_FALSE(longCall().isEmpty());
        EXPECT_TRUE(watch.fired());
        EXPECT_FALSE(watch.aborted());
    }
    {
        CancelWatch outer(*desk, 600s);
        {
            CancelWatch inner(*desk, 300ms);
            EXPECT_FALSE(longCall().isEmpty());
            EXPECT_TRUE(inner.fired());
        }
        EXPECT_FALSE(outer.fired());
    }
    const QString after = failureOf([&] {
        Statement one(tr, "select count(*) from rdb$database");
        one.execute();
        ASSERT_TRUE(one.next());
    });
    EXPECT_TRUE(after.isEmpty()) << after.toStdString();
    EXPECT_FALSE(desk->lost());
}

// Which failures are explained, by their codes and the operating system's error number.
// A password works as written: set on the server (as its own tools set it, in UTF-8), it logs in from the
// program whatever it holds, umlauts, "=", quotes and backslashes included; isql logs in with it too.
TEST_F(FbServerTest, PasswordWithUmlautsQuotesAndBackslashesLogsInAsWritten) {
    const char* const passwords[] = {
        "Pr\u00e4xis-\u00c4\u00f6\u00fc\u00df=", "pw\"x", "a\\b", "Gr\u00fc\u00dfe \"\\= '1'", "k3Jp+/w==",
    };
    const QString login = QStringLiteral("ORVUMLAUT");
    for (const char* written : passwords) {
        const QString password = QString::fromUtf8(written);
        SCOPED_TRACE(written);
        // As the creation tool sets it: isql with its texts in UTF-8.
        QProcess isql;
        isql.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
        env.insert(QStringLiteral("ISC_PASSWORD"), FbTestServer::password());
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        isql.setProcessEnvironment(env);
        isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q")});
        QString quoted = password;
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        isql.write(
            (QStringLiteral("set names utf8; connect '%1'; create or alter user %2 password '%3' using "
                            "plugin Srp; commit;\n")
                 .arg(serverDb().databaseName(), login, quoted))
                .toUtf8());
        isql.closeWriteChannel();
        ASSERT_TRUE(isql.waitForFinished(60000));
        ASSERT_EQ(isql.exitCode(), 0) << isql.readAll().toStdString();
        Attachment db;
        db.setDatabaseName(serverDb().databaseName());
        db.setParams({QStringLiteral("user_name=") + login, QStringLiteral("password=") + password,
                      QStringLiteral("lc_ctype=WIN1252")});
        EXPECT_EQ(failureOf([&] { db.connect(); }), QString());
        EXPECT_TRUE(db.connected());
    }
    serverDb().execute({QStringLiteral("drop user ORVUMLAUT using plugin Srp")});
}

TEST(FbErrorExplanation, CodesAndSystemErrorsChooseTheSentence) {
    const char* const kLost =
        "Die Verbindung zum Datenbank-Server ist unterbrochen oder der Server ist nicht "
        "erreichbar. Bitte wiederholen Sie den Vorgang";
    const struct {
        QList<qint64> codes;
        qint64 unixError, windowsError;
        const char* start;
    } cases[] = {
        // A connection lost during work, said without what was being done: this layer does not know
        // whether it was a load or a save (the layers above say so).
        {{gds::networkError, 335544722}, 0, 0, kLost},
        {{gds::unavailable}, 0, 0, kLost},
        {{gds::login}, 0, 0, "Die Anmeldung an der Datenbank wurde abgelehnt"},
        // Answers of a server that is there but will not talk to this workstation, or not in time.
        {{335544421}, 0, 0, kLost},
        {{gds::networkError, 335544726}, 110, 0, kLost},
        {{335544648}, 0, 0, kLost},
        {{335544741}, 0, 0, kLost},
        // The server ended the attachment: a lost connection, not a maintenance shutdown.
        {{335544856}, 0, 0, kLost},
        // The engine's own checks found a broken page.
        {{335544335, 335544650}, 0, 0, "Die Datenbankdatei scheint beschädigt zu sein."},
        {{335544335}, 0, 0, "Die Datenbankdatei scheint beschädigt zu sein."},
        {{335545064}, 0, 0, "Der Datenbank-Server verschlüsselt die Verbindung nicht"},
        {{335545106}, 0, 0, "Der Datenbank-Server bietet die sichere Anmeldung (Srp) nicht an"},
        {{335544528}, 0, 0, "Die Datenbank ist zur Wartung heruntergefahren"},
        {{335544528, 335544856}, 0, 0, "Die Datenbank ist zur Wartung heruntergefahren"},
        {{gds::ioError, 335544737}, 28, 0, "Auf dem Datenträger der Datenbank ist kein Platz mehr frei"},
        {{gds::ioError, 335544737}, 0, 112, "Auf dem Datenträger der Datenbank ist kein Platz mehr frei"},
        {{gds::ioError, 335544734}, 2, 0, "Die Datenbankdatei wurde nicht gefunden."},
        {{gds::ioError, 335544734}, 0, 3, "Die Datenbankdatei wurde nicht gefunden."},
        {{gds::ioError, 335544734}, 11, 0, "Die Datenbankdatei ist von einem anderen Programm"},
        {{gds::ioError, 335544734}, 0, 32, "Die Datenbankdatei ist von einem anderen Programm"},
        {{335545107}, 0, 0, "Die Datenbankdatei ist von einem anderen Programm"},
        {{gds::lockConflict, gds::concurrentTransaction}, 0, 0, "Die Daten werden gerade"},
        {{gds::deadlock, gds::updateConflict}, 0, 0, "Die Daten werden gerade"},
        {{gds::ioError, 335544734}, 13, 0, ""},
        {{335544569}, 0, 0, ""},
        {{}, 0, 0, ""},
    };
    for (const auto& c : cases) {
        const QString sentence = explainFailure(c.codes, c.unixError, c.windowsError);
        EXPECT_EQ(sentence.left(QString::fromUtf8(c.start).size()), QString::fromUtf8(c.start))
            << c.codes.value(0) << " " << c.unixError << " " << c.windowsError;
        EXPECT_EQ(sentence.isEmpty(), !*c.start);
    }
    // A connection lost during work, or a database shut down for maintenance: this layer does not know
    // whether a load or a save broke off, so its sentence says nothing about what was stored.
    for (const QList<qint64>& codes :
         {QList<qint64>{gds::networkError, 335544722}, QList<qint64>{335544856}, QList<qint64>{335544528}}) {
        const QString sentence = explainFailure(codes);
        EXPECT_FALSE(sentence.contains(QStringLiteral("gespeichert"))) << sentence.toStdString();
    }
    // A database left locked for a file-level backup whose difference file is gone: not "not found".
    const QString delta = QStringLiteral(
        "I/O error during \"open\" operation for file \"/srv/db/zelkova.cdb.delta\"\nError while trying to "
        "open file\nNo such file or directory");
    EXPECT_TRUE(explainFailure({gds::ioError, 335544734}, 2, 0, delta)
                    .startsWith(QStringLiteral("Die Datenbank ist noch für eine Datensicherung gesperrt")))
        << explainFailure({gds::ioError, 335544734}, 2, 0, delta).toStdString();
    EXPECT_TRUE(explainFailure({gds::ioError, 335544734}, 0, 0, delta)
                    .startsWith(QStringLiteral("Die Datenbank ist noch für eine Datensicherung gesperrt")));
    // What a lost connection says depends on when it broke.
    LoginOrigin connect;
    connect.server = QStringLiteral("praxis-srv/30500");
    connect.waitedSeconds = 2;
    connect.stage = FailureStage::Connect;
    EXPECT_TRUE(explainFailure({gds::networkError, 335544726}, 0, 0, {}, connect)
                    .startsWith(QStringLiteral("Der Datenbank-Server \u201Epraxis-srv/30500\u201C ist nicht "
                                               "erreichbar oder hat nicht geantwortet (gewartet wurde 2 "
                                               "Sekunden); es wurde keine Verbindung aufgebaut und nichts "
                                               "gespeichert.")));
    LoginOrigin commit;
    commit.stage = FailureStage::Commit;
    // A commit whose answer never came may have happened; one the server refused or that was never sent
    // did not.
    EXPECT_TRUE(explainFailure({gds::networkError, 335544726}, 0, 0, {}, commit)
                    .contains(QStringLiteral("ob die letzten Änderungen noch gespeichert wurden, ist nicht "
                                             "sicher")));
    for (const QList<qint64>& refused :
         {QList<qint64>{gds::networkError, 335544727}, QList<qint64>{335544856}})
        EXPECT_TRUE(explainFailure(refused, 0, 0, {}, commit)
                        .contains(QStringLiteral("was gespeichert werden sollte, wurde nicht gespeichert")))
            << explainFailure(refused, 0, 0, {}, commit).toStdString();
    // A server gives the system's answer as text only.
    EXPECT_TRUE(explainFailure({gds::ioError, 335544734}, 0, 0,
                               QStringLiteral("Error while trying to open file\nNo such file or directory"))
                    .startsWith(QStringLiteral("Die Datenbankdatei wurde nicht gefunden.")));
    EXPECT_TRUE(explainFailure({gds::ioError, 335544737}, 0, 0, QStringLiteral("No space left on device"))
                    .startsWith(QString::fromUtf8("Auf dem Datenträger")));
    EXPECT_EQ(withExplanation(QStringLiteral("engine"), {gds::login}),
              explainFailure({gds::login}) + QStringLiteral("\n\nFehlercode: 335544472"));
    EXPECT_EQ(withExplanation(QStringLiteral("engine"), {335544569}),
              QStringLiteral("Die Datenbank hat den Auftrag abgelehnt; er wurde nicht ausgef\u00FChrt.\n\n"
                             "Fehlercode: 335544569"));
}

// A refused login names the login and passes on, word for word, where its password is kept as the layer
// above that keeps the settings says it; this layer adds no setting, key or settings file of its own.
TEST(FbErrorExplanation, RefusedLoginTellsThePasswordsOriginAsTheLayerAboveSaysIt) {
    const QString refused =
        QStringLiteral("Die Anmeldung an der Datenbank wurde abgelehnt: Benutzername oder "
                       "Passwort sind falsch. Abgelehnt wurde das Login \"EKG\".");
    LoginOrigin given;
    given.user = QStringLiteral("EKG");
    given.passwordOrigin = QStringLiteral("Das Passwort steht im Ordner der Praxis.");
    EXPECT_EQ(explainFailure({gds::login}, 0, 0, {}, given),
              refused + QStringLiteral(" Das Passwort steht im Ordner der Praxis."));
    LoginOrigin byTheCaller;
    byTheCaller.user = QStringLiteral("EKG");
    EXPECT_EQ(explainFailure({gds::login}, 0, 0, {}, byTheCaller),
              refused + QString::fromUtf8(" Bitte prüfen Sie die Anmeldedaten oder wenden Sie sich an Ihre "
                                          "Systembetreuung."));
}

// The engine layer's words name no key, value or file of the program's settings (the engine's own
// installation entry is its to know): sentences that do are made where the settings are read, so that a
// setting renamed or moved there cannot leave a box here pointing staff at the wrong place.
TEST(FbErrorExplanation, EngineLayerNamesNoSettingOfTheProgram) {
    const QStringList settingWords = {QStringLiteral("Orvelle"),         QStringLiteral("ExtDB"),
                                      QStringLiteral("DMPassword"),      QStringLiteral("DMUser"),
                                      QStringLiteral("UpdatePassword"),  QStringLiteral("WizardPassword"),
                                      QStringLiteral("nConnectTimeout"), QStringLiteral("nLockWaitSeconds"),
                                      QStringLiteral("ServerName"),      QStringLiteral("UNCDBFile"),
                                      QStringLiteral("DBFile\""),        QStringLiteral("Einstellung \"")};
    QDirIterator files(QStringLiteral(ORV_SOURCE_DIR "/fb"), {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                       QDir::Files, QDirIterator::Subdirectories);
    int read = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        ++read;
        for (const QString& word : settingWords)
            EXPECT_FALSE(text.contains(word)) << file.fileName().toStdString() << ": " << word.toStdString();
    }
    EXPECT_GT(read, 10);
}

namespace {

// A server of tools/firebird-server with settings of its own, stopped with the object.
class OwnServer {
public:
    OwnServer(const QString& root, int port, const QString& setting, const QString& value) {
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("ORV_FB_ROOT"), root);
        env_.insert(QStringLiteral("ORV_FB_PORT"), QString::number(port));
        env_.insert(setting, value);
        started_ = run(QStringLiteral("start"));
    }
    ~OwnServer() { run(QStringLiteral("stop")); }
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;
    bool started() const { return started_; }
    const QString& output() const { return output_; }

private:
    bool run(const QString& command) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setProcessEnvironment(env_);
        p.start(QStringLiteral("bash"), {QStringLiteral(ORV_SOURCE_DIR "/tools/firebird-server"), command});
        const bool done = p.waitForFinished(120000);
        output_ += QString::fromLocal8Bit(p.readAll());
        return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QProcessEnvironment env_;
    bool started_ = false;
    QString output_;
};

} // namespace

// A practice server left without wire encryption, or with only the old login method, is refused before
// anything is sent in the clear, in German, naming the server setting the administrator must change.
TEST(FbWireSecurity, ServerWithoutEncryptionOrSrpIsRefusedInGerman) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755); // the server's login walks into its root
    const struct {
        const char* setting;
        const char* value;
        const char* sentence;
        const char* serverSetting;
    } cases[] = {
        {"ORV_FB_WIRECRYPT", "Disabled", "Der Datenbank-Server verschlüsselt die Verbindung nicht",
         "\"WireCrypt = Required\""},
        {"ORV_FB_AUTHSERVER", "Legacy_Auth",
         "Der Datenbank-Server bietet die sichere Anmeldung (Srp) nicht an", "\"AuthServer = Srp256, Srp\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const QString root = dir.filePath(QString::fromLatin1(c.value));
        const int port = orv::test::freePort();
        OwnServer server(root, port, QString::fromLatin1(c.setting), QString::fromLatin1(c.value));
        ASSERT_TRUE(server.started()) << server.output().toStdString();
        // The server's address written plainly and as a bracketed IPv6 name (an IPv4 address mapped into
        // IPv6 reaches the same listener): both are network names.
        for (const QString& address :
             {QStringLiteral("127.0.0.1/%1").arg(port), QStringLiteral("[::ffff:127.0.0.1]/%1").arg(port)}) {
            SCOPED_TRACE(address.toStdString());
            Attachment db;
            db.setDatabaseName(address + QStringLiteral(":%1/data/praxis.fdb").arg(root));
            db.setParams({QStringLiteral("user_name=SYSDBA"),
                          QStringLiteral("password=") + FbTestServer::password(),
                          QStringLiteral("lc_ctype=WIN1252")});
            const QString text = failureOf([&] { db.createDatabase(); });
            if (db.connected())
                db.dropDatabase();
            EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.sentence))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("firebird.conf"))) << text.toStdString();
            EXPECT_TRUE(text.contains(QLatin1String(c.serverSetting))) << text.toStdString();
        }
    }
}

namespace {

// The connects of the next test, run in a process of their own whose system files name the one-letter host
// "a" and the client library's default service "gds_db" (no port given) as the test server: the client
// library then reaches that server under every form an administrator may write into "ServerName" and
// "DBFile". The parent gives the server's root in this variable.
constexpr char kWireFormsRoot[] = "ORV_TEST_WIRE_FORMS_ROOT";
constexpr char kWireFormsPort[] = "ORV_TEST_WIRE_FORMS_PORT";

} // namespace

// Every form the client library of this platform sends to a server asks for wire encryption, the host "a"
// before a path included: on Linux "a:/srv/..." is host "a", not a drive, and must not go out in the clear.
// A server that will not encrypt refuses each of them; one that went out without the demand would reach it.
TEST(FbWireSecurity, EveryFormSentToAServerAsksForEncryption) {
    const QByteArray childRoot = qgetenv(kWireFormsRoot);
    if (!childRoot.isEmpty()) {
        const QString root = QString::fromLocal8Bit(childRoot);
        const QString port = QString::fromLocal8Bit(qgetenv(kWireFormsPort));
        const QString file = root + QStringLiteral("/data/praxis.fdb");
        const QString forms[] = {
            QStringLiteral("a:") + file,
            QStringLiteral("A:") + file,
            QStringLiteral("a:data/praxis.fdb"),
            QStringLiteral("a/%1:").arg(port) + file,
            QStringLiteral("localhost:") + file,
            QStringLiteral("localhost/%1:").arg(port) + file,
            QStringLiteral("127.0.0.1:") + file,
            QStringLiteral("127.0.0.1/%1:").arg(port) + file,
            QStringLiteral("[::ffff:127.0.0.1]:") + file,
            QStringLiteral("inet://a/") + file,
            QStringLiteral("inet://a:%1/").arg(port) + file,
            QStringLiteral("inet4://localhost/") + file,
            QStringLiteral("inet4://127.0.0.1:%1/").arg(port) + file,
        };
        for (const QString& name : forms) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_TRUE(isNetworkName(name));
            EXPECT_FALSE(isFileOfThisComputer(name));
            Attachment db;
            db.setDatabaseName(name);
            db.setParams({QStringLiteral("user_name=SYSDBA"),
                          QStringLiteral("password=") + FbTestServer::password(),
                          QStringLiteral("lc_ctype=WIN1252")});
            const QString text = failureOf([&] { db.connect(); });
            EXPECT_FALSE(db.connected());
            EXPECT_TRUE(
                text.startsWith(QStringLiteral("Der Datenbank-Server verschlüsselt die Verbindung nicht")))
                << text.toStdString();
        }
        return;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755); // the server's login walks into its root
    const QString root = dir.filePath(QStringLiteral("nocrypt"));
    const int port = orv::test::freePort();
    OwnServer server(root, port, QStringLiteral("ORV_FB_WIRECRYPT"), QStringLiteral("Disabled"));
    ASSERT_TRUE(server.started()) << server.output().toStdString();
    const QString hosts = dir.filePath(QStringLiteral("hosts"));
    const QString services = dir.filePath(QStringLiteral("services"));
    for (const auto& [path, text] : {std::pair{hosts, QStringLiteral("127.0.0.1 localhost\n127.0.0.1 a\n")},
                                     std::pair{services, QStringLiteral("gds_db %1/tcp\n").arg(port)}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toLatin1());
    }
    // The system files are replaced in a mount namespace of the child only; this computer's stay as they are.
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kWireFormsRoot), root);
    env.insert(QString::fromLatin1(kWireFormsPort), QString::number(port));
    child.setProcessEnvironment(env);
    child.start(
        QStringLiteral("unshare"),
        {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("mount --bind \"$1\" /etc/hosts && mount --bind \"$2\" /etc/services && "
                        "exec \"$3\" --gtest_filter=FbWireSecurity.EveryFormSentToAServerAsksForEncryption"),
         QStringLiteral("sh"), hosts, services, QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))});
    ASSERT_TRUE(child.waitForFinished(300000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// A server that takes the connection and never answers holds a connect only for the time-out, not for the
// client library's three minutes; the box names the server and says that nothing was stored.
TEST(FbConnectTimeout, ServerThatNeverAnswersEndsTheConnectWithinTheTimeOut) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    // Listening is enough: the system completes the connection and nobody ever reads or answers.
    ASSERT_EQ(::listen(fd, 4), 0);
    const QString server = QStringLiteral("127.0.0.1/%1").arg(ntohs(addr.sin_port));
    Attachment db;
    db.setDatabaseName(server + QStringLiteral(":/srv/zelkova.cdb"));
    db.setParams({QStringLiteral("user_name=EKG"), QStringLiteral("password=geheim"),
                  QStringLiteral("lc_ctype=WIN1252")});
    db.setConnectTimeout(2);
    QElapsedTimer clock;
    clock.start();
    const QString text = failureOf([&] { db.connect(); });
    EXPECT_LT(clock.elapsed(), 60000) << "the connect waited for the client library's own time-out";
    ::close(fd);
    EXPECT_FALSE(db.connected());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Der Datenbank-Server \u201E") + server +
                                QStringLiteral("\u201C ist nicht erreichbar oder hat nicht geantwortet "
                                               "(gewartet wurde 2 Sekunden)")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("geheim")));
}

// A server that answers the first packet of a connect and then falls silent (its process halted, the network
// cut, in the middle of the login): the client library's connect time-out covers only the wait for that
// first answer, and the attach would wait on the socket for as long as the silence lasts. The attach has a
// bound of its own on the clock and ends with the German box of a server that did not answer.
TEST_F(FbServerTest, AttachToAServerFallingSilentDuringTheLoginEndsWithinItsBound) {
    // A relay between the client and the server that passes the server's first answer and no more.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    const ConnectionString target = parseConnectionString(serverDb().databaseName());
    std::atomic<bool> stop = false;
    std::thread relay([&] {
        pollfd accepting{listener, POLLIN, 0};
        while (!stop && ::poll(&accepting, 1, 100) == 0) {
        }
        if (stop)
            return;
        const int client = ::accept(listener, nullptr, nullptr);
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(target.port.toInt()));
        if (client < 0 || server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            return;
        bool answered = false;
        char buffer[65536];
        pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        while (!stop) {
            if (::poll(both, 2, 100) <= 0)
                continue;
            if (both[0].revents) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0 || ::write(server, buffer, size_t(n)) != n)
                    break;
            }
            if (both[1].revents) {
                const ssize_t n = ::read(server, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                if (!answered && ::write(client, buffer, size_t(n)) != n)
                    break;
                answered = true;
            }
        }
        ::close(client);
        ::close(server);
    });
    Attachment db;
    serverDb().configure(db);
    db.setDatabaseName(QStringLiteral("127.0.0.1/%1:%2").arg(ntohs(addr.sin_port)).arg(target.path));
    db.setConnectTimeout(2);
    db.setAnswerBound(std::chrono::milliseconds(1000), std::chrono::milliseconds(1000));
    std::atomic<bool> ended = false;
    QString text;
    std::thread caller([&] {
        text = failureOf([&] { db.connect(); });
        ended = true;
    });
    // Far above the bound; a connect still waiting then is ended by closing the relay.
    for (int i = 0; i < 600 && !ended; ++i)
        QThread::msleep(100);
    const bool endedByItself = ended;
    stop = true;
    relay.join();
    caller.join();
    ::close(listener);
    EXPECT_TRUE(endedByItself) << "the attach waited for the silent server";
    EXPECT_FALSE(db.connected());
    EXPECT_TRUE(text.contains(QStringLiteral("hat nicht geantwortet"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Meldung der Datenbank"))) << text.toStdString();
}

// The server's process halted before the connect (as a cut network looks): the system still takes the
// connection, nobody answers, and the attach ends at its bound with the same box.
TEST_F(FbServerTest, AttachToAHaltedServerEndsWithinItsBound) {
    // The server runs again after the wait below at the latest, whatever the test does meanwhile.
    orv::test::HaltedServer server(70);
    ASSERT_TRUE(server.known());
    Attachment db;
    serverDb().configure(db);
    db.setConnectTimeout(2);
    db.setAnswerBound(std::chrono::milliseconds(1000), std::chrono::milliseconds(1000));
    std::atomic<bool> ended = false;
    QString text;
    server.halt();
    std::thread caller([&] {
        text = failureOf([&] { db.connect(); });
        ended = true;
    });
    // Far above the bound; the server runs again then at the latest, which ends a connect still waiting.
    for (int i = 0; i < 600 && !ended; ++i)
        QThread::msleep(100);
    const bool endedByItself = ended;
    server.resume();
    caller.join();
    EXPECT_TRUE(endedByItself) << "the attach waited for the halted server";
    EXPECT_FALSE(db.connected());
    EXPECT_TRUE(text.contains(QStringLiteral("hat nicht geantwortet"))) << text.toStdString();
}

// A database file whose pages the engine finds broken is told in German, with the administrator to call.
TEST(FbCorruptDatabase, BrokenPageIsToldInGermanAndNothingWasChanged) {
    orv::test::FbTestDatabase embedded;
    const QString file = embedded.databaseName();
    int pageSize = 0;
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray header = f.read(1024);
        pageSize = quint8(header[16]) | quint8(header[17]) << 8;
        ASSERT_GT(pageSize, 0);
        ASSERT_TRUE(f.seek(3 * qint64(pageSize)));
        const char generators = 9; // a page type that page 3 never has
        ASSERT_EQ(f.write(&generators, 1), 1);
    }
    const QString text = failureOf([&] { embedded.attach(); });
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("Die Datenbankdatei scheint beschädigt zu sein. Der Vorgang wurde "
                                       "abgebrochen; an der Datenbank wurde nichts verändert. Bitte "
                                       "arbeiten Sie nicht weiter mit dieser Datenbank und rufen Sie den "
                                       "Administrator")))
        << text.toStdString();
}

// A call made on the window's thread over an attachment with an answer wait, while the server's process is
// halted: after a moment the wait keeps the window alive (its timer ticks, the wait window is asked on),
// and a call the window's events make on the same attachment meanwhile is refused at once with
// isc_cancelled, reaching neither the server nor the waiting call; staff
// giving the wait up end the call long before its bound. Once the server runs again the given-up insert is
// not there.
TEST_F(FbServerTest, CallWaitingForAHaltedServerKeepsTheWindowAliveAndRefusesTheWindowsOwnCalls) {
    // The server runs again after 30 s at the latest, whatever the test does meanwhile.
    orv::test::HaltedServer server(30);
    ASSERT_TRUE(server.known());
    serverDb().execute({"create table tbAlive_ (n integer)"});
    auto db = serverDb().attach();
    db->setAnswerBound(std::chrono::milliseconds(30000), std::chrono::milliseconds(1000));
    // The window: ticks of its timer counted, each with a call on the waiting attachment; given up after
    // a second of waiting.
    int ticks = 0;
    QStringList refused;
    struct Window : AnswerWaitWindow {
        int* asked;
        bool waiting(std::chrono::milliseconds waited) override {
            ++*asked;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
            return waited < std::chrono::milliseconds(1000);
        }
    };
    int asked = 0;
    db->setAnswerWait([&asked] {
        auto w = std::make_unique<Window>();
        w->asked = &asked;
        return w;
    });
    Transaction tr(db.get());
    Statement(tr, "insert into tbAlive_ values (1)").execute();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        Transaction other(db.get());
        refused << failureOf([&] { other.start(); });
    });
    timer.start(100);
    server.halt();
    QElapsedTimer clock;
    clock.start();
    const QString text = failureOf([&] { Statement(tr, "insert into tbAlive_ values (2)").execute(); });
    const qint64 elapsed = clock.elapsed();
    timer.stop();
    server.resume();
    EXPECT_FALSE(text.isEmpty());
    // Given up after a second and the cancel's grace, not at the bound of 30 s (room for a loaded machine).
    EXPECT_LT(elapsed, 20000);
    // A frozen window ticks at most once.
    EXPECT_GE(ticks, 3);
    EXPECT_GE(asked, 3);
    ASSERT_FALSE(refused.isEmpty());
    for (const QString& r : refused)
        EXPECT_TRUE(r.contains(QStringLiteral("abgebrochen"))) << r.toStdString();
    try {
        if (tr.active())
            tr.rollback();
        db->disconnect();
    } catch (const FbError&) {
        // A connection closed on this side cannot say goodbye.
    }
    db->connect();
    Transaction check(db.get());
    Statement count(check, "select count(*) from tbAlive_");
    count.execute();
    ASSERT_TRUE(count.next());
    EXPECT_EQ(count.field(0).asInteger(), 0);
}

namespace {

// The number of transactions the server still holds under `id` (MON$TRANSACTIONS), seen from `db`.
int serverTransactions(Attachment& db, qint64 id) {
    Transaction tr(&db);
    Statement q(tr, "select count(*) from mon$transactions where mon$transaction_id = :ID");
    q.param(QStringLiteral("ID")).setValue(id);
    q.execute();
    if (!q.next())
        return -1;
    const int n = q.field(0).asInteger();
    q.close();
    tr.commit();
    return n;
}

qint64 transactionNumber(Transaction& tr) {
    Statement q(tr, "select current_transaction from rdb$database");
    q.execute();
    if (!q.next())
        return 0;
    const qint64 id = q.field(0).asInt64();
    q.close();
    return id;
}

// Another desk changes the row (in a transaction with `params`) and commits: the failure's text, empty
// when the row was free. Shows that nothing of a desk that went is left holding the row.
QString otherDeskTakes(Attachment& other, const char* update,
                       const QStringList& params = Transaction::readCommittedParams()) {
    Transaction take(&other, params);
    const QString taken = failureOf([&] {
        Statement(take, update).execute();
        take.commit();
    });
    if (take.active())
        take.rollback();
    return taken;
}

// Connects `desk` to the server's database through `network`, which stands between desk and server.
void connectThrough(orv::test::FbServerDatabase& server, orv::test::AnswerProxy& network, Attachment& desk) {
    server.configure(desk);
    desk.setDatabaseName(network.through(desk.databaseName()));
    desk.connect();
}

} // namespace

// A rollback the window's events ask for while a call of the same attachment waits with the window alive
// is refused on this side: nothing reaches the server, which still holds the transaction and the rows it
// locked (a patient's row, which every other desk's save waits for). It is carried out as soon as the
// wait is over, whether the rollback was asked for or came with the transaction's end: another desk then
// takes the row at once, and the server lists no transaction of it any more. Both waits are covered: a
// call of the attachment waiting on its runner, and a wait of the caller's own (the patient-lock wait).
TEST_F(FbServerTest, RollbackRefusedDuringAWaitIsCarriedOutOnceTheWaitIsOver) {
    serverDb().execute({"create table tbRefused_ (id integer not null primary key, n integer)",
                        "insert into tbRefused_ values (1, 0)", "insert into tbRefused_ values (2, 0)"});
    enum class Wait { CallOnTheRunner, CallersOwnScope };
    enum class Ending { Rollback, Destroyed };
    struct Case {
        const char* name;
        Wait wait;
        Ending ending;
    };
    const Case cases[] = {
        {"rollback asked for during a call's wait", Wait::CallOnTheRunner, Ending::Rollback},
        {"transaction destroyed during a call's wait", Wait::CallOnTheRunner, Ending::Destroyed},
        {"rollback asked for during the caller's own wait", Wait::CallersOwnScope, Ending::Rollback},
        {"transaction destroyed during the caller's own wait", Wait::CallersOwnScope, Ending::Destroyed},
    };
    auto other = serverDb().attach();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto desk = serverDb().attach();
        auto edit = std::make_unique<Transaction>(desk.get());
        Statement(*edit, "update tbRefused_ set n = n + 1 where id = 1").execute();
        const qint64 editId = transactionNumber(*edit);
        ASSERT_GT(editId, 0);
        QString refusal = QStringLiteral("(not asked)");
        auto endEdit = [&] {
            refusal = failureOf([&] {
                if (c.ending == Ending::Rollback)
                    edit->rollback();
                else
                    edit.reset();
            });
        };
        if (c.wait == Wait::CallersOwnScope) {
            Attachment::WindowAliveScope alive(*desk);
            endEdit();
        } else {
            // The waiting call: an update waiting for another attachment's row lock, released by the
            // window's events once they have asked for the rollback.
            auto holder = serverDb().attach();
            Transaction hold(holder.get());
            Statement(hold, "update tbRefused_ set n = n + 1 where id = 2").execute();
            struct Window : AnswerWaitWindow {
                std::function<void()> first;
                bool waiting(std::chrono::milliseconds) override {
                    if (first)
                        std::exchange(first, {})();
                    return true;
                }
            };
            desk->setAnswerWait([&] {
                auto w = std::make_unique<Window>();
                w->first = [&] {
                    endEdit();
                    hold.rollback();
                };
                return w;
            });
            Transaction work(desk.get(), {"read_committed", "rec_version", "wait"});
            Statement(work, "update tbRefused_ set n = n + 1 where id = 2").execute();
            work.commit();
            desk->setAnswerWait({});
        }
        if (c.ending == Ending::Rollback)
            EXPECT_TRUE(refusal.contains(QStringLiteral("abgebrochen"))) << refusal.toStdString();
        EXPECT_EQ(serverTransactions(*other, editId), 0);
        const QString taken = otherDeskTakes(*other, "update tbRefused_ set n = n + 1 where id = 1");
        EXPECT_TRUE(taken.isEmpty()) << taken.toStdString();
        EXPECT_FALSE(desk->lost());
    }
}

// Rolling back and detaching end what the server holds for this desk; staff giving up the wait for them
// would close the connection with the server's part undone until it notices, the row locks held
// meanwhile. They wait for the server (on the clock, at the answer bound) whatever staff say: here the
// server is halted beyond the cancel's grace while staff give up at once, and once it runs again the
// rollback or detach ends as asked, the connection never cut.
TEST_F(FbServerTest, RollbackAndDetachAreNotGivenUpByStaff) {
    orv::test::HaltedServer server;
    ASSERT_TRUE(server.known());
    serverDb().execute({"create table tbEnd_ (id integer not null primary key, n integer)",
                        "insert into tbEnd_ values (1, 0)"});
    enum class Ending { Rollback, RollbackRetaining, Detach };
    struct Case {
        const char* name;
        Ending ending;
    };
    const Case cases[] = {
        {"rollback", Ending::Rollback},
        {"rollback retaining", Ending::RollbackRetaining},
        {"detach", Ending::Detach},
    };
    auto other = serverDb().attach();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto desk = serverDb().attach();
        desk->setAnswerBound(std::chrono::milliseconds(30000), std::chrono::milliseconds(1000));
        auto edit = std::make_unique<Transaction>(desk.get());
        Statement(*edit, "update tbEnd_ set n = n + 1 where id = 1").execute();
        const qint64 editId = transactionNumber(*edit);
        if (c.ending == Ending::Detach)
            edit.reset();
        // Staff give up at once; the server runs again well after the cancel's grace has passed.
        struct Window : AnswerWaitWindow {
            orv::test::HaltedServer* server;
            bool waiting(std::chrono::milliseconds waited) override {
                if (waited > CancelWatch::kGrace + std::chrono::milliseconds(1500))
                    server->resume();
                return false;
            }
        };
        desk->setAnswerWait([&server] {
            auto w = std::make_unique<Window>();
            w->server = &server;
            return w;
        });
        server.halt();
        const QString failure = failureOf([&] {
            switch (c.ending) {
            case Ending::Rollback:
                edit->rollback();
                break;
            case Ending::RollbackRetaining:
                edit->rollbackRetaining();
                break;
            case Ending::Detach:
                desk->disconnect();
                break;
            }
        });
        server.resume();
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        EXPECT_FALSE(desk->lost());
        desk->setAnswerWait({});
        if (c.ending == Ending::RollbackRetaining) {
            EXPECT_TRUE(edit->active());
            // The retained transaction still holds the row but not the change.
            Statement read(*edit, "select n from tbEnd_ where id = 1");
            read.execute();
            ASSERT_TRUE(read.next());
            EXPECT_EQ(read.field(0).asInteger(), 0);
            read.close();
            edit->rollback();
        }
        if (c.ending == Ending::Detach) {
            EXPECT_FALSE(desk->connected());
        } else {
            EXPECT_EQ(serverTransactions(*other, editId), 0);
            // The connection goes on serving the desk.
            const QString next = failureOf([&] { EXPECT_EQ(serverTransactions(*desk, editId), 0); });
            EXPECT_TRUE(next.isEmpty()) << next.toStdString();
        }
        const QString taken = otherDeskTakes(*other, "update tbEnd_ set n = 0 where id = 1");
        EXPECT_TRUE(taken.isEmpty()) << taken.toStdString();
    }
}

// Staff's "Abbrechen" (a CancelWatch of the wait window or the patient-lock wait) that reaches the server
// after it has answered the call it was meant for must not stay behind for the next call. Here the
// server's answer is held on its way (the network between desk and server is a proxy) while the watch
// raises, so the raise reaches a server that has nothing running; then the answer passes, and the next
// call of the same attachment, long enough to pass the engine's checks for a cancel, must work and the
// attachment must not be taken for lost. (Guaranteed by the engine, which drops a raise that finds no
// call of the attachment running (isc_nothing_to_cancel); the watch itself sends no fb_cancel_disable.)
TEST_F(FbServerTest, StaffCancelArrivingAfterTheAnswerDoesNotHitTheNextCall) {
    orv::test::AnswerProxy network;
    ASSERT_GT(network.port(), 0);
    Attachment desk;
    connectThrough(serverDb(), network, desk);
    Transaction work(&desk);
    EXPECT_GT(transactionNumber(work), 0);
    Statement one(work, "select count(*) from rdb$database");
    one.prepare();
    network.holdAnswers();
    QString answered = QStringLiteral("(no answer)");
    std::thread caller([&] {
        answered = failureOf([&] {
            one.execute();
            one.next();
            one.close();
        });
    });
    for (int i = 0; i < 3000 && network.answersKept() == 0; ++i)
        QThread::msleep(10);
    ASSERT_GT(network.answersKept(), 0);
    {
        const qint64 sentBefore = network.sentWhileKept();
        CancelWatch cancel(desk, std::chrono::milliseconds(0));
        for (int i = 0; i < 3000 && network.sentWhileKept() == sentBefore; ++i)
            QThread::msleep(10);
        ASSERT_TRUE(cancel.fired());
        EXPECT_GT(network.sentWhileKept(), sentBefore) << "the raise did not go out";
        network.release();
        caller.join();
    }
    EXPECT_TRUE(answered.isEmpty()) << answered.toStdString();
    const QString nextFailure = failureOf([&] {
        Statement many(work, "select count(*) from rdb$fields a cross join rdb$fields b");
        many.execute();
        ASSERT_TRUE(many.next());
        many.close();
        work.commit();
    });
    EXPECT_TRUE(nextFailure.isEmpty()) << nextFailure.toStdString();
    EXPECT_FALSE(desk.lost());
}

// A connect made on the window's thread to a server that does not answer (its process halted, as a cut
// network looks) keeps the window alive while it waits for its bound: the window's timer ticks and the
// wait window is asked on. Staff may give it up there: the connect then ends as given up, not as a server
// that did not answer; kept waiting, it ends at its bound with that box. Either way nothing is connected.
TEST_F(FbServerTest, ConnectToAHaltedServerKeepsTheWindowAliveAndMayBeGivenUp) {
    orv::test::HaltedServer server;
    ASSERT_TRUE(server.known());
    struct Case {
        const char* name;
        bool staffGiveUp;
        const char* box;
    };
    const Case cases[] = {
        {"waited for to the bound", false, "hat nicht geantwortet"},
        {"given up by staff", true, "abgebrochen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Attachment db;
        serverDb().configure(db);
        db.setConnectTimeout(2);
        db.setAnswerBound(std::chrono::milliseconds(1000), std::chrono::milliseconds(1000));
        struct Window : AnswerWaitWindow {
            int* asked;
            bool giveUp;
            bool waiting(std::chrono::milliseconds waited) override {
                ++*asked;
                QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
                return !giveUp || waited < std::chrono::milliseconds(1000);
            }
        };
        int asked = 0;
        db.setAnswerWait([&asked, &c] {
            auto w = std::make_unique<Window>();
            w->asked = &asked;
            w->giveUp = c.staffGiveUp;
            return w;
        });
        int ticks = 0;
        QStringList refused;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            ++ticks;
            // The window's events connecting the same attachment meanwhile are refused.
            refused << failureOf([&] { db.connect(); });
        });
        timer.start(100);
        server.halt();
        const QString text = failureOf([&] { db.connect(); });
        timer.stop();
        server.resume();
        EXPECT_FALSE(db.connected());
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.box))) << text.toStdString();
        // A frozen window ticks at most once.
        EXPECT_GE(ticks, 3);
        EXPECT_GE(asked, 3);
        for (const QString& r : refused)
            EXPECT_TRUE(r.contains(QStringLiteral("gebraucht"))) << r.toStdString();
    }
}

namespace {

// Whether `db` still sees the attachment `id` on the server (MON$ATTACHMENTS), asked in a transaction of
// its own so that each look sees the server as it is now.
bool serverListsAttachment(Attachment& db, qint64 id) {
    Transaction tr(&db);
    Statement q(tr, "select count(*) from mon$attachments where mon$attachment_id = :ID");
    q.param(QStringLiteral("ID")).setValue(id);
    q.execute();
    const bool listed = q.next() && q.field(0).asInteger() > 0;
    q.close();
    tr.commit();
    return listed;
}

// Waits until the server no longer lists the attachment `id`: it ends an attachment whose connection was
// closed as soon as it reads the end, which is not the moment the desk's call returns. Bounded; false
// when it is still listed after the bound.
bool serverLetGoOf(Attachment& db, qint64 id) {
    for (int i = 0; i < 300; ++i) {
        if (!serverListsAttachment(db, id))
            return true;
        QThread::msleep(100);
    }
    return false;
}

qint64 attachmentNumber(Attachment& db) {
    Transaction tr(&db);
    Statement q(tr, "select current_connection from rdb$database");
    q.execute();
    const qint64 id = q.next() ? q.field(0).asInt64() : 0;
    q.close();
    tr.commit();
    return id;
}

} // namespace

// A transaction the server still holds although this side let go of its handle (its rollback failed with
// an answer of the server, which left it in place) makes the server refuse the detach: open transactions.
// The attachment must not be forgotten with it still on the server: its row locks (a patient's row)
// would stay until the program ends, and every other desk would wait its whole bound and be refused.
// The disconnect ends such an attachment by force; the engine then rolls back its transactions, so that
// it lists the attachment no more and another desk takes the row. The embedded engine the same.
TEST_F(FbServerTest, DetachRefusedForATransactionThisSideLetGoOfStillEndsTheAttachment) {
    orv::test::FbTestDatabase embedded;
    struct Case {
        const char* name;
        std::function<void(const QStringList&)> execute;
        std::function<std::unique_ptr<Attachment>()> attach;
    };
    const Case cases[] = {
        {"server", [this](const QStringList& sql) { serverDb().execute(sql); },
         [this] { return serverDb().attach(); }},
        {"embedded", [&embedded](const QStringList& sql) { embedded.execute(sql); },
         [&embedded] { return embedded.attach(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.execute({"create table tbOrphan_ (id integer not null primary key, n integer)",
                   "insert into tbOrphan_ values (1, 0)"});
        auto other = c.attach();
        auto desk = c.attach();
        const qint64 deskId = attachmentNumber(*desk);
        ASSERT_GT(deskId, 0);
        // The transaction, as the server holds it after a rollback that failed: this side keeps no
        // handle the detach would roll back first.
        ISC_STATUS_ARRAY status;
        isc_tr_handle orphan = 0;
        ASSERT_EQ(isc_start_transaction(status, &orphan, 1, desk->handle(), 0, nullptr), 0);
        ASSERT_EQ(isc_dsql_execute_immediate(status, desk->handle(), &orphan, 0,
                                             "update tbOrphan_ set n = n + 1 where id = 1", 3, nullptr),
                  0);

        const QString detached = failureOf([&] { desk->disconnect(); });
        // Nothing of the desk's is left on the server: the detach did what it was asked.
        EXPECT_TRUE(detached.isEmpty()) << detached.toStdString();
        EXPECT_FALSE(desk->connected());
        EXPECT_TRUE(serverLetGoOf(*other, deskId));
        const QString taken = otherDeskTakes(*other, "update tbOrphan_ set n = 10 where id = 1",
                                             {"read_committed", "rec_version", "wait", "lock_timeout=10"});
        EXPECT_TRUE(taken.isEmpty()) << taken.toStdString();
        // The desk connects anew and works.
        desk->connect();
        EXPECT_GT(attachmentNumber(*desk), deskId);
    }
}

// A rollback refused during a long call is carried out when the call ends, as a call of its own under
// the attachment's bound from its own start: sharing the bound of the call it follows, nearly used up
// after a slow call, it would be cut off at that call's deadline and the connection taken for lost (its
// transaction left to the server until it noticed). Here the call waits for another desk's row lock most
// of its bound, and the rollback's answer (held on the network between desk and server) arrives after
// that call's deadline but well within a bound of its own: the rollback is done, the connection goes on.
TEST_F(FbServerTest, RollbackCarriedOutAfterASlowCallHasABoundOfItsOwn) {
    serverDb().execute({"create table tbLate_ (id integer not null primary key, n integer)",
                        "insert into tbLate_ values (1, 0)", "insert into tbLate_ values (2, 0)"});
    const auto bound = std::chrono::milliseconds(10000);
    auto other = serverDb().attach();
    orv::test::AnswerProxy network;
    ASSERT_GT(network.port(), 0);
    Attachment desk;
    connectThrough(serverDb(), network, desk);
    desk.setAnswerBound(bound, std::chrono::milliseconds(1000));
    auto edit = std::make_unique<Transaction>(&desk);
    Statement(*edit, "update tbLate_ set n = n + 1 where id = 1").execute();
    const qint64 editId = transactionNumber(*edit);
    ASSERT_GT(editId, 0);

    // The rollback's answer is held until the slow call's deadline has passed (2 s after it on the clock,
    // or at once when the answer watch cut the rollback off there), 2 s before the rollback's own.
    const auto callStart = std::chrono::steady_clock::now();
    std::atomic<bool> cutOff = false;
    setAnswerWatchProbe([&cutOff](AnswerWatchMoment moment) {
        if (moment == AnswerWatchMoment::AfterRaise)
            cutOff = true;
    });
    std::thread releaser;
    setCatchUpRollbackProbe([&](Attachment&) {
        network.holdAnswers();
        releaser = std::thread([&] {
            const auto releaseAt = callStart + bound + std::chrono::milliseconds(2000);
            while (!cutOff && std::chrono::steady_clock::now() < releaseAt)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            network.release();
        });
    });
    auto holder = serverDb().attach();
    Transaction hold(holder.get());
    Statement(hold, "update tbLate_ set n = n + 1 where id = 2").execute();
    // The window: asks for the rollback at once (refused, the call waits), lets the other desk go when the
    // call has used most of its bound.
    struct Window : AnswerWaitWindow {
        std::function<void(std::chrono::milliseconds)> step;
        bool waiting(std::chrono::milliseconds waited) override {
            step(waited);
            return true;
        }
    };
    QString refusal = QStringLiteral("(not asked)");
    bool rollbackAsked = false;
    auto step = [&](std::chrono::milliseconds waited) {
        if (!rollbackAsked) {
            rollbackAsked = true;
            refusal = failureOf([&] { edit->rollback(); });
        }
        if (waited > bound - std::chrono::milliseconds(4000) && hold.active())
            hold.rollback();
    };
    desk.setAnswerWait([&step] {
        auto w = std::make_unique<Window>();
        w->step = step;
        return w;
    });
    Transaction work(&desk, {"read_committed", "rec_version", "wait"});
    const QString waited = failureOf([&] {
        Statement(work, "update tbLate_ set n = n + 1 where id = 2").execute();
        work.commit();
    });
    desk.setAnswerWait({});
    setCatchUpRollbackProbe({});
    if (releaser.joinable())
        releaser.join();
    setAnswerWatchProbe({});
    EXPECT_TRUE(waited.isEmpty()) << waited.toStdString();
    EXPECT_TRUE(refusal.contains(QStringLiteral("abgebrochen"))) << refusal.toStdString();
    EXPECT_FALSE(cutOff);
    EXPECT_FALSE(desk.lost());
    EXPECT_EQ(serverTransactions(*other, editId), 0);
    const QString taken = otherDeskTakes(*other, "update tbLate_ set n = 10 where id = 1");
    EXPECT_TRUE(taken.isEmpty()) << taken.toStdString();
}

// The wait window offers "Abbrechen" only where staff can give the call up: not while a commit, a
// rollback or a detach waits for the server's answer (giving those up does nothing), still while a
// statement waits. Each call here waits because the network between desk and server holds the answer
// until the window has been asked once.
TEST_F(FbServerTest, WaitWindowOffersAbbrechenOnlyWhereStaffCanGiveTheCallUp) {
    serverDb().execute({"create table tbOffer_ (n integer)"});
    struct Case {
        const char* name;
        std::function<void(Attachment&, Transaction&)> call;
        bool offered;
        bool inTransaction = true; // the detach waits alone, its transaction ended before
    };
    const Case cases[] = {
        {"a statement",
         [](Attachment&, Transaction& tr) { Statement(tr, "insert into tbOffer_ values (1)").execute(); },
         true},
        {"a commit", [](Attachment&, Transaction& tr) { tr.commit(); }, false},
        {"a rollback", [](Attachment&, Transaction& tr) { tr.rollback(); }, false},
        {"a detach", [](Attachment& db, Transaction&) { db.disconnect(); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orv::test::AnswerProxy network;
        ASSERT_GT(network.port(), 0);
        Attachment desk;
        connectThrough(serverDb(), network, desk);
        auto tr = std::make_unique<Transaction>(&desk);
        tr->start();
        if (!c.inTransaction)
            tr->rollback();
        struct Window : AnswerWaitWindow {
            orv::test::AnswerProxy* network;
            std::optional<bool>* offered;
            bool waiting(std::chrono::milliseconds) override {
                network->release();
                return true;
            }
            void offerCancel(bool o) override { *offered = o; }
        };
        std::optional<bool> offered;
        int made = 0;
        desk.setAnswerWait([&] {
            ++made;
            auto w = std::make_unique<Window>();
            w->network = &network;
            w->offered = &offered;
            return w;
        });
        network.holdAnswers();
        const QString failure = failureOf([&] { c.call(desk, *tr); });
        network.release();
        desk.setAnswerWait({});
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        EXPECT_EQ(made, 1);
        EXPECT_EQ(offered.value_or(true), c.offered);
        if (desk.connected()) {
            if (tr->active())
                tr->rollback();
            desk.disconnect();
        }
    }
}

// The window's events run while a connect waits for the server, and one of them changes the attachment's
// settings meanwhile (another database chosen, another login typed). What the connect reports is about
// the connect it made: a refused login names the login that was tried and the server asked, and texts
// go out in the character set the connection was made with (another would alter them on the way).
TEST_F(FbServerTest, SettingsChangedWhileAConnectWaitsDoNotCountForThatConnect) {
    struct Case {
        const char* name;
        const char* password; // nullptr: the right one
    };
    const Case cases[] = {
        {"login refused", "falsch"},
        {"connected", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orv::test::HaltedServer server;
        ASSERT_TRUE(server.known());
        Attachment db;
        serverDb().configure(db);
        if (c.password)
            db.setParamValue(QStringLiteral("password"), QString::fromLatin1(c.password));
        db.setAnswerBound(std::chrono::milliseconds(10000), std::chrono::milliseconds(1000));
        struct Window : AnswerWaitWindow {
            bool waiting(std::chrono::milliseconds) override {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
                return true;
            }
        };
        db.setAnswerWait([] { return std::make_unique<Window>(); });
        bool changed = false;
        QTimer::singleShot(500, [&] {
            db.setDatabaseName(QStringLiteral("anderer-rechner/3050:/daten/anders.fdb"));
            db.setParamValue(QStringLiteral("user_name"), QStringLiteral("ANDERER"));
            db.setParamValue(QStringLiteral("lc_ctype"), QStringLiteral("UTF8"));
            changed = true;
        });
        QTimer::singleShot(1000, [&] { server.resume(); });
        server.halt();
        const QString text = failureOf([&] { db.connect(); });
        server.resume();
        EXPECT_TRUE(changed);
        if (c.password) {
            EXPECT_FALSE(db.connected());
            EXPECT_TRUE(text.contains(QStringLiteral("\"SYSDBA\""))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("ANDERER"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("anderer-rechner"))) << text.toStdString();
        } else {
            EXPECT_TRUE(db.connected()) << text.toStdString();
            EXPECT_EQ(db.textEncoding(), TextEncoding::Win1252);
            db.disconnect();
        }
    }
}
