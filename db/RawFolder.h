// Which database a raw-data folder and a raw-data file belong to. A raw-data folder is a workstation
// setting: a share not mounted leaves its mount point, a local folder of the same name or another
// practice's folder where the practice's folder should be, and a recording written there would reach no
// other workstation. The folder therefore carries a marker naming the databases it serves, and a raw file
// carries the database that made it in its name, so that no database deletes another's recording.
#pragma once

#include <QString>
#include <QStringList>

namespace orv::fb {
class Attachment;
class Transaction;
} // namespace orv::fb

namespace orv::rawfolder {

// The marker's file name in a raw-data folder: one database identity a line.
QString markerName();
// The identities the folder's marker names (none when there is no marker).
QStringList markedDatabases(const QString& folder);
// Adds the identity to the folder's marker (made with the folder's group when missing); throws orv::Error
// when it cannot be written.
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
// True when the database `identity` may delete the raw file `fileName` of `folder`: the name carries its
// tag, or the name carries none and the folder's marker names this database alone.
bool madeBy(const QString& folder, const QString& fileName, const QString& identity);

enum class Check {
    Ours,     // the marker names the database (given now where it was proven)
    Missing,  // the folder is not there and may not be made here
    Unproven, // a folder nothing shows to be the database's (an empty mount point, a local folder)
    Foreign,  // the marker names other databases only
};
// Whether `folder` is the raw-data folder of the database `identity` is connected over `db`, and marks it
// where that is proven: a folder beside the database file as this workstation reaches it
// (`uncDatabaseFiles`, the paths of this computer it may go by; reached when it is a file there) is made when
// missing and marked; a folder that holds a raw file the database refers to under a name of an earlier
// release (a name carrying a database's tag does not count: this release marks before it writes) is marked;
// so is a folder that is there and that staff chose for the database in the database selection just now
// (`chosen`). Nothing else is made or marked. Throws on database errors.
Check claim(fb::Attachment& db, const QString& folder, const QString& identity,
            const QStringList& uncDatabaseFiles, bool chosen = false);
// The German sentence for a refusal of `folder`.
QString refusal(Check check, const QString& folder);

} // namespace orv::rawfolder
