// The GTK backend on a virtual X display: a shown window, keys and clicks made by xdotool arriving as the
// window's messages, screenshots, a cross-thread post waking the loop, size and close from the native side,
// the clipboard and modal message boxes and the file chooser. The test starts itself again under xvfb-run;
// the second run does the work.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/backend.h"
#include "platform/win/backend_gtk.h"
#include "platform/win/layer.h"
#include "support/window_fixture.h"
#include "support/window_png.h"
#include "support/xvfb_run.h"

namespace {

constexpr const char* kChildFlag = "ZV_GTK_SMOKE_CHILD";
constexpr COLORREF kBackground = RGB(0x20, 0x60, 0xA0);
constexpr UINT kCrossThreadMessage = WM_APP + 1;

struct Seen {
    UINT message;
    WPARAM wParam;
    uint32_t lParam;
};

std::vector<Seen>& Log()
{
    static std::vector<Seen> log;
    return log;
}

std::vector<Seen> Only(std::initializer_list<UINT> messages)
{
    std::vector<Seen> r;
    for (const Seen& s : Log())
        for (UINT m : messages)
            if (s.message == m)
                r.push_back(s);
    return r;
}

LRESULT CALLBACK SmokeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_SIZE:
        case WM_CLOSE:
        case WM_COMMAND:
        case WM_SYSCOMMAND:
        case kCrossThreadMessage: Log().push_back(Seen{message, wParam, static_cast<uint32_t>(lParam)}); break;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC hdc = BeginPaint(hwnd, &ps);
            HFONT font =
                CreateFontA(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FIXED_PITCH, "Courier New");
            HGDIOBJ old = SelectObject(hdc, font);
            SetBkMode(hdc, TRANSPARENT);
            SetTextColor(hdc, RGB(0xFF, 0xFF, 0xFF));
            TextOutA(hdc, 40, 40, "PDP-11 on GTK", 13);
            SelectObject(hdc, old);
            DeleteObject(font);
            EndPaint(hwnd, &ps);
            return 0;
        }
        default: break;
    }
    if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR)
        return 0;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Dispatches messages until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()>& condition, int ms = 5000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        windowtest::Pump();
        g_usleep(2000);
    }
    return true;
}

void Xdotool(const std::string& arguments)
{
    std::string command = "xdotool " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Moves the pointer over a screen point, so that the window there has the keyboard focus.
std::string PointAt(int x, int y)
{
    return "mousemove " + std::to_string(x) + " " + std::to_string(y) + " ";
}

std::string PointAtWindow(HWND hwnd, int x, int y)
{
    RECT r;
    GetWindowRect(hwnd, &r);
    return PointAt(r.left + x, r.top + y);
}

HWND MakeWindow()
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = SmokeProc;
    wc.lpszClassName = "GtkSmoke";
    wc.hbrBackground = CreateSolidBrush(kBackground);
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "GtkSmoke", "GTK smoke", WS_OVERLAPPEDWINDOW, 60, 60, 320, 200, nullptr, nullptr,
                                nullptr, nullptr);
    if (!hwnd)
        return nullptr;
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    GtkWindow* native = platform::win::detail::gtk::NativeWindowOf(hwnd);
    if (!native || !PumpUntil([&] {
            GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(native));
            return w && gdk_window_is_viewable(w);
        }))
        return nullptr;
    PumpUntil([] { return false; }, 300);
    return hwnd;
}

void KeysArriveAsKeyMessages(HWND hwnd)
{
    Log().clear();
    // F10 reaches the program as a system key, not the toolkit's menu bar.
    Xdotool(PointAtWindow(hwnd, 160, 100) + "key --delay 20 a Right F10");
    std::vector<Seen> expected{
        {WM_KEYDOWN, 'A', 0x001E0001u},      {WM_CHAR, 'a', 0x001E0001u},       {WM_KEYUP, 'A', 0xC01E0001u},
        {WM_KEYDOWN, VK_RIGHT, 0x014D0001u}, {WM_KEYUP, VK_RIGHT, 0xC14D0001u}, {WM_SYSKEYDOWN, VK_F10, 0x00440001u},
        {WM_SYSKEYUP, VK_F10, 0xC0440001u},
    };
    auto keyMessages = [] { return Only({WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSKEYUP}); };
    ASSERT_TRUE(PumpUntil([&] { return keyMessages().size() >= expected.size(); }));
    std::vector<Seen> keys = keyMessages();
    ASSERT_EQ(keys.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(keys[i].message, expected[i].message) << i;
        EXPECT_EQ(keys[i].wParam, expected[i].wParam) << i;
        EXPECT_EQ(keys[i].lParam, expected[i].lParam) << i;
    }
}

void ClicksArriveAtClientPoints(HWND hwnd)
{
    Log().clear();
    Xdotool(PointAtWindow(hwnd, 30, 25) + "click 1");
    ASSERT_TRUE(PumpUntil([] { return Only({WM_LBUTTONUP}).size() == 1; }));
    std::vector<Seen> clicks = Only({WM_LBUTTONDOWN, WM_LBUTTONUP});
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(clicks[0].wParam, MK_LBUTTON);
    EXPECT_EQ(clicks[0].lParam, static_cast<uint32_t>(MAKELPARAM(30, 25)));
    EXPECT_EQ(clicks[1].wParam, 0u);
}

void ScreenshotsShowTheSurface(HWND hwnd)
{
    std::string layerShot = std::string(ZV_TEST_BINARY_DIR) + "/gtk_smoke_window.png";
    ASSERT_TRUE(testsupport::SaveWindowPng(hwnd, layerShot));
    EXPECT_GT(std::filesystem::file_size(layerShot), 100u);
    GdkPixbuf* saved = gdk_pixbuf_new_from_file(layerShot.c_str(), nullptr);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(saved), 320);
    EXPECT_EQ(gdk_pixbuf_get_height(saved), 200);
    const guchar* p = gdk_pixbuf_get_pixels(saved);
    EXPECT_EQ(RGB(p[0], p[1], p[2]), kBackground);
    g_object_unref(saved);

    // What the display shows at the window's client rectangle is the same picture.
    RECT onScreen;
    GetWindowRect(hwnd, &onScreen);
    GdkPixbuf* shown = nullptr;
    auto backgroundShown = [&] {
        if (shown)
            g_object_unref(shown);
        shown = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), onScreen.left, onScreen.top, 320, 200);
        if (!shown)
            return false;
        const guchar* s =
            gdk_pixbuf_get_pixels(shown) + 4 * gdk_pixbuf_get_rowstride(shown) + 4 * gdk_pixbuf_get_n_channels(shown);
        return RGB(s[0], s[1], s[2]) == kBackground;
    };
    EXPECT_TRUE(PumpUntil(backgroundShown));
    ASSERT_NE(shown, nullptr);
    std::string displayShot = std::string(ZV_TEST_BINARY_DIR) + "/gtk_smoke_display.png";
    EXPECT_TRUE(gdk_pixbuf_save(shown, displayShot.c_str(), "png", nullptr, nullptr));
    g_object_unref(shown);
}

void PostFromAnotherThreadWakesTheLoop(HWND hwnd)
{
    Log().clear();
    windowtest::Pump();
    constexpr UINT_PTR kWatchdog = 77;
    SetTimer(hwnd, kWatchdog, 3000, nullptr);
    std::thread poster([hwnd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        PostMessageA(hwnd, kCrossThreadMessage, 7, 0);
    });
    MSG m{};
    while (GetMessageA(&m, nullptr, 0, 0)) {
        if (m.message == kCrossThreadMessage || (m.message == WM_TIMER && m.wParam == kWatchdog))
            break;
        DispatchMessageA(&m);
    }
    poster.join();
    KillTimer(hwnd, kWatchdog);
    EXPECT_EQ(m.message, kCrossThreadMessage);
    EXPECT_EQ(m.wParam, 7u);
}

void NativeResizeReachesTheWindow(HWND hwnd)
{
    Log().clear();
    gtk_window_resize(platform::win::detail::gtk::NativeWindowOf(hwnd), 400, 300);
    ASSERT_TRUE(PumpUntil([&] {
        RECT c;
        GetClientRect(hwnd, &c);
        return c.right == 400 && c.bottom == 300;
    }));
    std::vector<Seen> sizes = Only({WM_SIZE});
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back().lParam, static_cast<uint32_t>(MAKELPARAM(400, 300)));
}

void ClipboardTextReachesTheHost(HWND hwnd)
{
    const char text[] = "\xCF\xD0\xC8\xC2\xC5\xD2\r\nline 2";  // "ПРИВЕТ" in Windows-1251
    ASSERT_TRUE(OpenClipboard(hwnd));
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof text);
    std::memcpy(GlobalLock(block), text, sizeof text);
    GlobalUnlock(block);
    SetClipboardData(CF_TEXT, block);
    CloseClipboard();
    gchar* host = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host, "ПРИВЕТ\nline 2");
    g_free(host);
    std::string back;
    ASSERT_TRUE(platform::win::detail::CurrentBackend().clipboardText(&back));
    EXPECT_EQ(back, "ПРИВЕТ\r\nline 2");

    // Text another program put on the clipboard is what the program reads.
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "Текст\nхоста", -1);
    ASSERT_TRUE(OpenClipboard(hwnd));
    HANDLE data = GetClipboardData(CF_TEXT);
    std::string read = data ? static_cast<const char*>(GlobalLock(data)) : "";
    CloseClipboard();
    EXPECT_EQ(read, "\xD2\xE5\xEA\xF1\xF2\r\n\xF5\xEE\xF1\xF2\xE0");
}

// The toolkit window of the given type that is shown on top, if any.
GtkWindow* ShownDialog(GType type)
{
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
        if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, type) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            found = GTK_WINDOW(l->data);
    g_list_free(all);
    return found;
}

bool MenuShown()
{
    bool shown = false;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
        shown = shown || (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(child));
    }
    g_list_free(all);
    return shown;
}

// Keys typed into the dialog shown on top, from a timer while the modal loop runs; keys with a ready check
// wait until it holds.
struct DialogScript {
    GType type;
    std::string keys;
    bool (*ready)(GtkWindow* dialog) = nullptr;
};
std::vector<DialogScript> gScript;
int gTimerTicks = 0;
int gFocusTries = 0;
DialogScript gSent;  // the last keys sent with a ready check
int gSentTick = 0;

// Under load the file chooser can let a Return pass: the key reaches it, no check is pending and the chooser
// stays as it was, ready, with no answer. Keys with a ready check go again while their dialog still has the
// keyboard and is still ready, and the next dialog has not come.
void SendAgainWhereLetPass()
{
    if (!gSent.ready || gTimerTicks - gSentTick < 10)
        return;
    GtkWindow* dialog = ShownDialog(gSent.type);
    if (!dialog || !gtk_window_is_active(dialog) || !gSent.ready(dialog))
        return;
    gSentTick = gTimerTicks;
    Xdotool(gSent.keys);
}

void CALLBACK PlayScript(HWND, UINT, UINT_PTR, DWORD)
{
    ++gTimerTicks;
    if (gScript.empty())
        return;
    std::string keys = gScript.front().keys;
    // What the toolkit mapped or grabbed may still wait in its request buffer: the server has it all before
    // xdotool sends the keys, or they go to the window below.
    gdk_display_sync(gdk_display_get_default());
    // Keys for whatever holds the keyboard, or for a menu once one is shown.
    if (gScript.front().type == G_TYPE_NONE || (gScript.front().type == GTK_TYPE_MENU && MenuShown())) {
        gScript.erase(gScript.begin());
        Xdotool(keys);
        return;
    }
    GtkWindow* dialog = ShownDialog(gScript.front().type);
    GdkWindow* window = dialog ? gtk_widget_get_window(GTK_WIDGET(dialog)) : nullptr;
    if (!window) {
        SendAgainWhereLetPass();
        return;
    }
    if (gScript.front().ready && !gScript.front().ready(dialog))
        return;
    int x = 0, y = 0;
    gdk_window_get_origin(window, &x, &y);
    x += gdk_window_get_width(window) / 2;
    y += gdk_window_get_height(window) / 2;
    // The pointer first, which gives the dialog the keyboard; the keys once it has it (a dialog that is
    // still placed after its map may have moved away from the pointer), or after a few tries.
    if (!gtk_window_is_active(dialog) && ++gFocusTries < 10) {
        Xdotool(PointAt(std::max(x, 0), std::max(y, 0)));
        return;
    }
    gFocusTries = 0;
    gSent = gScript.front();
    gSentTick = gTimerTicks;
    gScript.erase(gScript.begin());
    Xdotool(PointAt(std::max(x, 0), std::max(y, 0)) + keys);
}

HWND gClosing = nullptr;

void CALLBACK PostCloseOnce(HWND, UINT, UINT_PTR, DWORD)
{
    if (gClosing)
        PostMessageA(gClosing, WM_CLOSE, 0, 0);
    gClosing = nullptr;
}

void MessageBoxesAnswerWithTheirButtons(HWND hwnd)
{
    struct Case {
        UINT type;
        const char* keys;
        int answer;
    };
    const Case cases[] = {
        {MB_YESNO | MB_ICONQUESTION, "key Return", IDYES},
        {MB_YESNO | MB_DEFBUTTON2, "key Return", IDNO},
        {MB_OKCANCEL, "key Escape", IDCANCEL},
        {MB_OK | MB_ICONERROR, "key Escape", IDOK},
    };
    UINT_PTR timer = SetTimer(nullptr, 0, 100, PlayScript);
    for (const Case& c : cases) {
        gScript = {{GTK_TYPE_MESSAGE_DIALOG, c.keys}};
        gTimerTicks = 0;
        int answer = platform::win::detail::CurrentBackend().messageBox(hwnd, "Question?", "Smoke", c.type);
        EXPECT_EQ(answer, c.answer) << c.type;
        EXPECT_GT(gTimerTicks, 0) << "timers keep running while the box is shown";
    }
    KillTimer(nullptr, timer);

    // A close that arrives while a box is open cancels the box and comes after it, when the code that opened
    // the box has returned.
    HWND closing = CreateWindowExA(0, "GtkSmoke", "Closing", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 60, 200, 100,
                                   nullptr, nullptr, nullptr, nullptr);
    gClosing = closing;
    UINT_PTR closer = SetTimer(nullptr, 0, 300, PostCloseOnce);
    EXPECT_EQ(platform::win::detail::CurrentBackend().messageBox(hwnd, "Closed meanwhile?", "Smoke", MB_OKCANCEL),
              IDCANCEL);
    KillTimer(nullptr, closer);
    EXPECT_TRUE(IsWindow(closing)) << "closed while the box was open";
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(closing); }));
}

bool ChooserHasTheNewName(GtkWindow* dialog)
{
    gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    bool named = file && std::string(file).ends_with("/newdisk");
    g_free(file);
    return named;
}

void FileChooserCreatesANewName(HWND hwnd)
{
    std::filesystem::path folder = std::filesystem::path(ZV_TEST_BINARY_DIR) / "gtk_smoke_files";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    char file[4096] = "";
    std::string initialDir = folder.string();
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd;
    ofn.lpstrFilter = "*.DSK;*.TRK\0*.DSK;*.TRK\0*.*\0*.*\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = initialDir.c_str();
    ofn.lpstrDefExt = "DSK;TRK";
    ofn.Flags = OFN_CREATEPROMPT | OFN_HIDEREADONLY;
    UINT_PTR timer = SetTimer(nullptr, 0, 300, PlayScript);
    // Return once the chooser gives a file for the typed name.
    gScript = {{GTK_TYPE_FILE_CHOOSER_DIALOG, "type --delay 10 newdisk"},
               {GTK_TYPE_FILE_CHOOSER_DIALOG, "key Return", ChooserHasTheNewName},
               {GTK_TYPE_MESSAGE_DIALOG, "key Return"}};
    bool chosen = platform::win::detail::CurrentBackend().openFileName(&ofn);
    KillTimer(nullptr, timer);
    gSent = {};
    ASSERT_TRUE(chosen);
    std::string path = file;
    EXPECT_EQ(path, (folder / "newdisk.DSK").string());
    EXPECT_EQ(ofn.nFileOffset, path.size() - std::string("newdisk.DSK").size());
    EXPECT_EQ(ofn.nFileExtension, path.size() - 3);
    EXPECT_EQ(ofn.nFilterIndex, 1u);
}

void IconAndKeyboardGrabReachTheNativeWindow(HWND hwnd)
{
    GtkWindow* native = platform::win::detail::gtk::NativeWindowOf(hwnd);
    std::vector<uint32_t> pixels(16 * 16, 0xFF00FF00u);
    HICON icon = CreateIconFromPixels(16, 16, pixels.data());
    SendMessageA(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    InvalidateRect(hwnd, nullptr, TRUE);
    ASSERT_TRUE(PumpUntil([&] { return gtk_window_get_icon(native) != nullptr; }));
    EXPECT_EQ(gdk_pixbuf_get_width(gtk_window_get_icon(native)), 16);

    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
    SetActiveWindow(hwnd);
    ASSERT_EQ(GetActiveWindow(), hwnd);
    platform::win::GrabKeyboard(true);
    EXPECT_TRUE(gdk_display_device_is_grabbed(display, keyboard));
    platform::win::GrabKeyboard(false);
    EXPECT_TRUE(PumpUntil([&] { return !gdk_display_device_is_grabbed(display, keyboard); }));

    // A message box opened while the keyboard is grabbed gets the keys; the grab is back after it.
    SetActiveWindow(hwnd);
    platform::win::GrabKeyboard(true);
    ASSERT_TRUE(gdk_display_device_is_grabbed(display, keyboard));
    UINT_PTR timer = SetTimer(nullptr, 0, 100, PlayScript);
    gScript = {{GTK_TYPE_MESSAGE_DIALOG, "key Return"}};
    EXPECT_EQ(MessageBoxA(hwnd, "Captured?", "Smoke", MB_OKCANCEL), IDOK);
    KillTimer(nullptr, timer);
    EXPECT_TRUE(PumpUntil([&] { return gdk_display_device_is_grabbed(display, keyboard); }));
    platform::win::GrabKeyboard(false);
    EXPECT_TRUE(PumpUntil([&] { return !gdk_display_device_is_grabbed(display, keyboard); }));
}

GtkWidget* MenuBarOf(GtkWindow* native)
{
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(native))));
    for (GList* l = children; l; l = l->next)
        if (GTK_IS_MENU_BAR(l->data))
            found = GTK_WIDGET(l->data);
    g_list_free(children);
    return found;
}

constexpr UINT kOpenCommand = 101, kBarCommand = 102, kPopupCommand = 201;

void MenuBarAndPopupMenuChooseCommands(HWND hwnd)
{
    GtkWindow* native = platform::win::detail::gtk::NativeWindowOf(hwnd);
    RECT before;
    GetClientRect(hwnd, &before);
    HMENU file = CreatePopupMenu();
    AppendMenuA(file, MF_STRING, kOpenCommand, "&Open\tCtrl+O");
    AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(file, MF_STRING | MF_CHECKED, kBarCommand, "Show &bar");
    HMENU bar = CreateMenu();
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
    ASSERT_TRUE(SetMenu(hwnd, bar));
    GtkWidget* menuBar = MenuBarOf(native);
    ASSERT_NE(menuBar, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(menuBar); }));
    // The client area gives the bar its room, as it did under a menu bar.
    RECT after;
    ASSERT_TRUE(PumpUntil([&] {
        GetClientRect(hwnd, &after);
        return after.bottom < before.bottom;
    }));
    EXPECT_EQ(after.right, before.right);

    GList* items = gtk_container_get_children(GTK_CONTAINER(menuBar));
    ASSERT_NE(items, nullptr);
    GtkAllocation fileItem;
    gtk_widget_get_allocation(GTK_WIDGET(items->data), &fileItem);
    g_list_free(items);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(menuBar), &x, &y);
    Log().clear();
    Xdotool(PointAt(x + fileItem.x + fileItem.width / 2, y + fileItem.y + fileItem.height / 2) +
            "click 1 sleep 0.3 key Down Return");
    ASSERT_TRUE(PumpUntil([] { return !Only({WM_COMMAND}).empty(); }));
    EXPECT_EQ(Only({WM_COMMAND})[0].wParam, kOpenCommand);

    std::string shot = std::string(ZV_TEST_BINARY_DIR) + "/gtk_smoke_menu.png";
    GdkWindow* top = gtk_widget_get_window(GTK_WIDGET(native));
    GdkPixbuf* shown = gdk_pixbuf_get_from_window(top, 0, 0, gdk_window_get_width(top), gdk_window_get_height(top));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(gdk_pixbuf_save(shown, shot.c_str(), "png", nullptr, nullptr));
    g_object_unref(shown);

    // Alt+Space opens the system menu, with the program's own item in it.
    static constexpr UINT kMenuBarToggle = 40002;
    AppendMenuA(GetSystemMenu(hwnd, FALSE), MF_STRING, kMenuBarToggle, "Menu &bar");
    Log().clear();
    UINT_PTR systemTimer = SetTimer(nullptr, 0, 200, PlayScript);
    gScript = {{GTK_TYPE_MENU, "key Up Return"}};
    Xdotool(PointAtWindow(hwnd, 100, 100) + "key alt+space");
    auto toggled = [] {
        for (const Seen& s : Only({WM_SYSCOMMAND}))
            if (s.wParam == kMenuBarToggle)
                return true;
        return false;
    };
    EXPECT_TRUE(PumpUntil(toggled));
    KillTimer(nullptr, systemTimer);

    HMENU popup = CreatePopupMenu();
    AppendMenuA(popup, MF_STRING, kPopupCommand, "Show Scroll Bar");
    UINT_PTR timer = SetTimer(nullptr, 0, 200, PlayScript);
    gScript = {{GTK_TYPE_MENU, "key Down Return"}};
    RECT r;
    GetWindowRect(hwnd, &r);
    // A keyboard grab held by the window comes back once the popup menu's own grab ends.
    SetActiveWindow(hwnd);
    platform::win::GrabKeyboard(true);
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
    ASSERT_TRUE(gdk_display_device_is_grabbed(display, keyboard));
    UINT chosen = static_cast<UINT>(TrackPopupMenu(popup, TPM_RETURNCMD, r.left + 20, r.top + 20, 0, hwnd, nullptr));
    KillTimer(nullptr, timer);
    EXPECT_EQ(chosen, kPopupCommand);
    EXPECT_TRUE(PumpUntil([&] { return gdk_display_device_is_grabbed(display, keyboard); }));
    platform::win::GrabKeyboard(false);
    DestroyMenu(popup);
}

// A window lands where the program put its client area, also when its frame differs from the last one seen
// (the main window has a menu bar by now, this one has none).
void WindowLandsWhereAsked(HWND)
{
    HWND other = CreateWindowExA(0, "GtkSmoke", "Placed", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 150, 240, 120, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    GtkWindow* native = platform::win::detail::gtk::NativeWindowOf(other);
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(native)); }));
    RECT r{};
    int x = 0, y = 0;
    EXPECT_TRUE(PumpUntil([&] {
        GetWindowRect(other, &r);
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(native)), &x, &y);
        return r.left == 200 && r.top == 150 && x == 200 && y == 150;
    })) << r.left
        << "," << r.top << " shown at " << x << "," << y;
    EXPECT_EQ(r.right - r.left, 240);
    EXPECT_EQ(r.bottom - r.top, 120);
    DestroyWindow(other);
}

void CloseButtonSendsClose(HWND hwnd)
{
    Log().clear();
    gtk_window_close(platform::win::detail::gtk::NativeWindowOf(hwnd));
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
    EXPECT_EQ(Only({WM_CLOSE}).size(), 1u);
}

void RunOnDisplay()
{
    ASSERT_EQ(platform::win::StartWindowLayer(), platform::win::BackendKind::Gtk);
    ASSERT_FALSE(platform::win::IsHeadless());
    HWND hwnd = MakeWindow();
    ASSERT_NE(hwnd, nullptr);
    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 200);
    const std::pair<const char*, void (*)(HWND)> steps[] = {
        {"keys", KeysArriveAsKeyMessages},
        {"clicks", ClicksArriveAtClientPoints},
        {"screenshots", ScreenshotsShowTheSurface},
        {"cross-thread post", PostFromAnotherThreadWakesTheLoop},
        {"native resize", NativeResizeReachesTheWindow},
        {"clipboard", ClipboardTextReachesTheHost},
        {"message boxes", MessageBoxesAnswerWithTheirButtons},
        {"file chooser", FileChooserCreatesANewName},
        {"icon and keyboard grab", IconAndKeyboardGrabReachTheNativeWindow},
        {"menus", MenuBarAndPopupMenuChooseCommands},
        {"placement", WindowLandsWhereAsked},
        {"close button", CloseButtonSendsClose},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        // Unbuffered, so that a step that hangs until the timeout is named in the output.
        std::fprintf(stderr, "step: %s\n", name);
        step(hwnd);
    }
}

}  // namespace

TEST(GtkBackend, WindowOnAVirtualDisplay)
{
    xvfb_test::OnVirtualDisplay(kChildFlag, RunOnDisplay, "1024x768",
                                "GSETTINGS_BACKEND=memory ASAN_OPTIONS=detect_leaks=0");
}
