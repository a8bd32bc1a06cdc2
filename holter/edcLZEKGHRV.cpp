/*
 * Turns the main beat list into position and distance arrays in milliseconds and feeds them to the
 * HRV calculator, which is created on first use and kept in hrvcHRV. HRVAnalyse assigns one array
 * of N-N pairs and one of RR pairs with an index table of base intervals, then starts the
 * calculation. CalcPoincareAlternative repeats the RR part with the opposite class filter. Both
 * catch standard exceptions, show them and leave the outcome in bHRVFehler. A change of the
 * current interval is passed to the calculator and can rebuild the rhythm check list.
 */
#include "holter/edcLZEKG.h"

#include "platform/MessageService.h"
#include "platform/StringTable.h"

#include <cmath>
#include <limits>

namespace orv {

namespace {

constexpr int kStrHRVAnalyseFehler = 15407;
// The calculator's per-interval lists always divide the recording into base intervals of five minutes.
constexpr int kBasisSek = 300;

// Samples to milliseconds, computed in floating point and truncated toward zero.
class MsRechner {
public:
    explicit MsRechner(int rate) : rate_(rate) {
        // The rate is the divisor in operator(), so zero is refused here, before a conversion can
        // run.
        if (rate <= 0)
            throw Error(QStringLiteral("Die Abtastrate der Aufzeichnung ist %1.").arg(rate));
    }
    int operator()(qint64 samples) const {
        const double ms = std::trunc(double(samples) * 1000.0 / rate_);
        // The range is tested on the double, because casting a value outside int is undefined.
        // Example: 500 samples at 128 per second give 3906.25 and return 3906.
        if (ms < std::numeric_limits<int>::min() || ms > std::numeric_limits<int>::max())
            throw Error(QStringLiteral("Die Position %1 liegt außerhalb der Aufzeichnung.").arg(samples));
        return int(ms);
    }

private:
    int rate_;
};

// An exception of the bridge itself in the error box: our own errors with their text, anything else
// (no memory) with the general HRV failure text.
void zeigeHRVFehler(const std::exception& e) {
    if (const auto* err = dynamic_cast<const Error*>(&e))
        showError(err->message());
    else
        showError(LoadStr(kStrHRVAnalyseFehler));
}

} // namespace

std::unique_ptr<TRPosDistArrays> TLangzeitEKG::GetRPosNNDistArray(int& count) {
    const TEKGKomplexList& liste = *ekgklHauptKomplexe;
    const int n = liste.Count();
    const MsRechner ms(GetnAbtastRate());
    auto a = std::make_unique<TRPosDistArrays>();
    // With an empty list n - 1 is -1, which as size_t would ask for a gigantic reservation; max
    // turns it into 0.
    a->rpos.reserve(size_t(std::max(n - 1, 0)));
    a->dist.reserve(size_t(std::max(n - 1, 0)));
    for (int i = 0; i + 1 < n; ++i) {
        const TEKGKomplex* b = liste.Items(i);
        const TEKGKomplex* c = liste.Items(i + 1);
        // Only directly neighbouring N beats form a pair. The sequence N V N yields none, since
        // the V is not bridged.
        if (!b || !c || b->cKlasse != 'N' || c->cKlasse != 'N' || b->nPos <= 0 || c->nPos <= b->nPos)
            continue;
        a->rpos.push_back(ms(b->nPos));
        // A positive stored nRR wins over the position difference; the difference is formed in 64
        // bits.
        a->dist.push_back(b->nRR > 0 ? ms(b->nRR) : ms(qint64(c->nPos) - b->nPos));
    }
    a->rpos.shrink_to_fit();
    a->dist.shrink_to_fit();
    count = int(a->rpos.size());
    return a;
}

void TLangzeitEKG::FreeRPosNNDistArray(std::unique_ptr<TRPosDistArrays>& arrays) {
    arrays.reset();
}

std::unique_ptr<TRPosDistArrays> TLangzeitEKG::GetRPosRRDistArray(int& count, int nBasisSek,
                                                                  int& nBasisAnzahl, bool bAlle) {
    if (nBasisSek <= 0)
        throw Error(QStringLiteral("Die Länge der HRV-Basisintervalle ist %1 s.").arg(nBasisSek));
    const TEKGKomplexList& liste = *ekgklHauptKomplexe;
    const int n = liste.Count();
    const MsRechner ms(GetnAbtastRate());
    // Whole base intervals of the examination; an end before the begin gives none. The span is taken to
    // the millisecond first: a difference of two day numbers is never exact, and 15 minutes must not
    // count as 2.9999 intervals of five.
    const double spanneMs = std::round((GetdtUntersuchungsEnde() - GetdtUntersuchungsBeginn()) * 86400000.0);
    // Example: 24 hours are 86,400,000 ms, and with base intervals of 300 s this gives 288.
    const double spanne = std::floor(spanneMs / (double(nBasisSek) * 1000.0));
    const int q = spanne >= 1.0 ? int(std::min(spanne, double(std::numeric_limits<int>::max() - 2))) : 0;

    auto a = std::make_unique<TRPosDistArrays>();
    a->rpos.reserve(size_t(std::max(n - 1, 0)));
    a->dist.reserve(size_t(std::max(n - 1, 0)));
    // The table starts no larger than the beat count needs, even for a long recording with few
    // beats; setzeEnde enlarges it when a gap closes more intervals.
    std::vector<int> ende(size_t(std::min<qint64>(q, qint64(n) + 1)) + 2, 0);
    int e = 0;
    int m = 0;
    auto setzeEnde = [&](int idx, int wert) {
        if (size_t(idx) >= ende.size())
            ende.resize(size_t(idx) + 1, 0);
        ende[size_t(idx)] = wert;
    };
    for (int k = 0; k + 1 < n; ++k) {
        const TEKGKomplex* b = liste.Items(k);
        const TEKGKomplex* c = liste.Items(k + 1);
        if (!b || !c)
            continue;
        // With bAlle a V-N pair counts and only pairs touching an 'A' drop out; without it both
        // beats must be 'N'.
        const bool genommen =
            bAlle ? b->cKlasse != 'A' && c->cKlasse != 'A' : b->cKlasse == 'N' && c->cKlasse == 'N';
        if (!genommen)
            continue;
        const int pos = ms(b->nPos);
        a->rpos.push_back(pos);
        // nRR is stored as it is, without the fallback to positions that the N-N list has.
        a->dist.push_back(ms(b->nRR));
        // A position exactly on an interval's end belongs to that interval; no interval closes before
        // the first pair is stored.
        while (pos > (qint64(e) + 1) * nBasisSek * 1000 && e < q && m > 0) {
            // m is still the index of the pair just stored, so m - 1 is the last pair before it.
            // Example: base 300 s, next position 910,000 ms, e = 0: intervals 0, 1 and 2 all close
            // with the same index, if q allows.
            setzeEnde(e, m - 1);
            ++e;
        }
        ++m;
    }
    // The interval still open gets the last pair; without any pair the entry is -1.
    setzeEnde(e, m - 1);
    count = m;
    nBasisAnzahl = e + 1 < q ? e + 1 : q;
    // Two entries more than there are intervals, zero where nothing is copied; the copy is limited
    // by the shorter side.
    a->endeIdx.assign(size_t(nBasisAnzahl) + 2, 0);
    std::copy_n(ende.begin(), std::min<size_t>(size_t(e) + 1, a->endeIdx.size()), a->endeIdx.begin());
    a->rpos.shrink_to_fit();
    a->dist.shrink_to_fit();
    return a;
}

void TLangzeitEKG::FreeRPosRRDistArray(std::unique_ptr<TRPosDistArrays>& arrays) {
    arrays.reset();
}

bool TLangzeitEKG::HRVAnalyse(int nFenster, int nIntervallSek) {
    LeseAnalyseWerte({"bDLPNNRR"});
    if (!hrvcHRV)
        hrvcHRV = std::make_unique<THRVCalculator>(nullptr);
    bool r = false;
    try {
        const TDateTime beginn = GetdtUntersuchungsBeginn();
        const TDateTime ende = GetdtUntersuchungsEnde();
        int count = 0;
        auto nn = GetRPosNNDistArray(count);
        hrvcHRV->AssignNNArray(nn->Zeilen(), count, beginn, ende);
        FreeRPosNNDistArray(nn);

        int q = 0;
        auto rr = GetRPosRRDistArray(count, kBasisSek, q, bDLPNNRR);
        hrvcHRV->AssignRRArray(rr->Zeilen(), count, kBasisSek, q, beginn, ende);
        FreeRPosRRDistArray(rr);

        // The product is formed in 64 bits and clamped: 3,000,000 s would be 3,000,000,000 ms,
        // beyond int.
        r = hrvcHRV->CalcHRV(
            int(std::clamp<qint64>(qint64(nIntervallSek) * 1000, std::numeric_limits<int>::min(),
                                   std::numeric_limits<int>::max())),
            nFenster);
        // After a failed calculation the window and interval of the last successful one remain.
        if (r) {
            nHRVFenster = nFenster;
            nHRVIntervallSek = nIntervallSek;
        }
    } catch (const std::exception& e) {
        r = false;
        zeigeHRVFehler(e);
    }
    bHRVFehler = !r;
    return r;
}

bool TLangzeitEKG::CalcPoincareAlternative() {
    if (!hrvcHRV)
        hrvcHRV = std::make_unique<THRVCalculator>(nullptr);
    bool r = false;
    try {
        int count = 0;
        int q = 0;
        // The flag is negated against HRVAnalyse and not requested anew here, so its current value
        // decides.
        auto rr = GetRPosRRDistArray(count, kBasisSek, q, !bDLPNNRR);
        hrvcHRV->AssignRRArrayAltn(rr->Zeilen(), count, kBasisSek, q, GetdtUntersuchungsBeginn(),
                                   GetdtUntersuchungsEnde());
        FreeRPosRRDistArray(rr);
        r = hrvcHRV->CalcPCAltn();
    } catch (const std::exception& e) {
        r = false;
        zeigeHRVFehler(e);
    }
    bHRVFehler = !r;
    return r;
}

void TLangzeitEKG::SetpciAkt(_TPCIntervall value) {
    // Zero and an unchanged value are ignored, which also avoids a needless rebuild of the list.
    if (value == pciAkt || value == 0)
        return;
    pciAkt = value;
    if (hrvcHRV)
        hrvcHRV->SetpciAkt(value);
    if (bLZEKGCKSave)
        CKLNeu();
}

// Reinitialises an existing list or creates the first one. A standard exception is shown and
// becomes false, a result SetpciAkt does not evaluate.
bool TLangzeitEKG::CKLNeu() {
    try {
        if (ckdlRhythmusCheck)
            ckdlRhythmusCheck->Init(this);
        else
            ckdlRhythmusCheck = std::make_unique<TCKDatenList>(this);
        return true;
    } catch (const std::exception& e) {
        if (const auto* err = dynamic_cast<const Error*>(&e))
            showError(err->message());
        else
            showError(QString::fromLocal8Bit(e.what()));
        return false;
    }
}

} // namespace orv
