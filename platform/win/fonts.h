// Fonts: fontconfig matching, FreeType rendering and a glyph cache per font instance.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/gdi_objects.h"

namespace platform::win::detail {

class FontInstance {
public:
    // Shared between fonts created with the same resolved face, size and rendering.
    static std::shared_ptr<FontInstance> Create(const LOGFONTA& lf);
    ~FontInstance();

    const TEXTMETRICA& metrics() const { return metrics_; }
    const std::string& faceName() const { return faceName_; }
    int advance(unsigned char byte);
    int width(const char* text, int count);
    // Draws at (x, yTop) in DC coordinates: the top of the character cell.
    void draw(Target& t, int x, int yTop, const char* text, int count, uint32_t color, const INT* dx);

    struct Key;

private:
    struct Glyph {
        int left = 0, top = 0, width = 0, height = 0, advance = 0;
        std::vector<uint8_t> alpha;
    };
    FontInstance() = default;
    const Glyph& glyph(unsigned char byte);

    void* face_ = nullptr;  // FT_Face
    double emPixels_ = 12;
    bool mono_ = false;
    bool embolden_ = false;
    bool fixedPitch_ = false;
    TEXTMETRICA metrics_{};
    std::string faceName_;
    std::array<std::optional<Glyph>, 256> cache_;
};

// Fixed-pitch and proportional families the system offers, by the face names the code sees.
struct FontFamily {
    std::string face;  // Windows-1251
    bool fixedPitch;
};
std::vector<FontFamily> ListFontFamilies();

}  // namespace platform::win::detail
