#pragma once

#include "ecg/HRVErrors.h"

#include <QtGlobal>

#include <memory>

class QIODevice;

namespace orv {

// One interval series: per interval the position of its closing R wave and its length, both in ms
// from the start of the recording, with the begin and end (TDateTime day numbers) of the series.
class TNNArray {
public:
    TNNArray(int count = 0, double begin = 0.0, double end = 0.0, int version = kHRVVersion,
             bool silent = false);
    virtual ~TNNArray();
    TNNArray(const TNNArray&) = delete;
    TNNArray& operator=(const TNNArray&) = delete;

    virtual bool Write(QIODevice* stream);
    virtual bool Read(QIODevice* stream);
    virtual bool AssignNNArray(const int* const* rows, int count, double begin, double end);
    virtual bool AssignNNArray(const int* const* rows, int first, int count, double begin, double end);
    bool AssignNNArray(const TNNArray& source, int first, int count, double begin, double end);

    bool CreateArray(int n);
    void FreeArray();
    bool CalcIndices() { return false; }

    // Rows 0 (RPos) and 1 (NNDist); null while nCount is 0.
    qint32* RPos() { return rows_[0].get(); }
    qint32* NNDist() { return rows_[1].get(); }
    const qint32* RPos() const { return rows_[0].get(); }
    const qint32* NNDist() const { return rows_[1].get(); }

    int nCount = 0;
    bool bSilent = false;
    int nVersion = kHRVVersion;
    double dtBeginn = 0.0;
    double dtEnde = 0.0;

private:
    bool copyRows(const qint32* pos, const qint32* dist, int count, double begin, double end);
    std::unique_ptr<qint32[]> rows_[2];
};

} // namespace orv
