// Which database a raw-data folder and a raw-data file belong to. A raw-data folder is a workstation
// setting: a share not mounted leaves its mount point, a local folder of the same name or another
// practice's folder where the practice's folder should be, and a recording written there would reach no
// other workstation. The folder therefore carries a marker naming the databases it serves, which only the
// administrator writes (the embedded database of a workstation aside, whose own folder it marks), and a
// raw file carries the database that made it in its name, so that no database deletes another's
// recording. A folder is never taken for a database's from what a workstation finds there: a file at the
// database's path, a recording, a choice by path.
#pragma once

#include <QString>
#include <QStringList>

namespace orv::rawfolder {

// The marker's file name in a raw-data folder: one database identity a line.
QString markerName();
// The identities the folder's marker names (none when there is no marker, or when it is anything but a
// plain file: a link is not followed). Read whatever its encoding: UTF-8 with or without a byte-order
// mark, UTF-16 with one, line ends of any system, blanks around an identity.
QStringList markedDatabases(const QString& folder);
// The identities a marker's bytes name.
QStringList identitiesInMarker(const QByteArray& bytes);
// Adds the identity to the folder's marker: the marker is written anew beside itself and renamed into
// place, so that no link is followed. A marker that is a link, no plain file, or a file of another login
// is refused: it may have been planted. Throws orv::Error with a German sentence when it cannot be written.
void addDatabase(const QString& folder, const QString& identity);

// The database's tag in the names of the raw files it makes: its identity as 32 hexadecimal digits; empty
// for a text that is no identity.
QString ownerTag(const QString& identity);
// The raw file `path` (folder and name) with the tag of `identity` before its extension ("_" + tag);
// unchanged where the identity is none.
QString withOwner(const QString& path, const QString& identity);
// The tag a raw file's name carries; empty for a name that carries none (made by earlier releases).
QString ownerTagOf(const QString& fileName);
// The name without the tag it carries.
QString withoutOwner(const QString& fileName);
// True when the database `identity` may delete the raw file `fileName`: its name carries that
// database's tag. A name of an earlier release carries none and is never deleted: nothing shows which
// database made it.
bool madeBy(const QString& fileName, const QString& identity);

enum class Check {
    Ours,       // the marker names the database
    Missing,    // the folder is not there
    Unproven,   // a folder no administrator marked for any database (an empty mount point, a local folder)
    Foreign,    // the marker names other databases only
    NoIdentity, // the database carries no identity yet: only the administrator gives it one
};
// Whether `folder` is the raw-data folder of the database `identity`. Only a marker decides, and only the
// administrator writes one for a server database (tools/create-server-database, tools/mark-raw-folder); a
// workstation never marks a folder from what it finds there. The one exception is `ownFolder`, the folder
// beside the file of a database this computer's embedded engine opened itself (empty for any other
// database): that database is this workstation's alone, so its folder is made and marked here.
Check claim(const QString& folder, const QString& identity, const QString& ownFolder = QString());
// The folder an embedded database of this computer owns: "RAW/" beside the file the engine opened; empty
// for a server's database.
QString ownFolderOf(const QString& databaseName);
// The German sentence for a refusal of `folder`.
QString refusal(Check check, const QString& folder);

} // namespace orv::rawfolder
