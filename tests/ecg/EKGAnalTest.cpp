/*
 * Checks the beat analyser at several depths: single detector, rhythm, noise and template steps
 * reached through a derived class, complete BDAC runs over synthetic or random signals, and
 * MIT-BIH record 119 where it is on disk. Samples go in one at a time at 200 Hz, and BDAC answers
 * 0 or the age in samples of a beat, which the helper analyse turns into a position. The state
 * lives in the analyser object, so tests that depend on history call ResBDAC first and attach
 * event handlers before the call they observe. In the results 1 stands for a normal beat, 5 for a
 * ventricular one and 13 for unknown, while template index 8 means that none matched.
 */
#include "ecg/EKGAnal.h"

#include "Evaluation.h"
#include "SyntheticEcg.h"
#include "Wfdb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using orv::TEKGAnalyse;

namespace {

// Opens the analysis' internal steps and state to the tests.
class Probe : public TEKGAnalyse {
public:
    using TEKGAnalyse::AnalyzeBeat;
    using TEKGAnalyse::BeatDetectAndClassify;
    using TEKGAnalyse::BestMorphMatch;
    using TEKGAnalyse::CheckPCRhythm;
    using TEKGAnalyse::CheckPostClass;
    using TEKGAnalyse::CompareBeats;
    using TEKGAnalyse::CompareBeats2;
    using TEKGAnalyse::DomMonitor;
    using TEKGAnalyse::GetDominantType;
    using TEKGAnalyse::GetDomRhythm;
    using TEKGAnalyse::IsBigeminy;
    using TEKGAnalyse::IsoCheck;
    using TEKGAnalyse::NewBeatType;
    using TEKGAnalyse::NoiseCheck;
    using TEKGAnalyse::QRSDet;
    using TEKGAnalyse::RhythmChk;
    using TEKGAnalyse::UpdateBeatType;

    using TEKGAnalyse::nDetQueue;
    using TEKGAnalyse::nDetQueueCount;
    using TEKGAnalyse::nDomBeatCount;
    using TEKGAnalyse::nDomHistType;
    using TEKGAnalyse::nDomIrregular;
    using TEKGAnalyse::nLearnSeconds;
    using TEKGAnalyse::nPostClass;
    using TEKGAnalyse::nPostRhythm;
    using TEKGAnalyse::nRecentTypes;
    using TEKGAnalyse::nRhythmType;
    using TEKGAnalyse::nRRMean;
    using TEKGAnalyse::nTemplBeats;
    using TEKGAnalyse::nTemplClass;
    using TEKGAnalyse::nTemplIdle;
    using TEKGAnalyse::nTemplSamples;
    using TEKGAnalyse::nTypesCount;
};

// Holds the variables BDAC fills by reference. One object is kept across calls because a call
// without a beat resets only type, templ and noise and leaves the other six at their last values.
struct Outputs {
    short type = 0, templ = 0, noise = 0, hf = 0, front = 0, back = 0, begin = 0, end = 0, iso = 0;
};

// One delivered beat, with a copy of the outputs taken at the call that reported it, since later
// calls overwrite them.
struct Beat {
    long long position; // analysis-rate sample of the fiducial point
    short type;
    short templ;
    Outputs out;
};

// Feeds the samples in order and collects the beats. The caller resets the analyser beforehand;
// otherwise beats still pending from an earlier signal would be placed relative to this one.
std::vector<Beat> analyse(TEKGAnalyse& a, const std::vector<short>& samples) {
    std::vector<Beat> beats;
    Outputs o;
    for (size_t i = 0; i < samples.size(); ++i) {
        const short d =
            a.BDAC(samples[i], o.type, o.templ, o.noise, o.hf, o.front, o.back, o.begin, o.end, o.iso);
        // A nonzero return is both the beat signal and its age: if sample 1000 returns 130, the
        // fiducial point is sample 870.
        if (d != 0)
            beats.push_back({(long long)i - d, o.type, o.templ, o});
    }
    return beats;
}

// Records the three template events in firing order as text.
struct EventLog {
    std::vector<std::string> events;
    // The handlers capture this object, so the log must stay alive and in place for as long as the
    // analyser can fire events.
    void attach(TEKGAnalyse& a) {
        a.OnTemplComb = [this](QObject*, int d, int s, int dc, int sc) { add("comb", d, s, dc, sc); };
        a.OnTemplShift = [this](QObject*, int d, int s, int dc, int sc) { add("shift", d, s, dc, sc); };
        a.OnTemplClassSet = [this](QObject*, int t, int c) { add("class", t, c); };
    }
    // The fold expression appends each number after a space, so add("comb", 2, 4, 1, 13) stores
    // "comb 2 4 1 13". Tests compare this exact text, which checks the arguments and the order of
    // events together.
    template <typename... Ints> void add(const char* name, Ints... v) {
        std::ostringstream s;
        s << name;
        ((s << ' ' << v), ...);
        events.push_back(s.str());
    }
};

// centre and sigma are in samples of the 100-sample beat; a negative amplitude gives a downward
// wave.
struct Wave {
    double centre, sigma, amplitude;
};

// A 100-sample classification beat made of Gaussian waves.
std::vector<short> beatShape(const std::vector<Wave>& waves) {
    std::vector<short> b(100, 0);
    for (int i = 0; i < 100; ++i) {
        double v = 0;
        for (const Wave& w : waves) {
            // The distance is measured in sigmas. For {40, 2, 400} sample 40 gets 400 and sample
            // 42, one sigma away, gets 400 * exp(-0.5), rounded to 243. Overlapping waves add up
            // without clamping, so their sum has to fit 16 bits.
            const double d = (i - w.centre) / w.sigma;
            v += w.amplitude * std::exp(-0.5 * d * d);
        }
        b[size_t(i)] = short(std::lround(v));
    }
    return b;
}

// A variable that is set but empty counts as unset and gives the default folder. Tests that need
// the records check for a header file there and skip when it is absent.
std::string mitdbFolder() {
    const char* env = std::getenv("ORV_DATA_DIR");
    return std::string(env && *env ? env : "/work/shared/data") + "/mitdb";
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Component shell

TEST(EKGAnalShell, ResBDACSetsEveryTemplateClassTo13AndKeepsCounters) {
    TEKGAnalyse a;
    // Nonzero start values make the check meaningful: a reset that cleared the counters would show
    // up as 0.
    a.nReplacedTempl = 4;
    a.nCombinedTempl = 7;
    EventLog log;
    // The reset itself fires the class events, so the log has to be attached before it.
    log.attach(a);
    a.ResBDAC();
    const std::vector<std::string> expected = {"class 0 13", "class 1 13", "class 2 13", "class 3 13",
                                               "class 4 13", "class 5 13", "class 6 13", "class 7 13"};
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(a.nReplacedTempl, 4);
    EXPECT_EQ(a.nCombinedTempl, 7);
}

TEST(EKGAnalShell, SampleWithoutBeatReturnsZeroAndLeavesMeasurementsAlone) {
    TEKGAnalyse a;
    a.ResBDAC();
    // Distinct start values reveal both a write to a measurement that should stay untouched and a
    // mix-up between two of them. The first three are expected to be overwritten even though there
    // is no beat.
    short type = 9, templ = 9, noise = 9, hf = 11, front = 12, back = 13, begin = 14, end = 15, iso = 16;
    EXPECT_EQ(a.BDAC(100, type, templ, noise, hf, front, back, begin, end, iso), 0);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(templ, 0);
    EXPECT_EQ(noise, -1);
    EXPECT_EQ(hf, 11);
    EXPECT_EQ(front, 12);
    EXPECT_EQ(back, 13);
    EXPECT_EQ(begin, 14);
    EXPECT_EQ(end, 15);
    EXPECT_EQ(iso, 16);
}

TEST(EKGAnalShell, VersionBlockIsFixedAndReportedOnce) {
    TEKGAnalyse a;
    // The setter must have no effect, which is why the version read next still has its fixed
    // value.
    a.SetasVersion("9.99.999");
    EXPECT_EQ(a.asVersion(), "2.00.000");
    EXPECT_EQ(a.asVersionDate(), "2020-04-09");
    EXPECT_EQ(a.asVersionName(), "EKGAnalyse");
    const QString line = a.asVersionString();
    EXPECT_EQ(line.size(), 60);
    EXPECT_TRUE(line.startsWith("EKGAnalyse "));
    QStringList list;
    // Mode 1 appends the plain line and mode 3 the same line with "--" in front. The call with a
    // null list must return without touching it, so two entries remain in total.
    a.EVI(&list, 1);
    a.EVI(&list, 3);
    a.EVI(nullptr, 1);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0], line);
    EXPECT_EQ(list[1], "--" + line);
}

TEST(EKGAnalShell, DebugFileIsCreatedInTheCurrentFolderAndClosed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString previous = QDir::currentPath();
    // The current folder belongs to the whole process, so it is switched to the temporary one here
    // and put back at the end.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    {
        // The inner block destroys the analyser while the temporary folder still exists and is
        // still current.
        TEKGAnalyse a;
        EXPECT_EQ(a.fsDebugFile, nullptr);
        a.InitFileStream();
        ASSERT_NE(a.fsDebugFile, nullptr);
        const QStringList files = QDir(dir.path()).entryList({"Test*.DAT"}, QDir::Files);
        ASSERT_EQ(files.size(), 1);
        // Only the length is compared, 4 + 14 + 4 = 22 characters, leaving the digits between
        // prefix and extension open.
        EXPECT_EQ(files[0].size(), int(std::string("Test20260101120000.DAT").size()));
        a.CloseFileStream();
        EXPECT_EQ(a.fsDebugFile, nullptr);
    }
    QDir::setCurrent(previous);
}

// ---------------------------------------------------------------------------------------------------------
// QRS detector

TEST(EKGAnalDetector, LearnsForEightSecondsThenDetectsWithTheFixedDelay) {
    ekgeval::SyntheticEcgOptions opt;
    // Thirty seconds at 200 Hz leave 22 seconds of beats after the learning phase.
    opt.length = 200 * 30;
    const auto ecg = ekgeval::makeSyntheticEcg(opt);
    Probe a;
    a.ResBDAC();
    int detections = 0;
    for (size_t i = 0; i < ecg.samples.size(); ++i) {
        const short d = a.QRSDet(ecg.samples[i], 0);
        // The reset's own zero sample is the first of the 1600 learning samples.
        if (i == 1597) {
            // Counting the reset's zero as number 1, sample i is number i + 2. Sample 1597 is
            // therefore number 1599, one short of eight full seconds, and sample 1598 is number
            // 1600 and completes them.
            EXPECT_EQ(a.nLearnSeconds, 7);
        }
        if (i == 1598) {
            EXPECT_EQ(a.nLearnSeconds, 8);
        }
        if (i < 1599) {
            ASSERT_EQ(d, 0) << "sample " << i;
            continue;
        }
        if (d != 0) {
            ++detections;
            // A threshold detection is reported 75 samples late, a search-back one later still.
            EXPECT_GE(d, 75);
            // The detected complex is a real R peak.
            const long long at = (long long)i - d;
            // The delay is subtracted from the current index and the result compared with the
            // known R peaks. A tolerance of 10 samples is 50 ms, far less than the distance
            // between two beats, so a hit cannot belong to a neighbour.
            bool nearR = false;
            for (const auto& b : ecg.beats)
                nearR = nearR || std::llabs(b.rSample - at) <= 10;
            EXPECT_TRUE(nearR) << "detection at " << at;
        }
    }
    // The bound allows one beat to be lost at the edges of the learning phase or the record. With
    // rr at 160, for example, 22 * 200 / 160 is cut to 27 and at least 26 detections are required.
    EXPECT_GE(detections, int((30 - 8) * 200 / opt.rr) - 1);
}

TEST(EKGAnalDetector, ConstantInputNeverDetects) {
    // The extremes of the 16-bit range are included because a nonzero level starts with a step
    // away from the reset's zero sample. That step falls in the learning phase and must not
    // produce a detection later.
    for (short level : {short(0), short(1000), short(-32768), short(32767)}) {
        Probe a;
        a.ResBDAC();
        for (int i = 0; i < 200 * 20; ++i)
            ASSERT_EQ(a.QRSDet(level, 0), 0) << "level " << level;
    }
}

TEST(EKGAnalDetector, EightSilentSecondsRelearnTheThreshold) {
    ekgeval::SyntheticEcgOptions opt;
    opt.length = 200 * 20;
    // A beat interval of 120 samples keeps the learned mean away from 200, the value expected
    // after relearning.
    opt.rr = 120;
    const auto ecg = ekgeval::makeSyntheticEcg(opt);
    Probe a;
    a.ResBDAC();
    for (short s : ecg.samples)
        a.QRSDet(s, 0);
    // Without this check the last one could pass on a mean that had never left 200.
    EXPECT_NE(a.nRRMean, 200);
    // Nine seconds exceed the eight-second limit by 200 samples, which leaves room for the
    // detector's delay after the final beat.
    for (int i = 0; i < 200 * 9; ++i)
        a.QRSDet(0, 0);
    EXPECT_EQ(a.nRRMean, 200);
}

// ---------------------------------------------------------------------------------------------------------
// Rhythm and noise checks

TEST(EKGAnalRhythm, PrematureBeatAndItsPauseAreRecognised) {
    Probe a;
    a.ResBDAC();
    // Four equal intervals build the history: the first three answer 13 and the fourth 1. The 100
    // is then clearly short against 160 and gives 5, while the long 220 that follows is taken as
    // its pause and gives 1 rather than breaking the rhythm.
    const short intervals[] = {160, 160, 160, 160, 100, 220, 160};
    const short expected[] = {13, 13, 13, 1, 5, 1, 1};
    for (size_t i = 0; i < std::size(intervals); ++i)
        EXPECT_EQ(a.RhythmChk(intervals[i]), expected[i]) << "interval " << i;
    // The history is stored newest first, so index 2 is the interval of 100, index 1 the pause of
    // 220 and index 0 the final 160. The stored codes differ from the returned ones: 2 marks the
    // premature interval and 3 the pause.
    EXPECT_EQ(a.nRhythmType[2], 2);
    EXPECT_EQ(a.nRhythmType[1], 3);
    EXPECT_EQ(a.nRhythmType[0], 1);
}

TEST(EKGAnalRhythm, BigeminyIsFoundOnTheEighthAlternatingInterval) {
    Probe a;
    a.ResBDAC();
    for (int i = 1; i <= 7; ++i) {
        // Odd intervals are 120 and even ones 200. IsBigeminy looks at the history that RhythmChk
        // has just extended, so it is asked after the interval has been added.
        a.RhythmChk(i % 2 ? 120 : 200);
        EXPECT_EQ(a.IsBigeminy(), 0) << "interval " << i;
    }
    // The eighth interval completes the pattern. From here on the short intervals are judged
    // premature and the long ones normal, although neither length is ever repeated back to back.
    EXPECT_EQ(a.RhythmChk(200), 1);
    EXPECT_EQ(a.IsBigeminy(), 1);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(a.RhythmChk(120), 5);
        EXPECT_EQ(a.RhythmChk(200), 1);
    }
}

TEST(EKGAnalRhythm, ShortIntervalAfterNormalOnesDependsOnThePreviousLength) {
    // Both cases halve the interval, so the ratio is the same and only the absolute length
    // differs: 200 to 100 gives 5, whereas 320 to 160 gives 13.
    for (auto [normal, expected] : {std::pair<short, short>{200, 5}, {320, 13}}) {
        Probe a;
        a.ResBDAC();
        for (int i = 0; i < 4; ++i)
            a.RhythmChk(normal);
        EXPECT_EQ(a.RhythmChk(short(normal / 2)), expected) << "normal " << normal;
    }
}

TEST(EKGAnalNoise, WindowTestsGiveTheDocumentedCodes) {
    // The expected codes add up from independent conditions: -2 for no delay, -4 for a stop beyond
    // the ring and -8 for a stop not after the start. A case with all three gives -14.
    struct Case {
        short delay, rr, begin, end, expected;
    };
    // start = delay + begin, stop = delay + rr - end (at most start + 50).
    const Case cases[] = {
        {0, 200, 50, 60, -2},    // no delay
        {0, 700, 260, 60, -6},   // no delay, stop beyond the ring
        {0, 100, 50, 60, -10},   // no delay, empty window
        {0, 400, 400, 50, -14},  // no delay, stop beyond the ring and before start
        {200, 400, 50, 60, -4},  // stop beyond the ring
        {120, 100, 50, 60, -8},  // empty window
        {200, 400, 50, 360, -8}, // stop before start
    };
    for (const Case& c : cases) {
        // A fresh analyser per case keeps the sample stored by one call out of the next. For {200,
        // 400, 50, 60} the start is 250 and the stop 540, cut to 300, which already counts as
        // beyond the ring.
        Probe a;
        a.ResBDAC();
        EXPECT_EQ(a.NoiseCheck(0, c.delay, c.rr, c.begin, c.end), c.expected)
            << c.delay << " " << c.rr << " " << c.begin << " " << c.end;
    }
}

TEST(EKGAnalNoise, EstimateIsTenTimesRangePerSampleOverTheFiftyNearestSamples) {
    Probe a;
    a.ResBDAC();
    // Ages 199..0 after the loop: a swing of 100 at age 180 lies outside the cut window (start 100, stop
    // 150).
    for (int age = 299; age >= 1; --age)
        a.NoiseCheck(short(age == 180 ? 100 : (age == 120 ? 30 : 0)), 0, 0, 0, 0);
    // Window: ages 100..149 (delay 50 + begin 50 .. cut to 50 samples), the 30 at age 120 counts.
    EXPECT_EQ(a.NoiseCheck(0, 50, 250, 50, 0), short(10 * 30 / 50));
}

TEST(EKGAnalNoise, ShortWindowOverAFullScaleSwingSaturates) {
    Probe a;
    a.ResBDAC();
    a.NoiseCheck(30000, 0, 0, 0, 0);  // age 2 at the check
    a.NoiseCheck(-30000, 0, 0, 0, 0); // age 1
    // Ages 1 and 2: 10 * 60000 / 2 does not fit 16 bits.
    EXPECT_EQ(a.NoiseCheck(0, 1, 2, 0, 0), 32767);
}

// ---------------------------------------------------------------------------------------------------------
// Templates

TEST(EKGAnalTemplates, IsoCheckTreatsNineteenAsFlatAndTwentyNot) {
    Probe a;
    // The two runs differ only in their peak. Their lowest value is 0, so the peak equals the
    // range, and the limit lies between 19 and 20.
    const short flat[] = {0, 5, 19, 3, 0};
    const short steep[] = {0, 5, 20, 3, 0};
    EXPECT_EQ(a.IsoCheck(flat, 5), 1);
    EXPECT_EQ(a.IsoCheck(steep, 5), 0);
}

TEST(EKGAnalTemplates, NoTemplateMatchesWithDifference1000) {
    Probe a;
    a.ResBDAC();
    const auto beat = beatShape({{40, 2, 400}});
    // The start values differ from the expected results, so a missing write is noticed. diff2 is
    // the exception: with no template there is no second-best match, and it must keep its -7.
    short type = 5, shift = 3;
    double diff = 0, diff2 = -7;
    a.BestMorphMatch(beat.data(), type, diff, diff2, shift);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(diff, 1000.0);
    EXPECT_EQ(shift, 0);
    EXPECT_EQ(diff2, -7);
}

TEST(EKGAnalTemplates, CombiningTwoAlikeTemplatesShiftsTheOnesAboveInEventOrder) {
    // The second shape adds a small bump of 12 at sample 30. This leaves it close enough to match
    // the same beat and to be merged, yet different enough that the average can be distinguished
    // from either template.
    const auto shape = beatShape({{40, 2, 400}, {44, 2, -120}});
    const auto nearShape = beatShape({{40, 2, 400}, {44, 2, -120}, {30, 2, 12}});
    const std::vector<std::vector<short>> others = {
        beatShape({{40, 10, 400}}),               // 0: broad wave
        beatShape({{40, 2, -400}}),               // 1: negative spike
        beatShape({{34, 3, 400}, {46, 3, -400}}), // 3: biphasic
        beatShape({{28, 3, 300}, {52, 6, -400}}), // 5: late negative
    };
    // One merge seen from both sides: the beat equals either the lower or the higher of the two
    // alike templates, and the surviving index must be the lower one both times.
    struct Case {
        const char* name;
        int exact, near;     // which of templates 2 and 4 equals the beat
        int kept;            // index that survives
        // This counter does not rise with every merge. It goes to 1 when the best match is the
        // lower template and stays at 0 when it is the higher one.
        int combinedCounter; // nCombinedTempl afterwards
        std::vector<std::string> events;
    };
    // The events trace the merge: template 2 reports its class, 4 is folded into 2, template 5
    // moves down to slot 4 with its class 5, and the vacated slot 5 returns to class 13.
    const Case cases[] = {
        {"lower kept", 2, 4, 2, 1, {"class 2 1", "comb 2 4 1 13", "shift 4 5 5 5", "class 5 13"}},
        {"higher matches best, lower kept",
         4,
         2,
         2,
         0,
         {"class 2 1", "comb 2 4 1 13", "shift 4 5 5 5", "class 5 13"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe a;
        a.ResBDAC();
        std::copy(others[0].begin(), others[0].end(), a.nTemplSamples[0]);
        std::copy(others[1].begin(), others[1].end(), a.nTemplSamples[1]);
        std::copy(others[2].begin(), others[2].end(), a.nTemplSamples[3]);
        std::copy(others[3].begin(), others[3].end(), a.nTemplSamples[5]);
        std::copy(shape.begin(), shape.end(), a.nTemplSamples[c.exact]);
        std::copy(nearShape.begin(), nearShape.end(), a.nTemplSamples[c.near]);
        a.nTypesCount = 6;
        for (int t = 0; t < 6; ++t) {
            // Different counts per template show which ones were added: 12 for template 2 and 14
            // for template 4 must give 26.
            a.nTemplBeats[t] = short(10 + t);
            a.nTemplClass[t] = 13;
        }
        a.nTemplClass[2] = 1;
        a.nTemplClass[5] = 5;
        // Both expectations are taken before the call, because merging overwrites slot 2 with the
        // average and slot 4 with the old template 5. The average uses a right shift: at sample 30
        // the values 0 and 12 give 6.
        std::vector<short> template5(a.nTemplSamples[5], a.nTemplSamples[5] + 100);
        std::vector<short> expectedKept(100);
        for (int i = 0; i < 100; ++i)
            expectedKept[size_t(i)] = short((a.nTemplSamples[2][i] + a.nTemplSamples[4][i]) >> 1);

        // Preconditions: only 2 and 4 match, and they are alike.
        for (int t : {0, 1, 3, 5}) {
            // Above 1.2 a template does not match the beat. If one of these four did, it could
            // become the best or second-best match and the merge would involve other indices.
            short s;
            ASSERT_GT(a.CompareBeats(a.nTemplSamples[t], shape.data(), s), 1.2) << t;
        }
        short s;
        ASSERT_LT(a.CompareBeats(a.nTemplSamples[c.near], shape.data(), s), 1.2);
        // Matching the beat is not enough for a merge; the two templates must also differ from
        // each other by less than 0.8.
        ASSERT_LT(a.CompareBeats(a.nTemplSamples[2], a.nTemplSamples[4], s), 0.8);
        // With a shift of 0 the templates are averaged sample by sample, which is what
        // expectedKept assumes.
        ASSERT_EQ(s, 0);

        EventLog log;
        log.attach(a);
        short type = -1, shift = 0;
        double diff = 0, diff2 = 0;
        a.BestMorphMatch(shape.data(), type, diff, diff2, shift);

        EXPECT_EQ(log.events, c.events);
        // The returned type must be the index after the merge. In the second case the best match
        // was 4, but that slot now holds a different template.
        EXPECT_EQ(type, c.kept);
        EXPECT_EQ(a.nTypesCount, 5);
        EXPECT_EQ(a.nTemplClass[5], 13);
        EXPECT_EQ(a.nTemplClass[2], 1);
        EXPECT_EQ(a.nTemplBeats[2], 12 + 14);
        EXPECT_EQ(a.nCombinedTempl, c.combinedCounter);
        EXPECT_EQ(std::vector<short>(a.nTemplSamples[4], a.nTemplSamples[4] + 100), template5);
        EXPECT_EQ(std::vector<short>(a.nTemplSamples[2], a.nTemplSamples[2] + 100), expectedKept);
    }
}

TEST(EKGAnalTemplates, ReplacementPicksFewestBeatsThenLongestIdleThenLowestIndex) {
    struct Case {
        std::array<short, 8> beats;
        std::array<short, 8> idle;
        int expected;
    };
    // The first case is decided by the beat count alone. In the second all counts are equal and
    // slots 3 and 4 share the longest idle time of 9, so the lower index wins. In the third
    // everything is equal and slot 0 is taken.
    const Case cases[] = {
        {{5, 5, 2, 5, 5, 5, 5, 5}, {0, 0, 0, 0, 0, 0, 0, 0}, 2},
        {{3, 3, 3, 3, 3, 3, 3, 3}, {1, 4, 2, 9, 9, 0, 0, 0}, 3},
        {{3, 3, 3, 3, 3, 3, 3, 3}, {1, 1, 1, 1, 1, 1, 1, 1}, 0},
    };
    const auto beat = beatShape({{40, 2, 400}});
    for (const Case& c : cases) {
        Probe a;
        a.ResBDAC();
        // All eight slots are in use, which forces NewBeatType to replace a template instead of
        // adding one.
        a.nTypesCount = 8;
        for (int t = 0; t < 8; ++t) {
            a.nTemplBeats[t] = c.beats[size_t(t)];
            a.nTemplClass[t] = 1;
        }
        std::copy(c.idle.begin(), c.idle.end(), a.nTemplIdle);
        // Spreads the eight templates over the 180 history entries, 22 or 23 entries each, so
        // whichever slot is replaced has entries to be forgotten.
        for (int i = 0; i < 180; ++i)
            a.nDomHistType[i] = short(i % 8);
        EXPECT_EQ(a.NewBeatType(beat.data()), c.expected);
        EXPECT_EQ(a.nReplacedTempl, 1);
        // The slot starts over as a new template: one beat, the one just stored, and class
        // unknown.
        EXPECT_EQ(a.nTemplBeats[c.expected], 1);
        EXPECT_EQ(a.nTemplClass[c.expected], 13);
        // The monitor forgets the replaced template's beats: they read 8 and count for nobody.
        for (int i = 0; i < 180; ++i)
            EXPECT_NE(a.nDomHistType[i], c.expected);
        EXPECT_EQ(a.nDomBeatCount[c.expected], 0);
    }
}

TEST(EKGAnalTemplates, BeatCountOfAVeryLongRecordingStopsAtTheLargest16BitValue) {
    Probe a;
    a.ResBDAC();
    const auto beat = beatShape({{40, 2, 400}});
    a.NewBeatType(beat.data());
    // One below the limit, so the first update reaches 32767 and the second would wrap to a
    // negative count if it were not held.
    a.nTemplBeats[0] = 32766;
    a.UpdateBeatType(0, beat.data(), 0.1, 0);
    a.UpdateBeatType(0, beat.data(), 0.1, 0);
    EXPECT_EQ(a.nTemplBeats[0], 32767);
}

TEST(EKGAnalTemplates, MeasuringABeatWithoutFlatStretchesStaysInsideTheBeat) {
    Probe a;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> any(-32768, 32767);
    for (int round = 0; round < 2000; ++round) {
        // Odd rounds: noise; even rounds: a steep ramp, which has no flat stretch anywhere.
        std::vector<short> beat(100);
        // The ramp climbs 300 per sample, far above the flatness limit of 20, and runs from -15000
        // to 14700, which fits 16 bits. The generator has a fixed seed, so a failing round can be
        // repeated.
        for (int i = 0; i < 100; ++i)
            beat[size_t(i)] = short(round % 2 ? any(rng) : i * 300 - 15000);
        short onset, offset, iso, begin, end, amp;
        a.AnalyzeBeat(beat.data(), onset, offset, iso, begin, end, amp);
        // Onset and begin may be as low as 0. Offset and end may reach 100, one past the last
        // sample, so they are limits rather than indices that can be read.
        EXPECT_GE(onset, 0);
        EXPECT_LE(offset, 100);
        EXPECT_GE(begin, 0);
        EXPECT_LE(end, 100);
    }
}

TEST(EKGAnalTemplates, AmplitudeOneAgainstAFullScaleBeatGivesAFiniteDifference) {
    Probe a;
    std::vector<short> tiny(100, 0), huge(100, 0);
    // The two amplitudes are 1 and 65535, and the latter does not fit a signed 16-bit value.
    // Comparing in both directions puts each extreme once on either side of the amplitude scaling.
    tiny[40] = 1;
    huge[30] = 32767;
    huge[50] = -32768;
    short shift;
    const double d1 = a.CompareBeats(huge.data(), tiny.data(), shift);
    const double d2 = a.CompareBeats(tiny.data(), huge.data(), shift);
    EXPECT_TRUE(std::isfinite(d1));
    EXPECT_TRUE(std::isfinite(d2));
    EXPECT_GE(d1, 0.0);
}

// ---------------------------------------------------------------------------------------------------------
// Post-classification and the dominant monitor

TEST(EKGAnalPostClass, VotesDecideWithThreeOfFourNewestOrSixOfEight) {
    Probe a;
    a.ResBDAC();
    // Votes are stored newest first. In the first set three of the four newest are 5, which is
    // enough. The second has four votes for 5, but all are among the older ones and short of the
    // six needed from eight, so it stays 13.
    const short early[8] = {5, 5, 5, 13, 13, 13, 13, 13};
    const short late[8] = {13, 13, 13, 13, 5, 5, 5, 5};
    std::copy(std::begin(early), std::end(early), a.nPostClass[0]);
    std::copy(std::begin(late), std::end(late), a.nPostClass[1]);
    EXPECT_EQ(a.CheckPostClass(0), 5);
    EXPECT_EQ(a.CheckPostClass(1), 13);
    // Index 8 has no vote history, so it has to be answered with 13 before any array is read.
    EXPECT_EQ(a.CheckPostClass(8), 13);
    // A template with only two beats is judged by very little history: a newest rhythm entry of 13
    // is enough here for the answer 5.
    a.nTemplBeats[2] = 2;
    a.nPostRhythm[2][0] = 13;
    EXPECT_EQ(a.CheckPCRhythm(2), 5);
    EXPECT_EQ(a.CheckPCRhythm(8), 13);
}

TEST(EKGAnalPostClass, DominantMonitorForgetsUnmatchedBeatsAndTracksIrregularRhythm) {
    Probe a;
    a.ResBDAC();
    EXPECT_EQ(a.GetDominantType(), -1);
    // An unmatched beat takes a place in the history as -1 but raises no template's count. Index 8
    // would lie outside the eight counters.
    a.DomMonitor(8, 1, 8, 160, 0);
    EXPECT_EQ(a.nDomHistType[0], -1);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(a.nDomBeatCount[i], 0);
    for (int i = 0; i < 60; ++i)
        a.DomMonitor(0, 13, 8, 160, 0);
    // Sixty beats with rhythm 13 still leave the dominant rhythm regular; the next one tips it to
    // 0.
    EXPECT_EQ(a.GetDomRhythm(), 1);
    a.DomMonitor(0, 13, 8, 160, 0);
    EXPECT_EQ(a.GetDomRhythm(), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Whole analysis

// After a reset the type history holds no beats: a run counts only beats that were seen, so template 0 is
// made normal by a run of six of its beats (no dominant template yet), not by its first beat.
TEST(EKGAnalBeats, FirstBeatAfterResetIsUnknownThenTheFirstTemplateIsNormalAfterARunOfSix) {
    ekgeval::SyntheticEcgOptions opt;
    opt.length = 200 * 20;
    const auto ecg = ekgeval::makeSyntheticEcg(opt);
    Probe a;
    a.ResBDAC();
    for (short t : a.nRecentTypes)
        EXPECT_EQ(t, -1);
    const auto beats = analyse(a, ecg.samples);
    // Stops the test before the fixed indices up to 7 are read from a list that is too short.
    ASSERT_GE(beats.size(), 8u);
    EXPECT_EQ(beats[0].type, 13);
    EXPECT_EQ(beats[0].templ, 0);
    // The first beat is delivered without being classified, so its outputs are fixed values and
    // not measurements.
    EXPECT_EQ(beats[0].out.hf, -3);
    EXPECT_EQ(beats[0].out.begin, 50);
    EXPECT_EQ(beats[0].out.end, 60);
    for (size_t i = 1; i < 6; ++i) {
        EXPECT_EQ(beats[i].type, 13) << "classified beat " << i;
        EXPECT_EQ(beats[i].templ, 0) << "classified beat " << i;
    }
    // Since beat 0 was not classified, beats 1 to 5 are the first five of the run and beat 6 is
    // the sixth, which turns the template normal.
    EXPECT_EQ(beats[6].type, 1);
    EXPECT_EQ(beats[6].templ, 0);
    EXPECT_EQ(beats[7].type, 1);
}

// MIT-BIH record 119 analysed from 3.5 s into the record: the first classified beat is a premature
// ventricular one. It must not make its template normal for the rest of the recording.
TEST(EKGAnalBeats, VentricularFirstClassifiedBeatKeepsItsTemplateVentricular) {
    const std::string folder = mitdbFolder();
    if (!std::filesystem::exists(folder + "/119.hea"))
        GTEST_SKIP() << "MIT-BIH records not available in " << folder;
    const auto header = ekgeval::readHeader(folder, "119");
    const auto adc = ekgeval::readSignal(folder, header, 0);
    // The offset is in the record's own samples: 1260 / 360 Hz = 3.5 s. The same value goes to the
    // analysis and to the scoring, so that beats before it are not counted as missed.
    const long long start = 1260; // 200-Hz sample 700
    const auto detections = ekgeval::analyseRecord(adc, header.channels[0], 360, start);
    const auto anns = ekgeval::readAnnotations(folder + "/119.atr", 100000);
    const auto s = ekgeval::scoreRecord("119", anns, detections, header.frequency, start);
    // Makes sure that the two exact checks below rest on a large number of ventricular beats and
    // do not pass on an empty comparison.
    EXPECT_GT(s.vRef, 300);
    EXPECT_EQ(s.vTp, s.vRef);
    EXPECT_EQ(s.vFp, 0);
}

TEST(EKGAnalBeats, SyntheticEcgFindsEveryBeatAndTellsWidePrematureBeatsApart) {
    ekgeval::SyntheticEcgOptions opt;
    opt.length = 200 * 180;
    opt.pvcEvery = 7;
    const auto ecg = ekgeval::makeSyntheticEcg(opt);
    TEKGAnalyse a;
    a.ResBDAC();
    const auto beats = analyse(a, ecg.samples);

    // Every beat after the learning phase is found once, near its R peak, with the right class once the
    // templates have settled (from 20 s on).
    size_t j = 0;
    int matched = 0, normalOk = 0, normalAll = 0, pvcOk = 0, pvcAll = 0;
    for (const auto& ref : ecg.beats) {
        // Eight seconds of learning plus one of margin are left out of the comparison.
        if (ref.rSample < 200 * 9)
            continue;
        // Passes over detections that lie too early for this beat. They are not lost from the
        // verdict, because the count after the loop includes them.
        while (j < beats.size() && beats[j].position < ref.rSample - 15)
            ++j;
        ASSERT_LT(j, beats.size()) << "beat at " << ref.rSample << " missed";
        ASSERT_LE(std::llabs(beats[j].position - ref.rSample), 15) << "beat at " << ref.rSample;
        ++matched;
        // Positions are checked from 9 s on, but classes only from 20 s, when the templates have
        // had time to become known.
        if (ref.rSample >= 200 * 20) {
            if (ref.ventricular) {
                ++pvcAll;
                pvcOk += beats[j].type == 5;
            } else {
                ++normalAll;
                normalOk += beats[j].type == 1;
            }
        }
        // Uses up the detection, so that it cannot be paired with a second reference beat.
        ++j;
    }
    // Counts the detections from 1785 on, the earliest position the first compared beat may have.
    // More of them than matched beats means extra or doubled detections.
    size_t inRange = 0;
    for (const auto& b : beats)
        inRange += b.position >= 200 * 9 - 15;
    EXPECT_EQ(inRange, size_t(matched)) << "false detections";
    EXPECT_EQ(normalOk, normalAll);
    EXPECT_EQ(pvcOk, pvcAll);
    // Guards the class check against passing with few or no premature beats in the signal.
    EXPECT_GT(pvcAll, 10);
}

TEST(EKGAnalBeats, TwoInstancesFedAlternatelyGiveIdenticalResults) {
    ekgeval::SyntheticEcgOptions opt;
    opt.length = 200 * 90;
    opt.pvcEvery = 5;
    opt.noiseMicrovolt = 25;
    const auto ecg = ekgeval::makeSyntheticEcg(opt);
    // Both analysers see the same sample before either sees the next. State shared between
    // instances would be advanced twice per sample and make the results drift apart.
    TEKGAnalyse a, b;
    a.ResBDAC();
    b.ResBDAC();
    Outputs oa, ob;
    int beats = 0;
    for (short s : ecg.samples) {
        const short da =
            a.BDAC(s, oa.type, oa.templ, oa.noise, oa.hf, oa.front, oa.back, oa.begin, oa.end, oa.iso);
        const short db =
            b.BDAC(s, ob.type, ob.templ, ob.noise, ob.hf, ob.front, ob.back, ob.begin, ob.end, ob.iso);
        ASSERT_EQ(da, db);
        ASSERT_EQ(oa.type, ob.type);
        ASSERT_EQ(oa.templ, ob.templ);
        ASSERT_EQ(oa.noise, ob.noise);
        ASSERT_EQ(oa.hf, ob.hf);
        ASSERT_EQ(oa.front, ob.front);
        ASSERT_EQ(oa.back, ob.back);
        ASSERT_EQ(oa.begin, ob.begin);
        ASSERT_EQ(oa.end, ob.end);
        ASSERT_EQ(oa.iso, ob.iso);
        beats += da != 0;
    }
    // Equal results would also come from two analysers that find nothing, so a minimum number of
    // beats is required.
    EXPECT_GT(beats, 90);
    // A reset gives a fresh analysis: the same record again yields the same beats.
    a.ResBDAC();
    TEKGAnalyse fresh;
    fresh.ResBDAC();
    const auto again = analyse(a, ecg.samples);
    const auto first = analyse(fresh, ecg.samples);
    ASSERT_EQ(again.size(), first.size());
    for (size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].position, first[i].position);
        EXPECT_EQ(again[i].type, first[i].type);
        EXPECT_EQ(again[i].templ, first[i].templ);
    }
}

// Random and extreme input: nothing may read or write outside the state, and every delivered beat keeps
// the documented value ranges. Runs under the address and undefined-behaviour sanitizers.
TEST(EKGAnalFuzz, RandomAndExtremeInputKeepsOutputsInRange) {
    // The fixed seed makes the run repeatable. The patterns share this generator by reference, so
    // changing their order or number also changes the random samples of the later ones.
    std::mt19937 rng(20260101);
    std::uniform_int_distribution<int> full(-32768, 32767);
    std::uniform_int_distribution<int> coin(0, 99);
    const auto ecg = ekgeval::makeSyntheticEcg({200 * 60, 150, 4, 30.0, 3});

    using Gen = std::function<short(long long)>;
    // The patterns aim at different limits: full-scale jumps for overflow, long flat stretches for
    // relearning, and real beats mixed with disturbance for the templates. Multiplying by 120 and
    // narrowing to 16 bits wraps, so 400 becomes 48000 and then -17536.
    const std::vector<std::pair<const char*, Gen>> patterns = {
        {"uniform", [&](long long) { return short(full(rng)); }},
        {"rails", [&](long long) { return short(coin(rng) < 50 ? 32767 : -32768); }},
        {"square", [](long long i) { return short((i / 37) % 2 ? 32767 : -32768); }},
        {"impulses", [&](long long) { return short(coin(rng) < 2 ? full(rng) : 0); }},
        {"slow steps", [](long long i) { return short(((i / 900) % 7) * 9000 - 27000); }},
        {"ecg x120 wrapped",
         [&](long long i) { return short(int(ecg.samples[size_t(i % ecg.samples.size())]) * 120); }},
        {"ecg then flat", [&](long long i) { return i < 200 * 30 ? ecg.samples[size_t(i)] : short(0); }},
        {"ecg with bursts",
         [&](long long i) {
             // One block of 400 samples in five is replaced by noise, which means two seconds of
             // noise in every ten, so templates are learned, disturbed and needed again.
             const short base = ecg.samples[size_t(i % ecg.samples.size())];
             return (i / 400) % 5 == 0 ? short(full(rng)) : base;
         }},
    };
    for (const auto& [name, gen] : patterns) {
        SCOPED_TRACE(name);
        Probe a;
        a.ResBDAC();
        Outputs o;
        // Fifteen minutes per pattern are long enough to fill the template slots and histories
        // many times over.
        for (long long i = 0; i < 200 * 900; ++i) {
            const short d =
                a.BDAC(gen(i), o.type, o.templ, o.noise, o.hf, o.front, o.back, o.begin, o.end, o.iso);
            if (d == 0) {
                ASSERT_EQ(o.type, 0);
                continue;
            }
            ASSERT_GE(d, 103); // at least 120 samples old, moved by at most 17
            ASSERT_TRUE(o.type == 1 || o.type == 5 || o.type == 13) << o.type;
            ASSERT_GE(o.templ, 0);
            // 8 is a valid answer here and means no template; it must not be used as an index into
            // the eight templates.
            ASSERT_LE(o.templ, 8);
            ASSERT_GE(a.nTypesCount, 0);
            ASSERT_LE(a.nTypesCount, 8);
            // The queue count is checked at delivered beats to show that detections waiting for
            // their 120 samples of age stay within bounds.
            ASSERT_GE(a.nDetQueueCount, 0);
            ASSERT_LE(a.nDetQueueCount, 9);
        }
    }
}

TEST(EKGAnalFuzz, DetectionOlderThanTheRawRingIsReadModuloTheRing) {
    Probe a;
    a.ResBDAC();
    const auto ecg = ekgeval::makeSyntheticEcg({200 * 20, 160, 0, 10.0, 1});
    Outputs o;
    // A normal signal first fills the buffers and templates, so the forced detection below meets a
    // realistic state.
    for (short s : ecg.samples)
        a.BDAC(s, o.type, o.templ, o.noise, o.hf, o.front, o.back, o.begin, o.end, o.iso);
    for (short age : {short(1500), short(5000), short(32000)}) {
        // The entry and the count are set together, leaving this as the only waiting detection.
        // All the ages are far past the 120 samples at which a beat is delivered, so the next call
        // has to report it.
        a.nDetQueue[0] = age;
        a.nDetQueueCount = 1;
        const short d = a.BDAC(0, o.type, o.templ, o.noise, o.hf, o.front, o.back, o.begin, o.end, o.iso);
        EXPECT_NE(d, 0);
        // The call itself ages the entry by one sample, and locating the fiducial point may move
        // it by up to 17. An entry of 1500 may therefore come back as 1484 to 1518.
        EXPECT_LE(std::abs(d - (age + 1)), 17);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Golden file: MIT-BIH record 119, first five minutes (MLII), resampled to 200 Hz. See
// tests/data/ecg/README.md for how the file was made and checked.

TEST(EKGAnalGolden, Record119ExcerptMatchesTheReviewedBeats) {
    const std::string folder = mitdbFolder();
    if (!std::filesystem::exists(folder + "/119.hea"))
        GTEST_SKIP() << "MIT-BIH records not available in " << folder;
    const auto header = ekgeval::readHeader(folder, "119");
    auto adc = ekgeval::readSignal(folder, header, 0);
    // At 360 Hz five minutes are 108000 samples, which become 60000 at 200 Hz. Cutting before the
    // conversion keeps later parts of the record out of the filter.
    adc.resize(size_t(300 * header.frequency));
    const auto samples = ekgeval::prepareSignal(adc, header.channels[0], int(header.frequency));
    TEKGAnalyse a;
    a.ResBDAC();
    const auto beats = analyse(a, samples);

    std::ostringstream actual;
    for (const auto& b : beats)
        actual << b.position << ' ' << b.type << ' ' << b.templ << '\n';
    const std::string goldenPath = std::string(ORV_TEST_DATA_DIR) + "/ecg/mitdb119-0-300s.golden";
    // With the variable set, the current result becomes the new reference. The run is reported as
    // skipped because nothing was compared. The temporary stream is closed at the end of its
    // statement, so the file is complete by then.
    if (std::getenv("ORV_UPDATE_GOLDEN")) {
        std::ofstream(goldenPath) << actual.str();
        GTEST_SKIP() << "golden file rewritten";
    }
    std::ifstream in(goldenPath);
    ASSERT_TRUE(in) << goldenPath;
    std::stringstream expected;
    expected << in.rdbuf();
    // Comparing the whole text covers the number and order of beats as well as position, class and
    // template of each.
    EXPECT_EQ(actual.str(), expected.str());
}
