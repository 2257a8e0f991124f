// Window scroll bars: state, drawing and mouse handling.
#include <algorithm>

#include "platform/win/core.h"
#include "platform/win/gdi_internal.h"

namespace platform::win::detail {

namespace {

// In pixels: kArrow is both the thickness of a bar and the length of its arrow buttons, kMinThumb
// the shortest proportional thumb.
constexpr int kArrow = 16, kMinThumb = 8;
constexpr WORD kNoPart = 0xFFFF;

// Worked out anew for each use from the window and its scroll state. A thumbSize of 0 means that
// there is no thumb.
struct BarGeometry {
    RECT rect{};  // window coordinates
    bool vertical = true;
    bool enabled = false;
    int thumbStart = 0, thumbSize = 0;  // along the bar, from its start
    int length = 0;
};

ScrollBarState* BarOf(Window* w, int bar);

// Largest position the thumb can reach: the page covers the rest.
int TopPosition(const ScrollBarState& s)
{
    // Example: min 0, max 99 and page 10 give 99 - 9 = 90, as positions 90 to 99 fill the last
    // page. Page 0 gives max itself, and a page larger than the range gives min.
    return std::max(s.min, s.max - std::max(0, static_cast<int>(s.page) - 1));
}

// pos is a parameter and not read from the state, so that DrawScrollBars can show the thumb where
// it is being dragged.
BarGeometry GeometryOf(Window* w, int bar, int pos)
{
    BarGeometry g;
    RECT c = ClientRectLocal(w);
    g.vertical = bar == SB_VERT;
    // The bar lies just outside the client area, along its right or lower edge.
    g.rect = g.vertical ? RECT{c.right, c.top, c.right + kArrow, c.bottom}
                        : RECT{c.left, c.bottom, c.right, c.bottom + kArrow};
    g.length = g.vertical ? g.rect.bottom - g.rect.top : g.rect.right - g.rect.left;
    const ScrollBarState& s = *BarOf(w, bar);
    int top = TopPosition(s);
    g.enabled = top > s.min && s.disabled != ESB_DISABLE_BOTH && !(w->style & WS_DISABLED);
    int track = g.length - 2 * kArrow;
    // Returns without a thumb when the bar is off or the track between the arrows is too short;
    // PartAt then finds only the arrows.
    if (!g.enabled || track < kMinThumb)
        return g;
    int range = s.max - s.min + 1;
    g.thumbSize =
        s.page == 0 ? kArrow : std::max(kMinThumb, static_cast<int>(static_cast<int64_t>(track) * s.page / range));
    g.thumbSize = std::min(g.thumbSize, track);
    int movable = track - g.thumbSize;
    int clamped = std::clamp(pos, s.min, top);
    // Example: length 132, range 0 to 99, page 10, pos 45. The track is 100, the thumb 10, movable
    // 90 and top 90, so the thumb starts at 16 + 90 * 45 / 90 = 61. The divisor is above zero
    // because an enabled bar has top > min.
    g.thumbStart = kArrow + static_cast<int>(static_cast<int64_t>(movable) * (clamped - s.min) / (top - s.min));
    return g;
}

bool HasBar(Window* w, int bar)
{
    return (w->style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)) != 0;
}

// The part of a bar under a point along it: a WM_xSCROLL code, SB_THUMBTRACK for the thumb.
WORD PartAt(const BarGeometry& g, int along)
{
    if (along < 0 || along >= g.length)
        return kNoPart;
    if (along < kArrow)
        return SB_LINEUP;
    if (along >= g.length - kArrow)
        return SB_LINEDOWN;
    if (!g.thumbSize)
        return kNoPart;
    if (along < g.thumbStart)
        return SB_PAGEUP;
    if (along >= g.thumbStart + g.thumbSize)
        return SB_PAGEDOWN;
    return SB_THUMBTRACK;
}

void Arrow(HDC hdc, RECT r, int direction, bool enabled)  // 0 up, 1 down, 2 left, 3 right
{
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    COLORREF color = SysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    for (int i = 0; i < 4; ++i) {
        // The four lines are 1, 3, 5 and 7 pixels long and form a triangle: growing from the tip
        // for up and left, shrinking toward it for down and right.
        int d = direction == 0 || direction == 2 ? i : 3 - i;
        RECT line = direction < 2 ? RECT{cx - d, cy - 2 + i, cx + d + 1, cy - 1 + i}
                                  : RECT{cx - 2 + i, cy - d, cx - 1 + i, cy + d + 1};
        FillSolid(hdc, line, color);
    }
}

void Button(HDC hdc, RECT r, bool pressed)
{
    FillSolid(hdc, r, SysColor(COLOR_3DFACE));
    if (pressed)
        FrameRect(hdc, &r, GetSysColorBrush(COLOR_3DSHADOW));
    else
        DrawEdge(hdc, &r, EDGE_RAISED, BF_RECT);
}

// The one press on a scroll bar that is under way on this thread; a null hwnd means none. grab and
// lastAlong are pixels along the bar, trackPos is a scroll position.
struct Tracking {
    HWND hwnd = nullptr;
    int bar = SB_VERT;
    WORD part = kNoPart;
    bool over = false;  // the pointer is over the pressed part
    int grab = 0;       // pointer offset inside the thumb
    int trackPos = 0;
    int lastAlong = 0;
    UINT_PTR timer = 0;
};

thread_local Tracking gTrack;

int AlongOf(const BarGeometry& g, POINT p)
{
    return g.vertical ? p.y - g.rect.top : p.x - g.rect.left;
}

// The message holds only the low 16 bits of the position. A handler gets the full value from
// GetScrollInfo, which reads the window's state.
void SendScroll(Window* w, int bar, WORD code, int pos)
{
    Send(w, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(pos)), 0);
}

void StopRepeat()
{
    if (gTrack.timer)
        KillTimer(nullptr, gTrack.timer);
    gTrack.timer = 0;
}

void CALLBACK RepeatScroll(HWND, UINT, UINT_PTR, DWORD)
{
    Window* w = WindowOf(gTrack.hwnd);
    if (!w) {
        StopRepeat();
        gTrack = Tracking{};
        return;
    }
    // Replaces the 300 ms start delay by repeats every 50 ms.
    StopRepeat();
    gTrack.timer = SetTimer(nullptr, 0, 50, RepeatScroll);
    BarGeometry g = GeometryOf(w, gTrack.bar, BarOf(w, gTrack.bar)->pos);
    // The part is looked up with the present thumb, so paging stops once the thumb has come under
    // the pointer.
    if (gTrack.over && PartAt(g, gTrack.lastAlong) == gTrack.part)
        SendScroll(w, gTrack.bar, gTrack.part, 0);
}

void Redraw(Window* w)
{
    w->InvalidateFrame();
}

}  // namespace

void DrawScrollBars(Window* w, HDC hdc)
{
    for (int bar : {SB_VERT, SB_HORZ}) {
        if (!HasBar(w, bar))
            continue;
        bool tracking = gTrack.hwnd == w->handle && gTrack.bar == bar;
        ScrollBarState& s = *BarOf(w, bar);
        // During a drag the thumb follows trackPos, because s.pos changes only when the program
        // sets it.
        BarGeometry g = GeometryOf(w, bar, tracking && gTrack.part == SB_THUMBTRACK ? gTrack.trackPos : s.pos);
        FillSolid(hdc, g.rect, SysColor(COLOR_SCROLLBAR));
        RECT first = g.vertical ? RECT{g.rect.left, g.rect.top, g.rect.right, g.rect.top + kArrow}
                                : RECT{g.rect.left, g.rect.top, g.rect.left + kArrow, g.rect.bottom};
        RECT last = g.vertical ? RECT{g.rect.left, g.rect.bottom - kArrow, g.rect.right, g.rect.bottom}
                               : RECT{g.rect.right - kArrow, g.rect.top, g.rect.right, g.rect.bottom};
        bool pressedFirst = tracking && gTrack.over && gTrack.part == SB_LINEUP;
        bool pressedLast = tracking && gTrack.over && gTrack.part == SB_LINEDOWN;
        Button(hdc, first, pressedFirst);
        Button(hdc, last, pressedLast);
        bool upOn = g.enabled && !(s.disabled & ESB_DISABLE_LTUP);
        bool downOn = g.enabled && !(s.disabled & ESB_DISABLE_RTDN);
        Arrow(hdc, first, g.vertical ? 0 : 2, upOn);
        Arrow(hdc, last, g.vertical ? 1 : 3, downOn);
        if (g.thumbSize) {
            RECT thumb = g.vertical ? RECT{g.rect.left, g.rect.top + g.thumbStart, g.rect.right,
                                           g.rect.top + g.thumbStart + g.thumbSize}
                                    : RECT{g.rect.left + g.thumbStart, g.rect.top,
                                           g.rect.left + g.thumbStart + g.thumbSize, g.rect.bottom};
            Button(hdc, thumb, false);
        }
    }
    // The square where both bars would meet belongs to neither of them and is filled separately.
    if (HasBar(w, SB_VERT) && HasBar(w, SB_HORZ)) {
        RECT c = ClientRectLocal(w);
        FillSolid(hdc, RECT{c.right, c.bottom, c.right + kArrow, c.bottom + kArrow}, SysColor(COLOR_3DFACE));
    }
}

// Returns true when the event belongs to a scroll bar. A press starts tracking and takes the
// capture; moves and the release are then handled against the part first pressed, wherever the
// pointer is.
bool ScrollBarMouse(Window* w, UINT message, POINT windowPoint)
{
    // The capture has gone elsewhere, so the press is given up and no closing scroll message is
    // sent.
    if (gTrack.hwnd && gCapture != gTrack.hwnd) {
        StopRepeat();
        gTrack = Tracking{};
    }
    if (gTrack.hwnd) {
        if (gTrack.hwnd != w->handle)
            return false;
        HWND h = w->handle;
        ScrollBarState& s = *BarOf(w, gTrack.bar);
        BarGeometry g = GeometryOf(w, gTrack.bar, s.pos);
        int along = AlongOf(g, windowPoint);
        gTrack.lastAlong = along;
        if (message == WM_MOUSEMOVE) {
            if (gTrack.part == SB_THUMBTRACK) {
                int track = g.length - 2 * kArrow - g.thumbSize;
                int top = TopPosition(s);
                // Reverses the thumb formula of GeometryOf, rounding to the nearest position. With
                // track 90, min 0, top 90 and grab 4, a pointer at 65 gives offset 65 - 4 - 16 =
                // 45 and position (45 * 90 + 45) / 90 = 45.
                int offset = std::clamp(along - gTrack.grab - kArrow, 0, std::max(0, track));
                int pos =
                    track > 0
                        ? s.min + static_cast<int>((static_cast<int64_t>(offset) * (top - s.min) + track / 2) / track)
                        : s.min;
                // Small moves that leave the position the same send nothing. The state is updated
                // before the send, so the handler already reads the new trackPos.
                if (pos != gTrack.trackPos) {
                    gTrack.trackPos = pos;
                    s.trackPos = pos;
                    Redraw(w);
                    SendScroll(w, gTrack.bar, SB_THUMBTRACK, pos);
                }
            } else {
                // Off the pressed part the button is drawn raised and RepeatScroll sends nothing;
                // moving back onto it resumes both.
                bool over = PartAt(g, along) == gTrack.part;
                if (over != gTrack.over) {
                    gTrack.over = over;
                    Redraw(w);
                }
            }
            return true;
        }
        if (message == WM_LBUTTONUP) {
            // The tracking is copied and reset before the capture is released and messages go out,
            // as the handlers may begin new tracking or destroy the window. For the same reason w
            // is looked up again before it is used.
            Tracking done = gTrack;
            StopRepeat();
            gTrack = Tracking{};
            ReleaseCapture();
            if ((w = WindowOf(h))) {
                Redraw(w);
                if (done.part == SB_THUMBTRACK)
                    SendScroll(w, done.bar, SB_THUMBPOSITION, done.trackPos);
                if ((w = WindowOf(h)))
                    SendScroll(w, done.bar, SB_ENDSCROLL, 0);
            }
        }
        return true;
    }
    if (message != WM_LBUTTONDOWN && message != WM_LBUTTONDBLCLK)
        return false;
    for (int bar : {SB_VERT, SB_HORZ}) {
        if (!HasBar(w, bar))
            continue;
        BarGeometry g = GeometryOf(w, bar, BarOf(w, bar)->pos);
        // A press on a disabled bar is not claimed, so the function can end with false.
        if (!PtInRect(&g.rect, windowPoint) || !g.enabled)
            continue;
        int along = AlongOf(g, windowPoint);
        WORD part = PartAt(g, along);
        // The press is on the bar but on no usable part: it is used up without starting to track.
        if (part == kNoPart)
            return true;
        ScrollBarState& s = *BarOf(w, bar);
        // grab keeps the pointer's distance from the start of the thumb, so the thumb does not
        // jump at the first move of a drag.
        gTrack = Tracking{w->handle, bar, part, true, along - g.thumbStart, s.pos, along, 0};
        s.trackPos = s.pos;
        SetCapture(w->handle);
        Redraw(w);
        if (part != SB_THUMBTRACK) {
            // The first step is sent at once below; repeats begin after 300 ms if the button is
            // still held.
            gTrack.timer = SetTimer(nullptr, 0, 300, RepeatScroll);
            SendScroll(w, bar, part, 0);
        }
        return true;
    }
    return false;
}

namespace {

ScrollBarState* BarOf(Window* w, int bar)
{
    if (bar == SB_VERT)
        return &w->vscroll;
    if (bar == SB_HORZ)
        return &w->hscroll;
    // SB_BOTH and other values end here, so SetScrollInfo and GetScrollInfo check for null. The
    // drawing and mouse code passes only SB_VERT and SB_HORZ.
    return nullptr;
}

// Shows or hides the bars by their style bits; the client area changes with them.
void SetBarStyle(Window* w, DWORD bits, bool show)
{
    DWORD style = show ? (w->style | bits) : (w->style & ~bits);
    // With the bits already as wanted, the window is left alone, so a program can call
    // SetScrollInfo often without a new frame calculation each time.
    if (style == w->style)
        return;
    SetWindowLongA(w->handle, GWL_STYLE, static_cast<LONG>(style));
    SetWindowPos(w->handle, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

}  // namespace

}  // namespace platform::win::detail

using namespace platform::win::detail;

int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw)
{
    Window* w = W(hwnd);
    ScrollBarState* s = w && info ? BarOf(w, bar) : nullptr;
    if (!s)
        return 0;
    if (info->fMask & SIF_RANGE) {
        s->min = info->nMin;
        s->max = info->nMax;
    }
    if (info->fMask & SIF_PAGE)
        s->page = info->nPage;
    if (info->fMask & SIF_POS)
        s->pos = info->nPos;
    int top = std::max(s->min, s->max - std::max(0, static_cast<int>(s->page) - 1));
    // Clamped on every call, even if only the range or page was given, so a shrinking range pulls
    // the position in. With range 0 to 99 and page 10, a request for 95 is stored and returned as
    // 90.
    s->pos = std::clamp(s->pos, s->min, top);
    // The bar is shown when the range is larger than one page. SIF_DISABLENOSCROLL keeps it
    // visible otherwise, and GeometryOf then reports it as disabled.
    bool needed = s->page == 0 ? s->max > s->min : s->max - s->min + 1 > static_cast<int>(s->page);
    SetBarStyle(w, bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL, needed || (info->fMask & SIF_DISABLENOSCROLL));
    if (redraw)
        w->InvalidateFrame();
    return s->pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info)
{
    Window* w = W(hwnd);
    ScrollBarState* s = w && info ? BarOf(w, bar) : nullptr;
    if (!s)
        return FALSE;
    if (info->fMask & SIF_RANGE) {
        info->nMin = s->min;
        info->nMax = s->max;
    }
    if (info->fMask & SIF_PAGE)
        info->nPage = s->page;
    if (info->fMask & SIF_POS)
        info->nPos = s->pos;
    if (info->fMask & SIF_TRACKPOS)
        info->nTrackPos = s->trackPos;
    return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show)
{
    Window* w = W(hwnd);
    if (!w)
        return FALSE;
    DWORD bits = bar == SB_VERT   ? WS_VSCROLL
                 : bar == SB_HORZ ? WS_HSCROLL
                 : bar == SB_BOTH ? WS_VSCROLL | WS_HSCROLL
                                  : 0;
    // An unknown bar value gives no bits, so the style stays as it is and the result is still
    // TRUE.
    SetBarStyle(w, bits, show != 0);
    return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows)
{
    Window* w = W(hwnd);
    if (!w)
        return FALSE;
    // The new value replaces the old one and is not combined with it, so ESB_ENABLE_BOTH, which is
    // 0, turns both arrows on again.
    if (bar == SB_VERT || bar == SB_BOTH)
        w->vscroll.disabled = arrows;
    if (bar == SB_HORZ || bar == SB_BOTH)
        w->hscroll.disabled = arrows;
    w->InvalidateFrame();
    return TRUE;
}
