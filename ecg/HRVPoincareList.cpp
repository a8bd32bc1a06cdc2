/*
 * Counts successive NN interval pairs of a recording's parts into Poincaré diagrams and scales
 * each against a reference diagram. One path rebuilds a single cached diagram, pdAkt_, on each
 * request from the current list; the other fills items_, which Write and Read carry to and from a
 * stream. Both need the same order: create the arrays, add the pairs, then run Calc.
 */
#include "ecg/HRVPoincareList.h"

#include "ecg/HRVStreamIO.h"

namespace orv {

namespace {
constexpr int kHRVPoincareListMatrixSide = 3500;
constexpr int kHRVPoincareListClasses = 10;

// A part with n intervals gives n - 1 overlapping pairs: four intervals give (0,1), (1,2) and
// (2,3), while zero or one gives none.
void countPairs(TPoincareDaten& d, const TNNArray& part) {
    const qint32* nn = part.NNDist();
    for (int k = 0; k + 1 < part.nCount; ++k)
        d.addPair(nn[k], nn[k + 1]);
}
} // namespace

TPoincareList::TPoincareList(int version, bool silent) : bSilent(silent), nVersion(version) {}

TPoincareList::~TPoincareList() {
    if (bFreeItems)
        FreeItems();
    else
        for (auto& item : items_)
            (void)item.release(); // entries belong to whoever added them
}

void TPoincareList::FreeItems() {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
        it->reset();
}

void TPoincareList::AddPoincareDaten(TPoincareDaten* data) {
    if (data != nullptr)
        items_.emplace_back(data);
}

void TPoincareList::SetprlAkt(TNNArrayList* list) {
    if (list == prlAkt_)
        return;
    prlAkt_ = list;
    nCount_ = list != nullptr ? list->nCount() : 0;
    pdAkt_.reset();
}

void TPoincareList::SetpciAkt(_TPCIntervall value) {
    if (value == pciAkt_)
        return;
    pciAkt_ = value;
    pdAkt_.reset();
}

qint32 TPoincareList::GetnCount() {
    if (prlAkt_ == nullptr)
        return 0;
    nCount_ = prlAkt_->nCount();
    return nCount_;
}

// True does not promise a diagram: without a current list pdAkt_ stays null, and for a null part
// no arrays are created or pairs counted. False means that the arrays could not be created or that
// something threw.
bool TPoincareList::CreateAktItem(int i) {
    try {
        // Dropping the old diagram first keeps two matrices of 3500 x 3500 cells from being held
        // at once.
        pdAkt_.reset();
        if (prlAkt_ == nullptr)
            return true;
        pdAkt_ = std::make_unique<TPoincareDaten>(0, kHRVVersion, false);
        pdAkt_->bPCWerte = bPCWerte;
        TNNArray* part = prlAkt_->GetNNArrays(i);
        if (part == nullptr)
            return true;
        if (!pdAkt_->CreateArrays(kHRVPoincareListMatrixSide, kHRVPoincareListClasses))
            return false;
        countPairs(*pdAkt_, *part);
        pdAkt_->Calc(true, pdGesamt, prlAkt_->nCount());
        return true;
    } catch (const std::exception& e) {
        pdAkt_.reset();
        if (!bSilent)
            hrv::showBox(hrv::errorText(e), hrv::BoxStyle::ErrorTaskModal);
        return false;
    }
}

TPoincareDaten* TPoincareList::GetPoincareDaten(int i) {
    if (prlAkt_ == nullptr || i < 0 || i >= prlAkt_->nCount())
        return nullptr;
    if (!CreateAktItem(i))
        return nullptr;
    return pdAkt_.get();
}

bool TPoincareList::Build(TNNArrayList* list, const TPoincareDaten* reference) {
    FreeItems();
    if (list == nullptr)
        return false;
    try {
        // Only entries that this Build call appends get diagrams: with 3 entries before and 8
        // after, the loop runs over 3 to 7.
        const int before = list->Count();
        if (!list->Build(nullptr))
            return false;
        for (int i = before; i < list->Count(); ++i) {
            auto d = std::make_unique<TPoincareDaten>(0, kHRVVersion, false);
            TPoincareDaten* raw = d.get();
            // The list takes the entry before it is filled, so a null part still has its slot and
            // a failure below leaves the unfinished entry in the list.
            AddPoincareDaten(d.release());
            const TNNArray* part = list->Items(i);
            if (part == nullptr)
                continue;
            if (!raw->CreateArrays(kHRVPoincareListMatrixSide, kHRVPoincareListClasses))
                return false;
            countPairs(*raw, *part);
            raw->Calc(true, reference, list->Count());
        }
        return true;
    } catch (const std::exception& e) {
        if (!bSilent)
            hrv::showBox(hrv::errorText(e), hrv::BoxStyle::ErrorTaskModal);
        return false;
    }
}

bool TPoincareList::Write(QIODevice* stream) {
    if (stream == nullptr)
        return false;
    try {
        hrv::StreamOut out(stream);
        out.i32(nVersion);
        out.i32(qint32(items_.size()));
        for (auto& item : items_) {
            if (!item || !item->Write(stream))
                return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TPoincareList::Read(QIODevice* stream) {
    if (stream == nullptr)
        return false;
    try {
        hrv::StreamIn in(stream);
        nVersion = in.i32();
        if (nVersion != kHRVVersion)
            return false;
        const qint32 k = in.i32();
        if (k < 0)
            return false;
        for (qint32 i = 0; i < k; ++i) {
            auto d = std::make_unique<TPoincareDaten>(0, 0, false);
            const bool ok = d->Read(stream);
            // Added even when its Read returned false, so a failed load leaves the entries read so
            // far plus the incomplete one. Nothing is cleared beforehand: new entries follow those
            // already held.
            AddPoincareDaten(d.release());
            if (!ok)
                return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace orv
