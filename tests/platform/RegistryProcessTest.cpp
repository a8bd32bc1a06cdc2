#include "platform/Registry.h"

#include "tests/support/ScopedConfigFolder.h"

#include <QDir>

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

using orv::Registry;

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
    const QStringList leftovers = QDir(folder.path()).entryList({"*.tmp"}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(", ").toStdString();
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

} // namespace
