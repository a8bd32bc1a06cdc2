/*
 * Wraps the system calls of one serial device around a single descriptor: open claims and
 * configures it, and the other calls work on it until close. A failing call leaves its error
 * number in error_, which later successes other than open do not clear, so it is meaningful only
 * right after a failure. Polls, reads and writes interrupted by a signal are repeated here and do
 * not reach the caller as errors.
 */
#include "devices/SerialLine.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace orv {

// In SerialLineRate.cpp: the arbitrary-rate interface, whose kernel header cannot share a file with
// <termios.h>.
int setArbitraryBaudRate(int fd, int rate);
int readArbitraryBaudRate(int fd);

namespace {

struct Rate {
    int rate;
    speed_t speed;
};

constexpr Rate kRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

} // namespace

// B0 doubles as "not in the table": 9600 gives B9600, 250000 gives B0. Test for it before use,
// because setting B0 on a line means hang up.
speed_t SerialLine::standardSpeed(int rate) {
    for (const Rate& r : kRates)
        if (r.rate == rate)
            return r.speed;
    return B0;
}

// Must directly follow the failing call, since another call could overwrite errno.
bool SerialLine::fail() {
    error_ = errno;
    return false;
}

bool SerialLine::open(const QString& path) {
    // Without this the old descriptor would leak, and reopening the same device would fail on its
    // own lock.
    close();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail();
    termios attributes{};
    if (::ioctl(fd, TIOCEXCL) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ::tcgetattr(fd, &attributes) != 0) {
        // flock reports a held lock as EWOULDBLOCK, which becomes EBUSY here. The number is saved
        // before ::close, which could change errno.
        error_ = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return false;
    }
    ::cfmakeraw(&attributes);
    attributes.c_cflag |= CREAD | CLOCAL;
    // One byte satisfies a read and no timer runs. As the descriptor is non-blocking, an idle line
    // gives -1 with EAGAIN, so callers wait() first.
    attributes.c_cc[VMIN] = 1;
    attributes.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &attributes) != 0) {
        error_ = errno;
        ::close(fd);
        return false;
    }
    // Set only once everything has worked, so isOpen() does not report a half-configured line.
    fd_ = fd;
    error_ = 0;
    return true;
}

bool SerialLine::close() {
    if (fd_ < 0)
        return false;
    ::close(fd_); // also drops the flock and the exclusive mode with the last descriptor
    fd_ = -1;
    return true;
}

bool SerialLine::getAttributes(termios* attributes) {
    return ::tcgetattr(fd_, attributes) == 0 || fail();
}

bool SerialLine::setAttributes(const termios& attributes) {
    return ::tcsetattr(fd_, TCSANOW, &attributes) == 0 || fail();
}

bool SerialLine::setBaudRate(int rate) {
    if (rate <= 0) {
        error_ = EINVAL;
        return false;
    }
    if (const speed_t speed = standardSpeed(rate); speed != B0) {
        termios attributes{};
        if (!getAttributes(&attributes))
            return false;
        ::cfsetispeed(&attributes, speed);
        ::cfsetospeed(&attributes, speed);
        return setAttributes(attributes);
    }
    // This helper returns the error number itself, so fail() is not used.
    if (const int err = setArbitraryBaudRate(fd_, rate); err != 0) {
        error_ = err;
        return false;
    }
    return true;
}

int SerialLine::baudRateOf(int fd) {
    return readArbitraryBaudRate(fd);
}

bool SerialLine::setModemLine(int line, bool on) {
    // TIOCMBIS and TIOCMBIC change only the given bit and leave the other modem line alone.
    if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line) == 0)
        return true;
    if (errno == ENOTTY || errno == EINVAL)
        return true; // no modem lines on this device
    return fail();
}

int SerialLine::wait(short events, int timeoutMs) {
    pollfd p{fd_, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, timeoutMs);
        // The result can hold POLLERR, POLLHUP or POLLNVAL without their being asked for, so test
        // for the wanted bit, not just for a positive value.
        if (n > 0)
            return p.revents;
        if (n == 0)
            return 0;
        if (errno != EINTR) {
            error_ = errno;
            return -1;
        }
    }
}

ssize_t SerialLine::read(void* buffer, size_t count) {
    ssize_t n;
    do
        n = ::read(fd_, buffer, count);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        error_ = errno;
    return n;
}

// May take fewer bytes than count; the caller has to send the rest.
ssize_t SerialLine::write(const void* buffer, size_t count) {
    ssize_t n;
    do
        n = ::write(fd_, buffer, count);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        error_ = errno;
    return n;
}

bool SerialLine::flush(int queue) {
    return ::tcflush(fd_, queue) == 0 || fail();
}

} // namespace orv
