#pragma once

#include <QObject>

#include <atomic>
#include <csignal>
#include <thread>

class QWidget;

namespace orv {

// Ends the program on a termination request, at whatever moment of its work: marks the end (no further
// box is shown, long work stops at its next safe point), rejects every modal window open now and every
// one that opens later (its nested event loop would keep the program alive), closes the main window and
// leaves the event loop.
void endProgram(QWidget* mainWindow);

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread, so the program ends the way it
// ends when its window is closed (connections closed, work rolled back) when the session ends or the
// process is asked to stop.
//
// The signals are blocked in every thread and taken by one thread of their own with sigwait: delivered
// to a thread of the embedded database engine they interrupt its waits and can hang the engine's detach,
// and the client library's own handler would shut the engine down behind the program's back.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Blocks the signals in the calling thread; threads made afterwards inherit it. The program calls it
    // first thing, before any other thread exists.
    static void blockInThisThread();

    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Sends a signal to the waiting thread, as a signal from outside would arrive (tests).
    void deliverForTesting(int signalNumber);

    // The bounds the program ends within, and the exit status of an end the bound forced (as timeout(1)
    // reports a command it had to stop).
    static constexpr int kProgramEndBoundMs = 1000;
    static constexpr int kWriteEndBoundMs = 30000;
    static constexpr int kForcedEndExitStatus = 124;

    // The program's own bound: from the first request on, work stops at its next safe point at once, and
    // a process still running `ms` later (a start busy in a long step that has no safe point) ends as a
    // kill would end it, with exit status kForcedEndExitStatus. While a write is open (WriteInProgress)
    // the end waits for it, up to `whileWritingMs` from the request, and the process then has `ms` again
    // for its normal end, counted from the close of the last write open after the request (also one that
    // closed before the first bound ran out); a write still open then is cut and left to the crash-safe
    // paths it has.
    void endAtLatestAfter(int ms, int whileWritingMs = kWriteEndBoundMs) {
        writeBoundMs_ = whileWritingMs;
        endBoundMs_ = ms;
    }

signals:
    void terminationRequested(int signalNumber);

private:
    void waitForSignals();

    sigset_t previousMask_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> endBoundMs_{-1};
    std::atomic<int> writeBoundMs_{kWriteEndBoundMs};
    std::thread watcher_;
};

} // namespace orv
