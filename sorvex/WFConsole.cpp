// The console page: creates its console in the inner window and passes work to it.
#include "sorvex/WFConsole.h"

#include "sorvex/console2.h"

namespace {
// Only ever goes up, so a number is not used again after its page is destroyed. The increment
// comes first, so the first page gets 1.
int gInstanceCount = 0;
}  // namespace

WFConsole::WFConsole(const WorkFieldParams& params) : WorkField(params)
{
    NameInstance("WFConsole", ++gInstanceCount);
    RECT client{};
    GetClientRect(inner_, &client);
    // The defaults go in first and the assignments below override some of them. Calling this any
    // later would wipe out the settings already made.
    InitWorkFieldParams(&consoleParams_);
    consoleParams_.x = 0;
    consoleParams_.y = 1;
    consoleParams_.width = client.right;
    // With y at 1, a client area 300 high gives a console 297 high on rows 1 to 297. One row stays
    // free above it and two below.
    consoleParams_.height = client.bottom - 3;
    consoleParams_.backColor = params.backColor;
    consoleParams_.parent = inner_;
    consoleParams_.child = 1;
    consoleParams_.docked = 1;  // framed
    consoleParams_.frameCaption = 0;
    consoleParams_.border = 2;
    consoleParams_.frameStyle = 0;
    consoleParams_.statusBar = 0;
    consoleParams_.noScrollBar = 0;
    consoleParams_.textWindowExStyle = WS_EX_STATICEDGE;
    console_ = new Console2(&consoleParams_, kConsoleLines);
}

// Acts only while docked; a floating page is laid out by OnSize instead. Here the console gets the
// full w by h from the corner, without the margins used in the constructor.
void WFConsole::SetPosition(int x, int y, int w, int h)
{
    if (!docked_)
        return;
    WorkField::SetPosition(x, y, w, h);
    if (console_)
        console_->Move(0, 0, w, h);
}

void WFConsole::OnTimer()
{
    if (console_)
        console_->Refresh();
}

LRESULT WFConsole::OnMouseWheel(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return console_ ? console_->OnMouseWheel(hwnd, message, wParam, lParam) : 0;
}

LRESULT WFConsole::OnSize(HWND, UINT, WPARAM, LPARAM lParam)
{
    // A docked console follows SetPosition instead.
    if (docked_)
        return 0;
    // A minimized window is skipped, so the console keeps its last real size. Otherwise a 640 by
    // 480 client area leads to Move(0, 1, 640, 477), the same margins as at creation.
    if (!IsMinimized() && console_)
        console_->Move(0, 1, LOWORD(lParam), HIWORD(lParam) - 3);
    return 1;
}

// Takes no lock of its own, so calling it from any thread relies on what Console2::Print does.
void WFConsole::Print(const char* text, COLORREF colour)
{
    if (console_)
        console_->Print(text, colour);
}

void WFConsole::SetBackColor(COLORREF colour)
{
    if (console_)
        console_->SetBackColor(colour);
}

bool WFConsole::SetFont(const char* face, int height)
{
    return console_ ? console_->SetFont(face, height) : false;
}

// Without a console neither output is written, so callers should set both values beforehand.
void WFConsole::GetCharSize(int* width, int* height)
{
    if (console_)
        console_->GetCharSize(width, height);
}

void WFConsole::CopyText()
{
    if (console_)
        console_->CopyText();
}

void WFConsole::StartLog()
{
    if (console_)
        console_->StartLog();
}
