// The "SysTabControl32" class: a row of tabs that tells its parent of a change of selection.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/controls.h"

namespace platform::win::detail {

namespace {

// The image index is stored and returned on request, but painting uses the text alone. The param
// value belongs to the program and is not interpreted.
struct TabItem {
    std::string text;
    int image = -1;
    LPARAM param = 0;
};

// Both indexes refer to items and are -1 for none, so inserting and deleting have to keep them in
// step.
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

// Nothing is cached: the places follow from the font and texts at each call, so painting and hit
// testing agree. A text 30 wide gives a tab of 42, from 2 to 44, and the next begins at 44. Very
// short texts get the minimum width of 24.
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
        // The selected tab is drawn larger than its rectangle, so its clickable area grows too.
        // Where it overlaps a neighbour, the lower index wins.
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
    // The header lives on the stack, which is enough because SendMessageA returns only after the
    // parent has handled it. The result is the parent's answer, or 0 without a parent.
    NMHDR header{hwnd, static_cast<UINT_PTR>(GetDlgCtrlID(hwnd)), code};
    return SendMessageA(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

// Selects an item the way a click does: TCN_SELCHANGING (which may refuse), then TCN_SELCHANGE.
void SelectByUser(HWND hwnd, TabState* s, int index)
{
    // Choosing the tab that is already selected sends no notifications.
    if (index < 0 || index >= static_cast<int>(s->items.size()) || index == s->selected)
        return;
    if (NotifyParent(hwnd, TCN_SELCHANGING))
        return;
    // The parent's handler may have destroyed the control, so the state is looked up again before
    // it is written to.
    if (!(s = StateOf<TabState>(hwnd)))
        return;
    // Set before TCN_SELCHANGE, so a parent that asks for the selection in its handler gets the
    // new tab. The state is not touched after that message, as the handler may close the window.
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
    // The frame comes first, so that the selected tab can be painted over its upper edge.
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
            // One pixel further down covers the first line of the frame below, which makes the tab
            // look joined to its page.
            r.bottom += 1;
        }
        FillSolid(hdc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom}, SysColor(COLOR_3DFACE));
        // The side lines start two pixels down and the top line two pixels in; the single pixel
        // between them rounds the corner.
        FillSolid(hdc, RECT{r.left, r.top + 2, r.left + 1, r.bottom}, SysColor(COLOR_3DHILIGHT));
        FillSolid(hdc, RECT{r.left + 2, r.top, r.right - 2, r.top + 1}, SysColor(COLOR_3DHILIGHT));
        SetPixel(hdc, r.left + 1, r.top + 1, SysColor(COLOR_3DHILIGHT));
        FillSolid(hdc, RECT{r.right - 2, r.top + 1, r.right - 1, r.bottom}, SysColor(COLOR_3DSHADOW));
        FillSolid(hdc, RECT{r.right - 1, r.top + 2, r.right, r.bottom}, SysColor(COLOR_3DDKSHADOW));
        const TabItem& item = s->items[i];
        SIZE ext = Extent(hdc, item.text);
        int x = r.left + (r.right - r.left - ext.cx) / 2;
        // The text of an unselected tab sits one pixel lower, so the selected one seems raised.
        int y = r.top + (r.bottom - r.top - fh) / 2 + (selected ? 0 : 1);
        TextOutA(hdc, x, y, item.text.c_str(), static_cast<int>(item.text.size()));
        if (selected && gFocus == hwnd) {
            RECT f{x - 2, y - 1, x + ext.cx + 2, y + fh + 1};
            DrawFocusRect(hdc, &f);
        }
    }
    SelectObject(hdc, old);
}

// Changes only the fields named in the mask, so TCM_SETITEMA can alter one and keep the rest. The
// text is copied, and a null text becomes empty.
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
            if (!(w->style & TCS_FOCUSNEVER) && gFocus != hwnd)
                SetFocus(hwnd);
            // SetFocus sends messages that may end in the control being destroyed, so the state is
            // fetched again before the hit test.
            if ((s = StateOf<TabState>(hwnd)))
                SelectByUser(hwnd, s, TabHit(s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}));
            return 0;
        }
        case WM_LBUTTONUP: NotifyParent(hwnd, NM_CLICK); return 0;
        case WM_KEYDOWN:
            // The arrows stop at the ends of the row. With nothing selected, left does nothing and
            // right selects the first tab.
            if (wParam == VK_LEFT && s->selected > 0)
                SelectByUser(hwnd, s, s->selected - 1);
            else if (wParam == VK_RIGHT && s->selected + 1 < count)
                SelectByUser(hwnd, s, s->selected + 1);
            return 0;
        // Asks a dialog to leave the arrow keys to this control instead of moving the focus with
        // them.
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        case WM_SETFOCUS:
        case WM_KILLFOCUS: InvalidateRect(hwnd, nullptr, FALSE); return 0;
        case TCM_GETITEMCOUNT: return count;
        case TCM_INSERTITEMA: {
            const auto* info = reinterpret_cast<const TCITEMA*>(lParam);
            int index = static_cast<int>(wParam);
            if (!info || index < 0)
                return -1;
            // An index past the end appends.
            index = std::min(index, count);
            TabItem item;
            ReadItem(item, info);
            s->items.insert(s->items.begin() + index, item);
            // Keeps the same tab selected when one is put at or before it: with 2 selected,
            // inserting at 1 makes it 3.
            if (s->selected >= index)
                ++s->selected;
            // The first tab of an empty control is selected at once, without telling the parent.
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
                // One place is kept for the closing zero: a buffer of 5 receives "Gene" from
                // "General".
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
            // Deleting the selected tab leaves none selected and sends no notification. Deleting
            // an earlier one moves the index down with its tab.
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
        // A selection made by the program: unlike SelectByUser() it sends no notifications and
        // cannot be refused. Returns the previous index, or -1 if there was none or the new one is
        // out of range.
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
            // Moving the focus also selects, with the same notifications as a click, so the parent
            // may refuse it.
            if (static_cast<int>(wParam) != s->selected)
                SelectByUser(hwnd, s, static_cast<int>(wParam));
            return 0;
        case TCM_GETROWCOUNT: return 1;
        case TCM_GETITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            int index = static_cast<int>(wParam);
            // The rectangle returned is the plain one, without the extra pixels of a selected tab.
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
            // With a font 13 high this is 23 + 2 + 2 = 27, while the other three sides take 4.
            int top = TabRowBottom(s) + kTabFrame + kTabInset;
            int side = kTabFrame + kTabInset;
            // Nonzero turns a page area into the control's rectangle, zero does the reverse with
            // the same amounts. With that font, 0, 0, 200, 100 becomes the page 4, 27, 196, 96.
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

}  // namespace

void RegisterTabControlClass()
{
    // The frame runs along all four sides, so every change of size repaints the whole control.
    RegisterControlClass("SysTabControl32", ControlProc<TabState, PaintTabs, TabMessage>,
                         CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW);
}

}  // namespace platform::win::detail
