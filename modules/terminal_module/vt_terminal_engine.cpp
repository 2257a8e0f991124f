#include "modules/terminal_module/vt_terminal_engine.h"

#include <algorithm>
#include <cstring>

#include "modules/terminal_module/vt_code_tables.h"
#include "platform/os/time.h"

VT_TerminalEngine::VT_TerminalEngine() : buffer(size_t(BufferRows) * Cols, ' '), parser(this)
{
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
    const uint8_t* p = BufferRow(ScreenTop + r);
    return std::string(reinterpret_cast<const char*>(p), Cols);
}

bool VT_TerminalEngine::TakeBell()
{
    bool was = bell;
    bell = false;
    return was;
}

void VT_TerminalEngine::PutChar(uint8_t b, bool translate)
{
    if (!settings.solid177 && (b & 0177) == 0177)
        return;
    if (graphics && b == 'a')
        b = 0177;
    if (column >= Cols && row == Rows - 1) {
        column = 0;
        LineFeed();
    }
    if (translate) {
        if (StateValue(State::RusLat))
            b |= 0200;
        b = VT_CodeTables::Receive(b);
    }
    if (graphics) {
        switch (b) {
            case 'f': b = 0260; break;
            case 'j': b = 0211; break;
            case 'g': b = 0261; break;
            case 'i': b = 0205; break;
            case '~': b = 0247; break;
            default: break;
        }
    }
    ScreenRow(row)[column] = b;
    column++;
    if (column == Cols && row < Rows - 1) {
        column = 0;
        LineFeed();
    }
    changeCount++;
}

void VT_TerminalEngine::ScrollUp()
{
    if (oldestRow > 0)
        oldestRow--;
    uint8_t* first = &buffer[size_t(oldestRow) * Cols];
    std::memmove(first, first + Cols, size_t(BufferRows - 1 - oldestRow) * Cols);
    std::memset(ScreenRow(Rows - 1), ' ', Cols);
    fullRepaintCount++;
}

void VT_TerminalEngine::ClearAll()
{
    std::fill(buffer.begin(), buffer.end(), uint8_t(' '));
    oldestRow = viewTop = ScreenTop;
    column = row = 0;
    ReturnViewToScreen();
    changeCount++;
    fullRepaintCount++;
}

void VT_TerminalEngine::CursorUp()
{
    if (row > 0) {
        row--;
        changeCount++;
    }
}

void VT_TerminalEngine::CursorDown()
{
    if (row < Rows - 1) {
        row++;
        changeCount++;
    }
}

void VT_TerminalEngine::CursorRightWrap()
{
    if (column < Cols - 1) {
        column++;
    } else {
        column = 0;
        row = row < Rows - 1 ? row + 1 : 0;
    }
    changeCount++;
}

void VT_TerminalEngine::CursorLeftWrap()
{
    if (column > 0) {
        column--;
    } else if (row > 0) {
        row--;
        column = Cols - 1;
    }
    changeCount++;
}

void VT_TerminalEngine::CursorHome()
{
    column = row = 0;
    changeCount++;
}

void VT_TerminalEngine::CarriageReturn()
{
    column = 0;
    changeCount++;
}

void VT_TerminalEngine::CarriageReturnLineFeed()
{
    column = 0;
    changeCount++;
    LineFeed();
}

void VT_TerminalEngine::ReverseLineFeed()
{
    if (row > 0) {
        row--;
    } else {
        std::memmove(ScreenRow(1), ScreenRow(0), size_t(Rows - 1) * Cols);
        std::memset(ScreenRow(0), ' ', Cols);
        fullRepaintCount++;
    }
    changeCount++;
}

void VT_TerminalEngine::EraseToEndOfLine()
{
    if (column < Cols)
        std::memset(ScreenRow(row) + column, ' ', size_t(Cols - column));
    changeCount++;
}

void VT_TerminalEngine::EraseToEndOfScreen()
{
    size_t from = size_t(row) * Cols + size_t(std::min(column, Cols));
    std::memset(ScreenRow(0) + from, ' ', size_t(Rows) * Cols - from);
    changeCount++;
}

void VT_TerminalEngine::InsertBlank()
{
    if (column < Cols) {
        uint8_t* r = ScreenRow(row);
        std::memmove(r + column + 1, r + column, size_t(Cols - 1 - column));
        r[column] = ' ';
    }
    changeCount++;
}

void VT_TerminalEngine::DeleteChar()
{
    if (column < Cols) {
        uint8_t* r = ScreenRow(row);
        std::memmove(r + column, r + column + 1, size_t(Cols - 1 - column));
        r[Cols - 1] = ' ';
    }
    changeCount++;
}

void VT_TerminalEngine::RollUp()
{
    uint8_t* top = ScreenRow(-Rows);
    uint8_t saved[Cols];
    std::memcpy(saved, top, Cols);
    std::memmove(top, top + Cols, size_t(RollRows - 1) * Cols);
    std::memcpy(ScreenRow(Rows - 1), saved, Cols);
    changeCount++;
    fullRepaintCount++;
}

void VT_TerminalEngine::RollDown()
{
    uint8_t* top = ScreenRow(-Rows);
    uint8_t saved[Cols];
    std::memcpy(saved, ScreenRow(Rows - 1), Cols);
    std::memmove(top + Cols, top, size_t(RollRows - 1) * Cols);
    std::memcpy(top, saved, Cols);
    changeCount++;
    fullRepaintCount++;
}

void VT_TerminalEngine::Tabulation()
{
    int steps = column >= Cols - 1 ? 0 : column >= 72 ? 1 : 8 - column % 8;
    for (int i = 0; i < steps; i++) {
        if (settings.destructiveTabs)
            PutChar(' ', true);
        else
            CursorRightWrap();
    }
}

void VT_TerminalEngine::DirectCursorAddress()
{
    int c = parser.StoredByte(2) - 32;
    int r = parser.StoredByte(1) - 32;
    if (c >= 0 && c < Cols)
        column = c;
    if (r >= 0 && r < Rows)
        row = r;
    changeCount++;
}

void VT_TerminalEngine::SelectSet(int set)
{
    if (set == 1)
        ChangeState(State::Ext, 0);
    parser.SelectSet(set);
}

void VT_TerminalEngine::HoldOn()
{
    ChangeState(State::Hold, 1);
    if (settings.smartHold)
        smartHoldState = 1;
}

void VT_TerminalEngine::HoldOff()
{
    ChangeState(State::Hold, 0);
    smartHoldState = 0;
}
