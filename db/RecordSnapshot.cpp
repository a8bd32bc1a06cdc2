#include "db/RecordSnapshot.h"

#include "db/edcblob.h"
#include "db/edcEigenschaft.h"
#include "db/edcEigenschaftsliste.h"
#include "db/StoredValue.h"
#include "db/VariantType.h"
#include "db/ZipComponent.h"
#include "fb/Statement.h"
#include "fb/StatementCache.h"
#include "platform/DateTime.h"
#include "platform/DebugOutput.h"
#include "platform/TempFile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <optional>

namespace orv {

namespace {

const TEigenschaft* snapPropertyAt(const RecordRow& r, int index) {
    return &r.at(index);
}

QString snapKeyCondition(const RecordRow& r) {
    return QStringLiteral("where ") + r.keyColumn + QStringLiteral(" = :") + r.keyParameter;
}

// Whether the value in the record differs from the one last read or stored. Exact: a value that merely
// looks the same is written once more, which costs nothing.
bool snapPlainDiffers(const QVariant& now, const QVariant& last) {
    if (varIsEmptyOrNull(now) || varIsEmptyOrNull(last))
        return varIsEmptyOrNull(now) != varIsEmptyOrNull(last);
    return varType(now) != varType(last) || now != last;
}

// The attachment a check runs on: its own, or its transaction's.
fb::Attachment& snapDatabase(fb::Attachment* db, fb::Transaction* tr) {
    if (db)
        return *db;
    if (tr && tr->defaultDatabase())
        return *tr->defaultDatabase();
    throw fb::FbError(QStringLiteral("Die Datenbank der SQL-Anweisung ist nicht verbunden."));
}

QString snapVersionSql(const RecordRow& r) {
    return QStringLiteral("select ") + RecordSnapshot::versionColumn() + QStringLiteral(" from ") + r.table +
           QLatin1Char('\n') + snapKeyCondition(r);
}

// The row's committed version, read outside the transaction that holds the row: while that one holds it
// locked (or has written it) this is the version its lock or write was placed on, since no other
// transaction can commit one meanwhile; empty when no committed row exists (that transaction inserted
// it). Read in the attachment's kept read-only read-committed transaction, whose statement sees what is
// committed when it runs (all the compare needs) without a transaction started and ended per row.
std::optional<qint64> snapCommittedVersion(const RecordRow& r, fb::Attachment& on, const QString& key) {
    auto st = on.statementCache().take(on.committedReads(), snapVersionSql(r));
    st->param(r.keyParameter).setString(key);
    st->execute();
    std::optional<qint64> version;
    if (st->next())
        version = st->field(0).asInt64();
    st->close();
    return version;
}

// The version the row has in `tr` (its own number once it wrote the row).
qint64 snapVersionIn(const RecordRow& r, fb::Attachment* db, fb::Transaction* tr) {
    auto st = snapDatabase(db, tr).statementCache().take(*tr, snapVersionSql(r));
    st->param(r.keyParameter).setString(r.key);
    st->execute();
    const qint64 version = st->next() ? st->field(0).asInt64() : 0;
    st->close();
    return version;
}

// Where the stored bytes of a blob go as a read takes them: it can start anew when the bytes it took so
// far are not what the read keeps (an archive that could not be unpacked is kept as it is stored).
class SnapSink : public QIODevice {
public:
    SnapSink() { open(QIODevice::WriteOnly); }
    virtual void restart() = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

// Takes the bytes written to it and tells whether they are, in order and in full, the content of
// `expected` from its start.
class SnapContentComparer : public SnapSink {
public:
    explicit SnapContentComparer(QIODevice& expected) : expected_(expected) { restart(); }
    void restart() override { same_ = expected_.seek(0); }
    bool sameToTheEnd() {
        char extra = 0;
        return same_ && expected_.read(&extra, 1) == 0;
    }

protected:
    qint64 writeData(const char* data, qint64 size) override {
        if (same_) {
            piece_.resize(static_cast<qsizetype>(size));
            same_ = expected_.read(piece_.data(), size) == size &&
                    std::memcmp(piece_.constData(), data, static_cast<size_t>(size)) == 0;
        }
        return size;
    }

private:
    QIODevice& expected_;
    QByteArray piece_;
    bool same_ = true;
};

// Passes a blob's stored bytes on to `sink` as a read takes them (TEigenschaft::finishBlobRead): an
// archive, told by its head as the read tells it, whatever the property says of packing now (the record
// may have set that since it read the value: a damaged analysis is stored as it is, a value read plain
// is packed by its next save), goes into a file of its own and is unpacked by finish(); everything else
// goes on as it comes, with no copy.
class SnapStoredForm : public QIODevice {
public:
    explicit SnapStoredForm(SnapSink& sink) : sink_(sink) { open(QIODevice::WriteOnly); }
    ~SnapStoredForm() override {
        if (packed_) {
            packed_->close();
            packed_->remove();
        }
    }
    // After the last byte. Throws what cannot be read or written.
    void finish() {
        if (!decided_)
            decide();
        if (!packed_)
            return;
        if (!packed_->flush())
            throw Error(packed_->errorString());
        try {
            ZipComponent::extractFirstEntry(packed_->fileName(), sink_);
            return;
        } catch (const std::exception& ex) {
            // The read keeps such an archive as it is stored, and so it is compared.
            debugOutput(QStringLiteral("Vergleich: gepackter Wert nicht entpackt: %1").arg(messageOf(ex)));
        }
        sink_.restart();
        if (!packed_->seek(0))
            throw Error(packed_->errorString());
        while (!packed_->atEnd()) {
            const QByteArray piece = packed_->read(1 << 20);
            if (piece.isEmpty())
                throw Error(packed_->errorString());
            sink_.write(piece);
        }
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        qint64 at = 0;
        if (!decided_) {
            at = std::min<qint64>(size, kHead - head_.size());
            head_.append(data, static_cast<qsizetype>(at));
            if (head_.size() < kHead)
                return size;
            decide();
        }
        if (at < size)
            pass(data + at, size - at);
        return size;
    }

private:
    static constexpr qsizetype kHead = 6;
    void decide() {
        decided_ = true;
        if (isZipArchiveHead(head_))
            packed_ = createTempFile(QStringLiteral("CMP"));
        pass(head_.constData(), head_.size());
    }
    void pass(const char* data, qint64 size) {
        if (!packed_) {
            sink_.write(data, size);
            return;
        }
        if (packed_->write(data, size) != size)
            throw Error(packed_->errorString());
    }

    SnapSink& sink_;
    QByteArray head_;
    bool decided_ = false;
    std::unique_ptr<QFile> packed_;
};

// Writes the blob the row holds into `sink`, unpacked as a read would unpack it. Throws what cannot be
// read.
void snapReadStored(const fb::Field& field, SnapSink& sink) {
    if (field.isNull())
        return;
    SnapStoredForm form(sink);
    field.readBlob(form);
    form.finish();
}

// Whether the blob the row holds has the content `value` (read from its start), unpacked as a read would
// unpack it; what cannot be read counts as different.
bool snapStoredHasContent(const fb::Field& field, const TEigenschaft& e, QIODevice& value) {
    const qint64 at = value.pos();
    bool same = false;
    try {
        if (!value.seek(0))
            throw Error(
                QStringLiteral("Der Wert der Eigenschaft %1 kann nicht gelesen werden.").arg(e.asName));
        SnapContentComparer compare(value);
        snapReadStored(field, compare);
        same = compare.sameToTheEnd();
    } catch (const std::exception& ex) {
        debugOutput(
            QStringLiteral("Vergleich mit dem gespeicherten Wert von %1: %2").arg(e.asName, messageOf(ex)));
        same = false;
    }
    value.seek(at);
    return same;
}

// SHA-256 of what is written into it.
class SnapDigestSink : public SnapSink {
public:
    QByteArray digest() const { return hash_.result(); }
    void restart() override { hash_.reset(); }

protected:
    qint64 writeData(const char* data, qint64 size) override {
        hash_.addData(QByteArrayView(data, size));
        return size;
    }

private:
    QCryptographicHash hash_{QCryptographicHash::Sha256};
};

// Whether the blob the row holds is the value `mark` stands for. A value in memory is compared with its
// bytes, a value in a file only while the property still holds that file unchanged (otherwise the bytes
// are gone and it counts as different); a raw-file reference is never read here and counts as
// different.
bool snapStoredIs(const fb::Field& field, const TEigenschaft& e, const BlobMark& mark) {
    switch (mark.where) {
    case BlobMark::Where::None: {
        QBuffer none;
        none.open(QIODevice::ReadOnly);
        return snapStoredHasContent(field, e, none);
    }
    case BlobMark::Where::Memory: {
        QByteArray bytes = mark.memory;
        QBuffer held(&bytes);
        held.open(QIODevice::ReadOnly);
        return snapStoredHasContent(field, e, held);
    }
    case BlobMark::Where::File:
        if (e.fsInhalt && e.stAkt == e.fsInhalt.get() && e.fsInhalt->contentStamp() == mark.fileStamp)
            return snapStoredHasContent(field, e, *e.stAkt);
        // The file was written since: its bytes are gone, their digest (which the file took before the
        // write) is compared with the stored bytes' (the bytes decide, never an id).
        if (const QByteArray held = mark.fileDigest ? mark.fileDigest->sha256() : QByteArray();
            !held.isEmpty()) {
            try {
                SnapDigestSink stored;
                snapReadStored(field, stored);
                return stored.digest() == held;
            } catch (const std::exception& ex) {
                debugOutput(QStringLiteral("Vergleich mit dem gespeicherten Wert von %1: %2")
                                .arg(e.asName, messageOf(ex)));
            }
        }
        return false;
    case BlobMark::Where::RawFile:
        return false;
    }
    return false;
}

// Keeps the first bytes written to it.
class SnapHeadSink : public SnapSink {
public:
    explicit SnapHeadSink(qint64 bytes) : max_(bytes) {}
    const QByteArray& head() const { return head_; }
    void restart() override { head_.clear(); }

protected:
    qint64 writeData(const char* data, qint64 size) override {
        const qint64 take = std::min<qint64>(size, max_ - head_.size());
        if (take > 0)
            head_.append(data, static_cast<qsizetype>(take));
        return size;
    }

private:
    qint64 max_;
    QByteArray head_;
};

} // namespace

QByteArray storedBlobStart(const fb::Field& field, qint64 bytes) {
    SnapHeadSink head(bytes);
    snapReadStored(field, head);
    return head.head();
}

bool storedBlobHasContent(const fb::Field& field, const TEigenschaft& e, QIODevice& value) {
    return snapStoredHasContent(field, e, value);
}

int RecordRow::count() const {
    return columns != nullptr ? columns->Count() : 0;
}

const TEigenschaft& RecordRow::at(int index) const {
    return *columns->Objects(index);
}

BlobMark BlobMark::of(const TEigenschaft& e) {
    BlobMark m;
    if (e.bRawFile()) {
        m.where = Where::RawFile;
        m.rawName = e.asRawFileName;
    } else if (e.stAkt != nullptr && e.stAkt == e.msInhalt.get()) {
        m.where = Where::Memory;
        m.memory = e.msInhalt->data();
    } else if (e.stAkt != nullptr && e.stAkt == e.fsInhalt.get()) {
        m.where = Where::File;
        m.fileStamp = e.fsInhalt->contentStamp();
        m.fileDigest = e.fsInhalt->contentDigest();
    }
    return m;
}

bool BlobMark::sameValue(const BlobMark& other) const {
    if (where != other.where)
        return false;
    switch (where) {
    case Where::None:
        return true;
    case Where::Memory:
        // The same buffer unless written since; a value written again alike is still the same.
        return (memory.constData() == other.memory.constData() && memory.size() == other.memory.size()) ||
               memory == other.memory;
    case Where::File:
        return fileStamp == other.fileStamp;
    case Where::RawFile:
        return rawName == other.rawName;
    }
    return false;
}

StoredColumn RecordSnapshot::currentValue(const TEigenschaft& e) {
    StoredColumn c;
    if (e.bBlob) {
        // A large value lives in a file the record may write again (a new analysis); what was read or
        // stored here is kept as its digest, so that another workstation's write of the same bytes
        // (which also renews the row's version) is told from a change. The file takes the digest only
        // when it is written while this snapshot still holds it: a load or save reads the bytes once.
        c.blob = BlobMark::of(e);
    } else {
        c.value = e.vWert;
    }
    return c;
}

QString RecordSnapshot::versionColumn() {
    return QStringLiteral("RDB$RECORD_VERSION");
}

QString RecordSnapshot::selectAllWithVersion(const QString& table) {
    return QStringLiteral("select %1.*, %1.%2 from %1").arg(table, versionColumn());
}

std::unique_ptr<RecordSnapshot> RecordSnapshot::ofRow(const RecordRow& r, fb::Attachment* db,
                                                      const fb::Statement& row) {
    std::unique_ptr<RecordSnapshot> snap(new RecordSnapshot);
    snap->databaseName_ = db->connectedDatabaseName();
    snap->life_ = fb::DatabaseLife::of(*db);
    snap->key_ = r.key;
    for (int i = 0; i < r.count(); ++i) {
        const TEigenschaft* e = snapPropertyAt(r, i);
        Column c;
        c.name = e->asFeldName;
        c.last = currentValue(*e);
        c.accepted = {c.last};
        snap->columns_.push_back(std::move(c));
    }
    const int version = row.fieldIndex(versionColumn());
    if (snap->life_.known() && version >= 0 && !row.field(version).isNull()) {
        snap->versions_ = {row.field(version).asInt64()};
        snap->life_.saw(snap->versions_.front());
    }
    return snap;
}

std::unique_ptr<RecordSnapshot> RecordSnapshot::ofWrittenRow(const RecordRow& r, fb::Attachment* db,
                                                             fb::Transaction* tr,
                                                             const qint64* writtenVersion) {
    std::unique_ptr<RecordSnapshot> snap(new RecordSnapshot);
    snap->databaseName_ = db->connectedDatabaseName();
    snap->life_ = fb::DatabaseLife::of(*db);
    snap->key_ = r.key;
    for (int i = 0; i < r.count(); ++i) {
        const TEigenschaft* e = snapPropertyAt(r, i);
        Column c;
        c.name = e->asFeldName;
        c.last = currentValue(*e);
        c.accepted = {c.last};
        snap->columns_.push_back(std::move(c));
    }
    Pending& p = snap->pendingFor(tr);
    p.wholeRow = true;
    p.own = writtenVersion != nullptr ? *writtenVersion : snapVersionIn(r, db, tr);
    return snap;
}

RecordSnapshot::~RecordSnapshot() {
    for (const Pending& p : pending_)
        p.tr->removeUser(this);
}

bool RecordSnapshot::fits(const RecordRow& r, const fb::Attachment* db) const {
    if (!valid_ || databaseName_ != db->connectedDatabaseName() || key_ != r.key ||
        columns_.size() != static_cast<size_t>(r.count()))
        return false;
    for (int i = 0; i < r.count(); ++i)
        if (columns_[static_cast<size_t>(i)].name != snapPropertyAt(r, i)->asFeldName)
            return false;
    return true;
}

std::vector<int> RecordSnapshot::changedHere(const RecordRow& r) const {
    std::vector<int> changed;
    for (int i = 0; i < r.count(); ++i) {
        const TEigenschaft* e = snapPropertyAt(r, i);
        if (e->bNoUpdate)
            continue;
        const StoredColumn& last = columns_[static_cast<size_t>(i)].last;
        const bool differs =
            e->bBlob ? !BlobMark::of(*e).sameValue(last.blob) : snapPlainDiffers(e->vWert, last.value);
        if (differs)
            changed.push_back(i);
    }
    return changed;
}

std::vector<int> RecordSnapshot::comparedColumns(const RecordRow& r) const {
    std::vector<int> columns;
    for (int i = 0; i < r.count(); ++i)
        if (!snapPropertyAt(r, i)->bNoUpdate)
            columns.push_back(i);
    return columns;
}

// What guarantees the check: Firebird gives every row version the number of the transaction that wrote
// it (RDB$RECORD_VERSION; numbers are never handed out twice and only grow), and a lock or a write of the
// row makes a new version. The select below locks the row in `tr`, after which no other transaction can
// commit a version of it; the committed version read then in a read-committed transaction outside `tr` is
// the one the lock was placed on. Is that a version at which the row held everything known here, nothing
// was changed. Otherwise (another workstation wrote the row, or only locked it, which renews the version
// as well) the contents decide: plain values as the column stores them, blobs by their bytes. A blob's
// id decides nothing: the engine hands ids out again (one row updated in turn gets 96:1, 96:2, 96:1, ...).
std::vector<ColumnConflict> RecordSnapshot::lockAndCompare(const RecordRow& r, fb::Attachment* db,
                                                           fb::Transaction* tr,
                                                           const std::vector<int>& changed,
                                                           std::vector<ColumnConflict>* alike, bool lockRow) {
    keepVersionsOfThisDatabase(snapDatabase(db, tr));
    QStringList names = {versionColumn()};
    for (int i : changed)
        names << snapPropertyAt(r, i)->asFeldName;
    auto leased = snapDatabase(db, tr).statementCache().take(
        *tr, QStringLiteral("select ") + names.join(QStringLiteral(", ")) + QStringLiteral(" from ") +
                 r.table + QLatin1Char('\n') + snapKeyCondition(r) +
                 (lockRow ? QStringLiteral("\nwith lock") : QString()));
    if (!leased.fetchFirst([&](fb::Statement& st) { st.param(r.keyParameter).setString(key_); }))
        throw ERowDeletedMeanwhile(r.table, key_);
    // Taken only now: the read may have been prepared anew.
    fb::Statement& lock = *leased;
    const qint64 own = lock.field(0).asInt64();
    // Written whole in this transaction: it holds the row, which holds what it wrote.
    const Pending* mine = pendingIn(tr);
    bool known = mine != nullptr && mine->wholeRow;
    if (!known && !versions_.empty()) {
        // Not locked, the row has in `tr` the version last committed (or `tr`'s own, never known here).
        const std::optional<qint64> base =
            lockRow ? snapCommittedVersion(r, snapDatabase(db, tr), key_) : std::optional<qint64>(own);
        known = base && std::find(versions_.begin(), versions_.end(), *base) != versions_.end();
    }
    std::vector<ColumnConflict> conflicts;
    if (!known) {
        for (int i : changed) {
            const TEigenschaft* e = snapPropertyAt(r, i);
            const Column& c = columns_[static_cast<size_t>(i)];
            const fb::Field field = lock.field(e->asFeldName);
            if (e->bBlob) {
                if (std::any_of(c.accepted.begin(), c.accepted.end(),
                                [&](const StoredColumn& v) { return snapStoredIs(field, *e, v.blob); }))
                    continue;
                // The other workstation stored what this one holds (both saved an analysis from the same
                // files): nothing is lost, and nothing needs writing.
                if (snapStoredIs(field, *e, BlobMark::of(*e))) {
                    if (alike)
                        alike->push_back({i, QVariant(), QVariant()});
                    continue;
                }
                conflicts.push_back({i, QVariant(), QVariant()});
                continue;
            }
            const QVariant stored = field.isNull() ? varNullValue() : field.asVariant();
            const StoredValueType type = StoredValueType::ofSqlType(field.sqlType(), field.sqlScale());
            const bool expected =
                std::any_of(c.accepted.begin(), c.accepted.end(),
                            [&](const StoredColumn& v) { return sameStoredValue(stored, v.value, type); });
            // The same change made there loses nothing.
            if (!expected && !sameStoredValue(stored, e->vWert, type))
                conflicts.push_back({i, c.last.value, stored});
        }
    }
    lock.close();
    // The lock is a new version of the row in `tr`: once `tr` commits the row is known at it, but only
    // where it was known now (the columns compared are not all of the row). Not locked, the row keeps
    // the version it has, and what is known of it stays as it is.
    if (conflicts.empty() && lockRow) {
        Pending& p = pendingFor(tr);
        p.own = own;
        p.rowKnown = p.rowKnown && known;
    }
    return conflicts;
}

std::vector<ColumnConflict> RecordSnapshot::lockChangedSinceRead(const RecordRow& r, fb::Attachment* db,
                                                                 fb::Transaction* tr) {
    std::vector<ColumnConflict> conflicts;
    try {
        conflicts = lockAndCompare(r, db, tr, comparedColumns(r));
    } catch (const ERowDeletedMeanwhile&) {
        return {};
    }
    // A record stored here without a read back holds an empty text where the column keeps NULL: both are
    // empty to staff, and nothing of another workstation goes unseen.
    const auto leer = [](const QVariant& v) {
        return varIsEmptyOrNull(v) || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
    };
    conflicts.erase(std::remove_if(conflicts.begin(), conflicts.end(),
                                   [&](const ColumnConflict& c) {
                                       return !snapPropertyAt(r, c.index)->bBlob && leer(c.readHere) &&
                                              leer(c.storedThere);
                                   }),
                    conflicts.end());
    return conflicts;
}

// What guarantees the check: the row's version (RDB$RECORD_VERSION, the number of the transaction that
// wrote or locked it last, never handed out twice) is compared by the delete itself. The delete finds the
// row at the committed version `tr` sees and takes it only at the version read here; a transaction that
// holds the row uncommitted makes the delete fail with the engine's update conflict (the caller treats it
// as it treats the locked compare's), one that committed another version since leaves nothing to delete.
// The delete's own lock then keeps the row gone until `tr` ends, without a locked version written before
// it.
bool RecordSnapshot::deleteIfUnchanged(const RecordRow& r, fb::Attachment* db, fb::Transaction* tr) {
    const std::optional<qint64> read = versionToWriteAt(db, tr);
    if (!read)
        return false;
    // The key it returns says whether it took the row, in the delete's own answer: asking for the count
    // of rows afterwards cost one more answer of the server for every row.
    auto leased = snapDatabase(db, tr).statementCache().take(
        *tr, QStringLiteral("delete from ") + r.table + QLatin1Char('\n') + snapKeyCondition(r) +
                 QStringLiteral("\nand ") + versionColumn() +
                 QStringLiteral(" = :ORV_GELESENE_VERSION\nreturning ") + r.keyColumn);
    fb::Statement& st = *leased;
    st.param(r.keyParameter).setString(key_);
    st.param(QStringLiteral("ORV_GELESENE_VERSION")).setInt64(*read);
    st.execute();
    // No row at that version: the value returned is empty.
    return st.next() && !st.field(0).isNull();
}

std::optional<qint64> RecordSnapshot::versionToWriteAt(fb::Attachment* db, fb::Transaction* tr) {
    keepVersionsOfThisDatabase(snapDatabase(db, tr));
    // Locked or written in `tr` already, the row has the transaction's own number there.
    if (versions_.size() != 1 || pendingIn(tr) != nullptr)
        return std::nullopt;
    return versions_.front();
}

// What guarantees it: the write named the version read here, at which the row held everything known
// here, and the engine gave the row `own`, the number of `tr`, which it gives no other transaction.
void RecordSnapshot::writtenAtReadVersion(const RecordRow& r, fb::Transaction* tr,
                                          const std::vector<int>& changed, qint64 own) {
    Pending& p = pendingFor(tr);
    p.own = own;
    written(r, nullptr, tr, changed);
}

RecordSnapshot::Pending* RecordSnapshot::pendingIn(fb::Transaction* tr) {
    for (Pending& p : pending_)
        if (p.tr == tr)
            return &p;
    return nullptr;
}

RecordSnapshot::Pending& RecordSnapshot::pendingFor(fb::Transaction* tr) {
    if (Pending* p = pendingIn(tr))
        return *p;
    tr->addUser(this);
    Pending p;
    p.tr = tr;
    p.versionsBefore = versions_;
    pending_.push_back(std::move(p));
    return pending_.back();
}

void RecordSnapshot::written(const RecordRow& r, fb::Attachment*, fb::Transaction* tr,
                             const std::vector<int>& changed) {
    if (changed.empty())
        return;
    Pending& p = pendingFor(tr);
    for (int i : changed) {
        Column& c = columns_[static_cast<size_t>(i)];
        if (std::none_of(p.before.begin(), p.before.end(), [i](const auto& b) { return b.first == i; }))
            p.before.emplace_back(i, c);
        c.last = currentValue(*snapPropertyAt(r, i));
        c.accepted << c.last;
    }
}

void RecordSnapshot::takeHeld(const RecordRow& r, int index) {
    Column& c = columns_.at(static_cast<size_t>(index));
    c.last = currentValue(*snapPropertyAt(r, index));
    c.accepted = {c.last};
}

bool RecordSnapshot::versionsIn(const fb::Transaction* tr, qint64& own, std::vector<qint64>& before) const {
    for (const Pending& p : pending_) {
        if (p.tr != tr || p.own == 0)
            continue;
        own = p.own;
        before = p.versionsBefore;
        return true;
    }
    return false;
}

void RecordSnapshot::forget(fb::Transaction& tr) {
    tr.removeUser(this);
    pending_.erase(
        std::remove_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.tr == &tr; }),
        pending_.end());
}

// What guarantees it: see fb::DatabaseLife. A snapshot read in another life of the path keeps its
// values, which the contents compare then decides on, as for a row whose version is not known.
void RecordSnapshot::keepVersionsOfThisDatabase(fb::Attachment& on) {
    if (life_.holdsOn(on))
        return;
    if (!versions_.empty())
        debugOutput(QStringLiteral("Zeilenstand von %1 aus einem anderen Stand der Datenbank unter demselben "
                                   "Namen (zurückgesichert oder Kopie zurückgespielt?)")
                        .arg(key_));
    versions_.clear();
    life_ = fb::DatabaseLife::of(on);
}

void RecordSnapshot::transactionCommitted(fb::Transaction& tr) {
    for (const Pending& p : pending_) {
        if (p.tr != &tr)
            continue;
        for (const auto& [index, before] : p.before) {
            Column& c = columns_[static_cast<size_t>(index)];
            c.accepted = {c.last};
        }
        versions_.clear();
        if (p.own != 0)
            life_.saw(p.own);
        if (p.rowKnown && p.own != 0)
            versions_.push_back(p.own);
    }
    forget(tr);
}

void RecordSnapshot::transactionRolledBack(fb::Transaction& tr) {
    for (const Pending& p : pending_) {
        if (p.tr != &tr)
            continue;
        // A row written whole and undone is not known here any more.
        if (p.wholeRow)
            valid_ = false;
        for (const auto& [index, before] : p.before)
            columns_[static_cast<size_t>(index)] = before;
        versions_ = p.versionsBefore;
    }
    forget(tr);
}

void RecordSnapshot::transactionDestroyed(fb::Transaction& tr) {
    // Ended before without telling its outcome: nothing written there can be relied on.
    transactionRolledBack(tr);
}

} // namespace orv
