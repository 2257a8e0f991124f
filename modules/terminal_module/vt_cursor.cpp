// The text cursor: drawn and erased by the timer, hidden while output arrives, blinking while the terminal's
// window is active and idle, steady while it is not.
#include "modules/terminal_module/vt_terminal_engine.h"

namespace {

// Within this time of the last character the cursor is shown at once and does not blink.
constexpr uint32_t OutputSteadyMs = 300;

}  // namespace

void VT_TerminalEngine::EnableCursor()
{
    cursorEnabled = 1;
    scrolledBack = false;
}

void VT_TerminalEngine::ShowCursor()
{
    if (cursorEnabled <= 0 || cursorPhase > 0)
        return;
    uint32_t now = TickCount();
    if (cursorRequest != 1 && inactiveIndicator != 1 && now - cursorToggleTime < cursor.blinkOffMs)
        return;
    // A pending wrap has no cell to draw on.
    if (column < Cols) {
        drawnColumn = column;
        drawnRow = row;
        DrawCursorCell(drawnColumn, drawnRow, true);
    }
    cursorRequest = 0;
    cursorPhase = 1;
    cursorToggleTime = now;
}

void VT_TerminalEngine::HideCursor()
{
    if (cursorPhase < 0)
        return;
    uint32_t now = TickCount();
    if (cursorRequest != -1 && now - cursorToggleTime < cursor.blinkOnMs)
        return;
    // Erased where it was drawn, wherever the cursor has moved since.
    DrawCursorCell(drawnColumn, drawnRow, false);
    cursorRequest = 0;
    cursorPhase = -1;
    cursorToggleTime = now;
}

void VT_TerminalEngine::BlinkCursor()
{
    uint32_t now = TickCount();
    uint32_t sinceOutput = now - lastCharTime;
    if (cursorPhase < 0 && outputSeen)
        return;
    if (column >= Cols) {
        if (cursorPhase > 0) {
            cursorToggleTime = 0;
            cursorRequest = -1;
            HideCursor();
        }
        return;
    }
    if (sinceOutput < OutputSteadyMs) {
        if (cursorEnabled > 0 && cursorPhase < 0)
            cursorRequest = 1;
        ShowCursor();
        cursorToggleTime = now;
        return;
    }
    if (cursorPhase < 0) {
        if (!holdIndicator)
            ShowCursor();
    } else if (inactiveIndicator != 1) {
        HideCursor();
    }
}

void VT_TerminalEngine::RefreshScreen()
{
    if (changeCount != 0 || fullRepaintCount != 0) {
        RepaintScreen();
        return;
    }
    bool drawn = cursorPhase > 0;
    if ((holdIndicator && !drawn) || (inactiveIndicator == 1 && drawn) || resizing || scrolledBack)
        return;
    BlinkCursor();
}

void VT_TerminalEngine::CursorRepainted()
{
    if (cursorRequest < 0)
        cursorRequest = 0;
    cursorPhase = -1;
    cursorToggleTime = TickCount();
}
