/*
 * Plays the device end of the serial line on a thread of its own, which starts with the object and
 * is joined in the destructor. The thread reads bytes from the pseudo-terminal, cuts them into
 * commands at each CR, logs them and answers from a scripted queue or from the simulated state.
 * Tests change that state and read the log from their own thread, so both sides take one mutex. It
 * is released before an answer goes out.
 */
#include "RFIDTerminalSimulator.h"

#include <chrono>
#include <poll.h>
#include <unistd.h>

namespace orv::test {

// The thread uses the other members at once; it is declared last in the class, so they are all
// constructed before it starts.
RFIDTerminalSimulator::RFIDTerminalSimulator() : thread_([this] { run(); }) {}

RFIDTerminalSimulator::~RFIDTerminalSimulator() {
    stop_ = true;
    thread_.join();
}

void RFIDTerminalSimulator::setCard(bool present) {
    std::lock_guard lock(mutex_);
    card_ = present;
}

void RFIDTerminalSimulator::setStoredId(quint16 id) {
    std::lock_guard lock(mutex_);
    id_ = id;
}

quint16 RFIDTerminalSimulator::storedId() const {
    std::lock_guard lock(mutex_);
    return id_;
}

void RFIDTerminalSimulator::setVersion(const QByteArray& version) {
    std::lock_guard lock(mutex_);
    version_ = version;
}

void RFIDTerminalSimulator::script(const QByteArray& command, const Answer& answer) {
    std::lock_guard lock(mutex_);
    scripts_[command].append(answer);
}

QByteArray RFIDTerminalSimulator::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

QList<QByteArray> RFIDTerminalSimulator::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

int RFIDTerminalSimulator::count(const QByteArray& command) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    // Logged commands keep their "#", so the kind "GK" is matched as the prefix "#GK".
    for (const QByteArray& c : commands_)
        n += c.startsWith("#" + command) ? 1 : 0;
    return n;
}

void RFIDTerminalSimulator::clearReceived() {
    std::lock_guard lock(mutex_);
    received_.clear();
    commands_.clear();
}

bool RFIDTerminalSimulator::waitForCount(const QByteArray& command, int n, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (count(command) < n) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool RFIDTerminalSimulator::lineClosed(int waitMs) {
    // A hang-up from this end leaves no master to poll, so the flag has to answer first.
    if (hungUp_)
        return true;
    return pty_.slaveClosed(waitMs);
}

void RFIDTerminalSimulator::send(const QByteArray& bytes) {
    pty_.write(bytes);
}

void RFIDTerminalSimulator::answer(const QByteArray& command) {
    const QByteArray kind = command.mid(1, 2);
    Answer a;
    bool scripted = false;
    {
        std::lock_guard lock(mutex_);
        // A scripted answer replaces the normal handling altogether: a scripted "SI" reply leaves
        // the stored identifier as it was.
        if (auto it = scripts_.find(kind); it != scripts_.end() && !it->isEmpty()) {
            a = it->takeFirst();
            scripted = true;
        } else if (kind == "GV") {
            a = reply("#GV" + version_ + '\r');
        } else if (kind == "GK") {
            a = reply(card_ ? "#GK1\r" : "#GK0\r");
        } else if (kind == "GI") {
            // Pads to five digits: 42 is sent as "#GI00042" and CR.
            a = reply("#GI" + QByteArray::number(id_).rightJustified(5, '0') + '\r');
        } else if (kind == "SI" && command.size() == 8) {
            id_ = quint16(command.mid(3).toUInt());
            a = reply(command + '\r');
        } else {
            a = silence();
        }
    }
    Q_UNUSED(scripted);
    // Runs without the mutex, since a slow answer sleeps before each byte and tests must still be
    // able to query the log meanwhile.
    switch (a.kind) {
    case Answer::Reply:
        send(a.bytes);
        break;
    case Answer::Silence:
        break;
    case Answer::Slow:
        for (char c : a.bytes) {
            std::this_thread::sleep_for(std::chrono::milliseconds(a.gapMs));
            send(QByteArray(1, c));
        }
        break;
    case Answer::HangUp:
        hungUp_ = true;
        pty_.hangUp();
        break;
    }
}

void RFIDTerminalSimulator::run() {
    while (!stop_ && !hungUp_) {
        const QByteArray bytes = pty_.read(20);
        if (bytes.isEmpty()) {
            // Nobody on the line: the master polls as hung up at once.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        QList<QByteArray> complete;
        {
            std::lock_guard lock(mutex_);
            received_ += bytes;
            pending_ += bytes;
            qsizetype cr;
            // One read may hold several commands or a part of one: "#GK\r#G" yields "#GK" and
            // leaves "#G" pending for the next read. Commands are logged before they are answered,
            // so a test that sees the count rise can't assume the reply has been sent.
            while ((cr = pending_.indexOf('\r')) >= 0) {
                complete << pending_.left(cr);
                commands_ << pending_.left(cr);
                pending_.remove(0, cr + 1);
            }
        }
        for (const QByteArray& command : complete)
            if (!hungUp_)
                answer(command);
    }
}

} // namespace orv::test
