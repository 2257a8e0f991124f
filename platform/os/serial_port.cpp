/*
 * Drives a terminal device as a raw, non-blocking byte port and supplies eventfd events that can
 * end a wait early. An open goes to the installed factory if there is one; otherwise the device is
 * opened, locked, configured and flushed, and its descriptor passes to the port object. Reads and
 * writes return at once, so a caller alternates them with Wait, which watches the port and a stop
 * event together. The factory is shared by all threads and guarded by a mutex.
 */
#include "platform/os/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

namespace platform {

// The rate through termios2 (serial_rate.cpp: its header cannot meet <termios.h>).
bool SetAnyBaudRate(int fd, int baudRate);

namespace {

std::mutex gFactoryMutex;
SerialPortFactory gFactory;

// B0 stands for "no constant for this rate". It must not reach cfsetspeed, because to termios B0
// means hang up the line.
speed_t StandardSpeed(int baudRate)
{
    switch (baudRate) {
        case 110: return B110;
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        default: return B0;
    }
}

// Owns the descriptor from construction on and closes it at the end, which also drops the flock
// taken when the device was opened.
class TerminalPort : public SerialPort {
public:
    explicit TerminalPort(int fd) : fd_(fd) {}
    ~TerminalPort() override { ::close(fd_); }

    long Read(void* buffer, size_t size) override
    {
        ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0)
            return long(n);
        // With VMIN and VTIME at 0 an empty line may read as 0 or as EAGAIN; both come out as 0.
        // Other errors turn negative, so EIO (5) gives -5.
        return errno == EAGAIN ? 0 : -long(errno);
    }
    long Write(const void* data, size_t size) override
    {
        ssize_t n = ::write(fd_, data, size);
        return n >= 0 ? long(n) : -long(errno);
    }
    WaitResult Wait(bool forWrite, int timeoutMs, const WaitEvent& stop) override
    {
        // The stop event sits first and is tested first, so a stop wins even when the port is
        // ready too.
        pollfd fds[2] = {{stop.Fd(), POLLIN, 0}, {fd_, short(forWrite ? POLLOUT : POLLIN), 0}};
        int n = ::poll(fds, 2, timeoutMs);
        // A signal ends the wait as a timeout, possibly well before timeoutMs has passed; a caller
        // that needs the full time must measure it.
        if (n < 0)
            return errno == EINTR ? kTimeout : kHangup;
        if (fds[0].revents != 0)
            return kStopped;
        // Tested before readiness: a port with unread bytes and a hang-up at once gives kHangup,
        // not kReady.
        if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))
            return kHangup;
        return n == 0 ? kTimeout : kReady;
    }
    void SetBreak(bool on) override { ::ioctl(fd_, on ? TIOCSBRK : TIOCCBRK); }
    unsigned GetModemLines() override
    {
        int lines = 0;
        if (::ioctl(fd_, TIOCMGET, &lines) != 0)
            return 0;
        return (lines & TIOCM_CTS ? kModemCts : 0u) | (lines & TIOCM_DSR ? kModemDsr : 0u) |
               (lines & TIOCM_RNG ? kModemRing : 0u) | (lines & TIOCM_CAR ? kModemDcd : 0u);
    }
    void SetOutputLine(OutputLine line, bool on) override
    {
        // TIOCMBIS and TIOCMBIC change only the bits in the mask, so the other output line keeps
        // its state.
        int bit = line == kLineRts ? TIOCM_RTS : TIOCM_DTR;
        ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
    }
    void DiscardOutput() override { ::tcflush(fd_, TCOFLUSH); }
    void DiscardInput() override { ::tcflush(fd_, TCIFLUSH); }

private:
    int fd_;
};

bool ApplySettings(int fd, const SerialSettings& s)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    ::cfmakeraw(&t);
    // IGNBRK and BRKINT must be off for PARMRK to mark a BREAK in the stream. The flow control and
    // parity flags are cleared so that only the settings below decide them.
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | IGNPAR | ISTRIP | INPCK | IXON | IXOFF | IXANY);
    // A BREAK reads as 0377 000 000 and a data byte 0377 as 0377 0377.
    t.c_iflag |= PARMRK;
    if (s.checkParity)
        t.c_iflag |= INPCK;
    if (s.outXonXoff)
        t.c_iflag |= IXON;
    if (s.inXonXoff)
        t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = cc_t(s.xonChar);
    t.c_cc[VSTOP] = cc_t(s.xoffChar);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // CLOCAL makes the driver ignore the carrier line, so a device that never raises it still
    // works; CREAD turns the receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // Sizes are clamped before indexing: 4 becomes 5 and picks CS5 at index 0, 9 becomes 8 and
    // picks CS8 at index 3.
    t.c_cflag |= kSizes[(s.byteSize < 5 ? 5 : s.byteSize > 8 ? 8 : s.byteSize) - 5];
    switch (s.parity) {
        case 1: t.c_cflag |= PARENB | PARODD; break;
        case 2: t.c_cflag |= PARENB; break;
        // With CMSPAR the parity bit is constant, and PARODD selects mark (1) over space (0).
        case 3: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
        case 4: t.c_cflag |= PARENB | CMSPAR; break;
        default: break;
    }
    // The UART sends one and a half stop bits for 5-bit bytes when asked for two.
    if (s.stopBits != 0)
        t.c_cflag |= CSTOPB;
    if (s.outCtsFlow)
        t.c_cflag |= CRTSCTS;
    speed_t speed = StandardSpeed(s.baudRate);
    // For 14400 StandardSpeed gives B0, so the speed in t stays as read from the device.
    // SetAnyBaudRate then runs after tcsetattr, since it reads the settings back and changes only
    // the rate.
    if (speed != B0 && ::cfsetspeed(&t, speed) != 0)
        return false;
    if (::tcsetattr(fd, TCSANOW, &t) != 0)
        return false;
    return speed != B0 || SetAnyBaudRate(fd, s.baudRate);
}

std::unique_ptr<SerialPort> OpenDevice(const std::string& path, const SerialSettings& settings, SerialOpenError* error)
{
    // O_NONBLOCK also keeps open() from waiting for a carrier.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = SerialOpenError::Open;
        return nullptr;
    }
    if (!::isatty(fd)) {
        ::close(fd);
        *error = SerialOpenError::NotATerminal;
        return nullptr;
    }
    // Nobody else opens the port while it is held: TIOCEXCL keeps other programs out, the lock
    // other instances of this one (also where TIOCEXCL does not hold, as for root).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        *error = SerialOpenError::Open;
        return nullptr;
    }
    if (::ioctl(fd, TIOCEXCL) != 0 || !ApplySettings(fd, settings)) {
        ::close(fd);
        *error = SerialOpenError::Settings;
        return nullptr;
    }
    ::tcflush(fd, TCIOFLUSH);
    *error = SerialOpenError::None;
    return std::make_unique<TerminalPort>(fd);
}

}  // namespace

WaitEvent::WaitEvent() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WaitEvent::~WaitEvent()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Each call adds 1 to the eventfd counter, and a single read in Clear takes it back to 0 however
// often it was set. Clearing an unset event returns at once because the descriptor is
// non-blocking.
void WaitEvent::Set()
{
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

void WaitEvent::Clear()
{
    uint64_t value;
    [[maybe_unused]] ssize_t n = ::read(fd_, &value, sizeof value);
}

// Polls without reading, so asking does not reset the event.
bool WaitEvent::IsSet() const
{
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// When several events are set, the lowest index wins: with both of two set the result is 0. A poll
// ended by a signal gives -1, just like a timeout.
int WaitForEvents(std::initializer_list<const WaitEvent*> events, int timeoutMs)
{
    std::vector<pollfd> fds;
    for (const WaitEvent* e : events)
        fds.push_back({e->Fd(), POLLIN, 0});
    if (::poll(fds.data(), fds.size(), timeoutMs) <= 0)
        return -1;
    for (size_t i = 0; i < fds.size(); ++i)
        if (fds[i].revents != 0)
            return int(i);
    return -1;
}

std::string SerialDevicePath(const std::string& portName)
{
    return portName.find('/') != std::string::npos ? portName : "/dev/" + portName;
}

std::unique_ptr<SerialPort> OpenSerialPort(const std::string& path, const SerialSettings& settings,
                                           SerialOpenError* error)
{
    SerialPortFactory factory;
    {
        // Only the copy is made under the lock. The factory runs outside it, so a slow open holds
        // up no other thread and a factory may itself call SetSerialPortFactory.
        std::lock_guard<std::mutex> hold(gFactoryMutex);
        factory = gFactory;
    }
    return factory ? factory(path, settings, error) : OpenDevice(path, settings, error);
}

void SetSerialPortFactory(SerialPortFactory factory)
{
    std::lock_guard<std::mutex> hold(gFactoryMutex);
    gFactory = std::move(factory);
}

}  // namespace platform
