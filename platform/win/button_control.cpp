// The "BUTTON" class: push buttons, pressed by the mouse or the Space key.
#include <string>

#include "platform/win/controls.h"

namespace platform::win::detail {

namespace {

// Turns mouse, keyboard and BM_ messages into the look of a button and into BN_CLICKED notices for
// its parent. ControlProc hands each window's ButtonState to ButtonMessage, which changes the
// flags and invalidates the window, and to PaintButton, which derives the pressed look from them.
// The mouse, the Space key and BM_SETSTATE press through separate flags, so ending one press
// leaves the others alone. A click is reported through ButtonClicked only after the press state
// has been cleared.
struct ButtonState : FontHolder {
    bool pushed = false;     // BM_SETSTATE
    bool tracking = false;   // the mouse button went down on it
    bool hover = false;      // while tracking: the pointer is over it
    bool spaceDown = false;  // pressed by the Space key
    LRESULT check = BST_UNCHECKED;
};

constexpr int kButtonMargin = 6;

void PaintButton(HWND hwnd, HDC hdc, ButtonState* s)
{
    Window* w = WindowOf(hwnd);
    RECT r;
    GetClientRect(hwnd, &r);
    FillSolid(hdc, r, SysColor(COLOR_BTNFACE));
    // A captured press looks released while the pointer is outside, but tracking stays on, so
    // moving back presses it again.
    bool down = s->pushed || s->spaceDown || (s->tracking && s->hover);
    bool isDefault = (w->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    // Only the border uses e, which shrinks inside the default frame; the label is placed from r
    // and so doesn't move when the button becomes the default one.
    RECT e = r;
    if (isDefault) {
        FrameRect(hdc, &e, GetSysColorBrush(COLOR_WINDOWFRAME));
        InflateRect(&e, -1, -1);
    }
    if (down) {
        FrameRect(hdc, &e, GetSysColorBrush(COLOR_3DSHADOW));
    } else {
        DrawEdge(hdc, &e, EDGE_RAISED, BF_RECT);
    }
    HGDIOBJ old = SelectObject(hdc, s->current());
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, SysColor(COLOR_BTNTEXT));
    std::string text = TextOf(hwnd);
    SIZE ext = Extent(hdc, text);
    int x;
    // BS_CENTER is BS_LEFT and BS_RIGHT together, so neither bit or both centre the text: a 35
    // pixel label in a 75 pixel button starts at x = 20.
    switch (w->style & BS_CENTER) {
        case BS_LEFT: x = r.left + kButtonMargin; break;
        case BS_RIGHT: x = r.right - kButtonMargin - ext.cx; break;
        default: x = (r.right - r.left - ext.cx) / 2; break;
    }
    int y = (r.bottom - r.top - FontHeight(hdc)) / 2;
    if (down) {
        ++x;
        ++y;
    }
    DrawLabel(hdc, text, x, y, (w->style & WS_DISABLED) != 0);
    if (gFocus == hwnd) {
        RECT f = r;
        InflateRect(&f, -4, -4);
        DrawFocusRect(hdc, &f);
    }
    // The control's font must not stay selected in the DC once painting ends.
    SelectObject(hdc, old);
}

// Sent, not posted: the parent's handler runs before this returns and may destroy the button.
// Callers therefore finish with the state first and don't touch it afterwards.
void ButtonClicked(HWND hwnd)
{
    HWND parent = ParentOf(hwnd);
    if (parent)
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(hwnd)), BN_CLICKED),
                     reinterpret_cast<LPARAM>(hwnd));
}

// The coordinates are read as signed, since captured mouse messages can lie left of or above the
// client area. The right and bottom edges are outside: at a width of 75, x = 74 hits and x = 75
// misses.
bool Inside(HWND hwnd, LPARAM lParam)
{
    RECT r;
    GetClientRect(hwnd, &r);
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    return PtInRect(&r, p) != FALSE;
}

LRESULT ButtonMessage(HWND hwnd, ButtonState* s, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (FontMessage(hwnd, s, message, wParam, lParam, &result))
        return result;
    switch (message) {
        case WM_LBUTTONDOWN:
        // With CS_DBLCLKS the second of two quick presses comes as a double click; it has to press
        // the button like the first.
        case WM_LBUTTONDBLCLK:
            s->tracking = true;
            s->hover = true;
            SetCapture(hwnd);
            if (gFocus != hwnd)
                SetFocus(hwnd);
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_MOUSEMOVE:
            // Repaints only when the pointer crosses the edge, not on every move.
            if (s->tracking && s->hover != Inside(hwnd, lParam)) {
                s->hover = !s->hover;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        case WM_LBUTTONUP: {
            if (!s->tracking)
                return 0;
            // The release point decides, not hover, which holds the result of the last move.
            bool click = Inside(hwnd, lParam);
            // Cleared before ReleaseCapture, so the WM_CAPTURECHANGED it causes finds no press to
            // cancel.
            s->tracking = false;
            s->hover = false;
            ReleaseCapture();
            InvalidateRect(hwnd, nullptr, FALSE);
            if (click)
                ButtonClicked(hwnd);
            return 0;
        }
        case WM_CAPTURECHANGED:
            // Capture taken by another window cancels the press without a click.
            if (s->tracking && reinterpret_cast<HWND>(lParam) != hwnd) {
                s->tracking = false;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_SPACE && !s->tracking) {
                s->spaceDown = true;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        case WM_KEYUP:
            // A key-up counts only after a key-down seen here. Auto-repeat sets spaceDown again
            // and again but still gives one click.
            if (wParam == VK_SPACE && s->spaceDown) {
                s->spaceDown = false;
                InvalidateRect(hwnd, nullptr, FALSE);
                ButtonClicked(hwnd);
            }
            return 0;
        case BM_SETSTATE:
            if (s->pushed != (wParam != 0)) {
                s->pushed = wParam != 0;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        case BM_GETSTATE: return (s->pushed ? BST_PUSHED : 0) | (gFocus == hwnd ? BST_FOCUS : 0) | s->check;
        case BM_SETCHECK:
            s->check = static_cast<LRESULT>(wParam);
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case BM_GETCHECK: return s->check;
        case BM_SETSTYLE: {
            Window* w = WindowOf(hwnd);
            // Only the type bits change; alignment and the general window styles are kept.
            w->style = (w->style & ~BS_TYPEMASK) | (static_cast<DWORD>(wParam) & BS_TYPEMASK);
            if (LOWORD(static_cast<uintptr_t>(lParam)))
                InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        }
        case BM_CLICK: ButtonClicked(hwnd); return 0;
        case BCM_GETIDEALSIZE: {
            auto* size = reinterpret_cast<SIZE*>(lParam);
            if (!size)
                return FALSE;
            MeasureDC dc(s->current());
            SIZE ext = Extent(dc, TextOf(hwnd));
            // Text 40 wide and 13 high gives 40 + 2 * (6 + 2) = 56 by 13 + 10 = 23.
            size->cx = ext.cx + 2 * (kButtonMargin + 2);
            size->cy = FontHeight(dc) + 10;
            return TRUE;
        }
        case WM_GETDLGCODE: {
            Window* w = WindowOf(hwnd);
            return DLGC_BUTTON |
                   ((w->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
        }
        case WM_SETTEXT:
            result = DefWindowProcA(hwnd, message, wParam, lParam);
            InvalidateRect(hwnd, nullptr, FALSE);
            return result;
        case WM_ENABLE:
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // The key-up will go to the window that has the focus then, so the Space press is
            // dropped here without a click.
            if (message == WM_KILLFOCUS)
                s->spaceDown = false;
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterButtonClass()
{
    // The redraw styles repaint the whole button on resizing, because the border and a centred
    // label depend on its size.
    RegisterControlClass("BUTTON", ControlProc<ButtonState, PaintButton, ButtonMessage>,
                         CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW);
}

}  // namespace platform::win::detail
