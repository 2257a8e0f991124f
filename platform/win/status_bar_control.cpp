// The "msctls_statusbar32" class: a status bar of parts that sizes itself to its parent.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/controls.h"

namespace platform::win::detail {

namespace {

// A text with its drawing flags, kept in the high byte of the word just as SB_SETTEXTA passes
// them.
struct StatusPart {
    std::string text;
    WORD flags = 0;
};

// edges and parts have the same length and are never empty: the bar starts with one part, and
// SB_SETPARTS refuses a count below one. The simple text is kept apart, so switching modes loses
// nothing.
struct StatusState : FontHolder {
    // Right edges in client pixels; a negative value means up to the right end of the bar.
    std::vector<int> edges{-1};
    std::vector<StatusPart> parts{StatusPart{}};
    StatusPart simpleText;
    bool simple = false;
    int minHeight = 0;
};

constexpr int kStatusBorderY = 2, kStatusBetween = 2, kGripSize = 18;

// A font 13 high gives 13 + 4 + 2 * 2 = 21. The minimum height replaces only the font's share, so
// a minimum of 30 gives 34.
int StatusHeight(StatusState* s)
{
    MeasureDC dc(s->current());
    return std::max(s->minHeight, FontHeight(dc) + 4) + 2 * kStatusBorderY;
}

// With edges {100, 200, -1} and a client width of 300 the parts span 0 to 100, 102 to 200 and 202
// to 300. In simple mode the index is ignored and the whole width is returned. The index must
// otherwise be a valid part.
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
    // The part before already reaches the right end, so nothing is left for this one and it gets
    // an empty rectangle.
    if (index > 0 && s->edges[static_cast<size_t>(index) - 1] < 0)
        left = c.right;
    // The inner maximum keeps the width from turning negative when edges do not rise: {100, 60}
    // makes the second part 102 to 102.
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
            // Further tabs are dropped and their text joins the right piece: "a\tb\tc\td" gives
            // "a", "b" and "cd".
            slot = std::min<size_t>(slot + 1, 2);
            continue;
        }
        pieces[slot] += ch;
    }
    // All three pieces are drawn in this one rectangle, so long ones can overlap.
    RECT t{r.left + 3, r.top + 1, r.right - 3, r.bottom - 1};
    const UINT align[3] = {DT_LEFT, DT_CENTER, DT_RIGHT};
    for (int i = 0; i < 3; ++i)
        if (!pieces[i].empty())
            DrawTextA(hdc, pieces[i].c_str(), static_cast<int>(pieces[i].size()), &t,
                      align[i] | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

void PaintStatus(HWND hwnd, HDC hdc, StatusState* s)
{
    // Only what meets the area being painted is drawn: a changed part is painted alone.
    RECT area;
    if (GetClipBox(hdc, &area) == NULLREGION)
        return;
    auto meets = [&area](const RECT& r) { return !RectEmpty(Intersect(r, area)); };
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
            if (RECT r = StatusPartRect(hwnd, s, static_cast<int>(i)); meets(r))
                PaintStatusText(hdc, s->parts[i], r);
    Window* w = WindowOf(hwnd);
    if ((w->style & SBARS_SIZEGRIP) && meets(RECT{c.right - kGripSize, c.bottom - kGripSize, c.right, c.bottom})) {
        // Four ridges, at 3, 7, 11 and 15 pixels from the corner, each made of two dark diagonals
        // and a light one beside them.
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
            // The pens must be out of the device context before they are deleted.
            SelectObject(hdc, op);
            DeleteObject(light);
            DeleteObject(dark);
        }
    }
    SelectObject(hdc, old);
}

// The low word of the result is the length, the high word the flags. No buffer size is passed, so
// a caller's buffer must hold the whole text and its closing zero; SB_GETTEXTLENGTHA tells the
// length beforehand.
LRESULT StatusText(StatusPart* part, LPARAM lParam, bool copy)
{
    if (!part)
        return 0;
    if (copy && lParam)
        std::memcpy(reinterpret_cast<char*>(lParam), part->text.c_str(), part->text.size() + 1);
    return MAKELRESULT(static_cast<WORD>(part->text.size()), part->flags);
}

// Only the low byte is the index, since the high byte can carry drawing flags: 0x0201 means part
// 1. The value 255 names the simple text. The pointer holds until SB_SETPARTS changes the number
// of parts.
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
        // A new font changes the height. The zeros do not matter, because WM_WINDOWPOSCHANGING
        // puts in the real place and size.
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
            // Without a parent, or with CCS_NORESIZE, the requested place stands.
            if (!w->parent || (w->style & CCS_NORESIZE))
                return 0;
            RECT pc = ClientRectLocal(w->parent);
            int pw = pc.right - pc.left, ph = pc.bottom - pc.top;
            int h = StatusHeight(s);
            wp->x = 0;
            wp->cx = pw;
            wp->cy = h;
            // CCS_BOTTOM includes the bit of CCS_TOP, so the masked value has to be compared. In a
            // parent 300 high a bar of 21 lands at 279, or at 0 with CCS_TOP.
            wp->y = (w->style & CCS_BOTTOM) == CCS_TOP ? 0 : ph - h;
            // Cleared so that the computed place and size take effect even if the caller asked to
            // keep the old ones.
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
                // SetWindowPos can bring another WM_SIZE here. Moving only when something differs
                // ends that cycle.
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
            // Parts that remain keep their text and flags; added ones start empty.
            s->parts.resize(static_cast<size_t>(count));
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        case SB_GETPARTS: {
            int* out = reinterpret_cast<int*>(lParam);
            if (out)
                for (size_t i = 0; i < s->edges.size() && i < wParam; ++i)
                    out[i] = s->edges[i];
            // The full count is returned even if wParam allowed fewer edges to be copied, or none
            // without a buffer, so a caller can ask for the count first.
            return static_cast<LRESULT>(s->edges.size());
        }
        case SB_SETTEXTA: {
            StatusPart* part = PartAt(s, wParam);
            if (!part)
                return FALSE;
            const char* text = reinterpret_cast<const char*>(lParam);
            part->text = text ? text : "";
            part->flags = static_cast<WORD>(wParam & 0xFF00);
            // Only the part shows the change; a part the bar does not show (simple mode or not) needs none.
            const bool simpleText = part == &s->simpleText;
            // True when the bar shows the kind of text that was changed: the simple text in simple
            // mode, a part otherwise.
            if (simpleText == s->simple) {
                RECT r = StatusPartRect(hwnd, s, simpleText ? 0 : LOBYTE(wParam));
                InvalidateRect(hwnd, &r, TRUE);
            }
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
        // Only stored; the bar takes the new height the next time it is placed.
        case SB_SETMINHEIGHT: s->minHeight = static_cast<int>(wParam); return 0;
        case SB_SIMPLE:
            s->simple = wParam != 0;
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_SETTEXT:
            result = DefWindowProcA(hwnd, message, wParam, lParam);
            // The window text doubles as the text of the first part. It is read back after the
            // default handler has stored it.
            s->parts[0].text = TextOf(hwnd);
            InvalidateRect(hwnd, nullptr, TRUE);
            return result;
        default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterStatusBarClass()
{
    // A change of size repaints the whole bar, because the last part and the grip follow the right
    // and bottom edges.
    RegisterControlClass("msctls_statusbar32", ControlProc<StatusState, PaintStatus, StatusMessage>,
                         CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW);
}

}  // namespace platform::win::detail
