#include "db/edcuserlist.h"
#include "db/eddmUpdate.h"
#include "db/SchemaScripts.h"
#include "fb/DatabaseInfo.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/StatementCache.h"
#include "fb/Transaction.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/db/UpdateTestSupport.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/ScopedConfigFolder.h"
#include "training/edcLastprofil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <memory>
#include <utility>

namespace orv::test::updatetest {
namespace {

QStringList loginParams(const QString& user) {
    return {QStringLiteral("user_name=") + user, QStringLiteral("lc_ctype=WIN1252")};
}

QString boxTexts(const RecordingMessageService& boxes) {
    QStringList texts;
    for (const auto& box : boxes.boxes()) {
        texts.append(box.caption + QStringLiteral(": ") + box.text);
    }
    return texts.join(QStringLiteral("\n---\n"));
}

// Embedded databases made once per test run and copied for each test: the base schema alone, and the
// same after a complete first update.
class DatabaseFiles {
public:
    static QString base() {
        return templateDatabase(QStringLiteral("update-base"), schemaScriptsKey(), [](const QString& path) {
            fb::Attachment db;
            db.setDatabaseName(path);
            db.setParams(loginParams(QStringLiteral("EKG")));
            schema::createBaseDatabase(db);
            db.disconnect();
        });
    }
    static QString updated() {
        return templateDatabase(QStringLiteral("update-updated"), schemaScriptsKey(),
                                [](const QString& path) {
                                    copyTemplateDatabase(base(), path);
                                    ScopedConfigFolder config;
                                    RecordingMessageService boxes;
                                    TableMarks marks(path, loginParams(QStringLiteral("EKG")));
                                    TdmUpdate update(&marks);
                                    update.ibdbMDUpdate.setDatabaseName(path);
                                    if (!update.UpdateDatenbank(nullptr)) {
                                        throw std::runtime_error("the update of the template failed: " +
                                                                 boxTexts(boxes).toStdString());
                                    }
                                });
    }
};

class UpdateRun : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterLastProfilForUpdate();
        previousExit_ = setProcessExitHandler([this](int code) { exitCodes.append(code); });
    }
    void TearDown() override { setProcessExitHandler(previousExit_); }

    // A copy of the base schema (fresh = true) or of a completely updated database.
    void useDatabase(bool fresh) {
        dbName = dir_.filePath(QStringLiteral("zelkova.cdb"));
        QFile::remove(dbName);
        ASSERT_NO_THROW(
            copyTemplateDatabase(fresh ? DatabaseFiles::base() : DatabaseFiles::updated(), dbName));
        marks = std::make_unique<TableMarks>(dbName, loginParams(QStringLiteral("EKG")));
    }

    std::unique_ptr<TdmUpdate> makeUpdate() {
        auto update = std::make_unique<TdmUpdate>(marks.get());
        update->ibdbMDUpdate.setDatabaseName(dbName);
        return update;
    }

    bool runUpdate(ConnectWindow* window = nullptr) { return makeUpdate()->UpdateDatenbank(window); }

    QStringList missingMarks() {
        QStringList missing;
        for (const TdmUpdate::StepMark& m : TdmUpdate::stepMarks()) {
            if (marks->GetSysParInt(m.kind, m.label, m.date, QStringLiteral("*"), QStringLiteral("*"), 0) !=
                1) {
                missing.append(m.kind + QLatin1Char('/') + m.label);
            }
        }
        return missing;
    }

    // The step that re-creates the examination list's procedure made to run again, the procedure
    // described "vorher"; the maintenance login sees every attachment.
    void procedureStepAgain() {
        useDatabase(false);
        execute({QStringLiteral("grant RDB$ADMIN to MASTERQUILL"),
                 QStringLiteral("delete from TBSYSTEM_ where VCKEY1_ = 'Strukturupdate' and VCKEY2_ = "
                                "'Version 1.11 SpGetUTrList'"),
                 QStringLiteral("comment on procedure SPGETUTRLIST_ is 'vorher'")});
    }
    // What the update's own connection holds in a transaction of its own, taken at its first connect
    // after the exclusive-access check found nobody else: `sql` run in a transaction of `params`.
    struct OwnHold {
        std::unique_ptr<fb::Transaction> tr;
        std::unique_ptr<fb::Statement> st;
    };
    // Installs the hooks that take it; the returned guard removes them.
    auto holdAfterTheCheck(OwnHold& hold, QStringList params, QString sql) {
        auto take = std::make_shared<bool>(false);
        TdmUpdate::setAfterExclusiveCheckForTesting([take] { *take = true; });
        TdmUpdate::setAfterMaintenanceConnectForTesting(
            [take, &hold, params = std::move(params), sql = std::move(sql)](fb::Attachment& wartung) {
                if (!std::exchange(*take, false))
                    return;
                hold.tr = std::make_unique<fb::Transaction>(&wartung, params);
                hold.tr->start();
                hold.st = std::make_unique<fb::Statement>(*hold.tr, sql);
                hold.st->execute();
            });
        return qScopeGuard([] {
            TdmUpdate::setAfterExclusiveCheckForTesting(nullptr);
            TdmUpdate::setAfterMaintenanceConnectForTesting(nullptr);
        });
    }

    QVariant value(const QString& sql) { return queryValue(dbName, loginParams(QStringLiteral("EKG")), sql); }
    // The comment on the examination list's procedure; "neu" where it has none, as after its re-creation.
    QString listProcedureComment() {
        return value(QStringLiteral("select coalesce(RDB$DESCRIPTION, 'neu') from RDB$PROCEDURES where "
                                    "RDB$PROCEDURE_NAME = 'SPGETUTRLIST_'"))
            .toString();
    }
    // Another workstation's attachment to this test's database as EKG, not yet connected.
    void configureOtherWorkstation(fb::Attachment& other) const {
        other.setDatabaseName(dbName);
        other.setParams(loginParams(QStringLiteral("EKG")));
    }
    void execute(const QStringList& statements) {
        executeAs(dbName, loginParams(QStringLiteral("EKG")), statements);
    }

    // What a second run must leave alone: the schema objects and the rows of the tables the update writes.
    QString databaseState() {
        return value(QStringLiteral(
                         "select (select count(*) from rdb$relation_fields) || '/' || (select count(*) from "
                         "rdb$triggers) || '/' || (select count(*) from rdb$procedures) || '/' || (select "
                         "count(*) from rdb$relation_constraints) || '/' || (select count(*) from "
                         "rdb$user_privileges) || '/' || (select count(*) from TBSTRINGSINT_) || '/' || "
                         "(select "
                         "count(*) from TBLASTPROFIL_) || '/' || (select count(*) from TBSYSTEM_) from "
                         "rdb$database"))
            .toString();
    }

    ScopedConfigFolder config;
    RecordingMessageService boxes;
    ScriptedDBAktDialogs dialogs;
    QList<int> exitCodes;
    QString dbName;
    std::unique_ptr<TableMarks> marks;

private:
    QTemporaryDir dir_{testDatabaseRoot() + QStringLiteral("/db-XXXXXX")};
    ProcessExitHandler previousExit_;
};

QStringList expectedProgressOfAFullRun() {
    QStringList events;
    for (int n = 1; n <= 37; ++n) {
        events << QStringLiteral("T:Aktualisierung der Datenbankstruktur Schritt %1").arg(n)
               << QStringLiteral("P:%1").arg(18 + 2 * n);
    }
    for (int bar : {93, 96, 98, 99}) {
        events << QStringLiteral("T:Aktualisierung der Texte") << QStringLiteral("P:%1").arg(bar);
    }
    events << QStringLiteral("P:99");
    return events;
}

TEST_F(UpdateRun, FirstConnectOnNewDatabaseMarksEveryStepWithTheProgressSequenceAndNoBox) {
    useDatabase(true);
    RecordingConnectWindow window;
    EXPECT_TRUE(runUpdate(&window));
    EXPECT_EQ(boxes.count(), 0) << boxTexts(boxes).toStdString();
    EXPECT_EQ(missingMarks(), QStringList());
    EXPECT_EQ(TdmUpdate::stepMarks().size(), 27);
    EXPECT_EQ(window.events, expectedProgressOfAFullRun());
    EXPECT_EQ(dialogs.shown, 0);

    // The load-profile step filled the set up to twenty stage profiles.
    EXPECT_EQ(value(QStringLiteral("select count(*) from TBLASTPROFIL_")).toInt(), 20);
    EXPECT_EQ(value(QStringLiteral("select VCKUERZEL_ || '|' || VCBESCHREIBUNG_ || '|' || NTYP_ || '|' || "
                                   "VCBELASTUNGSFORM_ from TBLASTPROFIL_ where NNUMMER_ = 7"))
                  .toString(),
              QStringLiteral("Programm 7|Beschreibung Programm 7|1|BFSTUFE"));
    // The clean-up setting is written back with its default.
    Registry reg;
    ASSERT_TRUE(reg.openKeyReadOnly(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB")));
    EXPECT_TRUE(reg.readBool(QStringLiteral("bCleanUpLZEKG")));
}

TEST_F(UpdateRun, SecondConnectWithoutChangeLogSettingChangesNothingAndOnlyFinishesTheBar) {
    useDatabase(false);
    const QString before = databaseState();
    RecordingConnectWindow window;
    auto update = makeUpdate();
    // A maintenance connection would fail here; nothing may need one.
    update->ibdbMDUpdate.setDatabaseName(dbName + QStringLiteral(".missing"));
    EXPECT_TRUE(update->UpdateDatenbank(&window));
    EXPECT_TRUE(update->SetLogEventTrigger());
    EXPECT_EQ(window.events, QStringList{QStringLiteral("P:99")});
    EXPECT_EQ(marks->writes, 0);
    EXPECT_EQ(marks->reads, 27);
    EXPECT_EQ(boxes.count(), 0) << boxTexts(boxes).toStdString();
    EXPECT_EQ(databaseState(), before);
    EXPECT_EQ(value(QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME starting with "
                                   "'IBE$LOG'"))
                  .toInt(),
              0);
    Registry reg;
    ASSERT_TRUE(reg.openKeyReadOnly(QStringLiteral("\\Software\\Orvelle\\Moltra\\Einstellungen")));
    EXPECT_TRUE(reg.valueExists(QStringLiteral("LogEventMetaDaten")));
    EXPECT_FALSE(reg.readBool(QStringLiteral("LogEventMetaDaten")));
    EXPECT_FALSE(reg.readBool(QStringLiteral("LogEventActive")));
}

TEST_F(UpdateRun, StructureWhoseMarksGotLostEndsFullyMarkedWithoutBox) {
    useDatabase(false);
    // Clinical data written since the first update: the initialising follow-up scripts of probed steps
    // (here the one that clears every patient's referrer) must not run again.
    execute({QStringLiteral("insert into TBPATIENT_ (VCNAME_, VCZUWEISERSUR_) values ('Muster', 'ZW1')"),
             QStringLiteral("delete from TBSYSTEM_ where VCKEY1_ in ('Strukturupdate', 'Textupdate')")});
    ASSERT_EQ(missingMarks().size(), 27);
    EXPECT_TRUE(runUpdate());
    EXPECT_EQ(boxes.count(), 0) << boxTexts(boxes).toStdString();
    EXPECT_EQ(missingMarks(), QStringList());
    EXPECT_EQ(value(QStringLiteral("select count(*) from TBLASTPROFIL_")).toInt(), 20);
    EXPECT_EQ(
        value(QStringLiteral("select VCZUWEISERSUR_ from TBPATIENT_ where VCNAME_ = 'Muster'")).toString(),
        QStringLiteral("ZW1"));
}

TEST_F(UpdateRun, StepWhoseScriptFailsStaysUnmarkedAndTheNextConnectCompletesIt) {
    useDatabase(true);
    // The first text step empties the text table first; a trigger that refuses deletes makes it fail.
    execute({QStringLiteral("create exception EXNODELETE 'Texte bleiben'"),
             QStringLiteral("create trigger TRNODELETE for TBSTRINGSINT_ before delete as begin exception "
                            "EXNODELETE; end")});
    EXPECT_FALSE(runUpdate());
    ASSERT_GE(boxes.count(), 1);
    const auto box = boxes.boxes().first();
    EXPECT_EQ(box.caption, QStringLiteral("Fehler"));
    EXPECT_TRUE(box.text.startsWith(
        QStringLiteral("Fehler beim Ausführen des Update-Skriptes ibsStringsVers19NK\nFehler: ")))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.endsWith(QStringLiteral("\nSQL: DELETE FROM TBSTRINGSINT_\nZeile: 2")))
        << box.text.toStdString();
    EXPECT_TRUE(missingMarks().contains(QStringLiteral("Textupdate/Version 1.9 Nihon Kohden")));
    EXPECT_FALSE(missingMarks().contains(QStringLiteral("Strukturupdate/Version 2.0 DomGeschlecht")));

    execute({QStringLiteral("drop trigger TRNODELETE")});
    boxes.clear();
    EXPECT_TRUE(runUpdate());
    EXPECT_EQ(boxes.count(), 0) << boxTexts(boxes).toStdString();
    EXPECT_EQ(missingMarks(), QStringList());
    EXPECT_EQ(value(QStringLiteral("select count(*) from TBSTRINGSINT_ where VCKUERZEL_ = 'UAIPN'")).toInt() >
                  0,
              true);
}

TEST_F(UpdateRun, SetLogEventTriggerInstallsTheChangeLogOnceAndSwitchesItsTriggers) {
    useDatabase(false);
    const QString triggerState = QStringLiteral(
        "select count(*) || '/' || sum(coalesce(RDB$TRIGGER_INACTIVE, 0)) from RDB$TRIGGERS where "
        "RDB$TRIGGER_NAME starting with 'IBE$TBPAT' or RDB$TRIGGER_NAME in ('TBPATIENT__AIEVENT', "
        "'TBPATIENT__AUEVENT', 'TBPATIENT__ADEVENT', 'TBPATTRKDAT__AIEVENT', 'TBPATTRKDAT__AUEVENT', "
        "'TBPATTRKDAT__ADEVENT')");
    auto setSettings = [](bool active) {
        Registry reg;
        ASSERT_TRUE(reg.openKey(QStringLiteral("\\Software\\Orvelle\\Moltra\\Einstellungen"), true));
        reg.writeBool(QStringLiteral("LogEventMetaDaten"), true);
        reg.writeBool(QStringLiteral("LogEventActive"), active);
    };

    setSettings(true);
    EXPECT_TRUE(makeUpdate()->SetLogEventTrigger());
    EXPECT_EQ(value(triggerState).toString(), QStringLiteral("12/0"));
    EXPECT_EQ(value(QStringLiteral("select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME = "
                                   "'IBE$LOG_TABLES_BD'"))
                  .toInt(),
              1);
    const TdmUpdate::StepMark mark = TdmUpdate::logEventMark();
    EXPECT_EQ(
        marks->GetSysParInt(mark.kind, mark.label, mark.date, QStringLiteral("*"), QStringLiteral("*"), 0),
        1);

    setSettings(false);
    EXPECT_TRUE(makeUpdate()->SetLogEventTrigger());
    EXPECT_EQ(value(triggerState).toString(), QStringLiteral("12/12"));

    setSettings(true);
    EXPECT_TRUE(makeUpdate()->SetLogEventTrigger());
    EXPECT_EQ(value(triggerState).toString(), QStringLiteral("12/0"));
    EXPECT_EQ(boxes.count(), 0) << boxTexts(boxes).toStdString();
}

TEST_F(UpdateRun, ChangeLogInstallationCutShortAfterItsTablesRunsAgainAtTheNextStart) {
    useDatabase(false);
    {
        Registry reg;
        ASSERT_TRUE(reg.openKey(QStringLiteral("\\Software\\Orvelle\\Moltra\\Einstellungen"), true));
        reg.writeBool(QStringLiteral("LogEventMetaDaten"), true);
        reg.writeBool(QStringLiteral("LogEventActive"), false);
    }
    const QString objects = QStringLiteral(
        "select (select count(*) from RDB$RELATIONS where RDB$RELATION_NAME starting with 'IBE$LOG') || '/' "
        "|| (select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME starting with 'IBE$' or "
        "RDB$TRIGGER_NAME in ('TBPATIENT__AIEVENT', 'TBPATIENT__AUEVENT', 'TBPATIENT__ADEVENT', "
        "'TBPATTRKDAT__AIEVENT', 'TBPATTRKDAT__AUEVENT', 'TBPATTRKDAT__ADEVENT')) from RDB$DATABASE");
    EXPECT_TRUE(makeUpdate()->SetLogEventTrigger());
    const QString installed = value(objects).toString();
    EXPECT_EQ(installed, QStringLiteral("4/13"));

    // The state of a run killed after the script's tables and before its triggers: the begun mark
    // committed, neither the script's nor the step's mark, the four tables there.
    const TdmUpdate::StepMark mark = TdmUpdate::logEventMark();
    execute(
        {QStringLiteral("delete from TBSYSTEM_ where VCKEY1_ = '%1' and VCKEY2_ = '%2' and not (VCKEY4_ = "
                        "'Teilschritt 1' and VCKEY5_ = '*')")
             .arg(mark.kind, mark.label),
         QStringLiteral("drop trigger IBE$LOG_TABLES_BD"),
         QStringLiteral("drop trigger TBPATTRKDAT__ADEVENT"),
         QStringLiteral("drop trigger IBE$TBPATTRKDAT__AD")});
    ASSERT_EQ(value(objects).toString(), QStringLiteral("4/10"));
    EXPECT_EQ(
        marks->GetSysParInt(mark.kind, mark.label, mark.date, QStringLiteral("*"), QStringLiteral("*"), 0),
        0);

    EXPECT_TRUE(makeUpdate()->SetLogEventTrigger());
    EXPECT_EQ(value(objects).toString(), installed);
    EXPECT_EQ(
        marks->GetSysParInt(mark.kind, mark.label, mark.date, QStringLiteral("*"), QStringLiteral("*"), 0),
        1);
    EXPECT_EQ(boxes.count(), 0) << boxTexts(boxes).toStdString();
}

// A workstation without the maintenance password cannot install or switch the change log: it says so in
// one box per start, naming what it could not do, and neither the database nor its marks change.
TEST_F(UpdateRun, ChangeLogSwitchWithoutTheMaintenancePasswordIsToldOncePerStartAndNothingIsMarked) {
    useDatabase(false);
    TdmUpdate::resetChangeLogNoticeForTesting();
    const auto reset = qScopeGuard([] { TdmUpdate::resetChangeLogNoticeForTesting(); });
    const QString before = databaseState();
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active ? "on" : "off");
        TdmUpdate::resetChangeLogNoticeForTesting();
        boxes.clear();
        {
            Registry reg;
            ASSERT_TRUE(reg.openKey(QStringLiteral("\\Software\\Orvelle\\Moltra\\Einstellungen"), true));
            reg.writeBool(QStringLiteral("LogEventMetaDaten"), true);
            reg.writeBool(QStringLiteral("LogEventActive"), active);
        }
        for (int start = 0; start < 2; ++start) {
            auto update = makeUpdate();
            // A server database: only the maintenance password of the settings would open it.
            update->ibdbMDUpdate.setDatabaseName(QStringLiteral("praxisserver/3050:/daten/zelkova.cdb"));
            EXPECT_FALSE(update->SetLogEventTrigger());
        }
        ASSERT_EQ(boxes.count(), 1) << boxTexts(boxes).toStdString();
        const auto box = boxes.boxes().first();
        EXPECT_EQ(box.caption, QStringLiteral("Änderungsprotokoll"));
        EXPECT_TRUE(
            box.text.startsWith(QStringLiteral("Das Änderungsprotokoll der Datenbank konnte an diesem "
                                               "Arbeitsplatz nicht %1geschaltet werden.\n")
                                    .arg(active ? QStringLiteral("ein") : QStringLiteral("aus"))))
            << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(QStringLiteral("Arbeitsplatz des Administrators")) &&
                    box.text.contains(QStringLiteral("Wartungskennwort")))
            << box.text.toStdString();
        EXPECT_EQ(databaseState(), before);
        const TdmUpdate::StepMark mark = TdmUpdate::logEventMark();
        EXPECT_EQ(marks->GetSysParInt(mark.kind, mark.label, mark.date, QStringLiteral("*"),
                                      QStringLiteral("*"), 0),
                  0);
    }
}

// A request to end the program (termination signal) during the update: it stops before its next sub-step
// without a box and with the step unmarked; the next start completes the schema.
TEST_F(UpdateRun, ProgramEndStopsTheUpdateAtItsNextSubStepAndTheNextStartCompletesIt) {
    useDatabase(true);
    class EndingWindow : public RecordingConnectWindow {
    public:
        void SetStepText(const QString& text) override {
            RecordingConnectWindow::SetStepText(text);
            if (++texts == 5) {
                requestProgramEnd();
            }
        }
        int texts = 0;
    } window;
    const auto reset = qScopeGuard([] { resetProgramEndForTesting(); });
    auto update = makeUpdate();
    EXPECT_FALSE(update->UpdateDatenbank(&window));
    EXPECT_FALSE(update->SetLogEventTrigger()) << "nothing more is begun";
    EXPECT_EQ(window.texts, 5) << "no sub-step began after the request";
    EXPECT_FALSE(update->ibdbMDUpdate.connected());
    EXPECT_EQ(boxes.count(), 0) << boxTexts(boxes).toStdString();
    EXPECT_EQ(missingMarks().size(), 27) << "the first step stays unmarked";

    resetProgramEndForTesting();
    EXPECT_TRUE(runUpdate());
    EXPECT_EQ(missingMarks(), QStringList());
    EXPECT_EQ(boxes.count(), 0) << boxTexts(boxes).toStdString();
}

TEST_F(UpdateRun, OnlyErrorsOfObjectsAlreadyThereCountAsDone) {
    useDatabase(false);
    execute({QStringLiteral("create exception EXSCHONDA 'x'"),
             QStringLiteral("create table TBPRUEF_ (ID integer not null primary key)"),
             QStringLiteral("insert into TBPRUEF_ values (1)")});
    struct Case {
        const char* sql;
        bool alreadyThere;
    };
    const Case cases[] = {
        {"create table TBSYSTEM_ (X integer)", true},
        {"alter table TBPATIENT_ add VCNAME_ varchar(10)", true},
        {"create domain DOBOOL_ as smallint", true},
        {"create generator GENSURROGAT_", true},
        {"create exception EXSCHONDA 'y'", true},
        {"create index IDXTBLASTPROFILNUMMER_ on TBLASTPROFIL_ (NNUMMER_)", true},
        {"alter table TBLASTPROFIL_ add constraint PK_TBLASTPROFIL_ primary key (VCSURROGAT_)", true},
        {"alter table TBLASTPROFIL_ add constraint PK_ANDERS_ primary key (NNUMMER_)", true},
        {"create procedure SPGETSUR_ as begin end", true},
        {"create trigger TBUEXPORTED__BU0 for TBUEXPORTED_ before update as begin end", true},
        {"alter table TBNICHTDA_ add X integer", false},
        {"alter table TBPATIENT_ add XNEU_ DONICHTDA_", false},
        {"drop table TBPATIENT_", false},
        {"insert into TBPRUEF_ values (1)", false}, // a duplicate row is no schema object
        {"selct 1 from rdb$database", false},
    };
    fb::Attachment db;
    db.setDatabaseName(dbName);
    db.setParams(loginParams(QStringLiteral("EKG")));
    db.connect();
    for (const Case& c : cases) {
        fb::Transaction tr(&db);
        try {
            fb::Statement st(tr, QLatin1String(c.sql));
            st.setParamCheck(false);
            st.execute();
            ADD_FAILURE() << "no error: " << c.sql;
        } catch (const fb::FbError& e) {
            EXPECT_EQ(TdmUpdate::isAlreadyThere(e), c.alreadyThere) << c.sql << ": " << e.what();
        }
    }
}

// The maintenance login sees other attachments where the database grants it RDB$ADMIN.
class ExclusiveAccess : public UpdateRun {
protected:
    void SetUp() override {
        UpdateRun::SetUp();
        useDatabase(true);
        execute({QStringLiteral("grant RDB$ADMIN to MASTERQUILL")});
        other = std::make_unique<fb::Attachment>();
        other->setDatabaseName(dbName);
        other->setParams(loginParams(QStringLiteral("TALVOR")));
        other->connect();
    }
    std::unique_ptr<fb::Attachment> other;
};

TEST_F(ExclusiveAccess, ContinuingWithoutUpdateEndsTheRunWithoutAnyMark) {
    // Nothing chosen twice keeps the dialog up; then "go on without the update".
    dialogs.answers = {DBAktDialog::ResultNone, DBAktDialog::ResultNone, DBAktDialog::ResultContinue};
    RecordingConnectWindow window;
    EXPECT_FALSE(runUpdate(&window));
    EXPECT_EQ(dialogs.shown, 3);
    EXPECT_EQ(missingMarks().size(), 27);
    EXPECT_TRUE(window.events.isEmpty());
    EXPECT_TRUE(exitCodes.isEmpty());
}

TEST_F(ExclusiveAccess, QuittingEndsTheProcessWithExitCodeZero) {
    dialogs.answers = {DBAktDialog::ResultQuit};
    EXPECT_FALSE(runUpdate());
    EXPECT_EQ(exitCodes, QList<int>{0});
    EXPECT_EQ(missingMarks().size(), 27);
}

TEST_F(ExclusiveAccess, RetryAfterTheOtherAttachmentLeftRunsTheUpdate) {
    dialogs.answers = {DBAktDialog::ResultRetry};
    dialogs.onShow = [this](int) { other->disconnect(); };
    EXPECT_TRUE(runUpdate());
    EXPECT_EQ(dialogs.shown, 1);
    EXPECT_EQ(missingMarks(), QStringList());
    EXPECT_EQ(boxes.count(), 0) << boxTexts(boxes).toStdString();
}

// The step that drops and re-creates the examination list's procedure cannot while a workstation that has
// run the procedure stays attached: the engine keeps the procedure in use for that attachment. The step
// asks for exclusive access first, as the earlier structure steps do; going on without it leaves the
// procedure and the step's mark as they were, and the next start without the other workstation
// completes it.
TEST_F(UpdateRun, ReCreatingTheExaminationListProcedureWaitsUntilNoOtherWorkstationIsAttached) {
    useDatabase(false);
    execute({QStringLiteral("grant RDB$ADMIN to MASTERQUILL"),
             QStringLiteral("delete from TBSYSTEM_ where VCKEY1_ = 'Strukturupdate' and VCKEY2_ = 'Version "
                            "1.11 SpGetUTrList'")});
    const QStringList dieserSchritt{QStringLiteral("Strukturupdate/Version 1.11 SpGetUTrList")};
    ASSERT_EQ(missingMarks(), dieserSchritt);
    // A comment marks the procedure as it is: a re-created one has none.
    execute({QStringLiteral("comment on procedure SPGETUTRLIST_ is 'vorher'")});

    fb::Attachment other;
    configureOtherWorkstation(other);
    other.connect();
    ASSERT_TRUE(runExaminationListProcedure(other));

    dialogs.answers = {DBAktDialog::ResultContinue};
    EXPECT_FALSE(runUpdate());
    EXPECT_EQ(dialogs.shown, 1);
    EXPECT_EQ(boxes.count(), 0) << boxTexts(boxes).toStdString();
    EXPECT_EQ(missingMarks(), dieserSchritt);
    EXPECT_EQ(listProcedureComment(), QStringLiteral("vorher"));

    other.disconnect();
    EXPECT_TRUE(runUpdate());
    EXPECT_EQ(dialogs.shown, 1);
    EXPECT_EQ(boxes.count(), 0) << boxTexts(boxes).toStdString();
    EXPECT_EQ(missingMarks(), QStringList());
    EXPECT_EQ(listProcedureComment(), QStringLiteral("neu"));
}

// The same step when the other workstation attaches and runs the procedure just after the check found
// none: the engine refuses the re-creation, which is met as the check's finding (the exclusive-access
// dialog, never a box with the engine's code). Going on without the update leaves the procedure and the
// mark as they were; a retry once the other workstation has left completes the step.
TEST_F(UpdateRun, AWorkstationAttachingAfterTheExclusiveCheckMeetsTheSameDialogAndNoBox) {
    useDatabase(false);
    execute({QStringLiteral("grant RDB$ADMIN to MASTERQUILL"),
             QStringLiteral("delete from TBSYSTEM_ where VCKEY1_ = 'Strukturupdate' and VCKEY2_ = 'Version "
                            "1.11 SpGetUTrList'"),
             QStringLiteral("comment on procedure SPGETUTRLIST_ is 'vorher'")});
    const QStringList dieserSchritt{QStringLiteral("Strukturupdate/Version 1.11 SpGetUTrList")};
    fb::Attachment other;
    configureOtherWorkstation(other);
    bool anhaengen = false; // once per case, at the first check
    TdmUpdate::setAfterExclusiveCheckForTesting([&] {
        if (!std::exchange(anhaengen, false))
            return;
        other.connect();
        runExaminationListProcedure(other);
    });
    const auto ohneHaken = qScopeGuard([] { TdmUpdate::setAfterExclusiveCheckForTesting(nullptr); });

    const struct {
        const char* what;
        int answer;
        bool done;
    } cases[] = {
        {"going on without the update", DBAktDialog::ResultContinue, false},
        {"retrying once the other workstation has left", DBAktDialog::ResultRetry, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (other.connected())
            other.disconnect();
        anhaengen = true;
        boxes.clear();
        dialogs.shown = 0;
        dialogs.answers = {c.answer};
        dialogs.onShow = [&](int) {
            if (c.answer == DBAktDialog::ResultRetry)
                other.disconnect();
        };
        EXPECT_EQ(runUpdate(), c.done);
        EXPECT_EQ(dialogs.shown, 1);
        EXPECT_EQ(boxes.count(), 0) << boxTexts(boxes).toStdString();
        EXPECT_EQ(missingMarks(), c.done ? QStringList() : dieserSchritt);
        EXPECT_EQ(listProcedureComment(), c.done ? QStringLiteral("neu") : QStringLiteral("vorher"));
        EXPECT_TRUE(exitCodes.isEmpty());
    }
}

// A lock met in that step while the maintenance connection is the only one attached is no other
// workstation's doing: asking staff to send others away would send them after nobody, and retrying meets
// the same lock. The step's failure is told in a German box naming the step (the engine's text only in
// the debug output); the step stays unmarked for the next start. Here the update's own connection holds
// the lock in a transaction of its own, begun just after the check.
TEST_F(UpdateRun, ALockHeldByTheUpdatesOwnConnectionIsToldAsTheStepsFailureNotAsAnotherWorkstation) {
    const struct {
        const char* what;
        QStringList params;
        const char* sql;
    } cases[] = {
        // The engine's lock conflict: a consistency transaction protects the table of the step's marks.
        {"the table of the marks read in a consistency transaction",
         {QStringLiteral("consistency"), QStringLiteral("nowait")},
         "select count(*) from TBSYSTEM_"},
        // An update conflict on the procedure's system row, which the step drops.
        {"the procedure changed and not yet committed", fb::Transaction::readCommittedParams(),
         "comment on procedure SPGETUTRLIST_ is 'eigene'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        procedureStepAgain();
        OwnHold eigene;
        const auto ohneHaken = holdAfterTheCheck(eigene, c.params, QString::fromLatin1(c.sql));
        boxes.clear();
        dialogs.shown = 0;
        dialogs.answers = {DBAktDialog::ResultContinue};

        EXPECT_FALSE(runUpdate());
        EXPECT_NE(eigene.st, nullptr);
        EXPECT_EQ(dialogs.shown, 0);
        ASSERT_EQ(boxes.count(), 1) << boxTexts(boxes).toStdString();
        const QString box = boxes.boxes().front().text;
        EXPECT_TRUE(box.contains(QStringLiteral("\u201EVersion 1.11 SpGetUTrList\u201C")))
            << box.toStdString();
        for (const char* fremd : {"3355", "lock", "conflict", "anderen Arbeitsplatz bearbeitet",
                                  "gerade an anderer Stelle bearbeitet"})
            EXPECT_FALSE(box.contains(QString::fromLatin1(fremd), Qt::CaseInsensitive)) << box.toStdString();
        EXPECT_EQ(missingMarks(), QStringList{QStringLiteral("Strukturupdate/Version 1.11 SpGetUTrList")});
        EXPECT_EQ(value(QStringLiteral("select coalesce(RDB$DESCRIPTION, 'neu') from RDB$PROCEDURES where "
                                       "RDB$PROCEDURE_NAME = 'SPGETUTRLIST_'"))
                      .toString(),
                  QStringLiteral("vorher"));
        EXPECT_TRUE(exitCodes.isEmpty());
    }
}

// This workstation is always attached while it runs a step, so a count below one is no count: here the
// maintenance connection is gone when the refused step counts. Staff are asked as when the count cannot be
// read (the dialog, whose retry connects and counts anew), never told that nobody else is attached.
TEST_F(UpdateRun, ALockRefusalCountedAsNobodyAttachedIsAskedAsNotCounted) {
    procedureStepAgain();
    OwnHold eigene;
    const auto ohneHaken = holdAfterTheCheck(eigene, fb::Transaction::readCommittedParams(),
                                             QStringLiteral("comment on procedure SPGETUTRLIST_ is 'eigene'"));
    int gezaehlt = 0;
    TdmUpdate::setBeforeLockRefusalCountForTesting([&](fb::Attachment& wartung) {
        ++gezaehlt;
        eigene.st.reset();
        eigene.tr.reset();
        wartung.disconnect();
    });
    const auto ohneZaehlHaken = qScopeGuard([] { TdmUpdate::setBeforeLockRefusalCountForTesting(nullptr); });
    boxes.clear();
    dialogs.shown = 0;
    dialogs.answers = {DBAktDialog::ResultContinue};

    EXPECT_FALSE(runUpdate());
    EXPECT_EQ(gezaehlt, 1);
    EXPECT_EQ(dialogs.shown, 1);
    for (const auto& box : boxes.boxes())
        for (const char* falsch : {"keinen anderen", "3355"})
            EXPECT_FALSE(box.text.contains(QString::fromLatin1(falsch))) << box.text.toStdString();
    EXPECT_EQ(missingMarks(), QStringList{QStringLiteral("Strukturupdate/Version 1.11 SpGetUTrList")});
    EXPECT_TRUE(exitCodes.isEmpty());
}

TEST_F(UpdateRun, LoadProfileFillAddsTheMissingProfilesUpToTwenty) {
    useDatabase(false);
    execute({QStringLiteral("delete from TBLASTPROFIL_ where NNUMMER_ > 17")});
    auto update = makeUpdate();
    ASSERT_TRUE(update->ConnectMaintenance());
    EXPECT_TRUE(update->LastProfileAuffuellen());
    update->DisconnectMaintenance();
    EXPECT_EQ(
        value(QStringLiteral("select list(VCKUERZEL_, ',') from (select VCKUERZEL_ from TBLASTPROFIL_ where "
                             "NNUMMER_ > 17 order by NNUMMER_)"))
            .toString(),
        QStringLiteral("Programm 18,Programm 19,Programm 20"));
    // With twenty nothing is added.
    ASSERT_TRUE(update->ConnectMaintenance());
    EXPECT_TRUE(update->LastProfileAuffuellen());
    update->DisconnectMaintenance();
    EXPECT_EQ(value(QStringLiteral("select count(*) from TBLASTPROFIL_")).toInt(), 20);
}

TEST_F(UpdateRun, TextSchreibenInsertsMissingAndRewritesIncompleteOrForcedTexts) {
    useDatabase(false);
    auto update = makeUpdate();
    ASSERT_TRUE(update->ConnectMaintenance());
    bool incomplete = true;
    EXPECT_TRUE(update->TextVorhanden(QStringLiteral("XTEST"), QStringLiteral("D"), incomplete).isEmpty());
    EXPECT_FALSE(incomplete);

    EXPECT_TRUE(update->TextSchreiben(QStringLiteral("XTEST"), QStringLiteral("D"), QStringLiteral("Lang"),
                                      QStringLiteral("Kurz"), false));
    const QString key = update->TextVorhanden(QStringLiteral("XTEST"), QStringLiteral("D"), incomplete);
    EXPECT_FALSE(key.isEmpty());
    EXPECT_FALSE(incomplete);
    // Complete and not forced: left as it is.
    EXPECT_FALSE(update->TextSchreiben(QStringLiteral("XTEST"), QStringLiteral("D"), QStringLiteral("Neu"),
                                       QStringLiteral("Neu"), false));
    EXPECT_TRUE(update->TextSchreiben(QStringLiteral("XTEST"), QStringLiteral("D"), QStringLiteral("Lang 2"),
                                      QStringLiteral("Kurz 2"), true));
    execute({QStringLiteral("update TBSTRINGSINT_ set VCTEXTKURZ_ = '' where VCKUERZEL_ = 'XTEST'")});
    EXPECT_FALSE(update->TextVorhanden(QStringLiteral("XTEST"), QStringLiteral("D"), incomplete).isEmpty());
    EXPECT_TRUE(incomplete);
    EXPECT_TRUE(update->TextSchreiben(QStringLiteral("XTEST"), QStringLiteral("D"), QStringLiteral("Lang 3"),
                                      QStringLiteral("Kurz 3"), false));
    // Blank arguments write nothing.
    EXPECT_FALSE(update->TextSchreiben(QStringLiteral("XTEST"), QStringLiteral(" "), QStringLiteral("a"),
                                       QStringLiteral("b"), true));
    update->DisconnectMaintenance();
    EXPECT_EQ(
        value(QStringLiteral("select count(*) || '|' || max(VCTEXTKURZ_) || '|' || max(VCTEXTLANG_) || '|' "
                             "|| max(VCSURROGAT_) from TBSTRINGSINT_ where VCKUERZEL_ = 'XTEST'"))
            .toString(),
        QStringLiteral("1|Kurz 3|Lang 3|") + key);
    EXPECT_EQ(boxes.count(), 0) << boxTexts(boxes).toStdString();
}

TEST_F(UpdateRun, UserListCountsAttachmentsPerUserCaseInsensitively) {
    useDatabase(false);
    fb::Attachment counting;
    fb::DatabaseInfo info(counting);
    TUserList users(&info);
    EXPECT_EQ(users.GetnCountAll(), 0); // not connected
    EXPECT_EQ(users.GetnCount(QStringLiteral("EKG")), 0);

    counting.setDatabaseName(dbName);
    counting.setParams(loginParams(QStringLiteral("EKG"))); // the owner sees every attachment
    counting.connect();
    std::vector<std::unique_ptr<fb::Attachment>> more;
    for (const char* user : {"EKG", "TALVOR", "EKG"}) {
        more.push_back(std::make_unique<fb::Attachment>());
        more.back()->setDatabaseName(dbName);
        more.back()->setParams(loginParams(QLatin1String(user)));
        more.back()->connect();
    }
    EXPECT_EQ(users.GetnCountAll(), 4);
    EXPECT_EQ(users.Count(), 2);
    EXPECT_EQ(users.Strings(0), QStringLiteral("EKG"));
    EXPECT_EQ(users.GetnCount(QStringLiteral("ekg")), 3);
    EXPECT_EQ(users.GetnCount(QStringLiteral("TALVOR")), 1);
    EXPECT_EQ(users.GetnCount(QStringLiteral("MERDAN")), 0);
}

} // namespace
} // namespace orv::test::updatetest
