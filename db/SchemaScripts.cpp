#include "db/SchemaScripts.h"

#include "db/edcblob.h"
#include "platform/Win1252.h"

#include "fb/DatabaseInfo.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/Error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::schema {

namespace {

QString readResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(QStringLiteral("Das Skript %1 fehlt im Programm.").arg(path));
    }
    return QString::fromUtf8(file.readAll());
}

// The scripts whose schema statements run in the sub-step's transaction together with its data
// statements; every other script commits each schema statement on its own.
const QStringList& oneTransactionScripts() {
    static const QStringList names = {
        QStringLiteral("ibsLPUpdate"),
        QStringLiteral("ibsPatZwUpdate"),
        QStringLiteral("ibsLPUpdate2"),
        QStringLiteral("ibsUTRUpdate"),
        QStringLiteral("ibsPTKD"),
        QStringLiteral("ibsVers13"),
        QStringLiteral("ibsVers14"),
        QStringLiteral("ibsVers18"),
        QStringLiteral("ibsVers18HES"),
        QStringLiteral("ibsLZEKGParPK"),
        QStringLiteral("ibsLZEKGParFK"),
        QStringLiteral("ibsLZEKGHESFK"),
        QStringLiteral("ibsLPUpdateUpdate"),
        QStringLiteral("ibsPatZwUpdateUpdate"),
        QStringLiteral("ibsUTRUpdateUpdate"),
        QStringLiteral("ibsPTKDUpdate"),
        QStringLiteral("ibsVers18Update"),
        QStringLiteral("ibsVers18HESUpdate"),
        QStringLiteral("ibsVers11UpdateSpGetUTrList"),
        QStringLiteral("ibsVers111IPNParAufnAusw"),
        QStringLiteral("ibsVers20DomGeschlecht"),
        QStringLiteral("ibsStringsVers19NK"),
        QStringLiteral("ibsStringsVers111IPNQARV"),
        QStringLiteral("ibsVers20RehaTexte"),
        QStringLiteral("ibsVers20RehaFT"),
    };
    return names;
}

// A plain file name: no folder part, nothing that climbs out of the raw-data folder.
bool isPlainFileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return false;
    }
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 32) {
            return false;
        }
    }
    return true;
}

} // namespace

const QStringList& updateScriptNames() {
    static const QStringList names = {
        QStringLiteral("ibsVers13"),
        QStringLiteral("ibsVers13_2"),
        QStringLiteral("ibsVers14"),
        QStringLiteral("ibsDeleteLZEKGLeichen"),
        QStringLiteral("ibsDeleteUPAufnLeichen"),
        QStringLiteral("ibsLPUpdate"),
        QStringLiteral("ibsLPUpdateUpdate"),
        QStringLiteral("ibsPatZwUpdate"),
        QStringLiteral("ibsPatZwUpdateUpdate"),
        QStringLiteral("ibsLPUpdate2"),
        QStringLiteral("ibsUTRUpdate"),
        QStringLiteral("ibsUTRUpdateUpdate"),
        QStringLiteral("ibsPTKD"),
        QStringLiteral("ibsPTKDUpdate"),
        QStringLiteral("ibsLZEKGParPK"),
        QStringLiteral("ibsLZEKGParFK"),
        QStringLiteral("ibsVers18"),
        QStringLiteral("ibsVers18Update"),
        QStringLiteral("ibsVers18_2"),
        QStringLiteral("ibsVers18HES"),
        QStringLiteral("ibsVers18HESUpdate"),
        QStringLiteral("ibsVers18HES_2"),
        QStringLiteral("ibsVers18_3_ibtools"),
        QStringLiteral("ibsVers18_4_Trigger"),
        QStringLiteral("ibsLZEKGHESFK"),
        QStringLiteral("ibsUpdateSPRehaPatUTrList"),
        QStringLiteral("ibsVers18FB20"),
        QStringLiteral("ibsSPPatUListGrant"),
        QStringLiteral("ibsRehaTrainPar"),
        QStringLiteral("ibsRehaHFBestimmung1"),
        QStringLiteral("ibsRehaHFBestimmung2"),
        QStringLiteral("ibsRehaTrainPar2"),
        QStringLiteral("ibsRehaTrainParInit"),
        QStringLiteral("ibsRehaErgebnis1"),
        QStringLiteral("ibsRehaErgebnis2"),
        QStringLiteral("ibsRehaKDTrigger"),
        QStringLiteral("ibsSPGetUREKGNKSur"),
        QStringLiteral("ibspGetUTrListNK"),
        QStringLiteral("ibsUDFGetFreeDiskSpaceMB"),
        QStringLiteral("ibsTRBIUTRKDAT"),
        QStringLiteral("ibsFB21"),
        QStringLiteral("ibsRehaHL7Felder"),
        QStringLiteral("ibsPixarn"),
        QStringLiteral("ibsTBUExported"),
        QStringLiteral("ibsTBUExported2"),
        QStringLiteral("ibsVers11UpdateSpGetUTrList"),
        QStringLiteral("ibsVers111IPNParAufnAusw"),
        QStringLiteral("ibsVers20DomGeschlecht"),
        QStringLiteral("ibsStringsVers19NK"),
        QStringLiteral("ibsStringsVers111IPNQARV"),
        QStringLiteral("ibsVers20RehaTexte"),
        QStringLiteral("ibsVers20RehaFT"),
        QStringLiteral("ibsRehaHL7LogEvent"),
        QStringLiteral("ibsRehaHL7TrLogEventActive"),
        QStringLiteral("ibsRehaHL7TrLogEventInactive"),
    };
    return names;
}

bool hasUpdateScript(const QString& name) {
    return updateScriptNames().contains(name);
}

QString updateScript(const QString& name) {
    if (!hasUpdateScript(name)) {
        throw Error(QStringLiteral("Unbekanntes Update-Skript: %1").arg(name));
    }
    return readResource(QStringLiteral(":/sql/update/%1.sql").arg(name));
}

fb::ScriptRunner::CommitMode updateScriptCommitMode(const QString& name) {
    return oneTransactionScripts().contains(name) ? fb::ScriptRunner::CommitMode::PerScript
                                                  : fb::ScriptRunner::CommitMode::PerSchemaStatement;
}

QString baseSchemaScript() {
    return readResource(QStringLiteral(":/sql/base/schema.sql"));
}

const QStringList& suiteLogins() {
    static const QStringList logins = {QStringLiteral("EKG"), QStringLiteral("TALVOR"),
                                       QStringLiteral("MERDAN"), QStringLiteral("QUELIS"),
                                       QStringLiteral("DORNAX")};
    return logins;
}

void createBaseDatabase(fb::Attachment& db, int pageSize) {
    const QString script = baseSchemaScript();
    db.createDatabase(pageSize > 0 ? pageSize : kNewDatabasePageSize, false);
    try {
        fb::Transaction tr(&db);
        fb::ScriptRunner runner(&db, &tr);
        runner.setScript(script);
        runner.setCommitMode(fb::ScriptRunner::CommitMode::PerSchemaStatement);
        if (!runner.execute()) {
            const fb::ScriptError& e = runner.lastError();
            const QString text =
                QStringLiteral("Fehler beim Anlegen der Datenbank %1\nFehler: %2\nSQL: %3\nZeile: %4")
                    .arg(db.databaseName(), e.message, e.statement)
                    .arg(e.lineIndex);
            if (e.serverError) {
                throw fb::FbError(text, e.serverError->gdsCodes(), e.serverError->sqlCode(),
                                  e.serverError->sqlState());
            }
            throw Error(text);
        }
        if (tr.active()) {
            tr.commit();
        }
    } catch (...) {
        // Never leave a half-built database behind: the next start would take it for a complete one.
        try {
            db.dropDatabase();
        } catch (const std::exception&) {
        }
        throw;
    }
}

bool isLocalDatabaseName(const QString& databaseName) {
    // "host:path" and "host/port:path" name a server; a path alone is the embedded engine's.
    const int colon = databaseName.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        return true;
    }
    // A drive letter ("C:\...") is still a local path.
    return colon == 1 && databaseName.size() > 2 &&
           (databaseName.at(2) == QLatin1Char('\\') || databaseName.at(2) == QLatin1Char('/'));
}

namespace {

const QByteArray kMarkHeader = "orvelle unfinished database creation\n";

// Writes the file and its folder entry through to the disk, so the mark is there after a power cut
// whenever anything of the database is.
bool syncPath(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

void writeMark(const QString& markPath, const QByteArray& content) {
    QSaveFile file(markPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(kMarkHeader + content) < 0 || !file.commit()) {
        throw Error(QStringLiteral("Die Markierung %1 kann nicht geschrieben werden.").arg(markPath));
    }
    syncPath(QFileInfo(markPath).absolutePath());
}

// "<device> <inode>" of a file, empty when it cannot be read.
QByteArray fileIdentity(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return {};
    }
    return QByteArray::number(static_cast<qulonglong>(st.st_dev)) + ' ' +
           QByteArray::number(static_cast<qulonglong>(st.st_ino));
}

// Whether the mark was written for this very file: the file's identity recorded after its creation, or,
// when the creation was cut short before that, a file that came into being after the mark.
bool markBelongsTo(const QString& markPath, const QString& databaseFile) {
    QFile mark(markPath);
    if (!mark.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray content = mark.read(4096);
    if (!content.startsWith(kMarkHeader)) {
        return false;
    }
    const QByteArray recorded = content.mid(kMarkHeader.size()).trimmed();
    if (!recorded.isEmpty()) {
        return recorded == fileIdentity(databaseFile);
    }
    const QDateTime markBorn = QFileInfo(markPath).birthTime();
    const QDateTime fileBorn = QFileInfo(databaseFile).birthTime();
    return markBorn.isValid() && fileBorn.isValid() && fileBorn >= markBorn;
}

// True when the database still has forced writes off, or cannot be opened as a database at all. The
// container files its header lists go to `secondaryFiles`: a creation cut short after the container
// check leaves them behind, and the next creation could not add a file of the same name.
bool stillUnfinished(fb::Attachment& db, QStringList* secondaryFiles) {
    try {
        db.connect();
    } catch (const fb::FbError&) {
        return true;
    }
    bool unfinished = false;
    try {
        const fb::DatabaseInfo info(db);
        unfinished = !info.forcedWrites();
        if (unfinished) {
            for (const fb::DatabaseInfo::SecondaryFile& file : info.secondaryFiles()) {
                secondaryFiles->append(file.name);
            }
        }
    } catch (const fb::FbError&) {
        unfinished = true;
    }
    db.disconnect();
    return unfinished;
}

} // namespace

QString unfinishedMarkPath(const QString& databaseFile) {
    return databaseFile + QStringLiteral(".unfinished");
}

bool isUnfinishedDefaultDatabase(const QString& databaseFile) {
    const QString mark = unfinishedMarkPath(databaseFile);
    return QFileInfo::exists(mark) && QFileInfo::exists(databaseFile) && markBelongsTo(mark, databaseFile);
}

MissingDatabase createDefaultDatabaseIfMissing(fb::Attachment& db, const QString& defaultPath) {
    const QString name = db.databaseName();
    if (!isLocalDatabaseName(name)) {
        return MissingDatabase::Present;
    }
    const QString wanted = QDir::cleanPath(QFileInfo(name).absoluteFilePath());
    const QString allowed = QDir::cleanPath(QFileInfo(defaultPath).absoluteFilePath());
    const bool isDefault = !defaultPath.isEmpty() && wanted == allowed;
    const QString mark = unfinishedMarkPath(wanted);
    if (QFileInfo::exists(name)) {
        QStringList secondaryFiles;
        if (!isDefault || !isUnfinishedDefaultDatabase(wanted) || !stillUnfinished(db, &secondaryFiles)) {
            return MissingDatabase::Present;
        }
        // A creation that was cut short: nothing in it but part of the schema. Its own container files
        // (those its header lists, all below its folder) go with it.
        const QString folder = QFileInfo(wanted).absolutePath() + QLatin1Char('/');
        for (const QString& secondary : std::as_const(secondaryFiles)) {
            const QString path = QDir::cleanPath(QFileInfo(secondary).absoluteFilePath());
            if (path.startsWith(folder) && path != wanted && QFileInfo::exists(path) && !QFile::remove(path)) {
                throw Error(QStringLiteral("Die unvollständig angelegte Datenbank %1 kann nicht gelöscht werden.")
                                .arg(path));
            }
        }
        if (!QFile::remove(wanted)) {
            throw Error(QStringLiteral("Die unvollständig angelegte Datenbank %1 kann nicht gelöscht werden.")
                            .arg(wanted));
        }
    }
    if (!isDefault) {
        return MissingDatabase::NotAllowed;
    }
    if (!QDir().mkpath(QFileInfo(wanted).absolutePath())) {
        throw Error(QStringLiteral("Der Ordner der Datenbank %1 kann nicht angelegt werden.").arg(wanted));
    }
    // The mark goes first (and fresh, so its birth precedes the file's), then the file, then the
    // file's identity into the mark.
    QFile::remove(mark);
    writeMark(mark, {});
    createBaseDatabase(db);
    db.disconnect();
    writeMark(mark, fileIdentity(wanted) + '\n');
    return MissingDatabase::Created;
}

void finishDefaultDatabase(fb::Attachment& db) {
    db.setForcedWrites(true);
    const QString file = QDir::cleanPath(QFileInfo(db.databaseName()).absoluteFilePath());
    syncPath(file);
    QFile::remove(unfinishedMarkPath(file));
    syncPath(QFileInfo(file).absolutePath());
}

RawFileCleanup deleteQueuedRawFiles(fb::Attachment& db, const QString& rawFolder) {
    RawFileCleanup result;
    const QDir folder(rawFolder);
    fb::Transaction tr(&db);
    tr.start();
    QList<QPair<QString, QString>> rows; // key, file name
    {
        fb::Statement st(tr, QStringLiteral("select VCSURROGAT_, VCDATEINAME_ from TBROHDATEILOESCHEN_"));
        st.execute();
        while (st.next()) {
            rows.append({st.field(0).asString(), st.field(1).asString()});
        }
    }
    fb::Statement del(tr, QStringLiteral("delete from TBROHDATEILOESCHEN_ where VCSURROGAT_ = :SUR"));
    for (const auto& [key, fileName] : rows) {
        bool done = true;
        if (!isPlainFileName(fileName) || rawFolder.isEmpty()) {
            ++result.refused;
        } else {
            const QString path = folder.absoluteFilePath(fileName);
            if (!QFileInfo::exists(path)) {
                ++result.missing;
            } else if (QFile::remove(path)) {
                ++result.deleted;
            } else {
                ++result.failed;
                done = false;
            }
        }
        if (done) {
            del.param(QStringLiteral("SUR")).setString(key);
            del.execute();
        }
    }
    tr.commit();
    return result;
}

namespace {

const QString kUnfertig = QStringLiteral(".unfinished");

bool syncFolderOf(const QString& path) {
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

std::unique_ptr<QFile> markRawFileUnfinished(const QString& rawPath) {
    const QString path = rawPath + kUnfertig;
    createFileIfMissing(path);
    auto mark = std::make_unique<BlobFile>(path, BlobFileAccess::ReadWriteExclusive);
    // On the disk before the copy is: a copy without its mark would never be found again.
    if (::fsync(mark->handle()) != 0 || !syncFolderOf(path))
        throw Error(QStringLiteral("Die Datei %1 kann nicht angelegt werden.").arg(path));
    return mark;
}

void finishRawFile(std::unique_ptr<QFile>& mark) {
    if (!mark)
        return;
    QFile::remove(mark->fileName());
    syncFolderOf(mark->fileName());
    mark.reset();
}

int removeUnfinishedRawFiles(fb::Attachment& db, const QString& rawFolder) {
    if (rawFolder.isEmpty())
        return 0;
    const QDir folder(rawFolder);
    const QStringList marks = folder.entryList({QStringLiteral("*") + kUnfertig}, QDir::Files);
    if (marks.isEmpty())
        return 0;
    int removed = 0;
    fb::Transaction tr(&db);
    tr.start();
    // Every raw-data reference stored: a blob of a few dozen bytes with the reference record's head.
    QSet<QByteArray> referenzen;
    {
        fb::Statement st(
            tr, QStringLiteral("select BLINHALT_ from TBBLOBS_ where OCTET_LENGTH(BLINHALT_) < 600"));
        st.execute();
        while (st.next()) {
            const QByteArray b = st.field(0).asByteArray();
            if (isRawFileReference(b))
                referenzen.insert(b);
        }
    }
    for (const QString& markName : marks) {
        const QString name = markName.chopped(kUnfertig.size());
        if (!isPlainFileName(name))
            continue;
        const QString markPath = folder.absoluteFilePath(markName);
        try {
            // Held by a creation that is still running (here or on another workstation): not ours.
            BlobFile lock(markPath, BlobFileAccess::ReadWriteExclusive);
            const QString rawPath = folder.absoluteFilePath(name);
            if (!referenzen.contains(buildRawFileReference(toWin1252(name))) && QFileInfo::exists(rawPath)) {
                if (!QFile::remove(rawPath))
                    continue; // the mark stays for the next try
                ++removed;
            }
            QFile::remove(markPath);
        } catch (const Error&) {
            continue;
        }
    }
    tr.commit();
    return removed;
}

} // namespace orv::schema
