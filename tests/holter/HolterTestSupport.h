#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace orv::test {

// Bytes written by hand as hex; blanks and "|" between fields are only for the reader's eye.
inline QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text));
}

// What a writer puts into a fresh memory stream.
template <class Fn> QByteArray written(Fn&& write) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    write(&buffer);
    return buffer.data();
}

// A memory stream over bytes, open for reading.
class ReadBuffer : public QBuffer {
public:
    explicit ReadBuffer(const QByteArray& bytes) : data_(bytes) {
        setBuffer(&data_);
        open(QIODevice::ReadOnly);
    }

private:
    QByteArray data_;
};

// A stream whose length is unknown to the reader, like a pipe: the data there is, then its end.
class SequentialStream : public QIODevice {
public:
    explicit SequentialStream(const QByteArray& bytes) : data_(bytes) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return data_.size() - at_ + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* out, qint64 max) override {
        const qint64 n = std::min<qint64>(max, data_.size() - at_);
        std::memcpy(out, data_.constData() + at_, size_t(n));
        at_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray data_;
    qint64 at_ = 0;
};

} // namespace orv::test
