// The database component's configuration in the store "\SOFTWARE\Orvelle\ExtDB": reading with defaults
// and write-back, normalisation and saving.
#include "db/DBMultifile.h"
#include "db/extdb.h"
#include "db/extdbInternal.h"
#include "platform/MessageService.h"
#include "platform/OsQueries.h"

#include <QDir>
#include <QSysInfo>

namespace orv {

using extdb_detail::messageOf;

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

// A raw-data folder must exist before the first blob is written to it; a folder that cannot be made is
// reported when a blob needs it.
void createFolder(const QString& folder) {
    if (!folder.isEmpty())
        QDir().mkpath(folder);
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

void copySyncValues(Registry& from, Registry& to, bool overwrite) {
    for (const SyncValue& v : kSyncValues) {
        const QString name = QString::fromLatin1(v.name);
        if (!from.valueExists(name) || (!overwrite && to.valueExists(name)))
            continue;
        if (v.type == RegType::String)
            to.writeString(name, from.readString(name));
        else
            to.writeInteger(name, from.readInteger(name));
    }
}

} // namespace

void TExtDB::LadeRegistry() {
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

void TExtDB::readConfigurationKey(Registry& reg) {
    const QString defaultFile = defaultDBFile();
    const QString defaultDestFile = defaultDestDBFile();

    bMiniMerge =
        reg.valueExists(QStringLiteral("MiniMerge")) ? reg.readBool(QStringLiteral("MiniMerge")) : false;
    if (bMiniMerge) {
        if (!reg.valueExists(QStringLiteral("DestServerName"))) {
            destReset(reg);
        } else {
            asDestServerName = reg.readString(QStringLiteral("DestServerName"));
            if (asDestServerName == asLocalName_)
                destReset(reg);
        }
        if (!reg.valueExists(QStringLiteral("DestProtocol"))) {
            destReset(reg);
        } else if (reg.readInteger(QStringLiteral("DestProtocol")) != TCP) {
            ibpDestProtocol = TCP;
            reg.writeInteger(QStringLiteral("DestProtocol"), TCP);
        } else {
            ibpDestProtocol = TCP;
        }
        if (!reg.valueExists(QStringLiteral("DestDBFile"))) {
            asDestDBFile = defaultDestFile;
            reg.writeString(QStringLiteral("DestDBFile"), asDestDBFile);
            destReset(reg);
        } else {
            asDestDBFile = reg.readString(QStringLiteral("DestDBFile"));
        }
        if (!reg.valueExists(QStringLiteral("UNCDestDBFile"))) {
            asUNCDestDBFileName = defaultDestFile;
            reg.writeString(QStringLiteral("UNCDestDBFile"), asUNCDestDBFileName);
        } else {
            asUNCDestDBFileName = reg.readString(QStringLiteral("UNCDestDBFile"));
        }
        if (!reg.valueExists(QStringLiteral("asDestRawFilePath"))) {
            asDestRawFilePath =
                extractFilePath(reg.readString(QStringLiteral("UNCDestDBFile"))) + QStringLiteral("RAW/");
            reg.writeString(QStringLiteral("asDestRawFilePath"), asDestRawFilePath);
            createFolder(asDestRawFilePath);
        } else {
            asDestRawFilePath = reg.readString(QStringLiteral("asDestRawFilePath"));
            if (!asDestRawFilePath.isEmpty()) {
                asDestRawFilePath = withTrailingSlash(asDestRawFilePath);
                reg.writeString(QStringLiteral("asDestRawFilePath"), asDestRawFilePath);
                createFolder(asDestRawFilePath);
            }
        }
    }

    if (!reg.valueExists(QStringLiteral("ServerName"))) {
        serverReset(reg);
    } else {
        asServerName_ = reg.readString(QStringLiteral("ServerName"));
        if (asServerName_.toLower() == asLocalName_.toLower())
            serverReset(reg);
    }
    if (!reg.valueExists(QStringLiteral("Protocol"))) {
        serverReset(reg);
    } else {
        // TCP (a server) and Local (the embedded engine) are the two ways this platform connects.
        const qint32 stored = reg.readInteger(QStringLiteral("Protocol"));
        if (stored == TCP || stored == Local) {
            ibpProtocol_ = static_cast<TProtocol>(stored);
        } else {
            ibpProtocol_ = TCP;
            reg.writeInteger(QStringLiteral("Protocol"), TCP);
        }
    }
    if (!reg.valueExists(QStringLiteral("DBFile"))) {
        asDBFile_ = defaultFile;
        reg.writeString(QStringLiteral("DBFile"), asDBFile_);
        serverReset(reg);
    } else {
        asDBFile_ = reg.readString(QStringLiteral("DBFile"));
    }
    if (!reg.valueExists(QStringLiteral("UNCDBFile"))) {
        asUNCFileName_ = defaultFile;
        reg.writeString(QStringLiteral("UNCDBFile"), asUNCFileName_);
    } else {
        asUNCFileName_ = reg.readString(QStringLiteral("UNCDBFile"));
    }
    if (!reg.valueExists(QStringLiteral("StartLocalIB"))) {
        // The embedded engine needs no server program started.
        bStartLocalIB = false;
        reg.writeBool(QStringLiteral("StartLocalIB"), bStartLocalIB);
    } else {
        bStartLocalIB = reg.readBool(QStringLiteral("StartLocalIB"));
    }
    if (!reg.valueExists(QStringLiteral("nMaxMemoryStreamSize"))) {
        nMaxMemoryStreamSize_ = 524288;
        reg.writeInteger(QStringLiteral("nMaxMemoryStreamSize"), nMaxMemoryStreamSize_);
    } else {
        nMaxMemoryStreamSize_ = reg.readInteger(QStringLiteral("nMaxMemoryStreamSize"));
    }
    if (!reg.valueExists(QStringLiteral("nCompLevel"))) {
        nCompLevel_ = 3;
        reg.writeInteger(QStringLiteral("nCompLevel"), nCompLevel_);
    } else {
        nCompLevel_ = reg.readInteger(QStringLiteral("nCompLevel"));
        if (nCompLevel_ < 0 || nCompLevel_ > 9)
            nCompLevel_ = 3;
    }
    bDoNotCheckCreateFiles = reg.valueExists(QStringLiteral("bDoNotCheckCreateFiles"))
                                 ? reg.readBool(QStringLiteral("bDoNotCheckCreateFiles"))
                                 : false;
    if (!reg.valueExists(QStringLiteral("asRawFilePath"))) {
        asRawFilePath_ =
            extractFilePath(reg.readString(QStringLiteral("UNCDBFile"))) + QStringLiteral("RAW/");
        reg.writeString(QStringLiteral("asRawFilePath"), asRawFilePath_);
        createFolder(asRawFilePath_);
    } else {
        asRawFilePath_ = reg.readString(QStringLiteral("asRawFilePath"));
        if (!asRawFilePath_.isEmpty()) {
            asRawFilePath_ = withTrailingSlash(asRawFilePath_);
            reg.writeString(QStringLiteral("asRawFilePath"), asRawFilePath_);
            createFolder(asRawFilePath_);
        }
    }
}

void TExtDB::readAltDBKey(RegRoot hkRoot, const QString& asKey) {
    Registry reg(hkRoot);
    if (!reg.openKey(asKey + kAltDBSubKey, false))
        return;
    if (!reg.valueExists(QStringLiteral("bAskAltDB"))) {
        bAskAltDB = false;
        reg.writeBool(QStringLiteral("bAskAltDB"), false);
    } else {
        bAskAltDB = reg.readBool(QStringLiteral("bAskAltDB"));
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
        if (!reg.valueExists(name)) {
            reg.writeString(name, QString());
        } else {
            *v.defaultField = reg.readString(name);
            *v.inUseField = *v.defaultField;
        }
    }
    reg.closeKey();
}

void TExtDB::LadeRegistry_Intern(RegRoot hkRoot, const QString& asKey) {
    try {
        asLocalName_ = QSysInfo::machineHostName();
        Registry reg(hkRoot);
        if (reg.openKey(asKey, true)) {
            readConfigurationKey(reg);
            UpdateAndSaveProperties();
            reg.closeKey();
        }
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
        Registry reg(hkRoot);
        if (!reg.openKey(asKey, true))
            return;
        reg.writeInteger(QStringLiteral("nMaxMemoryStreamSize"), nMaxMemoryStreamSize_);
        reg.writeInteger(QStringLiteral("nCompLevel"), nCompLevel_);
        reg.writeString(QStringLiteral("DBFile"), asDBFile_);
        reg.writeString(QStringLiteral("UNCDBFile"), asUNCFileName_);
        reg.writeString(QStringLiteral("ServerName"), asServerName_);
        reg.writeInteger(QStringLiteral("Protocol"), static_cast<qint32>(ibpProtocol_));
        reg.writeBool(QStringLiteral("StartLocalIB"), bStartLocalIB);
        reg.writeString(QStringLiteral("asRawFilePath"), asRawFilePath_);
        reg.closeKey();
    } catch (const std::exception&) {
        // A store this process may not write keeps its values; the settings in use stay as they are.
    }
}

void TExtDB::CopyExistingRegOnVistaFromMachine() {
    try {
        Registry machine(RegRoot::LocalMachine);
        Registry user(RegRoot::CurrentUser);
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
        Registry machine(RegRoot::LocalMachine);
        if (!user.keyExists(virtualStorePath()) || !user.openKeyReadOnly(virtualStorePath()))
            return;
        if (!machine.openKey(configKey(), true))
            return;
        copySyncValues(user, machine, true);
    } catch (const std::exception&) {
    }
}

} // namespace orv
