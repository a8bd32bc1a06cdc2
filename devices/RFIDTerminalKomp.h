#pragma once

#include "devices/kqcomport.h"
#include "platform/NamedMutex.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace orv {

class TRFIDTerminalThread;

// Receives the direct exchanges' commands and replies and the activation messages (the chip-card
// window implements it with its debug memo). Called on the window's thread only.
class TRFIDDebugLines {
public:
    virtual ~TRFIDDebugLines() = default;
    virtual void AddDebugLine(const QString& line) = 0;
};

// Events of the terminal. They fire on the polling thread with the thread as Sender; handlers must
// not touch windows (post to them instead). Assign them before activating the terminal.
using TRFIDCardChangedEvent = std::function<void(QObject* sender, bool bCard)>;
using TRFIDErrorEvent =
    std::function<void(QObject* sender, const QString& asErrorMessage, qint32& nErrorCode)>;
using TRFIDIDEvent = std::function<void(QObject* sender, quint16 wID)>;

// The RFID chip-card reader/writer on a serial line: version, card presence, identifier read and
// write, either directly on the caller's thread (each exchange opens and closes the port) or through
// the polling thread, which keeps the port open, asks for the card every period and carries out queued
// requests. The direct exchanges are meant for an inactive terminal.
class TRFIDTerminal : public QObject {
public:
    explicit TRFIDTerminal(QObject* owner = nullptr);
    // Deactivates (waiting for the thread) and closes the port.
    ~TRFIDTerminal() override;

    TRFIDDebugLines* memDebug() const { return memDebug_; }
    void SetmemDebug(TRFIDDebugLines* lines) { memDebug_ = lines; }
    TMinComPort* COMPort() const { return comPort_; }

    TRFIDCardChangedEvent OnRFIDCardChanged;
    TRFIDErrorEvent OnRFIDError;
    TRFIDIDEvent OnRFIDIDRead;
    TRFIDIDEvent OnRFIDWriteIDOK;

    // True while the polling thread runs; a thread that ended by itself reads as inactive.
    bool bActive();
    int nWaitCmd() const { return waitCmd_; }
    void SetnWaitCmd(int ms) { waitCmd_ = ms; }
    int nWaitBeforeRead() const { return waitBeforeRead_; }
    void SetnWaitBeforeRead(int ms) { waitBeforeRead_ = ms; }
    int nWaitAfterTerminate() const { return waitAfterTerminate_; }
    void SetnWaitAfterTerminate(int ms) { waitAfterTerminate_ = ms; }
    bool bSync() const { return sync_; }
    int nTimeOut() const { return timeOut_; }
    bool bCardSim() const { return cardSim_; }
    bool bDebug() const { return debug_; }
    void SetbDebug(bool value) { debug_ = value; }
    bool bMsg() const { return msg_; }

    // Virtual setters in this order.
    // False: asks the thread to end, wakes its period wait and waits until it has ended (its exchange is
    // bounded by the port's time-outs); the thread closes the port.
    virtual void SetbActive(bool value);
    virtual void SetbSync(bool value);
    virtual void SetnTimeOut(int ms);
    virtual void SetbCardSim(bool value);
    virtual void SetbMsg(bool value);

    // Direct exchanges (and, with threadMode, requests queued on the running thread).
    QString GetVersion();
    quint16 GetID(bool threadMode);
    bool GetCard();
    // Thread mode: false with no running thread or for identifier 0 (nothing queued).
    bool SetID(quint16 id, bool threadMode);
    // The error box of a direct exchange's error reply.
    void Fehler(const QByteArray& reply);

    NamedMutex* mutex() const { return mutex_.get(); }
    // The running thread (null while inactive), for tests.
    TRFIDTerminalThread* thread() { return runningThread(); }

private:
    TRFIDTerminalThread* runningThread();
    void debugLine(const QString& line);
    // One direct exchange; false when the port did not open (one box says why) or an exception was
    // shown.
    bool directExchange(const QByteArray& command, int count, QByteArray* reply, bool showExceptions);

    TRFIDDebugLines* memDebug_ = nullptr;
    TMinComPort* comPort_;
    std::unique_ptr<TRFIDTerminalThread> thread_;
    std::unique_ptr<NamedMutex> mutex_;
    bool active_ = false;
    int waitCmd_ = 500;
    int waitBeforeRead_ = 50;
    int waitAfterTerminate_ = 500;
    bool sync_ = false;
    int timeOut_ = 50;
    bool cardSim_ = false;
    bool debug_ = false;
    bool msg_ = false;
};

} // namespace orv
