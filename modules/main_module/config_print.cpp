// Printing on the configuration console: the three print operations and when they bring the
// console tab forward, the hold on object windows after a faulty load, the text and byte inputs,
// the console's log switch, the font zoom and colour changes.
#include "modules/main_module/config_class.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/os/time.h"
#include "sorvex/WFTabs.h"
#include "sorvex/console2.h"
#include "sorvex/lng.h"
#include "sorvex/logger.h"
#include "sorvex/string_format.h"

namespace {

constexpr uint32_t kActivationIntervalMs = 5000;

// The order matters, because PrintColored compares with >=. Mode 3 admits errors (minimum 2) and
// warnings (minimum 3) but not plain prints (minimum 4). Mode 1 lies below all three minimums, so
// it works only through its own rule for the first plain print.
enum ActivationMode {
    kActivateNone = 0,
    kActivateFirst = 1,
    kActivateError = 2,
    kActivateWarning = 3,
    kActivateAny = 4
};

}  // namespace

// minimumMode: the lowest mode whose interval rule brings the console forward for this kind of
// output; plain prints also come forward once in mode "First".
void ConfigClass::PrintColored(const char* text, int minimumMode, const IntegerParameter* colour, bool fromStream,
                               bool relayed)
{
    if (text == nullptr)
        return;
    // The line end goes in on its own, so that the open line keeps its colour.
    const bool breakLine = fromStream ? false : streamLineOpen_.exchange(false);
    // Remembers whether the stream stopped in mid-line: "abc" opens the line, "abc\n" closes it,
    // and an empty text changes nothing. The next print that is not from the stream then starts on
    // a fresh line.
    if (fromStream && *text)
        streamLineOpen_.store(text[strlen(text) - 1] != '\n');
    if (breakLine)
        WriteLog("\n");
    if (Console2* console = GetConsoleText()) {
        if (breakLine)
            console->Print("\n", static_cast<COLORREF>(-1));
        const uint32_t now = platform::GetTickCount();
        const int mode = activationMode_.GetValue();
        const uint32_t last = lastActivationTime_.load(std::memory_order_relaxed);
        const bool plain = colour == nullptr;
        // The unsigned difference survives a wrap of the tick counter: from 0xFFFFFF00 to 0x1400
        // it is 0x1500, or 5376 ms, which exceeds the interval. In mode "First" a last time of 0
        // means that the console has not been brought forward yet.
        if ((mode >= minimumMode && now - last > kActivationIntervalMs) ||
            (plain && mode == kActivateFirst && last == 0)) {
            lastActivationTime_.store(now, std::memory_order_relaxed);
            // Posted rather than sent, so the printing thread does not wait for the thread that
            // owns the window.
            if (configWindow_ != nullptr)
                PostMessageA(configWindow_, kSelectConsoleMessage, 0, 0);
        }
        console->Print(text, colour ? static_cast<COLORREF>(colour->GetValue()) : static_cast<COLORREF>(-1));
    }
    WriteLog(text, relayed);
}

void ConfigClass::WriteLog(const char* text, bool relayed)
{
    // A text that comes back into an input while this thread writes it out of "Log" (the output linked
    // to the configuration itself, or round through others) is shown, but not sent round again.
    thread_local std::vector<const ConfigClass*> writing;
    // The list is kept per thread and holds each configuration whose output is being written. If A
    // writes to B and B's output leads back to A, the list is {A, B} and the second write by A is
    // skipped; prints by other threads are unaffected.
    if (std::find(writing.begin(), writing.end(), this) == writing.end()) {
        writing.push_back(this);
        logOutput_.WriteLine(text);
        writing.pop_back();
    }
    // A text relayed from another configuration skips the hook, since that configuration reports
    // it itself.
    if (!relayed && host_ != nullptr && host_->consoleEchoHook != nullptr)
        host_->consoleEchoHook(text);
}

void ConfigClass::Print(const char* text)
{
    PrintColored(text, kActivateAny, nullptr);
}

void ConfigClass::PrintWarning(const char* text)
{
    // Passing a colour also marks the text as not plain, which excludes it from the rule of mode
    // "First".
    PrintColored(text, kActivateWarning, &warnBackgroundColor_);
}

void ConfigClass::PrintError(const char* text)
{
    PrintColored(text, kActivateError, &errBackgroundColor_);
}

void ConfigClass::SelectConsoleTab()
{
    if (tabs_ != nullptr && consoleTab_ != nullptr)
        tabs_->SelectTab(consoleTab_);
}

void ConfigClass::ActivateObjectWindow(WorkField* field)
{
    if (field == nullptr)
        return;
    // During the hold the request ends in a warning and the current tab stays selected. The
    // request is dropped, not queued for later.
    if (platform::GetTickCount() - GetLastErrorTime() < kErrorActivationHoldMs) {
        ObjectClass::PrintWarning(
            FormatTranslated("Config is loaded with errors. Activation of [%s] object window is suspended.\n",
                             WorkFieldObjectName(field))
                .c_str());
        return;
    }
    if (tabs_ != nullptr)
        tabs_->SelectTab(field);
}

void ConfigClass::OnTextReceived(uintptr_t data, SocketClass* sender)
{
    // A sender owned by a configuration marks the text as relayed; a null sender, or one with
    // another owner, does not.
    const bool fromConsole = sender != nullptr && dynamic_cast<ConfigClass*>(sender->GetOwnerObject()) != nullptr;
    PrintColored(SocketText(data), kActivateAny, nullptr, true, fromConsole);
}

void ConfigClass::OnByteReceived(uintptr_t data, SocketClass* sender)
{
    (void)sender;
    // Only the low byte is used, closed by a zero to make a string. A zero byte therefore prints
    // as empty text and leaves the open-line flag alone.
    const char text[2] = {static_cast<char>(data & 0xFF), '\0'};
    PrintColored(text, kActivateAny, nullptr, true);
}

void ConfigClass::OnLogStateChanged(const char* name, int rawState)
{
    (void)name;
    Console2* console = GetConsoleText();
    // Negative states are ignored; zero stops the log and a positive state starts it.
    if (rawState < 0 || console == nullptr)
        return;
    if (rawState != 0) {
        if (!console->StartLog())
            PrintError(FormatTranslated(kLogRefusedFormat, GetName(), console->GetText().GetLogFile().c_str()).c_str());
    } else
        console->StopLog();
}

void ConfigClass::OnConsoleKey(int character)
{
    byteOutput_.Write(static_cast<SocketData>(character & 0xFF));
}

LRESULT ConfigClass::OnMouseWheel(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WorkField* current = tabs_ != nullptr ? tabs_->GetCurrent() : nullptr;
    if (current == nullptr)
        return 0;
    const uint8_t* keys = GetHostKeyStates();
    // Ctrl counts if either the host's key table (high bit 0x80 is "down") or the wheel message
    // itself reports it.
    const bool ctrl = ((keys[kLeftCtrlKey] | keys[kRightCtrlKey]) & 0x80) != 0 || (LOWORD(wParam) & MK_CONTROL) != 0;
    if (current == consoleTab_ && ctrl)
        return ZoomConsoleFont(window, message, wParam, lParam);
    return current->OnMouseWheel(window, message, wParam, lParam);
}

LRESULT ConfigClass::ZoomConsoleFont(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)window;
    (void)message;
    (void)lParam;
    // The cast restores the sign: a high word of 0xFF88 is -120. Only the direction is used, so a
    // distance of 240 still asks for one step.
    const int distance = static_cast<short>(HIWORD(wParam));
    if (distance == 0 || console_ == nullptr)
        return 0;
    const int step = distance < 0 ? -1 : 1;
    int size = fontSize_.GetValue();
    int width = 0;
    int height = 0;
    console_->GetCharSize(&width, &height);
    // Neighbouring sizes can give the same character cell, so a second one is tried: from 12
    // upwards first 13, then 14. A refused font uses up a try too, and the limits are checked
    // before each.
    for (int tries = 0; tries < 2 && size + step >= kMinimumFontSize && size + step <= kMaximumFontSize; ++tries) {
        size += step;
        if (!console_->SetFont(fontFace_.GetValue(), size))
            continue;
        int newWidth = 0;
        int newHeight = 0;
        console_->GetCharSize(&newWidth, &newHeight);
        // The size is kept only once the cell really changed; otherwise fontSize_ retains its old
        // value.
        if (newWidth != width || newHeight != height) {
            fontSize_.SetValue(size);
            break;
        }
    }
    return 0;
}

void ConfigClass::OnSysColorChange()
{
    if (tabs_ != nullptr)
        SendMessageA(tabs_->GetWindow(), WM_SYSCOLORCHANGE, 0, 0);
    WorkfieldOwnerClass::OnSysColorChange();
    for (auto& [alias, entry] : objects_) {
        // The configuration can be in its own object list. Its window owner part was already
        // served by the base call above, and calling it again from here could recurse.
        if (entry.object == static_cast<ObjectClass*>(this))
            continue;
        if (WorkfieldOwnerInterface* owner = entry.object->GetWorkfieldOwner())
            owner->OnSysColorChange();
    }
}
