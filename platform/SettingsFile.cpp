#include "platform/SettingsFile.h"

#include "platform/DebugOutput.h"
#include "platform/FolderSync.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
// every name keeps seeing the same file. The file as it stood is kept first, byte for byte, and dropped
// once the new content is on the disk; a copy still there tells of a write cut short (the program killed,
// the power gone), and the next access through any name puts it back, so the file holds either the old
// content or the new one, never part of each.
//
// The copy is kept in the file itself, behind the end of the new content: hard links may lie in folders
// that know nothing of each other, and only what is in the file is found through every name, also from
// other computers that reach the file over a share. No name beside the file, in /var/tmp or in an
// attribute says where a copy lies: those are names another login may set or plant, and a store that
// followed them would copy whatever file they named into the settings and remove it, or fall back to a
// copy that is not found through another name. What the file holds may only be changed by whoever may
// write the file anyway, and putting it back writes nothing into the file but its own bytes.
//
// While a write is under way the file holds:
//   the old content (n bytes), kJournalStart, NUL bytes up to where the new content ends, the old content
//   again, and a trailer "<kJournalEnd><n, 16 digits> <SHA-256 of the old content>\n".
// The new content is written over the start (and the journal's start) only once all of that is on the
// disk, and never reaches the copy; then the file is cut to the new length. A file that ends with a whole trailer whose copy matches
// its checksum is put back from the copy; one whose journal was still being made (the old content, then
// part of the journal beginning with kJournalStart) is cut back to the old content. NUL bytes alone after
// the content are no journal but the damage of a crash, which the reader sets aside and tells.
namespace {

const QByteArray kJournalStart = QByteArray("\0orvelle before-write\n", 22);
const QByteArray kJournalEnd = QByteArray("\0orvelle before-write end ", 26);
constexpr qsizetype kJournalTrailerSize = 26 + 16 + 1 + 64 + 1;

QByteArray journalTrailer(const QByteArray& before) {
    return kJournalEnd + QByteArray::number(before.size()).rightJustified(16, '0') + ' ' +
           QCryptographicHash::hash(before, QCryptographicHash::Sha256).toHex() + '\n';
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

void writeAllAt(int fd, qint64 offset, const char* data, qsizetype size, const QString& path) {
    if (::lseek(fd, offset, SEEK_SET) < 0)
        throw StoreFailure(QStringLiteral("Cannot write"), path, errno);
    writeAll(fd, data, size, path);
}

void cutAndFlush(int fd, qint64 size, const QString& path) {
    if (::ftruncate(fd, size) != 0 || ::fsync(fd) != 0)
        throw StoreFailure(QStringLiteral("Cannot write"), path, errno);
}

// The settings file itself, for reading and writing in place: never through a link planted under its
// name, and only a regular file.
Fd openInPlace(const QString& file) {
    Fd fd(::open(QFile::encodeName(file).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0)
        throw StoreFailure(QStringLiteral("Cannot write"), file, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw StoreFailure(QStringLiteral("Cannot write"), file, errno);
    if (!S_ISREG(st.st_mode))
        throw StoreFailure(QStringLiteral("Cannot write"), file, EINVAL);
    return fd;
}

// The whole file as it stands, copy and all; false when it cannot be read or is larger than a settings
// file with its copy can be.
bool readWhole(int fd, QByteArray* out) {
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return false;
    QByteArray data;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        data.append(buffer, n);
        if (data.size() > 2 * Registry::kMaxFileSize + kJournalStart.size() + kJournalTrailerSize)
            return false;
    }
    *out = data;
    return true;
}

// The old content a whole journal at the end of `data` holds; false when there is none.
bool journalCopy(const QByteArray& data, QByteArray* before) {
    if (data.size() < kJournalStart.size() + kJournalTrailerSize)
        return false;
    const QByteArray trailer = data.right(kJournalTrailerSize);
    if (!trailer.startsWith(kJournalEnd) || !trailer.endsWith('\n'))
        return false;
    bool ok = false;
    const qint64 size = trailer.mid(kJournalEnd.size(), 16).toLongLong(&ok);
    if (!ok || size < 0 || trailer.at(kJournalEnd.size() + 16) != ' ')
        return false;
    // The journal's start after the old content may lie under the new content by now: the trailer and the
    // copy's checksum say alone that the copy is whole.
    const qint64 copyStart = data.size() - kJournalTrailerSize - size;
    if (copyStart < size + kJournalStart.size())
        return false;
    const QByteArray copy = data.mid(copyStart, size);
    if (journalTrailer(copy) != trailer)
        return false;
    *before = copy;
    return true;
}

// Where the old content ends in a file whose journal was still being made: the first NUL, when the
// journal's start (or more than its first byte of it) follows there; -1 when the file shows no such journal.
qsizetype unfinishedJournalAt(const QByteArray& data) {
    const qsizetype first = data.indexOf('\0');
    if (first < 0)
        return -1;
    const QByteArray after = data.mid(first);
    return after.startsWith(kJournalStart) || (after.size() > 1 && kJournalStart.startsWith(after)) ? first
                                                                                                       : -1;
}

// Puts back what a write cut short left in the open file; the caller holds the file's lock.
void restoreFromJournal(int fd, const QString& file) {
    QByteArray data;
    if (!readWhole(fd, &data))
        return;
    QByteArray before;
    if (journalCopy(data, &before)) {
        writeAllAt(fd, 0, before.constData(), before.size(), file);
        cutAndFlush(fd, before.size(), file);
        debugOutput(QStringLiteral("The settings file %1 was put back as it stood before a write that was cut "
                                   "short")
                        .arg(file));
        return;
    }
    if (const qsizetype end = unfinishedJournalAt(data); end >= 0) {
        cutAndFlush(fd, end, file);
        debugOutput(QStringLiteral("The settings file %1 was cut back to its content before a write that was "
                                   "cut short")
                        .arg(file));
    }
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
    Fd fd = openInPlace(file);
    restoreFromJournal(fd.get(), file); // an earlier write cut short, put back before this one begins
    QByteArray before;
    if (!readWhole(fd.get(), &before) || before.size() > Registry::kMaxFileSize)
        throw StoreFailure(QStringLiteral("Cannot read"), file, EIO);
    // The copy begins where neither the old content with the journal's start nor the new content reaches.
    const qint64 copyAt = std::max<qint64>(before.size() + kJournalStart.size(), content.size());
    const QByteArray journal = kJournalStart +
                               QByteArray(int(copyAt - before.size() - kJournalStart.size()), '\0') + before +
                               journalTrailer(before);
    try {
        writeAllAt(fd.get(), before.size(), journal.constData(), journal.size(), file);
        if (::fsync(fd.get()) != 0)
            throw StoreFailure(QStringLiteral("Cannot write"), file, errno);
    } catch (const StoreFailure&) {
        // A full disk: the old content is whole before the journal, which goes again.
        ::ftruncate(fd.get(), before.size());
        ::fsync(fd.get());
        throw;
    }
    try {
        const qsizetype half = content.size() / 2;
        writeAllAt(fd.get(), 0, content.constData(), half, file);
        if (auto hook = g_interruptHook.load())
            hook();
        writeAll(fd.get(), content.constData() + half, content.size() - half, file);
        if (::fsync(fd.get()) != 0)
            throw StoreFailure(QStringLiteral("Cannot write"), file, errno);
        cutAndFlush(fd.get(), content.size(), file);
    } catch (const StoreFailure&) {
        try {
            restoreFromJournal(fd.get(), file);
        } catch (const StoreFailure&) {
        }
        throw;
    }
}

// Whether the file ends with the trailer of a write in place that was cut short.
bool endsWithJournal(const QString& file) {
    Fd fd(::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kJournalTrailerSize)
        return false;
    QByteArray tail(kJournalEnd.size(), '\0');
    return ::pread(fd.get(), tail.data(), size_t(tail.size()), st.st_size - kJournalTrailerSize) ==
               ssize_t(tail.size()) &&
           tail == kJournalEnd;
}

} // namespace

// Puts back a write in place that was cut short, from the copy the file itself holds.
void restoreCutShortWrite(const QString& path) {
    const QString file = fileBehind(path);
    Fd fd(::open(QFile::encodeName(file).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return; // nothing there, or nothing this store writes in place (one it may not write it never wrote)
    restoreFromJournal(fd.get(), file);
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
    return hasSeveralNames(file) || endsWithJournal(file);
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
