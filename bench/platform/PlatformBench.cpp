#include "platform/BinaryStream.h"
#include "platform/Registry.h"
#include "platform/RichText.h"
#include "platform/Win1252.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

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

// A read of a settings file nobody has changed for a while, as the reads a record makes at every load:
// the file is the same as when it was read last, so what it holds is known.
void BM_RegistryReadStringUnchangedFile(benchmark::State& state) {
    QTemporaryDir dir;
    const QString previous = orv::Registry::setConfigFolder(dir.path());
    orv::Registry reg;
    fillKey(reg);
    std::this_thread::sleep_for(std::chrono::milliseconds(2100)); // older than a file system time step
    benchmark::DoNotOptimize(reg.readString("asWert20"));
    for (auto _ : state)
        benchmark::DoNotOptimize(reg.readString("asWert20"));
    orv::Registry::setConfigFolder(previous);
}
BENCHMARK(BM_RegistryReadStringUnchangedFile)->Iterations(20000)->Repetitions(5)->ReportAggregatesOnly(true);

// A hundred reads right after a write of the file (as a record's load right after the start wrote its
// defaults or an option was changed), and the same reads of a file nobody changed for a while: the reads
// right after a write should cost no more. Only the reads are timed.
void readsAfter(benchmark::State& state, bool rightAfterWrite) {
    QTemporaryDir dir;
    const QString previous = orv::Registry::setConfigFolder(dir.path());
    orv::Registry reg;
    fillKey(reg);
    if (!rightAfterWrite)
        std::this_thread::sleep_for(std::chrono::milliseconds(2100)); // older than a file system time step
    int n = 0;
    for (auto _ : state) {
        if (rightAfterWrite)
            reg.writeInteger("nZaehler", ++n);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i)
            benchmark::DoNotOptimize(reg.readString("asWert20"));
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    orv::Registry::setConfigFolder(previous);
}
void BM_Registry100ReadsRightAfterAWrite(benchmark::State& state) {
    readsAfter(state, true);
}
BENCHMARK(BM_Registry100ReadsRightAfterAWrite)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);
void BM_Registry100ReadsOfAnUnchangedFile(benchmark::State& state) {
    readsAfter(state, false);
}
BENCHMARK(BM_Registry100ReadsOfAnUnchangedFile)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);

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

// About 1 MB of findings: short paragraphs with bold headings, umlauts, colours, tabs and indents.
const orv::RichTextDocument& megabyteFindings() {
    static const orv::RichTextDocument document = [] {
        orv::RichTextDocument d;
        orv::RichCharFormat plain;
        orv::RichCharFormat heading = plain;
        heading.bold = true;
        orv::RichCharFormat marked = plain;
        marked.color = 0xC00000;
        marked.font = QStringLiteral("Arial");
        marked.halfPoints = 20;
        qsizetype size = 0;
        for (int i = 0; size < (1 << 20); ++i) {
            orv::RichParagraph p;
            p.format.leftIndent = (i % 3) * 360;
            p.format.alignment = i % 7 == 0 ? orv::RichAlignment::Centre : orv::RichAlignment::Left;
            p.runs.append({QStringLiteral("Befund %1:").arg(i), heading});
            p.runs.append({QStringLiteral(" Sinusrhythmus, keine ST-Ver\u00e4nderungen, Belastung bis "
                                          "125 W,\tErsch\u00f6pfung; Gr\u00f6\u00dfe 180 cm. "),
                           plain});
            p.runs.append({QStringLiteral("Kontrolle in 6 Monaten {ggf. fr\u00fcher}"), marked});
            d.paragraphs.append(p);
            size += orv::writeRichText(orv::RichTextDocument{{p}}).size() - 120;
        }
        return d;
    }();
    return document;
}

void BM_RichTextRead(benchmark::State& state) {
    const QByteArray bytes = orv::writeRichText(megabyteFindings());
    for (auto _ : state)
        benchmark::DoNotOptimize(orv::readRichText(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_RichTextRead)->Unit(benchmark::kMillisecond);

void BM_RichTextWrite(benchmark::State& state) {
    const orv::RichTextDocument& document = megabyteFindings();
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray bytes = orv::writeRichText(document);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_RichTextWrite)->Unit(benchmark::kMillisecond);

// The peer: the same bytes only decoded as plain Windows-1252 text.
void BM_RichTextPeerPlainDecode(benchmark::State& state) {
    const QByteArray bytes = orv::writeRichText(megabyteFindings());
    for (auto _ : state)
        benchmark::DoNotOptimize(orv::fromWin1252(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_RichTextPeerPlainDecode)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
