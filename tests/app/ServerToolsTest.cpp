// The server tools through their command lines: tools/create-server-database changes nothing before
// everything that can fail was tried and keeps existing logins' passwords unless asked; tools/firebird-server
// acts only on a folder of its own, records the server's own process and ends no other.
#include "fb/Attachment.h"
#include "tests/support/FbTestDatabase.h"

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
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orv::test {
namespace {

struct ToolRun {
    int exitCode = -1;
    QString output;
};

ToolRun runTool(const char* tool, const QStringList& args, const QProcessEnvironment& env = {}) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
    for (const QString& name : env.keys()) {
        all.insert(name, env.value(name));
    }
    p.setProcessEnvironment(all);
    p.start(QStringLiteral("bash"),
            QStringList{QStringLiteral(ORV_SOURCE_DIR "/tools/") + QLatin1String(tool)} + args);
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        return {-1, QStringLiteral("did not finish")};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAll())};
}

const QStringList kLogins = {QStringLiteral("EKG"),    QStringLiteral("MASTERQUILL"),
                             QStringLiteral("TALVOR"), QStringLiteral("MERDAN"),
                             QStringLiteral("QUELIS"), QStringLiteral("DORNAX")};

// A port of this computer nobody listens on (free a moment ago).
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

// Whether a process runs: it exists and is no zombie.
bool runs(const QByteArray& pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype state = text.lastIndexOf(')') + 2;
    return state >= 2 && state < text.size() && text[state] != 'Z' && text[state] != 'X';
}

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

    const ToolRun made =
        runTool("create-server-database", {"--server", server, "--passwords", firstFile, existing});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    const QString existingName = server + QLatin1Char(':') + existing;
    const QString freshName = server + QLatin1Char(':') + fresh;

    const QString closedServer = QStringLiteral("127.0.0.1/%1").arg(freePort());
    struct Case {
        const char* what;
        QStringList args;
        const char* said;
    } const refused[] = {
        {"the file exists", {"--server", server, "--passwords", secondFile, existing}, "exists already"},
        {"the file exists, passwords to be reset",
         {"--server", server, "--passwords", secondFile, "--reset-passwords", existing},
         "exists already"},
        {"existing logins with other passwords",
         {"--server", server, "--passwords", secondFile, fresh},
         "exists with another password"},
        {"a login without a password",
         {"--server", server, "--passwords", incomplete, fresh},
         "no password for DORNAX"},
        {"an unreadable password file",
         {"--server", server, "--passwords", secrets.filePath(QStringLiteral("missing")), fresh},
         "cannot read"},
        {"no server",
         {"--server", closedServer, "--passwords", secondFile, "--reset-passwords", fresh},
         "nothing was changed"},
        {"a folder that takes no database",
         {"--server", server, "--passwords", secondFile, "--reset-passwords",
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
    const ToolRun reset = runTool("create-server-database", {"--server", server, "--passwords", secondFile,
                                                             "--reset-passwords", fresh});
    ASSERT_EQ(reset.exitCode, 0) << reset.output.toStdString();
    for (const QString& user : kLogins) {
        EXPECT_TRUE(logsIn(freshName, user, second[user])) << user.toStdString();
    }
    // A later run knows the passwords the tool set.
    const ToolRun again =
        runTool("create-server-database", {"--server", server, "--passwords", secondFile, later});
    EXPECT_EQ(again.exitCode, 0) << again.output.toStdString();
    EXPECT_TRUE(
        logsIn(server + QLatin1Char(':') + later, QStringLiteral("EKG"), second[QStringLiteral("EKG")]));
}

TEST(FirebirdServerScript, ActsOnlyOnItsOwnFolderAndEndsOnlyItsOwnServer) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "runs only as root: the script hands its folder to the login \"firebird\"";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The server's login must reach the folder inside the private temporary one.
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString port = QString::number(freePort());
    const auto withRoot = [&port](const QString& root) {
        QProcessEnvironment env;
        env.insert(QStringLiteral("ORV_FB_ROOT"), root);
        env.insert(QStringLiteral("ORV_FB_PORT"), port);
        return env;
    };

    // A process that is no server of any root: a folder's server.pid may name it, the script never ends it.
    QProcess bystander;
    bystander.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(bystander.waitForStarted());
    const QByteArray bystanderPid = QByteArray::number(bystander.processId());
    struct EndBystander {
        QProcess& p;
        ~EndBystander() {
            p.kill();
            p.waitForFinished();
        }
    } endBystander{bystander};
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
    // ended): neither "running" nor ended by stop, and start makes the root afresh.
    writeFile(own + QStringLiteral("/server.pid"), bystanderPid);
    EXPECT_NE(runTool("firebird-server", {"status"}, withRoot(own)).exitCode, 0);
    const ToolRun stopped = runTool("firebird-server", {"stop"}, withRoot(own));
    EXPECT_EQ(stopped.exitCode, 0) << stopped.output.toStdString();
    EXPECT_TRUE(runs(bystanderPid));
    writeFile(own + QStringLiteral("/server.pid"), bystanderPid);
    const ToolRun started = runTool("firebird-server", {"start"}, withRoot(own));
    EXPECT_EQ(started.exitCode, 0) << started.output.toStdString();
    EXPECT_FALSE(started.output.contains(QLatin1String("already running"))) << started.output.toStdString();
    EXPECT_TRUE(runs(bystanderPid));
    EXPECT_EQ(runTool("firebird-server", {"stop"}, withRoot(own)).exitCode, 0);
}

} // namespace
} // namespace orv::test
