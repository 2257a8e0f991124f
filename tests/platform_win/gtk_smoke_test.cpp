// The GTK backend on a virtual X display: a shown window, keys typed by xdotool arriving as key messages, and
// screenshots. The test starts itself again under xvfb-run; the second run does the work.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/backend_gtk.h"
#include "platform/win/layer.h"
#include "support/window_png.h"

namespace {

constexpr const char* kChildFlag = "ZV_GTK_SMOKE_CHILD";
constexpr COLORREF kBackground = RGB(0x20, 0x60, 0xA0);

struct Seen {
    UINT message;
    WPARAM wParam;
    uint32_t lParam;
};

std::vector<Seen>& Keys()
{
    static std::vector<Seen> keys;
    return keys;
}

LRESULT CALLBACK SmokeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR: case WM_SYSKEYDOWN: case WM_SYSKEYUP:
        Keys().push_back(Seen{message, wParam, static_cast<uint32_t>(lParam)});
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        HFONT font = CreateFontA(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FIXED_PITCH, "Courier New");
        HGDIOBJ old = SelectObject(hdc, font);
        SetBkMode(hdc, TRANSPARENT);
        SetTextColor(hdc, RGB(0xFF, 0xFF, 0xFF));
        TextOutA(hdc, 40, 40, "PDP-11 on GTK", 13);
        SelectObject(hdc, old);
        DeleteObject(font);
        EndPaint(hwnd, &ps);
        return 0;
    }
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// Dispatches messages until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()>& condition, int ms = 5000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        g_usleep(2000);
    }
    return true;
}

void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}

std::string FindInPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos)
            end = all.size();
        std::filesystem::path candidate = std::filesystem::path(all.substr(start, end - start)) / program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        start = end + 1;
    }
    return "";
}

// Types keys on the display with the pointer over the window, so that its window has the keyboard focus.
void Type(HWND hwnd, const std::string& keys)
{
    RECT r;
    GetWindowRect(hwnd, &r);
    std::string command = "xdotool mousemove " + std::to_string((r.left + r.right) / 2) + " " +
                          std::to_string((r.top + r.bottom) / 2) + " key --delay 20 " + keys;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void RunOnDisplay()
{
    ASSERT_EQ(platform::win::StartWindowLayer(), platform::win::BackendKind::Gtk);
    ASSERT_FALSE(platform::win::IsHeadless());
    WNDCLASSA wc{};
    wc.lpfnWndProc = SmokeProc;
    wc.lpszClassName = "GtkSmoke";
    wc.hbrBackground = CreateSolidBrush(kBackground);
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND hwnd = CreateWindowExA(0, "GtkSmoke", "GTK smoke", WS_OVERLAPPEDWINDOW, 60, 60, 320, 200, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);

    GtkWindow* native = platform::win::detail::gtk::NativeWindowOf(hwnd);
    ASSERT_NE(native, nullptr);
    ASSERT_TRUE(PumpUntil([&] {
        GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(native));
        return w && gdk_window_is_viewable(w);
    }));
    PumpFor(300);
    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 200);

    // Keys typed on the display arrive as the window's key messages.
    Keys().clear();
    Type(hwnd, "a Right");
    ASSERT_TRUE(PumpUntil([] { return Keys().size() >= 5; })) << "key messages seen: " << Keys().size();
    std::vector<Seen> expected{
        {WM_KEYDOWN, 0, 0x001E0001u}, {WM_CHAR, 'a', 0x001E0001u}, {WM_KEYUP, 0, 0xC01E0001u},
        {WM_KEYDOWN, 0, 0x014D0001u}, {WM_KEYUP, 0, 0xC14D0001u},
    };
    ASSERT_EQ(Keys().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Keys()[i].message, expected[i].message) << i;
        EXPECT_EQ(Keys()[i].lParam, expected[i].lParam) << i;
        if (expected[i].message == WM_CHAR) {
            EXPECT_EQ(Keys()[i].wParam, expected[i].wParam);
        }
    }

    // The layer's picture of the window, saved as PNG.
    std::string layerShot = std::string(ZV_TEST_BINARY_DIR) + "/gtk_smoke_window.png";
    ASSERT_TRUE(testsupport::SaveWindowPng(hwnd, layerShot));
    EXPECT_GT(std::filesystem::file_size(layerShot), 100u);
    GdkPixbuf* saved = gdk_pixbuf_new_from_file(layerShot.c_str(), nullptr);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(saved), 320);
    EXPECT_EQ(gdk_pixbuf_get_height(saved), 200);
    const guchar* p = gdk_pixbuf_get_pixels(saved);
    EXPECT_EQ(p[0], GetRValue(kBackground));
    EXPECT_EQ(p[1], GetGValue(kBackground));
    EXPECT_EQ(p[2], GetBValue(kBackground));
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
        const guchar* s = gdk_pixbuf_get_pixels(shown) + 4 * gdk_pixbuf_get_rowstride(shown) + 4 * gdk_pixbuf_get_n_channels(shown);
        return s[0] == GetRValue(kBackground) && s[1] == GetGValue(kBackground) && s[2] == GetBValue(kBackground);
    };
    EXPECT_TRUE(PumpUntil(backgroundShown));
    ASSERT_NE(shown, nullptr);
    std::string displayShot = std::string(ZV_TEST_BINARY_DIR) + "/gtk_smoke_display.png";
    EXPECT_TRUE(gdk_pixbuf_save(shown, displayShot.c_str(), "png", nullptr, nullptr));
    g_object_unref(shown);

    DestroyWindow(hwnd);
    EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace

TEST(GtkBackend, WindowKeysAndScreenshotOnVirtualDisplay)
{
    if (std::getenv(kChildFlag)) {
        RunOnDisplay();
        return;
    }
    std::string xvfbRun = FindInPath("xvfb-run");
    if (xvfbRun.empty() || FindInPath("xdotool").empty()) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true")
            FAIL() << "xvfb-run or xdotool is missing (tools/install-deps installs them)";
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    }
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string command = std::string("env -u WAYLAND_DISPLAY ") + kChildFlag + "=1 GDK_BACKEND=x11 NO_AT_BRIDGE=1" +
                          " ASAN_OPTIONS=detect_leaks=0 timeout 120 '" + xvfbRun + "' -a -s '-screen 0 1024x768x24' '" +
                          self + "' --gtest_filter=GtkBackend.WindowKeysAndScreenshotOnVirtualDisplay";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << command;
    EXPECT_EQ(WEXITSTATUS(status), 0) << command;
}
