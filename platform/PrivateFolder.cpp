/*
 * Makes and checks folders that belong to the effective user alone, and words system error numbers
 * in German. makePrivateFolder settles one fixed path; privateFolderBeside tries that first, then
 * an existing sibling, then a fresh random name. A path it hands back has passed the same owner
 * and mode test in each case.
 */
#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {

bool isPrivateFolderOfThisUser(const QByteArray& path) {
    struct stat st {};
    // lstat looks at a link itself, so a link fails S_ISDIR whatever it points to. Mode 0750 fails
    // too, as 0750 & 077 leaves 050.
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

} // namespace

bool makePrivateFolder(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    // Type and owner are settled before chmod, which follows links and would otherwise change the
    // folder behind one.
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0)
        return false;
    return isPrivateFolderOfThisUser(name);
}

QString privateFolderBeside(const QString& base, const QString& name) {
    const QString path = base + QLatin1Char('/') + name;
    if (makePrivateFolder(path))
        return path;
    // Sorted by name, so later runs settle on the same sibling as long as it stays private.
    const QStringList earlier = QDir(base).entryList({name + QStringLiteral("-*")},
                                                     QDir::Dirs | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& entry : earlier) {
        const QByteArray other = QFile::encodeName(base + QLatin1Char('/') + entry);
        if (isPrivateFolderOfThisUser(other))
            return QFile::decodeName(other);
    }
    // mkdtemp writes the chosen name over the six X in place, so pattern holds the real path
    // afterwards.
    QByteArray pattern = QFile::encodeName(path) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr || !isPrivateFolderOfThisUser(pattern))
        return {};
    return QFile::decodeName(pattern);
}

QString systemErrorGerman(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("Zugriff verweigert");
    case ENOENT:
        return QStringLiteral("nicht vorhanden");
    case ENOTDIR:
        return QStringLiteral("ein Teil des Pfades ist kein Verzeichnis");
    case ENOSPC:
        return QStringLiteral("kein Platz mehr auf dem Datenträger");
    case EDQUOT:
        return QStringLiteral("Speicherkontingent erschöpft");
    case EROFS:
        return QStringLiteral("der Datenträger ist schreibgeschützt");
    case EEXIST:
        return QStringLiteral("ist bereits vorhanden");
    case ENAMETOOLONG:
        return QStringLiteral("der Pfad ist zu lang");
    case ELOOP:
        return QStringLiteral("der Pfad ist eine Verknüpfung");
    case EIO:
        return QStringLiteral("Ein-/Ausgabefehler des Datenträgers");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("zu viele geöffnete Dateien");
    // The number stays visible for the rest: EBUSY, 16 on Linux, gives "Systemfehler 16".
    default:
        return QStringLiteral("Systemfehler %1").arg(error);
    }
}

} // namespace orv
