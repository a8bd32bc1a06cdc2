#include "db/edcblob.h"
#include "db/edcEigenschaft.h"

#include "tests/db/PropsFixture.h"

#include <QFile>
#include <QtEndian>

#include <vector>

namespace orv {
namespace {

// Peak resident memory of the process in bytes since the last reset.
qint64 peakResident() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

bool resetPeakResident() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// One chunk of an ECG-like signal; the chunk number varies it so chunks differ.
QByteArray chunk(int number, int bytes) {
    QByteArray data(bytes, '\0');
    for (int i = 0; i + 1 < bytes; i += 2) {
        const int n = i / 2 + number * 977;
        const auto v = static_cast<qint16>((n % 800) < 30 ? 2500 : (n % 97) * 3 - 150);
        qToLittleEndian<qint16>(v, data.data() + i);
    }
    return data;
}

class BlobLargeTest : public test::PropsFixture {};

TEST_F(BlobLargeTest, LargeValueMovesThroughArchiveWithoutEnteringMemory) {
    constexpr int kChunk = 1 << 20;
    constexpr int kChunks = 200;
    const QString column = tempDir.path() + QStringLiteral("/column.bin");

    auto e = std::make_unique<TEigenschaft>("Inhalt", "blInhalt_", "", false, true, -1, 0, nullptr, nullptr,
                                            false);
    e->SetbForceFileStream(true);
    for (int i = 0; i < kChunks; ++i)
        ASSERT_EQ(e->stAkt->write(chunk(i, kChunk)), kChunk);
    e->SetbKomprimiert(true);

    resetPeakResident(); // without it the peak counts from the start of this one-test process
    const qint64 before = peakResident();

    // Store: the archive goes to the "column" chunk by chunk.
    {
        QIODevice* archive = e->blobToStore();
        QFile out(column);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        std::vector<char> buffer(kChunk);
        archive->seek(0);
        for (qint64 n; (n = archive->read(buffer.data(), kChunk)) > 0;)
            ASSERT_EQ(out.write(buffer.data(), n), n);
        e->DeleteZipFile();
    }
    e.reset();

    // Read back the way a row is read.
    auto back = std::make_unique<TEigenschaft>("Inhalt", "blInhalt_", "", false, true, -1, 0, nullptr,
                                               nullptr, false);
    {
        QFile in(column);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        back->prepareBlobRead(in.size());
        std::vector<char> buffer(kChunk);
        for (qint64 n; (n = in.read(buffer.data(), kChunk)) > 0;)
            ASSERT_EQ(back->stAkt->write(buffer.data(), n), n);
    }
    back->finishBlobRead();
    const qint64 peak = peakResident() - before;

    ASSERT_EQ(back->nStreamArt, StreamArtFile);
    ASSERT_TRUE(back->bKomprimiert());
    ASSERT_EQ(back->stAkt->size(), qint64(kChunk) * kChunks);
    back->stAkt->seek(0);
    for (int i = 0; i < kChunks; ++i)
        ASSERT_EQ(back->stAkt->read(kChunk), chunk(i, kChunk)) << "chunk " << i;
    EXPECT_EQ(boxes.count(), 0);
    // Bounded by the packer's and unpacker's buffers, not by the value: up to four pieces of 4 MiB are packed
    // at the same time, each with room for its packed bytes.
    EXPECT_LT(peak, qint64(48) << 20) << "peak grew by " << peak / (1 << 20) << " MiB for a 200 MiB value";
}

} // namespace
} // namespace orv
