// Rhythm events: turns the classes of the main beat list into the recording's events (extreme
// intervals and rates, couplets and salvos, bigeminy, trigeminy, quadrigeminy, single premature beats,
// bradycardia and tachycardia episodes) and sorts every beat into its special-complex and template list.

#include "holter/edcLZEKG.h"

#include "platform/MessageService.h"
#include "platform/StringTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace orv {

namespace {

constexpr int kLZEKGEreignisseStrErmittleEreignisse = 15318;
constexpr int kStrTemplates = 15322;
constexpr int kLZEKGEreignisseStrAIVR = 15448;
// Must be at least as long as the longest pattern passed to endetMit, which is the quadrigeminy
// one with 12 letters.
constexpr int kHistorie = 20;

// The class letters of the beats processed so far, at most the last 20.
class KlassenHistorie {
public:
    // When the buffer is full the oldest letter is shifted out, so the 21st letter pushes out the
    // first and the newest is always last.
    void anhaengen(char c) {
        if (n_ == kHistorie) {
            std::memmove(z_, z_ + 1, kHistorie - 1);
            --n_;
        }
        z_[n_++] = c;
    }
    int laenge() const { return n_; }
    // Compares by length because z_ has no terminating zero. A pattern longer than the history so
    // far gives false, which keeps the first beats of a recording from matching.
    bool endetMit(const char* muster) const {
        const int m = int(std::strlen(muster));
        return m <= n_ && std::memcmp(z_ + n_ - m, muster, size_t(m)) == 0;
    }

private:
    char z_[kHistorie] = {};
    int n_ = 0;
};

// A run of ventricular or supraventricular beats: open from its start, ended when end >= 0.
struct Salve {
    bool offen = false;
    int start = 0;
    // Index of the last beat belonging to the run, itself included; -1 while the run goes on.
    int ende = -1;
    // Does nothing without an open run, so the beat loop can call it on any beat that breaks a
    // run.
    void beenden(int i) {
        if (offen)
            ende = i;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------------
// Drivers

bool TLangzeitEKG::SonderKomplexEreignisListenErzeugen(bool bKeineSVorz) {
    // Bit 0 of nSVESClearMode asks for two passes: the first finds the S runs, EPSTach works on
    // them, and the second builds the lists anew from the beats as they then stand.
    const bool c1 = (nSVESClearMode & 1) != 0;
    bool r = SKELEVorz(bKeineSVorz);
    // The call stands left of && so that the pass runs even when the step before it failed; the
    // result still reports the failure.
    r = SKELEE(bKeineSVorz, false, c1, 0) && r;
    if (c1) {
        // Has to come before the resets, because it reads the S run list that ResetEreignisListen
        // throws away.
        RematchSRuns();
        ResetSonderKomplexListen();
        ResetEreignisListen();
        r = SKELEE(bKeineSVorz, false, true, 50) && r;
    }
    return r;
}

// Like the driver above, but steered by bit 1, and the first pass makes events only. The second
// pass runs with bNurEreignisse false because ResetSonderKomplexListen has just emptied the lists
// that sonderKomplexEinordnen must fill again.
bool TLangzeitEKG::EreignisListenErzeugen() {
    const bool c2 = (nSVESClearMode & 2) != 0;
    bool r = SKELEE(true, true, c2, 0);
    if (c2) {
        RematchSRuns();
        ResetSonderKomplexListen();
        ResetEreignisListen();
        r = SKELEE(true, false, true, 50) && r;
    }
    return r;
}

// Runs both passes whatever nSVESClearMode says. The last argument places them on the progress
// bar: the first starts from 0, the second from 50.
bool TLangzeitEKG::SonderKomplexOhneVzEreignisListenErzeugen() {
    bool r = SKELEE(true, false, true, 0);
    RematchSRuns();
    ResetSonderKomplexListen();
    ResetEreignisListen();
    r = SKELEE(true, false, true, 50) && r;
    return r;
}

// Hands the S runs found by the last pass to EPSTach one by one. Without an S run list it returns
// false, which the drivers above ignore.
bool TLangzeitEKG::RematchSRuns() {
    TEKGEreignisList* salven = EreignisListe(ekgeSRun);
    if (salven == nullptr)
        return false;
    for (int i = 0; i < salven->Count(); ++i)
        EPSTach(salven->GetEKGEreignisse(i));
    return true;
}

bool TLangzeitEKG::PMSpikes2EreignisListe() {
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Heart rate of a beat range

int TLangzeitEKG::GetEreignisHF(int nStart, int nEnde, int nStartOffset, int nEndeOffset) {
    // Averages the rate over neighbouring beat pairs from nStart + nStartOffset - 1 up to nEnde +
    // nEndeOffset. For beats 10 to 12, offsets 0 and 0 use the intervals stored at beats 9, 10 and
    // 11; a start offset of 1 leaves out the one at 9.
    if (!ekgklHauptKomplexe)
        return 0;
    const int r = GetnAbtastRate();
    // The 64-bit sums cannot overflow, and the limits are clamped to the list: the start to 0, the
    // end to the last beat, which can only be the second of a pair.
    const qint64 von = std::max<qint64>(qint64(nStart) + nStartOffset - 1, 0);
    const qint64 bis = std::min<qint64>(qint64(nEnde) + nEndeOffset, ekgklHauptKomplexe->Count() - 1);
    qint64 rrSumme = 0;
    double hfSumme = 0;
    int paare = 0;
    for (qint64 k = von; k < bis; ++k) {
        const TEKGKomplex* a = ekgklHauptKomplexe->Items(int(k));
        const TEKGKomplex* b = ekgklHauptKomplexe->Items(int(k + 1));
        // A pair with an 'A' on either side does not count, and an nRR of 0 or less would spoil
        // the division below.
        if (a == nullptr || b == nullptr || a->cKlasse == 'A' || b->cKlasse == 'A' || a->nRR <= 0)
            continue;
        rrSumme += a->nRR;
        hfSumme += Runde(double(r) * 60 / a->nRR, 0);
        ++paare;
    }
    // No usable pair gives 0, which callers store as the rate; it also guards both divisions by
    // paare.
    if (paare == 0)
        return 0;
    // The two means differ for uneven beats. At a sampling rate of 200 with nRR 100 and 200, the
    // mean interval of 150 gives 80, while the mean of the single rates 120 and 60 gives 90.
    if (bEreignisHFMeanRR) {
        const double mittel = double(rrSumme) / paare;
        return mittel > 0 ? int(std::trunc(Runde(std::trunc(double(r) * 60) / mittel, 0))) : 0;
    }
    return hfSumme > 0 ? int(std::trunc(Runde(hfSumme / paare, 0))) : 0;
}

// ---------------------------------------------------------------------------------------------------
// Special complexes

void TLangzeitEKG::sonderKomplexEinordnen(TEKGKomplex* k) {
    // Files the beat twice: in the list of its class and, if the class has a template row, in the
    // list for its nTemplate. A zeile of -1 means no row, as for 'A' and 'P'; other unknown
    // classes are not filed at all.
    TEKGKomplexList* sonder = nullptr;
    int zeile = -1;
    switch (k->cKlasse) {
    case 'A':
        sonder = ekgklSonderA.get();
        break;
    case 'N':
        sonder = ekgklSonderN.get();
        zeile = katN;
        break;
    case 'S':
        sonder = ekgklSonderS.get();
        zeile = katS;
        break;
    case 'U':
        sonder = ekgklSonderU.get();
        zeile = katU;
        break;
    case 'V':
        sonder = ekgklSonderV.get();
        zeile = katV;
        break;
    case 'P':
        sonder = ekgklSonderP.get(); // no template row
        break;
    default:
        return;
    }
    if (sonder != nullptr)
        sonder->Add(k);
    // A template number beyond the row would address the next row's lists.
    if (zeile < 0 || !ekgkllTemplates || k->nTemplate >= TEKGKomplexListList::kSpalten)
        return;
    if (TEKGKomplexList* t = ekgkllTemplates->GetEKGKomplexListen(zeile, k->nTemplate)) {
        t->Add(k);
        // The representative is kept as an index into this list, so it has to be set right after
        // Add, while the beat is the last entry. With several flagged beats the last one wins.
        if (k->bRepraesentant)
            t->SetnRepraesentant(t->Count() - 1);
    }
}

// Refills the per-beat arrays and the class and template lists without making events. It only
// appends to the lists, so they have to be empty beforehand or beats would appear twice.
bool TLangzeitEKG::SonderKomplexListenAuffuellen() {
    const int count = ekgklHauptKomplexe ? ekgklHauptKomplexe->Count() : 0;
    // The 100 spare zeros mean the arrays are not empty even for a recording without beats.
    pnKomplexRPos.assign(size_t(count) + 100, 0);
    pnKomplexWert.assign(size_t(count) + 100, 0);
    const QString text = LoadStr(kStrTemplates);
    // At least 1, since i % schritt below would otherwise divide by zero for fewer than ten beats.
    const int schritt = std::max(count / 10, 1);
    for (int i = 0; i < count; ++i) {
        if (i % schritt == 0)
            DBProgress(text, QString(), QString(), int(std::trunc(double(i) * 75 / count)));
        TEKGKomplex* k = ekgklHauptKomplexe->Items(i);
        if (k == nullptr)
            continue;
        pnKomplexRPos[size_t(i)] = k->nPos;
        // The sign carries the class: a negative interval belongs to an 'A' beat.
        pnKomplexWert[size_t(i)] = k->cKlasse == 'A' ? -k->nRR : k->nRR;
        sonderKomplexEinordnen(k);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// The event pass

bool TLangzeitEKG::ereignisAblegen(TEKGEreignis* e, bool alle) {
    // Takes over the event in any case, so the caller must not delete it, and after false it is
    // already destroyed. With alle false the event has no owner yet; step 9 of SKELEE passes it to
    // the all-events list.
    TEKGEreignisList* art = EreignisListe(e->eaTyp);
    TEKGEreignisList* alleListe = EreignisListe(ekgeAlle);
    // The all-events list owns every event; without it (or the kind's list) nobody would free it.
    if (art == nullptr || alleListe == nullptr) {
        delete e;
        return false;
    }
    art->AddEKGEreignis(e); // a capped list may drop (and destroy) it here
    // Callers pass true only for kinds whose list has no cap. In a capped list the event could
    // already be destroyed at this point, and the all-events list would receive a dangling
    // pointer.
    if (alle)
        alleListe->AddEKGEreignis(e);
    return true;
}

// Makes one full event pass: pauses, beat loop, single beats, episodes, sorting, then the
// all-events list. The first parameter is unused. bZweiterLauf is passed on to the pause search
// and selects the progress scale; nFortschrittBasis is where that scale starts. An exception ends
// the pass with false and leaves the lists as far as they were filled.
bool TLangzeitEKG::SKELEE(bool, bool bNurEreignisse, bool bZweiterLauf, int nFortschrittBasis) {
    // phase and index serve only the message in the catch block: phase is 0 before the beat loop
    // and 1 from there on, index is the beat last worked on.
    int phase = 0;
    int index = 0;
    try {
        // 1. Pauses.
        RefreshEPParameter();
        nQRSCheckKomplexe = 0;
        PausenErmitteln(bZweiterLauf, nFortschrittBasis);

        // 2. The per-beat arrays.
        TEKGKomplexList& haupt = *ekgklHauptKomplexe;
        const int count = haupt.Count();
        pnKomplexRPos.assign(size_t(count) + 100, 0);
        pnKomplexWert.assign(size_t(count) + 100, 0);

        // The event kinds wanted for this recording; below, a kind missing from the set is not
        // created, though its beats may still be marked.
        const TEKGEreignisArten arten = TEKGEreignisArten::fromBytes(
            reinterpret_cast<const char*>(AnalyseHeaderV4.ereignisArten), TEKGEreignisArten::kBytes);
        const QString text = LoadStr(kLZEKGEreignisseStrErmittleEreignisse);
        const int rate = GetnAbtastRate();
        const int vTachHF = AnalyseHeaderV4.nVTachHF;
        const int sTachHF = AnalyseHeaderV4.nSTachHF;
        auto pos = [&](int i) {
            const TEKGKomplex* k = haupt.Items(i);
            return k ? k->nPos : 0;
        };
        // A missing beat counts as not usable, so the pattern tests below fail on it instead of
        // starting an event there.
        auto unmarkiert = [&](int i) {
            const TEKGKomplex* k = haupt.Items(i);
            return k != nullptr && !k->bMarkiert;
        };
        // Shorthand for a new event without text. An end or duration of -1 means that the value
        // does not apply to this kind.
        auto neu = [](_TEKGEreignisArt art, int s, int e, int n, int hf, int dauer) {
            return new TEKGEreignis(art, QString(), s, e, n, hf, dauer, true, false, 0);
        };

        // 3. The beat loop.
        phase = 1;
        KlassenHistorie historie;
        Salve vSalve, sSalve;
        // The latest event of each pattern, kept so that a continuing pattern lengthens it instead
        // of making a new one. The pointers do not own anything; they stay valid because these
        // three kinds have uncapped lists.
        TEKGEreignis* letzte[3] = {nullptr, nullptr, nullptr}; // bigeminy, trigeminy, quadrigeminy
        const int schritt = std::max(count / 10, 1);
        for (int i = 0; i < count; ++i) {
            index = i;
            if (i % schritt == 0) {
                // The loop moves the bar from 25 to 70 in a single pass, and from base + 12.5 to
                // base + 35 in a pass of two.
                const double p = bZweiterLauf ? nFortschrittBasis + 12.5 + double(i) * 22.5 / count
                                              : 25 + double(i) * 45 / count;
                DBProgress(text, QString(), QString(), int(p));
            }
            TEKGKomplex* k = haupt.Items(i);
            if (k == nullptr)
                continue;
            // Clearing the mark while walking does not undo marks set in this pass, because the
            // ranges given to EreignisMarkerSetzen end at beat i or earlier.
            k->bMarkiert = false;
            // For the last beat this asks for an index past the end; step 3.4 checks for null.
            const TEKGKomplex* naechster = haupt.Items(i + 1);

            pnKomplexRPos[size_t(i)] = k->nPos;
            pnKomplexWert[size_t(i)] = k->cKlasse == 'A' ? -k->nRR : k->nRR;

            // 'A', 'N' and 'U' end both kinds of run, 'S' ends a V run and 'V' an S run. The run's
            // last beat is the one before, hence i - 1. Other classes neither end a run nor enter
            // the history.
            switch (k->cKlasse) {
            case 'A':
            case 'N':
            case 'U':
                vSalve.beenden(i - 1);
                sSalve.beenden(i - 1);
                break;
            case 'S':
                vSalve.beenden(i - 1);
                break;
            case 'V':
                sSalve.beenden(i - 1);
                break;
            default:
                break;
            }
            switch (k->cKlasse) {
            case 'A':
            case 'N':
            case 'S':
            case 'U':
            case 'V':
                if (!bNurEreignisse)
                    sonderKomplexEinordnen(k);
                historie.anhaengen(k->cKlasse);
                break;
            default:
                break;
            }

            // 3.4 Extreme intervals and rates.
            if (k->cKlasse != 'A' && naechster != nullptr && naechster->cKlasse != 'A' && k->nRR > 0) {
                // Integer division cuts off the fraction: at a sampling rate of 200, an nRR of 130
                // gives 92. Rates of nPlsbMaxHF or more are treated as implausible and give no
                // extreme value.
                const int hf = rate * 60 / k->nRR;
                if (hf < nPlsbMaxHF) {
                    for (_TEKGEreignisArt art : {ekgeMinRR, ekgeMaxRR})
                        if (arten.Contains(art))
                            ereignisAblegen(neu(art, i, -1, -1, hf, k->nRR), false);
                    // The interval extremes accept any pair without 'A', while the rate extremes
                    // need two normal beats and must also pass EreignisPlausibel. A rejected event
                    // is in no list yet, so it is deleted on the spot.
                    if (k->cKlasse == 'N' && naechster->cKlasse == 'N')
                        for (_TEKGEreignisArt art : {ekgeMaxHF, ekgeMinHF}) {
                            if (!arten.Contains(art))
                                continue;
                            TEKGEreignis* e = neu(art, i, -1, -1, hf, k->nRR);
                            if (EreignisPlausibel(e))
                                ereignisAblegen(e, false);
                            else
                                delete e;
                        }
                }
            }

            // 3.5 / 3.6 Ended runs.
            auto salveAuswerten = [&](Salve& salve, bool ventrikulaer) {
                // Works only on a run that beenden has closed, which is on the beat that broke it.
                if (!salve.offen || salve.ende < 0)
                    return;
                const int s = salve.start, e = salve.ende;
                const int n = e - s + 1;
                // The start offset of 1 leaves out the interval leading into a V run, while an S
                // run includes it: for beats 10 to 12 the V rate uses the intervals at 10 and 11,
                // the S rate also the one at 9.
                const int hf = ventrikulaer ? GetEreignisHF(s, e, 1, 0) : GetEreignisHF(s, e, 0, 0);
                const _TEKGEreignisArt hfMax = ventrikulaer ? ekgeVTachHFMax : ekgeSTachHFMax;
                const _TEKGEreignisArt lMax = ventrikulaer ? ekgeVTachLMax : ekgeSTachLMax;
                const _TEKGEreignisArt lauf = ventrikulaer ? ekgeVRun : ekgeSRun;
                const _TEKGEreignisArt paar = ventrikulaer ? ekgeVPaar : ekgeSPaar;
                const int grenze = ventrikulaer ? vTachHF : sTachHF;
                const bool aivr = ventrikulaer && bLZEKGAIVR;
                if (n >= 3) {
                    const int d = pos(e) - pos(s);
                    // With bLZEKGAIVR set, the V length list takes the slow runs instead of the
                    // fast ones. Given a limit of 100, a run at 80 goes there with the AIVR text
                    // and a run at 130 only into the rate list; without the flag it is the run at
                    // 130 that enters both.
                    if (hf >= grenze) {
                        if (arten.Contains(hfMax))
                            ereignisAblegen(neu(hfMax, s, e, n, hf, d), false);
                        if (!aivr && arten.Contains(lMax))
                            ereignisAblegen(neu(lMax, s, e, n, hf, d), false);
                    } else if (aivr && arten.Contains(lMax)) {
                        TEKGEreignis* ev = neu(lMax, s, e, n, hf, d);
                        ev->asText = LoadStr(kLZEKGEreignisseStrAIVR);
                        ereignisAblegen(ev, false);
                    }
                    if (arten.Contains(lauf))
                        ereignisAblegen(neu(lauf, s, e, n, hf, d), true);
                    // Marks the beats even if no event kind was wanted, so that step 4 does not
                    // report them as single premature beats and no V run or pattern starts on
                    // them.
                    EreignisMarkerSetzen(s, e);
                } else if (n == 2) {
                    if (arten.Contains(paar))
                        ereignisAblegen(neu(paar, s, e, 2, hf, -1), true);
                    EreignisMarkerSetzen(s, e);
                }
                // Closing the run here lets a new one open in the same iteration, as the start
                // tests come after this evaluation.
                salve.offen = false;
                salve.ende = -1;
            };
            salveAuswerten(vSalve, true);
            salveAuswerten(sSalve, false);

            // 3.7 Run starts.
            if (!vSalve.offen && historie.laenge() >= 2 && historie.endetMit("VV") && unmarkiert(i - 1)) {
                // A run opens on its second beat, so the start lies one back: V beats at 10 and 11
                // open it at i = 11 with start 10. Further V beats change nothing until another
                // class ends it.
                vSalve.offen = true;
                vSalve.start = i - 1;
                vSalve.ende = -1;
            }
            if (!sSalve.offen && historie.endetMit("SS")) {
                sSalve.offen = true;
                sSalve.start = i - 1;
                sSalve.ende = -1;
            }

            // 3.8 Group patterns.
            auto verlaengern = [&](TEKGEreignis* e, bool dauer) {
                // Moves the end of an event already stored to beat i. Count and rate are worked
                // out again over the whole span, not just for the added beats.
                e->nEnde = i;
                e->nAnzahl = e->nEnde - e->nStart + 1;
                e->nHF = GetEreignisHF(e->nStart, e->nEnde, 0, 0);
                // Only bigeminy passes dauer as true; the other two patterns keep their duration
                // of -1.
                if (dauer && haupt.Items(e->nStart) != nullptr && haupt.Items(e->nEnde) != nullptr)
                    e->nDauer = pos(e->nEnde) - pos(e->nStart);
            };
            auto anlegen = [&](int slot, _TEKGEreignisArt art, int s, int n, int dauer) {
                TEKGEreignis* e = neu(art, s, i, n, GetEreignisHF(s, i, 0, 0), dauer);
                // After a failed store the event is already deleted, so the slot has to be cleared
                // or the next match would write to freed memory.
                letzte[slot] = ereignisAblegen(e, true) ? e : nullptr;
                EreignisMarkerSetzen(s, i);
            };
            if (arten.Contains(ekgeBigeminus) && historie.endetMit("NVNVNV") &&
                haupt.Items(i - 5) != nullptr) {
                // Each further NV pair moves the end by two. A bigeminy found on beats 10 to 15
                // matches again at 17, where nEnde is i - 2, and then covers 8 beats.
                if (letzte[0] != nullptr && letzte[0]->nEnde == i - 2) {
                    verlaengern(letzte[0], true);
                    EreignisMarkerSetzen(i - 1, i);
                } else if (unmarkiert(i - 5) && unmarkiert(i - 4)) {
                    const int dauer = haupt.Items(i) != nullptr ? pos(i) - pos(i - 5) : 0;
                    anlegen(0, ekgeBigeminus, i - 5, 6, dauer);
                }
            }
            if (arten.Contains(ekgeTrigeminus) && historie.endetMit("NNVNNVNNV") && unmarkiert(i)) {
                // The period is three beats here: a match over beats 0 to 8 is followed by one at
                // 11, which extends the event. A new one needs its first beat, i - 8, unmarked, so
                // it does not begin inside another event.
                if (letzte[1] != nullptr && letzte[1]->nEnde == i - 3) {
                    verlaengern(letzte[1], false);
                    EreignisMarkerSetzen(i - 2, i);
                } else if (unmarkiert(i - 8))
                    anlegen(1, ekgeTrigeminus, i - 8, 9, -1);
            }
            if (arten.Contains(ekgeQuadrigeminus) && historie.endetMit("NNNVNNNVNNNV") && unmarkiert(i)) {
                // With a period of four, the previous end must be i - 4; a new event covers the 12
                // beats from i - 11 to i.
                if (letzte[2] != nullptr && letzte[2]->nEnde == i - 4) {
                    verlaengern(letzte[2], false);
                    EreignisMarkerSetzen(i - 3, i);
                } else
                    anlegen(2, ekgeQuadrigeminus, i - 11, 12, -1);
            }
        }
        // Past the loop, so an error message showing the beat count means that one of the later
        // steps failed.
        index = count;

        // 4. Single premature beats.
        if (arten.Contains(ekgeVSingle) || arten.Contains(ekgeSSingle)) {
            // The class lists hold beats, but events need their positions; the map spares a search
            // through the whole beat list for each premature beat.
            std::unordered_map<const TEKGKomplex*, int> indexVon;
            indexVon.reserve(size_t(count));
            for (int i = 0; i < count; ++i)
                if (const TEKGKomplex* k = haupt.Items(i))
                    indexVon.emplace(k, i);
            auto einzelne = [&](_TEKGEreignisArt art, const TEKGKomplexList* sonder) {
                if (!arten.Contains(art) || sonder == nullptr)
                    return;
                for (int j = 0; j < sonder->Count(); ++j) {
                    const TEKGKomplex* b = sonder->Items(j);
                    // Marked beats already belong to a couplet, run or pattern. This works only
                    // after the beat loop has set the marks, and on class lists filled by then.
                    if (b == nullptr || b->bMarkiert)
                        continue;
                    const auto it = indexVon.find(b);
                    const int k = it == indexVon.end() ? -1 : it->second;
                    // Leaves out beats not found (-1) and the first beat, which has no interval
                    // before it: for a single beat GetEreignisHF uses just the one stored at k -
                    // 1.
                    if (k > 0)
                        ereignisAblegen(neu(art, k, k, 1, GetEreignisHF(k, k, 0, 0), -1), true);
                }
            };
            einzelne(ekgeVSingle, ekgklSonderV.get());
            einzelne(ekgeSSingle, ekgklSonderS.get());
        }

        // 5. / 6. Bradycardia and tachycardia episodes.
        auto episoden = [&](_TEKGEreignisArt art, int m, int z, auto eintritt, auto fortsetzung, bool tachy) {
            // Finds stretches of slow or fast beats. eintritt decides on the beats that open an
            // episode, fortsetzung on those that keep it going; m is the number of entry beats in
            // a row, z the number of misfits in a row an episode survives.
            if (m < 1)
                m = 1;
            enum { leer, kandidat, episode } zustand = leer;
            int zaehler = 0, luecke = 0, startI = 0, startP = 0, endeI = 0, endeP = 0;
            const int schrittE = std::max((count - m - 1) / 10, 1);
            // Begins at 1 because the interval judged for beat kk is the one stored at the beat
            // before it.
            for (int kk = 1; kk < count - m - 1; ++kk) {
                if (count - m > 0 && kk % schrittE == 0) {
                    double p;
                    if (!bZweiterLauf)
                        p = tachy ? 88 + double(kk) * 12 / (count - m) : 88 + (kk * 12 / (count - m));
                    else
                        p = tachy ? nFortschrittBasis + 44 + double(kk) * 6 / count
                                  : nFortschrittBasis + 44 + (kk * 6 / (count - m));
                    DBProgress(text, QString(), QString(), int(p));
                }
                const TEKGKomplex* vor = haupt.Items(kk - 1);
                const TEKGKomplex* b = haupt.Items(kk);
                // A missing beat becomes interval 0 and class 0. The conditions passed in accept
                // only 'N' or 'U', so b is not null wherever they hold and b->nPos can be read.
                const int rr = vor ? vor->nRR : 0;
                const char c = b ? b->cKlasse : '\0';
                switch (zustand) {
                case leer:
                    if (eintritt(rr, c)) {
                        zustand = kandidat;
                        startI = kk;
                        startP = b->nPos;
                        zaehler = 1;
                    }
                    break;
                case kandidat:
                    if (eintritt(rr, c)) {
                        // The count is tested from the second beat on, so even with m = 1 an
                        // episode has two entry beats at least.
                        if (++zaehler >= m) {
                            zustand = episode;
                            endeI = kk;
                            endeP = b->nPos;
                            luecke = 0;
                        }
                    } else {
                        // One misfit discards the candidate; gaps are tolerated only once the
                        // episode is established.
                        zustand = leer;
                        zaehler = 0;
                    }
                    break;
                case episode:
                    if (fortsetzung(rr, c)) {
                        endeI = kk;
                        endeP = b->nPos;
                        luecke = 0;
                    } else if (++luecke > z) {
                        // The event ends at the last fitting beat, without the misfits after it.
                        // With z = 2, a start at 10, a last fit at 20 and misfits at 21 to 23, it
                        // is stored at 23 as 10 to 20 with 11 beats. Gaps bridged inside the
                        // episode do count.
                        ereignisAblegen(neu(art, startI, endeI, endeI - startI + 1,
                                            GetEreignisHF(startI, endeI, 0, 0), endeP - startP),
                                        true);
                        zustand = leer;
                        zaehler = 0;
                        luecke = 0;
                    }
                    break;
                }
            }
        };
        // Writes the default back into the header, whether or not the kind is wanted, and keeps
        // the limits below from dividing by zero.
        if (AnalyseHeaderV4.nBradykardieHF < 1)
            AnalyseHeaderV4.nBradykardieHF = 45;
        if (nBradyHFInt < 0)
            nBradyHFInt = 0;
        if (arten.Contains(ekgeBradykardie)) {
            const int hf = AnalyseHeaderV4.nBradykardieHF;
            // Rates become interval limits in samples. At a sampling rate of 200, 45 per minute
            // gives 266 for entry; with nBradyHFInt = 5 the continuation limit is 12000 / 50 =
            // 240. The looser second limit keeps an episode from breaking up when the rate wavers
            // around the first.
            const int ein = int(std::trunc(double(rate) * 60 / hf));
            const int weiter = int(std::trunc(double(rate) * 60 / (double(hf) + nBradyHFInt)));
            episoden(
                ekgeBradykardie, AnalyseHeaderV4.nBradykardieSchlaege, nBradyZwischenSchlaege,
                [ein](int rr, char c) { return rr > ein && c == 'N'; },
                [weiter](int rr, char c) { return rr > weiter && (c == 'N' || c == 'U'); }, false);
        }
        if (AnalyseHeaderV4.nTachykardieHF < 1)
            AnalyseHeaderV4.nTachykardieHF = 120;
        if (nTachHFInt < 0)
            nTachHFInt = 0;
        if (arten.Contains(ekgeTachykardie)) {
            const int hf = AnalyseHeaderV4.nTachykardieHF;
            // Mirror image of bradycardia, where shorter intervals fit: at a sampling rate of 200,
            // a rate of 120 gives an entry limit of 100, and with nTachHFInt = 20 beats continue
            // the episode below 120.
            const int ein = int(std::trunc(double(rate) * 60 / hf));
            // The continuation limit needs a positive difference; else the entry limit holds.
            const int differenz = hf - nTachHFInt;
            const int weiter = differenz > 0 ? int(std::trunc(double(rate) * 60 / differenz)) : ein;
            episoden(
                ekgeTachykardie, AnalyseHeaderV4.nTachykardieSchlaege, nTachZwischenSchlaege,
                [ein](int rr, char c) { return rr < ein && c == 'N'; },
                [weiter](int rr, char c) { return rr < weiter && (c == 'N' || c == 'U'); }, true);
        }

        // 7. Pauses near the given times.
        if (bTCPausenCheck)
            TCPausenCheck();

        // 8. Comparators.
        auto sortiere = [this](_TEKGEreignisArt art, TEKGEreignisVergleich v) {
            // Also stores the comparator in the list, replacing the one it was created with.
            if (TEKGEreignisList* l = EreignisListe(art)) {
                l->fnVergleich = v;
                l->Sort(v);
            }
        };
        for (auto art : {ekgePause1, ekgePause2, ekgePause3, ekgeSTachLMax, ekgeVTachLMax})
            sortiere(art, VergleicheEreignisDauerAb);
        for (auto art : {ekgeSTachHFMax, ekgeVTachHFMax, ekgeTachykardie})
            sortiere(art, VergleicheEreignisHFAbStart);
        sortiere(ekgeBradykardie, VergleicheEreignisHFAufStart);

        // 9. The all-events list.
        if (TEKGEreignisList* alle = EreignisListe(ekgeAlle)) {
            alle->fnVergleich = VergleicheEreignisBetragStart;
            // A pass run again on lists not reset finds its events there already: the all-events list
            // owns each event once.
            std::unordered_set<const TEKGEreignis*> schonDa;
            schonDa.reserve(size_t(alle->Count()));
            for (int j = 0; j < alle->Count(); ++j)
                schonDa.insert(alle->GetEKGEreignisse(j));
            // These eight kinds were stored with alle false. Only now have the capped lists
            // dropped what they do not keep, so just the surviving events get their owner here.
            // Adding them earlier would have meant taking the dropped ones out again.
            for (auto art : {ekgeMinRR, ekgeMaxRR, ekgeMinHF, ekgeMaxHF, ekgeSTachLMax, ekgeSTachHFMax,
                             ekgeVTachLMax, ekgeVTachHFMax})
                if (TEKGEreignisList* l = EreignisListe(art))
                    for (int j = 0; j < l->Count(); ++j)
                        if (TEKGEreignis* e = l->GetEKGEreignisse(j);
                            e != nullptr && schonDa.insert(e).second)
                            alle->AddEKGEreignis(e);
        }

        // 10. Patient and pacemaker events.
        if (arten.Contains(ekgePatEvent))
            PatEvents2EreignisListe();
        if (arten.Contains(ekgeSchrittmacher))
            PMSpikes2EreignisListe();
        // 11. The event statistics as first saved.
        if (bLZEKGEStatOrgSave)
            EStatistikOrgSaveNeu();
        return true;
    } catch (const std::exception& e) {
        // The first box shows the beat index as its text and the phase as its title, the second
        // the message of the exception.
        showMessage(QString::number(index), QString::number(phase), MB_OK | MB_TASKMODAL);
        showMessage(messageOf(e), QString(), MB_OK | MB_TASKMODAL);
        return false;
    }
}

} // namespace orv
