// The record's own beat detection over a whole-day recording: "holter24" built from MIT-BIH records
// 100-124 ($ORV_DATA_DIR/mitdb, default /work/shared/data/mitdb), imported in copy mode, analysed by
// BDAC; beside it the peer: two instances of the detector fed the same two prepared signals, nothing else.
// ORV_HOLTER_HOURS (default 24) sets the length; the counter peak_rss_mb is the process's peak resident
// memory after the run (compare a 48-hour run with a 24-hour one in two processes).
#include "HolterEval.h"

#include "platform/Registry.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>

namespace {

struct Day {
    std::unique_ptr<QTemporaryDir> dir;
    holtereval::RecorderFile rf;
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
        x.rf = holtereval::writeRecorderFile(folder, name, folder + "/work", {});
        x.record = holtereval::importRecorderFile(x.rf);
        std::filesystem::remove(x.rf.path);
        return x;
    }();
    return d;
}

double peakRssMb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

void BM_HolterBDAC(benchmark::State& state) {
    Day& d = day();
    if (!d.record) {
        state.SkipWithError(d.error.c_str());
        return;
    }
    orv::TLangzeitEKG& u = *d.record->u;
    for (auto _ : state) {
        u.ResetHauptKomplexListe();
        benchmark::DoNotOptimize(u.BDAC());
    }
    state.counters["beats"] = u.ekgklHauptKomplexe->Count();
    state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_HolterBDAC)->Unit(benchmark::kMillisecond)->Iterations(3);

// Two detectors over the same two prepared signals, read from memory.
void BM_PeerTwoDetectors(benchmark::State& state) {
    Day& d = day();
    if (!d.record) {
        state.SkipWithError(d.error.c_str());
        return;
    }
    auto load = [&](int s) {
        std::vector<short> v(size_t(d.rf.samples));
        std::ifstream in(d.dir->path().toStdString() + "/work/" + std::to_string(s) + ".s16",
                         std::ios::binary);
        in.read(reinterpret_cast<char*>(v.data()), std::streamsize(v.size() * 2));
        return v;
    };
    const std::vector<short> a = load(d.rf.analysis), r = load(d.rf.reference);
    long long beats = 0;
    for (auto _ : state) {
        orv::TEKGAnalyse da, dr;
        da.ResBDAC();
        dr.ResBDAC();
        short t = 0, tp = 0, no = 0, hf = 0, f = 0, b = 0, be = 0, en = 0, iso = 0;
        beats = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            beats += dr.BDAC(r[i], t, tp, no, hf, f, b, be, en, iso) > 0;
            beats += da.BDAC(a[i], t, tp, no, hf, f, b, be, en, iso) > 0;
        }
    }
    state.counters["beats"] = double(beats);
}
BENCHMARK(BM_PeerTwoDetectors)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
