// Receive path: the received-byte queue, its drain on the user-interface tick,
// the line feed with its hold-screen page, and XOFF/XON flow control.
#include "modules/terminal_module/vt_terminal_engine.h"

#include <algorithm>

namespace {

constexpr uint32_t kHoldOffMs = 350;

bool IsDigit(uint8_t b)
{
    return b >= '0' && b <= '9';
}

}  // namespace

// Appends one entry, its low byte the character and kTextFlag marking text that bypasses the
// parser. A full queue drops the new entry and counts it; the warning is raised only when
// receivedWarned_ was still clear, and after the lock is released.
void VT_TerminalEngine::PushReceived(uint16_t entry)
{
    bool warn = false;
    {
        ScopedSpinLock guard(&receivedLock_);
        if (received_.size() < kQueueLimit) {
            received_.push_back(entry);
        } else {
            receivedDropped_++;
            warn = !receivedWarned_;
            receivedWarned_ = true;
        }
    }
    if (warn)
        WarnQueueFull("received");
}

size_t VT_TerminalEngine::ReceivedQueueSize()
{
    ScopedSpinLock guard(&receivedLock_);
    return received_.size();
}

void VT_TerminalEngine::OnByteReceived(int value)
{
    // The hold-off rule itself runs on the user-interface thread (DrainReceived).
    lastArrivalTime_ = TickCount();
    // Set after the time, so that ApplyHoldOff, once it sees the flag, reads an arrival time at
    // least this recent.
    byteArrived_ = true;
    PushReceived(uint16_t(value & 0377));
    if (settings.focusOnFirstOutput && !firstOutputSeen_.exchange(true))
        ActivateWorkfield();
}

void VT_TerminalEngine::ReceiveText(const char* line)
{
    if (settings.focusOnFirstOutput && !firstOutputSeen_.exchange(true))
        ActivateWorkfield();
    for (const char* p = line; *p; p++)
        PushReceived(uint16_t(kTextFlag | uint8_t(*p)));
}

void VT_TerminalEngine::ApplyHoldOff()
{
    if (!byteArrived_.exchange(false))
        return;
    if (StateValue(State::Hold) || !xoffSent_)
        return;
    // The signed difference copes with a byte that arrived just before the XOFF: arrival 990 and
    // XOFF 1000 give -10, not a huge unsigned number. An arrival at 1400 gives 400, which is over
    // 350 and ends the hold.
    if (int32_t(lastArrivalTime_.load() - xoffTime_) <= int32_t(kHoldOffMs))
        return;
    // The host ignored our XOFF: give it up without sending XON.
    xoffSent_ = false;
    if (settings.keyboardControlling)
        SetWantedScrollLock(false);
    xoffTime_ = 0;
    SetHoldButtonColor(kSystemButtonFace);
    if (lineFeedHeld_)
        CompleteHeldLineFeed();
}

// Runs the line feed that LineFeed put off. The counter was set to 1 at that time, so this pass
// scrolls instead of holding again. The held character is copied and cleared before PutChar, which
// may itself store a new one.
void VT_TerminalEngine::CompleteHeldLineFeed()
{
    lineFeedHeld_ = false;
    LineFeed();
    if (heldChar_) {
        HeldChar c = *heldChar_;
        heldChar_.reset();
        PutChar(c.byte, c.translate);
    }
}

void VT_TerminalEngine::DrainReceived()
{
    ApplyHoldOff();
    while (!(lineFeedHeld_ && xoffSent_)) {
        uint16_t entry;
        {
            // The lock covers only the removal of one entry, since handling it can reach
            // InsertString, which takes the same lock.
            ScopedSpinLock guard(&receivedLock_);
            if (received_.empty())
                break;
            entry = received_.front();
            received_.pop_front();
        }
        if (entry & kTextFlag)
            PrintTextChar(uint8_t(entry));
        else
            ReceiveChar(uint8_t(entry));
    }
}

void VT_TerminalEngine::CountReceived()
{
    lastCharTime_ = TickCount();
    if (cursorPhase_ > 0 && cursorRequest_ >= 0)
        cursorRequest_ = -1;
    outputSeen_ = true;
    charCounted_ = true;
    // Whole seconds are compared, so the real delay varies: a scroll at 10.9 s and a byte at 12.0
    // s already differ by 2.
    if (scrollStamped_ && ClockSeconds() - lastScrollTime_ >= 2)
        ReturnViewToScreen();
    receivedCount_++;
    changeCount_++;
}

void VT_TerminalEngine::ReceiveChar(uint8_t b)
{
    CountReceived();
    // With a limit of 0237, the byte 0215 becomes 015 while 0301 keeps its high bit.
    if (b <= settings.strip8BitHighLimit)
        b &= 0177;
    FeedSmartHold(b);
    parser_.EscParser(b);
}

void VT_TerminalEngine::PrintTextChar(uint8_t c)
{
    CountReceived();
    switch (c) {
        case 011: Tabulation(); break;
        case 012:
            column_ = 0;
            LineFeed();
            break;
        case 015: column_ = 0; break;
        default:
            if (c >= 040)
                PutChar(c, false);
            break;
    }
}

// Recognises, after ESC [ has turned hold on, the start of an ANSI sequence with parameters and
// turns hold off again. For "2;4" the states run 1, 3, 4 and the last digit releases; for "?7"
// they run 1, 2 and release. Bytes that do not match leave the state as it is.
void VT_TerminalEngine::FeedSmartHold(uint8_t b)
{
    switch (smartHoldState_) {
        case 1:
            if (b == '?')
                smartHoldState_ = 2;
            else if (IsDigit(b))
                smartHoldState_ = 3;
            break;
        case 2:
        case 4:
            if (IsDigit(b)) {
                ChangeState(State::Hold, 0);
                smartHoldState_ = 0;
            }
            break;
        case 3:
            if (b == ';')
                smartHoldState_ = 4;
            break;
        default: smartHoldState_ = 0; break;
    }
}

void VT_TerminalEngine::LineFeed()
{
    if (row_ == kRows - 1 && holdPageCounter_ <= 0 && StateValue(State::Hold)) {
        // The row stays on the screen; it is logged when the line feed completes.
        holdPageCounter_ = 1;
        // Set before the XOFF goes out, because SendToHost colors the hold button by it.
        lineFeedHeld_ = true;
        SendToHost(kXoff);
        changeCount_++;
        return;
    }
    LogRow(ScreenRow(row_));
    if (row_ < kRows - 1) {
        row_++;
        changeCount_++;
        return;
    }
    holdPageCounter_ = std::max(holdPageCounter_ - 1, 0);
    ScrollUp();
    changeCount_++;
}

void VT_TerminalEngine::OnHoldChanged(int value)
{
    if (value < 0)
        return;
    // A host stopped by XOFF must be released whether hold goes on or off; this also completes a
    // held line feed, so the flags below are read afterwards.
    if (xoffSent_)
        SendToHost(kXon);
    if (value) {
        bool stopped = (settings.xoffIndicationOnHoldButton && xoffSent_) || lineFeedHeld_;
        SetHoldButtonColor(stopped ? kStoppedColor : kHoldOnColor);
    }
}

void VT_TerminalEngine::InsertString(const std::string& s)
{
    // Pushed to the front from the last byte back, so the bytes keep their order.
    for (auto it = s.rbegin(); it != s.rend(); ++it) {
        uint8_t b = uint8_t(*it);
        // In set 0 these two bytes call InsertString themselves, so inserting them would feed the
        // queue without end.
        if (b == 013 || b == 014)
            continue;
        ScopedSpinLock guard(&receivedLock_);
        received_.push_front(b);
    }
}
