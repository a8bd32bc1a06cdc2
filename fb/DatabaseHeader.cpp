#include "fb/DatabaseHeader.h"

#include <QByteArray>
#include <QFile>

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

} // namespace

QString readDatabaseHeader(const QString& fileName, DatabaseHeader* header) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QByteArray page = file.read(1024);
    if (page.size() < 1024 || quint8(page[0]) != kHeaderPageType)
        return QStringLiteral("die Datei ist keine Firebird-Datenbankdatei");
    header->pageSize = headerLe16(page, 16);
    header->odsMajor = headerLe16(page, 18) & ~kOdsFirebirdFlag;
    header->odsMinor = headerLe16(page, header->odsMajor >= 12 ? 64 : 62);
    header->creationDate = QDate::fromJulianDay(qint32(headerLe32(page, 44)) + kIscDayZeroJulian);
    header->creationTime = QTime::fromMSecsSinceStartOfDay(int(headerLe32(page, 48) / 10));
    return {};
}

} // namespace orv::fb
