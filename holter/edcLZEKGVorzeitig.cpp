// Prematurity: a beat whose coupling interval is clearly shorter than the running mean of the intervals
// before it is marked premature; a normal-shaped one becomes supraventricular.

#include "holter/edcLZEKG.h"

#include "platform/Registry.h"
#include "platform/StringTable.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orv {

namespace {

constexpr int kStrBereiteTemplates = 15323;

// A value that is absent is written to the store with its default. One that is present but cannot
// be read also yields the default, and the stored value stays as it is.
qint32 zahlLesen(Registry& reg, const QString& name, qint32 vorgabe) {
    qint32 v = vorgabe;
    const SettingRead r = reg.readSetting(name, &v);
    if (r == SettingRead::Missing) {
        reg.writeInteger(name, vorgabe);
        return vorgabe;
    }
    return r == SettingRead::Read ? v : vorgabe;
}

} // namespace

// Walks the main list once and judges each beat by the intervals before it. A beat's nRR runs to
// the next beat, so the coupling interval of b is p1->nRR. The main list has to exist. Only the
// class letter and the premature flag of a beat change; its template and special lists are not
// touched. bKeineSVorz switches off the supraventricular tests, not the ventricular one.
bool TLangzeitEKG::SKELEVorz(bool bKeineSVorz) {
    int modus = 0;
    int maxNonFit = 0;
    bool svNeu = false;
    {
        Registry reg(RegRoot::LocalMachine, RegWrite::Default);
        if (reg.openKey(lzekg_keys::kBasis, true)) {
            modus = zahlLesen(reg, QStringLiteral("VorzMode"), 0);
            if (modus < 0 || modus > 1) {
                modus = 0;
                reg.writeInteger(QStringLiteral("VorzMode"), 0);
            }
            maxNonFit = zahlLesen(reg, QStringLiteral("nSSalveMaxCountNonFit"), 0);
            bool b = false;
            const SettingRead r = reg.readSetting(QStringLiteral("bSVNeu"), &b);
            if (r == SettingRead::Missing)
                reg.writeBool(QStringLiteral("bSVNeu"), false);
            svNeu = r == SettingRead::Read && b;
            reg.closeKey();
        }
    }
    const int N = std::max(nLZEKGAnzahlMittelung, 1);
    // The setting counts hundredths of a percent: 1000 gives a tolerance of 0.1.
    const double tol = nSFidIntv100 * 0.0001;
    const bool keineSAusw = AnalyseHeaderV4.bKeineSAusw != 0;
    // The supraventricular test takes the supraventricular percentage, the ventricular one the
    // ventricular percentage.
    const double sGrenze = (100 - AnalyseHeaderV4.dSVorzeitProzent) * 0.01;
    // The percentage says how much shorter the interval must be: 25 gives the limit 0.75, so
    // against a mean of 800 an interval of 590 is premature and one of 610 is not.
    const double vGrenze = (100 - AnalyseHeaderV4.dVVorzeitProzent) * 0.01;
    std::vector<double> ring(size_t(N), 0);
    int ringIndex = 0;
    qint64 gepusht = 0;
    qint32 mean = 0;
    qint64 summe = 0;
    QString historie;
    TEKGKomplex* p1 = nullptr;
    TEKGKomplex* p2 = nullptr;
    qint32 s0 = 0;
    int nonFit = 0;
    const QString text = LoadStr(kStrBereiteTemplates);
    const int count = ekgklHauptKomplexe->Count();
    const int step = std::max(count / 10, 1);
    // Sample deviation over the ring, with 0 for a ring of one. A result that is not finite sets
    // both values to -1, which the m > 0 condition of mode 0 then turns down.
    auto streuung = [&](double& m, double& sd) {
        double s = 0;
        for (double v : ring)
            s += v;
        m = s / N;
        double q = 0;
        for (double v : ring)
            q += (v - m) * (v - m);
        sd = N > 1 ? std::sqrt(q / (N - 1)) : 0;
        if (!std::isfinite(m) || !std::isfinite(sd))
            m = sd = -1;
    };
    auto laufEnde = [&] {
        s0 = 0;
        nonFit = 0;
    };
    for (int i = 0; i < count; ++i) {
        if (i % step == 0)
            DBProgress(text, QString(), QString(), int(qint64(i) * 5 / count));
        TEKGKomplex* b = ekgklHauptKomplexe->Items(i);
        if (b == nullptr)
            continue;
        // Mode 1 averages the intervals that end at a beat still normal after its own test, so
        // premature ones do not pull the mean down. p2->nRR ends at p1; the interval of b itself
        // is not in the mean yet.
        if (modus == 1 && p2 && p1 && p1->cKlasse == 'N') {
            ring[size_t(ringIndex)] = p2->nRR;
            ringIndex = (ringIndex + 1) % N;
            ++gepusht;
            if (gepusht >= N) {
                double s = 0;
                for (double v : ring)
                    s += v;
                mean = qint32(qint64(s) / N);
            }
        }
        // With N = 8, mode 0 tests from index 9 on, when the mean covers the eight intervals that
        // start at beats 0 to 7. Mode 1 counts pushed intervals instead of beats.
        const bool voll = (modus == 0 && i > N) || (modus == 1 && gepusht > N);
        bool sauber = false;
        if (voll) {
            sauber = true;
            if (modus == 0) {
                const QString letzte = historie.right(N);
                sauber = !letzte.contains(QLatin1Char('U')) && !letzte.contains(QLatin1Char('V')) &&
                         !letzte.contains(QLatin1Char('A'));
            }
        }
        const qint32 c = p1 ? p1->nRR : 0;
        // Mode 0 also demands a steady rhythm: with a setting of 1000 and m = 800, sd must stay
        // below 80. Mode 1 skips that condition. The division relies on the caller having checked
        // mean > 0.
        auto standard = [&](double m, double sd) {
            if (((modus == 0 && m > 0 && nSVorzSDMeanProz100 * 0.0001 > sd / m) || modus == 1) && p1 &&
                double(c) / mean < sGrenze) {
                b->cKlasse = 'S';
                b->bVorzeitig = true;
                return true;
            }
            return false;
        };
        if (voll && b->cKlasse == 'N') {
            const bool pruefen = mean > 0 && sauber && !keineSAusw && !bKeineSVorz;
            if (pruefen) {
                double m = 0, sd = 0;
                streuung(m, sd);
                if (svNeu) {
                    // Inside a run the interval is compared with s0, the one that opened the run,
                    // and no longer with the mean. A shorter interval fits; a longer one fits
                    // within the tolerance.
                    if (p1 && p1->cKlasse == 'S' && s0 > 0) {
                        bool passt = true;
                        if (c > s0)
                            passt = double(c - s0) / s0 <= tol;
                        bool beendet = false;
                        // Misfits count in a row, since a fitting beat resets the counter. With
                        // maxNonFit = 2 the first two misfits still become S; the third ends the
                        // run and stays N.
                        if (passt)
                            nonFit = 0;
                        else if (++nonFit > maxNonFit) {
                            s0 = 0;
                            beendet = true;
                        }
                        if (!beendet) {
                            b->cKlasse = 'S';
                            b->bVorzeitig = true;
                        }
                    } else if (standard(m, sd)) {
                        nonFit = 0;
                        s0 = c;
                    }
                } else {
                    standard(m, sd);
                    // A beat the mean test left normal still becomes S when it follows an S beat
                    // at nearly the same interval: 500 then 520 differ by 0.04, which fits a
                    // tolerance of 0.1.
                    if (p2 && p1 && p2->nRR > 0 && p1->cKlasse == 'S' &&
                        std::abs(double(p2->nRR) - c) / p2->nRR <= tol) {
                        b->cKlasse = 'S';
                        b->bVorzeitig = true;
                    }
                }
            }
        } else if (voll && b->cKlasse == 'V') {
            if (mean > 0 && sauber && double(c) / mean < vGrenze)
                b->bVorzeitig = true;
            laufEnde();
        } else if (b->cKlasse != 'N')
            laufEnde();
        if (modus == 0) {
            if (i > N) {
                // The window slides after the test, so a beat's own interval never counts in the
                // mean it is judged by. For N = 8 and i = 9, the interval of beat 0 leaves and
                // that of beat 8 enters.
                const TEKGKomplex* alt = ekgklHauptKomplexe->Items(i - N - 1);
                summe = summe - (alt ? alt->nRR : 0) + c;
                mean = qint32(summe / N);
                ring[size_t(ringIndex)] = c;
                ringIndex = (ringIndex + 1) % N;
            } else {
                if (p1) {
                    summe += c;
                    ring[size_t(ringIndex)] = c;
                    ringIndex = (ringIndex + 1) % N;
                }
                if (i > 1)
                    mean = qint32(summe / i);
            }
        }
        historie.append(QLatin1Char(b->cKlasse));
        if (historie.size() > 20)
            historie.remove(0, historie.size() - 20);
        p2 = p1;
        p1 = b;
    }
    return true;
}

} // namespace orv
