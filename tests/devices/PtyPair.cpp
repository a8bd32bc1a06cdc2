/*
 * Opens a pseudo-terminal and keeps just the master end, set non-blocking, for the test to talk
 * through. Because of that mode, writing waits in poll whenever the line is full, and reading
 * polls before it takes a chunk. Hanging up resets the descriptor to -1, so the destructor can run
 * after an explicit hang-up without closing twice.
 */
#include "PtyPair.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <unistd.h>

namespace orv::test {

PtyPair::PtyPair() {
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    slavePath_ = QFile::decodeName(name);
    ::close(slave);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair() {
    hangUp();
}

void PtyPair::write(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else if (n < 0 && errno != EINTR) {
            return;
        }
    }
}

QByteArray PtyPair::read(int waitMs, int max) {
    QByteArray out;
    while (out.size() < max) {
        pollfd p{master_, POLLIN, 0};
        // The wait starts anew for each chunk, so a steady sender can keep the call going far
        // longer than waitMs.
        if (::poll(&p, 1, waitMs) <= 0 || !(p.revents & POLLIN))
            break;
        char buffer[512];
        const ssize_t n = ::read(master_, buffer, std::min<size_t>(sizeof buffer, size_t(max - out.size())));
        if (n <= 0)
            break;
        out.append(buffer, n);
    }
    return out;
}

void PtyPair::hangUp() {
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}

bool PtyPair::slaveClosed(int waitMs) {
    // With no slave descriptor open anywhere the master polls as hung up.
    pollfd p{master_, 0, 0};
    // poll reports POLLHUP even though no events are requested. After hangUp the descriptor is -1,
    // which poll ignores, so the result is then false.
    return ::poll(&p, 1, waitMs) > 0 && (p.revents & POLLHUP);
}

} // namespace orv::test
