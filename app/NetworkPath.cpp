#include "app/NetworkPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace orv {

namespace {

// /proc/self/mounts writes blanks and other characters of a mount point as octal escapes ("\040").
QString unescapeMountField(const QString& field) {
    QString out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == QLatin1Char('\\') && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += QChar(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// The nearest existing folder (or file) at or above path, made absolute and with links resolved.
QString existingAncestor(const QString& path) {
    QString current = QDir::cleanPath(QDir(path).absolutePath());
    while (!current.isEmpty()) {
        const QFileInfo info(current);
        if (info.exists()) {
            const QString canonical = info.canonicalFilePath();
            return canonical.isEmpty() ? current : canonical;
        }
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    return QStringLiteral("/");
}

QString& mountTableOverride() {
    static QString table;
    return table;
}

bool isBelow(const QString& path, const QString& mountPoint) {
    if (mountPoint == QLatin1String("/"))
        return true;
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

} // namespace

bool isNetworkFileSystemType(const QString& type) {
    static const QStringList remote = {
        QStringLiteral("nfs"),         QStringLiteral("nfs4"),  QStringLiteral("cifs"),
        QStringLiteral("smb3"),        QStringLiteral("smbfs"), QStringLiteral("ncpfs"),
        QStringLiteral("9p"),          QStringLiteral("ceph"),  QStringLiteral("glusterfs"),
        QStringLiteral("fuse.sshfs"),  QStringLiteral("afs"),   QStringLiteral("davfs"),
        QStringLiteral("fuse.rclone"), QStringLiteral("sshfs")};
    return remote.contains(type);
}

bool isNetworkPath(const QString& path, const QString& mountTable) {
    const QString trimmed = path.trimmed();
    if (trimmed.startsWith(QLatin1String("\\\\")) || trimmed.startsWith(QLatin1String("//")))
        return true;
    if (trimmed.isEmpty())
        return false;
    const QString target = existingAncestor(trimmed);
    // The longest mount point that holds the path decides; later lines mount over earlier ones.
    QString bestPoint;
    QString bestType;
    for (const QString& line : mountTable.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 3)
            continue;
        const QString point = unescapeMountField(fields[1]);
        if (!isBelow(target, point))
            continue;
        if (point.size() >= bestPoint.size()) {
            bestPoint = point;
            bestType = fields[2];
        }
    }
    return isNetworkFileSystemType(bestType);
}

void setMountTableForTesting(const QString& mountTable) {
    mountTableOverride() = mountTable;
}

QString currentMountTable() {
    if (!mountTableOverride().isEmpty())
        return mountTableOverride();
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    QString table;
    if (mounts.open(QIODevice::ReadOnly))
        table = QString::fromUtf8(mounts.readAll());
    return table;
}

bool isNetworkPath(const QString& path) {
    return isNetworkPath(path, currentMountTable());
}

} // namespace orv
