// GDI: objects, device context state, clipping, fills, raster operations and lines.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/win/fonts.h"
#include "platform/win/gdi_objects.h"

namespace platform::win::detail {

namespace {

// Guards the table, not the objects in it: Gdi releases it before it returns a pointer. It isn't
// recursive, so code that holds it must not call Gdi, AddGdi or anything built on them.
std::mutex& GdiMutex()
{
    static std::mutex m;
    return m;
}

// Owns the objects. They are held by pointer, so a rehash doesn't move them and what Gdi returned
// stays good until the entry is erased.
std::unordered_map<uint32_t, std::unique_ptr<GdiObject>>& GdiTable()
{
    static std::unordered_map<uint32_t, std::unique_ptr<GdiObject>> t;
    return t;
}

struct SysColorEntry {
    int index;
    COLORREF color;
};

// The classic scheme.
const COLORREF kSysColors[25] = {
    RGB(192, 192, 192), RGB(0, 128, 128),   RGB(0, 0, 128),     RGB(128, 128, 128), RGB(192, 192, 192),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
    RGB(192, 192, 192), RGB(192, 192, 192), RGB(128, 128, 128), RGB(0, 0, 128),     RGB(255, 255, 255),
    RGB(192, 192, 192), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(192, 192, 192),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(223, 223, 223), RGB(0, 0, 0),       RGB(255, 255, 225)};

// Declared ahead for FontOf and PenOf, which fall back on stock objects.
HGDIOBJ StockObject(int index);

// The code is a truth table: bit number 4 * P + 2 * S + D holds the result for those three input
// bits. The cases at the top are shortcuts for common codes and agree with the loop below.
uint32_t Rop3(uint8_t rop, uint32_t p, uint32_t s, uint32_t d)
{
    switch (rop) {
        case 0xCC: return s;
        case 0xF0: return p;
        case 0x00: return 0;
        case 0xFF: return 0xFFFFFF;
        case 0xC0: return p & s;
        case 0x88: return s & d;
        case 0xEE: return s | d;
        case 0x66: return s ^ d;
        case 0x5A: return p ^ d;
        case 0x55: return ~d & 0xFFFFFF;
        case 0x33: return ~s & 0xFFFFFF;
        case 0xAA: return d;
        default: break;
    }
    uint32_t r = 0;
    for (int i = 0; i < 8; ++i) {
        if (!(rop & (1 << i)))
            continue;
        // Selects the bit positions where P, S and D have the combination i. Code 0x22 has bits 1
        // and 5 set, which together give ~s & d whatever the pattern.
        uint32_t m = ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
        r |= m;
    }
    // The complements also set the top byte, which pixels keep at zero.
    return r & 0xFFFFFF;
}

}  // namespace

// COLORREF has red in the low byte and pixels have it in the third, so the two are swapped:
// RGB(255, 128, 0) is 0x0080FF and becomes 0xFF8000.
uint32_t ToPixel(COLORREF c)
{
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
// The same swap in the other direction.
COLORREF FromPixel(uint32_t p)
{
    return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
}

// An index outside the table gives black. GetSysColorBrush accepts indexes up to 30, so its
// brushes from 25 on are black.
COLORREF SysColor(int index)
{
    return index >= 0 && index < 25 ? kSysColors[index] : 0;
}

// Null for a null, unknown or deleted handle, which is how callers notice stale handles. The table
// keeps ownership of the result.
GdiObject* Gdi(const void* handle)
{
    if (!handle)
        return nullptr;
    std::lock_guard<std::mutex> lock(GdiMutex());
    auto it = GdiTable().find(IdOf(handle));
    return it == GdiTable().end() ? nullptr : it->second.get();
}

namespace {

// The object behind a handle when it is of the given type.
template <class T>
T* GdiAs(const void* handle, GdiType type)
{
    // The tag is compared first, because static_cast from the base class checks nothing.
    GdiObject* o = Gdi(handle);
    return o && o->type == type ? static_cast<T*>(o) : nullptr;
}

}  // namespace

DCObject* DCOf(HDC hdc)
{
    return GdiAs<DCObject>(hdc, GdiType::DC);
}

// Takes ownership; the handle is the id itself, cast to a pointer. Ids from 1 to 31 would be
// misread, since BrushOf and SelectObject take those values for system colours.
HGDIOBJ AddGdi(std::unique_ptr<GdiObject> object)
{
    uint32_t id = NewHandleId();
    std::lock_guard<std::mutex> lock(GdiMutex());
    GdiTable()[id] = std::move(object);
    return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(id));
}

BrushObject* BrushOf(HBRUSH brush)
{
    uintptr_t v = reinterpret_cast<uintptr_t>(brush);
    // A value of 16 means index 15. The range 1 to 31 becomes 0 to 30, which is what the table in
    // GetSysColorBrush holds.
    if (v > 0 && v <= 31)  // (HBRUSH)(COLOR_x + 1)
        return static_cast<BrushObject*>(Gdi(GetSysColorBrush(static_cast<int>(v - 1))));
    return GdiAs<BrushObject>(brush, GdiType::Brush);
}

// A system brush stores its index and is resolved at each use; a negative index means the brush
// has its own colour.
COLORREF BrushColor(const BrushObject* b)
{
    return b->sysColor >= 0 ? SysColor(b->sysColor) : b->color;
}

FontObject* FontOf(DCObject* dc)
{
    // A font can be deleted while it is still selected, as DeleteObject holds back only selected
    // bitmaps. The handle in the DC then finds nothing and the system font is used.
    if (FontObject* f = GdiAs<FontObject>(dc->state.font, GdiType::Font))
        return f;
    return static_cast<FontObject*>(Gdi(StockObject(SYSTEM_FONT)));
}

namespace {

// Falls back on the black pen for the same reason as FontOf.
PenObject* PenOf(DCObject* dc)
{
    if (PenObject* p = GdiAs<PenObject>(dc->state.pen, GdiType::Pen))
        return p;
    return static_cast<PenObject*>(Gdi(StockObject(BLACK_PEN)));
}

BitmapObject* BitmapOf(HBITMAP b)
{
    return GdiAs<BitmapObject>(b, GdiType::Bitmap);
}

// A black bitmap of the given size.
std::unique_ptr<BitmapObject> NewBitmap(int width, int height)
{
    auto b = std::make_unique<BitmapObject>();
    b->width = width;
    b->height = height;
    // The cast comes before the multiplication, so a large size doesn't overflow int.
    b->pixels.assign(static_cast<size_t>(width) * height, 0);
    return b;
}

// Runs while StockTable holds its mutex, so it must not ask for another stock object: the same
// mutex would be locked twice.
std::unique_ptr<GdiObject> MakeStock(int index)
{
    switch (index) {
        case WHITE_BRUSH:
        case LTGRAY_BRUSH:
        case GRAY_BRUSH:
        case DKGRAY_BRUSH:
        case BLACK_BRUSH:
        case NULL_BRUSH: {
            auto b = std::make_unique<BrushObject>();
            static const COLORREF c[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000, 0};
            // Indexed by the stock number itself, which works because the brushes from WHITE_BRUSH
            // to NULL_BRUSH are numbered 0 to 5.
            b->color = c[index];
            b->style = index == NULL_BRUSH ? BS_NULL : BS_SOLID;
            return b;
        }
        case WHITE_PEN:
        case BLACK_PEN:
        case NULL_PEN: {
            auto p = std::make_unique<PenObject>();
            p->color = index == WHITE_PEN ? 0xFFFFFF : 0;
            p->style = index == NULL_PEN ? PS_NULL : PS_SOLID;
            return p;
        }
        case DC_BRUSH: {
            auto b = std::make_unique<BrushObject>();
            b->color = 0xFFFFFF;
            return b;
        }
        case DC_PEN: return std::make_unique<PenObject>();
        // The remaining indexes all become fonts, so FontOf can cast SYSTEM_FONT without a check.
        // The instance is null when no font could be matched.
        default: {
            auto f = std::make_unique<FontObject>();
            LOGFONTA lf{};
            bool fixed = index == OEM_FIXED_FONT || index == ANSI_FIXED_FONT || index == SYSTEM_FIXED_FONT;
            // Negative asks for an em of 11 pixels, positive for a cell 16 pixels high.
            lf.lfHeight = index == DEFAULT_GUI_FONT ? -11 : 16;
            lf.lfWeight = (index == SYSTEM_FONT) ? FW_BOLD : FW_NORMAL;
            lf.lfPitchAndFamily = fixed ? FIXED_PITCH : VARIABLE_PITCH;
            std::strcpy(lf.lfFaceName, fixed ? "Courier New" : "MS Sans Serif");
            f->logFont = lf;
            f->instance = FontInstance::Create(lf);
            return f;
        }
    }
}

// Stock objects by index below N, each made by make(index) at its first use (from any thread) and never
// deleted; none for other indexes.
template <int N>
class StockTable {
public:
    template <class Make>
    HGDIOBJ Get(int index, Make make)
    {
        if (index < 0 || index >= N)
            return nullptr;
        // Held through make and AddGdi, so two threads can't both create the object. AddGdi takes
        // the table's mutex inside this one, so the order must not be reversed elsewhere.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!objects_[index]) {
            std::unique_ptr<GdiObject> o = make(index);
            // Set before the object gets a handle; it makes DeleteObject refuse it.
            o->stock = true;
            objects_[index] = AddGdi(std::move(o));
        }
        return objects_[index];
    }

private:
    std::mutex mutex_;
    // Null marks an object not made yet.
    HGDIOBJ objects_[N] = {};
};

HGDIOBJ StockObject(int index)
{
    static StockTable<20> stock;
    return stock.Get(index, MakeStock);
}

// A new DC's pen, brush and font.
void SelectDefaultObjects(DCState& state)
{
    state.pen = static_cast<HPEN>(StockObject(BLACK_PEN));
    state.brush = static_cast<HBRUSH>(StockObject(WHITE_BRUSH));
    state.font = static_cast<HFONT>(StockObject(SYSTEM_FONT));
}

}  // namespace

// Finds the pixels a DC draws on, the offset from DC to target coordinates and the clip area. The
// result is kept in the DC until the geometry generation or the DC's version changes, so code that
// alters the clip, the viewport or the bitmap must raise the version. Null means there is nothing
// to draw on, which most drawing calls treat as success.
Target* Prepare(DCObject* dc)
{
    // What is drawn through a window's DC outside a paint (an own DC the program keeps) shows at the next
    // present too.
    if (dc->kind != DCObject::Kind::Memory)
        if (Window* w = WindowOf(dc->hwnd))
            SurfaceChanged(w);
    uint64_t gen = GeometryGeneration();
    // A memory DC without pixels isn't served from the cache: its bitmap is looked up again at
    // each call.
    if (dc->cacheGeneration == gen && dc->cacheVersion == dc->version && dc->kind == DCObject::Kind::Memory &&
        dc->target.pixels)
        return &dc->target;
    // For a window the failure is cached as well, until the geometry or the version changes.
    if (dc->cacheGeneration == gen && dc->cacheVersion == dc->version && dc->kind != DCObject::Kind::Memory)
        return dc->target.pixels ? &dc->target : nullptr;
    dc->cacheGeneration = gen;
    dc->cacheVersion = dc->version;
    Target& t = dc->target;
    // Cleared first, so that the early returns below leave null pixels for the cached test above.
    t = Target{};
    if (dc->kind == DCObject::Kind::Memory) {
        BitmapObject* b = BitmapOf(dc->state.bitmap);
        if (!b)
            return nullptr;
        t.pixels = b->pixels.data();
        t.width = b->width;
        t.height = b->height;
        t.clip = Region(RECT{0, 0, b->width, b->height});
    } else {
        Window* w = WindowOf(dc->hwnd);
        if (!w)
            return nullptr;
        Surface* s = SurfaceOf(w);
        if (!s || s->pixels.empty())
            return nullptr;
        t.pixels = s->pixels.data();
        t.width = s->width;
        t.height = s->height;
        // The visible area depends on the geometry alone. It has its own generation, so a mere
        // change of clip doesn't compute it again.
        if (dc->visibleGeneration != gen) {
            dc->visibleGeneration = gen;
            bool client = dc->kind == DCObject::Kind::Client;
            RECT r = client ? ClientRectInRoot(w) : WindowRectInRoot(w);
            dc->windowOrigin = POINT{r.left, r.top};
            dc->visible = VisibleRegion(w, client);
        }
        t.ox = dc->windowOrigin.x;
        t.oy = dc->windowOrigin.y;
        t.clip = dc->visible;
        if (dc->paintClip) {
            // The paint clip is in client coordinates; a copy is moved, so the stored one can be
            // used again.
            Region p = *dc->paintClip;
            p.offset(t.ox, t.oy);
            t.clip.intersect(p);
        }
    }
    // Added after the paint clip was applied, because the viewport must not move that clip.
    t.ox += dc->state.viewport.x;
    t.oy += dc->state.viewport.y;
    if (dc->state.userClip) {
        Region u = *dc->state.userClip;
        // The user clip isn't moved by the viewport either, so its offset is taken out again: with
        // the window at x = 10 and a viewport of 5, ox is 15 and the clip moves by 10.
        u.offset(t.ox - dc->state.viewport.x, t.oy - dc->state.viewport.y);
        t.clip.intersect(u);
    }
    return &t;
}

namespace {

// Calls span(row, y, left, right) for each row piece of a DC rectangle inside the clip area, in target coordinates.
template <class Span>
void ForEachSpan(Target& t, RECT r, Span span)
{
    // The rectangle is a copy, so the caller's stays in DC coordinates. Nothing here compares with
    // the target's size: the clip rectangles alone keep the writes inside the pixels.
    OffsetRect(&r, t.ox, t.oy);
    for (const RECT& c : t.clip.rects()) {
        RECT i = Intersect(r, c);
        for (int y = i.top; y < i.bottom; ++y)
            span(t.pixels + static_cast<size_t>(y) * t.width, y, i.left, i.right);
    }
}

}  // namespace

// The colour must already be in pixel form; callers with a COLORREF pass it through ToPixel.
void FillTarget(Target& t, RECT r, uint32_t color)
{
    ForEachSpan(t, r,
                [color](uint32_t* row, int, int left, int right) { std::fill_n(row + left, right - left, color); });
}

// The source operand is passed as 0, so this suits only codes that don't depend on a source.
void RopTarget(Target& t, RECT r, uint32_t pattern, uint8_t rop3)
{
    if (rop3 == 0xF0) {
        FillTarget(t, r, pattern);
        return;
    }
    ForEachSpan(t, r, [pattern, rop3](uint32_t* row, int, int left, int right) {
        for (int x = left; x < right; ++x)
            row[x] = Rop3(rop3, pattern, 0, row[x]);
    });
}

// Stores just the window's handle. Prepare looks up the window and its surface at each rebuild, so
// the DC can outlive both.
HDC CreateWindowDCInternal(Window* w, bool client, bool own)
{
    auto dc = std::make_unique<DCObject>();
    dc->kind = client ? DCObject::Kind::Client : DCObject::Kind::Whole;
    dc->hwnd = w->handle;
    dc->own = own;
    SelectDefaultObjects(dc->state);
    return static_cast<HDC>(AddGdi(std::move(dc)));
}

// The object is taken out under the lock but destroyed at the end of the function, after the lock
// is released. BitmapOf needs the same mutex, so the work on the bitmap also has to wait until
// then.
void DestroyDCInternal(HDC hdc)
{
    std::unique_ptr<GdiObject> keep;
    {
        std::lock_guard<std::mutex> lock(GdiMutex());
        auto it = GdiTable().find(IdOf(hdc));
        if (it == GdiTable().end() || it->second->type != GdiType::DC)
            return;
        keep = std::move(it->second);
        GdiTable().erase(it);
    }
    auto* dc = static_cast<DCObject*>(keep.get());
    if (BitmapObject* b = BitmapOf(dc->state.bitmap))
        if (b->selectedIn == hdc)
            b->selectedIn = nullptr;
}

// Touches no DC itself: each one rebuilds its target in Prepare once it sees a new geometry
// generation.
void RebindDCs(Window*)
{
    GeometryChanged();
}

// The region is copied; null removes the limit. The version is raised so that Prepare drops the
// target made with the old clip.
void SetPaintClip(HDC hdc, const Region* clientRegion)
{
    DCObject* dc = DCOf(hdc);
    if (!dc)
        return;
    if (clientRegion)
        dc->paintClip = *clientRegion;
    else
        dc->paintClip.reset();
    ++dc->version;
}

bool IsOwnDC(HDC hdc)
{
    DCObject* dc = DCOf(hdc);
    return dc && dc->own;
}

void FillSolid(HDC hdc, const RECT& r, COLORREF color)
{
    DCObject* dc = DCOf(hdc);
    if (!dc)
        return;
    if (Target* t = Prepare(dc))
        FillTarget(*t, r, ToPixel(color));
}

// The light lines stop one pixel short, which leaves the top right and bottom left corners to the
// second colour. For a 10 by 10 rectangle at 0 the top line covers x from 0 to 8 and the right one
// is column 9 in full.
void Edge3D(HDC hdc, RECT r, COLORREF topLeft, COLORREF bottomRight)
{
    FillSolid(hdc, RECT{r.left, r.top, r.right - 1, r.top + 1}, topLeft);
    FillSolid(hdc, RECT{r.left, r.top, r.left + 1, r.bottom - 1}, topLeft);
    FillSolid(hdc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
    FillSolid(hdc, RECT{r.right - 1, r.top, r.right, r.bottom}, bottomRight);
}

HFONT DefaultGuiFont()
{
    return static_cast<HFONT>(StockObject(DEFAULT_GUI_FONT));
}

// Gives a copy in pixel form, not COLORREF, in rows from the top. The outputs aren't touched when
// the handle is no bitmap.
bool BitmapPixels(HBITMAP bitmap, int* width, int* height, std::vector<uint32_t>* pixels)
{
    BitmapObject* b = BitmapOf(bitmap);
    if (!b)
        return false;
    *width = b->width;
    *height = b->height;
    *pixels = b->pixels;
    return true;
}

void DrawBitmap(HDC dest, int x, int y, int width, int height, HBITMAP bitmap, int srcX, int srcY, DWORD rop)
{
    HDC memory = CreateCompatibleDC(dest);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(dest, x, y, width, height, memory, srcX, srcY, rop);
    // Puts the DC's own 1 by 1 bitmap back before the DC goes. DeleteDC removes that bitmap only
    // while it is selected, so it would otherwise stay in the table.
    SelectObject(memory, old);
    DeleteDC(memory);
}

// Reads width * height values, row by row from the top, so the caller's array must hold that many.
HBITMAP BitmapFromPixels(int width, int height, const uint32_t* pixels)
{
    auto b = NewBitmap(width, height);
    std::copy_n(pixels, b->pixels.size(), b->pixels.begin());
    return static_cast<HBITMAP>(AddGdi(std::move(b)));
}

}  // namespace platform::win::detail

using namespace platform::win::detail;

DWORD GetSysColor(int index)
{
    return SysColor(index);
}

// Each index has one brush, made once and returned again at later calls; an index outside 0 to 30
// gives null.
HBRUSH GetSysColorBrush(int index)
{
    static StockTable<31> brushes;
    return static_cast<HBRUSH>(brushes.Get(index, [](int i) -> std::unique_ptr<GdiObject> {
        auto b = std::make_unique<BrushObject>();
        b->sysColor = i;
        return b;
    }));
}

HGDIOBJ GetStockObject(int index)
{
    return StockObject(index);
}

HDC CreateCompatibleDC(HDC)
{
    auto dc = std::make_unique<DCObject>();
    dc->kind = DCObject::Kind::Memory;
    // Until a bitmap is selected the DC draws on a single white pixel. The stock mark keeps
    // DeleteObject from removing it and tells DeleteDC that it belongs to the DC.
    auto bm = std::make_unique<BitmapObject>();
    bm->width = bm->height = 1;
    bm->bitsPerPixel = 1;
    bm->pixels.assign(1, 0xFFFFFF);
    bm->stock = true;
    dc->state.bitmap = static_cast<HBITMAP>(AddGdi(std::move(bm)));
    SelectDefaultObjects(dc->state);
    // Copied because dc is empty after the move into AddGdi.
    HBITMAP defaultBitmap = dc->state.bitmap;
    HDC h = static_cast<HDC>(AddGdi(std::move(dc)));
    // Has to wait until the DC has a handle to record.
    BitmapOf(defaultBitmap)->selectedIn = h;
    return h;
}

BOOL DeleteDC(HDC hdc)
{
    // Window DCs are refused; DestroyDCInternal is the way to end those.
    DCObject* dc = DCOf(hdc);
    if (!dc || dc->kind != DCObject::Kind::Memory)
        return FALSE;
    HBITMAP b = dc->state.bitmap;
    BitmapObject* bo = BitmapOf(b);
    // Read before the DC is destroyed, while its selected bitmap can still be found through it.
    bool defaultBitmap = bo && bo->stock;
    DestroyDCInternal(hdc);
    if (defaultBitmap) {
        std::lock_guard<std::mutex> lock(GdiMutex());
        // Erased directly, since DeleteObject refuses stock objects. A caller's bitmap that is
        // still selected is kept and can be used again.
        GdiTable().erase(IdOf(b));
    }
    return TRUE;
}

// Returns the new depth, counted from 1, which RestoreDC accepts as its argument; 0 means failure.
int SaveDC(HDC hdc)
{
    DCObject* dc = DCOf(hdc);
    if (!dc)
        return 0;
    dc->saved.push_back(dc->state);
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int saved)
{
    DCObject* dc = DCOf(hdc);
    if (!dc || dc->saved.empty())
        return FALSE;
    // Positive numbers count from the bottom, negative ones from the top. With three saved states,
    // 1 gives index 0 and -1 gives index 2. Both 0 and -4 wrap to huge values, which the next test
    // rejects.
    size_t n = saved < 0 ? dc->saved.size() + saved : static_cast<size_t>(saved) - 1;
    if (n >= dc->saved.size())
        return FALSE;
    // The bitmap stays selected: its selectedIn mark isn't part of the saved state and would no
    // longer agree with the DC.
    HBITMAP keep = dc->state.bitmap;
    dc->state = dc->saved[n];
    dc->state.bitmap = keep;
    // Drops the restored state and those saved after it.
    dc->saved.resize(n);
    // The clip and the viewport may have changed with the state.
    ++dc->version;
    return TRUE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object)
{
    DCObject* dc = DCOf(hdc);
    if (!dc)
        return nullptr;
    uintptr_t v = reinterpret_cast<uintptr_t>(object);
    GdiObject* o = (v > 0 && v <= 31) ? BrushOf(static_cast<HBRUSH>(object)) : Gdi(object);
    if (!o)
        return nullptr;
    // Stores the real brush handle in place of the small number, so the state and the value
    // returned later hold proper handles.
    if (v > 0 && v <= 31)
        object = GetSysColorBrush(static_cast<int>(v - 1));
    HGDIOBJ old = nullptr;
    // Pen, brush and font leave the version alone, because the target doesn't depend on them. A
    // bitmap replaces the pixels, so it raises the version.
    switch (o->type) {
        case GdiType::Pen:
            old = dc->state.pen;
            dc->state.pen = static_cast<HPEN>(object);
            break;
        case GdiType::Brush:
            old = dc->state.brush;
            dc->state.brush = static_cast<HBRUSH>(object);
            break;
        case GdiType::Font:
            old = dc->state.font;
            dc->state.font = static_cast<HFONT>(object);
            break;
        case GdiType::Bitmap: {
            if (dc->kind != DCObject::Kind::Memory)
                return nullptr;
            auto* b = static_cast<BitmapObject*>(o);
            // A bitmap can be selected into one DC at a time; selecting it again into the same DC
            // is allowed.
            if (b->selectedIn && b->selectedIn != hdc)
                return nullptr;
            old = dc->state.bitmap;
            // The old mark is cleared before the new one is set. When the same bitmap is selected
            // again both are one object, and the other order would leave it marked as free.
            if (BitmapObject* ob = BitmapOf(dc->state.bitmap))
                ob->selectedIn = nullptr;
            b->selectedIn = hdc;
            dc->state.bitmap = static_cast<HBITMAP>(object);
            ++dc->version;
            break;
        }
        case GdiType::Region:
            // SelectClipRgn copies the region, so the caller may delete it afterwards.
            SelectClipRgn(hdc, static_cast<HRGN>(object));
            return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(SIMPLEREGION));
        default: return nullptr;
    }
    return old;
}

// Refuses stock objects, DCs and bitmaps selected in a DC. Pens, brushes and fonts go even while
// selected, so code that draws must look them up again and allow for a miss.
BOOL DeleteObject(HGDIOBJ object)
{
    std::lock_guard<std::mutex> lock(GdiMutex());
    auto it = GdiTable().find(IdOf(object));
    if (it == GdiTable().end() || it->second->stock || it->second->type == GdiType::DC)
        return FALSE;
    if (it->second->type == GdiType::Bitmap && static_cast<BitmapObject*>(it->second.get())->selectedIn)
        return FALSE;
    GdiTable().erase(it);
    return TRUE;
}

// Returns the bytes written, or 0 when the size is too small or the type isn't handled. With a
// null buffer it only reports the size, but the size argument must still be large enough.
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer)
{
    GdiObject* o = Gdi(object);
    if (!o)
        return 0;
    if (o->type == GdiType::Bitmap && size >= static_cast<int>(sizeof(BITMAP))) {
        auto* b = static_cast<BitmapObject*>(o);
        // Four bytes to a pixel even for a 1-bit bitmap, because the pixels are stored as 32-bit
        // values whatever the depth says.
        BITMAP bm{0, b->width, b->height, b->width * 4, 1, static_cast<WORD>(b->bitsPerPixel), nullptr};
        if (buffer)
            std::memcpy(buffer, &bm, sizeof bm);
        return sizeof bm;
    }
    if (o->type == GdiType::Font && size >= static_cast<int>(sizeof(LOGFONTA))) {
        if (buffer)
            std::memcpy(buffer, &static_cast<FontObject*>(o)->logFont, sizeof(LOGFONTA));
        return sizeof(LOGFONTA);
    }
    if (o->type == GdiType::Brush && size >= static_cast<int>(sizeof(LOGBRUSH))) {
        auto* b = static_cast<BrushObject*>(o);
        LOGBRUSH lb{b->style, BrushColor(b), 0};
        if (buffer)
            std::memcpy(buffer, &lb, sizeof lb);
        return sizeof lb;
    }
    return 0;
}

// Drawing calls write to the pixels at once, so there is no batch to flush.
BOOL GdiFlush()
{
    return TRUE;
}

HPEN CreatePen(int style, int width, COLORREF color)
{
    auto p = std::make_unique<PenObject>();
    p->style = style;
    // Widths of 0 and below give a line one pixel wide.
    p->width = std::max(1, width);
    p->color = color & 0xFFFFFF;
    return static_cast<HPEN>(AddGdi(std::move(p)));
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    auto b = std::make_unique<BrushObject>();
    b->color = color & 0xFFFFFF;
    return static_cast<HBRUSH>(AddGdi(std::move(b)));
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height)
{
    // If either side is zero or negative both become 1, so 0 by 50 gives a single pixel.
    if (width <= 0 || height <= 0)
        width = height = 1;
    return static_cast<HBITMAP>(AddGdi(NewBitmap(width, height)));
}

namespace {

// Sets one setting of a DC; the previous value, or `invalid` for a bad DC.
template <class T>
T ExchangeSetting(HDC hdc, T DCState::*setting, T value, T invalid)
{
    DCObject* dc = DCOf(hdc);
    return dc ? std::exchange(dc->state.*setting, value) : invalid;
}

// One setting of a DC, 0 for a bad DC.
template <class T>
T Setting(HDC hdc, T DCState::*setting)
{
    DCObject* dc = DCOf(hdc);
    return dc ? dc->state.*setting : T{};
}

}  // namespace

COLORREF SetTextColor(HDC hdc, COLORREF color)
{
    // The colour is masked to 24 bits, so the previous value can never be mistaken for the error
    // value 0xFFFFFFFF.
    return ExchangeSetting<COLORREF>(hdc, &DCState::text, color & 0xFFFFFF, 0xFFFFFFFF);
}

COLORREF GetTextColor(HDC hdc)
{
    return Setting(hdc, &DCState::text);
}

COLORREF SetBkColor(HDC hdc, COLORREF color)
{
    return ExchangeSetting<COLORREF>(hdc, &DCState::bk, color & 0xFFFFFF, 0xFFFFFFFF);
}

int SetBkMode(HDC hdc, int mode)
{
    return ExchangeSetting(hdc, &DCState::bkMode, mode, 0);
}

namespace {

// Sets a DC's colour for its stock DC_BRUSH or DC_PEN object, which follows it; the previous colour, 0 for a bad DC.
template <class Object>
COLORREF SetStockDCColor(HDC hdc, COLORREF DCState::*setting, int stock, COLORREF color)
{
    DCObject* dc = DCOf(hdc);
    if (!dc)
        return 0;
    COLORREF old = std::exchange(dc->state.*setting, color);
    if (auto* o = static_cast<Object*>(Gdi(GetStockObject(stock))))
        o->color = color;
    return old;
}

}  // namespace

// ---- regions and clipping ----

namespace {
RegionObject* RegionOf(HRGN r)
{
    return GdiAs<RegionObject>(r, GdiType::Region);
}
// Empty is tested first; after that a region of one rectangle is simple and more than one make it
// complex.
int Complexity(const Region& r)
{
    return r.empty() ? NULLREGION : r.rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}
}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    auto r = std::make_unique<RegionObject>();
    r->region = Region(RECT{left, top, right, bottom});
    return static_cast<HRGN>(AddGdi(std::move(r)));
}

int SelectClipRgn(HDC hdc, HRGN region)
{
    DCObject* dc = DCOf(hdc);
    if (!dc)
        return ERROR;
    ++dc->version;
    if (!region) {
        // Without a user clip, drawing is limited only by the window's visible area and paint
        // clip, or by the bitmap's size.
        dc->state.userClip.reset();
        return SIMPLEREGION;
    }
    RegionObject* r = RegionOf(region);
    if (!r)
        return ERROR;
    // A copy, so later changes to the region or its deletion don't reach the DC. A bad region
    // handle leaves the old clip in place.
    dc->state.userClip = r->region;
    return Complexity(r->region);
}

namespace {

// Changes a DC's own clip area (all of the plane while it has none); the kind of area that results.
template <class Change>
int ChangeUserClip(HDC hdc, Change change)
{
    DCObject* dc = DCOf(hdc);
    if (!dc)
        return ERROR;
    ++dc->version;
    // The clip must exist before change is applied to it. This square stands for the whole plane,
    // so a first intersection with a 50 by 20 rectangle inside it leaves just that rectangle.
    if (!dc->state.userClip)
        dc->state.userClip = Region(RECT{-100000, -100000, 100000, 100000});
    change(*dc->state.userClip);
    return Complexity(*dc->state.userClip);
}

}  // namespace

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom)
{
    // Can only shrink the clip; SelectClipRgn with a null region takes the limit away.
    return ChangeUserClip(hdc, [&](Region& clip) { clip.intersect(RECT{left, top, right, bottom}); });
}

// The bounds of what drawing through the DC can change (within a paint: of the area being painted).
int GetClipBox(HDC hdc, LPRECT rect)
{
    DCObject* dc = DCOf(hdc);
    const Target* t = dc && rect ? Prepare(dc) : nullptr;
    if (!t)
        return ERROR;
    *rect = RECT{};
    if (t->clip.empty())
        return NULLREGION;
    *rect = t->clip.bounds();
    // The clip is in target coordinates: with ox 15, a left edge of 15 is reported as 0. The
    // offset includes the viewport, so the result can be used directly for drawing.
    OffsetRect(rect, -t->ox, -t->oy);
    return Complexity(t->clip);
}

// ---- drawing ----

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop)
{
    DCObject* dc = DCOf(hdc);
    if (!dc)
        return FALSE;
    Target* t = Prepare(dc);
    if (!t)
        return TRUE;
    // A negative size extends the other way: x = 10 with width -4 becomes x = 6 with width 4.
    if (width < 0) {
        x += width;
        width = -width;
    }
    if (height < 0) {
        y += height;
        height = -height;
    }
    BrushObject* b = BrushOf(dc->state.brush);
    // The operation code is the third byte of the value: PATCOPY, 0x00F00021, gives 0xF0.
    uint8_t rop3 = static_cast<uint8_t>((rop >> 16) & 0xFF);
    // The high half of the truth table is for P = 1 and the low half for P = 0. If they are equal
    // the pattern has no effect: 0x55 needs no brush, while 0x5A does.
    bool usesPattern = ((rop3 >> 4) & 0x0F) != (rop3 & 0x0F);
    if (usesPattern && (!b || b->style == BS_NULL))
        return TRUE;
    uint32_t pattern = b ? ToPixel(BrushColor(b)) : 0;
    RopTarget(*t, RECT{x, y, x + width, y + height}, pattern, rop3);
    return TRUE;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop)
{
    uint8_t rop3 = static_cast<uint8_t>((rop >> 16) & 0xFF);
    // Compares the table entries for S = 1 with those for S = 0. For 0xCC that is 0x33 against 0,
    // so the source counts; for 0xF0 both sides are 0x30 and PatBlt can do the work.
    bool usesSource = ((rop3 >> 2) & 0x33) != (rop3 & 0x33);
    if (!usesSource || !src)
        return PatBlt(dest, x, y, width, height, rop);
    DCObject* d = DCOf(dest);
    DCObject* s = DCOf(src);
    if (!d || !s)
        return FALSE;
    Target* dt = Prepare(d);
    if (!dt)
        return TRUE;
    Target st = *Prepare(s);
    if (!st.pixels)
        return TRUE;
    // Source pixels are read first, so overlapping copies within one surface work.
    std::vector<uint32_t> copy(static_cast<size_t>(std::max(0, width)) * std::max(0, height), 0);
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            int sx = srcX + i + st.ox, sy = srcY + j + st.oy;
            // Only the bounds of the source are checked, not its clip. Pixels outside stay 0 in
            // the copy and are drawn as black by a plain copy.
            if (sx >= 0 && sy >= 0 && sx < st.width && sy < st.height)
                copy[static_cast<size_t>(j) * width + i] = st.pixels[static_cast<size_t>(sy) * st.width + sx];
        }
    BrushObject* b = BrushOf(d->state.brush);
    uint32_t pattern = b ? ToPixel(BrushColor(b)) : 0;
    // The spans come in target coordinates and the copy starts at 0, so its corner is subtracted.
    // With x = 5 and ox = 10, target column 17 reads column 2 of the copy.
    int left = x + dt->ox, top = y + dt->oy;
    ForEachSpan(*dt, RECT{x, y, x + width, y + height}, [&](uint32_t* row, int yy, int from, int to) {
        const uint32_t* srow = copy.data() + static_cast<size_t>(yy - top) * width;
        for (int xx = from; xx < to; ++xx)
            row[xx] = Rop3(rop3, pattern, srow[xx - left], row[xx]);
    });
    return TRUE;
}

// Through BrushOf the brush may also be a system colour number plus 1. An empty brush succeeds
// without drawing.
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush)
{
    DCObject* dc = DCOf(hdc);
    BrushObject* b = BrushOf(brush);
    if (!dc || !rect || !b)
        return 0;
    if (b->style == BS_NULL)
        return 1;
    if (Target* t = Prepare(dc))
        FillTarget(*t, *rect, ToPixel(BrushColor(b)));
    return 1;
}

// Draws a border one pixel wide inside the rectangle, as Edge3D with the same colour on all sides.
int FrameRect(HDC hdc, const RECT* r, HBRUSH brush)
{
    BrushObject* b = BrushOf(brush);
    if (!r || !b || RectEmpty(*r))
        return 0;
    COLORREF c = BrushColor(b);
    Edge3D(hdc, *r, c, c);
    return 1;
}

namespace {

void PlotPen(DCObject* dc, Target& t, int x, int y, PenObject* pen)
{
    int w = pen->width;
    // Centres a square of the pen's width on the point; an even width puts its extra pixel to the
    // right and below. At x = 10, width 3 covers 9 to 11 and width 2 covers 10 and 11.
    RECT r{x - (w - 1) / 2, y - (w - 1) / 2, x - (w - 1) / 2 + w, y - (w - 1) / 2 + w};
    uint32_t c = ToPixel(pen->color);
    // Raster modes not listed here draw nothing.
    if (dc->state.rop2 == R2_COPYPEN)
        FillTarget(t, r, c);
    else if (dc->state.rop2 == R2_XORPEN)
        RopTarget(t, r, c, 0x5A);
    else if (dc->state.rop2 == R2_NOT)
        RopTarget(t, r, 0, 0x55);
    else if (dc->state.rop2 == R2_BLACK)
        FillTarget(t, r, 0);
    else if (dc->state.rop2 == R2_WHITE)
        FillTarget(t, r, 0xFFFFFF);
}

// Steps along the line with Bresenham's method and leaves out the end point, so joined lines don't
// plot the shared point twice. A line of zero length draws nothing.
void Line(DCObject* dc, int x0, int y0, int x1, int y1)
{
    PenObject* pen = PenOf(dc);
    if (!pen || pen->style == PS_NULL)
        return;
    Target* t = Prepare(dc);
    if (!t)
        return;
    // The vertical distance is kept negative, so err balances both directions and one loop serves
    // every slope. From (0,0) to (4,2) err starts at 2 and the points are (0,0), (1,1), (2,1) and
    // (3,2).
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    int n = 0;
    while (x0 != x1 || y0 != y1) {
        // The pattern follows the count of steps, from 0 at the start of each line: dots take
        // every second pixel, dashes five of every eight.
        bool on = pen->style == PS_SOLID || pen->style == PS_INSIDEFRAME || (pen->style == PS_DOT && (n % 2 == 0)) ||
                  (pen->style == PS_DASH && (n % 8) < 5) || (pen->style == PS_DASHDOT && (n % 10) < 5);
        if (on)
            PlotPen(dc, *t, x0, y0, pen);
        ++n;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

}  // namespace

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old)
{
    DCObject* dc = DCOf(hdc);
    if (!dc)
        return FALSE;
    if (old)
        *old = dc->state.pos;
    dc->state.pos = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y)
{
    DCObject* dc = DCOf(hdc);
    if (!dc)
        return FALSE;
    Line(dc, dc->state.pos.x, dc->state.pos.y, x, y);
    // The position moves even when nothing was drawn, as with a null pen or a hidden window.
    dc->state.pos = POINT{x, y};
    return TRUE;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color)
{
    // Goes through the clip like any fill, and the colour asked for is returned even if the pixel
    // was clipped away.
    FillSolid(hdc, RECT{x, y, x + 1, y + 1}, color);
    return color;
}

COLORREF GetPixel(HDC hdc, int x, int y)
{
    DCObject* dc = DCOf(hdc);
    if (!dc)
        return 0xFFFFFFFF;
    Target* t = Prepare(dc);
    if (!t)
        return 0xFFFFFFFF;
    int tx = x + t->ox, ty = y + t->oy;
    // Reading is limited by the surface, not by the clip, so a clipped pixel can still be read.
    if (tx < 0 || ty < 0 || tx >= t->width || ty >= t->height)
        return 0xFFFFFFFF;
    return FromPixel(t->pixels[static_cast<size_t>(ty) * t->width + tx]);
}

BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags)
{
    if (!rect)
        return FALSE;
    RECT r = *rect;
    // Draws one ring on the sides named in flags and then moves those sides inwards, so the next
    // ring fits inside the first. Bottom and right are drawn later and so own the corners they
    // share. With two rings on all four sides, {0,0,10,10} ends as {2,2,8,8}.
    auto side = [&](COLORREF tl, COLORREF br) {
        if (flags & BF_TOP)
            FillSolid(hdc, RECT{r.left, r.top, r.right, r.top + 1}, tl);
        if (flags & BF_LEFT)
            FillSolid(hdc, RECT{r.left, r.top, r.left + 1, r.bottom}, tl);
        if (flags & BF_BOTTOM)
            FillSolid(hdc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, br);
        if (flags & BF_RIGHT)
            FillSolid(hdc, RECT{r.right - 1, r.top, r.right, r.bottom}, br);
        if (flags & BF_TOP)
            ++r.top;
        if (flags & BF_LEFT)
            ++r.left;
        if (flags & BF_BOTTOM)
            --r.bottom;
        if (flags & BF_RIGHT)
            --r.right;
    };
    // Outer ring first, as the inner one is placed by the rectangle this leaves.
    if (edge & BDR_RAISEDOUTER)
        side(SysColor(COLOR_3DLIGHT), SysColor(COLOR_3DDKSHADOW));
    else if (edge & BDR_SUNKENOUTER)
        side(SysColor(COLOR_3DSHADOW), SysColor(COLOR_3DHILIGHT));
    if (edge & BDR_RAISEDINNER)
        side(SysColor(COLOR_3DHILIGHT), SysColor(COLOR_3DSHADOW));
    else if (edge & BDR_SUNKENINNER)
        side(SysColor(COLOR_3DDKSHADOW), SysColor(COLOR_3DLIGHT));
    *rect = r;
    return TRUE;
}

BOOL DrawFocusRect(HDC hdc, const RECT* r)
{
    if (!r)
        return FALSE;
    DCObject* dc = DCOf(hdc);
    if (!dc)
        return FALSE;
    Target* t = Prepare(dc);
    if (!t)
        return TRUE;
    // Every second pixel is inverted, so drawing the same rectangle again restores what was below
    // it.
    for (int x = r->left; x < r->right; x += 2) {
        RopTarget(*t, RECT{x, r->top, x + 1, r->top + 1}, 0, 0x55);
        RopTarget(*t, RECT{x, r->bottom - 1, x + 1, r->bottom}, 0, 0x55);
    }
    // Starts two rows down and ends before the bottom row, because the loop above has done both; a
    // corner inverted twice would vanish.
    for (int y = r->top + 2; y < r->bottom - 1; y += 2) {
        RopTarget(*t, RECT{r->left, y, r->left + 1, y + 1}, 0, 0x55);
        RopTarget(*t, RECT{r->right - 1, y, r->right, y + 1}, 0, 0x55);
    }
    return TRUE;
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int width, int height, UINT, HBRUSH, UINT)
{
    auto* ic = GdiAs<IconObject>(icon, GdiType::Icon);
    DCObject* dc = DCOf(hdc);
    if (!ic || !dc)
        return FALSE;
    Target* t = Prepare(dc);
    if (!t)
        return TRUE;
    // Zero or negative sizes take the icon's own.
    if (width <= 0)
        width = ic->width;
    if (height <= 0)
        height = ic->height;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            // Scales by taking the nearest source pixel. It multiplies before dividing to keep
            // precision: a 32-pixel icon drawn 16 wide reads column 10 for i = 5.
            uint32_t p = ic->argb[static_cast<size_t>(j * ic->height / height) * ic->width + i * ic->width / width];
            // Alpha only decides whether a pixel is drawn, with 128 as the limit; nothing is
            // blended.
            if ((p >> 24) >= 128)
                SetPixel(hdc, x + i, y + j, FromPixel(p & 0xFFFFFF));
        }
    return TRUE;
}

// ---- rectangles ----

BOOL SetRect(LPRECT r, int left, int top, int right, int bottom)
{
    if (!r)
        return FALSE;
    *r = RECT{left, top, right, bottom};
    return TRUE;
}
// The right and bottom edges are outside, so adjoining rectangles never share a point. A null
// rectangle contains nothing.
BOOL PtInRect(const RECT* r, POINT p)
{
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom ? TRUE : FALSE;
}
BOOL OffsetRect(LPRECT r, int dx, int dy)
{
    if (!r)
        return FALSE;
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
    return TRUE;
}
// Negative amounts shrink the rectangle. Nothing stops the edges from crossing, so a caller that
// shrinks a small one has to check the result.
BOOL InflateRect(LPRECT r, int dx, int dy)
{
    if (!r)
        return FALSE;
    r->left -= dx;
    r->right += dx;
    r->top -= dy;
    r->bottom += dy;
    return TRUE;
}
BOOL IntersectRect(LPRECT d, const RECT* a, const RECT* b)
{
    if (!d || !a || !b)
        return FALSE;
    *d = Intersect(*a, *b);
    return RectEmpty(*d) ? FALSE : TRUE;
}
// A null argument makes the result false, even if both are null.
BOOL EqualRect(const RECT* a, const RECT* b)
{
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
