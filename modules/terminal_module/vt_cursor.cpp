// The text cursor: drawn and erased by the timer, hidden while output arrives, blinking while the terminal's
// window is active and idle, steady while it is not.
#include "modules/terminal_module/vt_terminal_engine.h"

namespace {

// Within this time of the last character the cursor is shown at once and does not blink.
constexpr uint32_t kOutputSteadyMs = 300;

}  // namespace

void VT_TerminalEngine::EnableCursor()
{
    cursorEnabled_ = 1;
    scrolledBack_ = false;
}

void VT_TerminalEngine::ShowCursor()
{
    if (cursorEnabled_ <= 0 || cursorPhase_ > 0)
        return;
    uint32_t now = TickCount();
    if (cursorRequest_ != 1 && inactiveIndicator != 1 && now - cursorToggleTime_ < cursor.blinkOffMs)
        return;
    // A pending wrap has no cell to draw on.
    if (column_ < kCols) {
        drawnColumn_ = column_;
        drawnRow_ = row_;
        DrawCursorCell(drawnColumn_, drawnRow_, true);
    }
    cursorRequest_ = 0;
    cursorPhase_ = 1;
    cursorToggleTime_ = now;
}

void VT_TerminalEngine::HideCursor()
{
    if (cursorPhase_ < 0)
        return;
    uint32_t now = TickCount();
    if (cursorRequest_ != -1 && now - cursorToggleTime_ < cursor.blinkOnMs)
        return;
    // Erased where it was drawn, wherever the cursor has moved since.
    DrawCursorCell(drawnColumn_, drawnRow_, false);
    cursorRequest_ = 0;
    cursorPhase_ = -1;
    cursorToggleTime_ = now;
}

void VT_TerminalEngine::BlinkCursor()
{
    uint32_t now = TickCount();
    uint32_t sinceOutput = now - lastCharTime_;
    if (cursorPhase_ < 0 && outputSeen_)
        return;
    if (column_ >= kCols) {
        if (cursorPhase_ > 0) {
            cursorToggleTime_ = 0;
            cursorRequest_ = -1;
            HideCursor();
        }
        return;
    }
    if (sinceOutput < kOutputSteadyMs) {
        if (cursorEnabled_ > 0 && cursorPhase_ < 0)
            cursorRequest_ = 1;
        ShowCursor();
        cursorToggleTime_ = now;
        return;
    }
    if (cursorPhase_ < 0) {
        if (!holdIndicator_)
            ShowCursor();
    } else if (inactiveIndicator != 1) {
        HideCursor();
    }
}

void VT_TerminalEngine::RefreshScreen()
{
    if (changeCount_ != 0 || fullRepaintCount_ != 0) {
        RepaintScreen();
        return;
    }
    bool drawn = cursorPhase_ > 0;
    if ((holdIndicator_ && !drawn) || (inactiveIndicator == 1 && drawn) || resizing || scrolledBack_)
        return;
    BlinkCursor();
}

void VT_TerminalEngine::CursorRepainted()
{
    if (cursorRequest_ < 0)
        cursorRequest_ = 0;
    cursorPhase_ = -1;
    cursorToggleTime_ = TickCount();
}
