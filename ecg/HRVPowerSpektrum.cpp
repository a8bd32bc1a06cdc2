/*
 * Holds a power spectrum as lines of frequency, power and density and moves it to and from a
 * stream. Read checks the leading fields, fetches all number pairs in one block and only then
 * replaces the arrays, using ps_ as a staging area from which psd_ is filled. nCount has to match
 * the size of psd_, because Write stores it ahead of the entries.
 */
#include "ecg/HRVPowerSpektrum.h"

#include "ecg/HRVStreamIO.h"

namespace orv {

TPowerSpektrum::TPowerSpektrum(int n, int version, bool silent) : bSilent(silent), nVersion(version) {
    if (n > 0)
        CreatePSDArray(n);
}

TPowerSpektrum::~TPowerSpektrum() = default;

bool TPowerSpektrum::CreatePSDArray(int n) {
    // The old entries go first, so a failure leaves an empty spectrum with nCount 0; n = 0
    // succeeds and gives the same empty state.
    FreePSDArray();
    if (n < 0)
        return false;
    try {
        psd_.assign(size_t(n), TPSDWert{});
        nCount = n;
        return true;
    } catch (const std::exception& e) {
        FreePSDArray();
        if (!bSilent)
            hrv::showBox(hrv::errorText(e), hrv::BoxStyle::PlainOkCancel);
        return false;
    }
}

bool TPowerSpektrum::CreatePSArray(int n) {
    FreePSArray();
    if (n < 0)
        return false;
    try {
        ps_.assign(size_t(n), TPSWert{});
        return true;
    } catch (const std::exception& e) {
        FreePSArray();
        if (!bSilent)
            hrv::showBox(hrv::errorText(e), hrv::BoxStyle::PlainOkCancel);
        return false;
    }
}

bool TPowerSpektrum::CreateArrays(int n) {
    if (CreatePSDArray(n) && CreatePSArray(n))
        return true;
    // Both arrays or neither: if the second cannot be created, the first is dropped too.
    FreeArrays();
    return false;
}

void TPowerSpektrum::FreePSDArray() {
    psd_ = {};
    nCount = 0;
}

void TPowerSpektrum::FreePSArray() {
    ps_ = {};
}

void TPowerSpektrum::FreeArrays() {
    FreePSDArray();
    FreePSArray();
}

bool TPowerSpektrum::Write(QIODevice* stream) {
    try {
        if (stream == nullptr)
            hrv::throwNoStream();
        hrv::StreamOut out(stream);
        out.i32(nVersion);
        out.f32(fENBWHz);
        out.i32(nCount);
        for (const TPSDWert& v : psd_) {
            out.f64(v.dFrequenz);
            out.f64(v.dLeistung);
        }
        return true;
    } catch (const std::exception& e) {
        if (!bSilent)
            hrv::showBox(hrv::errorText(e), hrv::BoxStyle::ErrorTaskModal);
        return false;
    }
}

bool TPowerSpektrum::Read(QIODevice* stream) {
    try {
        if (stream == nullptr)
            hrv::throwNoStream();
        hrv::StreamIn in(stream);
        nVersion = in.i32();
        if (nVersion != kHRVVersion)
            hrv::throwVersion();
        fENBWHz = in.f32();
        const qint32 n = in.i32();
        if (n < 0)
            hrv::throwBadContent();
        // Widened to 64 bits before doubling, as 2 * n can pass the 32-bit range. A short stream
        // throws here, with the old entries still in place but nVersion and fENBWHz already
        // overwritten.
        const std::vector<double> pairs = in.f64Block(2 * qint64(n));
        if (!CreateArrays(n))
            return false;
        for (qint32 k = 0; k < n; ++k) {
            ps_[size_t(k)].dFrequenz = pairs[size_t(2 * k)];
            ps_[size_t(k)].dLeistung = pairs[size_t(2 * k + 1)];
        }
        for (qint32 k = 0; k < n; ++k) {
            psd_[size_t(k)].dFrequenz = ps_[size_t(k)].dFrequenz;
            psd_[size_t(k)].dLeistung = ps_[size_t(k)].dLeistung;
            // A power of 3 with fENBWHz at 1.5 gives a density of 2; a fENBWHz that is zero,
            // negative or not a number gives 0 instead of dividing.
            psd_[size_t(k)].dDichte = fENBWHz > 0.0f ? ps_[size_t(k)].dLeistung / double(fENBWHz) : 0.0;
        }
        FreePSArray();
        return true;
    } catch (const std::exception& e) {
        FreePSArray();
        if (!bSilent)
            hrv::showBox(hrv::errorText(e), hrv::BoxStyle::ErrorTaskModal);
        return false;
    }
}

} // namespace orv
