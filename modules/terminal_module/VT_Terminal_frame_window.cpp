// The frame and main windows of the terminal, the cursor cell, the faces on offer and the font size that fits.
#include <algorithm>
#include <cstring>

#include "modules/terminal_module/VT_Terminal.h"
#include "modules/terminal_module/vt_code_tables.h"
#include "platform/win/win_api.h"
#include "sorvex/status_bar.h"

namespace {

// The enumeration stops as soon as the list has this many different names.
constexpr size_t kMaxFaces = 64;

// Called by Windows for each font; a result of 1 asks for the next one and 0 ends the enumeration.
int CALLBACK AddFixedFace(const LOGFONTA* lf, const TEXTMETRICA*, DWORD, LPARAM data)
{
    auto* faces = reinterpret_cast<std::vector<std::string>*>(data);
    // In a LOGFONT a set bit 0 means fixed pitch. The similar bit in TEXTMETRIC has the opposite
    // sense, so the two must not be exchanged.
    if ((lf->lfPitchAndFamily & 1) == 0)
        return 1;
    // EnumFontFamiliesExA passes the start of a larger ENUMLOGFONTEXA, which makes this cast valid
    // and gives access to the full name.
    const auto* full = reinterpret_cast<const ENUMLOGFONTEXA*>(lf);
    std::string name(reinterpret_cast<const char*>(full->elfFullName));
    // A face is reported once for each character set it supports, so repeated names are dropped.
    if (std::find(faces->begin(), faces->end(), name) == faces->end())
        faces->push_back(name);
    return faces->size() < kMaxFaces ? 1 : 0;
}

}  // namespace

const std::vector<std::string>& VT_TerminalClass::FontFaceList()
{
    // Built on the first call and kept until the program ends; a font installed later does not
    // appear in the list.
    static const std::vector<std::string> faces = [] {
        std::vector<std::string> list;
        HDC dc = GetDC(nullptr);
        LOGFONTA lf{};
        lf.lfCharSet = DEFAULT_CHARSET;
        EnumFontFamiliesExA(dc, &lf, &AddFixedFace, reinterpret_cast<LPARAM>(&list), 0);
        ReleaseDC(nullptr, dc);
        return list;
    }();
    return faces;
}

int VT_TerminalClass::FitFontToWindow()
{
    // Zero means that there is no window to fit.
    if (!frameWindow_)
        return 0;
    RECT fr{};
    GetWindowRect(frameWindow_, &fr);
    int W = fr.right - fr.left, H = fr.bottom - fr.top;
    int s = scrollBarShown_ ? 16 : 0;
    int b = terminalBar_ ? terminalBar_->GetHeight() : 0;
    // Sizes are found by integer division for 80 columns and 24 rows. A window of 1000 by 600 with
    // a 20-pixel bar and no scroll bar gives e = 994 / 160 = 6, hc = 564 / 24 = 23 and wc = 984 /
    // 80 = 12.
    int e = (W - s - 6) / 160;
    int hc = (H - e - b - 10) / 24;
    int wc = (W - s - 6 - e - 4) / 80;
    // The width and height lookups below depend on these tables, so they must match the current
    // face and weight first.
    if (!fontTables_.BuiltFor(faceName_, IsOn(Bold)))
        fontTables_.Build(faceName_, IsOn(Bold));
    // The tables end at the largest height and width: a very large window takes the largest font, a tiny one the
    // smallest.
    int h = std::clamp(hc, 0, VT_FontTables::kMaxHeight);
    wc = std::clamp(wc, 0, VT_FontTables::kMaxWidth);
    // The height alone would give characters too wide for 80 columns, so the width decides the
    // height instead.
    if (wc < fontTables_.CharWidthOf(h))
        h = fontTables_.WidthLimit(wc);
    return fontTables_.CellHeightOf(h);
}

void VT_TerminalClass::DrawCursorCell(int column, int row, bool inverted)
{
    if (!workDc_ || column < 0 || column >= kCols || row < 0 || row >= kRows)
        return;
    // Percentages become pixels within the cell: a height of 16 with limits 80 and 100 gives 12
    // and 16, the bottom four pixel rows.
    int x0 = cellWidth_ * cursor.xStart / 100, x1 = cellWidth_ * cursor.xEnd / 100;
    int y0 = cellHeight_ * cursor.yStart / 100, y1 = cellHeight_ * cursor.yEnd / 100;
    // A start at or past the end leaves a strip one pixel wide just before the end: with a width
    // of 8, limits 75 and 50 give 6 and 4, and x0 becomes 3.
    if (x0 >= x1)
        x0 = x1 - 1;
    if (y0 >= y1)
        y0 = y1 - 1;
    int x = column * cellWidth_ + hMargin_, y = row * cellHeight_ + vMargin_;
    // The whole character is drawn, but clipped to the cursor's rectangle, so the rest of the cell
    // keeps its pixels.
    HRGN clip = CreateRectRgn(x + x0, y + y0, x + x1, y + y1);
    SelectClipRgn(workDc_, clip);
    uint8_t cell = BufferRow(ViewTop() + row)[column];
    // A solid block is drawn in the text colour: the cursor over it shows the background.
    bool solid = cell == VT_CodeTables::kSolidBlock;
    char shown = char(solid ? ' ' : upperCaseDisplay_ ? cell : VT_CodeTables::UpperCaseDisplay(cell));
    // A block outside the cursor has solid true and inverted false: the colours are swapped and
    // the space fills with the text colour. Under the cursor both are true, nothing is swapped,
    // and the background shows.
    if (inverted != solid) {
        SetTextColor(workDc_, COLORREF(backColor_));
        SetBkColor(workDc_, COLORREF(textColor_));
    }
    TextOutA(workDc_, x, y, &shown, 1);
    // The device context is used again by later drawing, so the usual colours and an open clip
    // region are restored whether or not they were changed.
    SetTextColor(workDc_, COLORREF(textColor_));
    SetBkColor(workDc_, COLORREF(backColor_));
    SelectClipRgn(workDc_, nullptr);
    DeleteObject(clip);
}

void VT_TerminalClass::OnCursorParamChanged(const char* name, int value)
{
    struct Target {
        const char* name;
        int* slot;
    };
    // The times are unsigned in the cursor record, while the table needs int slots, hence these
    // copies. They start from the current values, so the times not named are written back
    // unchanged.
    int latency = int(cursor.offLatencyMs), on = int(cursor.blinkOnMs), off = int(cursor.blinkOffMs);
    const Target targets[] = {
        {"CURSOR_Y_START_%", &cursor.yStart}, {"CURSOR_Y_END_%", &cursor.yEnd}, {"CURSOR_X_START_%", &cursor.xStart},
        {"CURSOR_X_END_%", &cursor.xEnd},     {"CURSOR_BLINK_ON_TIME_MS", &on}, {"CURSOR_BLINK_OFF_TIME_MS", &off},
        {"Cursor_OFF_Latency_MS", &latency},
    };
    for (const Target& t : targets)
        if (std::strcmp(name, t.name) == 0)
            *t.slot = value;
    cursor.offLatencyMs = uint32_t(latency);
    cursor.blinkOnMs = uint32_t(on);
    cursor.blinkOffMs = uint32_t(off);
}

// ---- Frame and main window ----

LRESULT VT_TerminalClass::OnFrameMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_PAINT: {
            // Nothing to paint; the background around the scroll window is erased on the way.
            PAINTSTRUCT ps;
            // BeginPaint also marks the area as painted; without it Windows would keep sending
            // WM_PAINT.
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            if (!scrollWindow_)
                break;
            HDC dc = reinterpret_cast<HDC>(wParam);
            RECT client{}, inner{};
            GetClientRect(hwnd, &client);
            GetWindowRect(scrollWindow_, &inner);
            // GetWindowRect gives screen coordinates; the rectangle is converted as two points to
            // match the client area.
            MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&inner), 2);
            // The upper and lower bands take the full width and the side bands only the height
            // between them, so none overlap and the scroll window is not painted over.
            const RECT bands[] = {
                {client.left, client.top, client.right, inner.top},
                {client.left, inner.bottom, client.right, client.bottom},
                {client.left, inner.top, inner.left, inner.bottom},
                {inner.right, inner.top, client.right, inner.bottom},
            };
            for (const RECT& band : bands)
                if (band.right > band.left && band.bottom > band.top)
                    FillRect(dc, &band, frameBrush_);
            return 0;
        }
        case WM_DESTROY: frameWindow_ = nullptr; break;
        default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT VT_TerminalClass::OnMainMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_DESTROY:
            mainWindow_ = nullptr;
            // Cleared during WM_DESTROY so that later messages to this window, such as
            // WM_NCDESTROY, find nothing there.
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
            WindowGone();
            return 0;
        // WM_CLOSE is swallowed because the default handling would destroy the window.
        case WM_MOVE:
        case WM_CLOSE:
        case WM_ERASEBKGND: return 0;
        case WM_SIZE:
            if (wParam == SIZE_MINIMIZED)
                minimisedCount_++;
            else
                minimisedCount_ = 0;
            // On request the window takes the size of its contents: a work area of 640 by 384 with
            // a 20-pixel bar gives 646 by 410. The flag is then cleared, so later size changes are
            // left as they come.
            if (resizing)
                SetWindowPos(hwnd, nullptr, 0, 0, workWidth_ + 6,
                             workHeight_ + (terminalBar_ ? terminalBar_->GetHeight() : 0) + 6,
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            resizing = false;
            return 0;
        case WM_PAINT: ValidateRect(hwnd, nullptr); return 0;
        case WM_NCACTIVATE:
            // Posted and not sent, so the workfield window handles it after this message is
            // finished.
            if (HWND field = WorkfieldOwnerInterface::GetWindow())
                PostMessageA(field, WM_NCACTIVATE, wParam, lParam);
            return 0;
        default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

void VT_TerminalClass::WindowGone()
{
    // The windows went with their parent. The configuration still lists the object and releases it when it
    // closes, so the terminal stays, without windows, until then.
    workDc_ = nullptr;
    // During destruction the destructor has already released the bar itself.
    if (terminalBar_ && !destroying_)
        terminalBar_ = nullptr;  // it goes with its window
}
