// The database component's configuration in the store "\SOFTWARE\Orvelle\ExtDB": reading with defaults
// and write-back, normalisation and saving.
#include "db/DBMultifile.h"
#include "db/edcblob.h"
#include "db/eddmPatient.h"
#include "db/extdb.h"
#include "db/extdbInternal.h"
#include "db/RawFolder.h"
#include "db/SchemaScripts.h"
#include "fb/ConnectionString.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/OsQueries.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QSet>
#include <QSysInfo>
#include <QUuid>

#include <algorithm>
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

bool sameFile(const QString& a, const QString& b) {
    return QDir::cleanPath(TExtDB::fileOnThisComputer(a)) == QDir::cleanPath(TExtDB::fileOnThisComputer(b));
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
    {"nLockWaitSeconds", RegType::Integer},
    {"bDoNotCheckCreateFiles", RegType::Integer},
    {"StartLocalIB", RegType::Integer},
};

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
    // Without a file as this workstation sees it there is no folder beside it.
    const QString folder =
        uncDatabaseFile.isEmpty() ? QString() : extractFilePath(fileOnThisComputer(uncDatabaseFile));
    return folder.isEmpty() ? QString() : folder + QStringLiteral("RAW/");
}

bool TExtDB::makeRawFolder(const QString& folder, const QString& /*uncDatabaseFile*/) {
    // Never made here: a file at the database's path proves nothing (a copy, any file, a share not
    // mounted), and a folder made there would take recordings no other workstation sees. The
    // administrator makes and marks a server database's folder; the embedded database's own folder is
    // made at its connect.
    return !folder.isEmpty() && QFileInfo(QDir::cleanPath(folder)).isDir();
}

namespace {

// The machine settings' value in which earlier releases kept a raw-data folder chosen in the database
// selection until a connect had marked it. A choice by path marks nothing any more.
QString chosenRawFolderValue() {
    return QStringLiteral("asRawFilePathChosen");
}

} // namespace

void TExtDB::markRawFolderChosen(const QString& folder) {
    // A folder is the database's only when the administrator marked it: a choice made here names a path,
    // and the next start would take whatever folder has that path (a local one with the share unmounted).
    if (!folder.isEmpty())
        debugOutput(QStringLiteral("Rohdaten: Ordner %1 gewählt, gilt erst mit der Kennzeichnung durch den "
                                   "Administrator")
                        .arg(folder));
    try {
        Registry reg(RegRoot::LocalMachine);
        if (reg.openKey(TExtDB::configKey(), false)) {
            if (reg.valueExists(chosenRawFolderValue()))
                reg.deleteValue(chosenRawFolderValue());
            reg.closeKey();
        }
    } catch (const std::exception& e) {
        debugOutput(QStringLiteral("Rohdaten: ") + messageOf(e));
    }
}

QString TExtDB::rawFolderRefusal(fb::Attachment& db, const QString& identity, const QString& folder) {
    // Only the folder beside a file this computer's embedded engine opened is made and marked here; every
    // other folder must carry the administrator's mark. The file is the one this connection opened, not a
    // name set meanwhile for the next connect: that one's folder is not this database's.
    const QString own = rawfolder::ownFolderOf(db.connected() ? db.connectedDatabaseName() : QString());
    const rawfolder::Check check = rawfolder::claim(folder, identity, own);
    if (check != rawfolder::Check::Ours)
        debugOutput(QStringLiteral("Rohdaten: Ordner %1 abgelehnt (%2), eigener Ordner %3")
                        .arg(folder)
                        .arg(static_cast<int>(check))
                        .arg(own));
    return rawfolder::refusal(check, folder);
}

QString TExtDB::rawFolderReadRefusal(const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    const bool connected = dmPat && dmPat->ibdbZelkova.connected();
    QString refused;
    try {
        if (databaseIdentity_.isEmpty() && connected)
            databaseIdentity_ = schema::establishDatabaseIdentity(dmPat->ibdbZelkova);
        const QString identity = QUuid::fromString(databaseIdentity_.trimmed()).toString(QUuid::WithBraces);
        if (folder.trimmed().isEmpty()) {
            refused = rawfolder::refusal(rawfolder::Check::Missing, folder);
        } else if (!databaseIdentity_.isEmpty() && rawfolder::markedDatabases(folder).contains(identity)) {
            // The marker alone tells; no connection is needed for it.
        } else if (!connected) {
            // Without the database no folder is proven its own: a file of the name there is no recording.
            refused = rawfolder::refusal(
                QFileInfo(clean).isDir() ? rawfolder::Check::Unproven : rawfolder::Check::Missing, folder);
        } else {
            refused = rawFolderRefusal(dmPat->ibdbZelkova, databaseIdentity_, folder);
        }
    } catch (const std::exception& e) {
        debugOutput(QStringLiteral("Rohdaten: ") + messageOf(e));
        refused = rawfolder::refusal(rawfolder::Check::Unproven, folder);
    }
    return refused;
}

bool TExtDB::makeDefaultRawFolder(const QString& uncDatabaseFile) {
    // Never made from a file found at the database's path (see makeRawFolder).
    const QString folder = defaultRawFolder(uncDatabaseFile);
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

namespace {

QString machineSettingsFile() {
    return Registry::configFolder() + QLatin1Char('/') + Registry::rootFileName(RegRoot::LocalMachine);
}

// A database file given as a whole connection string in one of the engine's own forms: the normalisation
// of the settings replaces it by the default database file. An absolute path of this computer is a file
// whatever it holds (a home folder "/home/name@domain", a colon, blanks); "c:/..." names the host "c".
bool isNoDatabaseFileName(const QString& file) {
    return !fb::isFileOfThisComputer(file);
}

QString quoted(const QString& text) {
    return QStringLiteral("\u201E%1\u201C").arg(text);
}

const QString kFileKept =
    QStringLiteral(" Die Datei wurde nicht verändert und enthält weiterhin die bisherigen "
                   "Einstellungen.");

// The first unreadable line of a database key (the configuration key with the destination values, and
// its alternative databases), with the numbers of the others.
QString unreadableLineCause(const QString& file) {
    for (const QString& key : {TExtDB::configKey(), TExtDB::configKey() + kAltDBSubKey}) {
        Registry reg(RegRoot::LocalMachine);
        if (!reg.openKeyReadOnly(key))
            continue;
        const QList<UnreadableLine> lines = reg.unreadableLines();
        if (lines.isEmpty())
            continue;
        const UnreadableLine& first = lines.first();
        QString text =
            QStringLiteral("Die Einstellungsdatei %1 kann in Zeile %2 nicht gelesen werden: %3 "
                           "(%4im Schlüssel %5).")
                .arg(file, QString::number(first.number), first.cause,
                     first.name.isEmpty() ? QString() : QStringLiteral("Wert %1 ").arg(quoted(first.name)),
                     quoted(reg.currentPath()));
        QStringList others;
        for (qsizetype i = 1; i < lines.size(); ++i)
            others << QString::number(lines[i].number);
        if (!others.isEmpty())
            text += (others.size() == 1 ? QStringLiteral(" Ebenso Zeile %1.")
                                        : QStringLiteral(" Ebenso die Zeilen %1."))
                        .arg(others.join(QStringLiteral(", ")));
        return text + kFileKept;
    }
    return {};
}

// The values of the database keys that name a database or where it lies, besides the database file.
QStringList valuesNamingADatabase(const Registry& configuration) {
    QStringList named;
    for (const char* name : {"ServerName", "Protocol", "UNCDBFile", "DestServerName", "DestProtocol",
                             "DestDBFile", "UNCDestDBFile"})
        if (configuration.valueExists(QString::fromLatin1(name)))
            named << quoted(QString::fromLatin1(name));
    Registry alt(RegRoot::LocalMachine);
    QString altName;
    if (alt.openKeyReadOnly(TExtDB::configKey() + kAltDBSubKey) &&
        alt.readSetting(QStringLiteral("asAltDBDefaultName"), &altName) == SettingRead::Read &&
        !altName.isEmpty())
        named << quoted(QStringLiteral("AltDB\\asAltDBDefaultName"));
    return named;
}

// The values that name a database, wherever they stand.
const QStringList kDatabaseValueNames{QStringLiteral("DBFile"), QStringLiteral("ServerName"),
                                      QStringLiteral("Protocol"), QStringLiteral("UNCDBFile")};

// A database value outside the configuration key, in the machine's settings file or the user's.
struct StrayValue {
    RegRoot root = RegRoot::LocalMachine;
    QString key; // as stored, empty before the first key
    QString name;
};

QString settingsFileOf(RegRoot root) {
    return Registry::configFolder() + QLatin1Char('/') + Registry::rootFileName(root);
}

// Whether a key can be meant for this program: values before the first key, and keys that name the
// program's own (an export under another path, a header almost right). Another program's key that
// holds a value of the same name ("ServerName" of another vendor's tool) is none of its business.
bool isProgramKey(const QString& key) {
    return key.isEmpty() || key.contains(QLatin1String("orvelle"), Qt::CaseInsensitive) ||
           key.contains(QLatin1String("extdb"), Qt::CaseInsensitive);
}

// Database values outside the configuration key: a registry export under another path, a header almost
// right, or the program's key saved as the user's settings (an HKEY_CURRENT_USER export). They name a
// database the program cannot tell for sure.
QList<StrayValue> strayDatabaseValues() {
    const QString own = TExtDB::configKey().mid(1).toCaseFolded();
    const QString userCopy = virtualStorePath().mid(1).toCaseFolded();
    QList<StrayValue> stray;
    for (const RegRoot root : {RegRoot::LocalMachine, RegRoot::CurrentUser}) {
        for (const Registry::NamedValue& v : Registry::valuesNamed(root, kDatabaseValueNames)) {
            const QString key = v.key.toCaseFolded();
            if ((root == RegRoot::LocalMachine && key == own) ||
                (root == RegRoot::CurrentUser && virtualStoreInUse() && key == userCopy) ||
                !isProgramKey(v.key))
                continue;
            stray.append(StrayValue{root, v.key, v.name});
        }
    }
    return stray;
}

// A server named without a protocol that can be read beside it: the README's recipe less one line, or a
// protocol stored in a form no protocol has ("hex(b):"). Empty when the protocol is there, or when the
// server is only the program's own "localhost".
QString protocolMissingCause(Registry& configuration, const QString& file) {
    QString server;
    if (configuration.readSetting(QStringLiteral("ServerName"), &server) != SettingRead::Read ||
        server.trimmed().isEmpty() ||
        server.trimmed().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return {};
    qint32 protocol = 0;
    switch (configuration.readSetting(QStringLiteral("Protocol"), &protocol)) {
    case SettingRead::Read:
        return {};
    case SettingRead::Missing:
        return QStringLiteral("Die Einstellungsdatei %1 nennt im Schlüssel %2 den Server %3, aber kein "
                              "Protokoll (\u201EProtocol\u201C).")
            .arg(file, quoted(configuration.currentPath()), quoted(server));
    case SettingRead::WrongType:
        break;
    }
    return QStringLiteral("Die Einstellungsdatei %1 nennt im Schlüssel %2 den Server %3, aber das Protokoll "
                          "(\u201EProtocol\u201C) nicht als Zahl.")
        .arg(file, quoted(configuration.currentPath()), quoted(server));
}

} // namespace

QString TExtDB::databaseUnknownBecause() {
    const QString file = machineSettingsFile();
    // A settings folder on a share that is not mounted: the settings are there, only out of reach.
    if (const QString cause = Registry::configFolderOutOfReach(); !cause.isEmpty())
        return QStringLiteral("Die Einstellungsdatei %1 ist nicht erreichbar: %2").arg(file, cause);
    if (const QList<StrayValue> stray = strayDatabaseValues(); !stray.isEmpty()) {
        // Told of the first file that holds any, the machine's before the user's.
        const RegRoot root = stray.first().root;
        QStringList where;
        QStringList names;
        for (const StrayValue& v : stray) {
            if (v.root != root)
                continue;
            const QString key = v.key.isEmpty() ? QStringLiteral("vor dem ersten Schlüssel")
                                                : QStringLiteral("im Schlüssel %1").arg(quoted(v.key));
            if (!where.contains(key))
                where << key;
            if (!names.contains(quoted(v.name)))
                names << quoted(v.name);
        }
        return QStringLiteral("Die Einstellungsdatei %1 nennt %2 %3; das Programm liest die Datenbank nur "
                              "aus dem Schlüssel %4%5.")
                   .arg(settingsFileOf(root), names.join(QStringLiteral(", ")),
                        where.join(QStringLiteral(", ")), quoted(configKey().mid(1)),
                        root == RegRoot::LocalMachine ? QString()
                                                      : QStringLiteral(" der Datei %1").arg(file)) +
               kFileKept;
    }
    bool keyNamesNoDatabase = false;
    {
        Registry reg(RegRoot::LocalMachine);
        if (reg.openKeyReadOnly(configKey())) {
            if (QString cause = unreadableLineCause(file); !cause.isEmpty())
                return cause;
            const QString key = quoted(reg.currentPath());
            QString dbFile;
            switch (reg.readSetting(QStringLiteral("DBFile"), &dbFile)) {
            case SettingRead::Read:
                if (dbFile.trimmed().isEmpty())
                    return QStringLiteral("Die Einstellungsdatei %1 nennt im Schlüssel %2 eine leere "
                                          "Datenbankdatei (\u201EDBFile\u201C).")
                               .arg(file, key) +
                           kFileKept;
                if (isNoDatabaseFileName(dbFile))
                    return QStringLiteral(
                               "Die Einstellungsdatei %1 nennt im Schlüssel %2 als Datenbankdatei "
                               "(\u201EDBFile\u201C) %3, eine Verbindungsangabe oder einen UNC-Pfad "
                               "statt einer Datei.")
                               .arg(file, key, quoted(dbFile)) +
                           kFileKept;
                if (QString cause = protocolMissingCause(reg, file); !cause.isEmpty())
                    return cause + kFileKept;
                return {};
            case SettingRead::WrongType:
                return QStringLiteral("Die Einstellungsdatei %1 nennt im Schlüssel %2 die Datenbankdatei "
                                      "(\u201EDBFile\u201C) nicht als Text.")
                           .arg(file, key) +
                       kFileKept;
            case SettingRead::Missing:
                if (const QStringList named = valuesNamingADatabase(reg); !named.isEmpty())
                    return QStringLiteral("Die Einstellungsdatei %1 nennt im Schlüssel %2 %3, aber keine "
                                          "lesbare Datenbankdatei (\u201EDBFile\u201C).")
                               .arg(file, key, named.join(QStringLiteral(", "))) +
                           kFileKept;
                keyNamesNoDatabase = true;
                break;
            }
        }
    }
    const QStringList aside = Registry::setAsideFiles(RegRoot::LocalMachine);
    const QString keptAside =
        aside.isEmpty()
            ? QString()
            : QStringLiteral(" Die bisherigen Einstellungen stehen in der beiseitegelegten Datei %1.")
                  .arg(aside.first());
    const Registry::ReadTrouble trouble = Registry::readTrouble(RegRoot::LocalMachine);
    if (!trouble.cause.isEmpty())
        return !aside.isEmpty() && trouble.cause.contains(aside.first()) ? trouble.cause + keptAside
                                                                         : trouble.cause;
    // Set aside by an earlier start, and no database chosen since: the settings that named it are in the
    // set-aside file, not gone.
    if (!aside.isEmpty()) {
        const QString damage = Registry::damageOf(aside.first());
        return (damage.isEmpty()
                    ? QStringLiteral(
                          "Die Einstellungsdatei %1 wurde als %2 beiseitegelegt; seither ist keine "
                          "Datenbank gewählt worden.")
                          .arg(file, aside.first())
                    : QStringLiteral("Die Einstellungsdatei %1 war beschädigt (%2) und wurde als %3 "
                                     "beiseitegelegt; seither ist keine Datenbank gewählt worden.")
                          .arg(file, damage, aside.first())) +
               keptAside;
    }
    // A file that holds no key at all is no first start: a disk that ran full or a copy broken off leaves
    // it so.
    const QFileInfo info(file);
    if (info.exists() && Registry(RegRoot::LocalMachine).subKeyNames().isEmpty())
        return (info.size() == 0
                    ? QStringLiteral("Die Einstellungsdatei %1 ist leer (0 Bytes).")
                    : QStringLiteral("Die Einstellungsdatei %1 enthält keinen lesbaren Schlüssel."))
                   .arg(file) +
               QStringLiteral(" Sie wurde nicht verändert.");
    // The program's key that names no database is no first start either: a copy broken off after the
    // key's line, or a file an administrator left with the passwords alone. A first start makes the
    // default database only where the file holds nothing of the program's key.
    if (keyNamesNoDatabase)
        return QStringLiteral("Die Einstellungsdatei %1 enthält den Schlüssel %2, nennt darin aber keine "
                              "Datenbank (weder \u201EServerName\u201C noch \u201EDBFile\u201C noch "
                              "\u201EProtocol\u201C).")
                   .arg(file, quoted(configKey().mid(1))) +
               kFileKept;
    return {};
}

QString TExtDB::unknownDatabaseMessage(const QString& cause) {
    return cause + QStringLiteral(
                       " Die Datenbankverbindung ist daher unbekannt: Es wird keine Datenbank "
                       "geöffnet oder angelegt, bis in der Datenbankauswahl (\u201EDatenbank ...\u201C) "
                       "eine Datenbank gewählt ist.\n\nBitte informieren Sie die Person, die die Computer "
                       "Ihrer Praxis betreut. Wenn Sie wissen, mit welcher Datenbank dieser Computer "
                       "arbeitet, können Sie sie in der Datenbankauswahl wählen; sie zeigt die Angaben, die "
                       "sich aus den Einstellungen noch lesen lassen.");
}

ConnectionValues TExtDB::readConnectionStillReadable() {
    const auto fold = [](const char* name) { return QString::fromLatin1(name).toCaseFolded(); };
    QHash<QString, QVariant> values;
    Registry reg(RegRoot::LocalMachine);
    const bool keyThere = reg.openKeyReadOnly(configKey());
    // What the settings were before they were set aside; what the file itself still holds comes on top.
    const QStringList aside = Registry::setAsideFiles(RegRoot::LocalMachine);
    if (!aside.isEmpty() && !(keyThere && reg.valueExists(QStringLiteral("DBFile"))))
        values = Registry::salvageValues(aside.first(), configKey());
    // Database values under a key the program does not read as its own: what they say, for the choice.
    for (const StrayValue& v : strayDatabaseValues()) {
        Registry stray(v.root);
        if (v.key.isEmpty() || !stray.openKeyReadOnly(QLatin1Char('\\') + v.key))
            continue;
        QString text;
        qint32 number = 0;
        if (stray.readSetting(v.name, &text) == SettingRead::Read)
            values.insert(v.name.toCaseFolded(), text);
        else if (stray.readSetting(v.name, &number) == SettingRead::Read)
            values.insert(v.name.toCaseFolded(), number);
    }
    if (keyThere) {
        for (const char* name : {"ServerName", "DBFile", "UNCDBFile", "asRawFilePath"}) {
            QString text;
            if (reg.readSetting(QString::fromLatin1(name), &text) == SettingRead::Read)
                values.insert(fold(name), text);
        }
        qint32 protocol = 0;
        if (reg.readSetting(QStringLiteral("Protocol"), &protocol) == SettingRead::Read)
            values.insert(fold("Protocol"), protocol);
    }
    const auto text = [&](const char* name) {
        const QVariant v = values.value(fold(name));
        return v.typeId() == QMetaType::QString ? v.toString() : QString();
    };
    ConnectionValues c;
    const QVariant protocol = values.value(fold("Protocol"));
    c.protocol = protocol.typeId() == QMetaType::Int && protocol.toInt() == Local ? Local : TCP;
    c.serverName = text("ServerName");
    c.dbFile = text("DBFile");
    c.uncFileName = text("UNCDBFile");
    c.rawFilePath = text("asRawFilePath");
    // A connection string in place of the file: its server and its file, as the selection asks for them.
    if (isNoDatabaseFileName(c.dbFile)) {
        QString rest = c.dbFile;
        qsizetype at = -1;
        if (rest.startsWith(QStringLiteral("\\\\"))) {
            rest.remove(0, 2);
            at = rest.indexOf(QLatin1Char('\\'));
        } else if (!rest.contains(QStringLiteral("://"))) {
            at = rest.indexOf(QLatin1Char(':'));
        }
        if (at > 0) {
            c.serverName = rest.left(at);
            c.dbFile = rest.mid(at + 1);
            c.protocol = TCP;
        }
    }
    return c;
}

void TExtDB::confirmChosenConnection() {
    if (unknownDatabase_.isEmpty())
        return;
    // The settings as they were found are kept beside them, byte for byte, before the choice changes them:
    // whatever they held (a comment naming the old server, a line that could not be read) stays at hand.
    // Lines that could not be read and database values outside the configuration key meant what the choice
    // says now; left there, they would keep the database unknown at every start. They go only after the
    // choice is stored, so a start cut short in between still finds the database unknown.
    const QStringList databaseKeys{configKey(), configKey() + kAltDBSubKey};
    bool unreadable = false;
    for (const QString& key : databaseKeys) {
        Registry reg(RegRoot::LocalMachine);
        unreadable = unreadable || (reg.openKeyReadOnly(key) && !reg.unreadableLines().isEmpty());
    }
    const QList<StrayValue> stray = strayDatabaseValues();
    try {
        Registry::keepCopy(RegRoot::LocalMachine,
                           unreadable ? QStringLiteral("unreadable") : QStringLiteral("unknown"));
        if (std::any_of(stray.cbegin(), stray.cend(),
                        [](const StrayValue& v) { return v.root == RegRoot::CurrentUser; }))
            Registry::keepCopy(RegRoot::CurrentUser, QStringLiteral("unknown"));
    } catch (const std::exception& e) {
        showError(messageOf(e));
        return;
    }
    Registry::releaseWrites(RegRoot::LocalMachine);
    unknownDatabase_.clear();
    readableConnection_ = {};
    UpdateAndSaveProperties();
    try {
        if (unreadable)
            Registry(RegRoot::LocalMachine).removeUnreadableLines(databaseKeys);
        for (const StrayValue& v : stray) {
            Registry reg(v.root);
            if (v.key.isEmpty())
                reg.removeUnreadableLines({QStringLiteral("\\")});
            else if (reg.openKey(QLatin1Char('\\') + v.key, false) && !reg.deleteValue(v.name))
                reg.removeUnreadableLines({QLatin1Char('\\') + v.key});
        }
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
}

void TExtDB::LadeRegistry() {
    const QScopedValueRollback<bool> loading(loadingSettings_, true);
    keptStored_.clear();
    rawFolderUnstored_ = false;
    // Settings that could not be read or were set aside never name a database of the program's making.
    unknownDatabase_ = databaseUnknownBecause();
    readableConnection_ = unknownDatabase_.isEmpty() ? ConnectionValues{} : readConnectionStillReadable();
    // Settings that leave the database unknown stay as they were found, for whoever looks after them: no
    // component writes its defaults into them until a database is chosen.
    if (!unknownDatabase_.isEmpty())
        Registry::holdWrites(RegRoot::LocalMachine);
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
    if (!reg.hasOpenKey())
        return false;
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
            makeRawFolder(asDestRawFilePath, asUNCDestDBFileName);
        }
    }

    if (known)
        readConnectionValues(reg);
    // While the database is unknown the settings file is only read: it stays as it is, byte for byte.
    if (!readOrKeep(reg, QStringLiteral("nMaxMemoryStreamSize"), &nMaxMemoryStreamSize_, qint32(524288))) {
        nMaxMemoryStreamSize_ = 524288;
        if (known)
            reg.writeInteger(QStringLiteral("nMaxMemoryStreamSize"), nMaxMemoryStreamSize_);
    }
    if (!readOrKeep(reg, QStringLiteral("nCompLevel"), &nCompLevel_, qint32(3))) {
        nCompLevel_ = 3;
        if (known)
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
    // A first start: the database file is stored before anything else that names the database, so a start
    // cut short in between leaves settings that still say which database they mean.
    if (!reg.valueExists(QStringLiteral("DBFile")))
        reg.writeString(QStringLiteral("DBFile"), defaultFile);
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
    // The file as this workstation sees it, where none is stored: the database file itself where the
    // database is on this computer; for another computer's database nobody has said yet, and this
    // computer's default database would send raw data to a local folder no other workstation sees.
    const QString uncDefault = databaseOnThisComputer() ? asDBFile_ : QString();
    if (!readOrKeep(reg, QStringLiteral("UNCDBFile"), &asUNCFileName_, uncDefault)) {
        asUNCFileName_ = uncDefault;
        reg.writeString(QStringLiteral("UNCDBFile"), asUNCFileName_);
    }
    // The embedded engine needs no server program started.
    if (!readOrKeep(reg, QStringLiteral("StartLocalIB"), &bStartLocalIB, false)) {
        bStartLocalIB = false;
        reg.writeBool(QStringLiteral("StartLocalIB"), bStartLocalIB);
    }
}

bool TExtDB::databaseOnThisComputer() const {
    if (ibpProtocol_ == Local)
        return true;
    const QString host = asServerName_.section(QLatin1Char('/'), 0, 0).trimmed().toLower();
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") ||
           host == QLatin1String("::1");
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
            makeSharedFolderPath(
                asRawFilePath_); // the program's own data folder, which the first connect fills
        else
            makeDefaultRawFolder(asUNCFileName_);
        rawFolderUnstored_ = !QFileInfo(asRawFilePath_).isDir();
        if (!rawFolderUnstored_)
            reg.writeString(QStringLiteral("asRawFilePath"), asRawFilePath_);
    } else if (!asRawFilePath_.isEmpty()) {
        asRawFilePath_ = withTrailingSlash(asRawFilePath_);
        if (!keptStored_.contains(QStringLiteral("asRawFilePath")))
            reg.writeString(QStringLiteral("asRawFilePath"), asRawFilePath_);
        makeRawFolder(asRawFilePath_, asUNCFileName_);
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
        if (!unknownDatabase_.isEmpty()) {
            // Read only, the key not even created: the defaults stand in memory.
            reg.openKeyReadOnly(asKey);
            readConfigurationKey(reg);
            UpdateAndSaveProperties();
        } else if (reg.openKey(asKey, true)) {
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
    if (isNoDatabaseFileName(asDBFile_))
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
    // While the database is unknown nothing is stored, so the settings stay as they were found; the
    // confirmed choice stores them all.
    if (!unknownDatabase_.isEmpty())
        return;
    try {
        Registry reg(hkRoot, loadingSettings_ ? RegWrite::Default : RegWrite::Change);
        if (!reg.openKey(asKey, true))
            return;
        // A value stored with another type than its own stays as the user left it until the program
        // itself is given a new value for it.
        auto save = [&](const QString& name, auto&& write) {
            if (!keptStored_.contains(name))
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
