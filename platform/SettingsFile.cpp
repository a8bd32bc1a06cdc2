#include "platform/SettingsFile.h"

#include "platform/FolderSync.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace orv::settings {

namespace {
std::atomic<Registry::WriteInterruptHook> g_interruptHook{nullptr};
} // namespace

void setWriteInterruptHook(Registry::WriteInterruptHook hook) {
    g_interruptHook = hook;
}

Fd::~Fd() {
    if (fd_ >= 0)
        ::close(fd_);
}

QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// The cause of a failed file operation as the user is told it: the usual ones in German, others in the
// system's words.
QString causeText(int err) {
    switch (err) {
    case EACCES:
    case EPERM:
        return QStringLiteral("keine Berechtigung");
    case EROFS:
        return QStringLiteral("das Dateisystem ist schreibgeschützt");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("kein Speicherplatz frei");
    case EIO:
        return QStringLiteral("Ein-/Ausgabefehler");
    default:
        return errnoText(err);
    }
}

bool isSymLink(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

ReadResult readFile(const QString& path, QByteArray* out, int* err) {
    Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        *err = errno;
        if (*err == ENOENT)
            return ReadResult::Missing;
        return *err == ENOTDIR || *err == ENXIO ? ReadResult::NotAFile : ReadResult::Failed;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        *err = errno;
        return ReadResult::Failed;
    }
    if (!S_ISREG(st.st_mode))
        return ReadResult::NotAFile;
    QByteArray data;
    char buffer[16384];
    // One byte more than a settings file may hold is enough to see that it is damaged.
    while (data.size() <= Registry::kMaxFileSize) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            return ReadResult::Failed;
        }
        if (n == 0)
            break;
        data.append(buffer, n);
    }
    *out = data;
    return ReadResult::Read;
}

// Whether the settings folder is in the way: something other than a folder under its name.
bool folderIsNoFolder(const QString& folder) {
    struct stat st {};
    return ::stat(QFile::encodeName(folder).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The file a settings path stands for: the one a link points to, or the path itself.
QString fileBehind(const QString& path) {
    if (!isSymLink(path))
        return path;
    const QString target = QFileInfo(path).canonicalFilePath();
    return target.isEmpty() ? path : target;
}

namespace {

QString lockPathOf(const QString& file) {
    const QFileInfo info(file);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".lock");
}

void lockExclusively(int fd, const QString& what) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            throw StoreFailure(QStringLiteral("Cannot lock"), what, errno);
    }
}

} // namespace

// A settings file is one file whatever name it is reached by. Names that are links to it lead to the
// file behind them, so they share the lock file beside it; names that are hard links of it share its
// inode, which is locked as well (flock on the settings file itself). The inode lock is taken after the
// lock file, by every writer in the same order; a file replaced while this one waited for its lock is
// looked at again, so the lock held is always that of the file standing under the name.
FileLock::FileLock(const QString& settingsPath) {
    const QString file = fileBehind(settingsPath);
    const QString lockPath = lockPathOf(file);
    const QByteArray name = QFile::encodeName(lockPath);
    Fd lockFile(::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (lockFile.get() < 0 &&
        errno == EACCES) { // another user's lock file in a shared folder: flock needs no write access
        lockFile = Fd(::open(name.constData(), O_RDONLY | O_CLOEXEC));
        if (lockFile.get() < 0 && errno == ENOENT)
            errno = EACCES; // none there, and none may be made: the folder is what refuses
    }
    if (lockFile.get() < 0)
        throw StoreFailure(QStringLiteral("Cannot open the lock file"), lockPath, errno);
    lockExclusively(lockFile.get(), lockPath);
    const QByteArray fileName = QFile::encodeName(file);
    for (int attempt = 0; attempt < 100; ++attempt) {
        Fd inode(::open(fileName.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat held {};
        if (inode.get() < 0 || ::fstat(inode.get(), &held) != 0 || !S_ISREG(held.st_mode))
            break; // nothing there yet, or nothing this store reads: the lock file alone serialises
        lockExclusively(inode.get(), file);
        struct stat now {};
        if (::stat(fileName.constData(), &now) == 0 && now.st_dev == held.st_dev &&
            now.st_ino == held.st_ino) {
            inode_ = inode.release();
            break;
        }
    }
    fd_ = lockFile.release();
}

FileLock::~FileLock() {
    if (inode_ >= 0)
        ::close(inode_);
    ::close(fd_); // closing drops the lock
}

QString asideName(const QString& path, const QString& tag) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = path + QLatin1Char('.') + tag + QLatin1Char('-') + stamp;
    QString target = base;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = base + QStringLiteral("-%1").arg(n);
    return target;
}

QString setAside(const QString& path, int* err) {
    const QString target = asideName(path, QStringLiteral("damaged"));
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
        *err = errno;
        return {};
    }
    syncFolderOf(path);
    return target;
}

// A settings file with more than one name (a hard link an administrator made) is written in place, so
// every name keeps seeing the same file. The file as it stood is copied beside it first, byte for byte, and
// removed once the new content is on the disk; a copy still there tells of a write cut short (the program
// killed, the power gone), and the next access puts it back, so the file holds either the old content or
// the new one, never part of each. The file itself carries the copy's place (an extended attribute of the
// inode), so an access through any of its names, in whatever folder, finds the copy; where the file
// system keeps no such attribute, the copy beside the name written through is all there is.
namespace {

const char* const kBeforeWriteAttribute = "user.orvelle.before-write";

QString beforeWriteCopyOf(const QString& file) {
    return file + QStringLiteral(".before-write");
}

// The copy a write cut short left, as the file itself names it; empty when it names none.
QString markedCopyOf(const QString& file) {
    char buffer[4096];
    const ssize_t n =
        ::getxattr(QFile::encodeName(file).constData(), kBeforeWriteAttribute, buffer, sizeof buffer);
    return n > 0 ? QFile::decodeName(QByteArray(buffer, int(n))) : QString();
}

bool hasSeveralNames(const QString& file) {
    struct stat st {};
    return ::stat(QFile::encodeName(file).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1;
}

void writeAll(int fd, const char* data, qsizetype size, const QString& path) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw StoreFailure(QStringLiteral("Cannot write"), path, errno);
        }
        data += n;
        size -= n;
    }
}

// Overwrites the file's bytes where it stands; the caller holds the file's lock.
void overwriteInPlace(const QString& file, const QByteArray& content, bool interruptible) {
    Fd fd(::open(QFile::encodeName(file).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        throw StoreFailure(QStringLiteral("Cannot write"), file, errno);
    const qsizetype half = content.size() / 2;
    writeAll(fd.get(), content.constData(), half, file);
    if (auto hook = interruptible ? g_interruptHook.load() : nullptr)
        hook();
    writeAll(fd.get(), content.constData() + half, content.size() - half, file);
    if (::ftruncate(fd.get(), content.size()) != 0 || ::fsync(fd.get()) != 0)
        throw StoreFailure(QStringLiteral("Cannot write"), file, errno);
}

// Writes content as a new file of the given mode, flushed to disk; a file that could not be written whole
// is removed again. The one routine for every byte-exact copy the store keeps.
void writeNewFile(const QString& path, const QByteArray& content, mode_t mode) {
    const QByteArray name = QFile::encodeName(path);
    Fd fd(::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.get() < 0)
        throw StoreFailure(QStringLiteral("Cannot create"), path, errno);
    try {
        ::fchmod(fd.get(), mode); // the umask does not narrow a copy of a file others may read
        writeAll(fd.get(), content.constData(), content.size(), path);
        if (::fsync(fd.get()) != 0)
            throw StoreFailure(QStringLiteral("Cannot write"), path, errno);
    } catch (const StoreFailure&) {
        ::unlink(name.constData());
        throw;
    }
}

mode_t modeOf(const QString& file) {
    struct stat st {};
    return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_mode & 07777 : 0600;
}

// A name for a new file beside `file` that no other writer uses: "<file>.tmp-<pid>-<n>".
QString temporaryNameBeside(const QString& file) {
    static std::atomic<unsigned> counter{0};
    return file + QStringLiteral(".tmp-%1-%2").arg(::getpid()).arg(counter.fetch_add(1));
}

// Temporary files of this settings file left by a writer that died; the caller holds the file's lock, so
// no living writer has one.
void removeLeftTemporaries(const QString& file) {
    const QFileInfo info(file);
    const QDir folder = info.dir();
    const QStringList left = folder.entryList(
        {info.fileName() + QStringLiteral(".tmp-*"), info.fileName() + QStringLiteral(".tmp")},
        QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : left)
        ::unlink(QFile::encodeName(folder.filePath(name)).constData());
}

void writeInPlace(const QString& file, const QByteArray& content) {
    QByteArray before;
    int err = 0;
    if (readFile(file, &before, &err) != ReadResult::Read)
        throw StoreFailure(QStringLiteral("Cannot read"), file, err != 0 ? err : EIO);
    const QString copy = beforeWriteCopyOf(file);
    const QString partial = copy + QStringLiteral(".tmp");
    ::unlink(QFile::encodeName(partial).constData());
    writeNewFile(partial, before, modeOf(file));
    // Complete before it counts: only a whole copy is ever put back.
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(copy).constData()) != 0) {
        const int e = errno;
        ::unlink(QFile::encodeName(partial).constData());
        throw StoreFailure(QStringLiteral("Cannot create"), copy, e);
    }
    syncFolderOf(copy);
    // The file names its copy before a byte of it changes: the other names lead to it too.
    const QByteArray place = QFile::encodeName(QFileInfo(copy).absoluteFilePath());
    const bool marked = ::setxattr(QFile::encodeName(file).constData(), kBeforeWriteAttribute,
                                   place.constData(), size_t(place.size()), 0) == 0;
    if (marked) {
        Fd fd(::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (fd.get() >= 0)
            ::fsync(fd.get());
    }
    try {
        overwriteInPlace(file, content, true);
    } catch (const StoreFailure&) {
        try {
            restoreCutShortWrite(file);
        } catch (const StoreFailure&) {
        }
        throw;
    }
    if (marked)
        ::removexattr(QFile::encodeName(file).constData(), kBeforeWriteAttribute);
    ::unlink(QFile::encodeName(copy).constData());
    syncFolderOf(copy);
}

} // namespace

void restoreCutShortWrite(const QString& path) {
    const QString file = fileBehind(path);
    const QString marked = markedCopyOf(file);
    for (const QString& copy : {marked, beforeWriteCopyOf(file)}) {
        QByteArray before;
        int err = 0;
        if (copy.isEmpty() || readFile(copy, &before, &err) != ReadResult::Read)
            continue;
        overwriteInPlace(file, before, false);
        if (!marked.isEmpty())
            ::removexattr(QFile::encodeName(file).constData(), kBeforeWriteAttribute);
        ::unlink(QFile::encodeName(copy).constData());
        syncFolderOf(copy);
        return;
    }
    if (!marked.isEmpty()) // the copy went after the write was whole
        ::removexattr(QFile::encodeName(file).constData(), kBeforeWriteAttribute);
}

QString copyBeside(const QString& path, const QString& tag) {
    QByteArray content;
    int err = 0;
    if (readFile(path, &content, &err) != ReadResult::Read)
        throw StoreFailure(QStringLiteral("Cannot read"), path, err != 0 ? err : EIO);
    const QString copy = asideName(path, tag);
    writeNewFile(copy, content, modeOf(path));
    return copy;
}

bool needsLockedRead(const QString& path) {
    const QString file = fileBehind(path);
    return hasSeveralNames(file) || QFileInfo::exists(beforeWriteCopyOf(file)) ||
           !markedCopyOf(file).isEmpty();
}

// Replaces the file by content: a temporary file beside it, flushed to disk, renamed over it, folder synced.
// A link is followed: the file it points to is replaced, and the link stays as it was made. A file with
// several names is written in place instead.
void replaceFile(const QString& settingsFolder, const QString& settingsPath, const QByteArray& content) {
    QString folder = settingsFolder;
    QString path = settingsPath;
    if (isSymLink(settingsPath)) {
        path = QFileInfo(settingsPath).canonicalFilePath();
        if (path.isEmpty())
            throw StoreFailure(QStringLiteral("Cannot replace"), settingsPath, ENOENT);
        folder = QFileInfo(path).path();
    }
    removeLeftTemporaries(path);
    if (hasSeveralNames(path)) {
        if (::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) != 0)
            throw StoreFailure(QStringLiteral("Cannot write"), path, errno);
        writeInPlace(path, content);
        return;
    }
    const QString tempPath = temporaryNameBeside(path);
    const QByteArray tempName = QFile::encodeName(tempPath);
    mode_t mode = 0600; // settings hold passwords: a new file is its user's alone
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        mode = st.st_mode & 07777;
        // A file its user may not write (made read-only by the administrator) is not replaced through
        // a folder that happens to be writable.
        if (::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) != 0)
            throw StoreFailure(QStringLiteral("Cannot write"), path, errno);
    }
    Fd fd(::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.get() < 0)
        throw StoreFailure(QStringLiteral("Cannot create"), tempPath, errno);
    if (st.st_mode != 0)
        ::fchmod(fd.get(), mode);
    try {
        const qsizetype half = content.size() / 2;
        writeAll(fd.get(), content.constData(), half, tempPath);
        if (auto hook = g_interruptHook.load())
            hook();
        writeAll(fd.get(), content.constData() + half, content.size() - half, tempPath);
    } catch (const StoreFailure&) {
        ::unlink(tempName.constData()); // a full disk must not leave a half file behind
        throw;
    }
    if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
        const int err = errno;
        ::unlink(tempName.constData());
        throw StoreFailure(QStringLiteral("Cannot write"), tempPath, err);
    }
    if (::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0) {
        const int err = errno;
        ::unlink(tempName.constData());
        throw StoreFailure(QStringLiteral("Cannot replace"), path, err);
    }
    syncFolder(folder);
}

} // namespace orv::settings
