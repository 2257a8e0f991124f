// The terminal's scroll-back view (scroll bar, wheel, the returns to the screen), its popup menu, the clipboard
// and the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "modules/terminal_module/VT_Terminal.h"
#include "support/manual_ticks.h"
#include "support/windowed_test_config.h"

namespace {

using manual_ticks::gNow;

// Stands at the far end of the terminal's ByteOutput and collects the bytes it sends, so that
// pasted text can be compared.
class LineEnd : public ToolClass {
public:
    explicit LineEnd(ConfigInterface* config)
        : ObjectClass(config, "tool", "LineEnd", "Line", nullptr, false),
          in("stream", "ByteStream", "", this, MakeCallback<&LineEnd::Receive>(this))
    {
    }
    void Receive(SocketData data, SocketClass*) { received += char(data); }
    Input_SocketClass in;
    std::string received;
};

class TerminalHistory : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hand-driven clock is in place before the terminal is built; TearDown removes it only
        // once the terminal is gone and the leftover window messages are pumped.
        manual_ticks::Install(700000);
        Make("Term");
    }
    void TearDown() override
    {
        term_.reset();
        windowtest::Pump();
        manual_ticks::Remove();
    }
    void Make(const char* name)
    {
        // The old terminal is destroyed before its successor is built, since both use the same
        // config and line. A failing ASSERT returns from Make only, not from the test that called
        // it.
        term_.reset();
        term_ = std::make_unique<VT_TerminalClass>(&config_, name);
        ASSERT_GT(term_->IsInitOK(), 0);
        ASSERT_EQ(term_->ByteOutput.ConnectTo(&line_.in), 0);
        term_->LoadInitialStates();
    }
    void Feed(const std::string& bytes)
    {
        for (unsigned char c : bytes)
            term_->OnByteReceived(c);
        term_->OnTimer();
    }
    // n rows of text scrolled off the screen: "row 0" to "row n+23", the cursor on the last.
    void ScrollOff(int n)
    {
        // From row 0, 23 line ends take the cursor to the bottom and the other n scroll: n = 30
        // sends 53 lines.
        std::string text;
        for (int i = 0; i < n + 23; i++)
            text += "row " + std::to_string(i) + "\r\n";
        Feed(text);
    }
    SCROLLINFO Bar()
    {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        GetScrollInfo(term_->ScrollWindow(), SB_VERT, &si);
        return si;
    }
    void Scroll(int code, int position = 0)
    {
        // SendMessage returns after the window has handled the message, so the view can be checked
        // at once. The position travels in the high word and matters for SB_THUMBTRACK.
        SendMessageA(term_->ScrollWindow(), WM_VSCROLL, MAKEWPARAM(code, position), 0);
    }
    void Wheel(int delta, bool ctrl = false)
    {
        // Ctrl reaches the terminal as key messages; the wheel message's low word, where Windows
        // reports held keys, stays 0.
        if (ctrl)
            term_->OnKeyboardMessage(term_->WorkWindow(), WM_KEYDOWN, VK_CONTROL, 0x001D0001);
        term_->OnMouseWheel(term_->WorkWindow(), WM_MOUSEWHEEL, MAKEWPARAM(0, delta), 0);
        if (ctrl)
            term_->OnKeyboardMessage(term_->WorkWindow(), WM_KEYUP, VK_CONTROL, LPARAM(0xC01D0001u));
    }
    std::string Log()
    {
        // Flushing first brings buffered rows into the file; binary mode keeps each CR LF as two
        // bytes.
        term_->FlushLog();
        std::ifstream in(term_->LogFileName(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    WindowedTestConfig config_;
    LineEnd line_{&config_};
    std::unique_ptr<VT_TerminalClass> term_;
};

}  // namespace

TEST_F(TerminalHistory, ScrollBarShowsTheHistory)
{
    SCROLLINFO si = Bar();
    EXPECT_EQ(si.nMax, 0x70000000);  // no history: the thumb fills the bar
    EXPECT_EQ(si.nPage, 0x70000000u);
    EXPECT_EQ(si.nPos, 0);
    ScrollOff(30);
    si = Bar();
    EXPECT_EQ(si.nMin, 0);
    // 30 history rows and 24 screen rows are numbered 0 to 53. A 24-row thumb can then go no
    // further than 53 - 24 + 1 = 30, the screen itself.
    EXPECT_EQ(si.nMax, 30 + 23);
    EXPECT_EQ(si.nPage, 24u);
    EXPECT_EQ(si.nPos, 30);

    // Hidden, the bar is left alone; the view still moves.
    term_->HideHistoryScrollBar();
    Scroll(SB_PAGEUP);
    EXPECT_EQ(term_->ViewRow(), 10);
    EXPECT_EQ(Bar().nPos, 30);
}

TEST_F(TerminalHistory, PagesAndRowsStopAtTheOldestRowAndTheScreen)
{
    Scroll(SB_LINEUP);  // nothing to see: no move, but the step counts
    EXPECT_EQ(term_->ViewTop(), term_->OldestRow());
    EXPECT_TRUE(term_->ScrollStamped());
    ScrollOff(30);
    // A page is 20 rows, so the view goes from 30 to 10, and then stops at 0 instead of -10.
    for (int expected : {10, 0, 0}) {
        Scroll(SB_PAGEUP);
        EXPECT_EQ(term_->ViewRow(), expected);
    }
    EXPECT_TRUE(term_->ScrolledBack());
    EXPECT_EQ(term_->CursorEnabled(), -1);
    EXPECT_EQ(term_->CopyText().substr(0, 5), "row 0");
    Scroll(SB_THUMBTRACK, 25);
    EXPECT_EQ(term_->ViewRow(), 25);
    Scroll(SB_LINEDOWN);
    EXPECT_EQ(term_->ViewRow(), 26);
    Scroll(SB_PAGEDOWN);
    EXPECT_EQ(term_->ViewRow(), 30);  // the screen: the cursor is back
    EXPECT_FALSE(term_->ScrolledBack());
    EXPECT_EQ(term_->CursorEnabled(), 1);
}

TEST_F(TerminalHistory, WheelMovesFourRowsANotch)
{
    ScrollOff(6);
    Wheel(120);
    EXPECT_EQ(term_->ViewRow(), 2);
    Wheel(120);
    EXPECT_EQ(term_->ViewRow(), 0);
    Wheel(-120);
    EXPECT_EQ(term_->ViewRow(), 4);
    // The direction alone counts: a delta of -1 is not scaled down by 120 and still covers the two
    // rows that are left.
    Wheel(-1);
    EXPECT_EQ(term_->ViewRow(), 6);
    EXPECT_FALSE(term_->ScrolledBack());
}

TEST_F(TerminalHistory, OutputReturnsTheViewTwoSecondsAfterTheLastStep)
{
    ScrollOff(10);
    // Times are compared in whole seconds. With the clock at 700000 the step falls at 700900, x at
    // 701100 and y at 702100: one second apart the view stays, two apart it returns, though only
    // 1200 ms have passed.
    gNow = gNow / 1000 * 1000 + 900;  // late in a second
    Scroll(SB_PAGEUP);
    gNow += 200;  // the next second
    Feed("x");
    EXPECT_EQ(term_->ViewRow(), 0);
    gNow += 1000;  // two seconds after the step
    Feed("y");
    EXPECT_EQ(term_->ViewRow(), 10);
    EXPECT_FALSE(term_->ScrollStamped());
    EXPECT_EQ(term_->CursorEnabled(), 1);
}

TEST_F(TerminalHistory, CtrlWheelStepsTheFontSizeAndReachesAuto)
{
    term_->Resize(0, 0, 880, 560);
    int fit = term_->FitFontToWindow();
    term_->FontSize.SetValue(12);
    Wheel(-120, true);
    EXPECT_EQ(term_->FontSize.GetValue(), 11);
    Wheel(120, true);
    EXPECT_EQ(term_->FontSize.GetValue(), 12);
    // One step up from fit - 1 gives fit, which is stored as 0 for Auto; the cell height still
    // equals fit.
    term_->FontSize.SetValue(fit - 1);
    Wheel(120, true);  // the largest fitting size: Auto, which looks the same
    EXPECT_EQ(term_->FontSize.GetValue(), 0);
    EXPECT_EQ(term_->CellHeight(), fit);
    EXPECT_EQ(term_->ViewRow(), 0);
}

TEST_F(TerminalHistory, PopupItemTogglesTheScrollBar)
{
    HMENU menu = term_->PopupMenu();
    char text[64] = {};
    GetMenuStringA(menu, VT_TerminalClass::kScrollBarMenuId, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "Hide Scroll Bar");
    int width = term_->FitFontToWindow();
    RECT before{};
    GetWindowRect(term_->ScrollWindow(), &before);
    SendMessageA(term_->WorkWindow(), WM_COMMAND, VT_TerminalClass::kScrollBarMenuId, 0);
    EXPECT_FALSE(term_->ScrollBarShown());
    GetMenuStringA(menu, VT_TerminalClass::kScrollBarMenuId, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "Show Scroll Bar");
    RECT after{};
    GetWindowRect(term_->ScrollWindow(), &after);
    // Without the bar a larger font may fit and change the width as well, so the 16 pixels are
    // checked only when the font stayed the same.
    if (term_->FitFontToWindow() == width) {
        EXPECT_EQ((before.right - before.left) - (after.right - after.left), 16);
    }
    SendMessageA(term_->WorkWindow(), WM_COMMAND, VT_TerminalClass::kScrollBarMenuId, 0);
    EXPECT_TRUE(term_->ScrollBarShown());
}

TEST_F(TerminalHistory, CopyTakesTheShownRowsAsTextAndPicture)
{
    // The quote is 34 and the exclamation mark 33, so less 32 they mean row 2, column 1: the block
    // replaces B and is copied as #. Blanks at the end of a row and empty rows at the bottom are
    // dropped, while leading empty rows are kept.
    Feed("\r\n\r\nABC   \r\n\033Y\"!\177");  // rows 0 and 1 blank, ABC in row 2, a solid block in row 2 col 1
    EXPECT_EQ(term_->CopyText(), "\r\n\r\nA#C");
    Feed("\033H\033J\033Y\"!ABC");
    EXPECT_EQ(term_->CopyText(), "\r\n\r\n ABC");
    term_->CopyScreenToClipboard();
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE text = GetClipboardData(CF_TEXT);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(text)), "\r\n\r\n ABC");
    // CF_LOCALE tells Windows which code page to use when it converts CF_TEXT for a program that
    // asks for Unicode.
    HANDLE locale = GetClipboardData(CF_LOCALE);
    ASSERT_NE(locale, nullptr);
    EXPECT_EQ(*static_cast<const uint32_t*>(GlobalLock(locale)), 0x0419u);
    HANDLE picture = GetClipboardData(CF_BITMAP);
    ASSERT_NE(picture, nullptr);
    BITMAP bm{};
    GetObjectA(picture, sizeof bm, &bm);
    RECT client{};
    GetClientRect(term_->WorkWindow(), &client);
    EXPECT_EQ(bm.bmWidth, client.right);
    EXPECT_EQ(bm.bmHeight, client.bottom);
    CloseClipboard();

    // An empty screen leaves the clipboard as it is.
    Feed("\033H\033J");
    term_->CopyScreenToClipboard();
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(GetClipboardData(CF_TEXT))), "\r\n\r\n ABC");
    CloseClipboard();
}

namespace {

void PutOnClipboard(const std::string& bytes, bool terminated)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size() + (terminated ? 1 : 0));
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    // On success the system owns the block, so it is not freed here.
    SetClipboardData(CF_TEXT, block);
    CloseClipboard();
}

}  // namespace

TEST_F(TerminalHistory, PasteTypesTheTextWithLineEndsAsCr)
{
    struct Case {
        std::string clipboard;
        std::string sent;
    };
    // CR LF is sent as CR alone. The byte AC is sent as LF and ends its line: the rest, with its
    // CR LF, is not typed.
    const Case cases[] = {
        {"DIR\r\nTYPE X\r\n", "DIR\rTYPE X\r"},
        {"DIR \xAC list\r\n", "DIR \n"},
        {"\xE0\xE1", "\x66\x2C"},  // а б: table 2 on the direct path
    };
    for (bool slow : {false, true}) {
        term_->SlowMultiByte.ChangeState(slow);
        for (const Case& c : cases) {
            PutOnClipboard(c.clipboard, true);
            term_->PasteClipboard();
            if (!slow) {
                EXPECT_EQ(line_.received, c.sent);
            } else {
                // Paced and untranslated: one byte a tick while the line answers no run time.
                std::string expected = c.sent == "\x66\x2C" ? "\xE0\xE1" : c.sent;
                // The slow path queues the whole text and sends nothing at once; line ends and AC
                // are converted as before, but letters keep their codes.
                EXPECT_EQ(term_->TypingQueueSize(), expected.size());
                for (size_t i = 0; i < expected.size(); i++)
                    term_->OnTimer();
                EXPECT_EQ(line_.received, expected);
            }
            line_.received.clear();
        }
    }
    // A block without its zero is read to its size.
    term_->SlowMultiByte.ChangeState(0);
    PutOnClipboard("AB", false);
    term_->PasteClipboard();
    EXPECT_EQ(line_.received, "AB");
}

TEST_F(TerminalHistory, LogWritesRowsAndCentredMarkers)
{
    term_->SetLogFileName((config_.GetFolder() + "t.log").c_str());
    term_->Log.ChangeState(1);
    Feed("ABC   \r\n");
    Feed("\r\n");  // a row of 80 blanks
    Feed("abc\r\n");
    // Lc changes the logged text too: the same abc that was just written in Latin letters now
    // comes out as Russian capitals.
    term_->Lc.ChangeState(1);
    Feed("abc\r\n");
    term_->Lc.ChangeState(0);
    std::string log = Log();
    std::vector<std::string> lines;
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find("\r\n", at);
        // Without this check a missing line end would set at to npos + 2, which wraps to 1 and
        // repeats the search forever.
        ASSERT_NE(end, std::string::npos) << log;
        lines.push_back(log.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(lines.size(), 6u) << "[" << log << "]";
    EXPECT_EQ(lines[0].size(), 80u);
    EXPECT_EQ(lines[0].substr(0, 22), "====================  ");
    EXPECT_EQ(lines[0].substr(22, 16), "Log Started at: ");
    // The marker adds up to 80: 22 characters of lead-in, 16 of label, 19 of time, then 23 from
    // column 57.
    EXPECT_EQ(lines[0].substr(57), "  =====================");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "ABC");
    EXPECT_EQ(lines[3], " ");
    EXPECT_EQ(lines[4], "abc");
    EXPECT_EQ(lines[5], "\xC0\xC1\xD6");  // АБЦ

    // Off and on, then a row: the suspend and resume markers, each followed by an empty line.
    term_->Log.ChangeState(0);
    term_->Log.ChangeState(1);
    term_->Log.ChangeState(0);  // a second suspend without a row writes nothing more
    term_->Log.ChangeState(1);
    Feed("X\r\n");
    std::string more = Log().substr(log.size());
    // Two markers with an empty line after each, and the X row, make five line ends.
    ASSERT_EQ(std::count(more.begin(), more.end(), '\n'), 5) << more;
    EXPECT_NE(more.find("  Log Suspended at: "), std::string::npos);
    EXPECT_LT(more.find("Log Suspended at: "), more.find("Log Resumed at:   "));
    EXPECT_EQ(more.substr(more.size() - 3), "X\r\n");
    for (const std::string& l : {more.substr(0, more.find("\r\n")), more.substr(more.find("\r\n\r\n") + 4, 80)})
        EXPECT_EQ(l.size(), 80u) << l;

    // Destroyed while suspended: no stop marker.
    std::string path = term_->LogFileName();
    term_->Log.ChangeState(0);
    // Log needs a living terminal to flush, so the text is read before the reset; the destructor
    // must add nothing to it.
    std::string suspended = Log();
    term_.reset();
    std::ifstream in(path, std::ios::binary);
    std::string final((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(final, suspended);
    EXPECT_EQ(final.find("Emulation stopped at: "), std::string::npos);
}

TEST_F(TerminalHistory, LogHasEachRowOnceThroughHoldScreenStops)
{
    term_->SetLogFileName((config_.GetFolder() + "held.log").c_str());
    term_->Log.ChangeState(1);
    term_->Hold.ChangeState(1);
    std::string text;
    for (int i = 0; i < 30; i++)
        text += "row " + std::to_string(i) + "\r\n";
    Feed(text);
    // Each stop let go by a key that sends XON: one more line scrolls before the next stop.
    int stops = 0;
    for (; term_->LineFeedHeld() && stops < 100; stops++) {
        term_->SendToHost(VT_TerminalEngine::kXon);
        term_->OnTimer();
    }
    // The first 23 of the 30 line feeds only move the cursor down; the other 7 would scroll, and
    // each stops once.
    EXPECT_EQ(stops, 7);
    std::string log = Log();
    size_t rows = log.find("row 0");
    ASSERT_NE(rows, std::string::npos) << log;
    EXPECT_EQ(log.substr(rows), text);
}

TEST_F(TerminalHistory, LogFileIsNamedAfterTheTitleAndStartsEmpty)
{
    EXPECT_EQ(term_->LogFileName(), "Term.log");
    // The title has to be written before Make, because the terminal settles its log name while it
    // is set up. With no title, its own name is used with the underscore turned into a space.
    config_.WriteValue("My_VT.ini", "TabTitle", "Main line");
    Make("My_VT");
    EXPECT_EQ(term_->LogFileName(), "Main line.log");
    Make("Other_VT");
    EXPECT_EQ(term_->LogFileName(), "Other VT.log");
}
