#pragma once

#include "PtyPair.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orv::test {

// The RFID terminal on a pseudo-terminal: answers "#GV", "#GK", "#GI" and "#SI" as the terminal does,
// records every byte it receives, and can be scripted per command to answer otherwise.
class RFIDTerminalSimulator {
public:
    // A scripted answer to the next command of one kind ("GK", "GI", "SI", "GV").
    struct Answer {
        enum Kind { Reply, Silence, Slow, HangUp } kind = Reply;
        QByteArray bytes; // Reply and Slow: what to send (Slow: one byte at a time)
        int gapMs = 0;    // Slow: pause before each byte
    };
    static Answer reply(const QByteArray& bytes) { return {Answer::Reply, bytes, 0}; }
    static Answer silence() { return {Answer::Silence, {}, 0}; }
    static Answer slow(const QByteArray& bytes, int gapMs) { return {Answer::Slow, bytes, gapMs}; }
    static Answer hangUp() { return {Answer::HangUp, {}, 0}; }

    RFIDTerminalSimulator();
    ~RFIDTerminalSimulator();
    RFIDTerminalSimulator(const RFIDTerminalSimulator&) = delete;
    RFIDTerminalSimulator& operator=(const RFIDTerminalSimulator&) = delete;

    QString devicePath() const { return pty_.slavePath(); }

    void setCard(bool present);
    void setStoredId(quint16 id);
    quint16 storedId() const;
    void setVersion(const QByteArray& version); // the reply is "#GV" + version + CR
    // Answers queued for the next commands of that kind, in order.
    void script(const QByteArray& command, const Answer& answer);

    QByteArray received() const;
    // The commands received (without CR), in order.
    QList<QByteArray> commands() const;
    int count(const QByteArray& command) const;
    void clearReceived();
    // Waits until a command of that kind has come n times in all.
    bool waitForCount(const QByteArray& command, int n, int timeoutMs = 5000) const;
    // Whether nobody holds the line open, waiting up to waitMs.
    bool lineClosed(int waitMs = 0);

private:
    void run();
    void answer(const QByteArray& command);
    void send(const QByteArray& bytes);

    PtyPair pty_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    QByteArray received_;
    QList<QByteArray> commands_;
    QByteArray pending_;
    QHash<QByteArray, QList<Answer>> scripts_;
    bool card_ = false;
    quint16 id_ = 0;
    QByteArray version_ = "V1.07 SIM";
    std::atomic<bool> stop_{false};
    std::atomic<bool> hungUp_{false};
    std::thread thread_;
};

} // namespace orv::test
