#pragma once

#include "ecg/HRVNNArrayList.h"
#include "ecg/HRVPoincare.h"

#include <memory>
#include <vector>

namespace orv {

// Hands out the Poincaré diagram of any part of a recording, built on request from an NN-array
// list and coloured on the scale of the whole-recording diagram.
class TPoincareList {
public:
    TPoincareList(int version = kHRVVersion, bool silent = false);
    virtual ~TPoincareList();
    TPoincareList(const TPoincareList&) = delete;
    TPoincareList& operator=(const TPoincareList&) = delete;

    virtual void FreeItems();
    virtual bool Write(QIODevice* stream);
    virtual bool Read(QIODevice* stream);
    // Part i's diagram, or null. The list owns it; it is valid until the next GetPoincareDaten,
    // SetpciAkt or SetprlAkt.
    virtual TPoincareDaten* GetPoincareDaten(int i);
    virtual void SetpciAkt(_TPCIntervall value);
    virtual void SetprlAkt(TNNArrayList* list);
    virtual qint32 GetnCount();

    bool CreateAktItem(int i);
    bool Build(TNNArrayList* list, const TPoincareDaten* reference);
    void AddPoincareDaten(TPoincareDaten* data); // takes ownership; null is ignored

    int Count() const { return int(items_.size()); }
    TPoincareDaten* Items(int i) const { return items_.at(size_t(i)).get(); }
    TNNArrayList* prlAkt() const { return prlAkt_; }
    _TPCIntervall pciAkt() const { return pciAkt_; }

    bool bSilent = false;
    int nVersion = kHRVVersion;
    bool bFreeItems = false;
    bool bPCWerte = false;
    // The whole-recording diagram whose class bounds scale the parts' (not owned).
    TPoincareDaten* pdGesamt = nullptr;

private:
    std::vector<std::unique_ptr<TPoincareDaten>> items_;
    TNNArrayList* prlAkt_ = nullptr;
    std::unique_ptr<TPoincareDaten> pdAkt_;
    _TPCIntervall pciAkt_ = 0;
    qint32 nCount_ = 0;
};

} // namespace orv
