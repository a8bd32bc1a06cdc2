#include "db/SchemaScripts.h"
#include "db/RawFolder.h"

#include "db/edcblob.h"
#include "db/extdbInternal.h"
#include "platform/Win1252.h"

#include "fb/ConnectionString.h"
#include "fb/DatabaseInfo.h"
#include "fb/DatabaseLife.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DebugOutput.h"
#include "platform/Error.h"
#include "platform/FolderSync.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QStorageInfo>
#include <QSysInfo>
#include <QUuid>

#include <fcntl.h>
#include <sys/file.h>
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
        QStringLiteral("ibsVers21Rechte"),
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

// True when a stored blob of the database refers to the raw file `fileName`. Starting with: a reference
// stream is not shortened before it is written, so bytes of a longer earlier reference may follow.
bool rawFileReferenced(fb::Transaction& tr, const QString& fileName) {
    fb::Statement st(tr, QStringLiteral("select first 1 1 from TBBLOBS_ where BLINHALT_ starting with "
                                        "cast(:REF as varchar(1024) character set octets)"));
    st.param(QStringLiteral("REF")).setValue(QVariant(buildRawFileReference(toWin1252(fileName))));
    st.execute();
    return st.next();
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
        QStringLiteral("ibsVers21Rechte"),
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
    static const QStringList logins = {QStringLiteral("EKG"), QStringLiteral("MERDAN"),
                                       QStringLiteral("QUELIS"), QStringLiteral("DORNAX")};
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
        // Its life begins (see fb::DatabaseLife): the row versions read in it count over a connection
        // made later while the life line stays.
        fb::renewDatabaseLife(db);
    } catch (...) {
        // Never leave a half-built database behind: the next start would take it for a complete one.
        try {
            db.dropDatabase();
        } catch (const std::exception&) {
        }
        throw;
    }
}

QString localDatabasePathRefusal(const QString& path) {
    if (!path.contains(QLatin1Char(':')))
        return {};
    return QStringLiteral(
               "Der Pfad der Datenbankdatei \"%1\" enthält einen Doppelpunkt. Firebird liest "
               "alles vor einem Doppelpunkt als Namen eines Servers und kann die Datei deshalb auf "
               "diesem Computer nicht öffnen.\nBitte legen Sie die Datenbank in einen Ordner, "
               "dessen Pfad keinen Doppelpunkt enthält (zum Beispiel den Ordner umbenennen), und "
               "wählen Sie sie dort aus.")
        .arg(path);
}

bool isLocalDatabaseName(const QString& databaseName) {
    // "host:path" and "host/port:path" name a server; a path alone is the embedded engine's, and an
    // absolute path of this computer is one whatever it holds (a colon in a folder's name).
    return fb::isFileOfThisComputer(databaseName);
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
            if (path.startsWith(folder) && path != wanted && QFileInfo::exists(path) &&
                !QFile::remove(path)) {
                throw Error(
                    QStringLiteral("Die unvollständig angelegte Datenbank %1 kann nicht gelöscht werden.")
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
    const QString identity = rows.isEmpty() ? QString() : databaseIdentity(tr);
    for (const auto& [key, fileName] : rows) {
        bool done = true;
        if (!isPlainFileName(fileName) || rawFolder.isEmpty() || fileName == rawfolder::markerName()) {
            ++result.refused;
        } else {
            const QString path = folder.absoluteFilePath(fileName);
            if (!QFileInfo::exists(path)) {
                ++result.missing;
            } else if (!rawfolder::madeBy(fileName, identity)) {
                // Made by another database sharing the folder (its recording, or the copy a transfer
                // made for it): whatever rows this database holds, only that database may delete it.
                result.kept.append(fileName);
                debugOutput(QStringLiteral("Rohdaten: %1 bleibt, eine andere Datenbank hat sie angelegt")
                                .arg(fileName));
            } else if (rawFileReferenced(tr, fileName)) {
                // Queued while an examination still holds its recording (another examination sharing
                // the file, or a row the database did not make): the recording stays.
                result.kept.append(fileName);
                debugOutput(QStringLiteral("Rohdaten: %1 bleibt, eine Untersuchung verweist noch darauf")
                                .arg(fileName));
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

// The line of the database's own description (RDB$DATABASE.RDB$DESCRIPTION) that holds its identity.
// Only the database's owner and the administrator's role may change that description ("comment on
// database"): the engine refuses it to every everyday login, which may write any table row.
const QString kIdentityLine = QStringLiteral("Datenbankkennung ");

// The system parameter of earlier releases that held the identity; any login of the database could write
// it, so it is taken over only where the database is this workstation's alone.
const QString kLegacyIdentityRow =
    QStringLiteral("VCKEY1_ = 'Datenbank' and VCKEY2_ = 'Kennung' and VCKEY3_ = '*' and "
                   "VCKEY4_ = '*' and VCKEY5_ = '*'");

// Only a GUID's text counts as an identity: whatever else a mark or a row holds names no database.
bool isIdentityText(const QString& text) {
    return !QUuid::fromString(text).isNull();
}

QString identityInDescription(const QString& description) {
    return fb::guidInDescription(description, kIdentityLine);
}

QString databaseDescription(fb::Transaction& tr) {
    fb::Statement st(tr, QStringLiteral("select RDB$DESCRIPTION from RDB$DATABASE"));
    st.execute();
    return st.next() && !st.field(0).isNull() ? st.field(0).asString() : QString();
}

QString legacyIdentity(fb::Transaction& tr) {
    fb::Statement st(tr, QStringLiteral("select VCINHALT_ from TBSYSTEM_ where %1 order by VCSURROGAT_")
                             .arg(kLegacyIdentityRow));
    st.execute();
    while (st.next()) {
        const QString identity = st.field(0).asString().trimmed();
        if (isIdentityText(identity))
            return QUuid::fromString(identity).toString(QUuid::WithBraces);
    }
    return {};
}

// True when the identity is the database's.
bool carriesIdentity(fb::Transaction& tr, const QString& identity) {
    const QUuid id = QUuid::fromString(identity.trimmed());
    return !id.isNull() && QUuid::fromString(databaseIdentity(tr)) == id;
}

// The identity a mark names: its first line; empty when that is none.
QString markedIdentity(QFile& mark) {
    if (!mark.seek(0))
        return {};
    QByteArray line = mark.read(128);
    const qsizetype end = line.indexOf('\n');
    if (end >= 0)
        line.truncate(end);
    const QString identity = QString::fromLatin1(line).trimmed();
    return isIdentityText(identity) ? identity : QString();
}

// The line of a mark that names the computer whose creation made it.
QByteArray computerLine() {
    const QByteArray id = QSysInfo::machineUniqueId();
    return id.isEmpty() ? QByteArray() : QByteArrayLiteral("Rechner ") + id.toHex() + '\n';
}

// True when the mark was made by a creation on this computer: its second line names this computer.
bool markedOnThisComputer(QFile& mark) {
    const QByteArray line = computerLine();
    if (line.isEmpty() || !mark.seek(0))
        return false;
    const QList<QByteArray> lines = mark.read(256).split('\n');
    return lines.size() > 1 && lines.at(1) + '\n' == line;
}

// Replaces the mark's text by the identity (first line) and this computer (second line) and puts it on
// the disk.
bool writeMarkedIdentity(QFile& mark, const QString& identity) {
    const QByteArray text = identity.toLatin1() + '\n' + computerLine();
    return mark.seek(0) && mark.resize(0) && mark.write(text) == text.size() && mark.flush() &&
           ::fsync(mark.handle()) == 0;
}

// True while `path` is still the file open as `fd` (not removed or replaced since it was opened).
bool namesOpenFileSchemaScripts(const QString& path, int fd) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

QString databaseIdentity(fb::Transaction& tr) {
    return identityInDescription(databaseDescription(tr));
}

void setDatabaseIdentity(fb::Attachment& db, const QString& identity) {
    const QUuid id = QUuid::fromString(identity.trimmed());
    if (id.isNull())
        throw Error(QStringLiteral("Keine Datenbankkennung: %1").arg(identity));
    fb::setDescriptionLine(db, kIdentityLine, id.toString(QUuid::WithBraces));
}

QString establishDatabaseIdentity(fb::Attachment& db) {
    {
        // Only read at every connect but the first: starting a read-only transaction writes no page.
        fb::Transaction tr(&db, fb::Transaction::readOnlyCommittedParams());
        tr.start();
        const QString identity = databaseIdentity(tr);
        tr.commit();
        if (!identity.isEmpty() || !isLocalDatabaseName(db.connectedDatabaseName()))
            return identity;
    }
    // A file this computer's embedded engine opened is this workstation's alone, and the embedded engine
    // asks no password: whoever opens the file is its owner. It is given its identity here, as the
    // database's owner; a server's database gets its own from the administrator only. The file is the one
    // this connection opened, not a name set meanwhile for the next connect.
    fb::Attachment owner;
    owner.setDatabaseName(db.connectedDatabaseName());
    owner.setParams({QStringLiteral("user_name=SYSDBA"), QStringLiteral("lc_ctype=WIN1252")});
    owner.setSqlDialect(3);
    owner.connect();
    QString identity;
    {
        fb::Transaction tr(&owner, fb::Transaction::readOnlyCommittedParams());
        tr.start();
        identity = databaseIdentity(tr);
        // The identity an earlier release gave it: its raw files carry it in their names.
        if (identity.isEmpty())
            identity = legacyIdentity(tr);
        tr.commit();
    }
    if (identity.isEmpty())
        identity = QUuid::createUuid().toString(QUuid::WithBraces);
    setDatabaseIdentity(owner, identity);
    owner.disconnect();
    return identity;
}

std::unique_ptr<QFile> markRawFileUnfinished(const QString& rawPath, const QString& databaseIdentity) {
    const QString path = rawPath + kUnfertig;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // The clean-up of another workstation reads it under its own login.
        createFileIfMissing(path, FileSharing::FolderGroup);
        auto mark = std::make_unique<BlobFile>(path, BlobFileAccess::ReadWriteExclusive);
        // A clean-up that found the new mark before its lock was taken may have removed it: a lock on a
        // mark that is no longer in the folder would guard nothing.
        if (!namesOpenFileSchemaScripts(path, mark->handle()))
            continue;
        // Named while the lock is held, and on the disk before the copy is: a copy without its mark would
        // never be found again.
        if (!writeMarkedIdentity(*mark, isIdentityText(databaseIdentity) ? databaseIdentity : QString()) ||
            !syncFolderOf(path))
            break;
        return mark;
    }
    throw Error(QStringLiteral("Die Datei %1 kann nicht angelegt werden.").arg(path));
}

void assignRawFile(QFile& mark, const QString& databaseIdentity) {
    const QString identity = isIdentityText(databaseIdentity) ? databaseIdentity : QString();
    if (markedIdentity(mark) == identity)
        return;
    // Named for another database (the component connected to one, the save went to another), the copy
    // would be taken for abandoned by that database's clean-up once it is committed here.
    if (!writeMarkedIdentity(mark, identity))
        throw Error(QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2")
                        .arg(mark.fileName(), mark.errorString()));
}

void finishRawFile(std::unique_ptr<QFile>& mark) {
    if (!mark)
        return;
    QFile::remove(mark->fileName());
    syncFolderOf(mark->fileName());
    mark.reset();
}

bool rawFileLocksAreLocal(const QString& databaseName, const QByteArray& fileSystemType) {
    // A server database may be used from other computers, and its raw-data folder is then their share.
    if (!isLocalDatabaseName(databaseName) || fileSystemType.isEmpty())
        return false;
    const QByteArray type = fileSystemType.toLower();
    // A file system in user space may be any network store; fuseblk is a local disk's.
    if (type.startsWith("fuse") && type != "fuseblk")
        return false;
    return extdb_detail::driveTypeOfFileSystem(type) != extdb_detail::kDriveRemote;
}

bool discardRawFile(fb::Attachment* db, std::unique_ptr<QFile>& mark) {
    if (!mark)
        return false;
    const QString markPath = mark->fileName();
    const QString rawPath = markPath.chopped(kUnfertig.size());
    bool referenced = false;
    if (db != nullptr) {
        // A commit whose answer was lost may have happened after all: only the database can tell.
        try {
            if (!db->connected())
                throw Error(QStringLiteral("Die Datenbank ist nicht verbunden."));
            fb::Transaction tr(db, fb::Transaction::readOnlyCommittedParams());
            tr.start();
            referenced = rawFileReferenced(tr, QFileInfo(rawPath).fileName());
            tr.commit();
        } catch (const std::exception&) {
            // Copy and mark stay for a clean-up that can ask; the lock goes with the record.
            mark.reset();
            return false;
        }
    }
    if (!referenced && QFileInfo::exists(rawPath) && !QFile::remove(rawPath)) {
        mark.reset();
        return false;
    }
    finishRawFile(mark);
    return !referenced;
}

bool removeUnfinishedRawFile(fb::Attachment& db, const QString& rawFolder, const QString& fileName) {
    if (rawFolder.isEmpty() || !isPlainFileName(fileName))
        return false;
    // Where the mark's lock may not be seen by a creation on another computer, a copy in the making
    // would look abandoned: a leftover costs disk, a deleted recording the examination. A mark this
    // computer's creation made is seen locked by every process here, so that copy may go all the same.
    // The database is the one this connection opened, not a name set meanwhile for the next connect.
    const bool locksSeen =
        rawFileLocksAreLocal(db.connectedDatabaseName(), QStorageInfo(rawFolder).fileSystemType());
    const QDir folder(rawFolder);
    const QString markPath = folder.absoluteFilePath(fileName + kUnfertig);
    // Opened only if it is there: a mark that has gone belongs to a creation that has ended, and one
    // made here again would carry no lock of its creation.
    QFile mark(markPath);
    if (!mark.open(QIODevice::ReadOnly | QIODevice::ExistingOnly))
        return false;
    // Held by a creation that is still running (here or in another process): not ours.
    if (::flock(mark.handle(), LOCK_EX | LOCK_NB) != 0)
        return false;
    if (!locksSeen && !markedOnThisComputer(mark))
        return false;
    // Read under the lock: a creation writes its database's identity into the mark (when making it and
    // again at its save) only while it holds it.
    // A mark that names no database (made before marks named one) cannot be told apart from another
    // database's.
    const QString owner = markedIdentity(mark);
    if (owner.isEmpty())
        return false;
    // Asked only now: a creation commits before it lets go of its mark, so a fresh transaction sees the
    // reference of every creation that got that far.
    bool ours = false;
    bool referenced = true;
    {
        fb::Transaction tr(&db, fb::Transaction::readOnlyCommittedParams());
        tr.start();
        // Another database's copy: whether it was committed, only that database knows.
        ours = carriesIdentity(tr, owner);
        if (ours)
            referenced = rawFileReferenced(tr, fileName);
        tr.commit();
    }
    if (!ours)
        return false;
    bool removed = false;
    const QString rawPath = folder.absoluteFilePath(fileName);
    if (!referenced && QFileInfo::exists(rawPath)) {
        if (!QFile::remove(rawPath))
            return false; // the mark stays for the next try
        removed = true;
    }
    QFile::remove(markPath);
    return removed;
}

int removeUnfinishedRawFiles(fb::Attachment& db, const QString& rawFolder) {
    if (rawFolder.isEmpty())
        return 0;
    const QStringList marks = QDir(rawFolder).entryList({QStringLiteral("*") + kUnfertig}, QDir::Files);
    int removed = 0;
    for (const QString& markName : marks) {
        if (removeUnfinishedRawFile(db, rawFolder, markName.chopped(kUnfertig.size())))
            ++removed;
    }
    return removed;
}

} // namespace orv::schema
