// Window scroll bars: state, drawing and mouse handling.
#include <algorithm>

#include "platform/win/core.h"
#include "platform/win/gdi_internal.h"

namespace platform::win::detail {

void DrawScrollBars(Window*, HDC) {}
bool ScrollBarMouse(Window*, UINT, POINT) { return false; }

namespace {

ScrollBarState* BarOf(Window* w, int bar)
{
    if (bar == SB_VERT)
        return &w->vscroll;
    if (bar == SB_HORZ)
        return &w->hscroll;
    return nullptr;
}

// Shows or hides the bars by their style bits; the client area changes with them.
void SetBarStyle(Window* w, DWORD bits, bool show)
{
    DWORD style = show ? (w->style | bits) : (w->style & ~bits);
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
    s->pos = std::clamp(s->pos, s->min, top);
    bool needed = s->page == 0 ? s->max > s->min : s->max - s->min + 1 > static_cast<int>(s->page);
    SetBarStyle(w, bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL, needed || (info->fMask & SIF_DISABLENOSCROLL));
    if (redraw)
        w->ncDirty = true;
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

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw)
{
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, pos, 0};
    Window* w = W(hwnd);
    ScrollBarState* s = w ? BarOf(w, bar) : nullptr;
    int old = s ? s->pos : 0;
    SetScrollInfo(hwnd, bar, &si, redraw);
    return old;
}

int GetScrollPos(HWND hwnd, int bar)
{
    Window* w = W(hwnd);
    ScrollBarState* s = w ? BarOf(w, bar) : nullptr;
    return s ? s->pos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw)
{
    SCROLLINFO si{sizeof si, SIF_RANGE, minPos, maxPos, 0, 0, 0};
    return SetScrollInfo(hwnd, bar, &si, redraw) >= 0;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show)
{
    Window* w = W(hwnd);
    if (!w)
        return FALSE;
    DWORD bits = bar == SB_VERT ? WS_VSCROLL : bar == SB_HORZ ? WS_HSCROLL : bar == SB_BOTH ? WS_VSCROLL | WS_HSCROLL : 0;
    SetBarStyle(w, bits, show != 0);
    return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows)
{
    Window* w = W(hwnd);
    if (!w)
        return FALSE;
    if (bar == SB_VERT || bar == SB_BOTH)
        w->vscroll.disabled = arrows;
    if (bar == SB_HORZ || bar == SB_BOTH)
        w->hscroll.disabled = arrows;
    w->ncDirty = true;
    return TRUE;
}
