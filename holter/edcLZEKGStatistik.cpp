// Interval statistics: the recording summarised per interval (hourly and trend) with a total, the
// per-hour event statistics with the longest bigeminy and salvo episodes, the trend corrections of the
// lowest and highest heart rate and the statistics buffers of the record.

#include "holter/edcLZEKG.h"

#include "platform/MessageService.h"
#include "platform/StringTable.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace orv {

namespace {

// Turns the beats and events of a long-term ECG into records on a fixed time grid, where record 0
// is the total and the intervals count from 1. StatistikErzeugen walks the main beats for counts,
// ST level and heart rate, then the event lists, and leaves the total to StatistikGesamtErzeugen.
// StatistikNeu and StatistikTrendNeu keep the outcome in the record, each for its own interval
// length; the trend run may then replace lowest and highest rates, so the interval and edited
// statistics should stand before it. EStatistikNeu works separately, from the all-events list and
// the current beats. A returned count of 0 means there are no statistics.
constexpr int kStrErstelleStatistik = 15301;

// The interval grid of a recording: Z whole intervals of L seconds in nBytes sample bytes, and the
// record count Z + 2 (the total and Z + 1 intervals, the last one partial). 0 for invalid parameters.
int rasterAnzahl(qint64 nBytes, int b, int r, int L, int c) {
    if (r < 1 || L < 1 || c < 1 || b < 1)
        return 0;
    // Dividing as double keeps the product of the four factors out of int overflow. With 2 bytes,
    // 128 samples a second, 3 channels and L = 3600, an hour takes 2764800 bytes; 24.5 hours give
    // z = 24 and a count of 26: the total, 24 whole hours and one partial hour.
    const double z = std::trunc(double(nBytes) / (double(b) * r * L * c));
    // The upper bound keeps the conversion to int and the + 2 within range.
    if (z < 0 || z > 1e8)
        return 0;
    return int(z) + 2;
}

// Start and end of record i of a grid of count records.
template <class R> void rasterZeiten(R* rec, int count, int L, TDateTime beginn, TDateTime ende) {
    rec[0].dtBeginn = beginn;
    rec[0].dtEnde = ende;
    for (int i = 1; i < count; ++i) {
        // Times are in days, hence the division by 86400. An interval ends one second before the
        // next begins: with L = 3600, record 2 runs from second 3600 to second 7199. The last
        // record ends with the recording instead.
        rec[i].dtBeginn = beginn + double(L) * (i - 1) / 86400.0;
        rec[i].dtEnde = i == count - 1 ? ende : beginn + (double(L) * i - 1) / 86400.0;
    }
}

// Length class of a salvo: 3, 4, 5, 6-9, 10 and more beats.
int salvenKlasse(int n) {
    // Lengths below 3 also land in class 0, so a caller must sort them out first, as
    // StatistikErzeugen does with B > 2.
    if (n <= 3)
        return 0;
    if (n <= 5)
        return n - 3;
    return n <= 9 ? 3 : 4;
}

// Length class of a geminy of `base` beats a repetition (6 for bigeminy, 9, 12): the smallest form,
// up to three times it, up to eight times it, more; -1 below the smallest.
int geminusKlasse(int n, int base) {
    // With base 6, a length of 6 gives class 0, 7 to 18 class 1, 19 to 48 class 2 and 49 or more
    // class 3. The -1 must not be used as an array index.
    if (n < base)
        return -1;
    if (n == base)
        return 0;
    if (n <= 3 * base)
        return 1;
    return n <= 8 * base ? 2 : 3;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Interval conversions

int TLangzeitEKG::SampleNr2IntervallIndex(int nSampleNr, int nIntervallLaenge, bool bAbEins) {
    const int r = GetnAbtastRate();
    if (r <= 0 || nIntervallLaenge <= 0)
        return -1;
    // The 64-bit product keeps long intervals from overflowing. At 128 samples a second and 3600
    // seconds an interval holds 460800 samples, so sample 500000 has index 1, or 2 when counting
    // from one. Division truncates toward zero: a slightly negative sample number still falls into
    // the first interval, and a caller that minds must test the position itself.
    const qint64 index = qint64(nSampleNr) / (qint64(nIntervallLaenge) * r);
    return int(index + (bAbEins ? 1 : 0));
}

// Takes nStart as an index into the main beat list and returns that beat's position in samples, or
// -1 when the event, the list or the beat is missing.
int TLangzeitEKG::Ereignis2SampleNr(const TEKGEreignis* e) const {
    if (e == nullptr || !ekgklHauptKomplexe)
        return -1;
    const TEKGKomplex* k = ekgklHauptKomplexe->GetEKGKomplexe(e->nStart);
    return k ? k->nPos : -1;
}

// Counts intervals from 1, so the result fits the record index of the statistics, where 0 is the
// total. An event without a start beat gives -1, never the total.
int TLangzeitEKG::Ereignis2IntervallNr(const TEKGEreignis* e, int nIntervallLaenge) {
    const TEKGKomplex* k =
        e != nullptr && ekgklHauptKomplexe ? ekgklHauptKomplexe->GetEKGKomplexe(e->nStart) : nullptr;
    if (k == nullptr)
        return -1;
    return SampleNr2IntervallIndex(k->nPos, nIntervallLaenge, true);
}

int TLangzeitEKG::ZeitMs2IntervallNr(int nZeitMs, int nIntervallMs) {
    if (nIntervallMs <= 0)
        return -1;
    // An exact multiple opens the next interval: 3600000 ms with an hourly interval gives 2.
    return nZeitMs / nIntervallMs + 1;
}

// ---------------------------------------------------------------------------------------------------
// Interval statistics

int TLangzeitEKG::StatistikErzeugen(std::vector<_TLZEKGStatistik>& pStat, int nIntervallLaenge,
                                    bool bProgress, int nProgressStart, int nProgressEnde) {
    // The old records go first, so an invalid grid leaves an empty vector that matches the
    // returned 0.
    pStat.clear();
    pStat.shrink_to_fit();
    const int r = GetnAbtastRate();
    const int L = nIntervallLaenge;
    const int count = rasterAnzahl(AnalyseHeaderV4.nDatenBytes, GetnBytesProPunkt(), r, L, GetnKanalAnzahl());
    if (count == 0)
        return 0;
    const QString text = LoadStr(kStrErstelleStatistik);
    if (bProgress)
        DBProgress(text, QString(), QString(), nProgressStart);

    // Two zero records follow the counted ones; statistikKopie sizes its copies the same way.
    // Intervals that receive no beat or event simply keep these zeros.
    pStat.assign(size_t(count) + 2, _TLZEKGStatistik{});
    _TLZEKGStatistik* st = pStat.data();
    rasterZeiten(st, count, L, GetdtUntersuchungsBeginn(), GetdtUntersuchungsEnde());
    // Record 0 is shut out here because the total is built from the finished intervals at the end;
    // a hit in it would be wiped then.
    auto gueltig = [count](int iv) { return iv >= 1 && iv < count; };

    // Beat pass.
    try {
        const TEKGKomplexList& haupt = *ekgklHauptKomplexe;
        const int n = haupt.Count();
        // Samples per minute. RR values are in samples, so a rate is rr60 / RR: at 128 samples a
        // second rr60 is 7680, and an RR of 96 gives 80 beats a minute.
        const int rr60 = r * 60;
        const bool fenster = nPlsbMinHF > 0 && nPlsbMaxHF > 0;
        // Rate limits turn round when expressed as RR: the highest rate gives the shortest RR.
        // With rr60 = 7680 and limits of 30 and 200, the window is 38 to 256 samples. Without two
        // positive limits there is no window, which also avoids dividing by zero.
        const int rrUnten = fenster ? rr60 / nPlsbMaxHF : 0;
        const int rrOben = fenster ? rr60 / nPlsbMinHF : 0;

        // The accumulators of the open interval. Of the accepted candidates only the first after sorting
        // is wanted (rate, then start: ties go to the earliest beat), and the extreme RR of each kind.
        struct Kandidat {
            bool da = false;
            int hf = 0;
            int start = 0;
        };
        qint64 stSumme = 0, rrSumme = 0;
        int stAnzahl = 0, rrAnzahl = 0;
        // The longest RR belongs to the candidates for the lowest rate, the shortest RR to those
        // for the highest. The two flags tell whether a value has been set yet, so no start value
        // is needed.
        int rrMaxDerMin = 0, rrMinDerMax = 0;
        bool rrMaxDa = false, rrMinDa = false;
        Kandidat minHF, maxHF;
        // Writes the accumulators into interval t and then resets them. The reset also happens for
        // an index outside the grid, so its beats cannot leak into the next interval.
        auto schliessen = [&](int t) {
            if (gueltig(t)) {
                _TLZEKGStatistik& s = st[t];
                s.nRRMin = rrMinDa ? rrMinDerMax : 0;
                s.nRRMax = rrMaxDa ? rrMaxDerMin : 0;
                s.nSTMittel = stAnzahl > 0 ? int(stSumme / stAnzahl) : 0;
                if (rrAnzahl >= 1) {
                    s.nRRMittel = int(rrSumme / rrAnzahl);
                    // The mean rate comes from the mean RR, not from averaged rates. With rr60 =
                    // 7680, RRs of 64 and 128 average 96 and give 80, whereas averaging the rates
                    // 120 and 60 would give 90.
                    s.nHFMittel = s.nRRMittel != 0 ? rr60 / s.nRRMittel : 0;
                } else {
                    s.nRRMittel = 0;
                    s.nHFMittel = 0;
                }
                s.nHFMin = minHF.da ? minHF.hf : 0;
                s.nHFMax = maxHF.da ? maxHF.hf : 0;
                // Without a mean rate the interval shows no extremes either, even if candidates
                // were accepted.
                if (s.nHFMittel == 0)
                    s.nHFMin = s.nHFMax = 0;
            }
            stSumme = rrSumme = 0;
            stAnzahl = rrAnzahl = 0;
            rrMaxDa = rrMinDa = false;
            minHF = Kandidat{};
            maxHF = Kandidat{};
        };

        int t = 1;
        for (int i = 0; i < n; ++i) {
            TEKGKomplex* b = haupt.Items(i);
            if (b == nullptr)
                continue;
            // Neighbours come from the whole list, not from the interval. A V beat that ends an
            // hour and is followed by another V in the next hour is therefore not counted as
            // single.
            const TEKGKomplex* p = i > 0 ? haupt.Items(i - 1) : nullptr;
            const TEKGKomplex* s = i + 1 < n ? haupt.Items(i + 1) : nullptr;
            const int iv = SampleNr2IntervallIndex(b->nPos, L, true);
            // The interval closes before the current beat is added. On the last beat this loses
            // nothing, since it has no successor and cannot pass the N test below. The beats must
            // be in order of position: returning to an interval already closed would overwrite its
            // values.
            if (iv != t || i == n - 1) {
                schliessen(t);
                t = iv;
            }
            // Only a normal beat followed by a normal beat feeds the ST level and the heart rate,
            // which keeps the beats just before ectopic ones and artefacts out of the means.
            if (b->cKlasse == 'N' && s != nullptr && s->cKlasse == 'N') {
                stSumme += b->nSTLevel;
                ++stAnzahl;
                const int hf = b->nRR > 0 ? rr60 / b->nRR : 0;
                // The mean takes rates strictly between the limits, while the candidate window
                // below is tested on the RR and includes its ends.
                if (hf > nPlsbMinHF && hf < nPlsbMaxHF) {
                    rrSumme += b->nRR;
                    ++rrAnzahl;
                }
                if (fenster && b->nRR >= rrUnten && b->nRR <= rrOben) {
                    // The temporary event lets a candidate pass the same plausibility check as an
                    // event. The rate is read back from it after the check, not from hf.
                    TEKGEreignis kmin(ekgeMinHF, QString(), i, -1, -1, hf, b->nRR, true, false, 0);
                    if (EreignisPlausibel(&kmin)) {
                        if (!minHF.da || kmin.nHF < minHF.hf)
                            minHF = {true, kmin.nHF, i};
                        if (!rrMaxDa || b->nRR > rrMaxDerMin)
                            rrMaxDerMin = b->nRR;
                        rrMaxDa = true;
                    }
                    TEKGEreignis kmax(ekgeMaxHF, QString(), i, -1, -1, hf, b->nRR, true, false, 0);
                    if (EreignisPlausibel(&kmax)) {
                        if (!maxHF.da || kmax.nHF > maxHF.hf)
                            maxHF = {true, kmax.nHF, i};
                        if (!rrMinDa || b->nRR < rrMinDerMax)
                            rrMinDerMax = b->nRR;
                        rrMinDa = true;
                    }
                }
            }
            // Counting the beat is separate from the rate accumulators and goes straight into its
            // own interval. Beats at position 0 or below are left out.
            if (b->nPos > 0 && gueltig(iv)) {
                _TLZEKGStatistik& z = st[iv];
                const bool vorV = p != nullptr && p->cKlasse == 'V';
                const bool nachV = s != nullptr && s->cKlasse == 'V';
                const bool vorS = p != nullptr && p->cKlasse == 'S';
                const bool nachS = s != nullptr && s->cKlasse == 'S';
                switch (b->cKlasse) {
                case 'A':
                    // Artefacts do not enter nSchlaege.
                    ++z.nArtefakte;
                    break;
                case 'N':
                    ++z.nSchlaege;
                    ++z.nSchlaegeN;
                    break;
                case 'U':
                    ++z.nSchlaege;
                    ++z.nSchlaegeU;
                    break;
                case 'V':
                    ++z.nSchlaege;
                    ++z.nSchlaegeV;
                    if (!vorV && !nachV)
                        ++(b->bVorzeitig ? z.nVEinzelVorzeitig : z.nVEinzelNichtVorzeitig);
                    break;
                case 'S':
                    ++z.nSchlaege;
                    ++z.nSchlaegeS;
                    if (!vorS && !nachS)
                        ++z.nSEinzel;
                    break;
                default:
                    // A beat of another class counts only in the sum, so nSchlaege can exceed the
                    // N, U, V and S counts together.
                    ++z.nSchlaege;
                    break;
                }
            }
        }
    } catch (const std::exception& e) {
        // What was counted up to the failure stays in the records, and the event pass still runs.
        showError(messageOf(e));
    }

    // Event pass. The R positions were taken with the special lists; beats added or deleted since may
    // leave an event's beats outside them, and such beats count in no interval.
    try {
        const int nBeats = std::min<int>(int(pnKomplexRPos.size()), ekgklHauptKomplexe->Count());
        auto intervallDes = [&](int beat) {
            return beat >= 0 && beat < nBeats ? SampleNr2IntervallIndex(pnKomplexRPos[size_t(beat)], L, true)
                                              : -1;
        };
        // A missing beat yields a zero character, which matches none of the classes asked for.
        auto klasse = [&](int beat) {
            const TEKGKomplex* k = ekgklHauptKomplexe->GetEKGKomplexe(beat);
            return k ? k->cKlasse : '\0';
        };
        // Adds 1 to the field of every beat start..ende in its own interval (of class c when given).
        auto jeSchlag = [&](int start, int ende, char c, auto... felder) {
            for (int j = std::max(start, 0); j <= ende && j < nBeats; ++j) {
                const int iv = intervallDes(j);
                // Each beat is checked on its own, so an episode across an interval border is
                // shared out: of beats 98 to 103 with the border after 100, three go to each side.
                if (!gueltig(iv) || (c != '\0' && klasse(j) != c))
                    continue;
                ((++(st[iv].*felder)), ...);
            }
        };
        using F = qint32 _TLZEKGStatistik::*;
        const int vTachHF = AnalyseHeaderV4.nVTachHF;
        const int sTachHF = AnalyseHeaderV4.nSTachHF;
        const _TEKGEreignisArt arten[] = {ekgeVSingle,       ekgeSSingle, ekgeVPaar,     ekgeSPaar,
                                          ekgeVRun,          ekgeSRun,    ekgeBigeminus, ekgeTrigeminus,
                                          ekgeQuadrigeminus, ekgePause1,  ekgePause2,    ekgePause3};
        for (const _TEKGEreignisArt art : arten) {
            const TEKGEreignisList* liste = EreignisListe(art);
            for (int k = 0; liste != nullptr && k < liste->Count(); ++k) {
                const TEKGEreignis* e = liste->GetEKGEreignisse(k);
                if (e == nullptr)
                    continue;
                // The episode itself is counted once, in the interval of its start beat; only its
                // beats can spread over later intervals.
                const int o = intervallDes(e->nStart);
                if (!gueltig(o))
                    continue;
                _TLZEKGStatistik& z = st[o];
                // A negative nEnde holds a repetition count instead of an end beat: -5 means five
                // repetitions and no known beat range. Otherwise the range includes both ends, so
                // beats 10 to 14 span 5.
                const bool komprimiert = e->nEnde < 0;
                const int wdh = komprimiert ? -e->nEnde : 0;
                const int spanne = komprimiert ? 0 : e->nEnde - e->nStart + 1;
                switch (art) {
                case ekgeVSingle:
                    ++z.nVEreignisse;
                    ++z.nVGesamt;
                    break;
                case ekgeSSingle:
                    ++z.nSEreignisse;
                    ++z.nSGesamt;
                    break;
                case ekgeVPaar:
                case ekgeSPaar: {
                    const bool v = art == ekgeVPaar;
                    ++(v ? z.nVPaare : z.nSPaare);
                    const F gesamt = v ? &_TLZEKGStatistik::nVGesamt : &_TLZEKGStatistik::nSGesamt;
                    const F inPaar = v ? &_TLZEKGStatistik::nVInPaar : &_TLZEKGStatistik::nSInPaar;
                    // Without a beat range there is nothing to share out, so all beats go to the
                    // interval of the start.
                    if (komprimiert) {
                        z.*gesamt += wdh;
                        z.*inPaar += wdh;
                    } else {
                        jeSchlag(e->nStart, e->nEnde, '\0', gesamt, inPaar);
                    }
                    break;
                }
                case ekgeVRun:
                case ekgeSRun: {
                    const bool v = art == ekgeVRun;
                    const F salven = v ? &_TLZEKGStatistik::nVSalven : &_TLZEKGStatistik::nSSalven;
                    const F gesamt = v ? &_TLZEKGStatistik::nVGesamt : &_TLZEKGStatistik::nSGesamt;
                    const F inSalve = v ? &_TLZEKGStatistik::nVInSalve : &_TLZEKGStatistik::nSInSalve;
                    const int B = komprimiert ? wdh : spanne;
                    if (komprimiert) {
                        ++(z.*salven);
                        z.*gesamt += B;
                        z.*inSalve += B;
                    } else if (B > 2) {
                        // With a beat range, fewer than three beats do not make a salvo and add
                        // nothing to the run counts.
                        ++(z.*salven);
                        jeSchlag(e->nStart, e->nEnde, '\0', gesamt, inSalve);
                    }
                    if (B > 2) {
                        // The rate decides which set of length classes gets the run: at or above
                        // the limit it goes to the tachycardia classes, below it to the salvo
                        // classes, never to both.
                        const bool tach = e->nHF >= (v ? vTachHF : sTachHF);
                        qint32* klassen = v ? (tach ? z.nVTachLaenge : z.nVSalveLaenge)
                                            : (tach ? z.nSTachLaenge : z.nSSalveLaenge);
                        ++klassen[salvenKlasse(B)];
                    }
                    break;
                }
                case ekgeBigeminus:
                case ekgeTrigeminus:
                case ekgeQuadrigeminus: {
                    const int form = art == ekgeBigeminus ? 2 : art == ekgeTrigeminus ? 3 : 4;
                    // A repetition of the pattern has `form` beats, one of them a V. A bigeminy
                    // with nEnde = -4 gives B = 8, which with base 6 is length class 1, and adds 4
                    // to the V counts further down.
                    const int B = komprimiert ? form * wdh : spanne;
                    const F inGem = art == ekgeBigeminus    ? &_TLZEKGStatistik::nVInBigeminus
                                    : art == ekgeTrigeminus ? &_TLZEKGStatistik::nVInTrigeminus
                                                            : &_TLZEKGStatistik::nVInQuadrigeminus;
                    qint32* klassen = z.nBigeminusLaenge;
                    if (art == ekgeBigeminus) {
                        ++z.nBigeminus;
                    } else if (art == ekgeTrigeminus) {
                        ++z.nTrigeminus;
                        z.nTrigeminusSchlaege += B;
                        klassen = z.nTrigeminusLaenge;
                    } else {
                        ++z.nQuadrigeminus;
                        z.nQuadrigeminusSchlaege += B;
                        klassen = z.nQuadrigeminusLaenge;
                    }
                    // The smallest form is three repetitions, hence the base 3 * form. Shorter
                    // episodes are counted above but get no length class.
                    if (const int kl = geminusKlasse(B, 3 * form); kl >= 0)
                        ++klassen[kl];
                    if (komprimiert) {
                        z.nVGesamt += wdh;
                        z.*inGem += wdh;
                    } else {
                        // Only the V beats of the range count here; the normal beats between them
                        // are passed over.
                        jeSchlag(e->nStart, e->nEnde, 'V', &_TLZEKGStatistik::nVGesamt, inGem);
                    }
                    break;
                }
                case ekgePause1:
                case ekgePause2:
                case ekgePause3:
                    // The index relies on the three pause kinds having consecutive enum values in
                    // this order.
                    ++z.nPausen[art - ekgePause1];
                    break;
                default:
                    break;
                }
            }
        }

        // Atrial-fibrillation time of the outside analysis: suspected and confirmed episodes (confirming
        // one moves it from the one list to the other, so it counts once).
        if (GetbHES() && r > 0) {
            for (const _TEKGEreignisArt art :
                 {ekgeVerdachtVorhofFlimmernFlattern, ekgeVorhofFlimmernFlattern}) {
                const TEKGEreignisList* liste = EreignisListe(art);
                for (int k = 0; liste != nullptr && k < liste->Count(); ++k) {
                    const TEKGEreignis* e = liste->GetEKGEreignisse(k);
                    if (e == nullptr)
                        continue;
                    // For these events nStart is used as a sample number, not as a beat index, and
                    // nAnzahl as a duration in milliseconds. The position therefore goes to the
                    // interval conversion without looking up a beat.
                    const qint64 start = std::abs(qint64(e->nStart));
                    const int dauer = std::abs(e->nAnzahl);
                    // The position is capped before the cast because the conversion takes an int.
                    const int o = SampleNr2IntervallIndex(int(std::min<qint64>(start, INT_MAX)), L, true);
                    if (!gueltig(o))
                        continue;
                    st[o].nVHFDauerMS += dauer;
                    const TDateTime ende =
                        RohHeaderV1.dtBeginn + double(start) / r / 86400.0 + double(dauer) / 86400000.0;
                    // Time beyond the interval's end moves to the next one. With hourly intervals,
                    // 20 minutes starting at 0:50:00 end at 1:10:00; the first interval ends at
                    // 0:59:59, so about 601000 ms move on and 599000 ms stay. In the last interval
                    // the excess is dropped.
                    if (ende > st[o].dtEnde) {
                        const qint32 ueber = qint32(std::trunc((ende - st[o].dtEnde) * 86400000.0));
                        st[o].nVHFDauerMS -= ueber;
                        if (o < count - 1)
                            st[o + 1].nVHFDauerMS += ueber;
                    }
                }
            }
        }
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }

    if (bProgress)
        DBProgress(text, QString(), QString(), int(std::trunc(nProgressEnde * 0.9)));
    // This must come after both passes, since record 0 is summed from the intervals they filled.
    StatistikGesamtErzeugen(st, count - 1);
    if (bProgress)
        DBProgress(text, QString(), QString(), nProgressEnde);
    return count;
}

int TLangzeitEKG::StatistikGesamtErzeugen(_TLZEKGStatistik* pStat, int nLetzter) {
    if (pStat == nullptr)
        return 0;
    _TLZEKGStatistik& g = pStat[0];
    const TDateTime beginn = g.dtBeginn;
    const TDateTime ende = g.dtEnde;
    // Everything but the two times is reset, so the total can be rebuilt without doubling its
    // counts.
    g = _TLZEKGStatistik{};
    g.dtBeginn = beginn;
    g.dtEnde = ende;
    g.nHFMin = 999999;
    g.nRRMin = 999999;
    g.nHFMax = 0;
    g.nRRMax = 0;
    qint64 hfSumme = 0, rrSumme = 0;
    int k = 0;
    auto feld = [](_TLZEKGStatistik& s, int offset) {
        return reinterpret_cast<qint32*>(reinterpret_cast<char*>(&s) + offset);
    };
    for (int i = 1; i <= nLetzter; ++i) {
        _TLZEKGStatistik& s = pStat[i];
        if (s.nHFMin < g.nHFMin)
            g.nHFMin = s.nHFMin;
        if (s.nRRMin < g.nRRMin)
            g.nRRMin = s.nRRMin;
        if (s.nHFMax > g.nHFMax)
            g.nHFMax = s.nHFMax;
        if (s.nRRMax > g.nRRMax)
            g.nRRMax = s.nRRMax;
        // Each interval with a rate weighs the same, however many beats it holds: means of 60 and
        // 80 give 70. Intervals without a rate do not pull the mean down.
        if (s.nHFMittel > 0) {
            hfSumme += s.nHFMittel;
            rrSumme += s.nRRMittel;
            ++k;
        }
        // The counters are summed by byte offset as 32-bit fields, from 48 up to 300 and from 320
        // up to 416. This ties the loops to the layout of _TLZEKGStatistik: moving, inserting or
        // resizing a field changes the totals without any compile error. The mean ST level is left
        // out because a sum of means has no use.
        for (int off = 48; off < 300; off += 4)
            if (off != offsetof(_TLZEKGStatistik, nSTMittel))
                *feld(g, off) += *feld(s, off);
        for (int off = 320; off < 416; off += 4)
            *feld(g, off) += *feld(s, off);
    }
    // Rate and RR are averaged separately, so the total's mean rate need not equal the rate worked
    // out from its mean RR.
    g.nHFMittel = k > 0 ? int(hfSumme / k) : 0;
    g.nRRMittel = k > 0 ? int(rrSumme / k) : 0;
    return nLetzter;
}

// ---------------------------------------------------------------------------------------------------
// Corrections from the trend

bool TLangzeitEKG::StatistikHFMinMaxAusStatistikTrend(int nArt) {
    // 2 selects the edited statistics, any other value the interval statistics.
    std::vector<_TLZEKGStatistik>& ziel = nArt == 2 ? pStatistikEdit : pStatistik;
    // After a load the edited statistics may hold fewer records than the interval statistics: each
    // target is walked by its own count.
    const int zielAnzahl = nArt == 2 ? nStatistikEdit : nStatistik;
    // Taking the smaller of count and vector size keeps the walk inside the records even if the
    // two disagree.
    const int anzahl = std::min<int>(zielAnzahl, int(ziel.size()));
    if (anzahl < 1)
        return false;
    const int trendAnzahl = std::min<int>(nStatistikTrend, int(pStatistikTrend.size()));
    // Number of trend intervals in one target interval: 3600 s over 60 s gives 60, so record 2
    // covers trend records 61 to 120. The trend's own total in record 0 is never read.
    const int a = nStatistikTrendIntervall < 1 ? 1 : nStatistikIntervall / nStatistikTrendIntervall;
    _TLZEKGStatistik& g = ziel[0];
    g.nHFMin = 999;
    g.nHFMax = 0;
    for (int i = 1; i < anzahl; ++i) {
        int lo = 999, hi = 0;
        TDateTime dtLo = 0, dtHi = 0;
        for (qint64 j = qint64(a) * (i - 1) + 1; j <= qint64(a) * i && j < trendAnzahl; ++j) {
            const _TLZEKGStatistik& tr = pStatistikTrend[size_t(j)];
            if (tr.nHFMittel <= 0)
                continue;
            // The extremes are those of the trend means, so a single short or long RR counts only
            // through its mean. With equal means the earliest trend interval supplies the time.
            if (tr.nHFMittel < lo) {
                lo = tr.nHFMittel;
                dtLo = tr.dtBeginn;
            }
            if (tr.nHFMittel > hi) {
                hi = tr.nHFMittel;
                dtHi = tr.dtBeginn;
            }
        }
        _TLZEKGStatistik& s = ziel[size_t(i)];
        s.nHFMin = lo;
        s.dtHFMin = dtLo;
        s.nHFMax = hi;
        s.dtHFMax = dtHi;
        // The total takes the values before the clearing below; otherwise the zeros of an interval
        // without a rate would become the lowest rate of the recording.
        if (lo < g.nHFMin)
            g.nHFMin = lo;
        if (hi > g.nHFMax)
            g.nHFMax = hi;
        if (s.nHFMittel == 0)
            s.nHFMin = s.nHFMax = 0;
    }
    if (g.nHFMittel == 0)
        g.nHFMin = g.nHFMax = 0;
    return false;
}

// Rebuilds the events for lowest and highest rate from the trend, one candidate per trend interval
// with a rate. Returns false only when an exception was caught.
bool TLangzeitEKG::EKGEMinMaxHFAusTrend() {
    try {
        const TEKGEreignisArten arten = TEKGEreignisArten::fromBytes(
            reinterpret_cast<const char*>(AnalyseHeaderV4.ereignisArten), TEKGEreignisArten::kBytes);
        TEKGEreignisList* minListe = EreignisListe(ekgeMinHF);
        TEKGEreignisList* maxListe = EreignisListe(ekgeMaxHF);
        TEKGEreignisList* alle = EreignisListe(ekgeAlle);
        if (alle == nullptr)
            return true; // nobody would own the events
        // Only the kinds selected in the analysis header are emptied and refilled; the list of
        // another kind keeps its events.
        if (arten.Contains(ekgeMaxHF))
            EreignisListeLoeschen(maxListe);
        if (arten.Contains(ekgeMinHF))
            EreignisListeLoeschen(minListe);
        const int trendAnzahl = std::min<int>(nStatistikTrend, int(pStatistikTrend.size()));
        for (int i = 1; i < trendAnzahl; ++i) {
            const _TLZEKGStatistik& tr = pStatistikTrend[size_t(i)];
            if (tr.nHFMittel <= 0)
                continue;
            // The event needs a beat to refer to, so one is looked up at the start of the trend
            // interval. Intervals for which none is found yield no event.
            const int index = ekgklHauptKomplexe->FindeKomplexAnPos(DateTime2RPos(tr.dtBeginn), 0, 1);
            const TEKGKomplex* k = ekgklHauptKomplexe->GetEKGKomplexe(index);
            if (k == nullptr)
                continue;
            for (auto [art, liste] : {std::pair{ekgeMinHF, minListe}, std::pair{ekgeMaxHF, maxListe}}) {
                if (!arten.Contains(art) || liste == nullptr)
                    continue;
                // Each list gets an event object of its own. The rate is the trend mean and the RR
                // that of the beat found, so the two need not match.
                liste->AddEKGEreignis(
                    new TEKGEreignis(art, QString(), index, -1, -1, tr.nHFMittel, k->nRR, true, false, 0));
            }
        }
        // Events already in the all-events list (of a kind not rebuilt here) are not added again.
        {
            std::unordered_set<const TEKGEreignis*> schonDa;
            schonDa.reserve(size_t(alle->Count()));
            for (int j = 0; j < alle->Count(); ++j)
                schonDa.insert(alle->GetEKGEreignisse(j));
            for (TEKGEreignisList* liste : {minListe, maxListe}) {
                for (int j = 0; liste != nullptr && j < liste->Count(); ++j) {
                    TEKGEreignis* e = liste->GetEKGEreignisse(j);
                    if (e == nullptr)
                        continue;
                    // Only the first event of each list is marked for printing, so the order of
                    // the list decides which one it is. EKGEMinMaxHF2StatEditGesamt later looks
                    // for this mark.
                    e->bDrucken = j == 0;
                    // The set compares pointers; insert reports true only for an event not seen
                    // before, which keeps each one in the all-events list once.
                    if (schonDa.insert(e).second)
                        alle->AddEKGEreignis(e);
                }
            }
        }
        return true;
    } catch (const std::exception& e) {
        showError(messageOf(e));
        return false;
    }
}

bool TLangzeitEKG::EKGEMinMaxHF2StatEditGesamt() {
    // Carries the rates of the printed extreme events into the edited total. StatistikEditNeu
    // replaces the edited records, so this has to run again after it.
    if (pStatistikEdit.empty())
        return false;
    auto erstesGedrucktes = [this](_TEKGEreignisArt art) -> const TEKGEreignis* {
        const TEKGEreignisList* l = EreignisListe(art);
        for (int i = 0; l != nullptr && i < l->Count(); ++i)
            if (const TEKGEreignis* e = l->GetEKGEreignisse(i); e != nullptr && e->bDrucken)
                return e;
        return nullptr;
    };
    // Without a printed event of the kind, the value already in the total stays.
    if (const TEKGEreignis* e = erstesGedrucktes(ekgeMinHF))
        pStatistikEdit[0].nHFMin = e->nHF;
    if (const TEKGEreignis* e = erstesGedrucktes(ekgeMaxHF))
        pStatistikEdit[0].nHFMax = e->nHF;
    return false;
}

// ---------------------------------------------------------------------------------------------------
// Event statistics

int TLangzeitEKG::EStatistikNeu(std::vector<_TTCEStatistik>& pEStat, std::vector<_TTCSVStatistikExt>& pSVExt,
                                int nIntervallLaenge) {
    const int r = GetnAbtastRate();
    const int L = nIntervallLaenge;
    const int b = GetnBytesProPunkt();
    const int c = GetnKanalAnzahl();
    // The buffers are sized by the data bytes, but only the records covered by the analysed bytes
    // are filled and counted. The vectors can therefore be longer than the returned count.
    const int groesse = rasterAnzahl(AnalyseHeaderV4.nDatenBytes, b, r, L, c);
    int count = rasterAnzahl(AnalyseHeaderV4.nAnalyseBytes, b, r, L, c);
    if (groesse == 0 || count == 0)
        return 0;
    count = std::min(count, groesse);
    pEStat.assign(size_t(groesse) + 2, _TTCEStatistik{});
    pSVExt.assign(size_t(groesse) + 2, _TTCSVStatistikExt{});
    try {
        _TTCEStatistik* es = pEStat.data();
        _TTCSVStatistikExt* sv = pSVExt.data();
        rasterZeiten(es, count, L, GetdtUntersuchungsBeginn(), GetdtUntersuchungsEnde());
        for (int i = 0; i < count; ++i) {
            sv[i].dtBeginn = es[i].dtBeginn;
            sv[i].dtEnde = es[i].dtEnde;
        }
        const TEKGKomplexList& haupt = *ekgklHauptKomplexe;
        const TEKGEreignisList* alle = EreignisListe(ekgeAlle);
        for (int k = 0; alle != nullptr && k < alle->Count(); ++k) {
            const TEKGEreignis* e = alle->GetEKGEreignisse(k);
            if (e == nullptr)
                continue;
            const TEKGKomplex* sk = haupt.GetEKGKomplexe(e->nStart);
            if (sk == nullptr)
                continue; // no beat, no interval
            // The position comes from the current beat list, not from the saved R positions that
            // StatistikErzeugen uses for its events.
            const int D = SampleNr2IntervallIndex(sk->nPos, L, true);
            if (D <= 0 || D >= count)
                continue;
            // An end beat exists only for a real range. For a repetition count F stays -1, and the
            // longest-episode duration below becomes 0.
            const TEKGKomplex* ek =
                e->nEnde >= 1 && e->nEnde >= e->nStart ? haupt.GetEKGKomplexe(e->nEnde) : nullptr;
            const int F = ek ? ek->nPos : -1;
            _TTCEStatistik& z = es[D];
            switch (e->eaTyp) {
            case ekgeTachykardie:
            case ekgeBradykardie:
            case ekgeSPaar:
            case ekgeSRun:
            case ekgeVPaar:
            case ekgeVRun:
            case ekgeBigeminus:
            case ekgeTrigeminus:
            case ekgeQuadrigeminus:
                ++z.nEreignisse;
                // Episodes bring their own beat count, pauses add no beats and single beats add
                // one.
                z.nEreignisSchlaege += e->nAnzahl;
                break;
            case ekgePause1:
            case ekgePause2:
            case ekgePause3:
                ++z.nEreignisse;
                break;
            case ekgeSSingle:
            case ekgeVSingle:
                ++z.nEreignisse;
                ++z.nEreignisSchlaege;
                break;
            default:
                break;
            }
            if (e->eaTyp != ekgeSRun && e->eaTyp != ekgeVRun && e->eaTyp != ekgeBigeminus)
                continue;
            const char cl = e->eaTyp == ekgeSRun ? 'S' : 'V';
            // Length is counted in ectopic beats: S for an S run, V for a V run or a bigeminy. A
            // bigeminy over beats 20 to 25 with V at every second beat has G = 3. A negative nEnde
            // gives the count directly.
            int G = 0;
            if (e->nEnde < 0) {
                G = -e->nEnde;
            } else {
                for (int j = std::max(e->nStart, 0); j <= e->nEnde && j < haupt.Count(); ++j)
                    if (const TEKGKomplex* x = haupt.GetEKGKomplexe(j); x != nullptr && x->cKlasse == cl)
                        ++G;
            }
            _TTCSVStatistikExt& x = sv[D];
            // The pointers select the fields of the episode kind, so that counting and the search
            // for the longest episode are written once.
            qint32 *anzahl, *summe, *maxi;
            double *zeit, *dauer;
            if (e->eaTyp == ekgeSRun) {
                anzahl = &x.nSSalven, summe = &x.nSInSalve, maxi = &x.nSInSalveMax;
                zeit = &x.dtSSalveMax, dauer = &x.dSSalveMaxDauer;
            } else if (e->eaTyp == ekgeVRun) {
                anzahl = &x.nVSalven, summe = &x.nVInSalve, maxi = &x.nVInSalveMax;
                zeit = &x.dtVSalveMax, dauer = &x.dVSalveMaxDauer;
            } else {
                anzahl = &x.nBigeminus, summe = &x.nVInBigeminus, maxi = &x.nVInBigeminusMax;
                zeit = &x.dtBigeminusMax, dauer = &x.dBigeminusMaxDauer;
            }
            ++*anzahl;
            *summe += G;
            // Among equally long episodes the one met first stays. The duration runs from the
            // first to the last R position: samples 12800 to 13440 at 128 samples a second give 5
            // seconds.
            if (G > *maxi) {
                *maxi = G;
                *zeit = r > 0 ? RohHeaderV1.dtBeginn + double(sk->nPos) / r / 86400.0 : RohHeaderV1.dtBeginn;
                *dauer = F < 1 || r <= 0 ? 0.0 : double(F - sk->nPos) / r;
            }
        }
        // Totals.
        _TTCSVStatistikExt& g = sv[0];
        for (int i = 1; i < count; ++i) {
            es[0].nEreignisse += es[i].nEreignisse;
            es[0].nEreignisSchlaege += es[i].nEreignisSchlaege;
            const _TTCSVStatistikExt& x = sv[i];
            g.nVInBigeminus += x.nVInBigeminus;
            g.nVInSalve += x.nVInSalve;
            g.nSInSalve += x.nSInSalve;
            // Time and duration move together with the maximum, so that all three describe the
            // same episode. On a tie the earlier interval stays.
            if (x.nVInBigeminusMax > g.nVInBigeminusMax) {
                g.nVInBigeminusMax = x.nVInBigeminusMax;
                g.dtBigeminusMax = x.dtBigeminusMax;
                g.dBigeminusMaxDauer = x.dBigeminusMaxDauer;
            }
            if (x.nVInSalveMax > g.nVInSalveMax) {
                g.nVInSalveMax = x.nVInSalveMax;
                g.dtVSalveMax = x.dtVSalveMax;
                g.dVSalveMaxDauer = x.dVSalveMaxDauer;
            }
            if (x.nSInSalveMax > g.nSInSalveMax) {
                g.nSInSalveMax = x.nSInSalveMax;
                g.dtSSalveMax = x.dtSSalveMax;
                g.dSSalveMaxDauer = x.dSSalveMaxDauer;
            }
        }
        return count;
    } catch (const std::exception&) {
        // The caller learns of a failure from the 0 and the empty event statistics; no message is
        // shown here, unlike in StatistikErzeugen.
        pEStat.clear();
        pEStat.shrink_to_fit();
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------------
// The record's statistics buffers

int TLangzeitEKG::StatistikNeu(int nIntervall, bool bProgress, int nProgressEnde, int nProgressStart) {
    // The progress arguments change places: this method takes the end before the start,
    // StatistikErzeugen the start before the end.
    nStatistik = StatistikErzeugen(pStatistik, nIntervall, bProgress, nProgressStart, nProgressEnde);
    // The interval length is taken over only on success; after a failure the old length stays
    // beside a count of 0.
    if (nStatistik > 0)
        nStatistikIntervall = nIntervall;
    return nStatistik;
}

int TLangzeitEKG::StatistikTrendNeu(int nIntervall, bool bProgress, int nProgressEnde, int nProgressStart) {
    nStatistikTrend =
        StatistikErzeugen(pStatistikTrend, nIntervall, bProgress, nProgressStart, nProgressEnde);
    if (nStatistikTrend > 0)
        nStatistikTrendIntervall = nIntervall;
    // The corrections read the trend records and both interval lengths, so they come after these
    // are set. They change the interval and edited statistics in place: rebuilding either of those
    // drops the corrected values until the trend is run again.
    if (bStatGesamtHFMinMaxAusTrend) {
        StatistikHFMinMaxAusStatistikTrend(1);
        StatistikHFMinMaxAusStatistikTrend(2);
    }
    if (bEKGEMinMaxHFAusTrend)
        EKGEMinMaxHFAusTrend();
    return nStatistikTrend;
}

namespace {
// A copy of the interval statistics: count, interval and the records with their two zero records.
int statistikKopie(const std::vector<_TLZEKGStatistik>& von, int nVon, int nVonIntervall,
                   std::vector<_TLZEKGStatistik>& nach, qint32& nNach, qint32& nNachIntervall) {
    // The target is emptied first, so a source without enough records leaves an empty copy with
    // count and interval 0.
    nach.clear();
    nNach = 0;
    nNachIntervall = 0;
    if (nVon <= 0 || von.size() < size_t(nVon))
        return 0;
    nach.assign(size_t(nVon) + 2, _TLZEKGStatistik{});
    // The source's two extra records are copied when present; if it is shorter, the zeros assigned
    // above remain.
    std::copy_n(von.begin(), std::min(von.size(), size_t(nVon) + 2), nach.begin());
    nNach = nVon;
    nNachIntervall = nVonIntervall;
    return nNach;
}
} // namespace

int TLangzeitEKG::StatistikEditNeu() {
    // Replaces the edited statistics with a fresh copy, which discards changes made to them,
    // including corrections from the trend that were made only there.
    return statistikKopie(pStatistik, nStatistik, nStatistikIntervall, pStatistikEdit, nStatistikEdit,
                          nStatistikEditIntervall);
}

int TLangzeitEKG::StatistikOrgSaveNeu() {
    // The records are copied by value, so later changes to the interval statistics do not reach
    // this copy.
    return statistikKopie(pStatistik, nStatistik, nStatistikIntervall, pStatistikOrg, nStatistikOrg,
                          nStatistikOrgIntervall);
}

int TLangzeitEKG::EStatistikAktuellNeu() {
    // Event statistics are hourly, whatever interval length the other statistics use.
    nEStatistikAktuell = EStatistikNeu(pEStatistikAktuell, pSVStatistikExt, 3600);
    if (nEStatistikAktuell > 0)
        nEStatistikIntervall = 3600;
    return nEStatistikAktuell;
}

int TLangzeitEKG::EStatistikOrgSaveNeu() {
    // Recomputes from the current events and beats instead of copying, and fills the same
    // pSVStatistikExt as EStatistikAktuellNeu. The episode records are therefore those of
    // whichever call ran last.
    nEStatistikOrg = EStatistikNeu(pEStatistikOrg, pSVStatistikExt, 3600);
    if (nEStatistikOrg > 0)
        nEStatistikIntervall = 3600;
    return nEStatistikOrg;
}

} // namespace orv
