#pragma once

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace orv {

class NamedMutex;
class TRFIDTerminal;

// The terminal's polling thread ("RFIDTerminalThread"): keeps the port open, carries out the command
// word every period (1 read the identifier, 2 back to polling, 3 poll the card, 4 write the stored
// identifier) and fires the terminal's events on itself. The terminal owns it and waits for its end.
class TRFIDTerminalThread : public QThread {
public:
    enum : qint32 { cmdReadID = 1, cmdPoll = 2, cmdCheckCard = 3, cmdWriteID = 4 };
    // What the guarded getters give after a failed wait for the mutex.
    static constexpr qint32 kLockFailed = -999999;

    TRFIDTerminalThread(int waitBeforeRead, int period, TRFIDTerminal* terminal);
    ~TRFIDTerminalThread() override;

    // Guarded by the named mutex while the sync flag is on; after a failed wait the setters change
    // nothing and the getters return kLockFailed.
    virtual qint32 SetnCommand(qint32 command);
    virtual qint32 SetnPeriod(qint32 period);
    qint32 GetnCommand();
    qint32 GetnPeriod();

    void KartePruefen();
    void IDLesen();
    void IDSchreiben();
    // Reports an error by the error table through OnRFIDError; a code above 0 after the handler, with
    // the message flag on, also shows a box on the main thread.
    void FehlerMelden(const QString& text);

    // Ends the loop: the current exchange finishes, the period wait is cut short.
    void RequestStop();
    bool StopRequested() const { return stop_.load(); }

    // Written by the window's thread.
    std::atomic<quint16> wID{0};
    std::atomic<bool> bSync{false};
    std::atomic<int> nTimeOut{50};
    std::atomic<bool> bCardSim{false};
    std::atomic<bool> bMsg{false};
    NamedMutex* mutex = nullptr;

protected:
    void run() override;

private:
    template <class Fn> qint32 guarded(Fn fn);
    // Back to command 3, only while the word still holds the command just carried out (a request
    // queued meanwhile runs next).
    void returnToPolling(qint32 done);
    bool exchange(const QByteArray& command, int count, QByteArray* reply);
    // Waits ms or until a stop is requested.
    void pause(int ms);

    TRFIDTerminal* terminal_;
    bool card_ = false;
    std::atomic<qint32> command_{cmdCheckCard};
    std::atomic<qint32> period_{500};
    int waitBeforeRead_;
    bool portFailed_ = false;
    std::atomic<bool> stop_{false};
    std::mutex waitMutex_;
    std::condition_variable wake_;
};

} // namespace orv
