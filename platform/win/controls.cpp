// The built-in window classes: "BUTTON", "STATIC", "msctls_statusbar32" and "SysTabControl32" (each in a file
// of its own), the dialog class, and what the controls share.
#include "platform/win/controls.h"

#include <mutex>

namespace platform::win::detail {

// Handles WM_SETFONT and WM_GETFONT for a control; true when the message was one of them.
bool FontMessage(HWND hwnd, FontHolder* s, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_SETFONT) {
        // The handle is only stored, not owned. A null font brings back the default one through
        // current(), while WM_GETFONT still reports null.
        s->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(static_cast<uintptr_t>(lParam)))
            InvalidateRect(hwnd, nullptr, TRUE);
        *result = 0;
        return true;
    }
    if (message == WM_GETFONT) {
        *result = reinterpret_cast<LRESULT>(s->font);
        return true;
    }
    return false;
}

// An unknown window, or one being freed, gives an empty string.
std::string TextOf(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    return w ? w->title : std::string();
}

// Looks at the parent only; an owner isn't returned in its place.
HWND ParentOf(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    return w && w->parent ? w->parent->handle : nullptr;
}

SIZE Extent(HDC hdc, const std::string& text)
{
    // Stays zero if measuring fails.
    SIZE s{0, 0};
    GetTextExtentPoint32A(hdc, text.c_str(), static_cast<int>(text.size()), &s);
    return s;
}

int FontHeight(HDC hdc)
{
    TEXTMETRICA tm{};
    GetTextMetricsA(hdc, &tm);
    return tm.tmHeight;
}

void DrawLabel(HDC hdc, const std::string& text, int x, int y, bool disabled)
{
    if (disabled)
        DrawStateA(hdc, nullptr, nullptr, reinterpret_cast<LPARAM>(text.c_str()), text.size(), x, y, 0, 0,
                   DST_TEXT | DSS_DISABLED);
    else
        TextOutA(hdc, x, y, text.c_str(), static_cast<int>(text.size()));
}

void RegisterControlClass(const char* name, WNDPROC proc, UINT style, int wndExtra, HBRUSH background)
{
    WindowClass c;
    c.name = name;
    c.proc = proc;
    // CS_GLOBALCLASS makes the class available to every module, whatever its instance.
    c.style = style | CS_GLOBALCLASS;
    c.wndExtra = wndExtra;
    c.background = background;
    c.cursor = LoadCursorA(nullptr, IDC_ARROW);
    AddClass(c);
}

void RegisterStandardClasses()
{
    static std::once_flag once;
    // Threads may arrive here together: one registers, and the others wait until all the classes
    // exist.
    std::call_once(once, [] {
        RegisterButtonClass();
        RegisterStaticClass();
        RegisterStatusBarClass();
        RegisterTabControlClass();
        // Dialogs need three LRESULT-sized slots of extra window memory, 24 bytes where LRESULT
        // has 8. Unlike the controls above, this class has its own procedure and not ControlProc.
        RegisterControlClass("#32770", DialogClassProc, CS_DBLCLKS | CS_SAVEBITS, 3 * static_cast<int>(sizeof(LRESULT)),
                             GetSysColorBrush(COLOR_3DFACE));
    });
}

}  // namespace platform::win::detail
