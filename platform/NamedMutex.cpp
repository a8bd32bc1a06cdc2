#include "platform/NamedMutex.h"

#include "platform/PrivateFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orv {

// Byte ranges of a lock file. Locks are open-file-description locks: they belong to one open file, so two
// handles in one process exclude each other like two processes do, and the system drops them with the
// last descriptor of the open file, at the latest when the process ends.
namespace {
constexpr off_t kOwnerByte = 0;    // write-locked by the owning process
constexpr off_t kPresenceByte = 1; // read-locked by every open handle
constexpr off_t kGuardByte = 2;    // write-locked while a handle checks for others and registers itself

QString namedMutexErrnoText() {
    return systemErrorGerman(errno);
}

bool setLock(int fd, short type, off_t byte, bool block) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    fl.l_pid = 0;
    for (;;) {
        if (::fcntl(fd, block ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0)
            return true;
        if (errno == EINTR)
            continue;
        return false;
    }
}

std::mutex g_folderMutex;
QString g_folder;

void ensurePrivateFolder(const QString& path) {
    if (!makePrivateFolder(path))
        throw NamedMutexError(QStringLiteral("Der Ordner für Sperrdateien %1 kann nicht angelegt werden oder "
                                             "gehört nicht diesem Benutzer allein.")
                                  .arg(path));
}

// The fixed per-user place every instance on this computer finds when the usual one cannot be used: below
// the user's own state folder, named for this computer (a home folder may be shared by several).
QString fallbackLockFolder() {
    QString state = QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME"));
    if (state.isEmpty() || !state.startsWith(QLatin1Char('/')))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    QDir().mkpath(state + QStringLiteral("/orvelle"));
    return state + QStringLiteral("/orvelle/locks-") + QSysInfo::machineHostName();
}

// A file name for any mutex name: safe characters kept, the rest percent-encoded; long names hashed.
QString fileNameFor(const QString& name) {
    const QByteArray encoded = name.toUtf8().toPercentEncoding(QByteArray(), QByteArray(), '%');
    QString file = QString::fromLatin1(encoded).replace(QLatin1Char('/'), QStringLiteral("%2F"));
    if (file.size() > 180)
        file =
            file.left(100) + QLatin1Char('~') +
            QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex());
    if (file.startsWith(QLatin1Char('.')))
        file.prepend(QLatin1Char('%'));
    return file + QStringLiteral(".mutex");
}

} // namespace

// What the handles of one name in this process share: the owning thread, its recursion count and the
// open file through which this process holds the owner lock.
struct NamedMutex::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::thread::id owner;
    pid_t ownerTid = 0; // the owner's kernel thread id, to notice that it ended
    int count = 0;
    bool acquiring = false; // a thread of this process is taking the owner lock
    int ownerFd = -1;
    int handles = 0;
    QString path;
};

namespace {
std::mutex g_sharedMutex;
std::map<QString, std::weak_ptr<NamedMutex::Shared>> g_shared;
} // namespace

QString NamedMutex::lockFolder() {
    QString folder;
    {
        std::lock_guard lock(g_folderMutex);
        folder = g_folder;
    }
    if (!folder.isEmpty()) {
        ensurePrivateFolder(folder);
        return folder;
    }
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    folder = runtime.isEmpty() ? QStringLiteral("/tmp/orvelle-locks-%1").arg(::geteuid())
                               : runtime + QStringLiteral("/orvelle-locks");
    if (makePrivateFolder(folder))
        return folder;
    // Another local user made the name first (or put a link there): a lock in that folder would be theirs
    // to see, remove or hold, and a second instance could start beside the first. Every instance of this
    // user goes to the same fixed place instead.
    const QString fallback = fallbackLockFolder();
    ensurePrivateFolder(fallback);
    return fallback;
}

void NamedMutex::setLockFolder(const QString& path) {
    std::lock_guard lock(g_folderMutex);
    g_folder = path;
}

NamedMutex::NamedMutex(const QString& name, bool initialOwner) : name_(name) {
    const QString path = lockFolder() + QLatin1Char('/') + fileNameFor(name);
    const QByteArray fileName = QFile::encodeName(path);
    fd_ = ::open(fileName.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0)
        throw NamedMutexError(QStringLiteral("Die Sperrdatei %1 kann nicht geöffnet werden (%2).")
                                  .arg(path, namedMutexErrnoText()));

    {
        std::lock_guard lock(g_sharedMutex);
        auto& slot = g_shared[path];
        shared_ = slot.lock();
        if (!shared_) {
            shared_ = std::make_shared<Shared>();
            shared_->path = path;
            shared_->ownerFd = ::open(fileName.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            if (shared_->ownerFd < 0) {
                const QString why = namedMutexErrnoText();
                g_shared.erase(path);
                ::close(fd_);
                throw NamedMutexError(
                    QStringLiteral("Die Sperrdatei %1 kann nicht geöffnet werden (%2).").arg(path, why));
            }
            slot = shared_;
        }
        std::lock_guard stateLock(shared_->mutex);
        ++shared_->handles;
    }

    // Under the guard no other handle registers, so "nobody else present" cannot change before ours is in.
    if (!setLock(fd_, F_WRLCK, kGuardByte, true)) {
        const QString why = namedMutexErrnoText();
        close();
        throw NamedMutexError(
            QStringLiteral("Die Sperrdatei %1 kann nicht gesperrt werden (%2).").arg(path, why));
    }
    alreadyExisted_ = !setLock(fd_, F_WRLCK, kPresenceByte, false);
    setLock(fd_, F_RDLCK, kPresenceByte, true); // our own write lock turns into a shared one
    setLock(fd_, F_UNLCK, kGuardByte, false);

    if (initialOwner && !alreadyExisted_)
        wait(0);
}

NamedMutex::~NamedMutex() {
    close();
}

void NamedMutex::close() {
    if (shared_) {
        std::lock_guard lock(g_sharedMutex);
        std::lock_guard stateLock(shared_->mutex);
        if (--shared_->handles == 0) {
            // The last handle of the process: the mutex ends here, owned or not.
            if (shared_->count > 0)
                setLock(shared_->ownerFd, F_UNLCK, kOwnerByte, false);
            shared_->owner = {};
            shared_->count = 0;
            ::close(shared_->ownerFd);
            shared_->ownerFd = -1;
            g_shared.erase(shared_->path);
        }
    }
    shared_.reset();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool NamedMutex::wait(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const bool waitForever = timeoutMs < 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitForever ? 0 : timeoutMs);
    const auto me = std::this_thread::get_id();

    std::unique_lock lock(shared_->mutex);
    if (shared_->count > 0 && shared_->owner == me) {
        ++shared_->count;
        return true;
    }
    // First among the threads of this process, then against other processes. A thread of this process
    // that ended while owning the mutex abandoned it: the next waiter takes it over (the process still
    // holds the file lock), as a Windows wait does.
    auto freeHere = [&] { return shared_->count == 0 && !shared_->acquiring; };
    auto ownerEnded = [&] {
        return shared_->count > 0 && ::tgkill(::getpid(), shared_->ownerTid, 0) != 0 && errno == ESRCH;
    };
    constexpr auto kOwnerCheck = std::chrono::milliseconds(50);
    while (!freeHere()) {
        if (ownerEnded()) {
            shared_->owner = me;
            shared_->ownerTid = ::gettid();
            shared_->count = 1;
            return true;
        }
        auto until = Clock::now() + kOwnerCheck;
        if (!waitForever) {
            if (Clock::now() >= deadline)
                return false;
            until = std::min(until, deadline);
        }
        shared_->changed.wait_until(lock, until);
    }
    shared_->acquiring = true;
    const int fd = shared_->ownerFd;
    lock.unlock();

    bool got = false;
    if (waitForever) {
        got = setLock(fd, F_WRLCK, kOwnerByte, true);
    } else {
        auto pause = std::chrono::microseconds(200);
        for (;;) {
            got = setLock(fd, F_WRLCK, kOwnerByte, false);
            const auto now = Clock::now();
            if (got || now >= deadline)
                break;
            std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
            pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
        }
    }

    lock.lock();
    shared_->acquiring = false;
    if (got) {
        shared_->owner = me;
        shared_->ownerTid = ::gettid();
        shared_->count = 1;
    } else {
        shared_->changed.notify_all();
    }
    return got;
}

bool NamedMutex::release() {
    std::lock_guard lock(shared_->mutex);
    if (shared_->count == 0 || shared_->owner != std::this_thread::get_id())
        return false;
    if (--shared_->count == 0) {
        setLock(shared_->ownerFd, F_UNLCK, kOwnerByte, false);
        shared_->owner = {};
        shared_->changed.notify_all();
    }
    return true;
}

bool NamedMutex::isOwnedByCurrentThread() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->count > 0 && shared_->owner == std::this_thread::get_id();
}

} // namespace orv
