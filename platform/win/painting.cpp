// Invalidation, the paint cycle (WM_NCPAINT, WM_ERASEBKGND, WM_PAINT) and window device contexts.
#include <algorithm>

#include "platform/win/backend.h"
#include "platform/win/core.h"
#include "platform/win/gdi_internal.h"
#include "platform/win/gdi_objects.h"

namespace platform::win::detail {

// The area is not clipped here; InvalidateRect does that first. Without the mark on the queue,
// PeekInternal would not search and the area would wait unseen.
void Window::Invalidate(const RECT& clientArea)
{
    update.add(clientArea);
    queue->paintMayBePending = true;
}

void Window::InvalidateFrame()
{
    ncDirty = true;
    queue->paintMayBePending = true;
}

// Asks for a new search without adding an area. A search that passes over a hidden window can end
// the mark although that window still has an area to paint.
void Window::MayPaint()
{
    queue->paintMayBePending = true;
}

// The flag is cleared before the send, so a frame invalidated by the handler stays pending. A
// window that is not visible loses the mark without a message. Callers must look the handle up
// again afterwards, as the handler may destroy w.
void PaintPending(Window* w)
{
    if (!w->ncDirty)
        return;
    w->ncDirty = false;
    if (IsVisibleChain(w))
        Send(w, WM_NCPAINT, 1, 0);
}

// Both marks are needed: PresentDirty returns at once without the one on the queue, and skips a
// root whose surface is not dirty.
void SurfaceChanged(Window* w)
{
    Window* r = Root(w);
    if (r && r->surface) {
        r->surface->dirty = true;
        r->queue->surfacesChanged = true;
    }
}

void PresentDirty()
{
    ThreadQueue& q = CurrentQueue();
    if (!q.surfacesChanged)
        return;
    q.surfacesChanged = false;
    for (Window* r : q.roots) {
        if (r->destroyed || !IsNative(r))
            continue;
        bool dirty = r->surface && r->surface->dirty;
        // A popup's change counts for its host, because CompositeInto draws the popup into the
        // host's picture. Its own flag is cleared here so that it does not cause another present.
        for (Window* p : q.roots)
            if (IsEmbeddedPopup(p) && p->surface && p->surface->dirty && HostOf(p) == r) {
                dirty = true;
                p->surface->dirty = false;
            }
        if (dirty) {
            r->surface->dirty = false;
            CurrentBackend().present(r);
        }
    }
}

// Returns the root's own pixels without a copy when no popup is shown over it, and otherwise the
// caller's buffer. Call it on the thread that owns the root, since the popups come from the
// current queue. The result is a reference and holds only while its source is unchanged.
const std::vector<uint32_t>& CompositeInto(Window* nativeRoot, std::vector<uint32_t>& pixels, int& width, int& height)
{
    Surface* s = nativeRoot->surface.get();
    width = s->width;
    height = s->height;
    auto shownOver = [nativeRoot](Window* p) {
        return IsEmbeddedPopup(p) && (p->style & WS_VISIBLE) && !p->destroyed && HostOf(p) == nativeRoot;
    };
    const std::vector<Window*>& roots = CurrentQueue().roots;
    if (std::none_of(roots.begin(), roots.end(), shownOver))
        return s->pixels;
    pixels = s->pixels;
    POINT origin{nativeRoot->rect.left, nativeRoot->rect.top};
    // Popups are drawn in list order, so a later one covers an earlier one where they overlap.
    for (Window* p : roots) {
        if (!shownOver(p))
            continue;
        // Example: a popup at left 130 over a root at left 100 starts in column 30. Pixels that
        // fall outside the root are skipped.
        int ox = p->rect.left - origin.x, oy = p->rect.top - origin.y;
        Surface* ps = p->surface.get();
        for (int y = 0; y < ps->height; ++y) {
            int ty = oy + y;
            if (ty < 0 || ty >= height)
                continue;
            for (int x = 0; x < ps->width; ++x) {
                int tx = ox + x;
                if (tx >= 0 && tx < width)
                    pixels[static_cast<size_t>(ty) * width + tx] = ps->pixels[static_cast<size_t>(y) * ps->width + x];
            }
        }
    }
    return pixels;
}

}  // namespace platform::win::detail

using namespace platform::win::detail;

// A null window stands for every root of the calling thread. For a window of another thread the
// request is queued and ApplyInvalidate repeats it there, so its update area is not touched from
// here.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase)
{
    if (!hwnd) {
        for (Window* r : CurrentQueue().roots)
            InvalidateRect(r->handle, nullptr, erase);
        return TRUE;
    }
    std::unique_lock<std::mutex> lock(TableMutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w || w->destroyed)
        return FALSE;
    if (w->thread != std::this_thread::get_id()) {
        ThreadQueue* q = w->queue;
        lock.unlock();
        QueuedMessage m;
        m.invalidate = true;
        m.msg = MSG{hwnd, WM_NULL, static_cast<WPARAM>(erase ? 1 : 0), 0, 0, {}, 0};
        // The rectangle is copied because the caller's may be gone by the time the entry is
        // applied.
        if (rect) {
            m.hasRect = true;
            m.rect = *rect;
        }
        {
            std::lock_guard<std::mutex> ql(q->mutex);
            q->messages.push_back(m);
        }
        WakeQueue(q);
        return TRUE;
    }
    lock.unlock();
    RECT c = ClientRectLocal(w);
    // Update areas count from the client corner: a client rectangle {4, 20, 104, 80} becomes {0,
    // 0, 100, 60}.
    RECT client{0, 0, c.right - c.left, c.bottom - c.top};
    RECT r = rect ? Intersect(*rect, client) : client;
    if (!RectEmpty(r))
        w->Invalidate(r);
    // A later call without erase does not withdraw the request; BeginPaint or a full validation
    // ends it.
    if (erase)
        w->erasePending = true;
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return FALSE;
    if (rect)
        w->update.subtract(*rect);
    else
        w->update.clear();
    // With nothing left to paint the erase request goes too, or it would be carried over to an
    // unrelated later paint.
    if (w->update.empty())
        w->erasePending = false;
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return FALSE;
    PaintPending(w);
    // Sent directly, ahead of whatever is queued. The second lookup is needed because painting the
    // frame may have destroyed the window.
    if (WindowOf(hwnd) && !w->update.empty() && IsVisibleChain(w))
        Send(w, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN, UINT flags)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return FALSE;
    if (flags & RDW_INVALIDATE)
        InvalidateRect(hwnd, rect, (flags & RDW_ERASE) ? TRUE : FALSE);
    if (flags & RDW_VALIDATE)
        ValidateRect(hwnd, rect);
    if (flags & RDW_FRAME)
        w->InvalidateFrame();
    if (flags & RDW_ALLCHILDREN) {
        // Works on a copy, as the calls may run handlers that change the list. The children are
        // redrawn whole, not just inside rect, and without RDW_UPDATENOW.
        std::vector<Window*> kids = w->children;
        for (Window* c : kids)
            RedrawWindow(c->handle, nullptr, nullptr, flags & ~RDW_UPDATENOW);
    }
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW))
        UpdateWindow(hwnd);
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return FALSE;
    if (rect)
        *rect = w->update.bounds();
    return w->update.empty() ? FALSE : TRUE;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps)
{
    Window* w = WindowOf(hwnd);
    if (!w || !ps)
        return nullptr;
    PaintPending(w);
    if (!WindowOf(hwnd))
        return nullptr;
    // The area is taken and cleared before any drawing, so whatever is invalidated from here on
    // leads to another WM_PAINT.
    Region area = w->update;
    w->update.clear();
    bool erase = w->erasePending;
    w->erasePending = false;
    HDC hdc = w->ownDC ? w->ownDC : CreateWindowDCInternal(w, true, false);
    SetPaintClip(hdc, &area);
    *ps = PAINTSTRUCT{};
    ps->hdc = hdc;
    ps->rcPaint = area.bounds();
    ps->fErase = erase ? TRUE : FALSE;
    // A handler that returns 0 has not erased, so fErase stays TRUE and tells the program to do
    // it.
    if (erase && IsVisibleChain(w))
        ps->fErase = Send(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
    SurfaceChanged(w);
    return hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps)
{
    if (!ps || !ps->hdc)
        return FALSE;
    Window* w = WindowOf(hwnd);
    // A window's own DC lives on after painting and would otherwise keep clipping later drawing to
    // this update area.
    SetPaintClip(ps->hdc, nullptr);
    if (!IsOwnDC(ps->hdc))
        DestroyDCInternal(ps->hdc);
    if (w)
        SurfaceChanged(w);
    return TRUE;
}

HDC GetDC(HWND hwnd)
{
    if (!hwnd || hwnd == GetDesktopWindow())
        return CreateCompatibleDC(nullptr);
    Window* w = WindowOf(hwnd);
    if (!w)
        return nullptr;
    // The own DC is handed out again on each call; otherwise a new DC is made, which the caller
    // gives back through ReleaseDC.
    if (w->ownDC)
        return w->ownDC;
    return CreateWindowDCInternal(w, true, false);
}

HDC GetWindowDC(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return nullptr;
    return CreateWindowDCInternal(w, false, false);
}

int ReleaseDC(HWND, HDC hdc)
{
    // An own DC stays with its window, so releasing it does nothing and still reports success.
    if (!hdc || IsOwnDC(hdc))
        return 1;
    DestroyDCInternal(hdc);
    return 1;
}
