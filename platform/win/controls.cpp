// The built-in window classes: "BUTTON", "STATIC", "msctls_statusbar32" and "SysTabControl32"; the dialog class.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/core.h"
#include "platform/win/gdi_internal.h"

namespace platform::win::detail {

namespace {

template <class T>
T* StateOf(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    return w ? dynamic_cast<T*>(w->control.get()) : nullptr;
}

template <class T>
T* Attach(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return nullptr;
    w->control = std::make_unique<T>();
    return static_cast<T*>(w->control.get());
}

struct FontHolder : ControlState {
    HFONT font = nullptr;
    HFONT current() const { return font ? font : DefaultGuiFont(); }
};

// Handles WM_SETFONT and WM_GETFONT for a control; true when the message was one of them.
bool FontMessage(HWND hwnd, FontHolder* s, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_SETFONT) {
        s->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(static_cast<uintptr_t>(lParam)))
            InvalidateRect(hwnd, nullptr, TRUE);
        *result = 0;
        return true;
    }
    if (message == WM_GETFONT) {
        *result = reinterpret_cast<LRESULT>(s->font);
        return true;
    }
    return false;
}

std::string TextOf(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    return w ? w->title : std::string();
}

HWND ParentOf(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    return w && w->parent ? w->parent->handle : nullptr;
}

SIZE Extent(HDC hdc, const std::string& text)
{
    SIZE s{0, 0};
    GetTextExtentPoint32A(hdc, text.c_str(), static_cast<int>(text.size()), &s);
    return s;
}

int FontHeight(HDC hdc)
{
    TEXTMETRICA tm{};
    GetTextMetricsA(hdc, &tm);
    return tm.tmHeight;
}

// A scratch DC with the control's font selected, for measuring outside painting.
class MeasureDC {
public:
    explicit MeasureDC(HFONT font) : hdc_(CreateCompatibleDC(nullptr)) { SelectObject(hdc_, font); }
    ~MeasureDC() { DeleteDC(hdc_); }
    MeasureDC(const MeasureDC&) = delete;
    MeasureDC& operator=(const MeasureDC&) = delete;
    operator HDC() const { return hdc_; }

private:
    HDC hdc_;
};

// A built-in control's window procedure: its state from WM_NCCREATE on, painting, then the control's own messages.
template <class State, void (*Paint)(HWND, HDC, State*), LRESULT (*Handle)(HWND, State*, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        Attach<State>(hwnd);
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    auto* s = StateOf<State>(hwnd);
    if (!s)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        Paint(hwnd, hdc, s);
        EndPaint(hwnd, &ps);
        return 0;
    }
    if (message == WM_ERASEBKGND)
        return 1;
    return Handle(hwnd, s, message, wParam, lParam);
}

void DrawLabel(HDC hdc, const std::string& text, int x, int y, bool disabled)
{
    if (disabled)
        DrawStateA(hdc, nullptr, nullptr, reinterpret_cast<LPARAM>(text.c_str()), text.size(), x, y, 0, 0,
                   DST_TEXT | DSS_DISABLED);
    else
        TextOutA(hdc, x, y, text.c_str(), static_cast<int>(text.size()));
}

// ---- BUTTON ----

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
    bool down = s->pushed || s->spaceDown || (s->tracking && s->hover);
    bool isDefault = (w->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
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
    if (tFocus == hwnd) {
        RECT f = r;
        InflateRect(&f, -4, -4);
        DrawFocusRect(hdc, &f);
    }
    SelectObject(hdc, old);
}

void ButtonClicked(HWND hwnd)
{
    HWND parent = ParentOf(hwnd);
    if (parent)
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(hwnd)), BN_CLICKED),
                     reinterpret_cast<LPARAM>(hwnd));
}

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
        case WM_LBUTTONDBLCLK:
            s->tracking = true;
            s->hover = true;
            SetCapture(hwnd);
            if (tFocus != hwnd)
                SetFocus(hwnd);
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_MOUSEMOVE:
            if (s->tracking && s->hover != Inside(hwnd, lParam)) {
                s->hover = !s->hover;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        case WM_LBUTTONUP: {
            if (!s->tracking)
                return 0;
            bool click = Inside(hwnd, lParam);
            s->tracking = false;
            s->hover = false;
            ReleaseCapture();
            InvalidateRect(hwnd, nullptr, FALSE);
            if (click)
                ButtonClicked(hwnd);
            return 0;
        }
        case WM_CAPTURECHANGED:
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
        case BM_GETSTATE: return (s->pushed ? BST_PUSHED : 0) | (tFocus == hwnd ? BST_FOCUS : 0) | s->check;
        case BM_SETCHECK:
            s->check = static_cast<LRESULT>(wParam);
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case BM_GETCHECK: return s->check;
        case BM_SETSTYLE: {
            Window* w = WindowOf(hwnd);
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
            if (message == WM_KILLFOCUS)
                s->spaceDown = false;
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// ---- STATIC ----

struct StaticState : FontHolder {
    HANDLE image = nullptr;
};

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
            BITMAP bm{};
            GetObjectA(s->image, sizeof bm, &bm);
            int x = 0, y = 0;
            if (w->style & SS_CENTERIMAGE) {
                x = (r.right - bm.bmWidth) / 2;
                y = (r.bottom - bm.bmHeight) / 2;
            }
            DrawBitmap(hdc, x, y, bm.bmWidth, bm.bmHeight, static_cast<HBITMAP>(s->image), 0, 0, SRCCOPY);
            break;
        }
        default: {
            FillRect(hdc, &r, StaticBrush(hwnd, hdc));
            std::string text = TextOf(hwnd);
            if (text.empty())
                break;
            UINT format = type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
            format |= (w->style & SS_CENTERIMAGE) ? DT_SINGLELINE | DT_VCENTER : DT_WORDBREAK;
            if (w->style & SS_NOPREFIX)
                format |= DT_NOPREFIX;
            HGDIOBJ old = SelectObject(hdc, s->current());
            SetBkMode(hdc, TRANSPARENT);
            if (w->style & WS_DISABLED)
                SetTextColor(hdc, SysColor(COLOR_GRAYTEXT));
            DrawTextA(hdc, text.c_str(), static_cast<int>(text.size()), &r, format);
            SelectObject(hdc, old);
            break;
        }
    }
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
            if (s->image && wParam == IMAGE_BITMAP && !(w->style & SS_CENTERIMAGE)) {
                BITMAP bm{};
                if (GetObjectA(s->image, sizeof bm, &bm))
                    SetWindowPos(hwnd, nullptr, 0, 0, bm.bmWidth, bm.bmHeight,
                                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            InvalidateRect(hwnd, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(old);
        }
        case STM_GETIMAGE: return reinterpret_cast<LRESULT>(s->image);
        case WM_GETDLGCODE: return DLGC_STATIC;
        case WM_SETTEXT:
        case WM_ENABLE:
            result = message == WM_SETTEXT ? DefWindowProcA(hwnd, message, wParam, lParam) : 0;
            InvalidateRect(hwnd, nullptr, TRUE);
            return result;
        default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// ---- msctls_statusbar32 ----

struct StatusPart {
    std::string text;
    WORD flags = 0;
};

struct StatusState : FontHolder {
    std::vector<int> edges{-1};
    std::vector<StatusPart> parts{StatusPart{}};
    StatusPart simpleText;
    bool simple = false;
    int minHeight = 0;
};

constexpr int kStatusBorderY = 2, kStatusBetween = 2, kGripSize = 18;

int StatusHeight(StatusState* s)
{
    MeasureDC dc(s->current());
    return std::max(s->minHeight, FontHeight(dc) + 4) + 2 * kStatusBorderY;
}

RECT StatusPartRect(HWND hwnd, StatusState* s, int index)
{
    RECT c;
    GetClientRect(hwnd, &c);
    if (s->simple)
        return RECT{0, kStatusBorderY, c.right, c.bottom};
    int left = index == 0 ? 0 : s->edges[static_cast<size_t>(index) - 1] + kStatusBetween;
    int right = s->edges[static_cast<size_t>(index)];
    if (right < 0)
        right = c.right;
    if (index > 0 && s->edges[static_cast<size_t>(index) - 1] < 0)
        left = c.right;
    return RECT{std::min<LONG>(left, c.right), kStatusBorderY, std::min<LONG>(std::max(left, right), c.right),
                c.bottom};
}

void PaintStatusText(HDC hdc, const StatusPart& part, RECT r)
{
    if (!(part.flags & SBT_NOBORDERS)) {
        RECT e = r;
        DrawEdge(hdc, &e, (part.flags & SBT_POPOUT) ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
    }
    // Tabs split the text into left, centred and right-aligned pieces.
    std::string pieces[3];
    size_t slot = 0;
    for (char ch : part.text) {
        if (ch == '\t') {
            slot = std::min<size_t>(slot + 1, 2);
            continue;
        }
        pieces[slot] += ch;
    }
    RECT t{r.left + 3, r.top + 1, r.right - 3, r.bottom - 1};
    const UINT align[3] = {DT_LEFT, DT_CENTER, DT_RIGHT};
    for (int i = 0; i < 3; ++i)
        if (!pieces[i].empty())
            DrawTextA(hdc, pieces[i].c_str(), static_cast<int>(pieces[i].size()), &t,
                      align[i] | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

void PaintStatus(HWND hwnd, HDC hdc, StatusState* s)
{
    RECT c;
    GetClientRect(hwnd, &c);
    FillSolid(hdc, c, SysColor(COLOR_3DFACE));
    HGDIOBJ old = SelectObject(hdc, s->current());
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, SysColor(COLOR_BTNTEXT));
    if (s->simple)
        PaintStatusText(hdc, s->simpleText, StatusPartRect(hwnd, s, 0));
    else
        for (size_t i = 0; i < s->parts.size(); ++i)
            PaintStatusText(hdc, s->parts[i], StatusPartRect(hwnd, s, static_cast<int>(i)));
    Window* w = WindowOf(hwnd);
    if (w->style & SBARS_SIZEGRIP) {
        for (int d = 3; d < kGripSize - 2; d += 4) {
            HPEN light = CreatePen(PS_SOLID, 1, SysColor(COLOR_3DHILIGHT));
            HPEN dark = CreatePen(PS_SOLID, 1, SysColor(COLOR_3DSHADOW));
            HGDIOBJ op = SelectObject(hdc, dark);
            MoveToEx(hdc, c.right - d, c.bottom - 1, nullptr);
            LineTo(hdc, c.right, c.bottom - 1 - d);
            MoveToEx(hdc, c.right - d - 1, c.bottom - 1, nullptr);
            LineTo(hdc, c.right, c.bottom - 2 - d);
            SelectObject(hdc, light);
            MoveToEx(hdc, c.right - d - 2, c.bottom - 1, nullptr);
            LineTo(hdc, c.right, c.bottom - 3 - d);
            SelectObject(hdc, op);
            DeleteObject(light);
            DeleteObject(dark);
        }
    }
    SelectObject(hdc, old);
}

LRESULT StatusText(StatusPart* part, LPARAM lParam, bool copy)
{
    if (!part)
        return 0;
    if (copy && lParam)
        std::memcpy(reinterpret_cast<char*>(lParam), part->text.c_str(), part->text.size() + 1);
    return MAKELRESULT(static_cast<WORD>(part->text.size()), part->flags);
}

StatusPart* PartAt(StatusState* s, WPARAM index)
{
    if (LOBYTE(index) == 255)
        return &s->simpleText;
    return LOBYTE(index) < s->parts.size() ? &s->parts[LOBYTE(index)] : nullptr;
}

LRESULT StatusMessage(HWND hwnd, StatusState* s, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (message == WM_SETFONT) {
        FontMessage(hwnd, s, message, wParam, lParam, &result);
        if (!(WindowOf(hwnd)->style & CCS_NORESIZE))
            SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    if (FontMessage(hwnd, s, message, wParam, lParam, &result))
        return result;
    switch (message) {
        case WM_CREATE:
            if (!(WindowOf(hwnd)->style & CCS_NORESIZE))
                SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        case WM_WINDOWPOSCHANGING: {
            Window* w = WindowOf(hwnd);
            auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
            if (!w->parent || (w->style & CCS_NORESIZE))
                return 0;
            RECT pc = ClientRectLocal(w->parent);
            int pw = pc.right - pc.left, ph = pc.bottom - pc.top;
            int h = StatusHeight(s);
            wp->x = 0;
            wp->cx = pw;
            wp->cy = h;
            wp->y = (w->style & CCS_BOTTOM) == CCS_TOP ? 0 : ph - h;
            wp->flags &= ~(SWP_NOMOVE | SWP_NOSIZE);
            return 0;
        }
        case WM_SIZE: {
            // The parent passes its own WM_SIZE on: follow the parent's width.
            Window* w = WindowOf(hwnd);
            if (w->parent && !(w->style & CCS_NORESIZE)) {
                RECT pc = ClientRectLocal(w->parent);
                RECT mine = w->rect;
                int h = StatusHeight(s);
                int y = (w->style & CCS_BOTTOM) == CCS_TOP ? 0 : (pc.bottom - pc.top) - h;
                if (mine.left != 0 || mine.top != y || mine.right - mine.left != pc.right - pc.left ||
                    mine.bottom - mine.top != h)
                    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
            }
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        }
        case SB_SETPARTS: {
            int count = static_cast<int>(wParam);
            const int* edges = reinterpret_cast<const int*>(lParam);
            if (count <= 0 || count > 256 || !edges)
                return FALSE;
            s->edges.assign(edges, edges + count);
            s->parts.resize(static_cast<size_t>(count));
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        case SB_GETPARTS: {
            int* out = reinterpret_cast<int*>(lParam);
            if (out)
                for (size_t i = 0; i < s->edges.size() && i < wParam; ++i)
                    out[i] = s->edges[i];
            return static_cast<LRESULT>(s->edges.size());
        }
        case SB_SETTEXTA: {
            StatusPart* part = PartAt(s, wParam);
            if (!part)
                return FALSE;
            const char* text = reinterpret_cast<const char*>(lParam);
            part->text = text ? text : "";
            part->flags = static_cast<WORD>(wParam & 0xFF00);
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        case SB_GETTEXTA: return StatusText(PartAt(s, wParam), lParam, true);
        case SB_GETTEXTLENGTHA: return StatusText(PartAt(s, wParam), lParam, false);
        case SB_GETRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (!r || (!s->simple && wParam >= s->parts.size()))
                return FALSE;
            *r = StatusPartRect(hwnd, s, static_cast<int>(wParam));
            return TRUE;
        }
        case SB_GETBORDERS: {
            int* b = reinterpret_cast<int*>(lParam);
            if (!b)
                return FALSE;
            b[0] = 0;
            b[1] = kStatusBorderY;
            b[2] = kStatusBetween;
            return TRUE;
        }
        case SB_SETMINHEIGHT: s->minHeight = static_cast<int>(wParam); return 0;
        case SB_SIMPLE:
            s->simple = wParam != 0;
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_SETTEXT:
            result = DefWindowProcA(hwnd, message, wParam, lParam);
            s->parts[0].text = TextOf(hwnd);
            InvalidateRect(hwnd, nullptr, TRUE);
            return result;
        default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// ---- SysTabControl32 ----

struct TabItem {
    std::string text;
    int image = -1;
    LPARAM param = 0;
};

struct TabState : FontHolder {
    std::vector<TabItem> items;
    int selected = -1;
    int focusItem = -1;
};

constexpr int kTabPadding = 6, kTabTop = 2, kTabFrame = 2, kTabInset = 2;

int TabItemHeight(TabState* s)
{
    MeasureDC dc(s->current());
    return FontHeight(dc) + 8;
}

int TabRowBottom(TabState* s)
{
    return kTabTop + TabItemHeight(s);
}

std::vector<RECT> TabItemRects(TabState* s)
{
    MeasureDC dc(s->current());
    int h = FontHeight(dc) + 8;
    std::vector<RECT> out;
    int x = kTabTop;
    for (const TabItem& item : s->items) {
        int w = std::max<int>(Extent(dc, item.text).cx + 2 * kTabPadding, 2 * kTabPadding + 12);
        out.push_back(RECT{x, kTabTop, x + w, kTabTop + h});
        x += w;
    }
    return out;
}

int TabHit(TabState* s, POINT p)
{
    std::vector<RECT> rects = TabItemRects(s);
    for (size_t i = 0; i < rects.size(); ++i) {
        RECT r = rects[i];
        if (static_cast<int>(i) == s->selected)
            InflateRect(&r, 2, 2);
        if (PtInRect(&r, p))
            return static_cast<int>(i);
    }
    return -1;
}

LRESULT NotifyParent(HWND hwnd, UINT code)
{
    HWND parent = ParentOf(hwnd);
    if (!parent)
        return 0;
    NMHDR header{hwnd, static_cast<UINT_PTR>(GetDlgCtrlID(hwnd)), code};
    return SendMessageA(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

// Selects an item the way a click does: TCN_SELCHANGING (which may refuse), then TCN_SELCHANGE.
void SelectByUser(HWND hwnd, TabState* s, int index)
{
    if (index < 0 || index >= static_cast<int>(s->items.size()) || index == s->selected)
        return;
    if (NotifyParent(hwnd, TCN_SELCHANGING))
        return;
    if (!(s = StateOf<TabState>(hwnd)))
        return;
    s->selected = index;
    s->focusItem = index;
    InvalidateRect(hwnd, nullptr, TRUE);
    NotifyParent(hwnd, TCN_SELCHANGE);
}

void PaintTabs(HWND hwnd, HDC hdc, TabState* s)
{
    RECT c;
    GetClientRect(hwnd, &c);
    FillSolid(hdc, c, SysColor(COLOR_3DFACE));
    int rowBottom = TabRowBottom(s);
    RECT frame{c.left, rowBottom, c.right, c.bottom};
    DrawEdge(hdc, &frame, EDGE_RAISED, BF_RECT);
    HGDIOBJ old = SelectObject(hdc, s->current());
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, SysColor(COLOR_BTNTEXT));
    std::vector<RECT> rects = TabItemRects(s);
    int fh = FontHeight(hdc);
    for (size_t i = 0; i < rects.size(); ++i) {
        RECT r = rects[i];
        bool selected = static_cast<int>(i) == s->selected;
        if (selected) {
            r.left -= 2;
            r.right += 2;
            r.top -= 2;
            r.bottom += 1;
        }
        FillSolid(hdc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom}, SysColor(COLOR_3DFACE));
        FillSolid(hdc, RECT{r.left, r.top + 2, r.left + 1, r.bottom}, SysColor(COLOR_3DHILIGHT));
        FillSolid(hdc, RECT{r.left + 2, r.top, r.right - 2, r.top + 1}, SysColor(COLOR_3DHILIGHT));
        SetPixel(hdc, r.left + 1, r.top + 1, SysColor(COLOR_3DHILIGHT));
        FillSolid(hdc, RECT{r.right - 2, r.top + 1, r.right - 1, r.bottom}, SysColor(COLOR_3DSHADOW));
        FillSolid(hdc, RECT{r.right - 1, r.top + 2, r.right, r.bottom}, SysColor(COLOR_3DDKSHADOW));
        const TabItem& item = s->items[i];
        SIZE ext = Extent(hdc, item.text);
        int x = r.left + (r.right - r.left - ext.cx) / 2;
        int y = r.top + (r.bottom - r.top - fh) / 2 + (selected ? 0 : 1);
        TextOutA(hdc, x, y, item.text.c_str(), static_cast<int>(item.text.size()));
        if (selected && tFocus == hwnd) {
            RECT f{x - 2, y - 1, x + ext.cx + 2, y + fh + 1};
            DrawFocusRect(hdc, &f);
        }
    }
    SelectObject(hdc, old);
}

void ReadItem(TabItem& item, const TCITEMA* info)
{
    if (info->mask & TCIF_TEXT)
        item.text = info->pszText ? info->pszText : "";
    if (info->mask & TCIF_IMAGE)
        item.image = info->iImage;
    if (info->mask & TCIF_PARAM)
        item.param = info->lParam;
}

LRESULT TabMessage(HWND hwnd, TabState* s, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (FontMessage(hwnd, s, message, wParam, lParam, &result))
        return result;
    int count = static_cast<int>(s->items.size());
    switch (message) {
        case WM_LBUTTONDOWN: {
            Window* w = WindowOf(hwnd);
            if (!(w->style & TCS_FOCUSNEVER) && tFocus != hwnd)
                SetFocus(hwnd);
            if ((s = StateOf<TabState>(hwnd)))
                SelectByUser(hwnd, s, TabHit(s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}));
            return 0;
        }
        case WM_LBUTTONUP: NotifyParent(hwnd, NM_CLICK); return 0;
        case WM_KEYDOWN:
            if (wParam == VK_LEFT && s->selected > 0)
                SelectByUser(hwnd, s, s->selected - 1);
            else if (wParam == VK_RIGHT && s->selected + 1 < count)
                SelectByUser(hwnd, s, s->selected + 1);
            return 0;
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        case WM_SETFOCUS:
        case WM_KILLFOCUS: InvalidateRect(hwnd, nullptr, FALSE); return 0;
        case TCM_GETITEMCOUNT: return count;
        case TCM_INSERTITEMA: {
            const auto* info = reinterpret_cast<const TCITEMA*>(lParam);
            int index = static_cast<int>(wParam);
            if (!info || index < 0)
                return -1;
            index = std::min(index, count);
            TabItem item;
            ReadItem(item, info);
            s->items.insert(s->items.begin() + index, item);
            if (s->selected >= index)
                ++s->selected;
            if (s->selected < 0 && s->items.size() == 1)
                s->selected = 0;
            InvalidateRect(hwnd, nullptr, TRUE);
            return index;
        }
        case TCM_SETITEMA:
        case TCM_GETITEMA: {
            auto* info = reinterpret_cast<TCITEMA*>(lParam);
            int index = static_cast<int>(wParam);
            if (!info || index < 0 || index >= count)
                return FALSE;
            TabItem& item = s->items[static_cast<size_t>(index)];
            if (message == TCM_SETITEMA) {
                ReadItem(item, info);
                InvalidateRect(hwnd, nullptr, TRUE);
                return TRUE;
            }
            if ((info->mask & TCIF_TEXT) && info->pszText && info->cchTextMax > 0) {
                size_t n = std::min(item.text.size(), static_cast<size_t>(info->cchTextMax) - 1);
                std::memcpy(info->pszText, item.text.data(), n);
                info->pszText[n] = 0;
            }
            if (info->mask & TCIF_IMAGE)
                info->iImage = item.image;
            if (info->mask & TCIF_PARAM)
                info->lParam = item.param;
            return TRUE;
        }
        case TCM_DELETEITEM: {
            int index = static_cast<int>(wParam);
            if (index < 0 || index >= count)
                return FALSE;
            s->items.erase(s->items.begin() + index);
            if (s->selected == index)
                s->selected = -1;
            else if (s->selected > index)
                --s->selected;
            if (s->focusItem >= static_cast<int>(s->items.size()))
                s->focusItem = -1;
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        case TCM_DELETEALLITEMS:
            s->items.clear();
            s->selected = s->focusItem = -1;
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        case TCM_GETCURSEL: return s->selected;
        case TCM_SETCURSEL: {
            int index = static_cast<int>(static_cast<intptr_t>(wParam));
            if (index < 0 || index >= count)
                return -1;
            int old = s->selected;
            s->selected = index;
            s->focusItem = index;
            InvalidateRect(hwnd, nullptr, TRUE);
            return old;
        }
        case TCM_GETCURFOCUS: return s->focusItem >= 0 ? s->focusItem : s->selected;
        case TCM_SETCURFOCUS:
            if (static_cast<int>(wParam) != s->selected)
                SelectByUser(hwnd, s, static_cast<int>(wParam));
            return 0;
        case TCM_GETROWCOUNT: return 1;
        case TCM_GETITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            int index = static_cast<int>(wParam);
            if (!r || index < 0 || index >= count)
                return FALSE;
            *r = TabItemRects(s)[static_cast<size_t>(index)];
            return TRUE;
        }
        case TCM_HITTEST: {
            struct HitTest {
                POINT pt;
                UINT flags;
            };
            auto* hit = reinterpret_cast<HitTest*>(lParam);
            if (!hit)
                return -1;
            int index = TabHit(s, hit->pt);
            hit->flags = index < 0 ? 1 : 6;
            return index;
        }
        case TCM_ADJUSTRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (!r)
                return 0;
            int top = TabRowBottom(s) + kTabFrame + kTabInset;
            int side = kTabFrame + kTabInset;
            if (wParam) {
                r->left -= side;
                r->right += side;
                r->top -= top;
                r->bottom += side;
            } else {
                r->left += side;
                r->right -= side;
                r->top += top;
                r->bottom -= side;
            }
            return 0;
        }
        case TCM_SETITEMSIZE: return 0;
        default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

void Register(const char* name, WNDPROC proc, UINT style, int wndExtra = 0, HBRUSH background = nullptr)
{
    WindowClass c;
    c.name = name;
    c.proc = proc;
    c.style = style | CS_GLOBALCLASS;
    c.wndExtra = wndExtra;
    c.background = background;
    c.cursor = LoadCursorA(nullptr, IDC_ARROW);
    AddClass(c);
}

}  // namespace

void RegisterStandardClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Register("BUTTON", ControlProc<ButtonState, PaintButton, ButtonMessage>, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW);
        Register("STATIC", ControlProc<StaticState, PaintStatic, StaticMessage>, CS_DBLCLKS);
        Register("msctls_statusbar32", ControlProc<StatusState, PaintStatus, StatusMessage>,
                 CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW);
        Register("SysTabControl32", ControlProc<TabState, PaintTabs, TabMessage>, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW);
        Register("#32770", DialogClassProc, CS_DBLCLKS | CS_SAVEBITS, 3 * static_cast<int>(sizeof(LRESULT)),
                 GetSysColorBrush(COLOR_3DFACE));
    });
}

}  // namespace platform::win::detail
