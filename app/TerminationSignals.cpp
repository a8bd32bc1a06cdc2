#include "app/TerminationSignals.h"

#include <QMetaObject>

#include <ibase.h>

#include <csignal>
#include <pthread.h>

namespace orv {

namespace {

sigset_t terminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

// Should one of the signals still reach the client library's handler (a thread that does not block it),
// the library must not shut the engine down on its own; the program ends itself.
int vetoSignalShutdown(const int reason, const int, void*) {
    return reason == fb_shutrsn_signal ? 1 : 0;
}

} // namespace

void TerminationSignals::blockInThisThread() {
    const sigset_t set = terminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    const sigset_t set = terminationSet();
    pthread_sigmask(SIG_BLOCK, &set, &previousMask_);
    static const bool vetoRegistered = [] {
        ISC_STATUS_ARRAY status{};
        return fb_shutdown_callback(status, vetoSignalShutdown, fb_shut_confirmation, nullptr) == 0;
    }();
    Q_UNUSED(vetoRegistered);
    watcher_ = std::thread([this] { waitForSignals(); });
}

TerminationSignals::~TerminationSignals() {
    stopping_ = true;
    pthread_kill(watcher_.native_handle(), SIGHUP);
    watcher_.join();
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void TerminationSignals::deliverForTesting(int signalNumber) {
    pthread_kill(watcher_.native_handle(), signalNumber);
}

void TerminationSignals::waitForSignals() {
    const sigset_t set = terminationSet();
    for (;;) {
        int signalNumber = 0;
        if (sigwait(&set, &signalNumber) != 0)
            continue;
        if (stopping_)
            return;
        QMetaObject::invokeMethod(
            this, [this, signalNumber] { emit terminationRequested(signalNumber); }, Qt::QueuedConnection);
    }
}

} // namespace orv
