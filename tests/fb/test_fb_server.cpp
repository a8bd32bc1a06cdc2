#include "fb/DatabaseInfo.h"
#include "fb/EventListener.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "tests/support/FbTestDatabase.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

using namespace orv::fb;
using orv::test::FbServerTest;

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
