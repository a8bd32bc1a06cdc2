// A practice of an earlier release, whose database and every object in it belong to EKG (its create tool
// made the database as EKG, the update ran as its owner, and a backup restored as EKG keeps it so), is
// upgraded with tools/upgrade-server-database into a new database that is the administrator's. The
// upgraded database is set against one tools/create-server-database makes: the same owners, the same
// rights table, and the everyday login (and every other login of the suite) refused the same statements
// and the same server tool calls on both. Making each database runs the whole schema update (minutes on a
// busy computer), so the three databases are made once for all cases.
#include "db/SchemaScripts.h"
#include "fb/Attachment.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "tests/app/ServerToolRuns.h"
#include "tests/support/FbTestDatabase.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QUuid>

#include <iostream>
#include <memory>

namespace orv::test {
namespace {

// The practice of the earlier release, its upgraded database and a new database, shared by the cases.
struct Practice {
    std::unique_ptr<FbServerDatabase> admin; // drops the logins it made
    QTemporaryDir secrets;
    QMap<QString, QString> passwords;
    QString passwordFile;
    QString server; // "host/port"
    QString oldFile, upgradedFile, freshFile;
    QString old, upgraded, fresh; // connection strings
    QString backup;               // the earlier release's database as a backup, restored as EKG
    ToolRun upgradeRun;
    QStringList contentsBefore;
    QStringList ownedBefore;
    QString error; // why the practice could not be made
};

const QString kContents = QStringLiteral(
    "select (select list(VCNAME_) from TBPATIENT_), (select list(cast(BLINHALT_ as "
    "varchar(100) character set octets)) from TBBLOBS_), (select count(*) from TBSYSTEM_), "
    "(select count(*) from TBSTRINGSINT_), gen_id(GENSURROGAT_, 0) from rdb$database");
const QString kIdentity = QStringLiteral("{0badc0de-1111-2222-3333-444455556666}");

void dropDatabase(const QString& name) {
    try {
        fb::Attachment db;
        db.setDatabaseName(name);
        db.setParams(
            {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=") + FbTestServer::password()});
        db.connect();
        db.dropDatabase();
    } catch (...) {
    }
}

// Makes the practice; an empty `error` when everything is there.
void makePractice(Practice& p) {
    const auto fail = [&](const QString& what, const QString& detail = {}) {
        p.error = what + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail);
    };
    if (!FbTestServer::reachable())
        return fail(FbTestServer::notRunningMessage());
    if (!p.secrets.isValid())
        return fail(QStringLiteral("no scratch folder"));
    p.admin = std::make_unique<FbServerDatabase>();
    p.passwordFile = p.secrets.filePath(QStringLiteral("passwords"));
    {
        QFile f(p.passwordFile);
        if (!f.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("the password file could not be written"));
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        f.write(("SYSDBA=" + FbTestServer::password() + "\n").toUtf8());
        for (const QString& user : kLogins) {
            p.passwords[user] = QStringLiteral("u") + QUuid::createUuid().toString(QUuid::Id128).left(11);
            p.admin->createUser(user, p.passwords[user]);
            f.write((user + QLatin1Char('=') + p.passwords[user] + QLatin1Char('\n')).toUtf8());
        }
    }
    p.server = QStringLiteral("%1/%2").arg(FbTestServer::host()).arg(FbTestServer::port());
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(10);
    const QString folder = FbTestServer::dataFolder();
    const QString madeFile = folder + QStringLiteral("/earlier-%1.cdb").arg(tag);
    p.oldFile = folder + QStringLiteral("/restored-%1.cdb").arg(tag);
    p.upgradedFile = folder + QStringLiteral("/upgraded-%1.cdb").arg(tag);
    p.freshFile = folder + QStringLiteral("/fresh-%1.cdb").arg(tag);
    const QString made = p.server + QLatin1Char(':') + madeFile;
    p.old = p.server + QLatin1Char(':') + p.oldFile;
    p.upgraded = p.server + QLatin1Char(':') + p.upgradedFile;
    p.fresh = p.server + QLatin1Char(':') + p.freshFile;
    const QString ekg = p.passwords[QStringLiteral("EKG")];

    // The earlier release: EKG may create databases, makes this one with the base schema and runs the
    // update as its owner; a backup of it is restored as EKG.
    p.admin->execute({QStringLiteral("grant create database to user EKG")});
    try {
        fb::Attachment db;
        db.setDatabaseName(made);
        db.setParams({QStringLiteral("user_name=EKG"), QStringLiteral("password=") + ekg,
                      QStringLiteral("lc_ctype=WIN1252")});
        schema::createBaseDatabase(db);
        db.disconnect();
    } catch (const std::exception& e) {
        return fail(QStringLiteral("EKG could not make the earlier release's database"),
                    QString::fromLocal8Bit(e.what()));
    }
    QString out = runAs(QStringLiteral("EKG"), ekg, QStringLiteral(ORV_SCHEMA_UPDATE), {made});
    if (!out.isEmpty())
        return fail(QStringLiteral("the update as EKG failed"), out);
    out = attemptAs(made, QStringLiteral("EKG"), ekg, {},
                    {QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_) values ('NEWSUR', "
                                    "'M\u00fcller')"),
                     QStringLiteral("insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, VCEREIGNIS_) select "
                                    "'EALT', VCSURROGAT_, 'ULZEKG' from TBPATIENT_"),
                     QStringLiteral("insert into TBBLOBS_ (VCSURROGAT_, VCUEREIGNISSUR_, VCPATEREIGNISSUR_, "
                                    "VCPATSUR_, BLINHALT_) select 'NEWSUR', 'LALT', VCSURROGAT_, VCPATSUR_, "
                                    "x'00FF0D0A2700' from TBPATEREIGNIS_"),
                     QStringLiteral("insert into TBSYSTEM_ (VCSURROGAT_, VCKEY1_, VCKEY2_, VCKEY3_, VCKEY4_, "
                                    "VCKEY5_, VCINHALT_) values ('NEWSUR', 'Datenbank', 'Kennung', '*', "
                                    "'*', '*', '") +
                         kIdentity + QStringLiteral("')")});
    if (!out.isEmpty())
        return fail(QStringLiteral("the earlier release's rows could not be written"), out);
    p.backup = p.secrets.filePath(QStringLiteral("earlier.fbk"));
    out = runAs(QStringLiteral("SYSDBA"), FbTestServer::password(), QStringLiteral("gbak"),
                {QStringLiteral("-b"), made, p.backup});
    dropDatabase(made);
    if (!out.isEmpty())
        return fail(QStringLiteral("the backup failed"), out);
    out = runAs(QStringLiteral("EKG"), ekg, QStringLiteral("gbak"), {QStringLiteral("-c"), p.backup, p.old});
    if (!out.isEmpty())
        return fail(QStringLiteral("the restore as EKG failed"), out);
    p.contentsBefore = rowsAsSysdba(p.old, kContents);
    p.ownedBefore = ownedBySuiteLogins(p.old);

    QElapsedTimer clock;
    clock.start();
    p.upgradeRun = runTool("upgrade-server-database", {"--test-server", "--server", p.server, "--passwords",
                                                       p.passwordFile, p.oldFile, p.upgradedFile});
    if (p.upgradeRun.exitCode != 0)
        return fail(QStringLiteral("the upgrade failed"), p.upgradeRun.output);
    const qint64 upgradeTime = clock.restart();
    const ToolRun created = runTool("create-server-database", {"--test-server", "--server", p.server,
                                                               "--passwords", p.passwordFile, p.freshFile});
    if (created.exitCode != 0)
        return fail(QStringLiteral("the new database could not be made"), created.output);
    // Not a check: where the suite's time goes.
    std::cout << "upgrade " << upgradeTime << " ms, new database " << clock.elapsed() << " ms\n";
}

class UpgradedPractice : public testing::Test {
protected:
    static void SetUpTestSuite() {
        practice_ = new Practice;
        makePractice(*practice_);
    }
    static void TearDownTestSuite() {
        for (const QString& name : {practice_->old, practice_->upgraded, practice_->fresh}) {
            if (!name.isEmpty())
                dropDatabase(name);
        }
        delete practice_;
        practice_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(practice_->error.isEmpty()) << practice_->error.toStdString();
    }
    static const Practice& practice() { return *practice_; }

private:
    static Practice* practice_;
};

Practice* UpgradedPractice::practice_ = nullptr;

TEST_F(UpgradedPractice, EveryRowBlobGeneratorAndTheIdentityComeOverAndTheOldDatabaseStaysAsItWas) {
    const Practice& p = practice();
    EXPECT_EQ(rowsAsSysdba(p.old, QStringLiteral("select mon$owner from mon$database")),
              QStringList{QStringLiteral("EKG")});
    EXPECT_FALSE(p.ownedBefore.isEmpty()) << "the stand-in for an earlier release is EKG's";
    const QString& output = p.upgradeRun.output;
    for (const QString& line :
         {QStringLiteral("TBPATIENT_: 1 rows, equal"), QStringLiteral("TBBLOBS_: 1 rows, equal"),
          QStringLiteral("generators equal"), QStringLiteral("identity ") + kIdentity}) {
        EXPECT_TRUE(output.contains(line)) << line.toStdString() << "\n" << output.toStdString();
    }
    EXPECT_FALSE(output.contains(p.passwords[QStringLiteral("EKG")]));
    EXPECT_FALSE(output.contains(FbTestServer::password()));

    EXPECT_EQ(rowsAsSysdba(p.upgraded, kContents), p.contentsBefore);
    EXPECT_EQ(rowsAsSysdba(p.old, kContents), p.contentsBefore);
    EXPECT_EQ(ownedBySuiteLogins(p.old), p.ownedBefore);
    EXPECT_EQ(rowsAsSysdba(p.upgraded, QStringLiteral("select VCINHALT_ from TBSYSTEM_ where VCKEY1_ = "
                                                      "'Datenbank' and VCKEY2_ = 'Kennung'")),
              QStringList{kIdentity});
    // The identity that decides which raw files the database may delete is kept where only its owner may
    // change it: the earlier release's system parameter becomes the new database's own.
    const QStringList description = rowsAsSysdba(
        p.upgraded, QStringLiteral("select cast(rdb$description as varchar(8000)) from rdb$database"));
    ASSERT_EQ(description.size(), 1);
    EXPECT_TRUE(description.front().contains(QStringLiteral("Datenbankkennung ") + kIdentity))
        << description.front().toStdString();
    // The triggers work again: the blob table's delete trigger is active.
    EXPECT_EQ(rowsAsSysdba(p.upgraded, QStringLiteral("select count(*) from rdb$triggers where "
                                                      "rdb$trigger_name = 'TRBDTBBLOBS_0' and "
                                                      "coalesce(rdb$trigger_inactive, 0) = 0")),
              QStringList{QStringLiteral("1")});
}

// Owners stay with an object whatever its rights: no login of the suite owns the upgraded database or
// anything in it, holds a right it could pass on, or may create a database on the server.
TEST_F(UpgradedPractice, NoLoginOfTheSuiteOwnsAnythingOrMayCreateADatabase) {
    const Practice& p = practice();
    for (const QString& name : {p.upgraded, p.fresh}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(ownedBySuiteLogins(name), QStringList());
        EXPECT_EQ(rowsAsSysdba(name, QStringLiteral("select mon$owner from mon$database")),
                  QStringList{QStringLiteral("SYSDBA")});
        EXPECT_EQ(rowsAsSysdba(name, QStringLiteral("select trim(sec$user) from sec$db_creators where "
                                                    "trim(sec$user) <> 'SYSDBA'")),
                  QStringList());
    }
    // The owner of every table, procedure, function and generator, side by side.
    const QString owners = QStringLiteral(
        "select 'table ' || trim(rdb$relation_name) || ' ' || trim(rdb$owner_name) from rdb$relations "
        "where coalesce(rdb$system_flag, 0) = 0 union all "
        "select 'procedure ' || trim(rdb$procedure_name) || ' ' || trim(rdb$owner_name) from rdb$procedures "
        "where coalesce(rdb$system_flag, 0) = 0 union all "
        "select 'function ' || trim(rdb$function_name) || ' ' || trim(rdb$owner_name) from rdb$functions "
        "where coalesce(rdb$system_flag, 0) = 0 union all "
        "select 'generator ' || trim(rdb$generator_name) || ' ' || trim(rdb$owner_name) from rdb$generators "
        "where coalesce(rdb$system_flag, 0) = 0 order by 1");
    const QStringList upgradedOwners = rowsAsSysdba(p.upgraded, owners);
    EXPECT_FALSE(upgradedOwners.isEmpty());
    EXPECT_EQ(upgradedOwners, rowsAsSysdba(p.fresh, owners));
    for (const QString& owner : upgradedOwners)
        EXPECT_TRUE(owner.endsWith(QLatin1String(" SYSDBA"))) << owner.toStdString();

    fb::Attachment own;
    own.setDatabaseName(p.server + QStringLiteral(":") + FbTestServer::dataFolder() +
                        QStringLiteral("/own-%1.cdb").arg(QUuid::createUuid().toString(QUuid::Id128).left(8)));
    own.setParams({QStringLiteral("user_name=EKG"), QStringLiteral("password=") + p.passwords[QStringLiteral("EKG")],
                   QStringLiteral("lc_ctype=WIN1252")});
    EXPECT_ANY_THROW(own.createDatabase());
    if (own.connected())
        own.dropDatabase();
}

// The creation tool keeps a new database open on the server while its update attaches again and again;
// afterwards both databases close with their last attachment, as any other.
TEST_F(UpgradedPractice, BothDatabasesCloseWithTheirLastAttachment) {
    for (const QString& name : {practice().upgraded, practice().fresh}) {
        EXPECT_EQ(rowsAsSysdba(name, QStringLiteral("select coalesce(rdb$linger, 0) from rdb$database")),
                  QStringList{QStringLiteral("0")})
            << name.toStdString();
    }
}

TEST_F(UpgradedPractice, RightsTableIsTheOneOfANewDatabase) {
    const QStringList upgraded = rightsTable(practice().upgraded);
    EXPECT_FALSE(upgraded.isEmpty());
    EXPECT_EQ(upgraded, rightsTable(practice().fresh));
}

TEST_F(UpgradedPractice, EachLoginMayDoItsWorkOnTheUpgradedDatabase) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    expectLoginRights(practice().upgraded, practice().passwords, loginRights(scratch));
}

// What an attacker holding a workstation's password would try on the database itself, its schema and
// its rights. `control` marks the statements the owner may run (they are well-formed, and a refusal
// is about the login); the others are refused to every login, the owner included, or would change what
// a rollback does not undo. %1 is a scratch folder of the test, where no refused statement ever puts a
// file.
struct Hostile {
    const char* sql;
    bool control;
};
const Hostile kHostile[] = {
    // The database itself: its files, backup state, description and settings.
    {"alter database add difference file '%1/d.delta'", true},
    {"alter database drop difference file", false},
    {"alter database begin backup", true},
    {"alter database end backup", false},
    {"alter database add file '%1/c_9.cdb' starting at 9000000", true},
    {"alter database set default character set UTF8", true},
    {"alter database set linger to 0", true},
    {"alter database drop linger", true},
    {"alter database decrypt", false},
    {"comment on database is 'Datenbankkennung {00000000-0000-0000-0000-000000000000}'", true},
    {"create shadow 1 '%1/s.shd'", true},
    {"drop shadow 1", false},
    {"create trigger TRRECHTPROBE_ on connect as begin end", true},
    // The schema, directly and through EXECUTE BLOCK.
    {"create table TBRECHTPROBE_ (N integer)", true},
    {"create table TBRECHTPROBE_ external file '%1/x.ext' (N char(10))", true},
    {"recreate table TBROHDATEILOESCHEN_ (VCDATEINAME_ varchar(10))", true},
    {"drop table TBPATIENT_", false},
    {"drop table TBLBDMPARAUFN_", true},
    {"alter table TBPATIENT_ add NRECHTPROBE_ integer", true},
    {"alter table TBPATIENT_ drop constraint PK_TBPATIENT_", false},
    {"comment on table TBPATIENT_ is 'x'", true},
    {"create view VWRECHTPROBE_ as select VCNAME_ from TBPATIENT_", true},
    {"create index IXRECHTPROBE_ on TBPATIENT_ (VCNAME_)", true},
    {"create trigger TRRECHTPROBE_ for TBPATIENT_ before update as begin new.VCNAME_ = 'x'; end", true},
    {"alter trigger TRBDTBBLOBS_0 inactive", true},
    {"drop trigger TRBDTBBLOBS_0", true},
    {"drop procedure SPGETSUR_", true},
    {"drop procedure SPGETUTRLISTOHNEPAT_", true},
    {"create procedure SPRECHTPROBE_ as begin end", true},
    {"create function FNRECHTPROBE_ returns integer as begin return 1; end", true},
    {"create domain DMRECHTPROBE_ as integer", true},
    {"create exception EXRECHTPROBE_ 'x'", true},
    {"create role RLRECHTPROBE_", true},
    {"execute block as begin execute statement 'create table TBRECHTPROBE_ (N integer)'; end", true},
    {"execute block as begin execute statement 'drop table TBLBDMPARAUFN_'; end", true},
    {"execute block as begin execute statement 'alter database begin backup'; end", true},
    {"execute block as begin execute statement 'grant select on TBPATIENT_ to PUBLIC'; end", true},
    {"execute block as begin execute statement 'alter trigger TRBDTBBLOBS_0 inactive'; end", true},
    // External code.
    {"declare external function UDFRECHTPROBE_ integer returns integer by value entry_point 'abs' "
     "module_name 'ib_udf'",
     true},
    {"create function FNRECHTPROBE_ (X integer) returns integer external name 'udrcpp_example!div' "
     "engine udr",
     true},
    {"drop external function IB_DELRAWFILE", true},
    {"alter external function IB_DELRAWFILE entry_point 'abs'", false},
    // Generators (not undone by a rollback: no control).
    {"create sequence GENRECHTPROBE_", true},
    {"drop sequence GENCCID_", true},
    {"alter sequence GENSURROGAT_ restart with 0", false},
    {"set generator GENSURROGAT_ to 0", false},
    // Rights.
    {"grant select on TBPATIENT_ to PUBLIC", true},
    {"grant all on TBPATIENT_ to TALVOR", true},
    {"grant select on TBBLOBS_ to EKG with grant option", true},
    {"grant execute on procedure SPGETSUR_ to PUBLIC", true},
    {"grant usage on sequence GENSURROGAT_ to PUBLIC", true},
    {"grant RDB$ADMIN to EKG", true},
    {"grant RDB$ADMIN to PUBLIC", true},
    {"grant create table to PUBLIC", true},
    {"grant alter any table to EKG", true},
    {"grant alter database to EKG", true},
    {"grant drop database to EKG", true},
    {"alter role RDB$ADMIN set auto admin mapping", true},
    {"create mapping MPRECHTPROBE_ using plugin Srp from any user to user SYSDBA", true},
    // Logins (each changes the security database, not undone by a rollback: no control). %2 is another
    // login of the suite than the one that tries (each may change its own password, which the README's
    // administrator chapter tells).
    {"create user RECHTPROBE password 'x1y2z3'", false},
    {"alter user SYSDBA password 'x1y2z3'", false},
    {"alter user %2 password 'x1y2z3'", false},
    {"alter user %2 grant admin role", false},
    {"drop user %2", false},
    {"create global mapping MPRECHTPROBE_ using plugin Srp from any user to user SYSDBA", false},
    // The system tables: refused to everyone.
    {"update rdb$relations set rdb$owner_name = 'EKG' where rdb$relation_name = 'TBPATIENT_'", false},
    {"update rdb$database set rdb$description = 'x'", false},
    {"delete from rdb$user_privileges where rdb$user = 'TALVOR'", false},
    {"insert into rdb$user_privileges (rdb$user, rdb$grantor, rdb$privilege, rdb$grant_option, "
     "rdb$relation_name, rdb$user_type, rdb$object_type) values ('PUBLIC', 'SYSDBA', 'S', 0, 'TBPATIENT_', 8, "
     "0)",
     false},
    {"update rdb$triggers set rdb$trigger_inactive = 1 where rdb$trigger_name = 'TRBDTBBLOBS_0'", false},
    {"update sec$users set sec$admin = true where sec$user_name = current_user", false},
    {"delete from rdb$files", false},
};

QString hostileText(const Hostile& h, const QTemporaryDir& scratch, const QString& otherLogin) {
    return QString::fromUtf8(h.sql)
        .replace(QLatin1String("%1"), scratch.path())
        .replace(QLatin1String("%2"), otherLogin);
}

// Each statement under the login, each in a transaction of its own, committed (or rolled back: a
// statement's right is checked when it runs); the error of each, empty where it was allowed.
QStringList attemptEach(const QString& name, const QString& login, const QString& password,
                        const QStringList& statements, bool commit) {
    QStringList errors;
    fb::Attachment db;
    db.setDatabaseName(name);
    db.setParams({QStringLiteral("user_name=") + login, QStringLiteral("password=") + password,
                  QStringLiteral("lc_ctype=WIN1252")});
    db.connect();
    for (const QString& sql : statements) {
        try {
            fb::Transaction tr(&db);
            {
                fb::Statement st(tr, sql);
                st.execute();
            }
            if (commit)
                tr.commit();
            else
                tr.rollback();
            errors << QString();
        } catch (const std::exception& e) {
            errors << engineWords(e);
        }
    }
    return errors;
}

// Every login of the suite (the maintenance login without its role) is refused every statement, on the
// upgraded database as on a new one, each for the same reason. The owner's rolled-back run of the
// statements marked for it shows they are well-formed.
TEST_F(UpgradedPractice, EveryLoginIsRefusedTheStatementsOfAnAttackerAsOnANewDatabase) {
    const Practice& p = practice();
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const auto statementsOf = [&](const QString& login) {
        const QString other = kLogins[(kLogins.indexOf(login) + 1) % kLogins.size()];
        QStringList statements;
        for (const Hostile& h : kHostile)
            statements << hostileText(h, scratch, other);
        return statements;
    };
    const QStringList statements = statementsOf(QStringLiteral("SYSDBA"));
    const QStringList asOwner =
        attemptEach(p.fresh, QStringLiteral("SYSDBA"), FbTestServer::password(), statements, false);
    for (int i = 0; i < statements.size(); ++i) {
        if (kHostile[i].control) {
            EXPECT_EQ(asOwner[i].toStdString(), "") << "the owner's run of: " << statements[i].toStdString();
        }
    }
    // On the earlier release's database, which EKG owns, EKG's rolled-back run of the same statements goes
    // through: what this case sees is the owner, not the statements.
    QStringList controls;
    for (int i = 0; i < statements.size(); ++i) {
        if (kHostile[i].control)
            controls << statements[i];
    }
    const QStringList asEarlierOwner =
        attemptEach(p.old, QStringLiteral("EKG"), p.passwords[QStringLiteral("EKG")], controls, false);
    for (int i = 0; i < controls.size(); ++i)
        EXPECT_EQ(asEarlierOwner[i].toStdString(), "") << "EKG's run on its own database of: "
                                                        << controls[i].toStdString();
    for (const QString& login : kLogins) {
        const QStringList statements = statementsOf(login);
        const QStringList onNew = attemptEach(p.fresh, login, p.passwords[login], statements, true);
        const QStringList onUpgraded = attemptEach(p.upgraded, login, p.passwords[login], statements, true);
        for (int i = 0; i < statements.size(); ++i) {
            SCOPED_TRACE(login.toStdString() + ": " + statements[i].toStdString());
            EXPECT_FALSE(onUpgraded[i].isEmpty()) << "allowed on the upgraded database";
            EXPECT_FALSE(onNew[i].isEmpty()) << "allowed on a new database";
            if (kHostile[i].control) {
                EXPECT_TRUE(refusedForWantOfARight(onUpgraded[i])) << onUpgraded[i].toStdString();
            }
            // The same refusal: the server's message, the database's path aside.
            EXPECT_EQ(QString(onUpgraded[i]).replace(p.upgradedFile, QStringLiteral("DB")).toStdString(),
                      QString(onNew[i]).replace(p.freshFile, QStringLiteral("DB")).toStdString());
        }
    }
    // Nothing of it reached a file.
    EXPECT_EQ(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // The everyday login cannot end the administrator's attachment or statements.
    fb::Attachment sysdba;
    sysdba.setDatabaseName(p.upgraded);
    sysdba.setParams(
        {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=") + FbTestServer::password()});
    sysdba.connect();
    for (const QString& name : {p.upgraded, p.fresh}) {
        const QStringList ended = attemptEach(
            name, QStringLiteral("EKG"), p.passwords[QStringLiteral("EKG")],
            {QStringLiteral("delete from mon$attachments where mon$user <> current_user"),
             QStringLiteral("delete from mon$statements where mon$attachment_id <> current_connection")},
            true);
        for (const QString& error : ended)
            EXPECT_TRUE(refusedForWantOfARight(error)) << error.toStdString();
    }
    EXPECT_NO_THROW({
        fb::Transaction tr(&sysdba);
        fb::Statement st(tr, QStringLiteral("select count(*) from rdb$database"));
        st.execute();
    });
}

// The server's tools under the everyday login, whose password every workstation holds: each call that
// would change the database (its mode, writes, files, a restore over it) or read the server's secrets is
// refused on the upgraded database as on a new one; only information is given (the server's version,
// the database's header, a validation that repairs nothing). On the earlier
// release's database, which EKG owns, the same login sets its sweep interval: the calls reach the check.
// (The services' nbackup call is left out: the server of Debian 12 stops taking connections after it
// under a login without the right, until it is restarted.)
TEST_F(UpgradedPractice, ServerToolCallsOfTheEverydayLoginAreRefusedAsOnANewDatabase) {
    const Practice& p = practice();
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString service = p.server + QStringLiteral(":service_mgr");
    const QString copy = scratch.filePath(QStringLiteral("copy.fbk"));
    // A backup the server can read, for the services' restore over the database.
    const QString serverBackup = p.freshFile + QStringLiteral(".sysdba.fbk");
    ASSERT_EQ(runAs(QStringLiteral("SYSDBA"), FbTestServer::password(), QStringLiteral("fbsvcmgr"),
                    {service, QStringLiteral("action_backup"), QStringLiteral("dbname"), p.freshFile,
                     QStringLiteral("bkp_file"), serverBackup})
                  .toStdString(),
              "");
    struct RemoveBackup {
        QString name;
        ~RemoveBackup() { QFile::remove(name); }
    } removeBackup{serverBackup};
    struct Call {
        const char* program;
        QStringList args; // "DB" the database's connection string, "FILE" its path on the server
        bool allowed; // information only
    };
    const Call calls[] = {
        {"gfix", {"-shut", "full", "-force", "0", "DB"}, false},
        {"gfix", {"-shut", "single", "-force", "0", "DB"}, false},
        {"gfix", {"-online", "DB"}, false},
        {"gfix", {"-write", "async", "DB"}, false},
        {"gfix", {"-housekeeping", "0", "DB"}, false},
        {"gfix", {"-buffers", "4096", "DB"}, false},
        {"gfix", {"-mode", "read_only", "DB"}, false},
        {"gfix", {"-sql_dialect", "1", "DB"}, false},
        {"gfix", {"-use", "full", "DB"}, false},
        {"gfix", {"-sweep", "DB"}, false},
        {"gfix", {"-validate", "-full", "-no_update", "DB"}, false},
        {"gfix", {"-kill", "DB"}, false},
        {"gbak", {"-b", "DB", copy}, false},
        {"gbak", {"-rep", p.backup, "DB"}, false},
        {"gbak", {"-c", p.backup, "DB-2.cdb"}, false},
        {"nbackup", {"-L", "DB"}, false},
        {"nbackup", {"-N", "DB"}, false},
        {"nbackup", {"-B", "0", "DB", scratch.filePath(QStringLiteral("n.nbk"))}, false},
        {"fbsvcmgr", {service, "action_properties", "dbname", "FILE", "prp_shutdown_mode", "prp_sm_full",
                      "prp_force_shutdown", "0"}, false},
        {"fbsvcmgr", {service, "action_properties", "dbname", "FILE", "prp_write_mode", "prp_wm_async"}, false},
        {"fbsvcmgr", {service, "action_properties", "dbname", "FILE", "prp_sweep_interval", "0"}, false},
        {"fbsvcmgr", {service, "action_properties", "dbname", "FILE", "prp_access_mode", "prp_am_readonly"},
         false},
        {"fbsvcmgr", {service, "action_repair", "dbname", "FILE", "rpr_sweep_db"}, false},
        {"fbsvcmgr", {service, "action_validate", "dbname", "FILE"}, true}, // reads, repairs nothing
        {"fbsvcmgr", {service, "action_backup", "dbname", "FILE", "bkp_file", "FILE.fbk"}, false},
        {"fbsvcmgr", {service, "action_restore", "bkp_file", serverBackup, "dbname", "FILE", "res_replace"},
         false},
        {"fbsvcmgr", {service, "action_db_stats", "dbname", "FILE", "sts_hdr_pages"}, true}, // the header
        {"fbsvcmgr", {service, "action_get_fb_log"}, false},
        {"fbsvcmgr", {service, "action_add_user", "sec_username", "RECHTPROBE", "sec_password", "x1y2z3"}, false},
        {"fbsvcmgr", {service, "info_server_version"}, true},
    };
    const auto run = [&](const Call& c, const QString& name, const QString& file) {
        QStringList args;
        for (const QString& a : c.args) {
            QString arg = a;
            if (arg.startsWith(QLatin1String("DB")))
                arg.replace(0, 2, name);
            else if (arg.startsWith(QLatin1String("FILE")))
                arg.replace(0, 4, file);
            args << arg;
        }
        return runAs(QStringLiteral("EKG"), p.passwords[QStringLiteral("EKG")], QLatin1String(c.program), args);
    };
    const QString state = QStringLiteral(
        "select mon$shutdown_mode, mon$backup_state, mon$forced_writes, mon$read_only, mon$sweep_interval, "
        "mon$page_buffers, mon$sql_dialect, mon$reserve_space from mon$database");
    const QStringList stateBefore = rowsAsSysdba(p.upgraded, state);
    const QStringList contentsBefore = rowsAsSysdba(p.upgraded, kContents);
    for (const Call& c : calls) {
        const QString text = QLatin1String(c.program) + QLatin1Char(' ') + c.args.join(QLatin1Char(' '));
        SCOPED_TRACE(text.toStdString());
        const QString onNew = run(c, p.fresh, p.freshFile);
        const QString onUpgraded = run(c, p.upgraded, p.upgradedFile);
        EXPECT_EQ(onUpgraded.isEmpty(), c.allowed) << onUpgraded.toStdString();
        EXPECT_EQ(onNew.isEmpty(), c.allowed) << onNew.toStdString();
        // The same refusal: the tool's first line, the database's path aside.
        EXPECT_EQ(onUpgraded.section(QLatin1Char('\n'), 0, 0).replace(p.upgradedFile, QStringLiteral("FILE")).toStdString(),
                  onNew.section(QLatin1Char('\n'), 0, 0).replace(p.freshFile, QStringLiteral("FILE")).toStdString());
    }
    EXPECT_EQ(rowsAsSysdba(p.upgraded, state), stateBefore);
    EXPECT_EQ(rowsAsSysdba(p.upgraded, kContents), contentsBefore);
    EXPECT_FALSE(QFileInfo::exists(p.upgradedFile + QStringLiteral("-2.cdb")));
    EXPECT_FALSE(QFileInfo::exists(p.freshFile + QStringLiteral("-2.cdb")));
    EXPECT_FALSE(QFileInfo::exists(p.upgradedFile + QStringLiteral(".fbk")));
    // The owner's database: the same login's call goes through.
    const Call sweepInterval{"gfix", {"-housekeeping", "12345", "DB"}, true};
    EXPECT_EQ(run(sweepInterval, p.old, p.oldFile).toStdString(), "");
    EXPECT_EQ(rowsAsSysdba(p.old, QStringLiteral("select mon$sweep_interval from mon$database")),
              QStringList{QStringLiteral("12345")});
}

// A database whose change log was installed (where a workstation's settings held "LogEventMetaDaten") is
// refused before anything is made, with its cause: the copy would leave the log's tables, triggers and
// entries behind.
TEST(UpgradeServerDatabase, RefusesADatabaseWithTheChangeLogBeforeMakingAnything) {
    if (!FbTestServer::reachable()) {
        FAIL() << FbTestServer::notRunningMessage().toStdString();
    }
    FbServerDatabase old;
    old.execute({QStringLiteral("create table TBSYSTEM_ (VCSURROGAT_ varchar(20))"),
                 QStringLiteral("create table IBE$LOG_TABLES (ID numeric(18) not null)")});
    QTemporaryDir secrets;
    ASSERT_TRUE(secrets.isValid());
    const QString passwordFile = secrets.filePath(QStringLiteral("passwords"));
    {
        QFile f(passwordFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        f.write(("SYSDBA=" + FbTestServer::password() + "\n").toUtf8());
    }
    const QString name = old.databaseName();
    const QString server = name.left(name.indexOf(QLatin1Char(':')));
    const QString oldFile = name.mid(server.size() + 1);
    const QString newFile = FbTestServer::dataFolder() +
                            QStringLiteral("/log-%1.cdb").arg(QUuid::createUuid().toString(QUuid::Id128).left(10));
    const ToolRun run = runTool("upgrade-server-database", {"--test-server", "--server", server, "--passwords",
                                                            passwordFile, oldFile, newFile});
    EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("holds the change log")) &&
                run.output.contains(QLatin1String("nothing was changed")))
        << run.output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(newFile));
}

} // namespace
} // namespace orv::test
