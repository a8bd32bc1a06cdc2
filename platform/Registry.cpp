#include "platform/Registry.h"

#include "platform/DebugOutput.h"
#include "platform/SettingsDocument.h"
#include "platform/SettingsFile.h"
#include "platform/Win1252.h"
#include "platform/WriteInProgress.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {

using settings::causeText;
using settings::copyBeside;
using settings::decodeUtf16;
using settings::DocLine;
using settings::encodingOf;
using settings::FileLock;
using settings::fold;
using settings::folderIsNoFolder;
using settings::Hive;
using settings::hiveNameOf;
using settings::isSymLink;
using settings::KeyNode;
using settings::keyPathDamage;
using settings::needsLockedRead;
using settings::normalizePath;
using settings::parse;
using settings::Parsed;
using settings::parseLines;
using settings::readFile;
using settings::ReadResult;
using settings::replaceFile;
using settings::restoreCutShortWrite;
using settings::serialize;
using settings::setAside;
using settings::StoreFailure;
using settings::TextEncoding;
using settings::UnparsedLine;
using settings::ValueEntry;

// ---- files, locks and the read cache ------------------------------------------------------------------

std::mutex g_registryFolderMutex;
QString g_configFolder; // empty: the default

QString defaultFolder() {
    const QByteArray env = qgetenv("ORV_CONFIG_DIR");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/orvelle");
}

// What a file's status said just before its bytes were read. While the file's status stays the same, its
// bytes are those read, so a read of an unchanged file costs one stat and no more. Only a settled status is
// kept: one that no later change of the file can carry again (see nsUntilSettled).
struct FileStamp {
    bool valid = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    nlink_t links = 0;
    timespec modified{};
    timespec changed{};
};
// The wait for a status of whole seconds: file systems that count in seconds, or in two (FAT).
constexpr int kStampSettleSeconds = 2;
constexpr qint64 kNsPerSecond = 1000000000;

qint64 nanoseconds(const timespec& t) {
    return qint64(t.tv_sec) * kNsPerSecond + t.tv_nsec;
}

// The file system's time step, as far as a time stamp shows it: a stamp with a fraction of a second is a
// multiple of the step, and the steps file systems keep (1 ns, 100 ns, 10 ms) are powers of ten, so the
// largest power of ten the fraction is a multiple of is at least the step. A stamp of whole seconds may
// come from a file system counting in seconds or two.
qint64 stepAtMost(const timespec& t) {
    if (t.tv_nsec == 0)
        return qint64(kStampSettleSeconds) * kNsPerSecond;
    qint64 step = 1;
    while (t.tv_nsec % (step * 10) == 0)
        step *= 10;
    return step;
}

// How long until no later change of the file can carry the status st shows now, 0 when none can already.
// The kernel stamps every change of a file (its contents, its name, a rename over it) with the change
// time, which no program can set, from its coarse clock (CLOCK_REALTIME_COARSE) rounded down to the file
// system's step; once that clock has passed the newer of the stamps by a step, each later change is
// stamped later and so differs. (Kernels that stamp a change after a stat with their fine clock stamp it
// later still.) Waiting a fixed time instead, as this did before, sent every read of the first seconds
// after any write down the slow path. The clock set back by hand could stamp a later change with an
// earlier time; equal to the nanosecond, with identity and size equal too, it cannot be told apart - as
// with any status.
qint64 nsUntilSettled(const struct stat& st) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    const qint64 newest = std::max(nanoseconds(st.st_ctim), nanoseconds(st.st_mtim));
    const qint64 step = std::max(stepAtMost(st.st_ctim), stepAtMost(st.st_mtim));
    return std::max<qint64>(0, newest + step - nanoseconds(now));
}

FileStamp stampOf(const struct stat& st) {
    FileStamp stamp;
    if (!S_ISREG(st.st_mode) || nsUntilSettled(st) > 0)
        return stamp;
    stamp.valid = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.links = st.st_nlink;
    stamp.modified = st.st_mtim;
    stamp.changed = st.st_ctim;
    return stamp;
}

bool sameStamp(const FileStamp& stamp, const struct stat& st) {
    return stamp.valid && stamp.device == st.st_dev && stamp.inode == st.st_ino && stamp.size == st.st_size &&
           stamp.links == st.st_nlink && stamp.modified.tv_sec == st.st_mtim.tv_sec &&
           stamp.modified.tv_nsec == st.st_mtim.tv_nsec && stamp.changed.tv_sec == st.st_ctim.tv_sec &&
           stamp.changed.tv_nsec == st.st_ctim.tv_nsec;
}

struct CacheEntry {
    QByteArray content;
    std::shared_ptr<const Hive> hive;
    FileStamp stamp;
};
std::mutex g_cacheMutex;
QHash<QString, CacheEntry> g_cache;

Registry::DamageHandler& damageHandler() {
    static Registry::DamageHandler handler;
    return handler;
}
std::mutex g_damageMutex;

void reportDamage(const QString& text) {
    Registry::DamageHandler handler;
    {
        std::lock_guard lock(g_damageMutex);
        handler = damageHandler();
    }
    if (handler)
        handler(text);
    else
        debugOutput(text);
}

// The current content of a root's file, parsed. Parsing is skipped when the bytes are those seen last.
// A damaged file is set aside (under the root's lock; lockHeld says the caller holds it already) and the
// root reads as empty.
// Roots whose file is no file the store can read or replace (a FIFO, a device, a folder, a settings
// folder that is a file, a file the user may not read, a damaged file that cannot be set aside, a file
// or folder that cannot be written): they live in memory for the rest of the run, and nothing is written
// to the disk for them, so whatever stands there stays as it is. They start empty, or with what was read
// when only writing failed. The user is told once, also that changes are not kept; a root that went into
// memory because only defaults could not be written is told at the first change kept there, as until
// then nothing anyone chose is lost.
std::mutex g_memoryMutex;
QHash<QString, std::shared_ptr<const Hive>> g_memoryOnly;
QHash<QString, QString> g_untold; // path -> what the user is told at the first change kept in memory

std::shared_ptr<const Hive> memoryOnlyHive(const QString& path) {
    std::lock_guard lock(g_memoryMutex);
    return g_memoryOnly.value(path);
}

// Roots whose writes are held (Registry::holdWrites): what this run reads of them, by file path.
QHash<QString, std::shared_ptr<const Hive>> g_held;

std::shared_ptr<const Hive> heldHive(const QString& path) {
    std::lock_guard lock(g_memoryMutex);
    return g_held.value(path);
}

const QString kDefaultsInMemory = QStringLiteral(
    "Das Programm arbeitet mit den Standardeinstellungen; Änderungen an den Einstellungen werden nicht "
    "gespeichert und gehen beim Beenden verloren.");

// A settings folder in the way holds both roots: the user hears of it once.
void tellOnce(const QString& what) {
    {
        std::lock_guard lock(g_memoryMutex);
        static QSet<QString> told;
        if (told.contains(what))
            return;
        told.insert(what);
    }
    reportDamage(what);
}

void tellUntold(const QString& path) {
    QString what;
    {
        std::lock_guard lock(g_memoryMutex);
        what = g_untold.take(path);
    }
    if (!what.isEmpty())
        tellOnce(what);
}

std::shared_ptr<const Hive>
enterMemoryOnly(const QString& path, const QString& what,
                std::shared_ptr<const Hive> start = std::make_shared<const Hive>(), bool tell = true) {
    {
        std::lock_guard lock(g_memoryMutex);
        if (auto hive = g_memoryOnly.value(path))
            return hive;
        g_memoryOnly.insert(path, start);
        if (!tell) {
            g_untold.insert(path, what);
            return start;
        }
    }
    tellOnce(what);
    return memoryOnlyHive(path);
}

// Why a root's settings were not taken from its file in this run, by file path.
std::mutex g_troubleMutex;
QHash<QString, Registry::ReadTrouble> g_readTrouble;

void recordReadTrouble(const QString& path, const QString& cause, const QString& told) {
    std::lock_guard lock(g_troubleMutex);
    g_readTrouble.insert(path, Registry::ReadTrouble{cause, told});
}

// A file that is there but cannot be read: the run goes on with the defaults in memory.
std::shared_ptr<const Hive> notReadable(const QString& path, const QString& cause) {
    const QString told = cause + QLatin1Char(' ') + kDefaultsInMemory;
    recordReadTrouble(path, cause, told);
    return enterMemoryOnly(path, told);
}

// A settings file that holds a password is its user's alone: one others may read (what a file made by
// hand under the usual umask is) is narrowed to 0600, and its folder to 0700, once, with a debug line.
// Reached through a link, it is the file behind the link that is narrowed (the mode of a link means
// nothing), and a file with a second name is narrowed for all of its names, which are one file. A file or
// folder of another user cannot be narrowed: it is only told of.
bool holdsPassword(const Hive& hive) {
    for (const KeyNode& node : hive.keys) {
        if (node.removed)
            continue;
        for (const ValueEntry& v : node.values)
            if (v.name.contains(QLatin1String("password"), Qt::CaseInsensitive) ||
                v.name.contains(QLatin1String("passwort"), Qt::CaseInsensitive))
                return true;
    }
    return false;
}

void narrowIfOthersMayRead(const QString& path, bool isFolder) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || (st.st_mode & 077) == 0)
        return;
    const mode_t narrowed = isFolder ? 0700 : 0600;
    const QString what = isFolder ? QStringLiteral("settings folder") : QStringLiteral("settings file");
    const bool own = st.st_uid == ::geteuid() && (isFolder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
    if (!own) {
        static std::mutex toldMutex;
        static QSet<QString> told;
        {
            std::lock_guard lock(toldMutex);
            if (told.contains(path))
                return;
            told.insert(path);
        }
        debugOutput(QStringLiteral("The %1 %2 holds a password and others may read it (mode %3); it is not "
                                   "this user's and is left as it is")
                        .arg(what, path)
                        .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
        return;
    }
    if (::chmod(name.constData(), (st.st_mode & 07000) | narrowed) != 0) {
        debugOutput(
            QStringLiteral("The %1 %2 holds a password and others may read it (mode %3); it could not "
                           "be narrowed: %4")
                .arg(what, path)
                .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
                .arg(settings::causeText(errno)));
        return;
    }
    debugOutput(
        QStringLiteral("The %1 %2 holds a password and others could read it (mode %3): narrowed to %4")
            .arg(what, path)
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
            .arg(narrowed, 4, 8, QLatin1Char('0')));
}

void keepPasswordsPrivate(const QString& path, const Hive& hive) {
    if (!holdsPassword(hive))
        return;
    const QString file = settings::fileBehind(path);
    if (isSymLink(file)) // a link to nothing: nothing to narrow
        return;
    narrowIfOthersMayRead(file, false);
    narrowIfOthersMayRead(QFileInfo(path).path(), true);
}

std::shared_ptr<const Hive> loadHive(const QString& path, bool lockHeld = false) {
    if (auto hive = memoryOnlyHive(path))
        return hive;
    if (auto hive = heldHive(path))
        return hive;
    struct stat before {};
    const bool statted = ::stat(QFile::encodeName(path).constData(), &before) == 0;
    if (statted && !lockHeld) {
        std::lock_guard lock(g_cacheMutex);
        auto it = g_cache.constFind(path);
        if (it != g_cache.constEnd() && sameStamp(it->stamp, before))
            return it->hive;
    }
    const FileStamp stamp = statted ? stampOf(before) : FileStamp{};
    // A file written in place is read under the lock, never while a write is under way; a write cut short
    // is put back first.
    if (!lockHeld && needsLockedRead(path)) {
        std::optional<FileLock> lock;
        try {
            lock.emplace(path);
        } catch (const StoreFailure&) {
        }
        if (lock)
            return loadHive(path, true);
    }
    if (lockHeld) {
        try {
            restoreCutShortWrite(path);
        } catch (const StoreFailure&) {
        }
    }
    QByteArray content;
    int err = 0;
    switch (readFile(path, &content, &err)) {
    case ReadResult::Read:
        break;
    case ReadResult::Missing:
        // A link to settings on a share that is not mounted: the settings are there, only out of reach.
        if (isSymLink(path))
            return notReadable(path,
                               QStringLiteral("Die Einstellungsdatei %1 ist ein Verweis auf %2, das nicht "
                                              "erreichbar ist (etwa auf einem nicht eingebundenen "
                                              "Laufwerk); der Verweis wurde nicht verändert.")
                                   .arg(path, QFileInfo(path).symLinkTarget()));
        content.clear();
        break;
    case ReadResult::NotAFile: {
        const QString folder = QFileInfo(path).path();
        return notReadable(path,
                           folderIsNoFolder(folder)
                               ? QStringLiteral("Der Einstellungsordner %1 ist kein Ordner; die "
                                                "Einstellungen können nicht gelesen werden, und er wurde "
                                                "nicht verändert.")
                                     .arg(folder)
                               : QStringLiteral("Die Einstellungsdatei %1 ist keine gewöhnliche Datei und "
                                                "kann nicht gelesen werden; sie wurde nicht verändert.")
                                     .arg(path));
    }
    case ReadResult::Failed:
        // Never the defaults written over settings that are there but cannot be read (a file left by a
        // start under another user).
        return notReadable(path,
                           QStringLiteral("Die Einstellungsdatei %1 kann nicht gelesen werden (%2); sie "
                                          "wurde nicht verändert.")
                               .arg(path, causeText(err)));
    }
    {
        std::lock_guard lock(g_cacheMutex);
        auto it = g_cache.find(path);
        if (it != g_cache.end() && it->content == content) {
            it->stamp = stamp;
            return it->hive;
        }
    }
    Parsed parsed = parse(content, path);
    if (!parsed.damage.isEmpty()) {
        const auto notSetAside = [&](int cause) {
            return notReadable(path,
                               QStringLiteral("Die Einstellungsdatei %1 ist beschädigt (%2) und kann nicht "
                                              "beiseitegelegt werden (%3); sie wurde nicht verändert.")
                                   .arg(path, parsed.damage, causeText(cause)));
        };
        if (!lockHeld) {
            // Looked at again under the lock: a writer may have replaced the file in between.
            std::optional<FileLock> lock;
            try {
                lock.emplace(path);
            } catch (const StoreFailure& failure) {
                return notSetAside(failure.err());
            }
            return loadHive(path, true);
        }
        // The file behind a link may be the settings of other workstations too: it stays where it is.
        if (isSymLink(path))
            return notReadable(path,
                               QStringLiteral("Die Einstellungsdatei %1 ist beschädigt (%2); sie ist ein "
                                              "Verweis auf %3 und wird daher nicht beiseitegelegt; sie wurde "
                                              "nicht verändert.")
                                   .arg(path, parsed.damage, QFileInfo(path).symLinkTarget()));
        const QString aside = setAside(path, &err);
        if (aside.isEmpty())
            return notSetAside(err);
        const QString cause =
            QStringLiteral("Die Einstellungsdatei %1 war beschädigt (%2) und wurde als %3 beiseitegelegt.")
                .arg(path, parsed.damage, aside);
        const QString told = cause + QStringLiteral(" Das Programm arbeitet mit den Standardeinstellungen.");
        recordReadTrouble(path, cause, told);
        reportDamage(told);
        content.clear();
        parsed = Parsed{};
    }
    auto hive = std::make_shared<const Hive>(std::move(parsed.hive));
    if (!content.isEmpty())
        keepPasswordsPrivate(path, *hive);
    std::lock_guard lock(g_cacheMutex);
    g_cache.insert(path, CacheEntry{content, hive, content.isEmpty() ? FileStamp{} : stamp});
    return hive;
}

void remember(const QString& path, const QByteArray& content, const Hive& hive) {
    std::lock_guard lock(g_cacheMutex);
    g_cache.insert(path, CacheEntry{content, std::make_shared<const Hive>(hive), FileStamp{}});
}

// What this program wrote is known; only the status that goes with it is not settled yet. Once it is (on
// file systems with fine time stamps within a tick of the coarse clock, a few milliseconds), the file is
// looked at once more, as any reader would: a change by another program in between is read then, and
// otherwise the status is kept, so a read right after a write takes the quick path of a read a minute
// later. Not under the lock: another writer may go on meanwhile. On file systems that stamp in seconds the
// status is left unsettled, and the reads of the next seconds read the file.
constexpr qint64 kOwnWriteSettleLimitNs = 20 * 1000 * 1000;

void settleAfterOwnWrite(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return;
    qint64 wait = nsUntilSettled(st);
    if (wait > kOwnWriteSettleLimitNs)
        return;
    // The coarse clock moves in ticks of a few milliseconds: a pause shorter than one (the nanosecond a
    // stamp of a fine-grained file system leaves to wait) ends before it has moved, and the status would
    // stay unsettled for the reads of the rest of that tick.
    timespec resolution{};
    ::clock_getres(CLOCK_REALTIME_COARSE, &resolution);
    const qint64 tick = std::max<qint64>(1, nanoseconds(resolution));
    for (qint64 waited = 0; wait > 0 && waited < kOwnWriteSettleLimitNs;) {
        const qint64 pauseNs = std::min(std::max(wait, tick), kOwnWriteSettleLimitNs);
        const timespec pause{time_t(pauseNs / kNsPerSecond), long(pauseNs % kNsPerSecond)};
        ::nanosleep(&pause, nullptr);
        waited += pauseNs;
        wait = nsUntilSettled(st);
    }
    loadHive(path);
}

void ensureFolder(const QString& folder) {
    QDir dir(folder);
    if (dir.exists())
        return;
    // Made on the local disk in place of a share's, it would be taken for the practice's settings.
    if (!Registry::configFolderOutOfReach().isEmpty())
        throw StoreFailure(QStringLiteral("Cannot create the configuration folder"), folder, ENOENT);
    errno = 0;
    if (!QDir().mkpath(folder))
        throw StoreFailure(QStringLiteral("Cannot create the configuration folder"), folder,
                           errno != 0 ? errno : EACCES);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString rootPath(RegRoot root) {
    return Registry::configFolder() + QLatin1Char('/') + Registry::rootFileName(root);
}

} // namespace

// ---- Registry ------------------------------------------------------------------------------------------

Registry::Registry(RegRoot root, RegWrite writes) : root_(root), writes_(writes) {}
Registry::~Registry() = default;

QString Registry::setConfigFolder(const QString& path) {
    std::lock_guard lock(g_registryFolderMutex);
    return std::exchange(g_configFolder, path);
}

QString Registry::configFolder() {
    std::lock_guard lock(g_registryFolderMutex);
    return g_configFolder.isEmpty() ? defaultFolder() : g_configFolder;
}

QString Registry::configFolderOutOfReach() {
    const QString folder = configFolder();
    const QFileInfo info(folder);
    if (info.isSymLink() && !info.exists())
        return QStringLiteral(
                   "Der Einstellungsordner %1 ist ein Verweis auf %2, das nicht erreichbar ist (etwa "
                   "auf einem nicht eingebundenen Laufwerk); der Verweis wurde nicht verändert.")
            .arg(folder, info.symLinkTarget());
    if (info.exists())
        return {};
    const QString parent = info.absolutePath();
    const bool perUserDefault =
        qEnvironmentVariableIsEmpty("ORV_CONFIG_DIR") && qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME") &&
        QDir::cleanPath(folder) == QDir::cleanPath(defaultFolder()) && QFileInfo(QDir::homePath()).isDir();
    if (QFileInfo(parent).isDir() || perUserDefault)
        return {};
    return QStringLiteral("Der Einstellungsordner %1 fehlt, und mit ihm der Ordner %2, in dem er liegen soll "
                          "(etwa auf einem nicht eingebundenen Laufwerk); er wurde nicht angelegt.")
        .arg(folder, parent);
}

QString Registry::rootFileName(RegRoot root) {
    return root == RegRoot::LocalMachine ? QStringLiteral("HKEY_LOCAL_MACHINE.ini")
                                         : QStringLiteral("HKEY_CURRENT_USER.ini");
}

Registry::DamageHandler Registry::setDamageHandler(DamageHandler handler) {
    std::lock_guard lock(g_damageMutex);
    return std::exchange(damageHandler(), std::move(handler));
}

void Registry::setWriteInterruptHookForTesting(WriteInterruptHook hook) {
    settings::setWriteInterruptHook(hook);
}

QString Registry::resolve(const QString& key) const {
    if (key.startsWith(QLatin1Char('\\')) || !open_ || current_.isEmpty())
        return normalizePath(key);
    return normalizePath(current_ + QLatin1Char('\\') + key);
}

// Runs fn on the freshly read hive under the root's lock and stores the result when fn reports a change.
template <class Fn> void Registry::modify(RegWrite kind, Fn&& fn) {
    const QString folder = configFolder();
    const QString path = folder + QLatin1Char('/') + rootFileName(root_);
    // A root that lives in memory is changed there, and never written over what stands in its place.
    auto changeInMemory = [&](const std::shared_ptr<const Hive>& current) {
        Hive hive = *current;
        if (!fn(hive))
            return;
        {
            std::lock_guard memoryLock(g_memoryMutex);
            g_memoryOnly.insert(path, std::make_shared<const Hive>(std::move(hive)));
        }
        if (kind == RegWrite::Change)
            tellUntold(path);
    };
    if (auto memory = memoryOnlyHive(path); memory || folderIsNoFolder(folder)) {
        changeInMemory(memory ? memory : loadHive(path));
        return;
    }
    if (auto held = heldHive(path)) {
        Hive hive = *held;
        if (!fn(hive))
            return;
        std::lock_guard memoryLock(g_memoryMutex);
        if (g_held.contains(path))
            g_held.insert(path, std::make_shared<const Hive>(std::move(hive)));
        return;
    }
    // A file that cannot be written keeps what it holds; the run goes on with what was read, in memory,
    // and the user is told that changes are not kept. Only a real change finds out: a write of the value
    // already stored changes nothing and needs no file, and a default that cannot be written is derived
    // again at the next start (a file the administrator made read-only warns of nothing at each start).
    const auto keepInMemory = [&](const std::shared_ptr<const Hive>& current, const StoreFailure& failure) {
        changeInMemory(enterMemoryOnly(
            path,
            QStringLiteral("Die Einstellungsdatei %1 kann nicht gespeichert werden (%2). Das Programm "
                           "arbeitet mit den gelesenen Einstellungen weiter; Änderungen an den "
                           "Einstellungen werden nicht gespeichert und gehen beim Beenden verloren.")
                .arg(path, causeText(failure.err())),
            current, kind == RegWrite::Change));
    };
    std::optional<FileLock> lock;
    try {
        ensureFolder(folder);
        lock.emplace(path);
    } catch (const StoreFailure& failure) {
        const auto current = loadHive(path);
        if (auto memory = memoryOnlyHive(path)) {
            changeInMemory(memory);
            return;
        }
        Hive hive = *current;
        if (fn(hive))
            keepInMemory(current, failure);
        return;
    }
    const auto current = loadHive(path, true);
    if (auto memory = memoryOnlyHive(path)) {
        changeInMemory(memory);
        return;
    }
    Hive hive = *current;
    if (!fn(hive))
        return;
    WriteInProgress schreibt;
    const QByteArray content = serialize(hive, root_);
    try {
        replaceFile(folder, path, content);
    } catch (const StoreFailure& failure) {
        keepInMemory(current, failure);
        return;
    }
    // Read back as the next reader will: the document then holds the lines as they now stand.
    Hive written = parse(content, path).hive;
    keepPasswordsPrivate(path, written);
    remember(path, content, written);
    lock.reset();
    settleAfterOwnWrite(path);
}

void Registry::holdWrites(RegRoot root) {
    const QString path = rootPath(root);
    std::shared_ptr<const Hive> hive;
    try {
        hive = loadHive(path);
    } catch (const RegistryError&) {
        return;
    }
    std::lock_guard lock(g_memoryMutex);
    if (!g_memoryOnly.contains(path) && !g_held.contains(path))
        g_held.insert(path, std::move(hive));
}

void Registry::releaseWrites(RegRoot root) {
    std::lock_guard lock(g_memoryMutex);
    g_held.remove(rootPath(root));
}

bool Registry::isKeptInMemory(RegRoot root) {
    const QString path = rootPath(root);
    std::lock_guard lock(g_memoryMutex);
    return g_memoryOnly.contains(path) && !g_untold.contains(path);
}

Registry::ReadTrouble Registry::readTrouble(RegRoot root) {
    std::lock_guard lock(g_troubleMutex);
    return g_readTrouble.value(rootPath(root));
}

QStringList Registry::setAsideFiles(RegRoot root) {
    const QString prefix = rootFileName(root) + QStringLiteral(".damaged-");
    QStringList names = QDir(configFolder()).entryList({prefix + QLatin1Char('*')}, QDir::Files);
    // "<stamp>" and "<stamp>-<n>" (a second file set aside within the same second), newest first.
    const auto order = [&prefix](const QString& name) {
        const QString rest = name.mid(prefix.size());
        const qsizetype dash = rest.indexOf(QLatin1Char('-'), 9);
        return std::make_pair(dash < 0 ? rest : rest.left(dash), dash < 0 ? 1 : rest.mid(dash + 1).toInt());
    };
    std::sort(names.begin(), names.end(),
              [&order](const QString& a, const QString& b) { return order(b) < order(a); });
    QStringList files;
    for (const QString& name : std::as_const(names))
        files.append(configFolder() + QLatin1Char('/') + name);
    return files;
}

QString Registry::damageOf(const QString& file) {
    QByteArray content;
    int err = 0;
    switch (readFile(file, &content, &err)) {
    case ReadResult::Read:
        return parse(content, file).damage;
    case ReadResult::Missing:
    case ReadResult::Failed:
        return causeText(err);
    case ReadResult::NotAFile:
        break;
    }
    return QStringLiteral("keine gewöhnliche Datei");
}

bool Registry::openKey(const QString& key, bool canCreate) {
    const QString path = resolve(key);
    std::shared_ptr<const Hive> hive;
    try {
        hive = loadHive(rootPath(root_));
    } catch (const RegistryError&) {
        return false;
    }
    if (const KeyNode* node = hive->find(path)) {
        current_ = hive->pathOf(*node);
    } else {
        if (!canCreate || !keyPathDamage(path).isEmpty())
            return false;
        QString created;
        try {
            modify(RegWrite::Default, [&](Hive& fresh) {
                const bool existed = fresh.find(path) != nullptr;
                created = fresh.pathOf(*fresh.create(path));
                return !existed;
            });
        } catch (const RegistryError&) {
            return false;
        }
        current_ = created;
    }
    open_ = true;
    readOnly_ = false;
    return true;
}

bool Registry::openKeyReadOnly(const QString& key) {
    const QString path = resolve(key);
    std::shared_ptr<const Hive> hive;
    try {
        hive = loadHive(rootPath(root_));
    } catch (const RegistryError&) {
        return false;
    }
    const KeyNode* node = hive->find(path);
    if (!node)
        return false;
    current_ = hive->pathOf(*node);
    open_ = true;
    readOnly_ = true;
    return true;
}

void Registry::closeKey() {
    current_.clear();
    open_ = false;
    readOnly_ = false;
}

bool Registry::keyExists(const QString& key) const {
    return loadHive(rootPath(root_))->find(resolve(key)) != nullptr;
}

bool Registry::lookup(const QString& name, RegType* type, QByteArray* data) const {
    const auto hive = loadHive(rootPath(root_));
    const KeyNode* node = hive->find(current_);
    if (!node)
        return false;
    const int i = node->indexOf(name);
    if (i < 0)
        return false;
    *type = node->values[i].type;
    *data = node->values[i].data;
    return true;
}

bool Registry::valueExists(const QString& name) const {
    RegType type;
    QByteArray data;
    return lookup(name, &type, &data);
}

RegType Registry::valueType(const QString& name) const {
    RegType type = RegType::Unknown;
    QByteArray data;
    return lookup(name, &type, &data) ? type : RegType::Unknown;
}

int Registry::dataSize(const QString& name) const {
    RegType type = RegType::Unknown;
    QByteArray data;
    if (!lookup(name, &type, &data))
        return -1;
    if (type == RegType::String)
        return int((QString::fromUtf8(data).size() + 1) * 2);
    return int(data.size());
}

namespace {
[[noreturn]] void readError(const QString& name) {
    throw RegistryError(QStringLiteral("Ungültiger Datentyp für '%1'").arg(name));
}
} // namespace

namespace {
const char* typeName(RegType type) {
    switch (type) {
    case RegType::String:
        return "text";
    case RegType::Integer:
        return "integer";
    case RegType::Binary:
        return "binary";
    default:
        return "unknown";
    }
}
} // namespace

namespace {
// One debug line per settings file and text in a run.
void debugOutputOnce(const QString& file, const QString& text) {
    static std::mutex toldMutex;
    static QSet<QString> told;
    {
        std::lock_guard lock(toldMutex);
        const QString key = file + QLatin1Char('\n') + fold(text);
        if (told.contains(key))
            return;
        told.insert(key);
    }
    debugOutput(text);
}
} // namespace

template <class T, class Convert>
SettingRead Registry::readTyped(const QString& name, RegType expected, T* value, Convert&& convert) const {
    RegType type = RegType::Unknown;
    QByteArray data;
    try {
        if (!lookup(name, &type, &data))
            return SettingRead::Missing;
    } catch (const RegistryError&) {
        return SettingRead::Missing; // an unreadable file: as if nothing were set
    }
    if (type != expected || (expected == RegType::Integer && data.size() != 4)) {
        // Told once per run and setting: the settings are read again by every component that uses them.
        const QString text =
            QStringLiteral("Setting \"%1\\%2\" is stored as %3, expected %4: its default is used")
                .arg(current_, name, QLatin1String(typeName(type)), QLatin1String(typeName(expected)));
        debugOutputOnce(rootPath(root_), text);
        return SettingRead::WrongType;
    }
    *value = convert(data);
    return SettingRead::Read;
}

SettingRead Registry::readSetting(const QString& name, QString* value) const {
    return readTyped(name, RegType::String, value, [](const QByteArray& d) { return QString::fromUtf8(d); });
}

SettingRead Registry::readSetting(const QString& name, qint32* value) const {
    return readTyped(name, RegType::Integer, value,
                     [](const QByteArray& d) { return qFromLittleEndian<qint32>(d.constData()); });
}

SettingRead Registry::readSetting(const QString& name, bool* value) const {
    return readTyped(name, RegType::Integer, value,
                     [](const QByteArray& d) { return qFromLittleEndian<qint32>(d.constData()) != 0; });
}

QString Registry::readString(const QString& name) const {
    RegType type = RegType::Unknown;
    QByteArray data;
    if (!lookup(name, &type, &data) || type != RegType::String)
        readError(name);
    return QString::fromUtf8(data);
}

qint32 Registry::readInteger(const QString& name) const {
    RegType type = RegType::Unknown;
    QByteArray data;
    if (!lookup(name, &type, &data) || type != RegType::Integer || data.size() != 4)
        readError(name);
    return qFromLittleEndian<qint32>(data.constData());
}

bool Registry::readBool(const QString& name) const {
    return readInteger(name) != 0;
}

double Registry::readFloat(const QString& name) const {
    RegType type = RegType::Unknown;
    QByteArray data;
    if (!lookup(name, &type, &data) || type != RegType::Binary || data.size() != int(sizeof(double)))
        readError(name);
    return qFromLittleEndian<double>(data.constData());
}

QByteArray Registry::readBinary(const QString& name) const {
    RegType type = RegType::Unknown;
    QByteArray data;
    if (!lookup(name, &type, &data) || type != RegType::Binary)
        readError(name);
    return data;
}

void Registry::requireWritable(const QString& name) const {
    if (readOnly_)
        throw RegistryError(QStringLiteral("Fehler beim Setzen der Daten für '%1': Schlüssel nur zum Lesen "
                                           "geöffnet")
                                .arg(name));
}

void Registry::writeValue(const QString& name, RegType type, const QByteArray& data) {
    requireWritable(name);
    const QString key = current_;
    modify(writes_, [&](Hive& hive) {
        KeyNode* node = hive.find(key);
        if (!node)
            throw RegistryError(
                QStringLiteral("Fehler beim Setzen der Daten für '%1': Schlüssel '%2' existiert nicht mehr")
                    .arg(name, key));
        const int i = node->indexOf(name);
        if (i >= 0) {
            ValueEntry& v = node->values[i];
            if (v.type == type && v.data == data)
                return false;
            v.type = type;
            v.data = data;
        } else {
            node->append(ValueEntry{name, type, data});
        }
        return true;
    });
}

void Registry::writeString(const QString& name, const QString& value) {
    writeValue(name, RegType::String, value.toUtf8());
}

void Registry::writeInteger(const QString& name, qint32 value) {
    QByteArray data(4, '\0');
    qToLittleEndian<qint32>(value, data.data());
    writeValue(name, RegType::Integer, data);
}

void Registry::writeBool(const QString& name, bool value) {
    writeInteger(name, value ? 1 : 0);
}

void Registry::writeFloat(const QString& name, double value) {
    QByteArray data(int(sizeof(double)), '\0');
    qToLittleEndian<double>(value, data.data());
    writeValue(name, RegType::Binary, data);
}

void Registry::writeBinary(const QString& name, const QByteArray& value) {
    writeValue(name, RegType::Binary, value);
}

bool Registry::deleteValue(const QString& name) {
    requireWritable(name);
    bool removed = false;
    const QString key = current_;
    modify(RegWrite::Change, [&](Hive& hive) {
        KeyNode* node = hive.find(key);
        const int i = node ? node->indexOf(name) : -1;
        if (i < 0)
            return false;
        node->removeAt(i);
        removed = true;
        return true;
    });
    return removed;
}

bool Registry::deleteKey(const QString& key) {
    const QString path = resolve(key);
    if (path.isEmpty())
        return false;
    bool removed = false;
    modify(RegWrite::Change, [&](Hive& hive) {
        removed = hive.remove(path);
        return removed;
    });
    return removed;
}

QStringList Registry::subKeyNames() const {
    const auto hive = loadHive(rootPath(root_));
    return hive->find(current_) ? hive->children(current_) : QStringList();
}

QStringList Registry::valueNames() const {
    const auto hive = loadHive(rootPath(root_));
    QStringList names;
    if (const KeyNode* node = hive->find(current_))
        for (const ValueEntry& v : node->values)
            names.append(v.name);
    return names;
}

QList<UnreadableLine> Registry::unreadableLines() const {
    const auto hive = loadHive(rootPath(root_));
    QList<UnreadableLine> lines;
    if (const KeyNode* node = open_ ? hive->find(current_) : nullptr)
        for (const UnparsedLine& line : node->unparsed)
            lines.append(line.where);
    return lines;
}

bool Registry::removeUnreadableLines(const QStringList& keys) {
    QStringList paths;
    for (const QString& key : keys)
        paths.append(resolve(key));
    bool changed = false;
    modify(RegWrite::Change, [&](Hive& hive) {
        for (const QString& key : std::as_const(paths)) {
            KeyNode* node = hive.find(key);
            if (node && !node->unparsed.isEmpty()) {
                node->unparsed.clear();
                changed = true;
            }
        }
        return changed;
    });
    return changed;
}

QString Registry::keepCopy(RegRoot root, const QString& tag) {
    const QString path = rootPath(root);
    if (memoryOnlyHive(path) || !QFileInfo::exists(path))
        return {};
    try {
        FileLock lock(path);
        return copyBeside(path, tag);
    } catch (const StoreFailure& failure) {
        throw RegistryError(QStringLiteral("Die Einstellungsdatei %1 kann nicht kopiert werden (%2).")
                                .arg(path, causeText(failure.err())));
    }
}

QList<Registry::NamedValue> Registry::valuesNamed(RegRoot root, const QStringList& names) {
    QSet<QString> wanted;
    for (const QString& name : names)
        wanted.insert(fold(name));
    QList<NamedValue> found;
    std::shared_ptr<const Hive> hive;
    try {
        hive = loadHive(rootPath(root));
    } catch (const RegistryError&) {
        return found;
    }
    for (const DocLine& line : hive->doc) {
        const KeyNode* node = line.key >= 0 ? &hive->keys[line.key] : &hive->keys[0];
        if (node->removed)
            continue;
        QString name;
        if (line.kind == DocLine::Value) {
            name = node->values.value(node->indexOf(line.name)).name;
        } else if (line.kind == DocLine::Unparsed) {
            for (const UnparsedLine& u : node->unparsed)
                if (u.doc == int(&line - hive->doc.constData()))
                    name = u.where.name;
        }
        if (!name.isEmpty() && wanted.contains(fold(name)))
            found.append(NamedValue{line.key >= 0 ? hive->pathOf(*node) : QString(), name});
    }
    return found;
}

namespace {
QVariant variantOf(const ValueEntry& v) {
    switch (v.type) {
    case RegType::String:
        return QString::fromUtf8(v.data);
    case RegType::Integer:
        return qFromLittleEndian<qint32>(v.data.constData());
    default:
        return v.data;
    }
}
} // namespace

QList<Registry::StoredValue> Registry::readFileValues(const QString& file, QString* damage,
                                                      QList<NamedValue>* unreadable) {
    QList<StoredValue> values;
    QByteArray content;
    int err = 0;
    switch (readFile(file, &content, &err)) {
    case ReadResult::Read:
        break;
    case ReadResult::Missing:
        damage->clear();
        return values;
    case ReadResult::NotAFile:
        *damage = QStringLiteral("keine gewöhnliche Datei");
        return values;
    case ReadResult::Failed:
        *damage = causeText(err);
        return values;
    }
    const Parsed parsed = parse(content, file);
    *damage = parsed.damage;
    for (const KeyNode& node : parsed.hive.keys) {
        for (const ValueEntry& v : node.values)
            values.append(StoredValue{parsed.hive.pathOf(node), v.name, variantOf(v)});
        if (unreadable)
            for (const UnparsedLine& line : node.unparsed)
                unreadable->append(
                    NamedValue{node.parent < 0 ? QString() : parsed.hive.pathOf(node), line.where.name});
    }
    return values;
}

QHash<QString, QVariant> Registry::salvageValues(const QString& file, const QString& key) {
    QByteArray content;
    int err = 0;
    if (readFile(file, &content, &err) != ReadResult::Read)
        return {};
    if (const TextEncoding encoding = encodingOf(content); encoding != TextEncoding::Utf8)
        content = decodeUtf16(content.left(content.size() & ~qsizetype(1)), encoding).toUtf8();
    // A NUL block left by a crash ends the line it cuts into; the lines around it can still be read.
    content.replace('\0', '\n');
    Parsed parsed;
    parseLines(content, hiveNameOf(file), true, &parsed);
    QHash<QString, QVariant> values;
    const KeyNode* node = parsed.hive.find(normalizePath(key));
    if (!node)
        return values;
    for (const ValueEntry& v : node->values) {
        switch (v.type) {
        case RegType::String:
            values.insert(fold(v.name), QString::fromUtf8(v.data));
            break;
        case RegType::Integer:
            values.insert(fold(v.name), qFromLittleEndian<qint32>(v.data.constData()));
            break;
        default:
            values.insert(fold(v.name), v.data);
            break;
        }
    }
    return values;
}

} // namespace orv
