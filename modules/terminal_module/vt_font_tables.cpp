#include "modules/terminal_module/vt_font_tables.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/win/win_api.h"

void VT_FontTables::Clear()
{
    cellHeightOf.fill(0);
    charWidthOf.fill(0);
    widthLimit.fill(0);
    heights.clear();
    built = false;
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
    for (int h = MinHeight; h <= MaxHeight; h++) {
        HFONT f = CreateFontA(h, 0, 0, 0, Weight(h, bold), 0, 0, 0, RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH, face.c_str());
        if (!f)
            continue;
        HGDIOBJ old = SelectObject(dc, f);
        TEXTMETRICA tm{};
        GetTextMetricsA(dc, &tm);
        SelectObject(dc, old);
        DeleteObject(f);
        int th = tm.tmHeight, tw = tm.tmAveCharWidth;
        if (th < MinHeight || tw > MaxWidth)
            continue;
        cellHeightOf[size_t(h)] = th;
        if (previousWidth > 0 && tw > previousWidth)
            for (int w = previousWidth + 1; w < tw; w++)
                widthLimit[size_t(w)] = previousHeight;
        previousWidth = tw;
        charWidthOf[size_t(h)] = tw;
        widthLimit[size_t(tw)] = th;
        if (heights.empty() || th > heights.back())
            heights.push_back(th);
        previousHeight = th;
    }
    DeleteDC(dc);
    built = true;
    builtFace = face;
    builtBold = bold;
    measured[key] = *this;
}
