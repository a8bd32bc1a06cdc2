// The day and night evaluation of a blood-pressure measurement, in memory: the split at the phase
// starts, the statistics of one range against values computed by hand, the histograms and the start
// and end of the measurement.
#include "exams/LBDMAuswertung.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orv::test::lbdmauswertungtest {
namespace {

using A = TLBDMAuswertung;

// Day 0 is 1 May 2024, so at(1, 8, 0) is 08:00 on the following day. Offsets let a measurement run
// past midnight.
TDateTime at(int day, int h, int m, int s = 0) {
    return toTDateTime(QDate(2024, 5, 1).addDays(day), QTime(h, m, s));
}
// A time of day as a fraction of a day, without a date: clock(6, 0) is 360 / 1440 = 0.25.
TDateTime clock(int h, int m) {
    return (h * 60 + m) / 1440.0;
}

struct Reading {
    TDateTime t;
    int sys, dias, puls;
    bool excluded = false;
};

// An evaluation built from a short list of readings and fully computed by its constructor, with
// day from 06:00 and night from 22:00 unless given otherwise. Start and end of the measurement are
// not determined here; tests that need them call AnfangUndEndeBestimmen themselves.
class Fixed : public A {
public:
    explicit Fixed(std::initializer_list<Reading> rs, double tag = clock(6, 0), double nacht = clock(22, 0)) {
        int i = 0;
        for (const Reading& r : rs) {
            // Readings go into the object's own array in the order given, unsorted. The list must
            // not be longer than that array.
            TLBDMMesswert& m = Messwerte[static_cast<size_t>(i++)];
            m.SetdtMesszeit(r.t);
            m.SetnSys(r.sys);
            m.SetnDias(r.dias);
            m.SetnPuls(r.puls);
            m.SetbAusgeschlossen(r.excluded);
        }
        // Counts every reading, excluded ones too. Leaving those out is the job of the split.
        nAnzahlRoh = i;
        // Assigned directly, because the setters would each start an evaluation of their own
        // before both starts are in place.
        dtEdTagPhaseStart_ = tag;
        dtEdNachtPhaseStart_ = nacht;
        // The order matters: the split provides the values and counts of each phase from which the
        // statistics and histograms are then made.
        MessdatenInTagNachtSplitten();
        StatistikErzeugen();
        HistogrammErzeugen();
    }
    // A fixed clock, recognisable in the results, so that the times used for a measurement without
    // readings can be checked exactly.
    TDateTime Jetzt() const override { return 99999.5; }
};

// A phase includes its own start and excludes the start of the other. If the day starts later than
// the night, as with 20:00 and 08:00, the day runs across midnight. Only the time of day counts,
// to the minute.
TEST(LBDMSplit, ReadingsFallIntoTheirPhaseAtTheBoundaries) {
    struct Case {
        const char* what;
        double tag, nacht;
        int h, m, s;
        bool day;
    } const cases[] = {
        {"05:59 night", clock(6, 0), clock(22, 0), 5, 59, 0, false},
        {"06:00 day", clock(6, 0), clock(22, 0), 6, 0, 0, true},
        {"21:59 day", clock(6, 0), clock(22, 0), 21, 59, 0, true},
        {"21:59:59 counts as 21:59", clock(6, 0), clock(22, 0), 21, 59, 59, true},
        {"22:00 night", clock(6, 0), clock(22, 0), 22, 0, 0, false},
        {"00:00 night", clock(6, 0), clock(22, 0), 0, 0, 0, false},
        {"reversed 07:59 day", clock(20, 0), clock(8, 0), 7, 59, 0, true},
        {"reversed 08:00 night", clock(20, 0), clock(8, 0), 8, 0, 0, false},
        {"reversed 19:59 night", clock(20, 0), clock(8, 0), 19, 59, 0, false},
        {"reversed 20:00 day", clock(20, 0), clock(8, 0), 20, 0, 0, true},
        {"equal starts: day", clock(9, 0), clock(9, 0), 3, 0, 0, true},
        {"starts with a date part", 45000 + clock(6, 0), 45000 + clock(22, 0), 22, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With a single reading the two counts can only be 1 and 0, so they show directly which
        // phase it fell into.
        Fixed e({{at(0, c.h, c.m, c.s), 120, 80, 60}}, c.tag, c.nacht);
        EXPECT_EQ(e.nAnzahlTag, c.day ? 1 : 0);
        EXPECT_EQ(e.nAnzahlNacht, c.day ? 0 : 1);
        EXPECT_EQ(e.nAnzahlGesamt, 1);
    }
    // 22:00 computed in a way that does not land exactly on the double of 22/24 still reads 22:00.
    EXPECT_EQ(A::MinuteDesTages(45000 + 22.0 / 24 - 1e-10), 22 * 60);
    // In a negative date value the fraction still counts forward from midnight: -1.25 has the time
    // part 0.25, which is 06:00 or minute 360.
    EXPECT_EQ(A::MinuteDesTages(-1.25), 6 * 60);
}

// The night reading is the earliest, yet it lands behind both day readings in the common array, at
// index nAnzahlTag. The excluded 09:00 reading takes no place, so 130 follows 140 directly.
// nPulsNacht starts again at 0.
TEST(LBDMSplit, DayValuesComeFirstThenNightValues) {
    Fixed e({{at(0, 23, 0), 110, 70, 55},
             {at(1, 8, 0), 140, 90, 75},
             {at(1, 9, 0), 150, 95, 80, true},
             {at(1, 10, 0), 130, 85, 70}});
    ASSERT_EQ(e.nAnzahlTag, 2);
    ASSERT_EQ(e.nAnzahlNacht, 1);
    EXPECT_EQ(e.dSysWerte[0], 140);
    EXPECT_EQ(e.dSysWerte[1], 130);
    EXPECT_EQ(e.dSysWerte[2], 110);
    EXPECT_EQ(e.nPulsNacht[0], 55);
}

// Systolic 120, 130, 140 against diastolic 80, 82, 90 and pulse 60, 70, 65, limits 130/85/65:
// mean 130, sd 10; dias mean 84, sd sqrt(28); cov(s,d) = (10*4 + 0 + 10*6) / 2 = 50;
// r = 50 / (10 sqrt 28), slope = r * 10 / sqrt 28 = 50/28, intercept = 130 - 84 * 50/28 = -20;
// pulse mean 65, sd 5, cov(s,p) = (-10*-5 + 0 + 10*0) / 2 = 25, r = 0.5, slope 1, intercept 65.
TEST(LBDMStatistik, OneRangeAgainstValuesComputedByHand) {
    // Statistik works on the arrays and limits passed to it, so an empty object is enough.
    A e;
    // The range passed is 1 to 3, both ends included. The 0 in front lies outside it and would
    // show up as a minimum of 0 if it were read.
    const double s[] = {0, 120, 130, 140};
    const double d[] = {0, 80, 82, 90};
    const double p[] = {0, 60, 70, 65};
    int n, aS, aD, aP, sMin, sMax, dMin, dMax, pMin, pMax;
    double pS, pD, pP, sMw, sSd, dMw, dSd, pMw, pSd, rSD, mSD, bSD, rSP, mSP, bSP, kSD, kSP;
    ASSERT_TRUE(e.Statistik(s, d, p, 1, 3, 130, 85, 65, n, aS, pS, aD, pD, aP, pP, sMin, sMax, dMin, dMax,
                            pMin, pMax, sMw, sSd, dMw, dSd, pMw, pSd, rSD, mSD, bSD, rSP, mSP, bSP, kSD,
                            kSP));
    EXPECT_EQ(n, 3);
    EXPECT_EQ(aS, 1); // 130 equals its limit and does not count
    // The share is a percentage of the values in the range: one of three.
    EXPECT_DOUBLE_EQ(pS, 100.0 / 3);
    EXPECT_EQ(aD, 1);
    EXPECT_EQ(aP, 1);
    EXPECT_EQ(sMin, 120);
    EXPECT_EQ(sMax, 140);
    EXPECT_EQ(dMin, 80);
    EXPECT_EQ(pMax, 70);
    EXPECT_DOUBLE_EQ(sMw, 130);
    EXPECT_DOUBLE_EQ(sSd, 10);
    EXPECT_DOUBLE_EQ(dMw, 84);
    // The spread divides by n - 1: (16 + 4 + 36) / 2 = 28.
    EXPECT_DOUBLE_EQ(dSd, std::sqrt(28.0));
    EXPECT_DOUBLE_EQ(kSD, 50);
    EXPECT_DOUBLE_EQ(rSD, 50 / (10 * std::sqrt(28.0)));
    EXPECT_NEAR(mSD, 50.0 / 28, 1e-12);
    EXPECT_NEAR(bSD, -20, 1e-12);
    EXPECT_DOUBLE_EQ(kSP, 25);
    EXPECT_DOUBLE_EQ(rSP, 0.5);
    EXPECT_NEAR(mSP, 1, 1e-12);
    EXPECT_NEAR(bSP, 65, 1e-12);

    // One value: no spread, intercepts = the systolic mean, result false. An empty range: all 0.
    EXPECT_FALSE(e.Statistik(s, d, p, 2, 2, 0, 0, 0, n, aS, pS, aD, pD, aP, pP, sMin, sMax, dMin, dMax, pMin,
                             pMax, sMw, sSd, dMw, dSd, pMw, pSd, rSD, mSD, bSD, rSP, mSP, bSP, kSD, kSP));
    // The variables still hold the results of the call before, so these checks also show that each
    // one is written again when there is too little data.
    EXPECT_EQ(n, 1);
    EXPECT_EQ(sMin, 130);
    EXPECT_EQ(sMax, 130);
    EXPECT_EQ(sSd, 0);
    EXPECT_EQ(rSD, 0);
    EXPECT_EQ(mSD, 0);
    EXPECT_EQ(bSD, 130);
    EXPECT_EQ(bSP, 130);
    EXPECT_DOUBLE_EQ(pS, 100); // limit 0: every positive value is above it
    EXPECT_FALSE(e.Statistik(s, d, p, 3, 2, 0, 0, 0, n, aS, pS, aD, pD, aP, pP, sMin, sMax, dMin, dMax, pMin,
                             pMax, sMw, sSd, dMw, dSd, pMw, pSd, rSD, mSD, bSD, rSP, mSP, bSP, kSD, kSP));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(sMw, 0);
    EXPECT_EQ(bSD, 0);
}

// The change is the night mean relative to the day mean in percent: (120 / 150 - 1) * 100 = -20,
// so a fall at night is negative. The overall mean comes from the single readings, (140 + 160 +
// 120) / 3 = 140, not from the two phase means, which would give 135.
TEST(LBDMStatistik, PhasesAndNightToDayChange) {
    Fixed e({{at(0, 10, 0), 140, 90, 70}, {at(0, 12, 0), 160, 100, 80}, {at(0, 23, 0), 120, 70, 60}});
    EXPECT_EQ(e.werte[A::Sys][A::Tag].dMw, 150);
    EXPECT_EQ(e.werte[A::Sys][A::Nacht].dMw, 120);
    EXPECT_NEAR(e.werte[A::Sys][A::Gesamt].dMw, 140, 1e-12);
    EXPECT_NEAR(e.dNachtZuTag[A::Sys], -20, 1e-12);
    EXPECT_NEAR(e.dNachtZuTag[A::Dias], (70.0 / 95 - 1) * 100, 1e-12);
    EXPECT_EQ(e.werte[A::Sys][A::Nacht].dStdAbw, 0);
    EXPECT_EQ(e.kor[A::SysDias][A::Nacht].dKorB, 120);

    // No day readings: the change is 0, not a division by zero.
    Fixed night({{at(0, 23, 0), 120, 70, 60}, {at(1, 1, 0), 110, 65, 55}});
    EXPECT_EQ(night.werte[A::Sys][A::Tag].dMw, 0);
    EXPECT_EQ(night.dNachtZuTag[A::Sys], 0);
    EXPECT_EQ(night.dNachtZuTag[A::Puls], 0);
}

// Without a valid reading the statistics stay at 0. Start and end fall back to the first and last
// raw reading, although both are excluded.
TEST(LBDMStatistik, AllReadingsExcluded) {
    Fixed e({{at(0, 10, 0), 140, 90, 70, true}, {at(0, 23, 0), 120, 70, 60, true}});
    EXPECT_EQ(e.nAnzahlGesamt, 0);
    EXPECT_EQ(e.werte[A::Sys][A::Gesamt].nMax, 0);
    EXPECT_EQ(e.werte[A::Puls][A::Tag].dMw, 0);
    EXPECT_FALSE(e.bHistSysUeberHalb);
    EXPECT_EQ(e.nHistSys[A::Gesamt][14], 0);
    e.AnfangUndEndeBestimmen();
    EXPECT_EQ(e.dtAnfangsZeitpunkt, at(0, 10, 0));
    EXPECT_EQ(e.dtEndeZeitpunkt, at(0, 23, 0));
}

// Bins are 10 wide, found by integer division: 145 and 149 both fall into bin 14. Pressures have
// 30 bins, up to 299, and pulse 199 falls into bin 19, the last one used.
TEST(LBDMHistogramm, BinsEdgesAndShares) {
    Fixed e({{at(0, 10, 0), -5, 299, 200},
             {at(0, 11, 0), 300, 300, 199},
             {at(0, 12, 0), 145, 85, 9},
             {at(0, 23, 0), 149, 80, 0}});
    // -5 truncates into bin 0; 300 and pulse 200 are left out of the histograms, not of the statistics.
    EXPECT_EQ(e.nHistSys[A::Tag][0], 1);
    EXPECT_EQ(e.nHistSys[A::Gesamt][14], 2);
    EXPECT_EQ(e.nHistSys[A::Nacht][14], 1);
    EXPECT_EQ(e.nHistDias[A::Tag][29], 1);
    EXPECT_EQ(e.nHistPuls[A::Tag][19], 1);
    EXPECT_EQ(e.nHistPuls[A::Gesamt][0], 2);
    int sysSum = 0;
    for (int b = 0; b < 30; ++b)
        sysSum += e.nHistSys[A::Gesamt][b];
    EXPECT_EQ(sysSum, 3);
    EXPECT_EQ(e.werte[A::Sys][A::Gesamt].nMax, 300);
    EXPECT_EQ(e.werte[A::Puls][A::Gesamt].nMax, 200);
    // Shares are of all readings, in every phase.
    EXPECT_DOUBLE_EQ(e.dHistSys[A::Nacht][14], 0.25);
    EXPECT_DOUBLE_EQ(e.dHistSys[A::Gesamt][14], 0.5);
    EXPECT_FALSE(e.bHistSysUeberHalb); // 0.5 is not more than half
    // Two of three readings share a bin for each value: 121 and 125, 80 and 80, 60 and 61. That is
    // more than half, so all three flags are set.
    Fixed most({{at(0, 10, 0), 121, 80, 60}, {at(0, 11, 0), 125, 80, 61}, {at(0, 12, 0), 140, 91, 75}});
    EXPECT_TRUE(most.bHistSysUeberHalb);
    EXPECT_TRUE(most.bHistDiasUeberHalb);
    EXPECT_TRUE(most.bHistPulsUeberHalb);
}

TEST(LBDMSetter, ChangedValuesReEvaluateUnchangedDoNot) {
    Fixed e({{at(0, 10, 0), 140, 90, 70}, {at(0, 23, 0), 120, 70, 60}});
    EXPECT_EQ(e.werte[A::Sys][A::Tag].nAnzGrGw, 1);
    e.SetnSysGwTag(140); // equal to the value: not above
    EXPECT_EQ(e.werte[A::Sys][A::Tag].nAnzGrGw, 0);
    // A value no evaluation would produce. If it survives the next call, nothing was computed
    // again.
    e.werte[A::Sys][A::Tag].nAnzGrGw = 77;
    e.SetnSysGwTag(140); // unchanged: nothing runs
    EXPECT_EQ(e.werte[A::Sys][A::Tag].nAnzGrGw, 77);
    // Moving the night start to 23:30 turns the 23:00 reading into a day reading. The day mean
    // becomes (140 + 120) / 2 = 130, and the 120 in bin 12 is half of all readings, so split,
    // statistics and histograms have all run again.
    e.SetdtEdNachtPhaseStart(clock(23, 30));
    EXPECT_EQ(e.nAnzahlTag, 2);
    EXPECT_EQ(e.werte[A::Sys][A::Tag].dMw, 130);
    EXPECT_DOUBLE_EQ(e.dHistSys[A::Tag][12], 0.5);
}

// Excluded readings are passed over at the edges, so the measurement starts at 10:00 and not at
// 09:00. With no readings at all, both ends take the time from Jetzt.
TEST(LBDMAnfangEnde, FirstAndLastValidReading) {
    Fixed e({{at(0, 9, 0), 140, 90, 70, true}, {at(0, 10, 0), 140, 90, 70}, {at(0, 23, 0), 120, 70, 60}});
    e.AnfangUndEndeBestimmen();
    EXPECT_EQ(e.dtAnfangsZeitpunkt, at(0, 10, 0));
    EXPECT_EQ(e.dtEndeZeitpunkt, at(0, 23, 0));
    Fixed none({});
    none.AnfangUndEndeBestimmen();
    EXPECT_EQ(none.dtAnfangsZeitpunkt, 99999.5);
    EXPECT_EQ(none.dtEndeZeitpunkt, 99999.5);
    // An end before the start (readings out of order) becomes the last reading's time.
    Fixed back({{at(1, 10, 0), 140, 90, 70}, {at(0, 23, 0), 120, 70, 60}});
    back.AnfangUndEndeBestimmen();
    EXPECT_EQ(back.dtAnfangsZeitpunkt, at(1, 10, 0));
    EXPECT_EQ(back.dtEndeZeitpunkt, at(0, 23, 0));
}

// A half goes towards the larger number, so -2.5 gives -2 and not -3. A negative number of places
// rounds in front of the decimal point: with -2, 1234.5 goes to the nearest hundred.
TEST(LBDMRunde, RoundsHalfUp) {
    EXPECT_DOUBLE_EQ(A::Runde(2.345, 2), 2.35);
    EXPECT_DOUBLE_EQ(A::Runde(-2.5, 0), -2);
    EXPECT_DOUBLE_EQ(A::Runde(1234.5, -2), 1200);
}

} // namespace
} // namespace orv::test::lbdmauswertungtest
