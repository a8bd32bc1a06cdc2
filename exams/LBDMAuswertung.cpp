/*
 * Evaluates ambulatory blood-pressure readings by splitting them into a day and a night phase and
 * deriving statistics and histograms for each phase and for both together. The split must run
 * first: it fills the per-phase integer arrays, the joined double arrays and the three counts that
 * the statistics and histogram steps read. Those two steps do not depend on each other. Changing a
 * limit or a phase start runs all three again, while code that alters the readings directly has to
 * start them itself. Start and end time of the measurement come from the raw readings in a
 * separate step.
 */
#include "exams/LBDMAuswertung.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace orv {

namespace {

constexpr qint64 kMsProTag = 86400000;

// Histogram tables of int and double: all bits zero is 0.
template <typename T> void nullen(T& table) {
    // T is deduced as the whole array, so sizeof covers all phases and bins. A pointer passed here
    // would only have itself cleared.
    std::memset(&table, 0, sizeof table);
}

} // namespace

// All vectors get their full size once and are filled by index later, never by push_back. The
// joined double arrays need no more than this, because day and night readings together cannot
// exceed the raw readings.
TLBDMAuswertung::TLBDMAuswertung()
    : Messwerte(kMaxMesswerte), nSysTag(kMaxMesswerte), nDiasTag(kMaxMesswerte), nPulsTag(kMaxMesswerte),
      nSysNacht(kMaxMesswerte), nDiasNacht(kMaxMesswerte), nPulsNacht(kMaxMesswerte),
      dSysWerte(kMaxMesswerte), dDiasWerte(kMaxMesswerte), dPulsWerte(kMaxMesswerte) {}

TLBDMAuswertung::~TLBDMAuswertung() = default;

TDateTime TLBDMAuswertung::Jetzt() const {
    return nowTDateTime();
}

int TLBDMAuswertung::MinuteDesTages(TDateTime t) {
    // As the time of day is decoded for display: rounded to the millisecond, then cut to the minute,
    // so 22:00 held as 0.91666... never reads 21:59.
    const qint64 ms = std::llabs(std::llround(t * static_cast<double>(kMsProTag))) % kMsProTag;
    return static_cast<int>(ms / 60000);
}

double TLBDMAuswertung::Runde(double x, int n) {
    const double f = std::pow(10.0, n);
    return std::floor(x * f + 0.5) / f;
}

// Clears contents only. The vectors keep their size, and the counts, the statistics results and
// the over-half flags stay as they are.
void TLBDMAuswertung::ArraysLoeschen(bool bMesswerte, bool bPhasen, bool bHistogramme) {
    if (bMesswerte)
        std::fill(Messwerte.begin(), Messwerte.end(), TLBDMMesswert{});
    if (bPhasen) {
        for (auto* v : {&nSysTag, &nDiasTag, &nPulsTag, &nSysNacht, &nDiasNacht, &nPulsNacht})
            std::fill(v->begin(), v->end(), 0);
        for (auto* v : {&dSysWerte, &dDiasWerte, &dPulsWerte})
            std::fill(v->begin(), v->end(), 0.0);
    }
    if (bHistogramme) {
        nullen(nHistSys);
        nullen(nHistDias);
        nullen(nHistPuls);
        nullen(dHistSys);
        nullen(dHistDias);
        nullen(dHistPuls);
    }
}

// The columns follow the order of Art. Only the first nAnzahlTag or nAnzahlNacht entries are
// readings; after a split the rest are zero.
const int* TLBDMAuswertung::PhasenWerte(Art k, Phase p) const {
    const std::vector<int>* tag[3] = {&nSysTag, &nDiasTag, &nPulsTag};
    const std::vector<int>* nacht[3] = {&nSysNacht, &nDiasNacht, &nPulsNacht};
    return (p == Nacht ? nacht : tag)[k]->data();
}

// Rebuilds the phase arrays from the raw readings and clears the histograms, which would no longer
// match the new split.
void TLBDMAuswertung::MessdatenInTagNachtSplitten() {
    ArraysLoeschen(false, true, true);
    const int t = MinuteDesTages(dtEdTagPhaseStart_);
    const int n = MinuteDesTages(dtEdNachtPhaseStart_);
    int nTag = 0;
    int nNacht = 0;
    // The clamp keeps a count outside 0 to 350 from indexing past the arrays.
    const int roh = std::clamp(nAnzahlRoh, 0, kMaxMesswerte);
    for (int i = 0; i < roh; ++i) {
        const TLBDMMesswert& m = Messwerte[static_cast<size_t>(i)];
        if (m.bAusgeschlossen())
            continue;
        const int s = MinuteDesTages(m.dtMesszeit());
        // With equal starts every reading is a day reading.
        const bool tag = n > t ? (s >= t && s < n) : (s < n || s >= t);
        if (tag) {
            nSysTag[nTag] = m.nSys();
            nDiasTag[nTag] = m.nDias();
            nPulsTag[nTag] = m.nPuls();
            ++nTag;
        } else {
            nSysNacht[nNacht] = m.nSys();
            nDiasNacht[nNacht] = m.nDias();
            nPulsNacht[nNacht] = m.nPuls();
            ++nNacht;
        }
    }
    nAnzahlTag = nTag;
    nAnzahlNacht = nNacht;
    nAnzahlGesamt = nTag + nNacht;
    for (int i = 0; i < nTag; ++i) {
        dSysWerte[i] = nSysTag[i];
        dDiasWerte[i] = nDiasTag[i];
        dPulsWerte[i] = nPulsTag[i];
    }
    // Night values go directly behind the day values, so each phase and the total are one
    // contiguous index range. With 30 day and 12 night readings, day is 0 to 29, night 30 to 41
    // and the total 0 to 41.
    for (int i = 0; i < nNacht; ++i) {
        dSysWerte[nTag + i] = nSysNacht[i];
        dDiasWerte[nTag + i] = nDiasNacht[i];
        dPulsWerte[nTag + i] = nPulsNacht[i];
    }
}

// Evaluates the inclusive index range nErster to nLetzter of three parallel series. Returns true
// only if there are at least two values and both regressions could be computed; the results are
// filled in either way.
bool TLBDMAuswertung::Statistik(const double* dSys, const double* dDias, const double* dPuls,
                                const int nErster, const int nLetzter, const int nSysGw, const int nDiasGw,
                                const int nPulsGw, int& nAnzahl, int& nAnzSysGrGw, double& dProzSysGrGw,
                                int& nAnzDiasGrGw, double& dProzDiasGrGw, int& nAnzPulsGrGw,
                                double& dProzPulsGrGw, int& nSysMin, int& nSysMax, int& nDiasMin,
                                int& nDiasMax, int& nPulsMin, int& nPulsMax, double& dSysMw,
                                double& dSysStdAbw, double& dDiasMw, double& dDiasStdAbw, double& dPulsMw,
                                double& dPulsStdAbw, double& dSysDiasKorR, double& dSysDiasKorM,
                                double& dSysDiasKorB, double& dSysPulsKorR, double& dSysPulsKorM,
                                double& dSysPulsKorB, double& dSysDiasKov, double& dSysPulsKov) {
    const int n = nLetzter - nErster + 1;
    // Every output is zeroed before the first return, so an empty range leaves no results of an
    // earlier run.
    nAnzahl = std::max(n, 0);
    nAnzSysGrGw = nAnzDiasGrGw = nAnzPulsGrGw = 0;
    dProzSysGrGw = dProzDiasGrGw = dProzPulsGrGw = 0;
    nSysMin = nSysMax = nDiasMin = nDiasMax = nPulsMin = nPulsMax = 0;
    dSysMw = dSysStdAbw = dDiasMw = dDiasStdAbw = dPulsMw = dPulsStdAbw = 0;
    dSysDiasKorR = dSysDiasKorM = dSysDiasKorB = dSysPulsKorR = dSysPulsKorM = dSysPulsKorB = 0;
    dSysDiasKov = dSysPulsKov = 0;
    if (n <= 0)
        return false;

    // Binds the outputs of each series by reference so that one loop serves all three. The rows
    // must stay in the order of Art, because the regression below indexes them with Sys, Dias and
    // Puls.
    struct Reihe {
        const double* x;
        int gw;
        int& anz;
        double& proz;
        int& min;
        int& max;
        double& mw;
        double& sd;
    } reihen[3] = {
        {dSys, nSysGw, nAnzSysGrGw, dProzSysGrGw, nSysMin, nSysMax, dSysMw, dSysStdAbw},
        {dDias, nDiasGw, nAnzDiasGrGw, dProzDiasGrGw, nDiasMin, nDiasMax, dDiasMw, dDiasStdAbw},
        {dPuls, nPulsGw, nAnzPulsGrGw, dProzPulsGrGw, nPulsMin, nPulsMax, dPulsMw, dPulsStdAbw},
    };
    // The means are kept in extended form for the deviations below; the double outputs are rounded
    // copies.
    long double mw[3];
    for (int k = 0; k < 3; ++k) {
        Reihe& r = reihen[k];
        double lo = r.x[nErster];
        double hi = lo;
        long double sum = 0;
        int anz = 0;
        for (int i = nErster; i <= nLetzter; ++i) {
            lo = std::min(lo, r.x[i]);
            hi = std::max(hi, r.x[i]);
            sum += r.x[i];
            // Strictly above: a reading equal to the limit does not count.
            if (r.x[i] > r.gw)
                ++anz;
        }
        r.min = static_cast<int>(lo);
        r.max = static_cast<int>(hi);
        r.anz = anz;
        r.proz = anz * 100.0 / n;
        mw[k] = sum / n;
        r.mw = static_cast<double>(mw[k]);
        // The spread needs a second pass because it sums squared deviations from the finished
        // mean. Dividing by n - 1 gives the sample standard deviation, which is undefined for one
        // value and set to 0 there.
        long double q = 0;
        for (int i = nErster; i <= nLetzter; ++i)
            q += (r.x[i] - mw[k]) * (r.x[i] - mw[k]);
        r.sd = n > 1 ? static_cast<double>(std::sqrt(q / (n - 1))) : 0.0;
    }
    if (n < 2) {
        // One value: no spread and no covariance; the intercepts are the systolic mean.
        dSysDiasKorB = dSysMw;
        dSysPulsKorB = dSysMw;
        return false;
    }
    bool ok = true;
    const struct {
        int k;
        double& kov;
        double& r;
        double& m;
        double& b;
    } paare[2] = {{Dias, dSysDiasKov, dSysDiasKorR, dSysDiasKorM, dSysDiasKorB},
                  {Puls, dSysPulsKov, dSysPulsKorR, dSysPulsKorM, dSysPulsKorB}};
    for (const auto& p : paare) {
        long double s = 0;
        for (int i = nErster; i <= nLetzter; ++i)
            s += (dSys[i] - mw[Sys]) * (reihen[p.k].x[i] - mw[p.k]);
        // Sample covariance, with the same n - 1 as the standard deviations, so that the quotient
        // below is a proper correlation coefficient.
        p.kov = static_cast<double>(s / (n - 1));
        const double sdS = reihen[Sys].sd;
        const double sdX = reihen[p.k].sd;
        // Slope r * sdS / sdX equals covariance over the variance of x. Systolic 120 and 140
        // against diastolic 80 and 90 give covariance 100, r = 1, slope 2 and intercept 130 - 2 *
        // 85 = -40. A constant series would divide by zero, so r and slope stay 0.
        if (sdS != 0 && sdX != 0) {
            p.r = p.kov / (sdS * sdX);
            p.m = p.r * sdS / sdX;
        } else {
            ok = false;
        }
        // With slope 0 this yields the systolic mean, the same result as for a single value.
        p.b = reihen[Sys].mw - p.m * reihen[p.k].mw;
    }
    return ok;
}

void TLBDMAuswertung::StatistikErzeugen() {
    // The index ranges are fixed before the loop, although Statistik writes each count back
    // through anzahl. The count it derives from the range equals the one the split stored.
    struct Bereich {
        Phase p;
        int erster;
        int letzter;
        int* anzahl;
    } const bereiche[3] = {
        {Gesamt, 0, nAnzahlGesamt - 1, &nAnzahlGesamt},
        {Tag, 0, nAnzahlTag - 1, &nAnzahlTag},
        {Nacht, nAnzahlTag, nAnzahlGesamt - 1, &nAnzahlNacht},
    };
    for (const Bereich& b : bereiche) {
        Werte& s = werte[Sys][b.p];
        Werte& d = werte[Dias][b.p];
        Werte& u = werte[Puls][b.p];
        Regression& sd = kor[SysDias][b.p];
        Regression& sp = kor[SysPuls][b.p];
        Statistik(dSysWerte.data(), dDiasWerte.data(), dPulsWerte.data(), b.erster, b.letzter, nGw[Sys][b.p],
                  nGw[Dias][b.p], nGw[Puls][b.p], *b.anzahl, s.nAnzGrGw, s.dProzGrGw, d.nAnzGrGw, d.dProzGrGw,
                  u.nAnzGrGw, u.dProzGrGw, s.nMin, s.nMax, d.nMin, d.nMax, u.nMin, u.nMax, s.dMw, s.dStdAbw,
                  d.dMw, d.dStdAbw, u.dMw, u.dStdAbw, sd.dKorR, sd.dKorM, sd.dKorB, sp.dKorR, sp.dKorM,
                  sp.dKorB, sd.dKov, sp.dKov);
    }
    for (int k = 0; k < 3; ++k) {
        const double tag = werte[k][Tag].dMw;
        // Change from day to night in percent, negative when the night is lower: means of 130 and
        // 117 give -10. A day mean of 0, as with no day readings, gives 0 instead of a division by
        // zero.
        dNachtZuTag[k] = tag != 0 ? (werte[k][Nacht].dMw / tag - 1) * 100 : 0;
    }
}

void TLBDMAuswertung::HistogrammErzeugen() {
    ArraysLoeschen(false, false, true);
    // Reset before the early return, so flags of an earlier evaluation do not survive when no
    // readings are left.
    bHistSysUeberHalb = bHistDiasUeberHalb = bHistPulsUeberHalb = false;
    if (nAnzahlGesamt < 1)
        return;
    // The pulse tables have 20 bins per phase and thus another array type, so they cannot stand in
    // these lists. The lambdas pick them by name and never touch the null entries.
    int(*zahl[3])[30] = {nHistSys, nHistDias, nullptr};
    double(*anteil[3])[30] = {dHistSys, dHistDias, nullptr};
    bool* flag[3] = {&bHistSysUeberHalb, &bHistDiasUeberHalb, &bHistPulsUeberHalb};
    for (int k = 0; k < 3; ++k) {
        const int bins = kHistBins[k];
        auto count = [&](int phase, int bin) -> int& {
            return k == Puls ? nHistPuls[phase][bin] : zahl[k][phase][bin];
        };
        auto share = [&](int phase, int bin) -> double& {
            return k == Puls ? dHistPuls[phase][bin] : anteil[k][phase][bin];
        };
        for (Phase p : {Tag, Nacht}) {
            const int* v = PhasenWerte(static_cast<Art>(k), p);
            const int n = p == Tag ? nAnzahlTag : nAnzahlNacht;
            for (int i = 0; i < n; ++i) {
                const int b = v[i] / 10; // truncates toward zero: -9 .. -1 land in bin 0
                // Values beyond the last bin, from 300 for pressures and 200 for pulse, are not
                // counted in a bin but still belong to the total that the shares are divided by.
                if (b < 0 || b >= bins)
                    continue;
                ++count(p, b);
                ++count(Gesamt, b);
            }
        }
        for (int p = 0; p < 3; ++p)
            for (int b = 0; b < bins; ++b) {
                // Day and night shares also refer to the total, so they add up to the share of
                // both: 12 day and 6 night readings of 40 in one bin give 0.30, 0.15 and 0.45.
                share(p, b) = static_cast<double>(count(p, b)) / nAnzahlGesamt;
                if (p == Gesamt && share(p, b) > 0.5)
                    *flag[k] = true;
            }
    }
}

// Takes the first and last reading not excluded, in stored order rather than by comparing times.
// The setters do not call this.
void TLBDMAuswertung::AnfangUndEndeBestimmen() {
    dtAnfangsZeitpunkt = 0;
    dtEndeZeitpunkt = 0;
    const int roh = std::clamp(nAnzahlRoh, 0, kMaxMesswerte);
    for (int i = 0; i < roh; ++i)
        if (!Messwerte[static_cast<size_t>(i)].bAusgeschlossen()) {
            dtAnfangsZeitpunkt = Messwerte[static_cast<size_t>(i)].dtMesszeit();
            break;
        }
    for (int i = roh - 1; i >= 0; --i)
        if (!Messwerte[static_cast<size_t>(i)].bAusgeschlossen()) {
            dtEndeZeitpunkt = Messwerte[static_cast<size_t>(i)].dtMesszeit();
            break;
        }
    // Zero marks a time as not found. An end before the start is dropped here and replaced below
    // by the last raw reading, excluded or not.
    if (dtEndeZeitpunkt < dtAnfangsZeitpunkt)
        dtEndeZeitpunkt = 0;
    // With every reading excluded the first raw one still supplies the start; with no readings at
    // all it is the current time.
    if (dtAnfangsZeitpunkt == 0)
        dtAnfangsZeitpunkt = roh > 0 ? Messwerte[0].dtMesszeit() : Jetzt();
    if (dtEndeZeitpunkt == 0)
        dtEndeZeitpunkt = roh > 0 ? Messwerte[static_cast<size_t>(roh - 1)].dtMesszeit() : Jetzt();
}

void TLBDMAuswertung::SetGw(Art k, Phase p, int value) {
    // An unchanged value skips the evaluation, so setting a limit again does not pick up changed
    // readings.
    if (nGw[k][p] == value)
        return;
    nGw[k][p] = value;
    MessdatenInTagNachtSplitten();
    HistogrammErzeugen();
    StatistikErzeugen();
}

void TLBDMAuswertung::SetdtEdTagPhaseStart(TDateTime t) {
    if (dtEdTagPhaseStart_ == t)
        return;
    dtEdTagPhaseStart_ = t;
    // The split has to come first, since moving a phase start changes which readings the other two
    // steps see.
    MessdatenInTagNachtSplitten();
    StatistikErzeugen();
    HistogrammErzeugen();
}

void TLBDMAuswertung::SetdtEdNachtPhaseStart(TDateTime t) {
    if (dtEdNachtPhaseStart_ == t)
        return;
    dtEdNachtPhaseStart_ = t;
    MessdatenInTagNachtSplitten();
    StatistikErzeugen();
    HistogrammErzeugen();
}

} // namespace orv
