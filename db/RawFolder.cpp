#include "db/RawFolder.h"

#include "db/edcblob.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/Error.h"
#include "platform/FolderSync.h"
#include "platform/Win1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace orv::rawfolder {

namespace {

constexpr int kTagLength = 32;

QString cleanFolder(const QString& folder) {
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

QString markerPath(const QString& folder) {
    return cleanFolder(folder) + QLatin1Char('/') + markerName();
}

QString identityText(const QString& text) {
    const QUuid id = QUuid::fromString(text.trimmed());
    return id.isNull() ? QString() : id.toString(QUuid::WithBraces);
}

QStringList identitiesIn(const QByteArray& text) {
    QStringList result;
    for (const QByteArray& line : text.split('\n')) {
        const QString id = identityText(QString::fromLatin1(line));
        if (!id.isEmpty() && !result.contains(id))
            result << id;
    }
    return result;
}

// True when `folder` lies directly in the folder of the database file this workstation reaches.
bool besideReachedDatabase(const QString& folder, const QString& uncDatabaseFile) {
    if (uncDatabaseFile.isEmpty())
        return false;
    const QFileInfo database(uncDatabaseFile);
    if (!database.isFile())
        return false;
    const QString parent = QFileInfo(cleanFolder(folder)).absolutePath();
    const QString databaseFolder = QFileInfo(database.absolutePath()).canonicalFilePath();
    return !databaseFolder.isEmpty() && QFileInfo(parent).canonicalFilePath() == databaseFolder;
}

// True when a stored blob of the database refers to a file that lies in `folder` and that an earlier
// release made (its name carries no database's tag). A tagged name proves nothing: this release marks a
// folder before it puts a recording there, so a tagged file in a folder without the marker is a copy (a
// stray local file of the recording's name on an empty mount point), or another database's recording.
bool holdsReferencedFile(fb::Attachment& db, const QString& folder) {
    const QDir dir(folder);
    fb::Transaction tr(&db, fb::Transaction::readOnlyCommittedParams());
    tr.start();
    fb::Statement st(tr, QStringLiteral("select BLINHALT_ from TBBLOBS_ where BLINHALT_ starting with "
                                        "cast(:REF as varchar(32) character set octets)"));
    st.param(QStringLiteral("REF")).setValue(QVariant(QByteArray(kRawFileMarker, kRawFileMarkerSize)));
    st.execute();
    bool found = false;
    while (!found && st.next()) {
        const QByteArray ref = st.field(0).asByteArray();
        if (ref.size() <= 19)
            continue;
        QByteArray name = ref.mid(19);
        name.truncate(name.indexOf('\0') < 0 ? name.size() : name.indexOf('\0'));
        const QString file = fromWin1252(name);
        found = !file.isEmpty() && !file.contains(QLatin1Char('/')) && ownerTagOf(file).isEmpty() &&
                QFileInfo(dir.filePath(file)).isFile();
    }
    tr.commit();
    return found;
}

} // namespace

QString markerName() {
    return QStringLiteral("Rohdatenordner.kennung");
}

QStringList markedDatabases(const QString& folder) {
    QFile marker(markerPath(folder));
    if (!marker.open(QIODevice::ReadOnly))
        return {};
    return identitiesIn(marker.read(64 * 1024));
}

void addDatabase(const QString& folder, const QString& identity) {
    const QString id = identityText(identity);
    if (id.isEmpty())
        throw Error(
            QStringLiteral("Der Rohdatenordner %1 kann keiner Datenbank zugeordnet werden.").arg(folder));
    const QString path = markerPath(folder);
    // Every login of the practice adds its databases to it.
    createFileIfMissing(path, FileSharing::FolderGroup);
    QFile marker(path);
    if (!marker.open(QIODevice::ReadWrite))
        throw Error(
            QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2").arg(path, marker.errorString()));
    // Two workstations marking the folder at once each keep the other's line.
    if (::flock(marker.handle(), LOCK_EX) != 0)
        throw Error(QStringLiteral("Die Datei %1 kann nicht gesperrt werden.").arg(path));
    QByteArray text = marker.readAll();
    if (identitiesIn(text).contains(id))
        return;
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    text += id.toLatin1() + '\n';
    if (!marker.seek(0) || marker.write(text) != text.size() || !marker.flush() ||
        ::fsync(marker.handle()) != 0)
        throw Error(
            QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2").arg(path, marker.errorString()));
    syncFolder(cleanFolder(folder));
}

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
    const qsizetype at = dot > slash + 1 ? dot : path.size();
    return path.left(at) + QLatin1Char('_') + tag + path.mid(at);
}

QString ownerTagOf(const QString& fileName) {
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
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
    const qsizetype end = dot > 0 && dot > fileName.lastIndexOf(QLatin1Char('/')) ? dot : fileName.size();
    return fileName.left(end - kTagLength - 1) + fileName.mid(end);
}

bool madeBy(const QString& folder, const QString& fileName, const QString& identity) {
    const QString own = ownerTag(identity);
    if (own.isEmpty())
        return false;
    const QString tag = ownerTagOf(fileName);
    if (!tag.isEmpty())
        return tag == own;
    // A name of an earlier release says nothing: only where no other database uses the folder is it ours.
    return markedDatabases(folder) == QStringList{identityText(identity)};
}

Check claim(fb::Attachment& db, const QString& folder, const QString& identity,
            const QStringList& uncDatabaseFiles, bool chosen) {
    const QString id = identityText(identity);
    if (folder.trimmed().isEmpty() || id.isEmpty())
        return Check::Missing;
    const QString clean = cleanFolder(folder);
    const bool beside =
        std::any_of(uncDatabaseFiles.begin(), uncDatabaseFiles.end(),
                    [&clean](const QString& file) { return besideReachedDatabase(clean, file); });
    if (!QFileInfo(clean).isDir()) {
        // Only beside the database file this workstation reaches: anywhere else a missing folder may be a
        // share not mounted, and the recordings would stay on this computer.
        if (!beside || !makeSharedFolderPath(clean))
            return Check::Missing;
    }
    const QStringList marked = markedDatabases(clean);
    if (marked.contains(id))
        return Check::Ours;
    // Beside the database file as this workstation reaches it the folder is the practice's; a folder an
    // earlier release filled (also one another database shares) shows itself by a recording of the
    // database; staff's choice in the selection says so. Another database's marker alone proves nothing:
    // the folder may be another practice's.
    if (!beside && !chosen && !holdsReferencedFile(db, clean))
        return marked.isEmpty() ? Check::Unproven : Check::Foreign;
    addDatabase(clean, id);
    return Check::Ours;
}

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
                              "Rohdatenordner der Datenbank wählen.")
            .arg(folder);
    case Check::Foreign:
        return QStringLiteral("Der Rohdatenordner %1 gehört zu einer anderen Datenbank. Bitte in der "
                              "Datenbankauswahl den Rohdatenordner dieser Datenbank wählen.")
            .arg(folder);
    }
    return {};
}

} // namespace orv::rawfolder
