// Printing from another thread while the user-interface thread refreshes and paints the console.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "sorvex/console2.h"
#include "support/window_fixture.h"

namespace {

// A writer thread prints while this thread refreshes, paints and pumps messages, so both use the
// console's text at once. The contents are checked only after the writer has been joined.
TEST(Console2PaintThreaded, PrintingWhilePaintingKeepsEveryLine)
{
    windowtest::StartHeadless();
    HWND parent = windowtest::ParentWindow::Create(500, 300);
    WorkFieldParams params;
    InitWorkFieldParams(&params);
    params.width = 480;
    params.height = 260;
    params.parent = parent;
    params.child = 1;
    params.statusBar = 0;
    auto* console = new Console2(&params, 400);

    // Far more than the 400 lines kept, so the ring wraps repeatedly during painting.
    constexpr int kLines = 3000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < kLines; ++i) {
            std::string text = "line " + std::to_string(i) + "\tend\r";
            console->Print(text.c_str(), i % 3 == 0 ? 0x80FF80 : static_cast<COLORREF>(-1));
            // The line feed comes in a separate call, so a refresh can fall between the CR and it.
            console->Print("\n", static_cast<COLORREF>(-1));
        }
        done = true;
    });
    while (!done) {
        console->Refresh();
        UpdateWindow(console->GetTextWindow());
        windowtest::Pump();
    }
    writer.join();
    console->Refresh();
    UpdateWindow(console->GetTextWindow());

    auto lines = console->GetText().GetLines();
    ASSERT_EQ(lines.size(), 400u);
    // CR before the line feed keeps the line; nothing overwrote it.
    EXPECT_EQ(lines[398].substr(0, 9), "line " + std::to_string(kLines - 1));
    EXPECT_EQ(lines[398].substr(lines[398].size() - 3), "end");
    EXPECT_EQ(lines.back(), "");
    delete console;
    DestroyWindow(parent);
    windowtest::Pump();
}

}  // namespace
