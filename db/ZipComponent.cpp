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

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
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

QString systemErrorText(int error) {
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
// cannot fail for want of space: a full disk is reported here instead.
void reserve(int fd, size_t size) {
    if (size == 0)
        return;
    const int rc = ::posix_fallocate(fd, 0, off_t(size));
    if (rc == EOPNOTSUPP || rc == ENOSYS)
        throw NotForTheFastPath{};
    if (rc != 0)
        throw Error(systemErrorText(rc));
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

// The fast packer; throws NotForTheFastPath before it has created the archive when it cannot do the work.
void addFileWhole(const QString& archive, const QString& file, int level) {
    const QByteArray filePath = QFile::encodeName(file);
    const QByteArray entryName = fileNamePart(file).toLatin1();
    const Descriptor in(::open(filePath.constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        throw Error(
            QStringLiteral("Die Datei %1 kann nicht gepackt werden: %2").arg(file, systemErrorText(errno)));
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw NotForTheFastPath{};
    if (quint64(st.st_size) > ZipComponent::kMaxContentSize)
        throw Error(
            QStringLiteral("Die Datei %1 ist mit %2 Bytes zu groß für ein ZIP-Archiv (höchstens 4 GiB).")
                .arg(file)
                .arg(qint64(st.st_size)));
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
                        .arg(archive, systemErrorText(errno)));
    size_t total = 0;
    try {
        reserve(out.get(), reserved);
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
        const quint32 crc = size > 0 ? libdeflate_crc32(0, data, size) : 0;
        const auto [dosTime, dosDate] = dosTimeDate(st.st_mtime);
        const quint32 version = level == 0 ? 10 : 20;
        const quint32 method = level == 0 ? 0 : 8;
        // The deflate option bits as libzip sets them: fast below level 3, maximum above level 7.
        const quint32 flags = level == 0 ? 0 : level < 3 ? 4 : level > 7 ? 2 : 0;

        put32(p, 0x04034b50);
        put16(p + 4, version);
        put16(p + 6, flags);
        put16(p + 8, method);
        put16(p + 10, dosTime);
        put16(p + 12, dosDate);
        put32(p + 14, crc);
        put32(p + 18, quint32(packed));
        put32(p + 22, quint32(size));
        put16(p + 26, nameLength);
        put16(p + 28, 0);
        std::memcpy(p + kLocalHeaderSize, entryName.constData(), nameLength);

        const size_t central = headerEnd + packed;
        unsigned char* c = p + central;
        put32(c, 0x02014b50);
        put16(c + 4, kMadeByUnix);
        put16(c + 6, version);
        put16(c + 8, flags);
        put16(c + 10, method);
        put16(c + 12, dosTime);
        put16(c + 14, dosDate);
        put32(c + 16, crc);
        put32(c + 20, quint32(packed));
        put32(c + 24, quint32(size));
        put16(c + 28, nameLength);
        put16(c + 30, 0);
        put16(c + 32, 0);
        put16(c + 34, 0);
        put16(c + 36, 0);
        put32(c + 38, (quint32(st.st_mode) & 0xFFFFu) << 16);
        put32(c + 42, 0);
        std::memcpy(c + kCentralHeaderSize, entryName.constData(), nameLength);

        unsigned char* e = c + kCentralHeaderSize + nameLength;
        put32(e, 0x06054b50);
        put16(e + 4, 0);
        put16(e + 6, 0);
        put16(e + 8, 1);
        put16(e + 10, 1);
        put32(e + 12, kCentralHeaderSize + nameLength);
        put32(e + 16, quint32(central));
        put16(e + 20, 0);
        total = size_t(e + kEndRecordSize - p);
    } catch (...) {
        ::unlink(archivePath.constData());
        throw;
    }
    if (::ftruncate(out.get(), off_t(total)) != 0) {
        const int error = errno;
        ::unlink(archivePath.constData());
        throw Error(QStringLiteral("Das ZIP-Archiv %1 kann nicht geschrieben werden: %2")
                        .arg(archive, systemErrorText(error)));
    }
}

// The fast unpacker into an empty file; throws NotForTheFastPath before it has written anything when the
// archive is not one it takes (the streaming path then reads it, and reports what is wrong with it).
void extractWhole(const QString& archive, QFileDevice& target) {
    if (target.handle() < 0 || target.pos() != 0 || target.size() != 0)
        throw NotForTheFastPath{};
    const QByteArray archivePath = QFile::encodeName(archive);
    zip_stat_t st;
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
    }
    constexpr zip_uint64_t kNeeded =
        ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
    if ((st.valid & kNeeded) != kNeeded || st.size == 0 || st.size > ZipComponent::kMaxWholeSize ||
        (st.comp_method != ZIP_CM_DEFLATE && st.comp_method != ZIP_CM_STORE) ||
        ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE))
        throw NotForTheFastPath{};

    // The entry's data behind the first local header, which must be the first entry's.
    const Descriptor in(::open(archivePath.constData(), O_RDONLY | O_CLOEXEC));
    struct stat fs {};
    if (in.get() < 0 || ::fstat(in.get(), &fs) != 0 || fs.st_size < off_t(kLocalHeaderSize))
        throw NotForTheFastPath{};
    const Mapping zip(in.get(), size_t(fs.st_size), false);
    const unsigned char* p = zip.data();
    const size_t nameLength = get16(p + 26);
    const size_t dataStart = kLocalHeaderSize + nameLength + get16(p + 28);
    if (get32(p) != 0x04034b50 || (get16(p + 6) & 1u) != 0 || get16(p + 8) != st.comp_method ||
        kLocalHeaderSize + nameLength > size_t(fs.st_size) || size_t(entryName.size()) != nameLength ||
        std::memcmp(p + kLocalHeaderSize, entryName.constData(), nameLength) != 0 ||
        st.comp_size > quint64(fs.st_size) || dataStart > size_t(fs.st_size) - st.comp_size)
        throw NotForTheFastPath{};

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
                            .arg(systemErrorText(errno)));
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

} // namespace

void ZipComponent::addFile(const QString& archive, const QString& file, int level) {
    const QFileInfo info(file);
    if (!info.isFile())
        throw Error(
            QStringLiteral("Die Datei %1 kann nicht gepackt werden: sie ist nicht vorhanden.").arg(file));
    try {
        addFileWhole(archive, file, std::clamp(level, 0, 9));
    } catch (const NotForTheFastPath&) {
        addFileStreaming(archive, file, level);
    }
}

void ZipComponent::extractFirstEntry(const QString& archive, QIODevice& target) {
    auto* file = qobject_cast<QFileDevice*>(&target);
    try {
        if (file == nullptr)
            throw NotForTheFastPath{};
        extractWhole(archive, *file);
    } catch (const NotForTheFastPath&) {
        extractFirstEntryStreaming(archive, target);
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
