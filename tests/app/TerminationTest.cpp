// The program asked to end (SIGTERM) at moments of its first start and while a box is open: it ends
// within a bound with exit code 0, and the next start completes the database to what an uninterrupted
// start leaves.
//
// The program runs as itself: a copy of it in a fresh folder, which is then its writable program folder
// and holds its default database.
#include "app/fsmain.h"
#include "db/extdb.h"
#include "db/SchemaScripts.h"
#include "platform/MessageService.h"
#include "platform/NamedMutex.h"
#include "platform/Registry.h"
#include "tests/support/DatabaseListing.h"
#include "tests/support/FbTestDatabase.h"
#include "training/edcLastprofil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>
#include <sys/stat.h>

// The leak suppressions every test program carries (tests/support).
extern "C" const char* __lsan_default_suppressions();

namespace orv::test {
namespace {

// How long the program may take to end after the request, at any moment of its work. An uninterrupted
// first start takes about a minute on a loaded machine.
constexpr int kEndBoundMs = 2000;

// One installation of the program: the program file, its settings and runtime folders.
class Installation {
public:
    Installation() : dir_(testDatabaseRoot() + QStringLiteral("/term-XXXXXX")) {
        QDir(dir_.path()).mkpath(QStringLiteral("config"));
        QDir(dir_.path()).mkpath(QStringLiteral("run"));
        ::chmod(QFile::encodeName(dir_.path() + QStringLiteral("/run")).constData(), 0700);
    }
    QString path() const { return dir_.path(); }
    QString config() const { return dir_.path() + QStringLiteral("/config"); }
    QString defaultFile() const { return dir_.path() + QStringLiteral("/DB/zelkova.cdb"); }
    // The settings file the store reads (made damaged by the box test).
    QString settingsFile() const { return config() + QStringLiteral("/HKEY_LOCAL_MACHINE.ini"); }

private:
    QTemporaryDir dir_;
};

// The start as the program makes it, in this process: the main window on the installation's folder and
// settings, the database opened, every box recorded.
QStringList startInProcess(const Installation& inst) {
    const QString previousConfig = Registry::setConfigFolder(inst.config());
    const QString previousData = TExtDB::setDefaultDataFolderForTesting(inst.path());
    // The installation's own lock folder, as its child starts have: the single-instance mutex of a
    // program test running beside this one must not count as another instance here, nor this one there.
    NamedMutex::setLockFolder(inst.path() + QStringLiteral("/locks"));
    RegisterLastProfilForUpdate();
    RegisterLastProfileSet();
    QStringList boxes;
    {
        RecordingMessageService recorder;
        {
            TfmMain fmMain({QStringLiteral("zelkova")}, inst.path() + QStringLiteral("/zelkova"));
            fmMain.OpenDatabase();
            EXPECT_TRUE(fmMain.ExtDB()->bAktiv);
        }
        for (const auto& box : recorder.boxes()) {
            boxes << box.text;
        }
    }
    NamedMutex::setLockFolder(QString());
    TExtDB::setDefaultDataFolderForTesting(previousData);
    Registry::setConfigFolder(previousConfig);
    return boxes;
}

class ProgramEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Installation inst;
        const QStringList boxes = startInProcess(inst);
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
        reference_ = new QStringList(databaseListing(inst.defaultFile()));
    }
    static void TearDownTestSuite() {
        delete reference_;
        reference_ = nullptr;
    }

    // Starts the program on the installation, asks it to end after `afterMs`, and expects it to end
    // within the bound with exit code 0. With `reached`, the `afterMs` count from the moment it holds
    // (waited for up to a minute), so a slow machine still ends the program at that moment of its work.
    void startAndEnd(const Installation& inst, int afterMs,
                     const std::function<bool(const QByteArray& output)>& reached = {}) {
        const QString program = inst.path() + QStringLiteral("/zelkova");
        QFile::remove(program);
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORV_PROGRAM_FILE), program));
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), inst.path());
        env.insert(QStringLiteral("ORV_CONFIG_DIR"), inst.config());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), inst.path() + QStringLiteral("/run"));
        env.insert(QStringLiteral("ORV_DEBUG_OUTPUT"), QStringLiteral("1"));
        // In the sanitizer build the program gets the sanitizer's settings of this run and the leak
        // suppressions of the test programs: the embedded engine keeps its process-wide allocations
        // until exit, which is no leak of ours; leaks of our own code still fail the run.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (qEnvironmentVariableIsSet(name)) {
                env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
            }
        }
        const QString suppressions = inst.path() + QStringLiteral("/lsan.supp");
        QFile supp(suppressions);
        ASSERT_TRUE(supp.open(QIODevice::WriteOnly | QIODevice::Truncate));
        supp.write(__lsan_default_suppressions());
        supp.close();
        env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + suppressions);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, {});
        ASSERT_TRUE(p.waitForStarted(30000));
        QByteArray output;
        if (reached) {
            QElapsedTimer waited;
            waited.start();
            while (!reached(output += p.readAll()) && waited.elapsed() < 60000 &&
                   p.state() == QProcess::Running) {
                p.waitForFinished(50);
            }
            EXPECT_TRUE(reached(output)) << output.toStdString();
        }
        EXPECT_FALSE(p.waitForFinished(afterMs))
            << "the program ended on its own: " << (output + p.readAll()).toStdString();
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        QElapsedTimer ended;
        ended.start();
        const bool finished = p.waitForFinished(kEndBoundMs);
        if (!finished) {
            p.kill();
            p.waitForFinished(30000);
        }
        EXPECT_TRUE(finished) << "still running " << kEndBoundMs << " ms after the request";
        // The program takes the request from its first statement on; one that comes while the process
        // is still being loaded ends it the system's way, before any work began.
        const bool handled = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        const bool beforeMain = p.exitStatus() == QProcess::CrashExit && p.exitCode() == SIGTERM &&
                                !QFileInfo::exists(inst.defaultFile());
        EXPECT_TRUE(handled || beforeMain)
            << "exit status " << p.exitStatus() << ", code " << p.exitCode() << "\n"
            << (output + p.readAll()).toStdString();
        std::printf("asked to end after %d ms: ended %lld ms later\n", afterMs,
                    static_cast<long long>(ended.elapsed()));
    }

    // The next start completes the database: no box, the listing of an uninterrupted start.
    void expectNextStartCompletes(const Installation& inst) {
        ASSERT_NE(reference_, nullptr);
        const QStringList boxes = startInProcess(inst);
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
        const QStringList got = databaseListing(inst.defaultFile());
        EXPECT_EQ(got, *reference_) << listingDifference(got, *reference_);
        EXPECT_FALSE(QFileInfo::exists(schema::unfinishedMarkPath(inst.defaultFile())));
    }

    static QStringList* reference_;
};

QStringList* ProgramEnd::reference_ = nullptr;

// One test, so the uninterrupted reference start is made once.
TEST_F(ProgramEnd, AtMomentsOfTheFirstStartAndWhileABoxIsOpenTheProgramEndsAndTheNextStartCompletes) {
    // While the database is made; while its containers are added or the update runs.
    for (int afterMs : {1500, 6000}) {
        SCOPED_TRACE(afterMs);
        Installation inst;
        startAndEnd(inst, afterMs);
        expectNextStartCompletes(inst);
    }
    // A damaged settings file is set aside at start and the user is told in a box, which nobody answers
    // here; the first start goes on under it.
    SCOPED_TRACE("box open");
    Installation inst;
    {
        QFile settings(inst.settingsFile());
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QByteArray("[x]\0\0\0", 6));
    }
    const auto setAsideFiles = [&inst] {
        return QDir(inst.config())
            .entryList({QStringLiteral("HKEY_LOCAL_MACHINE.ini.damaged-*")}, QDir::Files);
    };
    startAndEnd(inst, 1500, [&](const QByteArray&) { return !setAsideFiles().isEmpty(); });
    const QStringList setAside = setAsideFiles();
    EXPECT_EQ(setAside.size(), 1) << "the box is about the set-aside file";
    expectNextStartCompletes(inst);
}

// What stands in place of the settings is no settings file: the start tells the user in its box (naming
// the path), runs on the defaults, ends within the bound when asked, and leaves what stood there as it
// was, or set aside unchanged as a damaged file is.
TEST_F(ProgramEnd, SettingsThatAreNoSettingsFileAreToldAndLeftAsTheyWere) {
    // Twenty keys 8,000 levels deep: a file built to exhaust the store.
    QByteArray deep;
    for (int i = 0; i < 20; ++i) {
        const QByteArray segment = QByteArray(1, char('a' + i % 26)) + QByteArray::number(i);
        deep += "[" + (segment + "\\").repeated(7999) + segment + "]\n";
    }
    struct Case {
        const char* what;
        std::function<void(const Installation&)> make;
        bool folder; // the settings folder itself is what is in the way
    };
    const Case cases[] = {
        {"a FIFO",
         [](const Installation& inst) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(inst.settingsFile()).constData(), 0600), 0);
         },
         false},
        {"a folder", [](const Installation& inst) { ASSERT_TRUE(QDir().mkpath(inst.settingsFile())); },
         false},
        {"a file in place of the settings folder",
         [](const Installation& inst) {
             ASSERT_TRUE(QDir(inst.config()).removeRecursively());
             QFile f(inst.config());
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("keine Einstellungen\n");
         },
         true},
        {"keys 8000 levels deep",
         [&deep](const Installation& inst) {
             QFile f(inst.settingsFile());
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(deep);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installation inst;
        c.make(inst);
        const QString inTheWay = c.folder ? inst.config() : inst.settingsFile();
        struct stat before {};
        ASSERT_EQ(::lstat(QFile::encodeName(inTheWay).constData(), &before), 0);
        const auto told = [&](const QByteArray& output) {
            return output.contains(QFile::encodeName(inTheWay)) && output.contains("Standardeinstellungen");
        };
        startAndEnd(inst, 300, told);
        struct stat after {};
        if (QByteArray(c.what).contains("deep")) {
            // Set aside as a damaged file is, never changed.
            const QStringList aside =
                QDir(inst.config())
                    .entryList({QStringLiteral("HKEY_LOCAL_MACHINE.ini.damaged-*")}, QDir::Files);
            ASSERT_EQ(aside.size(), 1);
            QFile f(inst.config() + QLatin1Char('/') + aside[0]);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.readAll() == deep);
            continue;
        }
        ASSERT_EQ(::lstat(QFile::encodeName(inTheWay).constData(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
}

} // namespace
} // namespace orv::test
