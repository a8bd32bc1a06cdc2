#pragma once

#include "fb/Attachment.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace orv::test {

// Runs one named update script on the database as the given login (the maintenance login with its role
// RDB$ADMIN), in a connection and transaction of its own (as a sub-step of the update does), and commits.
// Returns the script error as text, empty on success.
QString runUpdateScript(const QString& databaseName, const QString& user, const QString& password,
                        const QString& script);

// The update scripts a brand-new database runs, in step order: every script but the one for old
// databases ("ibsVers18FB20") and the change-log switches.
QStringList scriptsOfNewDatabase();

// Creates a database from the base schema as `owner` (EKG unless given) and brings it up to date as
// MASTERQUILL. Returns the failures (script name and error), empty when every script ran. `pageSize`
// 0 gives the size new databases get.
QStringList buildUpdatedDatabase(const QString& databaseName, const QString& password,
                                 const QString& owner = QStringLiteral("EKG"), int pageSize = 0);

// What a database built from the compiled-in scripts depends on: a hash of their text, as the key of
// the test templates (templateDatabase).
QByteArray schemaScriptsKey();

// A database built once per test run through buildUpdatedDatabase (owner EKG, logins with `password`),
// kept as a template; raises std::runtime_error with the failures when the build fails.
QString updatedDatabaseTemplate(const QString& password);

// The default database as the program's own first start leaves it (created, fully updated, finished),
// made once per test program build through TExtDB::SetbAktiv on an empty data folder and kept as the
// template `name`. Whatever the first start's content depends on beyond the scripts (a load-profile
// factory installed by the caller, say) must be in place before the first call and named by `name`.
QString firstStartDatabaseTemplate(const QString& name = QStringLiteral("first-start"));
// Puts a copy of that template where TExtDB looks for its default database below `dataFolder`, so a
// test's connect finds an existing, up-to-date database instead of running the whole first start.
void placeFirstStartDatabase(const QString& templatePath, const QString& dataFolder);

// A connected attachment with WIN1252.
std::unique_ptr<fb::Attachment> attachAs(const QString& databaseName, const QString& user,
                                         const QString& password);

} // namespace orv::test
