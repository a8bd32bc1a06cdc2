// The arbitrary-rate interface of Linux (termios2 with BOTHER). Its kernel header redefines the
// structures of <termios.h>, so it lives alone in this file.
#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace orv {

int setArbitraryBaudRate(int fd, int rate) {
    struct termios2 attributes {};
    if (::ioctl(fd, TCGETS2, &attributes) != 0)
        return errno;
    attributes.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    attributes.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    attributes.c_ispeed = speed_t(rate);
    attributes.c_ospeed = speed_t(rate);
    if (::ioctl(fd, TCSETS2, &attributes) != 0)
        return errno;
    return 0;
}

int readArbitraryBaudRate(int fd) {
    struct termios2 attributes {};
    if (::ioctl(fd, TCGETS2, &attributes) != 0)
        return 0;
    return int(attributes.c_ospeed);
}

} // namespace orv
