// What the built-in controls share: their state on the window, the font they draw with, measuring,
// and the window procedure that runs a control's painting and messages.
#pragma once

#include <memory>
#include <string>

#include "platform/win/core.h"
#include "platform/win/gdi_internal.h"

namespace platform::win::detail {

template <class T>
T* StateOf(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    return w ? dynamic_cast<T*>(w->control.get()) : nullptr;
}

template <class T>
T* Attach(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return nullptr;
    w->control = std::make_unique<T>();
    return static_cast<T*>(w->control.get());
}

struct FontHolder : ControlState {
    HFONT font = nullptr;
    HFONT current() const { return font ? font : DefaultGuiFont(); }
};

// Handles WM_SETFONT and WM_GETFONT for a control; true when the message was one of them.
bool FontMessage(HWND hwnd, FontHolder* s, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

std::string TextOf(HWND hwnd);
HWND ParentOf(HWND hwnd);
SIZE Extent(HDC hdc, const std::string& text);
int FontHeight(HDC hdc);
void DrawLabel(HDC hdc, const std::string& text, int x, int y, bool disabled);

// A scratch DC with the control's font selected, for measuring outside painting.
class MeasureDC {
public:
    explicit MeasureDC(HFONT font) : hdc_(CreateCompatibleDC(nullptr)) { SelectObject(hdc_, font); }
    ~MeasureDC() { DeleteDC(hdc_); }
    MeasureDC(const MeasureDC&) = delete;
    MeasureDC& operator=(const MeasureDC&) = delete;
    operator HDC() const { return hdc_; }

private:
    HDC hdc_;
};

// A built-in control's window procedure: its state from WM_NCCREATE on, painting, then the control's own messages.
template <class State, void (*Paint)(HWND, HDC, State*), LRESULT (*Handle)(HWND, State*, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        Attach<State>(hwnd);
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    auto* s = StateOf<State>(hwnd);
    if (!s)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        Paint(hwnd, hdc, s);
        EndPaint(hwnd, &ps);
        return 0;
    }
    if (message == WM_ERASEBKGND)
        return 1;
    return Handle(hwnd, s, message, wParam, lParam);
}

// Adds a global window class of the layer.
void RegisterControlClass(const char* name, WNDPROC proc, UINT style, int wndExtra = 0, HBRUSH background = nullptr);

// The window classes of the controls, one per control's file.
void RegisterButtonClass();
void RegisterStaticClass();
void RegisterStatusBarClass();
void RegisterTabControlClass();

}  // namespace platform::win::detail
