/*
 * Draws text with fonts made by CreateFontA and checks the painted pixels against the metrics and
 * extents reported for them. DrawAndMeasure renders into a fresh memory bitmap and returns the
 * bounds of the ink, from which the tests judge cell height, baseline, proportional widths and
 * emboldening. The bold test replaces fontconfig's current configuration for the whole process
 * while it draws, and puts the former one back afterwards.
 */
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "window_test_support.h"

namespace {

struct Ink {
    // The box starts inside out, so the first ink pixel sets all four edges; without ink, right
    // and bottom stay at -1.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
};

// Draws text in black on white in a memory bitmap and returns the box of the ink; inked counts its pixels.
Ink DrawAndMeasure(HFONT font, const char* text, int x, int y, TEXTMETRICA* tm, SIZE* extent, int* inked = nullptr)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 300, 80);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, font);
    RECT all{0, 0, 300, 80};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    GetTextMetricsA(dc, tm);
    int n = static_cast<int>(std::strlen(text));
    GetTextExtentPoint32A(dc, text, n, extent);
    TextOutA(dc, x, y, text, n);
    Ink ink;
    // Any pixel that is not pure white counts, including the pale edges of smoothed glyphs.
    for (int py = 0; py < 80; ++py)
        for (int px = 0; px < 300; ++px)
            if (GetPixel(dc, px, py) != RGB(255, 255, 255)) {
                // The count is added to, not reset, so the caller must start it at zero.
                if (inked)
                    ++*inked;
                ink.left = std::min(ink.left, px);
                ink.right = std::max(ink.right, px);
                ink.top = std::min(ink.top, py);
                ink.bottom = std::max(ink.bottom, py);
            }
    // Objects must be deselected before they are deleted. The font belongs to the caller and is
    // not deleted here.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return ink;
}

TEST(Fonts, CourierNewAtACellHeightPaintsWithinTheMetricsItReports)
{
    // A positive height asks for the whole cell, internal leading included, so tmHeight must equal
    // it.
    for (int height : {12, 16, 20, 27}) {
        HFONT font = CreateFontA(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, RUSSIAN_CHARSET, 0, 0, 0, FIXED_PITCH | FF_MODERN,
                                 "Courier New");
        ASSERT_TRUE(font);
        TEXTMETRICA tm{};
        SIZE extent{};
        // Cell-filling glyphs: a capital with a descender-free base, descenders and a Cyrillic capital (0xC9).
        Ink ink = DrawAndMeasure(font, "M\xC9gjy|_", 10, 10, &tm, &extent);
        EXPECT_EQ(tm.tmHeight, height);
        EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
        EXPECT_EQ(tm.tmAveCharWidth, tm.tmMaxCharWidth) << height;  // fixed pitch
        // The string has seven characters, since 0xC9 is a single byte in this character set, and
        // each advances by the same width.
        EXPECT_EQ(extent.cx, 7 * tm.tmAveCharWidth);
        EXPECT_EQ(extent.cy, height);
        EXPECT_GE(ink.top, 10) << height;
        EXPECT_LT(ink.bottom, 10 + height) << height;
        EXPECT_GE(ink.left, 10) << height;
        EXPECT_LE(ink.right, 10 + extent.cx) << height;
        EXPECT_GT(ink.bottom, 10 + tm.tmAscent) << height;  // descenders below the baseline

        Ink capital = DrawAndMeasure(font, "M", 10, 10, &tm, &extent);
        // tmAscent rows lie above the baseline, so a capital drawn at y = 10 ends in row 10 +
        // tmAscent - 1, give or take a pixel for rounding.
        EXPECT_NEAR(capital.bottom, 10 + tm.tmAscent - 1, 1) << height;  // standing on the baseline
        DeleteObject(font);
    }
}

TEST(Fonts, MsSansSerifIsProportional)
{
    HFONT font =
        CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, VARIABLE_PITCH, "MS Sans Serif");
    TEXTMETRICA tm{};
    SIZE narrow{}, wide{};
    DrawAndMeasure(font, "iiii", 0, 0, &tm, &narrow);
    DrawAndMeasure(font, "MMMM", 0, 0, &tm, &wide);
    // Four narrow letters must take less than half the width of four wide ones.
    EXPECT_LT(narrow.cx * 2, wide.cx);
    EXPECT_LT(tm.tmAveCharWidth, tm.tmMaxCharWidth);
    EXPECT_GT(tm.tmInternalLeading, 0);  // a negative height asks for the character height
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 11);
    DeleteObject(font);
}

// The file of the regular style of a family in the system's configuration, or "".
std::string RegularFileOf(const char* family)
{
    FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult result;
    FcPattern* m = FcFontMatch(nullptr, p, &result);
    FcPatternDestroy(p);
    FcChar8* file = nullptr;
    // The file name belongs to the matched pattern, so it is copied into a string before that
    // pattern is destroyed.
    std::string path =
        m && FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch ? reinterpret_cast<char*>(file) : "";
    if (m)
        FcPatternDestroy(m);
    return path;
}

// A face installed without a bold style is drawn bold all the same: fontconfig's synthetic rule answers
// such a request with the regular file, the weight asked for and its embolden flag.
TEST(Fonts, BoldOfAFaceWithoutABoldStyleIsEmboldened)
{
    ASSERT_TRUE(FcInit());
    // Looked up while the system configuration is still current, because the new one starts
    // without fonts.
    const std::string regular = RegularFileOf("DejaVu Sans Mono:weight=regular");
    ASSERT_FALSE(regular.empty());
    FcConfig* only = FcConfigCreate();
    // When a font of at most medium weight answers a request for bold or heavier, the rule sets
    // embolden and reports the weight as bold.
    const char* synthetic =
        "<fontconfig><match target=\"font\"><test name=\"weight\" compare=\"less_eq\"><const>medium</const></test>"
        "<test target=\"pattern\" name=\"weight\" compare=\"more_eq\"><const>bold</const></test>"
        "<edit name=\"embolden\" mode=\"assign\"><bool>true</bool></edit>"
        "<edit name=\"weight\" mode=\"assign\"><const>bold</const></edit></match></fontconfig>";
    ASSERT_TRUE(FcConfigParseAndLoadFromMemory(only, reinterpret_cast<const FcChar8*>(synthetic), FcTrue));
    ASSERT_TRUE(FcConfigAppFontAddFile(only, reinterpret_cast<const FcChar8*>(regular.c_str())));
    // Making another configuration current drops the previous one; this extra reference keeps it
    // alive so that it can be restored.
    FcConfig* system = FcConfigReference(nullptr);
    ASSERT_TRUE(FcConfigSetCurrent(only));
    int inked[2] = {};
    for (int bold : {0, 1}) {
        HFONT font = CreateFontA(16, 0, 0, 0, bold ? 800 : FW_NORMAL, 0, 0, 0, RUSSIAN_CHARSET, 0, 0, 0,
                                 FIXED_PITCH | FF_MODERN, "DejaVu Sans Mono");
        ASSERT_TRUE(font);
        TEXTMETRICA tm{};
        SIZE extent{};
        DrawAndMeasure(font, "Hello, World", 10, 10, &tm, &extent, &inked[bold]);
        DeleteObject(font);
    }
    FcConfigSetCurrent(system);
    FcConfigDestroy(system);
    FcConfigDestroy(only);
    // Bold must have over 1.2 times the ink, compared in integers: 500 regular pixels would need
    // more than 600 bold ones.
    EXPECT_GT(inked[1] * 10, inked[0] * 12) << inked[0] << " pixels regular, " << inked[1] << " bold";
}

}  // namespace
