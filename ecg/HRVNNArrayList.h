#pragma once

#include "ecg/HRVNNArray.h"

#include <memory>
#include <vector>

namespace orv {

// Interval selector of the HRV interval lists: the number of 5-minute base units that make one
// part of a recording (12 = one hour, 288 = 24 hours, 0 = no parts).
using _TPCIntervall = qint16;
inline constexpr _TPCIntervall kPCIntervallMax = 288;

// Divides a main interval series into parts of pciAkt base units. For every base unit it keeps the
// index of the unit's last interval and cuts the series of any part on request.
class TNNArrayList {
public:
    TNNArrayList(int version = kHRVVersion, bool silent = false);
    virtual ~TNNArrayList();
    TNNArrayList(const TNNArrayList&) = delete;
    TNNArrayList& operator=(const TNNArrayList&) = delete;

    virtual void FreeItems();
    virtual void AddNNArray(TNNArray* array); // takes ownership; null is ignored
    virtual void AssignNNArray01EndeIdx(const int* endIdx, int unitSeconds, int unitCount);
    virtual bool Write(QIODevice* stream);
    virtual bool Read(QIODevice* stream);
    // Part i, built anew on every call. The list owns it; it is valid until the next GetNNArrays,
    // SetnnaMain, SetpciAkt or AssignNNArray01EndeIdx. Null when there is no such part.
    virtual TNNArray* GetNNArrays(int i);
    virtual qint32 GetNNArray01EndeIdx(int u) const;
    virtual void SetnnaMain(TNNArray* array);
    virtual void SetpciAkt(_TPCIntervall value);

    bool CreateAktItem(int i);
    bool Build(TNNArray* main);

    int Count() const { return int(items_.size()); }
    TNNArray* Items(int i) const { return items_.at(size_t(i)).get(); }
    TNNArray* nnaMain() const { return nnaMain_; }
    _TPCIntervall pciAkt() const { return pciAkt_; }
    int nCount() const { return nCount_; }
    const qint32* pnNNArray01EndeIdx() const { return endIdx_.empty() ? nullptr : endIdx_.data(); }

    bool bFreeItems = false;
    bool bSilent = false;
    int nVersion = kHRVVersion;
    qint32 nEinheitDauer = 0;
    qint32 nEinheiten = 0;

private:
    void recount();
    struct PartBounds {
        int first = 0;
        int count = 0;
        double begin = 0.0;
        double end = 0.0;
    };
    PartBounds partBounds(int u0, int first) const;

    std::vector<std::unique_ptr<TNNArray>> items_;
    std::vector<qint32> endIdx_;
    TNNArray* nnaMain_ = nullptr;
    std::unique_ptr<TNNArray> nnaAkt_;
    _TPCIntervall pciAkt_ = 0;
    int nCount_ = 0;
};

} // namespace orv
