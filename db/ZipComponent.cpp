#include "db/ZipComponent.h"

#include "db/edcblob.h"
#include "platform/Error.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>
#include <QtEndian>

#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <future>
#include <memory>
#include <optional>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace orv {

namespace {

QString zipErrorText(zip_error_t* error) {
    return QString::fromLocal8Bit(zip_error_strerror(error));
}

QString archiveErrorText(zip_t* za) {
    return zipErrorText(zip_get_error(za));
}

struct ArchiveCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};
struct EntryCloser {
    void operator()(zip_file_t* zf) const { zip_fclose(zf); }
};
struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

QString systemErrorTextZipComponent(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The fast path cannot take this archive or target; the streaming path does the work instead.
struct NotForTheFastPath {};

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A whole file mapped into memory: read-only and private, or shared so that writes go to the file. The
// pages are the file's page cache, as reads and writes through the descriptor would use them.
class Mapping {
public:
    Mapping(int fd, size_t size, bool writable) : size_(size) {
        if (size == 0)
            return;
        void* p = ::mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ,
                         writable ? MAP_SHARED : MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED)
            throw NotForTheFastPath{};
        data_ = static_cast<unsigned char*>(p);
        ::madvise(p, size, MADV_SEQUENTIAL);
    }
    ~Mapping() {
        if (data_ != nullptr)
            ::munmap(data_, size_);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    unsigned char* data() const { return data_; }

private:
    unsigned char* data_ = nullptr;
    size_t size_;
};

// Reserves the blocks of a file of `size` bytes (and sets its size), so that writing through a mapping
// cannot fail for want of space: a full disk is reported here instead. The packer reserves the most its
// archive can take (the compress bound, more than the value itself), so for it a disk too full for that
// is no verdict: `fullDiskFallsBack` hands the work to a path that writes only what the archive needs.
void reserve(int fd, size_t size, bool fullDiskFallsBack = false) {
    if (size == 0)
        return;
    const int rc = ::posix_fallocate(fd, 0, off_t(size));
    if (rc == EOPNOTSUPP || rc == ENOSYS)
        throw NotForTheFastPath{};
    if (fullDiskFallsBack && (rc == ENOSPC || rc == EDQUOT || rc == EFBIG))
        throw NotForTheFastPath{};
    if (rc != 0)
        throw Error(systemErrorTextZipComponent(rc));
}

void put16(unsigned char* p, quint32 v) {
    qToLittleEndian<quint16>(quint16(v), p);
}
void put32(unsigned char* p, quint32 v) {
    qToLittleEndian<quint32>(v, p);
}
quint32 get16(const unsigned char* p) {
    return qFromLittleEndian<quint16>(p);
}
quint32 get32(const unsigned char* p) {
    return qFromLittleEndian<quint32>(p);
}

// The local time of a moment as the MS-DOS time and date of a ZIP header (1980 at the earliest).
std::pair<quint32, quint32> dosTimeDate(time_t t) {
    struct tm tm {};
    if (::localtime_r(&t, &tm) == nullptr || tm.tm_year < 80)
        return {0, (1u << 5) | 1u};
    return {quint32(tm.tm_hour) << 11 | quint32(tm.tm_min) << 5 | quint32(tm.tm_sec / 2),
            quint32(tm.tm_year - 80) << 9 | quint32(tm.tm_mon + 1) << 5 | quint32(tm.tm_mday)};
}

constexpr quint32 kLocalHeaderSize = 30;
constexpr quint32 kCentralHeaderSize = 46;
constexpr quint32 kEndRecordSize = 22;
constexpr quint32 kMadeByUnix = 0x033F; // "version made by" as libzip writes it: Unix host, ZIP 6.3

// The fields of the one entry, as libzip writes them for a file packed at `level`.
struct Entry {
    Entry(const QByteArray& entryName, int level, const struct stat& st)
        : name(entryName), version(level == 0 ? 10 : 20), method(level == 0 ? 0 : 8),
          // The deflate option bits as libzip sets them: fast below level 3, maximum above level 7.
          flags(level == 0  ? 0
                : level < 3 ? 4
                : level > 7 ? 2
                            : 0),
          mode(quint32(st.st_mode) & 0xFFFFu) {
        std::tie(dosTime, dosDate) = dosTimeDate(st.st_mtime);
    }
    QByteArray name;
    quint32 version;
    quint32 method;
    quint32 flags;
    quint32 mode;
    quint32 dosTime = 0;
    quint32 dosDate = 0;
    quint32 crc = 0;
    quint64 packed = 0;
    quint64 size = 0;

    size_t localHeaderSize() const { return kLocalHeaderSize + size_t(name.size()); }
    size_t directorySize() const { return kCentralHeaderSize + size_t(name.size()) + kEndRecordSize; }

    // The fields the local header and the central directory entry share, in the same order: version
    // needed, option bits, method, time, date, CRC-32, packed and unpacked size, name length.
    void putShared(unsigned char* q) const {
        put16(q, version);
        put16(q + 2, flags);
        put16(q + 4, method);
        put16(q + 6, dosTime);
        put16(q + 8, dosDate);
        put32(q + 10, crc);
        put32(q + 14, quint32(packed));
        put32(q + 18, quint32(size));
        put16(q + 22, quint32(name.size()));
    }

    // The local header at `p`, localHeaderSize() bytes.
    void putLocalHeader(unsigned char* p) const {
        put32(p, 0x04034b50);
        putShared(p + 4);
        put16(p + 28, 0);
        std::memcpy(p + kLocalHeaderSize, name.constData(), size_t(name.size()));
    }

    // The central directory and the end record at `c`, directorySize() bytes, for a directory that
    // starts `centralOffset` bytes into the archive.
    void putDirectory(unsigned char* c, size_t centralOffset) const {
        const quint32 nameLength = quint32(name.size());
        put32(c, 0x02014b50);
        put16(c + 4, kMadeByUnix);
        putShared(c + 6);
        put16(c + 30, 0);
        put16(c + 32, 0);
        put16(c + 34, 0);
        put16(c + 36, 0);
        put32(c + 38, mode << 16);
        put32(c + 42, 0);
        std::memcpy(c + kCentralHeaderSize, name.constData(), nameLength);

        unsigned char* e = c + kCentralHeaderSize + nameLength;
        put32(e, 0x06054b50);
        put16(e + 4, 0);
        put16(e + 6, 0);
        put16(e + 8, 1);
        put16(e + 10, 1);
        put32(e + 12, kCentralHeaderSize + nameLength);
        put32(e + 16, quint32(centralOffset));
        put16(e + 20, 0);
    }
};

// The value's file opened for the fast packers: Error when it cannot be opened or is too large for an
// archive, NotForTheFastPath when it is no regular file.
struct ValueFile {
    explicit ValueFile(const QString& file) : in(openFile(file)) {
        if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
            throw NotForTheFastPath{};
        if (quint64(st.st_size) > ZipComponent::kMaxContentSize)
            throw Error(
                QStringLiteral("Die Datei %1 ist mit %2 Bytes zu groß für ein ZIP-Archiv (höchstens 4 GiB).")
                    .arg(file)
                    .arg(qint64(st.st_size)));
    }
    Descriptor in;
    struct stat st {};

private:
    static int openFile(const QString& file) {
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw Error(QStringLiteral("Die Datei %1 kann nicht gepackt werden: %2")
                            .arg(file, systemErrorTextZipComponent(errno)));
        return fd;
    }
};

// The fast packer; throws NotForTheFastPath before it has created the archive when it cannot do the work.
void addFileWhole(const QString& archive, const QString& file, int level) {
    const QByteArray entryName = fileNamePart(file).toLatin1();
    const ValueFile value(file);
    const Descriptor& in = value.in;
    const struct stat& st = value.st;
    if (quint64(st.st_size) > ZipComponent::kMaxWholeSize)
        throw NotForTheFastPath{};
    const size_t size = size_t(st.st_size);
    const Mapping content(in.get(), size, false);
    static const unsigned char nothing = 0;
    const unsigned char* data = size > 0 ? content.data() : &nothing;

    std::unique_ptr<libdeflate_compressor, CompressorFree> compressor;
    size_t bound = size;
    if (level > 0) {
        compressor.reset(libdeflate_alloc_compressor(level));
        if (!compressor)
            throw NotForTheFastPath{};
        bound = libdeflate_deflate_compress_bound(compressor.get(), size);
    }
    const quint32 nameLength = quint32(entryName.size());
    const size_t headerEnd = kLocalHeaderSize + nameLength;
    const size_t reserved = headerEnd + bound + kCentralHeaderSize + nameLength + kEndRecordSize;

    const QByteArray archivePath = QFile::encodeName(archive);
    const Descriptor out(::open(archivePath.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0)
        throw Error(QStringLiteral("Das ZIP-Archiv %1 kann nicht angelegt werden: %2")
                        .arg(archive, systemErrorTextZipComponent(errno)));
    size_t total = 0;
    try {
        reserve(out.get(), reserved, true);
        const Mapping zip(out.get(), reserved, true);
        unsigned char* p = zip.data();
        size_t packed = size;
        if (level == 0) {
            if (size > 0)
                std::memcpy(p + headerEnd, data, size);
        } else {
            packed = libdeflate_deflate_compress(compressor.get(), data, size, p + headerEnd, bound);
            if (packed == 0)
                throw Error(QStringLiteral("der gepackte Inhalt passt nicht in den vorgesehenen Platz"));
        }
        Entry entry(entryName, level, st);
        entry.crc = size > 0 ? libdeflate_crc32(0, data, size) : 0;
        entry.packed = packed;
        entry.size = size;
        entry.putLocalHeader(p);
        const size_t central = headerEnd + packed;
        entry.putDirectory(p + central, central);
        total = central + entry.directorySize();
    } catch (...) {
        ::unlink(archivePath.constData());
        throw;
    }
    if (::ftruncate(out.get(), off_t(total)) != 0) {
        const int error = errno;
        ::unlink(archivePath.constData());
        throw Error(QStringLiteral("Das ZIP-Archiv %1 kann nicht geschrieben werden: %2")
                        .arg(archive, systemErrorTextZipComponent(error)));
    }
}

// A buffer of bytes that are written before they are read, so not cleared first.
class Bytes {
public:
    explicit Bytes(size_t size) : data_(std::make_unique_for_overwrite<unsigned char[]>(size)), size_(size) {}
    unsigned char* data() const { return data_.get(); }
    size_t size() const { return size_; }

private:
    std::unique_ptr<unsigned char[]> data_;
    size_t size_;
};

// Reads or writes `n` bytes at `offset` of a file with pread or pwrite, however many calls it takes; false
// when the file ends before them or a call fails (errno).
template <typename Transfer, typename Pointer>
bool transferAt(Transfer transfer, int fd, Pointer p, size_t n, quint64 offset) {
    while (n > 0) {
        const ssize_t done = transfer(fd, p, n, off_t(offset));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            if (done == 0)
                errno = EIO;
            return false;
        }
        p += done;
        n -= size_t(done);
        offset += quint64(done);
    }
    return true;
}

bool readAt(int fd, unsigned char* p, size_t n, quint64 offset) {
    return transferAt(::pread, fd, p, n, offset);
}

bool writeAt(int fd, const unsigned char* p, size_t n, quint64 offset) {
    return transferAt(::pwrite, fd, p, n, offset);
}

// Values above the whole-buffer size are packed piece by piece: each piece of kPieceSize bytes is deflated
// on its own with libdeflate, and the pieces are joined into the one deflate stream of the entry (see
// join()). Memory stays at about twice a piece whatever the value's size.
constexpr size_t kPieceSize = 4u << 20;

// An empty stored block, as zlib's sync flush writes it: after its three header bits and the bits up to
// the byte boundary come these four bytes. A piece of a joined stream ends with it.
constexpr unsigned char kEmptyStoredBlock[4] = {0x00, 0x00, 0xFF, 0xFF};

// An empty fixed-code block with the final bit set: appended to a piece ending with an empty stored block,
// it makes the piece a complete deflate stream that libdeflate unpacks on its own.
constexpr unsigned char kEmptyFinalBlock[2] = {0x03, 0x00};

// Where the blocks of a complete raw deflate stream lie: the bit at which its last block's header starts
// and the bit at which the stream ends.
struct Shape {
    quint64 lastHeaderBit;
    quint64 endBit;
};

// Inflates a complete raw deflate stream of `n` bytes at `p` with zlib, block by block, for its shape. The
// CRC-32 and size of what it inflates to must be `crc` and `size`, so that a piece is never stored unless
// it unpacks to the bytes it was made of. Nothing when the stream is not as expected.
std::optional<Shape> checkedShape(const unsigned char* p, size_t n, quint32 crc, size_t size,
                                  std::vector<unsigned char>& scratch) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    z.next_in = const_cast<Bytef*>(p);
    z.avail_in = uInt(n);
    quint64 lastHeaderBit = 0; // a raw stream's first block header is its first bit
    quint64 endBit = 0;
    quint32 inflatedCrc = 0;
    size_t inflated = 0;
    bool complete = false;
    for (;;) {
        z.next_out = scratch.data();
        z.avail_out = uInt(scratch.size());
        const int rc = inflate(&z, Z_BLOCK);
        const size_t produced = scratch.size() - z.avail_out;
        inflatedCrc = quint32(libdeflate_crc32(inflatedCrc, scratch.data(), produced));
        inflated += produced;
        if (rc == Z_STREAM_END) {
            complete = true;
            break;
        }
        if (rc != Z_OK)
            break;
        // Stopped in front of a block header (bit 128), or behind the last block (bit 64 as well): the
        // position is the bytes taken less the bits of the last byte not yet used (bits 0 to 2).
        if ((z.data_type & 128) != 0) {
            const quint64 bit = quint64(z.next_in - p) * 8 - quint64(z.data_type & 7);
            if ((z.data_type & 64) != 0)
                endBit = bit;
            else
                lastHeaderBit = bit;
        }
    }
    inflateEnd(&z);
    if (!complete || z.avail_in != 0 || inflated != size || inflatedCrc != crc || endBit <= lastHeaderBit ||
        endBit + 8 <= quint64(n) * 8 || endBit > quint64(n) * 8 ||
        (p[lastHeaderBit / 8] & (1u << (lastHeaderBit % 8))) == 0)
        return std::nullopt;
    return Shape{lastHeaderBit, endBit};
}

// Makes a complete raw deflate stream of `n` bytes at `p` (as libdeflate returns it, its last block marked
// final) a piece that further pieces may follow: the last block's final bit is cleared and an empty stored
// block brings the stream to a byte boundary. Returns the new length, at most n + 5 bytes (`p` must have
// room for them).
size_t join(unsigned char* p, size_t n, const Shape& shape) {
    p[shape.lastHeaderBit / 8] &= quint8(~(1u << (shape.lastHeaderBit % 8)));
    if (shape.endBit % 8 != 0)
        p[shape.endBit / 8] &= quint8((1u << (shape.endBit % 8)) - 1);
    // Three zero header bits (not final, stored), zeros to the byte boundary, then length 0 and its
    // complement.
    const size_t headerEnd = size_t((shape.endBit + 3 + 7) / 8);
    std::memset(p + n, 0, headerEnd > n ? headerEnd - n : 0);
    std::memcpy(p + headerEnd, kEmptyStoredBlock, sizeof kEmptyStoredBlock);
    return headerEnd + sizeof kEmptyStoredBlock;
}

// How many pieces are packed at the same time: one per core the program may run on, at most four, as each
// holds about 8 MB.
size_t packingWorkers() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int n = ::sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    return size_t(std::clamp(n, 1, 4));
}

// The work on one piece: its bytes read, deflated and unpacked once more, and joined to the next piece
// unless it is the value's last. Each worker has its own compressor and buffers. Nothing here throws; the
// packer looks at the outcome.
class PieceWork {
public:
    explicit PieceWork(int level)
        : compressor_(libdeflate_alloc_compressor(level)), piece_(kPieceSize),
          packed_(compressor_ ? libdeflate_deflate_compress_bound(compressor_.get(), kPieceSize) + 8 : 0),
          scratch_(64u << 10) {
        if (!compressor_)
            throw NotForTheFastPath{};
    }

    void run(int fd, quint64 offset, size_t n, bool last) {
        readError_ = 0;
        length_ = 0;
        size_ = n;
        if (!readAt(fd, piece_.data(), n, offset)) {
            readError_ = errno;
            return;
        }
        crc_ = quint32(libdeflate_crc32(0, piece_.data(), n));
        const size_t length = libdeflate_deflate_compress(compressor_.get(), piece_.data(), n, packed_.data(),
                                                          packed_.size() - 8);
        const std::optional<Shape> shape =
            length == 0 ? std::nullopt : checkedShape(packed_.data(), length, crc_, n, scratch_);
        if (shape)
            length_ = last ? length : join(packed_.data(), length, *shape);
    }

    int readError() const { return readError_; }
    // The packed piece, ready to be written; 0 when it did not come out as it must.
    size_t length() const { return length_; }
    const unsigned char* packed() const { return packed_.data(); }
    quint32 crc() const { return crc_; }
    // The piece's bytes before packing.
    size_t size() const { return size_; }

private:
    std::unique_ptr<libdeflate_compressor, CompressorFree> compressor_;
    Bytes piece_;
    Bytes packed_;
    std::vector<unsigned char> scratch_;
    int readError_ = 0;
    size_t length_ = 0;
    size_t size_ = 0;
    quint32 crc_ = 0;
};

// The piecewise packer for values above the whole-buffer size (and files that cannot be mapped); throws
// NotForTheFastPath, leaving no archive behind, when it cannot do the work or a piece does not come out as
// it must. Pieces do not depend on each other, so several are packed at the same time; they are written
// in their order, and the archive is the same to the byte whatever the number of workers.
void addFilePieces(const QString& archive, const QString& file, int level) {
    const ValueFile value(file);
    const Descriptor& in = value.in;
    const struct stat& st = value.st;
    if (level == 0 || st.st_size == 0)
        throw NotForTheFastPath{};
    const quint64 size = quint64(st.st_size);
    const quint64 pieces = (size + kPieceSize - 1) / kPieceSize;
    std::vector<std::unique_ptr<PieceWork>> workers;
    while (workers.size() < std::min<quint64>(packingWorkers(), pieces))
        workers.push_back(std::make_unique<PieceWork>(level));
    Entry entry(fileNamePart(file).toLatin1(), level, st);
    entry.size = size;
    std::vector<unsigned char> header(std::max(entry.localHeaderSize(), entry.directorySize()));

    const QByteArray archivePath = QFile::encodeName(archive);
    const Descriptor out(::open(archivePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0)
        throw Error(QStringLiteral("Das ZIP-Archiv %1 kann nicht angelegt werden: %2")
                        .arg(archive, systemErrorTextZipComponent(errno)));
    auto failed = [&](int error) {
        return Error(QStringLiteral("Das ZIP-Archiv %1 kann nicht geschrieben werden: %2")
                         .arg(archive, systemErrorTextZipComponent(error)));
    };
    try {
        const quint64 dataStart = entry.localHeaderSize();
        quint64 at = dataStart;
        for (quint64 first = 0; first < pieces; first += workers.size()) {
            const size_t round = size_t(std::min<quint64>(workers.size(), pieces - first));
            auto work = [&](size_t k) {
                const quint64 offset = (first + k) * kPieceSize;
                const size_t n = size_t(std::min<quint64>(kPieceSize, size - offset));
                workers[k]->run(in.get(), offset, n, offset + n == size);
            };
            {
                // The other workers' threads end with this block, also when starting one fails.
                std::vector<std::future<void>> running;
                for (size_t k = 1; k < round; ++k) {
                    try {
                        running.push_back(std::async(std::launch::async, work, k));
                    } catch (const std::system_error&) {
                        work(k); // no thread to be had: this one packs it
                    }
                }
                work(0);
                for (std::future<void>& f : running)
                    f.get();
            }
            for (size_t k = 0; k < round; ++k) {
                const PieceWork& w = *workers[k];
                if (w.readError() != 0)
                    throw Error(QStringLiteral("Die Datei %1 kann nicht gepackt werden: %2")
                                    .arg(file, systemErrorTextZipComponent(w.readError())));
                if (w.length() == 0)
                    throw NotForTheFastPath{};
                entry.crc = quint32(crc32_combine(entry.crc, w.crc(), z_off_t(w.size())));
                if (!writeAt(out.get(), w.packed(), w.length(), at))
                    throw failed(errno);
                at += w.length();
            }
        }
        entry.packed = at - dataStart;
        if (at + entry.directorySize() > 0xFFFFFFFFu)
            throw NotForTheFastPath{}; // beyond what a header without ZIP64 extensions can place
        entry.putLocalHeader(header.data());
        if (!writeAt(out.get(), header.data(), entry.localHeaderSize(), 0))
            throw failed(errno);
        entry.putDirectory(header.data(), size_t(at));
        if (!writeAt(out.get(), header.data(), entry.directorySize(), at))
            throw failed(errno);
    } catch (...) {
        ::unlink(archivePath.constData());
        throw;
    }
}

// Where the first entry's data lie, and what libzip knows of them.
struct Place {
    zip_stat_t st;
    quint64 dataStart = 0;
};

// The first entry of an archive the fast unpackers take: one whose sizes, CRC-32 and name libzip read
// from the central directory, stored or deflated, not encrypted, behind the archive's first local header.
// Throws NotForTheFastPath for anything else (the streaming path then reads it, and reports what is wrong
// with it).
Place placeOfFirstEntry(const QByteArray& archivePath, int fd) {
    Place place;
    zip_stat_t& st = place.st;
    QByteArray entryName;
    zip_stat_init(&st);
    {
        int errorCode = 0;
        std::unique_ptr<zip_t, ArchiveCloser> za(zip_open(archivePath.constData(), ZIP_RDONLY, &errorCode));
        if (!za || zip_get_num_entries(za.get(), 0) < 1 ||
            zip_stat_index(za.get(), 0, ZIP_FL_ENC_RAW, &st) != 0)
            throw NotForTheFastPath{};
        if ((st.valid & ZIP_STAT_NAME) != 0 && st.name != nullptr)
            entryName = QByteArray(st.name); // the name lives as long as the archive is open
        st.name = nullptr;
    }
    constexpr zip_uint64_t kNeeded =
        ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
    if ((st.valid & kNeeded) != kNeeded || st.size == 0 ||
        (st.comp_method != ZIP_CM_DEFLATE && st.comp_method != ZIP_CM_STORE) ||
        ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE))
        throw NotForTheFastPath{};

    struct stat fs {};
    if (::fstat(fd, &fs) != 0)
        throw NotForTheFastPath{};
    const quint64 fileSize = quint64(fs.st_size);
    const size_t nameLength = size_t(entryName.size());
    std::vector<unsigned char> header(kLocalHeaderSize + nameLength);
    if (fileSize < header.size() || !readAt(fd, header.data(), header.size(), 0))
        throw NotForTheFastPath{};
    const unsigned char* p = header.data();
    place.dataStart = kLocalHeaderSize + quint64(get16(p + 26)) + get16(p + 28);
    if (get32(p) != 0x04034b50 || (get16(p + 6) & 1u) != 0 || get16(p + 8) != st.comp_method ||
        get16(p + 26) != nameLength ||
        std::memcmp(p + kLocalHeaderSize, entryName.constData(), nameLength) != 0 ||
        st.comp_size > fileSize || place.dataStart > fileSize - st.comp_size)
        throw NotForTheFastPath{};
    return place;
}

// Makes the target empty again after a fast unpacker gave up, for the streaming path to start anew.
void emptyAgain(QFileDevice& target) {
    if (!target.seek(0) || !target.resize(0))
        throw Error(QStringLiteral("Der entpackte Inhalt kann nicht geschrieben werden: %1")
                        .arg(target.errorString()));
}

// An archive opened for a fast unpacker that writes into an empty file, and where its first entry lies;
// NotForTheFastPath for a target that is no empty file and for an archive these unpackers do not take.
struct Opened {
    Opened(const QString& archive, const QFileDevice& target)
        : in(openFor(QFile::encodeName(archive), target)),
          place(placeOfFirstEntry(QFile::encodeName(archive), in.get())) {}
    Descriptor in;
    Place place;

private:
    static int openFor(const QByteArray& archivePath, const QFileDevice& target) {
        if (target.handle() < 0 || target.pos() != 0 || target.size() != 0)
            throw NotForTheFastPath{};
        const int fd = ::open(archivePath.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw NotForTheFastPath{};
        return fd;
    }
};

// The fast unpacker into an empty file; throws NotForTheFastPath before it has written anything when the
// archive is not one it takes.
void extractWhole(const QString& archive, QFileDevice& target) {
    const Opened opened(archive, target);
    const Descriptor& in = opened.in;
    const Place& place = opened.place;
    const zip_stat_t& st = place.st;
    if (st.size > ZipComponent::kMaxWholeSize)
        throw NotForTheFastPath{};
    struct stat fs {};
    if (::fstat(in.get(), &fs) != 0)
        throw NotForTheFastPath{};
    const Mapping zip(in.get(), size_t(fs.st_size), false);
    const unsigned char* p = zip.data();
    const size_t dataStart = size_t(place.dataStart);

    const size_t size = size_t(st.size);
    try {
        reserve(target.handle(), size);
    } catch (const Error& e) {
        throw Error(
            QStringLiteral("Der entpackte Inhalt kann nicht geschrieben werden: %1").arg(e.message()));
    }
    std::unique_ptr<Mapping> mapped;
    try {
        mapped = std::make_unique<Mapping>(target.handle(), size, true);
    } catch (const NotForTheFastPath&) {
        if (::ftruncate(target.handle(), 0) != 0) // the streaming path starts on an empty file again
            throw Error(QStringLiteral("Der entpackte Inhalt kann nicht geschrieben werden: %1")
                            .arg(systemErrorTextZipComponent(errno)));
        throw;
    }
    const Mapping& out = *mapped;
    if (st.comp_method == ZIP_CM_STORE) {
        if (st.comp_size != st.size)
            throw Error(
                QStringLiteral("Der Eintrag des ZIP-Archivs ist beschädigt: die Größen stimmen nicht."));
        std::memcpy(out.data(), p + dataStart, size);
    } else {
        std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(libdeflate_alloc_decompressor());
        if (!d)
            throw Error(
                QStringLiteral("Der Eintrag des ZIP-Archivs kann nicht entpackt werden: kein Speicher"));
        size_t got = 0;
        const libdeflate_result r = libdeflate_deflate_decompress(
            d.get(), p + dataStart, size_t(st.comp_size), out.data(), size, &got);
        if (r != LIBDEFLATE_SUCCESS || got != size)
            throw Error(QStringLiteral("Der Eintrag des ZIP-Archivs ist beschädigt: die gepackten Daten "
                                       "ergeben nicht die %1 Bytes des Eintrags.")
                            .arg(qulonglong(size)));
    }
    if (libdeflate_crc32(0, out.data(), size) != st.crc)
        throw Error(
            QStringLiteral("Der Eintrag des ZIP-Archivs ist beschädigt: die Prüfsumme stimmt nicht."));
    if (!target.seek(qint64(size)))
        throw Error(QStringLiteral("Der entpackte Inhalt kann nicht geschrieben werden: %1")
                        .arg(target.errorString()));
}

// The piecewise unpacker into an empty file, for deflated values above the whole-buffer size. It unpacks
// the pieces the piecewise packer joined, each with libdeflate on its own: a piece ends with an empty
// stored block, and with an empty final block behind it a piece is a complete stream. Where the four
// bytes of such a block turn up inside packed data by chance, the piece ending there does not unpack to
// the end of its input and the next place is tried. Deflated data of other writers, whose pieces depend
// on each other or that have none, are left to the streaming path: NotForTheFastPath, with the target
// emptied again, as also for a CRC-32 that does not match in the end (the streaming path reports the
// damage).
void extractPieces(const QString& archive, QFileDevice& target) {
    const Opened opened(archive, target);
    const Descriptor& in = opened.in;
    const Place& place = opened.place;
    const zip_stat_t& st = place.st;
    if (st.comp_method != ZIP_CM_DEFLATE)
        throw NotForTheFastPath{};
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(libdeflate_alloc_decompressor());
    if (!d)
        throw NotForTheFastPath{};

    // Packed bytes of up to two pieces (a piece may grow a little in packing), and two pieces unpacked:
    // one is written to the target by a second thread while the next is unpacked into the other.
    constexpr size_t kWindow = 2 * kPieceSize;
    const Bytes packed(kWindow + sizeof kEmptyFinalBlock);
    const Bytes pieces[2] = {Bytes(kPieceSize), Bytes(kPieceSize)};
    int next = 0; // the piece buffer the next piece is unpacked into
    const quint64 end = place.dataStart + st.comp_size;
    quint64 start = place.dataStart; // of the piece now unpacked
    size_t have = 0;                 // its packed bytes read so far
    quint64 written = 0;             // bytes unpacked, and written or being written
    quint32 crc = 0;
    std::future<int> writing; // the error number of the write under way, 0 when it succeeded
    auto finishWriting = [&] {
        const int error = writing.valid() ? writing.get() : 0;
        if (error != 0)
            throw Error(QStringLiteral("Der entpackte Inhalt kann nicht geschrieben werden: %1")
                            .arg(systemErrorTextZipComponent(error)));
    };
    auto giveUp = [&] {
        if (writing.valid())
            writing.wait();
        emptyAgain(target);
        return NotForTheFastPath{};
    };
    // Unpacks the `n` bytes at the window's start as a complete stream; the bytes it made, or nothing.
    auto unpack = [&](size_t n) -> std::optional<size_t> {
        size_t taken = 0;
        size_t made = 0;
        const Bytes& piece = pieces[next];
        const size_t room = size_t(std::min<quint64>(piece.size(), st.size - written));
        const libdeflate_result r =
            libdeflate_deflate_decompress_ex(d.get(), packed.data(), n, piece.data(), room, &taken, &made);
        if (r != LIBDEFLATE_SUCCESS || taken != n)
            return std::nullopt;
        return made;
    };
    while (start < end) {
        const size_t want = size_t(std::min<quint64>(kWindow, end - start));
        if (have < want && !readAt(in.get(), packed.data() + have, want - have, start + have))
            throw giveUp();
        have = want;
        size_t length = 0;
        std::optional<size_t> made;
        for (size_t from = 0; !made;) {
            const void* found =
                ::memmem(packed.data() + from, have - from, kEmptyStoredBlock, sizeof kEmptyStoredBlock);
            if (found == nullptr)
                break;
            length =
                size_t(static_cast<const unsigned char*>(found) - packed.data()) + sizeof kEmptyStoredBlock;
            from = length - sizeof kEmptyStoredBlock + 1;
            unsigned char kept[sizeof kEmptyFinalBlock];
            std::memcpy(kept, packed.data() + length, sizeof kept);
            std::memcpy(packed.data() + length, kEmptyFinalBlock, sizeof kEmptyFinalBlock);
            made = unpack(length + sizeof kEmptyFinalBlock);
            std::memcpy(packed.data() + length, kept, sizeof kept);
        }
        if (!made) {
            // The stream's last piece, when all of it is in the window.
            if (start + have != end || !(made = unpack(have)))
                throw giveUp();
            length = have;
        }
        if (*made > st.size - written)
            throw giveUp();
        finishWriting();
        const unsigned char* bytes = pieces[next].data();
        writing = std::async(std::launch::async, [fd = target.handle(), bytes, n = *made, at = written] {
            return writeAt(fd, bytes, n, at) ? 0 : errno;
        });
        crc = quint32(libdeflate_crc32(crc, bytes, *made));
        written += *made;
        next = 1 - next;
        std::memmove(packed.data(), packed.data() + length, have - length);
        have -= length;
        start += length;
    }
    finishWriting();
    if (written != st.size || crc != st.crc)
        throw giveUp();
    if (!target.seek(qint64(written)))
        throw Error(QStringLiteral("Der entpackte Inhalt kann nicht geschrieben werden: %1")
                        .arg(target.errorString()));
}

} // namespace

void ZipComponent::addFile(const QString& archive, const QString& file, int level) {
    const QFileInfo info(file);
    if (!info.isFile())
        throw Error(
            QStringLiteral("Die Datei %1 kann nicht gepackt werden: sie ist nicht vorhanden.").arg(file));
    try {
        try {
            addFileWhole(archive, file, std::clamp(level, 0, 9));
        } catch (const NotForTheFastPath&) {
            addFilePieces(archive, file, std::clamp(level, 0, 9));
        }
    } catch (const NotForTheFastPath&) {
        addFileStreaming(archive, file, level);
    }
}

void ZipComponent::extractFirstEntry(const QString& archive, QIODevice& target) {
    auto* file = qobject_cast<QFileDevice*>(&target);
    try {
        if (file == nullptr)
            throw NotForTheFastPath{};
        try {
            extractWhole(archive, *file);
        } catch (const NotForTheFastPath&) {
            extractPieces(archive, *file);
        }
    } catch (const NotForTheFastPath&) {
        extractFirstEntryStreaming(archive, target);
    }
}

bool ZipComponent::extractFirstEntryInPieces(const QString& archive, QFileDevice& target) {
    try {
        extractPieces(archive, target);
        return true;
    } catch (const NotForTheFastPath&) {
        return false;
    }
}

void ZipComponent::addFileStreaming(const QString& archive, const QString& file, int level) {
    const QFileInfo info(file);
    if (!info.isFile())
        throw Error(
            QStringLiteral("Die Datei %1 kann nicht gepackt werden: sie ist nicht vorhanden.").arg(file));
    if (static_cast<quint64>(info.size()) > kMaxContentSize)
        throw Error(
            QStringLiteral("Die Datei %1 ist mit %2 Bytes zu groß für ein ZIP-Archiv (höchstens 4 GiB).")
                .arg(file)
                .arg(info.size()));
    level = std::clamp(level, 0, 9);

    const QByteArray archivePath = QFile::encodeName(archive);
    const QByteArray filePath = QFile::encodeName(file);
    const QByteArray entryName = fileNamePart(file).toLatin1();

    int errorCode = 0;
    std::unique_ptr<zip_t, ArchiveCloser> za(
        zip_open(archivePath.constData(), ZIP_CREATE | ZIP_EXCL, &errorCode));
    if (!za) {
        zip_error_t error;
        zip_error_init_with_code(&error, errorCode);
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        throw Error(QStringLiteral("Das ZIP-Archiv %1 kann nicht angelegt werden: %2").arg(archive, text));
    }
    zip_source_t* source = zip_source_file(za.get(), filePath.constData(), 0, -1);
    if (source == nullptr)
        throw Error(QStringLiteral("Die Datei %1 kann nicht gepackt werden: %2")
                        .arg(file, archiveErrorText(za.get())));
    const zip_int64_t index = zip_file_add(za.get(), entryName.constData(), source, ZIP_FL_ENC_CP437);
    if (index < 0) {
        zip_source_free(source);
        throw Error(QStringLiteral("Die Datei %1 kann nicht gepackt werden: %2")
                        .arg(file, archiveErrorText(za.get())));
    }
    const zip_int32_t method = level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (zip_set_file_compression(za.get(), static_cast<zip_uint64_t>(index), method,
                                 static_cast<zip_uint32_t>(level)) != 0)
        throw Error(QStringLiteral("Die Datei %1 kann nicht gepackt werden: %2")
                        .arg(file, archiveErrorText(za.get())));
    if (zip_close(za.get()) != 0) {
        const QString text = archiveErrorText(za.get());
        QFile::remove(archive);
        throw Error(QStringLiteral("Das ZIP-Archiv %1 kann nicht geschrieben werden: %2").arg(archive, text));
    }
    za.release(); // closed

    // The readers of stored values know only the two header versions; anything else (ZIP64) would be
    // kept as plain bytes when read back.
    QFile check(archive);
    if (!check.open(QIODevice::ReadOnly) || !isZipArchiveHead(check.read(6))) {
        check.close();
        QFile::remove(archive);
        throw Error(QStringLiteral("Das ZIP-Archiv %1 hat nicht die erwartete Form.").arg(archive));
    }
}

void ZipComponent::extractFirstEntryStreaming(const QString& archive, QIODevice& target) {
    const QByteArray archivePath = QFile::encodeName(archive);
    int errorCode = 0;
    std::unique_ptr<zip_t, ArchiveCloser> za(zip_open(archivePath.constData(), ZIP_RDONLY, &errorCode));
    if (!za) {
        zip_error_t error;
        zip_error_init_with_code(&error, errorCode);
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        throw Error(QStringLiteral("Das ZIP-Archiv kann nicht gelesen werden: %1").arg(text));
    }
    if (zip_get_num_entries(za.get(), 0) < 1)
        throw Error(QStringLiteral("Das ZIP-Archiv enthält keinen Eintrag."));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za.get(), 0, 0, &st) != 0)
        throw Error(
            QStringLiteral("Das ZIP-Archiv kann nicht gelesen werden: %1").arg(archiveErrorText(za.get())));
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(za.get(), 0, 0));
    if (!entry)
        throw Error(QStringLiteral("Der Eintrag des ZIP-Archivs kann nicht entpackt werden: %1")
                        .arg(archiveErrorText(za.get())));

    constexpr zip_uint64_t kChunk = 1 << 20;
    std::vector<char> buffer(kChunk);
    zip_uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(entry.get(), buffer.data(), kChunk);
        if (n < 0)
            throw Error(QStringLiteral("Der Eintrag des ZIP-Archivs ist beschädigt: %1")
                            .arg(zipErrorText(zip_file_get_error(entry.get()))));
        if (n == 0)
            break;
        if (target.write(buffer.data(), n) != n)
            throw Error(QStringLiteral("Der entpackte Inhalt kann nicht geschrieben werden: %1")
                            .arg(target.errorString()));
        total += static_cast<zip_uint64_t>(n);
    }
    if ((st.valid & ZIP_STAT_SIZE) != 0 && total != st.size)
        throw Error(QStringLiteral("Der Eintrag des ZIP-Archivs ist unvollständig (%1 von %2 Bytes).")
                        .arg(total)
                        .arg(st.size));
}

} // namespace orv
