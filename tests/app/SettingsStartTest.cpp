// The program's start on settings it cannot take as they are stored: a byte an editor of another code
// page left in them, a file damaged by a crash (at the start that sets it aside and at the next one), and a
// file one start under sudo left behind, which the ordinary login may not read. No database is made or
// opened anywhere, the settings on the disk keep the practice's server, and where the database is unknown
// one box names the file and the cause and the database selection is offered (here cancelled).
//
// Each start is this test program started again as the child "SettingsStartChild.Run", which makes the
// main window and opens the database as the program does; the unreadable file needs root (the child then
// runs as the login "nobody").
#include "app/DatenbankAuswahl.h"
#include "app/fsfmDB.h"
#include "app/fsmain.h"
#include "db/extdb.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "platform/Win1252.h"
#include "tests/support/LoginChild.h"
#include "training/edcLastprofil.h"
#include "ui/patient/edfConnect.h"
#include "ui/patient/edfmDBAkt.h"
#include "ui/patient/ExtDBWindows.h"
#include "ui/training/TrainingWindows.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QStandardPaths>
#include <QTimer>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace orv::test {
namespace {

const char* const kStartExpectVar = "ORV_SETTINGSSTART_EXPECT"; // "unknown", "server" or "default"
const char* const kStartCauseVar = "ORV_SETTINGSSTART_CAUSE";   // what the box says of the file
const char* const kStartDataVar = "ORV_SETTINGSSTART_DATA";     // the default data folder

// The practice's server settings as a workstation keeps them; the server is this computer on a port
// nobody listens on, so the connect the program tries fails at once, and the database file lies in the
// installation's folder, so whatever a start made of it stays there.
const QByteArray kPracticeServer = "127.0.0.1/1";

QString practiceFile(const QString& folder) {
    return folder + QStringLiteral("/praxis/zelkova.cdb");
}

QByteArray practiceSettings(const QString& folder) {
    const QByteArray file = QFile::encodeName(practiceFile(folder));
    return "[SOFTWARE\\Orvelle\\ExtDB]\r\n\"ServerName\"=\"" + kPracticeServer +
           "\"\r\n\"Protocol\"=int:0\r\n" + "\"DBFile\"=\"" + file + "\"\r\n\"UNCDBFile\"=\"" + file +
           "\"\r\n\r\n";
}

// --- the child: one start of the program --------------------------------------------------------------

TEST(SettingsStartChild, Run) {
    const QString expect = qEnvironmentVariable(kStartExpectVar);
    if (expect.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of the settings start tests";
    }
    TExtDB::setDefaultDataFolderForTesting(qEnvironmentVariable(kStartDataVar));
    RecordingMessageService boxes;
    installSettingsBoxes();
    installExtDBWindows();
    installTrainingWindows();
    installConnectWindow();
    installDBAktDialog();
    RegisterLastProfilForUpdate();
    RegisterLastProfileSet();
    DebugOutputCapture debug;
    int offered = 0;
    bool opened = false;
    bool connected = false;
    QString server;
    QString shown; // what the main window says of the database
    {
        TfmMain fmMain({QStringLiteral("zelkova")}, QDir::homePath() + QStringLiteral("/zelkova"));
        fmMain.DatenbankAuswahl()->OnWizardCreated = [&offered](TfmDB* wizard) {
            ++offered;
            QTimer::singleShot(0, wizard, [wizard] { wizard->reject(); });
        };
        ASSERT_TRUE(fmMain.ShowMainForm());
        // As the program starts: the window shown, the database opened from the event loop.
        fmMain.show();
        QTimer::singleShot(0, &fmMain, [&] {
            fmMain.OpenDatabase();
            opened = true;
        });
        QElapsedTimer waited;
        waited.start();
        while (!opened && waited.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        QCoreApplication::processEvents();
        ASSERT_TRUE(opened);
        connected = fmMain.ExtDB()->bAktiv;
        server = fmMain.ExtDB()->GetasServerName();
        if (const auto* label = fmMain.findChild<QLabel*>(QStringLiteral("lbDatenbank"))) {
            shown = label->text();
        }
        fmMain.close();
    }
    EXPECT_EQ(connected, expect == QLatin1String("default"));
    const QString file = Registry::configFolder() + QStringLiteral("/HKEY_LOCAL_MACHINE.ini");
    if (expect == QLatin1String("unknown")) {
        EXPECT_EQ(offered, 1) << "the database selection is offered";
        ASSERT_EQ(boxes.count(), 1);
        const QString text = boxes.last().text;
        EXPECT_TRUE(text.contains(file)) << text.toStdString();
        EXPECT_TRUE(text.contains(qEnvironmentVariable(kStartCauseVar))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Datenbankverbindung ist daher unbekannt")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("informieren Sie"))) << "what staff should do";
        // After "Abbrechen" the window says that no database is connected, and so does the debug output.
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Keine Datenbank verbunden"))) << shown.toStdString();
        const QStringList traced = debug.texts();
        EXPECT_TRUE(traced.contains(text)) << traced.join('\n').toStdString();
        for (const QString& line : traced) {
            EXPECT_FALSE(line.contains(QStringLiteral("Standardeinstellungen"))) << line.toStdString();
        }
    } else if (expect == QLatin1String("default")) {
        // A first start, or one after it: the default database below the program folder is open.
        EXPECT_EQ(offered, 0);
        EXPECT_EQ(boxes.count(), 0);
        for (const auto& box : boxes.boxes()) {
            EXPECT_TRUE(false) << box.text.toStdString();
        }
    } else {
        // The settings were read: the practice's server is tried, and nothing is said of the settings.
        EXPECT_EQ(offered, 0);
        EXPECT_EQ(server, QString::fromLatin1(kPracticeServer));
        for (const auto& box : boxes.boxes()) {
            EXPECT_FALSE(box.text.contains(QStringLiteral("Einstellungsdatei"))) << box.text.toStdString();
        }
    }
}

// --- the parent -----------------------------------------------------------------------------------------

// One installation: home, settings, per-user data, temporary and runtime folders in a private folder, on
// shared memory when there is some, which the login "nobody" can reach.
class StartFolders : public ChildHome {
public:
    StartFolders() : ChildHome(QStringLiteral("orv-settings")) {}
    QString settingsFile() const { return config() + QStringLiteral("/HKEY_LOCAL_MACHINE.ini"); }
    QString data() const { return dataHome() + QStringLiteral("/Orvelle"); }
    // What the start left anywhere in the installation of the given names (database files, folders).
    QStringList found(const QStringList& names) const {
        QStringList entries;
        QDirIterator it(path(), names, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            entries << it.next();
        }
        return entries;
    }
    QStringList databases() const {
        return found({QStringLiteral("*.cdb"), QStringLiteral("*.cdb.*"), QStringLiteral("DB")});
    }
    void write(const QByteArray& content) const {
        QFile f(settingsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
};

// Starts the program once on the folders, as root or (login given) as that login; the program folder is
// the folders' own unless given.
QString startOn(const StartFolders& folders, const QString& expect, const QString& cause,
                const ChildLogin* login, bool* ok, const QString& programFolder = QString()) {
    QProcessEnvironment env = folders.environment();
    env.insert(QLatin1String(kStartExpectVar), expect);
    env.insert(QLatin1String(kStartCauseVar), cause);
    env.insert(QLatin1String(kStartDataVar), programFolder.isEmpty() ? folders.data() : programFolder);
    const ChildRun run = runChildAs(QStringLiteral("SettingsStartChild.Run"), env, login, 300000);
    *ok = run.ok() && run.output.contains(QLatin1String("[  PASSED  ] 1"));
    return run.output;
}

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The values of the database key in the settings file, as a later start reads them (empty: not there).
QMap<QString, QString> storedConnection(const StartFolders& folders) {
    const QString previous = Registry::setConfigFolder(folders.config());
    QMap<QString, QString> values;
    {
        Registry reg;
        if (reg.openKeyReadOnly(TExtDB::configKey())) {
            for (const QString& name : {QStringLiteral("ServerName"), QStringLiteral("DBFile"),
                                        QStringLiteral("UNCDBFile"), QStringLiteral("asRawFilePath")}) {
                QString value;
                if (reg.readSetting(name, &value) == SettingRead::Read) {
                    values.insert(name, value);
                }
            }
            qint32 protocol = -1;
            if (reg.readSetting(QStringLiteral("Protocol"), &protocol) == SettingRead::Read) {
                values.insert(QStringLiteral("Protocol"), QString::number(protocol));
            }
        }
    }
    Registry::setConfigFolder(previous);
    return values;
}

QMap<QString, QString> practiceConnection(const QString& folder) {
    return {{QStringLiteral("ServerName"), QString::fromLatin1(kPracticeServer)},
            {QStringLiteral("Protocol"), QStringLiteral("0")},
            {QStringLiteral("DBFile"), practiceFile(folder)},
            {QStringLiteral("UNCDBFile"), practiceFile(folder)}};
}

// An editor of the DOS code page saved "ü" as 0x81, a byte Windows-1252 leaves undefined: the file is read
// as it is, the practice's server is tried, and the value keeps its byte.
TEST(SettingsStart, AByteTheWindowsCodePageLeavesUndefinedKeepsThePracticeServer) {
    StartFolders folders;
    folders.write(practiceSettings(folders.path()) +
                  "[SOFTWARE\\Orvelle\\Praxis]\r\n\"Name\"=\"Praxis M\x81ller\"\r\n");
    bool ok = false;
    const QString output = startOn(folders, QStringLiteral("server"), QString(), nullptr, &ok);
    EXPECT_TRUE(ok) << output.toStdString();
    EXPECT_TRUE(QDir(folders.config()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files).isEmpty());
    EXPECT_EQ(folders.databases(), QStringList());
    QMap<QString, QString> stored = storedConnection(folders);
    // The practice's file is out of this workstation's reach: no raw-data folder is made or stored in
    // place of the one beside it.
    EXPECT_EQ(stored, practiceConnection(folders.path()));
    EXPECT_EQ(folders.found({QStringLiteral("RAW")}), QStringList());
    const QString previous = Registry::setConfigFolder(folders.config());
    {
        Registry reg;
        ASSERT_TRUE(reg.openKeyReadOnly(QStringLiteral("\\SOFTWARE\\Orvelle\\Praxis")));
        EXPECT_EQ(toWin1252(reg.readString(QStringLiteral("Name"))), QByteArray("Praxis M\x81ller"));
    }
    Registry::setConfigFolder(previous);
}

// A file damaged by a crash is set aside, at the start that finds it; the next start finds it set aside
// and no database chosen since. Neither makes a database, and neither names one in the settings.
TEST(SettingsStart, ADamagedFileSetAsideLeavesTheDatabaseUnknownAtThisStartAndTheNext) {
    StartFolders folders;
    const QByteArray damaged = practiceSettings(folders.path()) + QByteArray(512, '\0');
    folders.write(damaged);
    for (const char* start : {"the start that sets it aside", "the next start"}) {
        SCOPED_TRACE(start);
        bool ok = false;
        const QString output =
            startOn(folders, QStringLiteral("unknown"), QStringLiteral("NUL-Bytes"), nullptr, &ok);
        EXPECT_TRUE(ok) << output.toStdString();
        const QStringList aside =
            QDir(folders.config())
                .entryList({QStringLiteral("HKEY_LOCAL_MACHINE.ini.damaged-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(contentOf(folders.config() + QLatin1Char('/') + aside.first()) == damaged)
            << "the practice's settings are kept where they were set aside";
        EXPECT_EQ(storedConnection(folders), (QMap<QString, QString>()));
        EXPECT_EQ(folders.databases(), QStringList());
        EXPECT_EQ(folders.found({QStringLiteral("RAW")}), QStringList());
    }
}

// Settings files that exist but do not name their database readably, as administrators, full disks, copy
// tools and unmounted shares leave them. A file that can be read whole keeps the practice server; every
// other one leaves the database unknown: no database anywhere, the settings byte for byte as they were,
// a link still the link, and the selection offered.
TEST(SettingsStart, SettingsThatDoNotNameTheirDatabaseReadablyNeverMakeOne) {
    struct Row {
        const char* what;
        std::function<QByteArray(const QString& folder)> content; // null: a link to a missing file
        const char* cause;                                        // empty: read, the practice server kept
    };
    const auto iniLine = [](const QString& folder) {
        // The database file written the way INI files are edited, without quotation marks.
        const QByteArray file = QFile::encodeName(practiceFile(folder));
        return "[SOFTWARE\\Orvelle\\ExtDB]\r\n\"ServerName\"=\"praxisserver/3050\"\r\n\"Protocol\"=int:0\r\n"
               "DBFile=" +
               file + "\r\n\"UNCDBFile\"=\"" + file + "\"\r\n";
    };
    const Row rows[] = {
        {"a database file without quotation marks", iniLine, "Zeile 4"},
        {"a file cut short inside the database file line",
         [](const QString& folder) {
             const QByteArray whole = practiceSettings(folder);
             return whole.left(whole.indexOf("zelkova.cdb"));
         },
         "Zeile 4"},
        {"only carriage returns",
         [](const QString& folder) { return practiceSettings(folder).replace("\r\n", "\r"); }, ""},
        {"two byte-order marks",
         [](const QString& folder) { return "\xEF\xBB\xBF\xEF\xBB\xBF" + practiceSettings(folder); }, ""},
        {"a file of 0 bytes", [](const QString&) { return QByteArray(); }, "leer"},
        {"a link to settings on a share that is not mounted", nullptr, "Verweis"},
        {"a connection string as database file",
         [](const QString& folder) {
             return "[SOFTWARE\\Orvelle\\ExtDB]\r\n\"DBFile\"=\"praxis:" +
                    QFile::encodeName(practiceFile(folder)) + "\"\r\n";
         },
         "praxis:"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StartFolders folders;
        const QString share = folders.path() + QStringLiteral("/share/HKEY_LOCAL_MACHINE.ini");
        QByteArray content;
        if (row.content) {
            content = row.content(folders.path());
            folders.write(content);
        } else {
            ASSERT_TRUE(QFile::link(share, folders.settingsFile()));
        }
        const bool unknown = row.cause[0] != '\0';
        bool ok = false;
        const QString output =
            startOn(folders, unknown ? QStringLiteral("unknown") : QStringLiteral("server"),
                    QString::fromUtf8(row.cause), nullptr, &ok);
        EXPECT_TRUE(ok) << output.toStdString();
        EXPECT_EQ(folders.databases(), QStringList());
        EXPECT_EQ(folders.found({QStringLiteral("RAW")}), QStringList());
        if (!unknown) {
            QMap<QString, QString> stored = storedConnection(folders);
            stored.remove(QStringLiteral("asRawFilePath"));
            EXPECT_EQ(stored, practiceConnection(folders.path()));
        } else if (row.content) {
            EXPECT_TRUE(contentOf(folders.settingsFile()) == content) << "the settings stay byte for byte";
        } else {
            EXPECT_EQ(QFileInfo(folders.settingsFile()).symLinkTarget(), share);
            EXPECT_FALSE(QFileInfo::exists(share));
        }
    }
}

// A registry export copied from another workstation, and key headers that are almost right. Read as
// meant, the practice's server is tried and the file keeps one key, without "localhost"; where the key
// cannot be matched, the database is unknown and the file stays byte for byte. Never a database made.
TEST(SettingsStart, RegistryExportsAndAlmostRightHeadersNeverMakeADatabase) {
    struct Row {
        const char* what;
        QByteArray first; // the lines before the key
        QByteArray header;
        bool asMeant;
        bool utf16 = false; // as regedit writes it: little-endian with a byte-order mark
    };
    const Row rows[] = {
        {"an export", "Windows Registry Editor Version 5.00\r\n\r\n",
         "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvelle\\ExtDB", true},
        {"a UTF-16 export", "Windows Registry Editor Version 5.00\r\n\r\n",
         "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvelle\\ExtDB", true, true},
        {"an old export", "REGEDIT4\r\n\r\n", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvelle\\ExtDB", true},
        {"a leading blank", "; Praxis\r\n", " SOFTWARE\\Orvelle\\ExtDB", true},
        {"a trailing blank", "", "SOFTWARE\\Orvelle\\ExtDB ", true},
        {"forward slashes", "", "SOFTWARE/Orvelle/ExtDB", false},
        {"a Wow6432Node path", "Windows Registry Editor Version 5.00\r\n\r\n",
         "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Orvelle\\ExtDB", false},
        {"a quoted header with single backslashes", "", "\"SOFTWARE\\Orvelle\\ExtDB\"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StartFolders folders;
        const QByteArray file = QFile::encodeName(practiceFile(folders.path()));
        const QByteArray content = row.first + "[" + row.header + "]\r\n\"ServerName\"=\"" + kPracticeServer +
                                   "\"\r\n\"Protocol\"=dword:00000000\r\n\"DBFile\"=\"" + file +
                                   "\"\r\n\"UNCDBFile\"=\"" + file + "\"\r\n";
        const auto toUtf16 = [](const QByteArray& text) {
            const QString units = QChar(0xFEFF) + QString::fromUtf8(text);
            return QByteArray(reinterpret_cast<const char*>(units.utf16()), units.size() * 2);
        };
        folders.write(row.utf16 ? toUtf16(content) : content);
        bool ok = false;
        const QString output =
            startOn(folders, row.asMeant ? QStringLiteral("server") : QStringLiteral("unknown"),
                    QStringLiteral("\u201ESOFTWARE\\Orvelle\\ExtDB\u201C"), nullptr, &ok);
        EXPECT_TRUE(ok) << output.toStdString();
        EXPECT_EQ(folders.databases(), QStringList());
        QByteArray after = contentOf(folders.settingsFile());
        if (row.utf16) {
            EXPECT_TRUE(after.startsWith("\xFF\xFE")) << "written as it was read";
            after = QString(reinterpret_cast<const QChar*>(after.constData() + 2), (after.size() - 2) / 2)
                        .toUtf8();
        }
        EXPECT_FALSE(after.contains("localhost")) << after.constData();
        if (row.asMeant) {
            QMap<QString, QString> stored = storedConnection(folders);
            stored.remove(QStringLiteral("asRawFilePath"));
            EXPECT_EQ(stored, practiceConnection(folders.path()));
            EXPECT_EQ(after.count("Orvelle\\ExtDB"), 1) << after.constData();
            EXPECT_TRUE(after.startsWith(row.first + "[" + row.header + "]\r\n")) << after.constData();
        } else {
            EXPECT_TRUE(after == content) << "the settings stay byte for byte";
        }
    }
}

// Settings that name a server the program cannot take for sure: the program's key exported from the user's
// hive and saved as the user's settings file, a server without its protocol line, a protocol stored in a
// form no protocol has. The database is unknown, both files stay byte for byte and no "localhost" is
// written. Another program's key that holds a "ServerName" and a "Protocol" of its own is no reason for
// that: the practice's server is tried and that key stays.
TEST(SettingsStart, ServersTheProgramCannotTakeForSureLeaveTheDatabaseUnknown) {
    struct Row {
        const char* what;
        std::function<QByteArray(const QString& folder)> machine; // empty: no machine file
        QByteArray user;                                          // empty: no user file
        const char* cause;                                        // empty: the practice's server is tried
    };
    const auto without = [](const char* line) {
        return [line](const QString& folder) { return practiceSettings(folder).replace(line, ""); };
    };
    const QByteArray userExport = "Windows Registry Editor Version 5.00\r\n\r\n"
                                  "[HKEY_CURRENT_USER\\Software\\Orvelle\\ExtDB]\r\n"
                                  "\"ServerName\"=\"praxisserver/3050\"\r\n\"Protocol\"=dword:00000000\r\n"
                                  "\"DBFile\"=\"/srv/zelkova/zelkova.cdb\"\r\n";
    const QByteArray userVirtualStore =
        "[Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\Orvelle\\ExtDB]\r\n"
        "\"ServerName\"=\"praxisserver/3050\"\r\n\"DBFile\"=\"/srv/zelkova/zelkova.cdb\"\r\n";
    const Row rows[] = {
        {"the program's key as the user's export, no machine file", nullptr, userExport,
         "HKEY_CURRENT_USER.ini"},
        {"the VirtualStore key in the user's file", practiceSettings, userVirtualStore,
         "HKEY_CURRENT_USER.ini"},
        {"no protocol beside the server", without("\"Protocol\"=int:0\r\n"), {}, "kein Protokoll"},
        {"a protocol of eight bytes",
         [](const QString& folder) {
             return practiceSettings(folder).replace("\"Protocol\"=int:0",
                                                     "\"Protocol\"=hex(b):00,00,00,00,00,00,00,00");
         },
         {},
         "nicht als Zahl"},
        {"another vendor's key with a server and a protocol",
         [](const QString& folder) {
             return "[SOFTWARE\\Andere\\Praxisdienst]\r\n\"ServerName\"=\"dienst\"\r\n\"Protocol\"=dword:"
                    "1\r\n\r\n" +
                    practiceSettings(folder);
         },
         {},
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StartFolders folders;
        const QString userFile = folders.config() + QStringLiteral("/HKEY_CURRENT_USER.ini");
        QByteArray machine;
        if (row.machine) {
            machine = row.machine(folders.path());
            folders.write(machine);
        }
        if (!row.user.isEmpty()) {
            QDir().mkpath(folders.config());
            QFile f(userFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(row.user);
        }
        const bool unknown = row.cause[0] != '\0';
        bool ok = false;
        const QString output =
            startOn(folders, unknown ? QStringLiteral("unknown") : QStringLiteral("server"),
                    QString::fromUtf8(row.cause), nullptr, &ok);
        EXPECT_TRUE(ok) << output.toStdString();
        EXPECT_EQ(folders.databases(), QStringList());
        EXPECT_EQ(folders.found({QStringLiteral("RAW")}), QStringList());
        if (!row.user.isEmpty()) {
            EXPECT_TRUE(contentOf(userFile) == row.user) << "the user's settings stay byte for byte";
        }
        if (unknown) {
            EXPECT_TRUE(contentOf(folders.settingsFile()) == machine) << "the settings stay byte for byte";
        } else {
            const QByteArray after = contentOf(folders.settingsFile());
            EXPECT_TRUE(after.startsWith("[SOFTWARE\\Andere\\Praxisdienst]\r\n\"ServerName\"=\"dienst\"\r\n"
                                         "\"Protocol\"=dword:1\r\n"))
                << after.constData();
            QMap<QString, QString> stored = storedConnection(folders);
            stored.remove(QStringLiteral("asRawFilePath"));
            EXPECT_EQ(stored, practiceConnection(folders.path()));
        }
    }
}

// The settings folder is a link to a share that is not mounted: the database is unknown, nothing is made
// and the link stays.
TEST(SettingsStart, ASettingsFolderLinkedToNothingLeavesTheDatabaseUnknown) {
    StartFolders folders;
    const QString share = folders.path() + QStringLiteral("/share/orvelle");
    ASSERT_TRUE(QDir(folders.config()).removeRecursively());
    ASSERT_TRUE(QFile::link(share, folders.config()));
    bool ok = false;
    const QString output =
        startOn(folders, QStringLiteral("unknown"), QStringLiteral("Verweis"), nullptr, &ok);
    EXPECT_TRUE(ok) << output.toStdString();
    EXPECT_EQ(QFileInfo(folders.config()).symLinkTarget(), share);
    EXPECT_FALSE(QFileInfo::exists(folders.path() + QStringLiteral("/share")));
    EXPECT_EQ(folders.databases(), QStringList());
}

// The program below a home folder of a domain login ("name@domain"), with no settings: the first start
// makes and opens its default database, and so does every later one.
TEST(SettingsStart, AProgramFolderHoldingAnAtSignOpensItsDatabaseAtEveryStart) {
    StartFolders folders;
    const QString program = folders.path() + QStringLiteral("/praxis@klinik.local/Orvelle");
    for (const char* start : {"the first start", "the next start"}) {
        SCOPED_TRACE(start);
        bool ok = false;
        const QString output = startOn(folders, QStringLiteral("default"), QString(), nullptr, &ok, program);
        EXPECT_TRUE(ok) << output.toStdString();
        const QMap<QString, QString> stored = storedConnection(folders);
        EXPECT_EQ(stored.value(QStringLiteral("DBFile")), program + QStringLiteral("/DB/zelkova.cdb"));
        EXPECT_TRUE(QFileInfo::exists(program + QStringLiteral("/DB/zelkova.cdb")));
    }
}

// One start under sudo left the settings root's own (0600): the ordinary login cannot read them.
TEST(SettingsStart, AFileTheUserCannotReadLeavesTheDatabaseUnknown) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "runs only as root: the file is root's and the program runs as \"nobody\"";
    }
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
        GTEST_SKIP() << "setpriv (util-linux) is missing";
    }
    ChildLogin login;
    ASSERT_TRUE(findNobody(&login)) << "no unprivileged login \"nobody\"";
    StartFolders folders;
    // Everything is the login's own but the settings file.
    QString failed;
    ASSERT_TRUE(giveTo(folders.path(), login, &failed)) << failed.toStdString();
    const QByteArray practice = practiceSettings(folders.path());
    folders.write(practice);
    ASSERT_EQ(::chmod(QFile::encodeName(folders.settingsFile()).constData(), 0600), 0);
    bool ok = false;
    const QString output =
        startOn(folders, QStringLiteral("unknown"), QStringLiteral("keine Berechtigung"), &login, &ok);
    EXPECT_TRUE(ok) << output.toStdString();
    EXPECT_TRUE(contentOf(folders.settingsFile()) == practice);
    EXPECT_EQ(QFileInfo(folders.settingsFile()).ownerId(), 0u);
    EXPECT_EQ(folders.databases(), QStringList());
    EXPECT_EQ(folders.found({QStringLiteral("RAW")}), QStringList());
}

} // namespace
} // namespace orv::test
