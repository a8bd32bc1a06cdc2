// The server tools' command lines and the login checks the tests of their databases share.
#include "tests/app/ServerToolRuns.h"

#include "fb/Attachment.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "tests/support/FbTestDatabase.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

namespace orv::test {

ToolRun runTool(const char* tool, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
    // The schema update of this build, which the creation tool runs as the database's owner.
    all.insert(QStringLiteral("ORV_SCHEMA_UPDATE"), QStringLiteral(ORV_SCHEMA_UPDATE));
    for (const QString& name : env.keys()) {
        all.insert(name, env.value(name));
    }
    p.setProcessEnvironment(all);
    p.start(QStringLiteral("bash"),
            QStringList{QStringLiteral(ORV_SOURCE_DIR "/tools/") + QLatin1String(tool)} + args);
    // A bound, not a measure: the creation tool runs the whole schema update, minutes on a busy computer.
    if (!p.waitForFinished(1200000)) {
        p.kill();
        p.waitForFinished();
        return {-1, QStringLiteral("did not finish")};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAll())};
}

// A program of the test's environment run with a login, whose password reaches it through ISC_PASSWORD
// (never the command line). Empty when it succeeded, else its output.
QString runAs(const QString& login, const QString& password, const QString& program, const QStringList& args,
              const QByteArray& input) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ISC_USER"), login);
    env.insert(QStringLiteral("ISC_PASSWORD"), password);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(600000)) {
        p.kill();
        p.waitForFinished();
        return QStringLiteral("did not finish");
    }
    const QString output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? QString()
                                                                       : output + QStringLiteral("(failed)");
}

const QStringList kLogins = {QStringLiteral("EKG"),    QStringLiteral("MASTERQUILL"),
                             QStringLiteral("TALVOR"), QStringLiteral("MERDAN"),
                             QStringLiteral("QUELIS"), QStringLiteral("DORNAX")};

QString attemptAs(const QString& name, const QString& login, const QString& password, const QString& role,
                  const QStringList& statements) {
    try {
        fb::Attachment db;
        db.setDatabaseName(name);
        db.setParams({QStringLiteral("user_name=") + login, QStringLiteral("password=") + password,
                      QStringLiteral("lc_ctype=WIN1252")});
        if (!role.isEmpty()) {
            db.setParamValue(QStringLiteral("sql_role_name"), role);
        }
        db.connect();
        fb::Transaction tr(&db);
        for (const QString& sql : statements) {
            fb::Statement st(tr, sql);
            st.execute();
        }
        tr.commit();
        return QString();
    } catch (const std::exception& e) {
        return engineWords(e);
    }
}

// The rows of one query as SYSDBA, each row's fields joined by "|".
QStringList rowsAsSysdba(const QString& name, const QString& sql) {
    fb::Attachment db;
    db.setDatabaseName(name);
    db.setParams({QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=") + FbTestServer::password(),
                  QStringLiteral("lc_ctype=WIN1252")});
    db.connect();
    fb::Transaction tr(&db);
    fb::Statement st(tr, sql);
    st.execute();
    QStringList rows;
    while (st.next()) {
        QStringList fields;
        for (int i = 0; i < st.fieldCount(); ++i)
            fields << (st.field(i).isNull() ? QStringLiteral("<null>") : st.field(i).asString().trimmed());
        rows << fields.join(QLatin1Char('|'));
    }
    return rows;
}

// What a login of the suite owns in the database (the database itself, tables and views, procedures,
// functions, generators, domains, exceptions, roles) and the rights it may pass on: "kind name owner".
// Empty for a database whose every object is the administrator's.
QStringList ownedBySuiteLogins(const QString& name) {
    const QString suite = QStringLiteral("('EKG', 'MASTERQUILL', 'TALVOR', 'MERDAN', 'QUELIS', 'DORNAX')");
    QStringList owned;
    const struct {
        const char* kind;
        const char* sql;
    } queries[] = {
        {"database", "select 'database', trim(mon$owner) from mon$database where trim(mon$owner) in %1"},
        {"table", "select trim(rdb$relation_name), trim(rdb$owner_name) from rdb$relations where "
                  "trim(rdb$owner_name) in %1"},
        {"procedure", "select trim(rdb$procedure_name), trim(rdb$owner_name) from rdb$procedures where "
                      "trim(rdb$owner_name) in %1"},
        {"function", "select trim(rdb$function_name), trim(rdb$owner_name) from rdb$functions where "
                     "trim(rdb$owner_name) in %1"},
        {"generator", "select trim(rdb$generator_name), trim(rdb$owner_name) from rdb$generators where "
                      "trim(rdb$owner_name) in %1"},
        {"domain", "select trim(rdb$field_name), trim(rdb$owner_name) from rdb$fields where "
                   "trim(rdb$owner_name) in %1"},
        {"exception", "select trim(rdb$exception_name), trim(rdb$owner_name) from rdb$exceptions where "
                      "trim(rdb$owner_name) in %1"},
        {"role", "select trim(rdb$role_name), trim(rdb$owner_name) from rdb$roles where "
                 "trim(rdb$owner_name) in %1"},
        {"grant option", "select trim(rdb$privilege) || ' ' || trim(rdb$relation_name), trim(rdb$user) from "
                         "rdb$user_privileges where rdb$grant_option <> 0 and trim(rdb$user) in %1"},
    };
    for (const auto& q : queries) {
        for (const QString& row : rowsAsSysdba(name, QString::fromLatin1(q.sql).arg(suite)))
            owned << QLatin1String(q.kind) + QLatin1Char(' ') + row;
    }
    return owned;
}

// The rights table as it bears on the logins: who holds which right on what, with or without the option
// to pass it on, sorted (the grantor left out: the administrator in a new database).
QStringList rightsTable(const QString& name) {
    QStringList rows = rowsAsSysdba(
        name,
        QStringLiteral("select distinct trim(rdb$user), rdb$user_type, trim(rdb$privilege), "
                       "rdb$grant_option, trim(rdb$relation_name), rdb$object_type, "
                       "trim(rdb$field_name) from rdb$user_privileges where trim(rdb$user) <> 'SYSDBA'"));
    rows.sort();
    return rows;
}

// A refusal for want of a right (not any other failure).
QString engineWords(const std::exception& e) {
    const auto* fbError = dynamic_cast<const fb::FbError*>(&e);
    if (fbError != nullptr && !fbError->engineText().isEmpty())
        return fbError->engineText();
    return QString::fromLocal8Bit(e.what());
}

bool refusedForWantOfARight(const QString& error) {
    return error.contains(QLatin1String("permission")) || error.contains(QLatin1String("privilege")) ||
           error.contains(QLatin1String("no grant")) || error.contains(QLatin1String("not a member")) ||
           error.contains(QLatin1String("must be either SYSDBA or owner"));
}

// What each login may do in a database of the tool, brought up to date: its work, and not one of the
// statements an attacker holding a workstation's password would try on the database, its schema and its
// rights. `scratch` is a folder of the test, where the files named in the refused statements would lie.
std::vector<Right> loginRights(const QTemporaryDir& scratch) {
    // The database's own state and files: a difference file named in a scratch folder of the test (the
    // statements that must be refused never reach it).
    const std::string differenceFile = "alter database add difference file '" +
                                       scratch.filePath(QStringLiteral("d.delta")).toStdString() + "'";
    const std::string containerFile = "alter database add file '" +
                                      scratch.filePath(QStringLiteral("c_9.cdb")).toStdString() +
                                      "' starting at 9000000";
    // Statements that change data touch no row ("where 1 = 0"): the right is checked all the same.
    return {
        {"EKG", "", differenceFile, false},
        {"EKG", "", containerFile, false},
        {"EKG", "", "alter database begin backup", false},
        {"EKG", "", "alter database end backup", false},
        {"EKG", "", "alter database drop difference file", false},
        {"EKG", "", "grant select on TBPATIENT_ to PUBLIC", false},
        {"EKG", "", "grant RDB$ADMIN to EKG", false},
        {"EKG", "", "drop table TBLBDMPARAUFN_", false},
        {"EKG", "", "drop procedure SPGETUTRLISTOHNEPAT_", false},
        {"MASTERQUILL", "", differenceFile, false},
        {"MASTERQUILL", "", containerFile, false},
        {"MASTERQUILL", "", "alter database begin backup", false},
        {"MASTERQUILL", "", "alter database end backup", false},
        {"MASTERQUILL", "", "grant select on TBPATIENT_ to PUBLIC", false},
        {"MASTERQUILL", "", "grant select on TBBLOBS_ to EKG with grant option", false},
        {"MASTERQUILL", "", "grant execute on procedure SPGETSUR_ to PUBLIC", false},
        {"MASTERQUILL", "", "grant RDB$ADMIN to EKG", false},
        {"MASTERQUILL", "", "drop procedure SPGETSUR_", false},
        {"TALVOR", "", differenceFile, false},
        {"TALVOR", "", "alter database begin backup", false},
        {"TALVOR", "", "grant select on TBPATIENT_ to PUBLIC", false},
        {"EKG", "", "select count(*) from TBPATIENT_", true},
        {"EKG", "", "update TBPATIENT_ set VCNAME_ = VCNAME_ where 1 = 0", true},
        {"EKG", "", "delete from TBPATIENT_ where 1 = 0", true},
        {"EKG", "", "delete from TBLZEKGPARAUFN_ where 1 = 0", true},
        {"EKG", "", "execute procedure SPGETSURMUL_(3)", true},
        {"EKG", "", "select count(*) from TBROHDATEILOESCHEN_", true},
        {"EKG", "", "delete from TBROHDATEILOESCHEN_ where 1 = 0", true},
        {"EKG", "", "insert into TBROHDATEILOESCHEN_ (VCDATEINAME_) values ('fremd.raw')", false},
        {"EKG", "", "update TBROHDATEILOESCHEN_ set VCDATEINAME_ = 'fremd.raw' where 1 = 0", false},
        {"EKG", "", "select IB_DELRAWFILE(cast('x' as blob)) from rdb$database", false},
        {"EKG", "", "drop table TBPATIENT_", false},
        {"EKG", "", "drop table TBLZEKGPARAUFN_", false},
        {"EKG", "", "alter table TBPATIENT_ add NRECHTPROBE_ integer", false},
        {"EKG", "", "create table TBRECHTPROBE_ (N integer)", false},
        {"EKG", "", "alter trigger TRBDTBBLOBS_0 inactive", false},
        {"EKG", "", "grant select on TBPATIENT_ to TALVOR", false},
        {"MASTERQUILL", "", "drop table TBPATIENT_", false},
        {"MASTERQUILL", "", "alter table TBPATIENT_ add NRECHTPROBE_ integer", false},
        {"MASTERQUILL", "", "create table TBRECHTPROBE_ (N integer)", false},
        {"MASTERQUILL", "RDB$ADMIN", "create table TBRECHTPROBE_ (N integer)", true},
        {"MASTERQUILL", "RDB$ADMIN", "drop table TBRECHTPROBE_", true},
        {"TALVOR", "", "select rdb$get_context('SYSTEM', 'DB_NAME') from rdb$database", true},
        {"TALVOR", "", "select count(*) from TBPATIENT_", false},
        {"TALVOR", "", "delete from TBPATIENT_ where 1 = 0", false},
        {"TALVOR", "", "select count(*) from TBBLOBS_", false},
        {"TALVOR", "", "select count(*) from TBSYSTEM_", false},
        {"TALVOR", "", "select count(*) from TBLZEKGPARAUFN_", false},
        {"TALVOR", "", "select count(*) from SPGETUTRLISTOHNEPAT_('D')", false},
        {"TALVOR", "", "execute procedure SPGETSURMUL_(3)", false},
        {"TALVOR", "", "insert into TBROHDATEILOESCHEN_ (VCDATEINAME_) values ('fremd.raw')", false},
        {"MERDAN", "", "select count(*) from TBLBDMPARAUFN_", true},
        {"MERDAN", "", "insert into TBROHDATEILOESCHEN_ (VCDATEINAME_) values ('fremd.raw')", false},
        {"QUELIS", "", "insert into TBROHDATEILOESCHEN_ (VCDATEINAME_) values ('fremd.raw')", false},
        {"DORNAX", "", "insert into TBROHDATEILOESCHEN_ (VCDATEINAME_) values ('fremd.raw')", false},
    };
}

// Each statement of the table tried as its login, in a transaction of its own.
void expectLoginRights(const QString& name, const QMap<QString, QString>& passwords,
                       const std::vector<Right>& rights) {
    for (const Right& r : rights) {
        SCOPED_TRACE(r.login + (r.role.empty() ? std::string() : " with " + r.role) + ": " + r.sql);
        const QString login = QString::fromStdString(r.login);
        const QString error = attemptAs(name, login, passwords.value(login), QString::fromStdString(r.role),
                                        {QString::fromStdString(r.sql)});
        if (r.allowed) {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        } else {
            EXPECT_TRUE(refusedForWantOfARight(error))
                << (error.isEmpty() ? std::string("allowed") : error.toStdString());
        }
    }
}

} // namespace orv::test
