// The window tree: classes, creation and destruction, geometry, styles and window data.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "platform/win/backend.h"
#include "platform/win/core.h"
#include "platform/win/gdi_internal.h"

namespace platform::win::detail {

namespace {

// Every access in this code happens with TableMutex held, because other threads may look up
// handles while a window is added or removed.
std::unordered_map<uint32_t, Window*>& Table()
{
    static std::unordered_map<uint32_t, Window*> table;
    return table;
}

// A null pointer becomes an empty string. The cast to unsigned char matters because tolower is
// undefined for negative values, which a plain char gives for bytes above 127.
std::string Lower(const char* s)
{
    std::string r = s ? s : "";
    for (char& c : r)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// Each class sits in its own allocation, so the raw pointer a Window keeps in cls stays valid
// while more classes are added to the map.
std::map<std::string, std::unique_ptr<WindowClass>>& Classes()
{
    static std::map<std::string, std::unique_ptr<WindowClass>> classes;
    return classes;
}

// 32-bit window procedure tokens for SetWindowLongA / GetWindowLongA (GWL_WNDPROC).
std::vector<WNDPROC>& ProcTokens()
{
    static std::vector<WNDPROC> tokens;
    return tokens;
}
// Tokens run upwards from here: the first procedure gets 0x7FFF0000, the third 0x7FFF0002.
// ResolveProc accepts a range of 0x10000 values, which ends at 0x7FFFFFFF, so a token in that
// range is a positive LONG.
constexpr uint32_t kProcTokenBase = 0x7FFF0000u;

LONG TokenOf(WNDPROC proc)
{
    std::lock_guard<std::mutex> lock(TableMutex());
    auto& t = ProcTokens();
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i] == proc)
            return static_cast<LONG>(kProcTokenBase + i);
    t.push_back(proc);
    return static_cast<LONG>(kProcTokenBase + t.size() - 1);
}

}  // namespace

// The inverse of TokenOf. A value outside the token range is taken as a real procedure pointer and
// passes through unchanged; a value inside it whose index has not been handed out gives null.
WNDPROC ResolveProc(WNDPROC proc)
{
    uintptr_t v = reinterpret_cast<uintptr_t>(proc);
    if (v >= kProcTokenBase && v < kProcTokenBase + 0x10000) {
        std::lock_guard<std::mutex> lock(TableMutex());
        auto& t = ProcTokens();
        size_t i = v - kProcTokenBase;
        return i < t.size() ? t[i] : nullptr;
    }
    return proc;
}

// One lock guards both the window table and the procedure tokens. It is not recursive, so code
// that already holds it must call FindWindowLocked and not W, WindowOf or TokenOf, which would
// lock it again.
std::mutex& TableMutex()
{
    static std::mutex m;
    return m;
}

// Ids start at 0x1000 and step by 4, which keeps them clear of the value 4 that GetDesktopWindow
// uses. The atomic counter lets threads create windows without taking TableMutex for this step.
uint32_t NewHandleId()
{
    static std::atomic<uint32_t> next{0x1000};
    return next.fetch_add(4);
}

// A handle is the id number itself in pointer form, not an address. A stale handle therefore fails
// the table lookup and does not lead to freed memory.
HWND HandleOf(uint32_t id)
{
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(id));
}
uint32_t IdOf(const void* handle)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
}

// The caller must hold TableMutex for the lookup.
Window* FindWindowLocked(HWND hwnd)
{
    auto it = Table().find(IdOf(hwnd));
    return it == Table().end() ? nullptr : it->second;
}

Window* W(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    std::lock_guard<std::mutex> lock(TableMutex());
    return FindWindowLocked(hwnd);
}

// A window in the middle of destruction is still found here: FreeWindow sets destroyed after
// sending WM_NCDESTROY, so handlers of WM_DESTROY and WM_NCDESTROY can go on using the handle.
// After a Send, callers use this function to learn whether the handler destroyed the window.
Window* WindowOf(HWND hwnd)
{
    Window* w = W(hwnd);
    return (w && !w->destroyed) ? w : nullptr;
}

namespace {
std::atomic<uint64_t> gGeometry{1};
}
// Code that caches something derived from window positions can compare this number with the one it
// saved. Relaxed order is enough for the count itself, but it does not publish other data between
// threads.
uint64_t GeometryGeneration()
{
    return gGeometry.load(std::memory_order_relaxed);
}
void GeometryChanged()
{
    gGeometry.fetch_add(1, std::memory_order_relaxed);
}

// An unchanged size keeps the pixels. Any other size drops the whole content and fills the buffer
// with 0x00C0C0C0, so the caller has to have the window painted again. Negative sizes count as 0
// and leave an empty buffer.
void Surface::resize(int w, int h)
{
    w = std::max(w, 0);
    h = std::max(h, 0);
    if (w == width && h == height)
        return;
    width = w;
    height = h;
    pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0x00C0C0C0u);
    dirty = true;
}

// ---- geometry ----

bool IsEmbeddedPopup(const Window* w)
{
    // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME, so the test compares with the
    // full mask. An owned pop-up with just WS_BORDER is still embedded; one with both bits is
    // native.
    return !w->parent && w->owner && (w->style & WS_POPUP) && (w->style & WS_CAPTION) != WS_CAPTION;
}

// Each window without a parent is either native or an embedded pop-up, and the two exclude each
// other. Children are neither.
bool IsNative(const Window* w)
{
    return !w->parent && !IsEmbeddedPopup(w);
}

NcLayout LayoutOf(const Window* w)
{
    NcLayout l;
    // A native window gets its frame and caption from nativeFrame, added in NcInsets, so they must
    // not be counted here too. Scroll bars lie inside that frame and are counted for both kinds.
    if (!IsNative(w)) {
        // Only the strongest frame style counts, so the widths do not add up. The two edge styles
        // below do: with both set, edge grows by 3.
        if (w->style & WS_THICKFRAME)
            l.frame = 4;
        else if ((w->style & WS_DLGFRAME) || (w->exStyle & WS_EX_DLGMODALFRAME))
            l.frame = 3;
        else if (w->style & WS_BORDER)
            l.frame = 1;
        if ((w->style & WS_CAPTION) == WS_CAPTION)
            l.caption = 18;
        if (w->exStyle & WS_EX_CLIENTEDGE)
            l.edge += 2;
        if (w->exStyle & WS_EX_STATICEDGE)
            l.edge += 1;
    }
    if (w->style & WS_VSCROLL)
        l.vscroll = 16;
    if (w->style & WS_HSCROLL)
        l.hscroll = 16;
    return l;
}

RECT NcInsets(const Window* w)
{
    NcLayout l = LayoutOf(w);
    int e = l.frame + l.edge;
    // A child with WS_CAPTION, WS_VSCROLL and WS_EX_CLIENTEDGE has frame 3 and edge 2, so e is 5.
    // Its insets are left 5, top 5 + 18 = 23, right 5 + 16 = 21 and bottom 5.
    RECT in{e, e + l.caption, e + l.vscroll, e + l.hscroll};
    if (IsNative(w)) {
        in.left += w->nativeFrame.left;
        in.top += w->nativeFrame.top;
        in.right += w->nativeFrame.right;
        in.bottom += w->nativeFrame.bottom;
    }
    return in;
}

RECT ClientRectLocal(const Window* w)
{
    RECT in = NcInsets(w);
    int ww = w->rect.right - w->rect.left, wh = w->rect.bottom - w->rect.top;
    // The result is relative to the window's own top left corner. When the insets exceed the size,
    // the far edge stops at the near one: width 10 with insets 5 and 21 gives 5 to 5, an empty
    // area and not a negative one.
    RECT r{in.left, in.top, std::max<LONG>(in.left, ww - in.right), std::max<LONG>(in.top, wh - in.bottom)};
    return r;
}

Window* Root(Window* w)
{
    while (w && w->parent)
        w = w->parent;
    return w;
}

// A child's rect is relative to its parent's client area, so each level adds the parent's client
// offset and the child's own position. With a root client offset of (5, 23) and a child at (10,
// 20) the result is (15, 43). A root gives (0, 0), because its rect holds a screen position.
POINT WindowOriginInRoot(const Window* w)
{
    if (!w->parent)
        return POINT{0, 0};
    POINT p = WindowOriginInRoot(w->parent);
    RECT c = ClientRectLocal(w->parent);
    return POINT{p.x + c.left + w->rect.left, p.y + c.top + w->rect.top};
}

RECT WindowRectInRoot(const Window* w)
{
    POINT o = WindowOriginInRoot(w);
    return RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
}

RECT ClientRectInRoot(const Window* w)
{
    POINT o = WindowOriginInRoot(w);
    RECT c = ClientRectLocal(w);
    return RECT{o.x + c.left, o.y + c.top, o.x + c.right, o.y + c.bottom};
}

// Only the root's rect is in screen coordinates, so the offset inside the root is worked out first
// and the root's position is added last.
POINT ClientOriginOnScreen(const Window* w)
{
    const Window* r = w;
    while (r->parent)
        r = r->parent;
    RECT c = ClientRectInRoot(w);
    return POINT{r->rect.left + c.left, r->rect.top + c.top};
}

// One hidden or destroyed ancestor hides the window whatever its own style says. Owners are not
// looked at, only parents.
bool IsVisibleChain(const Window* w)
{
    for (; w; w = w->parent)
        if (!(w->style & WS_VISIBLE) || w->destroyed)
            return false;
    return true;
}

// Computes, in root coordinates, the part of the window that nothing covers. It starts with the
// full rectangle and cuts away what the parents clip and what the siblings in front cover, at each
// level up to the root.
Region VisibleRegion(const Window* w, bool client)
{
    if (!IsVisibleChain(w))
        return Region();
    Region reg(client ? ClientRectInRoot(w) : WindowRectInRoot(w));
    for (const Window* c = w; c->parent; c = c->parent) {
        reg.intersect(ClientRectInRoot(c->parent));
        // The children list runs from front to back, so the siblings before c lie above it and the
        // loop stops at c. Those behind it cover nothing.
        for (const Window* s : c->parent->children) {
            if (s == c)
                break;
            if ((s->style & WS_VISIBLE) && !s->destroyed)
                reg.subtract(WindowRectInRoot(s));
        }
    }
    // Children are cut out of the client area so that painting the parent does not overwrite them.
    // The whole-window region keeps them.
    if (client)
        for (const Window* ch : w->children)
            if ((ch->style & WS_VISIBLE) && !ch->destroyed)
                reg.subtract(WindowRectInRoot(ch));
    const Window* root = w;
    while (root->parent)
        root = root->parent;
    // The root's surface has exactly this size, so nothing outside it can be drawn.
    reg.intersect(RECT{0, 0, root->rect.right - root->rect.left, root->rect.bottom - root->rect.top});
    return reg;
}

namespace {
// The area is in root coordinates and is clipped anew for each window. A window that is hidden or
// lies outside the area ends the descent, since its children are clipped to it or hidden with it.
void InvalidateTree(Window* w, const RECT& area)
{
    if (!(w->style & WS_VISIBLE) || w->destroyed)
        return;
    RECT wr = WindowRectInRoot(w);
    if (RectEmpty(Intersect(wr, area)))
        return;
    RECT cr = ClientRectInRoot(w);
    RECT ci = Intersect(cr, area);
    if (!RectEmpty(ci)) {
        // The window's own update area is kept relative to its client origin, so the root offset
        // is taken off. With a client area starting at (15, 43), root point (20, 50) becomes (5,
        // 7).
        ci.left -= cr.left;
        ci.right -= cr.left;
        ci.top -= cr.top;
        ci.bottom -= cr.top;
        w->Invalidate(ci);
        w->erasePending = true;
    }
    // Whatever part of the area is left after removing the client rectangle touches the frame,
    // caption or scroll bars, and these are redrawn through InvalidateFrame.
    Region nc(Intersect(wr, area));
    nc.subtract(cr);
    if (!nc.empty())
        w->InvalidateFrame();
    for (Window* c : w->children)
        InvalidateTree(c, area);
}
}  // namespace

void InvalidateRootArea(Window* root, const RECT& areaInRoot)
{
    InvalidateTree(root, areaInRoot);
    SurfaceChanged(root);
}

// Starts at the root and not at the window itself, so that parents and siblings overlapping the
// same area are painted again too.
void InvalidateWindowArea(Window* w)
{
    Window* root = Root(w);
    InvalidateRootArea(root, WindowRectInRoot(w));
}

// An embedded pop-up has no native window and appears inside another one. The window named at
// creation is preferred over the owner; if that handle has died, the owner is used. The loop
// climbs past pop-ups that are embedded themselves, as with a pop-up opened from a pop-up.
Window* HostOf(Window* popup)
{
    if (!IsEmbeddedPopup(popup))
        return popup;
    Window* hint = WindowOf(popup->hostHint);
    Window* host = hint ? Root(hint) : popup->owner;
    while (host && IsEmbeddedPopup(host))
        host = host->owner;
    return host;
}

// Only roots have a surface; a child draws into that of its root. A null window gives null.
Surface* SurfaceOf(Window* w)
{
    Window* r = Root(w);
    return r ? r->surface.get() : nullptr;
}

// ---- creation and destruction ----

WindowClass* FindClass(const char* name)
{
    RegisterStandardClasses();
    if (!name)
        return nullptr;
    std::string key;
    // A class may be named by a small number in place of a string. This has to be tested before
    // Lower, which would read the number as an address.
    if (IS_INTRESOURCE(name)) {
        // atoms are class indices + 0xC000
        WORD atom = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
        WORD i = 0xC000;
        for (auto& [k, c] : Classes())
            if (i++ == atom)
                return c.get();
        return nullptr;
    }
    auto it = Classes().find(Lower(name));
    return it == Classes().end() ? nullptr : it->second.get();
}

// Returns 0 for an empty name or one already taken, in which case the existing class stays as it
// was. Names are compared in lower case, so "Button" and "BUTTON" are the same class.
ATOM AddClass(const WindowClass& wc)
{
    std::string key = Lower(wc.name.c_str());
    if (key.empty() || Classes().count(key))
        return 0;
    auto c = std::make_unique<WindowClass>(wc);
    c->extra.assign(static_cast<size_t>(std::max(0, wc.clsExtra)) * 2 + 8, 0);
    Classes()[key] = std::move(c);
    WORD i = 0xC000;
    for (auto& [k, c2] : Classes()) {
        if (k == key)
            return i;
        ++i;
    }
    return 0;
}

namespace {

// WM_DESTROY goes to the parent before its children. The list is copied because a handler may
// change it during the loop, and the destroyed test skips a child that a handler has already got
// rid of.
void DestroyMessages(Window* w)
{
    w->destroying = true;
    Send(w, WM_DESTROY, 0, 0);
    std::vector<Window*> kids = w->children;
    for (Window* c : kids)
        if (!c->destroyed)
            DestroyMessages(c);
}

// Flags the whole subtree before any message goes out. A handler that calls DestroyWindow on one
// of these windows then gets false from DestroyWindowInternal and cannot start a second
// destruction inside the first.
void MarkDestroying(Window* w)
{
    w->destroying = true;
    for (Window* c : w->children)
        MarkDestroying(c);
}

// Children are freed first, so WM_NCDESTROY runs from the leaves upwards, the reverse of
// WM_DESTROY. The list is copied because each freed child removes itself from it.
void FreeWindow(Window* w)
{
    std::vector<Window*> kids = w->children;
    for (Window* c : kids)
        FreeWindow(c);
    Send(w, WM_NCDESTROY, 0, 0);
    ThreadQueue& q = CurrentQueue();
    // Timers, queued messages and other references are dropped after WM_NCDESTROY, so those that
    // its handler adds for this window are cleared as well.
    q.timers.erase(
        std::remove_if(q.timers.begin(), q.timers.end(), [w](const Timer& t) { return t.hwnd == w->handle; }),
        q.timers.end());
    RemoveMessagesOf(w);
    ForgetWindow(w);
    ForgetMenusOf(w);
    if (w->ownDC) {
        DestroyDCInternal(w->ownDC);
        w->ownDC = nullptr;
    }
    // The created flag is set just before NotifyCreated, so a window refused in WM_NCCREATE or
    // WM_CREATE is not reported as destroyed.
    if (IsNative(w) && w->created)
        NotifyDestroyed(w);
    if (w->parent) {
        auto& v = w->parent->children;
        v.erase(std::remove(v.begin(), v.end(), w), v.end());
    } else {
        auto& v = q.roots;
        v.erase(std::remove(v.begin(), v.end(), w), v.end());
    }
    // Any root still owned by this window would keep a dangling pointer, and HostOf and
    // GetAncestor follow owner.
    for (Window* r : q.roots)
        if (r->owner == w)
            r->owner = nullptr;
    w->control.reset();
    {
        // The table entry and the flag change under one lock, so a lookup from another thread sees
        // either a live window or none.
        std::lock_guard<std::mutex> lock(TableMutex());
        Table().erase(w->id);
        w->destroyed = true;
    }
    // The object is handed to the queue and not deleted here, because callers further up still
    // read it: DestroyMessages and DestroyWindowInternal test destroyed after messages have run.
    q.deadWindows.emplace_back(w);
    GeometryChanged();
}

}  // namespace

// Takes owned pop-ups down first, then hides the window, moves activation, focus and capture away,
// sends the messages and frees the subtree. It returns false for null and for a window whose
// destruction has already begun or ended.
bool DestroyWindowInternal(Window* w)
{
    if (!w || w->destroying || w->destroyed)
        return false;
    ThreadQueue& q = CurrentQueue();
    // Owned pop-ups go first.
    std::vector<Window*> owned;
    // The pop-ups are collected before any is destroyed, because each destruction removes an entry
    // from q.roots and would upset this loop.
    for (Window* r : q.roots)
        if (r->owner == w)
            owned.push_back(r);
    for (Window* o : owned)
        DestroyWindowInternal(o);
    MarkDestroying(w);
    Window* root = Root(w);
    // Area and visibility are recorded now: the next step clears WS_VISIBLE, and after FreeWindow
    // the window is no longer part of the tree.
    RECT area = WindowRectInRoot(w);
    bool wasVisible = IsVisibleChain(w);
    if (w->style & WS_VISIBLE) {
        w->style &= ~WS_VISIBLE;
        GeometryChanged();
    }
    // Activation and focus leave the window before it is told.
    if (!w->parent && gActive == w->handle) {
        Window* next = w->owner && IsVisibleChain(w->owner) ? w->owner : nullptr;
        ActivateWindow(next, WA_ACTIVE);
    }
    Window* f = W(gFocus);
    // Focus may sit on the window or anywhere below it. It goes to the parent if that one stays;
    // otherwise it is cleared and WM_KILLFOCUS is sent directly, so that the old focus window
    // still hears of the loss.
    if (f && (f == w || IsChild(w->handle, f->handle))) {
        if (w->parent && !w->parent->destroying)
            SetFocus(w->parent->handle);
        else {
            gFocus = nullptr;
            Send(f, WM_KILLFOCUS, 0, 0);
        }
    }
    Window* c = W(gCapture);
    if (c && (c == w || IsChild(w->handle, c->handle))) {
        // Cleared before the message, so a handler that asks for the capture window no longer
        // finds this one.
        gCapture = nullptr;
        Send(c, WM_CAPTURECHANGED, 0, 0);
    }
    DestroyMessages(w);
    FreeWindow(w);
    // Only a child leaves a hole in a surface that lives on, so its root repaints the area. When a
    // root goes, its surface goes with it.
    if (wasVisible && root != w && !root->destroyed)
        InvalidateRootArea(root, area);
    q.ReleaseDeadWindows();
    return true;
}

}  // namespace platform::win::detail

using namespace platform::win::detail;

HINSTANCE GetModuleHandleA(LPCSTR)
{
    return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x400000));
}

ATOM RegisterClassA(const WNDCLASSA* wc)
{
    // The standard classes go in first, so that a program class with one of their names is refused
    // as a duplicate.
    RegisterStandardClasses();
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc)
        return 0;
    WindowClass c;
    c.name = wc->lpszClassName;
    c.style = wc->style;
    c.proc = wc->lpfnWndProc;
    c.clsExtra = wc->cbClsExtra;
    c.wndExtra = wc->cbWndExtra;
    c.instance = wc->hInstance;
    c.icon = wc->hIcon;
    c.cursor = wc->hCursor;
    c.background = wc->hbrBackground;
    return AddClass(c);
}

BOOL GetClassInfoA(HINSTANCE, LPCSTR name, WNDCLASSA* wc)
{
    WindowClass* c = FindClass(name);
    if (!c)
        return FALSE;
    // The structure is optional, so a caller may pass null just to test for the class. The name
    // field is the caller's own pointer and is valid no longer than that string.
    if (wc)
        *wc = WNDCLASSA{c->style, c->proc,   c->clsExtra,   c->wndExtra, c->instance,
                        c->icon,  c->cursor, c->background, nullptr,     name};
    return TRUE;
}

int GetClassNameA(HWND hwnd, LPSTR buffer, int size)
{
    Window* w = W(hwnd);
    if (!w || !buffer || size <= 0)
        return 0;
    // One byte is kept for the terminator, which string::copy does not write. For the name
    // "Button" and size 4 the buffer gets "But" and the result is 3.
    const size_t length = w->cls->name.copy(buffer, static_cast<size_t>(size) - 1);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

ULONG_PTR GetClassLongPtrA(HWND hwnd, int index)
{
    Window* w = W(hwnd);
    if (!w)
        return 0;
    switch (index) {
        case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(w->cls->background);
        case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(w->cls->cursor);
        case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(w->cls->icon);
        case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(w->cls->proc);
        case GCL_STYLE: return w->cls->style;
        default: return 0;
    }
}

// The change reaches all windows of the class, since they share the one WindowClass. The old value
// is read before the switch overwrites it.
ULONG_PTR SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value)
{
    Window* w = W(hwnd);
    if (!w)
        return 0;
    ULONG_PTR old = GetClassLongPtrA(hwnd, index);
    switch (index) {
        case GCLP_HBRBACKGROUND: w->cls->background = reinterpret_cast<HBRUSH>(value); break;
        case GCLP_HCURSOR: w->cls->cursor = reinterpret_cast<HCURSOR>(value); break;
        case GCLP_HICON: w->cls->icon = reinterpret_cast<HICON>(value); break;
        case GCL_STYLE: w->cls->style = static_cast<UINT>(value); break;
        default: break;
    }
    return old;
}

namespace {
// Window coordinates stay within +-2^29, so that every edge, width and difference of two edges
// fits an int whatever a caller asks for.
constexpr int64_t kCoordinateLimit = int64_t(1) << 29;

// Takes 64 bits so that a sum of two ints arrives whole and is clamped, where an int sum could
// already have overflowed.
int Coordinate(int64_t v)
{
    return static_cast<int>(std::clamp(v, -kCoordinateLimit, kCoordinateLimit));
}

// The edge at origin + extent (extent below 0 counts as 0).
int FarEdge(int origin, int extent)
{
    // An origin of 100 and an extent of 50 give 150; an extent of -5 gives 100. At the upper limit
    // the edge stops there, and the window becomes narrower than asked.
    return Coordinate(int64_t(origin) + std::max(0, extent));
}
}  // namespace

// Builds the window hidden, enters it in the table and the tree, and only then sends the creation
// messages. Each message runs program code that may destroy the window, so the handle is looked up
// again after them and null is returned if it is gone. The raw pointer must not be trusted as
// alive without that lookup.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height,
                     HWND parentHandle, HMENU menuOrId, HINSTANCE instance, LPVOID param)
{
    WindowClass* cls = FindClass(className);
    if (!cls)
        return nullptr;
    Window* parent = nullptr;
    Window* owner = nullptr;
    // A child must have a living parent. For other windows the same argument names the owner, and
    // a child passed there is replaced by its root, so owners given here are always roots.
    if (style & WS_CHILD) {
        parent = WindowOf(parentHandle);
        if (!parent)
            return nullptr;
    } else if (parentHandle) {
        Window* p = WindowOf(parentHandle);
        if (!p)
            return nullptr;
        owner = Root(p);
    }
    ThreadQueue& q = CurrentQueue();
    auto w = std::make_unique<Window>();
    w->id = NewHandleId();
    w->handle = HandleOf(w->id);
    w->cls = cls;
    w->proc = cls->proc;
    w->parent = parent;
    w->owner = owner;
    // Keeps the exact handle passed, where owner holds only its root. HostOf uses it to find where
    // an embedded pop-up belongs.
    w->hostHint = owner ? parentHandle : nullptr;
    // WS_VISIBLE is held back until the ShowWindow call at the end, so that showing, activation
    // and WM_SHOWWINDOW take their normal path.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->title = title ? title : "";
    w->instance = instance;
    w->thread = std::this_thread::get_id();
    w->queue = &q;
    // This size is the limit that ReadExtra and WriteExtra check. A class asking for 4 extra bytes
    // gets 4 * 2 + 8 = 16; a negative request counts as 0 and gets 8.
    w->extra.assign(static_cast<size_t>(std::max(0, cls->wndExtra)) * 2 + 8, 0);
    if (style & WS_CHILD)
        w->idOrMenu = static_cast<LONG_PTR>(reinterpret_cast<uintptr_t>(menuOrId));
    else
        w->menu = menuOrId;
    if (!parent) {
        RECT scr = CurrentBackend().screen();
        // New roots are staggered by the number already there, starting again after 8: the first
        // is placed at 40, the fourth at 40 + 3 * 24 = 112. A default x also replaces y, and a
        // default width replaces height.
        if (x == CW_USEDEFAULT) {
            x = 40 + static_cast<int>(q.roots.size() % 8) * 24;
            y = 40 + static_cast<int>(q.roots.size() % 8) * 24;
        }
        if (width == CW_USEDEFAULT) {
            width = std::min<int>(640, scr.right - scr.left);
            height = std::min<int>(480, scr.bottom - scr.top);
        }
    } else {
        if (x == CW_USEDEFAULT)
            x = y = 0;
        if (width == CW_USEDEFAULT)
            width = height = 0;
    }
    // Clamping has to follow the default handling, because CW_USEDEFAULT lies outside the allowed
    // range and would no longer be recognised.
    x = Coordinate(x);
    y = Coordinate(y);
    w->rect = RECT{x, y, FarEdge(x, width), FarEdge(y, height)};
    w->normalRect = w->rect;
    Window* raw = w.get();
    {
        std::lock_guard<std::mutex> lock(TableMutex());
        Table()[raw->id] = raw;
    }
    // From here the tree holds the window through plain pointers, until FreeWindow hands it to
    // deadWindows.
    w.release();
    // The two lists run in opposite directions: children are kept front to back, roots back to
    // front. Both inserts therefore put the new window on top.
    if (parent)
        parent->children.insert(parent->children.begin(), raw);
    else {
        q.roots.push_back(raw);
        raw->surface = std::make_unique<Surface>();
        raw->surface->resize(raw->rect.right - raw->rect.left, raw->rect.bottom - raw->rect.top);
    }
    if (cls->style & CS_OWNDC)
        raw->ownDC = CreateWindowDCInternal(raw, true, true);
    GeometryChanged();
    HWND h = raw->handle;
    // The structure lists height before width and y before x. Its style is the requested one,
    // including a WS_VISIBLE that the window itself does not have yet.
    CREATESTRUCTA cs{param, instance,  menuOrId, parentHandle, height, width, y, x, static_cast<LONG>(style),
                     title, className, exStyle};
    if (!parent) {
        MINMAXINFO mmi{};
        Send(raw, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    }
    // A zero answer to WM_NCCREATE or -1 to WM_CREATE refuses the window. The handler may already
    // have destroyed it, so it is looked up by handle; DestroyWindowInternal accepts the null this
    // can give.
    if (!Send(raw, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        DestroyWindowInternal(WindowOf(h));
        return nullptr;
    }
    if (!WindowOf(h))
        return nullptr;
    if (Send(raw, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindowInternal(WindowOf(h));
        return nullptr;
    }
    if (!WindowOf(h))
        return nullptr;
    raw->created = true;
    if (IsNative(raw))
        NotifyCreated(raw);
    RECT c = ClientRectLocal(raw);
    Send(raw, WM_SIZE, SIZE_RESTORED,
         MAKELPARAM(static_cast<WORD>(c.right - c.left), static_cast<WORD>(c.bottom - c.top)));
    if (!WindowOf(h))
        return nullptr;
    Send(raw, WM_MOVE, 0,
         MAKELPARAM(static_cast<WORD>(raw->rect.left + c.left), static_cast<WORD>(raw->rect.top + c.top)));
    if (!WindowOf(h))
        return nullptr;
    if (style & WS_MAXIMIZE)
        ShowWindow(h, (style & WS_VISIBLE) ? SW_SHOWMAXIMIZED : SW_MAXIMIZE);
    else if (style & WS_VISIBLE)
        ShowWindow(h, SW_SHOW);
    return WindowOf(h) ? h : nullptr;
}

BOOL DestroyWindow(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    // A window can be destroyed only from the thread that created it, because its messages and
    // clean-up use the calling thread's queue.
    if (!w || w->thread != std::this_thread::get_id())
        return FALSE;
    return DestroyWindowInternal(w) ? TRUE : FALSE;
}

BOOL IsWindow(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(TableMutex());
    Window* w = FindWindowLocked(hwnd);
    return (w && !w->destroyed) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    return w && IsVisibleChain(w) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

// Returns whether the window was disabled before, not whether the call succeeded. If enable is 1
// and the window is already enabled, 1 == !0 holds and no WM_ENABLE is sent.
BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return FALSE;
    BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    if (enable == !wasDisabled)
        return wasDisabled;
    if (enable)
        w->style &= ~WS_DISABLED;
    else {
        w->style |= WS_DISABLED;
        // A disabled window may not keep focus or capture. The test is for this very window, so
        // focus on one of its children is left where it is.
        if (gFocus == hwnd)
            SetFocus(nullptr);
        if (gCapture == hwnd)
            ReleaseCapture();
    }
    if (!w->parent)
        NotifyEnabled(w, enable != FALSE);
    Send(w, WM_ENABLE, enable ? TRUE : FALSE, 0);
    if (WindowOf(hwnd))
        InvalidateRect(hwnd, nullptr, TRUE);
    return wasDisabled;
}

// True at any depth. The search starts at the parent, so a window is not its own child.
BOOL IsChild(HWND parent, HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return FALSE;
    for (Window* p = w->parent; p; p = p->parent)
        if (p->handle == parent)
            return TRUE;
    return FALSE;
}

BOOL IsZoomed(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    return w && w->maximized ? TRUE : FALSE;
}

HWND GetParent(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return nullptr;
    if (w->parent)
        return w->parent->handle;
    // An owner is reported as parent only for WS_POPUP windows. For other owned roots the result
    // is null, and GetWindow with GW_OWNER gives the owner.
    return (w->style & WS_POPUP) && w->owner ? w->owner->handle : nullptr;
}

// Moves a child to another parent and returns the old one. Roots and a null new parent are
// refused, and so is the window itself or one of its descendants, since that would make a loop
// which Root could never leave.
HWND SetParent(HWND hwnd, HWND newParent)
{
    Window* w = WindowOf(hwnd);
    if (!w || !w->parent)
        return nullptr;
    Window* np = newParent ? WindowOf(newParent) : nullptr;
    if (!np || np == w || IsChild(hwnd, newParent))
        return nullptr;
    Window* old = w->parent;
    HWND oldHandle = old->handle;
    Window* oldRoot = Root(w);
    // Taken before relinking, because the same rect means another place under the new parent. The
    // rect itself is not converted.
    RECT oldArea = WindowRectInRoot(w);
    bool wasVisible = IsVisibleChain(w);
    auto& v = old->children;
    v.erase(std::remove(v.begin(), v.end(), w), v.end());
    w->parent = np;
    np->children.insert(np->children.begin(), w);
    w->MayPaint();
    GeometryChanged();
    if (wasVisible)
        InvalidateRootArea(oldRoot, oldArea);
    InvalidateWindowArea(w);
    RebindDCs(w);
    return oldHandle;
}

HWND GetAncestor(HWND hwnd, UINT flags)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return nullptr;
    switch (flags) {
        case GA_PARENT: return w->parent ? w->parent->handle : GetDesktopWindow();
        case GA_ROOT: return Root(w)->handle;
        case GA_ROOTOWNER: {
            Window* r = Root(w);
            // Each step goes from a root to its owner's root, so a dialog owned by a dialog ends
            // at the main window.
            while (r->owner)
                r = Root(r->owner);
            return r->handle;
        }
        default: return nullptr;
    }
}

HWND GetWindow(HWND hwnd, UINT cmd)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return nullptr;
    if (cmd == GW_OWNER)
        return w->owner ? w->owner->handle : nullptr;
    if (cmd == GW_CHILD)
        return w->children.empty() ? nullptr : w->children.front()->handle;
    std::vector<Window*>* list;
    std::vector<Window*> roots;
    if (w->parent)
        list = &w->parent->children;
    else {
        // Roots are stored back to front, so a reversed copy is used. After that, "first" and
        // "next" mean topmost and next below, for roots and children alike.
        roots = CurrentQueue().roots;
        std::reverse(roots.begin(), roots.end());
        list = &roots;
    }
    auto it = std::find(list->begin(), list->end(), w);
    switch (cmd) {
        case GW_HWNDFIRST: return list->front()->handle;
        case GW_HWNDLAST: return list->back()->handle;
        case GW_HWNDNEXT: return (it + 1) != list->end() ? (*(it + 1))->handle : nullptr;
        case GW_HWNDPREV: return it != list->begin() ? (*(it - 1))->handle : nullptr;
        default: return nullptr;
    }
}

HWND GetDesktopWindow()
{
    // This is not a table entry, so WindowOf does not find it. Functions that accept the desktop
    // compare with this handle before they look up a window.
    return HandleOf(4);
}

HWND GetDlgItem(HWND dialog, int id)
{
    Window* w = WindowOf(dialog);
    if (!w)
        return nullptr;
    // Only direct children are searched. If two share an id, the one in front wins, since the list
    // runs front to back.
    for (Window* c : w->children)
        if (c->idOrMenu == id)
            return c->handle;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    return w && w->parent ? static_cast<int>(w->idOrMenu) : 0;
}

namespace platform::win::detail {

// Finds the deepest visible window at a point given in root coordinates. The first hit in
// front-to-back order wins. A point on a child's frame gives the child itself, and only a point in
// its client area goes on to its children; with no hit, w is the answer.
Window* ChildAt(Window* w, POINT rootPoint)
{
    for (Window* c : w->children) {
        if (!(c->style & WS_VISIBLE) || c->destroyed)
            continue;
        RECT r = WindowRectInRoot(c);
        if (rootPoint.x >= r.left && rootPoint.x < r.right && rootPoint.y >= r.top && rootPoint.y < r.bottom) {
            RECT cr = ClientRectInRoot(c);
            if (rootPoint.x >= cr.left && rootPoint.x < cr.right && rootPoint.y >= cr.top && rootPoint.y < cr.bottom)
                return ChildAt(c, rootPoint);
            return c;
        }
    }
    return w;
}

}  // namespace platform::win::detail

HWND WindowFromPoint(POINT pt)
{
    ThreadQueue& q = CurrentQueue();
    // The last root is the topmost, hence the reverse walk. The screen point is made relative to
    // the root before ChildAt uses it.
    for (auto it = q.roots.rbegin(); it != q.roots.rend(); ++it) {
        Window* r = *it;
        if (!(r->style & WS_VISIBLE))
            continue;
        if (pt.x >= r->rect.left && pt.x < r->rect.right && pt.y >= r->rect.top && pt.y < r->rect.bottom)
            return ChildAt(r, POINT{pt.x - r->rect.left, pt.y - r->rect.top})->handle;
    }
    return nullptr;
}

namespace platform::win::detail {

// WM_MOVE goes before WM_SIZE and carries the client area's origin. Coordinates are packed as
// 16-bit words, so -8 travels as 0xFFF8. A handler may destroy the window on the first message, so
// the second is sent only if it is still there.
void SendSizeMessages(Window* w, bool moved, bool sized)
{
    HWND h = w->handle;
    RECT c = ClientRectLocal(w);
    if (moved) {
        Send(w, WM_MOVE, 0,
             MAKELPARAM(static_cast<WORD>(w->rect.left + c.left), static_cast<WORD>(w->rect.top + c.top)));
        if (!WindowOf(h))
            return;
    }
    if (sized) {
        WPARAM kind = w->minimized ? SIZE_MINIMIZED : w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
        Send(w, WM_SIZE, kind, MAKELPARAM(static_cast<WORD>(c.right - c.left), static_cast<WORD>(c.bottom - c.top)));
    }
}

// Moves, sizes and orders a window; the change is painted and reported.
bool SetPosInternal(Window* w, HWND after, int x, int y, int cx, int cy, UINT flags, bool fromNative)
{
    // The old rectangles, root and visibility are noted before any message or change, since the
    // code below compares with them to decide what to repaint and report.
    HWND h = w->handle;
    RECT old = w->rect;
    RECT oldClient = ClientRectLocal(w);
    Window* root = Root(w);
    RECT oldArea = WindowRectInRoot(w);
    bool wasVisible = IsVisibleChain(w);
    // The handler may rewrite position, size and flags in the structure, and the changed values
    // are used from here on.
    if (!(flags & SWP_NOSENDCHANGING)) {
        WINDOWPOS changing{h, after, x, y, cx, cy, flags};
        Send(w, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&changing));
        if (!WindowOf(h))
            return true;
        x = changing.x;
        y = changing.y;
        cx = changing.cx;
        cy = changing.cy;
        flags = changing.flags;
    }
    RECT nr = old;
    if (!(flags & SWP_NOMOVE)) {
        x = Coordinate(x);
        y = Coordinate(y);
        // The far edges are computed first, while nr still holds the old left and top. Moving a
        // window at 10 to 60 to x = 100 gives right = 100 + 50 = 150; setting left first would
        // spoil the width.
        nr.right = FarEdge(x, nr.right - nr.left);
        nr.bottom = FarEdge(y, nr.bottom - nr.top);
        nr.left = x;
        nr.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        nr.right = FarEdge(nr.left, cx);
        nr.bottom = FarEdge(nr.top, cy);
    }
    w->rect = nr;
    // normalRect follows the window only in its normal state. ShowWindow relies on this and sets
    // maximized before it calls here, so that the rectangle to restore to is not overwritten.
    if (!w->parent && !w->minimized && !w->maximized)
        w->normalRect = nr;
    if (!(flags & SWP_NOZORDER) && after != HWND_TOPMOST && after != HWND_NOTOPMOST) {
        std::vector<Window*>& list = w->parent ? w->parent->children : CurrentQueue().roots;
        list.erase(std::remove(list.begin(), list.end(), w), list.end());
        // Children are stored front to back and roots back to front, so "in front" is the start of
        // one list and the end of the other.
        bool topFirst = w->parent != nullptr;
        auto front = [&] { topFirst ? (void)list.insert(list.begin(), w) : list.push_back(w); };
        auto back = [&] { topFirst ? list.push_back(w) : (void)list.insert(list.begin(), w); };
        if (after == HWND_TOP)
            front();
        else if (after == HWND_BOTTOM)
            back();
        else {
            // The window goes directly behind the given one. With children A, B and after = A, the
            // list becomes A, w, B; with roots A, B and after = B it also becomes A, w, B, because
            // B is on top there. If after is not in this list, w goes to the front.
            auto it = std::find(list.begin(), list.end(), WindowOf(after));
            if (it == list.end())
                front();
            else
                list.insert(topFirst ? it + 1 : it, w);
        }
    }
    if (flags & SWP_SHOWWINDOW) {
        w->style |= WS_VISIBLE;
        w->MayPaint();
    }
    if (flags & SWP_HIDEWINDOW)
        w->style &= ~WS_VISIBLE;
    GeometryChanged();
    bool moved = old.left != nr.left || old.top != nr.top;
    bool resized = (old.right - old.left) != (nr.right - nr.left) || (old.bottom - old.top) != (nr.bottom - nr.top);
    RECT newClient = ClientRectLocal(w);
    bool clientResized = (oldClient.right - oldClient.left) != (newClient.right - newClient.left) ||
                         (oldClient.bottom - oldClient.top) != (newClient.bottom - newClient.top);
    if (!w->parent) {
        // Resizing the surface drops its pixels, so the whole root has to be painted again.
        if (resized) {
            w->surface->resize(nr.right - nr.left, nr.bottom - nr.top);
            InvalidateRootArea(w, RECT{0, 0, nr.right - nr.left, nr.bottom - nr.top});
        }
        // When the change came from the native window itself, reporting it back would echo it, so
        // fromNative holds that back.
        if ((moved || resized) && !fromNative && IsNative(w))
            NotifyGeometry(w);
        // An embedded pop-up has no native window to move or hide; its host has to be put together
        // again.
        if (IsEmbeddedPopup(w) && (moved || resized || (flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)))) {
            if (Window* host = HostOf(w))
                SurfaceChanged(host);
        }
        if (flags & SWP_SHOWWINDOW)
            NotifyShown(w, true);
        if (flags & SWP_HIDEWINDOW)
            NotifyShown(w, false);
    } else if (!(flags & SWP_NOREDRAW)) {
        // For a child both places need paint: the area it left, which its parent and siblings
        // fill, and the area it now covers.
        if (wasVisible)
            InvalidateRootArea(root, oldArea);
        if (IsVisibleChain(w))
            InvalidateRootArea(root, WindowRectInRoot(w));
    }
    if (flags & SWP_FRAMECHANGED)
        w->InvalidateFrame();
    RebindDCs(w);
    WINDOWPOS wp{h,
                 after,
                 static_cast<int>(nr.left),
                 static_cast<int>(nr.top),
                 static_cast<int>(nr.right - nr.left),
                 static_cast<int>(nr.bottom - nr.top),
                 flags};
    Send(w, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    if (!WindowOf(h))
        return true;
    SendSizeMessages(w, moved, clientResized || (flags & SWP_FRAMECHANGED) || (resized && !(flags & SWP_NOSIZE)));
    return true;
}

void NativeResized(Window* nativeRoot, const RECT& frame, const RECT& nativeFrame)
{
    if (!nativeRoot || nativeRoot->destroyed)
        return;
    const RECT& old = nativeRoot->nativeFrame;
    bool frameChanged = old.left != nativeFrame.left || old.top != nativeFrame.top || old.right != nativeFrame.right ||
                        old.bottom != nativeFrame.bottom;
    // Stored before SetPosInternal, which then measures old and new client areas with the same
    // frame and sees no difference from it. SWP_FRAMECHANGED is therefore what makes WM_SIZE go
    // out when only the frame has changed.
    nativeRoot->nativeFrame = nativeFrame;
    HWND h = nativeRoot->handle;
    SetPosInternal(nativeRoot, nullptr, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOZORDER | SWP_NOACTIVATE | (frameChanged ? SWP_FRAMECHANGED : 0), true);
    if (frameChanged && WindowOf(h))
        InvalidateRootArea(nativeRoot, RECT{0, 0, frame.right - frame.left, frame.bottom - frame.top});
}

POINT MinTrackSize(Window* w)
{
    // The structure starts at zero, so a window that does not answer has no minimum. Negative
    // answers count as 0.
    MINMAXINFO mmi{};
    Send(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    return POINT{std::max<LONG>(0, mmi.ptMinTrackSize.x), std::max<LONG>(0, mmi.ptMinTrackSize.y)};
}

// The window manager's close button: the system command, as the caption's close box sends it.
void CloseRequest(Window* nativeRoot)
{
    // Posted and not sent, so the request runs later from the message queue and not inside this
    // call.
    if (nativeRoot && !nativeRoot->destroyed)
        PostMessageA(nativeRoot->handle, WM_SYSCOMMAND, SC_CLOSE, 0);
}

}  // namespace platform::win::detail

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return FALSE;
    // Noted before the change, since afterwards the style bit is set in any case. Only a root that
    // was hidden until now is activated; asking to show a visible one does not activate it.
    bool showing = (flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE);
    SetPosInternal(w, after, x, y, cx, cy, flags, false);
    if (showing && !w->parent && !(flags & SWP_NOACTIVATE) && WindowOf(hwnd))
        ActivateWindow(w, WA_ACTIVE);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Returns whether the window was visible before, not whether the call worked. Each message can end
// in the window's destruction, so the handle is tested again before the window is used further.
BOOL ShowWindow(HWND hwnd, int cmd)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return FALSE;
    BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    if (cmd == SW_HIDE) {
        if (!wasVisible)
            return FALSE;
        Send(w, WM_SHOWWINDOW, FALSE, 0);
        if (!WindowOf(hwnd))
            return wasVisible;
        SetPosInternal(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_HIDEWINDOW, false);
        if (!w->parent && gActive == hwnd) {
            // Activation goes to the visible owner, else to the topmost other visible native root,
            // found by walking the roots backwards, else to nobody.
            Window* next = w->owner && IsVisibleChain(w->owner) ? w->owner : nullptr;
            if (!next)
                for (auto it = CurrentQueue().roots.rbegin(); it != CurrentQueue().roots.rend(); ++it)
                    if (*it != w && IsNative(*it) && ((*it)->style & WS_VISIBLE)) {
                        next = *it;
                        break;
                    }
            ActivateWindow(next, WA_ACTIVE);
        }
        return wasVisible;
    }
    bool activate = !w->parent && (cmd == SW_SHOW || cmd == SW_SHOWNORMAL || cmd == SW_RESTORE ||
                                   cmd == SW_SHOWMAXIMIZED || cmd == SW_SHOWDEFAULT);
    bool sizeChange = false;
    if (!w->parent) {
        if (cmd == SW_SHOWMAXIMIZED && !w->maximized) {
            // The current rectangle is saved as the one to return to. A minimized window keeps the
            // normalRect it has.
            if (!w->minimized)
                w->normalRect = w->rect;
            w->maximized = true;
            w->minimized = false;
            RECT scr = CurrentBackend().screen();
            w->style |= WS_MAXIMIZE;
            SetPosInternal(w, nullptr, scr.left, scr.top, scr.right - scr.left, scr.bottom - scr.top,
                           SWP_NOZORDER | SWP_NOACTIVATE, false);
            sizeChange = true;
        } else if ((cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE) && !w->minimized) {
            // Minimizing leaves rect alone. Only the flags change, and WM_SIZE with SIZE_MINIMIZED
            // tells the window.
            w->minimized = true;
            w->style |= WS_MINIMIZE;
            SendSizeMessages(w, false, true);
            activate = false;
            sizeChange = true;
        } else if ((cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) && (w->minimized || w->maximized)) {
            // The flags are cleared first so that WM_SIZE reports SIZE_RESTORED. The size message
            // below is sent explicitly, because after minimizing the rectangle is often unchanged
            // and SetPosInternal would then send none.
            w->minimized = w->maximized = false;
            w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
            RECT n = w->normalRect;
            SetPosInternal(w, nullptr, n.left, n.top, n.right - n.left, n.bottom - n.top, SWP_NOZORDER | SWP_NOACTIVATE,
                           false);
            SendSizeMessages(w, false, true);
            sizeChange = true;
        }
    }
    (void)sizeChange;
    if (!WindowOf(hwnd))
        return wasVisible;
    if (!wasVisible) {
        // The window hears of this before WS_VISIBLE is set, so its handler can still prepare its
        // content.
        Send(w, WM_SHOWWINDOW, TRUE, 0);
        if (!WindowOf(hwnd))
            return wasVisible;
        SetPosInternal(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW, false);
        InvalidateWindowArea(w);
    }
    if (activate && WindowOf(hwnd))
        ActivateWindow(w, WA_ACTIVE);
    return wasVisible;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect)
{
    if (!rect)
        return FALSE;
    if (hwnd == GetDesktopWindow()) {
        *rect = CurrentBackend().screen();
        return TRUE;
    }
    Window* w = WindowOf(hwnd);
    if (!w)
        return FALSE;
    if (!w->parent) {
        *rect = w->rect;
        return TRUE;
    }
    // A root's rect is already in screen coordinates. A child's is relative to its parent's client
    // area, so that area's screen origin is added.
    POINT o = ClientOriginOnScreen(w->parent);
    *rect = RECT{o.x + w->rect.left, o.y + w->rect.top, o.x + w->rect.right, o.y + w->rect.bottom};
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect)
{
    if (!rect)
        return FALSE;
    if (hwnd == GetDesktopWindow()) {
        RECT s = CurrentBackend().screen();
        *rect = RECT{0, 0, s.right - s.left, s.bottom - s.top};
        return TRUE;
    }
    Window* w = WindowOf(hwnd);
    if (!w)
        return FALSE;
    RECT c = ClientRectLocal(w);
    *rect = RECT{0, 0, c.right - c.left, c.bottom - c.top};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point)
{
    Window* w = WindowOf(hwnd);
    if (!w || !point)
        return FALSE;
    POINT o = ClientOriginOnScreen(w);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point)
{
    Window* w = WindowOf(hwnd);
    if (!w || !point)
        return FALSE;
    POINT o = ClientOriginOnScreen(w);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count)
{
    // Null, the desktop and dead handles all count as the screen, with origin (0, 0). With origins
    // (100, 50) and (30, 20) the offset is (70, 30), so point (5, 5) becomes (75, 35). The result
    // packs that offset, x in the low word.
    POINT a{0, 0}, b{0, 0};
    if (from && from != GetDesktopWindow() && WindowOf(from))
        a = ClientOriginOnScreen(WindowOf(from));
    if (to && to != GetDesktopWindow() && WindowOf(to))
        b = ClientOriginOnScreen(WindowOf(to));
    for (UINT i = 0; i < count; ++i) {
        points[i].x += a.x - b.x;
        points[i].y += a.y - b.y;
    }
    return MAKELONG(static_cast<WORD>(a.x - b.x), static_cast<WORD>(a.y - b.y));
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle)
{
    if (!rect)
        return FALSE;
    // Temporary windows carry the styles into NcInsets, so the answer follows the same rules as
    // real windows. The empty parent serves only to make a WS_CHILD probe count as not native.
    Window probe;
    probe.style = style;
    probe.exStyle = exStyle;
    Window fakeParent;
    if (style & WS_CHILD)
        probe.parent = &fakeParent;
    if (IsNative(&probe))
        probe.nativeFrame = CurrentBackend().nativeFrame(menu != FALSE);
    RECT in = NcInsets(&probe);
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    return TRUE;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* wp)
{
    Window* w = WindowOf(hwnd);
    if (!w || !wp)
        return FALSE;
    wp->flags = 0;
    wp->showCmd = w->minimized ? SW_SHOWMINIMIZED : w->maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    wp->ptMinPosition = POINT{-1, -1};
    wp->ptMaxPosition = POINT{-1, -1};
    if (w->parent)
        wp->rcNormalPosition = w->rect;
    else
        wp->rcNormalPosition = (w->minimized || w->maximized) ? w->normalRect : w->rect;
    return TRUE;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return FALSE;
    // Sent as a message so that the window procedure can store the text its own way or refuse it.
    // Null text is passed as an empty string.
    return static_cast<BOOL>(Send(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")));
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size)
{
    Window* w = WindowOf(hwnd);
    if (!w || !buffer || size <= 0)
        return 0;
    return static_cast<int>(Send(w, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

namespace {

LONG_PTR ReadExtra(Window* w, int index, size_t bytes)
{
    // An access must fit completely: with 16 bytes, index 8 works for 8 bytes, but index 12 would
    // end at 20 and gives 0. The values are copied with memcpy because the index need not be
    // aligned.
    if (index < 0 || static_cast<size_t>(index) + bytes > w->extra.size())
        return 0;
    if (bytes == 4) {
        int32_t v;
        std::memcpy(&v, &w->extra[static_cast<size_t>(index)], 4);
        return v;
    }
    int64_t v;
    std::memcpy(&v, &w->extra[static_cast<size_t>(index)], 8);
    return static_cast<LONG_PTR>(v);
}

LONG_PTR WriteExtra(Window* w, int index, size_t bytes, LONG_PTR value)
{
    LONG_PTR old = ReadExtra(w, index, bytes);
    if (index < 0 || static_cast<size_t>(index) + bytes > w->extra.size())
        return 0;
    if (bytes == 4) {
        int32_t v = static_cast<int32_t>(value);
        std::memcpy(&w->extra[static_cast<size_t>(index)], &v, 4);
    } else {
        int64_t v = value;
        std::memcpy(&w->extra[static_cast<size_t>(index)], &v, 8);
    }
    return old;
}

// The named negative indices select fields of the window; other values are offsets into its extra
// bytes. With bytes == 4 the result must fit a LONG, so the procedure is returned as a token,
// since a 64-bit pointer would be cut off.
LONG_PTR GetLong(Window* w, int index, size_t bytes)
{
    switch (index) {
        case GWL_WNDPROC: return bytes == 4 ? TokenOf(w->proc) : reinterpret_cast<LONG_PTR>(w->proc);
        case GWL_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
        case GWL_HWNDPARENT: return w->owner ? reinterpret_cast<LONG_PTR>(w->owner->handle) : 0;
        case GWL_ID: return w->idOrMenu;
        case GWL_STYLE: return static_cast<LONG>(w->style);
        case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
        case GWL_USERDATA: return bytes == 4 ? static_cast<LONG>(w->userData) : w->userData;
        default: return ReadExtra(w, index, bytes);
    }
}

LONG_PTR SetLong(Window* w, int index, size_t bytes, LONG_PTR value)
{
    LONG_PTR old = GetLong(w, index, bytes);
    switch (index) {
        case GWL_WNDPROC:
            // A 32-bit value goes through uint32_t so that its sign does not spread: 0x80001000
            // stays that and does not become 0xFFFFFFFF80001000. ResolveProc then turns a token
            // back into its procedure.
            w->proc = ResolveProc(reinterpret_cast<WNDPROC>(
                bytes == 4 ? static_cast<uintptr_t>(static_cast<uint32_t>(value)) : static_cast<uintptr_t>(value)));
            break;
        case GWL_HINSTANCE: w->instance = reinterpret_cast<HINSTANCE>(value); break;
        case GWL_HWNDPARENT: {
            Window* o = WindowOf(reinterpret_cast<HWND>(value));
            w->owner = o ? Root(o) : nullptr;
            break;
        }
        case GWL_ID: w->idOrMenu = value; break;
        case GWL_STYLE: {
            // The visible bit keeps its present state whatever the caller passes. Showing and
            // hiding go through ShowWindow or SetWindowPos, which also repaint and notify.
            DWORD visible = w->style & WS_VISIBLE;
            w->style = (static_cast<DWORD>(value) & ~WS_VISIBLE) | visible;
            GeometryChanged();
            break;
        }
        case GWL_EXSTYLE:
            w->exStyle = static_cast<DWORD>(value);
            // Frame widths depend on these styles, so client areas can change without any move,
            // and cached geometry must count as stale.
            GeometryChanged();
            break;
        case GWL_USERDATA: w->userData = value; break;
        default: return WriteExtra(w, index, bytes, value);
    }
    return old;
}

}  // namespace

LONG GetWindowLongA(HWND hwnd, int index)
{
    Window* w = WindowOf(hwnd);
    return w ? static_cast<LONG>(GetLong(w, index, 4)) : 0;
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value)
{
    Window* w = WindowOf(hwnd);
    // The LONG is widened for SetLong and the old value is cut back to 32 bits. A dead handle
    // gives 0, which can also be a real old value.
    return w ? static_cast<LONG>(SetLong(w, index, 4, value)) : 0;
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index)
{
    Window* w = WindowOf(hwnd);
    return w ? GetLong(w, index, 8) : 0;
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value)
{
    Window* w = WindowOf(hwnd);
    return w ? SetLong(w, index, 8, value) : 0;
}
