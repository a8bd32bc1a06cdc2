#pragma once

#include "fb/DatabaseLife.h"
#include "fb/Transaction.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

class QIODevice;

namespace orv {

class BlobContentDigest;
class TEigenschaft;
class TEigenschaftsListe;

namespace fb {
class Field;
class Statement;
} // namespace fb

// The row an update was to write is gone: another workstation deleted it (or what it belongs to).
class ERowDeletedMeanwhile : public Error {
public:
    ERowDeletedMeanwhile(const QString& table, const QString& key)
        : Error(QStringLiteral("%1: %2").arg(table, key)), table(table), key(key) {}
    QString table;
    QString key;
};

// The row a record stands for, as the change check sees it: its table, its key and the properties it
// compares (the record's property list, whose values and blob contents are what this workstation holds
// now). The record hands it over at every call; the check needs nothing else of the record.
struct RecordRow {
    QString table;
    QString keyColumn;
    QString keyParameter;
    QString key;
    const TEigenschaftsListe* columns = nullptr;

    int count() const;
    const TEigenschaft& at(int index) const;
};

// What identifies the value a blob property holds, taken without reading it: a value in memory by its
// bytes (shared with the property's buffer, so a write there leaves this copy as it was), a value in a
// file by the file's write stamp, a raw file by its name. It tells whether this workstation changed the
// value; whether a row holds it is told by the row's bytes, never by the blob's id (the engine hands an
// id out again).
struct BlobMark {
    enum class Where { None, Memory, File, RawFile };
    Where where = Where::None;
    QByteArray memory;
    quint64 fileStamp = 0;
    // SHA-256 of a file-held value's bytes as they stood at that stamp, taken only if the file is
    // written before a compare needs them.
    std::shared_ptr<const BlobContentDigest> fileDigest;
    QString rawName;

    static BlobMark of(const TEigenschaft& e);
    bool sameValue(const BlobMark& other) const;
};

// Whether the blob `field` (of a row just selected) holds the content `value`, read from its start and
// unpacked as a read of property `e` would unpack it: the bytes decide, never the blob's id. What cannot
// be read counts as different.
bool storedBlobHasContent(const fb::Field& field, const TEigenschaft& e, QIODevice& value);
// The first `bytes` bytes of the blob `field` (of a row just selected), unpacked as a read unpacks it;
// all of it when shorter, nothing for null. Throws what cannot be read.
QByteArray storedBlobStart(const fb::Field& field, qint64 bytes);

// One column as the row holds it: a plain value, or for a blob the value the record held then.
struct StoredColumn {
    QVariant value;
    BlobMark blob;
};

// A value this workstation changed that another workstation changed too since it was read here.
struct ColumnConflict {
    int index = -1;       // in elEigenschaften
    QVariant readHere;    // plain values only
    QVariant storedThere; // plain values only
};

// The values of a record's properties as this workstation read them from one row, or last stored them
// there, with the row's version (RDB$RECORD_VERSION) they were read or stored at. An update writes only
// the properties whose value differs from it, after locking the row; while the row's version is the one
// known here nothing can have changed, otherwise the changed columns are compared with it (blobs by their
// bytes); a column another workstation changed meanwhile is a conflict.
//
// Values written in a transaction count as the row's only when that transaction commits: until then the
// former values are accepted as well (a rollback brings them back), and the snapshot waits on the
// transaction for its outcome. Whoever commits confirms them; a rollback restores the former state.
class RecordSnapshot : public fb::TransactionUser {
public:
    // The column a select names to have the row's version delivered with it.
    static QString versionColumn();
    // "select T.*, T.RDB$RECORD_VERSION from T": the first line of a record's select with the version.
    static QString selectAllWithVersion(const QString& table);

    // The row just read into the record's properties (`row` is the query positioned on it; its version
    // is taken when the query delivers versionColumn(), otherwise the row counts as of unknown version
    // and every check compares contents).
    static std::unique_ptr<RecordSnapshot> ofRow(const RecordRow& record, fb::Attachment* db,
                                                 const fb::Statement& row);
    // The row the record has just inserted or written whole in `tr`, with the version the write
    // returned (without it, read back there). The snapshot holds once `tr` commits; a rollback makes it
    // hold nothing.
    static std::unique_ptr<RecordSnapshot> ofWrittenRow(const RecordRow& record, fb::Attachment* db,
                                                        fb::Transaction* tr,
                                                        const qint64* writtenVersion = nullptr);
    ~RecordSnapshot() override;
    RecordSnapshot(const RecordSnapshot&) = delete;
    RecordSnapshot& operator=(const RecordSnapshot&) = delete;

    // Whether it describes this record's row in this database (over whichever attachment to it the record
    // was read or written) with the record's current columns.
    bool fits(const RecordRow& record, const fb::Attachment* db) const;
    // The properties (indexes in elEigenschaften) whose value this workstation changed; no-update
    // properties are never among them.
    std::vector<int> changedHere(const RecordRow& record) const;
    // Every property a write may change (no-update properties are not among them).
    std::vector<int> comparedColumns(const RecordRow& record) const;
    // Locks the row in `tr` and tells which of the `changed` columns another workstation changed since
    // this one read them. Raises ERowDeletedMeanwhile when the row is gone. A blob another workstation
    // stored since with the content this one holds now is no conflict: it goes to `alike`, and needs no
    // write. With `lockRow` false the row is compared as `tr` sees it, without a lock (which would give it
    // a new version): only for a caller that writes nothing into it and holds in `tr` a lock every writer
    // of the row takes first and holds to its commit, so that no other transaction can commit a version
    // of it before `tr` ends.
    std::vector<ColumnConflict> lockAndCompare(const RecordRow& record, fb::Attachment* db,
                                               fb::Transaction* tr, const std::vector<int>& changed,
                                               std::vector<ColumnConflict>* alike = nullptr,
                                               bool lockRow = true);
    // For a delete of what this workstation read: locks the row in `tr` and tells which of the values a
    // write may change another workstation changed since. None when the row is gone already (a delete
    // finds nothing, as wanted).
    std::vector<ColumnConflict> lockChangedSinceRead(const RecordRow& record, fb::Attachment* db,
                                                     fb::Transaction* tr);
    // For a delete of what this workstation read, its check and its delete in one statement: deletes the
    // row in `tr` while it is at the version at which it held everything known here. False when it
    // deleted nothing: the version is not known here, `tr` locked or wrote the row already, or the row is
    // at another version or gone; then lockChangedSinceRead decides.
    bool deleteIfUnchanged(const RecordRow& record, fb::Attachment* db, fb::Transaction* tr);
    // For a write that takes the row in `tr` only at the version read here (its statement names the
    // version, as deleteIfUnchanged's does): that version. None when such a write cannot decide: the
    // version is not known here, or `tr` locked or wrote the row already.
    std::optional<qint64> versionToWriteAt(fb::Attachment* db, fb::Transaction* tr);
    // The changed columns were written in `tr` by such a write, which gave the row the version `own`:
    // their new values are taken, and the row is known at `own` once `tr` commits.
    void writtenAtReadVersion(const RecordRow& record, fb::Transaction* tr, const std::vector<int>& changed,
                              qint64 own);
    // The changed columns were written in `tr` (after lockAndCompare there): their new values are taken.
    void written(const RecordRow& record, fb::Attachment* db, fb::Transaction* tr,
                 const std::vector<int>& changed);
    // The value the record holds now in this column counts as the row's, as if read there: read there
    // again after a refusal, or a blob the row holds already with this content (stored by another
    // workstation).
    void takeHeld(const RecordRow& record, int index);
    const StoredColumn& last(int index) const { return columns_.at(static_cast<size_t>(index)).last; }
    // The row's versions around `tr`, which locked or wrote it and has not ended: `own`, the version the
    // row has in `tr` (the transaction's own number, which the engine gives no other transaction), and
    // `before`, the committed versions known before it (empty when none is known). False when `tr` has not
    // locked or written the row.
    bool versionsIn(const fb::Transaction* tr, qint64& own, std::vector<qint64>& before) const;

    // fb::TransactionUser
    void transactionEnding(fb::Transaction&) override {}
    void transactionDestroyed(fb::Transaction& transaction) override;
    void transactionCommitted(fb::Transaction& transaction) override;
    void transactionRolledBack(fb::Transaction& transaction) override;

private:
    struct Column {
        QString name;
        StoredColumn last;
        // What the row may hold without another workstation having changed it.
        QList<StoredColumn> accepted;
    };
    // Columns written (or the row locked) in a transaction that has not ended: their state before it.
    struct Pending {
        fb::Transaction* tr = nullptr;
        std::vector<std::pair<int, Column>> before;
        std::vector<qint64> versionsBefore;
        // The version the row has in `tr` (its own number once it locked or wrote the row), and whether
        // every column held what is known here when it did: only then the row is known at that version
        // once `tr` commits.
        qint64 own = 0;
        bool rowKnown = true;
        bool wholeRow = false;
    };

    RecordSnapshot() = default;
    static StoredColumn currentValue(const TEigenschaft& e);
    Pending& pendingFor(fb::Transaction* tr);
    Pending* pendingIn(fb::Transaction* tr);
    void forget(fb::Transaction& tr);
    // The versions known here count only in the life of the database they were read in: an earlier state
    // put back over the same path (a restored backup, a copy of the file) hands numbers out again.
    void keepVersionsOfThisDatabase(fb::Attachment& on);

    // The database the row was read in: the one the connection was made with, not a name its host set
    // meanwhile for the next connect.
    QString databaseName_;
    // The life of that database the versions known here count in (see fb::DatabaseLife); not known when
    // the engine did not tell, and then no version known here counts.
    fb::DatabaseLife life_;
    QString key_;
    std::vector<Column> columns_;
    // The committed versions of the row at which it held every accepted value; empty when not known
    // (then every check compares contents).
    std::vector<qint64> versions_;
    std::vector<Pending> pending_;
    bool valid_ = true;
};

} // namespace orv
