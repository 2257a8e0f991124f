/*
 * A worker thread writes numbered lines to the output and adds their length to an atomic byte
 * counter, which OnTick samples to report how much went out since the last sample. "Test" starts
 * the worker through StartWorker and stops it by raising stopRequest_, which the worker checks
 * between lines. The thread is joined only in StopThreads, which runs before a new start and in
 * the destructor.
 */
#include "modules/main_module/LogSpeedTester.h"

#include <new>

#include "modules/main_module/loader_tools.h"
#include "modules/main_module/main_module.h"
#include "platform/os/time.h"
#include "sorvex/config_interface.h"
#include "sorvex/status_bar.h"
#include "sorvex/string_format.h"
#include "sorvex/workfield_class.h"

namespace {

constexpr char kLinkAlias[] = "LogSpeedTester";
constexpr char kLineFormat[] = "=== Log Speed Test: %010lu ===\n";
constexpr uint32_t kMegabyte = 1048576;

}  // namespace

std::string LogSpeedText(uint32_t bytes)
{
    // The KB figure is cut to a whole number: 1023 bytes show as 0 and 1048575 as 1023, while
    // 1572864 show as 1.500 MB.
    if (bytes < kMegabyte)
        return FormatTranslated("        Log Speed: %u KB/sec", unsigned(bytes / 1024));
    return FormatTranslated("        Log Speed: %1.3f MB/sec", double(bytes) / kMegabyte);
}

LogSpeedTester::LogSpeedTester(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "tool", "LogSpeedTester", objectName, Main_module_Records().FindType("LogSpeedTester"),
                  false),
      ThreadOwnerInterface(this), Output("stream", "TextStream", "", this), Test("Test", false, this, 0, false, false)
{
    if (GetInitState() <= 0 || *GetName() == '\0')
        return;
    Test.SetState(0);
    AddAfterInitCallback(MakeCallback<&LogSpeedTester::CheckLinks>(this));
}

LogSpeedTester::~LogSpeedTester()
{
    // The worker uses this object's members, and destroying a joinable std::thread would terminate
    // the program.
    StopThreads();
}

void LogSpeedTester::StopThreads()
{
    // The flag must be raised before the join, or the worker's loop would not end and the join
    // would wait forever.
    stopRequest_ = true;
    if (worker_.joinable())
        worker_.join();
}

void LogSpeedTester::CheckLinks()
{
    if (!CheckToolLinks(this, &Output, nullptr, "\nLogSpeedTester ERROR: Output Socket NOT linked !!!\n", nullptr))
        return;
    Test.Link(kLinkAlias, MakeCallback<&LogSpeedTester::OnTestChanged>(this), false, false);
    if (Test.GetState() == 1)
        StartWorker();
}

void LogSpeedTester::OnTestChanged(const char*, int value)
{
    // Turning the test off only raises the flag and does not wait; the finished thread stays
    // joinable until StopThreads collects it.
    if (value == 1)
        StartWorker();
    else if (value == 0)
        stopRequest_ = true;
}

void LogSpeedTester::StartWorker()
{
    if (IsWriting())
        return;
    // One worker at a time: the one told to stop ends its line first.
    StopThreads();
    // Cleared only after the join: clearing it earlier could let the old worker miss the stop and
    // go on writing.
    stopRequest_ = false;
    worker_ = std::thread(&LogSpeedTester::WriterThread, this);
}

void LogSpeedTester::WriterThread()
{
    // One length serves all lines, because the number is padded to ten digits and the largest
    // 32-bit value, 4294967295, has just ten.
    const uint32_t length = uint32_t(FormatText(kLineFormat, 0ul).size());
    while (!stopRequest_) {
        Output.WriteText(FormatText(kLineFormat, static_cast<unsigned long>(lineNumber_++)).c_str());
        bytesWritten_.fetch_add(length, std::memory_order_relaxed);
    }
}

void LogSpeedTester::OnTick()
{
    const uint32_t now = platform::GetTickCount();
    // Unsigned subtraction keeps the interval right when the tick counter wraps; the byte
    // difference below relies on the same rule.
    const uint32_t elapsed = now - reportTime_;
    if (elapsed < 1000)
        return;
    const uint32_t written = bytesWritten_.load(std::memory_order_relaxed);
    const uint32_t delta = written - reportedBytes_;
    reportedBytes_ = written;
    // A quiet tester reports 0 only after three seconds.
    if (delta == 0 && elapsed < 3000)
        return;
    lastReport_ = LogSpeedText(delta);
    // A missing link in this chain skips the status bar, but the report is still kept in
    // lastReport_.
    ConfigInterface* config = GetConfig();
    ObjectClass* configObject = config ? config->GetOwner() : nullptr;
    WorkfieldOwnerInterface* owner = configObject ? configObject->GetWorkfieldOwner() : nullptr;
    if (WorkfieldOwnerStatusBarClass* bar = owner ? owner->GetStatusBar() : nullptr)
        bar->SetPartText(lastReport_.c_str(), 1);
    // The early returns leave this time alone, which lets the interval of a quiet tester grow to
    // three seconds.
    reportTime_ = now;
}

ObjectClass* CreateLogSpeedTester(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) LogSpeedTester(parent, objectName);
}
