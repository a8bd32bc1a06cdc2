// The evaluation tool's own parts: a fault here would misstate the detector's accuracy.

#include "Evaluation.h"
#include "Resampler.h"
#include "Wfdb.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

void putWord(std::vector<unsigned char>& b, unsigned code, unsigned value) {
    const unsigned w = (code << 10) | (value & 0x3FF);
    b.push_back((unsigned char)(w & 0xFF));
    b.push_back((unsigned char)(w >> 8));
}

std::string writeFile(const QTemporaryDir& dir, const char* name, const std::vector<unsigned char>& bytes) {
    const std::string path = dir.path().toStdString() + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

} // namespace

TEST(EKGEvalWfdb, AnnotationModifiersAndSkipKeepEveryLaterTimeRight) {
    std::vector<unsigned char> b;
    putWord(b, 1, 100); // N at 100
    putWord(b, 59, 0);  // SKIP 70000: high word first, then low word
    const unsigned skip = 70000;
    b.push_back((unsigned char)((skip >> 16) & 0xFF));
    b.push_back((unsigned char)((skip >> 24) & 0xFF));
    b.push_back((unsigned char)(skip & 0xFF));
    b.push_back((unsigned char)((skip >> 8) & 0xFF));
    putWord(b, 5, 5);  // V at 100 + 70000 + 5
    putWord(b, 61, 1); // SUB 1 for the V
    putWord(b, 62, 2); // CHN 2 for the V and the following ones
    putWord(b, 60, 3); // NUM 3 likewise
    putWord(b, 63, 3); // AUX "(VT" (odd length, one pad byte)
    for (char c : std::string("(VT"))
        b.push_back((unsigned char)c);
    b.push_back(0);
    putWord(b, 28, 0);  // rhythm change at the same time
    putWord(b, 1, 200); // N 200 later
    putWord(b, 0, 0);

    QTemporaryDir dir;
    const auto anns = ekgeval::readAnnotations(writeFile(dir, "x.atr", b), 100);
    ASSERT_EQ(anns.size(), 4u);
    EXPECT_EQ(anns[0].time, 100);
    EXPECT_EQ(anns[0].code, 1);
    EXPECT_EQ(anns[1].time, 70105);
    EXPECT_EQ(anns[1].code, 5);
    EXPECT_EQ(anns[1].subtype, 1);
    EXPECT_EQ(anns[1].channel, 2);
    EXPECT_EQ(anns[1].num, 3);
    EXPECT_EQ(anns[1].aux, "(VT");
    EXPECT_EQ(anns[2].time, 70105);
    EXPECT_EQ(anns[2].code, 28);
    EXPECT_EQ(anns[3].time, 70305);
    EXPECT_EQ(anns[3].subtype, 0);
    EXPECT_EQ(anns[3].channel, 2);
    EXPECT_EQ(anns[3].num, 3);
}

TEST(EKGEvalWfdb, Format212UnpacksTwelveBitSignedPairs) {
    QTemporaryDir dir;
    // Frame 0: 0x123 and -1 (0xFFF); frame 1: -2048 (0x800) and 2047 (0x7FF).
    writeFile(dir, "r.dat", {0x23, 0xF1, 0xFF, 0x00, 0x78, 0xFF});
    std::ofstream(dir.path().toStdString() + "/r.hea") << "r 2 360 2\nr.dat 212 200 11 1024 0 0 0 MLII\n"
                                                          "r.dat 212 200(0)/mV 11 1024 0 0 0 V5\n";
    const auto h = ekgeval::readHeader(dir.path().toStdString(), "r");
    EXPECT_EQ(h.frequency, 360.0);
    EXPECT_EQ(h.channels[0].baseline, 1024);
    EXPECT_EQ(h.channels[1].baseline, 0);
    EXPECT_EQ(h.channels[0].description, "MLII");
    EXPECT_EQ(ekgeval::readSignal(dir.path().toStdString(), h, 0), (std::vector<int>{0x123, -2048}));
    EXPECT_EQ(ekgeval::readSignal(dir.path().toStdString(), h, 1), (std::vector<int>{-1, 2047}));
}

TEST(EKGEvalResampler, KeepsTheEcgBandInPlaceAndRemovesWhatWouldFoldBack) {
    const double pi = std::acos(-1.0);
    auto sine = [&](double hz) {
        std::vector<double> x(3600);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = std::sin(2 * pi * hz * double(i) / 360.0);
        return x;
    };
    const ekgeval::Resampler r(360, 200);
    const auto passed = r.process(sine(10.0));
    ASSERT_EQ(passed.size(), 2000u);
    for (size_t k = 200; k < 1800; ++k) // away from the edges: same amplitude and no delay
        ASSERT_NEAR(passed[k], std::sin(2 * pi * 10.0 * double(k) / 200.0), 0.002) << k;
    const auto stopped = r.process(sine(150.0));
    for (size_t k = 200; k < 1800; ++k)
        ASSERT_LT(std::fabs(stopped[k]), 0.003) << k;
}

// The polyphase form must give the direct convolution's results bit for bit (same products, same order), at
// the edges, for signals shorter than the kernel and for any pair of rates.
TEST(EKGEvalResampler, PolyphaseFormEqualsTheDirectConvolutionExactly) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-2000.0, 2000.0);
    for (const auto& [in, out] :
         {std::pair{360, 200}, {250, 200}, {1000, 200}, {128, 200}, {200, 200}, {359, 200}})
        for (long long n : {0LL, 1LL, 5LL, 63LL, 64LL, 65LL, 1000LL, 9001LL}) {
            SCOPED_TRACE(std::to_string(in) + " -> " + std::to_string(out) + ", " + std::to_string(n));
            std::vector<double> x(static_cast<size_t>(n));
            for (double& v : x)
                v = value(random);
            const ekgeval::Resampler r(in, out);
            const std::vector<double> y = r.process(x);
            ASSERT_EQ((long long)y.size(), (n * r.up() + r.down() - 1) / r.down());
            const long long half = r.halfTaps();
            for (long long k = 0; k < (long long)y.size(); ++k) {
                const long long t = k * r.down();
                double acc = 0.0;
                for (long long m = 0; m < n; ++m)
                    if (std::llabs(t - m * r.up()) <= half)
                        acc += x[size_t(m)] * r.kernel()[size_t(t - m * r.up() + half)];
                ASSERT_EQ(y[size_t(k)], acc) << "output " << k;
            }
        }
}

TEST(EKGEvalScore, BeatsPairWithinTheWindowOnlyAfterFiveMinutes) {
    const double fs = 360;
    const long long t0 = 300 * 360;
    std::vector<ekgeval::WfdbAnnotation> anns;
    auto ann = [&](long long t, int code) {
        ekgeval::WfdbAnnotation a;
        a.time = t;
        a.code = code;
        anns.push_back(a);
    };
    ann(1000, 1);       // before 5 min: not scored
    ann(t0 + 100, 1);   // found
    ann(t0 + 500, 5);   // V found as 5
    ann(t0 + 900, 5);   // V found as 1
    ann(t0 + 1300, 1);  // N found as 5
    ann(t0 + 1700, 1);  // missed: detection 60 samples (167 ms) away
    ann(t0 + 2100, 32); // flutter from here ...
    ann(t0 + 2200, 1);  // ... not scored
    ann(t0 + 2300, 33); // ... to here
    const std::vector<ekgeval::Detection> dets = {
        {1000, 1, 0},      {t0 + 110, 1, 0},  {t0 + 490, 5, 1},  {t0 + 905, 1, 0},
        {t0 + 1300, 5, 1}, {t0 + 1760, 1, 0}, {t0 + 2210, 5, 0},
    };
    const auto s = ekgeval::scoreRecord("200", anns, dets, fs);
    EXPECT_EQ(s.refBeats, 5);
    EXPECT_EQ(s.tp, 4);
    EXPECT_EQ(s.fn, 1);
    EXPECT_EQ(s.fp, 1);
    EXPECT_EQ(s.vRef, 2);
    EXPECT_EQ(s.vTp, 1);
    EXPECT_EQ(s.vFn, 1);
    EXPECT_EQ(s.vFp, 1);
}

// A beat is delivered once its detection is 120 samples old; the end-of-recording flush delivers the last
// beats, which lie within the last 0.6 s of these records, and a beat is never placed past the record's end.
TEST(EKGEvalRecord, LastBeatsOfTheRecordingAreDeliveredAndMatched) {
    const char* env = std::getenv("ORV_DATA_DIR");
    const std::string folder = std::string(env && *env ? env : "/work/shared/data") + "/mitdb";
    if (!std::filesystem::exists(folder + "/100.hea"))
        GTEST_SKIP() << "MIT-BIH records not available in " << folder;
    for (const char* record : {"100", "106", "114", "119"}) {
        SCOPED_TRACE(record);
        const auto header = ekgeval::readHeader(folder, record);
        int signal = 0;
        for (int s = 0; s < header.signalCount; ++s)
            if (header.channels[size_t(s)].description == "MLII")
                signal = s;
        const auto adc = ekgeval::readSignal(folder, header, signal);
        ASSERT_EQ((long long)adc.size(), header.sampleCount);
        const auto detections = ekgeval::analyseRecord(adc, header.channels[size_t(signal)], 360);
        const auto anns = ekgeval::readAnnotations(folder + "/" + record + ".atr",
                                                   ekgeval::annotationCapacity(header, header.sampleCount));
        long long lastBeat = -1;
        for (const auto& a : anns)
            if (ekgeval::isScoredBeat(a.code))
                lastBeat = a.time;
        ASSERT_GT(lastBeat, header.sampleCount - 360);
        bool found = false;
        for (const auto& d : detections) {
            EXPECT_LT(d.sample, header.sampleCount);
            found = found || std::llabs(d.sample - lastBeat) <= 54; // 150 ms
        }
        EXPECT_TRUE(found) << "last beat at " << lastBeat;
    }
}
