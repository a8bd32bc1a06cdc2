#include "platform/BinaryStream.h"
#include "platform/Registry.h"
#include "platform/Win1252.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A key as the database component keeps it: a few dozen values.
void fillKey(orv::Registry& reg) {
    reg.openKey("\\SOFTWARE\\Orvelle\\ExtDB", true);
    for (int i = 0; i < 40; ++i)
        reg.writeString(QString("asWert%1").arg(i), QString("Inhalt %1").arg(i));
}

void BM_RegistryReadString(benchmark::State& state) {
    QTemporaryDir dir;
    const QString previous = orv::Registry::setConfigFolder(dir.path());
    orv::Registry reg;
    fillKey(reg);
    for (auto _ : state)
        benchmark::DoNotOptimize(reg.readString("asWert20"));
    orv::Registry::setConfigFolder(previous);
}
BENCHMARK(BM_RegistryReadString);

// Includes the flush to disk that makes each write survive a crash.
void BM_RegistryWriteInteger(benchmark::State& state) {
    QTemporaryDir dir;
    const QString previous = orv::Registry::setConfigFolder(dir.path());
    orv::Registry reg;
    fillKey(reg);
    int n = 0;
    for (auto _ : state)
        reg.writeInteger("nZaehler", ++n);
    orv::Registry::setConfigFolder(previous);
}
BENCHMARK(BM_RegistryWriteInteger)->Unit(benchmark::kMicrosecond);

void BM_Win1252RoundTrip(benchmark::State& state) {
    QByteArray bytes(1 << 20, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    for (auto _ : state)
        benchmark::DoNotOptimize(orv::toWin1252(orv::fromWin1252(bytes)));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_Win1252RoundTrip);

void BM_BinaryReaderInt32(benchmark::State& state) {
    QByteArray data(4 << 20, '\x01');
    for (auto _ : state) {
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        orv::BinaryReader reader(&buffer);
        qint64 sum = 0;
        while (!reader.atEnd())
            sum += reader.readInt32();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_BinaryReaderInt32)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
