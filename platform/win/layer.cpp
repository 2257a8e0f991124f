// Start-up and backend choice, the main window and its close signals, system values.
#include "platform/win/layer.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/win/backend.h"
#include "platform/win/core.h"
#include "platform/win/gdi_objects.h"

namespace platform::win::detail {

// Picks one display backend for the whole process and hands window changes, screen queries and
// keyboard grabs on to it. The first call that needs a backend fixes the choice, so
// StartWindowLayer has a say only if it comes before anything that reaches CurrentBackend. Close
// signals take their own path: the handler sets a flag and writes a byte to a pipe, and a watcher
// thread turns each byte into WM_CLOSE for the main window. Beside that, it answers Windows system
// queries with fixed values, the screen rectangle or the environment.
void BindBackendThread();

namespace {

std::mutex gBackendMutex;
std::unique_ptr<Backend> gBackend;
std::atomic<Backend*> gChosenBackend{nullptr};  // set once the choice is made: later calls take no lock

// The wanted kind counts only in the call that makes the choice. Automatic tries GTK only if
// DISPLAY or WAYLAND_DISPLAY is set, Gtk tries it regardless, and a null from MakeGtkBackend falls
// back to headless.
Backend& EnsureBackend(BackendKind wanted)
{
    if (Backend* chosen = gChosenBackend.load(std::memory_order_acquire))
        return *chosen;
    std::lock_guard<std::mutex> lock(gBackendMutex);
    if (!gBackend) {
        if (wanted != BackendKind::Headless) {
            bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
            if (wanted == BackendKind::Gtk || display)
                gBackend = MakeGtkBackend();
        }
        if (!gBackend) {
            gBackend = MakeHeadlessBackend();
            if (wanted != BackendKind::Headless)
                std::fprintf(stderr, "No display available: running without windows.\n");
        }
        // Runs on the thread that made the choice, before the store below lets other callers past
        // the lock.
        if (gBackend->kind() == BackendKind::Gtk)
            BindBackendThread();
        // Pairs with the acquire load at the top: a thread that sees the pointer also sees the
        // finished backend.
        gChosenBackend.store(gBackend.get(), std::memory_order_release);
    }
    return *gBackend;
}

std::atomic<HWND> gMainWindow{nullptr};
std::atomic<bool> gCloseRequested{false};
int gSignalPipe[2] = {-1, -1};

// Runs in signal context, where taking locks or posting messages is not allowed, so it keeps to an
// atomic store and write().
void OnCloseSignal(int)
{
    gCloseRequested.store(true);
    char c = 1;
    ssize_t r = write(gSignalPipe[1], &c, 1);
    (void)r;
}

// Each signal closes the main window; one that came before the window waits in the pipe.
void SignalWatcher()
{
    char c;
    while (read(gSignalPipe[0], &c, 1) == 1) {
        HWND h;
        // Polls every 5 ms until a main window is set; the byte already read keeps its signal
        // pending meanwhile.
        while (!(h = gMainWindow.load()))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        PostMessageA(h, WM_CLOSE, 0, 0);
    }
}

// Needs the pipe to be open: a first call without it uses up the once_flag, and no watcher starts
// later.
void StartSignalWatcher()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (gSignalPipe[0] >= 0)
            std::thread(SignalWatcher).detach();
    });
}

}  // namespace

Backend& CurrentBackend()
{
    return EnsureBackend(BackendKind::Automatic);
}

void NotifyCreated(Window* w)
{
    CurrentBackend().created(w);
}
void NotifyDestroyed(Window* w)
{
    CurrentBackend().destroyed(w);
}
void NotifyShown(Window* w, bool shown)
{
    if (IsNative(w))
        CurrentBackend().shown(w, shown);
}
void NotifyGeometry(Window* w)
{
    CurrentBackend().geometry(w);
}
void NotifyTitle(Window* w)
{
    CurrentBackend().title(w);
}
void NotifyMenu(Window* w)
{
    CurrentBackend().menu(w);
}
void NotifyEnabled(Window* w, bool enabled)
{
    if (IsNative(w))
        CurrentBackend().enabled(w, enabled);
}

}  // namespace platform::win::detail

namespace platform::win {

using namespace detail;

BackendKind StartWindowLayer(BackendKind wanted)
{
    return EnsureBackend(wanted).kind();
}

// Asking also makes the choice if none was made yet.
bool IsHeadless()
{
    return CurrentBackend().kind() == BackendKind::Headless;
}

std::string DisplayName()
{
    return CurrentBackend().displayName();
}

void InstallCloseSignals()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The pipe comes before the handlers, or an early signal would write to descriptor -1. If
        // it cannot be made, both signals keep their former action.
        if (pipe2(gSignalPipe, O_CLOEXEC) != 0)
            return;
        struct sigaction sa {};
        sa.sa_handler = OnCloseSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
    });
}

bool CloseRequested()
{
    return gCloseRequested.load();
}

void SetMainWindow(HWND hwnd)
{
    gMainWindow.store(hwnd);
    if (hwnd) {
        InstallCloseSignals();
        StartSignalWatcher();
    }
}

HWND GetMainWindow()
{
    return gMainWindow.load();
}

void GrabKeyboard(bool on)
{
    CurrentBackend().grabKeyboard(on);
}

}  // namespace platform::win

using namespace platform::win::detail;

// Sizes of the screen come from the backend at each call, the rest are constants; an index not
// listed gives 0. A screen from left 0 to right 1920 gives 1920 for SM_CXSCREEN.
int GetSystemMetrics(int index)
{
    RECT s = CurrentBackend().screen();
    switch (index) {
        case SM_CXSCREEN:
        case SM_CXFULLSCREEN:
        case SM_CXMAXIMIZED:
        case SM_CXVIRTUALSCREEN: return s.right - s.left;
        case SM_CYSCREEN:
        case SM_CYFULLSCREEN:
        case SM_CYMAXIMIZED:
        case SM_CYVIRTUALSCREEN: return s.bottom - s.top;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
        case SM_CYVSCROLL:
        case SM_CXHSCROLL:
        case SM_CYVTHUMB:
        case SM_CXHTHUMB: return 16;
        case SM_CYCAPTION: return 19;
        case SM_CXBORDER:
        case SM_CYBORDER: return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME: return 3;
        case SM_CXFRAME:
        case SM_CYFRAME: return 4;
        case SM_CXEDGE:
        case SM_CYEDGE: return 2;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR: return 32;
        case SM_CXSMICON:
        case SM_CYSMICON: return 16;
        case SM_CYMENU: return 19;
        case SM_CXSIZE:
        case SM_CYSIZE: return 18;
        case SM_CXMIN: return 112;
        case SM_CYMIN: return 27;
        case SM_CXMINTRACK: return 112;
        case SM_CYMINTRACK: return 27;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK: return 4;
        default: return 0;
    }
}

BOOL SystemParametersInfoA(UINT action, UINT, LPVOID pv, UINT)
{
    switch (action) {
        // The work area is the whole screen: no room is taken off for panels.
        case SPI_GETWORKAREA:
            if (!pv)
                return FALSE;
            *static_cast<RECT*>(pv) = CurrentBackend().screen();
            return TRUE;
        case SPI_GETFONTSMOOTHING:
            if (!pv)
                return FALSE;
            *static_cast<BOOL*>(pv) = TRUE;
            return TRUE;
        default: return FALSE;
    }
}

// The handle is the resource number itself, with nothing allocated; a cursor named by text gets
// 32512 whatever the name.
HCURSOR LoadCursorA(HINSTANCE, LPCSTR name)
{
    return reinterpret_cast<HCURSOR>(
        static_cast<uintptr_t>(IS_INTRESOURCE(name) ? reinterpret_cast<uintptr_t>(name) : 32512));
}

HICON CreateIconFromPixels(int width, int height, const uint32_t* argb)
{
    if (width <= 0 || height <= 0 || !argb)
        return nullptr;
    auto ic = std::make_unique<IconObject>();
    ic->width = width;
    ic->height = height;
    // Copies the pixels, so the caller keeps its array. The cast makes the product size_t and not
    // int; a 32 by 32 icon takes 1024 values.
    ic->argb.assign(argb, argb + static_cast<size_t>(width) * height);
    return static_cast<HICON>(AddGdi(std::move(ic)));
}

DWORD GetVersion()
{
    return 0x0A00000A;
}  // 10.0 with the build number in the high word

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX*)
{
    RegisterStandardClasses();
    return TRUE;
}

void InitCommonControls()
{
    RegisterStandardClasses();
}

namespace {
bool ThemesOn()
{
    // Read again at each call. Only the first character counts, so "1" and "10" turn themes on,
    // while "0", an empty value or no variable leave them off.
    const char* t = std::getenv("ZV_THEMES");
    return t && *t == '1';
}
}  // namespace

BOOL IsAppThemed()
{
    return ThemesOn() ? TRUE : FALSE;
}
BOOL IsThemeActive()
{
    return ThemesOn() ? TRUE : FALSE;
}

// The class name is ignored and the handle is one fixed non-null value, so CloseThemeData has
// nothing to release.
HTHEME OpenThemeData(HWND, const WCHAR*)
{
    return ThemesOn() ? reinterpret_cast<HTHEME>(static_cast<uintptr_t>(0x7EEE0000)) : nullptr;
}

LONG CloseThemeData(HTHEME)
{
    return 0;
}

// Part and state are ignored: the rectangle gets a plain face colour. A null theme or rectangle
// returns 1, which is not S_OK, and draws nothing.
LONG DrawThemeBackground(HTHEME theme, HDC hdc, int, int, const RECT* rect, const RECT*)
{
    if (!theme || !rect)
        return 1;
    FillSolid(hdc, *rect, SysColor(COLOR_3DFACE));
    return 0;
}
