/*
 * Moves little-endian values and length-prefixed strings between a QIODevice and memory. Strict
 * reads end in readExact or readBytes and throw StreamError on a shortfall, while the clamped ones
 * go through readBytesClamped and hand back a shorter result. Random-access devices have a known
 * size, which bounds a request before its buffer is allocated; pipes and sockets are read as data
 * arrives, with waits in between. The device's position is the only state, so calls must follow
 * the order of the fields in the format.
 */
#include "platform/BinaryStream.h"

#include "platform/Win1252.h"

#include <algorithm>
#include <limits>

namespace orv {

namespace {
// The most one read asks of a sequential device, so the result grows in steps of at most 64 KiB
// whatever length was announced.
constexpr qint64 kChunk = 64 * 1024;
// How long a read on a pipe or socket waits for more data before it counts as the end.
constexpr int kStreamWaitMs = 30000;
} // namespace

qint64 BinaryReader::remaining() const {
    if (device_->isSequential())
        return device_->bytesAvailable();
    // A position beyond the end would give a negative difference; it counts as nothing left.
    return std::max<qint64>(0, device_->size() - device_->pos());
}

void BinaryReader::readExact(char* data, qint64 n) {
    qint64 done = 0;
    while (done < n) {
        const qint64 got = device_->read(data + done, n - done);
        if (got < 0)
            throw StreamError(QStringLiteral("Read error: %1").arg(device_->errorString()));
        // Zero bytes need not be the end on a pipe or socket: the read is repeated once data
        // arrives, and only a failed wait throws. On other devices it is the end.
        if (got == 0) {
            if (device_->isSequential() && device_->waitForReadyRead(kStreamWaitMs))
                continue;
            throw StreamError(
                QStringLiteral("Unexpected end of data: %1 bytes wanted, %2 read").arg(n).arg(done));
        }
        done += got;
    }
}

QByteArray BinaryReader::readBytesClamped(qint64 n) {
    QByteArray out;
    if (n <= 0)
        return out;
    if (!device_->isSequential()) {
        // Clamped before the resize: a length of 2000000000 with 10 bytes left allocates 10.
        const qint64 take = std::min(n, remaining());
        out.resize(qsizetype(take));
        const qint64 got = take > 0 ? device_->read(out.data(), take) : 0;
        if (got < 0)
            throw StreamError(QStringLiteral("Read error: %1").arg(device_->errorString()));
        // The device may deliver less than its size promised; the unfilled tail must not reach the
        // caller.
        out.truncate(qsizetype(got));
        return out;
    }
    // A stream's length is unknown: grow with what actually arrives.
    while (out.size() < n) {
        const QByteArray part = device_->read(std::min(kChunk, n - out.size()));
        if (part.isEmpty() && !device_->waitForReadyRead(kStreamWaitMs))
            break;
        out += part;
    }
    return out;
}

QByteArray BinaryReader::readBytes(qint64 n) {
    if (n < 0)
        throw StreamError(QStringLiteral("Negative length %1").arg(n));
    // Checked before reading, so a request that is too long throws with the position unmoved. On a
    // sequential device the shortfall shows only after the bytes were consumed.
    if (!device_->isSequential() && n > remaining())
        throw StreamError(
            QStringLiteral("Unexpected end of data: %1 bytes wanted, %2 remain").arg(n).arg(remaining()));
    const QByteArray out = readBytesClamped(n);
    if (out.size() != n)
        throw StreamError(
            QStringLiteral("Unexpected end of data: %1 bytes wanted, %2 read").arg(n).arg(out.size()));
    return out;
}

void BinaryReader::skip(qint64 n) {
    if (n < 0)
        throw StreamError(QStringLiteral("Negative length %1").arg(n));
    if (!device_->isSequential()) {
        // Some devices accept a seek past their end, so the shortage has to be caught here.
        if (n > remaining())
            throw StreamError(QStringLiteral("Unexpected end of data: %1 bytes to skip, %2 remain")
                                  .arg(n)
                                  .arg(remaining()));
        device_->seek(device_->pos() + n);
        return;
    }
    if (device_->skip(n) != n)
        throw StreamError(QStringLiteral("Unexpected end of data while skipping %1 bytes").arg(n));
}

QByteArray BinaryReader::readByteString() {
    return readBytes(readInt32());
}

QString BinaryReader::readString() {
    return fromWin1252(readByteString());
}

QByteArray BinaryReader::readByteStringClamped() {
    // A length field cut short is consumed, which leaves the reader at the end rather than before
    // one to three stray bytes.
    if (remaining() < 4 && !device_->isSequential()) {
        readBytesClamped(4);
        return {};
    }
    qint32 n = 0;
    try {
        n = readInt32();
    } catch (const StreamError&) {
        // On a stream the end shows only in the attempt; a device error also ends as an empty
        // string here.
        return {};
    }
    return readBytesClamped(n);
}

QString BinaryReader::readStringClamped() {
    return fromWin1252(readByteStringClamped());
}

void BinaryWriter::writeRaw(const char* data, qint64 n) {
    if (n > 0 && device_->write(data, n) != n)
        throw StreamError(QStringLiteral("Write error: %1").arg(device_->errorString()));
}

void BinaryWriter::writeBytes(const QByteArray& bytes) {
    writeRaw(bytes.constData(), bytes.size());
}

void BinaryWriter::writeByteString(const QByteArray& bytes) {
    // Tested before the length goes out, so a refused string leaves nothing half written.
    if (bytes.size() > std::numeric_limits<qint32>::max())
        throw StreamError(
            QStringLiteral("String of %1 bytes too long for its length field").arg(bytes.size()));
    writeInt32(qint32(bytes.size()));
    writeBytes(bytes);
}

void BinaryWriter::writeString(const QString& text) {
    // Encoding comes first because the length field counts encoded bytes, not characters.
    writeByteString(toWin1252(text));
}

} // namespace orv
