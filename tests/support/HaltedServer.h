#pragma once

#include <QFile>
#include <QString>
#include <QThread>

#include <atomic>
#include <thread>

#include <signal.h>
#include <sys/types.h>

namespace orv::test {

// The isolated server's process, halted (as a cut network or a hung server computer looks to a
// workstation: connections are taken by the system, nothing is answered) until continued. It is continued
// at the latest when the object goes or after `safetySeconds`, whatever the test does meanwhile, so that
// a test that fails while it is halted leaves a running server behind.
class HaltedServer {
public:
    explicit HaltedServer(int safetySeconds = 40) : safetySeconds_(safetySeconds) {
        QFile f(qEnvironmentVariable("ORV_FB_ROOT", QStringLiteral("/tmp/orv-fbserver")) +
                QStringLiteral("/server.pid"));
        if (f.open(QIODevice::ReadOnly))
            pid_ = f.readAll().trimmed().toInt();
    }
    ~HaltedServer() {
        resume();
        if (safety_.joinable())
            safety_.join();
    }
    HaltedServer(const HaltedServer&) = delete;
    HaltedServer& operator=(const HaltedServer&) = delete;

    bool known() const { return pid_ > 0; }
    void halt() {
        resume();
        if (safety_.joinable())
            safety_.join();
        continued_ = false;
        ::kill(pid_, SIGSTOP);
        safety_ = std::thread([this] {
            for (int i = 0; i < safetySeconds_ * 10 && !continued_; ++i)
                QThread::msleep(100);
            resume();
        });
    }
    void resume() {
        if (pid_ > 0 && !continued_.exchange(true))
            ::kill(pid_, SIGCONT);
    }

private:
    pid_t pid_ = 0;
    int safetySeconds_;
    std::atomic<bool> continued_ = true;
    std::thread safety_;
};

} // namespace orv::test
