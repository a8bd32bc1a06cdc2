// The database component's configuration in the store "\SOFTWARE\Orvelle\ExtDB": reading with defaults
// and write-back, normalisation and saving.
#include "db/DBMultifile.h"
#include "db/extdb.h"
#include "db/extdbInternal.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/OsQueries.h"

#include <QDir>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QSet>
#include <QSysInfo>

#include <mutex>

namespace orv {

namespace {

const QString kAltDBSubKey = QStringLiteral("\\AltDB");

QString virtualStorePath() {
    return IsProcessWow64()
               ? QStringLiteral("\\Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\Wow6432Node\\"
                                "Orvelle\\ExtDB")
               : QStringLiteral("\\Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\Orvelle\\ExtDB");
}

bool virtualStoreInUse() {
    return IsWindowsVistaOrLater() && IsRegistryVirtualizationOff();
}

// The folder part of a file name with its trailing delimiter, empty without one.
QString extractFilePath(const QString& file) {
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : file.left(slash + 1);
}

QString withTrailingSlash(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// A configured raw-data folder must exist before the first blob is written to it; a folder that cannot be
// made is reported when a blob needs it.
void createFolder(const QString& folder) {
    if (!folder.isEmpty())
        QDir().mkpath(folder);
}

bool sameFile(const QString& a, const QString& b) {
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

// The values the VirtualStore synchronisation copies, in order, with their types.
struct SyncValue {
    const char* name;
    RegType type;
};
constexpr SyncValue kSyncValues[] = {
    {"ServerName", RegType::String},
    {"DBFile", RegType::String},
    {"UNCDBFile", RegType::String},
    {"asRawFilePath", RegType::String},
    {"Protocol", RegType::Integer},
    {"nMaxMemoryStreamSize", RegType::Integer},
    {"nCompLevel", RegType::Integer},
    {"nLockConflictRetries", RegType::Integer},
    {"nLockConflictRetrySleep", RegType::Integer},
    {"bDoNotCheckCreateFiles", RegType::Integer},
    {"StartLocalIB", RegType::Integer},
};

// The values that name the database and its raw-data folder. While the database is unknown none of them
// is written: a default in their place would be taken for the practice's database at the next start.
bool isConnectionValue(const QString& name) {
    static const QSet<QString> names{QStringLiteral("ServerName"),   QStringLiteral("Protocol"),
                                     QStringLiteral("DBFile"),       QStringLiteral("UNCDBFile"),
                                     QStringLiteral("StartLocalIB"), QStringLiteral("asRawFilePath")};
    return names.contains(name);
}

void copySyncValues(Registry& from, Registry& to, bool overwrite) {
    for (const SyncValue& v : kSyncValues) {
        const QString name = QString::fromLatin1(v.name);
        if (!from.valueExists(name) || (!overwrite && to.valueExists(name)))
            continue;
        // A value of another type than its own is not copied over a good one.
        if (v.type == RegType::String) {
            QString value;
            if (from.readSetting(name, &value) == SettingRead::Read)
                to.writeString(name, value);
        } else {
            qint32 value = 0;
            if (from.readSetting(name, &value) == SettingRead::Read)
                to.writeInteger(name, value);
        }
    }
}

} // namespace

QString TExtDB::defaultRawFolder(const QString& uncDatabaseFile) {
    return extractFilePath(uncDatabaseFile) + QStringLiteral("RAW/");
}

bool TExtDB::makeDefaultRawFolder(const QString& uncDatabaseFile) {
    const QString folder = defaultRawFolder(uncDatabaseFile);
    if (QFileInfo(folder).isDir())
        return true;
    return QFileInfo(uncDatabaseFile).isFile() && QDir().mkdir(folder);
}

QString TExtDB::databaseUnknownBecause() {
    {
        Registry reg(RegRoot::LocalMachine);
        if (reg.openKeyReadOnly(configKey()) && reg.valueExists(QStringLiteral("DBFile")))
            return {};
    }
    const Registry::ReadTrouble trouble = Registry::readTrouble(RegRoot::LocalMachine);
    if (!trouble.cause.isEmpty())
        return trouble.cause;
    // Set aside by an earlier start, and no database chosen since: the settings that named it are in the
    // set-aside file, not gone.
    const QStringList aside = Registry::setAsideFiles(RegRoot::LocalMachine);
    if (aside.isEmpty())
        return {};
    const QString file =
        Registry::configFolder() + QLatin1Char('/') + Registry::rootFileName(RegRoot::LocalMachine);
    const QString damage = Registry::damageOf(aside.first());
    return damage.isEmpty()
               ? QStringLiteral("Die Einstellungsdatei %1 wurde als %2 beiseitegelegt; seither ist keine "
                                "Datenbank gewählt worden.")
                     .arg(file, aside.first())
               : QStringLiteral(
                     "Die Einstellungsdatei %1 war beschädigt (%2) und wurde als %3 beiseitegelegt; "
                     "seither ist keine Datenbank gewählt worden.")
                     .arg(file, damage, aside.first());
}

QString TExtDB::unknownDatabaseMessage(const QString& cause) {
    return cause +
           QStringLiteral(" Die Datenbankverbindung ist daher unbekannt: Es wird keine Datenbank "
                          "geöffnet oder angelegt, bis in der Datenbankauswahl (\u201EDatenbank ...\u201C) "
                          "eine Datenbank gewählt ist.");
}

void TExtDB::confirmChosenConnection() {
    if (unknownDatabase_.isEmpty())
        return;
    unknownDatabase_.clear();
    UpdateAndSaveProperties();
}

void TExtDB::LadeRegistry() {
    const QScopedValueRollback<bool> loading(loadingSettings_, true);
    keptStored_.clear();
    rawFolderUnstored_ = false;
    // Settings that could not be read or were set aside never name a database of the program's making.
    unknownDatabase_ = databaseUnknownBecause();
    if (virtualStoreInUse()) {
        CopyExistingRegOnVistaFromMachine();
        LadeRegistry_Intern(RegRoot::CurrentUser, virtualStorePath());
        CopyExistingRegOnVistaFromUser();
    }
    LadeRegistry_Intern(RegRoot::LocalMachine, configKey());
}

void TExtDB::serverReset(Registry& reg) {
    // The embedded engine on this computer: no server to run, the file opened in-process.
    asServerName_ = QStringLiteral("localhost");
    reg.writeString(QStringLiteral("ServerName"), asServerName_);
    ibpProtocol_ = Local;
    reg.writeInteger(QStringLiteral("Protocol"), static_cast<qint32>(ibpProtocol_));
}

void TExtDB::destReset(Registry& reg) {
    asDestServerName = QStringLiteral("localhost");
    reg.writeString(QStringLiteral("DestServerName"), asDestServerName);
    ibpDestProtocol = TCP;
    reg.writeInteger(QStringLiteral("DestProtocol"), static_cast<qint32>(ibpDestProtocol));
}

// Reads one setting. Missing: false, and the caller applies its default with the write-back. Of another
// type: the default for this run, nothing written, and the value is kept out of every later save, so
// what the user stored stays for repair. Read: true.
template <class T>
bool TExtDB::readOrKeep(Registry& reg, const QString& name, T* field, const T& defaultValue) {
    switch (reg.readSetting(name, field)) {
    case SettingRead::Read:
        return true;
    case SettingRead::WrongType:
        *field = defaultValue;
        keptStored_.insert(name);
        return true;
    case SettingRead::Missing:
        break;
    }
    return false;
}

void TExtDB::readConfigurationKey(Registry& reg) {
    const QString defaultDestFile = defaultDestDBFile();

    const bool known = unknownDatabase_.isEmpty();
    if (!known) {
        // Nothing names the database or its raw-data folder, nor the destination database: the fields
        // stay empty until the database selection fills them, and nothing of them is written or made.
        asServerName_.clear();
        ibpProtocol_ = TCP;
        asDBFile_.clear();
        asUNCFileName_.clear();
        asRawFilePath_.clear();
        bStartLocalIB = false;
    }

    bMiniMerge = false;
    if (known)
        readOrKeep(reg, QStringLiteral("MiniMerge"), &bMiniMerge, false);
    if (bMiniMerge) {
        if (!readOrKeep(reg, QStringLiteral("DestServerName"), &asDestServerName,
                        QStringLiteral("localhost")))
            destReset(reg);
        else if (asDestServerName == asLocalName_ && !keptStored_.contains(QStringLiteral("DestServerName")))
            destReset(reg);
        qint32 destProtocol = TCP;
        if (!readOrKeep(reg, QStringLiteral("DestProtocol"), &destProtocol, qint32(TCP))) {
            destReset(reg);
        } else {
            ibpDestProtocol = TCP;
            if (destProtocol != TCP)
                reg.writeInteger(QStringLiteral("DestProtocol"), TCP);
        }
        if (!readOrKeep(reg, QStringLiteral("DestDBFile"), &asDestDBFile, defaultDestFile)) {
            asDestDBFile = defaultDestFile;
            reg.writeString(QStringLiteral("DestDBFile"), asDestDBFile);
            destReset(reg);
        }
        if (!readOrKeep(reg, QStringLiteral("UNCDestDBFile"), &asUNCDestDBFileName, defaultDestFile)) {
            asUNCDestDBFileName = defaultDestFile;
            reg.writeString(QStringLiteral("UNCDestDBFile"), asUNCDestDBFileName);
        }
        const QString destRawDefault = defaultRawFolder(asUNCDestDBFileName);
        if (!readOrKeep(reg, QStringLiteral("asDestRawFilePath"), &asDestRawFilePath, destRawDefault)) {
            // Written only where made: the next start would take it for a configured folder and make it
            // with its parents, also where the destination's share is not mounted.
            asDestRawFilePath = destRawDefault;
            if (makeDefaultRawFolder(asUNCDestDBFileName))
                reg.writeString(QStringLiteral("asDestRawFilePath"), asDestRawFilePath);
        } else if (!asDestRawFilePath.isEmpty()) {
            asDestRawFilePath = withTrailingSlash(asDestRawFilePath);
            if (!keptStored_.contains(QStringLiteral("asDestRawFilePath")))
                reg.writeString(QStringLiteral("asDestRawFilePath"), asDestRawFilePath);
            createFolder(asDestRawFilePath);
        }
    }

    if (known)
        readConnectionValues(reg);
    if (!readOrKeep(reg, QStringLiteral("nMaxMemoryStreamSize"), &nMaxMemoryStreamSize_, qint32(524288))) {
        nMaxMemoryStreamSize_ = 524288;
        reg.writeInteger(QStringLiteral("nMaxMemoryStreamSize"), nMaxMemoryStreamSize_);
    }
    if (!readOrKeep(reg, QStringLiteral("nCompLevel"), &nCompLevel_, qint32(3))) {
        nCompLevel_ = 3;
        reg.writeInteger(QStringLiteral("nCompLevel"), nCompLevel_);
    } else if (nCompLevel_ < 0 || nCompLevel_ > 9) {
        nCompLevel_ = 3;
    }
    bDoNotCheckCreateFiles = false;
    readOrKeep(reg, QStringLiteral("bDoNotCheckCreateFiles"), &bDoNotCheckCreateFiles, false);
    if (known)
        readRawFilePath(reg);
}

void TExtDB::readConnectionValues(Registry& reg) {
    const QString defaultFile = defaultDBFile();
    if (!readOrKeep(reg, QStringLiteral("ServerName"), &asServerName_, QStringLiteral("localhost")))
        serverReset(reg);
    else if (asServerName_.toLower() == asLocalName_.toLower() &&
             !keptStored_.contains(QStringLiteral("ServerName")))
        serverReset(reg);
    qint32 protocol = Local;
    if (!readOrKeep(reg, QStringLiteral("Protocol"), &protocol, qint32(Local))) {
        serverReset(reg);
    } else if (protocol == TCP || protocol == Local) {
        // TCP (a server) and Local (the embedded engine) are the two ways this platform connects.
        ibpProtocol_ = static_cast<TProtocol>(protocol);
    } else if (protocol == SPX || protocol == NamedPipe) {
        ibpProtocol_ = TCP;
        reg.writeInteger(QStringLiteral("Protocol"), TCP);
    } else {
        // A number no protocol has: the embedded engine for this run, told once, and the value stays as
        // the user wrote it, for repair.
        ibpProtocol_ = Local;
        keptStored_.insert(QStringLiteral("Protocol"));
        static std::mutex toldMutex;
        static QSet<QString> told;
        const QString text = QStringLiteral("Setting \"%1\\Protocol\" holds %2, which is no protocol: the "
                                            "database file is opened by the embedded engine")
                                 .arg(reg.currentPath())
                                 .arg(protocol);
        std::lock_guard lock(toldMutex);
        const QString key = Registry::configFolder() + QLatin1Char('\n') + text;
        if (!told.contains(key)) {
            told.insert(key);
            debugOutput(text);
        }
    }
    if (!readOrKeep(reg, QStringLiteral("DBFile"), &asDBFile_, defaultFile)) {
        asDBFile_ = defaultFile;
        reg.writeString(QStringLiteral("DBFile"), asDBFile_);
        serverReset(reg);
    }
    if (!readOrKeep(reg, QStringLiteral("UNCDBFile"), &asUNCFileName_, defaultFile)) {
        asUNCFileName_ = defaultFile;
        reg.writeString(QStringLiteral("UNCDBFile"), asUNCFileName_);
    }
    // The embedded engine needs no server program started.
    if (!readOrKeep(reg, QStringLiteral("StartLocalIB"), &bStartLocalIB, false)) {
        bStartLocalIB = false;
        reg.writeBool(QStringLiteral("StartLocalIB"), bStartLocalIB);
    }
}

void TExtDB::readRawFilePath(Registry& reg) {
    const QString rawDefault = defaultRawFolder(asUNCFileName_);
    if (!readOrKeep(reg, QStringLiteral("asRawFilePath"), &asRawFilePath_, rawDefault)) {
        asRawFilePath_ = rawDefault;
        // The program's own embedded database is made at the first connect, in the folder made here.
        // Any other database's folder is made only where this workstation reaches the database file.
        const bool embeddedDefault = ibpProtocol_ == Local && sameFile(asDBFile_, defaultDBFile()) &&
                                     sameFile(asUNCFileName_, defaultDBFile());
        if (embeddedDefault)
            createFolder(asRawFilePath_);
        else
            makeDefaultRawFolder(asUNCFileName_);
        rawFolderUnstored_ = !QFileInfo(asRawFilePath_).isDir();
        if (!rawFolderUnstored_)
            reg.writeString(QStringLiteral("asRawFilePath"), asRawFilePath_);
    } else if (!asRawFilePath_.isEmpty()) {
        asRawFilePath_ = withTrailingSlash(asRawFilePath_);
        if (!keptStored_.contains(QStringLiteral("asRawFilePath")))
            reg.writeString(QStringLiteral("asRawFilePath"), asRawFilePath_);
        createFolder(asRawFilePath_);
    }
}

void TExtDB::readAltDBKey(RegRoot hkRoot, const QString& asKey) {
    Registry reg(hkRoot, RegWrite::Default);
    if (!reg.openKey(asKey + kAltDBSubKey, false))
        return;
    if (!readOrKeep(reg, QStringLiteral("bAskAltDB"), &bAskAltDB, false)) {
        bAskAltDB = false;
        reg.writeBool(QStringLiteral("bAskAltDB"), false);
    }
    struct AltValue {
        const char* name;
        QString* defaultField;
        QString* inUseField;
    };
    const AltValue values[] = {
        {"asAltDBDefaultName", &asAltDBDefaultName, &asAltDBName},
        {"asAltDBDefaultBeschreibung", &asAltDBDefaultBeschreibung, &asAltDBBeschreibung},
        {"asAltDBDefaultRAWPath", &asAltDBDefaultRAWPath, &asAltDBRAWPath},
    };
    for (const AltValue& v : values) {
        const QString name = QString::fromLatin1(v.name);
        QString value;
        switch (reg.readSetting(name, &value)) {
        case SettingRead::Missing:
            reg.writeString(name, QString());
            break;
        case SettingRead::WrongType:
            break; // the fields stay, as for a missing value; the stored value stays too
        case SettingRead::Read:
            *v.defaultField = value;
            *v.inUseField = value;
            break;
        }
    }
    reg.closeKey();
}

void TExtDB::LadeRegistry_Intern(RegRoot hkRoot, const QString& asKey) {
    try {
        asLocalName_ = QSysInfo::machineHostName();
        Registry reg(hkRoot, RegWrite::Default);
        if (reg.openKey(asKey, true)) {
            readConfigurationKey(reg);
            UpdateAndSaveProperties();
            reg.closeKey();
        }
        // The alternative databases are settings of the same file: while the database is unknown, so are
        // they.
        if (unknownDatabase_.isEmpty())
            readAltDBKey(hkRoot, asKey);
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
}

void TExtDB::UpdateAndSaveProperties() {
    if (bLoading_)
        return;
    // A UNC path or a whole connection string never stays in the file name.
    if (asDBFile_.contains(QStringLiteral("\\\\")))
        asDBFile_ = defaultDBFile();
    if (asDBFile_.contains(QLatin1Char('@')))
        asDBFile_ = defaultDBFile();
    if (asDBFile_.mid(2).contains(QLatin1Char(':')))
        asDBFile_ = defaultDBFile();
    // A workstation that may not use the network reaches only its own server; the embedded engine is
    // on this computer already.
    if (!bNetzwerkFaehig_ && ibpProtocol_ == TCP) {
        if (!asServerName_.toLower().trimmed().startsWith(QStringLiteral("localhost")))
            asServerName_ = QStringLiteral("localhost/30500");
    }
    bStartLocalIB = false;
    if (dbmfExtDB) {
        dbmfExtDB->ibpProtocol = ibpProtocol_;
        dbmfExtDB->asServerName = asServerName_;
        dbmfExtDB->asDBFile = asDBFile_;
        dbmfExtDB->asUNCFileName = asUNCFileName_;
    }
    SpeichereRegistry();
}

void TExtDB::SpeichereRegistry() {
    if (virtualStoreInUse())
        SpeichereRegistry_Intern(RegRoot::CurrentUser, virtualStorePath());
    SpeichereRegistry_Intern(RegRoot::LocalMachine, configKey());
}

void TExtDB::SpeichereRegistry_Intern(RegRoot hkRoot, const QString& asKey) {
    try {
        Registry reg(hkRoot, loadingSettings_ ? RegWrite::Default : RegWrite::Change);
        if (!reg.openKey(asKey, true))
            return;
        // A value stored with another type than its own stays as the user left it until the program
        // itself is given a new value for it.
        auto save = [&](const QString& name, auto&& write) {
            if (!keptStored_.contains(name) && (unknownDatabase_.isEmpty() || !isConnectionValue(name)))
                write(name);
        };
        save(QStringLiteral("nMaxMemoryStreamSize"),
             [&](const QString& n) { reg.writeInteger(n, nMaxMemoryStreamSize_); });
        save(QStringLiteral("nCompLevel"), [&](const QString& n) { reg.writeInteger(n, nCompLevel_); });
        save(QStringLiteral("DBFile"), [&](const QString& n) { reg.writeString(n, asDBFile_); });
        save(QStringLiteral("UNCDBFile"), [&](const QString& n) { reg.writeString(n, asUNCFileName_); });
        save(QStringLiteral("ServerName"), [&](const QString& n) { reg.writeString(n, asServerName_); });
        save(QStringLiteral("Protocol"),
             [&](const QString& n) { reg.writeInteger(n, static_cast<qint32>(ibpProtocol_)); });
        save(QStringLiteral("StartLocalIB"), [&](const QString& n) { reg.writeBool(n, bStartLocalIB); });
        if (!rawFolderUnstored_ || QFileInfo(asRawFilePath_).isDir())
            save(QStringLiteral("asRawFilePath"),
                 [&](const QString& n) { reg.writeString(n, asRawFilePath_); });
        reg.closeKey();
    } catch (const std::exception&) {
        // A store this process may not write keeps its values; the settings in use stay as they are.
    }
}

void TExtDB::CopyExistingRegOnVistaFromMachine() {
    try {
        Registry machine(RegRoot::LocalMachine);
        Registry user(RegRoot::CurrentUser, RegWrite::Default);
        if (!machine.keyExists(configKey()) || !machine.openKeyReadOnly(configKey()))
            return;
        if (!user.openKey(virtualStorePath(), true))
            return;
        copySyncValues(machine, user, false);
    } catch (const std::exception&) {
    }
}

void TExtDB::CopyExistingRegOnVistaFromUser() {
    try {
        Registry user(RegRoot::CurrentUser);
        Registry machine(RegRoot::LocalMachine, RegWrite::Default);
        if (!user.keyExists(virtualStorePath()) || !user.openKeyReadOnly(virtualStorePath()))
            return;
        if (!machine.openKey(configKey(), true))
            return;
        copySyncValues(user, machine, true);
    } catch (const std::exception&) {
    }
}

} // namespace orv
