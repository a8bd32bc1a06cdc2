// The whole analysis of a day: "holter24" built once from MIT-BIH records 100-124 ($ORV_DATA_DIR/mitdb,
// default /work/shared/data/mitdb) into a temporary folder, imported in copy mode, analysed by the analysis
// driver. BM_HolterStartAnalyse is what an import runs (lsStartAnalyse 4: every step and the findings
// text); BM_HolterAnalyseSchritte runs the same steps one call each, in the driver's order, and reports
// each step's seconds (the counters s0_beats ... s6_strips, findings) and the steps after the beat
// detection together (after_beats). ORV_HOLTER_HOURS (default 24) sets the length; peak_rss_mb is the
// process's peak resident memory after the run.
#include "HolterEval.h"

#include "platform/Registry.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>

namespace {

struct Day {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<holtereval::ImportedRecord> record;
    std::string error;
};

Day& day() {
    static Day d = [] {
        Day x;
        const char* env = std::getenv("ORV_DATA_DIR");
        const std::string mitdb = std::string(env && *env ? env : "/work/shared/data") + "/mitdb";
        if (!std::filesystem::exists(mitdb + "/100.hea")) {
            x.error = "no " + mitdb;
            return x;
        }
        const char* h = std::getenv("ORV_HOLTER_HOURS");
        const int hours = h && *h ? std::atoi(h) : 24;
        x.dir = std::make_unique<QTemporaryDir>();
        orv::Registry::setConfigFolder(x.dir->path() + "/config");
        const std::string folder = x.dir->path().toStdString();
        const std::string name = holtereval::build24h(mitdb, folder, hours);
        const holtereval::RecorderFile rf = holtereval::writeRecorderFile(folder, name, folder + "/work", {});
        x.record = holtereval::importRecorderFile(rf);
        std::filesystem::remove(rf.path);
        std::filesystem::remove_all(folder + "/work");
        return x;
    }();
    return d;
}

double peakRssMb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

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
