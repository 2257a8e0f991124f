// The console's windows: frame, main window and text window; refresh, painting, cursor, scrolling
// and the clipboard copy.
#include "sorvex/console2.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/os/time.h"
#include "sorvex/logger.h"
#include "sorvex/member_window_proc.h"
#include "sorvex/string_format.h"
#include "sorvex/window_class.h"

namespace {

constexpr char kClassName[] = "Console2";
constexpr int kTextWindowId = 78;
constexpr int kStatusBarId = 77;
constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;  // 0x56000000
constexpr DWORD kSeparateStyle = 0x96CF0000;
constexpr DWORD kChildCaptionStyle = 0x56CC0000;

int gInstanceCount = 0;
HICON gIcon = nullptr;

// A small screen with three coloured text lines on a dark face.
HICON ConsoleIcon()
{
    // Drawn on first use and then shared by both window classes and all consoles.
    if (gIcon == nullptr)
        gIcon = DrawIcon([](int x, int y) {
            uint32_t p = 0;  // transparent
            if (x >= 2 && x <= 30 && y >= 4 && y <= 26) {
                bool edge = x == 2 || x == 30 || y == 4 || y == 26;
                p = edge ? 0xFF404040 : 0xFFB5C7C9;
                // Every third column keeps the face colour, so a text line becomes two-pixel
                // dashes: 7-8, 10-11, 13-14 and so on.
                if (!edge && x >= 6 && x <= 26 && (y == 9 || y == 14 || y == 19) && (x % 3 != 0))
                    p = y == 14 ? 0xFFC04040 : 0xFF000000;
            }
            if (y >= 27 && y <= 29 && x >= 10 && x <= 22)
                p = 0xFF404040;
            return p;
        });
    return gIcon;
}

void ReportCreateFailure(const char* what, unsigned long line)
{
    // The last error is logged first, because writing the other message could replace it.
    LogLastError("console2", line);
    LogMessage(what, 'I', "console2", line);
}

void RegisterConsoleClass(const char* format, UINT style, WNDPROC proc, LPCSTR cursor)
{
    RegisterWindowClass(FormatText(format, kClassName), proc, {style, ConsoleIcon(), cursor}, "console2");
}

// Frame style -> window style, extended style, edge width.
struct FrameLook {
    DWORD style;
    DWORD exStyle;
    // Pixels lost on each side of the frame: style 5 has a border of 1 and a client edge of 2, so
    // 3, and its client area is 6 narrower than the window.
    int edge;
};

// The constructor and Move both size the main window from this table, so style bits and edge width
// must be changed together. Unlisted styles get a plain frame without an edge.
FrameLook LookOf(int frameStyle)
{
    switch (frameStyle) {
        case 1: return {kChildStyle | WS_BORDER, 0, 1};
        case 2: return {kChildStyle, WS_EX_STATICEDGE, 1};
        case 3: return {kChildStyle, WS_EX_CLIENTEDGE, 2};
        case 4: return {kChildStyle | WS_BORDER, WS_EX_STATICEDGE, 2};
        case 5: return {kChildStyle | WS_BORDER, WS_EX_CLIENTEDGE, 3};
        case 6: return {kChildStyle | WS_DLGFRAME, 0, 2};
        case 7: return {kChildStyle | WS_DLGFRAME, WS_EX_CLIENTEDGE, 5};
        default: return {kChildStyle, 0, 0};
    }
}

}  // namespace

// Builds from the outside in: fonts and classes, the optional frame, the main window, then the
// text window and status bar inside it. The params pointer is kept and Move reads it later, so the
// params must live as long as the console.
Console2::Console2(const WorkFieldParams* params, int lines) : text_(lines), params_(params)
{
    name_ = InstanceName(kClassName, ++gInstanceCount);
    text_.SetLogFile((name_ + ".log").c_str());

    LOGFONTA lf{};
    lf.lfHeight = 16;
    lf.lfWeight = 500;
    lf.lfCharSet = RUSSIAN_CHARSET;
    lf.lfPitchAndFamily = FIXED_PITCH;
    std::strcpy(lf.lfFaceName, "Courier New");
    font_ = CreateFontIndirectA(&lf);

    // Both classes must exist before the windows below are created. Each window gets this object
    // as its creation parameter, which ties its messages to the member procedures.
    RegisterConsoleClass("%sMainWindowClass", CS_OWNDC | CS_NOCLOSE,
                         &MemberWindowProc<Console2, &Console2::OnMainMessage>, IDC_ARROW);
    RegisterConsoleClass("%sWorkWindowClass", CS_OWNDC | CS_BYTEALIGNCLIENT,
                         &MemberWindowProc<Console2, &Console2::OnTextMessage>, IDC_IBEAM);

    framed_ = params->docked != 0;
    frameCaption_ = params->frameCaption != 0;
    border_ = params->border;
    noScrollBar_ = params->noScrollBar != 0;
    HWND parent = params->parent;
    background_ = params->backColor == -1 ? kDefaultBackground : static_cast<COLORREF>(params->backColor);
    brush_ = CreateSolidBrush(background_);

    const std::string mainClass = FormatText("%sMainWindowClass", kClassName);
    const std::string workClass = FormatText("%sWorkWindowClass", kClassName);
    const std::string title = " " + name_;
    HINSTANCE instance = GetModuleHandleA(nullptr);

    if (framed_) {
        PostMessageA(parent, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(ConsoleIcon()));
        FrameLook look = LookOf(params->frameStyle);
        frame_ = CreateWindowExA(look.exStyle, "STATIC", "", look.style, params->x, params->y, params->width,
                                 params->height, parent, nullptr, instance, nullptr);
        if (frame_ == nullptr)
            ReportCreateFailure("^hWndFrame = CreateWindowEx^", __LINE__);
        // Worked case: width 400, edge 2, caption and border 1 give w = 400 - 4 + 6 - 2 = 400 and
        // x = -3 + 1 = -2. The 3 pixels on each side push the captioned window's own border
        // outside the frame, where it is clipped.
        int w = params->width - 2 * look.edge;
        int h = params->height - 2 * look.edge;
        int x = 0, y = 0;
        DWORD style = kChildStyle;
        if (frameCaption_) {
            style |= WS_CAPTION;
            x -= 3;
            y -= 3;
            w += 6;
            h += 6;
        }
        x += border_;
        y += border_;
        w -= 2 * border_;
        h -= 2 * border_;
        main_ =
            CreateWindowExA(0, mainClass.c_str(), title.c_str(), style, x, y, w, h, frame_, nullptr, instance, this);
    } else {
        bool child = params->child != 0;
        main_ = CreateWindowExA(child ? 0 : WS_EX_APPWINDOW, mainClass.c_str(), title.c_str(),
                                child ? kChildCaptionStyle : kSeparateStyle, params->x, params->y, params->width,
                                params->height, parent, nullptr, instance, this);
    }
    if (main_ == nullptr)
        ReportCreateFailure("^hWndMain = CreateWindowEx^", __LINE__);

    RECT client{};
    GetClientRect(main_, &client);
    int statusHeight = params->statusBar ? kStatusBarHeight : 0;
    // The status bar's height is taken off here by hand: the main window's first WM_SIZE came
    // before either child existed, so OnMainMessage could not lay them out.
    textWindow_ = CreateWindowExA(static_cast<DWORD>(params->textWindowExStyle), workClass.c_str(), "", kChildStyle, 0,
                                  0, client.right, std::max(0, client.bottom - statusHeight), main_,
                                  reinterpret_cast<HMENU>(static_cast<intptr_t>(kTextWindowId)), instance, this);
    if (textWindow_ == nullptr) {
        ReportCreateFailure("^hWndCon = CreateWorkWindow^", __LINE__);
    } else {
        // The class has CS_OWNDC, so this DC stays with the window and BeginPaint returns the same
        // one. Font, colours and mode set here therefore hold in Paint, and whoever changes them
        // must put them back.
        dc_ = GetDC(textWindow_);
        SetBkColor(dc_, background_);
        SetBkMode(dc_, OPAQUE);
        SetTextColor(dc_, 0x000000);
        ApplyFont(font_);
        if (!noScrollBar_)
            ShowScrollBar(textWindow_, SB_VERT, TRUE);
    }
    if (params->statusBar) {
        // Created with no size: a status bar places itself along the bottom of its parent when it
        // gets the WM_SIZE that OnMainMessage forwards.
        statusBar_ = CreateWindowExA(0, "msctls_statusbar32", "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, main_,
                                     reinterpret_cast<HMENU>(static_cast<intptr_t>(kStatusBarId)), instance, nullptr);
        if (statusBar_)
            SendMessageA(statusBar_, SB_SETMINHEIGHT, 20, 0);
    }
    cursorEnabled_ = true;
}

Console2::~Console2()
{
    // Set before DestroyWindow, whose WM_DESTROY would otherwise delete this object a second time.
    // When deletion starts from WM_DESTROY instead, windowDestroyed_ is already set and the window
    // is left alone.
    beingDeleted_ = true;
    text_.CloseLog();
    // Destroying the frame takes the main window and its children with it.
    HWND outer = frame_ ? frame_ : main_;
    if (!windowDestroyed_ && outer != nullptr && IsWindow(outer))
        DestroyWindow(outer);
    if (textWindow_ && dc_)
        ReleaseDC(textWindow_, dc_);
    DeleteObject(font_);
    DeleteObject(brush_);
}

// Selects the font, measures its character cell and fits the grid to it. The cell is at least 1 x
// 1, because the sizes are used as divisors. Without a DC nothing changes.
void Console2::ApplyFont(HFONT font)
{
    if (dc_ == nullptr)
        return;
    SelectObject(dc_, font);
    TEXTMETRICA tm{};
    if (GetTextMetricsA(dc_, &tm)) {
        charWidth_ = std::max<int>(1, tm.tmAveCharWidth);
        charHeight_ = std::max<int>(1, tm.tmHeight);
    }
    ComputeRowsAndColumns();
}

void Console2::ComputeRowsAndColumns()
{
    RECT r{};
    GetClientRect(textWindow_, &r);
    // With a client height of 301 and 16-pixel characters, 300 / 16 gives 18 rows and a remainder
    // of 12. At least one row and one column are kept, even in a tiny window.
    rows_ = std::max(1, (r.bottom - 1) / charHeight_);
    rowRemainder_ = std::max(0, (r.bottom - 1) % charHeight_);
    columns_ = std::max(1, (r.right - kLeftMargin - reservedWidth_) / charWidth_);
    text_.SetRows(rows_);
}

// Touches no window: the text appears once Refresh finds the buffer changed and invalidates the
// text window.
void Console2::Print(const char* text, COLORREF colour)
{
    text_.Print(text, static_cast<int>(colour), background_);
}

void Console2::Clear()
{
    text_.Clear();
    // The reserved margin goes too, so the columns are counted again below and a caller that still
    // needs the margin must set it anew.
    reservedWidth_ = 0;
    widestAll_ = 0;
    cursorRow_ = 0;
    cursorColumn_ = 0;
    ComputeRowsAndColumns();
}

// The periodic step, run by the timer and directly after scrolling. It looks for new lines,
// requests a repaint if the buffer changed, and then blinks the cursor. The cursor stays hidden
// while lines keep arriving.
void Console2::Refresh()
{
    uint32_t coarse = text_.GetCoarseClock();
    // Measuring the widest line is limited to once per 1000 ticks of the coarse clock. The
    // unsigned difference also holds when the clock wraps.
    if (coarse - lastMeasure_ > 1000) {
        widestAll_ = text_.MeasureWidest();
        lastMeasure_ = coarse;
    }
    uint64_t written = text_.GetLinesWritten();
    if (written != seenLines_) {
        seenLines_ = written;
        newLines_ = true;
        if (cursorShown_)
            DrawCursor(false);
    } else {
        newLines_ = false;
        // Paint switches the cursor off when the end of the text is out of view. It comes back
        // here, after a pass without new lines and with the end visible.
        if (text_.EndIsVisible(columns_))
            cursorEnabled_ = true;
    }
    // TakeChanged is asked first, so the mark is consumed even when there is no text window.
    if (text_.TakeChanged() && textWindow_)
        InvalidateRect(textWindow_, nullptr, FALSE);

    uint32_t now = platform::GetTickCount();
    // Scrolling can call Refresh in quick succession; the cursor is still looked at no more than
    // once in 100 ms.
    if (now - cursorCheck_ < 100)
        return;
    cursorCheck_ = now;
    if (!cursorEnabled_ || newLines_) {
        if (cursorShown_)
            DrawCursor(false);
        return;
    }
    if (hasFocus_) {
        uint32_t since = now - cursorTime_;
        // Shown for 500 ms and hidden for 400: a cursor drawn at 1000 goes out at about 1500 and
        // returns at about 1900. Without focus it is drawn once and stays on.
        if (cursorShown_ ? since >= 500 : since >= 400)
            DrawCursor(!cursorShown_);
    } else if (!cursorShown_) {
        DrawCursor(true);
    }
}

// Draws or erases the underline cursor directly, outside WM_PAINT, at the cell that the last Paint
// recorded.
void Console2::DrawCursor(bool show)
{
    cursorShown_ = show;
    cursorTime_ = platform::GetTickCount();
    if (dc_ == nullptr)
        return;
    int x = kLeftMargin + reservedWidth_ + cursorColumn_ * charWidth_;
    int y = kTopMargin + cursorRow_ * charHeight_;
    // For an 8 x 16 cell this is x + 0 to x + 7 and y + 12 to y + 15, a bar 7 wide and 3 high.
    // With a height of 8, top and bottom both come to y + 7, so the bar is widened by one below to
    // stay visible.
    RECT clip{x + charWidth_ * 10 / 100, y + charHeight_ * 65 / 100 + 2, x + charWidth_ * 90 / 100,
              y + charHeight_ * 99 / 100};
    if (clip.right == clip.left)
        ++clip.right;
    if (clip.bottom == clip.top)
        ++clip.bottom;
    int saved = SaveDC(dc_);
    IntersectClipRect(dc_, clip.left, clip.top, clip.right, clip.bottom);
    // In opaque mode a space fills the clip with the background colour: black to show the cursor,
    // or the DC's current colour to erase it.
    if (show) {
        SetBkColor(dc_, 0x000000);
        SetTextColor(dc_, background_);
    }
    TextOutA(dc_, x, y, " ", 1);
    // The DC is permanent, so the clip and colours must be undone or later painting would be cut
    // to the cursor bar.
    RestoreDC(dc_, saved);
}

// Draws the whole client area from one view of the buffer: scroll bars first, then the left strip,
// the rows, the space below them and last the cursor.
void Console2::Paint(HDC hdc)
{
    ConsoleView view;
    text_.TakeView(&view);

    // The cursor belongs after the last character. If that place is scrolled out of sight, or
    // lines are still coming, it is switched off until Refresh allows it again.
    bool fits = view.currentLength - view.horizontalOffset < columns_;
    if (newLines_ || !fits || !view.following) {
        cursorEnabled_ = false;
        cursorShown_ = false;
    }

    if (!noScrollBar_) {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
        si.nMin = 0;
        si.nMax = view.lineCount - 1;
        si.nPage = static_cast<UINT>(rows_);
        // With 100 lines, 20 rows and none below, the position is 80, the highest that a range of
        // 0 to 99 with a page of 20 allows, so the thumb rests at the bottom.
        si.nPos = view.lineCount - rows_ - view.linesBelow;
        SetScrollInfo(textWindow_, SB_VERT, &si, TRUE);
    }
    SCROLLINFO hs{};
    hs.cbSize = sizeof hs;
    hs.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    hs.nMin = 0;
    hs.nMax = std::max(0, view.widestVisible - 1);
    hs.nPage = static_cast<UINT>(columns_);
    hs.nPos = view.horizontalOffset;
    SetScrollInfo(textWindow_, SB_HORZ, &hs, TRUE);
    // True when the rows in view fit but a line elsewhere does not: 80 columns, 60 wide in view
    // and 120 overall. The bar is switched only when this answer changes.
    bool disable = view.widestVisible <= columns_ && std::max(widestAll_, view.widestAll) > columns_;
    if (disable != hScrollDisabled_) {
        EnableScrollBar(textWindow_, SB_HORZ, disable ? ESB_DISABLE_BOTH : ESB_ENABLE_BOTH);
        hScrollDisabled_ = disable;
    }

    RECT client{};
    GetClientRect(textWindow_, &client);
    int x0 = kLeftMargin + reservedWidth_;
    // Characters before the offset that fall into the margin are drawn too.
    int before = std::min(view.horizontalOffset, x0 / charWidth_);
    // Filled before the rows, because characters from before the offset are drawn over this strip.
    RECT strip{0, 0, x0, client.bottom};
    FillRect(hdc, &strip, brush_);
    int y = kTopMargin;
    // Matches no ordinary colour, so the first row sets up its brush. Following rows of the same
    // colour reuse it.
    int previous = -2;
    HBRUSH rowBrush = nullptr;
    for (const ConsoleRow& row : view.rows) {
        int colour = row.color == -1 ? static_cast<int>(background_) : row.color;
        if (colour != previous) {
            // brush_ belongs to the console and is needed again, so only brushes made in this loop
            // are deleted.
            if (rowBrush && rowBrush != brush_)
                DeleteObject(rowBrush);
            rowBrush =
                colour == static_cast<int>(background_) ? brush_ : CreateSolidBrush(static_cast<COLORREF>(colour));
            SetBkColor(hdc, static_cast<COLORREF>(colour));
            previous = colour;
        }
        RECT line{x0, y, client.right, y + charHeight_};
        FillRect(hdc, &line, rowBrush);
        // With an offset of 5 and a margin two characters wide, before is 2: drawing starts at
        // character 3, two cells left of x0, and character 5 lands exactly on x0.
        int start = view.horizontalOffset - before;
        if (start < static_cast<int>(row.text.size()))
            TextOutA(hdc, x0 - before * charWidth_, y, row.text.c_str() + start,
                     static_cast<int>(row.text.size()) - start);
        y += charHeight_;
    }
    if (rowBrush && rowBrush != brush_)
        DeleteObject(rowBrush);
    // Rows may have left another colour in the shared DC, and DrawCursor relies on this one when
    // it erases.
    SetBkColor(hdc, background_);
    RECT below{0, y, client.right, client.bottom};
    FillRect(hdc, &below, brush_);
    // DrawCursor uses this cell until the next paint. The cursor is drawn last, since the row
    // fills would cover it.
    cursorRow_ = view.cursorRow;
    cursorColumn_ = view.currentLength - view.horizontalOffset;
    if (cursorShown_ && cursorEnabled_)
        DrawCursor(true);
}

// Accepts heights from 8 to 36. On false the current font and grid stay as they were.
bool Console2::SetFont(const char* face, int height)
{
    if (height < 8 || height > 36)
        return false;
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWeight = height >= 24 ? 600 : 500;
    lf.lfCharSet = RUSSIAN_CHARSET;
    lf.lfPitchAndFamily = FIXED_PITCH;
    CopyToBuffer(lf.lfFaceName, sizeof lf.lfFaceName, face ? face : "");
    HFONT font = CreateFontIndirectA(&lf);
    if (font == nullptr)
        return false;
    HFONT old = font_;
    font_ = font;
    ApplyFont(font_);
    // Deleted only now: ApplyFont has selected the new font, and a GDI object must not be deleted
    // while a DC still holds it.
    DeleteObject(old);
    if (textWindow_)
        InvalidateRect(textWindow_, nullptr, FALSE);
    return true;
}

// Either pointer may be null when only the other size is wanted.
void Console2::GetCharSize(int* width, int* height)
{
    if (width)
        *width = charWidth_;
    if (height)
        *height = charHeight_;
}

// Rows with colour -1 take the new background at the next paint; rows with a colour of their own
// keep it.
void Console2::SetBackColor(COLORREF colour)
{
    background_ = colour;
    HBRUSH old = brush_;
    brush_ = CreateSolidBrush(colour);
    DeleteObject(old);
    if (dc_)
        SetBkColor(dc_, colour);
    text_.MarkChanged();
    if (textWindow_)
        InvalidateRect(textWindow_, nullptr, FALSE);
}

// Works only for a docked console and repeats the constructor's sizes. With width 400, edge 2,
// border 1 and a caption, inset is -2 and the inner width is 400 - 4 + 4 = 400.
void Console2::Move(int x, int y, int w, int h)
{
    if (!framed_)
        return;
    FrameLook look = LookOf(params_->frameStyle);
    int inset = border_ - (frameCaption_ ? 3 : 0);
    MoveWindow(frame_, x, y, w, h, TRUE);
    MoveWindow(main_, inset, inset, w - 2 * look.edge - 2 * inset, h - 2 * look.edge - 2 * inset, TRUE);
}

void Console2::SetReservedWidth(int pixels)
{
    reservedWidth_ = std::max(0, pixels);
    ComputeRowsAndColumns();
    if (textWindow_)
        InvalidateRect(textWindow_, nullptr, FALSE);
}

LRESULT Console2::OnMouseWheel(HWND, UINT, WPARAM wParam, LPARAM)
{
    // Only the sign counts, so each wheel message moves four lines however far the wheel was
    // turned.
    int delta = GET_WHEEL_DELTA_WPARAM(wParam);
    if (delta < 0)
        text_.ScrollLines(4);
    else if (delta > 0)
        text_.ScrollLines(-4);
    return 1;
}

// Puts the visible text on the clipboard together with a bitmap of the text window. An empty view
// returns before the clipboard is opened, so its old contents survive.
void Console2::CopyText()
{
    std::string text = text_.ViewText();
    if (text.empty() || !OpenClipboard(textWindow_))
        return;
    EmptyClipboard();
    // CF_TEXT carries bytes without a code page. The Russian locale set beside it tells Windows
    // how to convert them to Unicode for programs that ask for that.
    HGLOBAL locale = GlobalAlloc(GMEM_MOVEABLE, sizeof(LCID));
    if (locale) {
        *static_cast<LCID*>(GlobalLock(locale)) = 1049;
        GlobalUnlock(locale);
        SetClipboardData(CF_LOCALE, locale);
    }
    HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    if (data) {
        std::memcpy(GlobalLock(data), text.c_str(), text.size() + 1);
        GlobalUnlock(data);
        // After a successful call the memory belongs to the clipboard, so it is not freed here.
        // The same holds for the locale and the bitmap.
        SetClipboardData(CF_TEXT, data);
    }
    if (dc_) {
        RECT r{};
        GetClientRect(textWindow_, &r);
        HBITMAP bitmap = CreateCompatibleBitmap(dc_, r.right, r.bottom);
        HDC memory = CreateCompatibleDC(dc_);
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, r.right, r.bottom, dc_, 0, 0, SRCCOPY);
        // The bitmap must be out of the memory DC before it is handed over.
        SelectObject(memory, old);
        DeleteDC(memory);
        SetClipboardData(CF_BITMAP, bitmap);
    }
    CloseClipboard();
}

// ---------------------------------------------------------------------------------------------
// Window procedures

LRESULT Console2::OnMainMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_DESTROY:
            // The back pointer goes first, so that no later message reaches a deleted console.
            SetWindowLongPtrA(hwnd, 0, 0);
            if (textWindow_)
                SetWindowLongPtrA(textWindow_, 0, 0);
            windowDestroyed_ = true;
            // A window closed from outside takes the console with it. No member may be touched
            // after this, so the case returns at once.
            if (!beingDeleted_)
                delete this;
            return 0;
        case WM_MOVE:
        case WM_ERASEBKGND: return 0;
        case WM_SIZE: {
            // Must be updated before MoveWindow, which sends WM_SIZE to the text window at once,
            // and that handler reads the count.
            minimizedCount_ = wParam == SIZE_MINIMIZED ? minimizedCount_ + 1 : 0;
            int statusHeight = statusBar_ ? kStatusBarHeight : 0;
            if (textWindow_)
                MoveWindow(textWindow_, 0, 0, LOWORD(lParam), std::max(0, HIWORD(lParam) - statusHeight), TRUE);
            if (statusBar_)
                SendMessageA(statusBar_, WM_SIZE, wParam, lParam);
            return 0;
        }
        case WM_SETFOCUS:
            hasFocus_ = true;
            cursorTime_ = platform::GetTickCount();
            return 0;
        case WM_KILLFOCUS: hasFocus_ = false; return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // The empty paint validates the window; without it Windows would keep sending
            // WM_PAINT.
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_SIZING:
            if (framed_ && frameCaption_ && frame_) {
                auto* drag = reinterpret_cast<RECT*>(lParam);
                // Replaces the dragged rectangle with the frame's own, so a docked window cannot
                // be resized by its border. A border of 1 inflates it by 2 on each side, matching
                // the inset of -2 in Move.
                GetWindowRect(frame_, drag);
                InflateRect(drag, -(border_ - 3), -(border_ - 3));
                return TRUE;
            }
            break;
        default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT Console2::OnTextMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_CREATE: text_.MarkChanged(); return 0;
        case WM_SIZE:
            // A minimized window would shrink the grid to one row and column and disturb the
            // horizontal offset. dc_ is still null while the window is being created.
            if (minimizedCount_ == 0 && dc_) {
                ComputeRowsAndColumns();
                text_.FitHorizontalOffset(columns_);
            }
            return 0;
        case WM_SETFOCUS:
            // The first focus message is only noted, so it does not start the blinking; later ones
            // do.
            if (firstFocusSeen_)
                hasFocus_ = true;
            firstFocusSeen_ = true;
            return 0;
        case WM_KILLFOCUS: hasFocus_ = false; return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC hdc = BeginPaint(hwnd, &ps);
            Paint(hdc);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            HDC hdc = reinterpret_cast<HDC>(wParam);
            RECT client{};
            GetClientRect(hwnd, &client);
            // Paint fills everything from kTopMargin down, so only the margins are erased here.
            // Filling the whole client area first would make the text flicker.
            RECT top{0, 0, client.right, kTopMargin};
            RECT left{0, 0, kLeftMargin + reservedWidth_, client.bottom};
            FillRect(hdc, &top, brush_);
            FillRect(hdc, &left, brush_);
            return 0;
        }
        case WM_TIMER: Refresh(); return 0;
        case WM_VSCROLL: OnVScroll(wParam); return 0;
        case WM_HSCROLL: OnHScroll(wParam); return 0;
        case WM_MOUSEWHEEL: return OnMouseWheel(hwnd, message, wParam, lParam);
        default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void Console2::OnVScroll(WPARAM wParam)
{
    switch (LOWORD(wParam)) {
        case SB_LINEUP: text_.ScrollLines(-1); break;
        case SB_LINEDOWN: text_.ScrollLines(1); break;
        // One row less than a page, so a line of the old view stays visible: 20 rows move by 19.
        case SB_PAGEUP: text_.ScrollLines(-(rows_ - 1)); break;
        case SB_PAGEDOWN: text_.ScrollLines(rows_ - 1); break;
        case SB_THUMBTRACK: text_.ScrollToPosition(static_cast<int>(HIWORD(wParam))); break;
        default: break;
    }
    // Forces a repaint request from Refresh right away, so the text follows the thumb without
    // waiting for the timer.
    text_.MarkChanged();
    Refresh();
}

void Console2::OnHScroll(WPARAM wParam)
{
    switch (LOWORD(wParam)) {
        case SB_LINELEFT: text_.ScrollColumns(-1, columns_); break;
        case SB_LINERIGHT: text_.ScrollColumns(1, columns_); break;
        // Unlike vertical paging, this moves by the full width, with no column kept from the old
        // view.
        case SB_PAGELEFT: text_.ScrollColumns(-columns_, columns_); break;
        case SB_PAGERIGHT: text_.ScrollColumns(columns_, columns_); break;
        case SB_THUMBTRACK: text_.SetHorizontalOffset(static_cast<int>(HIWORD(wParam)), columns_); break;
        default: break;
    }
    Refresh();
}
