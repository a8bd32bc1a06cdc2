// The containers at the size of a 24-hour recording: about 120 000 beats and tens of thousands of
// events. The whole analysis of a day has about 10 s; each of these steps should take at most 0.1 s.

#include "holter/edcEreignis.h"
#include "holter/edcKomplex.h"

#include <QBuffer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

using namespace orv;

namespace {

constexpr int kBeats = 120000;
constexpr int kBeatInsertions = 200;
constexpr int kEvents = 50000;
constexpr int kEventInsertions = 1000;

TEKGKomplex* beatAt(int pos) {
    return new TEKGKomplex(pos, 1, 'N', 3, 1, 160, 20, 30, 8, 10, -4, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0,
                           0, false);
}

// Beats about 160 samples apart (75 per minute at 200 samples per second).
void fillMainList(TEKGKomplexList& list) {
    for (int i = 0; i < kBeats; ++i)
        list.AddEKGKomplex(beatAt(i * 160));
}

// The main beat list filled in position order, then beats inserted at random places (manual editing,
// the pause check).
void BM_BeatsAppendedInOrderThenInsertedAtRandom(benchmark::State& state) {
    std::mt19937 rng(1);
    for (auto _ : state) {
        TEKGKomplexList list;
        list.bFreeItems = true;
        fillMainList(list);
        for (int i = 0; i < kBeatInsertions; ++i)
            list.AddEKGKomplex(beatAt(int(rng() % (kBeats * 160))));
        benchmark::DoNotOptimize(list.Count());
        state.PauseTiming();
        list.FreeItems();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BeatsAppendedInOrderThenInsertedAtRandom)->Unit(benchmark::kMillisecond);

// For comparison: the 200 insertions done as "append, then sort the whole list" (stable).
void BM_BeatInsertionsByResortingTheWholeList(benchmark::State& state) {
    std::mt19937 rng(1);
    TEKGKomplexList list;
    list.bFreeItems = true;
    fillMainList(list);
    for (auto _ : state) {
        for (int i = 0; i < kBeatInsertions; ++i) {
            list.Add(beatAt(int(rng() % (kBeats * 160))));
            list.Sort(VergleicheKomplexPos);
        }
        benchmark::DoNotOptimize(list.Count());
    }
}
BENCHMARK(BM_BeatInsertionsByResortingTheWholeList)->Unit(benchmark::kMillisecond)->Iterations(1);

// Events added in start order to a list sorted by the magnitude of the start, then at random places.
void BM_EventsAddedInStartOrderThenAtRandom(benchmark::State& state) {
    std::mt19937 rng(2);
    for (auto _ : state) {
        TEKGEreignisList list(ekgeAlle, QString());
        list.bFreeItems = true;
        list.fnVergleich = VergleicheEreignisBetragStart;
        for (int i = 0; i < kEvents; ++i)
            list.AddEKGEreignis(
                new TEKGEreignis(ekgeVSingle, QString(), i * 2, -1, 1, 80, 150, true, false, 0));
        for (int i = 0; i < kEventInsertions; ++i)
            list.AddEKGEreignis(new TEKGEreignis(ekgeVSingle, QString(), int(rng() % (kEvents * 2)), -1, 1,
                                                 80, 150, true, false, 0));
        benchmark::DoNotOptimize(list.Count());
        state.PauseTiming();
        list.FreeItems();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EventsAddedInStartOrderThenAtRandom)->Unit(benchmark::kMillisecond);

void BM_BeatListStreamWrite(benchmark::State& state) {
    TEKGKomplexList list;
    list.bFreeItems = true;
    fillMainList(list);
    for (auto _ : state) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        if (!list.Write(&buffer))
            state.SkipWithError("write failed");
        benchmark::DoNotOptimize(buffer.data().size());
    }
    state.SetBytesProcessed(state.iterations() * (4 + qint64(kBeats) * TEKGKomplex::kBlockBytes));
}
BENCHMARK(BM_BeatListStreamWrite)->Unit(benchmark::kMillisecond);

void BM_BeatListStreamRead(benchmark::State& state) {
    TEKGKomplexList source;
    source.bFreeItems = true;
    fillMainList(source);
    QBuffer stored;
    stored.open(QIODevice::WriteOnly);
    source.Write(&stored);
    const QByteArray bytes = stored.data();
    for (auto _ : state) {
        QByteArray copy = bytes;
        QBuffer in(&copy);
        in.open(QIODevice::ReadOnly);
        TEKGKomplexList list;
        list.bFreeItems = true;
        if (!list.Read(&in) || list.Count() != kBeats)
            state.SkipWithError("read failed");
        state.PauseTiming();
        list.FreeItems();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_BeatListStreamRead)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
