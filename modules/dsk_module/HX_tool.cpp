/*
 * Sits between a host line and a terminal line and serves disk images to the host on the way. Host
 * bytes go into the parser, which works through the HxProtocolHost overrides here: they write to
 * either side, read and write units, and start BREAKs. Terminal bytes go straight to the host
 * unless a message is arriving, in which case they wait in held_ for the next typed byte or tick.
 * A BREAK is timed on its own thread, and breakMutex_ covers the handover between that thread and
 * StartBreak.
 */
#include "modules/dsk_module/HX_tool.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <system_error>

#include "modules/dsk_module/block_image.h"
#include "modules/dsk_module/dsk_module.h"
#include "modules/dsk_module/hd_controller.h"
#include "modules/dsk_module/media_units.h"
#include "platform/os/time.h"
#include "sorvex/line_status_commands.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"

namespace {

constexpr char kDeviceName[] = "HX";

// Where keepsValue is false, the relays send 0 in place of the value they received.
struct RelayedCommand {
    const char* name;
    bool keepsValue;
};
// The line commands relayed between the two sides; nothing else of that vocabulary is.
constexpr RelayedCommand kRelayed[] = {
    {LineStatus::kBreakOn, false},
    {LineStatus::kBreakOff, true},
    {LineStatus::kClearFifo, false},
    {LineStatus::kBadFrame, true},
};

}  // namespace

HX_tool::HX_tool(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "tool", "HX", objectName, DSK_module_Records().FindType("HX"), false),
      StorageMediaUserInterface(this, kDeviceName, kUnitCount, "DSK"), Abstract_DSK_DeviceInterface(this),
      ThreadOwnerInterface(this), Log("stream", "TextStream", "Log", this, 100),
      HostInput("stream", "ByteStream", "", this, MakeCallback<&HX_tool::ParseHostByte>(this)),
      HostOutput("stream", "ByteStream", "", this),
      TtyInput("stream", "ByteStream", "TTY", this, MakeCallback<&HX_tool::OnTtyByte>(this)),
      TtyOutput("stream", "ByteStream", "TTY", this), PackData("PackData", true, this, 0, false, false), parser_(this)
{
    for (int u = 0; u < kUnitCount; ++u)
        SetMediaRecord(u, "", -1);
    // Without a positive init state and a name, the object stays inert: no relays are registered
    // and no images attached.
    if (GetInitState() <= 0 || *GetName() == '\0')
        return;
    RegisterRelays();
    PackData.SetState(1);
    // Passing false means these images are neither created nor written back to the configuration
    // they come from.
    AttachConfiguredImages(this, kDeviceName, kUnitCount,
                           [this](int unit, const char* path) { return AttachImage(unit, path, false); });
    Log.WriteLine(LngTranslate("HX: Ready\n"));
}

HX_tool::~HX_tool()
{
    // Must come first: the BREAK thread uses the sockets and the mutex of this object, and
    // destroying a std::thread that is still joinable ends the program.
    StopThreads();
    for (Unit& unit : units_)
        unit.image.Close();
}

ObjectClass* CreateHX_tool(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) HX_tool(parent, objectName);
}

// ---------------------------------------------------------------------------------------------
// Relays

template <int Which>
void HX_tool::RelayFromHost(intptr_t value, SocketClass*)
{
    TtyOutput.SendCommand(kRelayed[Which].name, kRelayed[Which].keepsValue ? value : 0);
}

template <int Which>
void HX_tool::RelayFromTty(intptr_t value, SocketClass*)
{
    HostOutput.SendCommand(kRelayed[Which].name, kRelayed[Which].keepsValue ? value : 0);
}

void HX_tool::RelayReportBaudRate(intptr_t, SocketClass*)
{
    // The line answers to the host input, and the answer goes on to the terminal.
    HostInput.SendCommand(LineStatus::kReportBaudRate, 0);
}

void HX_tool::RelayBaudRateReported(intptr_t value, SocketClass*)
{
    TtyOutput.SendReply(LineStatus::kBaudRateReported, value);
}

// Each row of kRelayed needs its own registration on both inputs, because the row number is a
// template argument. The baud rate query runs the other way, arriving at the terminal output and
// leaving by the host input.
void HX_tool::RegisterRelays()
{
    HostInput.RegisterCommand(kRelayed[0].name, MakeCallback<&HX_tool::RelayFromHost<0>>(this));
    HostInput.RegisterCommand(kRelayed[1].name, MakeCallback<&HX_tool::RelayFromHost<1>>(this));
    HostInput.RegisterCommand(kRelayed[2].name, MakeCallback<&HX_tool::RelayFromHost<2>>(this));
    HostInput.RegisterCommand(kRelayed[3].name, MakeCallback<&HX_tool::RelayFromHost<3>>(this));
    HostInput.RegisterReply(LineStatus::kBaudRateReported, MakeCallback<&HX_tool::RelayBaudRateReported>(this));
    TtyOutput.RegisterCommand(LineStatus::kReportBaudRate, MakeCallback<&HX_tool::RelayReportBaudRate>(this));
    TtyInput.RegisterCommand(kRelayed[0].name, MakeCallback<&HX_tool::RelayFromTty<0>>(this));
    TtyInput.RegisterCommand(kRelayed[1].name, MakeCallback<&HX_tool::RelayFromTty<1>>(this));
    TtyInput.RegisterCommand(kRelayed[2].name, MakeCallback<&HX_tool::RelayFromTty<2>>(this));
    TtyInput.RegisterCommand(kRelayed[3].name, MakeCallback<&HX_tool::RelayFromTty<3>>(this));
}

// ---------------------------------------------------------------------------------------------
// The two sides of the line

void HX_tool::ParseHostByte(SocketData data, SocketClass*)
{
    parser_.Feed(uint8_t(data));
}

void HX_tool::FlushHeld()
{
    for (char c : held_)
        HostOutput.Write(uint8_t(c));
    held_.clear();
}

void HX_tool::OnTtyByte(SocketData data, SocketClass*)
{
    std::lock_guard<std::recursive_mutex> hold(hostWriteMutex_);
    // Held bytes go out before the new one, so typing keeps its order: with "ab" held, a "c" that
    // finds the parser idle is sent third.
    if (!parser_.IsIdle()) {
        held_.push_back(char(data));
        return;
    }
    FlushHeld();
    HostOutput.Write(uint8_t(data));
}

void HX_tool::SendToHost(const uint8_t* bytes, size_t size)
{
    // Held over the whole loop, so a typed byte from another thread cannot split the reply.
    std::lock_guard<std::recursive_mutex> hold(hostWriteMutex_);
    for (size_t i = 0; i < size; ++i)
        HostOutput.Write(bytes[i]);
}

void HX_tool::SendToTty(const uint8_t* bytes, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        TtyOutput.Write(bytes[i]);
}

void HX_tool::LogText(const std::string& text)
{
    Log.WriteLine(text.c_str());
}

const char* HX_tool::Translate(const char* format)
{
    return TranslateFormat(format);
}

// The flush does not ask the parser, so a message that never completes cannot keep typed bytes
// back beyond the next tick.
void HX_tool::OnTick()
{
    {
        std::lock_guard<std::recursive_mutex> hold(hostWriteMutex_);
        FlushHeld();
    }
    uint32_t now = platform::GetTickCount();
    for (Unit& unit : units_)
        unit.image.ReleaseIfIdle(now);
}

// ---------------------------------------------------------------------------------------------
// BREAK

void HX_tool::StartBreak(uint8_t delayMs)
{
    parser_.Clear();
    if (delayMs == 0)
        Log.WriteLine(LngTranslate("HX: BREAK:  Delay: 0.3 ms\n"));
    else
        LogText(FormatTranslated("HX: BREAK:  Delay: %u ms\n", unsigned(delayMs)));
    // BreakThread clears breakRunning_ under this mutex and takes it no more after that, so the
    // join below cannot deadlock. Holding it through the start also keeps a very short BREAK from
    // clearing the flag before it is set.
    std::lock_guard<std::mutex> hold(breakMutex_);
    if (breakRunning_) {
        // Requests of 5 and 20 ms made during a BREAK become a single one of 20. A delay of 0 is a
        // real request for 0.3 ms and still replaces the -1 that stands for none.
        waitingBreakMs_ = std::max(waitingBreakMs_, int(delayMs));
        return;
    }
    // The thread of the last BREAK has nothing more to do.
    if (breakThread_.joinable())
        breakThread_.join();
    try {
        breakThread_ = std::thread(&HX_tool::BreakThread, this, delayMs);
        breakRunning_ = true;
    } catch (const std::system_error&) {
        // If no thread can be started, the BREAK is sent on the caller's thread, which waits until
        // it ends.
        SendBreak(delayMs);
    }
}

void HX_tool::BreakThread(uint8_t delayMs)
{
    for (;;) {
        SendBreak(delayMs);
        // Taken only after the BREAK, so StartBreak can queue a request meanwhile. Looking for a
        // waiting request and clearing the flag under one lock means that none slips in between
        // and is lost.
        std::lock_guard<std::mutex> hold(breakMutex_);
        if (waitingBreakMs_ < 0) {
            breakRunning_ = false;
            return;
        }
        delayMs = uint8_t(waitingBreakMs_);
        waitingBreakMs_ = -1;
    }
}

void HX_tool::SendBreak(uint8_t delayMs)
{
    using Clock = std::chrono::steady_clock;
    auto wait = delayMs == 0 ? std::chrono::microseconds(300) : std::chrono::microseconds(delayMs * 1000);
    HostOutput.SendCommand(LineStatus::kBreakOn, 0);
    // Timed from the moment the line has the command, so the BREAK lasts the whole wait.
    auto end = Clock::now() + wait;
    // Sleep through most of a long wait, then spin to the microsecond.
    if (wait > std::chrono::milliseconds(2))
        std::this_thread::sleep_until(end - std::chrono::milliseconds(1));
    // A 20 ms BREAK sleeps for about 19 ms and spins for the rest; one of 2 ms or less spins
    // throughout.
    while (Clock::now() < end)
        std::this_thread::yield();
    HostOutput.SendCommand(LineStatus::kBreakOff, 0);
}

void HX_tool::StopThreads()
{
    // The thread ends after the BREAK that waits behind the running one.
    for (;;) {
        // The thread is moved out under the lock but joined without it, since BreakThread needs
        // breakMutex_ to finish. The loop then looks again, in case StartBreak has started another
        // thread in the meantime.
        std::thread running;
        {
            std::lock_guard<std::mutex> hold(breakMutex_);
            if (!breakThread_.joinable())
                return;
            running = std::move(breakThread_);
        }
        running.join();
    }
}

// ---------------------------------------------------------------------------------------------
// Units

bool HX_tool::AttachImage(int unit, const char* path, bool createAndRemember)
{
    if (!path || !*path || unit < 0 || unit >= kUnitCount)
        return false;
    ImagePath where = ResolveUnitPath(this, path);
    SetMediaState(unit, 0);
    Unit& u = units_[unit];
    if (!OpenHdImage(u.image, u.headerBytes, where.full, createAndRemember)) {
        PrintWarning(MissingImageMessage(this, "DSK", path, where.full).c_str());
        SetMediaRecord(unit, "", -1);
        return false;
    }
    SetMediaRecord(unit, where.shown.c_str(), 100);
    Print(FormatTranslated("%s: HX%i attached to [%s] \n", GetName(), unit, PrintedImagePath(this, where).c_str())
              .c_str());
    ReportAttachedImage(this, kDeviceName, unit, where, u.image);
    if (createAndRemember)
        RememberUnitImage(this, kDeviceName, unit, where);
    return true;
}

void HX_tool::DetachImage(int unit)
{
    if (unit < 0 || unit >= kUnitCount)
        return;
    // Once the image is closed, UnitBlocks reports 0 blocks for the unit.
    units_[unit].image.Close();
    units_[unit].headerBytes = 0;
    SetMediaRecord(unit, "", -1);
    ForgetUnitImage(this, kDeviceName, unit);
}

uint64_t HX_tool::UnitBlocks(int unit)
{
    if (unit < 0 || unit >= kUnitCount || !units_[unit].image.IsOpen())
        return 0;
    return units_[unit].image.Size();
}

int HX_tool::ReadBlocks(int unit, uint32_t block, int bytes, void* buffer)
{
    // This is also the check on the unit number: UnitBlocks gives 0 for a bad or empty unit, and
    // BlockBytesOnMedium must turn that into 0 bytes before units_ is indexed.
    int n = BlockBytesOnMedium(UnitBlocks(unit), block, bytes);
    if (n == 0)
        return 0;
    Unit& u = units_[unit];
    return int(ReadImageBlocks(u.image, u.headerBytes, block, n, buffer));
}

int HX_tool::WriteBlocks(int unit, uint32_t block, int bytes, void* buffer)
{
    return WriteUnit(unit, block, bytes, buffer);
}

int HX_tool::ReadUnit(int unit, uint32_t block, int bytes, void* buffer)
{
    return ReadBlocks(unit, block, bytes, buffer);
}

// Both the device interface and the protocol write through here. The offset skips the image's
// header and is computed in 64 bits, so a high block number does not wrap. A failed write returns
// 0, like a block outside the medium.
int HX_tool::WriteUnit(int unit, uint32_t block, int bytes, const void* buffer)
{
    int n = BlockBytesOnMedium(UnitBlocks(unit), block, bytes);
    if (n == 0)
        return 0;
    Unit& u = units_[unit];
    // No padding: only the bytes given are written.
    return u.image.Write(u.headerBytes + uint64_t(block) * kImageBlockBytes, buffer, size_t(n)) ? n : 0;
}
