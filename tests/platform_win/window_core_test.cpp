/*
 * Drives windows through Win32 calls and checks what they receive and what state they end in:
 * activation, focus, destruction, frames, painting, timers and the message queue. The windows
 * belong to a class that appends each message to one shared log, so a test typically brings its
 * windows to a known state, clears the log, acts, and then compares the log. Paints and timers
 * reach that log only when the queue is pumped, while sent messages land in it during the call
 * itself. The fixture empties the queue and the log before each test and destroys leftover windows
 * after it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "support/manual_ticks.h"
#include "window_test_support.h"

using namespace wintest;

namespace {

class WindowCore : public ::testing::Test {
protected:
    // Pumps before clearing: messages still queued from an earlier test are dispatched first, and
    // their log entries are then thrown away.
    void SetUp() override
    {
        Pump();
        Log().clear();
    }
    // A test may have destroyed a window itself, or lost an owned pop-up along with its owner, so
    // each handle is checked first. The manual clock goes last, after the final pump.
    void TearDown() override
    {
        for (HWND h : made_)
            if (IsWindow(h))
                DestroyWindow(h);
        Pump();
        manual_ticks::Remove();
    }
    // Remembers the window for TearDown. Children made with MakeChild are not remembered, since
    // they are destroyed with their parent.
    HWND top(const char* name, DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE, HWND owner = nullptr)
    {
        HWND h = MakeTopLevel(name, style, owner);
        made_.push_back(h);
        return h;
    }
    std::vector<HWND> made_;
};

// Writes the log as one line of "window:message " items, for example "A:ACTIVATE(0) ". Each item
// ends in a space, so expected strings do too. A window missing from names appears as "?", which
// makes an unexpected receiver fail the comparison.
std::string Trace(const std::vector<Logged>& log, const std::vector<std::pair<HWND, std::string>>& names)
{
    std::string s;
    for (const Logged& l : log) {
        std::string who = "?";
        for (auto& [h, n] : names)
            if (h == l.hwnd)
                who = n;
        s += who + ":" + Name(l.message);
        // The low word tells activation (nonzero) from deactivation (0). For WM_ACTIVATE the high
        // word holds the minimized state, which is left out.
        if (l.message == WM_NCACTIVATE || l.message == WM_ACTIVATE)
            s += "(" + std::to_string(LOWORD(l.wParam)) + ")";
        s += " ";
    }
    return s;
}

TEST_F(WindowCore, ActivationMovesBetweenWindowsAndIntoAnOwnedPopupInWindowsOrder)
{
    HWND a = top("A");
    HWND b = top("B");
    // Created without WS_VISIBLE, so it takes no activation until ShowWindow further down.
    HWND popup = top("P", WS_POPUP | WS_BORDER, a);
    ASSERT_TRUE(a && b && popup);
    SetActiveWindow(a);
    EXPECT_EQ(GetFocus(), a);
    Log().clear();

    // Both windows finish their activation messages before the focus moves. The focus change comes
    // from the default procedure's handling of WM_ACTIVATE, which the logging procedure passes on.
    SetActiveWindow(b);
    EXPECT_EQ(Trace(Interesting(), {{a, "A"}, {b, "B"}}),
              "A:NCACTIVATE(0) A:ACTIVATE(0) B:NCACTIVATE(1) B:ACTIVATE(1) A:KILLFOCUS B:SETFOCUS ");
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_EQ(GetFocus(), b);

    SetActiveWindow(a);
    Log().clear();
    ShowWindow(popup, SW_SHOW);
    EXPECT_EQ(Trace(Interesting(), {{a, "A"}, {popup, "P"}}),
              "A:NCACTIVATE(0) A:ACTIVATE(0) P:NCACTIVATE(1) P:ACTIVATE(1) A:KILLFOCUS P:SETFOCUS ");

    // Hiding the active pop-up gives the activation back to its owner.
    Log().clear();
    ShowWindow(popup, SW_HIDE);
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), a);
}

TEST_F(WindowCore, SetFocusOnAChildOfAnInactiveWindowActivatesItFirst)
{
    HWND a = top("A");
    HWND b = top("B");
    HWND child = MakeChild(b, 5, 0, 0, 50, 50);
    SetActiveWindow(a);
    Log().clear();
    // Activating B first gives B the focus, and only then does it move on to the child. That is
    // why B gets SETFOCUS directly followed by KILLFOCUS in the expected trace.
    SetFocus(child);
    EXPECT_EQ(Trace(Interesting(), {{a, "A"}, {b, "B"}, {child, "C"}}),
              "A:NCACTIVATE(0) A:ACTIVATE(0) B:NCACTIVATE(1) B:ACTIVATE(1) A:KILLFOCUS B:SETFOCUS B:KILLFOCUS "
              "C:SETFOCUS ");
    EXPECT_EQ(GetFocus(), child);
}

TEST_F(WindowCore, DestroyTellsParentFirstFreesChildrenFirstAndTakesOwnedPopups)
{
    HWND a = top("A");
    HWND c1 = MakeChild(a, 1, 0, 0, 10, 10);
    HWND c2 = MakeChild(c1, 2, 0, 0, 5, 5);
    HWND popup = top("P", WS_POPUP | WS_BORDER, c1);  // owned by the top-level window of c1
    EXPECT_EQ(GetWindow(popup, GW_OWNER), a);
    Log().clear();
    // The owned pop-up is gone completely before A hears anything. Then DESTROY runs from parent
    // to child and NCDESTROY from child to parent, so a window handling WM_DESTROY still has its
    // children.
    EXPECT_TRUE(DestroyWindow(a));
    std::vector<Logged> log;
    for (const Logged& l : Interesting())
        if (l.message == WM_DESTROY || l.message == WM_NCDESTROY)
            log.push_back(l);
    EXPECT_EQ(Trace(log, {{a, "A"}, {c1, "C1"}, {c2, "C2"}, {popup, "P"}}),
              "P:DESTROY P:NCDESTROY A:DESTROY C1:DESTROY C2:DESTROY C2:NCDESTROY C1:NCDESTROY A:NCDESTROY ");
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(IsWindow(c2));
    EXPECT_FALSE(IsWindow(popup));
}

TEST_F(WindowCore, WindowDataAndSubclassingChainToThePreviousProcedure)
{
    HWND a = top("A");
    // Static because the procedure below must be a lambda without captures to convert to a
    // function pointer. The counter is reset by assignment, since a static initializer would not
    // run again if the test were repeated in one process.
    static WNDPROC previous;
    static int seen;
    seen = 0;
    previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        a, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_APP + 5)
                ++seen;
            // Must go through CallWindowProcA with the saved value; without this call the logging
            // procedure would no longer see any message.
            return CallWindowProcA(previous, h, m, w, l);
        })));
    ASSERT_NE(previous, nullptr);
    Log().clear();
    SendMessageA(a, WM_APP + 5, 1, 2);
    EXPECT_EQ(seen, 1);
    ASSERT_EQ(Interesting().size(), 1u);  // the previous procedure still got it

    // The 32-bit form hands out a token that restores the same procedure.
    LONG token = GetWindowLongA(a, GWL_WNDPROC);
    // Takes the subclass off first, so that a count of 2 below can only come from the token having
    // put it back.
    SetWindowLongPtrA(a, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    SetWindowLongA(a, GWL_WNDPROC, token);
    SendMessageA(a, WM_APP + 5, 1, 2);
    EXPECT_EQ(seen, 2);

    // The value needs 33 bits, so storage cut to 32 bits would return 0x23456789 and fail.
    SetWindowLongPtrA(a, GWLP_USERDATA, 0x123456789LL);
    EXPECT_EQ(GetWindowLongPtrA(a, GWLP_USERDATA), 0x123456789LL);
    // Index 0 addresses the extra window bytes. The class asks for none, so the read yields 0.
    EXPECT_EQ(GetWindowLongPtrA(a, 0), 0);
}

TEST_F(WindowCore, NonClientMetricsFollowTheStyles)
{
    HWND a = top("A");
    struct Case {
        DWORD style, exStyle;
        // Pixels taken from each side. Styles add up: WS_BORDER (1) with WS_EX_CLIENTEDGE (2)
        // gives 3, so a 100 by 80 window has a client area of 94 by 74.
        int inset;
    };
    const Case cases[] = {
        {WS_CHILD, 0, 0},
        {WS_CHILD | WS_BORDER, 0, 1},
        {WS_CHILD, WS_EX_STATICEDGE, 1},
        {WS_CHILD, WS_EX_CLIENTEDGE, 2},
        {WS_CHILD | WS_BORDER, WS_EX_CLIENTEDGE, 3},
        {WS_CHILD | WS_DLGFRAME, 0, 3},
        {WS_CHILD | WS_THICKFRAME, 0, 4},
    };
    for (const Case& c : cases) {
        HWND h = MakeChild(a, 1, 0, 0, 100, 80, c.style | WS_VISIBLE, c.exStyle);
        RECT r;
        GetClientRect(h, &r);
        EXPECT_EQ(r.right, 100 - 2 * c.inset) << std::hex << c.style << " " << c.exStyle;
        EXPECT_EQ(r.bottom, 80 - 2 * c.inset);
        DestroyWindow(h);
    }
    HWND s = MakeChild(a, 1, 0, 0, 100, 80, WS_CHILD | WS_VISIBLE | WS_VSCROLL, WS_EX_CLIENTEDGE);
    RECT r;
    GetClientRect(s, &r);
    // The client edge takes 2 pixels on each side and the vertical scroll bar 16 on one side,
    // which leaves 80.
    EXPECT_EQ(r.right, 100 - 4 - 16);
}

TEST_F(WindowCore, DefaultProcedureClosesPassesTheWheelUpAndErasesWithTheClassBrush)
{
    HWND a = top("A");
    HWND c = MakeChild(a, 1, 10, 10, 40, 40);
    Pump();
    HDC dc = GetDC(a);
    // The point lies outside the child, which starts at (10, 10), so it shows the brush that
    // LogClass gave the class.
    EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0x12, 0x34, 0x56));
    ReleaseDC(a, dc);

    Log().clear();
    // One wheel step sent to the child. Its default procedure hands the message to the parent,
    // which must see it exactly once.
    SendMessageA(c, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    int toParent = 0;
    for (const Logged& l : Log())
        if (l.hwnd == a && l.message == WM_MOUSEWHEEL)
            ++toParent;
    EXPECT_EQ(toParent, 1);

    // The default handling of WM_CLOSE destroys the window, and the child goes with it.
    SendMessageA(a, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(IsWindow(c));
}

TEST_F(WindowCore, PaintingValidatesAndChildrenAreClippedOut)
{
    HWND a = top("A");
    HWND c = MakeChild(a, 1, 10, 10, 40, 40);
    // Dispatches the first WM_PAINT. The default procedure's begin and end of painting validate
    // the window, so no update region is left below.
    Pump();
    RECT u;
    EXPECT_FALSE(GetUpdateRect(a, &u, FALSE));
    HDC dc = GetDC(a);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // As large as the whole window, so the fill runs across the child's area. Pixel (20, 20) lies
    // in the child and (5, 5) beside it, which tells clipping from a fill that did not happen.
    RECT all{0, 0, 300, 200};
    FillRect(dc, &all, red);
    EXPECT_EQ(GetPixel(dc, 5, 5), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 20, 20), RGB(0x12, 0x34, 0x56));  // the child's pixels stay
    ReleaseDC(a, dc);
    DeleteObject(red);
    (void)c;
}

// The queue looks for a window to paint only while something may need it: each way of needing paint, met
// after an idle pump (a search that found nothing), is still painted.
TEST_F(WindowCore, EveryWayOfNeedingPaintIsPaintedAfterAnIdlePump)
{
    // One way of needing paint. The target function runs inside the loop, so each row's windows
    // are made just before use. Act receives only the target window and has to reach anything else
    // through it or by making it.
    struct Case {
        const char* name;
        UINT painted;                  // WM_PAINT or WM_NCPAINT, to the target
        std::function<HWND()> target;  // makes the windows
        std::function<void(HWND)> act;
    };
    // Shown without the invalidation ShowWindow adds.
    constexpr UINT kShowOnly = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW;
    auto visibleChild = [this](DWORD style) {
        return [this, style] { return MakeChild(top("A"), 1, 10, 10, 80, 60, WS_CHILD | WS_VISIBLE | style); };
    };
    const Case cases[] = {
        {"InvalidateRect", WM_PAINT, visibleChild(0), [](HWND c) { InvalidateRect(c, nullptr, FALSE); }},
        {"hidden top-level with an update region, shown", WM_PAINT,
         [this] {
             // Invalidated while hidden: the region exists but cannot be painted until act shows
             // the window.
             HWND a = top("A", WS_OVERLAPPEDWINDOW);
             InvalidateRect(a, nullptr, FALSE);
             return a;
         },
         [](HWND a) { SetWindowPos(a, nullptr, 0, 0, 0, 0, kShowOnly); }},
        {"child of a hidden top-level, the top-level shown", WM_PAINT,
         [this] {
             HWND c = MakeChild(top("A", WS_OVERLAPPEDWINDOW), 1, 10, 10, 80, 60);
             InvalidateRect(c, nullptr, FALSE);
             return c;
         },
         [](HWND c) { SetWindowPos(GetParent(c), nullptr, 0, 0, 0, 0, kShowOnly); }},
        {"child with an update region shown without a redraw", WM_PAINT,
         [this] {
             HWND c = MakeChild(top("A"), 1, 10, 10, 80, 60, WS_CHILD);
             InvalidateRect(c, nullptr, FALSE);
             return c;
         },
         [](HWND c) { SetWindowPos(c, nullptr, 0, 0, 0, 0, kShowOnly | SWP_NOREDRAW); }},
        {"moved from a hidden parent into a shown one", WM_PAINT,
         [this] {
             HWND c = MakeChild(top("H", WS_OVERLAPPEDWINDOW), 1, 10, 10, 80, 60);
             // The new parent travels in the child's user data, because act is handed nothing but
             // the child.
             SetWindowLongPtrA(c, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(top("A")));
             return c;
         },
         [](HWND c) { SetParent(c, reinterpret_cast<HWND>(GetWindowLongPtrA(c, GWLP_USERDATA))); }},
        {"invalidated from another thread", WM_PAINT, visibleChild(0),
         [](HWND c) { std::thread([c] { InvalidateRect(c, nullptr, FALSE); }).join(); }},
        {"frame changed", WM_NCPAINT, visibleChild(WS_BORDER),
         [](HWND c) {
             // Nothing is moved, resized or restacked, so the frame change alone has to cause the
             // repaint.
             SetWindowPos(c, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
         }},
        {"RedrawWindow of the frame", WM_NCPAINT, visibleChild(WS_BORDER),
         [](HWND c) { RedrawWindow(c, nullptr, nullptr, RDW_FRAME); }},
        {"caption text", WM_NCPAINT, visibleChild(WS_CAPTION), [](HWND c) { SetWindowTextA(c, "new"); }},
        {"scroll range", WM_NCPAINT, visibleChild(WS_VSCROLL),
         [](HWND c) {
             // The range 0 to 99 with a page of 10 leaves something to scroll, so the bar has a
             // thumb to draw.
             SCROLLINFO si{sizeof(si), SIF_RANGE | SIF_PAGE, 0, 99, 10, 0, 0};
             SetScrollInfo(c, SB_VERT, &si, TRUE);
         }},
        {"scroll arrows disabled", WM_NCPAINT, visibleChild(WS_VSCROLL),
         [](HWND c) { EnableScrollBar(c, SB_VERT, ESB_DISABLE_BOTH); }},
        {"after peeks filtered by another window and by message", WM_PAINT, visibleChild(0),
         [this](HWND c) {
             // The queue goes idle with both windows present before the child is invalidated. The
             // two filtered peeks then find nothing, and that must not make the queue forget the
             // child still waiting for paint.
             HWND other = top("B");
             Pump();
             InvalidateRect(c, nullptr, FALSE);
             MSG m;
             EXPECT_FALSE(PeekMessageA(&m, other, 0, 0, PM_NOREMOVE));
             EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_APP, WM_APP, PM_NOREMOVE));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND target = c.target();
        // The first pump handles what creating the windows caused; the second meets a queue with
        // nothing to do, the state this test is about.
        Pump();
        Pump();
        Log().clear();
        c.act(target);
        Pump();
        // Windows of earlier rows live until TearDown, so only messages to this row's target
        // count. More than one paint is accepted.
        int painted = 0;
        for (const Logged& l : Log())
            painted += l.hwnd == target && l.message == c.painted;
        EXPECT_GE(painted, 1);
        // A need for paint that was not cleared by painting would show up here as further
        // messages.
        Log().clear();
        Pump();
        EXPECT_TRUE(Log().empty()) << "painted, then idle";
    }
}

TEST_F(WindowCore, TimerAt15MsFiresAbout66TimesASecondWithoutDrift)
{
    // From here time moves only when the test changes gNow, so the counts do not depend on the
    // machine's speed.
    manual_ticks::Install(1000);
    HWND a = top("A");
    SetTimer(a, 7, 15, nullptr);
    Log().clear();
    // Moves the clock in steps of 1 ms, pumping after each, and returns how many WM_TIMER messages
    // that added. It takes the difference of two counts because the log is not cleared between
    // calls.
    auto countFor = [&](int ms) {
        int before = 0;
        for (const Logged& l : Log())
            before += l.message == WM_TIMER;
        for (int i = 0; i < ms; ++i) {
            ++manual_ticks::gNow;
            Pump();
        }
        int after = 0;
        for (const Logged& l : Log())
            after += l.message == WM_TIMER;
        return after - before;
    };
    int first = countFor(1000);
    // 1000 / 15 is 66.7, so 66 or 67 depending on the phase. Over ten seconds it is 666.7; a
    // period rounded up to 16 ms would give 625 and fail there.
    EXPECT_GE(first, 66);
    EXPECT_LE(first, 67);
    int tenSeconds = countFor(10000);
    EXPECT_GE(tenSeconds, 666);
    EXPECT_LE(tenSeconds, 667);
    // A late loop gets one message, not a burst, and the phase is kept.
    manual_ticks::gNow += 99;
    // With this last step 100 ms have passed since the previous pump, at least six periods of 15
    // ms, yet one message is expected.
    EXPECT_EQ(countFor(1), 1);
    KillTimer(a, 7);
    EXPECT_EQ(countFor(100), 0);
}

TEST_F(WindowCore, ThreadedPostsFromAnotherThreadArriveInOrder)
{
    HWND a = top("A");
    constexpr int kCount = 500;
    std::thread poster([a] {
        for (int i = 0; i < kCount; ++i)
            PostMessageA(a, WM_APP + 1, static_cast<WPARAM>(i), 0);
        InvalidateRect(a, nullptr, TRUE);
        // The end marker. GetMessageA below blocks on an empty queue, so the loop relies on this
        // message, posted last, to get out.
        PostMessageA(a, WM_APP + 2, 0, 0);
    });
    std::vector<WPARAM> got;
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0)) {
        DispatchMessageA(&m);
        if (m.message == WM_APP + 1)
            got.push_back(m.wParam);
        if (m.message == WM_APP + 2)
            break;
    }
    poster.join();
    ASSERT_EQ(got.size(), static_cast<size_t>(kCount));
    // Each message carries its own number, so any swap, loss or duplicate leaves a wrong value at
    // some index.
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(got[static_cast<size_t>(i)], static_cast<WPARAM>(i));
    RECT u;
    EXPECT_TRUE(GetUpdateRect(a, &u, FALSE));  // the cross-thread invalidation was applied
}

TEST_F(WindowCore, QuitEndsTheLoopAfterPostedMessages)
{
    HWND a = top("A");
    PostMessageA(a, WM_APP + 3, 0, 0);
    PostQuitMessage(4);
    MSG m;
    int apps = 0;
    // GetMessageA returns 0 for WM_QUIT, which comes only once the posted messages are used up, so
    // the WM_APP + 3 posted before it is still counted. The quit message stays in m, and its
    // wParam is the exit code 4.
    while (GetMessageA(&m, nullptr, 0, 0))
        apps += m.message == WM_APP + 3;
    EXPECT_EQ(apps, 1);
    EXPECT_EQ(m.wParam, 4u);
}

}  // namespace
