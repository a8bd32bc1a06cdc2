// HRV calculator on a day-long interval series: CalcHRV wall time and peak memory, stream write
// and read of a whole result. The series is the RR file named by ORV_HRV_RR_FILE (first line the
// first beat in seconds, then one interval in seconds a line), or a synthetic 24-hour series.
#include "ecg/HRVCalculator.h"

#include <QBuffer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

namespace {

// Times are milliseconds from the start of the recording. pos[i] is where interval i ends and
// nn[i] its length, so the two run in parallel. ends has one entry per five-minute unit instead:
// the index of the last interval that ends before the unit does.
struct Series {
    std::vector<int> pos;
    std::vector<int> nn;
    std::vector<int> ends;
};

// Built on the first call and then kept for the life of the process, so the raw pointers that
// assign() passes on stay valid.
const Series& daySeries() {
    static const Series s = [] {
        Series out;
        double first = 0.0;
        double sum = 0.0;
        if (const char* path = std::getenv("ORV_HRV_RR_FILE")) {
            std::ifstream in(path);
            double rr = 0.0;
            if (in >> first)
                while (in >> rr) {
                    // The sum stays in seconds and is rounded only when stored, so rounding errors
                    // don't add up over a day. A first beat at 0.5 and an interval of 0.8 give pos
                    // 1300 and nn 800.
                    sum += rr;
                    out.pos.push_back(int(std::floor(1000.0 * (first + sum) + 0.5)));
                    out.nn.push_back(int(std::floor(1000.0 * rr + 0.5)));
                }
        }
        // Also taken when the named file can't be opened or holds no interval. The fixed seed
        // repeats the same series on every run.
        if (out.nn.empty()) {
            std::mt19937 rng(11);
            std::normal_distribution<double> noise(0.0, 40.0);
            long long p = 0;
            while (p < 86400000LL) {
                const int x = int(800 + 60 * std::sin(p / 4000.0) + noise(rng));
                p += x;
                out.pos.push_back(int(p));
                out.nn.push_back(x);
            }
        }
        // A last position of 299999 gives one unit, 300000 already two.
        const int units = out.pos.back() / 300000 + 1;
        int last = -1;
        size_t i = 0;
        for (int u = 0; u < units; ++u) {
            // i carries on from unit to unit, so this is a single pass. A unit in which no
            // interval ends repeats the previous index, or -1 if there was none yet.
            while (i < out.pos.size() && out.pos[i] < (u + 1) * 300000)
                last = int(i++);
            out.ends.push_back(last);
        }
        return out;
    }();
    return s;
}

void assign(orv::THRVCalculator& c) {
    const Series& s = daySeries();
    const int* rows[2] = {s.pos.data(), s.nn.data()};
    c.AssignNNArray(rows, int(s.nn.size()), 0.0, 1.0);
    const int* rr[3] = {s.pos.data(), s.nn.data(), s.ends.data()};
    c.AssignRRArray(rr, int(s.nn.size()), 300, int(s.ends.size()), 0.0, 1.0);
}

// Linux reports ru_maxrss in KiB. It is the high-water mark of the whole process, so it includes
// whatever ran before.
double peakRssMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

void BM_CalcHRV_Day(benchmark::State& state) {
    orv::THRVCalculator c;
    c.bSilent = true;
    assign(c);
    for (auto _ : state) {
        if (!c.CalcHRV(300000, 1))
            state.SkipWithError("CalcHRV failed");
    }
    state.counters["intervals"] = double(daySeries().nn.size());
    state.counters["peak_rss_MiB"] = peakRssMiB();
}
BENCHMARK(BM_CalcHRV_Day)->Unit(benchmark::kMillisecond);

void BM_StreamWrite_Day(benchmark::State& state) {
    orv::THRVCalculator c;
    c.bSilent = true;
    assign(c);
    c.CalcHRV(300000, 1);
    qint64 bytes = 0;
    for (auto _ : state) {
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        if (!c.Write(&buf))
            state.SkipWithError("Write failed");
        bytes = buf.size();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["stream_MiB"] = double(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_StreamWrite_Day)->Unit(benchmark::kMillisecond);

void BM_StreamRead_Day(benchmark::State& state) {
    QByteArray bytes;
    {
        orv::THRVCalculator c;
        c.bSilent = true;
        assign(c);
        c.CalcHRV(300000, 1);
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        c.Write(&buf);
    }
    for (auto _ : state) {
        // A fresh calculator for each pass, so its construction and destruction are part of the
        // measured time.
        orv::THRVCalculator r;
        r.bSilent = true;
        QBuffer in(&bytes);
        in.open(QIODevice::ReadOnly);
        if (!r.Read(&in))
            state.SkipWithError("Read failed");
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_StreamRead_Day)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
