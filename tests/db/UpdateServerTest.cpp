// The exclusive-access check on the isolated server: another workstation (a second process under
// another login) stays attached until the user has it closed.
#include "db/eddmUpdate.h"
#include "db/SchemaScripts.h"
#include "fb/ScriptRunner.h"
#include "fb/Statement.h"
#include "fb/StatementCache.h"
#include "fb/Transaction.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "tests/db/UpdateTestSupport.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/ScopedConfigFolder.h"
#include "training/edcLastprofil.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QUuid>

#include <algorithm>

namespace orv::test::updateservertest {
namespace {

QStringList params(const QString& user, const QString& password) {
    return {QStringLiteral("user_name=") + user, QStringLiteral("password=") + password,
            QStringLiteral("lc_ctype=WIN1252")};
}

// isql as the other workstation: attached while it runs, detached by "quit".
class OtherWorkstation {
public:
    OtherWorkstation(const QString& databaseName, const QString& user, const QString& password) {
        process_.setProgram(QStringLiteral("isql-fb"));
        process_.setArguments({QStringLiteral("-q")});
        process_.start();
        process_.waitForStarted();
        // The password travels on the standard input, never on a command line.
        process_.write(QStringLiteral("connect '%1' user '%2' password '%3';\nselect 1 from rdb$database;\n")
                           .arg(databaseName, user, password)
                           .toUtf8());
        process_.waitForBytesWritten();
    }
    ~OtherWorkstation() { quit(); }
    void quit() {
        if (process_.state() == QProcess::NotRunning) {
            return;
        }
        process_.write("quit;\n");
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }

private:
    QProcess process_;
};

int attachmentsOf(const QString& databaseName, const QString& user) {
    return queryValue(databaseName, params(QStringLiteral("SYSDBA"), FbTestServer::password()),
                      QStringLiteral("select count(*) from mon$attachments where mon$user = '%1'").arg(user))
        .toInt();
}

// A server database with the base schema, the maintenance login (its password in this workstation's
// settings, RDB$ADMIN so that it sees every attachment) and the workstation login TALVOR.
class UpdateOnServerRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!FbTestServer::reachable()) {
            FAIL() << FbTestServer::notRunningMessage().toStdString();
        }
        RegisterLastProfilForUpdate();
        server.createUser(QStringLiteral("MASTERQUILL"), password);
        server.createUser(QStringLiteral("TALVOR"), password);
        {
            auto db = server.attach();
            fb::Transaction tr(db.get());
            fb::ScriptRunner runner(db.get(), &tr);
            runner.setScript(schema::baseSchemaScript());
            runner.setCommitMode(fb::ScriptRunner::CommitMode::PerSchemaStatement);
            ASSERT_TRUE(runner.execute()) << runner.lastError().message.toStdString();
            tr.commit();
        }
        server.execute({QStringLiteral("grant RDB$ADMIN to MASTERQUILL")});
        Registry reg;
        ASSERT_TRUE(reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB"), true));
        reg.writeString(QStringLiteral("UpdatePassword"), password);
    }

    bool run() {
        TdmUpdate update(&marks);
        update.ibdbMDUpdate.setDatabaseName(server.databaseName());
        return update.UpdateDatenbank(nullptr);
    }
    int markCount() {
        int n = 0;
        for (const TdmUpdate::StepMark& m : TdmUpdate::stepMarks()) {
            n += marks.GetSysParInt(m.kind, m.label, m.date, QStringLiteral("*"), QStringLiteral("*"), 0);
        }
        return n;
    }

    ScopedConfigFolder config;
    RecordingMessageService boxes;
    ScriptedDBAktDialogs dialogs;
    FbServerDatabase server;
    const QString password = QUuid::createUuid().toString(QUuid::Id128).left(12);
    TableMarks marks{server.databaseName(), params(QStringLiteral("SYSDBA"), FbTestServer::password())};
};

TEST_F(UpdateOnServerRun, OtherWorkstationMakesTheDialogAppearAndRetryAfterItLeftRunsTheUpdate) {
    OtherWorkstation other(server.databaseName(), QStringLiteral("TALVOR"), password);
    QElapsedTimer waited;
    waited.start();
    while (attachmentsOf(server.databaseName(), QStringLiteral("TALVOR")) == 0 && waited.elapsed() < 15000) {
        QThread::msleep(100);
    }
    ASSERT_EQ(attachmentsOf(server.databaseName(), QStringLiteral("TALVOR")), 1);

    // Going on without the update leaves everything as it was.
    dialogs.answers = {DBAktDialog::ResultContinue};
    EXPECT_FALSE(run());
    EXPECT_EQ(dialogs.shown, 1);
    EXPECT_EQ(markCount(), 0);

    // The user closes the other program, then retries.
    dialogs.shown = 0;
    dialogs.answers = {DBAktDialog::ResultRetry};
    dialogs.onShow = [&](int) { other.quit(); };
    EXPECT_TRUE(run());
    EXPECT_EQ(dialogs.shown, 1);
    EXPECT_EQ(markCount(), 27);
    EXPECT_EQ(boxes.count(), 0) << (boxes.count() ? boxes.last().text.toStdString() : std::string());
}

// The step that drops and re-creates the examination list's procedure, due while another workstation
// that has run the procedure stays attached: the exclusive-access dialog comes first; going on without
// the update leaves the step unmarked and the procedure as it was, and a retry once the other workstation
// has left completes it: the procedure is then the step's own, whatever body it had before.
TEST_F(UpdateOnServerRun, ReCreatingTheExaminationListProcedureWaitsUntilNoOtherWorkstationIsAttached) {
    ASSERT_TRUE(run());
    ASSERT_EQ(markCount(), 27);
    // The step and its parts unmarked, as in a database of an earlier release; the procedure with a
    // body of its own and a comment, which a re-created procedure has neither of.
    const QString skript = schema::updateScript(QStringLiteral("ibsVers11UpdateSpGetUTrList"));
    const qsizetype anfang = skript.indexOf(QLatin1String("CREATE PROCEDURE"));
    const qsizetype rumpf = skript.indexOf(QLatin1String("\nAS\n"), anfang);
    ASSERT_GT(anfang, 0);
    ASSERT_GT(rumpf, anfang);
    server.execute({QStringLiteral("delete from TBSYSTEM_ where VCKEY1_ = 'Strukturupdate' and VCKEY2_ = "
                                   "'Version 1.11 SpGetUTrList'"),
                    QStringLiteral("CREATE OR ALTER") + skript.mid(anfang + 6, rumpf - anfang - 6) +
                        QStringLiteral(" AS BEGIN VCTEXTKURZ_ = 'gepflanzt'; SUSPEND; END"),
                    QStringLiteral("comment on procedure SPGETUTRLIST_ is 'vorher'")});
    ASSERT_EQ(markCount(), 26);
    const auto prozedur = [&] {
        return queryValue(
                   server.databaseName(), params(QStringLiteral("SYSDBA"), FbTestServer::password()),
                   QStringLiteral("select trim(iif(RDB$PROCEDURE_SOURCE containing 'gepflanzt', 'gepflanzt', "
                                  "iif(RDB$PROCEDURE_SOURCE containing 'TBURTABEF_', 'neu', 'anders'))) "
                                  "|| '/' || coalesce(RDB$DESCRIPTION, '-') from RDB$PROCEDURES where "
                                  "RDB$PROCEDURE_NAME = 'SPGETUTRLIST_'"))
            .toString()
            .toStdString();
    };
    ASSERT_EQ(prozedur(), "gepflanzt/vorher");
    // A workstation's own login, which the step grants the procedure.
    server.createUser(QStringLiteral("EKG"), password);
    auto other = server.attachAs(QStringLiteral("EKG"), password);
    ASSERT_TRUE(runExaminationListProcedure(*other));

    dialogs.answers = {DBAktDialog::ResultContinue};
    EXPECT_FALSE(run());
    EXPECT_EQ(dialogs.shown, 1);
    EXPECT_EQ(boxes.count(), 0) << (boxes.count() ? boxes.last().text.toStdString() : std::string());
    EXPECT_EQ(markCount(), 26);
    EXPECT_EQ(prozedur(), "gepflanzt/vorher");

    dialogs.shown = 0;
    dialogs.answers = {DBAktDialog::ResultRetry};
    dialogs.onShow = [&](int) { other->disconnect(); };
    EXPECT_TRUE(run());
    EXPECT_EQ(dialogs.shown, 1);
    EXPECT_EQ(boxes.count(), 0) << (boxes.count() ? boxes.last().text.toStdString() : std::string());
    EXPECT_EQ(markCount(), 27);
    EXPECT_EQ(prozedur(), "neu/-");
}

// The same step when the other workstation attaches and runs the procedure just after the check found
// none: the server refuses the re-creation too, which staff meet as the check's finding (the
// exclusive-access dialog, no box with the engine's code); going on without the update leaves the
// procedure and the step's mark as they were.
TEST_F(UpdateOnServerRun, AWorkstationAttachingAfterTheExclusiveCheckMeetsTheSameDialogAndNoBox) {
    ASSERT_TRUE(run());
    server.execute({QStringLiteral("delete from TBSYSTEM_ where VCKEY1_ = 'Strukturupdate' and VCKEY2_ = "
                                   "'Version 1.11 SpGetUTrList'"),
                    QStringLiteral("comment on procedure SPGETUTRLIST_ is 'vorher'")});
    ASSERT_EQ(markCount(), 26);
    server.createUser(QStringLiteral("EKG"), password);
    std::unique_ptr<fb::Attachment> other;
    TdmUpdate::setAfterExclusiveCheckForTesting([&] {
        if (other)
            return;
        other = server.attachAs(QStringLiteral("EKG"), password);
        runExaminationListProcedure(*other);
    });
    const auto ohneHaken = qScopeGuard([] { TdmUpdate::setAfterExclusiveCheckForTesting(nullptr); });
    dialogs.answers = {DBAktDialog::ResultContinue};
    EXPECT_FALSE(run());
    EXPECT_EQ(boxes.count(), 0) << (boxes.count() ? boxes.last().text.toStdString() : std::string());
    const std::string kommentar =
        queryValue(server.databaseName(), params(QStringLiteral("SYSDBA"), FbTestServer::password()),
                   QStringLiteral("select coalesce(RDB$DESCRIPTION, 'neu') from RDB$PROCEDURES where "
                                  "RDB$PROCEDURE_NAME = 'SPGETUTRLIST_'"))
            .toString()
            .toStdString();
    EXPECT_EQ(markCount(), 26);
    EXPECT_EQ(kommentar, "vorher");
    EXPECT_EQ(dialogs.shown, 1);
}

} // namespace
// An administrator's workstation connected to a database that a workstation's login owns (as every
// database made by an earlier release's tool) is told so, in German, with the way out; a database of
// SYSDBA, and any workstation without the maintenance password, show nothing.
TEST(UpdateOnServer, AdministratorsWorkstationIsToldWhenALoginOfTheSuiteOwnsTheDatabase) {
    if (!FbTestServer::reachable()) {
        FAIL() << FbTestServer::notRunningMessage().toStdString();
    }
    FbServerDatabase server;
    const QString password = QUuid::createUuid().toString(QUuid::Id128).left(12);
    server.createUser(QStringLiteral("MASTERQUILL"), password);
    server.createUser(QStringLiteral("EKG"), password);
    server.execute({QStringLiteral("grant create database to user EKG")});
    const QString ekgsName = server.databaseName() + QStringLiteral(".ekg.fdb");
    {
        fb::Attachment ekgs;
        ekgs.setDatabaseName(ekgsName);
        ekgs.setParams(params(QStringLiteral("EKG"), password));
        ekgs.createDatabase();
        ekgs.disconnect();
    }
    server.execute({QStringLiteral("revoke create database from user EKG")});
    const struct {
        QString database;
        bool maintenancePassword;
        const char* box; // empty: none
    } cases[] = {
        {ekgsName, true, "Die Datenbank gehört dem Benutzer EKG, einer Anmeldung der Arbeitsplätze"},
        {ekgsName, false, ""},
        {server.databaseName(), true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.database.toStdString() + (c.maintenancePassword ? " with" : " without"));
        ScopedConfigFolder config;
        RecordingMessageService boxes;
        if (c.maintenancePassword) {
            Registry reg;
            ASSERT_TRUE(reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB"), true));
            reg.writeString(QStringLiteral("UpdatePassword"), password);
        }
        TdmUpdate update(nullptr);
        update.ibdbMDUpdate.setDatabaseName(c.database);
        EXPECT_EQ(update.WarnIfOwnedBySuiteLogin(), *c.box != 0);
        ASSERT_EQ(boxes.count(), *c.box ? 1 : 0);
        if (*c.box) {
            EXPECT_TRUE(boxes.last().text.startsWith(QString::fromUtf8(c.box)))
                << boxes.last().text.toStdString();
            EXPECT_TRUE(boxes.last().text.contains(QLatin1String("upgrade-server-database")));
        }
    }
    fb::Attachment drop;
    drop.setDatabaseName(ekgsName);
    drop.setParams(params(QStringLiteral("SYSDBA"), FbTestServer::password()));
    drop.connect();
    drop.dropDatabase();
}

} // namespace orv::test::updateservertest
