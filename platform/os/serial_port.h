// Serial ports: a terminal device in raw mode behind a small interface, so that the code above
// runs the same on a real port, a pseudo-terminal and a fake port of the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

namespace platform {

// A manual-reset event that a poll can wait for (an eventfd).
class WaitEvent {
public:
    WaitEvent();
    ~WaitEvent();
    WaitEvent(const WaitEvent&) = delete;
    WaitEvent& operator=(const WaitEvent&) = delete;

    void Set();
    void Clear();
    bool IsSet() const;
    int Fd() const { return fd_; }

private:
    int fd_;
};

// Waits for the first of the events (or the time to pass); the index of the one that is set,
// else -1.
int WaitForEvents(std::initializer_list<const WaitEvent*> events, int timeoutMs);

// The line settings; the values follow the Windows control block the settings are named after.
struct SerialSettings {
    int baudRate = 9600;
    int byteSize = 8;  // 5..8
    int parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int stopBits = 0;  // 0 one, 1 one and a half, 2 two
    bool checkParity = false;
    bool outCtsFlow = false;  // also with RTS handshake
    bool outXonXoff = false;
    bool inXonXoff = false;
    uint8_t xonChar = 021;
    uint8_t xoffChar = 023;
};

// Modem line bits, as the Windows modem status and escape functions number them.
enum ModemBits : unsigned { kModemCts = 0x10, kModemDsr = 0x20, kModemRing = 0x40, kModemDcd = 0x80 };
enum OutputLine { kLineRts, kLineDtr };

class SerialPort {
public:
    enum WaitResult { kReady, kStopped, kTimeout, kHangup };

    virtual ~SerialPort() = default;
    // Bytes read (0: none waiting), or minus the errno value. Never blocks.
    virtual long Read(void* buffer, size_t size) = 0;
    // Bytes written (0 or -EAGAIN: no room now), or minus the errno value. Never blocks.
    virtual long Write(const void* data, size_t size) = 0;
    // Waits until the port can be read (or written), the stop event is set or the time passed;
    // kHangup when the port reports an error or a hang-up (a device that went away).
    virtual WaitResult Wait(bool forWrite, int timeoutMs, const WaitEvent& stop) = 0;
    virtual void SetBreak(bool on) = 0;
    // The kModem* bits that are on; a port without modem lines (a pseudo-terminal) has none.
    virtual unsigned GetModemLines() = 0;
    virtual void SetOutputLine(OutputLine line, bool on) = 0;
    // Drops what waits to be sent, or what came and was not read.
    virtual void DiscardOutput() = 0;
    virtual void DiscardInput() = 0;
};

enum class SerialOpenError { None, Open, NotATerminal, Settings };

// "/dev/" + name, or the name as written when it holds a '/'.
std::string SerialDevicePath(const std::string& portName);

// Opens the device for this process alone (O_NOCTTY, O_NONBLOCK, TIOCEXCL), in raw mode with
// the settings; a received BREAK is marked in the byte stream (see ParmrkDecoder).
std::unique_ptr<SerialPort> OpenSerialPort(const std::string& path, const SerialSettings& settings,
                                           SerialOpenError* error);

// Tests put a fake port in place of the device (an empty function restores the devices).
using SerialPortFactory =
    std::function<std::unique_ptr<SerialPort>(const std::string& path, const SerialSettings&, SerialOpenError*)>;
void SetSerialPortFactory(SerialPortFactory factory);

// Splits a marked byte stream: 0377 0377 is a data byte 0377, 0377 000 000 a BREAK, 0377 000 c
// the byte c received with a parity or framing error. A mark may be split across reads.
class ParmrkDecoder {
public:
    template <class OnByte, class OnBreak>
    void Feed(const uint8_t* bytes, size_t size, OnByte&& onByte, OnBreak&& onBreak)
    {
        for (size_t i = 0; i < size; ++i) {
            uint8_t b = bytes[i];
            switch (state_) {
                case kData:
                    if (b == 0377)
                        state_ = kMark;
                    else
                        onByte(b);
                    break;
                case kMark:
                    state_ = b == 0 ? kMarkZero : kData;
                    // 0377 0377 is one data byte; an unmarked 0377 (no mark follows) stays data.
                    if (b != 0 && b != 0377)
                        onByte(0377);
                    if (b != 0)
                        onByte(b);
                    break;
                case kMarkZero:
                    state_ = kData;
                    if (b == 0)
                        onBreak();
                    else
                        onByte(b);
                    break;
            }
        }
    }
    void Reset() { state_ = kData; }

private:
    enum State { kData, kMark, kMarkZero } state_ = kData;
};

}  // namespace platform
