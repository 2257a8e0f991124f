// The console page: its console fills the inner window, follows SetPosition while docked and its size
// while separate, and passes printing, font, colour and log on.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "sorvex/WFConsole.h"
#include "sorvex/console2.h"
#include "sorvex/test_start_folder.h"
#include "support/window_fixture.h"

namespace {

using windowtest::ChildRect;

class WFConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        windowtest::StartHeadless();
        TestStartFolder();
        parent_ = windowtest::ParentWindow::Create(640, 400);
    }
    void TearDown() override
    {
        DestroyWindow(parent_);
        windowtest::Pump();
    }
    // InitWorkFieldParams fills the whole structure, so it has to run before the fields that
    // differ are set.
    WorkFieldParams Docked()
    {
        WorkFieldParams params;
        InitWorkFieldParams(&params);
        params.docked = 1;
        params.parent = parent_;
        params.border = 0;
        return params;
    }

    HWND parent_ = nullptr;
};

TEST_F(WFConsoleTest, DockedConsoleFollowsSetPositionAndIgnoresItsWindowSize)
{
    auto* page = new WFConsole(Docked());
    // rfind with start 0 can match only at the beginning, so this tests the prefix and leaves the
    // rest of the name open.
    EXPECT_EQ(std::string(page->GetName()).rfind("WFConsole", 0), 0u);
    EXPECT_EQ(windowtest::ClassOf(page->GetFrameWindow()), "WorkFieldOuterWindowClass");
    Console2* console = page->GetConsole();
    ASSERT_NE(console, nullptr);
    ASSERT_NE(console->GetFrameWindow(), nullptr);
    EXPECT_EQ(GetParent(console->GetFrameWindow()), page->GetInnerWindow());

    // The offset of 24 moves the page within its parent. The console is placed relative to the
    // inner window, so it stays at 0,0 and takes the full 500 x 300.
    page->SetPosition(0, 24, 500, 300);
    RECT frame = ChildRect(console->GetFrameWindow());
    EXPECT_EQ(frame.left, 0);
    EXPECT_EQ(frame.top, 0);
    EXPECT_EQ(frame.right, 500);
    EXPECT_EQ(frame.bottom, 300);
    // Its own window size does not move a docked console.
    SendMessageA(page->GetInnerWindow(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(200, 100));
    EXPECT_EQ(ChildRect(console->GetFrameWindow()).right, 500);

    page->Show(SW_SHOW);
    page->Print("configuration console\n", static_cast<COLORREF>(-1));
    page->Print("an error line\n", 0x8080FF);
    page->Print("a warning line\n", 0x80FFFF);
    page->Print("> ", static_cast<COLORREF>(-1));
    page->OnTimer();
    // Three lines end with a line feed, and the unfinished prompt counts as the fourth.
    EXPECT_EQ(console->GetText().GetLines().size(), 4u);
    EXPECT_TRUE(windowtest::SaveScreenshot(parent_, "console_page"));
    // The page was made with new and is released before TearDown destroys the parent window it is
    // docked in.
    page->Release();
}

TEST_F(WFConsoleTest, SeparateConsoleFollowsItsWindow)
{
    WorkFieldParams params;
    InitWorkFieldParams(&params);
    params.width = 400;
    params.height = 300;
    params.border = 1;  // separate: inset 0
    auto* page = new WFConsole(params);
    // Only the frame window is moved and SetPosition is not called, so the console must learn its
    // size from the window.
    MoveWindow(page->GetFrameWindow(), 10, 10, 500, 360, TRUE);
    RECT inner{};
    GetClientRect(page->GetInnerWindow(), &inner);
    RECT frame = ChildRect(page->GetConsole()->GetFrameWindow());
    EXPECT_EQ(frame.top, 1);
    EXPECT_EQ(frame.right, inner.right);
    // The console starts 1 below the top and its height is 3 less than that of the inner window,
    // while the width is used in full.
    EXPECT_EQ(frame.bottom, inner.bottom - 3);
    page->Release();
}

TEST_F(WFConsoleTest, PassesFontColourAndLogToItsConsole)
{
    auto* page = new WFConsole(Docked());
    // A refused size returns false, and the next call still succeeds; the character size below
    // comes from the accepted 20.
    EXPECT_FALSE(page->SetFont("Courier New", 40));
    EXPECT_TRUE(page->SetFont("Courier New", 20));
    int w = 0, h = 0;
    page->GetCharSize(&w, &h);
    EXPECT_GT(w, 0);
    EXPECT_GE(h, 18);
    page->SetBackColor(0x202020);
    EXPECT_EQ(page->GetConsole()->GetBackColor(), 0x202020u);

    std::string path = TestStartFolder() + "page.log";
    // A bare file name resolves into the start folder, which is why the test reads the log from
    // there.
    page->GetConsole()->SetLogFile("page.log");
    page->StartLog();
    page->Print("logged\n", static_cast<COLORREF>(-1));
    // The log must be flushed before it is read, or the line could still be waiting in memory.
    page->GetConsole()->FlushLog(true);
    // Opened as binary so that the carriage return added to the line feed stays visible on any
    // platform.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "logged\r\n");
    page->Release();
}

}  // namespace
