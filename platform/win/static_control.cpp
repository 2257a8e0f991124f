// The "STATIC" class: text, rectangles, frames and images.
#include <string>

#include "platform/win/controls.h"

namespace platform::win::detail {

namespace {

// The image belongs to the program: the control stores the handle, draws it and hands it back when
// it is replaced, but never deletes it.
struct StaticState : FontHolder {
    HANDLE image = nullptr;
};

// Sets default colours before asking the parent, so that a WM_CTLCOLORSTATIC handler can override
// them on the same device context. A parent that returns no brush, or no parent at all, gives the
// dialog face colour.
HBRUSH StaticBrush(HWND hwnd, HDC hdc)
{
    SetBkColor(hdc, SysColor(COLOR_3DFACE));
    SetTextColor(hdc, SysColor(COLOR_BTNTEXT));
    HWND parent = ParentOf(hwnd);
    HBRUSH b = parent ? reinterpret_cast<HBRUSH>(SendMessageA(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(hdc),
                                                              reinterpret_cast<LPARAM>(hwnd)))
                      : nullptr;
    return b ? b : GetSysColorBrush(COLOR_3DFACE);
}

void PaintStatic(HWND hwnd, HDC hdc, StaticState* s)
{
    Window* w = WindowOf(hwnd);
    RECT r;
    GetClientRect(hwnd, &r);
    // The type is a number in the low style bits, not a set of flags, so it is masked out and
    // compared as a whole.
    DWORD type = w->style & SS_TYPEMASK;
    switch (type) {
        case SS_BLACKRECT: FillSolid(hdc, r, SysColor(COLOR_WINDOWFRAME)); break;
        case SS_GRAYRECT: FillSolid(hdc, r, SysColor(COLOR_3DSHADOW)); break;
        case SS_WHITERECT: FillSolid(hdc, r, SysColor(COLOR_3DHILIGHT)); break;
        case SS_BLACKFRAME: FrameRect(hdc, &r, GetSysColorBrush(COLOR_WINDOWFRAME)); break;
        case SS_GRAYFRAME: FrameRect(hdc, &r, GetSysColorBrush(COLOR_3DSHADOW)); break;
        case SS_WHITEFRAME: FrameRect(hdc, &r, GetSysColorBrush(COLOR_3DHILIGHT)); break;
        case SS_ETCHEDHORZ:
        case SS_ETCHEDVERT:
        case SS_ETCHEDFRAME: {
            FillRect(hdc, &r, StaticBrush(hwnd, hdc));
            // The horizontal and vertical types are a single etched line along the top or left
            // side; only the frame type goes all round.
            UINT sides = type == SS_ETCHEDHORZ ? BF_TOP : type == SS_ETCHEDVERT ? BF_LEFT : BF_RECT;
            DrawEdge(hdc, &r, EDGE_ETCHED, sides);
            break;
        }
        case SS_BITMAP:
        case SS_ICON: {
            FillRect(hdc, &r, StaticBrush(hwnd, hdc));
            if (!s->image)
                break;
            if (type == SS_ICON) {
                DrawIconEx(hdc, 0, 0, static_cast<HICON>(s->image), 0, 0, 0, nullptr, 0);
                break;
            }
            // Zeroed so that a handle GetObjectA cannot read gives a size of 0 by 0 instead of
            // random numbers.
            BITMAP bm{};
            GetObjectA(s->image, sizeof bm, &bm);
            int x = 0, y = 0;
            if (w->style & SS_CENTERIMAGE) {
                // A bitmap 40 wide in a control 100 wide starts at 30. One 140 wide starts at -20
                // and loses the same amount on both sides.
                x = (r.right - bm.bmWidth) / 2;
                y = (r.bottom - bm.bmHeight) / 2;
            }
            DrawBitmap(hdc, x, y, bm.bmWidth, bm.bmHeight, static_cast<HBITMAP>(s->image), 0, 0, SRCCOPY);
            break;
        }
        default: {
            // Comes before the text for its side effect too: the parent may choose the text colour
            // here.
            FillRect(hdc, &r, StaticBrush(hwnd, hdc));
            std::string text = TextOf(hwnd);
            if (text.empty())
                break;
            UINT format = type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
            // For text SS_CENTERIMAGE means one vertically centred line, because DT_VCENTER works
            // only together with DT_SINGLELINE. Other text wraps at the control's width.
            format |= (w->style & SS_CENTERIMAGE) ? DT_SINGLELINE | DT_VCENTER : DT_WORDBREAK;
            if (w->style & SS_NOPREFIX)
                format |= DT_NOPREFIX;
            HGDIOBJ old = SelectObject(hdc, s->current());
            SetBkMode(hdc, TRANSPARENT);
            // Set after StaticBrush(), so grey wins over a colour the parent chose.
            if (w->style & WS_DISABLED)
                SetTextColor(hdc, SysColor(COLOR_GRAYTEXT));
            DrawTextA(hdc, text.c_str(), static_cast<int>(text.size()), &r, format);
            SelectObject(hdc, old);
            break;
        }
    }
    // Drawn last, so the edge lies over whatever the type painted.
    if (w->style & SS_SUNKEN) {
        RECT e = r;
        DrawEdge(hdc, &e, BDR_SUNKENOUTER, BF_RECT);
    }
}

LRESULT StaticMessage(HWND hwnd, StaticState* s, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (FontMessage(hwnd, s, message, wParam, lParam, &result))
        return result;
    switch (message) {
        case STM_SETIMAGE: {
            HANDLE old = s->image;
            s->image = reinterpret_cast<HANDLE>(lParam);
            Window* w = WindowOf(hwnd);
            // A bitmap control takes the size of its new bitmap, unless SS_CENTERIMAGE asks for
            // the bitmap to be centred in the size it has.
            if (s->image && wParam == IMAGE_BITMAP && !(w->style & SS_CENTERIMAGE)) {
                BITMAP bm{};
                if (GetObjectA(s->image, sizeof bm, &bm))
                    SetWindowPos(hwnd, nullptr, 0, 0, bm.bmWidth, bm.bmHeight,
                                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            InvalidateRect(hwnd, nullptr, TRUE);
            // The caller gets the previous handle and can now free it.
            return reinterpret_cast<LRESULT>(old);
        }
        case STM_GETIMAGE: return reinterpret_cast<LRESULT>(s->image);
        case WM_GETDLGCODE: return DLGC_STATIC;
        case WM_SETTEXT:
        case WM_ENABLE:
            // The default handler stores the new text first, so the repaint reads it. WM_ENABLE
            // needs only the repaint, as disabled text is grey.
            result = message == WM_SETTEXT ? DefWindowProcA(hwnd, message, wParam, lParam) : 0;
            InvalidateRect(hwnd, nullptr, TRUE);
            return result;
        default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterStaticClass()
{
    RegisterControlClass("STATIC", ControlProc<StaticState, PaintStatic, StaticMessage>, CS_DBLCLKS);
}

}  // namespace platform::win::detail
