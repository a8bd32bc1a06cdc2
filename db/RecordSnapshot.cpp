#include "db/RecordSnapshot.h"

#include "db/edcblob.h"
#include "db/edcDBObject.h"
#include "db/VariantType.h"
#include "db/ZipComponent.h"
#include "fb/Statement.h"
#include "platform/DateTime.h"
#include "platform/DebugOutput.h"
#include "platform/TempFile.h"

#include <QBuffer>
#include <QFile>

#include <algorithm>
#include <cstring>

namespace orv {

namespace {

const TEigenschaft* snapPropertyAt(const TDBObject& r, int index) {
    return r.elEigenschaften->Objects(index);
}

QString snapKeyCondition(const TDBObject& r) {
    return QStringLiteral("where ") + r.esPK->asFeldName + QStringLiteral(" = :") + r.esPK->asParameterName;
}

// Whether the value in the record differs from the one last read or stored. Exact: a value that merely
// looks the same is written once more, which costs nothing.
bool snapPlainDiffers(const QVariant& now, const QVariant& last) {
    if (varIsEmptyOrNull(now) || varIsEmptyOrNull(last))
        return varIsEmptyOrNull(now) != varIsEmptyOrNull(last);
    return varType(now) != varType(last) || now != last;
}

// Whether a value the row holds is one written or read as `expected`. The column's own type decides
// what comes back (a FLOAT column keeps single precision, a text becomes a number), so numbers, times and
// texts compare as what they stand for.
bool snapSameStored(const QVariant& stored, const QVariant& expected) {
    if (varIsEmptyOrNull(stored) || varIsEmptyOrNull(expected))
        return varIsEmptyOrNull(stored) == varIsEmptyOrNull(expected);
    if (varIsNumber(stored) || varIsNumber(expected)) {
        bool ok1 = false, ok2 = false;
        const double a = stored.toDouble(&ok1);
        const double b = expected.toDouble(&ok2);
        if (ok1 && ok2)
            return a == b || static_cast<float>(a) == static_cast<float>(b);
    }
    if (varType(stored) == varDate || varType(expected) == varDate) {
        const QDateTime a = wallClockFromVariant(stored);
        const QDateTime b = wallClockFromVariant(expected);
        if (a.isValid() && b.isValid())
            return a.date() == b.date() && a.time() == b.time();
    }
    if (varType(stored) == varByteArray || varType(expected) == varByteArray)
        return stored.toByteArray() == expected.toByteArray();
    return stored.toString() == expected.toString();
}

// Reads the ids the row holds now for the given blob columns (in `tr`, so an uncommitted write is seen).
std::vector<QByteArray> snapBlobIdsOf(const TDBObject& r, fb::Attachment* db, fb::Transaction* tr,
                                      const std::vector<int>& blobColumns) {
    std::vector<QByteArray> ids;
    if (blobColumns.empty())
        return ids;
    QStringList names;
    for (int i : blobColumns)
        names << snapPropertyAt(r, i)->asFeldName;
    fb::Statement st(db, tr);
    st.setSql(QStringLiteral("select ") + names.join(QStringLiteral(", ")) + QStringLiteral(" from ") +
              r.asTabellenname + QLatin1Char('\n') + snapKeyCondition(r));
    st.param(r.esPK->asParameterName).setString(keyText(r.esPK.get()));
    st.execute();
    const bool found = st.next();
    for (int i : blobColumns)
        ids.push_back(found ? st.field(snapPropertyAt(r, i)->asFeldName).blobId() : QByteArray());
    st.close();
    return ids;
}

// Takes the bytes written to it and tells whether they are, in order and in full, the content of
// `expected` from its current position.
class SnapContentComparer : public QIODevice {
public:
    explicit SnapContentComparer(QIODevice& expected) : expected_(expected) { open(QIODevice::WriteOnly); }
    bool sameToTheEnd() {
        char extra = 0;
        return same_ && expected_.read(&extra, 1) == 0;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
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

// Whether the blob the row holds is the value the property holds, unpacked as a read would unpack it.
// A raw-file reference is told by its name and never read here; what cannot be read counts as
// different.
bool snapStoredIsValue(const fb::Field& field, const TEigenschaft& e) {
    if (e.bRawFile())
        return false;
    QBuffer none;
    QIODevice* value = e.stAkt;
    if (value == nullptr) {
        none.open(QIODevice::ReadOnly);
        value = &none;
    }
    const qint64 at = value->pos();
    bool same = false;
    std::unique_ptr<QFile> packed;
    try {
        if (!value->seek(0))
            throw Error(
                QStringLiteral("Der Wert der Eigenschaft %1 kann nicht gelesen werden.").arg(e.asName));
        SnapContentComparer compare(*value);
        if (!field.isNull() && e.bKomprimiert()) {
            // Stored as an archive: unpacked through a file, as a read unpacks it.
            packed = createTempFile(QStringLiteral("CMP"));
            field.readBlob(*packed);
            if (!packed->flush() || !packed->seek(0))
                throw Error(packed->errorString());
            if (isZipArchiveHead(packed->read(6))) {
                ZipComponent::extractFirstEntry(packed->fileName(), compare);
            } else {
                packed->seek(0);
                while (!packed->atEnd())
                    compare.write(packed->read(1 << 20));
            }
        } else if (!field.isNull()) {
            field.readBlob(compare);
        }
        same = compare.sameToTheEnd();
    } catch (const std::exception& ex) {
        debugOutput(
            QStringLiteral("Vergleich mit dem gespeicherten Wert von %1: %2").arg(e.asName, messageOf(ex)));
        same = false;
    }
    if (packed) {
        packed->close();
        packed->remove();
    }
    value->seek(at);
    return same;
}

} // namespace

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
    if (e.bBlob)
        c.blob = BlobMark::of(e);
    else
        c.value = e.vWert;
    return c;
}

std::unique_ptr<RecordSnapshot> RecordSnapshot::ofRow(const TDBObject& r, const fb::Attachment* db,
                                                      const fb::Statement& row) {
    std::unique_ptr<RecordSnapshot> snap(new RecordSnapshot);
    snap->databaseName_ = db->databaseName();
    snap->key_ = keyText(r.esPK.get());
    for (int i = 0; i < r.elEigenschaften->Count(); ++i) {
        const TEigenschaft* e = snapPropertyAt(r, i);
        Column c;
        c.name = e->asFeldName;
        c.last = currentValue(*e);
        if (e->bBlob)
            c.last.blobId = row.field(e->asFeldName).blobId();
        c.accepted = {c.last};
        snap->columns_.push_back(std::move(c));
    }
    return snap;
}

std::unique_ptr<RecordSnapshot> RecordSnapshot::ofWrittenRow(const TDBObject& r, fb::Attachment* db,
                                                             fb::Transaction* tr,
                                                             const std::vector<QByteArray>* returnedBlobIds) {
    std::unique_ptr<RecordSnapshot> snap(new RecordSnapshot);
    snap->databaseName_ = db->databaseName();
    snap->key_ = keyText(r.esPK.get());
    std::vector<int> blobs;
    for (int i = 0; i < r.elEigenschaften->Count(); ++i) {
        const TEigenschaft* e = snapPropertyAt(r, i);
        Column c;
        c.name = e->asFeldName;
        c.last = currentValue(*e);
        c.accepted = {c.last};
        snap->columns_.push_back(std::move(c));
        if (e->bBlob)
            blobs.push_back(i);
    }
    const std::vector<QByteArray> ids = returnedBlobIds != nullptr && returnedBlobIds->size() == blobs.size()
                                            ? *returnedBlobIds
                                            : snapBlobIdsOf(r, db, tr, blobs);
    for (size_t k = 0; k < blobs.size(); ++k) {
        Column& c = snap->columns_[static_cast<size_t>(blobs[k])];
        c.last.blobId = ids[k];
        c.accepted = {c.last};
    }
    snap->pendingFor(tr).wholeRow = true;
    return snap;
}

RecordSnapshot::~RecordSnapshot() {
    for (const Pending& p : pending_)
        p.tr->removeUser(this);
}

bool RecordSnapshot::fits(const TDBObject& r, const fb::Attachment* db) const {
    if (!valid_ || databaseName_ != db->databaseName() || key_ != keyText(r.esPK.get()) ||
        columns_.size() != static_cast<size_t>(r.elEigenschaften->Count()))
        return false;
    for (int i = 0; i < r.elEigenschaften->Count(); ++i)
        if (columns_[static_cast<size_t>(i)].name != snapPropertyAt(r, i)->asFeldName)
            return false;
    return true;
}

std::vector<int> RecordSnapshot::changedHere(const TDBObject& r) const {
    std::vector<int> changed;
    for (int i = 0; i < r.elEigenschaften->Count(); ++i) {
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

std::vector<int> RecordSnapshot::comparedColumns(const TDBObject& r) const {
    std::vector<int> columns;
    for (int i = 0; i < r.elEigenschaften->Count(); ++i)
        if (!snapPropertyAt(r, i)->bNoUpdate)
            columns.push_back(i);
    return columns;
}

std::vector<ColumnConflict> RecordSnapshot::lockAndCompare(const TDBObject& r, fb::Attachment* db,
                                                           fb::Transaction* tr,
                                                           const std::vector<int>& changed,
                                                           std::vector<ColumnConflict>* alike) const {
    QStringList names;
    for (int i : changed)
        names << snapPropertyAt(r, i)->asFeldName;
    if (names.isEmpty())
        names << r.esPK->asFeldName;
    fb::Statement lock(db, tr);
    lock.setSql(QStringLiteral("select ") + names.join(QStringLiteral(", ")) + QStringLiteral(" from ") +
                r.asTabellenname + QLatin1Char('\n') + snapKeyCondition(r) + QStringLiteral("\nwith lock"));
    lock.param(r.esPK->asParameterName).setString(key_);
    lock.execute();
    if (!lock.next())
        throw ERowDeletedMeanwhile(r.asTabellenname, key_);
    std::vector<ColumnConflict> conflicts;
    for (int i : changed) {
        const TEigenschaft* e = snapPropertyAt(r, i);
        const Column& c = columns_[static_cast<size_t>(i)];
        const fb::Field field = lock.field(e->asFeldName);
        if (e->bBlob) {
            const QByteArray id = field.blobId();
            if (std::any_of(c.accepted.begin(), c.accepted.end(),
                            [&](const StoredColumn& v) { return v.blobId == id; }))
                continue;
            // The other workstation stored what this one holds (both saved an analysis from the same
            // files): nothing is lost, and nothing needs writing. Only here are the stored bytes read.
            if (snapStoredIsValue(field, *e)) {
                if (alike)
                    alike->push_back({i, QVariant(), QVariant(), id});
                continue;
            }
            conflicts.push_back({i, QVariant(), QVariant(), id});
            continue;
        }
        const QVariant stored = field.isNull() ? varNullValue() : field.asVariant();
        const bool expected = std::any_of(c.accepted.begin(), c.accepted.end(), [&](const StoredColumn& v) {
            return snapSameStored(stored, v.value);
        });
        // The same change made there loses nothing.
        if (!expected && !snapSameStored(stored, e->vWert))
            conflicts.push_back({i, c.last.value, stored, QByteArray()});
    }
    lock.close();
    return conflicts;
}

RecordSnapshot::Pending& RecordSnapshot::pendingFor(fb::Transaction* tr) {
    for (Pending& p : pending_)
        if (p.tr == tr)
            return p;
    tr->addUser(this);
    pending_.push_back(Pending{tr, {}, false});
    return pending_.back();
}

void RecordSnapshot::written(const TDBObject& r, fb::Attachment* db, fb::Transaction* tr,
                             const std::vector<int>& changed) {
    if (changed.empty())
        return;
    std::vector<int> blobs;
    for (int i : changed)
        if (snapPropertyAt(r, i)->bBlob)
            blobs.push_back(i);
    const std::vector<QByteArray> ids = snapBlobIdsOf(r, db, tr, blobs);
    Pending& p = pendingFor(tr);
    size_t nextBlob = 0;
    for (int i : changed) {
        Column& c = columns_[static_cast<size_t>(i)];
        if (std::none_of(p.before.begin(), p.before.end(), [i](const auto& b) { return b.first == i; }))
            p.before.emplace_back(i, c);
        c.last = currentValue(*snapPropertyAt(r, i));
        if (snapPropertyAt(r, i)->bBlob)
            c.last.blobId = ids[nextBlob++];
        c.accepted << c.last;
    }
}

void RecordSnapshot::takeAlike(const TDBObject& r, int index, const QByteArray& blobId) {
    StoredColumn now = currentValue(*snapPropertyAt(r, index));
    now.blobId = blobId;
    takeStored(index, now);
}

void RecordSnapshot::takeStored(int index, const StoredColumn& stored) {
    Column& c = columns_.at(static_cast<size_t>(index));
    c.last = stored;
    c.accepted = {stored};
}

void RecordSnapshot::forget(fb::Transaction& tr) {
    tr.removeUser(this);
    pending_.erase(
        std::remove_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.tr == &tr; }),
        pending_.end());
}

void RecordSnapshot::transactionCommitted(fb::Transaction& tr) {
    for (const Pending& p : pending_) {
        if (p.tr != &tr)
            continue;
        for (const auto& [index, before] : p.before) {
            Column& c = columns_[static_cast<size_t>(index)];
            c.accepted = {c.last};
        }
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
    }
    forget(tr);
}

void RecordSnapshot::transactionDestroyed(fb::Transaction& tr) {
    // Ended before without telling its outcome: nothing written there can be relied on.
    transactionRolledBack(tr);
}

} // namespace orv
