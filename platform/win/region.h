// A set of disjoint rectangles: update areas and clip areas.
#pragma once

#include <vector>

#include "platform/win/win_types.h"

namespace platform::win::detail {

// Reversed edges count as empty too, which lets Intersect test its raw result for no overlap.
inline bool RectEmpty(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}
RECT Intersect(const RECT& a, const RECT& b);
RECT Bounds(const RECT& a, const RECT& b);

class Region {
public:
    Region() = default;
    explicit Region(const RECT& r);
    bool empty() const { return rects_.empty(); }
    const std::vector<RECT>& rects() const { return rects_; }
    RECT bounds() const;
    void clear() { rects_.clear(); }
    void add(const RECT& r);
    void add(const Region& r);
    void subtract(const RECT& r);
    void subtract(const Region& r);
    void intersect(const RECT& r);
    void intersect(const Region& r);
    void offset(int dx, int dy);
    bool contains(int x, int y) const;

private:
    // Holds no empty and no overlapping rectangles. Touching ones are not merged and the order has
    // no meaning, so one area can be stored in several ways.
    std::vector<RECT> rects_;
};

}  // namespace platform::win::detail
