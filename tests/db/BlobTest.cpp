/*
 * Checks how a property value moves between memory, files and a database column, stored plain,
 * packed as a ZIP archive, or kept as a reference to a file in the raw-data folder. A typical test
 * fills a property, turns it into column bytes with storeRow, feeds those bytes to a fresh
 * property with readRow and compares what content returns. Other tests call ZipComponent directly
 * and compare its packers and unpackers with each other and with libzip. The folders, the settings
 * and the recorded message boxes come from the fixture. Tests that change the current folder or
 * the CPU affinity put them back, since these belong to the process or thread and would reach
 * later tests.
 */
#include "db/edcblob.h"
#include "db/edcEigenschaft.h"
#include "db/ZipComponent.h"

#include "tests/db/PropsFixture.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QScopeGuard>
#include <QtEndian>

#include <zip.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <sched.h>
#include <sys/mount.h>

namespace orv::blobtest {
namespace {

// Gives the tests the two halves of a column round trip, test data that is the same on each run,
// and hand-made archives. The helpers touch a property only through the calls the record base
// would make, so their order matters.
class BlobTest : public test::PropsFixture {
protected:
    // The raw folder is entered in the settings before any test body runs; a test that needs
    // another folder, or none, has to change the settings itself.
    BlobTest() { setRawFolderSetting(rawFolder); }

    // Each call gives a new property, so a value read back through a second one can only come from
    // the stored bytes and not from state left in the first.
    static std::unique_ptr<TEigenschaft> blob() {
        return std::make_unique<TEigenschaft>("Inhalt", "blInhalt_", "", false, true, -1, 0, nullptr, nullptr,
                                              false);
    }

    // As the record base reads a column into the property.
    static void readRow(TEigenschaft& e, const QByteArray& stored) {
        // The size has to be announced before the first byte arrives, because it decides whether
        // the value is collected in memory or in a file.
        e.prepareBlobRead(stored.size());
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on with a
        // half-read property.
        ASSERT_EQ(e.stAkt->write(stored), stored.size());
        // Only now are the complete bytes examined: an archive is unpacked and a raw file
        // reference is followed, so the stream and its kind can differ from those chosen at the
        // start.
        e.finishBlobRead();
    }

    // As the record base writes the property into a column.
    static QByteArray storeRow(TEigenschaft& e) {
        // The device is the value itself or, for a compressed value, the archive packed from it.
        QIODevice* device = e.blobToStore();
        device->seek(0);
        const QByteArray stored = device->readAll();
        // Has to come after readAll, since the device may be the archive that is deleted here.
        // Afterwards asZipFileName is empty while the value itself stays.
        e.DeleteZipFile();
        return stored;
    }

    // Leaves the stream position at the end, so a write that follows appends unless the caller
    // seeks first.
    static QByteArray content(TEigenschaft& e) {
        e.stAkt->seek(0);
        return e.stAkt->readAll();
    }

    // An ECG-like 16-bit signal: repeatable, partly compressible.
    static QByteArray signal(int bytes) {
        // Zero filled because the loop writes whole 16-bit samples: with an odd size such as 3,
        // one sample fills bytes 0 and 1 and byte 2 stays 0.
        QByteArray data(bytes, '\0');
        for (int i = 0; i + 1 < bytes; i += 2) {
            const int n = i / 2;
            // The sum lies between -800 and 3822, so it fits qint16. For n = 1 it is 10.4 + 3000 +
            // 7 = 3017 after truncation, as 7919 % 23 is 7. The LL keeps the product in 64 bits:
            // 30 MiB has about 15.7 million samples, and times 7919 that overflows an int.
            const auto v = static_cast<qint16>(800.0 * std::sin(n * 0.013) + ((n % 700) < 20 ? 3000 : 0) +
                                               (n * 7919LL) % 23);
            // Written as little endian whatever the host's byte order, so sizes and checksums of
            // the test data do not depend on the machine.
            qToLittleEndian<qint16>(v, data.data() + i);
        }
        return data;
    }

    // Bytes that do not compress: deflate stores them.
    static QByteArray noise(int bytes) {
        // The bytes may start uninitialized because the loop assigns each of them.
        QByteArray data(bytes, Qt::Uninitialized);
        // A xorshift generator with a fixed start value, so each call gives the same bytes. The
        // start must not be zero: shifts and XORs of zero stay zero.
        quint64 x = 0x9E3779B97F4A7C15ULL;
        for (char& c : data) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            c = char(x >> 56);
        }
        return data;
    }

    // Builds the column bytes with the production function; ReferenceRecordLayout checks that
    // function against bytes written out by hand, so the other tests may rely on it.
    static QByteArray reference(const QByteArray& name) { return buildRawFileReference(name); }

    // Makes archives with libzip alone, so entry names, entry counts and methods can be ones that
    // the program's own packer would not write. It returns a value, so only EXPECT checks are
    // possible here; an ASSERT needs a void function.
    static QByteArray archive(const QList<std::pair<QByteArray, QByteArray>>& entries,
                              int method = ZIP_CM_DEFLATE) {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.path() + "/a.zip");
        int error = 0;
        zip_t* za = zip_open(path.constData(), ZIP_CREATE | ZIP_EXCL, &error);
        EXPECT_NE(za, nullptr);
        // libzip reads the buffers only at zip_close and does not copy them, so they must live
        // until then. The vector may grow in between: moving a QByteArray leaves its heap data
        // where it is.
        std::vector<QByteArray> keep;
        for (const auto& [name, data] : entries) {
            keep.push_back(data);
            zip_source_t* source = zip_source_buffer(za, keep.back().constData(), keep.back().size(), 0);
            const zip_int64_t index = zip_file_add(za, name.constData(), source, ZIP_FL_ENC_RAW);
            zip_set_file_compression(za, static_cast<zip_uint64_t>(index), method, 0);
        }
        // The archive is written here, not in the loop, so the file can be read only after this
        // call.
        EXPECT_EQ(zip_close(za), 0);
        QFile file(dir.path() + "/a.zip");
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    // Reads a two-byte ZIP header field at a byte offset; the bytes 14 00 (hex) give 20.
    static int le16(const QByteArray& b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }

    // Searches the whole temporary tree, hidden files included, so a file that escaped into an
    // unexpected subfolder is found too. It does not see paths outside that tree.
    bool anyFileNamed(const QString& name) const {
        QDirIterator it(tempDir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (QFileInfo(it.next()).fileName() == name)
                return true;
        return false;
    }
};

TEST_F(BlobTest, ValueUpToTheLimitStaysInMemoryOneByteMoreGoesToAFile) {
    // The limit is inclusive: 512 * 1024 = 524288 bytes stay in memory and 524289 go to a file.
    // The third case shows that the force flag overrules the size, as 10 bytes would otherwise
    // stay in memory.
    struct Case {
        qint64 size;
        bool force;
        qint8 kind;
    } cases[] = {{524288, false, StreamArtMemory}, {524289, false, StreamArtFile}, {10, true, StreamArtFile}};
    for (const Case& c : cases) {
        auto e = blob();
        if (c.force)
            e->SetbForceFileStream(true);
        const QByteArray data = signal(static_cast<int>(c.size));
        readRow(*e, data);
        EXPECT_EQ(e->nStreamArt, c.kind) << c.size;
        EXPECT_EQ(content(*e), data);
        if (c.kind == StreamArtFile) {
            EXPECT_TRUE(e->bTempFile);
            EXPECT_TRUE(e->asFileName().startsWith(tempFolder() + "/EDB")) << e->asFileName().toStdString();
            EXPECT_TRUE(e->asFileName().endsWith(".TMP"));
            // EDB, 14 characters of time, 8 more characters and .TMP, 29 in all, as in
            // EDB20240304091530ab12cd34.TMP.
            EXPECT_EQ(fileNamePart(e->asFileName()).size(), 3 + 14 + 8 + 4);
        } else {
            EXPECT_EQ(e->stAkt, e->msInhalt.get());
        }
    }
    EXPECT_EQ(boxes.count(), 0);
}

TEST_F(BlobTest, ResetKeepsTheForceFlagSoTheNextReadGoesToAFile) {
    auto e = blob();
    e->SetbForceFileStream(true);
    e->ResetStream();
    EXPECT_TRUE(e->bForceFileStream());
    // Three bytes are far below the memory limit, so only the kept flag can send them to a file.
    readRow(*e, "abc");
    EXPECT_EQ(e->nStreamArt, StreamArtFile);
}

TEST_F(BlobTest, TemporaryFilesGoWithTheValue) {
    {
        auto e = blob();
        readRow(*e, signal(600000));
        const QString file = e->asFileName();
        ASSERT_TRUE(QFileInfo::exists(file));
        // Dropping the value removes its temporary file at once, without waiting for the
        // property's destructor.
        e->ResetStream();
        EXPECT_FALSE(QFileInfo::exists(file));
        EXPECT_EQ(e->nStreamArt, StreamArtMemory);

        e->SetbKomprimiert(true);
        e->stAkt->write(signal(1000));
        const QByteArray stored = storeRow(*e);
        auto back = blob();
        readRow(*back, stored);
        EXPECT_EQ(content(*back), signal(1000));
        // Shows that files do exist at this point; without it, the empty list expected after the
        // block would prove nothing about the destructors.
        EXPECT_FALSE(tempFiles().isEmpty());
    }
    EXPECT_EQ(tempFiles(), QStringList());
}

TEST_F(BlobTest, ZipRoundTripAtEveryLevel) {
    const QByteArray data = signal(300000);
    for (int level = 0; level <= 9; ++level) {
        auto e = blob();
        e->nCompLevel = level;
        // Written while the value is still in memory. Setting the compressed flag below moves it
        // into a file, and the content check after storing shows that nothing was lost on the way.
        e->stAkt->write(data);
        e->SetbKomprimiert(true);
        EXPECT_EQ(e->nStreamArt, StreamArtFile);
        const QByteArray stored = storeRow(*e);

        ASSERT_GE(stored.size(), 30);
        EXPECT_EQ(stored.left(4), QByteArray("PK\x03\x04", 4));
        // The version needed to extract is 10 for a stored entry and 20 for a deflated one. The
        // method at offset 8 follows the same split, 0 or 8.
        EXPECT_EQ(le16(stored, 4), level == 0 ? 10 : 20) << level;
        EXPECT_EQ(le16(stored, 8), level == 0 ? 0 : 8) << level;
        EXPECT_EQ(le16(stored, 28), 0) << "no extra field, so no ZIP64 sizes";
        EXPECT_FALSE(stored.contains(QByteArray("PK\x06\x06", 4))) << "no ZIP64 end record";
        // The name follows the 30-byte fixed part of the local header, and its length is the field
        // at offset 26. A 29-character temporary name thus fills bytes 30 to 58.
        EXPECT_EQ(stored.mid(30, le16(stored, 26)), fileNamePart(e->asFileName()).toLatin1());
        EXPECT_EQ(e->asZipFileName(), "");
        EXPECT_EQ(content(*e), data) << "the value stays as it was";

        auto back = blob();
        readRow(*back, stored);
        EXPECT_EQ(content(*back), data) << level;
        EXPECT_TRUE(back->bKomprimiert());
        EXPECT_EQ(back->nStreamArt, StreamArtFile);
        // The value is unpacked into a new temporary file with its own prefix, which the property
        // owns and removes, as bTempFile says.
        EXPECT_TRUE(fileNamePart(back->asFileName()).startsWith("UZP"));
        EXPECT_TRUE(back->bTempFile);
    }
    EXPECT_EQ(boxes.count(), 0);
}

// Archives of the whole-buffer packer and of the streaming one (libzip and zlib, as earlier versions
// wrote them) carry the same local header but for the packed size, and each reads back byte for byte
// through the whole-buffer unpacker, the streaming one and libzip itself.
TEST_F(BlobTest, ArchivesOfBothPackersReadTheSameThroughEveryReader) {
    // The sizes surround kMaxWholeSize, because the packer changes its method there: smaller
    // values are packed in one buffer, larger ones in pieces. Sizes are given relative to the
    // constant, so the cases stay on their side if it is changed.
    struct Case {
        const char* what;
        QByteArray data;
        int level;
    } cases[] = {
        {"signal at level 3", signal(300000), 3},
        {"signal at level 9", signal(300000), 9},
        {"signal stored", signal(300000), 0},
        {"zeros at level 1", QByteArray(2000000, '\0'), 1},
        {"one byte", "x", 6},
        {"empty", "", 3},
        // Above the whole-buffer size: packed in pieces, the last one shorter.
        {"signal in pieces at level 3", signal(int(ZipComponent::kMaxWholeSize) + (3 << 20) + 1001), 3},
        {"noise in pieces at level 6", noise(int(ZipComponent::kMaxWholeSize) + 1), 6},
        {"zeros in pieces at level 1", QByteArray(int(ZipComponent::kMaxWholeSize) + 1, '\0'), 1},
    };
    // EXPECT does not stop the lambda, so a file that cannot be opened gives an empty array and
    // shows up again in the comparison that follows.
    auto readFile = [](const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    };
    using Reader = std::function<QByteArray(const QString&)>;
    const std::pair<const char*, Reader> readers[] = {
        {"fast unpacker",
         [&](const QString& zip) {
             const QString out = tempDir.path() + "/out.dat";
             QFile::remove(out);
             QFile target(out);
             EXPECT_TRUE(target.open(QIODevice::ReadWrite));
             ZipComponent::extractFirstEntry(zip, target);
             // The position must end exactly at the file's end: the unpacker may neither leave
             // spare length behind the data nor stop before it.
             EXPECT_EQ(target.pos(), target.size());
             target.close();
             return readFile(out);
         }},
        {"streaming unpacker",
         [](const QString& zip) {
             QBuffer target;
             target.open(QIODevice::WriteOnly);
             ZipComponent::extractFirstEntryStreaming(zip, target);
             return target.data();
         }},
        {"libzip",
         [](const QString& zip) {
             int error = 0;
             // ZIP_CHECKCONS makes libzip compare the directory with the local headers, so a
             // mismatch between the two fails at opening even if the data would unpack.
             zip_t* za = zip_open(QFile::encodeName(zip).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
             EXPECT_NE(za, nullptr);
             if (za == nullptr)
                 return QByteArray();
             zip_stat_t st;
             EXPECT_EQ(zip_stat_index(za, 0, 0, &st), 0);
             QByteArray data(qsizetype(st.size), '\0');
             zip_file_t* zf = zip_fopen_index(za, 0, 0);
             EXPECT_EQ(zip_fread(zf, data.data(), st.size), zip_int64_t(st.size));
             char more;
             EXPECT_EQ(zip_fread(zf, &more, 1), 0) << "the CRC-32 is checked at the end";
             zip_fclose(zf);
             zip_discard(za);
             return data;
         }},
    };
    // Both packers get this one file, because its name and time go into the header; two separate
    // files could differ there without any fault in a packer.
    const QString file = tempDir.path() + "/EDB20240304091530ab12cd34.TMP";
    const QString fast = tempDir.path() + "/fast.zip";
    const QString streamed = tempDir.path() + "/streamed.zip";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.data);
        }
        // Neither packer may find the archive of the previous case, or the comparison would no
        // longer be between two freshly written files.
        QFile::remove(fast);
        QFile::remove(streamed);
        ZipComponent::addFile(fast, file, c.level);
        ZipComponent::addFileStreaming(streamed, file, c.level);
        const QByteArray a = readFile(fast);
        const QByteArray b = readFile(streamed);
        ASSERT_GE(a.size(), 30);
        // 4 + 2 + 2 + 2 + 4 + 4 = 18 bytes, up to and including the CRC-32. Bytes 18 to 21 hold
        // the packed size and are left out, as the two packers may compress differently.
        EXPECT_EQ(a.left(18), b.left(18)) << "signature, version, flags, method, time, CRC-32";
        // From offset 22 come 4 bytes of unpacked size and two 2-byte lengths, then the name. With
        // the 29-character name, 37 bytes are compared, and the zero extra length is among them.
        EXPECT_EQ(a.mid(22, 8 + le16(b, 26)), b.mid(22, 8 + le16(b, 26))) << "size, name, no extra field";
        if (c.level == 0) {
            EXPECT_EQ(a, b) << "a stored archive is the same to the byte";
        }
        if (quint64(c.data.size()) > ZipComponent::kMaxWholeSize) {
            // The pieces unpack on their own; the streaming packer's one stream is left to the others.
            for (const QString& zip : {fast, streamed}) {
                const QString out = tempDir.path() + "/pieces.dat";
                QFile::remove(out);
                QFile target(out);
                ASSERT_TRUE(target.open(QIODevice::ReadWrite));
                // Returns false when the stream was not written in pieces, as with the streaming
                // packer's archive, and then leaves the target empty so that another unpacker can
                // fill it from the start.
                const bool inPieces = ZipComponent::extractFirstEntryInPieces(zip, target);
                EXPECT_EQ(inPieces, zip == fast && c.level > 0) << fileNamePart(zip).toStdString();
                target.close();
                EXPECT_EQ(readFile(out), inPieces ? c.data : QByteArray()) << fileNamePart(zip).toStdString();
            }
        }
        for (const QString& zip : {fast, streamed})
            for (const auto& [name, read] : readers)
                EXPECT_EQ(read(zip), c.data) << name << " reading " << fileNamePart(zip).toStdString();
    }

    // Damage is reported, by the whole-buffer unpacker itself or, where the piecewise one gives up, by the
    // streaming one.
    struct Damage {
        const char* what;
        // Chooses the path under test: 5000 bytes are handled as a whole buffer, kMaxWholeSize + 1
        // bytes are packed in pieces.
        int bytes;
        std::function<void(QByteArray&)> damage;
        // A part of the expected message. It also tells which unpacker spoke, since the
        // whole-buffer one names the checksum and the streaming one calls the archive damaged.
        const char* reported;
    } damages[] = {
        {"wrong CRC-32", 5000,
         [](QByteArray& a) {
             // The CRC-32 stands at offset 14 of the local header and at offset 16 of the
             // directory entry. Both copies are changed alike, so comparing them finds nothing and
             // only a checksum over the unpacked data can.
             a[14] = char(a[14] ^ 1);
             a[a.indexOf(QByteArray("PK\x01\x02", 4)) + 16] = a[14];
         },
         "Prüfsumme"},
        {"wrong CRC-32 of a value in pieces", int(ZipComponent::kMaxWholeSize) + 1,
         [](QByteArray& a) {
             a[14] = char(a[14] ^ 1);
             a[a.indexOf(QByteArray("PK\x01\x02", 4)) + 16] = a[14];
         },
         "beschädigt"},
        {"a byte of a piece changed", int(ZipComponent::kMaxWholeSize) + 1,
         [](QByteArray& a) { a[a.size() / 3] = char(a[a.size() / 3] ^ 0x40); }, "beschädigt"},
        {"the end of a piece changed", int(ZipComponent::kMaxWholeSize) + 1,
         [](QByteArray& a) {
             // A flushed deflate piece ends with an empty stored block, whose length 00 00 is
             // followed by its complement FF FF. Turning the last byte into 7F breaks that pair at
             // the seam between pieces while the compressed data stays intact.
             const qsizetype at = a.indexOf(QByteArray("\0\0\xff\xff", 4));
             ASSERT_GT(at, 0);
             a[at + 3] = 0x7F;
         },
         "beschädigt"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(signal(d.bytes));
        }
        QFile::remove(fast);
        ZipComponent::addFile(fast, file, 3);
        // The archive is changed in memory and written back whole, so its length and all other
        // bytes stay as the packer left them.
        QByteArray damaged = readFile(fast);
        d.damage(damaged);
        {
            QFile f(fast);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(damaged);
        }
        const QString out = tempDir.path() + "/damaged.dat";
        QFile::remove(out);
        QFile target(out);
        ASSERT_TRUE(target.open(QIODevice::ReadWrite));
        try {
            ZipComponent::extractFirstEntry(fast, target);
            // Reached only if unpacking returns normally, which would mean that damaged data
            // passed as the value.
            FAIL() << "the damage must be reported";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains(d.reported)) << e.message().toStdString();
        }
    }
}

// Pieces are packed on as many cores as the program may use; the archive must not depend on how many.
TEST_F(BlobTest, PackingOnOneCoreOrOnSeveralWritesTheSameArchive) {
    const QString file = tempDir.path() + "/EDB20240304091530ab12cd34.TMP";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Well above kMaxWholeSize, so there are several pieces to share out between cores, and
        // the odd 77 bytes make the last one shorter.
        f.write(signal(int(ZipComponent::kMaxWholeSize) + (9 << 20) + 77));
    }
    auto pack = [&](const QString& zip) {
        ZipComponent::addFile(zip, file, 3);
        QFile f(zip);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    };
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the first core this thread may use rather than core 0, which a container or a CPU set
    // may exclude; asking for only an excluded core makes sched_setaffinity fail.
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
        }
    // Applies to the calling thread, and threads it starts inherit the mask, so packing threads
    // are confined to the one core as well.
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const QByteArray onOne = pack(tempDir.path() + "/one.zip");
    // The full mask must be back before the second packing, or both archives would be made on one
    // core and the comparison would show nothing.
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    const QByteArray onAll = pack(tempDir.path() + "/all.zip");
    ASSERT_GT(onOne.size(), 30);
    // Compared as a bool, so a failure prints the two sizes instead of megabytes of archive bytes.
    EXPECT_TRUE(onOne == onAll) << "on one core " << onOne.size() << " bytes, on " << CPU_COUNT(&all)
                                << " cores " << onAll.size();
}

// The packer reserves the compress bound, more than the value; on a disk with room for the archive but
// not for that, it must still pack (writing only what the archive needs) instead of failing the save.
TEST_F(BlobTest, NearlyFullDiskStillTakesAnArchiveThatFits) {
    const QString file = tempDir.path() + "/EDB20240304091530ab12cd35.TMP";
    const QByteArray value = signal(30 << 20);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(value);
    }
    // Packed once on the normal disk to learn the archive's size, from which the small disk is
    // sized.
    ZipComponent::addFile(tempDir.path() + "/measure.zip", file, 3);
    const qint64 archiveSize = QFileInfo(tempDir.path() + "/measure.zip").size();
    // Room for the archive plus 2 MiB. The check below makes sure this is still less than the 30
    // MiB value, and so less than the compress bound, which is larger again.
    const qint64 diskSize = archiveSize + (2 << 20);
    ASSERT_LT(diskSize, value.size()) << "the signal packs too poorly to show the case";

    // A small disk of its own, mounted in a mount namespace of this thread only.
    const QString disk = tempDir.path() + "/disk";
    ASSERT_TRUE(QDir().mkpath(disk));
    const QByteArray diskPath = QFile::encodeName(disk);
    // The order matters: first a private mount namespace, then private propagation for the whole
    // tree, and only then the tmpfs, which would otherwise appear in the rest of the system. The
    // chain stops at the first failing call, so errno belongs to that call.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", diskPath.constData(), "tmpfs", 0,
                QByteArray("size=" + QByteArray::number(diskSize)).constData()) != 0)
        GTEST_SKIP() << "no small disk can be mounted here (needs root): " << std::strerror(errno);
    // Runs when the test body ends, before the fixture removes its folder, where a mounted disk
    // would be in the way. MNT_DETACH works even while a file on the disk is still open.
    const auto unmount = qScopeGuard([&] { ::umount2(diskPath.constData(), MNT_DETACH); });

    const QString zip = disk + "/EDZ20240304091530ab12cd35.ZIP";
    ASSERT_NO_THROW(ZipComponent::addFile(zip, file, 3));
    QBuffer unpacked;
    unpacked.open(QIODevice::ReadWrite);
    ZipComponent::extractFirstEntry(zip, unpacked);
    EXPECT_TRUE(unpacked.data() == value);
}

TEST_F(BlobTest, CompressedValueHeldInMemoryIsStillPacked) {
    auto e = blob();
    e->SetbKomprimiert(true);
    // Setting the flag had moved the value into a file. After the reset it is in memory again with
    // the flag still set, a state in which the packer has no value file to start from.
    e->ResetStream(); // keeps the flag, value back in memory
    e->stAkt->write("kurz");
    const QByteArray stored = storeRow(*e);
    auto back = blob();
    readRow(*back, stored);
    EXPECT_EQ(content(*back), "kurz");
}

// A value packed ahead of its write (before a save takes the patient's lock) is stored from that archive
// while it is unchanged, and packed anew when it was changed after, also to the same length: what is stored
// is always the value as it is at the write. A value in a file of the host's own may be written by name,
// past the property.
TEST_F(BlobTest, ValuePackedAheadIsStoredAsItIsAtTheWrite) {
    struct Case {
        const char* what;
        // No replacement is shorter than the 5000-byte value, because writing over it from the
        // start does not cut off the old tail. The replacements of equal length show that a
        // comparison of sizes alone would miss the change.
        QByteArray after; // written over the value after packing ahead; empty: left as it is
        bool hostsFile;   // the value in a file the host named, written there by name
    };
    const Case cases[] = {
        {"unchanged", {}, false},
        {"changed, same length", QByteArray(5000, 'B'), false},
        {"changed, longer", QByteArray(9000, 'C'), false},
        {"host's file unchanged", {}, true},
        {"host's file written by name, same length", QByteArray(5000, 'D'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = blob();
        const QString hostsFile = tempDir.path() + QStringLiteral("/eigene.dat");
        QFile::remove(hostsFile);
        // Named before the value is written, so the value lives in the host's file from the start
        // and not in a temporary one.
        if (c.hostsFile)
            e->SetasFileName(hostsFile);
        e->SetbKomprimiert(true);
        const QByteArray value = signal(5000);
        e->stAkt->write(value);
        // Packs the value now and keeps the archive open in fsZip; blobToStore later decides
        // whether it still matches the value.
        e->packAhead();
        ASSERT_TRUE(e->fsZip);
        const QString archive = e->asZipFileName();
        if (!c.after.isEmpty() && c.hostsFile) {
            // A second handle writes past the property, so the property's own stream sees no
            // write. The handle closes at the end of this block, which flushes the bytes before
            // blobToStore looks at the file.
            QFile byName(hostsFile);
            ASSERT_TRUE(byName.open(QIODevice::ReadWrite));
            ASSERT_EQ(byName.write(c.after), c.after.size());
        } else if (!c.after.isEmpty()) {
            e->stAkt->seek(0);
            e->stAkt->write(c.after);
        }
        QIODevice* device = e->blobToStore();
        // Unchanged, the archive packed ahead is the one stored.
        if (c.after.isEmpty())
            EXPECT_EQ(e->asZipFileName(), archive);
        device->seek(0);
        const QByteArray stored = device->readAll();
        e->DeleteZipFile();
        auto back = blob();
        readRow(*back, stored);
        EXPECT_EQ(content(*back), c.after.isEmpty() ? value : c.after);
        // The archive packed ahead is gone in each case, whether it was stored and then deleted or
        // replaced by a newer one.
        EXPECT_FALSE(QFileInfo::exists(archive));
    }
}

TEST_F(BlobTest, EmptyCompressedValueRoundTrips) {
    auto e = blob();
    e->SetbKomprimiert(true);
    const QByteArray stored = storeRow(*e);
    // An empty value still becomes an archive with one empty entry and not an empty column, so the
    // compressed flag survives the round trip.
    EXPECT_EQ(stored.left(4), QByteArray("PK\x03\x04", 4));
    auto back = blob();
    readRow(*back, stored);
    EXPECT_EQ(content(*back), "");
    EXPECT_TRUE(back->bKomprimiert());
    EXPECT_EQ(boxes.count(), 0);
}

TEST_F(BlobTest, ReferenceReadIntoAFileLeavesNoTemporaryFile) {
    {
        QFile raw(rawFolder + "A.LZE");
        ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    }
    auto e = blob();
    e->SetbForceFileStream(true);
    // The forced file first receives the reference bytes themselves. Once they are recognised, the
    // property switches to the raw file and the temporary file has to go.
    readRow(*e, reference("A.LZE"));
    EXPECT_EQ(e->asFileName(), rawFolder + "A.LZE");
    EXPECT_EQ(tempFiles(), QStringList());
}

TEST_F(BlobTest, UncompressedValueIsStoredAsItIs) {
    auto e = blob();
    e->stAkt->write("plain");
    EXPECT_EQ(storeRow(*e), "plain");
}

TEST_F(BlobTest, HostileOrBrokenArchives) {
    const QByteArray good = archive({{"EDB1.TMP", signal(5000)}});
    QByteArray unsupported = archive({{"EDB1.TMP", "data"}}, ZIP_CM_STORE);
    // A stored entry needs only version 10. With 20 the header passes for one of the program's
    // own, so the test reaches the method check instead of stopping at recognition.
    unsupported[4] = 0x14; // claims version 20 like our own archives
    unsupported[8] = 98;   // PPMd in the local header ...
    unsupported[unsupported.indexOf(QByteArray("PK\x01\x02", 4)) + 10] = 98; // ... and in the directory
    // Six bytes of signature and version plus 24 zeros make a full 30-byte local header; the end
    // record follows with 4 + 18 = 22 bytes and an entry count of 0. The value looks like an
    // archive from the front but has nothing to unpack.
    QByteArray noEntries("PK\x03\x04\x14\x00", 6);
    noEntries += QByteArray(24, '\0');
    noEntries += QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');

    struct Case {
        const char* what;
        QByteArray stored;
        // Decides which half of the loop applies: with a value, the entry must unpack without a
        // box; without one, the column bytes must survive unchanged.
        QByteArray value; // empty: the stored bytes stay the value, after an error box
    } cases[] = {
        {"path in the entry name", archive({{"../../evil.txt", "EVIL"}}), "EVIL"},
        {"absolute entry name", archive({{"/tmp/evil2.txt", "EVIL2"}}), "EVIL2"},
        {"several entries", archive({{"a.TMP", "first"}, {"b.TMP", "second"}}), "first"},
        {"truncated", good.left(good.size() / 2), {}},
        {"no entries", noEntries, {}},
        {"unsupported method", unsupported, {}},
    };
    for (const Case& c : cases) {
        boxes.clear();
        auto e = blob();
        readRow(*e, c.stored);
        if (!c.value.isEmpty()) {
            EXPECT_EQ(content(*e), c.value) << c.what;
            EXPECT_EQ(boxes.count(), 0) << c.what;
        } else {
            EXPECT_EQ(content(*e), c.stored) << c.what;
            // With the flag off, the next save writes the bytes as they are; left on, it would
            // pack the broken archive into another one.
            EXPECT_FALSE(e->bKomprimiert()) << c.what;
            ASSERT_EQ(boxes.count(), 1) << c.what;
            EXPECT_EQ(boxes.last().caption, "Fehler");
            EXPECT_EQ(storeRow(*e), c.stored) << c.what << ": storing again keeps the bytes";
        }
    }
    // The entry names must not have been used as paths: neither the relative climb nor the
    // absolute name may have produced a file.
    EXPECT_FALSE(anyFileNamed("evil.txt"));
    EXPECT_FALSE(QFileInfo::exists("/tmp/evil2.txt"));
}

TEST_F(BlobTest, UnpackingAFileThatIsNotOurOwnLeavesIt) {
    const QString file = tempDir.path() + "/fremd.zip";
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(archive({{"x.TMP", "Inhalt"}}));
    }
    {
        auto e = blob();
        e->SetasFileName(file);
        // The contents go into a temporary file of the property's own, which then takes the place
        // of the named file as the value. Only that temporary file disappears with the property.
        e->Unzip();
        EXPECT_EQ(content(*e), "Inhalt");
        EXPECT_TRUE(e->bTempFile);
    }
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(tempFiles(), QStringList());
}

TEST_F(BlobTest, ArchiveOfAnotherVersionIsNotRecognised) {
    QByteArray stored = archive({{"a.TMP", "x"}});
    // The version at offset 4 is part of how an archive is recognised. With 45 there, the bytes
    // are an ordinary value, so there is no unpacking attempt and no box, unlike for a damaged
    // archive.
    stored[4] = 45;
    auto e = blob();
    readRow(*e, stored);
    EXPECT_EQ(content(*e), stored);
    EXPECT_FALSE(e->bKomprimiert());
    EXPECT_EQ(boxes.count(), 0);
}

TEST_F(BlobTest, ValueTooLargeForAnArchiveFailsTheWriteAndStaysOpen) {
    const QString big = tempDir.path() + "/big.dat";
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 4 << 30 is 4294967296, one more than the 32-bit size fields of a plain ZIP header can
        // hold. The cast comes first because the shift would overflow an int.
        ASSERT_TRUE(file.resize(qint64(4) << 30)); // sparse: no disk used
    }
    auto e = blob();
    e->SetasFileName(big);
    e->SetbKomprimiert(true);
    try {
        e->blobToStore();
        FAIL() << "packing 4 GiB must fail";
    } catch (const BlobError& error) {
        EXPECT_TRUE(error.message().contains("4 GiB")) << error.message().toStdString();
    }
    EXPECT_EQ(e->nStreamArt, StreamArtFile);
    EXPECT_EQ(e->asFileName(), big);
    EXPECT_EQ(e->stAkt->size(), qint64(4) << 30);
    // No half-made archive may stay behind after the failure, neither its name, nor its open
    // stream, nor a temporary file; the value itself is still open at its full size.
    EXPECT_EQ(e->asZipFileName(), "");
    EXPECT_EQ(e->fsZip, nullptr);
    EXPECT_EQ(tempFiles(), QStringList());
    // The property is destroyed before the file is looked for, as its destructor is what would
    // remove a temporary value file.
    e.reset();
    EXPECT_TRUE(QFileInfo::exists(big)) << "a value file that is not our own stays";
}

TEST_F(BlobTest, ReferenceRecordLayout) {
    auto e = blob();
    e->SetbRawFile(true);
    EXPECT_EQ(e->nStreamArt, StreamArtRawFile);
    e->asRawFileName = "A.LZE";
    // 13 characters of marker, 2 zero bytes and a 4-byte little-endian length make 19 bytes. The
    // length 6 counts the 5 characters of the name and its terminating zero; one more zero
    // follows, which gives 26.
    const QByteArray expected = QByteArray("ExtDBRawFile|\0\0\x06\0\0\0A.LZE\0\0", 26);
    EXPECT_EQ(storeRow(*e), expected);
    EXPECT_EQ(reference("A.LZE"), expected);

    auto off = blob();
    off->SetbRawFile(false);
    EXPECT_EQ(off->nStreamArt, StreamArtRawFile);
}

TEST_F(BlobTest, ReferenceOpensTheRawFileForReadingOnly) {
    {
        QFile raw(rawFolder + "A.LZE");
        ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
        raw.write("ROHDATEN");
    }
    auto e = blob();
    // Set on purpose before the read: a reference must clear the flag, or storing the record again
    // would pack it.
    e->SetbKomprimiert(true);
    readRow(*e, reference("A.LZE"));
    EXPECT_EQ(e->nStreamArt, StreamArtRawFile);
    EXPECT_TRUE(e->bRawFile());
    EXPECT_FALSE(e->bKomprimiert());
    EXPECT_FALSE(e->bTempFile);
    EXPECT_EQ(e->asRawFileName, "A.LZE");
    EXPECT_EQ(e->asFileName(), rawFolder + "A.LZE");
    EXPECT_EQ(content(*e), "ROHDATEN");
    EXPECT_EQ(e->stAkt->write("x"), -1);
    EXPECT_EQ(storeRow(*e), reference("A.LZE"));
    EXPECT_EQ(boxes.count(), 0);
    // Destroying the property closes the raw file but must not delete it, unlike a temporary value
    // file.
    e.reset();
    EXPECT_TRUE(QFileInfo::exists(rawFolder + "A.LZE")) << "a raw file is never removed";
}

// A recording whose raw file is missing stays missing: every opening says so, nothing is made in the
// folder (an empty file there would be an empty recording to every later desk, without a box), and
// storing the record again keeps the reference.
TEST_F(BlobTest, MissingRawFileIsReportedAtEveryOpeningAndNeverMade) {
    // The second round uses a fresh property on the folder as the first one left it, so a file
    // made by the first opening would show as a missing box in the second.
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        boxes.clear();
        auto e = blob();
        readRow(*e, reference("B.LZE"));
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_EQ(boxes.last().text, "Untersuchung: die Aufnahme fehlt im Rohdatenordner " + rawFolder +
                                         " (Datei B.LZE). Die Untersuchung wird ohne ihr Signal geöffnet; es "
                                         "wurde nichts verändert.");
        EXPECT_FALSE(QFileInfo::exists(rawFolder + "B.LZE"));
        EXPECT_EQ(e->nStreamArt, StreamArtRawFile);
        EXPECT_EQ(content(*e), "");
        EXPECT_EQ(storeRow(*e), reference("B.LZE"));
    }
    EXPECT_FALSE(QFileInfo::exists(rawFolder + "B.LZE"));
}

TEST_F(BlobTest, ReferenceLeavingTheRawFolderIsRefused) {
    // Each name is a parent reference or contains a separator. The backslash is refused too,
    // although Linux allows it within a file name.
    for (const QByteArray& name : {QByteArray("../evil.LZE"), QByteArray("sub/x.LZE"), QByteArray(".."),
                                   QByteArray("a\\b.LZE"), QByteArray("/etc/passwd")}) {
        boxes.clear();
        auto e = blob();
        readRow(*e, reference(name));
        ASSERT_EQ(boxes.count(), 1) << name.toStdString();
        EXPECT_EQ(boxes.last().text,
                  "Das Rohdatenfile " + rawFolder + QString::fromLatin1(name) + " ist nicht vorhanden!");
        EXPECT_EQ(e->nStreamArt, StreamArtRawFile);
        // The name is refused before it becomes a path the property would hold; only the reference
        // itself is kept for storing again.
        EXPECT_EQ(e->asFileName(), "");
        EXPECT_EQ(content(*e), "");
        EXPECT_EQ(storeRow(*e), reference(name)) << "storing again keeps the reference";
    }
    EXPECT_FALSE(anyFileNamed("evil.LZE"));
    EXPECT_FALSE(QFileInfo::exists(rawFolder + "sub"));
}

TEST_F(BlobTest, ReferenceWithoutNameGetsASubstitute) {
    // Three ways to have no name: an empty name passed through the builder, a length of 0, and a
    // length field of FF FF FF FF, which is -1 as a signed number. The last two end after the
    // 19-byte header.
    for (const QByteArray& stored : {reference(""), QByteArray("ExtDBRawFile|\0\0\0\0\0\0", 19),
                                     QByteArray("ExtDBRawFile|\0\0\xFF\xFF\xFF\xFF", 19)}) {
        boxes.clear();
        auto e = blob();
        readRow(*e, stored);
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_EQ(boxes.last().text, "Der Rohdatendateiname fehlt!");
        EXPECT_TRUE(e->asRawFileName.startsWith("RAW"));
        EXPECT_TRUE(e->asRawFileName.endsWith(".TMP"));
        // Here a file is made, unlike for a reference that names a missing file: no recording is
        // hidden by it, since the record names none.
        EXPECT_TRUE(QFileInfo::exists(rawFolder + e->asRawFileName));
    }
}

TEST_F(BlobTest, OversizedNameLengthTakesWhatRemains) {
    // The length field reads 2147483647, but only five bytes follow, so the name is what remains.
    // The name is appended separately because C.LZE directly after the escape would make the C
    // part of the hexadecimal number.
    QByteArray stored("ExtDBRawFile|\0\0\xFF\xFF\xFF\x7F", 19);
    stored += "C.LZE";
    auto e = blob();
    readRow(*e, stored);
    EXPECT_EQ(e->asRawFileName, "C.LZE");
}

TEST_F(BlobTest, NewRawFileNameExtensions) {
    struct Case {
        QString extension;
        // An extension without a dot is cut to three characters, so ABCD gives .ABC; one with its
        // own dot is taken whole, and an empty one becomes .TMP.
        QString ending;
    } cases[] = {{"LZE", ".LZE"}, {"ABCD", ".ABC"}, {".LONGEXT", ".LONGEXT"}, {"", ".TMP"}};
    TEigenschaft helper;
    for (const Case& c : cases) {
        const QString name = helper.NewRawFileName("RAW", c.extension);
        EXPECT_TRUE(name.startsWith(rawFolder + "RAW")) << name.toStdString();
        EXPECT_TRUE(name.endsWith(c.ending)) << name.toStdString();
        // Only a name is made up. Creating the file is left to the caller.
        EXPECT_FALSE(QFileInfo::exists(name));
    }
    EXPECT_EQ(helper.Zeitstempel().size(), 17);
}

TEST_F(BlobTest, RawFolderSetting) {
    Registry reg;
    ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvelle\\ExtDB", true));
    reg.writeString("DBFile", tempDir.path() + "/db/PATIENT.FDB");
    TEigenschaft helper;

    reg.writeString("asRawFilePath", tempDir.path() + "/ohne");
    EXPECT_EQ(helper.GetasRawFilePath(), tempDir.path() + "/ohne/");
    // The missing slash is added and also written back, so code that reads the setting directly
    // can append a file name to it.
    EXPECT_EQ(reg.readString("asRawFilePath"), tempDir.path() + "/ohne/");

    // The folder beside the database file as this workstation reaches it is named but never made here,
    // with its parents or not: a file at that path (a byte copy, any file) proves nothing. It is stored
    // once it is there (made and marked by the administrator).
    reg.deleteValue("asRawFilePath");
    reg.writeString("UNCDBFile", tempDir.path() + "/db/PATIENT.FDB");
    EXPECT_EQ(helper.GetasRawFilePath(), tempDir.path() + "/db/RAW/");
    EXPECT_FALSE(QFileInfo::exists(tempDir.path() + "/db"));
    // As long as the folder is not there, its name is only returned; storing it would fix a path
    // that nobody has set up yet.
    EXPECT_FALSE(reg.valueExists("asRawFilePath"));
    ASSERT_TRUE(QDir().mkpath(tempDir.path() + "/db"));
    {
        QFile database(tempDir.path() + "/db/PATIENT.FDB");
        ASSERT_TRUE(database.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(helper.GetasRawFilePath(), tempDir.path() + "/db/RAW/");
    EXPECT_FALSE(QFileInfo::exists(tempDir.path() + "/db/RAW"));
    EXPECT_FALSE(reg.valueExists("asRawFilePath"));
    ASSERT_TRUE(QDir().mkpath(tempDir.path() + "/db/RAW"));
    EXPECT_EQ(helper.GetasRawFilePath(), tempDir.path() + "/db/RAW/");
    EXPECT_EQ(reg.readString("asRawFilePath"), tempDir.path() + "/db/RAW/");
    EXPECT_EQ(boxes.count(), 0);

    reg.deleteValue("asRawFilePath");
    reg.deleteValue("UNCDBFile");
    const QString previous = QDir::currentPath();
    // With neither setting left, the folder is the relative RAW/, made in the current folder, so
    // the test first moves into its own. DBFile is still set from above and does not take the
    // place of UNCDBFile.
    QDir::setCurrent(tempDir.path());
    EXPECT_EQ(helper.GetasRawFilePath(), "RAW/");
    EXPECT_TRUE(QFileInfo(tempDir.path() + "/RAW").isDir());
    // Put back before the last check, so the process does not stay in a folder that the fixture is
    // about to remove.
    QDir::setCurrent(previous);
    EXPECT_EQ(reg.readString("asRawFilePath"), "RAW/");
}

// Settings set aside as damaged name no raw-data folder: none is made up beside the current folder, and
// nothing is written to the settings, which would name it at the next start.
TEST_F(BlobTest, SetAsideSettingsGiveNoRawFolderAndWriteNone) {
    const QString file = Registry::configFolder() + "/" + Registry::rootFileName(RegRoot::LocalMachine);
    ASSERT_TRUE(QDir().mkpath(Registry::configFolder()));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The text alone would be a valid key whose UNCDBFile leads to a raw folder. The zero
        // bytes behind it make the file count as damaged, and then even its readable part must not
        // be used.
        f.write(QByteArray("[SOFTWARE\\Orvelle\\ExtDB]\n\"UNCDBFile\"=\"/daten/zelkova.cdb\"\n") +
                QByteArray(16, '\0'));
    }
    TEigenschaft helper;
    const QString previous = QDir::currentPath();
    // A fallback to the relative RAW/ would land in this folder, where the check below would find
    // it.
    QDir::setCurrent(tempDir.path());
    EXPECT_THROW(helper.GetasRawFilePath(), Error);
    EXPECT_THROW(helper.NewRawFileName("LZR", "LZE"), Error);
    QDir::setCurrent(previous);
    EXPECT_FALSE(QFileInfo::exists(tempDir.path() + "/RAW"));
    Registry reg;
    // Either the key cannot be opened at all or it lacks the value; both mean that no folder was
    // written.
    EXPECT_FALSE(reg.openKeyReadOnly("\\SOFTWARE\\Orvelle\\ExtDB") && reg.valueExists("asRawFilePath"));
}

TEST_F(BlobTest, ValueFilesAreLockedAgainstOtherWriters) {
    auto e = blob();
    e->SetbForceFileStream(true);
    ASSERT_EQ(e->nStreamArt, StreamArtFile);
    // The property holds its value file exclusively, so even a shared reader is turned away.
    EXPECT_THROW(BlobFile(e->asFileName(), BlobFileAccess::ReadShared), Error);

    {
        QFile raw(rawFolder + "R.LZE");
        ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    }
    auto reader = blob();
    readRow(*reader, reference("R.LZE"));
    // The temporary BlobFile is closed at the end of this statement, so the refusal of exclusive
    // access below is due to the property's own shared handle alone.
    EXPECT_NO_THROW(BlobFile(rawFolder + "R.LZE", BlobFileAccess::ReadShared));
    EXPECT_THROW(BlobFile(rawFolder + "R.LZE", BlobFileAccess::ReadWriteExclusive), Error);
}

TEST_F(BlobTest, ReadOnlyValueFileRefusesWrites) {
    auto e = blob();
    e->SetbForceFileStream(true);
    e->stAkt->write("abc");
    e->SetbReadOnly(true);
    EXPECT_EQ(e->stAkt->write("x"), -1);
    EXPECT_EQ(content(*e), "abc");
    // Switching the access reopens the file but does not change who owns it, so it is still
    // removed with the property.
    EXPECT_TRUE(e->bTempFile);
    e->SetbReadOnly(false);
    EXPECT_EQ(e->stAkt->write("x"), 1);
}

// A value file opened again only to switch its access holds what it held: a record that took its stamp
// and digest at the read (the change check's picture of the value) still finds the value unchanged
// afterwards, and the digest it holds tells those bytes whatever is written later. A file emptied on
// opening again is a new value.
TEST_F(BlobTest, ReopeningAValueFileKeepsWhatARecordTookOfItUnlessItIsEmptied) {
    // 24 * 2000 = 48000 bytes, well below the memory limit, which is why the property is forced to
    // use a file.
    const QByteArray held = QByteArray("Archivdokument, Seite 1\n").repeated(2000);
    const struct {
        const char* what;
        std::function<void(TEigenschaft&)> reopen;
        bool sameValue;
    } cases[] = {
        {"made read-only", [](TEigenschaft& e) { e.SetbReadOnly(true); }, true},
        {"made read-only and writable again",
         [](TEigenschaft& e) {
             e.SetbReadOnly(true);
             e.SetbReadOnly(false);
         },
         true},
        {"emptied", [](TEigenschaft& e) { e.ClearFile(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = blob();
        e->SetbForceFileStream(true);
        readRow(*e, held);
        ASSERT_TRUE(e->fsInhalt && e->stAkt == e->fsInhalt.get());
        const quint64 stamp = e->fsInhalt->contentStamp();
        // The shared pointer keeps the digest alive while the property reopens, empties or
        // overwrites the file it was taken from.
        const std::shared_ptr<const BlobContentDigest> digest = e->fsInhalt->contentDigest();
        c.reopen(*e);
        ASSERT_TRUE(e->fsInhalt && e->stAkt == e->fsInhalt.get());
        EXPECT_EQ(e->fsInhalt->contentStamp() == stamp, c.sameValue);
        EXPECT_EQ(content(*e) == held, c.sameValue);
        // A property left read-only refuses the write, so this part applies to the cases that end
        // writable. Three bytes overwritten in place must be enough to change the stamp.
        if (!e->bReadOnly()) {
            e->stAkt->seek(0);
            ASSERT_EQ(e->stAkt->write("neu"), 3);
            EXPECT_NE(e->fsInhalt->contentStamp(), stamp);
        }
        // Asked for only after the reopening and the write, so it shows that the digest still
        // describes the bytes as they were when it was taken.
        EXPECT_EQ(digest->sha256().toHex(),
                  QCryptographicHash::hash(held, QCryptographicHash::Sha256).toHex());
    }
}

TEST_F(BlobTest, ClearEmptiesTheValueWhereverItLives) {
    auto memory = blob();
    memory->stAkt->write("abc");
    memory->Clear();
    EXPECT_EQ(content(*memory), "");

    auto file = blob();
    file->SetbForceFileStream(true);
    file->stAkt->write("abc");
    const QString name = file->asFileName();
    file->Clear();
    // The file is emptied in place: same name, still temporary, so a name the caller has taken
    // stays valid.
    EXPECT_EQ(file->asFileName(), name);
    EXPECT_TRUE(file->bTempFile);
    EXPECT_EQ(content(*file), "");
}

TEST_F(BlobTest, ZipComponentReportsItsVersion) {
    ZipComponent zip;
    QStringList lines;
    zip.EVI(&lines, 2);
    ASSERT_EQ(lines.size(), 1);
    // Fixed columns: the 10 characters of the name are padded to 31, then come 7 blanks, the
    // 8-character version, 5 blanks and the 10-character date, 61 in all.
    EXPECT_EQ(lines[0], "-ZipMaster" + QString(21, ' ') + QString(7, ' ') + "1.12.002" + QString(5, ' ') +
                            "19.01.2010");
}

} // namespace
} // namespace orv::blobtest
