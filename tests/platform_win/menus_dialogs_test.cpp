/*
 * Checks the platform layer's menus, dialogs, accelerators and clipboard through Win32-style
 * calls, without a person at the screen. Input arrives as injected key events or direct MenuChosen
 * calls, while popup choices, message boxes and file dialogs are answered by hooks set with
 * SetHeadlessAnswers. Resulting messages reach a shared log, from which the fixture picks the
 * command messages. Because commands can be posted rather than sent, a test has to pump the queue
 * before it reads that log. The About box is driven from inside its own modal loop by a timer and
 * reports back through globals.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win/backend.h"
#include "platform/win/core.h"
#include "window_test_support.h"

using namespace wintest;
namespace detail = platform::win::detail;

namespace {

class MenusAndDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_ = MakeTopLevel("Main");
        ASSERT_TRUE(window_);
        SetActiveWindow(window_);
        // Creation and activation produce messages of their own; they are delivered first and then
        // dropped from the shared log, so a test sees just what it caused.
        Pump();
        Log().clear();
    }
    void TearDown() override
    {
        // The hooks capture locals of the test body by reference, and those are gone by now. They
        // are dropped before destroying the window and pumping can run more code.
        detail::SetHeadlessAnswers({});
        // A test may have destroyed the window itself, as the menu model test does.
        if (IsWindow(window_))
            DestroyWindow(window_);
        Pump();
    }
    // Filters the log afresh on each call and returns copies, so a result taken before Pump() does
    // not grow afterwards.
    std::vector<Logged> commands()
    {
        std::vector<Logged> out;
        for (const Logged& l : Log())
            if (l.message == WM_COMMAND || l.message == WM_SYSCOMMAND)
                out.push_back(l);
        return out;
    }
    HWND window_ = nullptr;
};

TEST_F(MenusAndDialogs, MenuModelFindsItemsBySubmenuCommandAndPosition)
{
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    HMENU view = CreatePopupMenu();
    HMENU languages = CreatePopupMenu();
    AppendMenuA(file, MF_STRING, 40008, "&Open");
    AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(file, MF_STRING, 40001, "E&xit");
    AppendMenuA(view, MF_STRING | MF_CHECKED, 40003, "Menu Bar");
    AppendMenuA(languages, MF_STRING, 41000, "English");
    AppendMenuA(languages, MF_STRING | MF_GRAYED, 41001, "Russian");
    AppendMenuA(view, MF_POPUP | MF_MENUBARBREAK, reinterpret_cast<UINT_PTR>(languages), "Change Language..");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), "&View");
    ASSERT_TRUE(SetMenu(window_, bar));
    // The bar now belongs to the window. File and View hang below it, and Languages hangs below
    // View, so a search by command from the bar has to descend two levels to reach 41001.
    EXPECT_EQ(GetMenu(window_), bar);

    // By command, through the submenus of the bar.
    EXPECT_EQ(CheckMenuItem(bar, 40003, MF_BYCOMMAND | MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
    // Reads through the submenu what was changed through the bar: both paths must reach the same
    // item.
    EXPECT_EQ(GetMenuState(view, 40003, MF_BYCOMMAND) & MF_CHECKED, 0u);
    // The return value is the state before the call, so enabling the grayed item yields MF_GRAYED.
    // An unknown command yields -1.
    EXPECT_EQ(EnableMenuItem(bar, 41001, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(EnableMenuItem(bar, 49999, MF_BYCOMMAND | MF_GRAYED), -1);
    EXPECT_EQ(CheckMenuItem(bar, 49999, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(-1));
    ASSERT_TRUE(ModifyMenuA(bar, 40008, MF_BYCOMMAND | MF_STRING, 40008, "&Open..."));
    char text[32];
    // The count leaves out the terminating null: "&Open..." has 8 characters.
    EXPECT_EQ(GetMenuStringA(file, 0, text, sizeof text, MF_BYPOSITION), 8);
    EXPECT_STREQ(text, "&Open...");

    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE | MIIM_ID | MIIM_STRING;
    info.fState = MFS_GRAYED;
    info.wID = 101;
    info.dwTypeData = const_cast<char*>("Show Scroll Bar");
    // TRUE makes the 0 a position rather than a command. The new item goes first and moves the
    // others down: Show Scroll Bar, Open, separator, Exit, four in all.
    ASSERT_TRUE(InsertMenuItemA(file, 0, TRUE, &info));
    EXPECT_EQ(GetMenuItemCount(file), 4);
    EXPECT_EQ(GetMenuItemID(file, 0), 101u);
    // An item that opens a submenu has no command to report, so the answer is -1.
    EXPECT_EQ(GetMenuItemID(bar, 0), static_cast<UINT>(-1));
    EXPECT_EQ(GetSubMenu(bar, 1), view);
    // For a popup item the low byte holds the flags and the high byte the number of items in its
    // submenu. View has two, which gives 0x10 | 0x200 = 0x210.
    EXPECT_EQ(GetMenuState(bar, 1, MF_BYPOSITION), MF_POPUP | (2u << 8));

    std::vector<detail::MenuItemView> shown = detail::ReadMenu(view);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].text, "Change Language..");
    EXPECT_EQ(shown[1].popup, languages);
    EXPECT_TRUE(shown[1].columnBreak);
    EXPECT_FALSE(shown[0].checked);
    shown = detail::ReadMenu(file);
    EXPECT_TRUE(shown[0].grayed);
    // The separator was appended at index 1 and moved to 2 when an item was inserted at the front.
    EXPECT_TRUE(shown[2].separator);

    // Deleting a popup item destroys its menu; removing does not.
    ASSERT_TRUE(RemoveMenu(bar, 0, MF_BYPOSITION));
    EXPECT_TRUE(IsMenu(file));
    // With File removed, View has moved to position 0. Deleting it also destroys the Languages
    // menu nested in it.
    ASSERT_TRUE(DeleteMenu(bar, 0, MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(view));
    EXPECT_FALSE(IsMenu(languages));
    // A removed submenu no longer has a parent to destroy it, so the test must. The second call
    // fails because the handle is already dead.
    EXPECT_TRUE(DestroyMenu(file));
    EXPECT_FALSE(DestroyMenu(file));

    // A window's menu goes with it.
    DestroyWindow(window_);
    EXPECT_FALSE(IsMenu(bar));
}

TEST_F(MenusAndDialogs, SystemMenuTakesItemsAndReportsChoicesAsSystemCommands)
{
    HMENU system = GetSystemMenu(window_, FALSE);
    ASSERT_TRUE(system);
    // Asking again must give the same menu, or items added through the first handle would be lost.
    EXPECT_EQ(GetSystemMenu(window_, FALSE), system);
    EXPECT_EQ(GetMenuItemCount(system), 7);
    EXPECT_EQ(GetMenuItemID(system, 6), static_cast<UINT>(SC_CLOSE));
    // Two insertions at 5 and 6 push SC_CLOSE from index 6 to 8 and bring the count from 7 to 9.
    InsertMenuA(system, 5, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    InsertMenuA(system, 6, MF_BYPOSITION | MF_STRING | MF_CHECKED, 40002, "Menu Bar");
    EXPECT_EQ(GetMenuItemID(system, 6), 40002u);
    EXPECT_EQ(GetMenuItemCount(system), 9);
    EXPECT_EQ(detail::SystemMenuOf(detail::W(window_)), system);

    // The last argument tells whether the choice came from the system menu: true gives
    // WM_SYSCOMMAND, false WM_COMMAND, with the item's command in wParam either way.
    detail::MenuChosen(detail::W(window_), 40002, true);
    detail::MenuChosen(detail::W(window_), 40008, false);
    Pump();
    std::vector<Logged> c = commands();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].message, WM_SYSCOMMAND);
    EXPECT_EQ(c[0].wParam, 40002u);
    EXPECT_EQ(c[1].message, WM_COMMAND);
    EXPECT_EQ(c[1].wParam, 40008u);
}

TEST_F(MenusAndDialogs, AltSpaceOpensTheSystemMenu)
{
    HMENU system = GetSystemMenu(window_, FALSE);
    InsertMenuA(system, 6, MF_BYPOSITION | MF_STRING, 40002, "Menu Bar");
    HMENU asked = nullptr;
    // The third hook stands in for the user at a popup menu: it is given the menu and returns the
    // chosen command.
    detail::SetHeadlessAnswers({nullptr, nullptr, [&](HMENU m) {
                                    asked = m;
                                    return 40002u;
                                }});
    // Injected keys go to the focused window, so the focus must be set before Alt (0x38) and Space
    // (0x39) are pressed.
    SetFocus(window_);
    for (auto [scan, ch] : {std::pair{0x38, 0}, std::pair{0x39, int{' '}}})
        detail::KeyInput(static_cast<uint16_t>(scan), false, true, ch, false);
    detail::KeyInput(0x39, false, false, 0, false);
    detail::KeyInput(0x38, false, false, 0, false);
    Pump();
    EXPECT_EQ(asked, system);
    // Looks for one matching entry instead of comparing the whole list, so other system commands
    // logged on the way do not matter.
    bool chosen = false;
    for (const Logged& l : commands())
        chosen |= l.message == WM_SYSCOMMAND && l.wParam == 40002;
    EXPECT_TRUE(chosen);
}

TEST_F(MenusAndDialogs, PopupMenuPostsTheChosenCommandOrReturnsIt)
{
    HMENU popup = CreatePopupMenu();
    AppendMenuA(popup, MF_STRING, 101, "Hide Scroll Bar");
    HMENU asked = nullptr;
    detail::SetHeadlessAnswers({nullptr, nullptr, [&](HMENU m) {
                                    asked = m;
                                    return 101u;
                                }});
    EXPECT_TRUE(TrackPopupMenu(popup, 0, 100, 100, 0, window_, nullptr));
    EXPECT_EQ(asked, popup);
    EXPECT_TRUE(commands().empty());  // posted, not sent
    Pump();
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0].wParam, 101u);

    Log().clear();
    // With TPM_RETURNCMD the command is the return value and no message is posted, which the empty
    // log confirms after the pump below.
    EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, window_, nullptr), 101);
    detail::SetHeadlessAnswers({});
    // Without a hook the menu counts as dismissed: the call returns 0 and posts nothing.
    EXPECT_FALSE(TrackPopupMenu(popup, 0, 0, 0, 0, window_, nullptr));
    Pump();
    EXPECT_TRUE(commands().empty());
    DestroyMenu(popup);
}

TEST_F(MenusAndDialogs, AcceleratorsTurnKeysIntoCommands)
{
    // The first entry matches a virtual key together with Ctrl; the second has no FVIRTKEY and
    // matches a character instead. The table is loaded below in lower case, so resource names must
    // compare without regard to case.
    platform::win::RegisterAcceleratorResource("MainAccel", {{FVIRTKEY | FCONTROL, 'O', 40008}, {0, 'q', 40001}});
    HACCEL table = LoadAcceleratorsA(GetModuleHandleA(nullptr), "mainaccel");
    ASSERT_TRUE(table);
    EXPECT_FALSE(LoadAcceleratorsA(nullptr, "Missing"));
    // Presses the keys in order, releases them in reverse, then drains the queue as an
    // application's message loop would.
    auto press = [&](std::initializer_list<std::pair<int, int>> keys) {
        for (auto [scan, ch] : keys)
            detail::KeyInput(static_cast<uint16_t>(scan), false, true, ch, false);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
            detail::KeyInput(static_cast<uint16_t>(it->first), false, false, 0, false);
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            if (!TranslateAcceleratorA(window_, table, &m)) {
                // Needed for the character entry: the key-down of q matches nothing, is translated
                // here into a WM_CHAR, and that message matches on a later turn of the loop.
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
    };
    press({{0x1D, 0}, {0x18, 'o'}});  // Ctrl+O
    press({{0x18, 'o'}});             // O alone
    press({{0x10, 'q'}});             // the character q
    std::vector<Logged> c = commands();
    ASSERT_EQ(c.size(), 2u);
    // A high word of 1 marks a command that came from an accelerator: 40008 + 65536 = 105544. O
    // without Ctrl adds nothing, hence two commands from three presses.
    EXPECT_EQ(c[0].wParam, MAKEWPARAM(40008, 1));
    EXPECT_EQ(c[1].wParam, MAKEWPARAM(40001, 1));
    EXPECT_TRUE(DestroyAcceleratorTable(table));
}

TEST_F(MenusAndDialogs, MessageBoxAndOpenFileAnswerThroughTheHeadlessHooks)
{
    std::string seen;
    detail::HeadlessAnswers answers;
    answers.messageBox = [&](const std::string& text, const std::string& caption, UINT type) {
        // The mask removes the icon bits and keeps the button set, so MB_YESNO | MB_ICONQUESTION
        // is recorded as 4. The null caption arrives as "Error".
        seen = caption + "|" + text + "|" + std::to_string(type & MB_TYPEMASK);
        return IDNO;
    };
    std::string filter, folder;
    answers.openFile = [&](const OPENFILENAMEA& ofn) {
        // Assigning from a char pointer stops at the first null, so just the first description of
        // the filter list is kept.
        filter = ofn.lpstrFilter;
        folder = ofn.lpstrInitialDir ? ofn.lpstrInitialDir : "";
        return std::string("/home/user/configs/demo.cfg");
    };
    detail::SetHeadlessAnswers(answers);
    EXPECT_EQ(MessageBoxA(window_, "Save?", nullptr, MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(seen, "Error|Save?|4");
    // The owner is disabled while the box is open, and takes no menu commands then.
    BOOL enabledMeanwhile = TRUE;
    answers.messageBox = [&](const std::string&, const std::string&, UINT) {
        enabledMeanwhile = IsWindowEnabled(window_);
        detail::MenuChosen(detail::WindowOf(window_), 77, false);
        return IDOK;
    };
    detail::SetHeadlessAnswers(answers);
    EXPECT_EQ(MessageBoxA(window_, "Modal", "Box", MB_OK), IDOK);
    EXPECT_FALSE(enabledMeanwhile);
    EXPECT_TRUE(IsWindowEnabled(window_));
    MSG m;
    // The command 77 chosen while the box was open must have been dropped, not queued until the
    // owner was enabled again.
    EXPECT_FALSE(PeekMessageA(&m, window_, WM_COMMAND, WM_COMMAND, PM_REMOVE));

    char file[260] = "old.cfg";
    char title[64];
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = window_;
    // Pairs of description and pattern, each ended by a null; the literal's own terminator
    // supplies the extra null that ends the list.
    ofn.lpstrFilter = "Configurations (*.cfg)\0*.cfg\0All files\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = sizeof title;
    ofn.lpstrInitialDir = "/home/user";
    ofn.lpstrDefExt = "cfg";
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(filter, "Configurations (*.cfg)");
    EXPECT_EQ(folder, "/home/user");
    EXPECT_STREQ(file, "/home/user/configs/demo.cfg");
    // Offsets count from the start of the full path: the name begins at 19 and the extension,
    // after the dot, at 24.
    EXPECT_STREQ(file + ofn.nFileOffset, "demo.cfg");
    EXPECT_STREQ(file + ofn.nFileExtension, "cfg");
    EXPECT_STREQ(title, "demo.cfg");

    // The path needs 28 bytes with its terminator, so a size of 10 must be refused.
    ofn.nMaxFile = 10;
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
    detail::SetHeadlessAnswers({});
    ofn.nMaxFile = sizeof file;
    EXPECT_FALSE(GetOpenFileNameA(&ofn));  // cancelled
    // Cancelling and failing both return FALSE; an extended error of 0 is what tells a cancel
    // apart.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    ofn.lpstrFile = nullptr;
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_INITIALIZATION);
}

// The About box: an in-memory template whose procedure ends it on OK and draws its own background.
std::vector<WPARAM> gDialogCommands;
// The procedure LogoProc replaced; messages it does not handle itself go on to it.
WNDPROC gDialogPrevious = nullptr;
int gErases = 0;
HWND gDialog = nullptr;

LRESULT CALLBACK LogoProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ERASEBKGND) {
        ++gErases;
        RECT c;
        GetClientRect(hwnd, &c);
        FillRect(reinterpret_cast<HDC>(wParam), &c, GetSysColorBrush(COLOR_3DFACE));
        // Nonzero reports the background as erased, and returning here keeps the previous
        // procedure from painting over it.
        return 1;
    }
    return CallWindowProcA(gDialogPrevious, hwnd, message, wParam, lParam);
}

INT_PTR CALLBACK AboutProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
        case WM_INITDIALOG:
            gDialog = hwnd;
            // Subclasses the dialog before it is first painted, so the erasing is counted from the
            // start. The old procedure must be kept, since it is what still leads to AboutProc.
            gDialogPrevious =
                reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LogoProc)));
            SetTimer(hwnd, 1, 10, nullptr);  // after the first painting
            return TRUE;
        case WM_TIMER:
            // Stops the timer at once, so the keys are injected a single time.
            KillTimer(hwnd, 1);
            SaveWindowIfAsked(hwnd, "about");
            // Escape (not handled here), then Enter (the default button).
            for (int scan : {0x01, 0x1C}) {
                detail::KeyInput(static_cast<uint16_t>(scan), false, true, scan == 1 ? 0x1B : '\r', false);
                detail::KeyInput(static_cast<uint16_t>(scan), false, false, 0, false);
            }
            return TRUE;
        case WM_COMMAND:
            // Escape arrives as IDCANCEL and is merely recorded; the dialog stays open for Enter,
            // whose IDOK ends it with result 1.
            gDialogCommands.push_back(wParam);
            if (LOWORD(wParam) == IDOK)
                EndDialog(hwnd, 1);
            return TRUE;
        default: return FALSE;
    }
}

TEST_F(MenusAndDialogs, AboutBoxFromAnInMemoryTemplateRunsModally)
{
    std::vector<uint32_t> logo(200 * 40, 0x00FF0000);
    // The SS_BITMAP item below names this resource in its text, so it must be registered before
    // the dialog is created.
    platform::win::RegisterBitmapResource("declogo", 200, 40, logo.data());
    DialogTemplate about;
    about.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    about.cx = 220;
    about.cy = 90;
    about.caption = "About";
    about.items = {{"STATIC", "Product", 100, SS_CENTER | WS_VISIBLE, 0, 10, 8, 200, 10},
                   {"STATIC", "v0.92", 101, SS_CENTER | WS_VISIBLE, 0, 10, 20, 200, 10},
                   {"STATIC", "", 102, SS_ETCHEDHORZ | WS_VISIBLE, 0, 10, 32, 200, 2},
                   {"STATIC", "declogo", 103, SS_BITMAP | WS_VISIBLE, 0, 10, 38, 0, 0},
                   {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 85, 70, 50, 14}};
    gDialogCommands.clear();
    gErases = 0;
    // Returns after EndDialog has been called, with the value given there. By then the dialog is
    // destroyed and its owner enabled and active again, as the checks below require.
    INT_PTR result = DialogBoxIndirectParamA(GetModuleHandleA(nullptr), &about, window_, AboutProc, 0);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(gDialogCommands.size(), 2u);
    EXPECT_EQ(LOWORD(gDialogCommands[0]), IDCANCEL);
    EXPECT_EQ(LOWORD(gDialogCommands[1]), IDOK);
    EXPECT_GT(gErases, 0);
    EXPECT_FALSE(IsWindow(gDialog));
    EXPECT_TRUE(IsWindowEnabled(window_));
    EXPECT_EQ(GetActiveWindow(), window_);
}

TEST_F(MenusAndDialogs, DialogUnitsFollowTheTemplateFont)
{
    std::vector<uint32_t> logo(200 * 40, 0x000000FF);
    platform::win::RegisterBitmapResource("declogo", 200, 40, logo.data());
    DialogTemplate tmpl;
    tmpl.style = WS_POPUP | WS_CAPTION;
    tmpl.cx = 160;
    tmpl.cy = 80;
    tmpl.items = {{"BUTTON", "OK", IDOK, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 4, 8, 40, 16},
                  {"STATIC", "declogo", 7, SS_BITMAP | WS_VISIBLE, 0, 0, 0, 0, 0}};
    HWND d = CreateDialogIndirectParamA(nullptr, &tmpl, window_, nullptr, 0);
    ASSERT_TRUE(d);
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(d, WM_GETFONT, 0, 0));
    ASSERT_TRUE(font);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, font);
    SIZE s;
    GetTextExtentPoint32A(dc, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &s);
    TEXTMETRICA tm;
    GetTextMetricsA(dc, &tm);
    DeleteDC(dc);
    // The horizontal base unit is the average width of the 52 letters, rounded: a total of 390
    // gives 390 / 26 = 15, then (15 + 1) / 2 = 8. The vertical one is the font height.
    int bx = (s.cx / 26 + 1) / 2, by = tm.tmHeight;
    RECT c;
    GetClientRect(d, &c);
    // Template sizes are in quarters of the horizontal unit and eighths of the vertical one: with
    // bx = 8 the width 160 becomes 320 pixels. They describe the client area, not the outer frame.
    EXPECT_EQ(c.right, 160 * bx / 4);
    EXPECT_EQ(c.bottom, 80 * by / 8);
    RECT b;
    GetWindowRect(GetDlgItem(d, IDOK), &b);
    EXPECT_EQ(b.right - b.left, 40 * bx / 4);
    EXPECT_EQ(b.bottom - b.top, 16 * by / 8);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendDlgItemMessageA(d, IDOK, WM_GETFONT, 0, 0)), font);
    GetWindowRect(GetDlgItem(d, 7), &b);
    EXPECT_EQ(b.right - b.left, 200);  // a bitmap static takes the bitmap's size
    EXPECT_TRUE(SetDlgItemTextA(d, IDOK, "Close"));
    char text[16];
    EXPECT_EQ(GetDlgItemTextA(d, IDOK, text, sizeof text), 5u);
    EXPECT_STREQ(text, "Close");
    EXPECT_FALSE(IsWindowVisible(d));  // not WS_VISIBLE: a modeless dialog stays hidden
    DestroyWindow(d);
}

TEST_F(MenusAndDialogs, ClipboardKeepsTextForTheProcess)
{
    EXPECT_FALSE(SetClipboardData(CF_TEXT, nullptr));  // not open
    ASSERT_TRUE(OpenClipboard(window_));
    // A second open fails while the clipboard is open, even for the same window.
    EXPECT_FALSE(OpenClipboard(window_));
    EmptyClipboard();
    const char text[] = "\xCF\xF0\xE8\xE2\xE5\xF2\r\nline";
    // sizeof counts the terminating null, which readers of CF_TEXT rely on to find the end.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, sizeof text);
    std::memcpy(GlobalLock(block), text, sizeof text);
    GlobalUnlock(block);
    // On success the clipboard owns the block, so the test does not free it.
    EXPECT_EQ(SetClipboardData(CF_TEXT, block), block);
    CloseClipboard();
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE got = GetClipboardData(CF_TEXT);
    ASSERT_TRUE(got);
    // The bytes must come back unchanged, including those above 0x7F and the line break. The
    // handle still belongs to the clipboard, so it is locked and unlocked but not freed, and read
    // before EmptyClipboard.
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(got)), text);
    GlobalUnlock(got);
    EmptyClipboard();
    CloseClipboard();
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
}

}  // namespace
