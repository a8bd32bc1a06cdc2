/*
 * Reads the first 1024 bytes of a database file with plain POSIX calls and decodes page size, ODS
 * version and creation time from fixed little-endian offsets. The descriptor is closed before the
 * result is judged, and the caller's header is filled only after the length and page type checks
 * pass.
 */
#include "fb/DatabaseHeader.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace orv::fb {

namespace {

constexpr int kHeaderPageType = 1;
constexpr int kIscDayZeroJulian = 2400001; // 17 November 1858, day 0 of the engine's dates
constexpr quint16 kOdsFirebirdFlag = 0x8000;

quint16 headerLe16(const QByteArray& b, int at) {
    return quint16(quint8(b[at])) | quint16(quint8(b[at + 1])) << 8;
}

quint32 headerLe32(const QByteArray& b, int at) {
    return quint32(headerLe16(b, at)) | quint32(headerLe16(b, at + 2)) << 16;
}

bool headerNotPermitted(int error) {
    return error == EACCES || error == EPERM;
}

} // namespace

HeaderRead readDatabaseHeader(const QString& fileName, DatabaseHeader* header, int* error) {
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return headerNotPermitted(*error) ? HeaderRead::NotPermitted : HeaderRead::Failed;
    }
    QByteArray page(1024, '\0');
    const ssize_t got = ::pread(fd, page.data(), 1024, 0);
    *error = got < 0 ? errno : 0;
    ::close(fd);
    if (got < 0)
        return headerNotPermitted(*error) ? HeaderRead::NotPermitted : HeaderRead::Failed;
    if (got < 1024 || quint8(page[0]) != kHeaderPageType)
        return HeaderRead::NotADatabase;
    header->pageSize = headerLe16(page, 16);
    // The top bit is a flag, not part of the version: 0x800C gives 12 and the minor version from
    // offset 64, 0x800B gives 11 and offset 62.
    header->odsMajor = headerLe16(page, 18) & ~kOdsFirebirdFlag;
    header->odsMinor = headerLe16(page, header->odsMajor >= 12 ? 64 : 62);
    header->creationDate = QDate::fromJulianDay(qint32(headerLe32(page, 44)) + kIscDayZeroJulian);
    // The engine counts ten-thousandths of a second, so 36000000 becomes 3600000 ms, 01:00.
    header->creationTime = QTime::fromMSecsSinceStartOfDay(int(headerLe32(page, 48) / 10));
    return HeaderRead::Read;
}

} // namespace orv::fb
