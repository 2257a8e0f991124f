// Receive path: the received-byte queue, its drain on the user-interface tick,
// the line feed with its hold-screen page, and XOFF/XON flow control.
#include "modules/terminal_module/vt_terminal_engine.h"

namespace {

constexpr uint32_t HoldOffMs = 350;

bool IsDigit(uint8_t b)
{
    return b >= '0' && b <= '9';
}

}  // namespace

void VT_TerminalEngine::PushReceived(uint16_t entry)
{
    bool warn = false;
    {
        ScopedSpinLock guard(&receivedLock);
        if (received.size() < QueueLimit) {
            received.push_back(entry);
        } else {
            receivedDropped++;
            warn = !receivedWarned;
            receivedWarned = true;
        }
    }
    if (warn)
        WarnQueueFull("received");
}

size_t VT_TerminalEngine::ReceivedQueueSize()
{
    ScopedSpinLock guard(&receivedLock);
    return received.size();
}

void VT_TerminalEngine::OnByteReceived(int value)
{
    // The hold-off rule itself runs on the user-interface thread (DrainReceived).
    lastArrivalTime = TickCount();
    byteArrived = true;
    PushReceived(uint16_t(value & 0377));
    if (settings.focusOnFirstOutput && !firstOutputSeen.exchange(true))
        ActivateWorkfield();
}

void VT_TerminalEngine::ReceiveText(const char* line)
{
    if (settings.focusOnFirstOutput && !firstOutputSeen.exchange(true))
        ActivateWorkfield();
    for (const char* p = line; *p; p++)
        PushReceived(uint16_t(TextFlag | uint8_t(*p)));
}

void VT_TerminalEngine::ApplyHoldOff()
{
    if (!byteArrived.exchange(false))
        return;
    if (StateValue(State::Hold) || !xoffSent)
        return;
    if (int32_t(lastArrivalTime.load() - xoffTime) <= int32_t(HoldOffMs))
        return;
    // The host ignored our XOFF: give it up without sending XON.
    xoffSent = false;
    if (settings.keyboardControlling)
        SetWantedScrollLock(false);
    xoffTime = 0;
    SetHoldButtonColor(SystemButtonFace);
    if (lineFeedHeld) {
        lineFeedHeld = false;
        LineFeed();
    }
}

void VT_TerminalEngine::DrainReceived()
{
    ApplyHoldOff();
    while (!(lineFeedHeld && xoffSent)) {
        uint16_t entry;
        {
            ScopedSpinLock guard(&receivedLock);
            if (received.empty())
                break;
            entry = received.front();
            received.pop_front();
        }
        if (entry & TextFlag)
            PrintTextChar(uint8_t(entry));
        else
            ReceiveChar(uint8_t(entry));
    }
}

void VT_TerminalEngine::CountReceived()
{
    lastCharTime = TickCount();
    if (cursorPhase > 0 && cursorRequest >= 0)
        cursorRequest = -1;
    outputSeen = true;
    charCounted = true;
    if (scrollStamped && ClockSeconds() - lastScrollTime >= 2)
        ReturnViewToScreen();
    receivedCount++;
    changeCount++;
}

void VT_TerminalEngine::ReceiveChar(uint8_t b)
{
    CountReceived();
    if (b <= settings.strip8BitHighLimit)
        b &= 0177;
    FeedSmartHold(b);
    parser.EscParser(b);
}

void VT_TerminalEngine::PrintTextChar(uint8_t c)
{
    CountReceived();
    switch (c) {
        case 011: Tabulation(); break;
        case 012:
            column = 0;
            LineFeed();
            break;
        case 015: column = 0; break;
        default:
            if (c >= 040)
                PutChar(c, false);
            break;
    }
}

void VT_TerminalEngine::FeedSmartHold(uint8_t b)
{
    switch (smartHoldState) {
        case 1:
            if (b == '?')
                smartHoldState = 2;
            else if (IsDigit(b))
                smartHoldState = 3;
            break;
        case 2:
        case 4:
            if (IsDigit(b)) {
                ChangeState(State::Hold, 0);
                smartHoldState = 0;
            }
            break;
        case 3:
            if (b == ';')
                smartHoldState = 4;
            break;
        default: smartHoldState = 0; break;
    }
}

void VT_TerminalEngine::LineFeed()
{
    LogRow(ScreenRow(row));
    if (row < Rows - 1) {
        row++;
        changeCount++;
        return;
    }
    if (--holdPageCounter >= 0) {
        ScrollUp();
        changeCount++;
        return;
    }
    if (!StateValue(State::Hold)) {
        holdPageCounter = 0;
        ScrollUp();
        changeCount++;
        return;
    }
    holdPageCounter = 1;
    lineFeedHeld = true;
    SendToHost(XOFF);
    changeCount++;
}

void VT_TerminalEngine::OnHoldChanged(int value)
{
    if (value < 0)
        return;
    if (xoffSent)
        SendToHost(XON);
    if (value) {
        bool stopped = (settings.xoffIndicationOnHoldButton && xoffSent) || lineFeedHeld;
        SetHoldButtonColor(stopped ? StoppedColor : HoldOnColor);
    }
}

void VT_TerminalEngine::InsertString(const std::string& s)
{
    // Pushed to the front from the last byte back, so the bytes keep their order.
    for (auto it = s.rbegin(); it != s.rend(); ++it) {
        uint8_t b = uint8_t(*it);
        if (b == 013 || b == 014)
            continue;
        ScopedSpinLock guard(&receivedLock);
        received.push_front(b);
    }
}
