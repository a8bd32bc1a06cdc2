/*
 * Ties raw-data folders and raw files to databases: a marker file in the folder lists database
 * identities, and a tag in a file's name carries one. A claim cleans the folder's path, reads the
 * marker's bytes, decodes them and compares identities. Only for the embedded database's own
 * folder does it go on to add a missing identity. Both sides of each comparison are first brought
 * to one spelling, so plain string equality decides. Nothing read from a marker is kept in memory;
 * it is read anew on each call, and writers take turns through a lock on the folder.
 */
#include "db/RawFolder.h"

#include "db/edcblob.h"
#include "db/SchemaScripts.h"
#include "platform/Error.h"
#include "platform/FolderSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::rawfolder {

namespace {

// The digits of a UUID without braces and dashes. ownerTagOf and withoutOwner cut names by this
// length, so it must match what ownerTag makes.
constexpr int kTagLength = 32;

// Absolute and without "..", doubled or trailing slashes, so that claim can compare two folders as
// text. Links are not resolved: two paths to one folder through a link stay different.
QString cleanFolder(const QString& folder) {
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

QString markerPath(const QString& folder) {
    return cleanFolder(folder) + QLatin1Char('/') + markerName();
}

// Brings an identity to one spelling, lower case in braces, whether it came with braces, capitals
// or blanks around it; the contains() tests rely on that. Empty for a text that is no UUID.
QString identityText(const QString& text) {
    const QUuid id = QUuid::fromString(text.trimmed());
    return id.isNull() ? QString() : id.toString(QUuid::WithBraces);
}

// The marker's text whatever editor saved it: a byte-order mark of UTF-8 or UTF-16 tells the encoding;
// without one, zero bytes in every other place are UTF-16 of the byte order they show, anything else
// UTF-8 (an identity is ASCII in every one of them).
QString markerText(const QByteArray& bytes) {
    auto decoded = [&bytes](QStringConverter::Encoding encoding, qsizetype skip) {
        QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
        return QString(decoder.decode(bytes.mid(skip)));
    };
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decoded(QStringConverter::Utf8, 3);
    if (bytes.startsWith("\xFF\xFE"))
        return decoded(QStringConverter::Utf16LE, 2);
    if (bytes.startsWith("\xFE\xFF"))
        return decoded(QStringConverter::Utf16BE, 2);
    // Only the first two bytes are looked at: an opening brace is 7B 00 in little-endian UTF-16
    // and 00 7B in big-endian.
    if (bytes.size() >= 2 && bytes.at(1) == '\0' && bytes.at(0) != '\0')
        return decoded(QStringConverter::Utf16LE, 0);
    if (bytes.size() >= 2 && bytes.at(0) == '\0' && bytes.at(1) != '\0')
        return decoded(QStringConverter::Utf16BE, 0);
    return decoded(QStringConverter::Utf8, 0);
}

// The marker's bytes, read without following a link: a link another login planted would name whatever
// its target holds. Empty when there is no plain file of the name.
QByteArray markerBytes(const QString& path) {
    // O_NONBLOCK keeps the open from hanging when the name is a pipe without a writer. O_NOFOLLOW
    // concerns the last part of the path only; links among the folders above are followed.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st {};
    QByteArray bytes;
    // Checked on the open descriptor, so the file tested is the one read even if the name is
    // replaced meanwhile. QFile leaves the descriptor open, and the close below ends it once.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        QFile file;
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            bytes = file.read(64 * 1024);
    }
    ::close(fd);
    return bytes;
}

QString markerErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString refusedMarker(const QString& path, const QString& why) {
    return QStringLiteral("Der Rohdatenordner kann nicht gekennzeichnet werden: %1 %2. Bitte die Datei "
                          "prüfen lassen; es wurde nichts geschrieben.")
        .arg(path, why);
}

} // namespace

QString markerName() {
    return QStringLiteral("Rohdatenordner.kennung");
}

// Keeps the order and drops repeats. Lines that are no identity are skipped, and since addDatabase
// writes the marker anew from this list, they do not survive a marking.
QStringList identitiesInMarker(const QByteArray& bytes) {
    QStringList result;
    static const QRegularExpression lineEnd(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]"));
    for (const QString& line : markerText(bytes).split(lineEnd, Qt::SkipEmptyParts)) {
        const QString id = identityText(line);
        if (!id.isEmpty() && !result.contains(id))
            result << id;
    }
    return result;
}

QStringList markedDatabases(const QString& folder) {
    return identitiesInMarker(markerBytes(markerPath(folder)));
}

void addDatabase(const QString& folder, const QString& identity) {
    const QString id = identityText(identity);
    if (id.isEmpty())
        throw Error(
            QStringLiteral("Der Rohdatenordner %1 kann keiner Datenbank zugeordnet werden.").arg(folder));
    const QString clean = cleanFolder(folder);
    const QString path = markerPath(folder);
    const QByteArray encoded = QFile::encodeName(path);
    // Two markings at once each keep the other's line: the folder is locked while its marker is renewed.
    const int dirFd = ::open(QFile::encodeName(clean).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        throw Error(refusedMarker(clean, QStringLiteral("ist kein erreichbarer Ordner")));
    // The folder is locked, not the marker, because the rename puts a new file in the marker's
    // place, and a lock on the old one would not hold back whoever opens the new one. Closing the
    // descriptor gives the lock up, on a throw and on the early return too.
    struct DirLock {
        int fd;
        ~DirLock() { ::close(fd); }
    } dirLock{dirFd};
    ::flock(dirFd, LOCK_EX);
    // Looked at without following it: a link (to a file, to nothing, to a folder) or a file another login
    // put there is not the administrator's marker.
    struct stat st {};
    QStringList ids;
    if (::lstat(encoded.constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode))
            throw Error(refusedMarker(path, QStringLiteral("ist eine Verknüpfung")));
        if (!S_ISREG(st.st_mode))
            throw Error(refusedMarker(path, QStringLiteral("ist keine Datei")));
        // Adding a second database therefore has to run under the login that owns the marker.
        if (st.st_uid != ::geteuid())
            throw Error(refusedMarker(path, QStringLiteral("gehört einem anderen Benutzer")));
        ids = identitiesInMarker(markerBytes(path));
    } else if (errno != ENOENT) {
        // Only a name that does not exist means "no marker yet". Going on after another failure
        // with an empty list would replace a marker naming other databases.
        throw Error(refusedMarker(path, markerErrorText(errno)));
    }
    if (ids.contains(id))
        return;
    ids << id;
    const QByteArray text = ids.join(QLatin1Char('\n')).toLatin1() + '\n';
    // Made new (O_EXCL follows no link) beside the marker and renamed over it: a rename replaces a link
    // in the marker's place instead of writing through it.
    QByteArray temp = QFile::encodeName(clean + QStringLiteral("/.") + markerName()) + ".XXXXXX";
    // Fills in the X's in `temp`, which the rename and the unlink then use. Being in the same
    // folder, the file is on the same file system, as rename requires.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw Error(refusedMarker(path, markerErrorText(errno)));
    // mkostemp makes the file readable by its owner alone; other logins must read the marker too.
    // fchmod is not narrowed by the umask.
    bool written = ::fchmod(fd, 0664) == 0;
    // A write may take fewer bytes than asked, so it goes on from `done`; zero or an error ends
    // the loop as a failure.
    for (qsizetype done = 0; written && done < text.size();) {
        const ssize_t n = ::write(fd, text.constData() + done, static_cast<size_t>(text.size() - done));
        written = n > 0;
        done += n > 0 ? n : 0;
    }
    // The contents reach the disk before the name points to them; otherwise a crash could leave an
    // empty marker in place of a good one.
    written = written && ::fsync(fd) == 0;
    // Kept at once, since close may change errno.
    const int error = errno;
    ::close(fd);
    if (!written || ::rename(temp.constData(), encoded.constData()) != 0) {
        // With `written` true it was the rename that failed, and errno is still its own; it is
        // taken before unlink can change it.
        const int renameError = written ? errno : error;
        ::unlink(temp.constData());
        throw Error(refusedMarker(path, markerErrorText(renameError)));
    }
    syncFolder(clean);
}

// {0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9} gives 0A1B2C3D4E5F60718293A4B5C6D7E8F9. The capitals
// matter: ownerTagOf takes no lower-case digits.
QString ownerTag(const QString& identity) {
    const QUuid id = QUuid::fromString(identity.trimmed());
    return id.isNull() ? QString() : QString::fromLatin1(id.toByteArray(QUuid::Id128)).toUpper();
}

QString withOwner(const QString& path, const QString& identity) {
    const QString tag = ownerTag(identity);
    if (tag.isEmpty())
        return path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot in a folder's name or at the start of the file's name begins no extension; the tag
    // then goes to the end. In "RAW/12.edf" the slash is at 3 and the dot at 6, giving
    // "RAW/12_<tag>.edf".
    const qsizetype at = dot > slash + 1 ? dot : path.size();
    return path.left(at) + QLatin1Char('_') + tag + path.mid(at);
}

QString ownerTagOf(const QString& fileName) {
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    // At least one character must stand before the "_". For "12_" and 32 digits the stem has 35
    // characters, and the "_" is looked for at 35 - 32 - 1 = 2.
    if (stem.size() <= kTagLength + 1 || stem.at(stem.size() - kTagLength - 1) != QLatin1Char('_'))
        return {};
    const QString tag = stem.right(kTagLength);
    for (const QChar c : tag)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return {};
    return tag;
}

QString withoutOwner(const QString& fileName) {
    if (ownerTagOf(fileName).isEmpty())
        return fileName;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Takes a path as well as a bare name. In "RAW/12_<tag>.edf" the dot is at 39; cutting 33
    // characters before it leaves "RAW/12" and ".edf".
    const qsizetype end = dot > 0 && dot > fileName.lastIndexOf(QLatin1Char('/')) ? dot : fileName.size();
    return fileName.left(end - kTagLength - 1) + fileName.mid(end);
}

// Without the test for an empty tag, an invalid identity would match each untagged name, both
// being empty, and so permit its deletion.
bool madeBy(const QString& fileName, const QString& identity) {
    const QString own = ownerTag(identity);
    return !own.isEmpty() && ownerTagOf(fileName) == own;
}

// "/data/praxis.fdb" gives "/data/RAW/"; claim cleans the trailing slash away before it compares.
QString ownFolderOf(const QString& databaseName) {
    if (databaseName.isEmpty() || !schema::isLocalDatabaseName(databaseName))
        return {};
    return QFileInfo(cleanFolder(databaseName)).absolutePath() + QStringLiteral("/RAW/");
}

Check claim(const QString& folder, const QString& identity, const QString& ownFolder) {
    const QString id = identityText(identity);
    if (folder.trimmed().isEmpty())
        return Check::Missing;
    if (id.isEmpty())
        return Check::NoIdentity;
    const QString clean = cleanFolder(folder);
    // The embedded engine opened that very file: its folder is the database's, whatever lies there.
    const bool own = !ownFolder.isEmpty() && cleanFolder(ownFolder) == clean;
    // Only the own folder is created when absent. Any other stays Missing, since a folder made
    // there would hide that a share is not mounted.
    if (!QFileInfo(clean).isDir() && !(own && makeSharedFolderPath(clean)))
        return Check::Missing;
    const QStringList marked = markedDatabases(clean);
    if (marked.contains(id))
        return Check::Ours;
    if (!own)
        return marked.isEmpty() ? Check::Unproven : Check::Foreign;
    // Also reached when the marker names other databases: embedded databases lying side by side
    // share one "RAW/". A marker that cannot be written leaves claim as an Error, not as a Check.
    addDatabase(clean, id);
    return Check::Ours;
}

// Empty for Ours, so an empty text means there is nothing to refuse.
QString refusal(Check check, const QString& folder) {
    switch (check) {
    case Check::Ours:
        return {};
    case Check::Missing:
        return QStringLiteral("Der Rohdatenordner %1 ist von diesem Computer aus nicht erreichbar. Bitte das "
                              "Laufwerk der Datenbank verbinden oder in der Datenbankauswahl einen "
                              "erreichbaren Rohdatenordner wählen.")
            .arg(folder);
    case Check::Unproven:
        return QStringLiteral("Der Rohdatenordner %1 ist nicht als Rohdatenordner dieser Datenbank "
                              "gekennzeichnet (ist das Laufwerk der Praxis nicht verbunden?). Bitte das "
                              "Laufwerk der Datenbank verbinden oder in der Datenbankauswahl den "
                              "Rohdatenordner der Datenbank wählen; einen neuen Rohdatenordner "
                              "kennzeichnet der Betreuer der Praxiscomputer.")
            .arg(folder);
    case Check::Foreign:
        return QStringLiteral("Der Rohdatenordner %1 gehört zu einer anderen Datenbank. Bitte in der "
                              "Datenbankauswahl den Rohdatenordner dieser Datenbank wählen, oder den "
                              "Betreuer der Praxiscomputer bitten, den Ordner für diese Datenbank zu "
                              "kennzeichnen.")
            .arg(folder);
    case Check::NoIdentity:
        return QStringLiteral("Der Rohdatenordner %1 kann nicht benutzt werden: die Datenbank hat noch keine "
                              "Kennung für ihre Rohdaten. Bitte den Betreuer der Praxiscomputer bitten, den "
                              "Rohdatenordner für diese Datenbank zu kennzeichnen.")
            .arg(folder);
    }
    return {};
}

} // namespace orv::rawfolder
