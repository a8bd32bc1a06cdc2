// The referrer list of a large practice network: reading a stream of 10,000 addresses with keys (which
// copies them into the mirror), copying into the mirror and rebuilding the list from it.
#include "records/edcZuweiserAdr.h"

#include <benchmark/benchmark.h>

#include <QBuffer>

namespace {

// Builds n addresses in memory and serialises them through a QBuffer, so the benchmarks read from
// memory and no file access enters their time.
QByteArray streamOf(int n) {
    orv::TZuweiserAdressen liste;
    for (int i = 0; i < n; ++i) {
        auto a = std::make_unique<orv::TZuweiserAdresse>();
        a->Surrogat = QStringLiteral("ZW%1").arg(i, 8, 10, QLatin1Char('0'));
        a->Aktiv = i % 3 != 0;
        // 7919 is prime and does not divide 10,000, so with n = 10,000 each number from 0 to n - 1
        // turns up once, in scattered order: i = 1 gives 7919, i = 2 gives 15838 % 10000 = 5838.
        a->MatchCode = QStringLiteral("Praxis %1").arg((i * 7919) % n);
        a->Praxis1 = QStringLiteral("Gemeinschaftspraxis Dr. Müller und Kollegen");
        a->StrasseNr = QStringLiteral("Hauptstraße %1").arg(i % 200);
        a->PLZ = QStringLiteral("%1").arg(10000 + i % 89999);
        a->Ort = QStringLiteral("Köln");
        a->EMail = QStringLiteral("praxis%1@example.de").arg(i);
        liste.AddZuweiserAdresse(std::move(a));
    }
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    liste.Write(&b, true);
    return bytes;
}

void readList(orv::TZuweiserAdressen& liste, QByteArray& bytes) {
    // The buffer works on the caller's array and opens at position 0, so the same bytes can be
    // read again in each iteration.
    QBuffer b(&bytes);
    b.open(QIODevice::ReadOnly);
    liste.Read(&b, false);
}

void BM_ReadList2MDMD2List(benchmark::State& state) {
    QByteArray bytes = streamOf(int(state.range(0)));
    for (auto _ : state) {
        // A new list per iteration keeps entries of the last pass out of this one; its
        // construction and destruction count in the time.
        orv::TZuweiserAdressen liste;
        readList(liste, bytes); // includes one List2MD
        liste.List2MD();
        liste.MD2List();
        benchmark::DoNotOptimize(liste.Count());
    }
}
BENCHMARK(BM_ReadList2MDMD2List)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_Read(benchmark::State& state) {
    QByteArray bytes = streamOf(int(state.range(0)));
    for (auto _ : state) {
        orv::TZuweiserAdressen liste;
        readList(liste, bytes);
        benchmark::DoNotOptimize(liste.Count());
    }
}
BENCHMARK(BM_Read)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_List2MD(benchmark::State& state) {
    QByteArray bytes = streamOf(int(state.range(0)));
    orv::TZuweiserAdressen liste;
    // Untimed: fills the list once, and the loop then repeats the copy on the same object.
    readList(liste, bytes);
    for (auto _ : state)
        liste.List2MD();
}
BENCHMARK(BM_List2MD)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_MD2List(benchmark::State& state) {
    QByteArray bytes = streamOf(int(state.range(0)));
    orv::TZuweiserAdressen liste;
    // The read also fills the mirror, which MD2List needs as its source.
    readList(liste, bytes);
    for (auto _ : state)
        liste.MD2List();
}
BENCHMARK(BM_MD2List)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
