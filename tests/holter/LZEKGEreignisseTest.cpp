// Rhythm events from class sequences: couplets, salvos (with the rate limit and AIVR), group patterns,
// single premature beats, extreme intervals, bradycardia and tachycardia episodes, the second pass of
// the drivers, the special-complex lists and the heart rate of a beat range. No database: beats are
// written into the record's main list by hand, 200 samples a second.
#include "holter/edcLZEKG.h"
#include "platform/MessageService.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace orv::test::lzekgereignissetest {
namespace {

// The fixture switches on a range of event kinds and sets round limits, so expected rates can be
// worked out by hand: 200 samples a second are 12000 a minute, and the rate of an interval is
// 12000 divided by its length. Tests change single limits on the record before they run a pass.
class LZEKGEreignisse : public ::testing::Test {
protected:
    void SetUp() override {
        u_ = std::make_unique<TLangzeitEKG>(QStringLiteral("P"), nullptr, nullptr, false);
        // The numbers agree with one another: 200 * 3600 * 6 is one hour at 200 samples a second
        // with 3 * 2 = 6 units each, and the end time lies 1/24 of a day after the start.
        u_->SetzeHeaderSonderDatenAufnPar(QStringLiteral("Rek"), 0, 200 * 3600 * 6, 45000.5,
                                          45000.5 + 1.0 / 24, 3, 2, 200, 0.0048828125, nullptr, 0, nullptr, 0,
                                          false, 0, -1);
        // The loop runs over the numeric values of the kinds, so it depends on their order in the
        // enumeration: a kind numbered outside these two ends is not switched on here.
        TEKGEreignisArten arten;
        for (int k = ekgeMinRR; k <= ekgeQuadrigeminus; ++k)
            arten << _TEKGEreignisArt(k);
        setArten(arten);
        auto& h = u_->AnalyseHeaderV4;
        h.nVTachHF = 120;
        h.nSTachHF = 120;
        h.nTachykardieHF = 120;
        h.nBradykardieHF = 45;
        h.nTachykardieSchlaege = 3;
        h.nBradykardieSchlaege = 3;
        h.dPause1Dauer = 2;
        h.dPause2Dauer = 2.5;
        h.dPause3Dauer = 3;
        u_->nPlsbMaxHF = 250;
        u_->nPlsbMinHF = 20;
        u_->nTachZwischenSchlaege = 0;
        u_->nBradyZwischenSchlaege = 0;
        u_->nTachHFInt = 10;
        u_->nBradyHFInt = 5;
        u_->nSVESSalvLimit = 100;
        u_->nSVESClearMode = 0;
        u_->bLZEKGAIVR = false;
        u_->bEreignisHFMeanRR = false;
        u_->nMaxEreignisse = 30;
        u_->ErzeugeEreignisListe();
    }
    // The header keeps the chosen kinds as raw bytes of the set. The copy replaces the whole
    // choice, so a test that passes two kinds switches the others off.
    void setArten(const TEKGEreignisArten& arten) {
        std::memcpy(u_->AnalyseHeaderV4.ereignisArten, arten.bytes().data(), TEKGEreignisArten::kBytes);
    }
    // Beats of the given classes; nRR of beat i (the interval to the next) 200 unless given.
    void beats(const char* klassen, const std::map<int, int>& rr = {}) {
        // Everything left by an earlier sequence is cleared, which lets one test call this several
        // times. The main list is emptied last, after the lists that are filled from its beats.
        u_->ResetEreignisListen();
        u_->ResetSonderKomplexListen();
        u_->ResetHauptKomplexListe();
        const int n = int(strlen(klassen));
        int pos = 1000;
        for (int i = 0; i < n; ++i) {
            auto* k = new TEKGKomplex();
            k->nPos = pos;
            k->cKlasse = klassen[i];
            // Every class but V gets type 1, S beats included. A test that looks at the type after
            // a reclassification has to bear that in mind.
            k->byTyp = klassen[i] == 'V' ? 5 : 1;
            const auto it = rr.find(i);
            // The last beat has no successor, so its interval is 0 even if the map names it. A
            // sequence of n letters thus yields n - 1 usable intervals.
            k->nRR = i + 1 < n ? (it != rr.end() ? it->second : 200) : 0;
            pos += k->nRR;
            u_->ekgklHauptKomplexe->Add(k);
        }
    }
    // The events of a kind as "start..end n hf dauer", in list order.
    std::string ereignisse(_TEKGEreignisArt art) const {
        QStringList out;
        TEKGEreignisList* l = u_->EreignisListe(art);
        // A kind without a list gives an empty string, the same result as an empty list. Fields an
        // event does not use show up as -1, as in "1..2 2 60 -1" for a couplet without a duration.
        for (int i = 0; l && i < l->Count(); ++i) {
            const TEKGEreignis* e = l->GetEKGEreignisse(i);
            out << QStringLiteral("%1..%2 %3 %4 %5")
                       .arg(e->nStart)
                       .arg(e->nEnde)
                       .arg(e->nAnzahl)
                       .arg(e->nHF)
                       .arg(e->nDauer);
        }
        return out.join(QStringLiteral("; ")).toStdString();
    }
    int anzahl(_TEKGEreignisArt art) const { return u_->EreignisListe(art)->Count(); }
    // An event missing from the all-events list would have no owner and leak, so the tests ask
    // this for the kinds they fill. Membership is by address, and an empty list counts as
    // complete.
    bool inAlle(_TEKGEreignisArt art) const {
        TEKGEreignisList* l = u_->EreignisListe(art);
        TEKGEreignisList* alle = u_->EreignisListe(ekgeAlle);
        for (int i = 0; i < l->Count(); ++i)
            if (alle->IndexOf(l->GetEKGEreignisse(i)) < 0)
                return false;
        return true;
    }
    QString klassen() const {
        QString s;
        for (int i = 0; i < u_->ekgklHauptKomplexe->Count(); ++i)
            s += QLatin1Char(u_->ekgklHauptKomplexe->GetEKGKomplexe(i)->cKlasse);
        return s;
    }

    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    std::unique_ptr<TLangzeitEKG> u_;
};

// Each case is one class string run through a single pass. The rate and duration of a salvo come
// from the intervals between its own beats: in NNVVVNN with 150, 100 and 100 samples from beat 1
// on, the run 2..4 lasts 100 + 100 = 200 at 120 a minute, and the 150 leading into it is left out.
// A rate equal to the limit already counts as reaching it.
TEST_F(LZEKGEreignisse, RunsAndGroupPatternsFromClassSequences) {
    struct Fall {
        const char* name;
        const char* klassen;
        std::map<int, int> rr;
        int vTachHF;
        bool aivr;
        std::map<_TEKGEreignisArt, const char*> erwartet; // kinds not named must stay empty
    };
    // At 200 samples a beat the rate is 60/min; 100 samples give 120/min.
    const Fall faelle[] = {
        {"N V V N: one couplet", "NVVNNN", {}, 120, false, {{ekgeVPaar, "1..2 2 60 -1"}}},
        {"N V V V N below the limit: a salvo only", "NVVVNN", {}, 120, false, {{ekgeVRun, "1..3 3 60 400"}}},
        {"N V V V N at the limit: fastest and longest too",
         "NVVVNN",
         {},
         60,
         false,
         {{ekgeVRun, "1..3 3 60 400"}, {ekgeVTachHFMax, "1..3 3 60 400"}, {ekgeVTachLMax, "1..3 3 60 400"}}},
        {"the run's rate counts the intervals inside it only",
         "NNVVVNN",
         {{1, 150}, {2, 100}, {3, 100}},
         120,
         false,
         {{ekgeVRun, "2..4 3 120 200"},
          {ekgeVTachHFMax, "2..4 3 120 200"},
          {ekgeVTachLMax, "2..4 3 120 200"}}},
        {"AIVR: a slow salvo is listed as the longest, never as the fastest",
         "NVVVNN",
         {},
         120,
         true,
         {{ekgeVRun, "1..3 3 60 400"}, {ekgeVTachLMax, "1..3 3 60 400"}}},
        {"AIVR: a fast salvo is only the fastest",
         "NVVVNN",
         {},
         60,
         true,
         {{ekgeVRun, "1..3 3 60 400"}, {ekgeVTachHFMax, "1..3 3 60 400"}}},
        {"V P V opens the run at the P beat (the first V stays single)",
         "NVPVNN",
         {},
         120,
         false,
         {{ekgeVPaar, "2..3 2 60 -1"}, {ekgeVSingle, "1..1 1 60 -1"}}},
        {"a run open at the last beat makes no run: its beats count single",
         "NNNVVV",
         {},
         120,
         false,
         {{ekgeVSingle, "3..3 1 60 -1; 4..4 1 60 -1; 5..5 1 60 -1"}}},
        {"S S makes a supraventricular couplet, S S S a salvo",
         "NSSNNSSSNN",
         {},
         60,
         false,
         {{ekgeSPaar, "1..2 2 60 -1"},
          {ekgeSRun, "5..7 3 60 400"},
          {ekgeSTachHFMax, "5..7 3 60 400"},
          {ekgeSTachLMax, "5..7 3 60 400"}}},
        {"bigeminy", "NVNVNVNN", {}, 120, false, {{ekgeBigeminus, "0..5 6 60 1000"}}},
        {"bigeminy extended by each further N V",
         "NVNVNVNVNVNN",
         {},
         120,
         false,
         {{ekgeBigeminus, "0..9 10 60 1800"}}},
        {"trigeminy", "NNVNNVNNVNN", {}, 120, false, {{ekgeTrigeminus, "0..8 9 60 -1"}}},
        {"trigeminy extended", "NNVNNVNNVNNVNN", {}, 120, false, {{ekgeTrigeminus, "0..11 12 60 -1"}}},
        {"quadrigeminy", "NNNVNNNVNNNVNN", {}, 120, false, {{ekgeQuadrigeminus, "0..11 12 60 -1"}}},
        {"single premature beats, none at beat 0",
         "VNNVNNSNN",
         {},
         120,
         false,
         {{ekgeVSingle, "3..3 1 60 -1"}, {ekgeSSingle, "6..6 1 60 -1"}}},
    };
    // No case names tachycardia or bradycardia, so for these two the loop below checks that they
    // stay empty in every sequence. The interval extremes and the pauses are not part of this
    // comparison.
    const _TEKGEreignisArt gezaehlt[] = {ekgeSSingle,       ekgeSPaar,       ekgeSRun,       ekgeSTachHFMax,
                                         ekgeSTachLMax,     ekgeVSingle,     ekgeVPaar,      ekgeVRun,
                                         ekgeVTachHFMax,    ekgeVTachLMax,   ekgeBigeminus,  ekgeTrigeminus,
                                         ekgeQuadrigeminus, ekgeTachykardie, ekgeBradykardie};
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        u_->bLZEKGAIVR = f.aivr;
        u_->AnalyseHeaderV4.nVTachHF = f.vTachHF;
        // One limit from the table serves both sides, which is why the S salvo at 60 a minute
        // appears under the fastest and longest S kinds when the limit is 60.
        u_->AnalyseHeaderV4.nSTachHF = f.vTachHF;
        // The flag and limits are set before the beats are written and the pass is run, since the
        // record is shared by all cases and would otherwise still hold the values of the previous
        // one.
        beats(f.klassen, f.rr);
        ASSERT_TRUE(u_->SKELEE(true, false, false, 0));
        for (_TEKGEreignisArt art : gezaehlt) {
            const auto it = f.erwartet.find(art);
            EXPECT_EQ(ereignisse(art), std::string(it == f.erwartet.end() ? "" : it->second)) << int(art);
            EXPECT_TRUE(inAlle(art)) << int(art);
        }
        if (f.erwartet.count(ekgeVTachLMax) && f.aivr) {
            EXPECT_EQ(u_->EreignisListe(ekgeVTachLMax)->GetEKGEreignisse(0)->asText, QStringLiteral("AIVR"));
        }
    }
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(LZEKGEreignisse, OnlyChosenKindsAreMadeAndRunBeatsAreNoSingleBeats) {
    TEKGEreignisArten arten;
    arten << ekgeVSingle << ekgeVPaar;
    setArten(arten);
    // By index: beats 1 to 3 are the salvo, 5 and 6 the couplet, 8 the lone beat. Were the salvo's
    // beats left unmarked because its kind is switched off, they would turn up here as three more
    // single beats.
    beats("NVVVNVVNVNNN");
    ASSERT_TRUE(u_->SKELEE(true, false, false, 0));
    // The salvo's beats are marked although no salvo event is wanted; the couplet is listed.
    EXPECT_EQ(ereignisse(ekgeVRun), "");
    EXPECT_EQ(ereignisse(ekgeVPaar), "5..6 2 60 -1");
    EXPECT_EQ(ereignisse(ekgeVSingle), "8..8 1 60 -1");
    EXPECT_EQ(anzahl(ekgeMinRR), 0);
}

TEST_F(LZEKGEreignisse, ExtremeIntervalsAndRatesBelowThePlausibleMaximum) {
    // Beat 10 begins an interval of 100 samples (120/min) among intervals of 200.
    beats("NNNNNNNNNNNNNNNNNNNNN", {{10, 100}});
    u_->nPlsbMaxHF = 120; // 120/min is not plausible
    // Twenty-one beats have twenty intervals. The limit itself is excluded, so the one at 120 a
    // minute drops out and 19 remain, the shortest of them 200 samples. With a limit of 121 it is
    // back and comes first.
    ASSERT_TRUE(u_->EreignisListenErzeugen());
    EXPECT_EQ(anzahl(ekgeMinRR), 19);
    EXPECT_EQ(u_->EreignisListe(ekgeMinRR)->GetEKGEreignisse(0)->nDauer, 200);
    u_->nPlsbMaxHF = 121;
    beats("NNNNNNNNNNNNNNNNNNNNN", {{10, 100}});
    ASSERT_TRUE(u_->EreignisListenErzeugen());
    EXPECT_EQ(anzahl(ekgeMinRR), 20);
    // An event for a single interval carries just its first beat, the rate and the length; end and
    // count stay at -1. The prefix is cut to 17 characters because the entries for the other
    // intervals follow.
    EXPECT_EQ(ereignisse(ekgeMinRR).substr(0, 17), "10..-1 -1 120 100");
    EXPECT_EQ(ereignisse(ekgeMaxRR).substr(0, 15), "0..-1 -1 60 200");
    // The rate extremes pass the plausibility test only with an even surrounding: not at beat 10.
    EXPECT_EQ(u_->EreignisListe(ekgeMaxHF)->GetEKGEreignisse(0)->nHF, 60);
    EXPECT_TRUE(inAlle(ekgeMinRR));
    EXPECT_TRUE(inAlle(ekgeMaxHF));
    // The all-events list is sorted by start.
    TEKGEreignisList* alle = u_->EreignisListe(ekgeAlle);
    // Starts are compared by magnitude, so a negative start is ranked by its absolute value.
    for (int i = 1; i < alle->Count(); ++i)
        EXPECT_LE(std::abs(alle->GetEKGEreignisse(i - 1)->nStart),
                  std::abs(alle->GetEKGEreignisse(i)->nStart));
}

TEST_F(LZEKGEreignisse, BradycardiaAndTachycardiaEpisodes) {
    // Bradycardia limit 45/min: an interval above 266 samples; continuation above 240 (50/min).
    // Tachycardia limit 120/min: below 100 samples; continuation below 109 (110/min).
    struct Fall {
        const char* name;
        int m;
        const char* klassen;
        std::map<int, int> rr;
        const char* brady;
        const char* tachy;
    };
    // An episode begins at the beat that ends its first qualifying interval. Its duration runs
    // from first to last beat, but its rate also takes in the interval leading up to the first.
    // With 300, 300, 250, 250 from beat 2 on, the event is 3..6 with 300 + 250 + 250 = 800
    // samples, and the rate is (40 + 40 + 48 + 48) / 4 = 44. In the S case the interval ending at
    // beat 3 does not count, so the episode starts at 4.
    const Fall faelle[] = {
        {"m = 1: one slow interval is no episode", 1, "NNNNNNNNNN", {{2, 300}}, "", ""},
        {"m = 1: two slow intervals are", 1, "NNNNNNNNNN", {{2, 300}, {3, 300}}, "3..4 2 40 300", ""},
        {"continued by the gentler limit and by U beats",
         2,
         "NNNNNUNNNNNN",
         {{2, 300}, {3, 300}, {4, 250}, {5, 250}},
         "3..6 4 44 800",
         ""},
        {"an episode open at the end makes nothing", 1, "NNNNNNNN", {{4, 300}, {5, 300}, {6, 300}}, "", ""},
        {"tachycardia", 3, "NNNNNNNNNNNN", {{2, 90}, {3, 90}, {4, 90}, {5, 105}}, "", "3..6 4 128 285"},
        {"an S beat does not start an episode",
         2,
         "NNNSNNNNNN",
         {{2, 90}, {3, 90}, {4, 90}},
         "",
         "4..5 2 133 90"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        u_->AnalyseHeaderV4.nBradykardieSchlaege = f.m;
        u_->AnalyseHeaderV4.nTachykardieSchlaege = f.m;
        // The two beat minimums are set anew for every case, as the same record is used
        // throughout; writing the beats also clears the episodes of the case before.
        beats(f.klassen, f.rr);
        ASSERT_TRUE(u_->EreignisListenErzeugen());
        EXPECT_EQ(ereignisse(ekgeBradykardie), f.brady);
        EXPECT_EQ(ereignisse(ekgeTachykardie), f.tachy);
        EXPECT_TRUE(inAlle(ekgeBradykardie));
        EXPECT_TRUE(inAlle(ekgeTachykardie));
    }
}

TEST_F(LZEKGEreignisse, TachycardiaContinuationWithoutAPositiveDifferenceUsesTheEntryLimit) {
    u_->AnalyseHeaderV4.nTachykardieSchlaege = 2;
    u_->nTachHFInt = 120; // the difference is 0
    beats("NNNNNNNNNNNN", {{2, 90}, {3, 90}, {4, 90}, {5, 105}});
    ASSERT_TRUE(u_->EreignisListenErzeugen());
    // With the entry limit of 100 samples still in force, the interval of 105 from beat 5 ends the
    // episode at beat 5. Its duration is 90 + 90 = 180. A continuation limit of 110 a minute would
    // have carried it on to beat 6.
    EXPECT_EQ(ereignisse(ekgeTachykardie), "3..5 3 133 180");
    // Limits below their floor are replaced and kept.
    u_->AnalyseHeaderV4.nTachykardieHF = 0;
    u_->AnalyseHeaderV4.nBradykardieHF = -3;
    u_->nTachHFInt = -1;
    u_->nBradyHFInt = -1;
    // The beats are still those from above; this run is there for the limits, which the pass
    // corrects in the record itself. Zero and negative rates become 120 and 45, negative
    // differences become 0.
    ASSERT_TRUE(u_->EreignisListenErzeugen());
    EXPECT_EQ(u_->AnalyseHeaderV4.nTachykardieHF, 120);
    EXPECT_EQ(u_->AnalyseHeaderV4.nBradykardieHF, 45);
    EXPECT_EQ(u_->nTachHFInt, 0);
    EXPECT_EQ(u_->nBradyHFInt, 0);
}

TEST_F(LZEKGEreignisse, SecondPassTurnsSlowSupraventricularSalvosIntoN) {
    // The mode is a bit mask, and each driver looks at its own bit: 1 concerns the first driver, 2
    // the other, and 0 leaves the salvo alone in both.
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        u_->nSVESClearMode = mode;
        // Run by the driver that takes bit 0 with prematurity, and by the one that takes bit 1.
        for (bool ersterTreiber : {true, false}) {
            // Premature S beats (140 of 200, 86/min) with a compensatory pause after them.
            beats("NNNNNNNNNNSSSNNNNN", {{9, 140}, {10, 140}, {11, 140}, {12, 260}});
            // The salvo's intervals of 140 samples make about 86 a minute, below the limit of 100
            // set in the fixture, so it qualifies for being turned into N when the second pass
            // runs.
            ASSERT_TRUE(ersterTreiber ? u_->SonderKomplexEreignisListenErzeugen(false)
                                      : u_->EreignisListenErzeugen());
            // The masked value is 0, 1 or 2 and collapses to false or true when stored as a bool.
            const bool zweiterLauf = ersterTreiber ? (mode & 1) : (mode & 2);
            EXPECT_EQ(klassen(), QLatin1String(zweiterLauf ? "NNNNNNNNNNNNNNNNNN" : "NNNNNNNNNNSSSNNNNN"));
            EXPECT_EQ(anzahl(ekgeSRun), zweiterLauf ? 0 : 1);
            // The second pass fills the special lists anew from the changed classes.
            if (ersterTreiber || zweiterLauf) {
                // Of the 18 beats three are S. After the second pass they are counted as N, so the
                // split moves from 3 and 15 to 0 and 18. Entries left over from the first pass
                // would make these counts too high.
                EXPECT_EQ(u_->ekgklSonderS->Count(), zweiterLauf ? 0 : 3);
                EXPECT_EQ(u_->ekgklSonderN->Count(), zweiterLauf ? 18 : 15);
            }
        }
    }
    // A fast salvo stays.
    u_->nSVESClearMode = 1;
    beats("NNNNNNNNNNSSSNNNNN", {{10, 90}, {11, 90}});
    // Intervals of 90 samples are 133 a minute, above the limit of 100, so the classes stay as
    // they are although bit 0 is set.
    ASSERT_TRUE(u_->SonderKomplexOhneVzEreignisListenErzeugen());
    EXPECT_EQ(anzahl(ekgeSRun), 1);
    EXPECT_EQ(u_->ekgklSonderS->Count(), 3);
}

TEST_F(LZEKGEreignisse, RepeatedPassesWithoutResetKeepEachEventOnce) {
    beats("NNNNNNVVVNNNNNNNNNN", {{6, 90}, {7, 90}});
    u_->AnalyseHeaderV4.nVTachHF = 60;
    ASSERT_TRUE(u_->EreignisListenErzeugen());
    ASSERT_TRUE(u_->EreignisListenErzeugen());
    TEKGEreignisList* alle = u_->EreignisListe(ekgeAlle);
    // Addresses are compared, not contents. The same pointer at two places would be freed twice
    // when the record goes, whereas two separate events with equal values would pass.
    for (int i = 0; i < alle->Count(); ++i)
        for (int j = i + 1; j < alle->Count(); ++j)
            ASSERT_NE(alle->GetEKGEreignisse(i), alle->GetEKGEreignisse(j));
    u_.reset(); // frees each event once
}

TEST_F(LZEKGEreignisse, SpecialListsTemplatesAndPerBeatArrays) {
    beats("NSVUAPXN");
    // Template 54 is the last column of a row here and 60 lies past it. In a flat table of 55
    // columns, 60 in row N would spill into column 5 of the following row, and that is the place
    // looked at below.
    const int templ[] = {3, 1, 2, 54, 5, 6, 7, 60};
    for (int i = 0; i < 8; ++i) {
        u_->ekgklHauptKomplexe->GetEKGKomplexe(i)->nTemplate = quint16(templ[i]);
        u_->ekgklHauptKomplexe->GetEKGKomplexe(i)->bRepraesentant = i == 2;
    }
    // The refill comes first, then the event pass with the lists reset in between. The second
    // round expects zeros, so it also shows that the reset empties the template lists and not just
    // the special ones.
    for (bool nurEreignisse : {false, true}) {
        SCOPED_TRACE(nurEreignisse);
        u_->ResetSonderKomplexListen();
        ASSERT_TRUE(nurEreignisse ? u_->SKELEE(true, true, false, 0) : u_->SonderKomplexListenAuffuellen());
        // The array has 100 entries more than there are beats, so its size must not be taken for
        // the number of beats.
        ASSERT_EQ(u_->pnKomplexRPos.size(), 108u);
        // Positions start at 1000 and advance by 200, which puts beat 4 at 1000 + 4 * 200 = 1800.
        EXPECT_EQ(u_->pnKomplexRPos[4], 1800);
        EXPECT_EQ(u_->pnKomplexWert[3], 200);
        // Beat 4 has class A: its interval keeps its length of 200 but is stored with a minus
        // sign. Code that reads this array has to take the sign into account before using the
        // value as a length.
        EXPECT_EQ(u_->pnKomplexWert[4], -200);
        const int n = nurEreignisse ? 0 : 1;
        // Both N beats count here, including the last one with template 60: a template number
        // beyond the row keeps a beat out of the template lists, not out of the list of its class.
        EXPECT_EQ(u_->ekgklSonderN->Count(), nurEreignisse ? 0 : 2);
        EXPECT_EQ(u_->ekgklSonderS->Count(), n);
        EXPECT_EQ(u_->ekgklSonderV->Count(), n);
        EXPECT_EQ(u_->ekgklSonderU->Count(), n);
        EXPECT_EQ(u_->ekgklSonderA->Count(), n);
        auto* t = u_->ekgkllTemplates.get();
        EXPECT_EQ(t->GetEKGKomplexListen(katN, 3)->Count(), n);
        EXPECT_EQ(t->GetEKGKomplexListen(katS, 1)->Count(), n);
        EXPECT_EQ(t->GetEKGKomplexListen(katV, 2)->Count(), n);
        EXPECT_EQ(t->GetEKGKomplexListen(katU, 54)->Count(), n);
        // Template 60 of row N lies beyond the row: the beat goes into no template list.
        EXPECT_EQ(t->GetEKGKomplexListen(katS, 60 - 55)->Count(), 0);
        if (!nurEreignisse) {
            // The index counts within the template's own list, not within the record. Beat 2 is
            // the flagged one and the sole entry of this list, so the answer is 0.
            EXPECT_EQ(t->GetEKGKomplexListen(katV, 2)->GetnRepraesentant(), 0);
            // "P" only in its special list: the all-templates refill knows it, the pass does not.
            EXPECT_EQ(u_->ekgklSonderP->Count(), 1);
        }
    }
    beats("NPN");
    u_->ResetSonderKomplexListen();
    ASSERT_TRUE(u_->SKELEE(true, false, false, 0));
    EXPECT_EQ(u_->ekgklSonderP->Count(), 0);
}

TEST_F(LZEKGEreignisse, HeartRateOfABeatRange) {
    // Intervals (beat -> interval to the next): 200 (60/min), 150 (80/min), 120 (100/min), A at beat 4.
    beats("NNNNANNN", {{0, 200}, {1, 150}, {2, 120}, {3, 200}, {4, 130}, {5, 150}});
    // The first offset moves the start of the range: with 0 the interval ending at beat s is
    // included, with 1 counting starts at the interval that leaves s. The second offset is 0 in
    // every case. Depending on the flag, the result is the mean of the single rates, (80 + 100) /
    // 2 = 90, or the rate of the mean interval, 12000 / 135, rounded to 89. Without a usable
    // interval it is 0.
    struct Fall {
        int s, e, o1, o2;
        bool meanRR;
        int hf;
    };
    const Fall faelle[] = {
        {1, 2, 0, 0, false, 70}, // intervals ending at 1 and 2: 60 and 80
        {1, 2, 1, 0, false, 80}, // only the interval from 1 to 2
        {1, 3, 1, 0, false, 90}, // 80 and 100
        {1, 3, 1, 0, true, 89},  // 12000 / 135 = 88.9
        {3, 5, 1, 0, false, 0},  // both pairs touch the A beat
        {0, 0, 0, 0, false, 0},  // no beat before the first
        {3, 2, 1, 0, false, 0},  // empty range
        {6, 9, 0, 0, false, 70}, // beyond the list: the pairs that exist (80 and 60)
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(testing::Message() << f.s << ".." << f.e << " " << f.o1 << f.meanRR);
        u_->bEreignisHFMeanRR = f.meanRR;
        EXPECT_EQ(u_->GetEreignisHF(f.s, f.e, f.o1, f.o2), f.hf);
    }
}

TEST_F(LZEKGEreignisse, RematchSRunsAndPacemakerSpikes) {
    // A record without any beats or spikes must still report success.
    EXPECT_TRUE(u_->PMSpikes2EreignisListe());
    beats("NNSSSNN");
    auto* salve = new TEKGEreignis(ekgeSRun, QString(), 2, 4, 3, 99, 400, true, false, 0);
    // The salvo is filed by hand in its kind list and in the all-events list, the way a pass would
    // leave it, so that it is found by kind and freed by its owner.
    u_->EreignisListe(ekgeSRun)->Add(salve);
    u_->EreignisListe(ekgeAlle)->Add(salve);
    EXPECT_TRUE(u_->RematchSRuns());
    // Beats 2 to 4, the range of the filed salvo, are the three S beats, and all of them have
    // become N.
    EXPECT_EQ(klassen(), QStringLiteral("NNNNNNN"));
    EXPECT_EQ(u_->ekgklHauptKomplexe->GetEKGKomplexe(3)->byTyp, 1);
    // Dropping the lists also frees the salvo, so its pointer is dead from here on. The two calls
    // below differ without lists: the rematch reports failure, while the event pass still
    // succeeds.
    u_->ekgellEreignisse.reset();
    EXPECT_FALSE(u_->RematchSRuns());
    EXPECT_TRUE(u_->EreignisListenErzeugen()); // without lists nothing is filed and nothing leaks
}

} // namespace
} // namespace orv::test::lzekgereignissetest
