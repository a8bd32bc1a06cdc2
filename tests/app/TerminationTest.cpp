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

// How long the program may take to end after the request. An uninterrupted first start takes about a
// minute on a loaded machine; the program stops at its next safe point, a few seconds at most.
constexpr int kEndBoundMs = 30000;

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
    void startAndEnd(const Installation& inst, int afterMs, const std::function<bool()>& reached = {}) {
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
        if (reached) {
            QElapsedTimer waited;
            waited.start();
            while (!reached() && waited.elapsed() < 60000 && p.state() == QProcess::Running) {
                p.waitForFinished(50);
            }
        }
        EXPECT_FALSE(p.waitForFinished(afterMs))
            << "the program ended on its own: " << p.readAll().toStdString();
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
            << p.readAll().toStdString();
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
    startAndEnd(inst, 1500, [&] { return !setAsideFiles().isEmpty(); });
    const QStringList setAside = setAsideFiles();
    EXPECT_EQ(setAside.size(), 1) << "the box is about the set-aside file";
    expectNextStartCompletes(inst);
}

} // namespace
} // namespace orv::test
