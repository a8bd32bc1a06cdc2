/*
 * Stores, loads and summarises the result records of an analysis: a list of entries plus one
 * overall record, gesamt_. On the stream come the version, the entry count, the entries and then
 * the overall record, each record being written and read through the same field tables. A record
 * reports failure only by its return value, while the list also shows a message box unless bSilent
 * is set. CalcGlobalValues derives the spread and averages over the segments from the entries and
 * puts them into gesamt_, so it has to run after the entries are filled and before writing.
 */
#include "ecg/HRVList.h"

#include "ecg/HRVStreamIO.h"

#include <cmath>
#include <variant>

namespace orv {

namespace {

using Field = std::variant<qint32 THRVResult::*, float THRVResult::*>;

// Fields 1 to 68 of the stored record, in stream order.
const Field kFields[] = {
    &THRVResult::nDauer,
    &THRVResult::nBeginn,
    &THRVResult::nEnde,
    &THRVResult::nAnzahlNN,
    &THRVResult::nMeanNN,
    &THRVResult::nMeanNNSegmente,
    &THRVResult::nMaxNN,
    &THRVResult::nMinNN,
    &THRVResult::nModus,
    &THRVResult::nSummeNN,
    &THRVResult::fVarianz,
    &THRVResult::fSDNN,
    &THRVResult::fSDNNGesamt,
    &THRVResult::fSDANN,
    &THRVResult::fSDNNIndex,
    &THRVResult::fRMSSD,
    &THRVResult::fSDSD,
    &THRVResult::nNN50,
    &THRVResult::fPNN50,
    &THRVResult::fHRVIndex,
    &THRVResult::fFrei1,
    &THRVResult::fFrei2,
    &THRVResult::fFrei3,
    &THRVResult::fTP,
    &THRVResult::fULF,
    &THRVResult::fVLF,
    &THRVResult::fLF,
    &THRVResult::fHF,
    &THRVResult::fVHF,
    &THRVResult::fULFProzent,
    &THRVResult::fVLFProzent,
    &THRVResult::fLFProzent,
    &THRVResult::fHFProzent,
    &THRVResult::fVHFProzent,
    &THRVResult::fLFnu,
    &THRVResult::fHFnu,
    &THRVResult::fLFHF,
    &THRVResult::fFrei4,
    &THRVResult::fSD1Quadrat,
    &THRVResult::fSD2Quadrat,
    &THRVResult::fFrei5,
    &THRVResult::nModusAnzahl,
    &THRVResult::fAMo,
    &THRVResult::nHistoMax,
    &THRVResult::nHistoMin,
    &THRVResult::nSpannweite,
    &THRVResult::nHistoBreite,
    &THRVResult::fStressIndex,
    &THRVResult::fStressIndexBreite,
    &THRVResult::fAMoProMo,
    &THRVResult::fAMoProSpannweite,
    &THRVResult::fAMoProBreite,
    &THRVResult::fKehrwertMoSpannweite,
    &THRVResult::fKehrwertMoBreite,
    &THRVResult::nNN20,
    &THRVResult::fPNN20,
    &THRVResult::fFrei6,
    &THRVResult::fFrei7,
    &THRVResult::fFrei8,
    &THRVResult::nFFTLaenge,
    &THRVResult::fAbtastrate,
    &THRVResult::fAbtastIntervall,
    &THRVResult::fFrequenzAufloesung,
    &THRVResult::nLinieULF,
    &THRVResult::nLinieVLF,
    &THRVResult::nLinieLF,
    &THRVResult::nLinieHF,
    &THRVResult::nLinieMax,
};
// Catches a forgotten or extra field but not a changed order. Either one alters the stream layout,
// so streams written before would be misread unless kHRVVersion changes too.
static_assert(std::size(kFields) == 68);

// Fields 70 to 74, behind the spectrum.
const Field kTailFields[] = {
    &THRVResult::nFensterTyp, &THRVResult::fFensterSumme, &THRVResult::fFensterQuadratSumme,
    &THRVResult::fENBWLinien, &THRVResult::fENBWHz,
};

// Smallest stored result record: kind, 68 fields, spectrum count, 5 fields.
constexpr qint64 kMinRecordSize = 297;

// Each table entry is a pointer to a member of either type; std::visit calls the lambda with the
// actual one, so the order on the stream is the order of the table.
void writeFields(hrv::StreamOut& out, const THRVResult& r, const Field* fields, size_t n) {
    for (size_t i = 0; i < n; ++i)
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(r.*member)>;
                // Decided at compile time for each member type, so an integer is stored as an
                // integer and not converted to float.
                if constexpr (std::is_same_v<T, float>)
                    out.f32(r.*member);
                else
                    out.i32(r.*member);
            },
            fields[i]);
}

// Mirror of writeFields. Values go straight into r, so an exception halfway leaves the earlier
// fields already replaced.
void readFields(hrv::StreamIn& in, THRVResult& r, const Field* fields, size_t n) {
    for (size_t i = 0; i < n; ++i)
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(r.*member)>;
                if constexpr (std::is_same_v<T, float>)
                    r.*member = in.f32();
                else
                    r.*member = in.i32();
            },
            fields[i]);
}

} // namespace

// Rounds to n decimals with halves going up, also below zero: 2.5 becomes 3 and -2.5 becomes -2
// for n = 0. A negative n rounds before the decimal point, so 847 with n = -1 gives 850.
double hrvRunde(double x, int n) {
    const double p = std::pow(10.0, n);
    return std::floor(x * p + 0.5) / p;
}

// Failures end here as false without a box, which leaves the report to the caller. Part of the
// record may already be on the stream by then.
bool THRVResult::Write(QIODevice* stream) const {
    if (stream == nullptr)
        return false;
    try {
        hrv::StreamOut out(stream);
        out.u8(hriTyp);
        writeFields(out, *this, kFields, std::size(kFields));
        // The length goes ahead of the values because Read needs it to find the end of the
        // spectrum and the fields behind it.
        out.i32(qint32(fSpektrum.size()));
        out.f32s(fSpektrum.data(), qint64(fSpektrum.size()));
        writeFields(out, *this, kTailFields, std::size(kTailFields));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool THRVResult::Read(QIODevice* stream) {
    if (stream == nullptr)
        return false;
    try {
        hrv::StreamIn in(stream);
        hriTyp = _THRVIntervall(in.u8());
        readFields(in, *this, kFields, std::size(kFields));
        const qint32 n = in.i32();
        // Tested before the count is used as a block length; the exception is caught below and
        // becomes false.
        if (n < 0)
            hrv::throwBadContent();
        fSpektrum = in.f32Block(n);
        readFields(in, *this, kTailFields, std::size(kTailFields));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

THRVResultList::THRVResultList(int version, bool silent, bool freeItems)
    : bSilent(silent), bFreeItems(freeItems), nVersion(version),
      gesamt_(std::make_unique<THRVResult>(hriGesamt)) {}

THRVResultList::~THRVResultList() {
    // Without ownership the pointers are released first, otherwise the unique_ptr elements would
    // delete objects that belong to others. The overall record belongs to the list in both cases.
    if (bFreeItems)
        FreeItems();
    else
        for (auto& item : items_)
            (void)item.release(); // entries belong to whoever added them
}

void THRVResultList::FreeItems() {
    while (!items_.empty())
        items_.pop_back();
}

// The overall record is replaced and not just emptied, so gesamt_ is never null, but pointers to
// the old one become invalid.
void THRVResultList::ClearAll() {
    FreeItems();
    gesamt_ = std::make_unique<THRVResult>(hriGesamt);
}

double THRVResultList::Runde(double x, int n) const {
    return hrvRunde(x, n);
}

// The list keeps ownership; an index outside the list gives null and no exception.
THRVResult* THRVResultList::GetHRVResults(int i) const {
    if (i < 0 || i >= Count())
        return nullptr;
    return items_[size_t(i)].get();
}

// Null is dropped, which lets Write call each entry without a check.
void THRVResultList::Add(std::unique_ptr<THRVResult> result) {
    if (result)
        items_.push_back(std::move(result));
}

void THRVResultList::CalcGlobalValues() {
    // Population spread (divisor k) of the segment means: stored results of other programs rely on it.
    int k = 0;
    double sumMean = 0.0;
    double sumSD = 0.0;
    for (const auto& r : items_) {
        // Entries of another kind are not segments and would distort both averages.
        if (!r || r->hriTyp != hriIntervall)
            continue;
        ++k;
        sumMean += r->nMeanNN;
        sumSD += r->fSDNN;
    }
    const double mean = k > 0 ? sumMean / k : 0.0;
    const double meanSD = k > 0 ? sumSD / k : 0.0;
    double ss = 0.0;
    for (const auto& r : items_) {
        if (!r || r->hriTyp != hriIntervall)
            continue;
        // Needs the finished mean, hence the second pass. Segment means of 800, 900 and 1000 give
        // a mean of 900, a sum of 20000 and, divided by 3, a spread of about 81.6.
        ss += (mean - r->nMeanNN) * (mean - r->nMeanNN);
    }
    const double var = k > 0 ? ss / k : 0.0;
    gesamt_->fSDANN = var > 0.0 ? float(std::sqrt(var)) : 0.0f;
    gesamt_->nMeanNNSegmente = qint32(Runde(mean, 0));
    gesamt_->fSDNNIndex = float(meanSD);
}

bool THRVResultList::Write(QIODevice* stream) {
    try {
        if (stream == nullptr)
            hrv::throwNoStream();
        hrv::StreamOut out(stream);
        out.i32(nVersion);
        out.i32(qint32(items_.size()));
        bool ok = true;
        // The call stands before && so that a failed record does not keep the later ones from
        // being written, while ok stays false once it was false.
        for (const auto& r : items_)
            ok = r->Write(stream) && ok;
        ok = gesamt_->Write(stream) && ok;
        return ok;
    } catch (const std::exception& e) {
        if (!bSilent)
            hrv::showBox(hrv::errorText(e), hrv::BoxStyle::ErrorTaskModal);
        return false;
    }
}

bool THRVResultList::Read(QIODevice* stream) {
    try {
        if (stream == nullptr)
            hrv::throwNoStream();
        // Comes after the null test, so a missing stream leaves the list as it was; a later
        // failure leaves it empty or partly filled.
        ClearAll();
        hrv::StreamIn in(stream);
        nVersion = in.i32();
        // Checked before anything else is interpreted, because the field tables describe exactly
        // one layout.
        if (nVersion != kHRVVersion)
            hrv::throwVersion();
        const qint32 k = in.i32();
        // Every record takes at least 297 bytes: a count the stream cannot hold is not ours.
        if (k < 0)
            hrv::throwBadContent();
        // The extra one stands for the overall record: k = 2 asks for 3 * 297 = 891 bytes.
        // Widening k first keeps a huge count from overflowing the product.
        in.requireRemaining((qint64(k) + 1) * kMinRecordSize);
        bool ok = true;
        for (qint32 i = 0; i < k; ++i) {
            // The record reads from the same device through its own StreamIn, so it starts where
            // the previous record stopped.
            auto r = std::make_unique<THRVResult>();
            const bool read = r->Read(stream);
            items_.push_back(std::move(r));
            ok = read && ok;
            // A record that failed at the end of the data: the stored count cannot be ours.
            if (!read && in.atEnd())
                hrv::throwBadContent();
        }
        // Read last because Write puts it behind the entries, and attempted even if one of them
        // failed.
        ok = gesamt_->Read(stream) && ok;
        return ok;
    } catch (const std::exception& e) {
        if (!bSilent)
            hrv::showBox(hrv::errorText(e), hrv::BoxStyle::ErrorTaskModal);
        return false;
    }
}

} // namespace orv
