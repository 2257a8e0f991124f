/*
 * Resolves a LOGFONTA to a font file through fontconfig, opens it with FreeType and draws
 * Windows-1251 text from it into 32-bit pixels. Create matches the file, looks for a live instance
 * under the same key and otherwise opens the face and works out its metrics. Text calls then go
 * through glyph, which renders a byte at its first use and keeps the coverage map in the instance.
 * The FreeType library and the instance table are shared by the whole process, so the code that
 * uses them holds one recursive mutex. ListFontFamilies asks fontconfig directly and opens no
 * face.
 */
#include "platform/win/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

// Blocks the system libraries keep for the life of the process: fontconfig's configuration caches,
// ALSA's, D-Bus's and gio's (matched by their modules, which call none of our code), and those glib and
// the toolkit take through glib's allocators (matched by those functions, not by glib's module: a block
// our code leaks inside a callback of glib's main loop has glib's frames below it and is still reported).
extern "C" const char* __lsan_default_suppressions()
{
    // One pattern to a line; LeakSanitizer drops a leak when a pattern is found in a module or
    // function name of its allocation stack.
    return "leak:libfontconfig\nleak:libasound\nleak:libdbus-1.so\nleak:libgio-2.0.so\nleak:g_malloc\n"
           "leak:g_realloc\nleak:g_try_malloc\nleak:g_try_realloc\n";
}

namespace platform::win::detail {

namespace {

// Recursive because Create holds it while it calls glyph to measure characters, and glyph locks it
// again.
std::recursive_mutex& FontMutex()
{
    static std::recursive_mutex m;
    return m;
}

// The static's initializer starts both FreeType and fontconfig, and runs once however many fonts
// are made. It has to be called before the first match or face.
FT_Library Library()
{
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        FT_Init_FreeType(&l);
        FcInit();
        return l;
    }();
    return lib;
}

// What fontconfig answered. The bold field is true only for a face that is bold by design, so that
// Create knows when it must thicken the outlines itself.
struct Match {
    std::string file;
    int index = 0;
    bool mono = false;
    bool bold = false;
    std::string family;
};

// Fontconfig answers with the nearest font it has, so success doesn't mean that the family asked
// for exists; out->family tells which one was taken. On false, *out is left as it was.
bool MatchFont(const std::string& familyUtf8, int weight, bool italic, bool fixedPitch, Match* out)
{
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(familyUtf8.c_str()));
    // Weights fall into three classes: 700 asks for bold, 300 for light, and both 400 and an unset
    // 0 for regular.
    FcPatternAddInteger(p, FC_WEIGHT,
                        weight >= 600                 ? FC_WEIGHT_BOLD
                        : weight > 0 && weight <= 300 ? FC_WEIGHT_LIGHT
                                                      : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(p, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (fixedPitch)
        FcPatternAddInteger(p, FC_SPACING, FC_MONO);
    FcPatternAddBool(p, FC_SCALABLE, FcTrue);
    // Both substitution steps must come before FcFontMatch: the first applies the configured
    // aliases, the second fills in the properties still unset.
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult res;
    FcPattern* m = FcFontMatch(nullptr, p, &res);
    FcPatternDestroy(p);
    if (!m)
        return false;
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    int index = 0, spacing = 0, w = 0;
    bool ok = FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch;
    if (ok) {
        FcPatternGetInteger(m, FC_INDEX, 0, &index);
        // Fontconfig may leave spacing out of a pattern, which here counts as proportional.
        if (FcPatternGetInteger(m, FC_SPACING, 0, &spacing) != FcResultMatch)
            spacing = 0;
        FcPatternGetInteger(m, FC_WEIGHT, 0, &w);
        // A face without a bold style comes back with the weight asked for and the embolden flag set.
        FcBool synthetic = FcFalse;
        FcPatternGetBool(m, FC_EMBOLDEN, 0, &synthetic);
        FcPatternGetString(m, FC_FAMILY, 0, &family);
        // The file and family strings belong to the pattern m, so they are copied before it is
        // destroyed.
        out->file = reinterpret_cast<const char*>(file);
        out->index = index;
        out->mono = spacing >= FC_MONO;
        out->bold = w >= FC_WEIGHT_DEMIBOLD && !synthetic;
        out->family = family ? reinterpret_cast<const char*>(family) : "";
    }
    FcPatternDestroy(m);
    return ok;
}

// Weak pointers let a face close with its last user. A dead entry stays until Create makes a font
// with the same key and overwrites it.
std::map<std::string, std::weak_ptr<FontInstance>>& Instances()
{
    static std::map<std::string, std::weak_ptr<FontInstance>> m;
    return m;
}

}  // namespace

std::shared_ptr<FontInstance> FontInstance::Create(const LOGFONTA& lf)
{
    std::lock_guard<std::recursive_mutex> lock(FontMutex());
    FT_Library lib = Library();
    // The extra zero byte ends a name that fills all of lfFaceName.
    char faceBytes[LF_FACESIZE + 1] = {};
    std::memcpy(faceBytes, lf.lfFaceName, LF_FACESIZE);
    std::string face = Cp1251ToUtf8(faceBytes);
    // The low two bits hold the pitch and the high four the family; either one can ask for fixed
    // pitch.
    bool wantFixed = (lf.lfPitchAndFamily & 0x3) == FIXED_PITCH || (lf.lfPitchAndFamily & 0xF0) == FF_MODERN;
    if (face.empty())
        face = wantFixed ? "monospace" : "sans-serif";
    int weight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
    Match m;
    if (!MatchFont(face, weight, lf.lfItalic != 0, wantFixed, &m))
        return nullptr;
    // A request for fixed pitch can still be answered with a proportional font. The generic family
    // is tried then, and the first match is kept if that fails.
    if (wantFixed && !m.mono) {
        Match mono;
        if (MatchFont("monospace", weight, lf.lfItalic != 0, true, &mono))
            m = mono;
    }
    bool aliased = lf.lfQuality == NONANTIALIASED_QUALITY;
    // Weight enters only as bold or not, so 400 and 500 that resolve to the same file share an
    // instance. A new option that changes the glyph bitmaps must be added here, or fonts that
    // differ in it would share one cache.
    std::string key = m.file + "#" + std::to_string(m.index) + "#" + std::to_string(lf.lfHeight) + "#" +
                      std::to_string(weight >= 600) + "#" + std::to_string(aliased) + "#" + std::to_string(wantFixed);
    auto& cache = Instances();
    if (auto it = cache.find(key); it != cache.end())
        if (auto sp = it->second.lock())
            return sp;
    FT_Face ftFace = nullptr;
    if (FT_New_Face(lib, m.file.c_str(), m.index, &ftFace) != 0)
        return nullptr;
    std::shared_ptr<FontInstance> fi(new FontInstance());
    fi->face_ = ftFace;
    fi->mono_ = aliased;
    // Bold was asked for and the file has none, so glyph will embolden each outline.
    fi->embolden_ = weight >= 600 && !m.bold;
    fi->fixedPitch_ = wantFixed || m.mono;
    fi->faceName_ = faceBytes[0] ? faceBytes : Utf8ToCp1251(m.family);

    double upem = ftFace->units_per_EM ? ftFace->units_per_EM : 2048;
    // FreeType's descender is negative below the baseline, while usWinDescent, which may replace
    // it below, is positive.
    double wa = ftFace->ascender, wd = -ftFace->descender;
    double avg = 0;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ftFace, FT_SFNT_OS2))) {
        if (os2->usWinAscent + os2->usWinDescent > 0) {
            wa = os2->usWinAscent;
            wd = os2->usWinDescent;
        }
        avg = os2->xAvgCharWidth;
    }
    // Without usable metrics the cell is split 80 to 20, which also keeps the divisions by wa + wd
    // from dividing by zero.
    if (wa + wd <= 0) {
        wa = upem * 0.8;
        wd = upem * 0.2;
    }
    TEXTMETRICA& tm = fi->metrics_;
    // A positive height is that of the whole cell. With upem 2048, wa 1854, wd 434 and height 16,
    // the em is 16 * 2048 / 2288 = 14.3 pixels and the ascent 13. The descent is the remainder, 3,
    // so that rounding can't change the total.
    if (lf.lfHeight > 0) {
        double h = lf.lfHeight;
        fi->emPixels_ = h * upem / (wa + wd);
        tm.tmAscent = static_cast<LONG>(std::lround(wa * h / (wa + wd)));
        tm.tmDescent = lf.lfHeight - tm.tmAscent;
    } else {
        // A negative height is the em size itself: -11 gives 11 pixels, and with the same font an
        // ascent of 10 and a descent of 2. Zero takes 12.
        fi->emPixels_ = lf.lfHeight < 0 ? -lf.lfHeight : 12;
        tm.tmAscent = static_cast<LONG>(std::lround(wa * fi->emPixels_ / upem));
        tm.tmDescent = static_cast<LONG>(std::lround(wd * fi->emPixels_ / upem));
    }
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - static_cast<LONG>(std::lround(fi->emPixels_)));
    FT_Set_Char_Size(ftFace, 0, static_cast<FT_F26Dot6>(std::lround(fi->emPixels_ * 64)), 72, 72);
    // A value of 1 keeps glyph from forcing the fixed advance, so the two calls below measure the
    // font's own widths.
    fi->metrics_.tmAveCharWidth = 1;
    int xAdvance = fi->glyph(static_cast<unsigned char>('x')).advance;
    if (fi->fixedPitch_) {
        tm.tmAveCharWidth = std::max(1, fi->glyph(static_cast<unsigned char>('0')).advance);
        tm.tmMaxCharWidth = tm.tmAveCharWidth;
    } else {
        tm.tmAveCharWidth = avg > 0 ? static_cast<LONG>(std::lround(avg * fi->emPixels_ / upem)) : xAdvance;
        tm.tmMaxCharWidth = static_cast<LONG>(std::lround(ftFace->max_advance_width * fi->emPixels_ / upem));
    }
    // The glyphs measured above were cached with their natural advance. They are dropped so that a
    // fixed-pitch font renders them again with the common cell width.
    for (auto& g : fi->cache_)
        g.reset();
    tm.tmWeight = weight;
    tm.tmItalic = lf.lfItalic;
    tm.tmUnderlined = lf.lfUnderline;
    tm.tmStruckOut = lf.lfStrikeOut;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFF;
    tm.tmDefaultChar = '?';
    tm.tmBreakChar = ' ';
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
    // In Win32 TMPF_FIXED_PITCH is set for variable-pitch fonts, hence the inverted test.
    tm.tmPitchAndFamily = static_cast<BYTE>(TMPF_TRUETYPE | TMPF_VECTOR | (fi->fixedPitch_ ? 0 : TMPF_FIXED_PITCH) |
                                            (fi->fixedPitch_ ? FF_MODERN : FF_SWISS));
    tm.tmCharSet = lf.lfCharSet;
    cache[key] = fi;
    return fi;
}

FontInstance::~FontInstance()
{
    std::lock_guard<std::recursive_mutex> lock(FontMutex());
    if (face_)
        FT_Done_Face(static_cast<FT_Face>(face_));
}

// The reference points into cache_, an array that never moves its elements, so it stays good for
// the life of the instance. A glyph that fails to load is cached too, as an empty one.
const FontInstance::Glyph& FontInstance::glyph(unsigned char byte)
{
    std::optional<Glyph>& slot = cache_[byte];
    if (slot)
        return *slot;
    std::lock_guard<std::recursive_mutex> lock(FontMutex());
    Glyph g;
    auto face = static_cast<FT_Face>(face_);
    // At 72 dpi a point is a pixel, and FreeType counts in 1/64 units, so 14.5 pixels are passed
    // as 928.
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(emPixels_ * 64)), 72, 72);
    FT_UInt index = FT_Get_Char_Index(face, Cp1251ToUnicode(byte));
    // A character the font lacks is shown as a question mark; control bytes are left out, as they
    // are never drawn.
    if (index == 0 && byte >= 0x20)
        index = FT_Get_Char_Index(face, '?');
    FT_Int32 flags = mono_ ? (FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) : FT_LOAD_TARGET_NORMAL;
    if (FT_Load_Glyph(face, index, flags) == 0) {
        if (embolden_)
            FT_GlyphSlot_Embolden(face->glyph);
        FT_Render_Glyph(face->glyph, mono_ ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL);
        FT_Bitmap& bm = face->glyph->bitmap;
        g.left = face->glyph->bitmap_left;
        g.top = face->glyph->bitmap_top;
        g.width = static_cast<int>(bm.width);
        g.height = static_cast<int>(bm.rows);
        // Rounds from 1/64 pixels: 500 becomes (500 + 32) >> 6 = 8. It is read after emboldening,
        // which can widen the advance.
        g.advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
        g.alpha.assign(static_cast<size_t>(g.width) * g.height, 0);
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) {
                const unsigned char* row = bm.buffer + y * bm.pitch;
                // Monochrome rows hold eight pixels to a byte, highest bit first: x = 10 tests
                // 0x20 in row[1]. Both formats end up as coverage from 0 to 255.
                uint8_t a = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0) : row[x];
                g.alpha[static_cast<size_t>(y) * g.width + x] = a;
            }
    }
    // Control bytes draw nothing but keep their advance.
    if (byte < 0x20)
        g.width = g.height = 0;
    if (fixedPitch_ && metrics_.tmAveCharWidth > 1)
        g.advance = metrics_.tmAveCharWidth;
    slot = std::move(g);
    return *slot;
}

int FontInstance::advance(unsigned char byte)
{
    return glyph(byte).advance;
}

int FontInstance::width(const char* text, int count)
{
    int w = 0;
    for (int i = 0; i < count; ++i)
        w += advance(static_cast<unsigned char>(text[i]));
    return w;
}

// The color is in pixel form, 0xRRGGBB. When dx is given it must hold count entries, which replace
// the glyphs' own advances.
void FontInstance::draw(Target& t, int x, int yTop, const char* text, int count, uint32_t color, const INT* dx)
{
    int baseline = yTop + metrics_.tmAscent + t.oy;
    int pen = x + t.ox;
    uint32_t cr = (color >> 16) & 0xFF, cg = (color >> 8) & 0xFF, cb = color & 0xFF;
    for (int i = 0; i < count; ++i) {
        const Glyph& g = glyph(static_cast<unsigned char>(text[i]));
        RECT box{pen + g.left, baseline - g.top, pen + g.left + g.width, baseline - g.top + g.height};
        // Glyphs stay inside their character cell, so that a row repainted alone leaves no trace in its neighbours.
        RECT cell{box.left, yTop + t.oy, box.right, yTop + t.oy + metrics_.tmHeight};
        for (const RECT& c : t.clip.rects()) {
            RECT r = Intersect(Intersect(box, cell), c);
            for (int y = r.top; y < r.bottom; ++y) {
                uint32_t* row = t.pixels + static_cast<size_t>(y) * t.width;
                // Shifted back by box.left so that a[xx] can be indexed with the target column.
                // Since r lies inside box, the index never falls before the glyph's row.
                const uint8_t* a = g.alpha.data() + static_cast<size_t>(y - box.top) * g.width - box.left;
                for (int xx = r.left; xx < r.right; ++xx) {
                    uint32_t al = a[xx];
                    if (al == 0)
                        continue;
                    if (al == 255) {
                        row[xx] = color;
                        continue;
                    }
                    uint32_t d = row[xx];
                    uint32_t dr = (d >> 16) & 0xFF, dg = (d >> 8) & 0xFF, db = d & 0xFF;
                    // Weighted by coverage: black text at 128 over a white channel gives (0 * 128
                    // + 255 * 127) / 255 = 127.
                    dr = (cr * al + dr * (255 - al)) / 255;
                    dg = (cg * al + dg * (255 - al)) / 255;
                    db = (cb * al + db * (255 - al)) / 255;
                    row[xx] = (dr << 16) | (dg << 8) | db;
                }
            }
        }
        pen += dx ? dx[i] : g.advance;
    }
}

std::vector<FontFamily> ListFontFamilies()
{
    std::lock_guard<std::recursive_mutex> lock(FontMutex());
    // Called for its side effect, the start of fontconfig.
    Library();
    std::vector<FontFamily> out;
    std::set<std::string> seen;
    Match alias;
    // The name is offered when fontconfig answers it with any monospaced font, even if no family
    // of that name is installed. It stays first, as only the rest is sorted.
    if (MatchFont("Courier New", FW_NORMAL, false, true, &alias) && alias.mono) {
        out.push_back(FontFamily{"Courier New", true});
        seen.insert("Courier New");
    }
    FcPattern* p = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_SPACING, nullptr);
    FcFontSet* fs = FcFontList(nullptr, p, os);
    std::vector<FontFamily> listed;
    if (fs) {
        for (int i = 0; i < fs->nfont; ++i) {
            FcChar8* fam = nullptr;
            int spacing = 0;
            if (FcPatternGetString(fs->fonts[i], FC_FAMILY, 0, &fam) != FcResultMatch)
                continue;
            if (FcPatternGetInteger(fs->fonts[i], FC_SPACING, 0, &spacing) != FcResultMatch)
                spacing = 0;
            std::string name = Utf8ToCp1251(reinterpret_cast<const char*>(fam));
            // A family can be listed several times, for example with different spacing; the first
            // entry decides.
            if (name.empty() || seen.count(name))
                continue;
            seen.insert(name);
            listed.push_back(FontFamily{name, spacing >= FC_MONO});
        }
        FcFontSetDestroy(fs);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(p);
    // Compares the Windows-1251 bytes as unsigned values, so Cyrillic names come after Latin ones.
    std::sort(listed.begin(), listed.end(), [](const FontFamily& a, const FontFamily& b) { return a.face < b.face; });
    out.insert(out.end(), listed.begin(), listed.end());
    return out;
}

}  // namespace platform::win::detail
