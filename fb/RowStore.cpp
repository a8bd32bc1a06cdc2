/*
 * Packs fetched rows into large reusable memory chunks and decodes single values out of them
 * later. start() fixes the column layout and text encoding, keep() copies the statement's current
 * row behind the previous one and returns its address, and value() walks that packed row using the
 * same layout. start() must therefore come before keep(), and starting again makes earlier row
 * pointers meaningless.
 */
#include "fb/RowStore.h"

#include "fb/FbError.h"
#include "fb/Statement.h"

#include <cstring>

namespace orv::fb {

namespace {

// Large enough for thousands of list rows per allocation, small enough for a short list.
constexpr size_t kChunkSize = 256 * 1024;

// The low bit of an XSQLVAR type only marks the column as nullable, so 521 and 520 both count as
// SQL_BLOB.
bool isBlob(short type) {
    return (type & ~1) == SQL_BLOB;
}

} // namespace

void RowStore::start(const Statement& statement, std::vector<int> columns) {
    clear();
    columns_.clear();
    encoding_ = statement.handleDb_ ? statement.handleDb_->textEncoding() : TextEncoding::Win1252;
    for (int source : columns) {
        Column c;
        if (source >= 0 && source < statement.fieldCount()) {
            const XSQLVAR& v = statement.out_->sqlvar[source];
            c = {source, v.sqltype, v.sqlsubtype, v.sqlscale, v.sqllen};
        }
        // An index outside the statement's fields still gets an entry, so positions keep matching
        // the caller's list.
        columns_.push_back(c);
    }
}

// Only rewinds: the chunks stay allocated, and the next kept rows overwrite the old ones.
void RowStore::clear() {
    chunk_ = 0;
    used_ = 0;
}

// A row never spans two chunks; one that does not fit the rest of the current chunk starts the
// next. Replacing a too small chunk loses no row, because that branch is only reached with used_
// at 0.
char* RowStore::reserve(size_t size) {
    if (chunk_ < chunks_.size() && used_ + size > chunks_[chunk_].size) {
        ++chunk_;
        used_ = 0;
    }
    const size_t n = std::max(kChunkSize, size);
    if (chunk_ == chunks_.size())
        chunks_.push_back({std::make_unique<char[]>(n), n});
    else if (chunks_[chunk_].size < size) // a chunk kept from before, too small for this row
        chunks_[chunk_] = {std::make_unique<char[]>(n), n};
    char* p = chunks_[chunk_].bytes.get() + used_;
    used_ += size;
    return p;
}

RowStore::Row RowStore::keep(const Statement& statement) {
    if (!statement.rowValid_)
        throw FbError(QStringLiteral("Keine aktuelle Zeile"));
    // Layout per position: one byte "has a value", then the value's bytes as the row buffer holds
    // them (a varying text with its two length bytes), a blob as four length bytes and its content.
    blobs_.clear();
    // The first pass measures and the second copies, so both must agree on each value's size. A
    // varying "abc" takes 1 + 2 + 3 = 6 bytes, a null just its flag byte.
    size_t size = 0;
    for (const Column& c : columns_) {
        size += 1;
        if (c.source < 0)
            continue;
        const XSQLVAR& v = statement.out_->sqlvar[c.source];
        if ((v.sqltype & 1) && v.sqlind && *v.sqlind < 0)
            continue;
        if (isBlob(c.type)) {
            // Blob contents are read once here and taken in the same order by the copying pass.
            blobs_.push_back(statement.field(c.source).asByteArray());
            size += sizeof(quint32) + size_t(blobs_.back().size());
        } else if ((c.type & ~1) == SQL_VARYING) {
            size += 2 + static_cast<unsigned short>(isc_vax_integer(v.sqldata, 2));
        } else {
            size += size_t(std::max<short>(c.length, 1));
        }
    }
    char* row = reserve(size);
    char* p = row;
    size_t blob = 0;
    for (const Column& c : columns_) {
        const XSQLVAR* v = c.source >= 0 ? &statement.out_->sqlvar[c.source] : nullptr;
        const bool null = v == nullptr || ((v->sqltype & 1) && v->sqlind && *v->sqlind < 0);
        *p++ = null ? 0 : 1;
        if (null)
            continue;
        if (isBlob(c.type)) {
            const QByteArray& bytes = blobs_[blob++];
            const auto n = quint32(bytes.size());
            std::memcpy(p, &n, sizeof n);
            std::memcpy(p + sizeof n, bytes.constData(), n);
            p += sizeof n + n;
        } else {
            const size_t n = payloadSize(c, v->sqldata);
            std::memcpy(p, v->sqldata, n);
            p += n;
        }
    }
    return row;
}

// For a blob, `data` must point at the packed form, since the length is read from its first four
// bytes; memcpy is used because packed values are not aligned.
size_t RowStore::payloadSize(const Column& column, const char* data) const {
    if (isBlob(column.type)) {
        quint32 n;
        std::memcpy(&n, data, sizeof n);
        return sizeof n + n;
    }
    if ((column.type & ~1) == SQL_VARYING)
        return 2 + static_cast<unsigned short>(isc_vax_integer(data, 2));
    return size_t(std::max<short>(column.length, 1));
}

QVariant RowStore::value(Row row, int position) const {
    if (row == nullptr || position < 0 || position >= positions())
        return {};
    // Offsets vary per row, so the walk starts at the front: after a null and a varying "abc",
    // position 2 begins at byte 1 + 6 = 7.
    const char* p = row;
    for (int i = 0; i < position; ++i) {
        const bool has = *p++ != 0;
        if (has)
            p += payloadSize(columns_[size_t(i)], p);
    }
    if (*p++ == 0)
        return {};
    const Column& c = columns_[size_t(position)];
    if (isBlob(c.type)) {
        quint32 n;
        std::memcpy(&n, p, sizeof n);
        const QByteArray bytes(p + sizeof n, qsizetype(n));
        // Subtype 1 is a text blob; other subtypes stay raw bytes.
        if (c.subType == 1)
            return QVariant(decodeText(bytes, encoding_));
        return QVariant(bytes);
    }
    return valueOfColumnData(c.type, c.subType, c.scale, c.length, p, encoding_);
}

QVariantList RowStore::values(Row row) const {
    QVariantList list;
    list.reserve(positions());
    for (int i = 0; i < positions(); ++i)
        list << value(row, i);
    return list;
}

} // namespace orv::fb
