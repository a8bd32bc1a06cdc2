#include "platform/SettingsFile.h"

#include "platform/DebugOutput.h"
#include "platform/FolderSync.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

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
// every name keeps seeing the same file. The file as it stood is copied first, byte for byte, and the copy
// removed once the new content is on the disk; a copy still there tells of a write cut short (the program
// killed, the power gone), and the next access through any name puts it back, so the file holds either the
// old content or the new one, never part of each.
//
// Hard links may lie in folders that know nothing of each other, so the copy has to be found where every
// name leads. Where the file system keeps extended attributes, the file itself names its copy, kept beside
// the name written through: found through every name, also from other computers that reach the file over
// a share. Where it keeps none, what all names share is the file's device and inode: the copy is kept
// under a name made of those in /var/tmp, which every process of this computer reaches whatever name it
// came by, which outlives a restart (unlike /tmp) and whose sticky bit keeps others from removing or
// renaming it. Since others may make files there too, such a copy counts only when its first line says
// which file it was made of (device, inode and birth time, so that a later file on a reused inode is not
// taken for it) and how long it is, when it was made by someone who may write the file, and when nobody
// who may not write the file may change it. Only where no copy can be kept there either is it kept beside
// the name without a mark, found through that name alone.
namespace {

std::atomic<bool> g_attributesFail{false};

const char* const kBeforeWriteAttribute = "user.orvelle.before-write";
const QString kIdentityCopyFolder = QStringLiteral("/var/tmp");

bool setMark(const QString& file, const QByteArray& place) {
    if (g_attributesFail) {
        errno = ENOTSUP;
        return false;
    }
    return ::setxattr(QFile::encodeName(file).constData(), kBeforeWriteAttribute, place.constData(),
                      size_t(place.size()), 0) == 0;
}

void removeMark(const QString& file) {
    if (!g_attributesFail)
        ::removexattr(QFile::encodeName(file).constData(), kBeforeWriteAttribute);
}

QString beforeWriteCopyOf(const QString& file) {
    return file + QStringLiteral(".before-write");
}

// The copy a write cut short left, as the file itself names it; empty when it names none.
QString markedCopyOf(const QString& file) {
    if (g_attributesFail)
        return {};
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

// The file a copy in /var/tmp belongs to: its device and inode, and its birth time where the file system
// keeps one (zero where it does not).
struct FileIdentity {
    struct stat st {};
    qint64 bornSeconds = 0;
    quint32 bornNanoseconds = 0;
};

bool identityOf(const QString& file, FileIdentity* id) {
    const QByteArray name = QFile::encodeName(file);
    if (::stat(name.constData(), &id->st) != 0 || !S_ISREG(id->st.st_mode))
        return false;
    struct statx sx {};
    if (::statx(AT_FDCWD, name.constData(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0) {
        id->bornSeconds = sx.stx_btime.tv_sec;
        id->bornNanoseconds = sx.stx_btime.tv_nsec;
    }
    return true;
}

QByteArray identityCopyPath(const FileIdentity& id) {
    return QFile::encodeName(kIdentityCopyFolder) + "/orvelle-before-write-" +
           QByteArray::number(quint64(id.st.st_dev)) + '-' + QByteArray::number(quint64(id.st.st_ino));
}

QByteArray identityHeader(const FileIdentity& id, qsizetype size) {
    return "orvelle before-write " + QByteArray::number(quint64(id.st.st_dev)) + ' ' +
           QByteArray::number(quint64(id.st.st_ino)) + ' ' + QByteArray::number(id.bornSeconds) + '.' +
           QByteArray::number(id.bornNanoseconds) + ' ' + QByteArray::number(size) + '\n';
}

bool inGroups(const std::vector<gid_t>& groups, gid_t group) {
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// Whether the user may write the file by its mode: as its owner, as a member of its group, or as anyone.
bool userMayWrite(uid_t uid, const struct stat& file) {
    if (uid == 0 || (uid == file.st_uid && (file.st_mode & S_IWUSR) != 0) || (file.st_mode & S_IWOTH) != 0)
        return true;
    if ((file.st_mode & S_IWGRP) == 0)
        return false;
    if (uid == ::geteuid()) {
        const int n = ::getgroups(0, nullptr);
        std::vector<gid_t> groups(size_t(std::max(n, 0)));
        return ::getegid() == file.st_gid ||
               (n > 0 && ::getgroups(n, groups.data()) == n && inGroups(groups, file.st_gid));
    }
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) != 0 || found == nullptr)
        return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
        groups.resize(size_t(count));
        if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0)
            return false;
    }
    groups.resize(size_t(count));
    return inGroups(groups, file.st_gid);
}

// Keeps the file's content as it stands under the file's identity in /var/tmp; false, with a debug line,
// when no copy can be kept there (the folder missing or not writable, another's file in the way).
bool keepIdentityCopy(const FileIdentity& id, const QByteArray& content) {
    const QByteArray path = identityCopyPath(id);
    const QString shown = QFile::decodeName(path);
    const mode_t mode = id.st.st_mode & 0666;
    // Never through a link, and never into a file with a second name. One emptied by another user of the
    // file, which took the file's group and mode when it was made, is used again.
    const int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    Fd fd(::open(path.constData(), flags));
    if (fd.get() < 0 && errno == ENOENT)
        fd = Fd(::open(path.constData(), flags | O_CREAT | O_EXCL, mode));
    const int openError = errno;
    struct stat st {};
    const bool usable =
        fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
    const bool own = usable && st.st_uid == ::geteuid();
    if (!usable || (!own && (st.st_gid != id.st.st_gid || (st.st_mode & 0777) != mode ||
                             !userMayWrite(st.st_uid, id.st)))) {
        debugOutput(QStringLiteral("The copy of the settings file before writing cannot be kept as %1 (%2)")
                        .arg(shown, fd.get() < 0 ? errnoText(openError) : QStringLiteral("another's file")));
        return false;
    }
    // Whoever may write the file may put it back and remove the copy: it takes the file's group and mode.
    if (own) {
        if (::fchown(fd.get(), uid_t(-1), id.st.st_gid) != 0 && (mode & S_IWGRP) != 0)
            debugOutput(QStringLiteral("%1 keeps the group of its maker: %2").arg(shown, errnoText(errno)));
        ::fchmod(fd.get(), mode);
    }
    const QByteArray header = identityHeader(id, content.size());
    try {
        if (::ftruncate(fd.get(), 0) != 0)
            throw StoreFailure(QStringLiteral("Cannot write"), shown, errno);
        writeAll(fd.get(), header.constData(), header.size(), shown);
        writeAll(fd.get(), content.constData(), content.size(), shown);
        if (::fsync(fd.get()) != 0)
            throw StoreFailure(QStringLiteral("Cannot write"), shown, errno);
    } catch (const StoreFailure& failure) {
        ::unlink(path.constData());
        debugOutput(QStringLiteral("The copy of the settings file before writing cannot be kept: %1")
                        .arg(QString::fromUtf8(failure.what())));
        return false;
    }
    syncFolder(kIdentityCopyFolder);
    return true;
}

// The copy in /var/tmp that belongs to the file, open for reading and for removing (a copy is never put
// back twice), and its content without the first line. False when there is none that counts.
bool identityCopyOf(const FileIdentity& id, Fd* copy, QByteArray* content) {
    const QByteArray path = identityCopyPath(id);
    Fd fd(::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0 && errno == EACCES) // this user's own copy is removed by its name
        fd = Fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
        return false;
    const bool othersMayChange = (st.st_mode & S_IWOTH) != 0 && (id.st.st_mode & S_IWOTH) == 0;
    const bool groupMayChange =
        (st.st_mode & S_IWGRP) != 0 && (st.st_gid != id.st.st_gid || (id.st.st_mode & S_IWGRP) == 0);
    const bool removable = (::fcntl(fd.get(), F_GETFL) & O_ACCMODE) == O_RDWR || st.st_uid == ::geteuid();
    if (st.st_nlink != 1 || othersMayChange || groupMayChange || !removable ||
        !userMayWrite(st.st_uid, id.st)) {
        debugOutput(QStringLiteral("%1 is not taken as the copy of the settings file before writing: someone "
                                   "who may not write the file could have made or changed it, or it cannot "
                                   "be removed")
                        .arg(QFile::decodeName(path)));
        return false;
    }
    QByteArray data;
    char buffer[16384];
    while (data.size() <= Registry::kMaxFileSize + 256) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buffer, n);
    }
    const qsizetype end = data.indexOf('\n');
    if (end < 0 || data.left(end + 1) != identityHeader(id, data.size() - end - 1))
        return false; // another file's (an inode used again), or cut short while it was made
    *content = data.mid(end + 1);
    *copy = std::move(fd);
    return true;
}

// A copy in /var/tmp that was put back or is no longer needed: removed, or, where this user may not remove
// another's file from the sticky folder, emptied, which makes it none.
void dropIdentityCopy(const FileIdentity& id, const Fd& copy) {
    const QByteArray path = identityCopyPath(id);
    struct stat st {};
    if (::fstat(copy.get(), &st) == 0 && st.st_uid == ::geteuid() && ::unlink(path.constData()) == 0) {
        syncFolder(kIdentityCopyFolder);
        return;
    }
    if (::ftruncate(copy.get(), 0) != 0 || ::fsync(copy.get()) != 0)
        debugOutput(QStringLiteral("The copy of the settings file before writing %1 could not be removed: %2")
                        .arg(QFile::decodeName(path), errnoText(errno)));
}

bool identityCopyExists(const QString& file) {
    FileIdentity id;
    struct stat st {};
    return identityOf(file, &id) && ::stat(identityCopyPath(id).constData(), &st) == 0 && st.st_size > 0;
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

// The copy beside the name written through, whole before it counts: only a whole copy is ever put back.
void keepCopyBeside(const QString& file, const QByteArray& before) {
    const QString copy = beforeWriteCopyOf(file);
    const QString partial = copy + QStringLiteral(".tmp");
    ::unlink(QFile::encodeName(partial).constData());
    writeNewFile(partial, before, modeOf(file));
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(copy).constData()) != 0) {
        const int e = errno;
        ::unlink(QFile::encodeName(partial).constData());
        throw StoreFailure(QStringLiteral("Cannot create"), copy, e);
    }
    syncFolderOf(copy);
}

void writeInPlace(const QString& file, const QByteArray& content) {
    QByteArray before;
    int err = 0;
    if (readFile(file, &before, &err) != ReadResult::Read)
        throw StoreFailure(QStringLiteral("Cannot read"), file, err != 0 ? err : EIO);
    const QString copy = beforeWriteCopyOf(file);
    // The file names its copy before the copy is there: a mark without its copy is one of a write that
    // never began. Without a mark, the copy is kept under the file's identity, and beside the name only
    // when that cannot be either.
    const bool marked = setMark(file, QFile::encodeName(QFileInfo(copy).absoluteFilePath()));
    FileIdentity id;
    const bool keptByIdentity = !marked && identityOf(file, &id) && keepIdentityCopy(id, before);
    if (!keptByIdentity) {
        try {
            keepCopyBeside(file, before);
        } catch (const StoreFailure&) {
            if (marked)
                removeMark(file);
            throw;
        }
    }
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
        removeMark(file);
    if (keptByIdentity) {
        Fd kept;
        QByteArray unused;
        if (identityCopyOf(id, &kept, &unused))
            dropIdentityCopy(id, kept);
    } else if (::unlink(QFile::encodeName(copy).constData()) == 0) {
        syncFolderOf(copy);
    }
}

} // namespace

void setExtendedAttributesFailing(bool failing) {
    g_attributesFail = failing;
}

// Puts back the first copy found (the one the file names, the one kept under its identity, the one beside
// the name); then every copy of the write goes, so that none is ever put back over a later write.
void restoreCutShortWrite(const QString& path) {
    const QString file = fileBehind(path);
    const QString marked = markedCopyOf(file);
    const QString beside = beforeWriteCopyOf(file);
    FileIdentity id;
    Fd identityCopy;
    QByteArray kept;
    const bool byIdentity = identityOf(file, &id) && identityCopyOf(id, &identityCopy, &kept);
    QByteArray before;
    bool found = false;
    int err = 0;
    if (!marked.isEmpty())
        found = readFile(marked, &before, &err) == ReadResult::Read;
    if (!found && byIdentity) {
        before = kept;
        found = true;
    }
    if (!found)
        found = readFile(beside, &before, &err) == ReadResult::Read;
    if (found)
        overwriteInPlace(file, before, false);
    if (!marked.isEmpty()) {
        removeMark(file); // also when its copy went after the write was whole
        if (::unlink(QFile::encodeName(marked).constData()) == 0)
            syncFolderOf(marked);
    }
    if (byIdentity)
        dropIdentityCopy(id, identityCopy);
    if (found && ::unlink(QFile::encodeName(beside).constData()) == 0)
        syncFolderOf(beside);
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
           !markedCopyOf(file).isEmpty() || identityCopyExists(file);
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
