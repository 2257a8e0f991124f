// Activation, keyboard focus, mouse capture and mouse routing, in Windows' order.
#include <algorithm>
#include <cstdlib>

#include "platform/win/backend.h"
#include "platform/win/core.h"

namespace platform::win::detail {

// Keeps the active window, the focus and the mouse capture of each thread, and turns native mouse
// input into posted window messages. MouseInput picks the target from the capture or the position,
// activates its root on a button press, then hands the event to a scroll bar or posts it. SetFocus
// activates the root before it moves the focus, and ActivateWindow in turn drops a focus left
// outside the active window. State is changed before the notifications are sent, and since their
// handlers may destroy windows or move the focus, windows are kept as handles and looked up again
// afterwards.
thread_local HWND gFocus = nullptr;
thread_local HWND gActive = nullptr;
thread_local HWND gCapture = nullptr;

namespace {
thread_local HWND gLastClickWindow = nullptr;
thread_local uint32_t gLastClickTime = 0;
thread_local POINT gLastClickPoint{};
thread_local UINT gLastClickMessage = 0;
}  // namespace

// Tells the old window first, then the new one, each with WM_NCACTIVATE before WM_ACTIVATE. The
// lookup is repeated after each Send because the handler may have destroyed the window.
void ActivateWindow(Window* w, WORD how)
{
    HWND old = gActive;
    HWND nw = w ? w->handle : nullptr;
    if (old == nw)
        return;
    gActive = nw;
    if (Window* o = WindowOf(old)) {
        Send(o, WM_NCACTIVATE, FALSE, 0);
        if ((o = WindowOf(old)))
            Send(o, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, o->minimized ? 1 : 0), reinterpret_cast<LPARAM>(nw));
    }
    // A handler of the old window has activated something else. That nested call has done its own
    // notifying, so going on would announce an outdated activation.
    if (gActive != nw)
        return;
    if ((w = WindowOf(nw))) {
        Send(w, WM_NCACTIVATE, TRUE, 0);
        if ((w = WindowOf(nw)))
            Send(w, WM_ACTIVATE, MAKEWPARAM(how, w->minimized ? 1 : 0), reinterpret_cast<LPARAM>(old));
    }
    // A focus left in a window that is no longer active is taken away.
    Window* f = WindowOf(gFocus);
    Window* a = WindowOf(gActive);
    if (f && (!a || Root(f) != a)) {
        gFocus = nullptr;
        Send(f, WM_KILLFOCUS, 0, 0);
    }
}

// Clears references without sending messages. The click record goes too, so that a later click is
// not paired with one on the forgotten window.
void ForgetWindow(Window* w)
{
    if (gFocus == w->handle)
        gFocus = nullptr;
    if (gActive == w->handle)
        gActive = nullptr;
    if (gCapture == w->handle)
        gCapture = nullptr;
    if (gLastClickWindow == w->handle)
        gLastClickWindow = nullptr;
}

void NativeActivated(Window* nativeRoot, bool active)
{
    if (active) {
        Window* a = WindowOf(gActive);
        // An embedded pop-up of this window keeps the activation.
        if (a && IsEmbeddedPopup(a) && HostOf(a) == nativeRoot)
            return;
        if (a != nativeRoot)
            ActivateWindow(nativeRoot, WA_ACTIVE);
    } else {
        Window* a = WindowOf(gActive);
        // Ignored if a window outside this native root is active by now, so a deactivation that
        // arrives late does not undo the newer activation.
        if (a && (a == nativeRoot || HostOf(a) == nativeRoot))
            ActivateWindow(nullptr, WA_INACTIVE);
    }
}

namespace {

Window* EmbeddedPopupAt(Window* host, POINT screen)
{
    ThreadQueue& q = CurrentQueue();
    // Searches from the end, so where pop-ups overlap the later root wins.
    for (auto it = q.roots.rbegin(); it != q.roots.rend(); ++it) {
        Window* r = *it;
        if (!IsEmbeddedPopup(r) || !(r->style & WS_VISIBLE) || r->destroyed || HostOf(r) != host)
            continue;
        if (screen.x >= r->rect.left && screen.x < r->rect.right && screen.y >= r->rect.top &&
            screen.y < r->rect.bottom)
            return r;
    }
    return nullptr;
}

bool IsButtonDown(UINT m)
{
    return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN;
}

}  // namespace

namespace {
// Where the mouse was last seen, in screen coordinates.
thread_local POINT gCursor{};
}  // namespace

void MouseInput(Window* nativeRoot, UINT message, int x, int y, WPARAM keys, int wheelDelta)
{
    if (!nativeRoot || nativeRoot->destroyed)
        return;
    POINT o = ClientOriginOnScreen(nativeRoot);
    POINT screen{o.x + x, o.y + y};
    // Stored before any routing, so GetCursorPos is up to date even when the event is dropped
    // further down.
    gCursor = screen;
    Window* target = WindowOf(gCapture);
    bool client = true;
    if (!target) {
        Window* top = EmbeddedPopupAt(nativeRoot, screen);
        if (!top)
            top = nativeRoot;
        POINT inRoot{screen.x - top->rect.left, screen.y - top->rect.top};
        target = ChildAt(top, inRoot);
        RECT cr = ClientRectInRoot(target);
        client = inRoot.x >= cr.left && inRoot.x < cr.right && inRoot.y >= cr.top && inRoot.y < cr.bottom;
    }
    if (!target)
        return;
    if (message == WM_MOUSEWHEEL) {
        // The wheel follows the focus, not the pointer, and falls back to the window under the
        // mouse. It carries screen coordinates, unlike the client coordinates of the buttons.
        Window* f = WindowOf(gFocus);
        Window* dest = f ? f : target;
        QueuedMessage m;
        m.msg = MSG{dest->handle,
                    WM_MOUSEWHEEL,
                    MAKEWPARAM(static_cast<WORD>(keys), static_cast<WORD>(wheelDelta)),
                    MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)),
                    Now(),
                    screen,
                    0};
        Post(dest, m);
        return;
    }
    HWND th = target->handle;
    if (IsButtonDown(message)) {
        Window* root = Root(target);
        if (gActive != root->handle) {
            ActivateWindow(root, WA_CLICKACTIVE);
            target = WindowOf(th);
            if (!target)
                return;
        }
    }
    // A disabled window anywhere up the parent chain swallows the event.
    for (Window* p = target; p; p = p->parent)
        if (p->style & WS_DISABLED)
            return;
    POINT co = ClientOriginOnScreen(target);
    POINT local{screen.x - co.x, screen.y - co.y};
    if (!client && !gCapture) {
        RECT wr;
        GetWindowRect(th, &wr);
        ScrollBarMouse(target, message, POINT{screen.x - wr.left, screen.y - wr.top});
        return;
    }
    // During a capture the scroll bar is asked first; what it does not take goes on to the
    // capturing window.
    if (gCapture) {
        RECT wr;
        GetWindowRect(th, &wr);
        if (ScrollBarMouse(target, message, POINT{screen.x - wr.left, screen.y - wr.top}))
            return;
    }
    UINT msg = message;
    if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) {
        uint32_t now = Now();
        // A double click needs the same window and button within 500 ms and 4 pixels on each axis.
        // The unsigned difference survives a clock wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
        if ((target->cls->style & CS_DBLCLKS) && gLastClickWindow == th && gLastClickMessage == message &&
            now - gLastClickTime <= 500 && std::abs(local.x - gLastClickPoint.x) <= 4 &&
            std::abs(local.y - gLastClickPoint.y) <= 4) {
            msg = message == WM_LBUTTONDOWN ? WM_LBUTTONDBLCLK : WM_RBUTTONDBLCLK;
            // Forgotten after a double click, so a quick third press counts as a new first click.
            gLastClickWindow = nullptr;
        } else {
            gLastClickWindow = th;
            gLastClickTime = now;
            gLastClickPoint = local;
            gLastClickMessage = message;
        }
    }
    QueuedMessage m;
    m.msg = MSG{th, msg, keys, MAKELPARAM(static_cast<WORD>(local.x), static_cast<WORD>(local.y)), Now(), screen, 0};
    Post(target, m);
}

}  // namespace platform::win::detail

using namespace platform::win::detail;

HWND SetActiveWindow(HWND hwnd)
{
    HWND old = gActive;
    Window* w = WindowOf(hwnd);
    if (!w)
        return nullptr;
    ActivateWindow(Root(w), WA_ACTIVE);
    return old;
}

HWND GetActiveWindow()
{
    return gActive;
}

BOOL SetForegroundWindow(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return FALSE;
    ActivateWindow(Root(w), WA_ACTIVE);
    return TRUE;
}

HWND SetFocus(HWND hwnd)
{
    HWND old = gFocus;
    if (!hwnd) {
        gFocus = nullptr;
        if (Window* o = WindowOf(old))
            Send(o, WM_KILLFOCUS, 0, 0);
        return old;
    }
    Window* w = WindowOf(hwnd);
    // The focus is kept per thread, so a window of another thread is refused.
    if (!w || w->thread != std::this_thread::get_id())
        return nullptr;
    Window* root = Root(w);
    if (gActive != root->handle) {
        ActivateWindow(root, WA_ACTIVE);
        if (!WindowOf(hwnd))
            return old;
    }
    // Read again because activation may have moved the focus: the default WM_ACTIVATE handling
    // gives it to the root. The root then gets WM_KILLFOCUS here, while the caller still receives
    // the focus from before the call.
    HWND prev = gFocus;
    if (prev == hwnd)
        return old;
    gFocus = hwnd;
    if (Window* o = WindowOf(prev))
        Send(o, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // A WM_KILLFOCUS handler may have moved the focus elsewhere; WM_SETFOCUS would then be untrue.
    if (gFocus == hwnd)
        if (Window* n = WindowOf(hwnd))
            Send(n, WM_SETFOCUS, reinterpret_cast<WPARAM>(prev), 0);
    return old;
}

HWND GetFocus()
{
    return gFocus;
}

HWND SetCapture(HWND hwnd)
{
    HWND old = gCapture;
    if (old == hwnd)
        return old;
    // An invalid handle releases the capture.
    gCapture = WindowOf(hwnd) ? hwnd : nullptr;
    if (Window* o = WindowOf(old))
        Send(o, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

BOOL ReleaseCapture()
{
    HWND old = gCapture;
    // Cleared before the message is sent, so a handler that calls ReleaseCapture again finds
    // nothing to release and does not recurse.
    gCapture = nullptr;
    if (Window* o = WindowOf(old))
        Send(o, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture()
{
    return gCapture;
}

// Reports the position of this thread's last MouseInput, without asking the system; before the
// first one it is 0,0.
BOOL GetCursorPos(LPPOINT point)
{
    if (!point)
        return FALSE;
    *point = gCursor;
    return TRUE;
}
