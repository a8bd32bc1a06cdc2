#include "platform/TempFile.h"

#include "platform/DebugOutput.h"
#include "platform/PrivateFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orv {

namespace {

std::mutex g_tempFileFolderMutex;
QString g_tempFileFolder;
QString g_resolvedTempFileFolder; // the default folder once found, while the system's folder stays
QString g_resolvedTempFileBase;   // the system's temporary folder it was found in

QString systemTempFolder() {
    const QString env = QString::fromLocal8Bit(qgetenv("TMPDIR"));
    return env.isEmpty() ? QStringLiteral("/tmp") : env;
}

// Creates the folder 0700 if missing and checks it is ours and private.
void ensurePrivateFolderTempFile(const QString& path) {
    if (!makePrivateFolder(path))
        throw TempFileError(
            QStringLiteral("Der Ordner für temporäre Dateien %1 kann nicht angelegt werden oder "
                           "gehört nicht diesem Benutzer allein. Bitte wenden Sie sich an Ihre "
                           "Systembetreuung.")
                .arg(path));
}

// The folder in use. The default is "orvelle-<uid>" in the system's temporary folder; when another local
// user made that name first (desktops often have no TMPDIR of their own, and /tmp is everyone's), a
// private folder of this user beside it is taken instead, never the planted one.
QString configuredTempFolder() {
    std::lock_guard lock(g_tempFileFolderMutex);
    if (!g_tempFileFolder.isEmpty())
        return g_tempFileFolder;
    const QString base = systemTempFolder();
    if (g_resolvedTempFileFolder.isEmpty() || g_resolvedTempFileBase != base) {
        const QString name = QStringLiteral("orvelle-%1").arg(::geteuid());
        const QString folder = privateFolderBeside(base, name);
        if (folder.isEmpty())
            return base + QLatin1Char('/') + name; // refused when it is used
        if (folder != base + QLatin1Char('/') + name)
            debugOutput(
                QStringLiteral("Temporäre Dateien: %1/%2 gehört nicht diesem Benutzer; verwendet wird %3")
                    .arg(base, name, folder));
        g_resolvedTempFileFolder = folder;
        g_resolvedTempFileBase = base;
    }
    return g_resolvedTempFileFolder;
}

// An open-file-description lock over the whole file, without waiting.
bool lockTempFile(int fd, short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

// A file removed after it was opened (by a clean-up that held it a moment earlier) is no longer anyone's.
bool stillInFolderTempFile(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

constexpr qint64 kArchiveGraceSecondsTempFile = 600;

} // namespace

QString Zeitstempel(const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    return QString::asprintf("%04i%02i%02i%02i%02i%02i%03i", d.year(), d.month(), d.day(), t.hour(),
                             t.minute(), t.second(), t.msec());
}

void setTempFolder(const QString& path) {
    std::lock_guard lock(g_tempFileFolderMutex);
    g_tempFileFolder = path;
    g_resolvedTempFileFolder.clear();
    g_resolvedTempFileBase.clear();
}

QString tempFolder() {
    const QString folder = configuredTempFolder();
    ensurePrivateFolderTempFile(folder);
    return folder;
}

QString makeTempFileName(const QString& tag, const QString& extension) {
    const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().left(8);
    return tempFolder() + QLatin1Char('/') + tag + Zeitstempel().left(14) + guid + extension;
}

std::unique_ptr<QFile> createTempFile(const QString& tag, const QString& extension) {
    // A clash of eight GUID digits within one second is unlikely; a few tries make it harmless.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString path = makeTempFileName(tag, extension);
        auto file = std::make_unique<QFile>(path);
        // NewOnly: created exclusively (O_EXCL), so an existing file or link is never opened.
        if (file->open(QIODevice::ReadWrite | QIODevice::NewOnly,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            // Held from its first moment; a clean-up that got it before the lock took it away.
            if (lockTempFile(file->handle(), F_RDLCK) && stillInFolderTempFile(file->handle()))
                return file;
            continue;
        }
        const int openError = errno;
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            throw TempFileError(QStringLiteral("Die temporäre Datei %1 kann nicht angelegt werden (%2).")
                                    .arg(path, systemErrorGerman(openError)));
    }
    throw TempFileError(
        QStringLiteral("Im Ordner für temporäre Dateien ist kein freier Dateiname zu finden (%1).").arg(tag));
}

TempFileHold::TempFileHold(const QString& path) {
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0)
        throw TempFileError(QStringLiteral("Die temporäre Datei %1 kann nicht geöffnet werden: %2")
                                .arg(path, systemErrorGerman(errno)));
    if (!lockTempFile(fd_, F_RDLCK) || !stillInFolderTempFile(fd_)) {
        ::close(fd_);
        fd_ = -1;
        throw TempFileError(
            QStringLiteral("Die temporäre Datei %1 wurde von einem anderen Prozess entfernt.").arg(path));
    }
}

TempFileHold::TempFileHold(TempFileHold&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TempFileHold& TempFileHold::operator=(TempFileHold&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

TempFileHold::~TempFileHold() {
    if (fd_ >= 0)
        ::close(fd_); // closing the descriptor releases its lock
}

bool isInTempFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).absolutePath() == QDir(configuredTempFolder()).absolutePath();
}

TempFileHold holdIfTemporary(const QString& path) {
    if (!isInTempFolder(path) || !QFileInfo::exists(path))
        return {};
    try {
        return TempFileHold(path);
    } catch (const TempFileError&) {
        return {};
    }
}

int removeLeftoverTempFiles() {
    const QString folder = configuredTempFolder();
    struct stat st {};
    // Not there yet, or not this user's private folder: nothing of ours to remove.
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid())
        return 0;
    const QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral("EDB*.TMP"), QStringLiteral("UZP*.TMP"),
                                             QStringLiteral("EDZ*.ZIP"), QStringLiteral("EDZ*.ZIP.*")},
                                            QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int removed = 0;
    for (const QString& name : names) {
        const QString path = dir.absoluteFilePath(name);
        if (name.startsWith(QLatin1String("EDZ")) &&
            QFileInfo(path).lastModified().toUTC().secsTo(now) < kArchiveGraceSecondsTempFile)
            continue;
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // Removed while the lock shuts out every holder: a process that opens it meanwhile finds it gone.
        if (lockTempFile(fd, F_WRLCK) && ::unlink(QFile::encodeName(path).constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

} // namespace orv
