#include "app/NetworkPath.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>

#include <climits>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

QString& mountTableOverride() {
    static QString table;
    return table;
}

bool isBelow(const QString& path, const QString& mountPoint) {
    if (mountPoint == QLatin1String("/"))
        return true;
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

struct Mount {
    QString point;
    QString type;
};

QList<Mount> mountsIn(const QString& mountTable) {
    QList<Mount> mounts;
    for (const QString& line : mountTable.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() >= 3)
            mounts.append({unescapeMountField(fields[1]), fields[2]});
    }
    return mounts;
}

// The longest mount point that holds the path by its name; later lines mount over earlier ones.
Mount mountHolding(const QList<Mount>& mounts, const QString& path) {
    Mount best;
    for (const Mount& mount : mounts) {
        if (isBelow(path, mount.point) && mount.point.size() >= best.point.size())
            best = mount;
    }
    return best;
}

QString typeHolding(const QList<Mount>& mounts, const QString& path) {
    return mountHolding(mounts, path).type;
}

const QString kAutomount = QStringLiteral("autofs");

// The path made absolute with its links resolved, one part after the other, as far as it exists; the rest
// is taken by its name. Nothing on a network file system is looked at: a share whose server does not
// answer holds every look at it, and the window asking would freeze. So a link on a share is not
// followed (the path counts as the share's), while a link elsewhere that leads onto a share is.
QString resolvedBesideTheShares(const QString& path, const QList<Mount>& mounts) {
    QStringList rest = QDir::cleanPath(QDir(path).absolutePath()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString done;
    int links = 0;
    while (!rest.isEmpty()) {
        const QString next = done + QLatin1Char('/') + rest.takeFirst();
        if (isNetworkFileSystemType(typeHolding(mounts, next))) {
            done = next;
            continue;
        }
        const QByteArray name = QFile::encodeName(next);
        struct stat st {};
        if (::lstat(name.constData(), &st) != 0) {
            done = next;
            break;
        }
        if (S_ISLNK(st.st_mode) && ++links <= 40) {
            char target[PATH_MAX];
            const ssize_t length = ::readlink(name.constData(), target, sizeof target - 1);
            if (length > 0) {
                const QString to = QFile::decodeName(QByteArray(target, int(length)));
                const QString joined =
                    QDir::cleanPath((to.startsWith(QLatin1Char('/')) ? to : done + QLatin1Char('/') + to) +
                                    QLatin1Char('/') + rest.join(QLatin1Char('/')));
                rest = joined.split(QLatin1Char('/'), Qt::SkipEmptyParts);
                done.clear();
                continue;
            }
        }
        done = next;
    }
    if (!rest.isEmpty())
        done += QLatin1Char('/') + rest.join(QLatin1Char('/'));
    return done.isEmpty() ? QStringLiteral("/") : done;
}

} // namespace

bool isNetworkFileSystemType(const QString& type) {
    // "autofs" is an automount point whose share is not mounted yet (the automounter's maps, systemd's
    // ".automount" units): the first look below it mounts the share and waits for its server. A local
    // file system automounted there is listed over it once mounted, and then decides by its own type.
    static const QStringList remote = {
        QStringLiteral("autofs"),    QStringLiteral("nfs"),         QStringLiteral("nfs4"),
        QStringLiteral("cifs"),      QStringLiteral("smb3"),        QStringLiteral("smbfs"),
        QStringLiteral("ncpfs"),     QStringLiteral("9p"),          QStringLiteral("ceph"),
        QStringLiteral("glusterfs"), QStringLiteral("fuse.sshfs"),  QStringLiteral("afs"),
        QStringLiteral("davfs"),     QStringLiteral("fuse.rclone"), QStringLiteral("sshfs")};
    return remote.contains(type);
}

namespace {

// The path as the mount table places it, and the mount holding it.
struct Placed {
    bool unc = false;
    Mount mount;
};

Placed placed(const QString& path, const QString& mountTable) {
    const QString trimmed = path.trimmed();
    if (trimmed.startsWith(QLatin1String("\\\\")) || trimmed.startsWith(QLatin1String("//")))
        return {true, {}};
    if (trimmed.isEmpty())
        return {};
    const QList<Mount> mounts = mountsIn(mountTable);
    return {false, mountHolding(mounts, resolvedBesideTheShares(trimmed, mounts))};
}

PathKind kindOf(const Placed& at) {
    if (at.unc)
        return PathKind::Network;
    if (at.mount.type == kAutomount)
        return PathKind::NotKnown;
    return isNetworkFileSystemType(at.mount.type) ? PathKind::Network : PathKind::Local;
}

std::mutex automountLookMutex;
AutomountLook automountLookForTesting;

QString systemMountTable() {
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    return mounts.open(QIODevice::ReadOnly) ? QString::fromUtf8(mounts.readAll()) : QString();
}

// Opening the point as a folder mounts what it serves (a stat of the point itself would not); the
// automounter answers once the mount is done or has failed.
QString lookAtAutomountPoint(const QString& mountPoint) {
    const int fd = ::open(QFile::encodeName(mountPoint).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    return systemMountTable();
}

} // namespace

PathKind pathKind(const QString& path, const QString& mountTable) {
    return kindOf(placed(path, mountTable));
}

bool isNetworkPath(const QString& path, const QString& mountTable) {
    return pathKind(path, mountTable) != PathKind::Local;
}

void setAutomountLookForTesting(AutomountLook look) {
    const std::lock_guard lock(automountLookMutex);
    automountLookForTesting = std::move(look);
}

bool isNetworkPathLookingAtAutomounts(const QString& path, const QString& mountTable,
                                      std::chrono::milliseconds bound) {
    const Placed at = placed(path, mountTable);
    if (kindOf(at) != PathKind::NotKnown)
        return kindOf(at) == PathKind::Network;
    AutomountLook look;
    {
        const std::lock_guard lock(automountLookMutex);
        look = automountLookForTesting ? automountLookForTesting : AutomountLook(lookAtAutomountPoint);
    }
    // The look runs in a thread of its own that owns all it touches: an automounter waiting for a server
    // that does not answer holds only that thread, which ends on its own once the mount fails.
    struct Answer {
        std::mutex mutex;
        std::condition_variable done;
        bool answered = false;
        QString table;
    };
    auto answer = std::make_shared<Answer>();
    std::thread([answer, look = std::move(look), point = at.mount.point] {
        QString table;
        try {
            table = look(point);
        } catch (...) {
        }
        const std::lock_guard lock(answer->mutex);
        answer->table = table;
        answer->answered = true;
        answer->done.notify_all();
    }).detach();
    std::unique_lock lock(answer->mutex);
    if (!answer->done.wait_for(lock, bound, [&] { return answer->answered; }))
        return true;
    return pathKind(path, answer->table) != PathKind::Local;
}

void setMountTableForTesting(const QString& mountTable) {
    mountTableOverride() = mountTable;
}

QString currentMountTable() {
    if (!mountTableOverride().isEmpty())
        return mountTableOverride();
    return systemMountTable();
}

bool isNetworkPath(const QString& path) {
    return isNetworkPath(path, currentMountTable());
}

} // namespace orv
