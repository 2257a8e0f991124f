/*
 * Keeps an area as a list of rectangles that do not overlap, and does set operations on it. Adding
 * first cuts the new rectangle out of the old ones and then appends it whole; cutting splits each
 * rectangle it touches into up to four strips. Empty rectangles are dropped, so an empty list
 * means an empty area. Right and bottom edges lie outside a rectangle.
 */
#include "platform/win/region.h"

#include <algorithm>

namespace platform::win::detail {

RECT Intersect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (RectEmpty(r))
        return RECT{0, 0, 0, 0};
    return r;
}

// An empty rectangle adds nothing, so Region::bounds can start from {0, 0, 0, 0} without drawing
// the origin into the result.
RECT Bounds(const RECT& a, const RECT& b)
{
    if (RectEmpty(a))
        return b;
    if (RectEmpty(b))
        return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

Region::Region(const RECT& r)
{
    if (!RectEmpty(r))
        rects_.push_back(r);
}

RECT Region::bounds() const
{
    RECT b{0, 0, 0, 0};
    for (const RECT& r : rects_)
        b = Bounds(b, r);
    return b;
}

void Region::add(const RECT& r)
{
    if (RectEmpty(r))
        return;
    subtract(r);
    rects_.push_back(r);
}

void Region::add(const Region& r)
{
    for (const RECT& x : r.rects_)
        add(x);
}

void Region::subtract(const RECT& cut)
{
    if (RectEmpty(cut))
        return;
    std::vector<RECT> out;
    out.reserve(rects_.size() + 4);
    for (const RECT& r : rects_) {
        RECT i = Intersect(r, cut);
        if (RectEmpty(i)) {
            out.push_back(r);
            continue;
        }
        // The upper and lower strips take the full width, the side strips only the height of the
        // cut, so they cannot overlap. Cutting {2, 2, 4, 4} from {0, 0, 10, 10} leaves {0, 0, 10,
        // 2}, {0, 4, 10, 10}, {0, 2, 2, 4} and {4, 2, 10, 4}.
        if (r.top < i.top)
            out.push_back(RECT{r.left, r.top, r.right, i.top});
        if (i.bottom < r.bottom)
            out.push_back(RECT{r.left, i.bottom, r.right, r.bottom});
        if (r.left < i.left)
            out.push_back(RECT{r.left, i.top, i.left, i.bottom});
        if (i.right < r.right)
            out.push_back(RECT{i.right, i.top, r.right, i.bottom});
    }
    rects_.swap(out);
}

void Region::subtract(const Region& r)
{
    for (const RECT& x : r.rects_)
        subtract(x);
}

void Region::intersect(const RECT& clip)
{
    std::vector<RECT> out;
    for (const RECT& r : rects_) {
        RECT i = Intersect(r, clip);
        if (!RectEmpty(i))
            out.push_back(i);
    }
    rects_.swap(out);
}

void Region::intersect(const Region& other)
{
    std::vector<RECT> out;
    for (const RECT& r : rects_)
        for (const RECT& o : other.rects_) {
            RECT i = Intersect(r, o);
            if (!RectEmpty(i))
                out.push_back(i);
        }
    rects_.swap(out);
}

void Region::offset(int dx, int dy)
{
    for (RECT& r : rects_) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    }
}

bool Region::contains(int x, int y) const
{
    for (const RECT& r : rects_)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return true;
    return false;
}

}  // namespace platform::win::detail
