// Interval, trend and event statistics on small hand-built beat lists and events, without a database.
// 200 samples a second, one channel of two bytes; intervals of 10 s (2000 samples) unless a case says
// otherwise.
#include "holter/edcLZEKG.h"
#include "platform/DateTime.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "platform/Win1252.h"
#include "records/edcPatient.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstring>
#include <functional>
#include <set>

namespace orv::test::lzekgstatistiktest {
namespace {

// Builds Holter records in memory and checks the numbers, texts and export rows the record
// computes from them. The fixture's aufzeichnung() makes an empty recording, beats() and events()
// fill it, and a test then calls one statistics, findings or export method and compares its result
// with values worked out by hand. The results lie either in the fixture's st_ or in the record's
// own buffers, where the edited statistics are copied from the interval statistics and so must be
// built after them. Times are in days, which is why seconds are divided by 86400 throughout.
constexpr TDateTime kBeginn = 45000.5; // 12:00

// The record with a plausibility check that accepts every candidate but those starting at a given beat.
class StatLZEKG : public TLangzeitEKG {
public:
    // The empty abgelehnt accepts all candidates, so a test that does not fill it sees the
    // statistics without any rejection.
    StatLZEKG() : TLangzeitEKG(QStringLiteral("P"), nullptr, nullptr, false) {}
    // Compares the event's start, which is a beat index and not a sample position: {0} rejects the
    // candidate formed by the first beat and its successor.
    bool EreignisPlausibel(TEKGEreignis* e) override { return abgelehnt.count(e->nStart) == 0; }
    std::set<int> abgelehnt;
};

// One event in short form, in the order in which events() hands the values on. A negative ende
// marks a compressed event, or one without an end beat (-1). For atrial fibrillation start is a
// negated sample number and anzahl a duration in milliseconds: start -1000 at 200 samples a second
// means 5 s after the beginning.
struct Ev {
    _TEKGEreignisArt art;
    int start, ende, anzahl, hf;
    int dauer = 0;
    bool drucken = false;
};

class LZEKGStatistik : public ::testing::Test {
protected:
    void SetUp() override { aufzeichnung(20); }
    // Replaces the whole record, so beats, events, statistics and settings of the former one are
    // gone. It therefore has to come before beats() and events(), and pointers into the old record
    // must not be used after it.
    void aufzeichnung(double sekunden, int rate = 200, TDateTime beginn = kBeginn) {
        u_ = std::make_unique<StatLZEKG>();
        u_->SetzeHeaderSonderDatenAufnPar(QStringLiteral("Rek"), 0, 0, beginn, beginn + sekunden / 86400.0, 1,
                                          2, rate, 0.005, nullptr, 0, nullptr, 0, false, 0, -1);
        // Two bytes a sample: 20 s at 200 samples a second give 8000 bytes. The longest recording
        // used here, 25 h, gives 36,000,000 and still fits 32 bits.
        u_->AnalyseHeaderV4.nDatenBytes = qint32(sekunden * rate * 2);
        // The whole recording counts as analysed; a test that needs a shorter analysed range
        // lowers this value afterwards.
        u_->AnalyseHeaderV4.nAnalyseBytes = u_->AnalyseHeaderV4.nDatenBytes;
        // The limit between salvo and tachycardia: at 120, a run of 100/min is counted by salvo
        // length and one of 150/min by tachycardia length.
        u_->AnalyseHeaderV4.nVTachHF = 120;
        u_->AnalyseHeaderV4.nSTachHF = 120;
        // At 200 samples a second a rate is 12000 / RR, so this window of 30 to 240/min
        // corresponds to RR distances from 400 down to 50 samples.
        u_->nPlsbMinHF = 30;
        u_->nPlsbMaxHF = 240;
        u_->bEreignisHFMeanRR = false;
        u_->nMaxEreignisse = 0;
        // Creates the event lists; events() uses what EreignisListe() returns without a check, so
        // the lists have to exist before it runs.
        u_->ErzeugeEreignisListe();
    }
    // Beats as "pos class" tokens ("200N 400v": lower-case v is a premature V); nRR to the next beat.
    void beats(const char* spec) {
        // Drops the earlier beats, so a second call replaces the rhythm instead of appending to
        // it.
        u_->ResetHauptKomplexListe();
        const QStringList t = QString::fromLatin1(spec).split(u' ', Qt::SkipEmptyParts);
        // The last character is the class and the digits before it the sample position: "600v"
        // becomes position 600, class V, premature. The positions have to ascend, since the RR
        // distances are plain differences.
        for (const QString& s : t) {
            auto* k = new TEKGKomplex();
            k->nPos = s.left(s.size() - 1).toInt();
            const char c = s.back().toLatin1();
            k->cKlasse = c == 'v' ? 'V' : c;
            k->bVorzeitig = c == 'v';
            // The same level on each beat, so that the mean of an interval must come out as 10
            // whatever beats go into it.
            k->nSTLevel = 10;
            u_->ekgklHauptKomplexe->Add(k);
        }
        TEKGKomplexList& h = *u_->ekgklHauptKomplexe;
        // The last beat has no successor and gets 0. For "200N 400N 600N" the distances are 200,
        // 200 and 0.
        for (int i = 0; i < h.Count(); ++i)
            h.Items(i)->nRR = i + 1 < h.Count() ? h.Items(i + 1)->nPos - h.Items(i)->nPos : 0;
        // A hundred zero entries follow the real positions. With 20 beats, index 40 reads a zero
        // entry while index 500 lies beyond the vector; the tests use both as beats that do not
        // exist.
        u_->pnKomplexRPos.assign(size_t(h.Count()) + 100, 0);
        for (int i = 0; i < h.Count(); ++i)
            u_->pnKomplexRPos[size_t(i)] = h.Items(i)->nPos;
    }
    void events(std::initializer_list<Ev> evs) {
        for (const Ev& e : evs) {
            // The event's hf and dauer are taken as given and not derived from the beats, so a
            // test can combine a rate and a duration that its beats would not produce.
            auto* x = new TEKGEreignis(e.art, QString(), e.start, e.ende, e.anzahl, e.hf, e.dauer, true,
                                       e.drucken, 0);
            // The same object goes into the list of its kind and into the list of all events, so a
            // change made through one list shows in the other.
            u_->EreignisListe(e.art)->AddEKGEreignis(x);
            u_->EreignisListe(ekgeAlle)->AddEKGEreignis(x);
        }
    }
    // Fills st_ without progress reports. The returned count includes the total in record 0; st_
    // itself holds two records more.
    int stat(int L = 10) { return u_->StatistikErzeugen(st_, L, false, 0, 0); }
    // Sets the kinds that count as evaluated, given by their numbers. The call replaces the former
    // set, so an empty list clears it. For the findings text this decides whether a kind without
    // events reads as none found or as not evaluated.
    void arten(std::initializer_list<int> kinds) {
        TEKGEreignisArten a;
        for (int k : kinds)
            a << _TEKGEreignisArt(k);
        std::memcpy(u_->AnalyseHeaderV4.ereignisArten, a.bytes().data(), TEKGEreignisArten::kBytes);
    }

    // Members are destroyed in reverse order, so the record goes before the message service and
    // the configuration folder.
    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    std::unique_ptr<StatLZEKG> u_;
    std::vector<_TLZEKGStatistik> st_;
};

// Record 0 covers the whole recording and the intervals follow from record 1. The count is the
// whole intervals in the recording plus 2: 25 s in steps of 10 s give 2 + 2 = 4.
TEST_F(LZEKGStatistik, GridOfTheRecording) {
    struct Fall {
        double sekunden;
        int L;
        int count;
    };
    // 20 s is an exact multiple of 10 s and still gets a third interval, which begins and ends at
    // 20 s; the 24 h case likewise gets a 25th hour of no length.
    for (const Fall& f : {Fall{5, 10, 2}, Fall{20, 10, 4}, Fall{25, 10, 4}, Fall{3600 * 24, 3600, 26}}) {
        SCOPED_TRACE(f.sekunden);
        aufzeichnung(f.sekunden);
        ASSERT_EQ(stat(f.L), f.count);
        ASSERT_EQ(st_.size(), size_t(f.count) + 2);
        const TDateTime ende = kBeginn + f.sekunden / 86400.0;
        EXPECT_NEAR(st_[0].dtBeginn, kBeginn, 1e-9);
        EXPECT_NEAR(st_[0].dtEnde, ende, 1e-9);
        for (int i = 1; i < f.count; ++i) {
            EXPECT_NEAR(st_[size_t(i)].dtBeginn, kBeginn + f.L * (i - 1) / 86400.0, 1e-9);
            // An interval ends one second before the next one begins, the last one at the end of
            // the recording. With 25 s and steps of 10 s the ends lie at 9, 19 and 25 s.
            EXPECT_NEAR(st_[size_t(i)].dtEnde, i == f.count - 1 ? ende : kBeginn + (f.L * i - 1) / 86400.0,
                        1e-9);
        }
        // Two zero records follow the last one.
        for (size_t i = size_t(f.count); i < st_.size(); ++i)
            EXPECT_EQ(st_[i].dtBeginn, 0);
    }
    // Invalid parameters: the old buffer is gone, nothing new.
    EXPECT_EQ(stat(0), 0);
    EXPECT_TRUE(st_.empty());
}

// Each case is a rhythm and the values expected from it. Record 1 covers the positions below 2000,
// record 2 those from 2000 on, and record 0 is the total.
TEST_F(LZEKGStatistik, BeatPassCases) {
    struct Fall {
        const char* name;
        const char* schlaege;
        std::function<void(const std::vector<_TLZEKGStatistik>&)> pruefe;
    };
    const Fall faelle[] = {
        {"N-N pairs at 60/min", "200N 400N 600N 800N",
         [](const auto& s) {
             EXPECT_EQ(s[1].nSchlaege, 4);
             EXPECT_EQ(s[1].nSchlaegeN, 4);
             EXPECT_EQ(s[1].nHFMittel, 60);
             EXPECT_EQ(s[1].nRRMittel, 200);
             EXPECT_EQ(s[1].nHFMin, 60);
             EXPECT_EQ(s[1].nHFMax, 60);
             EXPECT_EQ(s[1].nRRMin, 200);
             EXPECT_EQ(s[1].nRRMax, 200);
             // Comes from the level 10 that beats() gives each beat.
             EXPECT_EQ(s[1].nSTMittel, 10);
         }},
        {"an interval without N-N pairs pulls the total's minima to 0",
         "200N 400V 600N 800V 2200N 2300N 2400N",
         [](const auto& s) {
             // RR 200 lies inside the window, but each pair in this interval has a V beat in it,
             // so no N-N pair is left and the rates stay 0.
             EXPECT_EQ(s[1].nHFMittel, 0);
             EXPECT_EQ(s[1].nRRMittel, 0);
             EXPECT_EQ(s[1].nHFMin, 0);
             EXPECT_EQ(s[1].nHFMax, 0);
             EXPECT_EQ(s[2].nHFMittel, 120);
             // The total takes the smallest value of the intervals including the 0 of interval 1,
             // while its mean below leaves that interval out and stays at 120.
             EXPECT_EQ(s[0].nHFMin, 0);
             EXPECT_EQ(s[0].nRRMin, 0);
             EXPECT_EQ(s[0].nHFMax, 120);
             EXPECT_EQ(s[0].nHFMittel, 120);
             EXPECT_EQ(s[0].nRRMittel, 100);
             EXPECT_EQ(s[0].nSchlaege, 7);
         }},
        {"a last beat alone in a new interval", "200N 400N 600N 2100N",
         [](const auto& s) {
             EXPECT_EQ(s[1].nSchlaege, 3);
             // Only the RR distances 200 and 200 count. The distance from 600 to 2100 is 1500
             // samples, or 8/min, and lies outside the window.
             EXPECT_EQ(s[1].nHFMittel, 60);
             EXPECT_EQ(s[2].nSchlaege, 1);
             // The last beat has no successor, hence no pair and no rate, yet it counts as a beat
             // of its interval.
             EXPECT_EQ(s[2].nHFMittel, 0);
             EXPECT_EQ(s[2].nHFMin, 0);
             EXPECT_EQ(s[2].nRRMax, 0);
         }},
        {"RR on both window ends: candidates, but outside the strict mean window",
         "200N 600N 1000N 1050N 1100N",
         [](const auto& s) {
             EXPECT_EQ(s[1].nRRMax, 400); // 30/min
             EXPECT_EQ(s[1].nRRMin, 50);  // 240/min
             // The distances are 400, 400, 50 and 50, all exactly on a limit. The extremes of RR
             // accept the limits, the mean does not, so it has nothing to average.
             EXPECT_EQ(s[1].nRRMittel, 0);
             EXPECT_EQ(s[1].nHFMittel, 0);
             EXPECT_EQ(s[1].nHFMin, 0); // no mean, no extremes
         }},
        {"ties go to the earliest beat; slowest and fastest", "200N 400N 500N 700N 900N 1000N",
         [](const auto& s) {
             EXPECT_EQ(s[1].nHFMin, 60);
             EXPECT_EQ(s[1].nHFMax, 120);
             EXPECT_EQ(s[1].nRRMittel, 160); // (200 + 100 + 200 + 200 + 100) / 5
             // Taken from the mean distance, 12000 / 160 = 75, and not from averaging the single
             // rates 60, 120, 60, 60 and 120, which would give 84.
             EXPECT_EQ(s[1].nHFMittel, 75);
         }},
        {"isolated V between S beats; V next to V; P and A",
         "200N 400S 600v 800S 1000N 1200V 1400V 1600N 1800P 1900A",
         [](const auto& s) {
             // Ten beats less the artefact. The P beat is in this count but in none of the
             // classes: 3 N, 3 V and 2 S make 8, the P beat is the ninth.
             EXPECT_EQ(s[1].nSchlaege, 9);
             EXPECT_EQ(s[1].nSchlaegeV, 3);
             EXPECT_EQ(s[1].nVEinzelVorzeitig, 1);
             // The V beats at 1200 and 1400 are neighbours, so neither is a single one, although
             // both are not premature.
             EXPECT_EQ(s[1].nVEinzelNichtVorzeitig, 0);
             EXPECT_EQ(s[1].nSchlaegeS, 2);
             EXPECT_EQ(s[1].nSEinzel, 2);
             EXPECT_EQ(s[1].nSchlaegeN, 3);
             EXPECT_EQ(s[1].nSchlaegeU, 0);
             EXPECT_EQ(s[1].nArtefakte, 1);
         }},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // A fresh record for each case, so nothing of the former rhythm can enter the next count.
        aufzeichnung(20);
        beats(f.schlaege);
        ASSERT_EQ(stat(), 4);
        f.pruefe(st_);
    }
}

// The distances are 100, 200, 200 and 200. Rejecting the first pair takes 120/min out of the
// extremes, while the mean still uses all four: 700 / 4 = 175.
TEST_F(LZEKGStatistik, RejectedCandidatesCountInNoExtreme) {
    beats("200N 300N 500N 700N 900N");
    // Index of the beat that starts the pair, not its position 200.
    u_->abgelehnt = {0}; // the 120/min pair
    ASSERT_EQ(stat(), 4);
    EXPECT_EQ(st_[1].nHFMax, 60);
    EXPECT_EQ(st_[1].nRRMin, 200);
    EXPECT_EQ(st_[1].nHFMittel, 68); // the mean takes every pair in the strict window: 12000 / 175
}

// An event belongs to the interval of its start beat. The number of beats in it comes from the
// beats themselves for an event with an end beat, and from anzahl for a compressed one.
TEST_F(LZEKGStatistik, EventPassCases) {
    // 20 beats, V at 3..5, 8..9 and 12..19; interval 2 from beat 10 (2000 samples) on.
    beats(
        "100N 200N 300N 400V 500V 600V 700N 800N 900V 1000V 2000N 2100N 2200V 2300V 2400V 2500V 2600V 2700V "
        "2800V 2900V");
    events({
        {ekgeVSingle, 1, 1, 1, 0},
        {ekgeSSingle, 2, 2, 1, 0},
        {ekgeVPaar, 9, 10, 2, 0},      // its beats lie in intervals 1 and 2
        {ekgeSPaar, 11, -3, 3, 0},     // compressed: 3 couplets
        {ekgeVRun, 3, 4, 2, 100},      // two beats: counts nowhere
        {ekgeVRun, 3, -2, 2, 100},     // compressed two: a salvo without a length class
        {ekgeVRun, 3, 5, 3, 100},      // 3 beats below the limit
        {ekgeVRun, 12, 19, 8, 150},    // 8 beats at or above it
        {ekgeSRun, 12, -10, 10, 100},  // compressed, 10 beats
        {ekgeBigeminus, 0, 4, 5, 0},   // five beats: no length class
        {ekgeBigeminus, 12, -4, 8, 0}, // compressed: 8 beats, 4 V
        {ekgeTrigeminus, 0, 8, 9, 0},
        {ekgeQuadrigeminus, 11, -10, 40, 0},
        {ekgePause1, 6, 7, 0, 0},
        {ekgePause3, 15, 16, 0, 0},
        {ekgeVSingle, 40, 40, 1, 0}, // a beat the R positions do not hold: no interval
        {ekgeVSingle, 500, 500, 1, 0},
    });
    ASSERT_EQ(stat(), 4);
    const _TLZEKGStatistik& a = st_[1];
    const _TLZEKGStatistik& b = st_[2];
    EXPECT_EQ(a.nVEreignisse, 1);
    EXPECT_EQ(a.nSEreignisse, 1);
    EXPECT_EQ(a.nSGesamt, 1);
    EXPECT_EQ(a.nVPaare, 1);
    // The couplet of beats 9 and 10 starts at position 1000 and ends at 2000. It counts once, in
    // interval 1, but each interval gets one of its two beats.
    EXPECT_EQ(a.nVInPaar, 1);
    EXPECT_EQ(b.nVInPaar, 1);
    EXPECT_EQ(b.nSPaare, 1);
    // The compressed entry counts as one couplet event, while its anzahl of 3 goes into this
    // field.
    EXPECT_EQ(b.nSInPaar, 3);
    // The compressed run of two and the run of beats 3 to 5. The uncompressed run of two beats is
    // too short to count.
    EXPECT_EQ(a.nVSalven, 2);
    EXPECT_EQ(a.nVInSalve, 2 + 3);
    // Only the run of three beats has a length class; its 100/min is below the limit of 120, so
    // the tachycardia classes below stay 0.
    EXPECT_EQ(a.nVSalveLaenge[0], 1);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(a.nVTachLaenge[k], 0);
    EXPECT_EQ(b.nVSalven, 1);
    EXPECT_EQ(b.nVInSalve, 8);
    // Eight beats at 150/min: a run at or above the limit is put in the tachycardia classes, but
    // still counts as a salvo.
    EXPECT_EQ(b.nVTachLaenge[3], 1);
    EXPECT_EQ(b.nSSalven, 1);
    EXPECT_EQ(b.nSInSalve, 10);
    EXPECT_EQ(b.nSSalveLaenge[4], 1);
    EXPECT_EQ(a.nBigeminus, 1);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(a.nBigeminusLaenge[k], 0);
    EXPECT_EQ(a.nVInBigeminus, 2); // beats 3 and 4
    EXPECT_EQ(b.nBigeminus, 1);
    EXPECT_EQ(b.nBigeminusLaenge[1], 1);
    // A compressed bigeminus has no beats to look at, so half of its 8 beats are taken as V.
    EXPECT_EQ(b.nVInBigeminus, 4);
    EXPECT_EQ(a.nTrigeminus, 1);
    EXPECT_EQ(a.nTrigeminusSchlaege, 9);
    EXPECT_EQ(a.nTrigeminusLaenge[0], 1);
    // The V beats actually found in beats 0 to 8 are 3, 4, 5 and 8. A third of the nine beats
    // would give 3.
    EXPECT_EQ(a.nVInTrigeminus, 4);
    EXPECT_EQ(b.nQuadrigeminus, 1);
    EXPECT_EQ(b.nQuadrigeminusSchlaege, 40);
    EXPECT_EQ(b.nQuadrigeminusLaenge[2], 1);
    // Compressed again: a quarter of 40 beats.
    EXPECT_EQ(b.nVInQuadrigeminus, 10);
    EXPECT_EQ(a.nPausen[0], 1);
    EXPECT_EQ(b.nPausen[2], 1);
    // V beats of all V events: single 1, couplet 1 + 1, salvos 2 + 3 and 8, geminy 2 + 4, 4, 10.
    EXPECT_EQ(a.nVGesamt, 1 + 1 + 2 + 3 + 2 + 4);
    // Single 13 of interval 1 and 23 here, so the total is 36. The single V events at beats 40 and
    // 500 add nothing, since they have no position.
    EXPECT_EQ(b.nVGesamt, 1 + 8 + 4 + 10);
    EXPECT_EQ(st_[0].nVGesamt, a.nVGesamt + b.nVGesamt);
    EXPECT_EQ(st_[0].nVSalven, 3);
}

// Writes its own byte offset into each 32-bit place of three interval records, so a summed place
// must read three times its offset and a place that is skipped reads 0. This ties the test to the
// layout of the record; a moved field shows up as a wrong offset.
TEST_F(LZEKGStatistik, TotalSumsTheCountsAndLeavesReservedPlacesAlone) {
    std::vector<_TLZEKGStatistik> s(5);
    for (int i = 1; i <= 3; ++i) {
        auto* bytes = reinterpret_cast<qint32*>(&s[size_t(i)]);
        // Starts at byte 16, behind the begin and end times, which the total must leave as they
        // are.
        for (int off = 16; off < 416; off += 4)
            bytes[off / 4] = off;
        // The offsets written above would make a meaningless date here, so the time gets a proper
        // value; the means and extremes are overwritten for the same reason.
        s[size_t(i)].dtHFMin = 1.5;
        // Gives 30, 0 and 90. The 0 stands for an interval without a mean and must not pull the
        // total down: 60 is expected, not 40.
        s[size_t(i)].nHFMittel = i == 2 ? 0 : 30 * i;
        s[size_t(i)].nRRMittel = 100 * i;
        s[size_t(i)].nHFMin = 50 + i;
        s[size_t(i)].nRRMax = 200 - i;
    }
    s[0].dtBeginn = 1;
    s[0].nReserve1 = 7;
    ASSERT_EQ(u_->StatistikGesamtErzeugen(s.data(), 3), 3);
    const auto* g = reinterpret_cast<const qint32*>(&s[0]);
    for (int off = 48; off < 416; off += 4) {
        SCOPED_TRACE(off);
        // Offsets 60 and 300 to 319 are not summed and must be 0 in the total, although the
        // intervals hold values there.
        const bool summiert = (off < 300 && off != 60) || off >= 320;
        EXPECT_EQ(g[off / 4], summiert ? 3 * off : 0);
    }
    EXPECT_EQ(s[0].dtBeginn, 1);
    // The total held 7 before the call, so this place is cleared and not just left out of the
    // sums.
    EXPECT_EQ(s[0].nReserve1, 0);
    EXPECT_EQ(s[0].nHFMin, 51);
    EXPECT_EQ(s[0].nRRMax, 199);
    EXPECT_EQ(s[0].nHFMittel, (30 + 90) / 2);
    EXPECT_EQ(s[0].nRRMittel, (100 + 300) / 2);
    EXPECT_EQ(u_->StatistikGesamtErzeugen(nullptr, 3), 0);
}

// One sample a second makes sample numbers and seconds equal, so both conversions can be checked
// with the same 7199.
TEST_F(LZEKGStatistik, IntervalConversions) {
    aufzeichnung(3600 * 3, 1);
    // The last second of hour 2. With true the result leaves room for the total at 0 and gives 2,
    // with false it counts from 0 and gives 1.
    EXPECT_EQ(u_->SampleNr2IntervallIndex(7199, 3600, true), 2);
    EXPECT_EQ(u_->SampleNr2IntervallIndex(7199, 3600, false), 1);
    EXPECT_EQ(u_->SampleNr2IntervallIndex(7199, 0, true), -1);
    // Both arguments are in the same unit here: 7199 / 3600 is 1, and counting from 1 gives 2.
    EXPECT_EQ(TLangzeitEKG::ZeitMs2IntervallNr(7199, 3600), 2);
    EXPECT_EQ(TLangzeitEKG::ZeitMs2IntervallNr(7199, 0), -1);
    beats("10N 3700N");
    TEKGEreignis e(ekgeVSingle, QString(), 1, 1, 1, 0, 0, true, false, 0);
    EXPECT_EQ(u_->Ereignis2SampleNr(&e), 3700);
    EXPECT_EQ(u_->Ereignis2IntervallNr(&e, 3600), 2);
    e.nStart = 5;
    // Beat 5 of a two-beat rhythm reads one of the zero entries that beats() appends, which means
    // there is no such beat; the interval number then fails with -1 too.
    EXPECT_EQ(u_->Ereignis2SampleNr(&e), -1);
    EXPECT_EQ(u_->Ereignis2IntervallNr(&e, 3600), -1);
    EXPECT_EQ(u_->Ereignis2SampleNr(nullptr), -1);
}

// A range without a usable pair has to give 0 and must not divide by an empty sum. Beats 1 and 2
// are the two artefacts.
TEST_F(LZEKGStatistik, HeartRateOfAnEmptyOrArtefactRangeIsZero) {
    beats("200N 400A 600A 800N");
    EXPECT_EQ(u_->GetEreignisHF(2, 1, 0, 0), 0); // end at or before the first pair
    EXPECT_EQ(u_->GetEreignisHF(1, 2, 1, 0), 0); // artefact pairs only
    EXPECT_EQ(u_->GetEreignisHF(0, 0, 1, 1), 0);
}

// The extremes of an interval can be replaced by the lowest and highest mean among the trend
// records inside it. The correction has to reach the interval statistics and the edited ones
// alike, and their totals.
TEST_F(LZEKGStatistik, TrendCorrectionOfTheHeartRates) {
    aufzeichnung(40);
    // Interval 1 (0-20 s): trend 1 at 60/min, trend 2 at 120/min; interval 2: its trend records have no
    // mean (one beat each).
    beats("200N 400N 600N 2200N 2300N 2400N 4200N 6200N");
    u_->bStatGesamtHFMinMaxAusTrend = true;
    u_->bEKGEMinMaxHFAusTrend = false;
    // 40 s give 40 / 20 + 2 = 4 records here and 40 / 10 + 2 = 6 for the trend, so each interval
    // spans two trend records: 1 and 2, then 3 and 4.
    ASSERT_EQ(u_->StatistikNeu(20, false, 0, 0), 4);
    u_->StatistikEditNeu();
    ASSERT_EQ(u_->StatistikTrendNeu(10, false, 0, 0), 6);
    // Interval 2 with a mean of its own (set by hand) keeps 999 from trend records without one.
    for (auto* s : {&u_->pStatistik, &u_->pStatistikEdit})
        (*s)[2].nHFMittel = 70;
    // Three records are left in use, the total and both intervals, with two spare ones behind them
    // as in the other buffers.
    u_->pStatistikEdit.resize(3 + 2); // a loaded edited statistics shorter than the interval statistics
    u_->nStatistikEdit = 3;
    EXPECT_FALSE(u_->StatistikHFMinMaxAusStatistikTrend(1));
    EXPECT_FALSE(u_->StatistikHFMinMaxAusStatistikTrend(2));
    for (auto* s : {&u_->pStatistik, &u_->pStatistikEdit}) {
        EXPECT_EQ((*s)[1].nHFMin, 60);
        EXPECT_EQ((*s)[1].nHFMax, 120);
        // The time of an extreme is the beginning of its trend record: 0 s for 60/min and 10 s for
        // 120/min.
        EXPECT_NEAR((*s)[1].dtHFMin, kBeginn, 1e-9);
        EXPECT_NEAR((*s)[1].dtHFMax, kBeginn + 10 / 86400.0, 1e-9);
        // 999 and 0 are what remains when no trend record of the interval has a mean. The total
        // must not take the 0 or 999 over as its minimum and stays at 60.
        EXPECT_EQ((*s)[2].nHFMin, 999);
        EXPECT_EQ((*s)[2].nHFMax, 0);
        EXPECT_EQ((*s)[0].nHFMin, 60);
        EXPECT_EQ((*s)[0].nHFMax, 120);
    }
}

// Only the minimum kind is chosen, so its list gets one event for each trend record with a mean,
// while the list of maximum events and its entries among all events stay as they are.
TEST_F(LZEKGStatistik, MinMaxEventsFromTheTrendEnterTheAllEventsListOnce) {
    aufzeichnung(40);
    beats("200N 400N 600N 2200N 2300N 2400N");
    TEKGEreignisArten arten;
    arten << ekgeMinHF;
    std::memcpy(u_->AnalyseHeaderV4.ereignisArten, arten.bytes().data(), TEKGEreignisArten::kBytes);
    // A max event of a kind not rebuilt, already in the all-events list.
    events({{ekgeMaxHF, 0, -1, -1, 99}});
    u_->bStatGesamtHFMinMaxAusTrend = false;
    u_->bEKGEMinMaxHFAusTrend = false;
    ASSERT_EQ(u_->StatistikTrendNeu(10, false, 0, 0), 6);
    EXPECT_TRUE(u_->EKGEMinMaxHFAusTrend());
    TEKGEreignisList* min = u_->EreignisListe(ekgeMinHF);
    TEKGEreignisList* alle = u_->EreignisListe(ekgeAlle);
    ASSERT_EQ(min->Count(), 2);
    EXPECT_EQ(min->GetEKGEreignisse(0)->nHF, 60);
    // The start is the first beat of the trend record: beat 0 for the first 10 s, and beat 3 at
    // position 2200 for the next.
    EXPECT_EQ(min->GetEKGEreignisse(0)->nStart, 0);
    EXPECT_EQ(min->GetEKGEreignisse(1)->nHF, 120);
    EXPECT_EQ(min->GetEKGEreignisse(1)->nStart, 3);
    // Only the slowest of the new minimum events is marked for printing.
    EXPECT_TRUE(min->GetEKGEreignisse(0)->bDrucken);
    EXPECT_FALSE(min->GetEKGEreignisse(1)->bDrucken);
    EXPECT_EQ(u_->EreignisListe(ekgeMaxHF)->Count(), 1);
    // The maximum event put in beforehand plus the two new minimum events; a doubled entry would
    // raise this count.
    EXPECT_EQ(alle->Count(), 3);
    int maxInAlle = 0;
    for (int i = 0; i < alle->Count(); ++i)
        maxInAlle += alle->GetEKGEreignisse(i)->eaTyp == ekgeMaxHF;
    EXPECT_EQ(maxInAlle, 1);
    // The edited total from the chosen events.
    u_->StatistikNeu(20, false, 0, 0);
    u_->StatistikEditNeu();
    // A wrong value on purpose, so that the 99 below can only come from the events.
    u_->pStatistikEdit[0].nHFMax = 5;
    EXPECT_FALSE(u_->EKGEMinMaxHF2StatEditGesamt());
    EXPECT_EQ(u_->pStatistikEdit[0].nHFMin, 60);
    // The only maximum event was created with bDrucken false and still supplies the value.
    EXPECT_EQ(u_->pStatistikEdit[0].nHFMax, 99);
}

// Hourly event statistics. With a beat a minute, beat k lies in hour k / 60 + 1, so beat 65
// belongs to hour 2 and beat 300 to hour 6. The events and their beats are counted in one buffer,
// the V and S beats inside salvos and geminies in a second one with the same hours.
TEST_F(LZEKGStatistik, EventStatisticsOfADay) {
    aufzeichnung(24 * 3600);
    // The extra 10 bytes are five samples, which is enough to open a 24th hour.
    u_->AnalyseHeaderV4.nAnalyseBytes = 23 * 3600 * 400 + 10; // analysed: 23 h and a bit
    // One beat a minute, every tenth V; beats k at k * 60 s.
    QString spec;
    for (int k = 0; k < 24 * 60; ++k)
        spec += QStringLiteral("%1%2 ").arg(qint64(k) * 60 * 200).arg(k % 10 == 5 ? 'V' : 'N');
    beats(spec.toLatin1().constData());
    u_->RohHeaderV1.dtBeginn = kBeginn;
    events({
        {ekgeVRun, 65, 66, 2, 150},       // hour 2, beat 65 V, 66 N: G = 1, duration 60 s
        {ekgeVRun, 125, -4, 4, 150},      // hour 3, compressed: G = 4, duration 0
        {ekgeVRun, 135, -4, 4, 150},      // hour 3, as large: the first keeps it
        {ekgeSRun, 200, 203, 4, 150},     // no S beats: G = 0
        {ekgeBigeminus, 300, 320, 21, 0}, // hour 6: V at 305 and 315
        {ekgePause2, 1380, 1381, 0, 0},   // hour 24, the partial last one of the analysed range
        {ekgeVSingle, 5, 5, 1, 0},
        {ekgeTachykardie, 10, 20, 11, 130},
        {ekgeMinHF, 30, -1, -1, 60}, // not counted
        {ekgeVSingle, 5000, 5000, 1, 0},
    });
    // 23 full hours, the begun one and the total. The buffer is larger than that: 26 records for
    // the whole 24 h and two spare ones.
    ASSERT_EQ(u_->EStatistikOrgSaveNeu(), 25);
    EXPECT_EQ(u_->nEStatistikOrg, 25);
    EXPECT_EQ(u_->pEStatistikOrg.size(), 26u + 2);
    const auto& e = u_->pEStatistikOrg;
    const auto& x = u_->pSVStatistikExt;
    EXPECT_EQ(e[1].nEreignisse, 2);
    // One single beat and the 11 beats of the tachycardia.
    EXPECT_EQ(e[1].nEreignisSchlaege, 12);
    EXPECT_EQ(e[2].nEreignisse, 1);
    EXPECT_EQ(e[2].nEreignisSchlaege, 2);
    EXPECT_EQ(e[3].nEreignisse, 2);
    EXPECT_EQ(e[3].nEreignisSchlaege, 8);
    EXPECT_EQ(e[24].nEreignisse, 1);
    EXPECT_EQ(e[24].nEreignisSchlaege, 0);
    EXPECT_EQ(e[25].nEreignisse, 0);
    // Eight events. The minimum rate is a kind that is not counted, and beat 5000 does not exist.
    EXPECT_EQ(e[0].nEreignisse, 2 + 1 + 2 + 1 + 1 + 1);
    EXPECT_EQ(e[0].nEreignisSchlaege, 12 + 2 + 8 + 4 + 21);
    EXPECT_NEAR(e[24].dtBeginn, kBeginn + 23 / 24.0, 1e-9);
    // The begun hour keeps its full length, although the analysis stops shortly after 23 h.
    EXPECT_NEAR(e[24].dtEnde, kBeginn + 1, 1e-9);
    EXPECT_EQ(x[2].nVSalven, 1);
    // The run has two beats, but only beat 65 is of class V. Beat 66 follows a minute later, hence
    // the 60 s.
    EXPECT_EQ(x[2].nVInSalve, 1);
    EXPECT_EQ(x[2].nVInSalveMax, 1);
    EXPECT_NEAR(x[2].dtVSalveMax, kBeginn + 65 * 60 / 86400.0, 1e-9);
    EXPECT_DOUBLE_EQ(x[2].dVSalveMaxDauer, 60);
    EXPECT_EQ(x[3].nVSalven, 2);
    EXPECT_EQ(x[3].nVInSalve, 8);
    // A compressed run counts its anzahl as V beats. Both runs have 4, and the earlier one keeps
    // the time below.
    EXPECT_EQ(x[3].nVInSalveMax, 4);
    EXPECT_NEAR(x[3].dtVSalveMax, kBeginn + 125 * 60 / 86400.0, 1e-9);
    EXPECT_EQ(x[3].dVSalveMaxDauer, 0);
    EXPECT_EQ(x[4].nSSalven, 1);
    // Beats 200 to 203 include no S beat, so the salvo counts but its largest number of S beats is
    // 0.
    EXPECT_EQ(x[4].nSInSalveMax, 0);
    EXPECT_EQ(x[6].nBigeminus, 1);
    EXPECT_EQ(x[6].nVInBigeminus, 2);
    // Beats 300 to 320 span 20 distances of one minute each.
    EXPECT_DOUBLE_EQ(x[6].dBigeminusMaxDauer, 20 * 60);
    // The total does not sum the number of salvos. It does sum the V beats in them, 1 + 8, and
    // takes the longest salvo with its time from hour 3.
    EXPECT_EQ(x[0].nVSalven, 0);
    EXPECT_EQ(x[0].nVInSalve, 9);
    EXPECT_EQ(x[0].nVInSalveMax, 4);
    EXPECT_NEAR(x[0].dtVSalveMax, x[3].dtVSalveMax, 1e-12);
    EXPECT_EQ(x[0].nVInBigeminusMax, 2);
    EXPECT_NEAR(x[5].dtBeginn, e[5].dtBeginn, 0);

    // Invalid parameters leave both buffers as they were.
    aufzeichnung(10);
    u_->pEStatistikOrg.assign(3, _TTCEStatistik{});
    // Unlike StatistikErzeugen(), which empties its buffer for an interval of 0, this call leaves
    // the three records in place.
    EXPECT_EQ(u_->EStatistikNeu(u_->pEStatistikOrg, u_->pSVStatistikExt, 0), 0);
    EXPECT_EQ(u_->pEStatistikOrg.size(), 3u);
}

// Atrial fibrillation is given as a start and a duration and can outlast its interval. The part
// beyond the end goes to the following interval and is not spread any further.
TEST_F(LZEKGStatistik, StatisticsOfAtrialFibrillationCarryIntoTheNextInterval) {
    aufzeichnung(30);
    u_->SetbHES(true);
    u_->RohHeaderV1.dtBeginn = kBeginn;
    beats("200N 400N");
    // Intervals end at 9, 19 and 29 s. Suspected from 5 s for 3 s; confirmed from 8 s for 4 s (3 s beyond
    // interval 1); confirmed from 25 s for 20 s: the 16 s beyond go to the next interval only.
    events({{ekgeVerdachtVorhofFlimmernFlattern, -1000, -1, 3000, 0},
            {ekgeVorhofFlimmernFlattern, -1600, -1, 4000, 0},
            {ekgeVorhofFlimmernFlattern, -5000, -1, 20000, 0}});
    ASSERT_EQ(stat(), 5);
    // 3000 ms suspected and 4000 ms confirmed. The confirmed episode starts at 8 s, so 1000 ms
    // fall before the end at 9 s and 3000 ms go on to interval 2.
    EXPECT_EQ(st_[1].nVHFDauerMS + st_[2].nVHFDauerMS, 7000);
    EXPECT_NEAR(st_[2].nVHFDauerMS, 3000, 1);
    EXPECT_NEAR(st_[3].nVHFDauerMS, 4000, 1);
    // From 25 s to the interval's end at 29 s are 4000 ms; the other 16000 ms all go to interval
    // 4, although it has no length.
    EXPECT_EQ(st_[3].nVHFDauerMS + st_[4].nVHFDauerMS, 20000);
    EXPECT_EQ(st_[0].nVHFDauerMS, 27000);
    // Without the outside analysis there is no atrial-fibrillation time.
    u_->SetbHES(false);
    ASSERT_EQ(stat(), 5);
    EXPECT_EQ(st_[0].nVHFDauerMS, 0);
}

// The buffers build on one another: StatistikNeu() computes, StatistikEditNeu() and
// StatistikOrgSaveNeu() copy what is there at that moment together with the interval length.
TEST_F(LZEKGStatistik, BuffersOfTheRecordAndTheSavedEventStatistics) {
    beats("200N 400N 600N");
    EXPECT_EQ(u_->StatistikNeu(10, false, 0, 0), 4);
    EXPECT_EQ(u_->nStatistikIntervall, 10);
    EXPECT_EQ(u_->StatistikEditNeu(), 4);
    EXPECT_EQ(u_->StatistikOrgSaveNeu(), 4);
    EXPECT_EQ(u_->nStatistikOrgIntervall, 10);
    EXPECT_EQ(u_->pStatistikEdit.size(), 6u);
    // Six records are the four in use and the two spare ones, so the copy includes the spare
    // records.
    EXPECT_EQ(std::memcmp(u_->pStatistikEdit.data(), u_->pStatistik.data(), 6 * sizeof(_TLZEKGStatistik)), 0);
    EXPECT_EQ(u_->StatistikNeu(0, false, 0, 0), 0);
    // Copying after a failed computation empties the edited statistics as well; a caller that
    // wants to keep its edits must check the result of StatistikNeu() first.
    EXPECT_EQ(u_->StatistikEditNeu(), 0);
    EXPECT_TRUE(u_->pStatistikEdit.empty());
    EXPECT_EQ(u_->nStatistikEditIntervall, 0);

    // The event pass builds the first-saved event statistics when they are kept.
    u_->bLZEKGEStatOrgSave = true;
    u_->AnalyseHeaderV4.dPause1Dauer = 2;
    u_->AnalyseHeaderV4.dPause2Dauer = 2.5;
    u_->AnalyseHeaderV4.dPause3Dauer = 3;
    ASSERT_TRUE(u_->SKELEE(false, false, false, 0));
    // 20 s in steps of an hour.
    EXPECT_EQ(u_->nEStatistikOrg, 2); // per hour: the total and one partial hour
    EXPECT_EQ(u_->nEStatistikIntervall, 3600);
    u_->bLZEKGEStatOrgSave = false;
    u_->pEStatistikOrg.clear();
    u_->nEStatistikOrg = 0;
    ASSERT_TRUE(u_->SKELEE(false, false, false, 0));
    // With the flag off the event pass succeeds just the same but does not fill the buffer.
    EXPECT_EQ(u_->nEStatistikOrg, 0);
}

TEST_F(LZEKGStatistik, ProgressReports) {
    struct Fortschritt : StatLZEKG {
        // Keeps the first text and the percentage of each report, in order.
        void DBProgress(const QString& s1, const QString&, const QString&, int percent) override {
            berichte << QStringLiteral("%1 %2").arg(s1).arg(percent);
        }
        QStringList berichte;
    };
    Fortschritt f;
    // This record is made outside the fixture, so header, byte count and event lists have to be
    // set up here as aufzeichnung() does.
    f.SetzeHeaderSonderDatenAufnPar(QStringLiteral("Rek"), 0, 0, kBeginn, kBeginn + 20 / 86400.0, 1, 2, 200,
                                    0.005, nullptr, 0, nullptr, 0, false, 0, -1);
    f.AnalyseHeaderV4.nDatenBytes = 20 * 400;
    f.ErzeugeEreignisListe();
    std::vector<_TLZEKGStatistik> s;
    // 10 and 35 are the range of percentages the computation may use: it opens with 10 and closes
    // with 35, so a caller can give it a slice of a longer progress bar.
    ASSERT_EQ(f.StatistikErzeugen(s, 10, true, 10, 35), 4);
    EXPECT_EQ(
        f.berichte.join(u'|'),
        QStringLiteral("Erstelle Statistik ... 10|Erstelle Statistik ... 31|Erstelle Statistik ... 35"));
}

// ---------------------------------------------------------------------------------------------------
// Findings text

TEST_F(LZEKGStatistik, FindingsTextWithoutStatisticsEventsOrPatient) {
    // The whole text is compared, blanks included. Without a patient the name is empty and two
    // blanks meet; without edited statistics the number of beats and the mean rate read "--" while
    // the extrasystoles read 0.
    const QString text = u_->GetasBefundText();
    EXPECT_EQ(
        text.toStdString(),
        "Das EKG von  wurde über 0:00:20 Stunden aufgezeichnet. Die Aufzeichnung begann am 15.03.2023 um "
        "12:00 Uhr. Die Gesamtanzahl der Schläge betrug --, davon 0 ( 0,0 %) ventrikuläre Extrasystolen und "
        "0 "
        "( 0,0 %) supraventrikuläre Extrasystolen). Die durchschn. Herzfrequenz betrug -- BPM. Es wurden "
        "keine Pausen entdeckt. Tachykardien wurden nicht ausgewertet Bradykardien wurden nicht ausgewertet "
        "Couplets wurden nicht ausgewertet Ventrikuläre Salven wurden nicht ausgewertet. Ventr. Tachykardien "
        "wurden nicht ausgewertet Supraventrikuläre Paare wurden nicht ausgewertet Supraventrikuläre Salven "
        "wurden nicht ausgewertet. Supraventr. Tachykardien wurden nicht ausgewertet");
    EXPECT_EQ(u_->GetasBefundTextE(), text);
}

TEST_F(LZEKGStatistik, FindingsTextOfAnAnalysedRecording) {
    TPatient patient(awEKG, nullptr, false);
    // The %s must come out unchanged, so the name may not be treated as a format string.
    patient.EsName(QStringLiteral("Name"))->vWert = QStringLiteral("Mü%s");
    patient.EsName(QStringLiteral("Vorname"))->vWert = QStringLiteral("Anna");
    u_->patPatient = &patient;
    // Beat i at (i + 1) s.
    beats("200N 400N 600N 800N 1000N 1200N 1400N 1600N");
    // A total, two intervals and two spare records; the findings text takes its counts from the
    // total in record 0.
    u_->pStatistikEdit.assign(5, _TLZEKGStatistik{});
    u_->nStatistikEdit = 3;
    _TLZEKGStatistik& g = u_->pStatistikEdit[0];
    g.nSchlaege = 1000;
    // 25 of 1000 beats are 2.5 %. The larger nSchlaegeV of 30 tells the two ways of counting
    // apart: with false, ErzeugeBefundText() uses the beat class and gives 3.0 %.
    g.nVGesamt = 25;
    g.nSGesamt = 123;
    g.nSchlaegeV = 30;
    g.nSchlaegeS = 5;
    g.nHFMittel = 72;
    arten({5, 6, 11, 12, 14, 16, 17, 18});
    u_->AnalyseHeaderV4.dPause1Dauer = 2;
    u_->AnalyseHeaderV4.dPause2Dauer = 2.5;
    u_->AnalyseHeaderV4.dPause3Dauer = 3;
    // Beat i lies at i + 1 seconds, so the maximum at beat 2 reads 12:00:03. Of the two minimum
    // events the printed one with 45 is used. Durations are in samples: 600 are 3.0 s, and 2450
    // are 12.25 s, shown as 12,3.
    events({
        {ekgeMaxHF, 2, -1, -1, 150, 0, true},
        {ekgeMinHF, 0, -1, -1, 50, 0, false},
        {ekgeMinHF, 1, -1, -1, 45, 0, true},
        {ekgePause1, 1, 2, 0, 0},
        {ekgePause1, 3, 4, 0, 0},
        {ekgePause1, 5, 6, 0, 0},
        {ekgePause3, 6, 7, 0, 0},
        {ekgeTachykardie, 3, 4, 2, 130, 600},
        {ekgeTachykardie, 4, 5, 2, 140, 600},
        {ekgeBradykardie, 5, 6, 2, 40, 2450},
        {ekgeVRun, 1, 3, 3, 100},
        {ekgeVRun, 4, 6, 3, 160},
        {ekgeVTachHFMax, 6, 7, 3, 160, 500},
        {ekgeSPaar, 1, 2, 2, 0},
        {ekgeSRun, 1, 3, 3, 0},
        {ekgeSRun, 2, 4, 3, 0},
        {ekgeSRun, 3, 5, 3, 0},
    });
    EXPECT_EQ(
        u_->GetasBefundText().toStdString(),
        "Das EKG von Mü%s, Anna wurde über 0:00:20 Stunden aufgezeichnet. Die Aufzeichnung begann am "
        "15.03.2023 um 12:00 Uhr. Die Gesamtanzahl der Schläge betrug 1000, davon 25 ( 2,5 %) ventrikuläre "
        "Extrasystolen und 123 (12,3 %) supraventrikuläre Extrasystolen). Die durchschn. Herzfrequenz betrug "
        "72 BPM. Die maximale Herzfrequenz betrug 150 BPM am 15.03.2023 um 12:00:03 Uhr. Die minimale "
        "Herzfrequenz betrug 45 BPM am 15.03.2023 um 12:00:02 Uhr. Es wurden 3 Pausen über  2,0 s, 1 Pausen "
        "über  3,0 s entdeckt. Es wurden 2 Tachykardien von insgesamt  6,0 s Gesamtdauer entdeckt (Längste: "
        "HF: 130 bpm, Dauer:  3,0 s, Uhrzeit: 15.03.2023 12:00:04; schnellste: HF: 140 bpm, Dauer:  3,0 s, "
        "Uhrzeit: 15.03.2023 12:00:05). Es wurde eine Bradykardie entdeckt (HF: 40 bpm, Dauer: 12,3 s, "
        "Uhrzeit: 15.03.2023 12:00:06). Es wurden keine Couplets entdeckt. Es wurden 2 ventrikuläre Salven "
        "entdeckt. Davon: eine ventrikuläre Tachykardie (HF: 160 bpm, Dauer:  2,5 s, Uhrzeit: 15.03.2023 "
        "12:00:07). Es wurde ein supraventrikuläres Paar entdeckt. Es wurden 3 supraventikuläre Salven "
        "entdeckt. Es wurden keine supraventrikulären Tachykardien entdeckt.");
    EXPECT_EQ(u_->nBefundTachAnzahl[0], 2);
    // Milliseconds first: the sum, then the durations of the longest and the fastest episode;
    // after them the rates of these two. Both last 3 s, and the first one, with 130/min, counts as
    // the longest.
    EXPECT_EQ(u_->nBefundTachWerte[0], (std::array<qint32, 5>{6000, 3000, 3000, 130, 140}));
    EXPECT_EQ(u_->nBefundBradyWerte, (std::array<qint32, 5>{12250, 12250, 12250, 40, 40}));
    // Ventricular couplets, supraventricular couplets, ventricular salvos, supraventricular
    // salvos; the events above give each a different number so that a swapped place is noticed.
    EXPECT_EQ(u_->nBefundPaarSalveAnzahl, (std::array<qint32, 4>{0, 1, 2, 3}));
    // The beats of class V and S in place of the beats of the events.
    EXPECT_TRUE(
        u_->ErzeugeBefundText(false).contains(QStringLiteral("davon 30 ( 3,0 %) ventrikuläre Extrasystolen "
                                                             "und 5 ( 0,5 %) supraventrikuläre")));
    // The patient is a local object while the record lives until the fixture is torn down, so the
    // pointer must be cleared before this body ends.
    u_->patPatient = nullptr;
}

// Each case checks a fragment of the text only. The blanks and full stops in a fragment matter,
// since some cases are about what stands between two sections.
TEST_F(LZEKGStatistik, FindingsSectionsByWhatWasEvaluated) {
    struct Fall {
        const char* name;
        std::vector<int> arten;
        bool aivr;
        std::vector<Ev> events;
        const char* enthalten;
    };
    const Fall faelle[] = {
        {"events of a kind not in the set make a section",
         {},
         false,
         {{ekgeTachykardie, 1, 2, 2, 130, 400}},
         "Es wurde eine Tachykardie entdeckt (HF: 130 bpm, Dauer:  2,0 s, Uhrzeit: 15.03.2023 12:00:02)."},
        {"AIVR: only kind 19 chosen, no kind-18 events",
         {19},
         true,
         {},
         "Ventrikuläre Salven wurden nicht ausgewertet. Ventr. Tachykardien wurden nicht ausgewertet"},
        {"without AIVR kind 19 evaluates ventricular tachycardias",
         {19},
         false,
         {},
         "Es wurden keine ventrikulären Tachykardien entdeckt."},
        {"a missing beat leaves a single-episode section empty",
         {5},
         false,
         {{ekgeTachykardie, 90, 91, 2, 130, 400}},
         "BPM. Es wurden keine Pausen entdeckt.  Bradykardien"},
        {"a missing beat ends a several-episodes section with a full stop",
         {6},
         false,
         {{ekgeBradykardie, 1, 2, 2, 40, 400}, {ekgeBradykardie, 90, 91, 2, 35, 400}},
         "Es wurden 2 Bradykardien von insgesamt  4,0 s Gesamtdauer entdeckt.. Couplets"},
        {"equal slowest bradycardias: the earlier is the slowest",
         {6},
         false,
         {{ekgeBradykardie, 1, 2, 2, 40, 400}, {ekgeBradykardie, 3, 4, 2, 40, 600}},
         "(Längste: HF: 40 bpm, Dauer:  3,0 s, Uhrzeit: 15.03.2023 12:00:04; langsamste: HF: 40 bpm, Dauer:  "
         "2,0 "
         "s, Uhrzeit: 15.03.2023 12:00:02)."},
        {"a printed extreme without a beat has no date",
         {},
         false,
         {{ekgeMaxHF, 90, -1, -1, 150, 0, true}},
         "Die maximale Herzfrequenz betrug 150 BPM am -- um -- Uhr."},
        {"a pause level of duration 0 is never mentioned; level 2 without level 1",
         {},
         false,
         {{ekgePause2, 1, 2, 0, 0}, {ekgePause3, 3, 4, 0, 0}},
         "Es wurden 1 Pausen über  2,5 s entdeckt."},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        aufzeichnung(20);
        beats("200N 400N 600N 800N 1000N 1200N 1400N 1600N");
        // aufzeichnung() has just made a new record, so this flag and the settings below must be
        // set again for each case.
        u_->bLZEKGAIVR = f.aivr;
        arten({});
        TEKGEreignisArten a;
        for (int k : f.arten)
            a << _TEKGEreignisArt(k);
        std::memcpy(u_->AnalyseHeaderV4.ereignisArten, a.bytes().data(), TEKGEreignisArten::kBytes);
        u_->AnalyseHeaderV4.dPause1Dauer = 2;
        u_->AnalyseHeaderV4.dPause2Dauer = 2.5;
        // A duration of 0 switches the level off, so the level 3 pause of the last case does not
        // appear although its event exists.
        u_->AnalyseHeaderV4.dPause3Dauer = 0;
        // events() takes an initializer list, so the vector is handed over one event at a time.
        for (const Ev& e : f.events)
            events({e});
        const QString text = u_->GetasBefundText();
        EXPECT_TRUE(text.contains(QString::fromUtf8(f.enthalten))) << text.toStdString();
    }
    // Without any pause list the pauses were not evaluated.
    for (auto art : {ekgePause1, ekgePause2, ekgePause3}) {
        // The list pointer is fetched first, because the loop takes the entry out of the list of
        // lists and the list itself is freed afterwards by hand.
        TEKGEreignisList* l = u_->EreignisListe(art);
        for (int i = 0; i < u_->ekgellEreignisse->Count(); ++i)
            if (u_->ekgellEreignisse->GetEKGEreignisListenByIndex(i) == l)
                u_->ekgellEreignisse->Delete(i);
        delete l;
    }
    EXPECT_TRUE(u_->GetasBefundText().contains(QStringLiteral("Pausen wurden nicht ausgewertet.")));
}

// The closing sentence on atrial fibrillation has three forms: not evaluated, evaluated without an
// episode, and episodes found. Suspected and confirmed episodes are reported separately.
TEST_F(LZEKGStatistik, FindingsOfAtrialFibrillation) {
    aufzeichnung(60);
    u_->SetbHES(true);
    beats("200N 400N");
    EXPECT_TRUE(u_->GetasBefundText().endsWith(
        QStringLiteral(" Vorhofflimmern /-flattern wurde nicht ausgewertet.")));
    arten({23, 24});
    EXPECT_TRUE(u_->GetasBefundText().endsWith(
        QStringLiteral(" Es wurden keine Episoden von Vorhofflimmern /-flattern entdeckt.")));
    // Starts are negated samples: -4000 is 20 s after 12:00:00. The last episode has a negative
    // duration and is reported with 2 s, so the amount counts and the sum is 3 + 7 + 2 = 12 s.
    events({{ekgeVerdachtVorhofFlimmernFlattern, -1000, -1, 4000, 0},
            {ekgeVorhofFlimmernFlattern, -2000, -1, 3000, 0},
            {ekgeVorhofFlimmernFlattern, -4000, -1, 7000, 0},
            {ekgeVorhofFlimmernFlattern, -6000, -1, -2000, 0}});
    EXPECT_TRUE(u_->GetasBefundText().endsWith(QStringLiteral(
        " Supraventr. Tachykardien wurden nicht ausgewertet Es wurde 1 Episode mit 'Verdacht auf "
        "Vorhofflimmern /-flattern' entdeckt(Dauer  4,0 s, Uhrzeit: 15.03.2023 12:00:05). Es wurden 3 "
        "Episoden mit "
        "'Vorhofflimmern /-flattern' von insgesamt 12,0 s Dauer entdeckt (Längste:  7,0 s Dauer am "
        "15.03.2023 um "
        "12:00:20 Uhr, kürzeste  2,0 s Dauer am 15.03.2023 um 12:00:30 Uhr).")))
        << u_->GetasBefundText().toStdString();
    EXPECT_TRUE(u_->bBefundVHF);
    EXPECT_EQ(u_->nBefundVHFAnzahl, (std::array<qint32, 2>{1, 3}));
    // Index 1 is the confirmed kind, index 0 the suspected one. The three values are the longest,
    // the shortest and the sum.
    EXPECT_EQ(u_->nBefundVHFMS[1], (std::array<qint32, 3>{7000, 2000, 12000}));
    EXPECT_NEAR(u_->dtBefundVHF[1][1], kBeginn + 30 / 86400.0, 1e-9);
    // Only confirmed episodes: part B alone.
    u_->EreignisListeLoeschen(u_->EreignisListe(ekgeVerdachtVorhofFlimmernFlattern));
    EXPECT_TRUE(
        u_->GetasBefundText().contains(QStringLiteral("ausgewertet Es wurden 3 Episoden mit 'Vorhof")));
}

// Writing the findings replaces the stored text and sets the time, but only while the examination
// is not marked as reported and the stream accepts the text. Otherwise both keep their former
// values.
TEST_F(LZEKGStatistik, FindingsAreStoredUnlessTheExaminationIsReported) {
    TEigenschaft* befund = u_->lzekgParAusw->EsName(QStringLiteral("Befund"));
    TEigenschaft* befundet = u_->lzekgParAusw->EsName(QStringLiteral("Befundet"));
    TEigenschaft* am = u_->lzekgParAusw->EsName(QStringLiteral("BefundetAm"));
    ASSERT_NE(befund->stAkt, nullptr);
    befund->stAkt->write(QByteArray(5000, 'x')); // longer than the text: nothing of it may stay
    const QVariant vorher = am->vWert;

    befundet->vWert = true;
    u_->CreateLZEKGBefund(false);
    befund->stAkt->seek(0);
    EXPECT_EQ(befund->stAkt->readAll(), QByteArray(5000, 'x'));
    EXPECT_EQ(am->vWert, vorher);

    befundet->vWert = false;
    const QDateTime vor = nowWallClock();
    u_->CreateLZEKGBefund(false);
    // The stream is left at its beginning, so a reader can start without seeking.
    EXPECT_EQ(befund->stAkt->pos(), 0);
    // The text is stored in Windows-1252. It is shorter than the 5000 bytes before, so the stream
    // must be cut and not just overwritten.
    EXPECT_EQ(befund->stAkt->readAll(), toWin1252(u_->GetasBefundText()));
    ASSERT_EQ(am->vWert.typeId(), QMetaType::QDateTime);
    // One millisecond of slack, because the stored time may be rounded below the one taken before
    // the call.
    EXPECT_GE(am->vWert.toDateTime(), vor.addMSecs(-1));
    EXPECT_LE(am->vWert.toDateTime(), nowWallClock());

    // A findings stream that cannot be written keeps its content, and the time stays.
    befund->stAkt->seek(0);
    const QByteArray gespeichert = befund->stAkt->readAll();
    ASSERT_FALSE(gespeichert.isEmpty());
    const QVariant zeit = am->vWert;
    // Remembered so that the stream can be reopened in its former mode after the read-only part.
    const QIODevice::OpenMode modus = befund->stAkt->openMode();
    befund->stAkt->close();
    befund->stAkt->open(QIODevice::ReadOnly);
    u_->pStatistikEdit.assign(3, _TLZEKGStatistik{});
    u_->CreateLZEKGBefund(false);
    befund->stAkt->seek(0);
    EXPECT_EQ(befund->stAkt->readAll(), gespeichert);
    EXPECT_EQ(am->vWert, zeit);
    befund->stAkt->close();
    befund->stAkt->open(modus);
}

// ---------------------------------------------------------------------------------------------------
// Statistics export

class LZEKGStatistikExport : public LZEKGStatistik {
protected:
    // 25 h in hourly steps give 27 records: the total, 25 hours and a last one of no length. The
    // two salvos lie in records 2 and 25, both at a full hour of the clock that occurs twice,
    // which is why the export needs the day number.
    void SetUp() override {
        // 22:00 to 23:00 the next day; a V salvo at 23:30 lasting 12.5 s, one at 22:30 the next day
        // lasting 12.4 s.
        aufzeichnung(25 * 3600, 200, 45000 + 22 / 24.0);
        u_->AnalyseHeaderV4.dPause1Dauer = 2;
        u_->AnalyseHeaderV4.dPause2Dauer = 10;
        u_->AnalyseHeaderV4.dPause3Dauer = 2.5;
        // Sample positions of 1.5 h and 24.5 h after 22:00, that is 23:30 on day 1 and 22:30 on
        // day 2.
        const int a = 5400 * 200, b = 88200 * 200;
        beats(QStringLiteral("100N %1V %2V %3V %4N %5V %6V %7V %8N")
                  .arg(a)
                  .arg(a + 100)
                  .arg(a + 200)
                  .arg(a + 2500)
                  .arg(b)
                  .arg(b + 100)
                  .arg(b + 200)
                  .arg(b + 2480)
                  .toLatin1()
                  .constData());
        // Each run covers four beats, of which the last is N. The interval statistics count four
        // beats, the event statistics only the three V beats, so the rows show both numbers.
        events({{ekgeVRun, 1, 4, 4, 150}, {ekgeVRun, 5, 8, 4, 150}});
        ASSERT_EQ(u_->StatistikNeu(3600, false, 0, 0), 27);
        ASSERT_EQ(u_->StatistikEditNeu(), 27);
    }
    // Chooses the layout through the registry value that the export reads, and checks that each
    // row has as many fields as the header, 30 or 28. The clock time, day and seconds of a salvo
    // share one field, so they must not contain a comma.
    QStringList exportieren(bool erweitert) {
        Registry reg(RegRoot::LocalMachine);
        EXPECT_TRUE(reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\Ravenn24\\Batch"), true));
        reg.writeBool(QStringLiteral("bErwStatExp"), erweitert);
        QStringList zeilen;
        // A list passed in is filled and returned itself; no second one is made.
        EXPECT_EQ(u_->GetStatistikASCII(&zeilen), &zeilen);
        for (const QString& z : zeilen)
            EXPECT_EQ(z.count(u',') + 1, erweitert ? 30 : 28) << z.toStdString();
        return zeilen;
    }
};

TEST_F(LZEKGStatistikExport, StandardLayout) {
    // The export corrects the record it reads: a rate without a mean is set to 0 in the edited
    // statistics, so exporting is not free of side effects.
    u_->pStatistikEdit[3].nHFMax = 99; // without a mean: set to 0 in the edited statistics themselves
    const QStringList z = exportieren(false);
    // A header, 26 intervals and the total, which is record 0 but comes last.
    ASSERT_EQ(z.size(), 28);
    // The pause columns carry the durations of this record, padded to the width of 10.0.
    EXPECT_EQ(
        z[0].toStdString(),
        "Zeit,Anzahl,Min. HF,Mittl. HF,Max. HF,VES,VES Paar,VES Salve,SVES,SVES Paar,SVES Salve,Pause  2.0,"
        "Pause 10.0,Pause  2.5,Bigeminus,Unbekannt,Gelöscht,Ereignisse gelöscht,Schläge mit Ereignissen "
        "gelöscht,V in Big.,Big. - max. V,Big. max. - Zeit - Länge,V in Salve,V-Salve max. V,V-Salve max. - "
        "Zeit - Länge,S in Salve,S-Salve max. S,S-Salve max. - Zeit - Länge");
    EXPECT_EQ(z[1].toStdString(), "22:00:00,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,,0,0,,0,0,");
    // The salvo began at 23:30 on day 1 and lasted 12.5 s, which is rounded up to 13. The one on
    // day 2 lasts 12.4 s and gives 12.
    EXPECT_EQ(z[2].toStdString(),
              "23:00:00,4,0,0,0,4,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,,3,3,23:30:00-1; 13,0,0,");
    EXPECT_EQ(u_->pStatistikEdit[3].nHFMax, 0);
    EXPECT_EQ(z[25].toStdString(),
              "22:00:00,4,0,0,0,4,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,,3,3,22:30:00-2; 12,0,0,");
    EXPECT_EQ(z[26].toStdString(), "23:00:00,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,,0,0,,0,0,");
    EXPECT_EQ(z[27].toStdString(), "Gesamt,9,0,0,0,8,0,2,0,0,0,0,0,0,0,0,0,0,0,0,0,,6,3,23:30:00-1; 13,0,0,");

    // Deleted since the first save: beats, events and their beats.
    u_->StatistikOrgSaveNeu();
    // Keeps the events as they are now; the deleted columns below are the difference between this
    // state and the one at export.
    u_->EStatistikOrgSaveNeu();
    u_->pStatistikEdit[25].nSchlaege -= 2;
    u_->pStatistikEdit[0].nSchlaege -= 2;
    u_->EreignisListeLoeschen(u_->EreignisListe(ekgeVRun));
    const QStringList d = exportieren(false);
    // Two beats, one event and its four beats are reported as deleted. The V columns keep 4 and 1,
    // since the edited statistics were not computed again, while the salvo columns come from the
    // now empty event list.
    EXPECT_EQ(d[25].toStdString(), "22:00:00,2,0,0,0,4,0,1,0,0,0,0,0,0,0,0,2,1,4,0,0,,0,0,,0,0,");
    EXPECT_EQ(d[27].toStdString(), "Gesamt,7,0,0,0,8,0,2,0,0,0,0,0,0,0,0,2,2,8,0,0,,0,0,,0,0,");
}

// The same recording in the other layout: total V beats, singles, couplets and salvos have columns
// of their own, so the hour with the salvo reads 4 in total, no single, and one salvo with 4
// beats.
TEST_F(LZEKGStatistikExport, ExtendedLayout) {
    const QStringList z = exportieren(true);
    ASSERT_EQ(z.size(), 28);
    EXPECT_EQ(
        z[0].toStdString(),
        "Zeit,Anzahl,Min. HF,Mittl. HF,Max. HF,V tot.,VES,VES Paar,V in Paar,VES Salve,V in Salve,S "
        "tot.,SVES,"
        "SVES Paar,S in Paar,SVES Salve,S in Salve,Pause  2.0,Pause 10.0,Pause  2.5,Bigeminus,V in Big.,"
        "Trigeminus,V in Trig.,Quadrigeminus,V in Qu.,Unbekannt,Gelöscht,Ereignisse gelöscht,Schläge mit "
        "Ereignissen gelöscht");
    EXPECT_EQ(z[2].toStdString(), "23:00:00,4,0,0,0,4,0,0,0,1,4,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    EXPECT_EQ(z[27].toStdString(), "Gesamt,9,0,0,0,8,0,0,0,2,8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
}

TEST_F(LZEKGStatistikExport, OneIntervalOtherIntervalsAndNoStatistics) {
    aufzeichnung(1800);
    beats("200N 400N 600N");
    u_->StatistikNeu(3600, false, 0, 0);
    u_->StatistikEditNeu();
    // A header, the one begun hour and the total.
    EXPECT_EQ(exportieren(false).size(), 3);
    // Half-hour rows: the rows beyond the event statistics' records leave the event columns 0 or empty.
    aufzeichnung(3 * 3600);
    beats("200N 400N 600N");
    u_->StatistikNeu(1800, false, 0, 0);
    u_->StatistikEditNeu();
    const QStringList z = exportieren(false);
    // Three hours in half-hour steps give 6 + 2 records, hence seven interval rows between header
    // and total.
    ASSERT_EQ(z.size(), 1 + 7 + 1);
    // Row 6 starts at 12:00 plus five half hours.
    EXPECT_EQ(z[6].toStdString(), "14:30:00,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,,0,0,,0,0,");
    // Without edited statistics: the header only; the caller owns a list made for it.
    aufzeichnung(3600);
    // Without a list the method makes one and hands it over, so the pointer has to be freed here.
    // The new recording has no edited statistics, hence the single row.
    std::unique_ptr<QStringList> eigene(u_->GetStatistikASCII(nullptr));
    ASSERT_EQ(eigene->size(), 1);
    EXPECT_TRUE(eigene->at(0).startsWith(QStringLiteral("Zeit,Anzahl,")));
}

} // namespace
} // namespace orv::test::lzekgstatistiktest
