// The database component against the isolated server: a server chosen in the settings stays TCP and is
// reached as "host/port:file"; a file the server lacks is reported, never created.
#include <gtest/gtest.h>

#include "db/eddmPatient.h"
#include "db/extdb.h"
#include "db/SchemaScripts.h"
#include "fb/ScriptRunner.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/ScopedConfigFolder.h"

#include <QTemporaryDir>

using namespace orv;
using namespace orv::test;

namespace extdbservertest {
namespace {

// Each test gets its own settings folder, message recorder and data folder, and a server database
// filled with the base schema. TExtDB is then built inside the test, after the settings it is to
// read have been written.
class ExtDBServer : public FbServerTest {
protected:
    void SetUp() override {
        FbServerTest::SetUp();
        // The default data folder is set through a static call and outlives the fixture, so the
        // earlier value is kept here and put back in TearDown.
        previous_ = TExtDB::setDefaultDataFolderForTesting(data_.path());
        auto db = serverDb().attach();
        fb::Transaction tr(db.get());
        fb::ScriptRunner runner(db.get(), &tr);
        runner.setScript(schema::baseSchemaScript());
        runner.setCommitMode(fb::ScriptRunner::CommitMode::PerSchemaStatement);
        ASSERT_TRUE(runner.execute()) << runner.lastError().message.toStdString();
        // With a commit per schema statement the transaction may already have ended when the
        // script is through, so it is committed only while still active.
        if (tr.active())
            tr.commit();
    }
    void TearDown() override {
        TExtDB::setDefaultDataFolderForTesting(previous_);
        FbServerTest::TearDown();
    }

    // The settings of a workstation whose server the user chose; the data module logs in with the
    // stored login.
    void storeServerSettings(const QString& file) {
        // Writes the whole set of keys a connect needs. A test that wants another login or
        // password overwrites single values afterwards, because a later call of this method would
        // replace them again.
        Registry reg;
        ASSERT_TRUE(reg.openKey(TExtDB::configKey(), true));
        reg.writeString("ServerName", FbTestServer::host() + "/" + QString::number(FbTestServer::port()));
        reg.writeInteger("Protocol", 0);
        reg.writeString("DBFile", file);
        reg.writeString("UNCDBFile", file);
        reg.writeString("DMUser", serverDb().user());
        reg.writeString("DMPassword", serverDb().password());
    }
    // Takes everything after the first colon: "host/3050:/data/a.fdb" gives "/data/a.fdb". Later
    // colons stay, so a file with a drive letter keeps it.
    QString serverFile() { return serverDb().databaseName().section(':', 1); }

    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    QTemporaryDir data_;
    QString previous_;
};

TEST_F(ExtDBServer, ChosenServerStaysTcpAndIsConnectedByHostPortAndFile) {
    storeServerSettings(serverFile());
    TExtDB db;
    EXPECT_EQ(db.GetibpProtocol(), TCP);
    EXPECT_EQ(db.GetasDBName(), serverDb().databaseName());
    db.SetbAktiv(true);
    // SetbAktiv reports failure through bAktiv and a message box rather than a return value, so
    // the box text is the explanation printed here.
    ASSERT_TRUE(db.bAktiv) << (boxes_.count() ? boxes_.last().text.toStdString() : std::string());
    EXPECT_FALSE(db.GetPKNotfall().isEmpty());
    EXPECT_GE(db.GetnDBDriveFreeDiscSpaceMB(), -2);
    db.SetbAktiv(false);
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(ExtDBServer, FileTheServerLacksIsAnErrorAndNothingIsCreated) {
    const QString missing = FbTestServer::dataFolder() + "/fehlt-extdb.fdb";
    storeServerSettings(missing);
    TExtDB db;
    db.SetbAktiv(true);
    EXPECT_FALSE(db.bAktiv);
    EXPECT_EQ(boxes_.count(), 1);
    // Looks at the data module's connection itself, since bAktiv alone would not show a connection
    // left open after the failed start.
    EXPECT_FALSE(db.GetdmPat()->ibdbZelkova.connected());
}

// A refused login tells staff which login it was, the setting that holds its password and the settings
// file, also where the setting is missing and the built-in default was sent.
TEST_F(ExtDBServer, RefusedLoginNamesTheLoginItsSettingAndTheFile) {
    // The password given here stays valid until the last case changes it. That case has to attach
    // with it first, so no earlier case may alter it.
    serverDb().createUser(QStringLiteral("ORVLOGIN"), QStringLiteral("richtig1"));
    const struct {
        const char* what;
        const char* password;   // nullptr: the setting is missing
        bool changedByTheLogin; // the login changed its own password on the server before
    } cases[] = {{"wrong password", "falsch", false},
                 {"setting missing", nullptr, false},
                 {"changed on the server by the login itself", "richtig1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.changedByTheLogin) {
            auto own = serverDb().attachAs(QStringLiteral("ORVLOGIN"), QStringLiteral("richtig1"));
            fb::Transaction tr(own.get());
            // After the commit the settings still say "richtig1" while the server expects
            // "anders1", so the stored password is refused although it was once right.
            fb::Statement(tr, QStringLiteral("alter current user set password 'anders1'")).execute();
            tr.commit();
        }
        // Each case has a settings folder of its own, so nothing written for one reaches the next.
        // The file path expected at the end of the loop is asked while this folder is in force.
        ScopedConfigFolder config;
        storeServerSettings(serverFile());
        {
            // Comes after storeServerSettings, which has just written the server's own user and
            // password; in the other order these values would be lost.
            Registry reg;
            ASSERT_TRUE(reg.openKey(TExtDB::configKey(), true));
            reg.writeString("DMUser", QStringLiteral("ORVLOGIN"));
            if (c.password)
                reg.writeString("DMPassword", QString::fromLatin1(c.password));
            else
                reg.deleteValue("DMPassword");
        }
        // The recorder belongs to the fixture and keeps its boxes over all cases. Comparing with
        // the count from before makes sure that last() is a message of this case.
        const int before = boxes_.count();
        TExtDB db;
        db.SetbAktiv(true);
        EXPECT_FALSE(db.bAktiv);
        ASSERT_GT(boxes_.count(), before);
        const QString text = boxes_.last().text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("Die Anmeldung an der Datenbank wurde abgelehnt")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\"ORVLOGIN\""))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\"DMPassword\""))) << text.toStdString();
        // The same sentence is expected in all three cases, whether the stored password was wrong,
        // absent or outdated.
        EXPECT_TRUE(
            text.contains(QStringLiteral("ist nicht das Passwort, das auf dem Datenbank-Server für dieses "
                                         "Login gilt; es kann dort geändert worden sein")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Administrator"))) << text.toStdString();
        EXPECT_TRUE(
            text.contains(QStringLiteral("\"%1/%2\"")
                              .arg(Registry::configFolder(), Registry::rootFileName(RegRoot::LocalMachine))))
            << text.toStdString();
    }
}

} // namespace

} // namespace extdbservertest
