// GDI objects and device contexts over 32-bit pixel buffers.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/win/core.h"
#include "platform/win/gdi_internal.h"

namespace platform::win::detail {

class FontInstance;

enum class GdiType { Pen, Brush, Font, Bitmap, Region, DC, Icon };

struct GdiObject {
    explicit GdiObject(GdiType t) : type(t) {}
    virtual ~GdiObject() = default;
    GdiType type;
    bool stock = false;
};

struct PenObject : GdiObject {
    PenObject() : GdiObject(GdiType::Pen) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

struct BrushObject : GdiObject {
    BrushObject() : GdiObject(GdiType::Brush) {}
    UINT style = BS_SOLID;
    COLORREF color = 0;
    int sysColor = -1;  // a system-colour brush follows its colour
};

struct FontObject : GdiObject {
    FontObject() : GdiObject(GdiType::Font) {}
    LOGFONTA logFont{};
    std::shared_ptr<FontInstance> instance;
};

struct BitmapObject : GdiObject {
    BitmapObject() : GdiObject(GdiType::Bitmap) {}
    int width = 0, height = 0;
    int bitsPerPixel = 32;
    std::vector<uint32_t> pixels;
    HDC selectedIn = nullptr;
};

struct RegionObject : GdiObject {
    RegionObject() : GdiObject(GdiType::Region) {}
    Region region;
};

struct IconObject : GdiObject {
    IconObject() : GdiObject(GdiType::Icon) {}
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
};

// Where a DC draws: a pixel buffer, the origin of the DC's coordinates in it and the clip area.
struct Target {
    uint32_t* pixels = nullptr;
    int width = 0, height = 0;
    int ox = 0, oy = 0;
    Region clip;  // target coordinates
};

struct DCState {
    HPEN pen = nullptr;
    HBRUSH brush = nullptr;
    HFONT font = nullptr;
    HBITMAP bitmap = nullptr;
    COLORREF text = 0x000000;
    COLORREF bk = 0xFFFFFF;
    int bkMode = OPAQUE;
    UINT align = 0;
    int rop2 = R2_COPYPEN;
    POINT pos{};
    POINT viewport{};
    std::optional<Region> userClip;  // DC coordinates
    COLORREF dcBrush = 0xFFFFFF, dcPen = 0;
};

struct DCObject : GdiObject {
    DCObject() : GdiObject(GdiType::DC) {}
    enum class Kind { Client, Whole, Memory } kind = Kind::Memory;
    HWND hwnd = nullptr;
    bool own = false;
    DCState state;
    std::vector<DCState> saved;
    std::optional<Region> paintClip;  // client coordinates, while between BeginPaint and EndPaint
    // Cached target.
    uint64_t cacheGeneration = 0;
    uint64_t cacheVersion = ~0ull;
    uint64_t version = 0;
    Target target;
    // A window DC's origin and visible area in its top-level surface, which change only with the geometry.
    uint64_t visibleGeneration = 0;
    POINT windowOrigin{};
    Region visible;
};

GdiObject* Gdi(const void* handle);
DCObject* DCOf(HDC hdc);
HGDIOBJ AddGdi(std::unique_ptr<GdiObject> object);
Target* Prepare(DCObject* dc);
FontObject* FontOf(DCObject* dc);
BrushObject* BrushOf(HBRUSH brush);
COLORREF BrushColor(const BrushObject* b);

void FillTarget(Target& t, RECT r, uint32_t color);
void RopTarget(Target& t, RECT r, uint32_t pattern, uint8_t rop3);

}  // namespace platform::win::detail
