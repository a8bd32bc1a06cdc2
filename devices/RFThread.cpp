/*
 * Runs the reader's polling loop on its own thread: each cycle takes the command word, carries out
 * at most one exchange on the serial port, fires the terminal's events and sleeps for the period.
 * Other threads steer it through the command word, the period and the atomic flags; with the sync
 * flag on, the first two are also guarded by the named mutex. One-shot commands hand the word back
 * to card polling after their exchange. A stop request or a refused port call ends the loop, and
 * the thread then closes the port itself.
 */
#include "devices/RFThread.h"

#include "devices/RFIDProtocol.h"
#include "devices/RFIDTerminalKomp.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"

#include <QRandomGenerator>

#include <chrono>

namespace orv {

TRFIDTerminalThread::TRFIDTerminalThread(int waitBeforeRead, int period, TRFIDTerminal* terminal)
    : terminal_(terminal), waitBeforeRead_(waitBeforeRead) {
    setObjectName(QStringLiteral("RFIDTerminalThread")); // Linux shows the first 15 characters
    // Both setters store directly here: bSync is still false and mutex still null, so guarded()
    // takes no lock.
    SetnPeriod(period);
    SetnCommand(cmdCheckCard);
}

TRFIDTerminalThread::~TRFIDTerminalThread() {
    // The stop must come before wait(), or the loop would go on polling and the join would not
    // return. The members that run() uses are destroyed only after it has ended.
    RequestStop();
    wait();
}

// Without the sync flag or a mutex the atomics alone protect the access. After a failed wait fn
// does not run at all, so a caller has to tell kLockFailed from a real value.
template <class Fn> qint32 TRFIDTerminalThread::guarded(Fn fn) {
    if (!bSync.load() || !mutex)
        return fn();
    if (!mutex->wait(nTimeOut.load()))
        return kLockFailed;
    const qint32 result = fn();
    mutex->release();
    return result;
}

qint32 TRFIDTerminalThread::SetnCommand(qint32 command) {
    return guarded([&] {
        command_.store(command);
        return command;
    });
}

qint32 TRFIDTerminalThread::SetnPeriod(qint32 period) {
    return guarded([&] {
        period_.store(period);
        return period;
    });
}

qint32 TRFIDTerminalThread::GetnCommand() {
    return guarded([&] { return command_.load(); });
}

qint32 TRFIDTerminalThread::GetnPeriod() {
    return guarded([&] { return period_.load(); });
}

void TRFIDTerminalThread::returnToPolling(qint32 done) {
    guarded([&] {
        // Example: while command 1 runs, the window stores 4. The word no longer equals 1, the
        // exchange fails and 4 runs next cycle; an untouched 1 becomes 3.
        qint32 expected = done;
        command_.compare_exchange_strong(expected, cmdCheckCard);
        return 0;
    });
}

void TRFIDTerminalThread::RequestStop() {
    {
        // Setting the flag under waitMutex_ closes the gap between pause() checking it and falling
        // asleep. A notification in that gap would be lost and the wait would last its full time.
        std::lock_guard lock(waitMutex_);
        stop_.store(true);
    }
    wake_.notify_all();
}

void TRFIDTerminalThread::pause(int ms) {
    std::unique_lock lock(waitMutex_);
    // The predicate absorbs spurious wake-ups and returns at once when the stop came before the
    // wait.
    wake_.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)), [this] { return stop_.load(); });
}

bool TRFIDTerminalThread::exchange(const QByteArray& command, int count, QByteArray* reply) {
    reply->clear();
    if (StopRequested() || portFailed_)
        return false;
    TMinComPort& port = *terminal_->COMPort();
    // A refused call means the line is gone (or never worked): reported once, then the thread ends.
    auto failed = [&] {
        if (!port.LastCallRefused())
            return false;
        portFailed_ = true;
        FehlerMelden(port.GetLastErrorMsg());
        return true;
    };
    // Leftovers of an earlier exchange would otherwise be read as the start of this reply.
    port.ClearBuffer(true, true);
    if (failed())
        return false;
    port.Write(command);
    if (failed())
        return false;
    pause(waitBeforeRead_);
    char buffer[rfid::kReplyBufferSize] = {};
    // count must not exceed kReplyBufferSize, the size of the buffer on the stack.
    const qint32 n = port.Read(buffer, quint32(count));
    if (failed())
        return false;
    *reply = rfid::replyText(buffer, n);
    return true;
}

void TRFIDTerminalThread::KartePruefen() {
    QByteArray reply;
    if (!exchange(rfid::cardCommand(), rfid::kCardReplySize, &reply))
        return;
    // Starting from the last known state means that an error or an unrecognised reply changes
    // nothing and fires no card event.
    bool card = card_;
    // Simulation still does the real exchange and then ignores its reply: a draw from 0 to 999
    // counts as a card from 500 up.
    if (bCardSim.load())
        card = QRandomGenerator::global()->bounded(1000) >= 500;
    else if (rfid::isCardReply(reply))
        card = rfid::cardOf(reply);
    else if (rfid::isErrorReply(reply))
        FehlerMelden(QString::fromLatin1(reply));
    if (card != card_) {
        card_ = card;
        if (terminal_->OnRFIDCardChanged)
            terminal_->OnRFIDCardChanged(this, card);
    }
}

void TRFIDTerminalThread::IDLesen() {
    QByteArray reply;
    if (!exchange(rfid::idCommand(), rfid::kIdReplySize, &reply))
        return;
    if (rfid::isIdReply(reply)) {
        if (terminal_->OnRFIDIDRead)
            terminal_->OnRFIDIDRead(this, rfid::idOf(reply));
    } else if (rfid::isErrorReply(reply)) {
        FehlerMelden(QString::fromLatin1(reply));
    }
}

void TRFIDTerminalThread::IDSchreiben() {
    // One snapshot serves the command, the comparison and the event, since the window's thread may
    // change wID during the exchange.
    const quint16 id = wID.load();
    if (id == 0)
        return;
    const QByteArray command = rfid::writeCommand(id);
    QByteArray reply;
    if (!exchange(command, rfid::kWriteReplySize, &reply))
        return;
    // An exact echo of the command counts as a successful write; any other reply ends in
    // FehlerMelden.
    if (reply == command) {
        if (terminal_->OnRFIDWriteIDOK)
            terminal_->OnRFIDWriteIDOK(this, id);
    } else if (rfid::isErrorReply(reply)) {
        FehlerMelden(QString::fromLatin1(reply));
    } else {
        FehlerMelden(QString());
    }
}

void TRFIDTerminalThread::FehlerMelden(const QString& text) {
    rfid::Error error = rfid::classifyError(text);
    qint32 code = error.code;
    // The handler gets the code by reference, so setting it to 0 or below suppresses the box.
    if (terminal_->OnRFIDError)
        terminal_->OnRFIDError(this, error.text, code);
    if (code > 0 && bMsg.load()) {
        // Boxes belong to the main thread; a blocking one here would also stall a deactivation that waits
        // for this thread.
        QMetaObject::invokeMethod(
            terminal_, [text = error.text] { showMessage(text, LoadStr(59001), MB_OK | MB_ICONERROR); },
            Qt::QueuedConnection);
    }
}

void TRFIDTerminalThread::run() {
    TMinComPort& port = *terminal_->COMPort();
    int period = period_.load();
    try {
        while (!StopRequested() && !portFailed_) {
            switch (const qint32 command = GetnCommand()) {
            case cmdReadID:
                IDLesen();
                returnToPolling(command);
                break;
            // Does no exchange: it only resets the word, so card polling resumes after one period.
            case cmdPoll:
                returnToPolling(command);
                break;
            case cmdCheckCard:
                KartePruefen();
                break;
            case cmdWriteID:
                IDSchreiben();
                returnToPolling(command);
                break;
            default:
                break; // kLockFailed: no exchange this cycle
            }
            if (StopRequested() || portFailed_)
                break;
            // A period that could not be read keeps the last one.
            if (const qint32 p = GetnPeriod(); p != kLockFailed)
                period = p;
            pause(period);
        }
    } catch (const std::exception& e) {
        FehlerMelden(QString::fromLocal8Bit(e.what()));
    }
    // Reached after a stop, a port failure or a caught std::exception alike.
    port.SetbConnected(false);
}

} // namespace orv
