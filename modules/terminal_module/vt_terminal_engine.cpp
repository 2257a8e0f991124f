/*
 * Holds the terminal's text and carries out the commands that change it. The screen is the last
 * kRows rows of one byte buffer, and the rows above it are the history that scrolling fills.
 * Received characters arrive through PutChar, commands through the parser's tables, and both work
 * on the shared cursor position. On the bottom row column_ may equal kCols, meaning a wrap is
 * pending, so code that touches a cell must allow for it. Changes are reported to the painter
 * through changeCount_ and fullRepaintCount_.
 */
#include "modules/terminal_module/vt_terminal_engine.h"

#include <algorithm>
#include <cstring>

#include "modules/terminal_module/vt_code_tables.h"
#include "platform/os/time.h"

VT_TerminalEngine::VT_TerminalEngine() : buffer_(size_t(kBufferRows) * kCols, ' '), parser_(this)
{
    // The parser tables are shared by all engines, so only the first one fills them.
    if (EscParserRoot(0)->vElements.empty())
        BuildEscapeTables();
}

uint32_t VT_TerminalEngine::TickCount()
{
    return platform::GetTickCount();
}

uint32_t VT_TerminalEngine::ClockSeconds()
{
    // Steady, unlike the wall clock: setting the clock back keeps no view in the history.
    return TickCount() / 1000;
}

std::string VT_TerminalEngine::ScreenText(int r) const
{
    const uint8_t* p = BufferRow(kScreenTop + r);
    return std::string(reinterpret_cast<const char*>(p), kCols);
}

// Reports a bell once: reading it also clears it.
bool VT_TerminalEngine::TakeBell()
{
    bool was = bell_;
    bell_ = false;
    return was;
}

void VT_TerminalEngine::PutChar(uint8_t b, bool translate)
{
    // Drops both 0177 and 0377, as the high bit is masked out.
    if (!settings.solid177 && (b & 0177) == 0177)
        return;
    if (column_ >= kCols && row_ == kRows - 1) {
        column_ = 0;
        LineFeed();
        if (lineFeedHeld_) {
            // The host is held: the bottom row stays whole, and the character follows the line feed.
            heldChar_ = HeldChar{b, translate};
            return;
        }
    }
    // This letter is replaced before the translation and so passes through Receive as 0177; the
    // other graphics letters are matched on the translated byte.
    if (graphics_ && b == 'a')
        b = 0177;
    if (translate) {
        if (StateValue(State::RusLat))
            b |= 0200;
        b = VT_CodeTables::Receive(b);
    }
    if (graphics_) {
        switch (b) {
            case 'f': b = 0260; break;
            case 'j': b = 0211; break;
            case 'g': b = 0261; break;
            case 'i': b = 0205; break;
            case '~': b = 0247; break;
            default: break;
        }
    }
    ScreenRow(row_)[column_] = b;
    column_++;
    // Above the bottom row a full line wraps at once. On the bottom row the wrap waits for the
    // next character, so filling the last cell does not scroll the screen.
    if (column_ == kCols && row_ < kRows - 1) {
        column_ = 0;
        LineFeed();
    }
    changeCount_++;
}

void VT_TerminalEngine::ScrollUp()
{
    // The history grows upward by one row per scroll; once it reaches row 0, the move below
    // overwrites the oldest row.
    if (oldestRow_ > 0)
        oldestRow_--;
    uint8_t* first = &buffer_[size_t(oldestRow_) * kCols];
    std::memmove(first, first + kCols, size_t(kBufferRows - 1 - oldestRow_) * kCols);
    std::memset(ScreenRow(kRows - 1), ' ', kCols);
    fullRepaintCount_++;
}

void VT_TerminalEngine::ClearAll()
{
    std::fill(buffer_.begin(), buffer_.end(), uint8_t(' '));
    oldestRow_ = viewTop_ = kScreenTop;
    column_ = row_ = 0;
    // The view is already at the screen, so this call only clears the scroll stamp and enables the
    // cursor.
    ReturnViewToScreen();
    changeCount_++;
    fullRepaintCount_++;
}

void VT_TerminalEngine::MoveToRow(int row)
{
    // Only the last row keeps a wrap pending; elsewhere the cursor stays on the last column.
    if (row != kRows - 1 && column_ >= kCols)
        column_ = kCols - 1;
    row_ = row;
}

void VT_TerminalEngine::CursorUp()
{
    if (row_ > 0) {
        MoveToRow(row_ - 1);
        changeCount_++;
    }
}

void VT_TerminalEngine::CursorDown()
{
    // Needs no MoveToRow, because a wrap cannot be pending above the last row.
    if (row_ < kRows - 1) {
        row_++;
        changeCount_++;
    }
}

void VT_TerminalEngine::CursorRightWrap()
{
    if (column_ < kCols - 1) {
        column_++;
    } else {
        // Also taken with a wrap pending; from the bottom row the cursor goes to the top row
        // without scrolling.
        column_ = 0;
        row_ = row_ < kRows - 1 ? row_ + 1 : 0;
    }
    changeCount_++;
}

void VT_TerminalEngine::CursorLeftWrap()
{
    if (column_ > 0) {
        column_--;
    } else if (row_ > 0) {
        row_--;
        column_ = kCols - 1;
    }
    changeCount_++;
}

void VT_TerminalEngine::CursorHome()
{
    column_ = row_ = 0;
    changeCount_++;
}

void VT_TerminalEngine::CarriageReturn()
{
    column_ = 0;
    changeCount_++;
}

void VT_TerminalEngine::CarriageReturnLineFeed()
{
    column_ = 0;
    changeCount_++;
    LineFeed();
}

void VT_TerminalEngine::ReverseLineFeed()
{
    if (row_ > 0) {
        MoveToRow(row_ - 1);
    } else {
        // Only the screen rows move down: the bottom one is lost and the history stays untouched.
        std::memmove(ScreenRow(1), ScreenRow(0), size_t(kRows - 1) * kCols);
        std::memset(ScreenRow(0), ' ', kCols);
        fullRepaintCount_++;
    }
    changeCount_++;
}

void VT_TerminalEngine::EraseToEndOfLine()
{
    if (column_ < kCols)
        std::memset(ScreenRow(row_) + column_, ' ', size_t(kCols - column_));
    changeCount_++;
}

void VT_TerminalEngine::EraseToEndOfScreen()
{
    // With a wrap pending the limited column makes the length 0, so nothing is erased.
    size_t from = size_t(row_) * kCols + size_t(std::min(column_, kCols));
    std::memset(ScreenRow(0) + from, ' ', size_t(kRows) * kCols - from);
    changeCount_++;
}

void VT_TerminalEngine::InsertBlank()
{
    if (column_ < kCols) {
        uint8_t* r = ScreenRow(row_);
        std::memmove(r + column_ + 1, r + column_, size_t(kCols - 1 - column_));
        r[column_] = ' ';
    }
    changeCount_++;
}

void VT_TerminalEngine::DeleteChar()
{
    if (column_ < kCols) {
        uint8_t* r = ScreenRow(row_);
        std::memmove(r + column_, r + column_ + 1, size_t(kCols - 1 - column_));
        r[kCols - 1] = ' ';
    }
    changeCount_++;
}

// Rotates the page above the screen together with the screen by one row: the topmost row is saved
// first and returns at the bottom. RollDown does the reverse.
void VT_TerminalEngine::RollUp()
{
    uint8_t* top = ScreenRow(-kRows);
    uint8_t saved[kCols];
    std::memcpy(saved, top, kCols);
    std::memmove(top, top + kCols, size_t(kRollRows - 1) * kCols);
    std::memcpy(ScreenRow(kRows - 1), saved, kCols);
    changeCount_++;
    fullRepaintCount_++;
}

void VT_TerminalEngine::RollDown()
{
    uint8_t* top = ScreenRow(-kRows);
    uint8_t saved[kCols];
    std::memcpy(saved, ScreenRow(kRows - 1), kCols);
    std::memmove(top + kCols, top, size_t(kRollRows - 1) * kCols);
    std::memcpy(top, saved, kCols);
    changeCount_++;
    fullRepaintCount_++;
}

void VT_TerminalEngine::Tabulation()
{
    // Column 10 takes 6 steps to 16; from 72 on a tab moves one column, and at the last column it
    // does nothing. The count is fixed before the loop because each step moves column_.
    int steps = column_ >= kCols - 1 ? 0 : column_ >= 72 ? 1 : 8 - column_ % 8;
    for (int i = 0; i < steps; i++) {
        if (settings.destructiveTabs)
            PutChar(' ', true);
        else
            CursorRightWrap();
    }
}

void VT_TerminalEngine::DirectCursorAddress()
{
    // Both bytes are sent with 32 added: ESC Y % * gives row 5 and column 10. A coordinate out of
    // range leaves that one unchanged.
    int c = parser_.StoredByte(2) - 32;
    int r = parser_.StoredByte(1) - 32;
    if (c >= 0 && c < kCols)
        column_ = c;
    if (r >= 0 && r < kRows)
        MoveToRow(r);
    changeCount_++;
}

void VT_TerminalEngine::SelectSet(int set)
{
    if (set == 1)
        ChangeState(State::Ext, 0);
    parser_.SelectSet(set);
}

void VT_TerminalEngine::HoldOn()
{
    ChangeState(State::Hold, 1);
    // Starts FeedSmartHold at the next byte, since the current one was fed to it before the parser
    // ran this command.
    if (settings.smartHold)
        smartHoldState_ = 1;
}

void VT_TerminalEngine::HoldOff()
{
    ChangeState(State::Hold, 0);
    smartHoldState_ = 0;
}
