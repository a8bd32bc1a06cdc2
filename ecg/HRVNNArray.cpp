/*
 * Holds an interval series in two parallel rows and fills them by copying from raw rows or another
 * series, or from a stream. CreateArray and FreeArray change the rows and nCount together, so the
 * count matches what is allocated. The AssignNNArray overloads end in copyRows, while Read takes
 * its data into temporaries before it allocates. Exceptions end in a false result, with a message
 * unless bSilent is set.
 */
#include "ecg/HRVNNArray.h"

#include "ecg/HRVStreamIO.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace orv {

TNNArray::TNNArray(int count, double begin, double end, int version, bool silent)
    : bSilent(silent), nVersion(version), dtBeginn(begin), dtEnde(end) {
    if (count > 0)
        CreateArray(count);
}

TNNArray::~TNNArray() = default;

// The old rows go first, so a false result leaves an empty array, whether n was below 1 or memory
// ran out. New entries start at 0.
bool TNNArray::CreateArray(int n) {
    FreeArray();
    if (n < 1)
        return false;
    try {
        rows_[0].reset(new qint32[n]());
        rows_[1].reset(new qint32[n]());
        nCount = n;
        return true;
    } catch (const std::exception& e) {
        FreeArray();
        if (!bSilent)
            hrv::showBox(hrv::errorText(e), hrv::BoxStyle::PlainOkCancel);
        return false;
    }
}

void TNNArray::FreeArray() {
    rows_[0].reset();
    rows_[1].reset();
    nCount = 0;
}

bool TNNArray::AssignNNArray(const int* const* rows, int count, double begin, double end) {
    return AssignNNArray(rows, 0, count, begin, end);
}

bool TNNArray::AssignNNArray(const int* const* rows, int first, int count, double begin, double end) {
    if (rows == nullptr || rows[0] == nullptr || rows[1] == nullptr || first < 0) {
        // Nothing to copy from: the same outcome as a failed allocation, the array stays as it was.
        return false;
    }
    return copyRows(rows[0] + first, rows[1] + first, count, begin, end);
}

// With 10 intervals in the source, first 8 and count 3 give 11 and are refused with the array
// untouched. The sum is formed in 64 bits so that large values cannot overflow.
bool TNNArray::AssignNNArray(const TNNArray& source, int first, int count, double begin, double end) {
    // A part cut from the source must lie inside it; counts and indices may come from a stream.
    if (first < 0 || count < 0 || qint64(first) + count > source.nCount)
        return false;
    // An empty part empties the array but returns false, because CreateArray(0) does; the two
    // times keep their values.
    if (count == 0)
        return CreateArray(0);
    return copyRows(source.RPos() + first, source.NNDist() + first, count, begin, end);
}

// Both source rows need count entries and must not belong to this array, since CreateArray frees
// the old rows before the copy.
bool TNNArray::copyRows(const qint32* pos, const qint32* dist, int count, double begin, double end) {
    try {
        if (!CreateArray(count))
            return false;
        std::memcpy(rows_[0].get(), pos, sizeof(qint32) * size_t(count));
        std::memcpy(rows_[1].get(), dist, sizeof(qint32) * size_t(count));
        dtBeginn = begin;
        dtEnde = end;
        return true;
    } catch (const std::exception& e) {
        if (!bSilent)
            hrv::showBox(hrv::errorText(e), hrv::BoxStyle::ErrorTaskModal);
        return false;
    }
}

bool TNNArray::Write(QIODevice* stream) {
    try {
        if (stream == nullptr)
            hrv::throwNoStream();
        hrv::StreamOut out(stream);
        out.i32(nVersion);
        out.f64(dtBeginn);
        out.f64(dtEnde);
        out.i32(nCount);
        if (nCount > 0) {
            out.i32s(rows_[0].get(), nCount);
            out.i32s(rows_[1].get(), nCount);
        }
        return true;
    } catch (const std::exception& e) {
        if (!bSilent)
            hrv::showBox(hrv::errorText(e), hrv::BoxStyle::ErrorTaskModal);
        return false;
    }
}

bool TNNArray::Read(QIODevice* stream) {
    try {
        if (stream == nullptr)
            hrv::throwNoStream();
        hrv::StreamIn in(stream);
        nVersion = in.i32();
        if (nVersion != kHRVVersion)
            hrv::throwVersion();
        dtBeginn = in.f64();
        dtEnde = in.f64();
        const qint32 n = in.i32();
        if (n < 1) {
            FreeArray();
            return true;
        }
        // Both blocks are read before CreateArray, so an exception here leaves the old rows in
        // place, though version and times are already overwritten.
        const std::vector<qint32> pos = in.i32Block(n);
        const std::vector<qint32> dist = in.i32Block(n);
        if (!CreateArray(n))
            return false;
        std::copy(pos.begin(), pos.end(), rows_[0].get());
        std::copy(dist.begin(), dist.end(), rows_[1].get());
        return true;
    } catch (const std::exception& e) {
        if (!bSilent)
            hrv::showBox(hrv::errorText(e), hrv::BoxStyle::ErrorTaskModal);
        return false;
    }
}

} // namespace orv
