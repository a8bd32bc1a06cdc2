/*
 * Round-trips blobs between files, memory and a Firebird table, and measures how far the peak
 * memory of the process grows while a large one passes through. The fixture creates the table,
 * then opens one attachment and one transaction that the statements of a test share. roundTripFile
 * is the path for big content: it writes a pattern file, inserts it, commits, reads the row back
 * into a second file and compares SHA-1 sums. Defining ORV_LARGE_BLOB swaps the small tests for
 * the 200 MB one, so a build holds one set or the other.
 */
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "tests/support/FbTestDatabase.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

using namespace orv::fb;
using orv::test::FbEmbeddedTest;

namespace test_fb_blob {
namespace {

// Peak resident memory of the process so far, in bytes.
qint64 peakRss() {
    // VmHWM is the kernel's high-water mark: it does not fall when memory is freed, so the
    // difference of two readings shows only growth beyond the earlier peak.
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            // The kernel gives the value in kB: "VmHWM:   12345 kB" loses its six-character label,
            // leaves 12345 as the first word and returns 12641280.
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    return -1;
}

// Writes `size` bytes of a reproducible pattern to a file and returns its SHA-1.
QByteArray writePatternFile(const QString& path, qint64 size) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    // The fixed seed makes the bytes the same in each run.
    QRandomGenerator gen(42);
    for (qint64 left = size; left > 0;) {
        const qint64 n = std::min<qint64>(left, chunk.size());
        // fillRange counts 32-bit words, hence the division by 4. The whole chunk is filled even
        // when the last write takes just part of it.
        gen.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        f.write(chunk.constData(), n);
        hash.addData(QByteArrayView(chunk.constData(), n));
        left -= n;
    }
    return hash.result();
}

QByteArray fileHash(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(&f);
    return hash.result();
}

class FbBlobTest : public FbEmbeddedTest {
protected:
    void SetUp() override {
        FbEmbeddedTest::SetUp();
        testDb().execute(
            {"create table tbBlobs_ (vcSurrogat_ varchar(30) not null primary key, blDaten_ blob)"});
        db_ = testDb().attach();
        tr_ = std::make_unique<Transaction>(db_.get());
    }
    void TearDown() override {
        // The transaction goes before the attachment it was built on, and both before the base
        // class tears down.
        tr_.reset();
        db_.reset();
        FbEmbeddedTest::TearDown();
    }

    // Streams a file of `size` bytes into a blob and back out to another file; returns the peak-memory
    // growth in bytes.
    qint64 roundTripFile(qint64 size) {
        const QString in = testDb().folder() + "/in.bin";
        const QString out = testDb().folder() + "/out.bin";
        const QByteArray expected = writePatternFile(in, size);
        // Read after the pattern file is written, so that the 1 MiB chunk used there already
        // counts as part of the old peak.
        const qint64 before = peakRss();

        Statement ins(*tr_, "insert into tbBlobs_ values (:k, :b)");
        ins.param("k").setString("B1");
        ins.param("b").setBlobFromFile(in);
        ins.execute();
        tr_->commit();

        // The commit above ended the transaction; the select uses the same object again without an
        // explicit start.
        Statement sel(*tr_, "select blDaten_ from tbBlobs_ where vcSurrogat_ = :k");
        sel.param("k").setString("B1");
        sel.execute();
        EXPECT_TRUE(sel.next());
        EXPECT_EQ(sel.field("blDaten_").blobSize(), size); // known before reading
        sel.field("blDaten_").readBlobToFile(out);
        // Taken before the output is hashed, so that the check itself adds nothing to the measured
        // growth.
        const qint64 growth = peakRss() - before;
        EXPECT_EQ(QFileInfo(out).size(), size);
        EXPECT_EQ(fileHash(out), expected);
        return growth;
    }

    std::unique_ptr<Attachment> db_;
    std::unique_ptr<Transaction> tr_;
};

} // namespace

#ifndef ORV_LARGE_BLOB

TEST_F(FbBlobTest, FiveMegabytesStreamThroughFiles) {
    roundTripFile(5 * 1024 * 1024);
}

TEST_F(FbBlobTest, DeviceContentRoundTripsAndSmallBlobsReadWhole) {
    // A Firebird blob segment holds at most 65535 bytes, so this value needs at least five of
    // them.
    QByteArray data(300000, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i) {
        // The cast keeps the low eight bits: i = 37 gives 259, stored as 3. As 7 is odd, 256
        // neighbouring bytes take all 256 values, zero included.
        data[i] = static_cast<char>(i * 7);
    }
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    Statement ins(*tr_, "insert into tbBlobs_ values (:k, :b)");
    ins.param("k").setString("D");
    ins.param("b").setBlobFromDevice(buffer);
    ins.execute();
    ins.param("k").setString("E");
    ins.param("b").setBlob(QByteArray());
    ins.execute();

    Statement sel(*tr_, "select blDaten_ from tbBlobs_ order by vcSurrogat_");
    sel.execute();
    ASSERT_TRUE(sel.next());
    EXPECT_EQ(sel.field(0).asByteArray(), data);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // Second read of the same field in the same row: asByteArray must not have used the blob up.
    sel.field(0).readBlob(out);
    EXPECT_EQ(out.data(), data);
    ASSERT_TRUE(sel.next());
    EXPECT_EQ(sel.field(0).blobSize(), 0);
    EXPECT_TRUE(sel.field(0).asByteArray().isEmpty());
}

TEST_F(FbBlobTest, SmallBlobValuesHoldNoSpareSegment) {
    Statement ins(*tr_, "insert into tbBlobs_ values (:k, :b)");
    ins.param("k").setString("F");
    ins.param("b").setBlob(QByteArray("Befund"));
    ins.execute();

    Statement sel(*tr_, "select blDaten_ from tbBlobs_ where vcSurrogat_ = 'F'");
    sel.execute();
    ASSERT_TRUE(sel.next());
    const QByteArray value = sel.field(0).asByteArray();
    EXPECT_EQ(value, QByteArray("Befund"));
    // A list keeps thousands of such values: a segment's spare capacity each would be gigabytes.
    EXPECT_LT(value.capacity(), 1024);
}

TEST_F(FbBlobTest, UnreadableFileRaisesWithItsName) {
    Statement ins(*tr_, "insert into tbBlobs_ values ('X', :b)");
    try {
        // The error is expected while the value is bound; the statement is never executed.
        ins.param("b").setBlobFromFile("/nonexistent/raw.dat");
        FAIL();
    } catch (const FbError& e) {
        EXPECT_TRUE(e.message().contains("/nonexistent/raw.dat"));
    }
}

#else

// 200 MB: the blob goes from file to database and back without ever being held in memory; the growth
// allowed covers the engine's page cache, far below one copy of the blob.
TEST_F(FbBlobTest, TwoHundredMegabytesStreamWithBoundedMemory) {
    const qint64 growth = roundTripFile(200LL * 1024 * 1024);
    // 48 MiB is under a quarter of the blob, so a single full copy in memory would break the
    // limit.
    EXPECT_LT(growth, 48 * 1024 * 1024);
}

#endif

} // namespace test_fb_blob
