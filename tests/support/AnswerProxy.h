#pragma once

#include "tests/support/FbTestDatabase.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orv::test {

// Passes connections from a port of its own on to the isolated server, as the network between a desk and
// the server. Told so, it holds back or drops the server's answers on the connections open then, while
// what the desk sends still reaches the server and is carried out: a network that fails just after a
// commit went out (dropped), or an answer on its way while the desk does something else (held, passed on
// at release), or drops what the desks send on those connections, so that a request never reaches the
// server (a network that fails just as a commit goes out, before the server read it). A connection made
// afterwards is passed whole. Every connection ends with the proxy. Told to be slow, it passes each piece
// of every answer on only after a pause (a slow link: each call takes that much longer). Told an address to
// come from, it connects to the server from there (another loopback address of this computer, such as
// 127.0.0.2): the server sees the desks behind it come from another computer.
class AnswerProxy {
public:
    AnswerProxy() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~AnswerProxy() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (const Pair& p : pairs_)
            closePair(p);
        if (listener_ >= 0)
            ::close(listener_);
    }
    AnswerProxy(const AnswerProxy&) = delete;
    AnswerProxy& operator=(const AnswerProxy&) = delete;

    int port() const { return port_; }
    // `databaseName` ("host/port:path" of the isolated server) reached through the proxy.
    QString through(const QString& databaseName) const {
        return QStringLiteral("127.0.0.1/%1:%2").arg(port_).arg(databaseName.section(QLatin1Char(':'), 1));
    }

    // The address the connections made from now on come from (IPv4, dotted); false when it is none.
    bool comeFrom(const char* address) {
        in_addr a{};
        if (::inet_pton(AF_INET, address, &a) != 1)
            return false;
        from_ = a.s_addr;
        return true;
    }

    void dropAnswers() { setMode(Mode::Drop); }
    // Passes each piece of an answer on after `pause` (zero: at once).
    void slowAnswers(std::chrono::milliseconds pause) { pause_ = pause.count(); }
    void holdAnswers() { setMode(Mode::Hold); }
    void dropRequests() { setMode(Mode::DropRequests); }
    // Passes on what was held, and every answer from now on.
    void release() { setMode(Mode::Pass); }
    // Bytes of answers held back or dropped, and bytes the desks sent meanwhile, so far.
    qint64 answersKept() const { return kept_.load(); }
    qint64 sentWhileKept() const { return sentWhileKept_.load(); }

private:
    enum class Mode { Pass, Hold, Drop, DropRequests };
    struct Pair {
        int desk = -1;
        int server = -1;
        Mode mode = Mode::Pass;
        QByteArray held;
    };

    static void closePair(const Pair& p) {
        if (p.desk >= 0)
            ::close(p.desk);
        if (p.server >= 0)
            ::close(p.server);
    }
    static bool writeAll(int to, const char* data, qint64 size) {
        for (qint64 done = 0; done < size;) {
            const ssize_t w = ::write(to, data + done, size_t(size - done));
            if (w <= 0)
                return false;
            done += w;
        }
        return true;
    }

    void setMode(Mode mode) {
        std::lock_guard lock(mutex_);
        for (Pair& p : pairs_) {
            p.mode = mode;
            if (mode == Mode::Pass && !p.held.isEmpty()) {
                writeAll(p.desk, p.held.constData(), p.held.size());
                p.held.clear();
            }
        }
    }

    // Passes what `from` has on; false when that end is gone.
    bool pass(Pair& p, bool fromDesk) {
        char buffer[16384];
        const ssize_t n = ::read(fromDesk ? p.desk : p.server, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        if (fromDesk) {
            if (p.mode != Mode::Pass)
                sentWhileKept_ += n;
            return p.mode == Mode::DropRequests || writeAll(p.server, buffer, n);
        }
        if (p.mode == Mode::Pass) {
            if (const qint64 pause = pause_.load(); pause > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            return writeAll(p.desk, buffer, n);
        }
        if (p.mode == Mode::Hold)
            p.held.append(buffer, n);
        kept_ += n;
        return true;
    }

    void run() {
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            {
                std::lock_guard lock(mutex_);
                for (const Pair& p : pairs_) {
                    fds.push_back({p.desk, POLLIN, 0});
                    fds.push_back({p.server, POLLIN, 0});
                }
            }
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            std::lock_guard lock(mutex_);
            // The pairs polled are the first ones of the list (a new one is added at its end).
            for (size_t i = 1; i + 1 < fds.size(); i += 2) {
                Pair& p = pairs_[(i - 1) / 2];
                bool open = true;
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                    open = pass(p, true);
                if (open && (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)))
                    open = pass(p, false);
                if (!open) {
                    // Either end gone: the other learns it, as over a network.
                    closePair(p);
                    p.desk = p.server = -1;
                }
            }
            std::erase_if(pairs_, [](const Pair& p) { return p.desk < 0; });
            if (fds[0].revents & POLLIN) {
                Pair p;
                p.desk = ::accept(listener_, nullptr, nullptr);
                p.server = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                address.sin_port = htons(static_cast<uint16_t>(FbTestServer::port()));
                sockaddr_in from{};
                from.sin_family = AF_INET;
                from.sin_addr.s_addr = from_.load();
                if (p.desk >= 0 && p.server >= 0 &&
                    (from.sin_addr.s_addr == 0 ||
                     ::bind(p.server, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0) &&
                    ::connect(p.server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                    pairs_.push_back(p);
                else
                    closePair(p);
            }
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ = false;
    std::atomic<qint64> kept_ = 0;
    std::atomic<qint64> sentWhileKept_ = 0;
    std::atomic<qint64> pause_ = 0;
    std::atomic<in_addr_t> from_ = 0; // network order; 0: wherever the system connects from
    std::mutex mutex_;
    std::vector<Pair> pairs_;
    std::thread thread_;
};

} // namespace orv::test
