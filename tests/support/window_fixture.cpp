/*
 * Drives windows of the headless layer from a test. Mouse helpers turn a window's client point
 * into a screen point, then into a point on the native host window, and hand it to the layer
 * there. The message queue is drained afterwards, so the window procedures have run when a helper
 * returns, and the pixel and picture helpers drain it before they read.
 */
#include "support/window_fixture.h"

#include <filesystem>

#include "platform/win/backend.h"
#include "platform/win/core.h"
#include "support/window_png.h"

namespace windowtest {

void StartHeadless()
{
    platform::win::StartWindowLayer(platform::win::BackendKind::Headless);
}

int Pump()
{
    int n = 0;
    MSG m;
    // Messages that a handler posts while the loop runs are dispatched and counted too;
    // PeekMessageA does not wait, so an empty queue ends it.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
        ++n;
    }
    return n;
}

std::vector<MSG>& ParentWindow::Messages()
{
    // Shared by all parent windows and not emptied here: a test that counts messages clears it
    // first.
    static std::vector<MSG> messages;
    return messages;
}

namespace {

LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Recorded before the default handling, so messages sent from within DefWindowProcA stand
    // after their cause.
    ParentWindow::Messages().push_back(MSG{hwnd, message, wParam, lParam, 0, {}, 0});
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

HWND ParentWindow::Create(int width, int height)
{
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &ParentProc;
        wc.lpszClassName = "TestParent";
        wc.hbrBackground = CreateSolidBrush(0xE0E0E0);
        return RegisterClassA(&wc) != 0;
    }();
    (void)registered;
    return CreateWindowExA(0, "TestParent", "parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 20, 20, width,
                           height, nullptr, nullptr, nullptr, nullptr);
}

RECT ChildRect(HWND child)
{
    RECT r{};
    GetWindowRect(child, &r);
    // Only the corner is converted. A child at screen (120, 90) to (220, 140) in a client area
    // starting at (100, 60) gives {20, 30, 100, 50}: right and bottom hold width and height.
    POINT corner{r.left, r.top};
    ScreenToClient(GetParent(child), &corner);
    return RECT{corner.x, corner.y, r.right - r.left, r.bottom - r.top};
}

void MouseAtScreen(HWND hwnd, UINT message, POINT screen, WPARAM keys)
{
    using namespace platform::win::detail;
    Window* native = HostOf(W(GetAncestor(hwnd, GA_ROOT)));
    POINT origin{0, 0};
    ClientToScreen(native->handle, &origin);
    // The high word is signed: 0xFF88 has to become -120, and without the cast to SHORT it would
    // be 65416.
    int wheel = message == WM_MOUSEWHEEL ? static_cast<int>(static_cast<SHORT>(HIWORD(keys))) : 0;
    MouseInput(native, message, screen.x - origin.x, screen.y - origin.y, LOWORD(keys), wheel);
    Pump();
}

void MouseAt(HWND hwnd, UINT message, int x, int y, WPARAM keys)
{
    POINT at{x, y};
    ClientToScreen(hwnd, &at);
    MouseAtScreen(hwnd, message, at, keys);
}

void ClickAt(HWND hwnd, int x, int y)
{
    MouseAt(hwnd, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
    MouseAt(hwnd, WM_LBUTTONUP, x, y);
}

COLORREF PixelAt(HWND hwnd, int x, int y)
{
    Pump();
    HDC hdc = GetDC(hwnd);
    COLORREF c = GetPixel(hdc, x, y);
    ReleaseDC(hwnd, hdc);
    return c;
}

bool SavePng(HWND topLevel, const std::string& path)
{
    Pump();
    return testsupport::SaveWindowPng(topLevel, path);
}

bool SaveScreenshot(HWND topLevel, const std::string& name)
{
    std::filesystem::path folder = std::filesystem::path(ZV_TEST_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    return SavePng(topLevel, (folder / (name + ".png")).string());
}

std::string ClassOf(HWND hwnd)
{
    char name[128] = {};
    GetClassNameA(hwnd, name, sizeof name);
    return name;
}

}  // namespace windowtest
