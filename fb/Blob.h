#pragma once

#include "fb/Attachment.h"
#include "fb/Transaction.h"

#include <ibase.h>

#include <QByteArray>
#include <QIODevice>

namespace orv::fb {

// Largest segment the client API moves in one call.
inline constexpr int kBlobSegmentSize = 65535;

// An open blob for reading, closed by its destructor.
class BlobReader {
public:
    BlobReader(Attachment& database, Transaction& transaction, const ISC_QUAD& id);
    ~BlobReader();
    BlobReader(const BlobReader&) = delete;
    BlobReader& operator=(const BlobReader&) = delete;

    qint64 size() const { return size_; }
    // Reads up to `max` bytes (at most one segment); 0 at the end.
    int read(char* buffer, int max);
    void readAll(QIODevice& out);
    QByteArray readAll();

private:
    Attachment* db_ = nullptr;
    isc_blob_handle handle_ = 0;
    qint64 size_ = 0;
    bool eof_ = false;
};

// A new blob in a transaction; close() finishes it and gives its id for a parameter.
class BlobWriter {
public:
    BlobWriter(Attachment& database, Transaction& transaction);
    ~BlobWriter(); // cancels an unfinished blob
    BlobWriter(const BlobWriter&) = delete;
    BlobWriter& operator=(const BlobWriter&) = delete;

    void write(const char* data, qint64 length);
    void writeFrom(QIODevice& in);
    ISC_QUAD close();

private:
    Attachment* db_ = nullptr;
    isc_blob_handle handle_ = 0;
    ISC_QUAD id_{};
};

} // namespace orv::fb
