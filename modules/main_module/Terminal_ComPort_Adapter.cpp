/*
 * Connects a pair of byte-stream sockets to a serial port of the host. Bytes from the input are
 * queued for a writer thread, while a reader thread decodes what the port delivers and passes it
 * to the output. BREAK travels both ways as commands with a length in microseconds. The
 * constructor opens the port, CheckLinks starts the threads once the links are known, and
 * ClosePort ends them before it frees the port. The tick publishes line states, drops and
 * throughput from values that the threads leave behind. One lock guards the queue, one the
 * outgoing BREAK and one the status text.
 */
#include "modules/main_module/Terminal_ComPort_Adapter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "modules/main_module/main_module.h"
#include "platform/os/time.h"
#include "sorvex/config_interface.h"
#include "sorvex/line_status_commands.h"
#include "sorvex/lng.h"
#include "sorvex/status_bar.h"
#include "sorvex/string_format.h"
#include "sorvex/workfield_class.h"

namespace {

constexpr char kLinkAlias[] = "Terminal_ComPort_Adapter";
constexpr int kDecimal = 0, kOctal = 2;
constexpr int kConfigMode = 0, kPerClassMode = 1;
constexpr size_t kReadSize = 0x20000;
// The longest single wait of the two threads in normal running; after it they look again at flags
// that have no event, such as breakOn_ and stopReading_.
constexpr int kWaitMs = 15;
// After a port error the threads wait this long before they try again.
constexpr int kErrorBackoffMs = 250;

constexpr ValueName kBaudNames[] = {
    {110, "CBR_110"},     {300, "CBR_300"},       {600, "CBR_600"},       {1200, "CBR_1200"},     {2400, "CBR_2400"},
    {4800, "CBR_4800"},   {9600, "CBR_9600"},     {14400, "CBR_14400"},   {19200, "CBR_19200"},   {38400, "CBR_38400"},
    {57600, "CBR_57600"}, {115200, "CBR_115200"}, {128000, "CBR_128000"}, {256000, "CBR_256000"},
};
constexpr ValueName kDtrNames[] = {{0, "DTR_CONTROL_DISABLE"}, {1, "DTR_CONTROL_ENABLE"}, {2, "DTR_CONTROL_HANDSHAKE"}};
constexpr ValueName kRtsNames[] = {
    {0, "RTS_CONTROL_DISABLE"}, {1, "RTS_CONTROL_ENABLE"}, {2, "RTS_CONTROL_HANDSHAKE"}, {3, "RTS_CONTROL_TOGGLE"}};
constexpr ValueName kParityNames[] = {
    {0, "NOPARITY"}, {1, "ODDPARITY"}, {2, "EVENPARITY"}, {3, "MARKPARITY"}, {4, "SPACEPARITY"}};
// The stored number is a code, not a count: 0 is one stop bit and 2 is two.
constexpr ValueName kStopBitNames[] = {{0, "ONESTOPBIT"}, {1, "ONE5STOPBITS"}, {2, "TWOSTOPBITS"}};
constexpr ValueName kBoolNames[] = {{0, "FALSE"}, {1, "TRUE"}};

// Null selects the platform's monotonic clock. It is atomic because several threads read the time.
std::atomic<int64_t (*)()> gClock{nullptr};

int64_t NowNs()
{
    // Loaded once, so the pointer that is tested is also the one that is called.
    int64_t (*clock)() = gClock.load();
    return clock ? clock() : platform::MonotonicNs();
}

}  // namespace

Terminal_ComPort_Adapter::Terminal_ComPort_Adapter(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "tool", "Terminal_ComPort_Adapter", objectName,
                  Main_module_Records().FindType("Terminal_ComPort_Adapter"), false),
      ThreadOwnerInterface(this), Input("stream", "ByteStream", "", this, {}), Output("stream", "ByteStream", "", this),
      PortName("PortName", "", this, "COM1", kConfigMode, false),
      BaudRate("BaudRate", "", this, 9600, 0, 0, kBaudNames, kDecimal, kPerClassMode, false),
      fDtrControl("fDtrControl", "", this, 0, 0, 0, kDtrNames, kDecimal, kPerClassMode, false),
      fRtsControl("fRtsControl", "", this, 0, 0, 0, kRtsNames, kDecimal, kPerClassMode, false),
      Parity("Parity", "", this, 0, 0, 0, kParityNames, kDecimal, kPerClassMode, false),
      StopBits("StopBits", "", this, 0, 0, 0, kStopBitNames, kDecimal, kPerClassMode, false),
      MinimalBreakTime_MKS("MinimalBreakTime_MKS", "", this, 3000, 1000, 20000, {}, kDecimal, kConfigMode, false),
      ByteSize("ByteSize", "", this, 8, 5, 8, {}, kDecimal, kPerClassMode, false),
      fParity("fParity", "", this, 0, 0, 0, kBoolNames, kDecimal, kPerClassMode, false),
      fOutxCtsFlow("fOutxCtsFlow", "", this, 0, 0, 0, kBoolNames, kDecimal, kPerClassMode, false),
      fOutxDsrFlow("fOutxDsrFlow", "", this, 0, 0, 0, kBoolNames, kDecimal, kPerClassMode, false),
      fDsrSensitivity("fDsrSensitivity", "", this, 0, 0, 0, kBoolNames, kDecimal, kPerClassMode, false),
      fTXContinueOnXoff("fTXContinueOnXoff", "", this, 0, 0, 0, kBoolNames, kDecimal, kPerClassMode, false),
      fOutX("fOutX", "", this, 0, 0, 0, kBoolNames, kDecimal, kPerClassMode, false),
      fInX("fInX", "", this, 0, 0, 0, kBoolNames, kDecimal, kPerClassMode, false),
      fErrorChar("fErrorChar", "", this, 0, 0, 0, kBoolNames, kDecimal, kPerClassMode, false),
      fNull("fNull", "", this, 0, 0, 0, kBoolNames, kDecimal, kPerClassMode, false),
      fAbortOnError("fAbortOnError", "", this, 0, 0, 0, kBoolNames, kDecimal, kPerClassMode, false),
      XonLim("XonLim", "", this, 512, 0, 65535, {}, kDecimal, kPerClassMode, false),
      XoffLim("XoffLim", "", this, 512, 0, 65535, {}, kDecimal, kPerClassMode, false),
      XonChar("XonChar", "", this, 021, 0, 255, {}, kOctal, kPerClassMode, false),
      XoffChar("XoffChar", "", this, 023, 0, 255, {}, kOctal, kPerClassMode, false),
      ErrorChar("ErrorChar", "", this, 0, 0, 255, {}, kOctal, kPerClassMode, false),
      StopReading("StopReading", false, this, 0, true, false), ShowPortUse("ShowPortUse", true, this, 0, false, false),
      In_CTS("In_CTS", false, this, 0, true, false), In_DSR("In_DSR", false, this, 0, true, false),
      In_DCD("In_DCD", false, this, 0, true, false), In_RNG("In_RNG", false, this, 0, true, false),
      In_BRK("In_BRK", false, this, 0, true, false), Out_RTS("Out_RTS", false, this, 0, true, false),
      Out_DTR("Out_DTR", false, this, 0, true, false), Out_BRK("Out_BRK", false, this, 0, true, false)
{
    // Without a valid state or a name no handler is linked and no port is opened, so the other
    // methods must cope with a null port_.
    if (GetInitState() <= 0 || *GetName() == '\0')
        return;
    ShowPortUse.SetState(1);
    ShowPortUse.Link(kLinkAlias, MakeCallback<&Terminal_ComPort_Adapter::OnShowPortUseChanged>(this), false, true);
    for (StateVarType* state : {&StopReading, &In_CTS, &In_DSR, &In_BRK, &In_DCD, &In_RNG, &Out_BRK})
        state->SetState(0);
    Out_BRK.Link(kLinkAlias, MakeCallback<&Terminal_ComPort_Adapter::OnBrkChanged>(this), false, false);
    StopReading.Link(kLinkAlias, MakeCallback<&Terminal_ComPort_Adapter::OnStopReadingChanged>(this), false, false);
    // Values 0 and 1 serve both as the mode and as the first level of the line. With 2 the driver
    // moves DTR, so the state is not linked and cannot interfere.
    if (fDtrControl.GetValue() < 2) {
        Out_DTR.SetState(fDtrControl.GetValue());
        Out_DTR.Link(kLinkAlias, MakeCallback<&Terminal_ComPort_Adapter::OnDtrChanged>(this), false, false);
    }
    // The same rule for RTS, where 2 (handshake) and 3 (toggle) belong to the driver.
    if (fRtsControl.GetValue() < 2) {
        Out_RTS.SetState(fRtsControl.GetValue());
        Out_RTS.Link(kLinkAlias, MakeCallback<&Terminal_ComPort_Adapter::OnRtsChanged>(this), false, false);
    }
    AddAfterInitCallback(MakeCallback<&Terminal_ComPort_Adapter::CheckLinks>(this));
    Input.SetReceiver(MakeCallback<&Terminal_ComPort_Adapter::OnByteToPort>(this));
    Input.RegisterCommand(LineStatus::kBreakOn, MakeCallback<&Terminal_ComPort_Adapter::OnBreakOn>(this));
    Input.RegisterCommand(LineStatus::kBreakOff, MakeCallback<&Terminal_ComPort_Adapter::OnBreakOff>(this));
    Input.RegisterCommand(LineStatus::kClearFifo, MakeCallback<&Terminal_ComPort_Adapter::OnClearFIFO>(this));
    // This query comes from a peer of the output, so it is registered there and answered through
    // the same socket.
    Output.RegisterCommand(LineStatus::kReportBaudRate,
                           MakeCallback<&Terminal_ComPort_Adapter::OnReportBaudRate>(this));
    if (ObjectClass* owner = GetConfig()->GetOwner())
        if (WorkfieldOwnerInterface* field = owner->GetWorkfieldOwner())
            statusBar_ = field->GetStatusBar();
    OpenPort();
}

Terminal_ComPort_Adapter::~Terminal_ComPort_Adapter()
{
    ClosePort();
}

ObjectClass* CreateTerminal_ComPort_Adapter(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) Terminal_ComPort_Adapter(parent, objectName);
}

void Terminal_ComPort_Adapter::SetClockForTests(int64_t (*nowNs)())
{
    gClock = nowNs;
}

int64_t Terminal_ComPort_Adapter::MicrosecondsSince(int64_t startNs) const
{
    // Whole microseconds, rounded down: 1999 ns count as 1.
    return (NowNs() - startNs) / 1000;
}

bool Terminal_ComPort_Adapter::OpenPort()
{
    path_ = platform::SerialDevicePath(PortName.GetValue());
    platform::SerialSettings settings;
    settings.baudRate = BaudRate.GetValue();
    settings.byteSize = ByteSize.GetValue();
    settings.parity = Parity.GetValue();
    settings.stopBits = StopBits.GetValue();
    settings.checkParity = fParity.GetValue() != 0;
    // RTS handshake (2) turns on CTS flow control of the output as well, even when fOutxCtsFlow is
    // FALSE.
    settings.outCtsFlow = fOutxCtsFlow.GetValue() != 0 || fRtsControl.GetValue() == 2;
    settings.outXonXoff = fOutX.GetValue() != 0;
    settings.inXonXoff = fInX.GetValue() != 0;
    settings.xonChar = uint8_t(XonChar.GetValue());
    settings.xoffChar = uint8_t(XoffChar.GetValue());
    platform::SerialOpenError error = platform::SerialOpenError::None;
    port_ = platform::OpenSerialPort(path_, settings, &error);
    if (!port_) {
        // An error other than these two kinds is reported as a failed open. Init state 0 then
        // marks the object as failed.
        const char* format = error == platform::SerialOpenError::NotATerminal ? "GetCommState failed for [%s]\n"
                             : error == platform::SerialOpenError::Settings   ? "SetCommState failed for [%s]\n"
                                                                              : "Failed to open [%s]\n";
        SetErrorText(FormatText(TranslateFormat(format), path_.c_str()).c_str());
        SetInitState(0);
        return false;
    }
    // The lines as the control block sets them; handshake and toggle modes leave them to the driver.
    if (fDtrControl.GetValue() < 2)
        port_->SetOutputLine(platform::kLineDtr, fDtrControl.GetValue() != 0);
    if (fRtsControl.GetValue() < 2)
        port_->SetOutputLine(platform::kLineRts, fRtsControl.GetValue() != 0);
    // Read now, so that the first tick already has the real levels; then whatever the driver had
    // buffered before this point is thrown away in both directions.
    ReadModemLines();
    port_->DiscardOutput();
    port_->DiscardInput();
    return true;
}

// Both loops watch stop_, so it must be set before the joins or they would not return. The
// joinable tests allow a call when no thread, or just one of them, was started, and a second call
// finds nothing to join.
void Terminal_ComPort_Adapter::StopThreads()
{
    stop_.Set();
    if (reader_.joinable())
        reader_.join();
    if (writer_.joinable())
        writer_.join();
    // The break-end thread is replaced under this lock elsewhere, so it is stopped under it too.
    std::lock_guard<std::mutex> hold(breakMutex_);
    StopBreakEnder();
}

void Terminal_ComPort_Adapter::ClosePort()
{
    // The threads use port_ without a lock and must be gone before it is freed.
    StopThreads();
    port_.reset();
}

void Terminal_ComPort_Adapter::CheckLinks()
{
    if (!port_)
        return;
    // One linked direction is enough to keep the port; it is closed when both sockets have no
    // peer.
    if (Input.GetPeerCount() == 0 && Output.GetPeerCount() == 0) {
        GetConfig()->SetLastErrorTime(platform::GetTickCount());
        Print("\n");
        Print(FormatTranslated("%s: No input or output stream linked - closing COM Port..\n", GetName()).c_str());
        ClosePort();
        return;
    }
    // The threads start once the links are made: the reader writes to the peers of the output.
    try {
        reader_ = std::thread(&Terminal_ComPort_Adapter::ReaderThread, this);
        writer_ = std::thread(&Terminal_ComPort_Adapter::WriterThread, this);
    } catch (const std::system_error&) {
        // The reader may already be running when the writer fails to start; ClosePort joins it.
        PrintError(FormatTranslated("\n%s: COM Port threads NOT created !!!\n", GetName()).c_str());
        ClosePort();
    }
}

void Terminal_ComPort_Adapter::ReadModemLines()
{
    // Without a port the four lines read as off.
    unsigned lines = port_ ? port_->GetModemLines() : 0;
    ctsSeen_ = (lines & platform::kModemCts) != 0;
    dsrSeen_ = (lines & platform::kModemDsr) != 0;
    ringSeen_ = (lines & platform::kModemRing) != 0;
    dcdSeen_ = (lines & platform::kModemDcd) != 0;
}

void Terminal_ComPort_Adapter::ReportPortError(bool* reported, const char* format, long error)
{
    // The flag belongs to the calling thread, which clears it after a successful transfer. A
    // lasting fault is thus printed once, and a new one after a recovery is printed again.
    if (*reported)
        return;
    *reported = true;
    PrintError(FormatText(TranslateFormat(format), GetName(), path_.c_str(), int(error)).c_str());
}

// ---------------------------------------------------------------------------------------------
// Toward the port

void Terminal_ComPort_Adapter::OnByteToPort(SocketData data, SocketClass*)
{
    {
        ScopedSpinLock hold(&queueLock_);
        // When the queue is full the new byte is lost and the older ones stay. The loss is just
        // marked here; ReportDrops prints it from the tick.
        if (queue_.size() >= kQueueLimit) {
            dropped_ = true;
            return;
        }
        queue_.push_back(char(data));
    }
    // Set after the lock is released, so the woken writer does not run straight into it.
    wake_.Set();
}

void Terminal_ComPort_Adapter::ClearQueue()
{
    // Reaches just the bytes the writer has not taken yet; a batch already taken is cut short by
    // breakOn_.
    ScopedSpinLock hold(&queueLock_);
    queue_.clear();
}

// During a BREAK the writer may have used up the wake event while the bytes stayed queued. Setting
// it again saves the rest of a wait of up to 15 ms.
void Terminal_ComPort_Adapter::WakeWriterIfQueued()
{
    bool queued;
    {
        ScopedSpinLock hold(&queueLock_);
        queued = !queue_.empty();
    }
    if (queued)
        wake_.Set();
}

void Terminal_ComPort_Adapter::WriterThread()
{
    std::string work;
    bool reported = false;
    for (;;) {
        queueLock_.Lock();
        // Bytes that arrive during a BREAK stay in the queue until it ends.
        if (queue_.empty() || breakOn_) {
            queueLock_.Unlock();
            // The result is the index in the list: 0 is stop, 1 is wake. After a timeout the loop
            // simply looks at the queue again.
            int event = platform::WaitForEvents({&stop_, &wake_}, kWaitMs);
            if (event == 0)
                return;
            // Cleared before the queue is looked at again. A byte queued after that sets the event
            // anew, so no wake-up is lost.
            if (event == 1)
                wake_.Clear();
            continue;
        }
        // Takes the whole queue in one step, so the lock is not held during port writes. The
        // buffer given in exchange is empty, because each batch ends with a clear.
        work.swap(queue_);
        queue_.clear();
        queueLock_.Unlock();
        // One byte per write, so a BREAK takes effect between bytes. If "ABC" is taken and the
        // BREAK comes after A, then B and C are dropped by the clear below.
        for (size_t i = 0; i < work.size() && !breakOn_;) {
            long n = port_->Write(&work[i], 1);
            if (n == 1) {
                ++bytesWritten_;
                ++i;
                reported = false;
                continue;
            }
            // Hang-up is the starting value, so a write error other than "no room" goes to the
            // error path without a wait.
            platform::SerialPort::WaitResult wait = platform::SerialPort::kHangup;
            // No room now: the byte waits for the port.
            if (n == 0 || n == -EAGAIN)
                wait = port_->Wait(true, kWaitMs, stop_);
            if (wait == platform::SerialPort::kStopped)
                return;
            // Ready or timed out: i has not moved, so the same byte is tried again, unless a BREAK
            // has begun meanwhile.
            if (wait != platform::SerialPort::kHangup)
                continue;
            // The port is gone: what was taken is dropped, and the writer waits before it tries again.
            ReportPortError(&reported, "\n%s: Write to [%s] failed with error code [%i] !!!\n", n < 0 ? -n : EIO);
            if (platform::WaitForEvents({&stop_}, kErrorBackoffMs) == 0)
                return;
            break;
        }
        work.clear();
    }
}

// The caller holds breakMutex_ and has checked port_. Clearing breakEndHandled_ lets one break-off
// command through for the new BREAK.
void Terminal_ComPort_Adapter::SetPortBreak()
{
    port_->SetBreak(true);
    breakOn_ = true;
    breakHeld_ = 1;
    breakEndHandled_ = false;
}

// Also runs under breakMutex_. The start time is wiped here, so the elapsed time must be taken
// before this call.
void Terminal_ComPort_Adapter::ClearPortBreak()
{
    port_->SetBreak(false);
    breakOn_ = false;
    breakHeld_ = 0;
    breakStartNs_ = 0;
}

// The caller holds breakMutex_. The join cannot deadlock, because the thread merely tries that
// lock and gives up once the flag is set. A thread that has already finished is joined as well,
// since assigning a new one to a joinable std::thread would terminate the program. The flag is
// lowered afterwards for the next thread.
void Terminal_ComPort_Adapter::StopBreakEnder()
{
    cancelBreakEnd_ = true;
    if (breakEnder_.joinable())
        breakEnder_.join();
    cancelBreakEnd_ = false;
}

void Terminal_ComPort_Adapter::OnBreakOn(intptr_t, SocketClass*)
{
    std::lock_guard<std::mutex> hold(breakMutex_);
    // A repeated command during a BREAK is ignored and does not restart its time.
    if (!port_ || breakOn_)
        return;
    StopBreakEnder();
    SetPortBreak();
    breakStartNs_ = NowNs();
    // Output still waiting when the BREAK begins is discarded, both here and in the driver;
    // breakOn_ is already set, so the writer takes nothing new.
    ClearQueue();
    port_->DiscardOutput();
}

// The value is the wanted length of the BREAK in microseconds, counted from its start. The line is
// released at once if that time has passed, otherwise by a thread, so that the sender is not held
// up.
void Terminal_ComPort_Adapter::OnBreakOff(intptr_t value, SocketClass*)
{
    std::lock_guard<std::mutex> hold(breakMutex_);
    // One end is accepted per BREAK; a second command must not start another break-end thread.
    if (!port_ || !breakOn_ || breakEndHandled_)
        return;
    breakEndHandled_ = true;
    // The low 32 bits are read as a signed number, and a negative length counts as 0.
    int64_t length = std::max<int64_t>(int64_t(int32_t(value)), 0);
    int64_t elapsed = MicrosecondsSince(breakStartNs_);
    if (elapsed >= length) {
        ClearPortBreak();
        return;
    }
    // The remaining time is capped, then the total is raised to the minimum. With length 2500 and
    // 1000 elapsed, an uncut remainder of 1500 gives 2500, which the default minimum lifts to
    // 3000.
    int64_t target = elapsed + std::min<int64_t>(length - elapsed, kBreakCapUs);
    target = std::max<int64_t>(target, MinimalBreakTime_MKS.GetValue());
    StopBreakEnder();
    try {
        breakEnder_ = std::thread(&Terminal_ComPort_Adapter::EndBreakLater, this, target);
    } catch (const std::system_error&) {
        // Without a thread nobody would end the BREAK later, so it ends now.
        ClearPortBreak();
    }
}

// Sleeps in steps of 500 microseconds while more than 2000 are left, then yields for precision.
// For a target of 3000 the sleeping stops about 1000 after the start of the BREAK.
void Terminal_ComPort_Adapter::EndBreakLater(int64_t targetUs)
{
    while (!cancelBreakEnd_) {
        int64_t left = targetUs - MicrosecondsSince(breakStartNs_);
        if (left <= 0)
            break;
        if (left > 2000)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        else
            std::this_thread::yield();
    }
    // A caller that cancels holds the lock while it waits for this thread: never block on it.
    while (!cancelBreakEnd_) {
        if (breakMutex_.try_lock()) {
            // Checked again under the lock, because the BREAK may have been ended since the wait
            // was over.
            if (!cancelBreakEnd_ && breakOn_)
                ClearPortBreak();
            // The line is free at this point, so bytes queued during the BREAK can go out.
            breakMutex_.unlock();
            WakeWriterIfQueued();
            return;
        }
        std::this_thread::yield();
    }
}

void Terminal_ComPort_Adapter::OnClearFIFO(intptr_t, SocketClass*)
{
    // Empties the way toward the port, here and in the driver; received data is left alone.
    ClearQueue();
    if (port_)
        port_->DiscardOutput();
}

void Terminal_ComPort_Adapter::OnReportBaudRate(intptr_t, SocketClass* sender)
{
    Output.SendReply(LineStatus::kBaudRateReported, BaudRate.GetValue(), sender);
}

void Terminal_ComPort_Adapter::OnShowPortUseChanged(const char*, int value)
{
    // Negative values are not levels and are ignored, as in the other state handlers.
    if (value < 0)
        return;
    // Switching on just asks the next due tick to draw, even without traffic. Switching off blanks
    // the field at once.
    if (value != 0) {
        showPending_ = true;
        return;
    }
    std::lock_guard<std::mutex> hold(statusMutex_);
    statusText_ = " ";
    if (statusBar_)
        statusBar_->SetPartText(statusText_.c_str(), 1);
}

void Terminal_ComPort_Adapter::OnRtsChanged(const char*, int value)
{
    if (value >= 0 && port_)
        port_->SetOutputLine(platform::kLineRts, value != 0);
}

void Terminal_ComPort_Adapter::OnDtrChanged(const char*, int value)
{
    if (value >= 0 && port_)
        port_->SetOutputLine(platform::kLineDtr, value != 0);
}

void Terminal_ComPort_Adapter::OnStopReadingChanged(const char*, int value)
{
    if (value >= 0)
        stopReading_ = value != 0;
}

void Terminal_ComPort_Adapter::OnBrkChanged(const char*, int value)
{
    if (value < 0)
        return;
    std::lock_guard<std::mutex> hold(breakMutex_);
    // Recorded even without a port, so that the tick does not set Out_BRK back.
    breakHeld_ = uint8_t(value != 0);
    if (!port_)
        return;
    if (value != 0) {
        // A BREAK that is already on keeps its start time. The tick can therefore set Out_BRK to
        // the current level without disturbing the line.
        if (!breakOn_) {
            StopBreakEnder();
            SetPortBreak();
            breakStartNs_ = NowNs();
        }
    } else if (breakOn_) {
        // Off ends the BREAK now, also one whose end the break-end thread was waiting for.
        StopBreakEnder();
        // Marks the end as dealt with, so a break-off command that follows changes nothing.
        breakEndHandled_ = true;
        ClearPortBreak();
    }
}

// ---------------------------------------------------------------------------------------------
// From the port

void Terminal_ComPort_Adapter::ReaderThread()
{
    std::vector<uint8_t> buffer(kReadSize);
    bool reported = false;
    while (!stop_.IsSet()) {
        // While reading is stopped the port is not touched. The wait ends early on stop, which the
        // loop condition then sees.
        if (stopReading_) {
            platform::WaitForEvents({&stop_}, kWaitMs);
            continue;
        }
        // The timeout brings the loop back to the StopReading flag even when the line is silent.
        platform::SerialPort::WaitResult wait = port_->Wait(false, kWaitMs, stop_);
        if (wait == platform::SerialPort::kStopped)
            return;
        if (wait == platform::SerialPort::kTimeout)
            continue;
        // A hang-up is turned into -EIO, so that it shares the path of a failed read.
        long n = wait == platform::SerialPort::kReady ? port_->Read(buffer.data(), buffer.size()) : -EIO;
        if (n <= 0) {
            // Unplugged (EIO, a hang-up): said once, and tried again after a pause instead of spinning.
            if (n < 0)
                ReportPortError(&reported, "\n%s: Read from [%s] failed with error code [%i] !!!\n", -n);
            // A read of 0 bytes is no error: it waits 15 ms and prints nothing, whereas a failure
            // waits 250 ms.
            if (platform::WaitForEvents({&stop_}, n < 0 ? kErrorBackoffMs : kWaitMs) == 0)
                return;
            continue;
        }
        reported = false;
        // The decoder splits the buffer into data bytes and BREAK marks and calls back on this
        // thread, in which the output peers are thus called too.
        decoder_.Feed(
            buffer.data(), size_t(n), [this](uint8_t b) { OnByteFromPort(b); }, [this] { OnBreakFromPort(); });
    }
}

void Terminal_ComPort_Adapter::OnByteFromPort(uint8_t byte)
{
    // The end of a received BREAK is noticed by the first byte after it. The break-off command
    // with the measured length must go out before that byte, or the peer would take the byte as
    // part of the BREAK.
    if (!readerNotInBreak_) {
        readerNotInBreak_ = true;
        breakSeen_ = 0;
        Output.SendCommand(LineStatus::kBreakOff, intptr_t(MicrosecondsSince(receivedBreakStartNs_)));
    }
    ++bytesRead_;
    Output.Write(byte);
}

void Terminal_ComPort_Adapter::OnBreakFromPort()
{
    // Further marks during the same BREAK are swallowed, so the peer gets one break-on and the
    // start time stays that of the first.
    if (!readerNotInBreak_)
        return;
    readerNotInBreak_ = false;
    breakSeen_ = 1;
    receivedBreakStartNs_ = NowNs();
    Output.SendCommand(LineStatus::kBadFrame, 0);
    Output.SendCommand(LineStatus::kBreakOn, 0);
    // Holds the reader, so that bytes already in the buffer cannot end the BREAK too early. With
    // the default minimum the length sent later is at least 3000 microseconds, unless the threads
    // are being stopped.
    TimeReceivedBreak();
}

void Terminal_ComPort_Adapter::TimeReceivedBreak()
{
    // The mark already stands for the NUL of the BREAK; what is left is the hold.
    int64_t minimum = MinimalBreakTime_MKS.GetValue();
    while (!stop_.IsSet() && MicrosecondsSince(receivedBreakStartNs_) < minimum)
        std::this_thread::yield();
}

// ---------------------------------------------------------------------------------------------
// The tick

void Terminal_ComPort_Adapter::ReportDrops()
{
    // The flag is fetched and cleared under the queue lock, which is released before printing
    // because printing may be slow and the lock spins.
    ScopedSpinLock hold(&queueLock_);
    const bool dropped = std::exchange(dropped_, false);
    hold.Unlock();
    // Printed once in the life of the object; later drops clear the flag silently.
    if (dropped && !dropsReported_) {
        dropsReported_ = true;
        PrintError(FormatTranslated("\n%s: Send queue full: data dropped !!!\n", GetName()).c_str());
    }
}

void Terminal_ComPort_Adapter::OnTick()
{
    if (port_)
        ReadModemLines();
    ReportDrops();
    // The values are copied once, so the comparison and the change below use the same level. A
    // state is changed just when it differs, which spares its listeners repeated calls.
    const std::pair<StateVarType*, uint8_t> seen[] = {{&In_CTS, ctsSeen_},   {&In_DSR, dsrSeen_},
                                                      {&In_BRK, breakSeen_}, {&In_DCD, dcdSeen_},
                                                      {&In_RNG, ringSeen_},  {&Out_BRK, breakHeld_}};
    for (const auto& [state, value] : seen)
        if (state->GetState() != value)
            state->ChangeState(value);

    uint32_t now = platform::GetTickCount();
    // Unsigned subtraction stays right when the tick count wraps around to 0.
    if (now - lastDisplayTime_ < 1000)
        return;
    uint32_t read = bytesRead_, written = bytesWritten_;
    // These differences also survive a wrap: from 0xFFFFFFFB to 5 makes 10.
    uint32_t readDelta = read - readAtDisplay_, writeDelta = written - writtenAtDisplay_;
    // Moved on even while the display is off, so that switching it on does not show the traffic of
    // the hidden time as one burst.
    readAtDisplay_ = read;
    writtenAtDisplay_ = written;
    if (ShowPortUse.GetState() != 1)
        return;
    // An idle port is redrawn after 3 seconds instead of 1, unless ShowPortUse was just switched
    // on.
    if (readDelta == 0 && writeDelta == 0 && now - lastDisplayTime_ < 3000 && !showPending_)
        return;
    std::string text =
        FormatTranslated("   %s  CPS:  Read: %u  ;  Write: %u ", PortName.GetValue(), readDelta, writeDelta);
    {
        std::lock_guard<std::mutex> hold(statusMutex_);
        statusText_ = text;
        if (statusBar_)
            statusBar_->SetPartText(statusText_.c_str(), 1);
    }
    // Set after a real redraw and not on the returns above, so the 3 seconds count from the last
    // shown text.
    lastDisplayTime_ = now;
    showPending_ = false;
}

std::string Terminal_ComPort_Adapter::GetStatusText()
{
    // The returned copy is made while the lock is held, so a redraw from the tick cannot change
    // the text halfway.
    std::lock_guard<std::mutex> hold(statusMutex_);
    return statusText_;
}
