// The terminal's windows under the headless layer: their nesting and sizes, the font that fits, the painted
// screen, the cursor cell and the solid block, read back from the work window's pixels.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "modules/terminal_module/VT_Terminal.h"
#include "sorvex/flash_button.h"
#include "sorvex/lng.h"
#include "sorvex/push_menu.h"
#include "sorvex/status_bar.h"
#include "support/manual_ticks.h"
#include "support/window_fixture.h"
#include "support/window_png.h"
#include "support/windowed_test_config.h"

namespace {

using manual_ticks::gNow;

class TerminalWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        manual_ticks::Install(1000000);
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
        term_.reset();
        term_ = std::make_unique<VT_TerminalClass>(&config_, name);
        ASSERT_GT(term_->IsInitOK(), 0);
        term_->LoadInitialStates();
        windowtest::Pump();
    }
    void Feed(const std::string& bytes)
    {
        for (unsigned char c : bytes)
            term_->OnByteReceived(c);
        term_->OnTimer();
    }
    static RECT Rect(HWND w)
    {
        RECT r{};
        GetWindowRect(w, &r);
        return r;
    }
    void Save(const std::string& name)
    {
        windowtest::Pump();
        std::filesystem::path folder = std::filesystem::path(ZV_TEST_BINARY_DIR) / "screenshots";
        std::filesystem::create_directories(folder);
        testsupport::SaveWindowPng(config_.GetWindow(), (folder / (name + ".png")).string());
    }
    // The work window's pixel (client coordinates) as 0x00RRGGBB.
    uint32_t Pixel(int x, int y)
    {
        HDC dc = GetDC(term_->WorkWindow());
        COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(term_->WorkWindow(), dc);
        return c;
    }

    WindowedTestConfig config_{900, 600};
    std::unique_ptr<VT_TerminalClass> term_;
};

constexpr COLORREF kBackground = 0xDDCCAA;
constexpr COLORREF kText = 0x000000;

}  // namespace

TEST_F(TerminalWindow, WindowsNestInsideTheWorkField)
{
    EXPECT_EQ(GetParent(term_->FrameWindow()), term_->GetWindow());
    EXPECT_EQ(GetParent(term_->ScrollWindow()), term_->FrameWindow());
    EXPECT_EQ(GetParent(term_->MainWindow()), term_->ScrollWindow());
    EXPECT_EQ(GetParent(term_->WorkWindow()), term_->MainWindow());
    EXPECT_EQ(GetParent(term_->TerminalStatusBar()->GetWindow()), term_->MainWindow());
    char caption[64] = {};
    GetWindowTextA(term_->MainWindow(), caption, sizeof caption);
    EXPECT_STREQ(caption, (" " + term_->InstanceName()).c_str());
    EXPECT_EQ(term_->GetFocusWindow(), term_->WorkWindow());
    EXPECT_TRUE(term_->ScrollBarShown());
}

TEST_F(TerminalWindow, WorkWindowSizeFollowsTheCell)
{
    // 80 x 24 cells with their margins, centred in the frame.
    RECT work = Rect(term_->WorkWindow());
    EXPECT_EQ(work.right - work.left, 80 * term_->CellWidth() + 2 * term_->HorizontalMargin() + 5);
    EXPECT_EQ(work.bottom - work.top, 24 * term_->CellHeight() + 2 * term_->VerticalMargin() + 5);
    EXPECT_EQ(term_->VerticalMargin(), term_->CellWidth() / 4);
    RECT frame = Rect(term_->FrameWindow()), scroll = Rect(term_->ScrollWindow());
    EXPECT_NEAR((scroll.left - frame.left) - 2, (frame.right - 2) - scroll.right, 1);
}

TEST_F(TerminalWindow, EightBySixteenCellGivesTheWorkWindowOfTheRule)
{
    // A frame in which 16-pixel rows fit but not 17.
    term_->FontSize.SetValue(16);
    term_->Resize(0, 0, 880, 560);
    ASSERT_EQ(term_->CellHeight(), 16);
    if (term_->CellWidth() != 8)
        GTEST_SKIP() << "the face's 16-pixel cell is " << term_->CellWidth() << " wide";
    EXPECT_EQ(term_->WorkWidth(), 651);
    EXPECT_EQ(term_->WorkHeight(), 393);
}

TEST_F(TerminalWindow, FittingFollowsTheFrameAndClampsItsIndexes)
{
    const VT_FontTables& tables = term_->FontTables();
    ASSERT_FALSE(tables.Empty());
    struct Case {
        int width, height;
    };
    // 800 wide with the scroll bar: e = (800 - 16 - 6) / 160 = 4, wc = (800 - 16 - 6 - 4 - 4) / 80 = 9; tall
    // enough that the width decides.
    term_->Resize(0, 0, 800, 1000);
    EXPECT_EQ(term_->FitFontToWindow(), tables.CellHeightOf(tables.WidthLimit(9)));
    // Taller than 24 rows of 80 pixels and wider than 80 columns of the widest cell: the largest font.
    term_->Resize(0, 0, 16000, 12000);
    EXPECT_EQ(term_->FitFontToWindow(), tables.Heights().back());
    // Smaller than the smallest font: Auto takes the smallest and the size menu offers only it.
    term_->Resize(0, 0, 40, 30);
    EXPECT_EQ(term_->FitFontToWindow(), 0);
    EXPECT_EQ(term_->CellHeight(), tables.Heights().front());
    ASSERT_EQ(term_->SizeMenuItems().size(), 1u);
    EXPECT_EQ(term_->SizeMenuItems()[0].id, tables.Heights().front());
}

TEST_F(TerminalWindow, CreateFontPicksTheHeightAndWeight)
{
    term_->Resize(0, 0, 880, 560);
    int fit = term_->FitFontToWindow();
    EXPECT_EQ(term_->CellHeight(), fit);  // Auto
    EXPECT_EQ(term_->SelectedSize(), 0);
    term_->FontSize.SetValue(12);
    EXPECT_EQ(term_->CellHeight(), 12);
    EXPECT_EQ(term_->SelectedSize(), 12);
    term_->FontSize.SetValue(70);  // too large for the window: the fitting size, the parameter kept
    EXPECT_EQ(term_->CellHeight(), fit);
    EXPECT_EQ(term_->FontSize.GetValue(), 70);
    EXPECT_EQ(term_->SelectedSize(), 0);

    int margin = term_->HorizontalMargin();
    term_->Bold.ChangeState(1);
    LOGFONTA lf{};
    GetObjectA(term_->ScreenFont(), sizeof lf, &lf);
    EXPECT_EQ(lf.lfWeight, 800);
    EXPECT_EQ(term_->HorizontalMargin(), std::max(3, term_->CellWidth() / 4 + 3));
    EXPECT_GE(term_->HorizontalMargin(), margin);
    term_->Bold.ChangeState(0);
    term_->FontSize.SetValue(12);
    GetObjectA(term_->ScreenFont(), sizeof lf, &lf);
    EXPECT_EQ(lf.lfWeight, 500);
    term_->Resize(0, 0, 16000, 12000);
    term_->FontSize.SetValue(30);
    GetObjectA(term_->ScreenFont(), sizeof lf, &lf);
    EXPECT_EQ(lf.lfWeight, 600);
}

TEST_F(TerminalWindow, PaintsTextSolidBlocksAndTheCursor)
{
    for (bool smoothing : {true, false}) {
        if (!smoothing) {
            // Without smoothing every cell is drawn alone.
            config_.WriteValue("Plain.ini", "bFontAntialiasDisable", "1");
            Make("Plain");
            ASSERT_TRUE(term_->IsFontAntialiasDisabled());
        }
        term_->FontSize.SetValue(16);
        term_->Resize(0, 0, 880, 560);
        ASSERT_EQ(term_->CellHeight(), 16);
        ASSERT_EQ(term_->CellWidth(), 8);
        Feed("\033Y!!a\177");  // row 1, column 1: "a" and a DEL, the solid block
        term_->MarkFullRepaint();
        term_->OnTimer();
        int x = term_->HorizontalMargin() + 2 * 8, y = term_->VerticalMargin() + 16;
        // Padding 5 on an 8 x 16 cell: the block fills (1, 1) to (7, 15).
        std::string rows;
        for (int r = 0; r < 16; r++) {
            for (int c = 0; c < 8; c++)
                rows += Pixel(x + c, y + r) == kText ? '#' : '.';
            rows += '|';
        }
        std::string filled = ".######.|";
        std::string empty = "........|";
        std::string expected = empty;
        for (int r = 1; r < 15; r++)
            expected += filled;
        expected += empty;
        EXPECT_EQ(rows, expected) << (smoothing ? "smoothed" : "cell by cell");
    }
    Save("terminal_text");

    // Idle and active: the cursor is drawn as an inverted cell at row 1, column 3.
    term_->OnActivate(true);
    gNow += 1000;
    term_->OnTimer();
    term_->OnTimer();
    ASSERT_EQ(term_->CursorPhase(), 1);
    int cx = term_->HorizontalMargin() + 3 * 8, cy = term_->VerticalMargin() + 16;
    EXPECT_EQ(Pixel(cx + 1, cy + 1), kText);
    Save("terminal_cursor");
    term_->OnActivate(false);
}

TEST_F(TerminalWindow, LcPaintsSmallLatinAsRussianCapitals)
{
    term_->Resize(0, 0, 880, 560);
    Feed("a");
    term_->Lc.ChangeState(1);
    term_->OnTimer();
    // The cell shows what a capital А shows in the same font.
    int cw = term_->CellWidth(), ch = term_->CellHeight();
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateCompatibleBitmap(dc, cw, ch);
    SelectObject(dc, bm);
    SelectObject(dc, term_->ScreenFont());
    SetBkColor(dc, kBackground);
    SetTextColor(dc, kText);
    SetBkMode(dc, OPAQUE);
    TextOutA(dc, 0, 0, "\xC0", 1);
    int differences = 0;
    for (int y = 0; y < ch; y++)
        for (int x = 0; x < cw; x++)
            differences += GetPixel(dc, x, y) != Pixel(term_->HorizontalMargin() + x, term_->VerticalMargin() + y);
    DeleteDC(dc);
    DeleteObject(bm);
    EXPECT_EQ(differences, 0);
}

namespace {

// Phases of the cursor every 15 ms tick for ms milliseconds (the terminal's tick every tenth).
std::string RunClock(VT_TerminalClass& term, int ms)
{
    std::string phases;
    for (int t = 0; t < ms; t += 15) {
        gNow += 15;
        term.OnTimer();
        if ((t / 15) % 10 == 9)
            term.OnTick();
        phases += term.CursorPhase() > 0 ? '#' : '.';
    }
    return phases;
}

}  // namespace

TEST_F(TerminalWindow, IdleActiveCursorBlinksAndInactiveStaysSteady)
{
    term_->Resize(0, 0, 880, 560);
    Feed("123\r\n");
    term_->OnActivate(true);
    RunClock(*term_, 1500);
    // From here on: drawn 800 ms, off 300 ms, each to the tick.
    std::string phases = RunClock(*term_, 2500);
    size_t on = phases.find(".#");
    ASSERT_NE(on, std::string::npos) << phases;
    std::string cycle = phases.substr(on + 1);
    // Drawn for 800 ms (54 ticks of 15 ms, the first at or after 800 ms), then off for 300 ms (20 ticks).
    EXPECT_EQ(cycle.find('.'), 54u) << phases;
    EXPECT_EQ(cycle.find('#', 54), 74u) << phases;
    term_->OnActivate(false);
    std::string steady = RunClock(*term_, 2000);
    EXPECT_EQ(steady.substr(30), std::string(steady.size() - 30, '#')) << steady;
}

TEST_F(TerminalWindow, CursorHidesWhileOutputArrivesAndShowsAfterTheLatency)
{
    term_->Resize(0, 0, 880, 560);
    term_->OnActivate(true);
    RunClock(*term_, 1500);
    while (term_->CursorPhase() < 0)
        RunClock(*term_, 15);
    // A character every 10 ms: the cursor goes and stays away.
    for (int i = 0; i < 10; i++) {
        term_->OnByteReceived('x');
        gNow += 10;
        term_->OnTimer();
        EXPECT_LT(term_->CursorPhase(), 0) << i;
    }
    gNow += 29;
    term_->OnTimer();
    EXPECT_LT(term_->CursorPhase(), 0);
    gNow += 2;
    term_->OnTimer();  // 31 ms after the last one: asked for
    EXPECT_EQ(term_->CursorRequest(), 1);
    gNow += 15;
    term_->OnTimer();  // and drawn on the next tick
    EXPECT_GT(term_->CursorPhase(), 0);
}

TEST_F(TerminalWindow, PendingWrapErasesTheCursorWhereItWasDrawn)
{
    term_->FontSize.SetValue(16);
    term_->Resize(0, 0, 880, 560);
    term_->OnActivate(true);
    Feed("\033Y7 ");  // row 23, column 0
    RunClock(*term_, 400);
    ASSERT_GT(term_->CursorPhase(), 0);
    int y = term_->VerticalMargin() + 23 * term_->CellHeight() + 2;
    EXPECT_EQ(Pixel(term_->HorizontalMargin() + 1, y), kText);
    Feed(std::string(80, '-'));
    ASSERT_EQ(term_->CursorColumn(), 80);
    RunClock(*term_, 2000);
    EXPECT_LT(term_->CursorPhase(), 0);
    // Nothing drawn past the last column.
    int right = term_->HorizontalMargin() + 80 * term_->CellWidth();
    for (int x = right; x < right + term_->CellWidth() && x < term_->WorkWidth() - 4; x++)
        EXPECT_EQ(Pixel(x, y), kBackground) << x;
}

TEST_F(TerminalWindow, CursorShapeFollowsItsPercentages)
{
    term_->FontSize.SetValue(16);
    term_->Resize(0, 0, 880, 560);
    ASSERT_EQ(term_->CellHeight(), 16);
    term_->OnActivate(true);
    int x = term_->HorizontalMargin() + 1, y = term_->VerticalMargin();
    struct Case {
        int start, end;
        std::string rows;  // '#' where a row of the cell is inverted
    };
    const Case cases[] = {
        {80, 100, "............####"},
        {50, 50, ".......#........"},
        {0, 100, "################"},
    };
    for (const Case& c : cases) {
        term_->CURSOR_Y_START.SetValue(c.start);
        term_->CURSOR_Y_END.SetValue(c.end);
        term_->MarkFullRepaint();
        RunClock(*term_, 15);
        while (term_->CursorPhase() < 0)
            RunClock(*term_, 15);
        std::string rows;
        for (int r = 0; r < 16; r++)
            rows += Pixel(x, y + r) == kText ? '#' : '.';
        EXPECT_EQ(rows, c.rows) << c.start << ".." << c.end;
    }
}

TEST_F(TerminalWindow, StatusBarButtonsFollowTheirStates)
{
    WorkfieldOwnerStatusBarClass* bar = term_->TerminalStatusBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_STREQ(bar->GetName(), "TerminalStatusBar");
    // Five state buttons, the font part, CPS, CPS_Limit and BPS, and the free field.
    EXPECT_EQ(bar->GetOrder().size(), 10u);
    StateFlashButtonClass* rusLat = term_->RusLatButton();
    ASSERT_NE(rusLat, nullptr);
    EXPECT_EQ(rusLat->GetShownText(), " LAT");
    term_->RusLat.ChangeState(1);
    windowtest::Pump();
    EXPECT_EQ(rusLat->GetShownText(), " \xD0\xD3\xD1");
    Save("terminal_status_bar_rus");
    // A click on the button switches the state.
    SendMessageA(rusLat->GetWindow(), WM_LBUTTONDOWN, MK_LBUTTON, 0);
    SendMessageA(rusLat->GetWindow(), WM_LBUTTONUP, 0, 0);
    windowtest::Pump();
    EXPECT_EQ(term_->RusLat.GetState() & 1, 0);

    // Hold on, then the host stopped: the button's colours.
    term_->Hold.ChangeState(1);
    EXPECT_EQ(term_->HoldButton()->GetBackgroundColor(), COLORREF(VT_TerminalEngine::kHoldOnColor));
    term_->SendToHost(VT_TerminalEngine::kXoff);
    EXPECT_EQ(term_->HoldButton()->GetBackgroundColor(), COLORREF(VT_TerminalEngine::kStoppedColor));
    term_->Hold.ChangeState(0);
    Save("terminal_status_bar");
}

TEST_F(TerminalWindow, LanguageChangeTranslatesTheBarTextsAgain)
{
    LngProgramTable().Fill({{"HOLD", "HALT"}, {"   CPS Limit: ", "   CPS-Grenze: "}}, true);
    term_->OnLanguageChanged("Deutsch");
    windowtest::Pump();
    EXPECT_EQ(term_->HoldButton()->GetShownText(), "HALT");
    HWND bar = term_->TerminalStatusBar()->GetWindow();
    const int parts = static_cast<int>(SendMessageA(bar, SB_GETPARTS, 0, 0));
    bool limit = false;
    for (int i = 0; i < parts && !limit; ++i) {
        char text[64] = {};
        SendMessageA(bar, SB_GETTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        limit = std::string(text) == "   CPS-Grenze: ";
    }
    EXPECT_TRUE(limit);
    LngProgramTable().Clear();
}

TEST_F(TerminalWindow, ChoosingASizeFromTheMenuRebuildsIt)
{
    term_->Resize(0, 0, 880, 560);
    IntegerParameterPushMenuClass* menu = term_->SizeMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_GT(term_->SizeMenuItems().size(), 2u);
    int wanted = term_->SizeMenuItems()[1].id;
    windowtest::ClickAt(menu->GetButton(), 5, 5);
    ASSERT_TRUE(menu->IsListShown());
    int y = menu->GetItemHeight() + menu->GetItemHeight() / 2;
    windowtest::MouseAt(menu->GetList(), WM_MOUSEMOVE, 5, y);
    windowtest::MouseAt(menu->GetList(), WM_LBUTTONDOWN, 5, y, MK_LBUTTON);
    windowtest::MouseAt(menu->GetList(), WM_LBUTTONUP, 5, y);
    EXPECT_EQ(term_->FontSize.GetValue(), wanted);
    EXPECT_EQ(term_->CellHeight(), wanted);
    EXPECT_EQ(term_->SelectedSize(), wanted);
    EXPECT_EQ(menu->GetCaption(), std::to_string(wanted));
}
