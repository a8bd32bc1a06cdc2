/*
 * Moves blob contents between Firebird and memory or a QIODevice, in segments of at most
 * kBlobSegmentSize bytes. Client library calls run through Attachment::BoundedCall with a local
 * status array, and a failure leaves as an FbError built from that array, except in the
 * destructors, which drop it. Reading opens the blob and learns its length in the constructor,
 * then both readAll versions loop over read() until it gives 0. Writing creates the blob, appends
 * segments and needs close() at the end, since a writer destroyed earlier cancels its blob.
 */
#include "fb/Blob.h"

#include "fb/FbError.h"

#include <vector>

namespace orv::fb {

BlobReader::BlobReader(Attachment& database, Transaction& transaction, const ISC_QUAD& id) : db_(&database) {
    ISC_STATUS_ARRAY status;
    Attachment::BoundedCall call(db_, status);
    ISC_QUAD blobId = id;
    const char items[] = {isc_info_blob_total_length};
    char result[32] = {};
    bool opened = false;
    // Opened and asked for its length in one go: one hand-over to the runner instead of two.
    if (call.run([&] {
            if (isc_open_blob2(status, database.handle(), transaction.handle(), &handle_, &blobId, 0,
                               nullptr))
                return status[1];
            opened = true;
            return isc_blob_info(status, &handle_, sizeof items, items, sizeof result, result);
        })) {
        // Taken before the close below, which reuses the status array and would overwrite the
        // reason for the failure.
        const FbError error = FbError::fromStatus(status);
        // The destructor does not run when a constructor throws, so a blob that opened but gave no
        // length is closed here.
        if (opened)
            isc_close_blob(status, &handle_);
        throw error;
    }
    // The answer is a run of items: one byte for the item, two for the length of its value, then
    // the value. With a four-byte length value, p advances 1 + 2 + 4 = 7 bytes and then meets
    // isc_info_end.
    for (const char* p = result; *p != isc_info_end && p < result + sizeof result;) {
        const char item = *p++;
        const int len = static_cast<int>(isc_vax_integer(p, 2));
        p += 2;
        if (item == isc_info_blob_total_length) {
            size_ = isc_portable_integer(reinterpret_cast<const ISC_UCHAR*>(p), static_cast<short>(len));
        }
        p += len;
    }
}

BlobReader::~BlobReader() {
    if (handle_) {
        ISC_STATUS_ARRAY status;
        Attachment::BoundedCall call(db_, status);
        call.run([&] { return isc_close_blob(status, &handle_); });
    }
}

int BlobReader::read(char* buffer, int max) {
    if (eof_ || max <= 0) {
        return 0;
    }
    ISC_STATUS_ARRAY status;
    unsigned short actual = 0;
    // The client API takes the length as an unsigned short, so a larger max is cut: 100000 asks
    // for 65535.
    const unsigned short want = static_cast<unsigned short>(std::min(max, kBlobSegmentSize));
    Attachment::BoundedCall call(db_, status);
    const ISC_STATUS rc = call.run([&] { return isc_get_segment(status, &handle_, &actual, want, buffer); });
    if (rc == isc_segstr_eof) {
        eof_ = true;
        return 0;
    }
    // isc_segment is no failure: the buffer was filled before the segment ended, and the next call
    // gets the rest.
    if (rc != 0 && rc != isc_segment) {
        throw FbError::fromStatus(status);
    }
    return actual;
}

void BlobReader::readAll(QIODevice& out) {
    std::vector<char> buffer(kBlobSegmentSize);
    for (;;) {
        const int n = read(buffer.data(), kBlobSegmentSize);
        if (n == 0) {
            break;
        }
        if (out.write(buffer.data(), n) != n) {
            throw FbError(QStringLiteral("Blob konnte nicht geschrieben werden: %1").arg(out.errorString()));
        }
    }
}

QByteArray BlobReader::readAll() {
    QByteArray data;
    data.resize(static_cast<qsizetype>(size_));
    qsizetype filled = 0;
    for (;;) {
        if (filled == data.size()) {
            // The size was read before; the end is confirmed through a small buffer, so that the value
            // keeps no spare segment of capacity (a list of blob values would hold 64 KB for each).
            char probe[512];
            const int n = read(probe, static_cast<int>(sizeof probe));
            if (n == 0) {
                break;
            }
            // The blob changed meanwhile: read on.
            data.append(probe, n);
            filled += n;
            continue;
        }
        // For a size of 70000, full segments arrive as 65535 and then 4465 bytes; shorter segments
        // just take more rounds.
        const int n = read(data.data() + filled,
                           static_cast<int>(std::min<qsizetype>(data.size() - filled, kBlobSegmentSize)));
        if (n == 0) {
            break;
        }
        filled += n;
    }
    // Drops the unfilled tail if the blob ended before the size read at opening.
    data.resize(filled);
    if (data.capacity() > filled)
        data.squeeze();
    return data;
}

BlobWriter::BlobWriter(Attachment& database, Transaction& transaction) : db_(&database) {
    ISC_STATUS_ARRAY status;
    Attachment::BoundedCall call(db_, status);
    if (call.run([&] {
            return isc_create_blob2(status, database.handle(), transaction.handle(), &handle_, &id_, 0,
                                    nullptr);
        })) {
        throw FbError::fromStatus(status);
    }
}

BlobWriter::~BlobWriter() {
    if (handle_) {
        ISC_STATUS_ARRAY status;
        Attachment::BoundedCall call(db_, status);
        call.run([&] { return isc_cancel_blob(status, &handle_); });
    }
}

void BlobWriter::write(const char* data, qint64 length) {
    ISC_STATUS_ARRAY status;
    while (length > 0) {
        // 150000 bytes go out as segments of 65535, 65535 and 18930.
        const auto n = static_cast<unsigned short>(std::min<qint64>(length, kBlobSegmentSize));
        Attachment::BoundedCall call(db_, status);
        if (call.run([&] { return isc_put_segment(status, &handle_, n, data); })) {
            throw FbError::fromStatus(status);
        }
        data += n;
        length -= n;
    }
}

void BlobWriter::writeFrom(QIODevice& in) {
    std::vector<char> buffer(kBlobSegmentSize);
    for (;;) {
        const qint64 n = in.read(buffer.data(), kBlobSegmentSize);
        if (n < 0) {
            throw FbError(QStringLiteral("Blob konnte nicht gelesen werden: %1").arg(in.errorString()));
        }
        if (n == 0) {
            // A sequential device can return 0 bytes merely because none have arrived yet, so this
            // waits for more before taking it as the end.
            if (in.isSequential() && !in.atEnd() && in.waitForReadyRead(30000)) {
                continue;
            }
            break;
        }
        write(buffer.data(), n);
    }
}

ISC_QUAD BlobWriter::close() {
    ISC_STATUS_ARRAY status;
    Attachment::BoundedCall call(db_, status);
    if (call.run([&] { return isc_close_blob(status, &handle_); })) {
        throw FbError::fromStatus(status);
    }
    // A zero handle tells the destructor that nothing is left to cancel.
    handle_ = 0;
    return id_;
}

} // namespace orv::fb
