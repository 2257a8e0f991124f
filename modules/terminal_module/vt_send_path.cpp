// Send path: bytes for the host, the paced typing queue, answerback and
// identification, the line's baud rate and CPS limit, and the CPS display.
#include "modules/terminal_module/vt_terminal_engine.h"

#include "sorvex/line_status_commands.h"
#include "sorvex/string_format.h"

namespace {

constexpr uint32_t RepeatGuardMs = 100;
constexpr uint32_t MinTypingGapMs = 5;
constexpr uint32_t CpsEvaluationMs = 100;
constexpr uint32_t CpsWindowMs = 2000;

}  // namespace

void VT_TerminalEngine::QueueTyping(const uint8_t* bytes, size_t n)
{
    bool warn = false;
    {
        ScopedSpinLock guard(&typingLock);
        for (size_t i = 0; i < n; i++) {
            if (typing.size() < QueueLimit) {
                typing.push_back(bytes[i]);
            } else {
                typingDropped++;
                warn = !typingWarned;
                typingWarned = true;
            }
        }
    }
    if (warn)
        WarnQueueFull("typing");
}

size_t VT_TerminalEngine::TypingQueueSize()
{
    ScopedSpinLock guard(&typingLock);
    return typing.size();
}

void VT_TerminalEngine::ClearTyping()
{
    ScopedSpinLock guard(&typingLock);
    typing.clear();
}

void VT_TerminalEngine::SendToHost(uint8_t b)
{
    if (b == 0)
        return;
    if (b == XON) {
        bool hold = StateValue(State::Hold) != 0;
        bool page = hold && xoffSent && shiftDown && holdPageCounter == 1;
        xoffSent = false;
        if (settings.keyboardControlling)
            SetWantedScrollLock(false);
        xoffTime = 0;
        SetHoldButtonColor(hold ? HoldOnColor : SystemButtonFace);
        if (lineFeedHeld) {
            lineFeedHeld = false;
            LineFeed();
        }
        if (page)
            holdPageCounter = settings.holdPageRows - 1;
    } else if (b == XOFF) {
        xoffSent = true;
        if (settings.keyboardControlling)
            SetWantedScrollLock(true);
        xoffTime = TickCount();
        if (settings.xoffIndicationOnHoldButton || lineFeedHeld)
            SetHoldButtonColor(StoppedColor);
    }
    holdIndicator = StateValue(State::Hold) && xoffSent;
    if (!StateValue(State::SlowMultiByte) && TypingQueueSize() == 0)
        WriteToHost(b);
    else
        QueueTyping(&b, 1);
}

void VT_TerminalEngine::SendPendingTyping()
{
    if (TypingQueueSize() == 0)
        return;
    SendOutputCommand(LineStatus::Report_RunTimeMS, 0);
    if (runTimeMs != 0 && runTimeMs - lastTypedRunTimeMs < MinTypingGapMs)
        return;
    uint8_t b;
    {
        ScopedSpinLock guard(&typingLock);
        if (typing.empty())
            return;
        b = typing.front();
        typing.pop_front();
    }
    WriteToHost(b);
    SendOutputCommand(LineStatus::Report_RunTimeMS, 0);
    lastTypedRunTimeMs = runTimeMs;
}

void VT_TerminalEngine::SendString(const std::string& s, uint32_t& lastTime)
{
    uint32_t now = TickCount();
    if (now - lastTime <= RepeatGuardMs)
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
    SendString(settings.answerback, lastAnswerbackTime);
}

void VT_TerminalEngine::SendTerminalID()
{
    SendString(settings.terminalId, lastIdentifyTime);
}

void VT_TerminalEngine::QueryLineSettings()
{
    struct Query {
        LineSetting which;
        const char* report;
        const char* reportList;
    };
    static constexpr Query queries[] = {
        {LineSetting::BaudRate, LineStatus::ReportBaudRate, LineStatus::ReportBaudRatesArray},
        {LineSetting::CpsLimit, LineStatus::Report_CPS_Limit, LineStatus::Report_CPS_LimitsArray},
    };
    for (const Query& q : queries) {
        SendInputCommand(q.report, 0);
        if (line[int(q.which)].value != -1)
            SendInputCommand(q.reportList, 0);
        LineReport& r = line[int(q.which)];
        ShowLineMenu(q.which, BuildMenuItems(q.which, r.value, r.list));
        SetLineParam(q.which, r.value < 0 ? 0 : r.value);
        LinkLineParam(q.which);
    }
}

void VT_TerminalEngine::OnLineValueReported(LineSetting which, int value)
{
    line[int(which)].value = value;
}

void VT_TerminalEngine::OnLineListReported(LineSetting which, int handle)
{
    line[int(which)].list = LineStatus::FindValueList(handle);
}

void VT_TerminalEngine::OnLineValueChanged(LineSetting which, int value)
{
    echoGuard = true;
    SetLineParam(which, value);
    echoGuard = false;
}

void VT_TerminalEngine::OnLineParamChanged(LineSetting which, int value)
{
    if (echoGuard)
        return;
    SendInputCommand(which == LineSetting::BaudRate ? LineStatus::ChangeBaudRate : LineStatus::Change_CPS_Limit, value);
}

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
    if (outputSeen && now - lastCharTime >= cursor.offLatencyMs) {
        if (cursorEnabled > 0 && cursorPhase < 0)
            cursorRequest = 1;
        outputSeen = false;
    }
    if (charCounted) {
        charCounted = false;
        idleRepaintDone = false;
    } else if (!idleRepaintDone && !outputSeen) {
        fullRepaintCount = 1;
        InvalidateScreen();
        idleRepaintDone = true;
    }
    if (cps.start == 0 || int32_t(cps.start - now) > 0) {
        cps.start = now;
        return;
    }
    if (now - cps.lastEvaluation < CpsEvaluationMs)
        return;
    cps.lastEvaluation = now;
    if (receivedCount == 0) {
        if (cps.lastShown != 0) {
            cps.lastShown = 0;
            ShowCpsText(" CPS: ");
        }
        cps.start = now;
        cps.accumulated = 0;
        return;
    }
    cps.accumulated += receivedCount;
    receivedCount = 0;
    uint32_t elapsed = now - cps.start;
    if (elapsed < CpsWindowMs)
        return;
    uint32_t value = uint32_t(uint64_t(cps.accumulated) * 1000 / elapsed + 1);
    cps.start = now;
    cps.accumulated = 0;
    if (value == cps.lastShown)
        return;
    cps.lastShown = value;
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
