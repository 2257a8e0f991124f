// GDI text calls over the font instances.
#include <algorithm>
#include <cstring>

#include "platform/win/fonts.h"

namespace platform::win::detail {
namespace {

// The pointer is borrowed: the FontObject keeps ownership, so it must not be deleted or kept past
// the current call. Null means the DC has no font object or that object has no instance, and
// DrawText tests for it before use.
FontInstance* InstanceOf(DCObject* dc)
{
    FontObject* f = FontOf(dc);
    return f ? f->instance.get() : nullptr;
}

// Turns the reference point x, y into the top-left corner of the text cell, paints the background,
// then draws the glyphs over it. The order matters, because a fill made after the glyphs would
// cover them. An explicit opaque rectangle is filled whatever the background mode is; without one,
// OPAQUE mode fills just the text's own cell.
void DrawText(DCObject* dc, int x, int y, const char* text, int count, const RECT* opaque, const RECT* clip,
              const INT* dx, COLORREF color)
{
    FontInstance* fi = InstanceOf(dc);
    Target* tp = Prepare(dc);
    if (!fi || !tp)
        return;
    // Works on a local copy, so the clip narrowed below applies to this call and not to the target
    // that Prepare returned.
    Target t = *tp;
    if (clip) {
        // The caller's rectangle is shifted by the target's origin before it is intersected with
        // the target's clip. With ox = 100, a left edge of 5 becomes 105.
        RECT c{clip->left + t.ox, clip->top + t.oy, clip->right + t.ox, clip->bottom + t.oy};
        t.clip.intersect(c);
    }
    int width = 0;
    // Spacing from dx replaces the font's own advances. The unsigned cast matters for Cyrillic
    // bytes: where char is signed, 0xC0 would otherwise reach advance() as -64.
    for (int i = 0; i < count; ++i)
        width += dx ? dx[i] : fi->advance(static_cast<unsigned char>(text[i]));
    const TEXTMETRICA& tm = fi->metrics();
    UINT a = dc->state.align;
    // TA_CENTER includes the TA_RIGHT bit, so the whole mask is compared and centring is tested
    // first; a plain bit test would take right-aligned text for centred. At x = 100 and width 30,
    // centred text starts at 85 and right-aligned text at 70. TA_BASELINE and TA_BOTTOM overlap in
    // the same way below.
    if ((a & TA_CENTER) == TA_CENTER)
        x -= width / 2;
    else if (a & TA_RIGHT)
        x -= width;
    if ((a & TA_BASELINE) == TA_BASELINE)
        y -= tm.tmAscent;
    else if (a & TA_BOTTOM)
        y -= tm.tmHeight;
    if (opaque)
        FillTarget(t, *opaque, ToPixel(dc->state.bk));
    else if (dc->state.bkMode == OPAQUE)
        FillTarget(t, RECT{x, y, x + width, y + tm.tmHeight}, ToPixel(dc->state.bk));
    fi->draw(t, x, y, text, count, ToPixel(color), dx);
    if (a & TA_UPDATECP)
        dc->state.pos.x = x + width;
}

}  // namespace
}  // namespace platform::win::detail

using namespace platform::win::detail;

// The instance is built before the FontObject, so a null or unusable description returns null
// without registering anything. On success AddGdi takes ownership of the object, which keeps the
// description beside the instance.
HFONT CreateFontIndirectA(const LOGFONTA* lf)
{
    if (!lf)
        return nullptr;
    auto inst = FontInstance::Create(*lf);
    if (!inst)
        return nullptr;
    auto f = std::make_unique<FontObject>();
    f->logFont = *lf;
    f->instance = std::move(inst);
    return static_cast<HFONT>(AddGdi(std::move(f)));
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR face)
{
    // Zeroing the record leaves the face name empty when face is null, and keeps its last byte
    // zero when strncpy copies the full 31 characters of a long name.
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    if (face)
        std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectA(&lf);
}

// Reports each listed family once through proc and ignores the device context, the requested font
// and the flags. A zero from proc stops the walk and is returned; otherwise the result is proc's
// last value, or 1 when there are no families.
int EnumFontFamiliesExA(HDC, LPLOGFONTA, FONTENUMPROCA proc, LPARAM lParam, DWORD)
{
    if (!proc)
        return 0;
    int last = 1;
    for (const FontFamily& f : ListFontFamilies()) {
        // Both records are rebuilt for each family and live on the stack, so proc must copy
        // whatever it wants to keep.
        ENUMLOGFONTEXA elf{};
        elf.elfLogFont.lfHeight = 16;
        elf.elfLogFont.lfWeight = FW_NORMAL;
        elf.elfLogFont.lfCharSet = RUSSIAN_CHARSET;
        elf.elfLogFont.lfOutPrecision = OUT_TT_PRECIS;
        elf.elfLogFont.lfPitchAndFamily =
            static_cast<BYTE>(f.fixedPitch ? (FIXED_PITCH | FF_MODERN) : (VARIABLE_PITCH | FF_SWISS));
        std::strncpy(elf.elfLogFont.lfFaceName, f.face.c_str(), LF_FACESIZE - 1);
        std::strncpy(reinterpret_cast<char*>(elf.elfFullName), f.face.c_str(), LF_FULLFACESIZE - 1);
        std::strcpy(reinterpret_cast<char*>(elf.elfStyle), "Regular");
        std::strcpy(reinterpret_cast<char*>(elf.elfScript), "Cyrillic");
        NEWTEXTMETRICEXA ntm{};
        ntm.ntmTm.tmHeight = 16;
        // The Windows bit is named backwards: TMPF_FIXED_PITCH set means variable pitch, so it is
        // added for families that are not fixed.
        ntm.ntmTm.tmPitchAndFamily = static_cast<BYTE>(TMPF_TRUETYPE | (f.fixedPitch ? 0 : TMPF_FIXED_PITCH));
        ntm.ntmTm.tmCharSet = RUSSIAN_CHARSET;
        last = proc(&elf.elfLogFont, &ntm.ntmTm, TRUETYPE_FONTTYPE, lParam);
        if (!last)
            break;
    }
    return last;
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count)
{
    DCObject* dc = DCOf(hdc);
    if (!dc || !text || count < 0)
        return FALSE;
    DrawText(dc, x, y, text, count, nullptr, nullptr, nullptr, dc->state.text);
    return TRUE;
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, LPSIZE size)
{
    DCObject* dc = DCOf(hdc);
    if (!dc || !size)
        return FALSE;
    FontObject* f = FontOf(dc);
    if (!f || !f->instance)
        return FALSE;
    // Null text or a count of zero or less measures as zero width, yet the height is still one
    // text line and the call succeeds.
    size->cx = text && count > 0 ? f->instance->width(text, count) : 0;
    size->cy = f->instance->metrics().tmHeight;
    return TRUE;
}

BOOL GetTextMetricsA(HDC hdc, LPTEXTMETRICA metrics)
{
    DCObject* dc = DCOf(hdc);
    if (!dc || !metrics)
        return FALSE;
    FontObject* f = FontOf(dc);
    if (!f || !f->instance)
        return FALSE;
    *metrics = f->instance->metrics();
    return TRUE;
}

// Splits the text into lines, measures them, then either reports the size or draws each line
// through DrawText. The result is the total height in both cases, or 0 when an argument or the
// font is missing.
int DrawTextA(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format)
{
    DCObject* dc = DCOf(hdc);
    if (!dc || !text || !rect)
        return 0;
    if (count < 0)
        count = static_cast<int>(std::strlen(text));
    FontObject* f = FontOf(dc);
    if (!f || !f->instance)
        return 0;
    FontInstance* fi = f->instance.get();
    int lineHeight = fi->metrics().tmHeight;
    std::vector<std::string> lines;
    std::string cur;
    for (int i = 0; i < count; ++i) {
        char c = text[i];
        if ((format & DT_SINGLELINE) == 0 && c == '\n') {
            lines.push_back(cur);
            cur.clear();
            continue;
        }
        if (c == '\r')
            continue;
        // A doubled ampersand yields one and a single one is dropped: "A&&B" becomes "A&B" and
        // "&File" becomes "File". The bound check keeps a trailing ampersand from reading past
        // count.
        if (c == '&' && !(format & DT_NOPREFIX)) {
            if (i + 1 < count && text[i + 1] == '&')
                cur += text[++i];
            continue;
        }
        cur += c;
    }
    // The last line has no newline to close it, so it is added here. Empty text therefore still
    // counts as one line.
    lines.push_back(cur);
    int total = lineHeight * static_cast<int>(lines.size());
    int maxWidth = 0;
    for (const auto& l : lines)
        maxWidth = std::max(maxWidth, fi->width(l.data(), static_cast<int>(l.size())));
    if (format & DT_CALCRECT) {
        rect->right = rect->left + maxWidth;
        rect->bottom = rect->top + total;
        return total;
    }
    int y = rect->top;
    // Vertical placement applies to single-line text alone. With top 10, bottom 40 and line height
    // 16, centred text starts at 10 + (30 - 16) / 2 = 17.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - lineHeight;
    }
    for (const auto& l : lines) {
        int w = fi->width(l.data(), static_cast<int>(l.size()));
        int x = rect->left;
        if (format & DT_CENTER)
            x = rect->left + (rect->right - rect->left - w) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - w;
        // The position is already a top-left corner, so the DC's alignment is cleared for the
        // call; otherwise DrawText would shift the line a second time.
        UINT align = dc->state.align;
        dc->state.align = 0;
        DrawText(dc, x, y, l.data(), static_cast<int>(l.size()), nullptr, (format & DT_NOCLIP) ? nullptr : rect,
                 nullptr, dc->state.text);
        dc->state.align = align;
        y += lineHeight;
    }
    return total;
}

BOOL DrawStateA(HDC hdc, HBRUSH, DRAWSTATEPROC proc, LPARAM data, WPARAM wData, int x, int y, int, int, UINT flags)
{
    DCObject* dc = DCOf(hdc);
    if (!dc)
        return FALSE;
    UINT type = flags & 0xF;
    if (type == DST_COMPLEX && proc)
        return proc(hdc, data, wData, 0, 0);
    if (type != DST_TEXT && type != DST_PREFIXTEXT)
        return FALSE;
    const char* text = reinterpret_cast<const char*>(data);
    if (!text)
        return FALSE;
    // A zero length means the text is zero-terminated and is measured here.
    int count = wData ? static_cast<int>(wData) : static_cast<int>(std::strlen(text));
    int mode = dc->state.bkMode;
    // With an opaque background, the second pass of the disabled look would fill its cell over the
    // highlight drawn by the first. The mode and alignment are put back before returning.
    dc->state.bkMode = TRANSPARENT;
    UINT align = dc->state.align;
    dc->state.align = 0;
    if (flags & DSS_DISABLED) {
        // Embossed: a highlight one pixel down and right, the shadow on top.
        DrawText(dc, x + 1, y + 1, text, count, nullptr, nullptr, nullptr, SysColor(COLOR_3DHILIGHT));
        DrawText(dc, x, y, text, count, nullptr, nullptr, nullptr, SysColor(COLOR_3DSHADOW));
    } else {
        DrawText(dc, x, y, text, count, nullptr, nullptr, nullptr, dc->state.text);
    }
    dc->state.align = align;
    dc->state.bkMode = mode;
    return TRUE;
}
