// Signal filter throughput: frames per second of each filter kind for 3 channels (the long-term ECG at
// 200 Hz) and 12 channels (600 Hz resting ECG), and one day of a 3-channel long-term ECG at 200 Hz
// through the two filters the long-term analysis configures.
#include "ecg/SignalFilter.h"

#include "platform/Registry.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using orv::TSignalFilter;

constexpr int kBlock = 4096; // frames prepared per block

// The filter reads its BLC_Mode setting: keep benchmarks out of the user's settings.
void useTemporarySettings() {
    static QTemporaryDir dir;
    orv::Registry::setConfigFolder(dir.path());
}

// A synthetic ECG-like signal with mains hum, in the filter's float frame layout.
std::vector<float> makeFrames(int channels, double fs) {
    std::vector<float> v(static_cast<size_t>(kBlock) * channels);
    for (int n = 0; n < kBlock; ++n)
        for (int ch = 0; ch < channels; ++ch) {
            const double t = n / fs;
            v[static_cast<size_t>(n) * channels + ch] = static_cast<float>(
                800.0 * std::pow(std::sin(3.14159 * 1.2 * t), 20) +
                50.0 * std::sin(2 * 3.14159 * 50 * t + ch) + 30.0 * std::sin(2 * 3.14159 * 0.3 * t));
        }
    return v;
}

enum Kind { Biquad, LegacyFir, Bessel, Bessel35, Bessel50, Bessel100TP, IntLowPass, IntHighPass };

std::unique_ptr<TSignalFilter> makeFilter(Kind kind, int channels, float fs) {
    useTemporarySettings();
    auto f = std::make_unique<TSignalFilter>();
    f->SetVerstaerkung(1.3f);
    f->SetftypFiltertyp(orv::FT_TIEFPASS);
    f->SetfAbtastrate(fs);
    f->SetfGrenzfrequenz(kind == LegacyFir ? 30.0f : 40.0f);
    f->SetnNumKanaele(channels);
    return f;
}

void BM_Filter(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    const float fs = channels == 3 ? 200.0f : 600.0f;
    auto f = makeFilter(kind, channels, fs);
    const std::vector<float> source = makeFrames(channels, fs);
    std::vector<float> frames = source;
    std::vector<qint16> ints(source.size());
    for (size_t i = 0; i < source.size(); ++i)
        ints[i] = static_cast<qint16>(source[i]);
    std::vector<qint16> intFrames = ints;
    for (auto _ : state) {
        state.PauseTiming();
        frames = source;
        intFrames = ints;
        state.ResumeTiming();
        for (int n = 0; n < kBlock; ++n) {
            float* x = frames.data() + static_cast<size_t>(n) * channels;
            qint16* xi = intFrames.data() + static_cast<size_t>(n) * channels;
            switch (kind) {
            case Biquad:
            case LegacyFir:
                f->DigiFilter(x);
                break;
            case Bessel:
                f->DigiFilterBessel(x);
                break;
            case Bessel35:
                f->DigiFilterBessel35(x);
                break;
            case Bessel50:
                f->DigiFilterBessel50(x);
                break;
            case Bessel100TP:
                f->DigiFilterBessel100TP(x);
                break;
            case IntLowPass:
                f->LPFiltNeuKomplett(xi, 0);
                break;
            case IntHighPass:
                f->HPFiltNeuKomplett(xi, 0);
                break;
            }
        }
        benchmark::DoNotOptimize(frames.data());
        benchmark::DoNotOptimize(intFrames.data());
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlock, benchmark::Counter::kIsRate);
}

void kinds(benchmark::internal::Benchmark* b) {
    for (int channels : {3, 12})
        for (int k = Biquad; k <= IntHighPass; ++k)
            b->Args({k, channels});
    b->ArgNames({"kind", "channels"});
}

// Kinds: 0 biquad, 1 legacy FIR, 2 fa600Bessel, 3 fa600Bessel35, 4 fa600Bessel50, 5 fa600Bessel100TP,
// 6 integer low-pass, 7 integer high-pass (frame forms).
BENCHMARK(BM_Filter)->Apply(kinds);

// One day of 3-channel data at 200 Hz (17.28 million frames) through the two low-pass filters of the
// long-term ECG analysis, as it feeds them: two signal channels and a third value 0.
void BM_LongTermDay(benchmark::State& state) {
    constexpr long long kFrames = 24LL * 3600 * 200;
    useTemporarySettings();
    TSignalFilter first, second;
    first.SetVerstaerkung(1.3f);
    second.SetVerstaerkung(1.05f);
    for (TSignalFilter* f : {&first, &second}) {
        f->SetftypFiltertyp(orv::FT_TIEFPASS);
        f->SetfAbtastrate(200.0f);
        f->SetfEpsilon(0.45f);
        f->SetnNumKanaele(3);
    }
    first.SetfGrenzfrequenz(40.0f);
    second.SetfGrenzfrequenz(35.0f);
    const std::vector<float> source = makeFrames(3, 200.0);
    for (auto _ : state) {
        float sink = 0.0f;
        for (long long n = 0; n < kFrames; ++n) {
            const float* s = source.data() + (n % kBlock) * 3;
            float a[3] = {s[0], s[1], 0.0f};
            float b[3] = {s[0], s[1], 0.0f};
            first.DigiFilter(a);
            second.DigiFilter(b);
            sink += a[0] + b[1];
        }
        benchmark::DoNotOptimize(sink);
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LongTermDay)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
