/*
 * Drives an RFID terminal on a serial port in two ways. SetbActive opens the port and starts a
 * TRFIDTerminalThread, and GetID and SetID in thread mode only leave that thread a command. The
 * direct calls instead open the port, send one command, wait, read one reply and close it again,
 * all in directExchange. Settings are held in members and copied to a running thread. The setters
 * and the thread mode reach the thread by way of runningThread, which first clears away one that
 * has finished.
 */
#include "devices/RFIDTerminalKomp.h"

#include "devices/RFIDProtocol.h"
#include "devices/RFThread.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"

namespace orv {

TRFIDTerminal::TRFIDTerminal(QObject* owner)
    : QObject(owner), comPort_(new TMinComPort(this)),
      mutex_(std::make_unique<NamedMutex>(QStringLiteral("RFIDTerminal"))) {
    comPort_->setObjectName(QStringLiteral("COMPort"));
    comPort_->SetmcpbrBaudRate(115200);
    TMComTimeouts& t = *comPort_->ctoTimeouts();
    t.SetdwReadIntervalTimeout(150);
    t.SetdwReadTotalTimeoutConstant(0);
    t.SetdwReadTotalTimeoutMultiplier(50);
    t.SetdwWriteTotalTimeoutConstant(0);
    t.SetdwWriteTotalTimeoutMultiplier(50);
    comPort_->cbBuffer()->SetdwInBufferSize(50);
    comPort_->cbBuffer()->SetdwOutBufferSize(50);
    TMComFlowControl& fc = *comPort_->cfcFlowControl();
    fc.SetmcpfcFlowControl(mcpfcCustom);
    fc.SetmcpdtrfcControlDTR(mcpdtrEnable);
    fc.SetmcprtsfcControlRTS(mcprtsEnable);
    fc.SetmcpfcFlowControl(mcpfcCustom);
}

TRFIDTerminal::~TRFIDTerminal() {
    // The thread is stopped and joined before the port is closed, since it was given a pointer to
    // this object.
    SetbActive(false);
    comPort_->SetbConnected(false);
}

TRFIDTerminalThread* TRFIDTerminal::runningThread() {
    if (thread_ && thread_->isFinished()) {
        // Ended by itself (the line vanished, or an exception): the terminal is inactive again.
        thread_->wait();
        // active_ falls together with thread_, so that a later SetbActive(true) is not taken for a
        // repeat and starts a new thread.
        thread_.reset();
        active_ = false;
    }
    return thread_.get();
}

bool TRFIDTerminal::bActive() {
    runningThread();
    return active_;
}

void TRFIDTerminal::debugLine(const QString& line) {
    if (memDebug_)
        memDebug_->AddDebugLine(line);
}

void TRFIDTerminal::SetbActive(bool value) {
    if (value == bActive())
        return;
    if (value) {
        comPort_->SetbConnected(true);
        if (!comPort_->bConnected()) {
            if (debug_)
                debugLine(QStringLiteral("Fehler beim Öffnen der Schnittstelle"));
            return;
        }
        if (debug_)
            debugLine(QStringLiteral("Starte Thread"));
        thread_ = std::make_unique<TRFIDTerminalThread>(waitBeforeRead_, waitCmd_, this);
        // The settings go in before start(), so the thread's first pass already sees them.
        thread_->bSync.store(sync_);
        thread_->mutex = mutex_.get();
        thread_->nTimeOut.store(timeOut_);
        thread_->bCardSim.store(cardSim_);
        thread_->bMsg.store(msg_);
        thread_->start();
        active_ = true;
        return;
    }
    if (thread_) {
        if (debug_)
            debugLine(QStringLiteral("Beende Thread"));
        // This is only a request: deleting the thread object before wait() returns would destroy a
        // running thread.
        thread_->RequestStop();
        thread_->wait(); // the thread closes the port before it ends
        thread_.reset();
    }
    active_ = false;
}

void TRFIDTerminal::SetbSync(bool value) {
    // Kept in the member first, so a value set while inactive reaches the next thread in
    // SetbActive.
    sync_ = value;
    if (TRFIDTerminalThread* t = runningThread())
        t->bSync.store(value);
}

void TRFIDTerminal::SetnTimeOut(int ms) {
    timeOut_ = ms;
    if (TRFIDTerminalThread* t = runningThread())
        t->nTimeOut.store(ms);
}

void TRFIDTerminal::SetbCardSim(bool value) {
    cardSim_ = value;
    if (TRFIDTerminalThread* t = runningThread())
        t->bCardSim.store(value);
}

void TRFIDTerminal::SetbMsg(bool value) {
    msg_ = value;
    if (TRFIDTerminalThread* t = runningThread())
        t->bMsg.store(value);
}

namespace {
// Closes the port at the end of a direct exchange, also after an exception.
struct Disconnect {
    TMinComPort* port;
    ~Disconnect() { port->SetbConnected(false); }
};

QString printable(const QByteArray& bytes) {
    QString s = QString::fromLatin1(bytes);
    while (s.endsWith(QLatin1Char('\r')))
        s.chop(1);
    return s;
}
} // namespace

// True means only that the exchange ran: with no bytes read, reply is empty and the callers return
// their failure value without a box. showExceptions covers exceptions alone; a port that cannot be
// opened is reported in either case.
bool TRFIDTerminal::directExchange(const QByteArray& command, int count, QByteArray* reply,
                                   bool showExceptions) {
    reply->clear();
    // Declared outside the try block, so the port is closed on each return, the one from the catch
    // handler included.
    Disconnect disconnect{comPort_};
    try {
        comPort_->SetbConnected(true);
        if (!comPort_->bConnected()) {
            const QString device = comPort_->DevicePath();
            const QString text =
                device.isEmpty()
                    ? QStringLiteral("Für das RFID-Terminal ist keine Schnittstelle eingestellt.")
                    : QStringLiteral("Die Schnittstelle %1 kann nicht geöffnet werden: %2")
                          .arg(device, comPort_->GetLastErrorMsg());
            showMessage(text, LoadStr(59001), MB_OK | MB_ICONERROR | MB_TASKMODAL);
            return false;
        }
        // Discards leftovers, so that a late answer to an earlier command is not read as the reply
        // to this one.
        comPort_->ClearBuffer(true, true);
        comPort_->Write(command);
        debugLine(printable(command));
        // Without the lower limit, a negative wait would turn into a huge unsigned number of
        // milliseconds.
        QThread::msleep(ulong(std::max(waitBeforeRead_, 0)));
        char buffer[rfid::kReplyBufferSize] = {};
        const qint32 n = comPort_->Read(buffer, quint32(count));
        *reply = rfid::replyText(buffer, n);
        debugLine(printable(*reply));
        return true;
    } catch (const std::exception& e) {
        if (showExceptions)
            showMessage(QString::fromLocal8Bit(e.what()), LoadStr(59001),
                        MB_OK | MB_ICONERROR | MB_TASKMODAL);
        return false;
    }
}

void TRFIDTerminal::Fehler(const QByteArray& reply) {
    showMessage(rfid::errorBoxText(reply), LoadStr(59001), MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

QString TRFIDTerminal::GetVersion() {
    QByteArray reply;
    if (!directExchange(rfid::versionCommand(), rfid::kVersionReplySize, &reply, true))
        return {};
    if (rfid::isVersionReply(reply))
        return rfid::versionOf(reply);
    if (rfid::isErrorReply(reply))
        Fehler(reply);
    return {};
}

quint16 TRFIDTerminal::GetID(bool threadMode) {
    // In thread mode the identifier is not the return value: 0 comes back at once, with or without
    // a running thread.
    if (threadMode) {
        if (TRFIDTerminalThread* t = runningThread())
            t->SetnCommand(TRFIDTerminalThread::cmdReadID);
        return 0;
    }
    QByteArray reply;
    if (!directExchange(rfid::idCommand(), rfid::kIdReplySize, &reply, true))
        return 0;
    if (rfid::isIdReply(reply))
        return rfid::idOf(reply);
    if (rfid::isErrorReply(reply))
        Fehler(reply);
    return 0;
}

bool TRFIDTerminal::GetCard() {
    QByteArray reply;
    if (!directExchange(rfid::cardCommand(), rfid::kCardReplySize, &reply, false))
        return false;
    if (rfid::isCardReply(reply))
        return rfid::cardOf(reply);
    if (rfid::isErrorReply(reply))
        Fehler(reply);
    return false;
}

bool TRFIDTerminal::SetID(quint16 id, bool threadMode) {
    if (id == 0)
        return false; // nothing to write, and nothing queued
    if (threadMode) {
        TRFIDTerminalThread* t = runningThread();
        if (!t)
            return false;
        // The identifier has to be in place before the command, or the thread could write an older
        // one.
        t->wID.store(id);
        t->SetnCommand(TRFIDTerminalThread::cmdWriteID);
        return true;
    }
    const QByteArray command = rfid::writeCommand(id);
    QByteArray reply;
    if (!directExchange(command, rfid::kWriteReplySize, &reply, true))
        return false;
    // Success is an exact echo of the command, CR included: for 42 the reply must be "#SI00042"
    // and CR.
    if (reply == command)
        return true;
    if (rfid::isErrorReply(reply))
        Fehler(reply);
    return false;
}

} // namespace orv
