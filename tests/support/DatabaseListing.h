#pragma once

#include "fb/Attachment.h"

#include <QString>
#include <QStringList>

#include <string>

namespace orv::test {

// A database's metadata listing and its built-in rows, one line each, each part sorted: columns, views,
// domains, indices, constraints, triggers, procedures and their parameters, functions, generators,
// exceptions, roles, grants, the built-in texts, the system rows, the load profiles, every table's row
// count and the forced-writes flag. Names the engine makes up ("RDB$123", "INTEG_12") are listed as "*",
// so two databases built the same way give the same listing, whatever order their rows were stored in.
QStringList databaseListing(fb::Attachment& connected);
// The same for an embedded database file (attached as SYSDBA).
QStringList databaseListing(const QString& file);

// What differs between two listings: the counts and up to eight lines of each side.
std::string listingDifference(const QStringList& got, const QStringList& want);

} // namespace orv::test
