/*
 * Drives tab, status bar, button, static and scroll bar controls and an owned pop-up with messages
 * and simulated mouse input, then checks what they report, where they lie and which pixels they
 * paint. The controls are children of a fixture window whose procedure appends their reports to
 * gNotes; scroll codes go to gScrolls through a window class of their own. These logs are globals,
 * so they are cleared before each step whose reports are counted, and SetUp resets gNotes and
 * gRefuseChange for each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/backend.h"
#include "platform/win/core.h"
#include "window_test_support.h"

using namespace wintest;

namespace {

// A parent that records the notifications and commands of its controls, with the tab selection at that moment.
struct Note {
    UINT message;
    UINT code;
    // For a WM_COMMAND this holds the control id from the low word of wParam instead.
    int selection;
    // For a WM_COMMAND this tells whether lParam carried a control handle, not whether a click was
    // running.
    bool inClick;
};
std::vector<Note> gNotes;
bool gInClick = false;
bool gRefuseChange = false;
// The procedure that TabSubclass replaced and hands its messages on to; it must be set before the
// tab control gets input.
WNDPROC gTabPrevious = nullptr;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NOTIFY) {
        auto* h = reinterpret_cast<NMHDR*>(lParam);
        // Asked while the notification is still being handled, so it shows whether the control has
        // already switched: the old tab at TCN_SELCHANGING, the new one at TCN_SELCHANGE.
        int sel = static_cast<int>(SendMessageA(h->hwndFrom, TCM_GETCURSEL, 0, 0));
        gNotes.push_back(Note{message, h->code, sel, gInClick});
        // A nonzero answer to TCN_SELCHANGING forbids the change; other notifications get 0.
        return h->code == TCN_SELCHANGING && gRefuseChange ? TRUE : 0;
    }
    if (message == WM_COMMAND) {
        gNotes.push_back(Note{message, HIWORD(wParam), static_cast<int>(LOWORD(wParam)), lParam != 0});
        return 0;
    }
    // Children are not resized along with their parent, so the message is passed on to each direct
    // child; the status bar test relies on this to see the bar follow.
    if (message == WM_SIZE)
        for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            SendMessageA(c, WM_SIZE, wParam, lParam);
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The tab control subclassed, as its users do, to mark the time inside a click.
LRESULT CALLBACK TabSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_LBUTTONDOWN) {
        // The flag is up only while the original procedure handles the press. A notification sent
        // from within that call sees true, one delivered later from the message queue would see
        // false.
        gInClick = true;
        LRESULT r = CallWindowProcA(gTabPrevious, hwnd, message, wParam, lParam);
        gInClick = false;
        return r;
    }
    return CallWindowProcA(gTabPrevious, hwnd, message, wParam, lParam);
}

class Controls : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A class name can be registered only once in a process, so the static initialiser does it
        // for the first test and later tests reuse its result.
        static bool registered = [] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = ParentProc;
            wc.lpszClassName = "ControlParent";
            wc.hbrBackground = GetSysColorBrush(COLOR_3DFACE);
            return RegisterClassA(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        parent_ = CreateWindowExA(0, "ControlParent", "P", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 420, 300, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_TRUE(parent_);
        Pump();
        // Cleared after the pump, so that nothing caused by creating the parent counts in the
        // test.
        gNotes.clear();
        gRefuseChange = false;
    }
    void TearDown() override
    {
        DestroyWindow(parent_);
        Pump();
    }
    // For a child window the menu argument carries the control id, which comes back in WM_COMMAND.
    // Passing in puts the control under another window than the fixture's.
    HWND child(const char* cls, const char* text, DWORD style, int x, int y, int w, int h, int id, HWND in = nullptr)
    {
        return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, in ? in : parent_,
                               reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
    }
    HWND parent_ = nullptr;
};

// The message answers the index the tab received, so any value other than at is a failure. An
// image index of -1 means the tab has no image.
void InsertTab(HWND tabs, int at, const char* text)
{
    TCITEMA item{};
    item.mask = TCIF_TEXT | TCIF_IMAGE;
    item.pszText = const_cast<char*>(text);
    item.iImage = -1;
    ASSERT_EQ(SendMessageA(tabs, TCM_INSERTITEMA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&item)), at);
}

// The result is in client coordinates of the tab control, as its mouse messages expect.
POINT TabCentre(HWND tabs, int index)
{
    RECT r{};
    EXPECT_TRUE(SendMessageA(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)));
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

TEST_F(Controls, TabClickNotifiesInsideTheClickAndSetCurSelDoesNot)
{
    HWND tabs = child("SysTabControl32", "Tabs", WS_CLIPSIBLINGS | TCS_FOCUSNEVER, 0, 0, 400, 250, 7);
    ASSERT_TRUE(tabs);
    gTabPrevious =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(tabs, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TabSubclass)));
    InsertTab(tabs, 0, "Console");
    InsertTab(tabs, 1, "Terminal");
    InsertTab(tabs, 2, "Disk");
    EXPECT_EQ(SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0), 3);
    // No selection was set yet: the first tab inserted became the selected one by itself.
    EXPECT_EQ(SendMessageA(tabs, TCM_GETCURSEL, 0, 0), 0);

    // TCM_SETCURSEL answers the previous index, here 0. Index 9 does not exist among three tabs,
    // so that call answers -1 and leaves tab 2 selected, as the first note below confirms.
    EXPECT_EQ(SendMessageA(tabs, TCM_SETCURSEL, 2, 0), 0);
    EXPECT_EQ(SendMessageA(tabs, TCM_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(SendMessageA(tabs, TCM_SETCURSEL, 9, 0), -1);
    EXPECT_TRUE(gNotes.empty());

    POINT p = TabCentre(tabs, 1);
    MouseAt(tabs, WM_LBUTTONDOWN, p.x, p.y);
    MouseAt(tabs, WM_LBUTTONUP, p.x, p.y);
    Pump();
    // Only the first two notes are fixed in order and content; further notifications may follow
    // them.
    ASSERT_GE(gNotes.size(), 2u);
    EXPECT_EQ(gNotes[0].code, TCN_SELCHANGING);
    EXPECT_EQ(gNotes[0].selection, 2);  // still the old one
    EXPECT_TRUE(gNotes[0].inClick);
    EXPECT_EQ(gNotes[1].code, TCN_SELCHANGE);
    EXPECT_EQ(gNotes[1].selection, 1);
    EXPECT_TRUE(gNotes[1].inClick);
    EXPECT_EQ(GetFocus(), parent_);  // TCS_FOCUSNEVER

    // A click on the selected tab changes nothing; a refused change keeps the selection.
    gNotes.clear();
    // p is still the centre of tab 1, which the click above has selected.
    MouseAt(tabs, WM_LBUTTONDOWN, p.x, p.y);
    Pump();
    EXPECT_TRUE(gNotes.empty());
    gRefuseChange = true;
    p = TabCentre(tabs, 0);
    MouseAt(tabs, WM_LBUTTONDOWN, p.x, p.y);
    Pump();
    // Only the question arrives: after the refusal no TCN_SELCHANGE may follow.
    ASSERT_EQ(gNotes.size(), 1u);
    EXPECT_EQ(gNotes[0].code, TCN_SELCHANGING);
    EXPECT_EQ(SendMessageA(tabs, TCM_GETCURSEL, 0, 0), 1);
    SaveWindowIfAsked(parent_, "tabs");
}

TEST_F(Controls, TabItemsInsertDeleteRenameAndAdjustRect)
{
    HWND tabs = child("SysTabControl32", "Tabs", 0, 0, 0, 400, 250, 0);
    InsertTab(tabs, 0, "A");
    InsertTab(tabs, 1, "C");
    // Inserting at an occupied index pushes the later tabs up: C moves from 1 to 2, and the loop
    // below reads A, B, C.
    InsertTab(tabs, 1, "B");
    SendMessageA(tabs, TCM_SETCURSEL, 2, 0);
    char buffer[16];
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = buffer;
    // The size of the buffer limits how much text TCM_GETITEMA may write into it.
    item.cchTextMax = sizeof buffer;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(SendMessageA(tabs, TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)));
        EXPECT_EQ(std::string(buffer), std::string(1, static_cast<char>('A' + i)));
    }
    TCITEMA rename{};
    rename.mask = TCIF_TEXT;
    rename.pszText = const_cast<char*>("Bee");
    ASSERT_TRUE(SendMessageA(tabs, TCM_SETITEMA, 1, reinterpret_cast<LPARAM>(&rename)));
    SendMessageA(tabs, TCM_GETITEMA, 1, reinterpret_cast<LPARAM>(&item));
    EXPECT_STREQ(buffer, "Bee");

    // Deleting before the selection moves it down; deleting the selection leaves none.
    ASSERT_TRUE(SendMessageA(tabs, TCM_DELETEITEM, 0, 0));
    EXPECT_EQ(SendMessageA(tabs, TCM_GETCURSEL, 0, 0), 1);
    ASSERT_TRUE(SendMessageA(tabs, TCM_DELETEITEM, 1, 0));
    EXPECT_EQ(SendMessageA(tabs, TCM_GETCURSEL, 0, 0), -1);
    // An index past the end is refused and the count stays at 1.
    EXPECT_FALSE(SendMessageA(tabs, TCM_DELETEITEM, 5, 0));
    EXPECT_EQ(SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0), 1);

    RECT r;
    GetClientRect(tabs, &r);
    RECT display = r;
    // FALSE turns the control's rectangle into the display area below the tabs and inside the
    // border, TRUE does the reverse. Going both ways must give back the client rectangle exactly.
    SendMessageA(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
    RECT item0{};
    SendMessageA(tabs, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item0));
    EXPECT_GT(display.top, item0.bottom);
    EXPECT_GT(display.left, r.left);
    EXPECT_LT(display.right, r.right);
    EXPECT_LT(display.bottom, r.bottom);
    SendMessageA(tabs, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&display));
    EXPECT_TRUE(EqualRect(&display, &r));
    // Selecting, renaming and deleting by message is silent, even when the selected tab is
    // deleted.
    EXPECT_TRUE(gNotes.empty());
}

TEST_F(Controls, StatusBarSizesToItsParentAndLaysOutItsParts)
{
    HWND bar = child("msctls_statusbar32", "", 0, 0, 0, 0, 0, 3);
    ASSERT_TRUE(bar);
    SendMessageA(bar, SB_SETMINHEIGHT, 20, 0);
    // The size passed is zero, yet the bar works out its own: the parent's width, and a height of
    // 24 from the minimum of 20 set above plus 4 for the borders.
    SetWindowPos(bar, nullptr, 0, 0, 0, 0, 0);
    RECT pc, br;
    GetClientRect(parent_, &pc);
    GetClientRect(bar, &br);
    EXPECT_EQ(br.right, pc.right);
    EXPECT_EQ(br.bottom, 24);  // the drawing area plus the borders
    POINT origin{0, 0};
    MapWindowPoints(bar, parent_, &origin, 1);
    EXPECT_EQ(origin.y, pc.bottom - 24);

    // Each value is the right edge of a part in client coordinates; -1 stretches the last part to
    // the end of the bar.
    const int edges[] = {100, 250, -1};
    ASSERT_TRUE(SendMessageA(bar, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges)));
    int back[4] = {};
    // The answer is the number of parts, 3, although the array has room for 4.
    EXPECT_EQ(SendMessageA(bar, SB_GETPARTS, 4, reinterpret_cast<LPARAM>(back)), 3);
    EXPECT_EQ(back[1], 250);
    int borders[3];
    SendMessageA(bar, SB_GETBORDERS, 0, reinterpret_cast<LPARAM>(borders));
    // The third border value is the gap between parts, so each part after the first starts that
    // far to the right of the edge before it.
    const struct {
        int index;
        LONG left, right;
    } parts[] = {{0, 0, 100}, {1, 100 + borders[2], 250}, {2, 250 + borders[2], pc.right}};
    for (const auto& p : parts) {
        RECT r{};
        ASSERT_TRUE(SendMessageA(bar, SB_GETRECT, static_cast<WPARAM>(p.index), reinterpret_cast<LPARAM>(&r)));
        EXPECT_EQ(r.left, p.left) << p.index;
        EXPECT_EQ(r.right, p.right) << p.index;
        EXPECT_EQ(r.bottom, 24) << p.index;
    }

    SendMessageA(bar, SB_SETTEXTA, 1, reinterpret_cast<LPARAM>("MMMMMM"));
    char text[32] = {};
    // The low word is the length of the text; the high word holds how the part is drawn and is
    // left out.
    EXPECT_EQ(LOWORD(SendMessageA(bar, SB_GETTEXTA, 1, reinterpret_cast<LPARAM>(text))), 6);
    EXPECT_STREQ(text, "MMMMMM");
    // The text is painted inside its part, not in the others.
    auto inkIn = [&](LONG left, LONG right) {
        // Counts pixels that differ from the face colour. Three columns at either side and five
        // rows at the top and bottom of the 24 are skipped, so that the part's border does not
        // count as text.
        int ink = 0;
        for (LONG x = left + 3; x < right - 3; ++x)
            for (int y = 5; y < 19; ++y)
                if (PixelAt(bar, x, y) != GetSysColor(COLOR_3DFACE))
                    ++ink;
        return ink;
    };
    EXPECT_GT(inkIn(parts[1].left, parts[1].right), 20);
    SaveWindowIfAsked(parent_, "statusparts");
    EXPECT_EQ(inkIn(parts[0].left, parts[0].right), 0);

    // The parent's WM_SIZE reaches the bar, which follows the new width and bottom.
    SetWindowPos(parent_, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(parent_, &pc);
    GetClientRect(bar, &br);
    EXPECT_EQ(br.right, pc.right);
    // MapWindowPoints changed the point in place, so it must be zeroed before it is mapped again.
    origin = POINT{0, 0};
    MapWindowPoints(bar, parent_, &origin, 1);
    EXPECT_EQ(origin.y, pc.bottom - 24);
}

TEST_F(Controls, StatusBarTextChangePaintsItsPartAlone)
{
    HWND bar = child("msctls_statusbar32", "", SBARS_SIZEGRIP, 0, 0, 0, 0, 3);
    ASSERT_TRUE(bar);
    const int edges[] = {100, 250, -1};
    ASSERT_TRUE(SendMessageA(bar, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges)));
    for (WPARAM i = 0; i < 3; ++i)
        SendMessageA(bar, SB_SETTEXTA, i, reinterpret_cast<LPARAM>("MMMM"));
    Pump();
    RECT part[3], client;
    for (int i = 0; i < 3; ++i)
        SendMessageA(bar, SB_GETRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&part[i]));
    GetClientRect(bar, &client);
    // Marks every pixel of the bar: what a paint leaves marked it did not draw again.
    const COLORREF mark = RGB(0, 200, 0);
    auto markAll = [&] {
        // Drawing through GetDC goes straight onto the bar without a WM_PAINT, so the marks last
        // until the bar itself paints over them.
        HDC dc = GetDC(bar);
        HBRUSH b = CreateSolidBrush(mark);
        FillRect(dc, &client, b);
        DeleteObject(b);
        ReleaseDC(bar, dc);
    };
    auto marked = [&](const RECT& r) {
        int n = 0;
        for (LONG x = r.left; x < r.right; ++x)
            for (LONG y = r.top; y < r.bottom; ++y)
                n += PixelAt(bar, x, y) == mark;
        return n;
    };
    // The 18 by 18 corner at the lower right, where the size grip is drawn.
    const RECT grip{client.right - 18, client.bottom - 18, client.right, client.bottom};
    markAll();
    SendMessageA(bar, SB_SETTEXTA, 1, reinterpret_cast<LPARAM>("WWWWWW"));
    RECT update{};
    // This has to come before the pump, because painting validates the region and would leave
    // nothing to compare.
    ASSERT_TRUE(GetUpdateRect(bar, &update, FALSE));
    EXPECT_TRUE(EqualRect(&update, &part[1]));
    Pump();
    SaveWindowIfAsked(parent_, "statuspart");
    EXPECT_EQ(marked(part[1]), 0) << "the changed part is painted whole";
    // All pixels of the part, width times height, must still carry the mark.
    EXPECT_EQ(marked(part[0]), (part[0].right - part[0].left) * (part[0].bottom - part[0].top));
    EXPECT_EQ(marked(grip), 18 * 18);
    // The last part holds the size grip, which is drawn with it.
    markAll();
    SendMessageA(bar, SB_SETTEXTA, 2, reinterpret_cast<LPARAM>("WWWWWW"));
    Pump();
    EXPECT_EQ(marked(part[2]), 0);
    EXPECT_EQ(PixelAt(bar, client.right - 3, client.bottom - 1), GetSysColor(COLOR_3DSHADOW));
    // markAll covered this part anew, so marks left here show that changing the last part did not
    // repaint its neighbour.
    EXPECT_GT(marked(part[1]), 0);
}

TEST_F(Controls, StatusBarAtTheTopHoldsChildControls)
{
    HWND bar = child("msctls_statusbar32", "", CCS_TOP | SBARS_SIZEGRIP, 0, 0, 0, 0, 3);
    POINT origin{0, 0};
    MapWindowPoints(bar, parent_, &origin, 1);
    // CCS_TOP places the bar at the upper edge of the parent instead of the lower one.
    EXPECT_EQ(origin.y, 0);
    HWND button = child("BUTTON", "Go", 0, 30, 3, 40, 16, 11, bar);
    ASSERT_TRUE(button);
    EXPECT_EQ(GetParent(button), bar);
    // The bar paints around its child, which keeps its own look.
    InvalidateRect(bar, nullptr, TRUE);
    EXPECT_EQ(PixelAt(button, 0, 0), GetSysColor(COLOR_3DLIGHT));
    EXPECT_EQ(PixelAt(button, 20, 8), GetSysColor(COLOR_BTNFACE));
    SaveWindowIfAsked(parent_, "statusbar");
}

TEST_F(Controls, ButtonClicksOnReleaseInsideAndShowsItsState)
{
    HWND button = child("BUTTON", "OK", BS_PUSHBUTTON, 10, 10, 80, 24, 1);
    ASSERT_TRUE(button);
    // Press and release lie at different points, but both inside the 80 by 24 button, so together
    // they make one click.
    MouseAt(button, WM_LBUTTONDOWN, 10, 10);
    MouseAt(button, WM_LBUTTONUP, 12, 12);
    Pump();
    ASSERT_EQ(gNotes.size(), 1u);
    EXPECT_EQ(gNotes[0].message, WM_COMMAND);
    EXPECT_EQ(gNotes[0].code, BN_CLICKED);
    // This field holds the control id for a command, here the 1 passed to child.
    EXPECT_EQ(gNotes[0].selection, 1);
    EXPECT_EQ(GetFocus(), button);

    // Released outside: no click.
    gNotes.clear();
    MouseAt(button, WM_LBUTTONDOWN, 10, 10);
    // The point is outside the button, which still gets the messages as a captured mouse would
    // deliver them. The release must end the capture even though no click results.
    MouseAt(button, WM_MOUSEMOVE, 200, 100);
    MouseAt(button, WM_LBUTTONUP, 200, 100);
    Pump();
    EXPECT_TRUE(gNotes.empty());
    EXPECT_EQ(GetCapture(), nullptr);

    // A pixel of the button's edge while it is up serves as reference: it must differ when pushed
    // and return to exactly this colour.
    COLORREF raised = PixelAt(button, 1, 1);
    SendMessageA(button, BM_SETSTATE, TRUE, 0);
    EXPECT_EQ(SendMessageA(button, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
    EXPECT_NE(PixelAt(button, 1, 1), raised);
    SetFocus(parent_);  // the pushed look is a state: it stays without the focus
    EXPECT_EQ(SendMessageA(button, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
    SendMessageA(button, BM_SETSTATE, FALSE, 0);
    EXPECT_EQ(SendMessageA(button, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
    EXPECT_EQ(PixelAt(button, 1, 1), raised);

    SIZE small{}, large{};
    ASSERT_TRUE(SendMessageA(button, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&small)));
    SetWindowTextA(button, "A much longer caption");
    SendMessageA(button, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&large));
    EXPECT_GT(large.cx, small.cx + 50);
    // A longer caption on one line needs more width but no more height.
    EXPECT_EQ(large.cy, small.cy);
    // Setting the pushed state by message does not count as a click.
    EXPECT_TRUE(gNotes.empty());
}

TEST_F(Controls, StaticPaintsTextWithTheParentsColours)
{
    HWND label = child("STATIC", "Hello", SS_CENTER, 10, 10, 100, 20, 0);
    // The line is two pixels high: a shadow row above a highlight row, which together look
    // engraved.
    HWND line = child("STATIC", "", SS_ETCHEDHORZ, 10, 40, 100, 2, 0);
    ASSERT_TRUE(label && line);
    int ink = 0;
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 20; ++y)
            ink += PixelAt(label, x, y) != GetSysColor(COLOR_3DFACE);
    EXPECT_GT(ink, 10);
    EXPECT_EQ(PixelAt(line, 50, 0), GetSysColor(COLOR_3DSHADOW));
    EXPECT_EQ(PixelAt(line, 50, 1), GetSysColor(COLOR_3DHILIGHT));
}

struct Scroll {
    UINT message;
    WORD code;
    // The high word of wParam, which carries a position only for the two thumb codes.
    WORD pos;
};
std::vector<Scroll> gScrolls;

LRESULT CALLBACK ScrollProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_VSCROLL || message == WM_HSCROLL)
        gScrolls.push_back(Scroll{message, LOWORD(wParam), HIWORD(wParam)});
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST_F(Controls, WindowScrollBarSendsLinePageAndThumbCodes)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = ScrollProc;
    wc.lpszClassName = "ScrollTarget";
    RegisterClassA(&wc);
    HWND w = CreateWindowExA(0, "ScrollTarget", "", WS_CHILD | WS_VISIBLE, 0, 0, 200, 216, parent_, nullptr, nullptr,
                             nullptr);
    ShowScrollBar(w, SB_VERT, TRUE);
    // The range is 0 to 99 with a page of 10, so the highest position is 99 - 10 + 1 = 90. The
    // thumb drag below relies on this.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 0, 0};
    SetScrollInfo(w, SB_VERT, &si, TRUE);
    RECT c;
    GetClientRect(w, &c);
    // The bar takes 16 of the 200 pixels of width, leaving 184 for the client area.
    ASSERT_EQ(c.right, 184);
    gScrolls.clear();

    // Down arrow at the bottom, then the page area below the thumb.
    MouseAtWindow(w, WM_LBUTTONDOWN, 190, 210);
    MouseAtWindow(w, WM_LBUTTONUP, 190, 210);
    MouseAtWindow(w, WM_LBUTTONDOWN, 190, 150);
    MouseAtWindow(w, WM_LBUTTONUP, 190, 150);
    Pump();
    // Each press gives its own code and each release an SB_ENDSCROLL, so two clicks make four
    // entries.
    ASSERT_EQ(gScrolls.size(), 4u);
    EXPECT_EQ(gScrolls[0].code, SB_LINEDOWN);
    EXPECT_EQ(gScrolls[1].code, SB_ENDSCROLL);
    EXPECT_EQ(gScrolls[2].code, SB_PAGEDOWN);
    EXPECT_EQ(gScrolls[3].code, SB_ENDSCROLL);

    // Dragging the thumb (at the top: position 0) to the bottom of the track.
    gScrolls.clear();
    MouseAtWindow(w, WM_LBUTTONDOWN, 190, 20);
    // y = 300 is below the window, so the thumb stops at the end of its track and reports 90, not
    // a position beyond the range.
    MouseAtWindow(w, WM_MOUSEMOVE, 190, 300);
    MouseAtWindow(w, WM_LBUTTONUP, 190, 300);
    Pump();
    ASSERT_EQ(gScrolls.size(), 3u);
    EXPECT_EQ(gScrolls[0].code, SB_THUMBTRACK);
    EXPECT_EQ(gScrolls[0].pos, 90);
    EXPECT_EQ(gScrolls[1].code, SB_THUMBPOSITION);
    EXPECT_EQ(gScrolls[1].pos, 90);
    EXPECT_EQ(gScrolls[2].code, SB_ENDSCROLL);
    EXPECT_EQ(GetCapture(), nullptr);

    // A disabled bar ignores clicks.
    EnableScrollBar(w, SB_VERT, ESB_DISABLE_BOTH);
    gScrolls.clear();
    MouseAtWindow(w, WM_LBUTTONDOWN, 190, 210);
    MouseAtWindow(w, WM_LBUTTONUP, 190, 210);
    Pump();
    EXPECT_TRUE(gScrolls.empty());
    SaveWindowIfAsked(parent_, "scrollbar");
}

TEST_F(Controls, PopupIsDrawnInsideItsOwnersSurfaceAndClosesWhenTheOwnerIsClicked)
{
    HWND bar = child("msctls_statusbar32", "", 0, 0, 0, 0, 0, 3);
    POINT at{40, 40};
    // A pop-up is placed in screen coordinates, so the client point (40, 40) of the parent is
    // converted first.
    ClientToScreen(parent_, &at);
    HWND popup =
        CreateWindowExA(0, LogClass(), "", WS_POPUP | WS_BORDER, at.x, at.y, 100, 30, bar, nullptr, nullptr, nullptr);
    ASSERT_TRUE(popup);
    // The bar was passed as owner, but a child window cannot own a pop-up, so its top-level parent
    // takes that role.
    EXPECT_EQ(GetParent(popup), parent_);  // owned by the top-level window
    ShowWindow(popup, SW_SHOW);
    Pump();
    EXPECT_EQ(GetActiveWindow(), popup);
    EXPECT_EQ(GetFocus(), popup);
    EXPECT_EQ(PixelAt(popup, 10, 10), RGB(0x12, 0x34, 0x56));  // its class brush
    std::vector<uint32_t> composed;
    int width = 0, height = 0;
    const std::vector<uint32_t>& shown =
        platform::win::detail::CompositeInto(platform::win::detail::W(parent_), composed, width, height);
    ASSERT_GT(width, 60);
    // Row 50, column 50 is 10 pixels into the pop-up placed at (40, 40). The pixels here hold red
    // in the high byte, whereas the same colour as a COLORREF is 0x563412.
    EXPECT_EQ(shown[static_cast<size_t>(50) * width + 50], 0x123456u);  // what the owner's native window shows
    SaveWindowIfAsked(parent_, "popup");

    // Emptied first, so that only messages caused by this click can satisfy the search.
    Log().clear();
    MouseAt(popup, WM_LBUTTONDOWN, 10, 10);
    MouseAt(popup, WM_LBUTTONUP, 10, 10);
    bool clicked = false;
    for (const Logged& l : Log())
        clicked |= l.hwnd == popup && l.message == WM_LBUTTONDOWN;
    EXPECT_TRUE(clicked);

    // A click on the owner takes the focus away from the pop-up, which then closes itself.
    Log().clear();
    // The point (300, 200) is clear of the pop-up, which covers about 100 by 30 pixels from (40,
    // 40).
    MouseAt(parent_, WM_LBUTTONDOWN, 300, 200);
    bool lostFocus = false;
    for (const Logged& l : Log())
        lostFocus |= l.hwnd == popup && l.message == WM_KILLFOCUS;
    EXPECT_TRUE(lostFocus);
    EXPECT_EQ(GetActiveWindow(), parent_);
    DestroyWindow(popup);
}

}  // namespace
