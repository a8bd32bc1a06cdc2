#pragma once

#include <QString>

#include <termios.h>

#include <cstddef>
#include <sys/types.h>

namespace orv {

// The system calls of one serial line: the only place of the serial-port component that talks to the
// kernel, so the component's logic reads like its settings and the tests see one seam.
//
// Every call that fails keeps errno in error() and returns false or -1; none throws.
class SerialLine {
public:
    SerialLine() = default;
    ~SerialLine() { close(); }
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Opens the terminal device for this handle alone: read/write, no controlling terminal,
    // non-blocking, closed on exec; exclusive mode (TIOCEXCL) and an exclusive flock, since the
    // superuser passes TIOCEXCL. Sets raw mode with the receiver on and the modem status ignored.
    // False for a missing, busy or non-terminal device.
    bool open(const QString& path);
    // False when nothing was open.
    bool close();
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool getAttributes(termios* attributes);
    bool setAttributes(const termios& attributes);
    // Any rate the driver takes: the standard constants through termios, others through the
    // arbitrary-rate interface. Acts on the device directly.
    bool setBaudRate(int rate);
    // The output rate of the terminal device fd in bits per second (0 when unknown).
    static int baudRateOf(int fd);

    // Raises or drops one modem line (TIOCM_DTR, TIOCM_RTS). A device without modem lines (a
    // pseudo-terminal) takes it as nothing to do.
    bool setModemLine(int line, bool on);

    // Waits up to timeoutMs (-1: for ever) for the events; returns poll's revents, 0 on time-out, -1 on
    // failure.
    int wait(short events, int timeoutMs);
    ssize_t read(void* buffer, size_t count);
    ssize_t write(const void* buffer, size_t count);
    // TCIFLUSH, TCOFLUSH or TCIOFLUSH.
    bool flush(int queue);

    // errno of the last failing call, 0 when none failed.
    int error() const { return error_; }
    void setError(int error) { error_ = error; }

    // The standard termios constant of a rate, B0 when there is none.
    static speed_t standardSpeed(int rate);

private:
    bool fail();

    int fd_ = -1;
    int error_ = 0;
};

} // namespace orv
