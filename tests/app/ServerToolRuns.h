// The server tools' command lines and the login checks the tests of their databases share: a tool run
// with this build's schema update, statements tried under a login, the owners and the rights table of a
// database as SYSDBA reads them.
#pragma once

#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <exception>
#include <string>
#include <vector>

class QTemporaryDir;

namespace orv::test {

struct ToolRun {
    int exitCode = -1;
    QString output;
};

// A tool of tools/ run by bash with the arguments (and the environment's variables added), with the
// schema update of this build; its output and error output merged.
ToolRun runTool(const char* tool, const QStringList& args, const QProcessEnvironment& env = {});

// A program of the test's environment run with a login, whose password reaches it through ISC_PASSWORD
// (never the command line). Empty when it succeeded, else its output and "(failed)".
QString runAs(const QString& login, const QString& password, const QString& program, const QStringList& args,
              const QByteArray& input = {});

// The logins of the suite.
extern const QStringList kLogins;

// Attached to the database as the login (with the role, if any), runs the statements and commits. Empty
// when that worked, else the server's error.
QString attemptAs(const QString& name, const QString& login, const QString& password, const QString& role,
                  const QStringList& statements);

// The rows of one query as SYSDBA, each row's fields joined by "|".
QStringList rowsAsSysdba(const QString& name, const QString& sql);

// What a login of the suite owns in the database (the database itself, tables and views, procedures,
// functions, generators, domains, exceptions, roles) and the rights it may pass on: "kind name owner".
// Empty for a database whose every object is the administrator's.
QStringList ownedBySuiteLogins(const QString& name);

// The rights table as it bears on the logins: who holds which right on what, with or without the option
// to pass it on, sorted (the grantor left out: the administrator in a new database).
QStringList rightsTable(const QString& name);

// A failure in the engine's own words where it has them (the rights tests tell a refused right by them;
// staff's sentence does not say which right), else its message.
QString engineWords(const std::exception& e);

// A refusal for want of a right (not any other failure), told by the engine's words (engineWords).
bool refusedForWantOfARight(const QString& error);

struct Right {
    std::string login;
    std::string role;
    std::string sql;
    bool allowed;
};

// What each login may do in a database of the tool, brought up to date: its work, and not one of the
// statements an attacker holding a workstation's password would try on the database, its schema and its
// rights. `scratch` is a folder of the test, where the files named in the refused statements would lie.
std::vector<Right> loginRights(const QTemporaryDir& scratch);

// Each statement of the table tried as its login, in a transaction of its own.
void expectLoginRights(const QString& name, const QMap<QString, QString>& passwords,
                       const std::vector<Right>& rights);

} // namespace orv::test
