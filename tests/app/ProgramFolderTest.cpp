// The program installed as tools/run-program installs it (tools/install-program): its first start makes the
// default database below the program folder, outside the source tree and the build folder; with both gone
// the program starts again on that database, and the patient saved there is still in it. Settings that
// keep a database inside the build folder are named at the install, with the way to move it.
#include "tests/app/ProgramRunTestSupport.h"
#include "tests/support/LoginChild.h"

#include "fb/Attachment.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace orv::test {
namespace {

const QString kSourceTree = QStringLiteral(ORV_SOURCE_DIR);
const QString kBuildFolder = QStringLiteral(ORV_BUILD_DIR);

// A home of the program's runs: settings, runtime and per-user data folders; the program folder is where
// run-program puts it, below the per-user data folder.
class ProgramHome {
public:
    ProgramHome() : dir_(QDir::tempPath() + QStringLiteral("/program-folder-XXXXXX")) {
        QDir(dir_.path()).mkpath(QStringLiteral("config"));
        QDir(dir_.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(dir_.path() + QStringLiteral("/run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString path() const { return dir_.path(); }
    QString settingsFile() const { return path() + QStringLiteral("/config/HKEY_LOCAL_MACHINE.ini"); }
    QString folder() const { return path() + QStringLiteral("/data/Orvelle"); }
    QString defaultFile() const { return folder() + QStringLiteral("/DB/zelkova.cdb"); }
    QProcessEnvironment environment() const {
        QProcessEnvironment env = programEnvironment(path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), path() + QStringLiteral("/data"));
        return env;
    }

private:
    QTemporaryDir dir_;
};

struct ToolRun {
    int exitCode = -1;
    QString errors;
};

ToolRun installProgram(const ProgramHome& home) {
    QProcess p;
    p.setProcessEnvironment(home.environment());
    p.start(QStringLiteral("bash"),
            {kSourceTree + QStringLiteral("/tools/install-program"), kBuildFolder, home.folder()});
    ToolRun r;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) {
        p.kill();
        p.waitForFinished();
        r.errors = QStringLiteral("install-program did not finish");
        return r;
    }
    r.exitCode = p.exitCode();
    r.errors = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Whether a path is the folder or lies below it.
bool below(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// The source tree and, when it lies elsewhere, the build folder: what "rm -rf build" and "git clean -xfd"
// remove, as far as the program could have its files there.
QStringList trees() {
    const QString source = QFileInfo(kSourceTree).canonicalFilePath();
    const QString build = QFileInfo(kBuildFolder).canonicalFilePath();
    return below(build, source) ? QStringList{source} : QStringList{source, build};
}

// The command that runs a program in a mount namespace of its own (as root, or in a user namespace of its
// own where the system allows them); empty where there is none, or where the home lies in a tree (a
// temporary folder inside the source tree), which hiding the trees would hide as well.
QStringList hidingCommand(const ProgramHome& home) {
    for (const QString& tree : trees()) {
        if (below(QFileInfo(home.path()).canonicalFilePath(), tree))
            return {};
    }
    QStringList command = {QStringLiteral("unshare")};
    if (::geteuid() != 0)
        command << QStringLiteral("--user") << QStringLiteral("--map-root-user");
    command << QStringLiteral("--mount") << QStringLiteral("--propagation") << QStringLiteral("private");
    QProcess probe;
    probe.start(command.first(), command.mid(1) + QStringList{QStringLiteral("true")});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return {};
    return command;
}

// One start of the installed program: it opens its database, says which one in its debug output, and is
// asked to end (as at a logout) once it has. With a hiding command, the source tree and the build folder are
// replaced by empty folders for the program, as if they had been removed.
struct Start {
    QString opened;        // the database the debug output names, empty when none was opened
    QStringList fromTrees; // files of the source tree or the build folder the program had mapped
    bool endedNormally = false;
    QString output;
};

Start startProgram(const ProgramHome& home, const QStringList& hiding) {
    QProcess p;
    p.setProcessEnvironment(home.environment());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(home.path());
    const QString program = home.folder() + QStringLiteral("/zelkova");
    if (hiding.isEmpty()) {
        p.start(program, {});
    } else {
        // The shell replaces itself by the program, which so keeps the process the test knows.
        p.start(hiding.first(), hiding.mid(1) +
                                    QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                                                QStringLiteral("p=$1; shift; for d; do mount -t tmpfs "
                                                               "-o size=64k gone \"$d\" || exit 97; "
                                                               "done; cd / && exec \"$p\""),
                                                QStringLiteral("sh"), program} +
                                    trees());
    }
    Start start;
    if (!p.waitForStarted(30000)) {
        start.output = p.errorString();
        return start;
    }
    static const QRegularExpression openedLine(QStringLiteral("Datenbank geöffnet: ([^\n]*)\n"));
    QByteArray output;
    QElapsedTimer waited;
    waited.start();
    QRegularExpressionMatch m;
    while (!(m = openedLine.match(QString::fromUtf8(output))).hasMatch() && waited.elapsed() < 300000 &&
           p.state() == QProcess::Running) {
        p.waitForReadyRead(100);
        output += p.readAll();
    }
    if (m.hasMatch()) {
        start.opened = m.captured(1);
        QFile maps(QStringLiteral("/proc/%1/maps").arg(p.processId()));
        if (maps.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : maps.readAll().split('\n')) {
                const qsizetype slash = line.indexOf('/');
                if (slash < 0)
                    continue;
                const QString mapped = QString::fromLocal8Bit(line.mid(slash));
                for (const QString& tree : trees()) {
                    if (below(mapped, tree) && !start.fromTrees.contains(mapped))
                        start.fromTrees << mapped;
                }
            }
        }
    }
    if (p.state() == QProcess::Running)
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(30000);
    }
    start.endedNormally = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    start.output = QString::fromUtf8(output + p.readAll());
    return start;
}

std::unique_ptr<fb::Attachment> attach(const QString& file) {
    auto db = std::make_unique<fb::Attachment>();
    db->setDatabaseName(file);
    db->setParams({QStringLiteral("user_name=EKG"), QStringLiteral("password=EKG"),
                   QStringLiteral("lc_ctype=WIN1252")});
    db->connect();
    return db;
}

QStringList patientsNamed(const QString& file, const QString& name) {
    auto db = attach(file);
    fb::Transaction tr(db.get());
    fb::Statement st(tr, QStringLiteral("select vcSurrogat_ from tbPatient_ where vcName_ = '%1'").arg(name));
    st.execute();
    QStringList keys;
    while (st.next())
        keys << st.field(0).asString();
    st.close();
    tr.commit();
    return keys;
}

// Every database file below a folder.
QStringList databaseFiles(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.cdb")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

TEST(ProgramFolder, TheInstalledProgramKeepsItsDatabaseAndPatientsWhenTheBuildFolderIsGone) {
    ProgramHome home;
    const ToolRun install = installProgram(home);
    ASSERT_EQ(install.exitCode, 0) << install.errors.toStdString();
    EXPECT_TRUE(install.errors.isEmpty()) << install.errors.toStdString();
    ASSERT_TRUE(QFileInfo(home.folder() + QStringLiteral("/zelkova")).isExecutable());

    // The first start makes the default database below the program folder.
    const Start first = startProgram(home, {});
    ASSERT_EQ(first.opened, home.defaultFile()) << first.output.toStdString();
    EXPECT_TRUE(first.endedNormally) << first.output.toStdString();
    EXPECT_TRUE(first.fromTrees.isEmpty()) << first.fromTrees.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QFileInfo(home.folder() + QStringLiteral("/DB/RAW")).isDir());

    // A patient is saved.
    QString key;
    {
        auto db = attach(home.defaultFile());
        fb::Transaction tr(db.get());
        fb::Statement st(tr,
                         QStringLiteral("insert into tbPatient_ (vcSurrogat_, vcName_, vcVorname_) values "
                                        "('NEWSUR', 'Musterfrau', 'Erika') returning vcSurrogat_"));
        st.execute();
        ASSERT_TRUE(st.next());
        key = st.field(0).asString();
        st.close();
        tr.commit();
    }
    const QStringList made = databaseFiles(home.path());

    // The next start, with the source tree and the build folder gone, opens the same database.
    const QStringList hiding = hidingCommand(home);
    if (hiding.isEmpty())
        std::printf("no mount namespace here: the build folder stays visible, only what the program maps "
                    "from it is checked\n");
    const Start next = startProgram(home, hiding);
    ASSERT_EQ(next.opened, home.defaultFile()) << next.output.toStdString();
    EXPECT_TRUE(next.endedNormally) << next.output.toStdString();
    EXPECT_TRUE(next.fromTrees.isEmpty()) << next.fromTrees.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(patientsNamed(home.defaultFile(), QStringLiteral("Musterfrau")), QStringList{key});
    EXPECT_EQ(databaseFiles(home.path()), made) << "no other database was made";
}

// Settings of an earlier start from the build folder name its database there: the install says so and how
// to move it; settings elsewhere go unmentioned.
TEST(ProgramFolder, InstallNamesSettingsThatKeepTheDatabaseInTheBuildFolder) {
    ProgramHome home;
    const QString old = kBuildFolder + QStringLiteral("/app/DB");
    QFile settings(home.settingsFile());
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(QStringLiteral("[SOFTWARE\\Orvelle\\ExtDB]\r\n"
                                  "\"Protocol\"=int:3\r\n"
                                  "\"DBFile\"=\"%1/zelkova.cdb\"\r\n"
                                  "\"UNCDBFile\"=\"%1/zelkova.cdb\"\r\n"
                                  "\"asRawFilePath\"=\"%1/RAW/\"\r\n"
                                  "[SOFTWARE\\Orvelle\\Praxis]\r\n"
                                  "\"Archiv\"=\"/srv/archiv\"\r\n")
                       .arg(old)
                       .toUtf8());
    settings.close();
    const ToolRun install = installProgram(home);
    EXPECT_EQ(install.exitCode, 0) << install.errors.toStdString();
    const QString folder = home.folder() + QStringLiteral("/DB");
    for (const QString& expected : {
             QStringLiteral("\"DBFile\"=\"%1/zelkova.cdb\"").arg(old),
             QStringLiteral("\"asRawFilePath\"=\"%1/RAW/\"").arg(old),
             QStringLiteral("gbak -b -user EKG %1/zelkova.cdb %2/zelkova.fbk").arg(old, folder),
             QStringLiteral("gbak -c -user EKG %1/zelkova.fbk %1/zelkova.cdb").arg(folder),
             QStringLiteral("mv %1/RAW %2/RAW").arg(old, folder),
             QStringLiteral("\"DBFile\"=\"%1/zelkova.cdb\"").arg(folder),
             QStringLiteral("\"asRawFilePath\"=\"%1/RAW/\"").arg(folder),
         }) {
        EXPECT_TRUE(install.errors.contains(expected)) << expected.toStdString() << "\nin:\n"
                                                       << install.errors.toStdString();
    }
    EXPECT_FALSE(install.errors.contains(QStringLiteral("/srv/archiv"))) << install.errors.toStdString();
    // The settings are read, never changed.
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("\"DBFile\"=\"" + old.toUtf8()));
}

// The install reads the settings as the program does: every form the program reads gets the warning and
// the commands that move the database.
TEST(ProgramFolder, InstallReadsTheSettingsInEveryFormTheProgramReads) {
    const QString old = kBuildFolder + QStringLiteral("/app/DB");
    const QByteArray practice = QStringLiteral("[SOFTWARE\\Orvelle\\ExtDB]\r\n"
                                               "\"Protocol\"=int:3\r\n"
                                               "\"DBFile\"=\"%1/zelkova.cdb\"\r\n"
                                               "\"UNCDBFile\"=\"%1/zelkova.cdb\"\r\n")
                                    .arg(old)
                                    .toUtf8();
    const std::pair<const char*, QByteArray> forms[] = {
        {"lines ended by CR alone", QByteArray(practice).replace("\r\n", "\r")},
        {"a byte-order mark", "\xEF\xBB\xBF" + practice},
        {"a registry export", "Windows Registry Editor Version 5.00\r\n\r\n" +
                                  QByteArray(practice)
                                      .replace("[SOFTWARE", "[HKEY_LOCAL_MACHINE\\SOFTWARE")
                                      .replace("int:3", "dword:00000003")},
        {"the key given twice, the later database counting",
         "[SOFTWARE\\Orvelle\\ExtDB]\n\"DBFile\"=\"/srv/alt/zelkova.cdb\"\n" + practice},
    };
    const QString folder = QStringLiteral("%1/data/Orvelle/DB");
    for (const auto& [what, content] : forms) {
        SCOPED_TRACE(what);
        ProgramHome home;
        QFile settings(home.settingsFile());
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(content);
        settings.close();
        const ToolRun install = installProgram(home);
        EXPECT_EQ(install.exitCode, 0) << install.errors.toStdString();
        const QString moved = folder.arg(home.path());
        for (const QString& expected : {
                 QStringLiteral("\"DBFile\"=\"%1/zelkova.cdb\"").arg(old),
                 QStringLiteral("gbak -b -user EKG %1/zelkova.cdb %2/zelkova.fbk").arg(old, moved),
                 QStringLiteral("gbak -c -user EKG %1/zelkova.fbk %1/zelkova.cdb").arg(moved),
             }) {
            EXPECT_TRUE(install.errors.contains(expected)) << expected.toStdString() << "\nin:\n"
                                                           << install.errors.toStdString();
        }
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        EXPECT_TRUE(settings.readAll() == content) << "the settings are only read";
    }
}

// A second login installs from a build another login made and it may only read (root's build, installed by
// "nobody"): the program is installed and the tool ends as done, writing nothing into the build folder.
TEST(ProgramFolder, AnotherLoginInstallsFromABuildItMayOnlyRead) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs only as root: it installs as the ordinary login \"nobody\" with setpriv";
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        GTEST_SKIP() << "setpriv (util-linux) is missing";
    ChildLogin nobody;
    ASSERT_TRUE(findNobody(&nobody)) << "no unprivileged login \"nobody\"";
    ChildHome home(QStringLiteral("install-as-nobody"));
    QString failed;
    ASSERT_TRUE(giveTo(home.path(), nobody, &failed)) << failed.toStdString();
    const QString folder = home.dataHome() + QStringLiteral("/Orvelle");
    const auto asNobody = [&](const QStringList& command) {
        QProcess p;
        p.setProcessEnvironment(home.environment());
        p.start(QStringLiteral("setpriv"),
                QStringList{QStringLiteral("--reuid=%1").arg(nobody.uid),
                            QStringLiteral("--regid=%1").arg(nobody.gid), QStringLiteral("--clear-groups"),
                            QStringLiteral("--")} +
                    command);
        ToolRun r;
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) {
            p.kill();
            p.waitForFinished();
            r.errors = QStringLiteral("did not finish");
            return r;
        }
        r.exitCode = p.exitCode();
        r.errors = QString::fromUtf8(p.readAllStandardError());
        return r;
    };
    const QString script = kSourceTree + QStringLiteral("/tools/install-program");
    const QString installScript = kBuildFolder + QStringLiteral("/cmake_install.cmake");
    if (asNobody({QStringLiteral("test"), QStringLiteral("-r"), script, QStringLiteral("-a"),
                  QStringLiteral("-r"), installScript})
            .exitCode != 0)
        GTEST_SKIP() << "\"nobody\" may not read the source tree or the build folder here";
    ASSERT_NE(asNobody({QStringLiteral("test"), QStringLiteral("-w"), kBuildFolder}).exitCode, 0)
        << "the build folder must be one \"nobody\" may not write";

    const ToolRun install = asNobody({QStringLiteral("bash"), script, kBuildFolder, folder});
    EXPECT_EQ(install.exitCode, 0) << install.errors.toStdString();
    EXPECT_TRUE(install.errors.isEmpty()) << install.errors.toStdString();
    const QFileInfo program(folder + QStringLiteral("/zelkova"));
    EXPECT_TRUE(program.isExecutable());
    EXPECT_EQ(program.ownerId(), nobody.uid);
}

// Where the program leaves the database unknown, the install does not take the earlier database file for
// the one in use: a later "DBFile"=- (a registry export's deletion, a line the program cannot read), or an
// export's [-key] followed by values under it; nor takes the program's key for a database where it names
// none (a copy broken off after the key's line, the passwords alone, a server without a database file).
// No commands move a database, and the cause is told.
TEST(ProgramFolder, InstallMovesNoDatabaseThatTheProgramLeavesUnknown) {
    const QString old = kBuildFolder + QStringLiteral("/app/DB");
    const QByteArray practice = QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvelle\\ExtDB]\r\n"
                                               "\"Protocol\"=dword:00000003\r\n"
                                               "\"DBFile\"=\"%1/zelkova.cdb\"\r\n")
                                    .arg(old)
                                    .toUtf8();
    const std::pair<const char*, QByteArray> forms[] = {
        {"a later \"DBFile\"=-", practice + "\"DBFile\"=-\r\n"},
        {"a deleted key with values",
         practice + "\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvelle\\ExtDB]\r\n\"DBFile\"=\"/srv/neu.cdb\"\r\n"},
        {"the key alone", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvelle\\ExtDB]\r\n"},
        {"the passwords alone", "[SOFTWARE\\Orvelle\\ExtDB]\r\n\"DMPassword\"="
                                "\"geheim\"\r\n\"UpdatePassword\"=\"wartung\"\r\n\"asRawFilePath\"=\"" +
                                    kBuildFolder.toUtf8() + "/app/DB/RAW/\"\r\n"},
        {"a server without a database file",
         "[SOFTWARE\\Orvelle\\ExtDB]\r\n\"ServerName\"=\"praxisserver\"\r\n"},
        {"an empty database file", "[SOFTWARE\\Orvelle\\ExtDB]\r\n\"DBFile\"=\"\"\r\n"},
    };
    for (const auto& [what, content] : forms) {
        SCOPED_TRACE(what);
        ProgramHome home;
        QFile settings(home.settingsFile());
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(content);
        settings.close();
        const ToolRun install = installProgram(home);
        EXPECT_EQ(install.exitCode, 0) << install.errors.toStdString();
        EXPECT_FALSE(install.errors.contains(QStringLiteral("gbak"))) << install.errors.toStdString();
        EXPECT_TRUE(install.errors.contains(QStringLiteral("leaves its database unknown")))
            << install.errors.toStdString();
        EXPECT_FALSE(install.errors.contains(QStringLiteral("name files inside")))
            << install.errors.toStdString();
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        EXPECT_TRUE(settings.readAll() == content) << "the settings are only read";
    }
}

} // namespace
} // namespace orv::test
