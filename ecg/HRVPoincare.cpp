/*
 * Counts interval pairs in an n by n matrix and derives the projections, the histogram of the
 * first interval and the class bounds. CreateArrays sizes the arrays, addPair fills the matrix,
 * and Calc then adds up the projections and sets the bounds. A part diagram takes its bounds from
 * a reference diagram, whose own bounds must be set before. Write and Read carry the matrix and
 * the derived arrays, but not the cell list.
 */
#include "ecg/HRVPoincare.h"

#include "ecg/HRVStreamIO.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace orv {

namespace {
// The matrix side the system uses (intervals 0 to 3499 ms); a stored diagram may not be larger.
constexpr qint32 kMaxStoredDim = 3500;
constexpr qint32 kMaxStoredClasses = 1000;

// Rounds up for a >= 0, so 95 over 10 gives 10, and returns 0 instead of dividing when b is not
// positive.
qint64 ceilDiv(qint64 a, qint64 b) {
    return b > 0 ? (a + b - 1) / b : 0;
}
} // namespace

TPoincareDaten::TPoincareDaten(int n, int version, bool silent) : bSilent(silent), nVersion(version) {
    if (n > 0)
        CreateArrays(n, 10);
}

TPoincareDaten::~TPoincareDaten() = default;

void TPoincareDaten::failBox(const std::exception& e, bool streamOp) const {
    if (!bSilent)
        hrv::showBox(hrv::errorText(e),
                     streamOp ? hrv::BoxStyle::ErrorTaskModal : hrv::BoxStyle::PlainOkCancel);
}

bool TPoincareDaten::FreeArrays() {
    histo_.reset();
    summen_ = {};
    differenzen_ = {};
    histoX_ = {};
    grenzen_ = {};
    nDim = 0;
    nProjLaenge = 0;
    nKlassen = 0;
    return true;
}

// With n = 0 there is no matrix and no projection, just the class bounds; m below 1 selects 10
// classes. After a negative n or a failure the old arrays are gone.
bool TPoincareDaten::CreateArrays(int n, int m) {
    FreeArrays();
    if (n < 0)
        return false;
    try {
        cells_.clear();
        cellIndex_.clear();
        const size_t cellsCount = size_t(n) * size_t(n);
        if (cellsCount > 0) {
            histo_.reset(static_cast<qint32*>(std::calloc(cellsCount, sizeof(qint32))));
            if (!histo_)
                throw std::bad_alloc();
        }
        // Sums x + y run from 0 to 2n - 2 and differences from -(n - 1) to n - 1, so each needs 2n
        // - 1 entries: 5 for n = 3.
        const size_t proj = n > 0 ? size_t(2 * n - 1) : 0;
        summen_.assign(proj, 0);
        differenzen_.assign(proj, 0);
        histoX_.assign(proj, 0);
        nDim = n;
        nProjLaenge = qint32(proj);
        nKlassen = m < 1 ? 10 : m;
        grenzen_.assign(size_t(nKlassen), 0);
        return true;
    } catch (const std::exception& e) {
        FreeArrays();
        failBox(e, false);
        return false;
    }
}

bool TPoincareDaten::ClearArrays() {
    if (histo_)
        std::memset(histo_.get(), 0, sizeof(qint32) * size_t(nDim) * size_t(nDim));
    std::fill(summen_.begin(), summen_.end(), 0);
    std::fill(differenzen_.begin(), differenzen_.end(), 0);
    std::fill(histoX_.begin(), histoX_.end(), 0);
    std::fill(grenzen_.begin(), grenzen_.end(), 0);
    return true;
}

// The key holds x in the upper and y in the lower 32 bits; (1, 2) becomes 4294967298. The map
// stores a position in cells_, which stays right because cells are only appended until
// CreateArrays empties both.
void TPoincareDaten::addCell(qint32 x, qint32 y) {
    const qint64 key = (qint64(x) << 32) | quint32(y);
    auto [it, inserted] = cellIndex_.try_emplace(key, cells_.size());
    if (inserted)
        cells_.emplace_back(x, y, 1);
    else
        ++cells_[it->second].nAnzahl;
}

// When reference is set but the data is null or parts is not positive, the projections are skipped
// and the bounds still come from this diagram's own maximum.
bool TPoincareDaten::Calc(bool reference, const TPoincareDaten* referenceData, int parts) {
    try {
        const size_t n = size_t(nDim);
        if (!reference && histo_) {
            // Projections are added to what the arrays hold; they are zero after CreateArrays/ClearArrays.
            for (size_t x = 0; x < n; ++x) {
                const qint32* row = histo_.get() + x * n;
                for (size_t y = 0; y < n; ++y) {
                    const qint32 c = row[y];
                    if (c == 0)
                        continue;
                    // The shift by n - 1 keeps the index from going negative: with n = 3500 the
                    // pair (800, 850) lands at 3449, and pairs with x = y at 3499.
                    differenzen_[x + (n - 1) - y] += c;
                    summen_[x + y] += c;
                }
            }
        }
        if (reference && referenceData != nullptr && parts > 0) {
            // A part diagram is coloured on the whole recording's scale, shared out over the parts.
            nKlassen = referenceData->nKlassen;
            grenzen_.assign(size_t(std::max(nKlassen, 0)), 0);
            const qint64 top = referenceData->grenzen_.empty() ? 0 : referenceData->grenzen_.back();
            // With a top bound of 100, 10 classes and 4 parts the step is 100 / 40 rounded up to
            // 3, giving bounds from 3 to 30.
            const qint64 step = ceilDiv(top, qint64(nKlassen) * parts);
            for (size_t j = 0; j < grenzen_.size(); ++j)
                grenzen_[j] = qint32(qint64(j + 1) * step);
            return true;
        }
        qint64 maxCount = 0;
        // The list saves the scan of the whole matrix, but it holds just the pairs added while
        // bPCWerte was set.
        if (bPCWerte) {
            for (const TPCWerte& c : cells_) {
                histoX_[size_t(c.nX)] += c.nAnzahl;
                maxCount = std::max<qint64>(maxCount, c.nAnzahl);
            }
        } else if (histo_) {
            for (size_t x = 0; x < n; ++x) {
                const qint32* row = histo_.get() + x * n;
                qint64 rowSum = 0;
                for (size_t y = 0; y < n; ++y) {
                    rowSum += row[y];
                    maxCount = std::max<qint64>(maxCount, row[y]);
                }
                histoX_[x] += qint32(rowSum);
            }
        }
        if (nKlassen < 1)
            nKlassen = 10;
        grenzen_.assign(size_t(nKlassen), 0);
        // A maximum of 95 in 10 classes gives step 10 and bounds 10 to 100, so the top bound
        // reaches the maximum. The least step of 1 keeps the bounds rising for an empty diagram.
        const qint64 step = std::max<qint64>(ceilDiv(maxCount, nKlassen), 1);
        for (size_t j = 0; j < grenzen_.size(); ++j)
            grenzen_[j] = qint32(qint64(j + 1) * step);
        return true;
    } catch (const std::exception& e) {
        failBox(e, false);
        return false;
    }
}

bool TPoincareDaten::Write(QIODevice* stream) {
    try {
        if (stream == nullptr)
            hrv::throwNoStream();
        hrv::StreamOut out(stream);
        out.i32(nVersion);
        out.i32(nDim);
        // Projection lengths are not stored, because Read derives them from nDim.
        out.i32(qint32(grenzen_.size()));
        if (histo_)
            out.i32s(histo_.get(), qint64(nDim) * nDim);
        out.i32s(summen_.data(), qint64(summen_.size()));
        out.i32s(differenzen_.data(), qint64(differenzen_.size()));
        out.i32s(histoX_.data(), qint64(histoX_.size()));
        out.i32s(grenzen_.data(), qint64(grenzen_.size()));
        return true;
    } catch (const std::exception& e) {
        failBox(e, true);
        return false;
    }
}

bool TPoincareDaten::Read(QIODevice* stream) {
    try {
        if (stream == nullptr)
            hrv::throwNoStream();
        hrv::StreamIn in(stream);
        nVersion = in.i32();
        if (nVersion != kHRVVersion)
            hrv::throwVersion();
        const qint32 n = in.i32();
        const qint32 m = in.i32();
        if (n < 0 || n > kMaxStoredDim || m < 0 || m > kMaxStoredClasses)
            hrv::throwBadContent();
        const qint64 proj = n > 0 ? 2 * qint64(n) - 1 : 0;
        // Tested before CreateArrays discards the present contents. For n = 3 and m = 10 this asks
        // for 4 * (9 + 15 + 10) = 136 bytes.
        in.requireRemaining(4 * (qint64(n) * n + 3 * proj + m));
        if (!CreateArrays(n, m))
            return false;
        if (histo_)
            in.i32s(histo_.get(), qint64(n) * n);
        in.i32s(summen_.data(), proj);
        in.i32s(differenzen_.data(), proj);
        in.i32s(histoX_.data(), proj);
        // With m = 0 CreateArrays has still made 10 bounds, which stay 0.
        if (m > 0)
            in.i32s(grenzen_.data(), m);
        return true;
    } catch (const std::exception& e) {
        failBox(e, true);
        return false;
    }
}

} // namespace orv
