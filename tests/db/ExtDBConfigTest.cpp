// The database component's configuration: first start, reading with normalisation, the guarded setters
// and loading from a window definition.
#include <gtest/gtest.h>

#include "db/DBMultifile.h"
#include "db/eddmPatient.h"
#include "db/extdb.h"
#include "db/extdbInternal.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "tests/support/LoginChild.h"
#include "tests/support/ScopedConfigFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace orv;

namespace extdbconfigtest {
namespace {

const QString kKey = QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB");

class ExtDBConfig : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data_.isValid());
        previous_ = TExtDB::setDefaultDataFolderForTesting(data_.path());
    }
    void TearDown() override { TExtDB::setDefaultDataFolderForTesting(previous_); }

    QString dataFolder() const { return data_.path() + QLatin1Char('/'); }
    QString defaultFile() const { return dataFolder() + QStringLiteral("DB/zelkova.cdb"); }

    // Values stored before the component is made.
    template <class Fill> void store(Fill&& fill, const QString& key = kKey) {
        Registry reg;
        ASSERT_TRUE(reg.openKey(key, true));
        fill(reg);
    }
    static Registry& openRead(Registry& reg, const QString& key = kKey) {
        EXPECT_TRUE(reg.openKeyReadOnly(key));
        return reg;
    }

    test::ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    QTemporaryDir data_;
    QString previous_;
};

TEST_F(ExtDBConfig, FirstStartWritesExactlyTheEmbeddedDefaults) {
    TExtDB db;

    Registry reg;
    openRead(reg);
    const QStringList names = reg.valueNames();
    const QSet<QString> got(names.begin(), names.end());
    const QSet<QString> expected{"ServerName",   "Protocol",   "DBFile",        "UNCDBFile",
                                 "StartLocalIB", "nCompLevel", "asRawFilePath", "nMaxMemoryStreamSize"};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(reg.readString("ServerName"), "localhost");
    EXPECT_EQ(reg.readInteger("Protocol"), 3);
    EXPECT_EQ(reg.readString("DBFile"), defaultFile());
    EXPECT_EQ(reg.readString("UNCDBFile"), defaultFile());
    EXPECT_FALSE(reg.readBool("StartLocalIB"));
    EXPECT_EQ(reg.readInteger("nMaxMemoryStreamSize"), 524288);
    EXPECT_EQ(reg.readInteger("nCompLevel"), 3);
    EXPECT_EQ(reg.readString("asRawFilePath"), dataFolder() + "DB/RAW/");
    EXPECT_FALSE(reg.keyExists(kKey + "\\AltDB"));

    EXPECT_TRUE(QFileInfo(dataFolder() + "DB/RAW").isDir());
    EXPECT_EQ(db.GetibpProtocol(), Local);
    EXPECT_EQ(db.GetasDBName(), defaultFile());
    EXPECT_FALSE(db.bStartLocalIB);
    EXPECT_FALSE(db.bAktiv);
    EXPECT_EQ(boxes_.count(), 0);
}

// The practice's settings saved by an editor in UTF-8 with its byte-order mark, the database key first,
// and one umlaut typed in the Windows code page: the workstation connects to the practice server, and no
// key of local defaults is written beside it.
TEST_F(ExtDBConfig, EditorsFileWithAByteOrderMarkKeepsThePracticeServer) {
    const QString file = Registry::configFolder() + "/" + Registry::rootFileName(RegRoot::LocalMachine);
    ASSERT_TRUE(QDir().mkpath(Registry::configFolder()));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\xEF\xBB\xBF[SOFTWARE\\Orvelle\\ExtDB]\r\n\"ServerName\"=\"praxisserver\"\r\n"
                "\"Protocol\"=int:0\r\n\"DBFile\"=\"/daten/zelkova.cdb\"\r\n"
                "[SOFTWARE\\Orvelle\\Praxis]\r\n\"Name\"=\"Praxis M\xFC"
                "ller\"\r\n");
    }
    TExtDB db;
    EXPECT_EQ(db.GetibpProtocol(), TCP);
    EXPECT_EQ(db.GetasServerName(), "praxisserver");
    EXPECT_EQ(db.GetasDBFile(), "/daten/zelkova.cdb");
    EXPECT_EQ(boxes_.count(), 0);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    EXPECT_EQ(saved.count("[SOFTWARE\\Orvelle\\ExtDB]"), 1) << saved.constData();
    // A line the start does not change stays as the editor saved it, its umlaut in the code page.
    EXPECT_TRUE(saved.contains("\"Name\"=\"Praxis M\xFC"
                               "ller\"\r\n"))
        << saved.constData();
}

// Settings set aside as damaged leave the database unknown, at the start that set them aside and at every
// later one: nothing of a database is written or made, and a connect is refused naming the file. Connection
// values given meanwhile (as a connection test of the wizard gives them) stay in memory; only the choice
// the database selection confirms is stored, and from then on the settings name the database.
TEST_F(ExtDBConfig, SetAsideSettingsLeaveTheDatabaseUnknownUntilAChoiceIsConfirmed) {
    const QString file = Registry::configFolder() + "/" + Registry::rootFileName(RegRoot::LocalMachine);
    const QByteArray damaged = "[SOFTWARE\\Orvelle\\ExtDB]\r\n\"ServerName\"=\"praxisserver\"\r\n"
                               "\"Protocol\"=int:0\r\n\"DBFile\"=\"/daten/zelkova.cdb\"\r\n" +
                               QByteArray(64, '\0');
    ASSERT_TRUE(QDir().mkpath(Registry::configFolder()));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged);
    }
    const QStringList connectionValues{"ServerName", "Protocol",     "DBFile",
                                       "UNCDBFile",  "StartLocalIB", "asRawFilePath"};
    const auto storedConnectionValues = [&connectionValues] {
        QStringList stored;
        Registry reg;
        if (reg.openKeyReadOnly(kKey))
            for (const QString& name : connectionValues)
                if (reg.valueExists(name))
                    stored << name;
        return stored;
    };
    for (const char* start : {"the start that sets them aside", "a later start"}) {
        SCOPED_TRACE(start);
        TExtDB db;
        db.BeginLoading();
        db.Loaded();
        EXPECT_TRUE(db.unknownDatabase().contains(file)) << db.unknownDatabase().toStdString();
        EXPECT_TRUE(db.unknownDatabase().contains("NUL-Bytes")) << db.unknownDatabase().toStdString();
        EXPECT_EQ(storedConnectionValues(), QStringList());
        EXPECT_EQ(db.GetasDBFile(), QString());
        // The selection starts from what the set-aside file still holds.
        EXPECT_EQ(db.readableConnection().serverName, "praxisserver");
        EXPECT_EQ(db.readableConnection().dbFile, "/daten/zelkova.cdb");
        EXPECT_TRUE(db.unknownDatabase().contains(
            "Die bisherigen Einstellungen stehen in der beiseitegelegten Datei"))
            << db.unknownDatabase().toStdString();
        db.SetbAktiv(true);
        EXPECT_FALSE(db.bAktiv);
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_TRUE(boxes_.last().text.contains(file)) << boxes_.last().text.toStdString();
        EXPECT_TRUE(boxes_.last().text.contains("Datenbankverbindung ist daher unbekannt"))
            << boxes_.last().text.toStdString();
        boxes_.clear();
        EXPECT_FALSE(QFileInfo::exists(dataFolder() + "DB")) << "no database and no raw-data folder";
    }
    const QStringList aside = Registry::setAsideFiles(RegRoot::LocalMachine);
    ASSERT_EQ(aside.size(), 1);
    {
        QFile f(aside.first());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll() == damaged);
    }

    TExtDB db;
    db.SetibpProtocol(TCP);
    db.SetasServerName("praxisserver/30500");
    db.SetasDBFile("/daten/zelkova.cdb");
    db.SetasUNCFileName("/mnt/praxis/zelkova.cdb");
    db.SetasRawFilePath("/mnt/praxis/RAW/");
    EXPECT_EQ(storedConnectionValues(), QStringList()) << "a connection test names no database";
    EXPECT_FALSE(db.unknownDatabase().isEmpty());
    db.confirmChosenConnection();
    EXPECT_TRUE(db.unknownDatabase().isEmpty());
    {
        Registry reg;
        openRead(reg);
        EXPECT_EQ(reg.readString("ServerName"), "praxisserver/30500");
        EXPECT_EQ(reg.readInteger("Protocol"), 0);
        EXPECT_EQ(reg.readString("DBFile"), "/daten/zelkova.cdb");
        EXPECT_EQ(reg.readString("UNCDBFile"), "/mnt/praxis/zelkova.cdb");
        EXPECT_EQ(reg.readString("asRawFilePath"), "/mnt/praxis/RAW/");
    }
    TExtDB later;
    EXPECT_TRUE(later.unknownDatabase().isEmpty());
    EXPECT_EQ(later.GetasDBName(), "praxisserver/30500:/daten/zelkova.cdb");
    EXPECT_FALSE(QFileInfo::exists(dataFolder() + "DB"));
    EXPECT_EQ(boxes_.count(), 0);
}

// A settings file as staff or an administrator may leave it, and what a start makes of it: the practice's
// server read as stored, a first start (nothing of a database named), or a database that is unknown.
enum class Outcome { Practice, FirstStart, Unknown };
struct SettingsFileCase {
    const char* name;
    QByteArray content;
    Outcome outcome;
    QStringList said;          // what the cause names, besides the file
    ConnectionValues readable; // what the selection is to start from while unknown
};

const QByteArray kIssueFile = "[SOFTWARE\\Orvelle\\ExtDB]\r\n\"ServerName\"=\"praxisserver/3050\"\r\n"
                              "\"Protocol\"=int:0\r\nDBFile=/daten/zelkova.cdb\r\n"
                              "\"UNCDBFile\"=\"/daten/zelkova.cdb\"\r\n";
const QByteArray kPractice =
    "[SOFTWARE\\Orvelle\\ExtDB]\n\"ServerName\"=\"praxisserver/3050\"\n\"Protocol\"=int:0\n"
    "\"DBFile\"=\"/daten/zelkova.cdb\"\n\"UNCDBFile\"=\"/daten/zelkova.cdb\"\n";

QByteArray withLineEnds(QByteArray content, const char* end) {
    return content.replace("\n", end);
}

const SettingsFileCase kSettingsFileCases[] = {
    {"DatabaseFileWrittenAsInAnIniFile",
     kIssueFile,
     Outcome::Unknown,
     {"Zeile 4", "Anführungszeichen", "\u201EDBFile\u201C"},
     {TCP, "praxisserver/3050", "", "/daten/zelkova.cdb", ""}},
    {"FileCutShortInsideTheDatabaseFileLine",
     kPractice.left(kPractice.indexOf("zelkova.cdb")),
     Outcome::Unknown,
     {"Zeile 4", "nicht abgeschlossen"},
     {TCP, "praxisserver/3050", "", "", ""}},
    {"OnlyCarriageReturnsEndTheLines", withLineEnds(kPractice, "\r"), Outcome::Practice, {}, {}},
    {"TwoByteOrderMarksBeforeTheFirstKey",
     "\xEF\xBB\xBF\xEF\xBB\xBF" + withLineEnds(kPractice, "\r\n"),
     Outcome::Practice,
     {},
     {}},
    {"EmptyFile", "", Outcome::Unknown, {"leer"}, {}},
    {"ConnectionStringAsDatabaseFile",
     "[SOFTWARE\\Orvelle\\ExtDB]\n\"DBFile\"=\"praxis/3051:/daten/zelkova.cdb\"\n\"Protocol\"=int:3\n",
     Outcome::Unknown,
     {"praxis/3051:/daten/zelkova.cdb"},
     {TCP, "praxis/3051", "/daten/zelkova.cdb", "", ""}},
    {"ServerWithoutDatabaseFile",
     "[SOFTWARE\\Orvelle\\ExtDB]\n\"ServerName\"=\"praxisserver\"\n\"asRawFilePath\"=\"/daten/RAW/\"\n",
     Outcome::Unknown,
     {"\u201EServerName\u201C", "keine lesbare Datenbankdatei"},
     {TCP, "praxisserver", "", "", "/daten/RAW/"}},
    {"DestinationServerWithoutDatabaseFile",
     "[SOFTWARE\\Orvelle\\ExtDB]\n\"DestServerName\"=\"zentrale\"\n",
     Outcome::Unknown,
     {"\u201EDestServerName\u201C"},
     {}},
    {"UnreadableLineOfTheAlternativeDatabases",
     kPractice + "[SOFTWARE\\Orvelle\\ExtDB\\AltDB]\n\"bAskAltDB\"=ja\n",
     Outcome::Unknown,
     {"Zeile 7", "\u201EbAskAltDB\u201C", "AltDB"},
     {TCP, "praxisserver/3050", "/daten/zelkova.cdb", "/daten/zelkova.cdb", ""}},
    {"UnreadableLineOfAnotherKey",
     kPractice + "[SOFTWARE\\Orvelle\\Praxis]\nName=Praxis Müller\n",
     Outcome::Practice,
     {},
     {}},
    {"RegistryExport",
     withLineEnds("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvelle\\ExtDB]\n"
                  "\"ServerName\"=\"praxisserver/3050\"\n\"Protocol\"=dword:00000000\n"
                  "\"DBFile\"=\"/daten/zelkova.cdb\"\n\"UNCDBFile\"=\"/mnt/praxis/zelkova.cdb\"\n",
                  "\r\n"),
     Outcome::Practice,
     {},
     {}},
    {"RegistryExportUnderWow6432Node",
     "Windows Registry Editor Version "
     "5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Orvelle\\ExtDB]\r\n"
     "\"ServerName\"=\"praxisserver/3050\"\r\n\"Protocol\"=dword:00000000\r\n"
     "\"DBFile\"=\"/daten/zelkova.cdb\"\r\n",
     Outcome::Unknown,
     {"Wow6432Node", "\u201EDBFile\u201C", "\u201ESOFTWARE\\Orvelle\\ExtDB\u201C"},
     {TCP, "praxisserver/3050", "/daten/zelkova.cdb", "", ""}},
    {"HeaderWithForwardSlashes",
     "[SOFTWARE/Orvelle/ExtDB]\n\"DBFile\"=\"/daten/zelkova.cdb\"\n",
     Outcome::Unknown,
     {"SOFTWARE/Orvelle/ExtDB"},
     {TCP, "", "/daten/zelkova.cdb", "", ""}},
    {"DatabaseFileBeforeTheFirstKey",
     "\"DBFile\"=\"/daten/zelkova.cdb\"\n[SOFTWARE\\Orvelle\\Signalfilter]\n\"nOrdnung\"=int:4\n",
     Outcome::Unknown,
     {"vor dem ersten Schlüssel"},
     {}},
    {"NothingOfADatabase",
     "[SOFTWARE\\Orvelle\\Signalfilter]\n\"nOrdnung\"=int:4\n",
     Outcome::FirstStart,
     {},
     {}},
    // The program's key that names no database: a copy broken off after its header line, or a file the
    // administrator left with the passwords alone. The database it was meant for is not known.
    {"ProgramKeyAloneAfterACopyBrokenOff",
     "[SOFTWARE\\Orvelle\\ExtDB]\r\n",
     Outcome::Unknown,
     {"\u201ESOFTWARE\\Orvelle\\ExtDB\u201C", "keine Datenbank"},
     {}},
    {"ProgramKeyWithThePasswordsAlone",
     "[SOFTWARE\\Orvelle\\ExtDB]\r\n\"DMPassword\"=\"geheim\"\r\n\"UpdatePassword\"=\"wartung\"\r\n",
     Outcome::Unknown,
     {"\u201ESOFTWARE\\Orvelle\\ExtDB\u201C", "keine Datenbank"},
     {}},
};

class ExtDBSettingsFile : public ExtDBConfig, public ::testing::WithParamInterface<SettingsFileCase> {};

// Only settings that name nothing of a database make the default database; every other file that yields
// no usable database file leaves the database unknown: the cause named, the file byte for byte as it
// was, nothing made, and the connect refused.
TEST_P(ExtDBSettingsFile, MakesTheDefaultDatabaseOnlyWhereNothingOfADatabaseIsNamed) {
    const SettingsFileCase& c = GetParam();
    const QString file = Registry::configFolder() + "/" + Registry::rootFileName(RegRoot::LocalMachine);
    ASSERT_TRUE(QDir().mkpath(Registry::configFolder()));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
    }
    TExtDB db;
    db.BeginLoading();
    db.Loaded();
    switch (c.outcome) {
    case Outcome::Practice:
        EXPECT_EQ(db.unknownDatabase(), QString());
        EXPECT_EQ(db.GetasDBName(), "praxisserver/3050:/daten/zelkova.cdb");
        break;
    case Outcome::FirstStart:
        EXPECT_EQ(db.unknownDatabase(), QString());
        EXPECT_EQ(db.GetasDBName(), defaultFile());
        break;
    case Outcome::Unknown: {
        const QString cause = db.unknownDatabase();
        EXPECT_TRUE(cause.contains(file)) << cause.toStdString();
        for (const QString& part : c.said)
            EXPECT_TRUE(cause.contains(part)) << part.toStdString() << "\n" << cause.toStdString();
        const ConnectionValues readable = db.readableConnection();
        EXPECT_EQ(readable.protocol, c.readable.protocol);
        EXPECT_EQ(readable.serverName, c.readable.serverName);
        EXPECT_EQ(readable.dbFile, c.readable.dbFile);
        EXPECT_EQ(readable.uncFileName, c.readable.uncFileName);
        EXPECT_EQ(readable.rawFilePath, c.readable.rawFilePath);
        db.SetbAktiv(true);
        EXPECT_FALSE(db.bAktiv);
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_TRUE(boxes_.last().text.contains("Datenbankverbindung ist daher unbekannt"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll() == c.content) << "the settings stay byte for byte";
        EXPECT_FALSE(QFileInfo::exists(dataFolder() + "DB")) << "no database and no raw-data folder";
        break;
    }
    }
    EXPECT_FALSE(QFileInfo::exists(dataFolder() + "DB/zelkova.cdb"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtDBSettingsFile, ::testing::ValuesIn(kSettingsFileCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The choice confirmed in the selection is stored; the unreadable line it answers goes from the file,
// kept in a copy of the file as it stood, and the next start knows the database.
TEST_F(ExtDBConfig, ConfirmedChoiceReplacesTheUnreadableLineAndKeepsTheFileAsItStood) {
    const QString file = Registry::configFolder() + "/" + Registry::rootFileName(RegRoot::LocalMachine);
    ASSERT_TRUE(QDir().mkpath(Registry::configFolder()));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kIssueFile + "[SOFTWARE\\Orvelle\\Praxis]\r\nName=Praxis\r\n");
    }
    {
        TExtDB db;
        ASSERT_FALSE(db.unknownDatabase().isEmpty());
        db.SetibpProtocol(TCP);
        db.SetasServerName("praxisserver/3050");
        db.SetasDBFile("/daten/zelkova.cdb");
        db.SetasUNCFileName("/daten/zelkova.cdb");
        db.SetasRawFilePath("/mnt/praxis/RAW/");
        db.confirmChosenConnection();
        EXPECT_EQ(db.unknownDatabase(), QString());
    }
    const QStringList copies = QDir(Registry::configFolder()).entryList({"*.unreadable-*"}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    QFile copy(Registry::configFolder() + "/" + copies.first());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copy.readAll() == kIssueFile + "[SOFTWARE\\Orvelle\\Praxis]\r\nName=Praxis\r\n");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray now = f.readAll();
    EXPECT_FALSE(now.contains("DBFile=/daten")) << now.constData();
    EXPECT_TRUE(now.contains("Name=Praxis")) << "a line elsewhere stays: " << now.constData();
    TExtDB later;
    EXPECT_EQ(later.unknownDatabase(), QString());
    EXPECT_EQ(later.GetasDBName(), "praxisserver/3050:/daten/zelkova.cdb");
    EXPECT_EQ(boxes_.count(), 0);
}

// After any start that left the database unknown, the first confirmed choice keeps the file as it stood
// beside it, byte for byte; database values under a key the program does not read as its own go, the
// comments stay, and the next start knows the database.
TEST_F(ExtDBConfig, ConfirmedChoiceAfterAnyUnknownStartKeepsACopyAndAnswersStrayValues) {
    const QString file = Registry::configFolder() + "/" + Registry::rootFileName(RegRoot::LocalMachine);
    const QByteArray cases[] = {
        "; Server bis 2024: altserver\r\n[SOFTWARE\\Orvelle\\ExtDB]\r\n\"DBFile\"=\"\"\r\n"
        "\"ServerName\"=\"altserver\"\r\n",
        "; Praxis\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Orvelle\\ExtDB]\r\n"
        "\"DBFile\"=\"/alt/zelkova.cdb\"\r\n\"Protocol\"=dword:00000000\r\n; Ende\r\n",
    };
    for (const QByteArray& content : cases) {
        SCOPED_TRACE(content.constData());
        for (const QString& old : QDir(Registry::configFolder()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(Registry::configFolder() + "/" + old);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        {
            TExtDB db;
            ASSERT_FALSE(db.unknownDatabase().isEmpty());
            db.SetibpProtocol(TCP);
            db.SetasServerName("praxisserver/3050");
            db.SetasDBFile("/daten/zelkova.cdb");
            db.SetasUNCFileName("/daten/zelkova.cdb");
            db.confirmChosenConnection();
            EXPECT_EQ(db.unknownDatabase(), QString());
        }
        const QStringList copies =
            QDir(Registry::configFolder()).entryList({"*.unknown-*", "*.unreadable-*"}, QDir::Files);
        ASSERT_EQ(copies.size(), 1);
        QFile copy(Registry::configFolder() + "/" + copies.first());
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_TRUE(copy.readAll() == content);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray now = f.readAll();
        EXPECT_TRUE(now.startsWith(content.left(content.indexOf("\r\n") + 2))) << now.constData();
        EXPECT_FALSE(now.contains("/alt/zelkova.cdb")) << now.constData();
        TExtDB later;
        EXPECT_EQ(later.unknownDatabase(), QString());
        EXPECT_EQ(later.GetasDBName(), "praxisserver/3050:/daten/zelkova.cdb");
    }
    EXPECT_EQ(boxes_.count(), 0);
}

// A settings folder on a share that is not mounted: a link to nothing, or a folder whose parent is
// missing. The database is unknown, nothing is made, and the link stays.
TEST_F(ExtDBConfig, SettingsFolderOutOfReachLeavesTheDatabaseUnknown) {
    const QString dangling = data_.path() + "/einstellungen";
    ASSERT_TRUE(QFile::link(data_.path() + "/share/orvelle", dangling));
    for (const QString& folder : {dangling, data_.path() + "/mnt/praxis/orvelle"}) {
        SCOPED_TRACE(folder.toStdString());
        const QString previous = Registry::setConfigFolder(folder);
        {
            TExtDB db;
            db.BeginLoading();
            db.Loaded();
            EXPECT_TRUE(db.unknownDatabase().contains(folder)) << db.unknownDatabase().toStdString();
            db.SetbAktiv(true);
            EXPECT_FALSE(db.bAktiv);
        }
        Registry::setConfigFolder(previous);
    }
    EXPECT_EQ(QFileInfo(dangling).symLinkTarget(), data_.path() + "/share/orvelle");
    EXPECT_FALSE(QFileInfo::exists(data_.path() + "/share"));
    EXPECT_FALSE(QFileInfo::exists(data_.path() + "/mnt"));
    EXPECT_FALSE(QFileInfo::exists(dataFolder() + "DB"));
}

// Only the engine's own forms are connection strings; a path of this computer is a file whatever it
// holds, and is kept as stored.
TEST_F(ExtDBConfig, OnlyTheEnginesOwnFormsAreConnectionStrings) {
    const std::pair<QString, bool> cases[] = {
        {"/home/praxis@klinik.local/Orvelle/DB/zelkova.cdb", false},
        {"/daten/Praxis: Nord/zelkova.cdb", false},
        {"/daten/#1 M\u00fcller/zelkova.cdb", false},
        {"praxis:/daten/zelkova.cdb", true},
        {"praxis/3051:/daten/zelkova.cdb", true},
        {"inet://praxis/daten/zelkova.cdb", true},
        {"xnet://zelkova", true},
        {"\\\\praxis\\daten\\zelkova.cdb", true},
    };
    for (const auto& [dbFile, connectionString] : cases) {
        SCOPED_TRACE(dbFile.toStdString());
        store([&, &dbFile = dbFile](Registry& r) {
            r.writeString("ServerName", "localhost");
            r.writeInteger("Protocol", 3);
            r.writeString("DBFile", dbFile);
            r.writeString("UNCDBFile", dbFile);
        });
        TExtDB db;
        EXPECT_EQ(db.unknownDatabase().isEmpty(), !connectionString) << db.unknownDatabase().toStdString();
        Registry reg;
        EXPECT_EQ(openRead(reg).readString("DBFile"), dbFile);
        if (!connectionString) {
            EXPECT_EQ(db.GetasDBName(), dbFile);
        }
    }
}

// A relative database file lies below the program folder, from whatever folder the program is started.
TEST_F(ExtDBConfig, ARelativeDatabaseFileIsReadAgainstTheProgramFolder) {
    store([](Registry& r) {
        r.writeString("ServerName", "localhost");
        r.writeInteger("Protocol", 3);
        r.writeString("DBFile", "DB/zelkova.cdb");
        r.writeString("UNCDBFile", "DB/zelkova.cdb");
    });
    QTemporaryDir elsewhere;
    const QString before = QDir::currentPath();
    for (const QString& current : {data_.path(), elsewhere.path()}) {
        SCOPED_TRACE(current.toStdString());
        ASSERT_TRUE(QDir::setCurrent(current));
        TExtDB db;
        EXPECT_EQ(db.GetasDBName(), defaultFile());
        EXPECT_EQ(TExtDB::defaultRawFolder(db.GetasUNCFileName()), dataFolder() + "DB/RAW/");
    }
    QDir::setCurrent(before);
    Registry reg;
    EXPECT_EQ(openRead(reg).readString("DBFile"), "DB/zelkova.cdb") << "stored as written";
}

// Settings kept on a share through a link: while the share is not mounted the database is unknown and the
// link stays as the administrator made it, also when a choice is confirmed meanwhile.
TEST_F(ExtDBConfig, LinkToSettingsOutOfReachLeavesTheDatabaseUnknownAndTheLinkInPlace) {
    const QString file = Registry::configFolder() + "/" + Registry::rootFileName(RegRoot::LocalMachine);
    const QString target = data_.path() + "/share/HKEY_LOCAL_MACHINE.ini";
    ASSERT_TRUE(QDir().mkpath(Registry::configFolder()));
    ASSERT_TRUE(QFile::link(target, file));
    TExtDB db;
    db.BeginLoading();
    db.Loaded();
    EXPECT_TRUE(db.unknownDatabase().contains(target)) << db.unknownDatabase().toStdString();
    db.SetasDBFile("/daten/zelkova.cdb");
    db.confirmChosenConnection();
    EXPECT_EQ(QFileInfo(file).symLinkTarget(), target);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(dataFolder() + "DB"));
}

// One stored value (beside the database file the practice's settings name) and what the component and the
// store hold after it read the configuration.
struct NormalisationCase {
    const char* name;
    std::function<void(Registry&)> stored;
    std::function<void(const TExtDB&, Registry&, const QString& dataFolder)> check;
};

class ExtDBNormalisation : public ExtDBConfig, public ::testing::WithParamInterface<NormalisationCase> {};

TEST_P(ExtDBNormalisation, StoredValueIsNormalisedInComponentAndStore) {
    store([&](Registry& reg) { GetParam().stored(reg); });
    TExtDB db;
    Registry reg;
    openRead(reg);
    GetParam().check(db, reg, dataFolder());
    EXPECT_EQ(boxes_.count(), 0);
}

const NormalisationCase kNormalisationCases[] = {
    {"ProtocolTwoBecomesTcpAndZeroIsWrittenBack",
     [](Registry& r) {
         r.writeString("ServerName", "server/3050");
         r.writeInteger("Protocol", 2);
         r.writeString("DBFile", "/data/zelkova.cdb");
     },
     [](const TExtDB& db, Registry& r, const QString&) {
         EXPECT_EQ(db.GetibpProtocol(), TCP);
         EXPECT_EQ(r.readInteger("Protocol"), 0);
         EXPECT_EQ(db.GetasDBName(), "server/3050:/data/zelkova.cdb");
     }},
    {"UnknownProtocolNinetyNineIsLocalAndStaysStored",
     [](Registry& r) {
         r.writeString("ServerName", "localhost");
         r.writeInteger("Protocol", 99);
         r.writeString("DBFile", "/data/zelkova.cdb");
     },
     [](const TExtDB& db, Registry& r, const QString&) {
         EXPECT_EQ(db.GetibpProtocol(), Local);
         EXPECT_EQ(r.readInteger("Protocol"), 99);
         EXPECT_EQ(db.GetasDBName(), "/data/zelkova.cdb");
     }},
    {"UnknownProtocolMinusOneIsLocalAndStaysStored",
     [](Registry& r) {
         r.writeString("ServerName", "localhost");
         r.writeInteger("Protocol", -1);
         r.writeString("DBFile", "/data/zelkova.cdb");
     },
     [](const TExtDB& db, Registry& r, const QString&) {
         EXPECT_EQ(db.GetibpProtocol(), Local);
         EXPECT_EQ(r.readInteger("Protocol"), -1);
         EXPECT_EQ(db.GetasDBName(), "/data/zelkova.cdb");
     }},
    {"StoredLocalStaysLocal",
     [](Registry& r) {
         r.writeString("ServerName", "localhost");
         r.writeInteger("Protocol", 3);
         r.writeString("DBFile", "/data/zelkova.cdb");
     },
     [](const TExtDB& db, Registry& r, const QString&) {
         EXPECT_EQ(db.GetibpProtocol(), Local);
         EXPECT_EQ(r.readInteger("Protocol"), 3);
         EXPECT_EQ(db.GetasDBName(), "/data/zelkova.cdb");
     }},
    {"UserChosenServerStaysTcp",
     [](Registry& r) {
         r.writeString("ServerName", "praxis-server/30500");
         r.writeInteger("Protocol", 0);
         r.writeString("DBFile", "/srv/db/zelkova.cdb");
     },
     [](const TExtDB& db, Registry& r, const QString&) {
         EXPECT_EQ(db.GetibpProtocol(), TCP);
         EXPECT_EQ(r.readString("ServerName"), "praxis-server/30500");
         EXPECT_EQ(db.GetasDBName(), "praxis-server/30500:/srv/db/zelkova.cdb");
     }},
    {"ServerNamedLikeThisComputerInOtherCaseBecomesLocalhost",
     [](Registry& r) {
         r.writeString("ServerName", QSysInfo::machineHostName().toUpper());
         r.writeInteger("Protocol", 0);
         r.writeString("DBFile", "/data/zelkova.cdb");
     },
     [](const TExtDB& db, Registry& r, const QString&) {
         EXPECT_EQ(db.GetasServerName(), "localhost");
         EXPECT_EQ(r.readString("ServerName"), "localhost");
         EXPECT_EQ(db.GetibpProtocol(), Local);
         EXPECT_EQ(r.readInteger("Protocol"), 3);
     }},
    {"CompressionLevelTwelveBecomesThreeAndIsWrittenBack",
     [](Registry& r) {
         r.writeString("DBFile", "/data/zelkova.cdb");
         r.writeInteger("nCompLevel", 12);
     },
     [](const TExtDB& db, Registry& r, const QString&) {
         EXPECT_EQ(db.GetnCompLevel(), 3);
         EXPECT_EQ(r.readInteger("nCompLevel"), 3);
     }},
    // The folder is not made away from the database file (see the test of configured folders).
    {"RawFolderGetsTrailingSlashAndIsNotMadeAwayFromTheDatabase",
     [](Registry& r) {
         r.writeString("DBFile", "/data/zelkova.cdb");
         r.writeString("asRawFilePath", QDir::tempPath() + "/orv-extdb-raw-test");
     },
     [](const TExtDB& db, Registry& r, const QString&) {
         const QString expected = QDir::tempPath() + "/orv-extdb-raw-test/";
         EXPECT_EQ(db.GetasRawFilePath(), expected);
         EXPECT_EQ(r.readString("asRawFilePath"), expected);
         EXPECT_FALSE(QFileInfo(expected).isDir());
         QDir(QDir::tempPath() + "/orv-extdb-raw-test").removeRecursively();
     }},
    {"EmptyRawFolderStaysEmpty",
     [](Registry& r) {
         r.writeString("DBFile", "/data/zelkova.cdb");
         r.writeString("asRawFilePath", "");
     },
     [](const TExtDB& db, Registry& r, const QString&) {
         EXPECT_EQ(db.GetasRawFilePath(), "");
         EXPECT_EQ(r.readString("asRawFilePath"), "");
     }},
    // A stored connection string or UNC path in place of the file is no file this workstation can open,
    // and the default database in its place would be a new, empty one: the database is unknown, and what
    // is stored stays for repair.
    {"ConnectionStringAsFileLeavesTheDatabaseUnknown",
     [](Registry& r) {
         r.writeInteger("Protocol", 0);
         r.writeString("ServerName", "server");
         r.writeString("DBFile", "server:/data/zelkova.cdb");
     },
     [](const TExtDB& db, Registry& r, const QString&) {
         EXPECT_TRUE(db.unknownDatabase().contains("server:/data/zelkova.cdb"))
             << db.unknownDatabase().toStdString();
         EXPECT_EQ(db.GetasDBFile(), QString());
         EXPECT_EQ(r.readString("DBFile"), "server:/data/zelkova.cdb");
         EXPECT_EQ(r.readString("ServerName"), "server");
     }},
    {"UncPathAsFileLeavesTheDatabaseUnknown",
     [](Registry& r) {
         r.writeInteger("Protocol", 0);
         r.writeString("ServerName", "server");
         r.writeString("DBFile", "\\\\server\\share\\zelkova.cdb");
     },
     [](const TExtDB& db, Registry& r, const QString&) {
         EXPECT_FALSE(db.unknownDatabase().isEmpty());
         EXPECT_EQ(db.GetasDBFile(), QString());
         EXPECT_EQ(r.readString("DBFile"), "\\\\server\\share\\zelkova.cdb");
     }},
    {"StartLocalIBIsAlwaysFalseAfterLoading",
     [](Registry& r) {
         r.writeString("DBFile", "/data/zelkova.cdb");
         r.writeBool("StartLocalIB", true);
     },
     [](const TExtDB& db, Registry& r, const QString&) {
         EXPECT_FALSE(db.bStartLocalIB);
         EXPECT_FALSE(r.readBool("StartLocalIB"));
     }},
    {"DestinationServerDifferingOnlyInCaseStays",
     [](Registry& r) {
         r.writeString("DBFile", "/data/zelkova.cdb");
         r.writeBool("MiniMerge", true);
         r.writeString("DestServerName", QSysInfo::machineHostName().toUpper() + "X");
         r.writeInteger("DestProtocol", 0);
         r.writeString("DestDBFile", "/dest/zelkova.cdb");
         r.writeString("UNCDestDBFile", "/dest/zelkova.cdb");
         r.writeString("asDestRawFilePath", "");
     },
     [](const TExtDB& db, Registry& r, const QString&) {
         EXPECT_TRUE(db.bMiniMerge);
         EXPECT_EQ(db.asDestServerName, QSysInfo::machineHostName().toUpper() + "X");
         EXPECT_EQ(r.readString("DestServerName"), QSysInfo::machineHostName().toUpper() + "X");
     }},
    {"DestinationNamedExactlyLikeThisComputerIsReset",
     [](Registry& r) {
         r.writeString("DBFile", "/data/zelkova.cdb");
         r.writeBool("MiniMerge", true);
         r.writeString("DestServerName", QSysInfo::machineHostName());
         r.writeInteger("DestProtocol", 1);
     },
     [](const TExtDB& db, Registry& r, const QString& folder) {
         EXPECT_EQ(db.asDestServerName, "localhost");
         EXPECT_EQ(db.ibpDestProtocol, TCP);
         EXPECT_EQ(r.readInteger("DestProtocol"), 0);
         EXPECT_EQ(db.asDestDBFile, folder + "DBDest/zelkova.cdb");
         // No destination database there: its raw-data folder is named, not made or stored.
         EXPECT_EQ(db.asDestRawFilePath, folder + "DBDest/RAW/");
         EXPECT_FALSE(r.valueExists("asDestRawFilePath"));
         EXPECT_FALSE(QFileInfo::exists(folder + "DBDest"));
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExtDBNormalisation, ::testing::ValuesIn(kNormalisationCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Settings of a server database that name no raw-data folder: the folder beside the database file as the
// workstations reach it is named, but a workstation never makes it (a file at that path proves nothing: a
// byte copy, any file, a share not mounted); it is stored once it is there (made and marked by the
// administrator). Nothing is made or stored while it is not, also when other settings are saved or the
// database selection gives the folder back as it read it: the raw data never go to a local folder that no
// other workstation sees. The destination's folder alike.
TEST_F(ExtDBConfig, DefaultRawFoldersAreNeverMadeAndStoredOnlyWhereThere) {
    enum class Share { NotMounted, DatabaseFilesThere, FoldersThere };
    for (const Share state : {Share::NotMounted, Share::DatabaseFilesThere, Share::FoldersThere}) {
        SCOPED_TRACE(static_cast<int>(state));
        const bool there = state == Share::FoldersThere;
        const QString share = dataFolder() + (state == Share::NotMounted
                                                  ? QStringLiteral("nicht-verbunden")
                                                  : QStringLiteral("praxis%1").arg(static_cast<int>(state)));
        const QString daten = share + "/daten/";
        if (state != Share::NotMounted) {
            ASSERT_TRUE(QDir().mkpath(daten + "zentrale"));
            for (const QString& file : {daten + "zelkova.cdb", daten + "zentrale/zelkova.cdb"}) {
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            }
        }
        if (there) {
            ASSERT_TRUE(QDir().mkpath(daten + "RAW"));
            ASSERT_TRUE(QDir().mkpath(daten + "zentrale/RAW"));
        }
        {
            Registry reg;
            reg.deleteKey(kKey);
        }
        store([&](Registry& r) {
            r.writeString("ServerName", "praxisserver/3050");
            r.writeInteger("Protocol", 0);
            r.writeString("DBFile", "/daten/zelkova.cdb");
            r.writeString("UNCDBFile", daten + "zelkova.cdb");
            r.writeBool("MiniMerge", true);
            r.writeString("DestServerName", "zentrale/3050");
            r.writeInteger("DestProtocol", 0);
            r.writeString("DestDBFile", "/zentrale/zelkova.cdb");
            r.writeString("UNCDestDBFile", daten + "zentrale/zelkova.cdb");
        });
        TExtDB db;
        EXPECT_EQ(db.GetasRawFilePath(), daten + "RAW/");
        EXPECT_EQ(db.asDestRawFilePath, daten + "zentrale/RAW/");
        EXPECT_EQ(QFileInfo(daten + "RAW").isDir(), there);
        EXPECT_EQ(QFileInfo(daten + "zentrale/RAW").isDir(), there);
        EXPECT_EQ(QFileInfo::exists(share), state != Share::NotMounted) << "no parent is made";
        const auto stored = [](const char* name) {
            Registry reg;
            return reg.openKeyReadOnly(kKey) && reg.valueExists(QLatin1String(name))
                       ? reg.readString(QLatin1String(name))
                       : QStringLiteral("(fehlt)");
        };
        EXPECT_EQ(stored("asRawFilePath"), there ? daten + "RAW/" : "(fehlt)");
        EXPECT_EQ(stored("asDestRawFilePath"), there ? daten + "zentrale/RAW/" : "(fehlt)");
        db.SetnCompLevel(5);
        db.SetasRawFilePath(db.GetasRawFilePath());
        EXPECT_EQ(stored("asRawFilePath"), there ? daten + "RAW/" : "(fehlt)");
        EXPECT_EQ(QFileInfo(daten + "RAW").isDir(), there);
        EXPECT_EQ(boxes_.count(), 0);
    }
}

// A raw-data folder the settings name (typed by hand, or stored by an earlier choice) is made at the start
// only beside the database file this workstation reaches: one on a share that is not mounted is made
// neither with its parents nor in their place, nor where its parent is there (the empty mount point of a
// share not mounted), and the value stays as written. The destination's folder alike.
TEST_F(ExtDBConfig, ConfiguredRawFoldersAreMadeOnlyBesideTheReachedDatabaseFile) {
    ASSERT_TRUE(QDir().mkpath(dataFolder() + "lokal/ziel"));
    const struct {
        const char* raw;
        const char* destRaw;
        bool made;
        const char* absent; // the folder that must not be there afterwards
    } cases[] = {
        {"nicht-verbunden/daten/RAW/", "nicht-verbunden/ziel/RAW/", false, "nicht-verbunden"},
        {"lokal/RAW", "lokal/ziel/RAW", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        {
            Registry reg;
            reg.deleteKey(kKey);
        }
        const QString raw = dataFolder() + c.raw;
        const QString destRaw = dataFolder() + c.destRaw;
        store([&](Registry& r) {
            r.writeString("ServerName", "localhost");
            r.writeInteger("Protocol", 3);
            r.writeString("DBFile", defaultFile());
            r.writeString("UNCDBFile", defaultFile());
            r.writeString("asRawFilePath", raw);
            r.writeBool("MiniMerge", true);
            r.writeString("DestServerName", "zentrale/3050");
            r.writeInteger("DestProtocol", 0);
            r.writeString("DestDBFile", "/zentrale/zelkova.cdb");
            r.writeString("UNCDestDBFile", "/zentrale/zelkova.cdb");
            r.writeString("asDestRawFilePath", destRaw);
        });
        TExtDB db;
        EXPECT_EQ(QFileInfo(raw).isDir(), c.made);
        EXPECT_EQ(QFileInfo(destRaw).isDir(), c.made);
        if (*c.absent) {
            EXPECT_FALSE(QFileInfo::exists(dataFolder() + c.absent)) << "no parent is made";
        }
        Registry reg;
        openRead(reg);
        const QString slash = raw.endsWith('/') ? QString() : QStringLiteral("/");
        EXPECT_EQ(reg.readString("asRawFilePath"), raw + slash);
        EXPECT_EQ(boxes_.count(), 0);
    }
}

// A server database whose settings do not say how this workstation reaches its file: no file of this
// computer is taken for it, and no raw-data folder is stored or made on this computer; the practice's values
// stay. A server on this computer reaches its file by the same path.
TEST_F(ExtDBConfig, ServerDatabaseWithoutWorkstationPathGetsNoLocalFileOrRawFolder) {
    const struct {
        const char* server;
        QString unc;
    } cases[] = {
        {"praxisserver/3050", QString()},
        {"praxisserver", QString()},
        {"localhost/30500", QStringLiteral("/daten/zelkova.cdb")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        {
            Registry reg;
            reg.deleteKey(kKey);
        }
        store([&](Registry& r) {
            r.writeString("ServerName", c.server);
            r.writeInteger("Protocol", 0);
            r.writeString("DBFile", "/daten/zelkova.cdb");
        });
        TExtDB db;
        EXPECT_EQ(db.GetibpProtocol(), TCP);
        EXPECT_EQ(db.GetasServerName(), c.server);
        EXPECT_EQ(db.GetasUNCFileName(), c.unc);
        EXPECT_TRUE(db.GetasRawFilePath().isEmpty() || db.GetasRawFilePath() == "/daten/RAW/")
            << db.GetasRawFilePath().toStdString();
        Registry reg;
        openRead(reg);
        EXPECT_EQ(reg.readString("UNCDBFile"), c.unc);
        EXPECT_NE(reg.readString("UNCDBFile"), defaultFile());
        EXPECT_FALSE(reg.valueExists("asRawFilePath"));
        EXPECT_FALSE(QFileInfo::exists(dataFolder() + "DB")) << "nothing of this computer's database is made";
        EXPECT_EQ(boxes_.count(), 0);
    }
}

TEST_F(ExtDBConfig, AltDBKeyFillsMissingValuesWithEmptyTextAndKeepsFields) {
    store([](Registry& r) { r.writeString("DBFile", "/data/zelkova.cdb"); });
    store(
        [](Registry& r) {
            r.writeBool("bAskAltDB", true);
            r.writeString("asAltDBDefaultName", "host:/alt.cdb");
            r.writeString("asAltDBDefaultBeschreibung", "Archiv");
        },
        kKey + "\\AltDB");
    TExtDB db;
    EXPECT_TRUE(db.bAskAltDB);
    EXPECT_EQ(db.asAltDBDefaultName, "host:/alt.cdb");
    EXPECT_EQ(db.asAltDBName, "host:/alt.cdb");
    EXPECT_EQ(db.asAltDBBeschreibung, "Archiv");
    EXPECT_EQ(db.asAltDBRAWPath, "");
    Registry reg;
    openRead(reg, kKey + "\\AltDB");
    ASSERT_TRUE(reg.valueExists("asAltDBDefaultRAWPath"));
    EXPECT_EQ(reg.readString("asAltDBDefaultRAWPath"), "");
}

// One value stored with another type than its own: the component runs on that value's default, says so
// in one debug line, and the settings file stays byte for byte as it was: the mistyped value is not
// overwritten and no other value is touched. The database file itself is the exception: without it the
// database is unknown.
struct WrongTypeCase {
    const char* name;
    const char* storedLine; // the value's line as it stands in the file
};
const WrongTypeCase kWrongTypeCases[] = {
    {"DBFile", "\"DBFile\"=int:5"},
    {"UNCDBFile", "\"UNCDBFile\"=int:7"},
    {"asRawFilePath", "\"asRawFilePath\"=hex:0102"},
    {"Protocol", "\"Protocol\"=\"TCP\""},
    {"nCompLevel", "\"nCompLevel\"=\"hoch\""},
    {"nMaxMemoryStreamSize", "\"nMaxMemoryStreamSize\"=\"viel\""},
    {"ServerName", "\"ServerName\"=int:1"},
    {"StartLocalIB", "\"StartLocalIB\"=\"ja\""},
};

class ExtDBWrongType : public ExtDBConfig, public ::testing::WithParamInterface<WrongTypeCase> {};

TEST_P(ExtDBWrongType, ValueTakesItsDefaultAndTheFileStaysByteForByte) {
    const WrongTypeCase& c = GetParam();
    const QString file = Registry::configFolder() + "/" + Registry::rootFileName(RegRoot::LocalMachine);
    QString expectedFile;
    {
        TExtDB first; // the first start's settings
        store([](Registry& r) { r.writeString("ServerName", "praxis/3050"); });
    }
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        const QString prefix = QStringLiteral("\"%1\"=").arg(QLatin1String(c.name));
        bool replaced = false;
        for (QString& line : lines) {
            if (line.startsWith(prefix)) {
                line = QLatin1String(c.storedLine);
                replaced = true;
            }
        }
        ASSERT_TRUE(replaced) << c.name;
        expectedFile = lines.join('\n');
        f.close();
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(expectedFile.toUtf8());
    }

    DebugOutputCapture debug;
    TExtDB db;
    db.Loaded();

    EXPECT_EQ(boxes_.count(), 0);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), expectedFile);
    int lines = 0;
    for (const QString& t : debug.texts())
        lines += t.contains(QLatin1String(c.name)) ? 1 : 0;
    EXPECT_EQ(lines, 1) << "once per run, though the component reads its settings twice:\n"
                        << debug.texts().join('\n').toStdString();
    const QString name = QLatin1String(c.name);
    if (name == "DBFile") {
        // No database file to be read beside a server: the database is unknown, nothing names one.
        EXPECT_TRUE(db.unknownDatabase().contains("DBFile")) << db.unknownDatabase().toStdString();
        EXPECT_EQ(db.GetasDBFile(), QString());
        return;
    }
    if (name == "Protocol") {
        // A server beside a protocol that cannot be read: which engine and which file are meant is not
        // known, so the database is unknown, and the selection is offered the server.
        EXPECT_TRUE(db.unknownDatabase().contains("Protocol")) << db.unknownDatabase().toStdString();
        EXPECT_EQ(db.readableConnection().serverName, "praxis/3050");
        return;
    }
    if (name == "UNCDBFile") {
        EXPECT_EQ(db.GetasUNCFileName(), defaultFile());
    } else if (name == "asRawFilePath") {
        EXPECT_EQ(db.GetasRawFilePath(), dataFolder() + "DB/RAW/");
    } else if (name == "nCompLevel") {
        EXPECT_EQ(db.GetnCompLevel(), 3);
    } else if (name == "nMaxMemoryStreamSize") {
        EXPECT_EQ(db.GetnMaxMemoryStreamSize(), 524288);
    } else if (name == "ServerName") {
        EXPECT_EQ(db.GetasServerName(), "localhost");
    }
    if (name != "DBFile") {
        EXPECT_EQ(db.GetasDBFile(), defaultFile()) << "the other values are read as stored";
    }
    if (name != "ServerName") {
        EXPECT_EQ(db.GetasServerName(), "praxis/3050");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtDBWrongType, ::testing::ValuesIn(kWrongTypeCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ExtDBConfig, UnknownProtocolIsToldOnceAndNeverWrittenOver) {
    store([](Registry& r) {
        r.writeString("ServerName", "localhost");
        r.writeInteger("Protocol", 99);
        r.writeString("DBFile", "/data/zelkova.cdb");
    });
    DebugOutputCapture debug;
    for (int start = 0; start < 2; ++start) {
        TExtDB db;
        db.Loaded();
        EXPECT_EQ(db.GetibpProtocol(), Local);
    }
    Registry reg;
    EXPECT_EQ(openRead(reg).readInteger("Protocol"), 99);
    int lines = 0;
    for (const QString& t : debug.texts())
        lines += t.contains(QLatin1String("Protocol")) ? 1 : 0;
    EXPECT_EQ(lines, 1) << debug.texts().join('\n').toStdString();
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(ExtDBConfig, ValueGivenByTheProgramReplacesAMistypedOne) {
    store([](Registry& r) {
        r.writeString("DBFile", "/data/zelkova.cdb");
        r.writeInteger("UNCDBFile", 5);
    });
    TExtDB db;
    db.Loaded();
    Registry reg;
    EXPECT_EQ(openRead(reg).valueType("UNCDBFile"), RegType::Integer);
    db.SetasUNCFileName(dataFolder() + "praxis.cdb");
    EXPECT_EQ(reg.readString("UNCDBFile"), dataFolder() + "praxis.cdb");
}

TEST_F(ExtDBConfig, NetworkIncapableWorkstationReachesOnlyItsOwnServer) {
    struct Case {
        TProtocol protocol;
        QString server;
        QString expected;
    };
    const Case cases[] = {
        {TCP, "localhost/3050", "localhost/3050"},
        {TCP, " LOCALHOST", " LOCALHOST"},
        {TCP, "praxis/3050", "localhost/30500"},
        {Local, "praxis", "praxis"},
    };
    for (const Case& c : cases) {
        TExtDB db;
        db.SetibpProtocol(c.protocol);
        db.SetasServerName(c.server);
        db.SetbNetzwerkFaehig(false);
        EXPECT_EQ(db.GetasServerName(), c.expected) << c.server.toStdString();
        EXPECT_EQ(db.GetibpProtocol(), c.protocol);
        Registry reg;
        openRead(reg);
        EXPECT_EQ(reg.readString("ServerName"), c.expected);
    }
}

TEST_F(ExtDBConfig, CompressionLevelSetterClampsHighAndResetsNegative) {
    TExtDB db;
    db.SetnCompLevel(12);
    EXPECT_EQ(db.GetnCompLevel(), 9);
    db.SetnCompLevel(-1);
    EXPECT_EQ(db.GetnCompLevel(), 3);
    Registry reg;
    openRead(reg);
    EXPECT_EQ(reg.readInteger("nCompLevel"), 3);
}

TEST_F(ExtDBConfig, ReadOnlyPropertiesIgnoreAssignments) {
    TExtDB db;
    const QString name = db.GetasDBName();
    const QString local = db.GetasLocalName();
    db.SetasDBName("x:/y");
    db.SetasLocalName("other");
    db.SetasVersion("9.99.999");
    db.SetasVersionName("X");
    db.SetnDBDriveFreeDiscSpaceMB(5);
    EXPECT_EQ(db.GetasDBName(), name);
    EXPECT_EQ(db.GetasLocalName(), local);
    EXPECT_EQ(db.GetasVersion(), "4.00.019");
    EXPECT_EQ(db.GetasVersionName(), "ExtDB");
    EXPECT_EQ(db.GetasVersionDate(), "2022-10-07");
    EXPECT_EQ(db.GetnDBDriveFreeDiscSpaceMB(), -1);
}

TEST_F(ExtDBConfig, LoadedComponentReadsTheStoreTwiceAndTakesItsConnectionValues) {
    store([](Registry& r) {
        r.writeString("ServerName", "praxis/30500");
        r.writeInteger("Protocol", 0);
        r.writeString("DBFile", "/srv/first.cdb");
    });
    TExtDB db;
    EXPECT_EQ(db.GetasDBFile(), "/srv/first.cdb");

    // Another workstation's setup changes the store while the window definition is read.
    store([](Registry& r) { r.writeString("DBFile", "/srv/second.cdb"); });
    TDBMultiFile container;
    db.BeginLoading();
    db.SetasServerName("localhost/30500");
    db.SetasDBFile("/window/stored.cdb");
    db.SetnCompLevel(7);
    db.asUserName = "EKG";
    db.awTyp = awReha;
    db.colUAusw = 0x123456;
    db.dbmfExtDB = &container;
    {
        Registry reg;
        openRead(reg);
        EXPECT_EQ(reg.readString("DBFile"), "/srv/second.cdb");
        EXPECT_EQ(reg.readInteger("nCompLevel"), 3);
    }
    db.Loaded();

    EXPECT_EQ(db.GetasServerName(), "praxis/30500");
    EXPECT_EQ(db.GetasDBFile(), "/srv/second.cdb");
    EXPECT_EQ(db.GetnCompLevel(), 3);
    EXPECT_EQ(db.asUserName, "EKG");
    EXPECT_EQ(db.GetdmPat()->awTyp, awReha);
    EXPECT_EQ(db.GetdmPat()->colUAusw, 0x123456u);
    EXPECT_EQ(container.asServerName, "praxis/30500");
    EXPECT_EQ(container.asDBFile, "/srv/second.cdb");
    EXPECT_EQ(container.ibpProtocol, TCP);

    // After loading a host's assignment changes the component and the store at once.
    db.SetasServerName("neu/3050");
    Registry reg;
    openRead(reg);
    EXPECT_EQ(reg.readString("ServerName"), "neu/3050");
    EXPECT_EQ(container.asServerName, "neu/3050");
    db.dbmfExtDB = nullptr;
}

TEST_F(ExtDBConfig, DestroyedLinkedAnalysisReadsAsNull) {
    TExtDB db;
    auto filter = std::make_unique<TSignalFilter>();
    db.sfLZEKGK = filter.get();
    EXPECT_EQ(db.sfLZEKGK, filter.get());
    filter.reset();
    EXPECT_EQ(db.sfLZEKGK, nullptr);

    // The container component and the HES analysis are linked the same way.
    auto container = std::make_unique<TDBMultiFile>();
    auto hes = std::make_unique<THESInterpretation>();
    db.dbmfExtDB = container.get();
    db.hlsAnalyse = hes.get();
    container.reset();
    hes.reset();
    EXPECT_EQ(db.dbmfExtDB, nullptr);
    EXPECT_EQ(db.hlsAnalyse, nullptr);
}

TEST_F(ExtDBConfig, DataModuleIsCreatedOnDemand) {
    TExtDB db;
    db.dmPat.reset();
    EXPECT_NE(db.GetAktibdbZelkova(), nullptr);
    EXPECT_NE(db.GetdmPat(), nullptr);
}

TEST_F(ExtDBConfig, ConnectionStringFollowsTheProtocol) {
    TExtDB db;
    db.SetasServerName("localhost/30500");
    db.SetasDBFile("/data/zelkova.cdb");
    const std::pair<TProtocol, QString> cases[] = {
        {TCP, "localhost/30500:/data/zelkova.cdb"},
        {SPX, "localhost/30500@/data/zelkova.cdb"},
        {NamedPipe, "\\\\localhost/30500\\/data/zelkova.cdb"},
        {Local, "/data/zelkova.cdb"},
    };
    for (const auto& [protocol, expected] : cases) {
        db.SetibpProtocol(protocol);
        EXPECT_EQ(db.GetasDBName(), expected);
    }
}

TEST_F(ExtDBConfig, DriveTestsAnswerTheirCodes) {
    TExtDB db;
    QString root;
    EXPECT_TRUE(db.ExtractDrive("c:\\daten\\x.cdb", root));
    EXPECT_EQ(root, "C:\\");
    EXPECT_EQ(db.TestDTFS("c:\\daten\\x.cdb"), -2); // no such volume here
    EXPECT_FALSE(db.ExtractDrive("daten/x.cdb", root));
    EXPECT_EQ(root, "");
    EXPECT_EQ(db.TestFileSystem("daten/x.cdb"), -1);
    EXPECT_EQ(db.TestDriveType("daten/x.cdb"), -1);
    EXPECT_EQ(db.TestDTFS("\\\\server\\share\\x.cdb"), -2);

    // An absolute path lies on a mounted file system, also where the file does not exist yet.
    const QString file = data_.path() + "/noch/nicht/da.cdb";
    EXPECT_TRUE(db.ExtractDrive(file, root));
    EXPECT_TRUE(root.startsWith('/'));
    const int type = db.TestDriveType(file);
    EXPECT_TRUE(type == 3 || type == 4 || type == 6) << type;
    EXPECT_EQ(db.TestDTFS(file), type == 3 ? 0 : -2); // not NTFS
}

TEST(ExtDBDriveType, NetworkFileSystemsAreRemoteDrives) {
    const std::pair<const char*, int> cases[] = {
        {"nfs", 4}, {"nfs4", 4},  {"cifs", 4},  {"smb3", 4},    {"fuse.sshfs", 4}, {"ext4", 3},
        {"xfs", 3}, {"btrfs", 3}, {"tmpfs", 6}, {"iso9660", 5}, {"NFS4", 4},
    };
    for (const auto& [type, expected] : cases)
        EXPECT_EQ(extdb_detail::driveTypeOfFileSystem(type), expected) << type;
}

// --- a settings file the administrator made read-only -------------------------------------------------
// The component reads it as the login "nobody" in a child run of this program (permissions do not stop
// root): the file and its folder are root's, everything else the login's own.

const char* const kReadOnlyChildVar = "ORV_EXTDB_READONLY_CHILD";

TEST(ExtDBReadOnlySettingsChild, Run) {
    if (!qEnvironmentVariableIsSet(kReadOnlyChildVar))
        GTEST_SKIP() << "runs only as the child of ExtDBReadOnlySettings";
    RecordingMessageService boxes;
    QStringList told;
    Registry::setDamageHandler([&told](const QString& text) { told << text; });
    TExtDB db;
    EXPECT_EQ(db.GetasDBName(), "praxisserver/3050:/daten/zelkova.cdb");
    EXPECT_EQ(db.GetnCompLevel(), 3);
    EXPECT_EQ(db.GetnMaxMemoryStreamSize(), 524288);
    EXPECT_TRUE(told.isEmpty()) << "defaults only, nothing staff changed: " << told.join('\n').toStdString();
    EXPECT_FALSE(Registry::isKeptInMemory(RegRoot::LocalMachine));
    // A change staff make cannot be kept: they are told once.
    db.SetnCompLevel(7);
    db.SetnCompLevel(8);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QString::fromUtf8("kann nicht gespeichert werden (keine Berechtigung)")))
        << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QString::fromUtf8("gehen beim Beenden verloren"))) << told[0].toStdString();
    EXPECT_TRUE(Registry::isKeptInMemory(RegRoot::LocalMachine));
    EXPECT_EQ(boxes.count(), 0);
    Registry::setDamageHandler({});
}

// Values missing for which the component only writes its defaults (and a protocol it only rewrites) give
// no box at the start; the first change that cannot be stored does. The file stays as it is.
TEST(ExtDBReadOnlySettings, DefaultsTheFileCannotTakeGiveNoBoxAndAChangeDoes) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs only as root: the file is root's and the component reads it as \"nobody\"";
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        GTEST_SKIP() << "setpriv (util-linux) is missing";
    test::ChildLogin login;
    ASSERT_TRUE(test::findNobody(&login)) << "no unprivileged login \"nobody\"";
    test::ChildHome home(QStringLiteral("orv-extdb-readonly"));
    const QString daten = home.path() + QStringLiteral("/daten");
    ASSERT_TRUE(QDir().mkpath(daten));
    {
        QFile database(daten + QStringLiteral("/zelkova.cdb"));
        ASSERT_TRUE(database.open(QIODevice::WriteOnly));
    }
    QString failed;
    ASSERT_TRUE(test::giveTo(home.path(), login, &failed)) << failed.toStdString();
    const QString file = home.config() + QLatin1Char('/') + Registry::rootFileName(RegRoot::LocalMachine);
    const QByteArray practice =
        "[SOFTWARE\\Orvelle\\ExtDB]\r\n\"ServerName\"=\"praxisserver/3050\"\r\n"
        "\"Protocol\"=int:2\r\n\"DBFile\"=\"/daten/zelkova.cdb\"\r\n\"UNCDBFile\"=\"" +
        QFile::encodeName(daten) + "/zelkova.cdb\"\r\n";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(practice);
    }
    for (const QString& path : {home.config(), file})
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 0, 0), 0) << path.toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(home.config()).constData(), 0755), 0);

    QProcessEnvironment env = home.environment();
    env.insert(QLatin1String(kReadOnlyChildVar), QStringLiteral("1"));
    const test::ChildRun run =
        test::runChildAs(QStringLiteral("ExtDBReadOnlySettingsChild.Run"), env, &login, 120000);
    EXPECT_TRUE(run.ok() && run.output.contains("[       OK ] ExtDBReadOnlySettingsChild.Run"))
        << run.output.toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == practice);
    EXPECT_EQ(QDir(home.config()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{Registry::rootFileName(RegRoot::LocalMachine)});
}

} // namespace

} // namespace extdbconfigtest
