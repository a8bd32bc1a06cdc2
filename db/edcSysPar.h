#pragma once

#include "db/edcDBObject.h"
#include "fb/DatabaseLife.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace orv {

class TdmPat;
class TExtDB;

namespace fb {
class Attachment;
class Transaction;
} // namespace fb

// One row of the system-parameter table tbSystem_: five text keys ("*" for a key that is not given)
// and all four values, a text, an integer, a floating-point number and a blob. Built without a data
// module. The store makes a new row with a key derived from its five keys, so that two workstations
// writing a new parameter at once meet on that key instead of making two rows.
class TSysPar : public TDBObject {
public:
    TSysPar();
    QString ClassName() const override { return QStringLiteral("TSysPar"); }
    // By the parts of the setting's name and the kind of its value.
    QString windowLabel(const TEigenschaft& e) const override;

    TEigenschaft* Key1 = nullptr;
    TEigenschaft* Key2 = nullptr;
    TEigenschaft* Key3 = nullptr;
    TEigenschaft* Key4 = nullptr;
    TEigenschaft* Key5 = nullptr;
    TEigenschaft* StringInhalt = nullptr;
    TEigenschaft* IntegerInhalt = nullptr;
    TEigenschaft* DoubleInhalt = nullptr;
    TEigenschaft* BlobInhalt = nullptr;
};

// The system-parameter store of the database component. Each operation finds the row of the five keys
// through SPGETSYSPARSUR_ and moves one of its values through a TSysPar given the data module's owner
// as its component. Failures are shown in the task-modal "Fehler" box; the getters then return their
// default (GetSysParString an empty text) and the setters false.
//
// GetSysParInt and GetDBFileCount answer for the configured database (asMainDBName, the component's
// connection string; the data module's database name when empty) without touching the main connection's
// work: the integer reads in a read-only transaction of their own on the main connection when that is
// connected to that database, otherwise (and the file count always) over a short attachment of their
// own with the data module's login.
// The six others work on the database the main connection names, connecting it for the call when it
// is not connected (and disconnecting it again afterwards).
int GetSysParInt(TdmPat& dm, const QString& asMainDBName, const QString& Key1, const QString& Key2,
                 const QString& Key3, const QString& Key4, const QString& Key5, int nDefault);
// The five keys of one row.
using SysParKeys = std::array<QString, 5>;
// Several integers as GetSysParInt reads them, in one transaction: the value of each row, or the
// default at the same position (the last default for positions beyond). A failure is shown once and
// gives all defaults.
QList<int> GetSysParInts(TdmPat& dm, const QString& asMainDBName, const QList<SysParKeys>& keys,
                         const QList<int>& defaults);
// The same for the configured database of a database component, as its GetSysParInt reads each row.
QList<int> GetSysParInts(TExtDB& edb, const QList<SysParKeys>& keys, const QList<int>& defaults);
QString GetSysParString(TdmPat& dm, const QString& Key1, const QString& Key2, const QString& Key3,
                        const QString& Key4, const QString& Key5, const QString& asDefault);
double GetSysParDouble(TdmPat& dm, const QString& Key1, const QString& Key2, const QString& Key3,
                       const QString& Key4, const QString& Key5, double dDefault);
// A new value, never "null": the default's content (or nothing) when there is no row.
QByteArray GetSysParBlob(TdmPat& dm, const QString& Key1, const QString& Key2, const QString& Key3,
                         const QString& Key4, const QString& Key5, const QByteArray* pDefault);
bool SetSysParInt(TdmPat& dm, const QString& Key1, const QString& Key2, const QString& Key3,
                  const QString& Key4, const QString& Key5, int nValue);
bool SetSysParString(TdmPat& dm, const QString& Key1, const QString& Key2, const QString& Key3,
                     const QString& Key4, const QString& Key5, const QString& asValue);
bool SetSysParDouble(TdmPat& dm, const QString& Key1, const QString& Key2, const QString& Key3,
                     const QString& Key4, const QString& Key5, double dValue);
// A null value keeps the blob the row holds (a new row's stays empty).
bool SetSysParBlob(TdmPat& dm, const QString& Key1, const QString& Key2, const QString& Key3,
                   const QString& Key4, const QString& Key5, const QByteArray* pValue);

// The version a row of the table had when its blob was read or written here (RDB$RECORD_VERSION, the
// number of the transaction that last wrote or locked it), with the life of the database in which that
// number counts (see fb::DatabaseLife).
struct SysParRowVersion {
    qint64 number = 0;
    fb::DatabaseLife life;
};
// GetSysParBlob's value together with the version of its row, both read in one statement: the value the
// row held at that version. No version when there is no row or the engine does not tell the database's
// life.
QByteArray GetSysParBlobAndVersion(TdmPat& dm, const SysParKeys& keys,
                                   std::optional<SysParRowVersion>& version);

// Changes the blob of the row of these keys in one step under the row's lock (made first when there is
// none): `change` gets the content stored now and answers the content to store, or nothing to leave the
// row as it is; it may be called again after waiting for another workstation's lock. False after a
// failure, which is shown. `written`, when given, gets the version the row holds the stored content at
// (none when nothing was written).
using SysParBlobChange = std::function<std::optional<QByteArray>(const QByteArray& stored)>;
bool ChangeSysParBlob(TdmPat& dm, const SysParKeys& keys, const SysParBlobChange& change,
                      std::optional<SysParRowVersion>* written = nullptr);
// Stores `content` in the row of these keys only while the row is still at the version `read`, at which
// the caller knows what it holds, and commits; nothing is read. NotAtVersion, with nothing written, when
// the row is at another version (another workstation wrote or locked it since), is held by another
// transaction, or is gone, or when the version does not count on this connection: then ChangeSysParBlob
// decides on what is stored. Failed after any other failure, which is shown.
enum class SysParWriteAtVersion { Written, NotAtVersion, Failed };
SysParWriteAtVersion WriteSysParBlobAtVersion(TdmPat& dm, const SysParKeys& keys,
                                              const SysParRowVersion& read, const QByteArray& content,
                                              std::optional<SysParRowVersion>& written);
// Called as ChangeSysParBlob reads the stored content under the row's lock; returns the hook it replaces.
std::function<void()> setSysParLockedReadForTesting(std::function<void()> hook);

// The number of files of the database (the primary file and its containers, no shadows); 0 after an
// error.
int GetDBFileCount(TdmPat& dm, const QString& asMainDBName);

// The file count and an integer parameter read as GetDBFileCount and GetSysParInt read them, but over a
// connection and transaction the caller owns and from any thread: they use nothing of a data module, show
// nothing and throw on failure. The connection wizard asks them in a thread of its own, so that a server
// that stops answering leaves its window alive.
int CountDBFiles(fb::Attachment& db, fb::Transaction& tr);
int ReadSysParInt(fb::Attachment& db, fb::Transaction& tr, const SysParKeys& keys, int nDefault);

// The database version as the component shows it: "%i.%02i.%03i" (2, 1, 7 gives "2.01.007").
QString DBVersionText(int nMajor, int nMinor, int nBuild);

} // namespace orv
