/*
 * Checks a mutex that is found by its name, from several handles, threads and processes. Most
 * tests share a fixture that points the lock folder at a temporary directory, so they don't meet
 * locks of other programs. For a second process, startChild runs this same executable with its
 * orders in environment variables, and childSays picks the answers out of its output. Ownership
 * belongs to a thread and not to a handle, which is why many checks start a short-lived thread.
 * The last test leaves the folder to NamedMutex and looks at the choice it makes.
 */
#include "platform/NamedMutex.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using orv::NamedMutex;

namespace {

// The second process of the cross-process tests is this test program again, running only
// NamedMutexChild.DISABLED_Process with its orders in the environment.
std::unique_ptr<QProcess> startChild(const QString& lockFolder, const QString& action, const QString& name) {
    auto child = std::make_unique<QProcess>();
    // Starts from this process's own environment, so variables changed with qputenv reach the
    // child as well.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORV_TEST_LOCK_FOLDER", lockFolder);
    env.insert("ORV_TEST_MUTEX_ACTION", action);
    env.insert("ORV_TEST_MUTEX_NAME", name);
    child->setProcessEnvironment(env);
    // The framework skips DISABLED_ tests unless the first option is given, and the filter keeps
    // the child from running the whole suite and starting children of its own.
    child->start(QCoreApplication::applicationFilePath(),
                 {"--gtest_also_run_disabled_tests", "--gtest_filter=NamedMutexChild.DISABLED_Process"});
    child->waitForStarted();
    return child;
}

// Reads the child's next report line (the test framework's own output is skipped).
QString childSays(QProcess* child) {
    for (;;) {
        // Waits up to ten seconds for each new piece of output. If the child stays silent or has
        // ended, the null string makes the caller's comparison fail instead of hanging the test.
        while (!child->canReadLine())
            if (!child->waitForReadyRead(10000))
                return QString();
        const QString line = QString::fromUtf8(child->readLine()).trimmed();
        if (line.startsWith("child:"))
            return line.mid(6);
    }
}

// The DISABLED_ prefix keeps this out of normal runs, where the orders in the environment would be
// missing.
TEST(NamedMutexChild, DISABLED_Process) {
    // The folder must be set before the mutex is made, or the child would look for the name in a
    // different place from its parent.
    NamedMutex::setLockFolder(qEnvironmentVariable("ORV_TEST_LOCK_FOLDER"));
    const QString action = qEnvironmentVariable("ORV_TEST_MUTEX_ACTION");
    NamedMutex mutex(qEnvironmentVariable("ORV_TEST_MUTEX_NAME"));
    auto say = [](const QString& text) {
        const QByteArray line = ("child:" + text + "\n").toUtf8();
        fwrite(line.constData(), 1, size_t(line.size()), stdout);
        // Output to a pipe is buffered, and a holding child is killed before it could flush at
        // exit, so the parent would wait in vain for this line.
        fflush(stdout);
    };
    if (action == "hold") {
        say(mutex.wait(5000) ? "owned" : "refused");
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1)); // until killed
    }
    // "probe": does the mutex exist, can it be had within 100 ms
    say(QString("existed=%1 got=%2").arg(mutex.alreadyExisted()).arg(mutex.wait(100)));
}

class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        NamedMutex::setLockFolder(folder.path());
    }
    // The folder is a setting of the whole class and would otherwise still name the deleted
    // directory in later tests.
    void TearDown() override { NamedMutex::setLockFolder(QString()); }

    QTemporaryDir folder;
};

TEST_F(NamedMutexTest, SecondHandleSeesThatTheMutexExistedUntilAllHandlesAreClosed) {
    {
        NamedMutex first("HESMUTEX");
        EXPECT_FALSE(first.alreadyExisted());
        NamedMutex second("HESMUTEX");
        EXPECT_TRUE(second.alreadyExisted());
        NamedMutex other("hesmutex"); // names are case-sensitive, as Windows object names are
        EXPECT_FALSE(other.alreadyExisted());
    }
    // The handles above were closed at the end of their block, so the name is new again.
    NamedMutex again("HESMUTEX");
    EXPECT_FALSE(again.alreadyExisted());
}

TEST_F(NamedMutexTest, InitialOwnershipOnlyForTheHandleThatCreatedIt) {
    NamedMutex first("zelkova", true);
    EXPECT_TRUE(first.isOwnedByCurrentThread());
    // Made on another thread because this one already owns the mutex. Asking for initial ownership
    // is no error when the mutex exists; the request simply has no effect.
    std::thread([] {
        NamedMutex second("zelkova", true);
        EXPECT_TRUE(second.alreadyExisted());
        EXPECT_FALSE(second.isOwnedByCurrentThread());
    }).join();
    EXPECT_TRUE(first.release());
}

TEST_F(NamedMutexTest, OwnerWaitsRecursivelyAndMustReleaseAsOften) {
    NamedMutex mutex("RFIDTerminal");
    ASSERT_TRUE(mutex.wait(0));
    ASSERT_TRUE(mutex.wait(0));
    // Tries the mutex from a fresh thread with its own handle, without waiting, and gives it back
    // at once so that the check doesn't change what it measures.
    auto otherThreadGets = [] {
        bool got = false;
        std::thread([&] {
            NamedMutex handle("RFIDTerminal");
            got = handle.wait(0);
            if (got)
                handle.release();
        }).join();
        return got;
    };
    // Two waits need two releases: the first leaves a count of one and the mutex still owned, the
    // second frees it, and a third has nothing left to release.
    EXPECT_TRUE(mutex.release());
    EXPECT_FALSE(otherThreadGets()) << "still owned once";
    EXPECT_TRUE(mutex.release());
    EXPECT_FALSE(mutex.release()) << "not owned any more";
    EXPECT_TRUE(otherThreadGets());
}

TEST_F(NamedMutexTest, OnlyTheOwningThreadCanRelease) {
    NamedMutex mutex("RFIDTerminal");
    ASSERT_TRUE(mutex.wait());
    // Starts as true so that the false below can only come from the refused release.
    bool released = true;
    std::thread([&] { released = mutex.release(); }).join();
    EXPECT_FALSE(released);
    EXPECT_TRUE(mutex.isOwnedByCurrentThread());
    EXPECT_TRUE(mutex.release());
}

TEST_F(NamedMutexTest, TimedWaitGivesUpWhileAnotherThreadOwnsAndSucceedsOnceReleased) {
    NamedMutex mutex("RFIDTerminal");
    ASSERT_TRUE(mutex.wait());
    // Makes the order certain: this thread keeps the mutex until the first wait has timed out, and
    // only then lets the second wait succeed. The two plain bools are read after join(), so they
    // need no lock.
    std::atomic<int> phase{0};
    bool timedOut = false, gotLater = false;
    std::thread other([&] {
        NamedMutex handle("RFIDTerminal");
        timedOut = !handle.wait(30);
        phase = 1;
        gotLater = handle.wait(10000);
        if (gotLater)
            handle.release();
    });
    while (phase == 0)
        std::this_thread::yield();
    mutex.release();
    other.join();
    EXPECT_TRUE(timedOut);
    EXPECT_TRUE(gotLater);
}

TEST_F(NamedMutexTest, MutexOfAThreadThatEndedWhileOwningItPassesToTheNextWaiter) {
    NamedMutex mutex("RFIDTerminal");
    // The same handle is used on both threads, so the ended thread must be recognised as the owner
    // even though the handle lives on.
    std::thread([&] { ASSERT_TRUE(mutex.wait(0)); }).join(); // ends without release
    EXPECT_TRUE(mutex.wait(5000));
    EXPECT_TRUE(mutex.release());
    // One release was enough, so the new owner started with a count of its own and didn't inherit
    // the dead thread's.
    EXPECT_FALSE(mutex.release());
}

TEST_F(NamedMutexTest, ThreadsWithTheirOwnHandlesNeverOverlap) {
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    // A plain long on purpose: the mutex alone protects it, so overlapping threads could lose
    // increments and miss 4 x 200 = 800.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            NamedMutex handle("HESMUTEX");
            for (int i = 0; i < 200; ++i) {
                ASSERT_TRUE(handle.wait(-1));
                // fetch_add returns the value before adding, so anything but 0 means another
                // thread is inside.
                if (inside.fetch_add(1) != 0)
                    overlap = true;
                ++counter;
                inside.fetch_sub(1);
                handle.release();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(overlap);
    EXPECT_EQ(counter, 800);
}

TEST_F(NamedMutexTest, ThreadsSharingOneHandleNeverOverlap) {
    // With one handle for all threads, a wait by a second thread must block and not pass as a
    // repeated wait by the owner.
    NamedMutex shared("RFIDTerminal");
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                ASSERT_TRUE(shared.wait(10000));
                if (inside.fetch_add(1) != 0)
                    overlap = true;
                inside.fetch_sub(1);
                ASSERT_TRUE(shared.release());
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(overlap);
}

TEST_F(NamedMutexTest, AnotherProcessSeesItExistedAndCannotTakeItWhileOwned) {
    NamedMutex mutex("zelkova");
    ASSERT_TRUE(mutex.wait(0));
    auto child = startChild(folder.path(), "probe", "zelkova");
    EXPECT_EQ(childSays(child.get()), "existed=1 got=0");
    child->waitForFinished();
    // Released but still open here, so the next child finds that the mutex exists and can also
    // take it.
    mutex.release();
    child = startChild(folder.path(), "probe", "zelkova");
    EXPECT_EQ(childSays(child.get()), "existed=1 got=1");
    child->waitForFinished();
}

TEST_F(NamedMutexTest, MutexOfAKilledOwnerProcessBecomesFree) {
    auto child = startChild(folder.path(), "hold", "HESMUTEX");
    // Waits for the report, so the child surely owns the mutex before the checks below.
    ASSERT_EQ(childSays(child.get()), "owned");
    NamedMutex mutex("HESMUTEX");
    EXPECT_TRUE(mutex.alreadyExisted());
    EXPECT_FALSE(mutex.wait(50));
    child->kill(); // SIGKILL: no chance to release
    child->waitForFinished();
    EXPECT_TRUE(mutex.wait(5000));
    EXPECT_TRUE(mutex.release());
}

TEST_F(NamedMutexTest, NamesWithSlashesAndOddCharactersAreUsable) {
    // None of the three would do unchanged as a file name: one has slashes, one means the parent
    // folder, and one is longer than the usual 255 bytes. All are held at the same time, so they
    // must not collide either.
    NamedMutex a("C:/Programme/Orvelle/zelkova.exe");
    NamedMutex b("..");
    NamedMutex c(QString(300, 'x'));
    EXPECT_TRUE(a.wait(0));
    EXPECT_TRUE(b.wait(0));
    EXPECT_TRUE(c.wait(0));
    a.release();
    b.release();
    c.release();
}

} // namespace

namespace {

// Another local user who makes the lock folder's name first must not get to see or hold this user's locks,
// nor let a second instance start beside the first: every process of this user goes to one fixed folder
// of its own instead, and the mutex still tells the second process that the first holds it.
TEST(NamedMutexLockFolder, APlantedFolderIsAvoidedAndEveryProcessFindsTheSameOne) {
    QTemporaryDir runtime;
    QTemporaryDir state;
    ASSERT_TRUE(runtime.isValid() && state.isValid());
    const QString planted = runtime.path() + QStringLiteral("/orvelle-locks");
    ASSERT_TRUE(QDir().mkdir(planted));
    // Giving a folder to another user id takes root rights, so an ordinary run ends here as
    // skipped, before the environment is touched.
    if (::chown(QFile::encodeName(planted).constData(), 12345, 12345) != 0 ||
        ::chmod(QFile::encodeName(planted).constData(), 0777) != 0)
        GTEST_SKIP() << "planting a folder of another user needs root";
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    // An empty folder hands the choice back to NamedMutex, which now sees the two directories set
    // above.
    NamedMutex::setLockFolder(QString());
    {
        // The block closes the handle before the old environment is restored.
        std::unique_ptr<NamedMutex> first;
        ASSERT_NO_THROW(first = std::make_unique<NamedMutex>(QStringLiteral("zelkova"), true));
        EXPECT_FALSE(first->alreadyExisted());
        const QString folder = NamedMutex::lockFolder();
        EXPECT_TRUE(folder.startsWith(state.path() + QLatin1Char('/'))) << folder.toStdString();
        struct stat st {};
        // lstat doesn't follow a symbolic link, so owner and mode are those of the entry itself.
        // Mode 0700 shuts out everyone but the owner.
        ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(QDir(planted).isEmpty());

        // The child is given no folder and has to choose one itself. "existed=1" shows that it
        // came to the same place as this process.
        auto child = startChild(QString(), QStringLiteral("probe"), QStringLiteral("zelkova"));
        EXPECT_EQ(childSays(child.get()), QStringLiteral("existed=1 got=0"));
        child->waitForFinished();
    }
    NamedMutex::setLockFolder(QString());
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    qputenv("XDG_STATE_HOME", savedState);
}

} // namespace
