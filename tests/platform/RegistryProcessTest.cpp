#include "platform/Registry.h"

#include "tests/support/ScopedConfigFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

using orv::Registry;
using orv::RegRoot;

// Writers in other processes: forked children that write and end with _exit, so nothing of the test
// program's own state is torn down twice.
namespace {

const char* const kKey = "\\SOFTWARE\\Orvelle\\ExtDB";

template <class Fn> pid_t forkChild(Fn&& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 0;
        try {
            body();
        } catch (...) {
            code = 2;
        }
        ::_exit(code);
    }
    return pid;
}

int waitChild(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

class RegistryProcessTest : public ::testing::Test {
protected:
    void TearDown() override { Registry::setWriteInterruptHookForTesting(nullptr); }
    orv::test::ScopedConfigFolder folder;
};

TEST_F(RegistryProcessTest, CrashInTheMiddleOfAWriteKeepsTheOldSettingsAndFreesTheLock) {
    Registry reg;
    ASSERT_TRUE(reg.openKey(kKey, true));
    reg.writeString("asServerName", "alt");
    reg.writeInteger("nPort", 3050);

    const pid_t pid = forkChild([] {
        Registry::setWriteInterruptHookForTesting([] { ::raise(SIGKILL); });
        Registry child;
        child.openKey(kKey, false);
        child.writeString("asServerName", QString(10000, 'n')); // dies halfway through the new file
    });
    const int status = waitChild(pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    EXPECT_EQ(reg.readString("asServerName"), "alt");
    EXPECT_EQ(reg.readInteger("nPort"), 3050);
    reg.writeInteger("nPort", 30500); // the dead writer's lock is gone
    EXPECT_EQ(reg.readInteger("nPort"), 30500);
    EXPECT_EQ(reg.readString("asServerName"), "alt");
    const QStringList leftovers =
        QDir(folder.path()).entryList({"*.tmp", "*.tmp-*"}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(", ").toStdString();
}

// A hard-linked settings file is written in place; a writer killed halfway leaves the copy it made
// before, and the next reader puts it back: both names hold the old settings, whole.
TEST_F(RegistryProcessTest, AWriterKilledInTheMiddleOfAnInPlaceWriteLeavesTheOldSettingsUnderBothNames) {
    const QString file = folder.path() + "/" + Registry::rootFileName(RegRoot::LocalMachine);
    const QByteArray before = "; Praxis\r\n[SOFTWARE\\Orvelle\\ExtDB]\r\n\"asServerName\"=\"alt\"\r\n"
                              "\"nPort\"=int:3050\r\n";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    const QString other = folder.path() + "/zweiter-name.ini";
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);
    const pid_t pid = forkChild([] {
        Registry::setWriteInterruptHookForTesting([] { ::raise(SIGKILL); });
        Registry child;
        child.openKey(kKey, false);
        child.writeString("asServerName", QString(10000, 'n'));
    });
    const int status = waitChild(pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    Registry reg;
    ASSERT_TRUE(reg.openKey(kKey, false));
    EXPECT_EQ(reg.readString("asServerName"), "alt");
    const auto contentOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    EXPECT_EQ(contentOf(file), before);
    EXPECT_EQ(contentOf(other), before);
    reg.writeInteger("nPort", 30500);
    EXPECT_EQ(contentOf(other), QByteArray(before).replace("int:3050", "int:30500"));
    EXPECT_EQ(QDir(folder.path()).entryList({"*.before-write*"}, QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(RegistryProcessTest, ProcessesWritingAtOnceLoseNoValue) {
    constexpr int kWriters = 4;
    constexpr int kValues = 40;
    Registry reg;
    ASSERT_TRUE(reg.openKey(kKey, true));
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w)
        children.push_back(forkChild([w] {
            Registry child;
            if (!child.openKey(kKey, false))
                ::_exit(3);
            for (int i = 0; i < kValues; ++i)
                child.writeInteger(QString("w%1_%2").arg(w).arg(i), w * 1000 + i);
        }));
    for (int i = 0; i < kValues; ++i) // and this process at the same time
        reg.writeString(QString("main_%1").arg(i), QString::number(i));
    for (pid_t pid : children) {
        const int status = waitChild(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(reg.valueNames().size(), kWriters * kValues + kValues);
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kValues; ++i)
            ASSERT_EQ(reg.readInteger(QString("w%1_%2").arg(w).arg(i)), w * 1000 + i);
}

TEST_F(RegistryProcessTest, ThreadsWritingAtOnceLoseNoValue) {
    Registry reg;
    ASSERT_TRUE(reg.openKey(kKey, true));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            Registry own;
            own.openKey(kKey, false);
            for (int i = 0; i < 25; ++i)
                own.writeInteger(QString("t%1_%2").arg(t).arg(i), i);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(reg.valueNames().size(), 100);
}

TEST_F(RegistryProcessTest, WriterKilledAtRandomMomentsNeverLeavesABrokenFile) {
    Registry reg;
    ASSERT_TRUE(reg.openKey(kKey, true));
    reg.writeString("marker", "bleibt");
    std::mt19937 random(12345);
    for (int round = 0; round < 12; ++round) {
        const pid_t pid = forkChild([] {
            Registry child;
            child.openKey(kKey, false);
            for (int n = 1;; ++n) // each value's bytes all equal its length, so a torn value shows
                child.writeBinary("blob", QByteArray(n % 4000 + 1, char(n % 4000 + 1)));
        });
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 20000));
        ::kill(pid, SIGKILL);
        waitChild(pid);

        ASSERT_EQ(reg.readString("marker"), "bleibt") << "round " << round;
        if (reg.valueExists("blob")) {
            const QByteArray blob = reg.readBinary("blob");
            ASSERT_FALSE(blob.isEmpty());
            ASSERT_EQ(blob, QByteArray(blob.size(), char(blob.size()))) << "round " << round;
        }
    }
}

// Settings the user cannot read or store. Permissions do not stop root, so the program runs as a child
// that leaves root for the login "nobody" (or as the test's own login when it is not root); the files
// are made by the test beforehand, as one start under sudo leaves them.
bool becomeUnprivileged() {
    if (::geteuid() != 0)
        return true;
    const passwd* pw = ::getpwnam("nobody");
    return pw != nullptr && pw->pw_uid != 0 && ::setgroups(0, nullptr) == 0 && ::setgid(pw->pw_gid) == 0 &&
           ::setuid(pw->pw_uid) == 0;
}

// A folder the unprivileged login can reach: on shared memory when there is some.
QString reachableTemplate() {
    return (QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                               : QDir::tempPath()) +
           QStringLiteral("/orv-registry-XXXXXX");
}

QByteArray registryProcessFileContent(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The machine's settings file with its folder where the unprivileged login reaches them.
struct ChildSettings {
    QTemporaryDir reachable{reachableTemplate()};
    QString config;
    QString file;
};

void makeChildSettings(ChildSettings& s, const QByteArray& content) {
    ASSERT_TRUE(s.reachable.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(s.reachable.path()).constData(), 0755), 0);
    s.config = s.reachable.path() + QStringLiteral("/config");
    s.file = s.config + QLatin1Char('/') + Registry::rootFileName(RegRoot::LocalMachine);
    ASSERT_TRUE(QDir().mkpath(s.config));
    QFile f(s.file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// The modes the child meets, and afterwards those the test reads the file with again.
void setChildSettingsModes(const ChildSettings& s, mode_t fileMode, mode_t folderMode) {
    ASSERT_EQ(::chmod(QFile::encodeName(s.file).constData(), fileMode), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(s.config).constData(), folderMode), 0);
}

// Runs body(told) as the unprivileged login on the settings in `config`; `told` collects what the store
// tells. The child's failures fail the test.
template <class Body> void runUnprivileged(const QString& config, Body&& body) {
    const pid_t pid = forkChild([&] {
        if (!becomeUnprivileged())
            ::_exit(4);
        Registry::setConfigFolder(config);
        QStringList told;
        Registry::setDamageHandler([&told](const QString& text) { told << text; });
        body(told);
        std::fflush(stdout);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    });
    const int status = waitChild(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

// Told once, in German, naming the file and the cause, saying that changes are not kept.
void expectToldOnce(const QStringList& told, const QString& file, const QString& cause) {
    EXPECT_EQ(told.size(), 1) << told.join('\n').toStdString();
    for (const QString& text : told) {
        EXPECT_TRUE(text.startsWith("Die Einstellungsdatei " + file + " ")) << text.toStdString();
        EXPECT_TRUE(text.contains(cause)) << text.toStdString();
        EXPECT_TRUE(
            text.contains(QString::fromUtf8("Änderungen an den Einstellungen werden nicht gespeichert")))
            << text.toStdString();
    }
}

TEST_F(RegistryProcessTest, SettingsThatCannotBeReadOrStoredAreToldOnceAndTheRunGoesOnInMemory) {
    const QByteArray practice =
        "[SOFTWARE\\Orvelle\\ExtDB]\n\"ServerName\"=\"praxisserver\"\n\"DBFile\"=\"/daten/zelkova.cdb\"\n";
    struct Case {
        const char* what;
        QByteArray content;
        mode_t fileMode;
        mode_t folderMode;
        bool lockFile;          // the lock file of an earlier start is there
        const char* told;       // what the box says of the file
        const char* serverRead; // "ServerName" as the run reads it; null: the defaults (nothing)
    };
    const Case cases[] = {
        {"a file the user cannot read", practice, 0000, 0777, false,
         "kann nicht gelesen werden (keine Berechtigung)", nullptr},
        {"a damaged file that cannot be set aside", practice + QByteArray(64, '\0'), 0644, 0555, false,
         "ist beschädigt (NUL-Bytes) und kann nicht beiseitegelegt werden (keine Berechtigung)", nullptr},
        {"a read-only settings folder", practice, 0644, 0555, false,
         "kann nicht gespeichert werden (keine Berechtigung)", "praxisserver"},
        {"a read-only settings folder with the lock file of an earlier start", practice, 0644, 0555, true,
         "kann nicht gespeichert werden (keine Berechtigung)", "praxisserver"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildSettings settings;
        ASSERT_NO_FATAL_FAILURE(makeChildSettings(settings, c.content));
        const QString& config = settings.config;
        const QString& file = settings.file;
        if (c.lockFile) {
            QFile lock(config + QStringLiteral("/.") + Registry::rootFileName(RegRoot::LocalMachine) +
                       QStringLiteral(".lock"));
            ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        }
        ASSERT_NO_FATAL_FAILURE(setChildSettingsModes(settings, c.fileMode, c.folderMode));
        const QStringList before =
            QDir(config).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        runUnprivileged(config, [&](const QStringList& told) {
            Registry reg;
            if (c.serverRead) {
                EXPECT_TRUE(reg.openKeyReadOnly(kKey));
                EXPECT_EQ(reg.readString("ServerName"), QString::fromLatin1(c.serverRead));
                // Storing what is stored already needs no file.
                EXPECT_TRUE(reg.openKey(kKey, false));
                reg.writeString("ServerName", QString::fromLatin1(c.serverRead));
                EXPECT_TRUE(told.isEmpty());
            } else {
                EXPECT_FALSE(reg.keyExists(kKey));
            }
            // The run goes on: what it writes holds for this run.
            EXPECT_TRUE(reg.openKey(kKey, true));
            reg.writeString("ServerName", "neuerserver");
            reg.writeInteger("nCompLevel", 5);
            Registry other;
            EXPECT_TRUE(other.openKeyReadOnly(kKey));
            EXPECT_EQ(other.readString("ServerName"), "neuerserver");
            EXPECT_EQ(other.readInteger("nCompLevel"), 5);
            EXPECT_TRUE(Registry::isKeptInMemory(RegRoot::LocalMachine));
            EXPECT_FALSE(Registry::isKeptInMemory(RegRoot::CurrentUser));
            expectToldOnce(told, file, QString::fromUtf8(c.told));
        });
        // Nothing was written, moved or left beside the settings.
        ASSERT_NO_FATAL_FAILURE(setChildSettingsModes(settings, 0600, 0755));
        EXPECT_EQ(registryProcessFileContent(file), c.content);
        EXPECT_EQ(QDir(config).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    }
}

// A settings file the administrator made read-only (or one in a read-only folder) that lacks values the
// program only writes back with their defaults: the defaults and keys made hold for the run without a
// box; a change that cannot be stored is told once, and nothing of either reaches the file.
TEST_F(RegistryProcessTest, DefaultsAReadOnlyFileCannotTakeAreKeptSilentlyAndOnlyAChangeIsTold) {
    const QByteArray practice = "[SOFTWARE\\Orvelle\\ExtDB]\n\"ServerName\"=\"praxisserver\"\n";
    struct Case {
        const char* what;
        mode_t fileMode;
        mode_t folderMode;
    };
    const Case cases[] = {
        {"a read-only settings file in a folder its user may write", 0444, 0777},
        {"a settings file in a read-only folder", 0644, 0555},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildSettings settings;
        ASSERT_NO_FATAL_FAILURE(makeChildSettings(settings, practice));
        const QString& config = settings.config;
        const QString& file = settings.file;
        ASSERT_NO_FATAL_FAILURE(setChildSettingsModes(settings, c.fileMode, c.folderMode));

        runUnprivileged(config, [&](const QStringList& told) {
            Registry defaults(RegRoot::LocalMachine, orv::RegWrite::Default);
            EXPECT_TRUE(defaults.openKey(kKey, true));
            defaults.writeInteger("nCompLevel", 3);
            EXPECT_TRUE(defaults.openKey("\\SOFTWARE\\Orvelle\\Ravenn24\\Einstellungen\\Basis", true));
            defaults.writeBool("bHES", false);
            EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
            EXPECT_FALSE(Registry::isKeptInMemory(RegRoot::LocalMachine));
            // What the run wrote holds for the run.
            Registry other;
            EXPECT_TRUE(other.openKeyReadOnly(kKey));
            EXPECT_EQ(other.readInteger("nCompLevel"), 3);
            EXPECT_EQ(other.readString("ServerName"), "praxisserver");

            // Staff change a setting: it cannot be kept, and they hear so once.
            Registry reg;
            EXPECT_TRUE(reg.openKey(kKey, false));
            reg.writeString("ServerName", "neuerserver");
            reg.writeInteger("nCompLevel", 5);
            EXPECT_EQ(other.readString("ServerName"), "neuerserver");
            EXPECT_TRUE(Registry::isKeptInMemory(RegRoot::LocalMachine));
            expectToldOnce(told, file, QStringLiteral("kann nicht gespeichert werden (keine Berechtigung)"));
        });
        ASSERT_NO_FATAL_FAILURE(setChildSettingsModes(settings, 0600, 0755));
        EXPECT_EQ(registryProcessFileContent(file), practice);
        EXPECT_EQ(QDir(config).entryList(QDir::Files | QDir::NoDotAndDotDot),
                  QStringList{Registry::rootFileName(RegRoot::LocalMachine)});
    }
}

// One settings file shared by two settings folders under two names: by hard links, by symbolic links to
// a file on a share, or by symbolic links to two hard-linked names of one file. Whichever name a process
// goes through, it is the same file: writers are serialised, and a write cut short through one name is
// never read torn through the other.
enum class SharedBy { HardLinks, SymbolicLinks, SymbolicLinksToHardLinks };

class RegistrySharedFileTest : public ::testing::TestWithParam<SharedBy> {
protected:
    void SetUp() override {
        ASSERT_TRUE(first.isValid() && second.isValid() && share.isValid() && otherShare.isValid());
        const QString name = Registry::rootFileName(RegRoot::LocalMachine);
        firstName = first.path() + "/" + name;
        secondName = second.path() + "/" + name;
        const QString sharedFile = share.path() + "/praxis.ini";
        const QString otherSharedName = otherShare.path() + "/praxis.ini";
        QFile f(GetParam() == SharedBy::HardLinks ? firstName : sharedFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kBefore);
        f.close();
        const auto hardLink = [](const QString& from, const QString& to) {
            return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData());
        };
        switch (GetParam()) {
        case SharedBy::HardLinks:
            ASSERT_EQ(hardLink(firstName, secondName), 0);
            break;
        case SharedBy::SymbolicLinks:
            ASSERT_TRUE(QFile::link(sharedFile, firstName));
            ASSERT_TRUE(QFile::link(sharedFile, secondName));
            break;
        case SharedBy::SymbolicLinksToHardLinks:
            ASSERT_EQ(hardLink(sharedFile, otherSharedName), 0);
            ASSERT_TRUE(QFile::link(sharedFile, firstName));
            ASSERT_TRUE(QFile::link(otherSharedName, secondName));
            break;
        }
    }
    void TearDown() override {
        Registry::setWriteInterruptHookForTesting(nullptr);
        Registry::setConfigFolder(previous);
    }
    static ino_t inodeOf(const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
    }
    static QByteArray contentOf(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Copies made before a write, wherever the store may keep them, that are still there.
    QStringList copiesLeft() const {
        QStringList left;
        for (const QTemporaryDir* dir : {&first, &second, &share, &otherShare})
            for (const QString& name :
                 QDir(dir->path()).entryList({"*.before-write*"}, QDir::Files | QDir::Hidden))
                left << dir->path() + "/" + name;
        struct stat st {};
        if (::stat(QFile::encodeName(firstName).constData(), &st) == 0) {
            const QString kept = QStringLiteral("/var/tmp/orvelle-before-write-%1-%2")
                                     .arg(quint64(st.st_dev))
                                     .arg(quint64(st.st_ino));
            if (QFileInfo(kept).size() > 0)
                left << kept;
        }
        return left;
    }
    // A writer through the first name, killed halfway through writing a new ServerName.
    void killWriterThroughFirstName() {
        const QString firstFolder = first.path();
        const pid_t pid = forkChild([firstFolder] {
            Registry::setConfigFolder(firstFolder);
            Registry::setWriteInterruptHookForTesting([] { ::raise(SIGKILL); });
            Registry child;
            child.openKey(kKey, false);
            child.writeString("ServerName", QString(10000, 'n'));
        });
        const int status = waitChild(pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }

    static constexpr const char* kBefore =
        "[SOFTWARE\\Orvelle\\ExtDB]\r\n\"ServerName\"=\"praxisserver/3050\"\r\n"
        "\"DBFile\"=\"/daten/zelkova.cdb\"\r\n";
    QTemporaryDir first, second, share, otherShare;
    QString firstName, secondName;
    QString previous = Registry::setConfigFolder(QString());
};

TEST_P(RegistrySharedFileTest, TwoProcessesWritingThroughTwoNamesLoseNoValue) {
    constexpr int kValues = 40;
    std::vector<pid_t> children;
    for (int w = 0; w < 2; ++w) {
        const QString folder = w == 0 ? first.path() : second.path();
        children.push_back(forkChild([w, folder] {
            Registry::setConfigFolder(folder);
            Registry child;
            if (!child.openKey(kKey, false))
                ::_exit(3);
            for (int i = 0; i < kValues; ++i)
                child.writeInteger(QString("w%1_%2").arg(w).arg(i), i);
            if (Registry::isKeptInMemory(RegRoot::LocalMachine))
                ::_exit(4);
        }));
    }
    for (pid_t pid : children) {
        const int status = waitChild(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    for (const QString& folder : {first.path(), second.path()}) {
        Registry::setConfigFolder(folder);
        Registry reg;
        ASSERT_TRUE(reg.openKeyReadOnly(kKey));
        EXPECT_EQ(reg.valueNames().size(), 2 * kValues + 2) << folder.toStdString();
        EXPECT_EQ(reg.readString("ServerName"), "praxisserver/3050");
    }
    EXPECT_EQ(contentOf(firstName), contentOf(secondName));
    EXPECT_EQ(QFileInfo(firstName).isSymLink() && QFileInfo(secondName).isSymLink(),
              GetParam() != SharedBy::HardLinks);
    if (GetParam() != SharedBy::SymbolicLinks) {
        EXPECT_EQ(inodeOf(firstName), inodeOf(secondName)) << "the names stay one file";
    }
}

TEST_P(RegistrySharedFileTest, AWriterKilledThroughOneNameIsNeverReadTornThroughTheOther) {
    killWriterThroughFirstName();

    Registry::setConfigFolder(second.path());
    Registry reg;
    ASSERT_TRUE(reg.openKeyReadOnly(kKey));
    EXPECT_EQ(reg.readString("ServerName"), "praxisserver/3050");
    EXPECT_EQ(reg.readString("DBFile"), "/daten/zelkova.cdb");
    EXPECT_TRUE(reg.unreadableLines().isEmpty());
    EXPECT_EQ(contentOf(firstName), QByteArray(kBefore));
    EXPECT_EQ(contentOf(secondName), QByteArray(kBefore));
}

// A write cut short is put back through every name, and once put back its copy is gone for good, so a
// later write through the other name is not undone by the first name's next access.
TEST_P(RegistrySharedFileTest, AWriteCutShortIsPutBackOnceThroughEveryName) {
    killWriterThroughFirstName();

    Registry::setConfigFolder(second.path());
    {
        Registry reg;
        ASSERT_TRUE(reg.openKey(kKey, false));
        EXPECT_EQ(reg.readString("ServerName"), "praxisserver/3050");
        EXPECT_EQ(reg.readString("DBFile"), "/daten/zelkova.cdb");
        EXPECT_TRUE(reg.unreadableLines().isEmpty());
        EXPECT_EQ(contentOf(secondName), QByteArray(kBefore));
        EXPECT_EQ(copiesLeft(), QStringList());
        reg.writeString("DBFile", "/daten/neu.cdb");
    }
    Registry::setConfigFolder(first.path());
    Registry reg;
    ASSERT_TRUE(reg.openKeyReadOnly(kKey));
    EXPECT_EQ(reg.readString("DBFile"), "/daten/neu.cdb");
    EXPECT_EQ(reg.readString("ServerName"), "praxisserver/3050");
    EXPECT_EQ(contentOf(firstName), QByteArray(kBefore).replace("zelkova.cdb", "neu.cdb"));
    EXPECT_EQ(copiesLeft(), QStringList());
}

// Killed at any moment of its write through one name (while it keeps the file as it stood, while it
// writes the new content, or between), a writer never leaves the file torn for the other name.
TEST_P(RegistrySharedFileTest, AWriterKilledAtRandomMomentsIsNeverReadTornThroughTheOtherName) {
    std::mt19937 random(4711);
    for (int round = 0; round < 12; ++round) {
        const QString firstFolder = first.path();
        const pid_t pid = forkChild([firstFolder] {
            Registry::setConfigFolder(firstFolder);
            Registry child;
            child.openKey(kKey, false);
            for (int n = 1;; ++n) // each value's bytes all equal its length, so a torn value shows
                child.writeBinary("blob", QByteArray(n % 4000 + 1, char(n % 4000 + 1)));
        });
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 20000));
        ::kill(pid, SIGKILL);
        waitChild(pid);

        Registry::setConfigFolder(second.path());
        Registry reg;
        ASSERT_TRUE(reg.openKeyReadOnly(kKey)) << "round " << round;
        ASSERT_EQ(reg.readString("DBFile"), "/daten/zelkova.cdb") << "round " << round;
        ASSERT_TRUE(reg.unreadableLines().isEmpty()) << "round " << round;
        if (reg.valueExists("blob")) {
            const QByteArray blob = reg.readBinary("blob");
            ASSERT_FALSE(blob.isEmpty());
            ASSERT_EQ(blob, QByteArray(blob.size(), char(blob.size()))) << "round " << round;
        }
        ASSERT_EQ(contentOf(firstName), contentOf(secondName));
    }
}

INSTANTIATE_TEST_SUITE_P(Links, RegistrySharedFileTest,
                         ::testing::Values(SharedBy::HardLinks, SharedBy::SymbolicLinks,
                                           SharedBy::SymbolicLinksToHardLinks),
                         [](const auto& kind) {
                             switch (kind.param) {
                             case SharedBy::HardLinks:
                                 return "HardLinks";
                             case SharedBy::SymbolicLinks:
                                 return "SymbolicLinks";
                             case SharedBy::SymbolicLinksToHardLinks:
                                 return "SymbolicLinksToHardLinks";
                             }
                             return "";
                         });


// A settings file shared by two logins under two names in two folders of a practice share: the file and
// the folders may be written by both. What one login places beside the file or on it must never make the
// other's reads copy, remove or tear anything.
struct SharedBetweenLogins {
    QTemporaryDir reachable{reachableTemplate()};
    QString firstFolder;
    QString secondFolder;
    QString firstName;
    QString secondName;
    static constexpr const char* kBefore =
        "[SOFTWARE\\Orvelle\\ExtDB]\r\n\"ServerName\"=\"praxisserver/3050\"\r\n"
        "\"DBFile\"=\"/daten/zelkova.cdb\"\r\n";

    void make() {
        ASSERT_TRUE(reachable.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(reachable.path()).constData(), 0755), 0);
        firstFolder = reachable.path() + QStringLiteral("/erster");
        secondFolder = reachable.path() + QStringLiteral("/zweiter");
        for (const QString& folder : {firstFolder, secondFolder}) {
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        }
        const QString name = Registry::rootFileName(RegRoot::LocalMachine);
        firstName = firstFolder + QLatin1Char('/') + name;
        secondName = secondFolder + QLatin1Char('/') + name;
        QFile f(firstName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kBefore);
        f.close();
        ASSERT_EQ(::chmod(QFile::encodeName(firstName).constData(), 0666), 0);
        ASSERT_EQ(::link(QFile::encodeName(firstName).constData(), QFile::encodeName(secondName).constData()),
                  0);
    }
};

// Runs body as the other login of the practice; its failures fail the test.
template <class Body> void asOtherLogin(Body&& body) {
    const pid_t pid = forkChild([&] {
        if (!becomeUnprivileged())
            ::_exit(4);
        // Failures of the test so far came along with the fork: only the body's own count.
        const auto parts = [] {
            return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        };
        const int before = parts();
        body();
        ::_exit(parts() > before ? 1 : 0);
    });
    const int status = waitChild(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

// The other login names a file of this login (one it cannot read) in an attribute of the shared settings
// file: reading the settings neither copies that file into them nor removes it.
TEST_F(RegistryProcessTest, AnAttributeAnotherLoginSetOnTheSettingsFileIsNeitherCopiedNorRemoved) {
    SharedBetweenLogins shared;
    ASSERT_NO_FATAL_FAILURE(shared.make());
    const QString secret = folder.path() + QStringLiteral("/geheim.txt");
    {
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("nur fuer diesen Login\n");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    const QString file = shared.firstName;
    asOtherLogin([&] {
        const QByteArray target = QFile::encodeName(secret);
        ASSERT_EQ(::setxattr(QFile::encodeName(file).constData(), "user.orvelle.before-write",
                             target.constData(), size_t(target.size()), 0),
                  0)
            << std::strerror(errno);
    });

    for (const QString& configFolder : {shared.secondFolder, shared.firstFolder}) {
        Registry::setConfigFolder(configFolder);
        Registry reg;
        EXPECT_TRUE(reg.openKeyReadOnly(kKey));
        EXPECT_EQ(reg.readString("ServerName"), "praxisserver/3050");
    }
    Registry::setConfigFolder(folder.path());
    EXPECT_EQ(registryProcessFileContent(file), QByteArray(SharedBetweenLogins::kBefore));
    EXPECT_EQ(registryProcessFileContent(secret), QByteArray("nur fuer diesen Login\n"));
}

// The other login plants names the store might keep its copy before a write under: a folder or a link
// beside the file, a file of its own under the name the file's identity gives in /var/tmp. Writes go on
// (nothing refused for as long as the plant stays), a write cut short through one name is put back whole
// through the other, and nothing planted is followed, filled or removed.
TEST_F(RegistryProcessTest, NamesAnotherLoginPlantedNeitherStopWritesNorLetAWriteCutShortBeReadTorn) {
    enum class Plant { FolderBeside, LinkBeside, FileInVarTmp };
    struct Case {
        const char* what;
        Plant plant;
    };
    const Case cases[] = {
        {"a folder under the copy's name beside the file", Plant::FolderBeside},
        {"a link to another file under the copy's name beside the file", Plant::LinkBeside},
        {"a file of the other login under the file's identity in /var/tmp", Plant::FileInVarTmp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SharedBetweenLogins shared;
        ASSERT_NO_FATAL_FAILURE(shared.make());
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(shared.firstName).constData(), &st), 0);
        const QString beside = shared.firstName + QStringLiteral(".before-write");
        const QString varTmp =
            QStringLiteral("/var/tmp/orvelle-before-write-%1-%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
        const QString victim = shared.reachable.path() + QStringLiteral("/opfer.txt");
        {
            QFile f(victim);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("fremd\n");
        }
        ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0666), 0);
        asOtherLogin([&] {
            switch (c.plant) {
            case Plant::FolderBeside:
                ASSERT_TRUE(QDir().mkdir(beside));
                break;
            case Plant::LinkBeside:
                ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(beside).constData()),
                          0)
                    << std::strerror(errno);
                break;
            case Plant::FileInVarTmp: {
                QFile f(varTmp);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("gepflanzt\n");
                break;
            }
            }
        });
        const auto removePlant = [&] {
            if (c.plant == Plant::FolderBeside)
                QDir().rmdir(beside);
            else
                QFile::remove(c.plant == Plant::LinkBeside ? beside : varTmp);
        };

        try {
        // A writer through the first name, killed halfway through a new ServerName.
        const QString firstFolder = shared.firstFolder;
        const pid_t pid = forkChild([firstFolder] {
            Registry::setConfigFolder(firstFolder);
            Registry::setWriteInterruptHookForTesting([] { ::raise(SIGKILL); });
            Registry child;
            child.openKey(kKey, false);
            child.writeString("ServerName", QString(10000, 'n'));
        });
        const int status = waitChild(pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the write was refused";

        Registry::setConfigFolder(shared.secondFolder);
        {
            Registry reg;
            EXPECT_TRUE(reg.openKey(kKey, false));
            EXPECT_EQ(reg.readString("ServerName"), "praxisserver/3050");
            EXPECT_TRUE(reg.unreadableLines().isEmpty());
            EXPECT_EQ(registryProcessFileContent(shared.secondName), QByteArray(SharedBetweenLogins::kBefore));
            reg.writeString("DBFile", "/daten/neu.cdb");
            EXPECT_FALSE(Registry::isKeptInMemory(RegRoot::LocalMachine)) << "the write was refused";
        }
        Registry::setConfigFolder(shared.firstFolder);
        {
            Registry reg;
            EXPECT_TRUE(reg.openKeyReadOnly(kKey));
            EXPECT_EQ(reg.readString("DBFile"), "/daten/neu.cdb");
            EXPECT_EQ(reg.readString("ServerName"), "praxisserver/3050");
        }
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        Registry::setConfigFolder(folder.path());
        EXPECT_EQ(registryProcessFileContent(shared.firstName),
                  QByteArray(SharedBetweenLogins::kBefore).replace("zelkova.cdb", "neu.cdb"));
        EXPECT_EQ(registryProcessFileContent(victim), QByteArray("fremd\n"));
        if (c.plant == Plant::FileInVarTmp) {
            EXPECT_EQ(registryProcessFileContent(varTmp), QByteArray("gepflanzt\n"));
        } else {
            EXPECT_TRUE(QFileInfo(beside).isSymLink() || QFileInfo(beside).isDir()) << "the plant stays";
        }
        removePlant();
    }
}

} // namespace
