/*
 * Moves single values and arrays between memory and a QIODevice through short-lived BinaryWriter
 * and BinaryReader objects. The stream classes hold nothing but the device pointer, so several of
 * them can take turns on one device. Arrays of 4-byte values go in chunks, as raw memory where the
 * host is little-endian, while the block readers return a fresh vector. No counts are stored with
 * the arrays, so the caller has to write and read them itself.
 */
#include "ecg/HRVStreamIO.h"

#include "ecg/HRVErrors.h"
#include "platform/BinaryStream.h"

#include <QByteArray>
#include <QSysInfo>

#include <algorithm>
#include <cstring>

namespace orv::hrv {

namespace {
constexpr qint64 kChunkBytes = 256 * 1024;
constexpr bool kLittleEndianHost = QSysInfo::ByteOrder == QSysInfo::LittleEndian;

// T must be float or qint32: the big-endian branch sends whatever is not float through writeInt32.
template <class T> void writeArray(QIODevice* device, const T* data, qint64 n) {
    BinaryWriter w(device);
    if constexpr (kLittleEndianHost) {
        const char* bytes = reinterpret_cast<const char*>(data);
        const qint64 total = n * qint64(sizeof(T));
        for (qint64 done = 0; done < total; done += kChunkBytes) {
            // A matrix of 12.25 million 4-byte values is 49,000,000 bytes and takes 187 rounds,
            // the last one of 241,216 bytes.
            const qint64 len = std::min(kChunkBytes, total - done);
            // fromRawData does not copy: the QByteArray points into the caller's array, which must
            // stay alive during the write.
            w.writeBytes(QByteArray::fromRawData(bytes + done, qsizetype(len)));
        }
    } else {
        for (qint64 i = 0; i < n; ++i) {
            if constexpr (std::is_same_v<T, float>)
                w.writeFloat(data[i]);
            else
                w.writeInt32(data[i]);
        }
    }
}

template <class T> void readArray(QIODevice* device, T* data, qint64 n) {
    BinaryReader r(device);
    const qint64 total = n * qint64(sizeof(T));
    char* bytes = reinterpret_cast<char*>(data);
    for (qint64 done = 0; done < total; done += kChunkBytes) {
        const qint64 len = std::min(kChunkBytes, total - done);
        const QByteArray part = r.readBytes(len);
        // Copies len bytes whatever part holds, so it relies on readBytes throwing on a short
        // read. Chunks already copied stay in data when a later one fails.
        std::memcpy(bytes + done, part.constData(), size_t(len));
    }
    if constexpr (!kLittleEndianHost) {
        for (qint64 i = 0; i < n; ++i)
            data[i] = qFromLittleEndian(data[i]);
    }
}
} // namespace

StreamOut::StreamOut(QIODevice* device) : device_(device) {}

void StreamOut::i32(qint32 v) {
    BinaryWriter(device_).writeInt32(v);
}
void StreamOut::u8(quint8 v) {
    BinaryWriter(device_).writeUInt8(v);
}
void StreamOut::f32(float v) {
    BinaryWriter(device_).writeFloat(v);
}
void StreamOut::f64(double v) {
    BinaryWriter(device_).writeDouble(v);
}
void StreamOut::bytes(const char* data, qint64 n) {
    BinaryWriter(device_).writeBytes(QByteArray(data, qsizetype(n)));
}
void StreamOut::i32s(const qint32* data, qint64 n) {
    // A count of zero or less writes nothing, so data may then be null.
    if (n > 0)
        writeArray(device_, data, n);
}
void StreamOut::f32s(const float* data, qint64 n) {
    if (n > 0)
        writeArray(device_, data, n);
}

StreamIn::StreamIn(QIODevice* device) : device_(device) {}

qint32 StreamIn::i32() {
    return BinaryReader(device_).readInt32();
}
quint8 StreamIn::u8() {
    return BinaryReader(device_).readUInt8();
}
float StreamIn::f32() {
    return BinaryReader(device_).readFloat();
}
double StreamIn::f64() {
    return BinaryReader(device_).readDouble();
}
void StreamIn::bytes(char* data, qint64 n) {
    const QByteArray b = BinaryReader(device_).readBytes(n);
    std::memcpy(data, b.constData(), size_t(n));
}
void StreamIn::i32s(qint32* data, qint64 n) {
    if (n > 0)
        readArray(device_, data, n);
}
void StreamIn::f32s(float* data, qint64 n) {
    if (n > 0)
        readArray(device_, data, n);
}

namespace {
template <class T> std::vector<T> readBlock(QIODevice* device, qint64 n) {
    // Refused before the cast to size_t below, which would turn a negative count into a huge one.
    if (n < 0)
        throwBadContent();
    const QByteArray raw = BinaryReader(device).readBytes(n * qint64(sizeof(T)));
    std::vector<T> out(static_cast<size_t>(n));
    // qFromLittleEndian reads from any address, so the byte buffer needs no alignment for T.
    for (qint64 i = 0; i < n; ++i)
        out[size_t(i)] = qFromLittleEndian<T>(raw.constData() + i * qint64(sizeof(T)));
    return out;
}
} // namespace

std::vector<qint32> StreamIn::i32Block(qint64 n) {
    return readBlock<qint32>(device_, n);
}
std::vector<float> StreamIn::f32Block(qint64 n) {
    return readBlock<float>(device_, n);
}
std::vector<double> StreamIn::f64Block(qint64 n) {
    return readBlock<double>(device_, n);
}

bool StreamIn::atEnd() const {
    return BinaryReader(device_).atEnd();
}

void StreamIn::requireRemaining(qint64 n) const {
    // A pipe's length is unknown; the bounded counts of the records keep its allocations in check.
    if (device_->isSequential())
        return;
    if (n < 0 || n > BinaryReader(device_).remaining())
        throwBadContent();
}

} // namespace orv::hrv
