// Plausibility of candidate events (heart-rate extremes, pauses), the pause events themselves and the
// gap check, which runs the plausibility detectors over long RR gaps to find beats the main detection
// missed.

#include "holter/edcLZEKG.h"

#include "db/extdb.h"
#include "ecg/EKGAnal.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"

#include <QDateTime>
#include <QFile>
#include <QtEndian>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace orv {

namespace {

constexpr int kStrErmittleEreignisse = 15318;
constexpr int kLZEKGPausenStrAnalysiere = 15188;
constexpr int kLZEKGPausenStrLangzeitEKG = 15187;
// Template numbers from 40 up mark beats added by the gap check. ProcesslekgklEPPausen adds 40, so
// template 3 becomes 43, and DeletePausenQRSCheckKomplexe finds the beats again by this limit.
constexpr int kGapTemplate = 40;

// Both ends of an interval must have one of these classes to count as a pause or gap; an interval
// next to an 'A' is therefore ignored.
bool pausenKlasse(char c) {
    return c == 'N' || c == 'V' || c == 'S' || c == 'U';
}

// Mean and sample standard deviation (divisor n - 1; 0 for a single value).
void mittelUndStreuung(const int* v, int n, double& mean, double& sd) {
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += v[i];
    mean = n > 0 ? sum / n : 0;
    double q = 0;
    for (int i = 0; i < n; ++i)
        q += (v[i] - mean) * (v[i] - mean);
    // Example: 800 and 900 have the mean 850 and a square sum of 5000; divided by 1, the root is
    // about 70.7.
    sd = n > 1 ? std::sqrt(q / (n - 1)) : 0;
}

// The RR interval from prev to the next beat: to its begin after an artefact marker, else to its R.
void rrNeu(TEKGKomplex* prev, const TEKGKomplex* next) {
    prev->nRR = prev->cKlasse == 'A' ? next->GetnBeginAbs() - prev->nPos : next->nPos - prev->nPos;
}

} // namespace

// An event can stand in the list of its type, the full list and the strip list at once. Each must
// drop the pointer before the delete, or it would keep pointing to freed memory.
void TLangzeitEKG::ereignisZerstoeren(TEKGEreignis* event) {
    if (event->eaTyp != ekgeAlle)
        if (TEKGEreignisList* art = EreignisListe(event->eaTyp))
            art->Remove(event);
    if (TEKGEreignisList* alle = EreignisListe(ekgeAlle))
        alle->Remove(event);
    if (TEKGEreignisList* streifen = EreignisListe(ekgeStreifen))
        streifen->Remove(event);
    delete event;
}

// Reads nLaenge frames from nStart and returns the number read. The values lie interleaved:
// channel c of frame j is at j * k + c, with k channels. When the preconditions fail the result is
// 0 and werte stays untouched.
int TLangzeitEKG::signalAbschnitt(qint64 nStart, int nLaenge, std::vector<int>& werte) {
    const int k = GetnKanalAnzahl();
    const int b = GetnBytesProPunkt();
    if (k <= 0 || (b != 1 && b != 2) || nLaenge <= 0 || bdSignal == nullptr || bdSignal->Inhalt == nullptr)
        return 0;
    // Room for 100 frames beyond the request: 1000 frames of 3 channels with 2 bytes take 6600
    // bytes.
    std::vector<unsigned char> roh(size_t(nLaenge + 100) * size_t(k) * size_t(b));
    const int F =
        GetSamples(bdSignal->Inhalt->stAkt, k, b, 0, RohHeaderV1.nDatenOffset, nStart, nLaenge, roh.data());
    werte.assign(size_t(nLaenge + 100) * size_t(k), 0);
    // Only the frames really read are converted; the rest stays 0. Both formats are shifted to a
    // zero line: the byte 200 becomes 72, the 16-bit value 2100 becomes 52.
    for (qint64 i = 0; i < qint64(F) * k; ++i)
        werte[size_t(i)] = b == 1 ? int(roh[size_t(i)]) - 128
                                  : int(qint16(qFromLittleEndian<quint16>(roh.data() + 2 * i) - 2048));
    return F;
}

// ---------------------------------------------------------------------------------------------------
// Plausibility

bool TLangzeitEKG::EreignisPlausibel(TEKGEreignis* e) {
    // Null is implausible, while event types without a test of their own pass. For the rate
    // extremes the test also has an effect: EPHFMinMax rewrites the event's nHF.
    if (e == nullptr)
        return false;
    switch (e->eaTyp) {
    case ekgeMinHF:
    case ekgeMaxHF:
        return EPHFMinMax(e);
    case ekgePause1:
    case ekgePause2:
    case ekgePause3:
        return EPPause(e);
    default:
        return true;
    }
}

// Describes 2n + 1 beats from the event's start onward, one class letter each and '#' where a beat
// or its predecessor is missing. values, if given, needs 2n + 1 places and receives the interval
// leading into each beat, which is the predecessor's nRR. For n = 2 the letters come from nStart
// to nStart + 4, the intervals from nStart - 1 to nStart + 3.
QString TLangzeitEKG::EPRhythmus(const TEKGEreignis* e, int n, int* values) {
    n = std::max(n, 0);
    if (e == nullptr)
        return QString(2 * n + 1, QLatin1Char('#'));
    QString text;
    text.reserve(2 * n + 1);
    for (int i = 0; i <= 2 * n; ++i) {
        const qint64 j = qint64(e->nStart) + i;
        // The index is formed in 64 bits, so a start near INT_MAX cannot wrap round.
        const TEKGKomplex* b = j > INT_MAX ? nullptr : ekgklHauptKomplexe->Items(int(j));
        const TEKGKomplex* vor = j - 1 > INT_MAX ? nullptr : ekgklHauptKomplexe->Items(int(j - 1));
        if (b != nullptr && vor != nullptr) {
            text.append(QLatin1Char(b->cKlasse));
            if (values)
                values[i] = vor->nRR;
        } else {
            text.append(QLatin1Char('#'));
            if (values)
                values[i] = 0;
        }
    }
    return text;
}

bool TLangzeitEKG::EPHFMinMax(TEKGEreignis* e) {
    const int n = std::max(nEPHFMaxUmg, 0); // a negative surrounding would read before the buffer
    const int anzahl = 2 * n + 1;
    std::vector<int> werte(size_t(2 * n + 4), 0);
    // A single beat of another class, or a '#' at the edge of the list, rejects the event.
    if (EPRhythmus(e, n, werte.data()) != QString(anzahl, QLatin1Char('N')))
        return false;
    double m = 0, s = 0;
    mittelUndStreuung(werte.data(), anzahl, m, s);
    // The spread is compared as a percentage of the mean, with the limit in hundredths of a
    // percent: 1500 stands for 15 %. Mean 200 with deviation 24 is 12 % and passes.
    if (!(m > 0) || s * 100 / m > nEPHFMaxSDMeanProz100 * 0.01)
        return false;
    // Without positive rate limits no plausible rate can be formed.
    if (nPlsbMinHF <= 0 || nPlsbMaxHF <= 0)
        return false;
    const int rate = GetnAbtastRate();
    // The rate limits become interval limits in samples, with the roles swapped: at 256 samples
    // per second a maximum of 200 gives 76, a minimum of 30 gives 512.
    const int rrMin = rate * 60 / nPlsbMaxHF;
    const int rrMax = rate * 60 / nPlsbMinHF;
    qint64 summe = 0;
    int gezaehlt = 0;
    for (int i = 0; i < anzahl; ++i) {
        const int v = werte[size_t(i)];
        if (v < rrMin || v > rrMax || v <= 0)
            continue;
        // The rates are averaged, not the intervals. At 256 samples per second, 192 and 256 give
        // 80 and 60, hence 70; their mean interval of 224 would give about 69.
        summe += qint64(Runde(double(rate) / v * 60, 0));
        ++gezaehlt;
    }
    const int hf = gezaehlt > 0 ? int(Runde(double(summe) / gezaehlt, 0)) : 0;
    // Both limits are exclusive. If no interval was counted hf is 0 and fails here, since the
    // lower limit is positive.
    if (!(nPlsbMinHF < hf && hf < nPlsbMaxHF))
        return false;
    // The accepted event takes over the averaged rate.
    e->nHF = hf;
    return true;
}

bool TLangzeitEKG::EPPause(const TEKGEreignis* e) {
    if (!bEPPauseStreuungCheck && !bEPPauseRangeCheck && !bEPPauseQRSCheck && !bEPPauseMaxDauerCheck)
        return true;
    // Each partial result starts as passed, so a test that is switched off or cannot be made does
    // not reject the pause.
    bool dauer = true, saettigung = true, streuung = true;
    if (e == nullptr)
        return true;
    const int rate = GetnAbtastRate();
    // nDauer counts samples: 640 at 128 per second are 5000 ms, too long for a limit of 4000.
    // Without a valid rate the duration test fails.
    if (bEPPauseMaxDauerCheck)
        dauer = rate > 0 && double(nEPPauseMaxDauerMS) >= double(e->nDauer) * 1000.0 / rate;
    const TEKGKomplex* b1 = ekgklHauptKomplexe->Items(e->nStart);
    const TEKGKomplex* b2 = e->nStart < INT_MAX ? ekgklHauptKomplexe->Items(e->nStart + 1) : nullptr;
    if ((bEPPauseStreuungCheck || bEPPauseRangeCheck) && b1 != nullptr && b2 != nullptr) {
        const int p1 = std::max(b1->nPos, 0);
        const int p2 = std::max(b2->nPos, 0);
        const int L = p2 - p1;
        if (L > 0) {
            std::vector<int> werte;
            const int F = signalAbschnitt(p1, L, werte);
            const int k = GetnKanalAnzahl();
            // The analysis channel is numbered from 1, the interleaved values from 0.
            const int kanal = GetnAnalyseKanal() - 1;
            // Nothing read or no such channel: the signal tests cannot be made and reject nothing.
            if (F > 0 && kanal >= 0 && kanal < k) {
                double oben = 0, unten = 0;
                if (GetnBytesProPunkt() == 1) {
                    oben = 128;
                    unten = -128;
                } else if (RohHeaderV1.nRekorderTyp == 2) {
                    oben = nDatrixOben;
                    unten = nDatrixUnten;
                } else if (RohHeaderV1.nRekorderTyp == 3) {
                    unten = nSYS350Unten;
                }
                const double D = oben - unten;
                // nEPPauseSattProz100 is in hundredths of a percent and cuts a margin off both
                // ends of the range. With 500 and 8-bit data, D is 256 and the limits are 115.2
                // and -115.2.
                const double hb = (100 - nEPPauseSattProz100 * 0.01) * 0.01 * D + unten;
                const double lb = nEPPauseSattProz100 * 0.0001 * D + unten;
                auto wert = [&](int j) { return werte[size_t(j) * size_t(k) + size_t(kanal)]; };
                std::vector<int> mitte;
                // Only the middle half of the gap enters the spread, which keeps the neighbourhood
                // of the two bounding beats out of it. For F = 400 these are frames 100 to 300.
                for (int j = F / 4; j <= F / 4 + F / 2 && j < F; ++j)
                    mitte.push_back(wert(j));
                double m = 0, s = 0;
                mittelUndStreuung(mitte.data(), int(mitte.size()), m, s);
                if (bEPPauseRangeCheck) {
                    // Only the frames read count; a gap reaching past the data's end counts as unsaturated.
                    int c = 0;
                    for (int j = 0; j < std::min(L, F); ++j) {
                        const int v = wert(j);
                        c += v >= hb ? 1 : 0;
                        c += v <= lb ? 1 : 0;
                    }
                    // The share refers to the whole gap length. With 90 hits in 400 samples it is
                    // 22.5 %, which rejects the pause at a limit of 2000, that is 20 %.
                    saettigung = !(nEPPauseSattZeitProz100 * 0.01 <= double(c) * 100 / L);
                }
                if (bEPPauseStreuungCheck)
                    streuung = !(s > nEPPauseAmplDigits);
            }
        }
    }
    return dauer && saettigung && streuung;
}

// Below the rate limit nSVESSalvLimit the beats from nStart to nEnde, both included, are set back
// to class 'N'. The event itself stays as it is.
void TLangzeitEKG::EPSTach(const TEKGEreignis* e) {
    if (e == nullptr || e->nHF >= nSVESSalvLimit)
        return;
    for (int i = std::max(e->nStart, 0); i <= e->nEnde; ++i) {
        TEKGKomplex* b = ekgklHauptKomplexe->Items(i);
        if (b == nullptr) {
            // A null entry inside the list is passed over, but past the end the loop stops, so a
            // large nEnde costs nothing.
            if (i >= ekgklHauptKomplexe->Count())
                break;
            continue;
        }
        b->cKlasse = 'N';
        b->byTyp = 1;
    }
}

// Requests the settings EPPause works with, including bEPPauseMaxDauerCheck and
// nEPPauseMaxDauerMS, which are not in the list PausenErmitteln requests.
void TLangzeitEKG::RefreshEPParameter() {
    LeseBasisWerte({"bEPPauseRangeCheck", "bEPPauseQRSCheck", "bEPPauseQRSCheckValidierung",
                    "bEPPauseMaxDauerCheck", "nEPPauseMaxDauerMS", "nEPPauseQRSVorlauf1000",
                    "nEPPauseQrsOffsetBeginn1000", "nEPPauseQrsOffsetEnde1000", "bEPPauseStreuungCheck",
                    "nEPPauseSattProz100", "nEPPauseSattZeitProz100", "nEPPauseAmplDigits", "nDatrixOben",
                    "nDatrixUnten", "nSYS350Unten"});
}

// ---------------------------------------------------------------------------------------------------
// Pause events

bool TLangzeitEKG::PausenErmitteln(bool bZweiterLauf, int nFortschrittBasis) {
    // Counts the candidates that reach a pause threshold, including those the plausibility test
    // then discards.
    nEPPauseZaehler = 0;
    LeseBasisWerte({"bEPPauseRangeCheck", "bEPPauseQRSCheck", "nEPPauseQRSVorlauf1000",
                    "nEPPauseQrsOffsetBeginn1000", "nEPPauseQrsOffsetEnde1000", "bEPPauseStreuungCheck",
                    "nEPPauseSattProz100", "nEPPauseSattZeitProz100", "nEPPauseAmplDigits", "nDatrixOben",
                    "nDatrixUnten", "nSYS350Unten"});
    try {
        const QString text = LoadStr(kStrErmittleEreignisse);
        TEKGEreignisList* alle = EreignisListe(ekgeAlle);
        const TEKGEreignisArten arten = TEKGEreignisArten::fromBytes(
            reinterpret_cast<const char*>(AnalyseHeaderV4.ereignisArten), TEKGEreignisArten::kBytes);
        const double dauer3 = AnalyseHeaderV4.dPause3Dauer;
        const double dauer2 = AnalyseHeaderV4.dPause2Dauer;
        const double dauer1 = AnalyseHeaderV4.dPause1Dauer;
        const int rate = GetnAbtastRate();
        const int N = ekgklHauptKomplexe->Count();
        // At least 1, because fewer than ten beats would otherwise make the modulo below divide by
        // zero.
        const int step = std::max(N / 10, 1);
        for (int i = 0; i < N; ++i) {
            if (i % step == 0) {
                // The first run covers 5 to 25, the second a span of 10 from the base plus 2.5.
                // Halfway through, that is 15, or the base plus 7.5.
                const double P =
                    bZweiterLauf ? double(i) * 10 / N + nFortschrittBasis + 2.5 : double(i) * 20 / N + 5;
                DBProgress(text, QString(), QString(), int(P));
            }
            TEKGKomplex* b = ekgklHauptKomplexe->Items(i);
            if (b == nullptr)
                continue;
            b->bMarkiert = false;
            const TEKGKomplex* c = ekgklHauptKomplexe->Items(i + 1);
            // The last beat has no successor and so cannot begin a pause.
            if (!pausenKlasse(b->cKlasse) || b->nRR <= 0 || c == nullptr || !pausenKlasse(c->cKlasse))
                continue;
            // Without a valid rate t is 0 and matches nothing, since each threshold must be above
            // 0 to take part.
            const double t = rate < 1 ? 0 : double(b->nRR) / rate;
            _TEKGEreignisArt art;
            // Tested from the third kind down, so an interval yields one event at most. With
            // thresholds of 2, 3 and 4 s, 3.5 s becomes ekgePause2; if ekgePause3 is not selected,
            // 5 s falls to ekgePause2 as well.
            if (arten.Contains(ekgePause3) && 0 < dauer3 && dauer3 <= t)
                art = ekgePause3;
            else if (arten.Contains(ekgePause2) && 0 < dauer2 && dauer2 <= t)
                art = ekgePause2;
            else if (arten.Contains(ekgePause1) && 0 < dauer1 && dauer1 <= t)
                art = ekgePause1;
            else
                continue;
            ++nEPPauseZaehler;
            // The rate is that of the gap alone: 2.5 s give 24.
            const int hf = t > 0 ? int(60 / t) : 0;
            auto* e = new TEKGEreignis(art, QString(), i, i + 1, 2, hf, b->nRR, true, false, 0);
            TEKGEreignisList* liste = EreignisListe(art);
            // An accepted event stands in two lists as the same object, which is why removal goes
            // through ereignisZerstoeren. A rejected one was in no list and can be deleted
            // directly.
            if (alle != nullptr && liste != nullptr && EreignisPlausibel(e)) {
                liste->AddEKGEreignis(e);
                alle->AddEKGEreignis(e);
            } else
                delete e;
        }
    } catch (const std::exception& e) {
        showError(messageOf(e));
        return false;
    }
    return true;
}

void TLangzeitEKG::ResetPausenListen() {
    // The lists by kind are emptied first, and the events are then destroyed through the full
    // list. This relies on Clear leaving the objects alive, since they are still read below.
    for (_TEKGEreignisArt art : {ekgePause1, ekgePause2, ekgePause3})
        if (TEKGEreignisList* l = EreignisListe(art))
            l->Clear();
    TEKGEreignisList* alle = EreignisListe(ekgeAlle);
    if (alle == nullptr)
        return;
    // Backwards, because ereignisZerstoeren takes the entry out of the list being walked.
    for (int i = alle->Count() - 1; i >= 0; --i) {
        TEKGEreignis* e = alle->GetEKGEreignisse(i);
        if (e != nullptr && (e->eaTyp == ekgePause1 || e->eaTyp == ekgePause2 || e->eaTyp == ekgePause3))
            ereignisZerstoeren(e);
    }
}

// Keeps its own copy of the times. Null or a count of 0 empties it, after which TCPausenCheck
// removes nothing.
void TLangzeitEKG::ConfigureTCPausenCheck(const TDateTime* times, int count, double before, double after) {
    pdtTCPausenZeiten.clear();
    if (times != nullptr && count > 0)
        pdtTCPausenZeiten.assign(times, times + count);
    nTCPausenZeiten = int(pdtTCPausenZeiten.size());
    dTCPausenVorSek = before;
    dTCPausenNachSek = after;
}

void TLangzeitEKG::TCPausenCheck() {
    const int n = std::min<int>(nTCPausenZeiten, int(pdtTCPausenZeiten.size()));
    std::vector<double> lo(size_t(std::max(n, 0))), hi(size_t(std::max(n, 0)));
    for (int k = 0; k < n; ++k) {
        // The times become days since the start of the recording. The margins are given in seconds
        // and divided by 86400 to match.
        const double rel = pdtTCPausenZeiten[size_t(k)] - RohHeaderV1.dtBeginn;
        lo[size_t(k)] = rel - dTCPausenVorSek / 86400;
        hi[size_t(k)] = rel + dTCPausenNachSek / 86400;
    }
    const int rate = GetnAbtastRate();
    if (n <= 0 || rate <= 0)
        return;
    for (_TEKGEreignisArt art : {ekgePause1, ekgePause2, ekgePause3}) {
        TEKGEreignisList* l = EreignisListe(art);
        if (l == nullptr)
            continue;
        for (int i = l->Count() - 1; i >= 0; --i) {
            TEKGEreignis* e = l->GetEKGEreignisse(i);
            const TEKGKomplex* b = e ? ekgklHauptKomplexe->Items(e->nStart) : nullptr;
            if (b == nullptr)
                continue;
            // The beat position in the same unit: at 128 samples per second, 460,800 is 3600 s or
            // about 0.0417 days.
            const double t = double(b->nPos) / rate / 86400;
            for (int k = 0; k < n; ++k)
                if (lo[size_t(k)] <= t && t <= hi[size_t(k)]) {
                    // The entry leaves this list by index, then ereignisZerstoeren clears the
                    // others and frees the event. The break is essential: e no longer exists, and
                    // a second matching window would remove another entry.
                    l->Delete(i);
                    ereignisZerstoeren(e);
                    break;
                }
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Gap check

bool TLangzeitEKG::CreatelekgklEPPausen() {
    try {
        // The capacity is a thousand beats per day of recording, so 1.5 days reserve 1500. An end
        // before the begin fails; the negated comparison also catches NaN.
        const double tage = (RohHeaderV1.dtEnde - RohHeaderV1.dtBeginn) * 1000;
        if (!(tage >= 0) || tage > double(INT_MAX))
            return false;
        const int C = int(tage);
        if (!lekgklEPPausen)
            lekgklEPPausen = std::make_unique<std::array<std::unique_ptr<TEKGKomplexList>, 3>>();
        for (auto& l : *lekgklEPPausen)
            if (!l) {
                l = std::make_unique<TEKGKomplexList>();
                l->SetCapacity(C);
                // These lists never free their beats, because ProcesslekgklEPPausen passes them on
                // to the main list or deletes them itself.
                l->bFreeItems = false;
            }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Drops the three lists without their beats. ProcesslekgklEPPausen has to run first if beats were
// collected, or nobody would own them any more.
bool TLangzeitEKG::FreelekgklEPPausen() {
    if (lekgklEPPausen) {
        for (int i = 2; i >= 0; --i)
            (*lekgklEPPausen)[size_t(i)].reset();
        lekgklEPPausen.reset();
    }
    return true;
}

void TLangzeitEKG::ProcesslekgklEPPausen() {
    if (!lekgklEPPausen)
        return;
    TEKGKomplexList alle;
    alle.bFreeItems = false;
    for (auto& l : *lekgklEPPausen)
        if (l)
            for (int i = 0; i < l->Count(); ++i)
                alle.Add(l->GetEKGKomplexe(i));
    // The merge below compares neighbours only, so hits of the same gap and place must stand next
    // to each other.
    alle.Sort(VergleicheKomplexZeitPos);
    bool neu = false;
    for (int i = 0; i < alle.Count();) {
        TEKGKomplex* p = alle.GetEKGKomplexe(i);
        int j = i + 1;
        for (; j < alle.Count(); ++j) {
            TEKGKomplex* q = alle.GetEKGKomplexe(j);
            // nZeitMS holds the number of the gap here, not a time. Distances are measured from
            // the first hit of a group: of 1000, 1008 and 1014 in one gap, 1008 is dropped, while
            // 1014 is 14 samples away and starts a new group.
            if (q->nZeitMS != p->nZeitMS || std::abs(qint64(q->nPos) - p->nPos) > 10)
                break;
            delete q; // the same beat seen by another detector
            // Clears the slot so that the temporary list does not keep a freed pointer.
            alle.Put(j, nullptr);
        }
        p->nTemplate = quint16(p->nTemplate + kGapTemplate);
        ekgklHauptKomplexe->Add(p);
        neu = true;
        i = j;
    }
    for (auto& l : *lekgklEPPausen)
        if (l)
            l->Clear(); // every beat now belongs to the main list or is gone
    if (!neu)
        return;
    // The new beats were appended at the end; the intervals can only be formed once the order by
    // position is restored.
    ekgklHauptKomplexe->Sort(VergleicheKomplexPos);
    for (int i = 1; i < ekgklHauptKomplexe->Count(); ++i) {
        TEKGKomplex* prev = ekgklHauptKomplexe->GetEKGKomplexe(i - 1);
        const TEKGKomplex* cur = ekgklHauptKomplexe->GetEKGKomplexe(i);
        // Only intervals touching an inserted beat are recalculated; the others keep their stored
        // nRR.
        if (prev->nTemplate >= kGapTemplate || cur->nTemplate >= kGapTemplate)
            rrNeu(prev, cur);
    }
}

bool TLangzeitEKG::LueckenPruefen(int nLauf, int nLaeufe, int& nLuecken, bool bNurZaehlen) {
    nEPPauseZaehler = 0;
    LeseBasisWerte({"nEPPauseQRSMinLaenge1000", "nEPPauseQRSVorlauf1000", "nEPPauseQrsOffsetBeginn1000",
                    "nEPPauseQrsOffsetEnde1000"});
    TExtDB* edb = GetedbOwner();
    if (edb == nullptr || !edb->ekgaPlaus1 || !edb->ekgaPlaus2 || !edb->ekgaPlaus3) {
        // Without the plausibility detectors no gap can be searched.
        nLuecken = -1;
        return false;
    }
    // Lists left from an earlier run are dropped, so that only hits of this run are merged at the
    // end.
    FreelekgklEPPausen();
    CreatelekgklEPPausen();
    nQRSCheckKomplexe = 0;
    bool ok = true;
    try {
        const QString t1 = LoadStr(kLZEKGPausenStrAnalysiere);
        const QString t2 = LoadStr(kLZEKGPausenStrLangzeitEKG);
        const int N = ekgklHauptKomplexe->Count();
        // The share of this run in the last ten points of progress: run 1 of 2 gives 5, so the
        // display goes from 90 towards 95.
        const double x = nLaeufe != 0 ? double(nLauf) * 10 / nLaeufe : 0;
        const int step = std::max(N / 10, 1);
        const int rate = GetnAbtastRate();
        for (int i = 0; i < N; ++i) {
            if (i % step == 0)
                DBProgress(t1, t2, QString(), int(double(i) * x / N + 90));
            TEKGKomplex* b = ekgklHauptKomplexe->Items(i);
            if (b == nullptr)
                continue;
            b->bMarkiert = false;
            const TEKGKomplex* c = ekgklHauptKomplexe->Items(i + 1);
            if (c == nullptr || !pausenKlasse(b->cKlasse) || !pausenKlasse(c->cKlasse) || b->nRR <= 0)
                continue;
            const double t = rate <= 0 ? 0 : double(b->nRR) / rate;
            if (t * 1000 >= nEPPauseQRSMinLaenge1000) {
                // Raised before the check, because EPPauseQRSCheck writes this counter into each
                // beat as the gap number.
                ++nEPPauseZaehler;
                // When only counting, the detectors are not run and no beats are added.
                if (!bNurZaehlen)
                    EPPauseQRSCheck(i);
            }
        }
        nLuecken = nEPPauseZaehler;
    } catch (const std::exception& e) {
        showError(messageOf(e));
        nLuecken = -1;
        ok = false;
    }
    // The log must be written before ProcesslekgklEPPausen, which empties the lists. The first
    // column is the index of the detector.
    if (bLZEKGDebug && (nLogLevel & 2) && lekgklEPPausen) {
        QStringList zeilen;
        for (int l = 0; l < 3; ++l) {
            const TEKGKomplexList* liste = (*lekgklEPPausen)[size_t(l)].get();
            if (liste == nullptr)
                continue;
            zeilen.append(QStringLiteral("K, PNr, RPos, RR, S, K, C, T"));
            for (int i = 0; i < liste->Count(); ++i) {
                const TEKGKomplex* k = liste->GetEKGKomplexe(i);
                const QByteArray klasse(1, k->cKlasse);
                zeilen.append(QString::asprintf("%i,%i,%i,%i,%i,%i,%s,%i", l, int(k->nZeitMS), k->nPos,
                                                k->nRR, int(k->byQuelle), int(k->byTyp), klasse.constData(),
                                                int(k->nTemplate)));
                debugOutput(QString::asprintf("K: %i, PNr: %i, RPos: %i, RR: %i, S: %i, K: %i, C: %s, T: %i",
                                              l, int(k->nZeitMS), k->nPos, k->nRR, int(k->byQuelle),
                                              int(k->byTyp), klasse.constData(), int(k->nTemplate)));
            }
        }
        asLogFileName = asLogFileDir + QStringLiteral("/LZEKGDEBUG2_") +
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
        QFile f(asLogFileName);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            QTextStream out(&f);
            for (const QString& z : zeilen)
                out << z << "\r\n";
        }
    }
    // The detectors belong to the database component and outlive this check, and maybe this record.
    plausibilitaetsHandlerLoesen();
    // Also reached after an exception, so beats found up to then are still merged. Merging has to
    // precede the release of the lists.
    ProcesslekgklEPPausen();
    FreelekgklEPPausen();
    return ok;
}

void TLangzeitEKG::plausibilitaetsHandlerLoesen() {
    // The QPointer is null if a detector has been destroyed meanwhile. On the others the callbacks
    // holding this object's pointer are removed.
    for (QPointer<TEKGAnalyse>& d : plausMitHandler_) {
        if (d) {
            d->OnTemplComb = nullptr;
            d->OnTemplShift = nullptr;
        }
        d.clear();
    }
}

// Runs three detectors, one per channel, over the gap after beat i and collects their hits in
// lekgklEPPausen. Exceptions are shown and give false; LueckenPruefen ignores the result and goes
// on with the next gap.
bool TLangzeitEKG::EPPauseQRSCheck(int i) {
    ++nQRSCheckKomplexe;
    const TEKGKomplex* b1 = ekgklHauptKomplexe->Items(i);
    const TEKGKomplex* b2 = ekgklHauptKomplexe->Items(i + 1);
    if (b1 == nullptr || b2 == nullptr)
        return true;
    try {
        TExtDB* edb = GetedbOwner();
        TEKGAnalyse* detektoren[3] = {edb ? edb->ekgaPlaus1.data() : nullptr,
                                      edb ? edb->ekgaPlaus2.data() : nullptr,
                                      edb ? edb->ekgaPlaus3.data() : nullptr};
        if (!detektoren[0] || !detektoren[1] || !detektoren[2] || !lekgklEPPausen)
            return false;
        const double ob = nEPPauseQrsOffsetBeginn1000 * 0.001;
        const double oe = nEPPauseQrsOffsetEnde1000 * 0.001;
        const int R = GetnAbtastRate();
        // Hits count from a, but reading starts earlier at s, so the detectors already run over
        // the known beat. Example at 200 samples per second: R at 10000 with a lead of 1000 gives
        // s = 9800; beat end 10010 with offset 50 gives a = 10020, hence r = 220.
        const qint64 a = qint64(b1->GetnEndAbs() + R * ob);
        const qint64 s = std::max<qint64>(qint64(b1->nPos) - qint64(R * nEPPauseQRSVorlauf1000 * 0.001), 0);
        const qint64 e = std::max<qint64>(qint64(b2->GetnBeginAbs() - R * oe), 0);
        const qint64 L = e - s;
        const qint64 r = a - s;
        // An empty stretch is no failure. The upper limit keeps nLaenge + 100 in signalAbschnitt
        // within int.
        if (L <= 0 || L > INT_MAX - 100)
            return true;
        std::vector<int> werte;
        const int F = signalAbschnitt(s, int(L), werte);
        // Noted before the callbacks are set, so plausibilitaetsHandlerLoesen can find them even
        // if an exception follows.
        for (size_t n = 0; n < 3; ++n)
            plausMitHandler_[n] = detektoren[n];
        for (TEKGAnalyse* d : detektoren) {
            d->OnTemplComb = [this](QObject* o, int DT, int ST, int DC, int SC) {
                EKGAnalyseTemplComb(o, DT, ST, DC, SC);
            };
            d->OnTemplShift = [this](QObject* o, int DT, int ST, int DC, int SC) {
                EKGAnalyseTemplShift(o, DT, ST, DC, SC);
            };
            // Each gap starts with reset detectors, so nothing learned in the previous gap carries
            // over.
            d->ResetBDAC();
        }
        const int k = GetnKanalAnzahl();
        // There are three detectors and lists; further channels are not examined.
        const int kanaele = std::min(k, 3);
        short typ = 0, templ = 0, noise = 0, hf = 0, onset = 0, offset = 0, beg = 0, end = 0, iso = 0;
        for (int j = 0; j < F; ++j)
            for (int c = 0; c < kanaele; ++c) {
                const auto wert = qint16(werte[size_t(j) * size_t(k) + size_t(c)]);
                const short d =
                    detektoren[c]->BDAC(wert, typ, templ, noise, hf, onset, offset, beg, end, iso);
                // A positive result is the delay: the beat lies d frames back. With r = 220, j =
                // 520 and d = 250 it is at frame 270 and kept; frames up to r belong to the known
                // beat and are dropped.
                if (d <= 0 || qint64(j) - d <= r)
                    continue;
                auto* beat = new TEKGKomplex();
                // Back to an absolute position: s = 9800 and frame 270 give 10070.
                beat->nPos = int(s + j - d);
                beat->byTyp = quint8(typ);
                beat->cKlasse = classLetterOfType(typ);
                beat->nTemplate = quint16(templ);
                beat->byQuelle = 4;
                // Remains 0 until ProcesslekgklEPPausen has sorted the beat in and knows its
                // neighbours.
                beat->nRR = 0;
                beat->nEnd = end;
                beat->nBegin = beg;
                beat->nOnset = onset;
                beat->nOffset = offset == 0 ? 9 : offset;
                beat->nIsoLevel = iso;
                beat->nSTLevel = 0;
                beat->bRepraesentant = false;
                // Carries the gap number, by which the hits of the three channels are matched
                // later.
                beat->nZeitMS = quint32(nEPPauseZaehler);
                (*lekgklEPPausen)[size_t(c)]->Add(beat);
            }
        return true;
    } catch (const std::exception& e) {
        showError(messageOf(e));
    } catch (...) {
        showError(QStringLiteral("Unknown Error"));
    }
    return false;
}

// Undoes the gap check: beats from kGapTemplate up are removed and the intervals around them
// closed again.
bool TLangzeitEKG::DeletePausenQRSCheckKomplexe() {
    try {
        // The pacemaker spikes forget the withdrawn beats first, in one pass.
        if (pslPacerSpikes) {
            std::unordered_set<const TEKGKomplex*> weg;
            for (int i = 0; i < ekgklHauptKomplexe->Count(); ++i)
                if (const TEKGKomplex* k = ekgklHauptKomplexe->GetEKGKomplexe(i);
                    k && k->nTemplate >= kGapTemplate)
                    weg.insert(k);
            if (!weg.empty())
                pslPacerSpikes->forgetBeats(weg);
        }
        // Backwards, so that a deletion does not shift the entries still to be visited.
        for (int i = ekgklHauptKomplexe->Count() - 1; i >= 0; --i) {
            TEKGKomplex* cur = ekgklHauptKomplexe->GetEKGKomplexe(i);
            TEKGKomplex* prev = ekgklHauptKomplexe->Items(i - 1);
            if (cur == nullptr || cur->nTemplate < kGapTemplate)
                continue;
            ekgklHauptKomplexe->Delete(i);
            delete cur;
            // After the deletion index i is the former successor. With beats at 1000, 1400, 1900
            // and 2400, the middle two inserted, removing 1900 gives 1400 an interval of 1000;
            // removing 1400 then gives the first beat 1400.
            const TEKGKomplex* next = ekgklHauptKomplexe->Items(i);
            if (prev != nullptr && next != nullptr)
                rrNeu(prev, next);
        }
    } catch (const std::exception& e) {
        showError(messageOf(e));
        return false;
    }
    return true;
}

} // namespace orv
