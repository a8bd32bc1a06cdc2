// The whole analysis of a day: "holter24" built once from MIT-BIH records 100-124 ($ORV_DATA_DIR/mitdb,
// default /work/shared/data/mitdb) into a temporary folder, imported in copy mode, analysed by the analysis
// driver. BM_HolterStartAnalyse is what an import runs (lsStartAnalyse 4: every step and the findings
// text); BM_HolterAnalyseSchritte runs the same steps one call each, in the driver's order, and reports
// each step's seconds (the counters s0_beats ... s6_strips, findings) and the steps after the beat
// detection together (after_beats). ORV_HOLTER_HOURS (default 24) sets the length; peak_rss_mb is the
// process's peak resident memory after the run; progress_outside counts the record's progress reports
// outside 0-100 (must be 0).
#include "HolterDay.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using holterbench::Day;
using holterbench::day;
using holterbench::peakRssMb;

int eventCount(orv::TLangzeitEKG& u) {
    const orv::TEKGEreignisList* alle = u.EreignisListe(orv::ekgeAlle);
    return alle != nullptr ? alle->Count() : 0;
}

void BM_HolterStartAnalyse(benchmark::State& state) {
    Day& d = day();
    if (!d.record) {
        state.SkipWithError(d.error.c_str());
        return;
    }
    orv::TLangzeitEKG& u = *d.record->u;
    u.lsStartAnalyse = 4;
    bool ok = false;
    for (auto _ : state)
        ok = u.StartAnalyse();
    state.counters["ok"] = ok;
    state.counters["beats"] = u.ekgklHauptKomplexe->Count();
    state.counters["events"] = eventCount(u);
    state.counters["peak_rss_mb"] = peakRssMb();
    // The record's progress reports so far (import and analyses) and those outside 0-100.
    state.counters["progress_reports"] = double(d.record->progress.reports);
    state.counters["progress_outside"] = double(d.record->progress.outside);
}
BENCHMARK(BM_HolterStartAnalyse)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_HolterAnalyseSchritte(benchmark::State& state) {
    Day& d = day();
    if (!d.record) {
        state.SkipWithError(d.error.c_str());
        return;
    }
    orv::TLangzeitEKG& u = *d.record->u;
    using orv::TLZEKGAnalyseTypen;
    struct Schritt {
        const char* name;
        TLZEKGAnalyseTypen schritte;
    };
    // The driver's order: beats, special complexes and events, HRV, the three statistics, strips; the
    // findings text is what an empty set runs.
    const Schritt schritte[] = {
        {"s0_beats", {orv::lzatKomplexe}},
        {"s1_events", {orv::lzatSonderKomplexe}},
        {"s2_hrv", {orv::lzatHRV}},
        {"s3_statistics", {orv::lzatStatistik}},
        {"s4_edited", {orv::lzatStatistikEdit}},
        {"s5_trend", {orv::lzatStatistikTrend}},
        {"s6_strips", {orv::lzatStreifen}},
        {"findings", {}},
    };
    std::vector<double> sekunden(std::size(schritte), 0.0);
    for (auto _ : state) {
        for (size_t i = 0; i < std::size(schritte); ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            u.Analyse(schritte[i].schritte, u.nLZEKGStatistikIntervallLaenge,
                      u.nLZEKGStatistikTrendIntervallLaenge, false);
            sekunden[i] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
    }
    double nachSchlaegen = 0;
    for (size_t i = 0; i < std::size(schritte); ++i) {
        state.counters[schritte[i].name] = sekunden[i] / double(state.iterations());
        if (i > 0)
            nachSchlaegen += sekunden[i] / double(state.iterations());
    }
    state.counters["after_beats"] = nachSchlaegen;
    state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_HolterAnalyseSchritte)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
