// The console's windows on the headless layer: coloured rows, scroll bars, cursor, wheel, font, copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sorvex/console2.h"
#include "support/manual_ticks.h"
#include "support/window_fixture.h"

namespace {

// A COLORREF keeps red in the low byte, so this is red 181, green 199, blue 201. The tests expect
// it wherever a row has no colour of its own.
constexpr COLORREF kBack = 0xC9C7B5;
using manual_ticks::gNow;

// Builds a new parent window and console for each test. The console is held by a raw pointer
// because the order of its deletion and the parent's destruction matters.
class Console2WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        windowtest::StartHeadless();
        parent_ = windowtest::ParentWindow::Create(700, 500);
        // Defaults go in first, and the lines below then replace just the fields these tests
        // depend on.
        InitWorkFieldParams(&params_);
        params_.x = 0;
        params_.y = 0;
        params_.width = 600;
        params_.height = 400;
        params_.parent = parent_;
        params_.child = 1;
        params_.statusBar = 0;
        console_ = new Console2(&params_, 400);
    }
    void TearDown() override
    {
        // The console goes before its parent. DestroyWindow takes child windows along, and
        // destroying the console's main window deletes the console, so the other order would
        // delete it twice.
        delete console_;
        DestroyWindow(parent_);
        // Runs after every test, also those that never installed the manual clock.
        manual_ticks::Remove();
        windowtest::Pump();
    }

    // Repaints what changed and answers the pixel at a text-window point.
    COLORREF PixelAt(int x, int y)
    {
        // Refresh brings the window up to date with the text and UpdateWindow paints at once
        // instead of waiting for the message loop. Several tests call PixelAt(0, 0) for this
        // effect alone and drop the colour.
        console_->Refresh();
        UpdateWindow(console_->GetTextWindow());
        return GetPixel(GetDC(console_->GetTextWindow()), x, y);
    }
    int RowY(int row)
    {
        // The middle of the row, clear of its edges: with a height of 16, row 2 gives 2 * 16 + 8 =
        // 40.
        int h = 0;
        console_->GetCharSize(nullptr, &h);
        return row * h + h / 2;
    }

    HWND parent_ = nullptr;
    WorkFieldParams params_{};
    Console2* console_ = nullptr;
};

TEST_F(Console2WindowTest, RowsTakeTheirLinesColours)
{
    // Minus one, 0xFFFFFFFF as a COLORREF, stands for no colour of its own, so row 0 is expected
    // in kBack.
    console_->Print("plain\n", static_cast<COLORREF>(-1));
    console_->Print("red row\n", 0x0000FF);
    console_->Print("green row\n", 0x00FF00);
    console_->Print("default \tafter a tab", static_cast<COLORREF>(-1));
    // Sampling far from the letters shows that a line's colour fills its row across the window,
    // not just the cells with text.
    int x = 500;  // right of any text
    EXPECT_EQ(PixelAt(x, RowY(0)), kBack);
    EXPECT_EQ(PixelAt(x, RowY(1)), 0x0000FFu);
    EXPECT_EQ(PixelAt(x, RowY(2)), 0x00FF00u);
    EXPECT_EQ(PixelAt(x, RowY(3)), kBack);
    // Below the last row: the console's background.
    EXPECT_EQ(PixelAt(x, RowY(10)), kBack);
    EXPECT_TRUE(windowtest::SaveScreenshot(parent_, "console2_coloured_lines"));
}

TEST_F(Console2WindowTest, VerticalScrollBarFollowsTheRing)
{
    for (int i = 0; i < 100; ++i)
        console_->Print(("line " + std::to_string(i) + "\n").c_str(), static_cast<COLORREF>(-1));
    // The scroll bar is read after a refresh, here and after each scroll below.
    PixelAt(0, 0);
    int rows = console_->GetVisibleRows();
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(console_->GetTextWindow(), SB_VERT, &si));
    EXPECT_EQ(si.nMin, 0);
    EXPECT_EQ(si.nMax, 100);  // 101 lines: the empty current line counts
    EXPECT_EQ(static_cast<int>(si.nPage), rows);
    // The view stays at the end: with 25 visible rows the top row is 101 - 25 = 76. The wheel then
    // takes it to 72 and one line down to 73.
    EXPECT_EQ(si.nPos, 101 - rows);

    // A wheel turn towards the screen scrolls 4 lines up.
    EXPECT_EQ(console_->OnMouseWheel(nullptr, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0), 1);
    PixelAt(0, 0);
    ASSERT_TRUE(GetScrollInfo(console_->GetTextWindow(), SB_VERT, &si));
    EXPECT_EQ(si.nPos, 101 - rows - 4);
    SendMessageA(console_->GetTextWindow(), WM_VSCROLL, SB_LINEDOWN, 0);
    PixelAt(0, 0);
    ASSERT_TRUE(GetScrollInfo(console_->GetTextWindow(), SB_VERT, &si));
    EXPECT_EQ(si.nPos, 101 - rows - 3);
}

TEST_F(Console2WindowTest, HorizontalScrollBarCoversTheWidestShownLine)
{
    // 300 characters make the last column 299, which is the bar's maximum, as a page equals the
    // visible columns.
    console_->Print((std::string(300, 'w') + "\n").c_str(), static_cast<COLORREF>(-1));
    PixelAt(0, 0);
    int columns = console_->GetVisibleColumns();
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(console_->GetTextWindow(), SB_HORZ, &si));
    EXPECT_EQ(si.nMax, 299);
    EXPECT_EQ(static_cast<int>(si.nPage), columns);
    EXPECT_EQ(si.nPos, 0);
    SendMessageA(console_->GetTextWindow(), WM_HSCROLL, SB_PAGERIGHT, 0);
    PixelAt(0, 0);
    ASSERT_TRUE(GetScrollInfo(console_->GetTextWindow(), SB_HORZ, &si));
    // One page to the right is a full window width. This holds while two pages fit into 300
    // columns; with more than 150 visible columns the end of the range would stop the move
    // earlier.
    EXPECT_EQ(si.nPos, columns);
    // The low word is the scroll code and the high word the thumb position. 1000 lies past the
    // end, so the position stops where the last column is still in view: with 70 columns at 230.
    SendMessageA(console_->GetTextWindow(), WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 1000), 0);
    PixelAt(0, 0);
    ASSERT_TRUE(GetScrollInfo(console_->GetTextWindow(), SB_HORZ, &si));
    EXPECT_EQ(si.nPos, 300 - columns);
}

TEST_F(Console2WindowTest, CursorSitsAtTheEndOfTheCurrentLine)
{
    // From here time moves only when the test adds to gNow, so the cursor's timing doesn't depend
    // on the machine's speed.
    manual_ticks::Install(50000);
    console_->Print("ab", static_cast<COLORREF>(-1));
    PixelAt(0, 0);  // the new text is painted
    gNow += 200;
    console_->Refresh();  // no new lines: the cursor is shown steadily without the focus
    int w = 0, h = 0;
    console_->GetCharSize(&w, &h);
    // The middle of the third cell, just after "ab": with a width of 8 this is the margin plus 20.
    // The height of 80 % lies in the cursor's strip, 30 % above it.
    int x = Console2::kLeftMargin + 2 * w + w / 2;
    int y = h * 80 / 100;
    // GetPixel is called directly, as PixelAt would refresh once more and could change what is
    // being checked.
    EXPECT_EQ(GetPixel(GetDC(console_->GetTextWindow()), x, y), 0x000000u);
    // Above the cursor's strip the cell keeps the background.
    EXPECT_EQ(GetPixel(GetDC(console_->GetTextWindow()), x, h * 30 / 100), kBack);
}

TEST_F(Console2WindowTest, CursorBlinksWhileTheTextWindowHasTheFocus)
{
    manual_ticks::Install(50000);
    HWND text = console_->GetTextWindow();
    SendMessageA(text, WM_SETFOCUS, 0, 0);  // the first focus after creation is ignored
    SendMessageA(text, WM_SETFOCUS, 0, 0);
    console_->Print("ab", static_cast<COLORREF>(-1));
    PixelAt(0, 0);
    int w = 0, h = 0;
    console_->GetCharSize(&w, &h);
    int x = Console2::kLeftMargin + 2 * w + w / 2;
    int y = h * 80 / 100;
    // Each call refreshes exactly once, so one call is one step of the blinking at the current
    // gNow.
    auto cursorShown = [&] {
        console_->Refresh();
        return GetPixel(GetDC(text), x, y) == 0x000000u;
    };
    EXPECT_EQ(GetPixel(GetDC(text), x, y), 0x000000u);  // the first look shows it
    // Counted from the first look: at 300 ms the cursor is still shown, at 600 its 500 ms are over
    // and it goes. At 900 it has been hidden for 300 ms, too short, and at 1100 for 500, so it
    // returns.
    gNow += 300;
    EXPECT_TRUE(cursorShown());  // shown for at least 500 ms
    gNow += 300;
    EXPECT_FALSE(cursorShown());
    gNow += 300;
    EXPECT_FALSE(cursorShown());  // hidden for at least 400 ms
    gNow += 200;
    EXPECT_TRUE(cursorShown());
    // New lines keep it hidden.
    console_->Print("\nmore", static_cast<COLORREF>(-1));
    // A full second is longer than either blink phase, so time alone can't explain the hidden
    // cursor.
    gNow += 1000;
    EXPECT_FALSE(cursorShown());
}

TEST_F(Console2WindowTest, FontHeightsOutsideTheRangeAreRefused)
{
    int w0 = 0, h0 = 0;
    console_->GetCharSize(&w0, &h0);
    // 7 and 37 are refused and 24 is taken. A refused call must leave the old font in use, which
    // the unchanged height shows.
    EXPECT_FALSE(console_->SetFont("Courier New", 7));
    EXPECT_FALSE(console_->SetFont("Courier New", 37));
    int w = 0, h = 0;
    console_->GetCharSize(&w, &h);
    EXPECT_EQ(h, h0);
    EXPECT_TRUE(console_->SetFont("Courier New", 24));
    console_->GetCharSize(&w, &h);
    // Relies on the console's starting font being lower than the one set here.
    EXPECT_GT(h, h0);
}

TEST_F(Console2WindowTest, ClearDropsTheTextAndTheReservedIndent)
{
    int columns = console_->GetVisibleColumns();
    int w = 0;
    console_->GetCharSize(&w, nullptr);
    // The reserved width is in pixels: ten character widths cost exactly ten columns.
    console_->SetReservedWidth(10 * w);
    EXPECT_EQ(console_->GetVisibleColumns(), columns - 10);
    console_->Print("some\ntext", static_cast<COLORREF>(-1));
    PixelAt(0, 0);
    console_->Clear();
    EXPECT_EQ(console_->GetVisibleColumns(), columns);
    // A cleared console still has its empty current line, so the list holds one empty string and
    // is not itself empty.
    EXPECT_EQ(console_->GetText().GetLines(), std::vector<std::string>{""});
    // Nothing of the old text is painted.
    for (int x = 0; x < 10 * w; ++x)
        ASSERT_EQ(PixelAt(x, RowY(0)), kBack) << x;
}

TEST_F(Console2WindowTest, CopyPutsTheShownTextOnTheClipboard)
{
    console_->Print("first\nsecond\nthird", static_cast<COLORREF>(-1));
    // Line feeds inside the console become CR LF in the clipboard's text, and no line end is added
    // after the last line.
    console_->CopyText();
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE text = GetClipboardData(CF_TEXT);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(text)), "first\r\nsecond\r\nthird");
    GlobalUnlock(text);
    HANDLE locale = GetClipboardData(CF_LOCALE);
    ASSERT_NE(locale, nullptr);
    // 1049 is the Russian locale. Windows uses CF_LOCALE to choose the code page when a program
    // asks for the text as Unicode.
    EXPECT_EQ(*static_cast<LCID*>(GlobalLock(locale)), 1049u);
    GlobalUnlock(locale);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
    EmptyClipboard();  // the clipboard owns the data until then
    CloseClipboard();
}

TEST_F(Console2WindowTest, DestroyingTheMainWindowDeletesTheConsole)
{
    // A second console beside the fixture's. It must not be deleted here, since destroying its
    // main window does that.
    auto* other = new Console2(&params_, 10);
    HWND text = other->GetTextWindow();
    DestroyWindow(other->GetMainWindow());  // the console goes with it; the sanitizer checks the rest
    EXPECT_FALSE(IsWindow(text));
}

}  // namespace
