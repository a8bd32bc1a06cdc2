#include "platform/TempFile.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {

std::mutex g_tempFileFolderMutex;
QString g_tempFileFolder;

QString systemTempFolder() {
    const QString env = QString::fromLocal8Bit(qgetenv("TMPDIR"));
    return env.isEmpty() ? QStringLiteral("/tmp") : env;
}

// Creates the folder 0700 if missing and checks it is ours and private.
void ensurePrivateFolderTempFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        throw TempFileError(QStringLiteral("Cannot create the temporary folder %1: %2")
                                .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        throw TempFileError(QStringLiteral("The temporary folder %1 is not a folder of this user").arg(path));
    if ((st.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0)
        throw TempFileError(QStringLiteral("The temporary folder %1 cannot be made private").arg(path));
}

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
}

QString tempFolder() {
    QString folder;
    {
        std::lock_guard lock(g_tempFileFolderMutex);
        folder = g_tempFileFolder;
    }
    if (folder.isEmpty())
        folder = systemTempFolder() + QStringLiteral("/orvelle-%1").arg(::geteuid());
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
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return file;
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            throw TempFileError(
                QStringLiteral("Cannot create the temporary file %1: %2").arg(path, file->errorString()));
    }
    throw TempFileError(QStringLiteral("No free temporary file name for tag %1").arg(tag));
}

} // namespace orv
