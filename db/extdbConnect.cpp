// Connecting the database component: the connection string, the alternative database, connect on demand,
// the single-container flag, the drive tests and the database figures.
#include "db/DatabaseLogin.h"
#include "db/edcSysPar.h"
#include "db/eddmPatient.h"
#include "db/extdb.h"
#include "db/extdbInternal.h"
#include "db/SchemaScripts.h"
#include "fb/AnswerWait.h"
#include "fb/Statement.h"
#include "fb/StoredProcedure.h"
#include "fb/Transaction.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "platform/TempFile.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <utility>
#include <vector>

namespace orv {

namespace {

// The folder of a file with links resolved; for a file that is not there, its folder's.
QString canonicalFolder(const QString& file) {
    const QFileInfo info(file);
    const QString folder = info.absolutePath();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
}

// A database on this computer keeps its container files in its own folder. One whose containers lie
// elsewhere is the copy of another installation (a program folder copied for a second station or as a
// backup): its containers are the other installation's files, and writing to them would corrupt that
// database. Returns the error for the user, empty when every container is beside the main file.
QString foreignContainerError(const QString& databaseName, const DatabaseLogin& login) {
    fb::Attachment probe;
    probe.setDatabaseName(databaseName);
    applyLogin(probe, login);
    probe.connect();
    fb::Transaction tr(&probe);
    fb::Statement st(tr, QStringLiteral("select trim(rdb$file_name) from rdb$files "
                                        "where rdb$shadow_number = 0 or rdb$shadow_number is null"));
    st.execute();
    const QString folder = canonicalFolder(databaseName);
    QString error;
    while (error.isEmpty() && st.next()) {
        const QString container = st.field(0).asString();
        if (canonicalFolder(container) != folder) {
            error =
                QStringLiteral("Die Datenbank %1 verwendet die Containerdatei %2, die nicht im Ordner der "
                               "Datenbank liegt. Sie gehört zu einer anderen Installation (etwa einer "
                               "kopierten Programmkopie); die Datenbank wird nicht geöffnet, damit nichts in "
                               "die fremde Datei geschrieben wird.")
                    .arg(QFileInfo(databaseName).absoluteFilePath(), container);
        }
    }
    st.close();
    tr.commit();
    probe.disconnect();
    return error;
}

} // namespace

QString TExtDB::GetasDBName() const {
    switch (ibpProtocol_) {
    case TCP:
        return asServerName_ + QLatin1Char(':') + asDBFile_;
    case SPX:
        return asServerName_ + QLatin1Char('@') + asDBFile_;
    case NamedPipe:
        return QStringLiteral("\\\\") + asServerName_ + QLatin1Char('\\') + asDBFile_;
    case Local:
    default:
        return fileOnThisComputer(asDBFile_);
    }
}

QString TExtDB::GetasAltDBName() {
    if (bAskAltDB) {
        std::unique_ptr<AskAltDBDialog> dialog = extdb_detail::createAskAltDBDialog(this);
        if (!dialog) {
            debugOutput(QStringLiteral("TExtDB: no window to choose the alternative database"));
            return {};
        }
        if (!dialog->Execute())
            return {};
        asAltDBName = dialog->GetasDBName();
        asAltDBBeschreibung = dialog->GetasBeschreibung();
        asAltDBRAWPath = dialog->GetasRAWPath();
        return asAltDBName;
    }
    asAltDBName = asAltDBDefaultName;
    asAltDBBeschreibung = asAltDBDefaultBeschreibung;
    asAltDBRAWPath = asAltDBDefaultRAWPath;
    return asAltDBName;
}

void TExtDB::configureDefaultDatabaseProbe(fb::Attachment& probe, const QString& databaseName) const {
    probe.setDatabaseName(databaseName);
    // The login becomes the new database's owner: the program's login, as for every later attachment.
    applyLogin(probe, componentLogin());
    probe.setSqlDialect(3);
}

bool TExtDB::createDefaultDatabaseIfNeeded(const QString& databaseName, bool& created) {
    created = false;
    if (!schema::isLocalDatabaseName(databaseName))
        return true;
    fb::Attachment probe;
    configureDefaultDatabaseProbe(probe, databaseName);
    switch (schema::createDefaultDatabaseIfMissing(probe, defaultDBFile())) {
    case schema::MissingDatabase::Present:
        return true;
    case schema::MissingDatabase::Created:
        created = true;
        return true;
    case schema::MissingDatabase::NotAllowed:
        break;
    }
    // A configured database that is not there is never replaced by an empty one.
    showError(LoadStr(extdb_detail::kStrDateiFehlt).arg(databaseName));
    return false;
}

void TExtDB::finishCreatedDatabase(const QString& databaseName) {
    fb::Attachment probe;
    configureDefaultDatabaseProbe(probe, databaseName);
    schema::finishDefaultDatabase(probe);
}

bool TExtDB::probeDatabase(const QString& databaseName) {
    fb::Attachment probe;
    probe.setDatabaseName(databaseName);
    applyLogin(probe, loginOf(dmPat->ibdbZelkova));
    try {
        probe.connect();
        probe.disconnect();
        return true;
    } catch (const std::exception& e) {
        showError(messageOf(e));
        return false;
    }
}

bool TExtDB::VerbindungWartet() const {
    return dmPat &&
           (dmPat->ibdbZelkova.waitingWithWindowAlive() || dmPat->ibdbDestZelkova.waitingWithWindowAlive()) &&
           fb::onWindowThread();
}

bool TExtDB::VerloreneVerbindungErneuern() {
    // The waiting operation lets go of a connection it lost itself.
    if (!bAktiv || !dmPat || !dmPat->ibdbZelkova.lost() || VerbindungWartet())
        return false;
    debugOutput(QStringLiteral("Verbindung verloren, sie wird neu aufgebaut"));
    try {
        dmPat->DisconnectDB();
    } catch (const std::exception& e) {
        // Detaching a broken connection fails; it is gone either way.
        debugOutput(QStringLiteral("Trennen: ") + messageOf(e));
    }
    lpLastProfile.reset();
    bAktiv = false;
    SetbAktiv(true);
    return true;
}

void TExtDB::ListenBeimVerbindenLesen(bool patList, bool uList) {
    patListBeimVerbinden_ = patListBeimVerbinden_ || patList;
    uListBeimVerbinden_ = uListBeimVerbinden_ || uList;
}

void TExtDB::listenNachVerbindungLesen() {
    std::vector<FbQueryModel*> listen;
    if (std::exchange(patListBeimVerbinden_, false) && !dmPat->mdPatList.active())
        listen.push_back(&dmPat->mdPatList);
    if (std::exchange(uListBeimVerbinden_, false) && !dmPat->mdUList.active())
        listen.push_back(&dmPat->mdUList);
    // A transaction of the new connection, started after the lost save's end, sees only what was committed:
    // never the examination that save wrote and did not store.
    readListsAgain(listen, QStringLiteral("Liste nach dem Verbinden"));
}

void TExtDB::SetbAktiv(bool bValue) {
    if (bLoading_)
        return;
    if (VerbindungWartet()) {
        debugOutput(QStringLiteral("Verbindung %1: abgewiesen, ein Aufruf wartet auf die Datenbank")
                        .arg(bValue ? QStringLiteral("herstellen") : QStringLiteral("trennen")));
        return;
    }
    ensureDataModule();
    if (!bValue) {
        try {
            dmPat->DisconnectDB();
        } catch (const std::exception& e) {
            showError(messageOf(e));
        }
        lpLastProfile.reset();
        bAktiv = false;
        return;
    }
    if (bAktiv)
        return;
    // Never a default database in place of the one the unreadable or set-aside settings named.
    if (!unknownDatabase_.isEmpty()) {
        showError(unknownDatabaseMessage(unknownDatabase_));
        return;
    }

    const QString name = bUseAltDB ? GetasAltDBName() : GetasDBName();
    if (name.isEmpty())
        return;
    if (!bUseAltDB && (ibpProtocol_ == SPX || ibpProtocol_ == NamedPipe)) {
        showError(LoadStr(extdb_detail::kStrProtokollFehlt)
                      .arg(ibpProtocol_ == SPX ? QStringLiteral("SPX") : QStringLiteral("Named Pipe"), name));
        return;
    }
    // The short attachments before the connect (database creation, probe, container flag) stand beside
    // the main connection: it carries the component's login from here on, as the full connect sets it.
    if (bShowConnectProgress)
        applyLogin(dmPat->ibdbZelkova, componentLogin());
    try {
        bool created = false;
        if (!createDefaultDatabaseIfNeeded(name, created))
            return;
        // Before anything is written: a database of this computer whose containers lie outside its
        // folder is refused.
        if (schema::isLocalDatabaseName(name)) {
            QString refused;
            try {
                refused = foreignContainerError(name, loginOf(dmPat->ibdbZelkova));
            } catch (const std::exception& e) {
                refused = messageOf(e);
            }
            if (!refused.isEmpty()) {
                showError(refused);
                return;
            }
        }
        bool bCheckContainer = false;
        const bool checkFiles = bCheckAndCreateFiles && !bDoNotCheckCreateFiles;
        // The container flag is read over attachments of its own before the connect, and the full sequence
        // attaches for its schema update steps before the connect too: a database that cannot be reached
        // is reported once here instead of by (and waited for in) every step that would try it after this
        // one.
        if ((checkFiles || bShowConnectProgress) && !bUseAltDB && !probeDatabase(name))
            return;
        if (checkFiles)
            bCheckContainer = !GetSingleContainer();
        bAktiv = dmPat->ConnectDB(name, asUserName, asPassWord, bShowConnectProgress, bStartLocalIB,
                                  bCheckContainer, dbmfExtDB);
        if (!bAktiv) {
            // The data module has shown why. A connection left open by a half-done connect (the patient
            // list did not open) is closed, and nothing more is asked of it.
            if (dmPat->ibdbZelkova.connected())
                dmPat->DisconnectDB();
            return;
        }
        if (created)
            finishCreatedDatabase(name);
        // Value files of saves and creations cut short (the program or a host killed) that no process
        // holds any more.
        const int leftovers = removeLeftoverTempFiles();
        if (leftovers > 0)
            debugOutput(QStringLiteral("Temporäre Dateien: %1 Reste entfernt").arg(leftovers));
        // Raw-data copies of Holter creations cut short before their commit (the program killed). The
        // identity names this database in the marks of the copies made for it.
        databaseIdentity_.clear();
        try {
            databaseIdentity_ = schema::establishDatabaseIdentity(dmPat->ibdbZelkova);
            // Only in the database's own raw-data folder (marked at its first connect where that is
            // proven): an empty mount point or another database's folder holds nothing of ours.
            const QString rawFolder = bUseAltDB ? asAltDBRAWPath : GetasRawFilePath();
            if (rawFolderRefusal(dmPat->ibdbZelkova, databaseIdentity_, rawFolder).isEmpty())
                schema::removeUnfinishedRawFiles(dmPat->ibdbZelkova, rawFolder);
        } catch (const std::exception& e) {
            debugOutput(QStringLiteral("Rohdaten: ") + messageOf(e));
        }
        GetPKNotfall(nullptr);
        if (bLPBeimStartLaden) {
            lpLastProfile = createLoadProfileSet(dmPat.get());
            if (lpLastProfile)
                lpLastProfile->SetComponent(this);
            else
                debugOutput(QStringLiteral("TExtDB: no load-profile set is installed"));
        }
        if (bBelegungsFormBeimStartErzeugen) {
            // A window of an earlier connect goes first: it was made for the connection it held.
            fmBelegung.reset();
            fmBelegung = createBelegungWindow(this);
        }
        const TDBVersion v = dmPat->GetDBVersion();
        nDBVersionMajor = v.nMajor;
        nDBVersionMinor = v.nMinor;
        nDBVersionBuild = v.nBuild;
        asDBVersionDatum = v.asDatum;
        asDBVersionFile = v.asFile;
        listenNachVerbindungLesen();
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
}

QString TExtDB::GetPKNotfall(fb::Attachment* db) {
    if (!dmPat)
        return {};
    fb::Attachment* target = db ? db : &dmPat->ibdbZelkova;
    if (!target->connected())
        return {};
    fb::StoredProcedure& proc = dmPat->ibspGetCreateEmergency;
    // The procedure's own transaction serves the main database; another database gets one of its own.
    std::unique_ptr<fb::Transaction> other;
    fb::Transaction* tr = &dmPat->ibtaGetCreateEmergency;
    if (target != &dmPat->ibdbZelkova) {
        other = std::make_unique<fb::Transaction>(target);
        tr = other.get();
    }
    QString key;
    try {
        fb::ProcedureBinding binding(proc, target, tr);
        tr->startIfInactive();
        proc.param(QStringLiteral("VCSPRACHE_")).setString(asTxtSprache);
        proc.execProc();
        key = proc.output(QStringLiteral("VCPKNOTFALL_")).asString();
        tr->commit();
    } catch (const std::exception&) {
        key.clear();
        try {
            if (tr->active())
                tr->rollback();
        } catch (const std::exception&) {
        }
    }
    return key;
}

QString TExtDB::GetasDBVersion() const {
    return DBVersionText(nDBVersionMajor, nDBVersionMinor, nDBVersionBuild);
}

int TExtDB::GetDBFileCount() {
    ensureDataModule();
    return orv::GetDBFileCount(*dmPat, GetasDBName());
}

// ---------------------------------------------------------------------------------------------------
// Single-container flag: it always belongs to the configured database, also while an alternative one is
// open. Reads and writes go over a data module of their own named after the configured database, so the
// shared connection, and whatever work is open on it, is never disconnected behind its users' back.

namespace {

const QString kKeyDatenbank = QStringLiteral("Datenbank");
const QString kKeySingleContainer = QStringLiteral("SingleContainer");
const QString kKeyNone = QStringLiteral("*");

std::unique_ptr<TdmPat> configuredDataModule(const TdmPat& main, const QString& databaseName) {
    auto dm = std::make_unique<TdmPat>(nullptr);
    dm->ibdbZelkova.setParams(main.ibdbZelkova.params());
    applyLogin(dm->ibdbZelkova, loginOf(main.ibdbZelkova));
    dm->ibdbZelkova.setDatabaseName(databaseName);
    return dm;
}

} // namespace

bool TExtDB::GetSingleContainer() {
    ensureDataModule();
    return orv::GetSysParInt(*dmPat, GetasDBName(), kKeyDatenbank, kKeySingleContainer, kKeyNone, kKeyNone,
                             kKeyNone, 0) == 1;
}

void TExtDB::SetSingleContainer(bool bValue) {
    ensureDataModule();
    std::unique_ptr<TdmPat> dm = configuredDataModule(*dmPat, GetasDBName());
    orv::SetSysParInt(*dm, kKeyDatenbank, kKeySingleContainer, kKeyNone, kKeyNone, kKeyNone, bValue ? 1 : 0);
}

int TExtDB::CheckFilesAndSetSingleContainer() {
    ensureDataModule();
    if (orv::GetDBFileCount(*dmPat, GetasDBName()) != 1)
        return -1;
    SetSingleContainer(true);
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// Drive tests. A Linux path has no drive letter: an absolute path's "drive" is the file system it lies
// on, with its mount point as the root. A path with a drive letter keeps the letter form.

namespace extdb_detail {

int driveTypeOfFileSystem(const QByteArray& fileSystemType) {
    const QByteArray type = fileSystemType.toLower();
    static const char* const remote[] = {
        "nfs", "nfs4", "cifs",      "smb3",      "smbfs",          "sshfs", "fuse.sshfs", "9p",
        "afs", "ceph", "fuse.ceph", "glusterfs", "fuse.glusterfs", "davfs", "fuse.davfs", "lustre"};
    for (const char* r : remote)
        if (type == r)
            return kDriveRemote;
    if (type == "tmpfs" || type == "ramfs")
        return kDriveRamDisk;
    if (type == "iso9660" || type == "udf")
        return kDriveCdRom;
    return kDriveFixed;
}

} // namespace extdb_detail

namespace {

// The file system a path lies on; a path that does not exist yet answers for its nearest existing folder.
QStorageInfo storageOf(const QString& path) {
    QFileInfo info(path);
    QString probe = info.absoluteFilePath();
    while (!probe.isEmpty() && !QFileInfo::exists(probe)) {
        const QString parent = QFileInfo(probe).path();
        if (parent == probe)
            break;
        probe = parent;
    }
    return QStorageInfo(probe);
}

} // namespace

bool TExtDB::ExtractDrive(const QString& asPath, QString& asRoot) const {
    if (asPath.size() >= 2) {
        const QChar letter = asPath.at(0).toUpper();
        if (letter >= QLatin1Char('A') && letter <= QLatin1Char('Z') && asPath.at(1) == QLatin1Char(':')) {
            asRoot = QString(letter) + QStringLiteral(":\\");
            return true;
        }
    }
    if (asPath.startsWith(QLatin1Char('/'))) {
        const QStorageInfo storage = storageOf(asPath);
        if (storage.isValid()) {
            asRoot = storage.rootPath();
            return true;
        }
    }
    asRoot.clear();
    return false;
}

bool TExtDB::IsNTFS(const QString& asRoot) const {
    // A drive letter names no volume on this system.
    if (!asRoot.startsWith(QLatin1Char('/')))
        return false;
    const QStorageInfo info = storageOf(asRoot);
    if (!info.isValid())
        return false;
    const QByteArray type = info.fileSystemType().toLower();
    return type == "ntfs" || type == "ntfs3";
}

int TExtDB::TestFileSystem(const QString& asPath) const {
    QString root;
    if (!ExtractDrive(asPath, root))
        return -1;
    return IsNTFS(root) ? 1 : 0;
}

int TExtDB::TestDriveType(const QString& asPath) const {
    QString root;
    if (!ExtractDrive(asPath, root))
        return -1;
    if (!root.startsWith(QLatin1Char('/')))
        return extdb_detail::kDriveNoRootDir;
    const QStorageInfo storage = storageOf(root);
    if (!storage.isValid())
        return extdb_detail::kDriveNoRootDir;
    return extdb_detail::driveTypeOfFileSystem(storage.fileSystemType());
}

int TExtDB::TestDTFS(const QString& asPath) const {
    if (TestDriveType(asPath) != extdb_detail::kDriveFixed)
        return -2;
    switch (TestFileSystem(asPath)) {
    case 1:
        return 1;
    case 0:
        return 0;
    default:
        return -1;
    }
}

bool TExtDB::GetDatabaseInfo(qint32* pnUsers, qint32* pnLastContainerSize, qint32* pnPageSize,
                             qint32* pnFileCount, qint32* pnAllocation, qint32* pnNextStartPage,
                             qint32* pnPagesPerGB) {
    if (!dmPat)
        return false;
    return dmPat->GetDatabaseInfo(GetasDBName(), asUserName, asPassWord, dbmfExtDB, pnUsers,
                                  pnLastContainerSize, pnPageSize, pnFileCount, pnAllocation, pnNextStartPage,
                                  pnPagesPerGB);
}

// ---------------------------------------------------------------------------------------------------
// System parameters

int TExtDB::GetSysParInt(QString Key1, QString Key2, QString Key3, QString Key4, QString Key5, int nDefault) {
    ensureDataModule();
    return orv::GetSysParInt(*dmPat, GetasDBName(), Key1, Key2, Key3, Key4, Key5, nDefault);
}

QString TExtDB::GetSysParString(QString Key1, QString Key2, QString Key3, QString Key4, QString Key5,
                                QString asDefault) {
    ensureDataModule();
    return orv::GetSysParString(*dmPat, Key1, Key2, Key3, Key4, Key5, asDefault);
}

double TExtDB::GetSysParDouble(QString Key1, QString Key2, QString Key3, QString Key4, QString Key5,
                               double dDefault) {
    ensureDataModule();
    return orv::GetSysParDouble(*dmPat, Key1, Key2, Key3, Key4, Key5, dDefault);
}

QBuffer* TExtDB::GetSysParBlob(QString Key1, QString Key2, QString Key3, QString Key4, QString Key5,
                               QBuffer* msDefault) {
    ensureDataModule();
    const QByteArray* def = msDefault ? &msDefault->data() : nullptr;
    auto* result = new QBuffer();
    result->setData(orv::GetSysParBlob(*dmPat, Key1, Key2, Key3, Key4, Key5, def));
    result->open(QIODevice::ReadWrite);
    result->seek(0);
    return result;
}

bool TExtDB::SetSysParInt(QString Key1, QString Key2, QString Key3, QString Key4, QString Key5, int nValue) {
    ensureDataModule();
    return orv::SetSysParInt(*dmPat, Key1, Key2, Key3, Key4, Key5, nValue);
}

bool TExtDB::SetSysParString(QString Key1, QString Key2, QString Key3, QString Key4, QString Key5,
                             QString asValue) {
    ensureDataModule();
    return orv::SetSysParString(*dmPat, Key1, Key2, Key3, Key4, Key5, asValue);
}

bool TExtDB::SetSysParDouble(QString Key1, QString Key2, QString Key3, QString Key4, QString Key5,
                             double dValue) {
    ensureDataModule();
    return orv::SetSysParDouble(*dmPat, Key1, Key2, Key3, Key4, Key5, dValue);
}

bool TExtDB::SetSysParBlob(QString Key1, QString Key2, QString Key3, QString Key4, QString Key5,
                           QBuffer* msValue) {
    ensureDataModule();
    const QByteArray* value = msValue ? &msValue->data() : nullptr;
    return orv::SetSysParBlob(*dmPat, Key1, Key2, Key3, Key4, Key5, value);
}

} // namespace orv
