// Shared pieces of the window tests of this suite: the headless window layer, a message pump, a plain
// parent window and an owner object that records what its work field tells it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/time.h"
#include "platform/win/backend.h"
#include "platform/win/core.h"
#include "platform/win/layer.h"
#include "sorvex/workfield_class.h"
#include "support/window_png.h"

namespace uitest {

inline void StartHeadless()
{
    platform::win::StartWindowLayer(platform::win::BackendKind::Headless);
}

// Dispatches everything that is ready.
inline int Pump()
{
    int n = 0;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
        ++n;
    }
    return n;
}

// A top-level window of a class that records its messages.
struct ParentWindow {
    static std::vector<MSG>& Messages()
    {
        static std::vector<MSG> messages;
        return messages;
    }
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        Messages().push_back(MSG{hwnd, message, wParam, lParam, 0, {}, 0});
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    static HWND Create(int width = 640, int height = 480)
    {
        static bool registered = [] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = &ParentWindow::Proc;
            wc.lpszClassName = "UiTestParent";
            wc.hbrBackground = CreateSolidBrush(0xE0E0E0);
            return RegisterClassA(&wc) != 0;
        }();
        (void)registered;
        return CreateWindowExA(0, "UiTestParent", "parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 20, 20,
                               width, height, nullptr, nullptr, nullptr, nullptr);
    }
};

// An owner without a configuration: counts the calls of its work field.
class RecordingOwner : public ObjectClass, public WorkfieldOwnerInterface {
public:
    RecordingOwner() : ObjectClass(nullptr, "tool", "RecordingOwner", "", nullptr, false), WorkfieldOwnerInterface(this)
    {
    }

    void OnSysColorChange() override {}
    void Arrange(bool) override { ++arranges; }
    void OnTimer() override { ++timers; }
    HWND GetFocusWindow() override { return focusWindow; }
    void OnActivate(bool active) override { activations.push_back(active); }
    void DockWorkField() override { ++docks; }
    LRESULT OnKeyMessage(HWND, UINT message, WPARAM, LPARAM) override
    {
        keys.push_back(message);
        return 1;
    }

    int arranges = 0;
    int timers = 0;
    int docks = 0;
    HWND focusWindow = nullptr;
    std::vector<bool> activations;
    std::vector<UINT> keys;
};

// Position and size of a child within its parent's client area.
inline RECT ChildRect(HWND child)
{
    RECT r{};
    GetWindowRect(child, &r);
    POINT corner{r.left, r.top};
    ScreenToClient(GetParent(child), &corner);
    return RECT{corner.x, corner.y, r.right - r.left, r.bottom - r.top};
}

// Saves what a top-level window shows as <build folder>/screenshots/<name>.png, for a look.
inline bool SaveScreenshot(HWND topLevel, const std::string& name)
{
    Pump();
    std::filesystem::path folder = std::filesystem::path(ZV_TEST_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    return testsupport::SaveWindowPng(topLevel, (folder / (name + ".png")).string());
}

// Native mouse input at a client point of a window (pop-ups take theirs from their owner's surface), dispatched.
inline void MouseAt(HWND hwnd, UINT message, int x, int y, WPARAM keys = 0)
{
    using namespace platform::win::detail;
    Window* native = HostOf(W(GetAncestor(hwnd, GA_ROOT)));
    POINT at{x, y};
    ClientToScreen(hwnd, &at);
    POINT origin{0, 0};
    ClientToScreen(native->handle, &origin);
    MouseInput(native, message, at.x - origin.x, at.y - origin.y, keys, 0);
    Pump();
}

// Paints what is pending and reads a client pixel.
inline COLORREF PixelAt(HWND hwnd, int x, int y)
{
    Pump();
    HDC hdc = GetDC(hwnd);
    COLORREF c = GetPixel(hdc, x, y);
    ReleaseDC(hwnd, hdc);
    return c;
}

inline void ClickAt(HWND hwnd, int x, int y)
{
    MouseAt(hwnd, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
    MouseAt(hwnd, WM_LBUTTONUP, x, y);
}

inline std::string ClassOf(HWND hwnd)
{
    char name[128] = {};
    GetClassNameA(hwnd, name, sizeof name);
    return name;
}

}  // namespace uitest
