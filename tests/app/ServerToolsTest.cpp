// The server tools through their command lines: tools/create-server-database changes nothing before
// everything that can fail was tried and keeps existing logins' passwords unless asked;
// tools/renew-database-life gives a database a new life only with the administrator's login;
// tools/firebird-server acts only on a folder of its own, records the server's own process and ends no other.
#include "db/DatabaseLogin.h"
#include "db/DBMultifile.h"
#include "db/RawFolder.h"
#include "db/SchemaScripts.h"
#include "fb/Attachment.h"
#include "fb/DatabaseLife.h"
#include "fb/ScriptRunner.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "tests/app/ServerToolRuns.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/FreePort.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orv::test {
namespace {

// Whether a process runs: it exists and is no zombie.
bool runs(const QByteArray& pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype state = text.lastIndexOf(')') + 2;
    return state >= 2 && state < text.size() && text[state] != 'Z' && text[state] != 'X';
}

// The servers tools/firebird-server runs from roots in the folder (or from the folder itself), found as
// the script finds its own: the engine's executable with such a root as its FIREBIRD, however spelled.
QList<int> scriptServersIn(const QString& folder) {
    QList<int> found;
    const QByteArray name = QFile::encodeName(folder);
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        const QByteArray pid = entry.toLatin1();
        bool number = false;
        entry.toInt(&number);
        if (!number || QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget() !=
                           QStringLiteral("/usr/sbin/firebird"))
            continue;
        QFile environment(QStringLiteral("/proc/%1/environ").arg(entry));
        if (!environment.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& variable : environment.readAll().split('\0')) {
            const QByteArray root = variable.mid(9);
            if (variable.startsWith("FIREBIRD=") && (root == name || root.startsWith(name + '/')) &&
                runs(pid))
                found << pid.toInt();
        }
    }
    return found;
}

// Ends, also when a test failed, every server the script left running from a root in the folder (only
// those: the shared test server's root lies elsewhere).
struct EndScriptServers {
    QString folder;
    ~EndScriptServers() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QList<int> left = scriptServersIn(folder);
            if (left.isEmpty())
                return;
            for (const int pid : left)
                ::kill(pid_t(pid), SIGKILL);
            ::usleep(100000);
        }
    }
};

// How many files the process holds open that were removed since: a server whose root was removed and
// made anew under it.
int removedFilesOpen(const QByteArray& pid) {
    int removed = 0;
    const QString fds = QStringLiteral("/proc/%1/fd").arg(QString::fromLatin1(pid));
    for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFileInfo(fds + QLatin1Char('/') + fd).symLinkTarget().endsWith(QLatin1String(" (deleted)")))
            ++removed;
    }
    return removed;
}

// A listening socket of this process on a port of its own, closed with the object.
struct ListeningSocket {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int port = -1;
    ListeningSocket() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd, 1) == 0 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
    }
    ~ListeningSocket() {
        if (fd >= 0)
            ::close(fd);
    }
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;
};

// Whether the login opens the database with the password.
bool logsIn(const QString& database, const QString& user, const QString& password) {
    try {
        fb::Attachment a;
        a.setDatabaseName(database);
        a.setParams({QStringLiteral("user_name=") + user, QStringLiteral("password=") + password});
        a.connect();
        a.disconnect();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A process that is no server of any root ("sleep 600"): a folder's server.pid may name it, the script
// never ends it. Ended with the test.
class Bystander {
public:
    Bystander() { p_.start(QStringLiteral("sleep"), {QStringLiteral("600")}); }
    ~Bystander() {
        p_.kill();
        p_.waitForFinished();
    }
    bool started() { return p_.waitForStarted(); }
    QByteArray pid() const { return QByteArray::number(p_.processId()); }

private:
    QProcess p_;
};

// The isolated server's SYSDBA password is "masterkey": the tool is told it is a server for tests.
TEST(CreateServerDatabase, ChangesNothingBeforeEverythingWasTriedAndKeepsPasswordsUnlessAsked) {
    if (!FbTestServer::reachable()) {
        FAIL() << FbTestServer::notRunningMessage().toStdString();
    }
    QTemporaryDir secrets;
    ASSERT_TRUE(secrets.isValid());
    FbServerDatabase admin; // drops the logins it made
    QMap<QString, QString> first, second;
    // Quotes in the passwords: the tool must check a password as it sets it, and as the program logs in.
    for (const QString& user : kLogins) {
        first[user] = QStringLiteral("a'\"") + QUuid::createUuid().toString(QUuid::Id128).left(9);
        second[user] = QStringLiteral("b''") + QUuid::createUuid().toString(QUuid::Id128).left(9);
        admin.createUser(user, QString(first[user]).replace(QLatin1Char('\''), QStringLiteral("''")));
    }
    const auto passwordFile = [&secrets](const QString& name, const QMap<QString, QString>& passwords,
                                         const QString& leaveOut = {}) {
        const QString path = secrets.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(("SYSDBA=" + FbTestServer::password() + "\n").toUtf8());
        for (const QString& user : kLogins) {
            if (user != leaveOut) {
                file.write((user + QLatin1Char('=') + passwords[user] + QLatin1Char('\n')).toUtf8());
            }
        }
        return path;
    };
    const QString firstFile = passwordFile(QStringLiteral("first"), first);
    const QString secondFile = passwordFile(QStringLiteral("second"), second);
    const QString incomplete = passwordFile(QStringLiteral("incomplete"), second, QStringLiteral("DORNAX"));

    const QString server = QStringLiteral("%1/%2").arg(FbTestServer::host()).arg(FbTestServer::port());
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QString existing = FbTestServer::dataFolder() + QStringLiteral("/tool-a-%1.cdb").arg(tag);
    const QString fresh = FbTestServer::dataFolder() + QStringLiteral("/tool-b-%1.cdb").arg(tag);
    const QString later = FbTestServer::dataFolder() + QStringLiteral("/tool-c-%1.cdb").arg(tag);
    struct Drop {
        QStringList names;
        ~Drop() {
            for (const QString& name : names) {
                try {
                    fb::Attachment db;
                    db.setDatabaseName(name);
                    db.setParams({QStringLiteral("user_name=SYSDBA"),
                                  QStringLiteral("password=") + FbTestServer::password()});
                    db.connect();
                    db.dropDatabase();
                } catch (...) {
                }
            }
        }
    } drop{{server + QLatin1Char(':') + existing, server + QLatin1Char(':') + fresh,
            server + QLatin1Char(':') + later}};

    const ToolRun made = runTool("create-server-database",
                                 {"--test-server", "--server", server, "--passwords", firstFile, existing});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    const QString existingName = server + QLatin1Char(':') + existing;
    const QString freshName = server + QLatin1Char(':') + fresh;

    const QString closedServer = QStringLiteral("127.0.0.1/%1").arg(orv::test::freePort());
    struct Case {
        const char* what;
        QStringList args;
        const char* said;
    } const refused[] = {
        {"the file exists",
         {"--test-server", "--server", server, "--passwords", secondFile, existing},
         "exists already"},
        {"the file exists, passwords to be reset",
         {"--test-server", "--server", server, "--passwords", secondFile, "--reset-passwords", existing},
         "exists already"},
        {"existing logins with other passwords",
         {"--test-server", "--server", server, "--passwords", secondFile, fresh},
         "exists with another password"},
        {"a login without a password",
         {"--test-server", "--server", server, "--passwords", incomplete, fresh},
         "no password for DORNAX"},
        {"an unreadable password file",
         {"--test-server", "--server", server, "--passwords", secrets.filePath(QStringLiteral("missing")),
          fresh},
         "cannot read"},
        {"no server",
         {"--test-server", "--server", closedServer, "--passwords", secondFile, "--reset-passwords", fresh},
         "nothing was changed"},
        {"a folder that takes no database",
         {"--test-server", "--server", server, "--passwords", secondFile, "--reset-passwords",
          FbTestServer::dataFolder() + QStringLiteral("/missing-%1/x.cdb").arg(tag)},
         "nothing was changed"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        const ToolRun r = runTool("create-server-database", c.args, [] {
            QProcessEnvironment env;
            env.insert(QStringLiteral("ORV_PASSWORD_DORNAX"), QString());
            return env;
        }());
        EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
        EXPECT_TRUE(r.output.contains(QLatin1String(c.said))) << r.output.toStdString();
        for (const QString& user : kLogins) {
            EXPECT_TRUE(logsIn(existingName, user, first[user]))
                << user.toStdString() << " lost its password";
        }
        EXPECT_FALSE(logsIn(freshName, QStringLiteral("SYSDBA"), FbTestServer::password()));
    }

    // Asked to, the tool gives the logins the new passwords.
    const ToolRun reset =
        runTool("create-server-database",
                {"--test-server", "--server", server, "--passwords", secondFile, "--reset-passwords", fresh});
    ASSERT_EQ(reset.exitCode, 0) << reset.output.toStdString();
    for (const QString& user : kLogins) {
        EXPECT_TRUE(logsIn(freshName, user, second[user])) << user.toStdString();
    }
    // A later run knows the passwords the tool set.
    const ToolRun again = runTool("create-server-database",
                                  {"--test-server", "--server", server, "--passwords", secondFile, later});
    EXPECT_EQ(again.exitCode, 0) << again.output.toStdString();
    EXPECT_TRUE(
        logsIn(server + QLatin1Char(':') + later, QStringLiteral("EKG"), second[QStringLiteral("EKG")]));
}

// The password file is read as written, line by line: the password is all that follows the first "=" (base64
// ends in "="), a file written on Windows has CR LF line ends, the last line may have no line end, and empty
// lines and comments count for nothing; a folder given as the file is told as one. With standard output on a
// full disk, the tool that created the database says so beside the failed write, and does not pass for one
// that created nothing.
TEST(CreateServerDatabase, TakesThePasswordFileAsWrittenAndTellsACreationItCouldNotPrint) {
    if (!FbTestServer::reachable()) {
        FAIL() << FbTestServer::notRunningMessage().toStdString();
    }
    QTemporaryDir secrets;
    ASSERT_TRUE(secrets.isValid());
    FbServerDatabase admin; // drops the logins it made
    const auto unique = [] { return QUuid::createUuid().toString(QUuid::Id128).left(10); };
    const QMap<QString, QString> passwords{
        {QStringLiteral("EKG"), QStringLiteral("Pr\u00e4xis-\"a\\b=") + unique()},
        {QStringLiteral("MASTERQUILL"), QStringLiteral("m\u00fc\\") + unique() + QStringLiteral("\"==")},
        {QStringLiteral("TALVOR"), QStringLiteral("t'\u00df\"") + unique() + QStringLiteral("=")},
        {QStringLiteral("MERDAN"), QStringLiteral("r ") + unique()},
        {QStringLiteral("QUELIS"), QStringLiteral("q") + unique()},
        {QStringLiteral("DORNAX"), QStringLiteral("d") + unique()},
    };
    for (const QString& user : kLogins) {
        admin.createUser(user, QStringLiteral("old") + unique()); // given the file's by --reset-passwords
    }
    // One line of each form; the last one without a line end.
    const QByteArray lines = "# SYSDBA=a comment, no password\n"
                             "SYSDBA=" +
                             FbTestServer::password().toUtf8() +
                             "\r\n"
                             "\n"
                             "EKG=" +
                             passwords[QStringLiteral("EKG")].toUtf8() +
                             "\n"
                             "MASTERQUILL=" +
                             passwords[QStringLiteral("MASTERQUILL")].toUtf8() +
                             "\r\n"
                             "  TALVOR=" +
                             passwords[QStringLiteral("TALVOR")].toUtf8() +
                             "\n"
                             "   \n"
                             "MERDAN=" +
                             passwords[QStringLiteral("MERDAN")].toUtf8() +
                             "\n"
                             "QUELIS=" +
                             passwords[QStringLiteral("QUELIS")].toUtf8() +
                             "\r\n"
                             "DORNAX=" +
                             passwords[QStringLiteral("DORNAX")].toUtf8();
    const QString passwordFile = secrets.filePath(QStringLiteral("passwords"));
    {
        QFile f(passwordFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        ASSERT_EQ(f.write(lines), lines.size());
    }
    const QString server = QStringLiteral("%1/%2").arg(FbTestServer::host()).arg(FbTestServer::port());
    const QString file = FbTestServer::dataFolder() + QStringLiteral("/tool-e-%1.cdb").arg(unique());
    const QString name = server + QLatin1Char(':') + file;
    struct Drop {
        QString name;
        ~Drop() {
            try {
                fb::Attachment db;
                db.setDatabaseName(name);
                db.setParams({QStringLiteral("user_name=SYSDBA"),
                              QStringLiteral("password=") + FbTestServer::password()});
                db.connect();
                db.dropDatabase();
            } catch (...) {
            }
        }
    } drop{name};

    const QString folder = secrets.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                  QFile::ExeOther));
    const ToolRun asFolder =
        runTool("create-server-database", {"--test-server", "--server", server, "--passwords", folder, file});
    EXPECT_EQ(asFolder.exitCode, 1) << asFolder.output.toStdString();
    EXPECT_TRUE(asFolder.output.contains(QLatin1String("is a folder, not a password file")))
        << asFolder.output.toStdString();
    EXPECT_FALSE(asFolder.output.contains(QLatin1String("mode"))) << asFolder.output.toStdString();

    QProcess p;
    p.setStandardOutputFile(QStringLiteral("/dev/full"));
    p.start(QStringLiteral("bash"),
            {QStringLiteral(ORV_SOURCE_DIR "/tools/create-server-database"), QStringLiteral("--test-server"),
             QStringLiteral("--reset-passwords"), QStringLiteral("--server"), server,
             QStringLiteral("--passwords"), passwordFile, file});
    ASSERT_TRUE(p.waitForFinished(1200000));
    const QString said = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 2) << said.toStdString();
    EXPECT_TRUE(said.contains(QLatin1String("cannot write the results to standard output")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(name + QLatin1String(" was created, owner SYSDBA"))) << said.toStdString();
    for (const QString& user : kLogins) {
        EXPECT_TRUE(logsIn(name, user, passwords[user])) << user.toStdString() << " as written in the file";
    }
    // The same passwords in a workstation's settings file, written as the README says (a quote as \", a
    // backslash as \\, as a registry export writes them): the workstation logs in with each.
    const ScopedConfigFolder config;
    {
        QFile settings(config.path() + QStringLiteral("/HKEY_LOCAL_MACHINE.ini"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        const auto written = [&](const QString& user) {
            QString text = passwords[user];
            text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
                .replace(QLatin1Char('"'), QStringLiteral("\\\""));
            return text.toUtf8();
        };
        settings.write("[SOFTWARE\\Orvelle\\ExtDB]\n\"DMPassword\"=\"" + written(QStringLiteral("EKG")) +
                       "\"\n\"UpdatePassword\"=\"" + written(QStringLiteral("MASTERQUILL")) +
                       "\"\n\"WizardPassword\"=\"" + written(QStringLiteral("TALVOR")) + "\"\n");
    }
    for (const DatabaseLogin& login : {programLogin(), maintenanceLogin(), wizardLogin()}) {
        SCOPED_TRACE(login.user.toStdString());
        EXPECT_EQ(login.password, passwords[login.user]);
        fb::Attachment workstation;
        workstation.setDatabaseName(name);
        applyLogin(workstation, {login.user, login.password, QString()});
        EXPECT_NO_THROW(workstation.connect());
    }
}

// Passwords every copy of the program (or of Firebird) knows are refused for a practice server, whichever
// login is given one, and so is a password file that others than its owner may read or change; the
// tool stops before it reaches the server.
TEST(CreateServerDatabase, RefusesPasswordsEveryCopyKnowsAndAPasswordFileOthersMayRead) {
    if (!FbTestServer::reachable()) {
        FAIL() << FbTestServer::notRunningMessage().toStdString();
    }
    DatabaseLogin program, maintenance, wizard; // the built-in ones: no settings
    {
        const ScopedConfigFolder noSettings;
        program = programLogin();
        maintenance = maintenanceLogin();
        wizard = wizardLogin();
    }
    QTemporaryDir secrets;
    ASSERT_TRUE(secrets.isValid());
    const QString server = QStringLiteral("%1/%2").arg(FbTestServer::host()).arg(FbTestServer::port());
    const QString file =
        FbTestServer::dataFolder() +
        QStringLiteral("/tool-d-%1.cdb").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    struct Drop { // a database the tool made all the same
        QString name;
        ~Drop() {
            try {
                fb::Attachment db;
                db.setDatabaseName(name);
                db.setParams({QStringLiteral("user_name=SYSDBA"),
                              QStringLiteral("password=") + FbTestServer::password()});
                db.connect();
                db.dropDatabase();
            } catch (...) {
            }
        }
    } drop{server + QLatin1Char(':') + file};
    struct Case {
        const char* what;
        QString login;    // the login given the password
        QString password; // empty: a password of its own
        QFile::Permissions permissions;
        QString said;
    };
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    const Case cases[] = {
        {"EKG's built-in password", program.user, program.password, ownerOnly,
         QStringLiteral("the password of EKG is a built-in default")},
        {"MASTERQUILL's built-in password", maintenance.user, maintenance.password, ownerOnly,
         QStringLiteral("the password of MASTERQUILL is a built-in default")},
        {"TALVOR's built-in password", wizard.user, wizard.password, ownerOnly,
         QStringLiteral("the password of TALVOR is a built-in default")},
        {"SYSDBA's default", QStringLiteral("SYSDBA"), QStringLiteral("masterkey"), ownerOnly,
         QStringLiteral("the password of SYSDBA is a built-in default")},
        {"another login's built-in password", QStringLiteral("DORNAX"), program.password, ownerOnly,
         QStringLiteral("the password of DORNAX is a built-in default")},
        // A password no workstation could send as written: refused in German, before anything is changed.
        {"a tab in EKG's password", QStringLiteral("EKG"), QStringLiteral("Pr\u00e4xis\tx"), ownerOnly,
         QStringLiteral("Das Passwort von EKG enth\u00e4lt ein Steuerzeichen")},
        {"a password longer than a login item", QStringLiteral("TALVOR"), QString(200, QChar(0xe4)),
         ownerOnly, QStringLiteral("Das Passwort von TALVOR ist l\u00e4nger als 255 Bytes")},
        {"a file its group may read",
         {},
         {},
         ownerOnly | QFile::ReadGroup,
         QStringLiteral("may be read or changed by others than its owner (mode 640)")},
        {"a file everyone may read",
         {},
         {},
         ownerOnly | QFile::ReadOther,
         QStringLiteral("may be read or changed by others than its owner (mode 604)")},
        {"a file its group may change",
         {},
         {},
         ownerOnly | QFile::WriteGroup,
         QStringLiteral("may be read or changed by others than its owner (mode 620)")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = secrets.filePath(QStringLiteral("passwords-%1").arg(++n));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            for (const QString& user : QStringList{QStringLiteral("SYSDBA")} + kLogins) {
                const QString password =
                    user == c.login
                        ? c.password
                        : QStringLiteral("p") + QUuid::createUuid().toString(QUuid::Id128).left(11);
                f.write((user + QLatin1Char('=') + password + QLatin1Char('\n')).toUtf8());
            }
        }
        ASSERT_TRUE(QFile::setPermissions(path, c.permissions));
        const ToolRun r = runTool("create-server-database", {"--server", server, "--passwords", path, file});
        EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
        EXPECT_TRUE(r.output.contains(c.said)) << r.output.toStdString();
        EXPECT_TRUE(r.output.contains(QLatin1String("nothing was changed")) ||
                    r.output.contains(QStringLiteral("Es wurde nichts angelegt oder ge\u00e4ndert")))
            << r.output.toStdString();
        EXPECT_FALSE(
            logsIn(server + QLatin1Char(':') + file, QStringLiteral("SYSDBA"), FbTestServer::password()));
    }
}

// What each login may do in a database the tool made and the schema update then brought up to date,
// each tried: the database belongs to SYSDBA; EKG works with the clinical tables but changes no schema;
// MASTERQUILL changes the schema only through its role; TALVOR attaches and reads what the connection
// test reads, nothing else; no login fills the raw-file deletion queue, only the blob table's triggers do.
// Only the administrator marks a raw-data folder. The creating tool gives the new database its identity
// (kept in the database's own description) and makes and marks its raw-data folder; tools/mark-raw-folder
// marks the same folder for a second database, which then names both. A marker that is a symbolic link
// is refused, its target left as it was.
TEST(CreateServerDatabase, MarksTheNewDatabasesRawFolderAndTheAdministratorAddsASecondDatabase) {
    if (!FbTestServer::reachable()) {
        FAIL() << FbTestServer::notRunningMessage().toStdString();
    }
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    FbServerDatabase admin; // drops the logins it made
    const QString passwordFile = work.filePath(QStringLiteral("passwords"));
    {
        QFile f(passwordFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        f.write(("SYSDBA=" + FbTestServer::password() + "\n").toUtf8());
        for (const QString& user : kLogins) {
            const QString password =
                QStringLiteral("m") + QUuid::createUuid().toString(QUuid::Id128).left(11);
            admin.createUser(user, password);
            f.write((user + QLatin1Char('=') + password + QLatin1Char('\n')).toUtf8());
        }
    }
    const QString server = QStringLiteral("%1/%2").arg(FbTestServer::host()).arg(FbTestServer::port());
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QString file = FbTestServer::dataFolder() + QStringLiteral("/raw-a-%1.cdb").arg(tag);
    const QString second = FbTestServer::dataFolder() + QStringLiteral("/raw-b-%1.cdb").arg(tag);
    struct Drop {
        QStringList names;
        ~Drop() {
            for (const QString& name : names) {
                try {
                    fb::Attachment db;
                    db.setDatabaseName(name);
                    db.setParams({QStringLiteral("user_name=SYSDBA"),
                                  QStringLiteral("password=") + FbTestServer::password()});
                    db.connect();
                    db.dropDatabase();
                } catch (...) {
                }
            }
        }
    } drop{{server + QLatin1Char(':') + file, server + QLatin1Char(':') + second}};
    const QString raw = work.filePath(QStringLiteral("RAW"));
    const QString marker = raw + QStringLiteral("/Rohdatenordner.kennung");
    auto identityOf = [&server](const QString& database) {
        auto db = attachAs(server + QLatin1Char(':') + database, QStringLiteral("SYSDBA"),
                           FbTestServer::password());
        fb::Transaction tr(db.get());
        tr.start();
        return schema::databaseIdentity(tr);
    };
    auto lifeOf = [](const QString& database) {
        auto db = attachAs(database, QStringLiteral("SYSDBA"), FbTestServer::password());
        fb::Transaction tr(db.get(), fb::Transaction::readOnlyCommittedParams());
        fb::Statement st(tr, QStringLiteral("select RDB$DESCRIPTION from RDB$DATABASE"));
        st.execute();
        return st.next() ? fb::lifeInDescription(st.field(0).asString()) : QString();
    };
    auto markerText = [&marker] {
        QFile f(marker);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    const ToolRun made =
        runTool("create-server-database", {"--test-server", "--server", server, "--passwords", passwordFile,
                                           "--raw-folder", raw, file});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    const QString first = identityOf(file);
    ASSERT_FALSE(QUuid::fromString(first).isNull()) << first.toStdString();
    EXPECT_EQ(markerText(), first.toLatin1() + '\n');
    EXPECT_EQ(QFileInfo(marker).permissions() & (QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    const ToolRun other =
        runTool("create-server-database", {"--test-server", "--server", server, "--passwords", passwordFile,
                                           "--raw-folder", work.filePath(QStringLiteral("RAW2")), second});
    ASSERT_EQ(other.exitCode, 0) << other.output.toStdString();
    const QString secondIdentity = identityOf(second);
    EXPECT_NE(secondIdentity, first);
    // Each begins a life of its own with its creation.
    const QString firstLife = lifeOf(server + QLatin1Char(':') + file);
    EXPECT_FALSE(firstLife.isEmpty());
    EXPECT_NE(lifeOf(server + QLatin1Char(':') + second), firstLife);
    const ToolRun marked =
        runTool("mark-raw-folder", {"--server", server, "--passwords", passwordFile, second, raw});
    ASSERT_EQ(marked.exitCode, 0) << marked.output.toStdString();
    EXPECT_EQ(markerText(), first.toLatin1() + '\n' + secondIdentity.toLatin1() + '\n');
    EXPECT_EQ(
        runTool("mark-raw-folder", {"--server", server, "--passwords", passwordFile, second, raw}).exitCode,
        0);
    EXPECT_EQ(markerText(), first.toLatin1() + '\n' + secondIdentity.toLatin1() + '\n');

    // A marker planted as a link: refused, nothing written through it.
    const QString planted = work.filePath(QStringLiteral("RAW3"));
    ASSERT_TRUE(QDir().mkpath(planted));
    const QString target = work.filePath(QStringLiteral("einstellungen.ini"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[SOFTWARE\\Orvelle\\ExtDB]\n");
    }
    ASSERT_TRUE(QFile::link(target, planted + QStringLiteral("/Rohdatenordner.kennung")));
    const ToolRun refused =
        runTool("mark-raw-folder", {"--server", server, "--passwords", passwordFile, second, planted});
    EXPECT_EQ(refused.exitCode, 1) << refused.output.toStdString();
    EXPECT_TRUE(refused.output.contains(QStringLiteral("symbolic link"))) << refused.output.toStdString();
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[SOFTWARE\\Orvelle\\ExtDB]\n"));

    // The upgrade path: a database of an earlier release has no identity in its description, only the one
    // that release kept in its system parameter (which its raw files' names carry). The same command gives
    // it one, by the maintenance login through its role as well as by the owner: a new one, or with
    // --keep-earlier-identity the earlier one; and it marks the folder for it.
    const QString earlier = QUuid::createUuid().toString(QUuid::WithBraces);
    auto asEarlierRelease = [&] {
        auto db =
            attachAs(server + QLatin1Char(':') + second, QStringLiteral("SYSDBA"), FbTestServer::password());
        fb::Transaction tr(db.get());
        tr.start();
        fb::Statement(tr, QStringLiteral("comment on database is null")).execute();
        fb::Statement(tr, QStringLiteral("delete from TBSYSTEM_ where VCKEY1_ = 'Datenbank' and VCKEY2_ = "
                                         "'Kennung'"))
            .execute();
        fb::Statement kept(tr,
                           QStringLiteral("insert into TBSYSTEM_ (VCSURROGAT_, VCKEY1_, VCKEY2_, VCKEY3_, "
                                          "VCKEY4_, VCKEY5_, VCINHALT_) values ('NEWSUR', 'Datenbank', "
                                          "'Kennung', '*', '*', '*', :ID)"));
        kept.param(QStringLiteral("ID")).setString(earlier);
        kept.execute();
        tr.commit();
    };
    const struct {
        const char* name;
        QStringList options;
        bool keepsEarlier;
    } upgrades[] = {
        {"the maintenance login, a new identity", {"--login", "MASTERQUILL"}, false},
        {"the owner, the earlier identity kept", {"--keep-earlier-identity"}, true},
    };
    int n = 0;
    for (const auto& u : upgrades) {
        SCOPED_TRACE(u.name);
        asEarlierRelease();
        ASSERT_EQ(identityOf(second), QString());
        const QString folder = work.filePath(QStringLiteral("ALT%1").arg(n++));
        ASSERT_TRUE(QDir().mkpath(folder));
        const ToolRun run =
            runTool("mark-raw-folder", QStringList{"--server", server, "--passwords", passwordFile} +
                                           u.options + QStringList{second, folder});
        ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
        const QString given = identityOf(second);
        ASSERT_FALSE(QUuid::fromString(given).isNull()) << given.toStdString();
        EXPECT_EQ(given == earlier, u.keepsEarlier) << given.toStdString();
        EXPECT_EQ(rawfolder::markedDatabases(folder), QStringList{given});
    }
}

// The administrator's step after putting an earlier state of a database back: tools/renew-database-life
// gives it a new life (the line "Datenbankstand {…}" of its own description), with the database's owner
// or the maintenance login through its role, and keeps the description's other lines. A login that may
// not is refused by the engine and the life stays; so do a password file others may read and a wrong
// password.
TEST(RenewDatabaseLife, GivesANewLifeOnlyWithTheOwnersOrTheMaintenanceLogin) {
    if (!FbTestServer::reachable()) {
        FAIL() << FbTestServer::notRunningMessage().toStdString();
    }
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    FbServerDatabase database;
    const QString maintenance = QStringLiteral("m") + QUuid::createUuid().toString(QUuid::Id128).left(11);
    const QString everyday = QStringLiteral("e") + QUuid::createUuid().toString(QUuid::Id128).left(11);
    database.createUser(QStringLiteral("MASTERQUILL"), maintenance);
    database.createUser(QStringLiteral("EKG"), everyday);
    database.execute({QStringLiteral("grant RDB$ADMIN to MASTERQUILL")});
    const QString identity = QUuid::createUuid().toString(QUuid::WithBraces);
    {
        auto owner = database.attach();
        schema::setDatabaseIdentity(*owner, identity);
        fb::renewDatabaseLife(*owner);
    }
    const QString name = database.databaseName();
    const QString server = name.left(name.indexOf(QLatin1Char(':')));
    const QString file = name.mid(name.indexOf(QLatin1Char(':')) + 1);
    auto description = [&] {
        auto db = database.attach();
        fb::Transaction tr(db.get(), fb::Transaction::readOnlyCommittedParams());
        fb::Statement st(tr, QStringLiteral("select RDB$DESCRIPTION from RDB$DATABASE"));
        st.execute();
        return st.next() ? st.field(0).asString() : QString();
    };
    auto passwordFile = [&work](const QString& fileName, const QByteArray& lines, QFile::Permissions mode) {
        const QString path = work.filePath(fileName);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(lines);
        f.close();
        f.setPermissions(mode);
        return path;
    };
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    const QString passwords = passwordFile(
        QStringLiteral("passwords"),
        ("SYSDBA=" + FbTestServer::password() + "\nMASTERQUILL=" + maintenance + "\n").toUtf8(), ownerOnly);

    QString life = fb::lifeInDescription(description());
    ASSERT_FALSE(life.isEmpty());
    for (const char* login : {"MASTERQUILL", "SYSDBA"}) {
        SCOPED_TRACE(login);
        const ToolRun renewed = runTool(
            "renew-database-life", {"--server", server, "--passwords", passwords, "--login", login, file});
        ASSERT_EQ(renewed.exitCode, 0) << renewed.output.toStdString();
        const QString text = description();
        const QString now = fb::lifeInDescription(text);
        EXPECT_FALSE(now.isEmpty()) << text.toStdString();
        EXPECT_NE(now, life);
        EXPECT_TRUE(renewed.output.contains(now)) << renewed.output.toStdString();
        EXPECT_EQ(text.split(QLatin1Char('\n')),
                  QStringList({QStringLiteral("Datenbankkennung ") + identity, fb::lifeLinePrefix() + now}))
            << text.toStdString();
        life = now;
    }

    const struct {
        const char* name;
        QString passwords;
        const char* said;
    } refused[] = {
        {"a password file others may read",
         passwordFile(QStringLiteral("offen"), ("MASTERQUILL=" + maintenance + "\n").toUtf8(),
                      ownerOnly | QFile::ReadGroup | QFile::ReadOther),
         "chmod 600"},
        {"a wrong password", passwordFile(QStringLiteral("falsch"), "MASTERQUILL=falsch\n", ownerOnly),
         "nothing was changed"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const ToolRun r = runTool("renew-database-life", {"--server", server, "--passwords", c.passwords,
                                                          "--login", "MASTERQUILL", file});
        EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
        EXPECT_TRUE(r.output.contains(QLatin1String(c.said))) << r.output.toStdString();
        EXPECT_EQ(fb::lifeInDescription(description()), life);
    }
    // What guarantees the life: the engine lets no other login change the description, the everyday
    // login and the maintenance login without its role included.
    for (const auto& [login, password] : {std::pair{QStringLiteral("EKG"), everyday},
                                          std::pair{QStringLiteral("MASTERQUILL"), maintenance}}) {
        SCOPED_TRACE(login.toStdString());
        auto db = database.attachAs(login, password);
        EXPECT_THROW(fb::renewDatabaseLife(*db), fb::FbError);
        EXPECT_EQ(fb::lifeInDescription(description()), life);
    }
}

TEST(CreateServerDatabase, EachLoginMayDoOnlyWhatItsWorkNeeds) {
    if (!FbTestServer::reachable()) {
        FAIL() << FbTestServer::notRunningMessage().toStdString();
    }
    QTemporaryDir secrets;
    ASSERT_TRUE(secrets.isValid());
    FbServerDatabase admin; // drops the logins it made
    QMap<QString, QString> passwords;
    const QString passwordFile = secrets.filePath(QStringLiteral("passwords"));
    {
        QFile f(passwordFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        f.write(("SYSDBA=" + FbTestServer::password() + "\n").toUtf8());
        for (const QString& user : kLogins) {
            passwords[user] = QStringLiteral("r") + QUuid::createUuid().toString(QUuid::Id128).left(11);
            admin.createUser(user, passwords[user]);
            f.write((user + QLatin1Char('=') + passwords[user] + QLatin1Char('\n')).toUtf8());
        }
    }
    const QString server = QStringLiteral("%1/%2").arg(FbTestServer::host()).arg(FbTestServer::port());
    // In a folder whose name holds umlauts where the test may give the server one (as root), so the
    // tool's and the program's container files are tried on such a path too.
    QString folder = FbTestServer::dataFolder();
    struct RemoveFolder {
        QString path;
        ~RemoveFolder() {
            if (!path.isEmpty())
                QDir(path).removeRecursively();
        }
    } removeFolder;
    if (::geteuid() == 0) {
        const QString umlauts =
            folder +
            QStringLiteral("/srv-M\u00fcller-%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
        struct passwd* firebird = ::getpwnam("firebird");
        if (firebird && QDir().mkpath(umlauts) &&
            ::chown(QFile::encodeName(umlauts).constData(), firebird->pw_uid, firebird->pw_gid) == 0) {
            folder = umlauts;
            removeFolder.path = umlauts;
        }
    }
    const QString file =
        folder + QStringLiteral("/rights-%1.cdb").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    const QString name = server + QLatin1Char(':') + file;
    struct Drop {
        QString name;
        ~Drop() {
            try {
                fb::Attachment db;
                db.setDatabaseName(name);
                db.setParams({QStringLiteral("user_name=SYSDBA"),
                              QStringLiteral("password=") + FbTestServer::password()});
                db.connect();
                db.dropDatabase();
            } catch (...) {
            }
        }
    } drop{name};
    const ToolRun made = runTool("create-server-database",
                                 {"--test-server", "--server", server, "--passwords", passwordFile, file});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    EXPECT_TRUE(made.output.contains(QLatin1String("owner SYSDBA"))) << made.output.toStdString();
    // The tool ran the update steps as the owner: the database is whole, and no login of the suite owns
    // anything in it or holds a right it could pass on; the maintenance login holds its role and no more.
    EXPECT_EQ(ownedBySuiteLogins(name), QStringList());
    EXPECT_EQ(rowsAsSysdba(name, QStringLiteral("select trim(rdb$privilege), trim(rdb$relation_name) from "
                                                "rdb$user_privileges where rdb$user = 'MASTERQUILL'")),
              QStringList{QStringLiteral("M|RDB$ADMIN")});
    EXPECT_EQ(
        rowsAsSysdba(name, QStringLiteral("select count(*) from rdb$relations where rdb$relation_name = "
                                          "'TBLBDMPARAUFN_'")),
        QStringList{QStringLiteral("1")});
    // No login of the suite may create a database on the server.
    EXPECT_EQ(rowsAsSysdba(name, QStringLiteral("select trim(sec$user) from sec$db_creators where "
                                                "trim(sec$user) <> 'SYSDBA'")),
              QStringList());

    // Attached as the login (with the role, if any), runs the statements and commits. Empty when that
    // worked, else the server's error.
    const auto attempt = [&](const QString& login, const QString& role, const QStringList& statements) {
        return attemptAs(name, login,
                         login == QLatin1String("SYSDBA") ? FbTestServer::password() : passwords[login], role,
                         statements);
    };
    const auto single = [&](const QString& login, const QString& sql) {
        fb::Attachment db;
        db.setDatabaseName(name);
        db.setParams({QStringLiteral("user_name=") + login,
                      QStringLiteral("password=") +
                          (login == QLatin1String("SYSDBA") ? FbTestServer::password() : passwords[login]),
                      QStringLiteral("lc_ctype=WIN1252")});
        db.connect();
        fb::Transaction tr(&db);
        fb::Statement st(tr, sql);
        st.execute();
        if (!st.next())
            return QString();
        // File names come back as the engine keeps them, UTF-8.
        const QString text = QString::fromUtf8(st.field(0).asByteArray()).trimmed();
        return text.contains(QChar::ReplacementCharacter) ? st.field(0).asString().trimmed() : text;
    };
    EXPECT_EQ(
        single(QStringLiteral("SYSDBA"), QStringLiteral("select mon$owner from mon$database")).toStdString(),
        "SYSDBA");

    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const std::vector<Right> rights = loginRights(scratch);
    expectLoginRights(name, passwords, rights);
    // The tool gave the database its first two container files, named after it, so a workstation needs
    // no maintenance login for them (and no difference file was set).
    const QString base = file.left(file.size() - 4);
    EXPECT_EQ(single(QStringLiteral("SYSDBA"),
                     QStringLiteral("select list(trim(rdb$file_name), '|') from (select rdb$file_name from "
                                    "rdb$files order by rdb$file_start)"))
                  .toStdString(),
              (base + QStringLiteral("_2.cdb|") + base + QStringLiteral("_3.cdb")).toStdString());
    // The next one comes from the maintenance login, at a workstation whose settings hold its password;
    // any other says so and adds nothing.
    {
        ScopedConfigFolder config;
        RecordingMessageService boxes;
        fb::Attachment ekg;
        ekg.setDatabaseName(name);
        applyLogin(ekg, {QStringLiteral("EKG"), passwords[QStringLiteral("EKG")], QString()});
        ekg.connect();
        TDBMultiFile multi;
        multi.asUser = QStringLiteral("EKG");
        multi.asPassword = passwords[QStringLiteral("EKG")];
        multi.asDBFile = file;
        multi.asUNCFileName = file;
        multi.bForced = true;
        multi.SetibdbMulti(&ekg);
        const QString containerCount = QStringLiteral("select count(*) from rdb$files");
        EXPECT_FALSE(multi.Execute());
        EXPECT_EQ(single(QStringLiteral("SYSDBA"), containerCount).toStdString(), "2");
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_TRUE(boxes.last().text.contains(QLatin1String("Arbeitsplatz des Administrators")))
            << boxes.last().text.toStdString();
        EXPECT_TRUE(ekg.connected()) << "the workstation's connection is given back";
        {
            Registry reg;
            ASSERT_TRUE(reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB"), true));
            reg.writeString(QStringLiteral("UpdatePassword"), passwords[QStringLiteral("MASTERQUILL")]);
        }
        boxes.clear();
        EXPECT_TRUE(multi.Execute());
        EXPECT_EQ(boxes.count(), 0) << boxes.last().text.toStdString();
        EXPECT_EQ(single(QStringLiteral("SYSDBA"), containerCount).toStdString(), "3");
        EXPECT_EQ(
            single(QStringLiteral("SYSDBA"),
                   QStringLiteral(
                       "select first 1 trim(rdb$file_name) from rdb$files order by rdb$file_start desc"))
                .toStdString(),
            (base + QStringLiteral("_4.cdb")).toStdString());
        EXPECT_EQ(loginOf(ekg).user.toStdString(), "EKG");
        EXPECT_TRUE(ekg.connected());
        ekg.disconnect();
        // The database opens with its four files, twice, as a workstation's start opens it.
        for (int start = 0; start < 2; ++start) {
            EXPECT_EQ(single(QStringLiteral("EKG"), containerCount).toStdString(), "3");
        }
        if (!removeFolder.path.isEmpty()) {
            EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 4);
        }
    }

    // A raw file's name reaches the queue through the blob table's delete trigger, under EKG's login.
    // The stored form of a raw-data reference: the mark, two zero bytes, the length, the name and a zero.
    const QString rawReference =
        QStringLiteral("x'") + QString::fromLatin1(QByteArray("ExtDBRawFile|").toHex()) +
        QStringLiteral("000000000000") + QString::fromLatin1(QByteArray("rechte.raw").toHex()) +
        QStringLiteral("00'");
    const QString stored = attempt(
        QStringLiteral("EKG"), {},
        {QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_) values ('NEWSUR', 'Rechte')"),
         QStringLiteral("insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, VCEREIGNIS_) select 'ERECHTE', "
                        "VCSURROGAT_, 'ULZEKG' from TBPATIENT_ where VCNAME_ = 'Rechte'"),
         QStringLiteral("insert into TBBLOBS_ (VCSURROGAT_, VCUEREIGNISSUR_, VCPATEREIGNISSUR_, VCPATSUR_, "
                        "BLINHALT_) select 'NEWSUR', 'LRECHTE', VCSURROGAT_, VCPATSUR_, ") +
             rawReference + QStringLiteral(" from TBPATEREIGNIS_ where VCSURROGAT_ = 'ERECHTE'")});
    EXPECT_TRUE(stored.isEmpty()) << stored.toStdString();
    EXPECT_EQ(attempt(QStringLiteral("EKG"), {},
                      {QStringLiteral("delete from TBBLOBS_ where VCPATEREIGNISSUR_ = 'ERECHTE'")})
                  .toStdString(),
              "");
    EXPECT_EQ(
        single(QStringLiteral("EKG"), QStringLiteral("select list(VCDATEINAME_) from TBROHDATEILOESCHEN_"))
            .toStdString(),
        "rechte.raw");
}

// A database of the earlier release, which gave TALVOR every right on the clinical tables, the maintenance
// login schema rights and the grant option without its role, every login the raw-file queue and EKG the
// database itself, is brought by the update's rights step, under the maintenance login, to the rights a
// new database gets. Each refusal afterwards was an allowance before.
TEST(CreateServerDatabase, RightsStepGivesADatabaseOfTheEarlierReleaseTheRightsOfANewOne) {
    if (!FbTestServer::reachable()) {
        FAIL() << FbTestServer::notRunningMessage().toStdString();
    }
    FbServerDatabase old; // made by SYSDBA; drops the logins it made
    QMap<QString, QString> passwords;
    for (const QString& user : kLogins) {
        passwords[user] = QStringLiteral("r") + QUuid::createUuid().toString(QUuid::Id128).left(11);
        old.createUser(user, passwords[user]);
    }
    const QString name = old.databaseName();
    {
        auto db = old.attach();
        fb::Transaction tr(db.get());
        fb::ScriptRunner runner(db.get(), &tr);
        runner.setScript(schema::baseSchemaScript());
        runner.setCommitMode(fb::ScriptRunner::CommitMode::PerSchemaStatement);
        ASSERT_TRUE(runner.execute()) << runner.lastError().message.toStdString();
        if (tr.active()) {
            tr.commit();
        }
    }
    const QString rightsStep = QStringLiteral("ibsVers21Rechte");
    const QString maintenance = QStringLiteral("MASTERQUILL");
    for (const QString& script : scriptsOfNewDatabase()) {
        if (script != rightsStep) {
            ASSERT_EQ(runUpdateScript(name, maintenance, passwords[maintenance], script), QString());
        }
    }
    // The rights the earlier release's schema and tool gave.
    QStringList earlier;
    {
        auto db = old.attach();
        fb::Transaction tr(db.get());
        fb::Statement tables(tr, QStringLiteral("select trim(rdb$relation_name) from rdb$relations where "
                                                "coalesce(rdb$system_flag, 0) = 0"));
        tables.execute();
        while (tables.next()) {
            const QString table = tables.field(0).asString();
            earlier << QStringLiteral("grant all on %1 to TALVOR").arg(table)
                    << QStringLiteral("grant all on %1 to MASTERQUILL with grant option").arg(table);
        }
        fb::Statement procedures(tr,
                                 QStringLiteral("select trim(rdb$procedure_name) from rdb$procedures where "
                                                "coalesce(rdb$system_flag, 0) = 0"));
        procedures.execute();
        while (procedures.next()) {
            earlier << QStringLiteral("grant execute on procedure %1 to TALVOR")
                           .arg(procedures.field(0).asString());
        }
    }
    for (const QString& user : kLogins) {
        earlier << QStringLiteral("grant all on TBROHDATEILOESCHEN_ to %1").arg(user)
                << QStringLiteral("grant execute on function IB_DELRAWFILE to %1").arg(user);
    }
    for (const char* kind : {"table", "procedure", "function", "generator", "domain"}) {
        earlier << QStringLiteral("grant create %1 to MASTERQUILL").arg(QLatin1String(kind))
                << QStringLiteral("grant alter any %1 to MASTERQUILL").arg(QLatin1String(kind))
                << QStringLiteral("grant drop any %1 to MASTERQUILL").arg(QLatin1String(kind));
    }
    earlier << QStringLiteral("grant execute on function UDFNEWSUR_ to TALVOR")
            << QStringLiteral("grant alter database to user EKG");
    old.execute(earlier);

    QTemporaryDir scratch; // a difference file is only ever named there
    ASSERT_TRUE(scratch.isValid());
    const QString differenceFile = QStringLiteral("alter database add difference file '%1'")
                                       .arg(scratch.filePath(QStringLiteral("d.delta")));
    const QString dropDifference = QStringLiteral("alter database drop difference file");
    struct Change {
        const char* login;
        QStringList before; // allowed before the step (harmless, or undone in the same transaction)
        QStringList after;  // refused after it
    };
    const Change changes[] = {
        {"TALVOR", {"select count(*) from TBPATIENT_"}, {"select count(*) from TBPATIENT_"}},
        {"TALVOR",
         {"update TBPATIENT_ set VCNAME_ = VCNAME_ where 1 = 0"},
         {"update TBPATIENT_ set VCNAME_ = VCNAME_ where 1 = 0"}},
        {"TALVOR", {"select count(*) from TBLBDMPARAUFN_"}, {"select count(*) from TBLBDMPARAUFN_"}},
        {"TALVOR", {"execute procedure SPGETSURMUL_(3)"}, {"execute procedure SPGETSURMUL_(3)"}},
        {"EKG", {differenceFile, dropDifference}, {differenceFile}},
        {"EKG",
         {"insert into TBROHDATEILOESCHEN_ (VCDATEINAME_) values ('fremd.raw')"},
         {"insert into TBROHDATEILOESCHEN_ (VCDATEINAME_) values ('fremd.raw')"}},
        {"EKG",
         {"select IB_DELRAWFILE(cast('x' as blob)) from rdb$database"},
         {"select IB_DELRAWFILE(cast('x' as blob)) from rdb$database"}},
        {"MASTERQUILL", {"grant select on TBPATIENT_ to PUBLIC"}, {"grant select on TBBLOBS_ to PUBLIC"}},
        {"MASTERQUILL", {"create table TBRECHTALT_ (N integer)"}, {"create table TBRECHTNEU_ (N integer)"}},
        {"MASTERQUILL",
         {"alter table TBPATIENT_ add NRECHTALT_ integer"},
         {"alter table TBPATIENT_ add NRECHTNEU_ integer"}},
        {"MASTERQUILL", {"drop domain DOGESCHLECHT_"}, {"drop domain DOGESCHLECHT_"}},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(std::string(c.login) + " before: " + c.before.join(QLatin1String("; ")).toStdString());
        const QString error =
            attemptAs(name, QLatin1String(c.login), passwords[QLatin1String(c.login)], {}, c.before);
        // A domain in use cannot go, but the right to try was there.
        EXPECT_FALSE(refusedForWantOfARight(error)) << error.toStdString();
    }

    ASSERT_EQ(runUpdateScript(name, maintenance, passwords[maintenance], rightsStep), QString());

    for (const Change& c : changes) {
        SCOPED_TRACE(std::string(c.login) + " after: " + c.after.join(QLatin1String("; ")).toStdString());
        const QString error =
            attemptAs(name, QLatin1String(c.login), passwords[QLatin1String(c.login)], {}, c.after);
        EXPECT_TRUE(refusedForWantOfARight(error))
            << (error.isEmpty() ? std::string("allowed") : error.toStdString());
    }
    struct Right {
        const char* login;
        const char* role;
        const char* sql;
        bool allowed;
    };
    const Right rights[] = {
        {"EKG", "", "alter database begin backup", false},
        {"EKG", "", "alter database end backup", false},
        {"EKG", "", "drop table TBLBDMPARAUFN_", false},
        {"EKG", "", "grant select on TBPATIENT_ to PUBLIC", false},
        {"DORNAX", "", "select count(*) from TBSYSTEM_", true},
        {"QUELIS", "", "insert into TBROHDATEILOESCHEN_ (VCDATEINAME_) values ('fremd.raw')", false},
        {"MASTERQUILL", "", "alter database begin backup", false},
        {"MASTERQUILL", "", "grant execute on procedure SPGETSUR_ to PUBLIC", false},
        {"MASTERQUILL", "", "grant RDB$ADMIN to EKG", false},
        {"TALVOR", "", "select count(*) from TBBLOBS_", false},
        {"TALVOR", "", "select rdb$get_context('SYSTEM', 'DB_NAME') from rdb$database", true},
        {"EKG", "", "select count(*) from TBPATIENT_", true},
        {"EKG", "", "update TBPATIENT_ set VCNAME_ = VCNAME_ where 1 = 0", true},
        {"EKG", "", "execute procedure SPGETSURMUL_(3)", true},
        {"EKG", "", "delete from TBROHDATEILOESCHEN_ where 1 = 0", true},
        {"MASTERQUILL", "RDB$ADMIN", "create table TBRECHTPROBE_ (N integer)", true},
        {"MASTERQUILL", "RDB$ADMIN", "drop table TBRECHTPROBE_", true},
    };
    for (const Right& r : rights) {
        SCOPED_TRACE(std::string(r.login) + (*r.role ? std::string(" with ") + r.role : std::string()) +
                     ": " + r.sql);
        const QString error = attemptAs(name, QLatin1String(r.login), passwords[QLatin1String(r.login)],
                                        QLatin1String(r.role), {QString::fromUtf8(r.sql)});
        if (r.allowed) {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        } else {
            EXPECT_TRUE(refusedForWantOfARight(error))
                << (error.isEmpty() ? std::string("allowed") : error.toStdString());
        }
    }
    // The blob table's triggers still fill the queue under EKG's login.
    const QString rawReference = QStringLiteral("x'") +
                                 QString::fromLatin1(QByteArray("ExtDBRawFile|").toHex()) +
                                 QStringLiteral("000000000000") +
                                 QString::fromLatin1(QByteArray("alt.raw").toHex()) + QStringLiteral("00'");
    const QString ekgPassword = passwords[QStringLiteral("EKG")];
    EXPECT_EQ(
        attemptAs(name, QStringLiteral("EKG"), ekgPassword, {},
                  {QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_) values ('NEWSUR', 'Alt')"),
                   QStringLiteral("insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, VCEREIGNIS_) select "
                                  "'EALT', VCSURROGAT_, 'ULZEKG' from TBPATIENT_ where VCNAME_ = 'Alt'"),
                   QStringLiteral("insert into TBBLOBS_ (VCSURROGAT_, VCUEREIGNISSUR_, VCPATEREIGNISSUR_, "
                                  "VCPATSUR_, BLINHALT_) select 'NEWSUR', 'LALT', VCSURROGAT_, VCPATSUR_, ") +
                       rawReference + QStringLiteral(" from TBPATEREIGNIS_ where VCSURROGAT_ = 'EALT'"),
                   QStringLiteral("delete from TBBLOBS_ where VCPATEREIGNISSUR_ = 'EALT'")})
            .toStdString(),
        "");
    auto queue = attachAs(name, QStringLiteral("EKG"), ekgPassword);
    fb::Transaction tr(queue.get());
    fb::Statement st(
        tr, QStringLiteral("select count(*) from TBROHDATEILOESCHEN_ where VCDATEINAME_ = 'alt.raw'"));
    st.execute();
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.field(0).asInteger(), 1);
}

TEST(FirebirdServerScript, ActsOnlyOnItsOwnFolderAndEndsOnlyItsOwnServer) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "runs only as root: the script hands its folder to the login \"firebird\"";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The server's login must reach the folder inside the private temporary one.
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString port = QString::number(orv::test::freePort());
    const auto withRoot = [&port](const QString& root) {
        QProcessEnvironment env;
        env.insert(QStringLiteral("ORV_FB_ROOT"), root);
        env.insert(QStringLiteral("ORV_FB_PORT"), port);
        return env;
    };

    Bystander bystander;
    ASSERT_TRUE(bystander.started());
    const QByteArray bystanderPid = bystander.pid();
    const auto writeFile = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(bytes);
    };
    const auto chownTo = [](const QString& path, uid_t uid) {
        EXPECT_EQ(::lchown(QFile::encodeName(path).constData(), uid, gid_t(-1)), 0) << path.toStdString();
    };
    const uid_t nobody = 65534;

    // Folders the script did not make, however they look: refused by start and stop (exit 1), left as they
    // were, and the process their server.pid names left running.
    const QString foreign = dir.filePath(QStringLiteral("praxis"));
    ASSERT_TRUE(QDir().mkpath(foreign));
    writeFile(foreign + QStringLiteral("/befunde.txt"), "bleibt");
    writeFile(foreign + QStringLiteral("/server.pid"), bystanderPid);
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(foreign, link));
    const QString file = foreign + QStringLiteral("/befunde.txt");
    // Another login's folder with a marker it made, and root's folder with another login's marker.
    const auto markedFolder = [&](const char* name, uid_t folderOwner, uid_t markerOwner) {
        const QString path = dir.filePath(QLatin1String(name));
        EXPECT_TRUE(QDir().mkpath(path));
        writeFile(path + QStringLiteral("/.made-by-firebird-server"), {});
        writeFile(path + QStringLiteral("/server.pid"), bystanderPid);
        chownTo(path + QStringLiteral("/.made-by-firebird-server"), markerOwner);
        chownTo(path, folderOwner);
        return path;
    };
    const QString othersFolder = markedFolder("fremd", nobody, nobody);
    const QString othersMarker = markedFolder("fremde-marke", 0, nobody);
    // A marker that is a link to a file of root's.
    const QString linkedMarker = dir.filePath(QStringLiteral("verlinkte-marke"));
    ASSERT_TRUE(QDir().mkpath(linkedMarker));
    ASSERT_TRUE(QFile::link(file, linkedMarker + QStringLiteral("/.made-by-firebird-server")));
    writeFile(linkedMarker + QStringLiteral("/server.pid"), bystanderPid);
    // What an older version of the script left: nothing in it proves who made it.
    const QString older = dir.filePath(QStringLiteral("aelter"));
    ASSERT_TRUE(QDir().mkpath(older));
    writeFile(older + QStringLiteral("/firebird.conf"),
              "SecurityDatabase = " + older.toUtf8() + "/security3.fdb\n");
    writeFile(older + QStringLiteral("/.made-by-firebird-server"), {});
    writeFile(older + QStringLiteral("/server.pid"), bystanderPid);
    chownTo(older + QStringLiteral("/.made-by-firebird-server"), nobody);
    chownTo(older, nobody);
    struct Refused {
        QString root;
        const char* said;
    } const refused[] = {
        {foreign, "not made by this script"},      {link, "not made by this script"},
        {file, "not made by this script"},         {othersFolder, "not made by this script"},
        {othersMarker, "not made by this script"}, {linkedMarker, "not made by this script"},
        {older, "older version of this script"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.root.toStdString());
        for (const char* command : {"start", "stop"}) {
            SCOPED_TRACE(command);
            const ToolRun r = runTool("firebird-server", {command}, withRoot(c.root));
            EXPECT_NE(r.exitCode, 0) << r.output.toStdString();
            EXPECT_TRUE(r.output.contains(QLatin1String(c.said))) << r.output.toStdString();
            EXPECT_FALSE(r.output.contains(QLatin1String("already running"))) << r.output.toStdString();
            EXPECT_TRUE(runs(bystanderPid));
            EXPECT_TRUE(QFileInfo(file).isFile());
            EXPECT_TRUE(QFileInfo::exists(c.root + QStringLiteral("/server.pid")) || c.root == file);
        }
    }
    // Nothing was written into the folder a link leads to.
    EXPECT_EQ(QDir(foreign).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral("befunde.txt"), QStringLiteral("server.pid")}));

    // A folder of its own: made, the server's own process recorded, stopped, and made afresh. This
    // process adopts the server (as a practice's init may) and reaps it only after the stop: a server that
    // ended is a zombie until then, and the stop must not take it for one still running.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const QString own = dir.filePath(QStringLiteral("server"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const ToolRun started = runTool("firebird-server", {"start"}, withRoot(own));
        ASSERT_EQ(started.exitCode, 0) << started.output.toStdString();
        QFile pidFile(own + QStringLiteral("/server.pid"));
        ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
        const QByteArray pid = pidFile.readAll().trimmed();
        EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(QString::fromLatin1(pid))).symLinkTarget(),
                  QStringLiteral("/usr/sbin/firebird"));
        EXPECT_EQ(runTool("firebird-server", {"status"}, withRoot(own)).exitCode, 0);
        const ToolRun stopped = runTool("firebird-server", {"stop"}, withRoot(own));
        EXPECT_EQ(stopped.exitCode, 0) << stopped.output.toStdString();
        const bool stillRuns = runs(pid);
        EXPECT_FALSE(stillRuns);
        EXPECT_NE(runTool("firebird-server", {"status"}, withRoot(own)).exitCode, 0);
        if (!stillRuns)
            ::waitpid(pid_t(pid.toInt()), nullptr, 0);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);

    // Its own root whose server.pid names another process (the number given again after the server
    // ended): neither "running" nor ended by stop, which says so, and start makes the root afresh.
    writeFile(own + QStringLiteral("/server.pid"), bystanderPid);
    EXPECT_NE(runTool("firebird-server", {"status"}, withRoot(own)).exitCode, 0);
    const ToolRun stopped = runTool("firebird-server", {"stop"}, withRoot(own));
    EXPECT_EQ(stopped.exitCode, 1) << stopped.output.toStdString();
    EXPECT_TRUE(stopped.output.contains(QLatin1String("server.pid names process ") + bystanderPid))
        << stopped.output.toStdString();
    EXPECT_TRUE(runs(bystanderPid));
    writeFile(own + QStringLiteral("/server.pid"), bystanderPid);
    const ToolRun started = runTool("firebird-server", {"start"}, withRoot(own));
    EXPECT_EQ(started.exitCode, 0) << started.output.toStdString();
    EXPECT_FALSE(started.output.contains(QLatin1String("already running"))) << started.output.toStdString();
    EXPECT_TRUE(runs(bystanderPid));
    EXPECT_EQ(runTool("firebird-server", {"stop"}, withRoot(own)).exitCode, 0);
}

// A root of the script's own in a fresh folder, served on a port of its own; every server run from a
// root in that folder is ended with the test.
class FirebirdServerScriptRoot : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "runs only as root: the script hands its folder to the login \"firebird\"";
        }
        ASSERT_TRUE(dir_.isValid());
        // The server's login must reach the roots inside the private temporary folder.
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
        ASSERT_GT(port_, 0);
    }

    ToolRun script(const char* command, const QString& root, int port = -1) const {
        return script(command, root, QString::number(port < 0 ? port_ : port));
    }
    ToolRun script(const char* command, const QString& root, const QString& port) const {
        QProcessEnvironment env;
        env.insert(QStringLiteral("ORV_FB_ROOT"), root);
        env.insert(QStringLiteral("ORV_FB_PORT"), port);
        return runTool("firebird-server", {QLatin1String(command)}, env);
    }

    static QByteArray recordedPid(const QString& root) {
        QFile file(root + QStringLiteral("/server.pid"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }

    static void record(const QString& root, const QByteArray& pid) {
        QFile file(root + QStringLiteral("/server.pid"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(pid);
    }

    QTemporaryDir dir_;
    EndScriptServers endServers_{dir_.path()};
    const QString root_ = dir_.filePath(QStringLiteral("server"));
    const int port_ = orv::test::freePort();
};

TEST_F(FirebirdServerScriptRoot, KnowsItsServerUnderEverySpellingOfItsRoot) {
    const ToolRun first = script("start", root_);
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
    QByteArray pid = recordedPid(root_);
    ASSERT_TRUE(runs(pid));

    // A link to the root, or to the folder it stands in: no folder the script made by that name, refused
    // by start, stop and status under every spelling, and the server left as it was.
    const QString linkToRoot = dir_.filePath(QStringLiteral("verweis"));
    const QString linkToFolder = dir_.filePath(QStringLiteral("ordner"));
    ASSERT_TRUE(QFile::link(root_, linkToRoot));
    ASSERT_TRUE(QFile::link(dir_.path(), linkToFolder));
    for (const QString& spelling :
         {linkToRoot, linkToRoot + QStringLiteral("/"), linkToRoot + QStringLiteral("/."),
          linkToFolder + QStringLiteral("/server")}) {
        SCOPED_TRACE(spelling.toStdString());
        for (const char* command : {"start", "stop", "status"}) {
            SCOPED_TRACE(command);
            const ToolRun r = script(command, spelling);
            EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
            EXPECT_TRUE(r.output.contains(QLatin1String("not made by this script")))
                << r.output.toStdString();
            EXPECT_EQ(recordedPid(root_), pid);
            EXPECT_EQ(scriptServersIn(dir_.path()), QList<int>{pid.toInt()});
            EXPECT_EQ(removedFilesOpen(pid), 0);
        }
    }

    // Another spelling of the root itself names the same root and its one server: running, not made
    // afresh under it, and stopped.
    for (const QString& spelling :
         {root_ + QStringLiteral("/"), root_ + QStringLiteral("/./"), root_ + QStringLiteral("/lock/..")}) {
        SCOPED_TRACE(spelling.toStdString());
        const ToolRun status = script("status", spelling);
        EXPECT_EQ(status.exitCode, 0) << status.output.toStdString();
        const ToolRun started = script("start", spelling);
        EXPECT_EQ(started.exitCode, 0) << started.output.toStdString();
        EXPECT_TRUE(started.output.contains(QLatin1String("already running (pid ") + pid + ')'))
            << started.output.toStdString();
        EXPECT_EQ(recordedPid(root_), pid);
        EXPECT_EQ(scriptServersIn(dir_.path()), QList<int>{pid.toInt()});
        EXPECT_EQ(removedFilesOpen(pid), 0);
        const ToolRun stopped = script("stop", spelling);
        EXPECT_EQ(stopped.exitCode, 0) << stopped.output.toStdString();
        EXPECT_FALSE(runs(pid));
        EXPECT_EQ(scriptServersIn(dir_.path()), QList<int>{});
        EXPECT_EQ(script("status", root_).exitCode, 1);
        // Running again for the next spelling.
        const ToolRun again = script("start", root_);
        ASSERT_EQ(again.exitCode, 0) << again.output.toStdString();
        pid = recordedPid(root_);
    }

    // A second server of the root under another spelling, as an older version of the script started it
    // over a running one: stop ends both.
    QProcess second;
    const QString slashed = root_ + QLatin1Char('/');
    second.start(QStringLiteral("setpriv"),
                 {QStringLiteral("--reuid=firebird"), QStringLiteral("--regid=firebird"),
                  QStringLiteral("--init-groups"), QStringLiteral("env"),
                  QStringLiteral("FIREBIRD=") + slashed,
                  QStringLiteral("FIREBIRD_LOCK=") + slashed + QStringLiteral("lock"),
                  QStringLiteral("FIREBIRD_TMP=") + slashed + QStringLiteral("tmp"),
                  QStringLiteral("/usr/sbin/firebird")});
    ASSERT_TRUE(second.waitForStarted());
    for (int wait = 0; wait < 100 && scriptServersIn(dir_.path()).size() < 2; ++wait)
        ::usleep(100000);
    ASSERT_EQ(scriptServersIn(dir_.path()).size(), 2);
    const ToolRun stopped = script("stop", root_);
    EXPECT_EQ(stopped.exitCode, 0) << stopped.output.toStdString();
    EXPECT_EQ(scriptServersIn(dir_.path()), QList<int>{});
    EXPECT_TRUE(second.waitForFinished());
}

TEST_F(FirebirdServerScriptRoot, StartsOnlyAServerThatTakesItsPort) {
    const ListeningSocket listener;
    ASSERT_GT(listener.port, 0);
    const QString other = dir_.filePath(QStringLiteral("andere"));
    const ToolRun otherStarted = script("start", other);
    ASSERT_EQ(otherStarted.exitCode, 0) << otherStarted.output.toStdString();
    const QByteArray otherPid = recordedPid(other);

    // A port another process listens on: no server is left behind, none said to listen, and whoever
    // holds the port keeps it.
    struct Held {
        const char* what;
        int port;
    } const held[] = {
        {"a listening socket of another program", listener.port},
        {"the script's own server of another root", port_},
    };
    for (const Held& h : held) {
        SCOPED_TRACE(h.what);
        const ToolRun r = script("start", root_, h.port);
        EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
        EXPECT_TRUE(r.output.contains(QStringLiteral("127.0.0.1:%1").arg(h.port))) << r.output.toStdString();
        EXPECT_FALSE(r.output.contains(QLatin1String("listening"))) << r.output.toStdString();
        EXPECT_EQ(scriptServersIn(root_), QList<int>{});
        EXPECT_EQ(scriptServersIn(other), QList<int>{otherPid.toInt()});
    }
    EXPECT_EQ(script("status", other).exitCode, 0);
    EXPECT_EQ(script("stop", other).exitCode, 0);
}

TEST_F(FirebirdServerScriptRoot, StopEndsTheServerOfItsRootWhateverServerPidNames) {
    Bystander bystander;
    ASSERT_TRUE(bystander.started());
    const QByteArray bystanderPid = bystander.pid();
    // No process has a number as high as the kernel's limit.
    QFile limit(QStringLiteral("/proc/sys/kernel/pid_max"));
    ASSERT_TRUE(limit.open(QIODevice::ReadOnly));
    const QByteArray noProcess = limit.readAll().trimmed();

    struct Stale {
        const char* what;
        QByteArray recorded; // empty: the server's parent (init, or whoever adopted it)
        int stopExitCode;
        QByteArray said; // empty: that server.pid names the server's parent
    } const stale[] = {
        {"a process that is no server", bystanderPid, 1, "server.pid names process " + bystanderPid},
        {"a number no process has", noProcess, 0, "stopped"},
        {"the server's parent", {}, 1, {}},
    };
    for (const Stale& c : stale) {
        SCOPED_TRACE(c.what);
        const ToolRun first = script("start", root_);
        ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
        const QByteArray pid = recordedPid(root_);
        QByteArray recorded = c.recorded;
        QByteArray said = c.said;
        if (recorded.isEmpty()) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
            ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
            // After the name: the state, then the parent.
            const QByteArray text = stat.readAll();
            recorded = text.mid(text.lastIndexOf(')') + 2).split(' ').value(1);
            ASSERT_FALSE(recorded.isEmpty());
            said = "server.pid names process " + recorded;
        }
        record(root_, recorded);
        // The server runs from the root whatever server.pid says: start leaves it and its root as they are.
        const ToolRun started = script("start", root_);
        EXPECT_EQ(started.exitCode, 0) << started.output.toStdString();
        EXPECT_TRUE(started.output.contains(QLatin1String("already running (pid ") + pid + ')'))
            << started.output.toStdString();
        EXPECT_EQ(scriptServersIn(dir_.path()), QList<int>{pid.toInt()});
        EXPECT_EQ(removedFilesOpen(pid), 0);
        const ToolRun stopped = script("stop", root_);
        EXPECT_EQ(stopped.exitCode, c.stopExitCode) << stopped.output.toStdString();
        EXPECT_TRUE(stopped.output.contains(QLatin1String(said))) << stopped.output.toStdString();
        EXPECT_FALSE(runs(pid));
        EXPECT_EQ(scriptServersIn(dir_.path()), QList<int>{});
        EXPECT_TRUE(runs(bystanderPid));
    }
}

// A root moved or removed while its server runs: the server is still the one started from that root
// (found by its executable, arguments and FIREBIRD), so status says it runs, stop ends it, and the next
// start starts afresh. Under the root's new name the server is not that root's: stop leaves it running and
// says so with exit 1, never 0.
TEST_F(FirebirdServerScriptRoot, StopEndsTheServerOfARootMovedOrRemovedSince) {
    const QString moved = dir_.filePath(QStringLiteral("verschoben"));
    struct Gone {
        const char* what;
        bool move;
    } const gone[] = {{"moved", true}, {"removed", false}};
    for (const Gone& c : gone) {
        SCOPED_TRACE(c.what);
        const ToolRun first = script("start", root_);
        ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
        const QByteArray pid = recordedPid(root_);
        if (c.move) {
            ASSERT_TRUE(QDir().rename(root_, moved));
            const ToolRun there = script("stop", moved);
            EXPECT_EQ(there.exitCode, 1) << there.output.toStdString();
            EXPECT_TRUE(there.output.contains(QLatin1String("the server started from ") + root_))
                << there.output.toStdString();
            EXPECT_TRUE(runs(pid));
            EXPECT_EQ(script("status", moved).exitCode, 1);
        } else {
            ASSERT_TRUE(QDir(root_).removeRecursively());
        }
        EXPECT_EQ(script("status", root_).exitCode, 0);
        const ToolRun refused = script("start", root_);
        EXPECT_EQ(refused.exitCode, 1) << refused.output.toStdString();
        EXPECT_EQ(scriptServersIn(dir_.path()), QList<int>{pid.toInt()});
        const ToolRun stopped = script("stop", root_);
        EXPECT_EQ(stopped.exitCode, 0) << stopped.output.toStdString();
        EXPECT_TRUE(stopped.output.contains(QLatin1String("stopped"))) << stopped.output.toStdString();
        EXPECT_FALSE(runs(pid));
        EXPECT_EQ(scriptServersIn(dir_.path()), QList<int>{});
        EXPECT_EQ(script("status", root_).exitCode, 1);
        const ToolRun again = script("start", root_);
        EXPECT_EQ(again.exitCode, 0) << again.output.toStdString();
        EXPECT_EQ(script("stop", root_).exitCode, 0);
        QDir(moved).removeRecursively();
    }
}

// A port is a decimal number however it is written: with a leading 0 it is the same port, not an octal one.
TEST_F(FirebirdServerScriptRoot, PortWithLeadingZeroIsTheSameDecimalPort) {
    const QString zeroed = QStringLiteral("0") + QString::number(port_);
    const ToolRun started = script("start", root_, zeroed);
    ASSERT_EQ(started.exitCode, 0) << started.output.toStdString();
    EXPECT_TRUE(started.output.contains(QStringLiteral("listening on 127.0.0.1:%1 ").arg(port_)))
        << started.output.toStdString();
    EXPECT_EQ(script("status", root_).exitCode, 0);
    EXPECT_EQ(script("status", root_, QStringLiteral("00") + QString::number(port_)).exitCode, 0);
    const ToolRun stopped = script("stop", root_, zeroed);
    EXPECT_EQ(stopped.exitCode, 0) << stopped.output.toStdString();
    EXPECT_EQ(scriptServersIn(dir_.path()), QList<int>{});
}

// Two starts of one root at once: the second waits for the first, which it must not disturb (it once
// removed the root the first was making), and then finds its server running. One server, one root.
TEST_F(FirebirdServerScriptRoot, SecondStartWaitsForTheStartUnderWay) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORV_FB_ROOT"), root_);
        env.insert(QStringLiteral("ORV_FB_PORT"), QString::number(port_));
        QProcess first;
        first.setProcessChannelMode(QProcess::MergedChannels);
        first.setProcessEnvironment(env);
        first.start(QStringLiteral("bash"),
                    {QStringLiteral(ORV_SOURCE_DIR "/tools/firebird-server"), QStringLiteral("start")});
        ASSERT_TRUE(first.waitForStarted());
        // The second start comes while the first is making the root: its marker is there, its server not yet.
        const QString marker = root_ + QStringLiteral("/.made-by-firebird-server");
        for (int wait = 0; wait < 3000 && !QFileInfo::exists(marker) && first.state() == QProcess::Running;
             ++wait)
            ::usleep(1000);
        const ToolRun second = script("start", root_);
        ASSERT_TRUE(first.waitForFinished(300000));
        const QString firstOutput = QString::fromLocal8Bit(first.readAll());
        EXPECT_EQ(first.exitCode(), 0) << firstOutput.toStdString();
        EXPECT_EQ(second.exitCode, 0) << second.output.toStdString();
        // Once the root is there from the round before, either start may take the lock first: one of the
        // two starts the server, the other waits and finds it running.
        const QByteArray pid = recordedPid(root_);
        const QString running = QLatin1String("already running (pid ") + QString::fromLatin1(pid) + u')';
        const bool firstStarted = firstOutput.contains(QLatin1String("listening on"));
        const QString& starter = firstStarted ? firstOutput : second.output;
        const QString& waiter = firstStarted ? second.output : firstOutput;
        EXPECT_TRUE(starter.contains(QLatin1String("listening on"))) << starter.toStdString();
        EXPECT_TRUE(waiter.contains(running)) << waiter.toStdString();
        if (round == 0) {
            EXPECT_TRUE(firstStarted) << firstOutput.toStdString();
        }
        EXPECT_EQ(scriptServersIn(dir_.path()), QList<int>{pid.toInt()});
        EXPECT_EQ(removedFilesOpen(pid), 0);
        EXPECT_EQ(script("status", root_).exitCode, 0);
        EXPECT_EQ(script("stop", root_).exitCode, 0);
    }
}

} // namespace
} // namespace orv::test
