// The destination connection against the isolated server: the connect with its progress window, and a
// refused login that shows no password.
#include "db/eddmPatient.h"
#include "db/eddmUpdate.h"
#include "db/SchemaScripts.h"
#include "fb/ScriptRunner.h"
#include "fb/Transaction.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "tests/db/DataModuleTestSupport.h"
#include "tests/db/UpdateTestSupport.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/ScopedConfigFolder.h"
#include "training/edcLastprofil.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <algorithm>

using namespace orv;
using namespace orv::test;

namespace destdbservertest {
namespace {

using DestDBOnServer = FbServerTest;

// The base schema alone, as an earlier release's creation tool left a new database: no update step has run.
void giveBaseSchema(FbServerDatabase& db) {
    auto a = db.attach();
    fb::Transaction tr(a.get());
    fb::ScriptRunner runner(a.get(), &tr);
    runner.setScript(schema::baseSchemaScript());
    runner.setCommitMode(fb::ScriptRunner::CommitMode::PerSchemaStatement);
    ASSERT_TRUE(runner.execute()) << runner.lastError().message.toStdString();
    if (tr.active())
        tr.commit();
}

// The marks the update leaves in a database it brought up to date.
void markCurrent(FbServerDatabase& db) {
    QStringList statements;
    for (const TdmUpdate::StepMark& m : TdmUpdate::stepMarks()) {
        statements << QStringLiteral(
                          "insert into TBSYSTEM_ (VCKEY1_, VCKEY2_, VCKEY3_, VCKEY4_, VCKEY5_, NINHALT_) "
                          "values ('%1', '%2', '%3', '*', '*', 1)")
                          .arg(m.kind, m.label, m.date);
    }
    db.execute(statements);
}

TEST_F(DestDBOnServer, ConnectWithProgressAndARefusedLogin) {
    giveBaseSchema(serverDb());
    if (HasFatalFailure())
        return;
    markCurrent(serverDb());
    ScopedConfigFolder config;
    RecordingMessageService boxes;
    RecordingConnectWindows windows;
    FakeOwner owner;
    owner.miniMerge = true;
    owner.varlo = true;
    TdmPat dm(&owner);
    ASSERT_TRUE(dm.ConnectDestDB(serverDb().databaseName(), serverDb().user(), serverDb().password(), true))
        << (boxes.count() ? boxes.last().text.toStdString() : std::string());
    EXPECT_TRUE(dm.ibdbDestZelkova.connected());
    EXPECT_FALSE(dm.ibdbZelkova.connected());
    ASSERT_EQ(windows.windows().size(), 1u);
    const auto& w = *windows.windows().front();
    EXPECT_TRUE(w.varlo);
    EXPECT_TRUE(w.shown);
    EXPECT_TRUE(w.hidden);
    EXPECT_EQ(w.progress, (std::vector<int>{30, 70, 100}));
    dm.DisconnectDestDB();
    EXPECT_FALSE(dm.ibdbDestZelkova.connected());

    // Without progress no window; a wrong password is refused by the server and shown without itself.
    EXPECT_FALSE(
        dm.ConnectDestDB(serverDb().databaseName(), serverDb().user(), QStringLiteral("Falsch4711"), false));
    EXPECT_FALSE(dm.ibdbDestZelkova.connected());
    EXPECT_EQ(windows.windows().size(), 1u);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_FALSE(boxes.last().text.contains(QStringLiteral("Falsch4711")));
    EXPECT_TRUE(dm.ConnectDestDB(serverDb().databaseName(), serverDb().user(), serverDb().password(), false));
}

// A destination made by the server tool and never opened: without the maintenance password the copy is
// refused before anything is written, in German, saying what to do; a workstation that holds it brings the
// destination up to date first, in the connect window, and connects.
TEST_F(DestDBOnServer, DestinationWhoseSchemaIsBehindIsUpdatedFirstOrRefused) {
    giveBaseSchema(serverDb());
    if (HasFatalFailure())
        return;
    ScopedConfigFolder config;
    RecordingMessageService boxes;
    RecordingConnectWindows windows;
    ScriptedDBAktDialogs dialogs;
    RegisterLastProfilForUpdate();
    const QString password = QStringLiteral("d") + QUuid::createUuid().toString(QUuid::Id128).left(11);
    serverDb().createUser(QStringLiteral("EKG"), password);
    serverDb().createUser(QStringLiteral("MASTERQUILL"), password);
    FakeOwner owner;
    owner.miniMerge = true;
    TdmPat dm(&owner);
    DatabaseMarks marks(serverDb().databaseName(), {QStringLiteral("EKG"), password, QString()});

    EXPECT_FALSE(dm.ConnectDestDB(serverDb().databaseName(), QStringLiteral("EKG"), password, true));
    EXPECT_FALSE(dm.ibdbDestZelkova.connected());
    ASSERT_EQ(boxes.count(), 1);
    const QString text = boxes.last().text;
    EXPECT_TRUE(text.contains(QLatin1String("Die Ziel-Datenbank")) &&
                text.contains(QLatin1String("nichts")) &&
                text.contains(QLatin1String("Arbeitsplatz des Administrators")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("Dynamic SQL"))) << text.toStdString();
    EXPECT_FALSE(marks.schemaCurrent());

    {
        Registry reg;
        ASSERT_TRUE(reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB"), true));
        reg.writeString(QStringLiteral("UpdatePassword"), password);
    }
    boxes.clear();
    ASSERT_TRUE(dm.ConnectDestDB(serverDb().databaseName(), QStringLiteral("EKG"), password, true))
        << boxes.last().text.toStdString();
    EXPECT_EQ(boxes.count(), 0) << boxes.last().text.toStdString();
    EXPECT_TRUE(dm.ibdbDestZelkova.connected());
    EXPECT_TRUE(marks.schemaCurrent());
    EXPECT_EQ(dialogs.shown, 0) << "no other workstation was attached";
    // The update ran in the connect window.
    ASSERT_EQ(windows.windows().size(), 2u);
    const std::vector<int>& bar = windows.windows().back()->progress;
    EXPECT_NE(std::find(bar.begin(), bar.end(), 90), bar.end());
    EXPECT_EQ(bar.back(), 100);
    dm.DisconnectDestDB();
}

} // namespace

} // namespace destdbservertest
