// Packing and unpacking speed of a large blob value: 100 MB of a three-channel 16-bit ECG at level 3,
// the way a long recording is stored and read back. Reports MB/s and the growth of peak resident memory.
#include "db/edcblob.h"
#include "db/edcEigenschaft.h"
#include "platform/Registry.h"
#include "platform/TempFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

// Generates a synthetic recording, packs it once, and then times Zip and Unzip of a blob property
// on these two files. Both files are made on first use and kept in one temporary folder; main asks
// for them before the benchmarks start, so their making is not part of a timing. Each benchmark
// resets the peak memory mark and notes the resident size first, so its memory counter shows the
// growth during its own loop.
constexpr qint64 kSignalBytes = 100LL * 1000 * 1000;

QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

// Returns a field of the process status in bytes, or -1 when the file or the field is not there.
// The kernel gives kB: from "VmRSS:   123456 kB" the number 123456 is cut out and multiplied by
// 1024.
qint64 statusValue(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(static_cast<qsizetype>(std::strlen(key)))
                       .trimmed()
                       .split(' ')
                       .value(0)
                       .toLongLong() *
                   1024;
    return -1;
}

// Writing 5 sets VmHWM back to the current resident size. Where that is refused, the mark still
// holds the highest value since the process began, and the growth counters include the making of
// the files.
void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// 500 Hz, three leads: P, QRS and T waves of a varying heart rate, baseline wander, mains hum and noise.
QString signalFile() {
    static const QString path = [] {
        const QString file = workDir().path() + QStringLiteral("/ecg.bin");
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        // The fixed seed gives the same noise on each run, so the pack ratios can be compared.
        std::mt19937 random(42);
        std::normal_distribution<double> noise(0.0, 2.0);
        const double gains[3] = {1.0, 1.4, 0.6};
        constexpr double rate = 500.0;
        // A frame is three samples of two bytes. 100,000,000 is not a multiple of 6, so 16,666,666
        // whole frames make a file of 99,999,996 bytes.
        const qint64 frames = kSignalBytes / 6;
        QByteArray block;
        block.reserve(6 * 65536);
        double beatStart = 0.0, rr = 0.85;
        for (qint64 n = 0; n < frames; ++n) {
            const double t = n / rate;
            // The beat length swings between 0.80 and 0.90 s, about 67 to 75 beats a minute.
            // Adding rr instead of taking t keeps the sampling grid from shifting the beats.
            if (t - beatStart >= rr) {
                beatStart += rr;
                rr = 0.85 + 0.05 * std::sin(beatStart * 0.3);
            }
            const double b = t - beatStart;
            // A bell curve that reaches its height at the centre and falls to 1/e of it one width
            // away.
            const auto wave = [b](double centre, double width, double height) {
                const double x = (b - centre) / width;
                return height * std::exp(-x * x);
            };
            const double ecg = wave(0.10, 0.025, 150) + wave(0.20, 0.008, -120) + wave(0.22, 0.010, 1200) +
                               wave(0.24, 0.009, -250) + wave(0.45, 0.045, 300);
            const double wander = 80.0 * std::sin(2 * M_PI * 0.2 * t) + 6.0 * std::sin(2 * M_PI * 50.0 * t);
            // The gain scales only the heart signal; the wander is common to the channels and the
            // noise is drawn anew for each sample.
            for (double gain : gains) {
                char sample[2];
                qToLittleEndian<qint16>(static_cast<qint16>(std::lround(gain * ecg + wander + noise(random))),
                                        sample);
                block.append(sample, 2);
            }
            if (block.size() >= 6 * 65536) {
                out.write(block);
                block.clear();
            }
        }
        // The last 20,522 frames do not fill a block of 65,536 and are written here.
        out.write(block);
        return file;
    }();
    return path;
}

std::unique_ptr<orv::TEigenschaft> blobProperty() {
    auto e = std::make_unique<orv::TEigenschaft>("Inhalt", "blInhalt_", "", false, true, -1, 0, nullptr,
                                                 nullptr, false);
    e->nCompLevel = 3;
    return e;
}

QString archiveFile() {
    static const QString path = [] {
        auto e = blobProperty();
        e->SetasFileName(signalFile());
        e->SetbKomprimiert(true);
        QIODevice* archive = e->blobToStore();
        const QString file = workDir().path() + QStringLiteral("/ecg.zip");
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        // The copy starts at the beginning, wherever the packing left the device's position.
        archive->seek(0);
        while (!archive->atEnd())
            out.write(archive->read(1 << 20));
        e->DeleteZipFile();
        return file;
    }();
    return path;
}

void BM_ZipLevel3(benchmark::State& state) {
    const QString input = signalFile();
    auto e = blobProperty();
    e->SetasFileName(input);
    e->SetbKomprimiert(true);
    resetPeak();
    const qint64 base = statusValue("VmRSS:");
    qint64 packed = 0;
    for (auto _ : state) {
        e->Zip();
        // The size has to be read before the zip file is deleted for the next round.
        packed = e->fsZip->size();
        e->DeleteZipFile();
    }
    state.SetBytesProcessed(state.iterations() * kSignalBytes);
    state.counters["ratio"] = static_cast<double>(packed) / kSignalBytes;
    state.counters["peak_growth_MiB"] = static_cast<double>(statusValue("VmHWM:") - base) / (1 << 20);
}

void BM_UnzipLevel3(benchmark::State& state) {
    const QString archive = archiveFile();
    resetPeak();
    const qint64 base = statusValue("VmRSS:");
    for (auto _ : state) {
        auto e = blobProperty();
        e->SetasFileName(archive); // not our own file: unpacking leaves it
        e->Unzip();
        // The whole frames only: 100,000,000 - 4 bytes.
        if (e->stAkt->size() != kSignalBytes - kSignalBytes % 6)
            state.SkipWithError("unpacked size differs");
    }
    state.SetBytesProcessed(state.iterations() * kSignalBytes);
    state.counters["peak_growth_MiB"] = static_cast<double>(statusValue("VmHWM:") - base) / (1 << 20);
}

BENCHMARK(BM_ZipLevel3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UnzipLevel3)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Settings and temporary files go into the work folder before the first property is made, so
    // the user's own are not used.
    orv::Registry::setConfigFolder(workDir().path() + QStringLiteral("/config"));
    orv::setTempFolder(workDir().path() + QStringLiteral("/tmp"));
    signalFile();
    archiveFile();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
