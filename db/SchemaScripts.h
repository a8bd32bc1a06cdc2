#pragma once

#include "fb/Attachment.h"
#include "fb/ScriptRunner.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>

namespace orv::schema {

// The SQL that builds and updates the clinical database, compiled into the program: the base schema of
// a new database file (":/sql/base/schema.sql", the state every update step starts from) and the named
// update scripts (":/sql/update/<name>.sql"), written for Firebird 3 and its WIN1252 databases.

// Every update script, in the order the update steps run them. Besides the scripts of the structure and
// text steps it holds the clean-ups of the first step ("ibsDeleteLZEKGLeichen", "ibsDeleteUPAufnLeichen"),
// the script of the fifth step that runs only on old databases ("ibsVers18FB20") and the three change-log
// scripts at the end.
const QStringList& updateScriptNames();
bool hasUpdateScript(const QString& name);
// The text of a named update script; raises orv::Error for a name that is not one of them.
QString updateScript(const QString& name);
// How the update runs a script: schema and data statements in the sub-step's one transaction
// (PerScript), or each schema statement in a transaction of its own (PerSchemaStatement).
fb::ScriptRunner::CommitMode updateScriptCommitMode(const QString& name);

QString baseSchemaScript();

// The logins of the suite the schema grants rights to, and the maintenance login of the update. The
// connection wizard's test login TALVOR is given none: its password is in every workstation's settings.
const QStringList& suiteLogins(); // EKG, MERDAN, QUELIS, DORNAX
inline QString maintenanceLogin() {
    return QStringLiteral("MASTERQUILL");
}

// Creates the database named by the attachment (its login becomes the owner; the parameters must carry
// "lc_ctype=WIN1252") and builds the base schema in it. The attachment is left connected. A failing
// statement raises fb::FbError (or orv::Error) naming it; the half-built file is dropped again.
// The file is created with forced writes off: building an empty schema page by page through the disk
// takes many times longer and protects nothing. Whoever creates a database for use switches them on
// (fb::Attachment::setForcedWrites) once it is complete, before any user data goes in.
// `pageSize` 0 gives the size of new databases, kNewDatabasePageSize. The database's life begins with
// it (its description's line "Datenbankstand {…}", fb::DatabaseLife).
void createBaseDatabase(fb::Attachment& db, int pageSize = 0);

// Page size of the databases this program creates: the largest the engine offers. With forced writes
// every page goes to the disk synchronously, and a disk's synchronous writes cost about the same per
// call up to this size, so a signal blob is stored in half the calls of 8 KB pages (a training session
// saves in about half the time). It also doubles the byte size of the engine's page cache (2048 pages,
// 32 MB). Existing databases keep the size they were created with.
inline constexpr int kNewDatabasePageSize = 16384;

// Only the program's own default embedded database is ever created automatically: a configured file
// that does not exist is an error, never silently replaced by an empty database.
enum class MissingDatabase {
    Present,    // a server database or an existing file: connect as usual
    Created,    // the default file was missing and has been created with the base schema
    NotAllowed, // a local file other than the default is missing
};
// Looks at the database the attachment names. When it is the missing default file (`defaultPath`, both
// compared as absolute, cleaned paths), creates its folder and the database through createBaseDatabase
// and disconnects again.
//
// A created default database stays unfinished (forced writes off, the mark file
// unfinishedMarkPath() beside it) until finishDefaultDatabase has run after its first full update. A
// default file found with that mark, created by this program and still unfinished (forced writes off,
// or the file not even readable as a database), is one whose creation was cut short (the program
// killed, the power lost): it holds no user data and is deleted and created again. A mark beside any
// other file (a finished database, another file) is ignored and that file used as it is.
MissingDatabase createDefaultDatabaseIfMissing(fb::Attachment& db, const QString& defaultPath);
// The mark of an unfinished creation beside a database file: "<file>.unfinished".
QString unfinishedMarkPath(const QString& databaseFile);
// True when `databaseFile` carries the mark of an unfinished creation that belongs to it.
bool isUnfinishedDefaultDatabase(const QString& databaseFile);
// The last act of a successful first start: switches forced writes on in the database the attachment
// names (not connected, or connected: the setting goes over an attachment of its own) and then removes
// the mark. Raises fb::FbError when forced writes cannot be switched on (the mark stays).
void finishDefaultDatabase(fb::Attachment& db);

// True when a database name is a local file (no "host:" or "host/port:" in front).
bool isLocalDatabaseName(const QString& databaseName);
// Why a database file of this computer cannot be opened at that path, in German, or empty when it can:
// the engine reads everything before a colon as the name of a server, whatever folder it is in.
QString localDatabasePathRefusal(const QString& path);

// Raw files of deleted blob rows. The database only records their names (table TBROHDATEILOESCHEN_,
// filled by IB_DELRAWFILE in the blob table's delete trigger); after the deleting transaction has
// committed the program calls this to delete them. Only plain file names are honoured, and only inside
// `rawFolder`, and only files no stored blob of the database refers to; a queue row is removed once its
// file is gone (deleted now or missing already), when a blob still refers to it (the file stays) or when
// it names no plain file. Only files the database made itself are deleted (rawfolder::madeBy): a file
// of another database sharing the folder stays, its row dropped. A file that cannot be removed keeps its
// row for the next call. A file kept because a blob refers to it or another database made it is named in
// the debug output.
struct RawFileCleanup {
    int deleted = 0;  // files removed
    int missing = 0;  // rows whose file did not exist
    int refused = 0;  // rows naming anything but a plain file name
    int failed = 0;   // files that could not be removed (left in the queue)
    QStringList kept; // files still referred to: their rows dropped, the files left in place
};
RawFileCleanup deleteQueuedRawFiles(fb::Attachment& db, const QString& rawFolder);

// The identity of a clinical database: the line "Datenbankkennung {GUID}" of the database's own
// description (RDB$DATABASE.RDB$DESCRIPTION), so every program that opens the database reads it alike,
// whatever name or path it reaches the database by, and no everyday login can change it: the engine lets
// only the database's owner and the administrator's role (RDB$ADMIN) comment on the database. A copy of
// the database file carries the same one. Read in the caller's active transaction; empty when the
// database carries none.
QString databaseIdentity(fb::Transaction& tr);
// Gives the database the identity (its description's other lines kept), committed in a transaction of
// its own. The attachment must be the owner's or hold RDB$ADMIN: the engine refuses anyone else
// (fb::FbError).
void setDatabaseIdentity(fb::Attachment& db, const QString& identity);
// The identity of the database the attachment is connected to. A database of this computer's embedded
// engine without one is given one now (that of an earlier release's system parameter "Datenbank",
// "Kennung" where it holds one, else a new one): it is this workstation's alone. A server's database
// without one stays without (empty): only the administrator gives it one. Raises fb::FbError when it
// can be neither read nor written.
QString establishDatabaseIdentity(fb::Attachment& db);

// A raw-data copy that a new examination is to refer to is written before that examination is
// committed. Until then it carries the mark "<file>.unfinished" beside it, which its writer holds
// locked (exclusive flock) for as long as the copy may still be committed. The mark's first line names
// the database the copy is made for (`databaseIdentity`; empty when not known), its second the computer
// that made it ("Rechner " and the machine's identity in hexadecimal). The result holds
// the lock; throws orv::Error when the mark cannot be made.
std::unique_ptr<QFile> markRawFileUnfinished(const QString& rawPath, const QString& databaseIdentity);
// Before the commit that makes an examination refer to the copy: the mark names the database of that
// commit (its identity read in the committing transaction). Throws orv::Error when the mark cannot be
// rewritten; the commit must not happen then.
void assignRawFile(QFile& mark, const QString& databaseIdentity);
// The copy is referred to by a committed examination (or given up): its mark goes, then the lock.
void finishRawFile(std::unique_ptr<QFile>& mark);
// The creation that made a copy gives it up (its save failed or was refused) while it still holds the
// mark's lock, so the copy is its own whatever the database or the computer: the copy and its mark go,
// unless a stored blob of `db` refers to the copy (a commit whose answer was lost); then only the mark
// goes. `db` null: no save was tried, nothing can refer to the copy. Where the database cannot be asked
// both stay for the clean-up at a later connect. The lock is let go in every case. True when the copy
// was removed.
bool discardRawFile(fb::Attachment* db, std::unique_ptr<QFile>& mark);
// True when the lock on a mark in a raw-data folder is seen by every writer that may use it: the database
// is a file opened on this computer (no server that other computers reach) and the folder lies on a file
// system of this computer (`fileSystemType` as QStorageInfo names it; not a network or user-space one).
bool rawFileLocksAreLocal(const QString& databaseName, const QByteArray& fileSystemType);
// Removes the copy `fileName` in `rawFolder` of a cut-short creation: only when its mark is there, nobody
// holds it locked and it names the database the attachment is connected to, and unless a stored blob of
// that database refers to the copy (looked up after the lock is taken; the commit happened, only the
// mark stayed); the mark goes with it. A mark naming another database, or none, is left as it is: the
// raw-data folder is a workstation setting that several databases may share, and only the database a
// copy was made for can tell whether it was committed. Where the locks are not seen by every writer
// (rawFileLocksAreLocal: a server database, a network folder) only the copies this computer made are
// touched, whose locks every process here sees. Returns true when the copy was deleted.
bool removeUnfinishedRawFile(fb::Attachment& db, const QString& rawFolder, const QString& fileName);
// The same for every mark in `rawFolder`. Returns the number of copies deleted.
int removeUnfinishedRawFiles(fb::Attachment& db, const QString& rawFolder);

} // namespace orv::schema
