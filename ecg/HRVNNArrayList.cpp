/*
 * Cuts a main series into parts by means of the last interval index of each base unit. The main
 * array is only pointed to, so it must outlive its use here. Main array, part size and end indices
 * have to be set before a part can be cut. GetNNArrays then builds a single part in nnaAkt_,
 * replacing the previous one, while Build appends a copy of each part to items_; both take their
 * limits from partBounds.
 */
#include "ecg/HRVNNArrayList.h"

#include "ecg/HRVStreamIO.h"

namespace orv {

TNNArrayList::TNNArrayList(int version, bool silent) : bSilent(silent), nVersion(version) {}

TNNArrayList::~TNNArrayList() {
    if (bFreeItems)
        FreeItems();
    else
        for (auto& item : items_)
            (void)item.release(); // entries belong to whoever added them
}

// Deletes from last to first but keeps the slots: Count() does not fall, and Items() then returns
// null.
void TNNArrayList::FreeItems() {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
        it->reset();
}

void TNNArrayList::AddNNArray(TNNArray* array) {
    if (array != nullptr)
        items_.emplace_back(array);
}

// Rounds up so that a shorter last part counts: 300 units in parts of 288 give 587 / 288 = 2.
void TNNArrayList::recount() {
    nCount_ = pciAkt_ > 0 ? (nEinheiten + pciAkt_ - 1) / pciAkt_ : 0;
}

void TNNArrayList::AssignNNArray01EndeIdx(const int* endIdx, int unitSeconds, int unitCount) {
    const int n = endIdx != nullptr ? std::max(unitCount, 0) : 0;
    endIdx_.assign(endIdx, endIdx + n);
    nEinheitDauer = unitSeconds;
    nEinheiten = n;
    nnaAkt_.reset();
    recount();
}

qint32 TNNArrayList::GetNNArray01EndeIdx(int u) const {
    if (u < 0 || endIdx_.empty())
        return -1; // no unit before the first one, and no units at all: no interval taken
    // Past the end the last index is returned, which lets partBounds close a last part with fewer
    // than pciAkt_ units.
    if (u >= nEinheiten)
        return endIdx_.back();
    return endIdx_[size_t(u)];
}

void TNNArrayList::SetnnaMain(TNNArray* array) {
    if (array == nnaMain_)
        return;
    nnaMain_ = array;
    nnaAkt_.reset();
}

void TNNArrayList::SetpciAkt(_TPCIntervall value) {
    if (value == pciAkt_)
        return;
    pciAkt_ = value;
    nnaAkt_.reset();
    recount();
}

// In a longer recording with units of 300 s and pciAkt_ 12, u0 = 12 gives a part from one to two
// hours after dtBeginn. If unit 23 ends at index 8100 and first is 4001, count is 4100. A part
// without intervals has last = first - 1 and so count 0; the callers clamp negative counts. The
// last part ends at the main array's dtEnde.
TNNArrayList::PartBounds TNNArrayList::partBounds(int u0, int first) const {
    PartBounds b;
    b.first = first;
    const double dayPerUnit = double(nEinheitDauer) / 86400.0;
    b.begin = nnaMain_->dtBeginn + u0 * dayPerUnit;
    b.end = (u0 + pciAkt_ < nEinheiten) ? nnaMain_->dtBeginn + (u0 + pciAkt_) * dayPerUnit : nnaMain_->dtEnde;
    const int last = GetNNArray01EndeIdx(u0 + pciAkt_ - 1);
    b.count = last - first + 1;
    return b;
}

bool TNNArrayList::CreateAktItem(int i) {
    if (nnaMain_ == nullptr || i < 0 || i >= nCount_)
        return false;
    try {
        const int u0 = i * pciAkt_;
        const int first = u0 == 0 ? 0 : GetNNArray01EndeIdx(u0 - 1) + 1;
        const PartBounds b = partBounds(u0, first);
        // End indices come from the RR series or from a stream: a part must lie inside the main array.
        if (b.first < 0 || qint64(b.first) + std::max(b.count, 0) > nnaMain_->nCount)
            hrv::throwBadContent();
        nnaAkt_.reset();
        nnaAkt_ = std::make_unique<TNNArray>(0, 0.0, 0.0, kHRVVersion, false);
        // An empty part keeps count 0 and both times 0.
        nnaAkt_->AssignNNArray(*nnaMain_, b.first, std::max(b.count, 0), b.begin, b.end);
        // AssignNNArray also returns false for an empty part, so its result is not tested here.
        return true;
    } catch (const std::exception& e) {
        nnaAkt_.reset();
        if (!bSilent)
            hrv::showBox(hrv::errorText(e), hrv::BoxStyle::ErrorTaskModal);
        return false;
    }
}

TNNArray* TNNArrayList::GetNNArrays(int i) {
    if (nnaMain_ == nullptr || i < 0 || i >= nCount_)
        return nullptr;
    return CreateAktItem(i) ? nnaAkt_.get() : nullptr;
}

// Parts are added to those already in items_, and the ones added before an exception stay there.
bool TNNArrayList::Build(TNNArray* main) {
    if (main != nullptr)
        SetnnaMain(main);
    if (nnaMain_ == nullptr || nEinheiten < 1 || pciAkt_ < 1)
        return false;
    try {
        bool added = false;
        int first = 0;
        for (int u = 0; u < nEinheiten; u += pciAkt_) {
            const PartBounds b = partBounds(u, first);
            if (b.first < 0 || qint64(b.first) + std::max(b.count, 0) > nnaMain_->nCount)
                hrv::throwBadContent();
            auto part = std::make_unique<TNNArray>(0, 0.0, 0.0, kHRVVersion, false);
            part->AssignNNArray(*nnaMain_, b.first, std::max(b.count, 0), b.begin, b.end);
            AddNNArray(part.release());
            added = true;
            // Equals the part's last index + 1 even when count is 0 or negative, so the next part
            // starts where CreateAktItem would start it.
            first = b.first + b.count;
        }
        return added;
    } catch (const std::exception& e) {
        if (!bSilent)
            hrv::showBox(hrv::errorText(e), hrv::BoxStyle::ErrorTaskModal);
        return false;
    }
}

bool TNNArrayList::Write(QIODevice* stream) {
    if (stream == nullptr)
        return false;
    try {
        hrv::StreamOut out(stream);
        out.i32(nVersion);
        out.i32(nEinheitDauer);
        out.i32(nEinheiten);
        out.i32s(endIdx_.data(), qint64(endIdx_.size()));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TNNArrayList::Read(QIODevice* stream) {
    if (stream == nullptr)
        return false;
    try {
        hrv::StreamIn in(stream);
        nVersion = in.i32();
        if (nVersion != kHRVVersion)
            hrv::throwVersion();
        const qint32 unitSeconds = in.i32();
        const qint32 m = in.i32();
        if (m < 0)
            hrv::throwBadContent();
        std::vector<qint32> idx = in.i32Block(m);
        // Every end index must name an interval of the main array, or be -1 for "none taken yet".
        if (nnaMain_ != nullptr)
            for (qint32 e : idx)
                if (e < -1 || e >= nnaMain_->nCount)
                    hrv::throwBadContent();
        // Units and indices change only after the checks, so a rejected stream leaves the old ones
        // in place.
        endIdx_ = std::move(idx);
        nEinheitDauer = unitSeconds;
        nEinheiten = m;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace orv
