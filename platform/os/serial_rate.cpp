// Any baud rate through termios2 (BOTHER): 14400, 128000, 256000 have no B-constant. This file
// includes the kernel's termios header, which cannot share a file with <termios.h>.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace platform {

bool SetAnyBaudRate(int fd, int baudRate)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = speed_t(baudRate);
    t.c_ospeed = speed_t(baudRate);
    return ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace platform
