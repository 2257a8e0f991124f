// The default window procedure and non-client painting.
#include <cstring>

#include "platform/win/backend.h"
#include "platform/win/core.h"
#include "platform/win/gdi_internal.h"

namespace platform::win::detail {

// Supplies the standard reaction to messages that a window procedure passes on, and paints the
// frame, caption and scroll bars. DefWindowProcA looks up the Window record, answers 0 for an
// unknown handle, and otherwise reads or updates its title, icons and ncActive flag. Painting
// takes two routes: WM_ERASEBKGND fills the client area through the caller's DC, while WM_NCPAINT
// and WM_NCACTIVATE lead to PaintNonClient, which obtains a window DC of its own. System commands
// travel as further messages, so Alt+F4 ends as a WM_CLOSE that the window procedure can still
// intercept.
void DrawScrollBars(Window* w, HDC hdc);

HBRUSH ClassBrush(Window* w)
{
    return w->cls ? w->cls->background : nullptr;
}

void EraseBackground(Window* w, HDC hdc)
{
    HBRUSH b = ClassBrush(w);
    if (!b)
        return;
    RECT c;
    GetClientRect(w->handle, &c);
    FillRect(hdc, &c, b);
}

void PaintNonClient(Window* w)
{
    NcLayout l = LayoutOf(w);
    if (!l.frame && !l.caption && !l.edge && !l.vscroll && !l.hscroll)
        return;
    HDC hdc = GetWindowDC(w->handle);
    if (!hdc)
        return;
    RECT r{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    if (l.frame == 1) {
        FrameRect(hdc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
    } else if (l.frame >= 3) {
        DrawEdge(hdc, &r, EDGE_RAISED, BF_RECT);
        for (int i = 2; i < l.frame; ++i) {
            FrameRect(hdc, &r, GetSysColorBrush(COLOR_3DFACE));
            InflateRect(&r, -1, -1);
        }
    }
    if (l.frame == 1)
        InflateRect(&r, -1, -1);
    if (l.caption) {
        RECT cap{r.left, r.top, r.right, r.top + l.caption};
        // ActivateWindow moves gActive before it sends WM_NCACTIVATE, so the window losing the
        // activation already fails the second test and is drawn inactive once its ncActive is
        // false.
        bool active = w->ncActive || gActive == w->handle;
        // The last caption row is a line in the face colour: of a caption 19 high, rows 0 to 17
        // take the caption colour and row 18 the line.
        FillSolid(hdc, RECT{cap.left, cap.top, cap.right, cap.bottom - 1},
                  SysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
        FillSolid(hdc, RECT{cap.left, cap.bottom - 1, cap.right, cap.bottom}, SysColor(COLOR_3DFACE));
        // Created when the first caption is painted and shared by all later ones, so it must not
        // be deleted after use.
        static HFONT captionFont =
            CreateFontA(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, VARIABLE_PITCH, "MS Sans Serif");
        HGDIOBJ old = SelectObject(hdc, captionFont);
        SetBkMode(hdc, TRANSPARENT);
        SetTextColor(hdc, SysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        RECT tr{cap.left + 4, cap.top, cap.right - 4, cap.bottom - 1};
        DrawTextA(hdc, w->title.c_str(), static_cast<int>(w->title.size()), &tr,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        SelectObject(hdc, old);
        r.top += l.caption;
    }
    if (w->exStyle & WS_EX_CLIENTEDGE)
        DrawEdge(hdc, &r, EDGE_SUNKEN, BF_RECT);
    if (w->exStyle & WS_EX_STATICEDGE)
        DrawEdge(hdc, &r, BDR_SUNKENOUTER, BF_RECT);
    if (l.vscroll || l.hscroll)
        DrawScrollBars(w, hdc);
    ReleaseDC(w->handle, hdc);
    SurfaceChanged(w);
}

}  // namespace platform::win::detail

using namespace platform::win::detail;

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return 0;
    switch (message) {
        case WM_NCCREATE: return TRUE;
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // The pair validates the update region; without it the window would go on receiving
            // WM_PAINT.
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            if (!ClassBrush(w))
                return 0;
            EraseBackground(w, reinterpret_cast<HDC>(wParam));
            return 1;
        }
        case WM_NCPAINT: PaintNonClient(w); return 0;
        case WM_NCACTIVATE:
            w->ncActive = LOWORD(wParam) != 0;
            // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is
            // compared; a window with only a border would pass a plain non-zero test.
            if ((w->style & WS_CAPTION) == WS_CAPTION)
                PaintNonClient(w);
            return TRUE;
        case WM_ACTIVATE:
            // The high word marks a minimized window, which does not take the focus. When
            // ActivateWindow sent this message, gActive is already set, so SetFocus does not
            // activate a second time.
            if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam))
                SetFocus(hwnd);
            return 0;
        case WM_SETTEXT: {
            const char* t = reinterpret_cast<const char*>(lParam);
            w->title = t ? t : "";
            if (IsNative(w))
                NotifyTitle(w);
            else if ((w->style & WS_CAPTION) == WS_CAPTION)
                w->InvalidateFrame();
            return TRUE;
        }
        case WM_GETTEXT: {
            if (wParam == 0 || !lParam)
                return 0;
            // wParam counts the terminator and is not 0 here, so subtracting 1 cannot wrap. For
            // the title "Settings" and a buffer of 5, n is 4 and the buffer receives "Sett".
            size_t n = std::min(w->title.size(), static_cast<size_t>(wParam) - 1);
            std::memcpy(reinterpret_cast<char*>(lParam), w->title.data(), n);
            reinterpret_cast<char*>(lParam)[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->title.size());
        case WM_MOUSEWHEEL:
            // Climbs the parent chain through each window's own procedure until one handles the
            // wheel. The position is in screen coordinates, so lParam can go on unchanged.
            if (w->parent)
                return SendMessageA(w->parent->handle, message, wParam, lParam);
            return 0;
        case WM_RBUTTONUP: {
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ClientToScreen(hwnd, &p);
            // The casts keep the low 16 bits, which preserves negative screen positions: -5
            // travels as 0xFFFB and GET_X_LPARAM reads it back as -5.
            SendMessageA(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd),
                         MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
            return 0;
        }
        case WM_CONTEXTMENU:
            if (w->parent)
                return SendMessageA(w->parent->handle, message, wParam, lParam);
            return 0;
        case WM_SYSCHAR:
            // Alt+Space: the window menu.
            if (wParam == ' ' && (Root(w)->style & WS_SYSMENU))
                SendMessageA(Root(w)->handle, WM_SYSCOMMAND, SC_KEYMENU, ' ');
            return 0;
        case WM_SYSCOMMAND:
            switch (wParam & 0xFFF0) {
                case SC_KEYMENU:
                    if (lParam == ' ' && !w->parent && (w->style & WS_SYSMENU)) {
                        RECT r;
                        GetWindowRect(hwnd, &r);
                        UINT id = CurrentBackend().trackPopupMenu(GetSystemMenu(hwnd, FALSE), r.left, r.top, hwnd);
                        // An id of 0 means that nothing was chosen. A choice is posted, so it runs
                        // through the cases below only after this call has returned.
                        if (id)
                            PostMessageA(hwnd, WM_SYSCOMMAND, id, 0);
                    }
                    return 0;
                case SC_CLOSE: SendMessageA(hwnd, WM_CLOSE, 0, 0); return 0;
                case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
                case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); return 0;
                case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
                default: return 0;
            }
        case WM_SYSKEYDOWN:
            // Bit 29 is set while Alt is held. The command goes to the root, so Alt+F4 pressed in
            // a child window closes the whole window.
            if (wParam == VK_F4 && (lParam & (1 << 29)))
                PostMessageA(Root(w)->handle, WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        case WM_SETICON: {
            HICON old = wParam == ICON_BIG ? w->bigIcon : w->smallIcon;
            (wParam == ICON_BIG ? w->bigIcon : w->smallIcon) = reinterpret_cast<HICON>(lParam);
            return reinterpret_cast<LRESULT>(old);
        }
        case WM_GETICON: return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? w->bigIcon : w->smallIcon);
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            SetBkColor(reinterpret_cast<HDC>(wParam), SysColor(COLOR_3DFACE));
            SetTextColor(reinterpret_cast<HDC>(wParam), SysColor(COLOR_BTNTEXT));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_3DFACE));
        case WM_NCHITTEST: {
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ScreenToClient(hwnd, &p);
            RECT c;
            GetClientRect(hwnd, &c);
            return PtInRect(&c, p) ? HTCLIENT : HTBORDER;
        }
        default: return 0;
    }
}
