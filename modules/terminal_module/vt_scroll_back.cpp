// The scroll-back view over the rows that left the screen, the copy of the shown rows and the paste of text as
// typing.
#include <algorithm>

#include "modules/terminal_module/vt_code_tables.h"
#include "modules/terminal_module/vt_key_tables.h"
#include "modules/terminal_module/vt_terminal_engine.h"

namespace {

// PasteText turns this byte into a line feed and drops the rest of its line.
constexpr uint8_t kNotSign = 0254;

}  // namespace

// Restarts the delay after which CountReceived brings the view back to the screen; the step
// methods call it even when the view is already at its limit.
void VT_TerminalEngine::StampScroll()
{
    lastScrollTime_ = ClockSeconds();
    scrollStamped_ = true;
    changeCount_++;
}

void VT_TerminalEngine::ReturnViewToScreen()
{
    if (viewTop_ != kScreenTop)
        fullRepaintCount_++;
    viewTop_ = kScreenTop;
    scrollStamped_ = false;
    lastScrollTime_ = 0;
    EnableCursor();
}

void VT_TerminalEngine::ViewRowUp()
{
    StampScroll();
    if (viewTop_ > oldestRow_)
        viewTop_--;
}

void VT_TerminalEngine::ViewRowDown()
{
    StampScroll();
    if (viewTop_ < kScreenTop)
        viewTop_++;
}

void VT_TerminalEngine::ViewPageUp()
{
    StampScroll();
    viewTop_ = std::max(viewTop_ - kPageRows, oldestRow_);
}

void VT_TerminalEngine::ViewPageDown()
{
    StampScroll();
    viewTop_ = std::min(viewTop_ + kPageRows, int(kScreenTop));
}

void VT_TerminalEngine::ScrollViewToRow(int n)
{
    // The distance is taken once, and steps beyond either end of the rows change nothing, so a row
    // out of range stops at the end.
    for (int d = n - ViewRow(); d > 0; d--)
        ViewRowDown();
    for (int d = n - ViewRow(); d < 0; d++)
        ViewRowUp();
}

void VT_TerminalEngine::AfterViewStep()
{
    if (viewTop_ < kScreenTop)
        SuspendCursorWhileScrolled();
    else
        EnableCursor();
}

// Erases the cursor at the cell where it was drawn and sets cursorEnabled_ to -1, which keeps
// ShowCursor from drawing it over history rows until EnableCursor runs.
void VT_TerminalEngine::SuspendCursorWhileScrolled()
{
    cursorEnabled_ = -1;
    scrolledBack_ = true;
    if (cursorPhase_ > 0) {
        DrawCursorCell(drawnColumn_, drawnRow_, false);
        cursorPhase_ = -cursorPhase_;
        cursorToggleTime_ = TickCount();
    }
}

// Copies from the top of the view to the end of the buffer, cutting trailing blanks from each row.
// Empty rows inside the text stay, those at the end go: the rows "A", "", "B", "" give A, two line
// breaks and B.
std::string VT_TerminalEngine::CopyText() const
{
    std::string text;
    size_t kept = 0;  // the text up to its last non-blank row
    for (int r = viewTop_; r < kBufferRows; r++) {
        const uint8_t* p = BufferRow(r);
        int n = kCols;
        while (n > 0 && p[n - 1] == ' ')
            n--;
        if (r != viewTop_)
            text += "\r\n";
        for (int c = 0; c < n; c++)
            text += p[c] == VT_CodeTables::kSolidBlock ? '#' : char(p[c]);
        if (n > 0)
            kept = text.size();
    }
    text.resize(kept);
    return text;
}

void VT_TerminalEngine::PasteText(const char* text, size_t length)
{
    std::string bytes;
    for (size_t i = 0; i < length; i++) {
        uint8_t b = uint8_t(text[i]);
        // Only the carriage return of a CR LF pair is sent.
        if (b == '\n')
            continue;
        if (b == kNotSign) {
            bytes += '\n';
            // Stops on the newline itself, which the loop's own increment then passes; without a
            // newline the rest of the text is dropped.
            while (i < length && text[i] != '\n')
                i++;
            continue;
        }
        bytes += char(b);
    }
    // Writing directly while typed bytes wait would let the paste overtake them.
    if (!StateValue(State::SlowMultiByte) && TypingQueueSize() == 0) {
        for (unsigned char b : bytes)
            WriteToHost(VT_KeyTables::Translate(2, b));
    } else {
        QueueTyping(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
}
