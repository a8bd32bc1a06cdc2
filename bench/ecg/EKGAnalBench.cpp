// Throughput of one beat analysis instance: samples per second on a 30-minute record, and the time for
// 24 hours of one channel at 200 Hz (about 17.3 million samples).
//
// The record is MIT-BIH 100 (MLII) from $ORV_DATA_DIR/mitdb (default /work/shared/data/mitdb), prepared as
// the evaluation tool does; without it a synthetic 30-minute ECG with ventricular beats stands in.

#include "ecg/EKGAnal.h"

#include "Evaluation.h"
#include "Resampler.h"
#include "SyntheticEcg.h"
#include "Wfdb.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::vector<short>& thirtyMinutes() {
    static const std::vector<short> samples = [] {
        const char* env = std::getenv("ORV_DATA_DIR");
        const std::string folder = std::string(env && *env ? env : "/work/shared/data") + "/mitdb";
        if (std::filesystem::exists(folder + "/100.hea")) {
            const auto header = ekgeval::readHeader(folder, "100");
            const auto adc = ekgeval::readSignal(folder, header, 0);
            return ekgeval::prepareSignal(adc, header.channels[0], int(header.frequency));
        }
        ekgeval::SyntheticEcgOptions opt;
        opt.length = 200LL * 60 * 30;
        opt.pvcEvery = 9;
        return ekgeval::makeSyntheticEcg(opt).samples;
    }();
    return samples;
}

long long runOnce(const std::vector<short>& samples, int repeat) {
    orv::TEKGAnalyse analysis;
    analysis.ResBDAC();
    short type = 0, templ = 0, noise = 0, hf = 0, front = 0, back = 0, begin = 0, end = 0, iso = 0;
    long long beats = 0;
    for (int r = 0; r < repeat; ++r)
        for (short s : samples)
            beats += analysis.BDAC(s, type, templ, noise, hf, front, back, begin, end, iso) != 0;
    return beats;
}

void BM_BDAC_ThirtyMinuteRecord(benchmark::State& state) {
    const auto& samples = thirtyMinutes();
    long long beats = 0;
    for (auto _ : state)
        beats = runOnce(samples, 1);
    state.counters["samples/s"] =
        benchmark::Counter(double(samples.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["beats"] = double(beats);
}
BENCHMARK(BM_BDAC_ThirtyMinuteRecord)->Unit(benchmark::kMillisecond);

// The evaluation tool's chain on the same record, step by step: reading the 30-minute record (format 212),
// resampling 360 -> 200 Hz, and the whole record (read, prepare, analyse with the end-of-recording flush,
// score). The resampler's share of a record is the second over the fourth.
std::string mitdb() {
    const char* env = std::getenv("ORV_DATA_DIR");
    return std::string(env && *env ? env : "/work/shared/data") + "/mitdb";
}

void BM_Eval_ReadRecord(benchmark::State& state) {
    if (!std::filesystem::exists(mitdb() + "/100.hea")) {
        state.SkipWithError("MIT-BIH record 100 not available");
        return;
    }
    const auto header = ekgeval::readHeader(mitdb(), "100");
    for (auto _ : state)
        benchmark::DoNotOptimize(ekgeval::readSignal(mitdb(), header, 0));
}
BENCHMARK(BM_Eval_ReadRecord)->Unit(benchmark::kMillisecond);

void BM_Eval_Resample360To200(benchmark::State& state) {
    if (!std::filesystem::exists(mitdb() + "/100.hea")) {
        state.SkipWithError("MIT-BIH record 100 not available");
        return;
    }
    const auto header = ekgeval::readHeader(mitdb(), "100");
    const auto adc = ekgeval::readSignal(mitdb(), header, 0);
    const std::vector<double> x(adc.begin(), adc.end());
    const ekgeval::Resampler resampler(360, 200);
    for (auto _ : state)
        benchmark::DoNotOptimize(resampler.process(x));
    state.counters["in samples/s"] =
        benchmark::Counter(double(x.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Eval_Resample360To200)->Unit(benchmark::kMillisecond);

void BM_Eval_WholeRecord(benchmark::State& state) {
    if (!std::filesystem::exists(mitdb() + "/100.hea")) {
        state.SkipWithError("MIT-BIH record 100 not available");
        return;
    }
    for (auto _ : state) {
        const auto header = ekgeval::readHeader(mitdb(), "100");
        const auto adc = ekgeval::readSignal(mitdb(), header, 0);
        const auto detections = ekgeval::analyseRecord(adc, header.channels[0], 360);
        const auto anns = ekgeval::readAnnotations(
            mitdb() + "/100.atr", ekgeval::annotationCapacity(header, (long long)adc.size()));
        benchmark::DoNotOptimize(ekgeval::scoreRecord("100", anns, detections, header.frequency));
    }
}
BENCHMARK(BM_Eval_WholeRecord)->Unit(benchmark::kMillisecond);

// 24 h = 48 passes over the 30-minute record through one instance (no reset between the passes).
void BM_BDAC_TwentyFourHours(benchmark::State& state) {
    const auto& samples = thirtyMinutes();
    const int passes = int((200LL * 86400 + (long long)samples.size() - 1) / (long long)samples.size());
    long long beats = 0;
    for (auto _ : state)
        beats = runOnce(samples, passes);
    state.counters["samples"] = double(samples.size()) * passes;
    state.counters["samples/s"] = benchmark::Counter(
        double(samples.size()) * passes * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["beats"] = double(beats);
}
BENCHMARK(BM_BDAC_TwentyFourHours)->Unit(benchmark::kSecond)->Iterations(1);

// Cost of the virtual slots. A sample that completes no beat makes eleven calls through them (BDAC,
// BeatDetectAndClassify, QRSDet, QRSFilter, lpfilt, hpfilt, deriv2, mvwint, Peak, deriv1, NoiseCheck). While
// a host overrides nothing the compiler can guess the target and the calls cost little; a host that overrides
// all of them (here forwarding to the component's own code) turns every one into a true indirect call plus a
// forwarding call. The difference between the two runs bounds what the slots cost.
class ForwardingAnalyse : public orv::TEKGAnalyse {
public:
    short BDAC(short a, short& b, short& c, short& d, short& e, short& f, short& g, short& h, short& i,
               short& j) override {
        return TEKGAnalyse::BDAC(a, b, c, d, e, f, g, h, i, j);
    }

protected:
    short BeatDetectAndClassify(short a, short& b, short& c, short& d, short& e, short& f, short& g, short& h,
                                short& i, short& j) override {
        return TEKGAnalyse::BeatDetectAndClassify(a, b, c, d, e, f, g, h, i, j);
    }
    short QRSDet(short d, short i) override { return TEKGAnalyse::QRSDet(d, i); }
    short QRSFilter(short d, short i) override { return TEKGAnalyse::QRSFilter(d, i); }
    short lpfilt(short d, short i) override { return TEKGAnalyse::lpfilt(d, i); }
    short hpfilt(short d, short i) override { return TEKGAnalyse::hpfilt(d, i); }
    short deriv1(short d, short i) override { return TEKGAnalyse::deriv1(d, i); }
    short deriv2(short d, short i) override { return TEKGAnalyse::deriv2(d, i); }
    short mvwint(short d, short i) override { return TEKGAnalyse::mvwint(d, i); }
    short Peak(short d, short i) override { return TEKGAnalyse::Peak(d, i); }
    short NoiseCheck(short a, short b, short c, short d, short e) override {
        return TEKGAnalyse::NoiseCheck(a, b, c, d, e);
    }
};

void BM_BDAC_ThirtyMinuteRecord_EverySlotOverridden(benchmark::State& state) {
    const auto& samples = thirtyMinutes();
    long long beats = 0;
    for (auto _ : state) {
        ForwardingAnalyse analysis;
        analysis.ResBDAC();
        short type = 0, templ = 0, noise = 0, hf = 0, front = 0, back = 0, begin = 0, end = 0, iso = 0;
        beats = 0;
        for (short s : samples)
            beats += analysis.BDAC(s, type, templ, noise, hf, front, back, begin, end, iso) != 0;
    }
    state.counters["samples/s"] =
        benchmark::Counter(double(samples.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["beats"] = double(beats);
}
BENCHMARK(BM_BDAC_ThirtyMinuteRecord_EverySlotOverridden)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
