#include "app/TerminationSignals.h"

#include "platform/MessageService.h"
#include "platform/WriteInProgress.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <ibase.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <pthread.h>
#include <unistd.h>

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

// A modal window asked to go: a dialog is rejected (its caller takes the cancel path), any other closed.
void dismiss(QWidget* window) {
    if (auto* dialog = qobject_cast<QDialog*>(window)) {
        dialog->reject();
    } else {
        window->close();
    }
}

// Once the program is ending, a modal window that shows is dismissed from the event loop it runs.
class ModalWindowDismisser : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow() && widget->isModal()) {
                QPointer<QWidget> window(widget);
                QMetaObject::invokeMethod(
                    qApp,
                    [window] {
                        if (window && window->isVisible()) {
                            dismiss(window);
                        }
                    },
                    Qt::QueuedConnection);
            }
        }
        return false;
    }
};

// The end the bound forces: no flushing, as a stream the main thread holds locked would keep the process
// alive; only a line on stderr, written without any lock, says why the process is gone.
[[noreturn]] void forcedEnd() {
    static const char line[] = "Forced end: the program did not end within its bound\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line, sizeof line - 1);
    std::_Exit(TerminationSignals::kForcedEndExitStatus);
}

} // namespace

void endProgram(QWidget* mainWindow) {
    requestProgramEnd();
    static ModalWindowDismisser* dismisser = nullptr;
    if (dismisser == nullptr) {
        dismisser = new ModalWindowDismisser(qApp);
        qApp->installEventFilter(dismisser);
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->isModal()) {
            dismiss(window);
        }
    }
    if (mainWindow) {
        mainWindow->close();
    }
    QCoreApplication::quit();
}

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
    using Clock = std::chrono::steady_clock;
    const sigset_t set = terminationSet();
    std::optional<Clock::time_point> requested;
    std::optional<Clock::time_point> deadline;
    for (;;) {
        int signalNumber = 0;
        if (deadline) {
            // The main thread may be inside a long step that never reaches the event loop: this thread
            // keeps the bound.
            if (*deadline <= Clock::now()) {
                if (stopping_)
                    return;
                // A write that is still open is let finish: the program ends after its commit or
                // rollback, by its normal path, which gets the bound again from that moment on.
                const auto writesEnd = *requested + std::chrono::milliseconds(writeBoundMs_.load());
                if (Clock::now() < writesEnd && WriteInProgress::running()) {
                    while (!WriteInProgress::waitUntilNoneRuns(
                        std::min(writesEnd, Clock::now() + std::chrono::milliseconds(100)))) {
                        if (stopping_)
                            return;
                        if (Clock::now() >= writesEnd)
                            break;
                    }
                }
                // So also when the last write closed after the request but just before this moment: the
                // normal end has its bound from the close on, not what was left of the first one.
                if (!WriteInProgress::running()) {
                    const auto closed = WriteInProgress::lastClosed();
                    const auto normalEnd = closed + std::chrono::milliseconds(endBoundMs_.load());
                    if (closed >= *requested && normalEnd > Clock::now()) {
                        deadline = normalEnd;
                        continue;
                    }
                }
                forcedEnd();
            }
            const auto left = *deadline - Clock::now();
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            const timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
            siginfo_t info{};
            signalNumber = sigtimedwait(&set, &info, &wait);
            if (signalNumber < 0)
                continue;
        } else if (sigwait(&set, &signalNumber) != 0) {
            continue;
        }
        if (stopping_)
            return;
        if (const int bound = endBoundMs_.load(); bound >= 0 && !deadline) {
            requestProgramEnd();
            requested = Clock::now();
            deadline = *requested + std::chrono::milliseconds(bound);
        }
        QMetaObject::invokeMethod(
            this, [this, signalNumber] { emit terminationRequested(signalNumber); }, Qt::QueuedConnection);
    }
}

} // namespace orv
