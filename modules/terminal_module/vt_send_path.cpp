// Send path: bytes for the host, the paced typing queue, answerback and
// identification, the line's baud rate and CPS limit, and the CPS display.
#include "modules/terminal_module/vt_terminal_engine.h"

#include "sorvex/line_status_commands.h"
#include "sorvex/string_format.h"

namespace {

// Requests for the same string within this time of the last one sent are ignored.
constexpr uint32_t kRepeatGuardMs = 100;
// Smallest gap between two bytes taken from the typing queue, in the line's run time.
constexpr uint32_t kMinTypingGapMs = 5;
constexpr uint32_t kCpsEvaluationMs = 100;
constexpr uint32_t kCpsWindowMs = 2000;

}  // namespace

// Adds as many bytes as fit; the rest are dropped and counted. The whole run is added under one
// lock, so bytes from another thread cannot land in its middle.
void VT_TerminalEngine::QueueTyping(const uint8_t* bytes, size_t n)
{
    bool warn = false;
    {
        ScopedSpinLock guard(&typingLock_);
        for (size_t i = 0; i < n; i++) {
            if (typing_.size() < kQueueLimit) {
                typing_.push_back(bytes[i]);
            } else {
                typingDropped_++;
                warn = !typingWarned_;
                typingWarned_ = true;
            }
        }
    }
    if (warn)
        WarnQueueFull("typing");
}

size_t VT_TerminalEngine::TypingQueueSize()
{
    ScopedSpinLock guard(&typingLock_);
    return typing_.size();
}

void VT_TerminalEngine::ClearTyping()
{
    ScopedSpinLock guard(&typingLock_);
    typing_.clear();
}

// Sends one byte and keeps the flow-control state in step when it is XON or XOFF. A zero means
// that there is nothing to send.
void VT_TerminalEngine::SendToHost(uint8_t b)
{
    if (b == 0)
        return;
    if (b == kXon) {
        bool hold = StateValue(State::Hold) != 0;
        // Worked out before the state changes below, since clearing xoffSent_ and completing the
        // line feed both alter what it tests.
        bool page = hold && xoffSent_ && shiftDown && holdPageCounter_ == 1;
        xoffSent_ = false;
        if (settings.keyboardControlling)
            SetWantedScrollLock(false);
        xoffTime_ = 0;
        SetHoldButtonColor(hold ? kHoldOnColor : kSystemButtonFace);
        if (lineFeedHeld_)
            CompleteHeldLineFeed();
        // Set after the held line feed, which would otherwise use up one of the page's rows: with
        // 24 page rows that line feed scrolls once and 23 more may follow before the next hold.
        if (page)
            holdPageCounter_ = settings.holdPageRows - 1;
    } else if (b == kXoff) {
        xoffSent_ = true;
        if (settings.keyboardControlling)
            SetWantedScrollLock(true);
        xoffTime_ = TickCount();
        if (settings.xoffIndicationOnHoldButton || lineFeedHeld_)
            SetHoldButtonColor(kStoppedColor);
    }
    holdIndicator_ = StateValue(State::Hold) && xoffSent_;
    // A byte goes out directly only when nothing waits in the typing queue; otherwise it joins the
    // end, so the order of typing holds.
    if (!StateValue(State::SlowMultiByte) && TypingQueueSize() == 0)
        WriteToHost(b);
    else
        QueueTyping(&b, 1);
}

// Sends at most one queued byte per call, paced by the line's run time instead of the local clock.
// With the last byte at 1000, a run time of 1003 waits and 1005 sends; a run time of 0 turns the
// pacing off.
void VT_TerminalEngine::SendPendingTyping()
{
    if (TypingQueueSize() == 0)
        return;
    SendOutputCommand(LineStatus::kReportRunTimeMs, 0);
    if (runTimeMs_ != 0 && runTimeMs_ - lastTypedRunTimeMs_ < kMinTypingGapMs)
        return;
    uint8_t b;
    {
        ScopedSpinLock guard(&typingLock_);
        // The queue may have been cleared between the size check above and this lock.
        if (typing_.empty())
            return;
        b = typing_.front();
        typing_.pop_front();
    }
    WriteToHost(b);
    // The time is asked for again, so the next gap counts from after the write.
    SendOutputCommand(LineStatus::kReportRunTimeMs, 0);
    lastTypedRunTimeMs_ = runTimeMs_;
}

// Sends the string up to its first NUL, if it has one. The caller owns lastTime, so answerback and
// identification are limited separately: after a send at 5000 ms, a request at 5100 is dropped and
// one at 5101 goes out.
void VT_TerminalEngine::SendString(const std::string& s, uint32_t& lastTime)
{
    uint32_t now = TickCount();
    if (now - lastTime <= kRepeatGuardMs)
        return;
    lastTime = now;
    size_t n = s.find('\0');
    if (n == std::string::npos)
        n = s.size();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(s.data());
    if (!StateValue(State::SlowMultiByte) && TypingQueueSize() == 0) {
        for (size_t i = 0; i < n; i++)
            WriteToHost(bytes[i]);
    } else {
        QueueTyping(bytes, n);
    }
}

void VT_TerminalEngine::SendAnswerback()
{
    SendString(settings.answerback, lastAnswerbackTime_);
}

void VT_TerminalEngine::SendTerminalID()
{
    SendString(settings.terminalId, lastIdentifyTime_);
}

void VT_TerminalEngine::QueryLineSettings()
{
    struct Query {
        LineSetting which;
        const char* report;
        const char* reportList;
    };
    static constexpr Query kQueries[] = {
        {LineSetting::BaudRate, LineStatus::kReportBaudRate, LineStatus::kReportBaudRatesArray},
        {LineSetting::CpsLimit, LineStatus::kReportCpsLimit, LineStatus::kReportCpsLimitsArray},
    };
    for (const Query& q : kQueries) {
        SendInputCommand(q.report, 0);
        // A value of -1 means that the line has reported none, so no list is asked for.
        if (line_[int(q.which)].value != -1)
            SendInputCommand(q.reportList, 0);
        LineReport& r = line_[int(q.which)];
        ShowLineMenu(q.which, BuildMenuItems(q.which, r.value, r.list));
        SetLineParam(q.which, r.value < 0 ? 0 : r.value);
        LinkLineParam(q.which);
    }
}

void VT_TerminalEngine::OnLineValueReported(LineSetting which, int value)
{
    line_[int(which)].value = value;
}

void VT_TerminalEngine::OnLineListReported(LineSetting which, int handle)
{
    line_[int(which)].list = LineStatus::FindValueList(handle);
}

void VT_TerminalEngine::OnLineValueChanged(LineSetting which, int value)
{
    // Setting the parameter can come back through OnLineParamChanged; the guard keeps a change
    // reported by the line from being sent to it again.
    echoGuard_ = true;
    SetLineParam(which, value);
    echoGuard_ = false;
}

void VT_TerminalEngine::OnLineParamChanged(LineSetting which, int value)
{
    if (echoGuard_)
        return;
    SendInputCommand(which == LineSetting::BaudRate ? LineStatus::kChangeBaudRate : LineStatus::kChangeCpsLimit, value);
}

// Builds the menu with "Max", which stands for 0, first and then the list from its last entry
// backwards. An empty list gives a single item for the current value. Numbers with fewer digits
// get larger offsets: with 115200 last in the baud list, 300 gets 20, 9600 gets 12 and 115200 gets
// 1.
std::vector<VT_TerminalEngine::MenuItem> VT_TerminalEngine::BuildMenuItems(LineSetting which, int lineValue,
                                                                           std::span<const int32_t> list)
{
    bool baud = which == LineSetting::BaudRate;
    std::vector<MenuItem> items;
    auto number = [](int v) { return std::to_string(v); };
    if (list.empty()) {
        if (lineValue <= 0)
            items.push_back({"Max", 0, 11});
        else
            items.push_back({number(lineValue), lineValue, 12});
        return items;
    }
    if (list[0] == 0)
        items.push_back({"Max", 0, baud ? 11 : 9});
    int last = list.back();
    for (size_t i = list.size() - 1; i >= 1; i--) {
        int v = list[i];
        if (v == 0)
            continue;
        int offset = 11;
        if (baud) {
            if (last >= 10000)
                offset = v < 1000 ? 20 : v < 10000 ? 12 : v < 100000 ? 4 : 1;
            else
                offset = v < 1000 ? 17 : 9;
        }
        items.push_back({number(v), v, offset});
    }
    return items;
}

void VT_TerminalEngine::UpdateCpsDisplay()
{
    uint32_t now = TickCount();
    // Once output has paused for the latency, the cursor is asked for again, which ShowCursor
    // honors without waiting for the blink time.
    if (outputSeen_ && now - lastCharTime_ >= cursor.offLatencyMs) {
        if (cursorEnabled_ > 0 && cursorPhase_ < 0)
            cursorRequest_ = 1;
        outputSeen_ = false;
    }
    if (charCounted_) {
        charCounted_ = false;
        idleRepaintDone_ = false;
    } else if (!idleRepaintDone_ && !outputSeen_) {
        // One full repaint follows each burst of output; idleRepaintDone_ prevents more until
        // another character is counted.
        fullRepaintCount_ = 1;
        InvalidateScreen();
        idleRepaintDone_ = true;
    }
    // Restarts the window when it was never started or when its start lies ahead of now; the
    // signed difference still works when the tick count wraps.
    if (cps_.start == 0 || int32_t(cps_.start - now) > 0) {
        cps_.start = now;
        return;
    }
    if (now - cps_.lastEvaluation < kCpsEvaluationMs)
        return;
    cps_.lastEvaluation = now;
    // An interval without bytes blanks the display and restarts the window, so pauses do not lower
    // the next figure.
    if (receivedCount_ == 0) {
        if (cps_.lastShown != 0) {
            cps_.lastShown = 0;
            ShowCpsText(" CPS: ");
        }
        cps_.start = now;
        cps_.accumulated = 0;
        return;
    }
    cps_.accumulated += receivedCount_;
    receivedCount_ = 0;
    uint32_t elapsed = now - cps_.start;
    if (elapsed < kCpsWindowMs)
        return;
    // The product is formed in 64 bits because more than 4294967 bytes times 1000 overflow 32. The
    // added 1 keeps a measured rate from being 0, which marks a blank display: 2400 bytes in 2000
    // ms give 1201, shown as "1 201".
    uint32_t value = uint32_t(uint64_t(cps_.accumulated) * 1000 / elapsed + 1);
    cps_.start = now;
    cps_.accumulated = 0;
    if (value == cps_.lastShown)
        return;
    cps_.lastShown = value;
    std::string text;
    if (value < 10)
        text = FormatText(" CPS:      %u ", value);
    else if (value < 100)
        text = FormatText(" CPS:     %u ", value);
    else if (value < 1000)
        text = FormatText(" CPS:    %u ", value);
    else if (value < 10000)
        text = FormatText(" CPS:   %u %03u ", value / 1000, value % 1000);
    else if (value < 100000)
        text = FormatText(" CPS:  %u %03u ", value / 1000, value % 1000);
    else
        text = FormatText(" CPS: %u %03u ", value / 1000, value % 1000);
    ShowCpsText(text.c_str());
}
