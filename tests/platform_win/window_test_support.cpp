/*
 * Creates windows whose procedure writes each message into one shared list before default
 * handling, and offers the filter and the names that tests use to compare that list. The headless
 * window system is started during static initialization, ahead of the tests. The window class is
 * registered on the first request for its name, so making a window needs no setup call. The list
 * keeps growing until a test clears it.
 */
#include "window_test_support.h"

#include <cstdlib>

namespace wintest {

namespace {
// Exists for its initializer's side effect; the value itself carries nothing.
const bool kHeadless = [] {
    windowtest::StartHeadless();
    return true;
}();

// Logs before default handling, so messages that the default procedure sends in turn stand after
// the one that caused them.
LRESULT CALLBACK LogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Log().push_back(Logged{hwnd, message, wParam, lParam});
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
}  // namespace

// Built on first use, so it is ready whenever the first message arrives. Sending or pumping
// messages while iterating over it can reallocate the vector and invalidate the iterators.
std::vector<Logged>& Log()
{
    static std::vector<Logged> log;
    return log;
}

// Returns a copy in the original order, which stays valid while further messages are logged.
std::vector<Logged> Interesting()
{
    std::vector<Logged> out;
    for (const Logged& l : Log())
        switch (l.message) {
            case WM_ACTIVATE:
            case WM_NCACTIVATE:
            case WM_SETFOCUS:
            case WM_KILLFOCUS:
            case WM_DESTROY:
            case WM_NCDESTROY:
            case WM_KEYDOWN:
            case WM_KEYUP:
            case WM_CHAR:
            case WM_SYSKEYDOWN:
            case WM_SYSKEYUP:
            case WM_SYSCHAR:
            case WM_TIMER: out.push_back(l); break;
            default:
                // Application messages are kept; others not listed above, such as WM_PAINT, are
                // dropped and have to be looked up in Log().
                if (l.message >= WM_APP)
                    out.push_back(l);
        }
    return out;
}

const char* LogClass()
{
    // The static's initializer runs once, so later calls do not try to register the same name
    // again.
    static bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = LogProc;
        wc.lpszClassName = "LogWindow";
        wc.hbrBackground = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
        wc.style = CS_DBLCLKS;
        return RegisterClassA(&wc) != 0;
    }();
    (void)registered;
    return "LogWindow";
}

HWND MakeTopLevel(const char* title, DWORD style, HWND owner)
{
    return CreateWindowExA(0, LogClass(), title, style, 10, 10, 300, 200, owner, nullptr, nullptr, nullptr);
}

HWND MakeChild(HWND parent, int id, int x, int y, int w, int h, DWORD style, DWORD exStyle)
{
    // For a child window the menu parameter carries its id; the step through uintptr_t widens the
    // int to pointer size.
    return CreateWindowExA(exStyle, LogClass(), "", style, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
}

void MouseAtWindow(HWND hwnd, UINT message, int x, int y, WPARAM keys)
{
    RECT r;
    GetWindowRect(hwnd, &r);
    // Counts x and y from the outer corner, frame included: with the window's left edge at 10, x =
    // 5 becomes screen column 15.
    MouseAtScreen(hwnd, message, POINT{r.left + x, r.top + y}, keys);
}

void SaveWindowIfAsked(HWND topLevel, const std::string& name)
{
    if (const char* dir = std::getenv("ZV_TEST_PNG_DIR"))
        SavePng(topLevel, std::string(dir) + "/" + name + ".png");
}

std::string Name(UINT message)
{
    switch (message) {
        case WM_ACTIVATE: return "ACTIVATE";
        case WM_NCACTIVATE: return "NCACTIVATE";
        case WM_SETFOCUS: return "SETFOCUS";
        case WM_KILLFOCUS: return "KILLFOCUS";
        case WM_DESTROY: return "DESTROY";
        case WM_NCDESTROY: return "NCDESTROY";
        case WM_KEYDOWN: return "KEYDOWN";
        case WM_KEYUP: return "KEYUP";
        case WM_CHAR: return "CHAR";
        case WM_SYSKEYDOWN: return "SYSKEYDOWN";
        case WM_SYSKEYUP: return "SYSKEYUP";
        case WM_SYSCHAR: return "SYSCHAR";
        case WM_DEADCHAR: return "DEADCHAR";
        case WM_SYSDEADCHAR: return "SYSDEADCHAR";
        case WM_TIMER: return "TIMER";
        // Other messages appear as decimal numbers, so WM_APP + 5 reads "32773" in a trace.
        default: return std::to_string(message);
    }
}

}  // namespace wintest
