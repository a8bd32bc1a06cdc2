#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QtEndian>

namespace orv {

// A read past the end of the data, a negative length, or a device that failed.
class StreamError : public Error {
public:
    using Error::Error;
};

// Little-endian reader of the binary formats. Strings are an int32 length followed by that many bytes
// (Windows-1252 for text). Strict reads throw StreamError when the data ends early; clamped reads return
// what remains. No read allocates more than the bytes that actually remain, whatever a length field says.
class BinaryReader {
public:
    explicit BinaryReader(QIODevice* device) : device_(device) {}

    QIODevice* device() const { return device_; }
    // Bytes left; for a sequential device, those available now.
    qint64 remaining() const;
    bool atEnd() const { return remaining() <= 0; }
    qint64 pos() const { return device_->pos(); }

    qint8 readInt8() { return readValue<qint8>(); }
    quint8 readUInt8() { return readValue<quint8>(); }
    qint16 readInt16() { return readValue<qint16>(); }
    quint16 readUInt16() { return readValue<quint16>(); }
    qint32 readInt32() { return readValue<qint32>(); }
    quint32 readUInt32() { return readValue<quint32>(); }
    qint64 readInt64() { return readValue<qint64>(); }
    quint64 readUInt64() { return readValue<quint64>(); }
    float readFloat() { return readValue<float>(); }
    double readDouble() { return readValue<double>(); }
    bool readBool() { return readUInt8() != 0; } // one byte, as the formats store a boolean

    // Exactly n bytes, or StreamError.
    QByteArray readBytes(qint64 n);
    // Exactly n bytes into data, or StreamError (for fixed records decoded in place).
    void readRaw(char* data, qint64 n) { readExact(data, n); }
    // Up to n bytes: fewer when the data ends first.
    QByteArray readBytesClamped(qint64 n);
    void skip(qint64 n);

    // int32 length and bytes; strict.
    QByteArray readByteString();
    QString readString(); // bytes decoded as Windows-1252
    // int32 length and the bytes that remain of it; a missing or negative length gives an empty string.
    QByteArray readByteStringClamped();
    QString readStringClamped();

private:
    template <class T> T readValue() {
        char buffer[sizeof(T)];
        readExact(buffer, sizeof(T));
        return qFromLittleEndian<T>(buffer);
    }
    void readExact(char* data, qint64 n);

    QIODevice* device_;
};

// Little-endian writer matching BinaryReader. Throws StreamError when the device does not take the data.
class BinaryWriter {
public:
    explicit BinaryWriter(QIODevice* device) : device_(device) {}

    QIODevice* device() const { return device_; }

    void writeInt8(qint8 v) { writeValue(v); }
    void writeUInt8(quint8 v) { writeValue(v); }
    void writeInt16(qint16 v) { writeValue(v); }
    void writeUInt16(quint16 v) { writeValue(v); }
    void writeInt32(qint32 v) { writeValue(v); }
    void writeUInt32(quint32 v) { writeValue(v); }
    void writeInt64(qint64 v) { writeValue(v); }
    void writeUInt64(quint64 v) { writeValue(v); }
    void writeFloat(float v) { writeValue(v); }
    void writeDouble(double v) { writeValue(v); }
    void writeBool(bool v) { writeUInt8(v ? 1 : 0); }

    void writeBytes(const QByteArray& bytes);
    void writeRaw(const char* data, qint64 n);
    void writeByteString(const QByteArray& bytes);
    // Encoded as Windows-1252; characters it cannot hold become "?".
    void writeString(const QString& text);

private:
    template <class T> void writeValue(T v) {
        char buffer[sizeof(T)];
        qToLittleEndian<T>(v, buffer);
        writeRaw(buffer, sizeof(T));
    }

    QIODevice* device_;
};

} // namespace orv
