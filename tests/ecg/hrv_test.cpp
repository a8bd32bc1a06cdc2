/*
 * Checks the HRV calculator and its result, array, diagram and spectrum classes against synthetic
 * interval series whose expected values can be worked out by hand. The helpers turn a list of
 * intervals into beat positions and unit end indices, and assign() hands them to a calculator,
 * which has to happen before CalcHRV() can succeed. Results are then read from the result list,
 * per segment or for the whole recording. The stream tests write objects to a QBuffer and read
 * them back, or alter bytes at computed offsets. Tests built on the fixture can also count and
 * inspect the message boxes that a failure raises.
 */
#include "ecg/HRVCalculator.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "tests/support/ScopedConfigFolder.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

using namespace orv;

namespace {

// An interval series as the long-term ECG hands it over: positions (ms from the start of the
// recording) of each interval's closing beat, and the intervals.
struct Series {
    // Both vectors have the same length, and entry i of one belongs to entry i of the other;
    // count() looks at nn alone.
    std::vector<int> pos;
    std::vector<int> nn;
    int count() const { return int(nn.size()); }
};

// Positions are the running sum of the intervals, so the first one is firstBeat plus the first
// interval: {800, 800} gives 800 and 1600. The sum is kept in 64 bits but stored as int, which a
// day of 86 400 000 ms still fits.
Series fromIntervals(const std::vector<int>& intervals, int firstBeat = 0) {
    Series s;
    long long p = firstBeat;
    for (int x : intervals) {
        p += x;
        s.pos.push_back(int(p));
        s.nn.push_back(x);
    }
    return s;
}

// Intervals of a modulated rhythm: 800 ms plus amplitude * sin(2 pi f t) for duration seconds.
Series modulated(double amplitude, double hz, double seconds) {
    std::vector<int> iv;
    double t = 0.0;
    // Time advances by the rounded interval, not by a fixed step, so t stays equal to the position
    // of the latest beat. The last beat therefore falls at or just after the requested duration.
    while (t < seconds) {
        const int x = int(std::lround(800.0 + amplitude * std::sin(2.0 * M_PI * hz * t)));
        iv.push_back(x);
        t += x / 1000.0;
    }
    return fromIntervals(iv);
}

// End index of each 300 s unit: the last interval whose beat lies in the unit (-1 before any).
std::vector<int> unitEnds(const Series& s, int unitMs = 300000) {
    // The number of units follows from the last beat: one at 299 200 ms gives 1 unit, one at
    // exactly 300 000 ms gives 2.
    const int units = s.pos.empty() ? 0 : s.pos.back() / unitMs + 1;
    std::vector<int> ends(size_t(units), -1);
    int last = -1;
    size_t i = 0;
    for (int u = 0; u < units; ++u) {
        // A beat exactly on a unit's border belongs to the next unit. i is not reset between
        // units, so a unit without beats repeats the end index of the unit before it.
        while (i < s.pos.size() && s.pos[i] < (u + 1) * unitMs)
            last = int(i++);
        ends[size_t(u)] = last;
    }
    return ends;
}

// The ASSERT in this helper returns from the helper only; the calling test goes on after a failed
// assignment. The same series serves as NN and as RR array, the latter with the unit ends as a
// third row.
void assign(THRVCalculator& c, const Series& s) {
    const int* rows[2] = {s.pos.data(), s.nn.data()};
    // Start and end are times in days, so every series gets a nominal span of one day whatever its
    // real length.
    ASSERT_TRUE(c.AssignNNArray(rows, s.count(), 45000.0, 45001.0));
    std::vector<int> ends = unitEnds(s);
    const int* rr[3] = {s.pos.data(), s.nn.data(), ends.data()};
    c.AssignRRArray(rr, s.count(), 300, int(ends.size()), 45000.0, 45001.0);
}

// GoogleTest builds a new fixture for each test, so no message recorded by one test is counted in
// another. Loops inside a test have to call boxes.clear() themselves.
class HRVTest : public ::testing::Test {
protected:
    test::ScopedConfigFolder config;
    RecordingMessageService boxes;
};

// EXPECT, unlike ASSERT, may be used in a function that returns a value; after a failed write the
// bytes written so far are still returned.
QByteArray writeStream(THRVCalculator& c) {
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(c.Write(&buf));
    return buf.data();
}

// ------------------------------------------------------------------------------------------------
// CalcHRV: checks and failure paths

TEST_F(HRVTest, NinetyNineIntervalsFailWithTooFewAndRemovePreviousResults) {
    // The first run has to leave results behind, otherwise the count of 0 after the failing run
    // would not show that old results are removed.
    THRVCalculator c;
    assign(c, modulated(30, 0.25, 600));
    ASSERT_TRUE(c.CalcHRV(300000, 1));
    ASSERT_GT(c.hrlErgebnisse()->Count(), 0);

    assign(c, fromIntervals(std::vector<int>(99, 800)));
    EXPECT_FALSE(c.CalcHRV(300000, 1));
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, "Die Anzahl der NN-Intervalle ist zu gering!");
    EXPECT_EQ(boxes.last().caption, "Fehler");
    EXPECT_EQ(boxes.last().flags & MB_TYPEMASK, MB_OKCANCEL);
    EXPECT_EQ(c.hrlErgebnisse()->Count(), 0);

    // 100 intervals are the smallest accepted number. They span only 80 s, so a recording shorter
    // than the 300 s segment is accepted too.
    assign(c, fromIntervals(std::vector<int>(100, 800)));
    EXPECT_TRUE(c.CalcHRV(300000, 1));
}

TEST_F(HRVTest, MissingArrayAndBadArgumentsFailThroughTheSameHandling) {
    struct Case {
        const char* what;
        int segment;
        int window;
        bool assignSeries;
        const char* text;
    };
    const Case cases[] = {
        {"no NN array", 300000, 1, false, "Die NN-Abstände sind nicht gesetzt!"},
        {"window kind 4", 300000, 4, true, "Fehler während der HRV-Analyse!"},
        {"window kind -1", 300000, -1, true, "Fehler während der HRV-Analyse!"},
        {"segment length 0", 0, 1, true, "Fehler während der HRV-Analyse!"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        boxes.clear();
        THRVCalculator c;
        if (k.assignSeries)
            assign(c, modulated(30, 0.25, 600));
        EXPECT_FALSE(c.CalcHRV(k.segment, k.window));
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_EQ(boxes.last().text, k.text);
        EXPECT_EQ(c.hrlErgebnisse()->Count(), 0);

        // The second call repeats the failure on the same calculator: bSilent suppresses the box
        // but leaves the return value false.
        boxes.clear();
        c.bSilent = true;
        EXPECT_FALSE(c.CalcHRV(k.segment, k.window));
        EXPECT_EQ(boxes.count(), 0);
    }
}

TEST_F(HRVTest, SegmentsLongerThanAnHourReportProgressAtEverySegment) {
    THRVCalculator c;
    // 11 900 s hold two whole segments of 4 000 s; a third would end at 12 000 s, past the last
    // beat, and gives no result.
    assign(c, modulated(30, 0.1, 11900));
    int reports = 0;
    c.OnHRVProgress = [&](THRVCalculator*, const QString&, const QString&, const QString&, int) {
        ++reports;
    };
    ASSERT_TRUE(c.CalcHRV(4000000, 0));
    EXPECT_EQ(c.hrlErgebnisse()->Count(), 2);
    EXPECT_EQ(reports, 2 + 4); // two segments, then 70, 80, 95, 100
}

// Every report lies within 0-100 and rises, also when the recording is shorter than one segment (its one
// segment pass ends at the recording's end).
TEST_F(HRVTest, ProgressStaysWithin0To100AndRises) {
    const struct {
        double seconds;
        int segmentMs;
    } cases[] = {{100, 300000}, {150, 300000}, {299, 300000}, {11900, 4000000}, {7300, 300000}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.seconds);
        THRVCalculator c;
        // Even the shortest case, 100 s, yields about 125 intervals and so passes the minimum of
        // 100.
        assign(c, modulated(30, 0.1, k.seconds));
        std::vector<int> percents;
        c.OnHRVProgress = [&](THRVCalculator*, const QString&, const QString&, const QString&, int p) {
            percents.push_back(p);
        };
        ASSERT_TRUE(c.CalcHRV(k.segmentMs, 0));
        // At least one segment report and the four fixed ones are needed. The check must stay an
        // ASSERT, because size() - 5 below is unsigned and would wrap for a shorter list.
        ASSERT_GE(percents.size(), 5u);
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
        EXPECT_GE(percents.front(), 0);
        EXPECT_LE(percents[percents.size() - 5], 50); // the segment pass, before 70, 80, 95, 100
        EXPECT_EQ(percents.back(), 100);
    }
}

TEST_F(HRVTest, RecordingWithoutDurationIsRefused) {
    THRVCalculator c;
    Series s = fromIntervals(std::vector<int>(150, 800));
    // 150 intervals pass the minimum count, so the refusal comes from the positions: with all
    // beats at 5000 ms, the time between first and last beat is zero.
    std::fill(s.pos.begin(), s.pos.end(), 5000);
    assign(c, s);
    c.bSilent = true;
    EXPECT_FALSE(c.CalcHRV(300000, 0));
}

// ------------------------------------------------------------------------------------------------
// Segment and whole-recording values

TEST_F(HRVTest, ConstantRhythmGivesTheDegenerateIndices) {
    THRVCalculator c;
    assign(c, fromIntervals(std::vector<int>(1200, 800)));
    ASSERT_TRUE(c.CalcHRV(300000, 2));
    THRVResult* r = c.hrlErgebnisse()->GetHRVResults(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->hriTyp, hriIntervall);
    EXPECT_EQ(r->nBeginn, 0);
    EXPECT_EQ(r->nEnde, 300000);
    // The beat at 300 000 ms, the 375th, already belongs to the next segment, which leaves 299 200
    // / 800 = 374.
    EXPECT_EQ(r->nAnzahlNN, 374); // beats at 800 .. 299200 ms
    EXPECT_EQ(r->nMeanNN, 800);
    EXPECT_FLOAT_EQ(r->fAMo, 100.0f);
    EXPECT_EQ(r->nSpannweite, 0);
    EXPECT_EQ(r->nHistoBreite, 0);
    EXPECT_FLOAT_EQ(r->fAMoProMo, 125.0f); // 100 000 / 800
    // With equal intervals the range, the successive differences and the spectral power are all 0.
    // Indices that would divide by one of these are expected to be 0, not infinite or NaN.
    EXPECT_EQ(r->fStressIndex, 0.0f);
    EXPECT_EQ(r->fKehrwertMoBreite, 0.0f);
    EXPECT_EQ(r->fSD1Quadrat, 0.0f);
    EXPECT_EQ(r->fSD2Quadrat, 0.0f);
    EXPECT_EQ(r->fTP, 0.0f);
    EXPECT_EQ(r->fLFnu, 0.0f);
    // The segment's band limits are those of the day-long recording divided by 256 and cut down:
    // 196, 2621, 9830, 26 214 and 65 536 lines become 0, 10, 38, 102 and 256.
    EXPECT_EQ(r->nLinieULF, 0);
    EXPECT_EQ(r->nLinieVLF, 10);
    EXPECT_EQ(r->nLinieLF, 38);
    EXPECT_EQ(r->nLinieHF, 102);
    EXPECT_EQ(r->nLinieMax, 256);
    EXPECT_EQ(r->fSpektrum.size(), 513u);
    // A segment holds -1 here, since the spread of segment means exists for the whole recording
    // only; CalcGlobalValues() sets it there.
    EXPECT_EQ(r->fSDANN, -1.0f);
    EXPECT_EQ(r->fPNN50, 0.0f);
    THRVResult* g = c.hrlErgebnisse()->hrGesamt();
    EXPECT_EQ(g->nMeanNN, 800);
    EXPECT_EQ(g->fSDNNGesamt, 0.0f);
    EXPECT_EQ(g->fRMSSD, 0.0f);
    // The index is the number of intervals divided by the count in the fullest histogram bin. With
    // all intervals in one bin the quotient is 1.
    EXPECT_FLOAT_EQ(g->fHRVIndex, 1.0f);
}

TEST_F(HRVTest, IntervalsOffTheFiveMsGridCountInTheirBin) {
    THRVCalculator c;
    // Bins are 5 ms wide and named by their lower edge: 803 falls in 800 to 804, so mode, minimum
    // and maximum all read 800.
    assign(c, fromIntervals(std::vector<int>(1200, 803)));
    ASSERT_TRUE(c.CalcHRV(300000, 0));
    THRVResult* r = c.hrlErgebnisse()->GetHRVResults(0);
    EXPECT_EQ(r->nModus, 800);
    EXPECT_FLOAT_EQ(r->fAMo, 100.0f);
    EXPECT_EQ(r->nHistoMin, 800);
    EXPECT_EQ(r->nHistoMax, 800);
    EXPECT_EQ(c.hrlErgebnisse()->hrGesamt()->nModus, 800);
    EXPECT_FLOAT_EQ(c.hrlErgebnisse()->hrGesamt()->fHRVIndex, 1.0f);
}

TEST_F(HRVTest, SegmentsStartAtRecordingStartAndEmptySegmentsYieldNoResult) {
    // Beats in 0 .. 600 s, a gap of 10 minutes, beats again from 1200 s to 1500 s.
    std::vector<int> iv(750, 800);
    // This interval closes with a beat at exactly 1 200 000 ms, the first instant of segment 4,
    // and is therefore counted there and not in the gap.
    iv.push_back(600000);
    iv.insert(iv.end(), 375, 800);
    THRVCalculator c;
    assign(c, fromIntervals(iv));
    ASSERT_TRUE(c.CalcHRV(300000, 1));
    // The beat at 600 000 ms lies alone at the start of segment 2, and segment 3 has none. Neither
    // may appear in the list, so the result index is not the segment number: index 2 is segment 4.
    std::vector<int> begins;
    for (int i = 0; i < c.hrlErgebnisse()->Count(); ++i)
        begins.push_back(c.hrlErgebnisse()->GetHRVResults(i)->nBeginn);
    // Segment 4 (1200 .. 1500 s) holds the gap's interval and the rest; the last segment ends at or
    // before the last beat.
    EXPECT_EQ(begins, (std::vector<int>{0, 300000, 1200000}));
    // Intervals above 5000 ms count for the extremes but not in the histogram.
    EXPECT_EQ(c.hrlErgebnisse()->GetHRVResults(2)->nMaxNN, 600000);
    // The beats from 1 200 800 to 1 499 200 ms make 374; the one at 1 500 000 ms lies on the
    // segment's end and is not counted.
    EXPECT_EQ(c.hrlErgebnisse()->GetHRVResults(2)->nModusAnzahl, 374);
}

TEST_F(HRVTest, RespiratoryModulationFallsInHFAndSlowWaveInLF) {
    struct Case {
        double hz;
        float THRVResult::*band;
    };
    const Case cases[] = {{0.25, &THRVResult::fHF}, {0.0977, &THRVResult::fLF}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.hz);
        THRVCalculator c;
        assign(c, modulated(50, k.hz, 3600));
        ASSERT_TRUE(c.CalcHRV(300000, 1));
        for (int i = 0; i < c.hrlErgebnisse()->Count(); ++i) {
            const THRVResult* r = c.hrlErgebnisse()->GetHRVResults(i);
            EXPECT_GT(r->*k.band, 0.9f * r->fTP);
        }
        const THRVResult* g = c.hrlErgebnisse()->hrGesamt();
        EXPECT_GT(g->*k.band, 0.9f * g->fTP);
        // The five bands have to cover the total power without gap or overlap. The tolerance is
        // relative, 0.1 percent, because each band is a rounded float of its own.
        const double sum = g->fULF + g->fVLF + g->fLF + g->fHF + g->fVHF;
        EXPECT_NEAR(sum, g->fTP, 1e-3 * g->fTP);
    }
}

TEST_F(HRVTest, DayLongRecordingUsesHalfAMillionLinesAndReportsProgress) {
    // The fixed seed gives the same series on every run with a given standard library.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 25.0);
    std::vector<int> iv;
    long long total = 0;
    while (total < 86400000LL) {
        const int x = int(800 + noise(rng));
        iv.push_back(x);
        total += x;
    }
    THRVCalculator c;
    std::vector<int> percents;
    c.OnHRVProgress = [&](THRVCalculator* sender, const QString& s1, const QString&, const QString&, int p) {
        EXPECT_EQ(sender, &c);
        EXPECT_EQ(s1, "HRV-Analyse");
        percents.push_back(p);
    };
    assign(c, fromIntervals(iv));
    ASSERT_TRUE(c.CalcHRV(300000, 1));
    const THRVResult* g = c.hrlErgebnisse()->hrGesamt();
    // The length is the largest power of two that the samples fill: at 8 per second a day has 691
    // 200, so 2^19 = 524 288 fits and 2^20 does not.
    EXPECT_EQ(g->nFFTLaenge, 524288);
    // Lines lie 8 / 524 288 Hz apart, so the customary limits 0.003, 0.04, 0.15 and 0.4 Hz fall at
    // 196.6, 2621.4, 9830.4 and 26 214.4 and are cut down to whole lines. The last line, 65 536,
    // is 1 Hz.
    EXPECT_EQ(g->nLinieULF, 196);
    EXPECT_EQ(g->nLinieVLF, 2621);
    EXPECT_EQ(g->nLinieLF, 9830);
    EXPECT_EQ(g->nLinieHF, 26214);
    EXPECT_EQ(g->nLinieMax, 65536);
    EXPECT_EQ(c.psSpektrum()->nCount, 65536);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    ASSERT_GE(percents.size(), 4u);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_NE(std::find(percents.begin(), percents.end(), 95), percents.end());
}

TEST_F(HRVTest, TwoHourRecordingGets32768Lines) {
    THRVCalculator c;
    assign(c, modulated(40, 0.1, 7300));
    ASSERT_TRUE(c.CalcHRV(300000, 0));
    const THRVResult* g = c.hrlErgebnisse()->hrGesamt();
    // 7 300 s give 58 400 samples at 8 per second; 32 768 is the largest power of two below that.
    EXPECT_EQ(g->nFFTLaenge, 32768);
    // Rectangular window: W = Q = N, ENBW one line.
    EXPECT_FLOAT_EQ(g->fFensterSumme, 32768.0f);
    EXPECT_FLOAT_EQ(g->fENBWLinien, 1.0f);
    EXPECT_FLOAT_EQ(g->fENBWHz, 8.0f / 32768.0f);
}

TEST_F(HRVTest, WholeRecordingPNN50IsRoundedToWholePercent) {
    // 10 001 intervals: 10 000 enter the statistics, 9 999 differences.
    for (auto [jumps, expected] : {std::pair{1234, 12.0f}, std::pair{1296, 13.0f}}) {
        std::vector<int> iv;
        // jumps + 1 alternating intervals produce exactly that many differences of 60 ms, each
        // above the 50 ms limit. The padding below repeats the last value and adds no further
        // jump.
        for (int i = 0; i <= jumps; ++i)
            iv.push_back(i % 2 == 0 ? 800 : 860);
        while (iv.size() < 10001)
            iv.push_back(iv.back());
        THRVCalculator c;
        assign(c, fromIntervals(iv));
        ASSERT_TRUE(c.CalcHRV(300000, 1));
        EXPECT_EQ(c.hrlErgebnisse()->hrGesamt()->nNN50, jumps);
        // 1234 of 9 999 differences are 12.34 percent and round to 12; 1296 are 12.96 percent and
        // round to 13.
        EXPECT_EQ(c.hrlErgebnisse()->hrGesamt()->fPNN50, expected);
    }
}

TEST(HRVResultList, GlobalValuesUseThePopulationSpreadOfSegmentMeans) {
    THRVResultList l;
    // An empty list must give 0 for both values and not divide by the number of segments.
    l.CalcGlobalValues();
    EXPECT_EQ(l.hrGesamt()->fSDANN, 0.0f);
    EXPECT_EQ(l.hrGesamt()->nMeanNNSegmente, 0);
    for (int m : {800, 820, 840}) {
        auto r = std::make_unique<THRVResult>(hriIntervall);
        r->nMeanNN = m;
        r->fSDNN = float(m) / 20;
        l.Add(std::move(r));
    }
    l.CalcGlobalValues();
    EXPECT_EQ(l.hrGesamt()->nMeanNNSegmente, 820);
    // The squared deviations 400, 0 and 400 are divided by 3, not by 2: sqrt(266.67) = 16.33,
    // where the sample formula would give 20.
    EXPECT_NEAR(l.hrGesamt()->fSDANN, 16.33, 0.005);
    EXPECT_FLOAT_EQ(l.hrGesamt()->fSDNNIndex, 41.0f);
    EXPECT_EQ(l.GetHRVResults(-1), nullptr);
    EXPECT_EQ(l.GetHRVResults(3), nullptr);
    // Halves are rounded upward, also below zero: -2.5 becomes -2, where std::round would give -3.
    // The second argument is the number of decimals.
    EXPECT_EQ(hrvRunde(2.5, 0), 3.0);
    EXPECT_EQ(hrvRunde(-2.5, 0), -2.0);
    EXPECT_DOUBLE_EQ(hrvRunde(1.2345, 2), 1.23);
}

// ------------------------------------------------------------------------------------------------
// Spectral building blocks

TEST(HRVSpectrum, RealFftPacksLinesAsTheStoredSpectrumExpects) {
    const int n = 64;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1, 1);
    // realft() counts from 1, so the array has one element more than n and element 0 stays unused.
    std::vector<float> x(n + 1, 0.0f);
    for (int j = 1; j <= n; ++j)
        x[size_t(j)] = u(rng);
    std::vector<float> b = x;
    THRVCalculator::realft(b.data(), n, 1);
    // Reference value from the plain Fourier sum. The sine enters with a positive sign, which
    // fixes the sign convention expected of the imaginary parts.
    auto line = [&](int k, bool imag) {
        double s = 0.0;
        for (int j = 0; j < n; ++j)
            s += x[size_t(j + 1)] * (imag ? std::sin(2 * M_PI * j * k / n) : std::cos(2 * M_PI * j * k / n));
        return s;
    };
    EXPECT_NEAR(b[1], line(0, false), 1e-4);
    EXPECT_NEAR(b[2], line(n / 2, false), 1e-4);
    for (int k = 1; k < n / 2; ++k) {
        EXPECT_NEAR(b[size_t(2 * k + 1)], line(k, false), 1e-4) << k;
        EXPECT_NEAR(b[size_t(2 * k + 2)], line(k, true), 1e-4) << k;
    }
    // The inverse does not normalise: forward and back multiplies each sample by n / 2, here 32,
    // and the caller has to divide.
    THRVCalculator::realft(b.data(), n, -1);
    for (int j = 1; j <= n; ++j)
        EXPECT_NEAR(b[size_t(j)], x[size_t(j)] * n / 2, 1e-3);
}

TEST_F(HRVTest, InterpolationPastTheLastBeatHoldsTheLastInterval) {
    THRVCalculator c;
    Series s = fromIntervals(std::vector<int>(120, 800));
    // Changed after the positions were built, so the last beat stays at 120 * 800 = 96 000 ms and
    // only its interval differs from the others.
    s.nn.back() = 900;
    assign(c, s);
    int next = 0;
    // Position 0 lies before the first beat at 800 ms and takes the first interval; 1 000 000 lies
    // far beyond the last beat.
    EXPECT_FLOAT_EQ(c.InterpolateNN(0, 0, next), 800.0f);
    EXPECT_FLOAT_EQ(c.InterpolateNN(1000000, 0, next), 900.0f);
    EXPECT_GE(next, 0);
}

// ------------------------------------------------------------------------------------------------
// Stream

TEST(HRVStreamSizes, RecordsHaveTheirStoredSizes) {
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    THRVResult r(hriIntervall);
    r.fSpektrum.assign(129, 1.5f);
    ASSERT_TRUE(r.Write(&buf));
    // 297 bytes of fixed fields plus 129 spectral values of 4 bytes: 297 + 516 = 813. A result
    // without a spectrum has just the 297.
    EXPECT_EQ(buf.size(), 813);
    THRVResultList fresh;
    QBuffer g;
    g.open(QIODevice::WriteOnly);
    ASSERT_TRUE(fresh.hrGesamt()->Write(&g));
    EXPECT_EQ(g.size(), 297);
    EXPECT_EQ(quint8(g.data()[0]), 2);

    TPoincareDaten pd(3500);
    QBuffer p;
    p.open(QIODevice::WriteOnly);
    ASSERT_TRUE(pd.Write(&p));
    // The matrix of 3500 x 3500 cells at 4 bytes takes 49 000 000 bytes; the remaining 84 040 hold
    // the header, the projections and the density bounds.
    EXPECT_EQ(p.size(), 49084040);
}

TEST_F(HRVTest, WriteThenReadRestoresTheWholeState) {
    THRVCalculator a;
    assign(a, modulated(40, 0.2, 4000));
    ASSERT_TRUE(a.CalcHRV(300000, 3));
    // Set after the calculation and before writing, so that the stream carries a selector other
    // than the initial state and b has to restore it.
    a.SetpciAkt(6);
    const QByteArray bytes = writeStream(a);
    EXPECT_EQ(bytes.left(6), "HRV013");

    THRVCalculator b;
    QBuffer in;
    // QBuffer ignores setData() while it is open, so the data must be set first.
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    ASSERT_TRUE(b.Read(&in));
    // Read() has to consume exactly what Write() produced; a leftover byte would mean that the two
    // disagree about a record's size.
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(b.nSegmentDauer(), 300000);
    EXPECT_EQ(b.nFensterTyp(), 3);
    EXPECT_EQ(b.pciAkt(), 6);
    EXPECT_EQ(b.hrlErgebnisse()->Count(), a.hrlErgebnisse()->Count());
    EXPECT_EQ(b.hrlErgebnisse()->hrGesamt()->fSDNNGesamt, a.hrlErgebnisse()->hrGesamt()->fSDNNGesamt);
    EXPECT_EQ(b.psSpektrum()->pPSD()[5].dDichte, a.psSpektrum()->pPSD()[5].dDichte);
    EXPECT_EQ(b.pcdGesamt()->cell(800, 800), a.pcdGesamt()->cell(800, 800));
    // Same bytes again: every stored value came back.
    EXPECT_EQ(writeStream(b), bytes);
    // The interval lists answer as before.
    ASSERT_EQ(b.prlIntervalle()->nCount(), a.prlIntervalle()->nCount());
    ASSERT_EQ(b.pclIntervalle()->GetnCount(), a.pclIntervalle()->GetnCount());
    const int last = b.prlIntervalle()->nCount() - 1;
    EXPECT_EQ(b.prlIntervalle()->GetNNArrays(last)->nCount, a.prlIntervalle()->GetNNArrays(last)->nCount);
    TPoincareDaten* pa = a.pclIntervalle()->GetPoincareDaten(0);
    TPoincareDaten* pb = b.pclIntervalle()->GetPoincareDaten(0);
    ASSERT_TRUE(pa && pb);
    EXPECT_EQ(pa->pnDichteGrenzen(), pb->pnDichteGrenzen());
    EXPECT_EQ(pa->pnHistoX(), std::vector<qint32>(pa->pnHistoX().size(), 0)); // parts get no histogram
}

TEST_F(HRVTest, ForeignVersionTagIsRejectedBeforeAnythingElseIsRead) {
    QByteArray bytes("HRV012");
    bytes.append(QByteArray(64, '\0'));
    for (bool silent : {false, true}) {
        boxes.clear();
        THRVCalculator c;
        c.bSilent = silent;
        QBuffer in;
        in.setData(bytes);
        in.open(QIODevice::ReadOnly);
        EXPECT_FALSE(c.Read(&in));
        // Position 6 shows that reading stopped after the tag, although 64 more bytes were
        // available.
        EXPECT_EQ(in.pos(), 6);
        if (silent) {
            EXPECT_EQ(boxes.count(), 0);
        } else {
            ASSERT_EQ(boxes.count(), 1);
            EXPECT_EQ(boxes.last().text,
                      "Die gespeicherten HRV-Daten wurden mit einer anderen Softwareversion erzeugt.");
            EXPECT_EQ(boxes.last().flags, MB_OK | MB_ICONERROR | MB_TASKMODAL);
        }
    }
    // A calculator set to version 12 writes and accepts only its own tag.
    THRVCalculator c12;
    // The tag is built from nVersion, padded to three digits: 12 gives HRV012.
    c12.nVersion = 12;
    c12.bSilent = true;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    c12.Write(&out);
    EXPECT_EQ(out.data().left(6), "HRV012");
}

TEST_F(HRVTest, DamagedStreamsFailAsReadErrorsWithoutWildAllocations) {
    THRVCalculator a;
    assign(a, modulated(40, 0.2, 2000));
    ASSERT_TRUE(a.CalcHRV(300000, 1));
    const QByteArray good = writeStream(a);
    // The offsets repeat the stream layout by hand, so any change to a record's size has to be
    // followed here. The selector at 14 is the last 4-byte value before the result list.
    const int resultListStart = 18;
    // List header of 8 bytes, then each segment with 513 spectral values, then the whole-recording
    // result without any. The six whole segments in 2 000 s give 8 + 6 * 2349 + 297 = 14 399.
    const int resultListSize = 8 + a.hrlErgebnisse()->Count() * (297 + 513 * 4) + 297;
    const int poincareStart = resultListStart + resultListSize;

    struct Case {
        const char* what;
        int offset;
        qint32 value;
    };
    // The spectrum after the Poincaré data has a 12-byte header and 16 bytes a line. Both interval
    // arrays that follow have 24 bytes of header and 8 bytes per interval, one position and one
    // length.
    const int nnStart = poincareStart + 49084040 + 12 + 16 * a.psSpektrum()->nCount;
    const int rrStart = nnStart + 24 + 8 * a.nnaNN()->nCount;
    const int listStart = rrStart + 24 + 8 * a.nnaRR()->nCount;
    // Where a field has a limit, the value lies just past it: 289, 3501, -2, or nCount as an
    // index. The count 0x40000000 times 4 bytes is 2^32, which would wrap to 0 in 32-bit
    // arithmetic.
    const Case cases[] = {
        {"selector above 288", 14, 289},
        {"negative selector", 14, -1},
        {"result count beyond the stream", resultListStart + 4, 0x7fffffff},
        {"Poincaré dimension above 3500", poincareStart + 4, 3501},
        {"NN count beyond the stream", nnStart + 20, 0x40000000},
        {"end index beyond the RR array", listStart + 12, a.nnaRR()->nCount},
        {"end index below -1", listStart + 16, -2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        boxes.clear();
        QByteArray bad = good;
        // Numbers are stored in little-endian order, so the patch is written that way on any host.
        qToLittleEndian<qint32>(k.value, bad.data() + k.offset);
        THRVCalculator b;
        b.bSilent = true;
        QBuffer in;
        in.setData(bad);
        in.open(QIODevice::ReadOnly);
        EXPECT_FALSE(b.Read(&in));
        EXPECT_EQ(boxes.count(), 0); // silent: not even the parts show a box
        // Whatever was read, the interval lists never cut outside the RR array.
        for (int i = 0; i < b.prlIntervalle()->nCount(); ++i) {
            // A failed read may leave a part without an array, so a null pointer is allowed here.
            if (TNNArray* part = b.prlIntervalle()->GetNNArrays(i)) {
                EXPECT_LE(part->nCount, b.nnaRR()->nCount);
            }
        }
    }
    // A truncated stream fails too.
    THRVCalculator t;
    t.bSilent = true;
    QBuffer in;
    // Three bytes are less than one 4-byte value, so only the end of the last record is
    // incomplete.
    in.setData(good.left(good.size() - 3));
    in.open(QIODevice::ReadOnly);
    EXPECT_FALSE(t.Read(&in));
}

TEST_F(HRVTest, MissingStreamFailsWithItsText) {
    THRVCalculator c;
    EXPECT_FALSE(c.Write(nullptr));
    EXPECT_FALSE(c.Read(nullptr));
    ASSERT_EQ(boxes.count(), 2);
    // Each call raises one box; entry 0 comes from Write().
    EXPECT_EQ(boxes.boxes()[0].text, "Stream existiert nicht!");
}

TEST_F(HRVTest, ContainerRecordsOfVersion12AreRejected) {
    QByteArray v12;
    v12.resize(64);
    // resize() leaves new bytes uninitialised, so they are cleared before the version goes into
    // the first four.
    v12.fill('\0');
    qToLittleEndian<qint32>(12, v12.data());
    const QString text = "Die gespeicherten HRV-Daten wurden mit einer anderen Softwareversion erzeugt.";
    struct Case {
        const char* what;
        // The containers are read through lambdas that capture them by reference, so the loop
        // needs no common base class and the objects must outlive the table.
        std::function<bool(QIODevice*)> read;
        bool box;
    };
    THRVResultList results;
    TNNArray array;
    TNNArrayList list;
    TPoincareDaten diagram;
    TPowerSpektrum spectrum;
    const Case cases[] = {
        {"result list", [&](QIODevice* d) { return results.Read(d); }, true},
        {"NN array", [&](QIODevice* d) { return array.Read(d); }, true},
        {"NN-array list", [&](QIODevice* d) { return list.Read(d); }, false},
        {"Poincaré data", [&](QIODevice* d) { return diagram.Read(d); }, true},
        {"power spectrum", [&](QIODevice* d) { return spectrum.Read(d); }, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        boxes.clear();
        QBuffer in;
        in.setData(v12);
        in.open(QIODevice::ReadOnly);
        EXPECT_FALSE(k.read(&in));
        EXPECT_EQ(boxes.count(), k.box ? 1 : 0);
        if (k.box) {
            EXPECT_EQ(boxes.last().text, text);
        }
    }
    // After the rejection the list shows the version it read, holds no segments and still has its
    // whole-recording result, so hrGesamt() remains usable.
    EXPECT_EQ(results.nVersion, 12);
    EXPECT_EQ(results.Count(), 0);
    EXPECT_EQ(results.hrGesamt()->hriTyp, hriGesamt);
}

TEST(HRVNNArray, EmptyArrayRoundTripsAsHeaderOnly) {
    TNNArray a(0, 1.5, 2.5);
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    ASSERT_TRUE(a.Write(&buf));
    EXPECT_EQ(buf.size(), 24);
    buf.seek(0);
    // b starts with five entries, so the checks below show that reading an empty record replaces
    // them and leaves no array pointer.
    TNNArray b(5);
    ASSERT_TRUE(b.Read(&buf));
    EXPECT_EQ(b.nCount, 0);
    EXPECT_EQ(b.RPos(), nullptr);
    EXPECT_EQ(b.dtEnde, 2.5);
}

// ------------------------------------------------------------------------------------------------
// Interval lists and Poincaré data

TEST(HRVNNArrayList, PartsFollowTheUnitEndIndices) {
    // 375 intervals of 800 ms fill 300 s. Taking one fewer puts the last beat at 86 999 200 ms,
    // inside unit 290; one more beat at 87 000 000 ms would open a 291st.
    Series s = fromIntervals(std::vector<int>(290 * 375 - 1, 800));
    std::vector<int> ends = unitEnds(s);
    ASSERT_EQ(ends.size(), 290u);
    TNNArray main;
    const int* rows[2] = {s.pos.data(), s.nn.data()};
    ASSERT_TRUE(main.AssignNNArray(rows, s.count(), 100.0, 101.5));
    TNNArrayList l;
    l.AssignNNArray01EndeIdx(ends.data(), 300, int(ends.size()));
    // The list gets a pointer to an object on the stack. main is declared first and so is
    // destroyed after the list.
    l.SetnnaMain(&main);
    // An index below the range gives -1, one above it the last unit's end. With -1 as the end
    // before unit 0, end minus previous end is a part's count also for the first part.
    EXPECT_EQ(l.GetNNArray01EndeIdx(-5), -1);
    EXPECT_EQ(l.GetNNArray01EndeIdx(300), ends[289]);
    l.SetpciAkt(12);
    // The selector is the number of units per part: 290 / 12 = 24.2, hence 25 parts, the last
    // holding only units 288 and 289.
    EXPECT_EQ(l.nCount(), 25);
    TNNArray* lastPart = l.GetNNArrays(24);
    ASSERT_NE(lastPart, nullptr);
    // The last part ends with the recording; counting 25 full hours from 100.0 would give about
    // 101.04.
    EXPECT_EQ(lastPart->dtEnde, 101.5);
    EXPECT_EQ(lastPart->nCount, ends[289] - ends[287]);
    TNNArray* first = l.GetNNArrays(0);
    EXPECT_DOUBLE_EQ(first->dtEnde, 100.0 + 3600.0 / 86400.0);
    l.SetpciAkt(12); // unchanged: the current item stays
    // first is still used after the repeated call, so an unchanged selector must not rebuild the
    // parts. The twelve units hold 12 * 375 - 1 = 4499 intervals.
    EXPECT_EQ(first->nCount, ends[11] + 1);
    l.SetpciAkt(0);
    EXPECT_EQ(l.nCount(), 0);
    EXPECT_EQ(l.GetNNArrays(0), nullptr);
}

TEST(HRVPoincare, SinglePairProjectsOntoItsThreeEntries) {
    TPoincareDaten d(3500);
    d.addPair(800, 820);
    d.addPair(3500, 800); // off the matrix
    d.addPair(-1, 800);
    ASSERT_TRUE(d.Calc(false, nullptr, 0));
    // Sums are indexed by x + y = 1620 and differences by x - y + 3499 = 3479, so that the lowest
    // difference, -3499, lands at 0.
    EXPECT_EQ(d.pnSummen()[1620], 1);
    EXPECT_EQ(d.pnDifferenzen()[3479], 1);
    EXPECT_EQ(d.pnHistoX()[800], 1);
    EXPECT_EQ(std::accumulate(d.pnSummen().begin(), d.pnSummen().end(), 0), 1);
    EXPECT_EQ(d.pnDichteGrenzen(), (std::vector<qint32>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    for (int i = 0; i < 94; ++i)
        d.addPair(800, 820);
    d.ClearArrays();
    for (int i = 0; i < 95; ++i)
        d.addPair(700, 700);
    d.Calc(false, nullptr, 0);
    // The ten bounds are multiples of a step, a tenth of the fullest cell rounded up: 95 gives 9.5
    // and so 10, and the bounds run from 10 to 100.
    EXPECT_EQ(d.pnDichteGrenzen()[0], 10);
    EXPECT_EQ(d.pnDichteGrenzen()[9], 100);

    TPoincareDaten ref(0);
    // A matrix of a single cell, so all 4800 pairs at (0, 0) fall together and the top bound
    // becomes 4800.
    ref.CreateArrays(1, 10);
    ref.addPair(0, 0);
    for (int i = 1; i < 4800; ++i)
        ref.addPair(0, 0);
    ref.Calc(false, nullptr, 0); // top bound 4800
    TPoincareDaten part(3500);
    // The part has no pairs of its own; its bounds come from the reference divided by 24: 4800 /
    // 24 = 200 at the top, in steps of 20.
    part.Calc(true, &ref, 24);
    EXPECT_EQ(part.pnDichteGrenzen()[0], 20);
    EXPECT_EQ(part.pnDichteGrenzen()[9], 200);
}

TEST(HRVPoincare, CellListKeepsOccupiedCellsAndFeedsTheHistogram) {
    TPoincareDaten d(3500);
    // Switched on before the first pair is added, so the list sees every pair. Repeated pairs
    // raise nAnzahl of their entry, hence four pairs but two entries.
    d.bPCWerte = true;
    for (int i = 0; i < 3; ++i)
        d.addPair(800, 820);
    d.addPair(810, 800);
    ASSERT_EQ(d.lPCWerte().size(), 2u);
    EXPECT_EQ(d.lPCWerte()[0].nX, 800);
    EXPECT_EQ(d.lPCWerte()[0].nY, 820);
    EXPECT_EQ(d.lPCWerte()[0].nAnzahl, 3);
    ASSERT_TRUE(d.Calc(false, nullptr, 0));
    EXPECT_EQ(d.pnHistoX()[800], 3);
    EXPECT_EQ(d.pnHistoX()[810], 1);
    EXPECT_EQ(d.pnDichteGrenzen()[9], 10); // fullest cell 3: step 1
}

TEST(HRVPowerSpektrum, DensitiesAreRecomputedFromTheBandwidth) {
    for (float enbw : {0.0f, 0.5f}) {
        TPowerSpektrum s(3);
        s.fENBWHz = enbw;
        s.pPSD()[1].dLeistung = 7.0;
        QBuffer buf;
        buf.open(QIODevice::ReadWrite);
        ASSERT_TRUE(s.Write(&buf));
        EXPECT_EQ(buf.size(), 12 + 3 * 16);
        buf.seek(0);
        TPowerSpektrum r;
        ASSERT_TRUE(r.Read(&buf));
        EXPECT_EQ(r.nCount, 3);
        // Only the power was set before writing, so the density comes from Read(): 7.0 / 0.5 = 14.
        // A bandwidth of 0 gives 0 and no division.
        EXPECT_EQ(r.pPSD()[1].dDichte, enbw > 0 ? 14.0 : 0.0);
    }
}

// ------------------------------------------------------------------------------------------------
// Debug dumps and version line

TEST_F(HRVTest, DebugDumpsFollowTheRegistryWhichIsNeverWritten) {
    QTemporaryDir dumps;
    THRVCalculator c;
    assign(c, modulated(30, 0.25, 400));
    c.wHRVDbgInfo = 0xFFFF;
    c.asDbgInfoDir = dumps.path();
    ASSERT_TRUE(c.CalcHRV(300000, 1));
    // Flags and folder set on the object alone produce no files, and the calculation must not
    // create the missing key either.
    EXPECT_TRUE(QDir(dumps.path()).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(Registry().keyExists("Software\\Orvelle\\Log\\HRVDebug"));
    THRVCalculator fresh; // without the key the folder defaults to "Log" beside the program
    assign(fresh, modulated(30, 0.25, 400));
    ASSERT_TRUE(fresh.CalcHRV(300000, 1));
    EXPECT_TRUE(fresh.asDbgInfoDir.endsWith("/Log"));

    {
        Registry reg;
        ASSERT_TRUE(reg.openKey("\\Software\\Orvelle\\Log\\HRVDebug", true));
        reg.writeString("asDbgInfoDir", dumps.path());
        reg.writeInteger("bDebug", 1);
        reg.writeInteger("wHRVDbgInfo", 0x0821);
    }
    THRVCalculator d;
    assign(d, modulated(30, 0.25, 400));
    ASSERT_TRUE(d.CalcHRV(300000, 1));
    QStringList files = QDir(dumps.path()).entryList(QDir::Files);
    // entryList() sorts by name by default, and the comparison relies on that order. 400 s hold
    // one whole 300 s segment, so there is one window file numbered from 0.
    EXPECT_EQ(files, (QStringList{"00000_NNRAW.DAT", "WINDOW_00000.DAT", "WINDOW_99999.DAT"}));
    QFile w(dumps.path() + "/WINDOW_00000.DAT");
    // Opened without the Text flag, which would drop the carriage return that the next check
    // expects.
    ASSERT_TRUE(w.open(QIODevice::ReadOnly));
    EXPECT_TRUE(w.readLine().startsWith("1\r\n"));
}

TEST(HRVVersion, ReportsItsVersionLine) {
    THRVCalculator c;
    EXPECT_EQ(c.asVersion(), "2.00.000");
    EXPECT_EQ(c.asVersionDate(), "2020-04-09");
    EXPECT_EQ(c.asVersionName(), "HRVCalculator");
    QStringList list;
    c.EVI(&list, 2);
    ASSERT_EQ(list.size(), 1);
    EXPECT_TRUE(list[0].startsWith("-HRVCalculator "));
}

} // namespace
