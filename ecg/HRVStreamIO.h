#pragma once

#include <QtGlobal>

#include <vector>

class QIODevice;

namespace orv::hrv {

// Little-endian record fields of the HRV stream. Bulk arrays go through in one block each: the
// Poincaré matrix alone is 12.25 million values. Every failure throws (a short read included).
class StreamOut {
public:
    explicit StreamOut(QIODevice* device);
    void i32(qint32 v);
    void u8(quint8 v);
    void f32(float v);
    void f64(double v);
    void bytes(const char* data, qint64 n);
    void i32s(const qint32* data, qint64 n);
    void f32s(const float* data, qint64 n);

private:
    QIODevice* device_;
};

class StreamIn {
public:
    explicit StreamIn(QIODevice* device);
    qint32 i32();
    quint8 u8();
    float f32();
    double f64();
    void bytes(char* data, qint64 n);
    void i32s(qint32* data, qint64 n);
    void f32s(float* data, qint64 n);
    // n values read as one block before the caller allocates anything for them: a stored count can
    // never make the reader allocate more than the stream actually holds.
    std::vector<qint32> i32Block(qint64 n);
    std::vector<float> f32Block(qint64 n);
    std::vector<double> f64Block(qint64 n);
    // Throws unless at least n bytes remain (random-access devices; a pipe's length is unknown).
    void requireRemaining(qint64 n) const;
    bool atEnd() const;

private:
    QIODevice* device_;
};

} // namespace orv::hrv
