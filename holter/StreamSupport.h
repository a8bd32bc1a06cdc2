#pragma once

#include "platform/BinaryStream.h"

#include <QIODevice>
#include <QtEndian>

#include <cstring>

// Helpers shared by the Holter container streams (not part of the library's interface).
namespace orv::holterstream {

// Packed little-endian fields of a record assembled in memory.
template <class T> inline void put(char* at, T value) {
    qToLittleEndian<T>(value, at);
}
template <class T> inline T get(const char* at) {
    return qFromLittleEndian<T>(at);
}

// Whether a stored count of records of at least minRecordBytes each can be in what the stream still
// holds. A pipe's length is unknown: there every record is checked as it is read instead.
inline bool countFits(const BinaryReader& in, qint64 count, qint64 minRecordBytes) {
    if (count < 0)
        return false;
    if (in.device()->isSequential())
        return true;
    return count <= in.remaining() / minRecordBytes;
}

// Capacity to reserve for a stored count: never more than the stream can hold, whatever the count says.
inline int reservationFor(const BinaryReader& in, qint64 count, qint64 minRecordBytes) {
    const qint64 fit = in.remaining() / minRecordBytes;
    return int(count < fit ? count : fit);
}

// Two's-complement negation without overflow for the most negative value.
inline qint32 negated(qint64 v) {
    return qint32(quint32(0) - quint32(qint64(v) & 0xffffffff));
}

} // namespace orv::holterstream
