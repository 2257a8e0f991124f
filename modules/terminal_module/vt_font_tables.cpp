/*
 * Measures a font face through GDI at each height from 8 to 80 and derives the size tables from
 * the results. Build first looks in a cache shared by all instances and copies a stored result;
 * otherwise it clears the tables, measures and stores a copy of itself. A mutex is held
 * throughout, so two threads cannot measure at once.
 */
#include "modules/terminal_module/vt_font_tables.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/win/win_api.h"

void VT_FontTables::Clear()
{
    cellHeightOf_.fill(0);
    charWidthOf_.fill(0);
    widthLimit_.fill(0);
    heights_.clear();
    built_ = false;
}

void VT_FontTables::Build(const std::string& face, bool bold)
{
    static std::mutex measuredMutex;
    static std::map<std::pair<std::string, bool>, VT_FontTables> measured;
    std::lock_guard<std::mutex> lock(measuredMutex);
    auto key = std::make_pair(face, bold);
    if (auto it = measured.find(key); it != measured.end()) {
        *this = it->second;
        return;
    }
    Clear();
    HDC dc = CreateCompatibleDC(nullptr);
    int previousWidth = 0;
    int previousHeight = 0;
    for (int h = kMinHeight; h <= kMaxHeight; h++) {
        HFONT f = CreateFontA(h, 0, 0, 0, Weight(h, bold), 0, 0, 0, RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH, face.c_str());
        if (!f)
            continue;
        HGDIOBJ old = SelectObject(dc, f);
        TEXTMETRICA tm{};
        GetTextMetricsA(dc, &tm);
        // GDI does not delete a font that is still selected into a device context, so the old one
        // goes back first.
        SelectObject(dc, old);
        DeleteObject(f);
        int th = tm.tmHeight, tw = tm.tmAveCharWidth;
        if (th < kMinHeight || tw > kMaxWidth)
            continue;
        cellHeightOf_[size_t(h)] = th;
        // A width the face skips takes the height of the narrower width before it: width 7 at
        // height 14 followed by width 9 at 16 gives width 8 the limit 14.
        if (previousWidth > 0 && tw > previousWidth)
            for (int w = previousWidth + 1; w < tw; w++)
                widthLimit_[size_t(w)] = previousHeight;
        previousWidth = tw;
        charWidthOf_[size_t(h)] = tw;
        widthLimit_[size_t(tw)] = th;
        if (heights_.empty() || th > heights_.back())
            heights_.push_back(th);
        previousHeight = th;
    }
    DeleteDC(dc);
    built_ = true;
    builtFace_ = face;
    builtBold_ = bold;
    measured[key] = *this;
}
