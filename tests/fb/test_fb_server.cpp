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
