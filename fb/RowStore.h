#pragma once

#include "fb/FbText.h"

#include <QVariant>

#include <memory>
#include <vector>

namespace orv::fb {

class Statement;

// Rows of a result kept as the bytes the engine delivered, turned into values only when asked: a list
// of a hundred thousand rows costs one copy of each row, not a value object per column. A value is the
// one Field::asVariant gives; blobs are read when the row is kept, while the statement's transaction
// is still there. Clearing keeps the memory for the next result, so that reading a list again
// allocates nothing.
class RowStore {
public:
    // A kept row; valid until the store is cleared.
    using Row = const char*;

    // Starts a result: the statement columns to keep, by position (-1 for a position that is always
    // null). Rows kept before are given up.
    void start(const Statement& statement, std::vector<int> columns);
    void clear();
    // Keeps the statement's current row.
    Row keep(const Statement& statement);

    int positions() const { return int(columns_.size()); }
    QVariant value(Row row, int position) const;
    QVariantList values(Row row) const;

private:
    struct Column {
        int source = -1;
        short type = 0;
        short subType = 0;
        short scale = 0;
        short length = 0;
    };
    struct Chunk {
        std::unique_ptr<char[]> bytes;
        size_t size = 0;
    };

    char* reserve(size_t size);
    // Bytes of the value that starts at data (after its null flag).
    size_t payloadSize(const Column& column, const char* data) const;

    std::vector<Column> columns_;
    TextEncoding encoding_ = TextEncoding::Win1252;
    std::vector<Chunk> chunks_;
    size_t chunk_ = 0; // the chunk being filled
    size_t used_ = 0;  // bytes of it filled
    std::vector<QByteArray> blobs_;
};

} // namespace orv::fb
