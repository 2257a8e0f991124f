// The terminal's windows: frame, scroll, main and work window, its own status bar, the screen font and its
// size menu, the layout and the painting of the view.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "modules/terminal_module/VT_Terminal.h"
#include "modules/terminal_module/vt_code_tables.h"
#include "platform/win/win_api.h"
#include "sorvex/flash_button.h"
#include "sorvex/lng.h"
#include "sorvex/member_window_proc.h"
#include "sorvex/push_button.h"
#include "sorvex/push_menu.h"
#include "sorvex/status_bar.h"
#include "sorvex/string_format.h"
#include "sorvex/workfield_class.h"

namespace {

constexpr char LinkAlias[] = "VT_TerminalClass";
constexpr char ClassPrefix[] = "VT_Terminal";
constexpr int ScrollBarWidth = 16;

std::string ClassName(const char* format)
{
    return FormatText(format, ClassPrefix);
}

void RegisterTerminalClass(const std::string& name, UINT style, WNDPROC proc, LPCSTR cursor, HBRUSH brush,
                           HICON icon = nullptr)
{
    WNDCLASSA wc{};
    if (GetClassInfoA(GetModuleHandleA(nullptr), name.c_str(), &wc))
        return;
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, cursor);
    wc.hbrBackground = brush;
    wc.hIcon = icon;
    wc.lpszClassName = name.c_str();
    RegisterClassA(&wc);
}

int terminalsCreated = 0;

// The face menu, whose caption follows the language.
class FaceMenu : public StringParameterPushMenu2Class {
public:
    using PushMenuBase::SetCaption;
    using StringParameterPushMenu2Class::StringParameterPushMenu2Class;
};

}  // namespace

void VT_TerminalClass::InitTerminalInstance()
{
    block.parent = WorkfieldOwnerInterface::GetWindow();
    block.rect = layout_;
    instanceName = ::InstanceName(ClassPrefix, ++terminalsCreated);
    settings.answerback = "\003\003";
    settings.terminalId = "\033/Z";
    CreateTerminalWindows();
    if (EscParserRoot(0)->vElements.empty())
        BuildEscapeTables();
}

int VT_TerminalClass::BorderWidth() const
{
    switch (block.borderKind) {
        case 1:
        case 2: return 1;
        case 3:
        case 4:
        case 6: return 2;
        case 5: return 3;
        case 7: return 5;
        default: return 0;
    }
}

void VT_TerminalClass::CreateTerminalWindows()
{
    MarkFullRepaint();
    ClearAll();
    resizing = false;
    faceName = FontFace.GetValue();

    for (IntegerParameter* p : {&FrameBackgroundColor_RGB, &TerminalBackgroundColor_RGB})
        p->Link(LinkAlias, MakeCallback<&VT_TerminalClass::OnColorChanged>(this), true);
    for (IntegerParameter* p : {&CURSOR_Y_START, &CURSOR_Y_END, &CURSOR_X_START, &CURSOR_X_END,
                                &CURSOR_BLINK_ON_TIME_MS, &CURSOR_BLINK_OFF_TIME_MS, &Cursor_OFF_Latency_MS})
        p->Link(LinkAlias, MakeCallback<&VT_TerminalClass::OnCursorParamChanged>(this), true);
    for (StringParameter* p : {&Answerback_ANSI_STR, &TerminalID_ANSI_STR, &FF_ANSI_STR, &VT_ANSI_STR})
        p->Link(LinkAlias, MakeCallback<&VT_TerminalClass::OnStringChanged>(this), true);

    HINSTANCE instance = GetModuleHandleA(nullptr);
    if (block.frame) {
        std::string frameClass = ClassName("%sFrameWindowClass");
        RegisterTerminalClass(
            frameClass, CS_OWNDC | CS_NOCLOSE,
            &MemberWindowProc<VT_TerminalClass, &VT_TerminalClass::OnFrameMessage, GWLP_USERDATA, WM_CREATE>, IDC_ARROW,
            frameBrush);
        DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
        if (block.borderKind == 1 || block.borderKind == 4 || block.borderKind == 5)
            style |= WS_BORDER;
        if (block.borderKind == 6 || block.borderKind == 7)
            style |= WS_DLGFRAME;
        RECT& r = block.rect;
        frameWindow = CreateWindowExA(WS_EX_CLIENTEDGE, frameClass.c_str(), "", style, r.left, r.top, r.right - r.left,
                                      r.bottom - r.top, block.parent, nullptr, instance, this);
        if (frameWindow)
            SetClassLongPtrA(frameWindow, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(frameBrush));
    }
    RECT frameClient{0, 0, 0, 0};
    if (frameWindow)
        GetClientRect(frameWindow, &frameClient);
    int border = BorderWidth();

    std::string scrollClass = ClassName("%sScrollWindowClass");
    RegisterTerminalClass(
        scrollClass, CS_OWNDC | CS_NOCLOSE,
        &MemberWindowProc<VT_TerminalClass, &VT_TerminalClass::OnScrollMessage, GWLP_USERDATA, WM_CREATE>, IDC_ARROW,
        nullptr);
    scrollWindow = CreateWindowExA(
        0, scrollClass.c_str(), "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
        std::max(0, int(frameClient.right) - 2 * border), std::max(0, int(frameClient.bottom) - 2 * border),
        frameWindow ? frameWindow : block.parent, nullptr, instance, this);

    std::string mainClass = ClassName("%sMainWindowClass");
    RegisterTerminalClass(
        mainClass, CS_OWNDC | CS_NOCLOSE,
        &MemberWindowProc<VT_TerminalClass, &VT_TerminalClass::OnMainMessage, GWLP_USERDATA, WM_CREATE>, IDC_ARROW,
        nullptr, LoadIconA(instance, "TerminalIcon"));
    RECT scrollClient{0, 0, 0, 0};
    GetClientRect(scrollWindow, &scrollClient);
    std::string caption = " " + instanceName;
    mainWindow = CreateWindowExA(WS_EX_DLGMODALFRAME, mainClass.c_str(), caption.c_str(),
                                 WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, scrollClient.right,
                                 scrollClient.bottom, scrollWindow, nullptr, instance, this);

    terminalBar =
        new WorkfieldOwnerStatusBarClass(this, mainWindow, "TerminalStatusBar", TerminalBarHeight, false, false);
    workWindow = CreateTerminalWorkWindow(mainWindow);

    FontSize.Link(LinkAlias, MakeCallback<&VT_TerminalClass::OnFontSizeChanged>(this), true);
    TerminalTextColor_RGB.Link(LinkAlias, MakeCallback<&VT_TerminalClass::OnColorChanged>(this), true);
    FontFace.Link(LinkAlias, MakeCallback<&VT_TerminalClass::OnFontFaceChanged>(this), true);

    popupMenu = CreatePopupMenu();
    MENUITEMINFOA item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_STATE | MIIM_ID | MIIM_STRING;
    item.fState = MFS_ENABLED;
    item.wID = ScrollBarMenuId;
    item.dwTypeData = const_cast<char*>(LngTranslate("Show Scroll Bar"));
    InsertMenuItemA(popupMenu, 0, TRUE, &item);
    if (Pages <= 1)
        EnableMenuItem(popupMenu, ScrollBarMenuId, MF_BYCOMMAND | MF_GRAYED);
    else
        ShowHistoryScrollBar();
    EnableCursor();

    CreateStatusBarParts();
    resizing = false;
}

HWND VT_TerminalClass::CreateTerminalWorkWindow(HWND parent)
{
    RECT client{0, 0, 0, 0};
    GetClientRect(parent, &client);
    int barHeight = terminalBar ? terminalBar->GetHeight() : 0;
    std::string workClass = ClassName("%sWorkWindowClass");
    RegisterTerminalClass(
        workClass, CS_OWNDC,
        &MemberWindowProc<VT_TerminalClass, &VT_TerminalClass::OnWorkMessage, GWLP_USERDATA, WM_CREATE>, IDC_IBEAM,
        backBrush);
    HWND window =
        CreateWindowExA(WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE, workClass.c_str(), "",
                        WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, client.right,
                        std::max(0, int(client.bottom) - barHeight), parent, nullptr, GetModuleHandleA(nullptr), this);
    if (!window)
        return nullptr;
    workDC = GetDC(window);
    SelectObject(workDC, backBrush);
    SetBkMode(workDC, OPAQUE);
    SetBkColor(workDC, COLORREF(backColor));
    SetTextColor(workDC, COLORREF(textColor));
    if (font)
        SelectObject(workDC, font);
    return window;
}

StateFlashButtonClass* VT_TerminalClass::AddStateButton(const char* part, int position, int priority,
                                                        StateVarType& state, const char* on, const char* off, int width,
                                                        int fontHeight, COLORREF onBackground)
{
    StateFlashButtonParams p;
    InitStateFlashButtonParams(&p);
    p.fontHeight = fontHeight;
    p.fontWeight = 600;
    p.onText = on;
    p.offText = off;
    p.pushMode = 2;
    p.width = width;
    p.height = 18;
    p.parent = terminalBar->GetWindow();
    p.state = &state;
    p.onBackground = onBackground;
    auto* button = new StateFlashButtonClass(p);
    terminalBar->AddNamedPart(part, 0, position, priority, button);
    return button;
}

void VT_TerminalClass::CreateStatusBarParts()
{
    if (!terminalBar)
        return;
    HWND bar = terminalBar->GetWindow();
    rusLatButton = AddStateButton("RUS/LAT", -1, 8, RusLat, " \xD0\xD3\xD1", " LAT", 35, 12, kAutomaticColor);
    goldButton = AddStateButton("GoldMode", -2, 0, GoldMode, "G", "", 18, 12, kAutomaticColor);
    extButton = AddStateButton("Ext", -3, 5, Ext, LngTranslate("EXT"), LngTranslate("NUM"), 37, 12, kAutomaticColor);
    holdButton =
        AddStateButton("Hold", -4, 5, Hold, LngTranslate("HOLD"), LngTranslate("HOLD"), 40, 15, kAutomaticColor);
    logButton = AddStateButton("Log", -5, 4, Log, LngTranslate(" Log"), LngTranslate(" Log"), 37, 17, LogOnColor);
    for (ControlsClass** c :
         {reinterpret_cast<ControlsClass**>(&rusLatButton), reinterpret_cast<ControlsClass**>(&goldButton),
          reinterpret_cast<ControlsClass**>(&extButton), reinterpret_cast<ControlsClass**>(&holdButton),
          reinterpret_cast<ControlsClass**>(&logButton)})
        if (*c)
            (*c)->RegisterPointer(c);

    StringParameterPushMenu2Params faceParams;
    faceParams.caption = LngTranslate("Font ");
    faceParams.width = 58;
    faceParams.parent = bar;
    faceParams.referenceWindow = mainWindow;
    faceParams.parameter = &FontFace;
    faceMenu = new FaceMenu(faceParams);
    const std::vector<std::string>& faces = FontFaceList();
    for (size_t i = 0; i < faces.size(); i++)
        if (!faces[i].empty() && faces[i][0] != '@')
            faceMenu->AddItem(faces[i].c_str(), int(i), 0);
    faceMenu->SelectItemByText(FontFace.GetValue());
    faceMenu->RegisterPointer(reinterpret_cast<ControlsClass**>(&faceMenu));
    int fontPart = terminalBar->AddNamedPart("Font", 0, 4, 7, faceMenu);

    IntegerParameterPushMenuParams sizeParams;
    sizeParams.width = 40;
    sizeParams.parent = bar;
    sizeParams.referenceWindow = mainWindow;
    sizeParams.parameter = &FontSize;
    sizeMenu = new IntegerParameterPushMenuClass(sizeParams);
    sizeMenu->RegisterPointer(reinterpret_cast<ControlsClass**>(&sizeMenu));
    terminalBar->AddControlToPart(fontPart, sizeMenu, -1);
    BuildFontMenu();

    for (auto [state, on, off, width] : {std::tuple{&Bold, "B", "B", 18}, std::tuple{&Lc, "L\xD6", "Lc", 25}}) {
        StatePushButtonParams p;
        p.fontHeight = 15;
        p.fontWeight = 600;
        p.onText = on;
        p.offText = off;
        p.pushMode = 2;
        p.width = width;
        p.height = 18;
        p.parent = bar;
        p.state = state;
        terminalBar->AddControlToPart(fontPart, new StatePushButtonClass(p), -1);
    }

    cpsPart = terminalBar->AddNamedPart("CPS", 80, 1, 0, nullptr);
    terminalBar->SetPartText(" CPS: ", cpsPart);
    cpsLimitPart = terminalBar->AddNamedPart("CPS_Limit", 68, 2, 0, nullptr);
    terminalBar->SetPartText(LngTranslate("   CPS Limit: "), cpsLimitPart);
    bpsPart = terminalBar->AddNamedPart("BPS", 31, 3, 0, nullptr);
    terminalBar->SetPartText(" BPS: ", bpsPart);
    terminalBar->Layout();
}

void VT_TerminalClass::OnLanguageChanged(const char* languageName)
{
    ObjectClass::OnLanguageChanged(languageName);
    if (terminalBar && cpsLimitPart)
        terminalBar->SetPartText(LngTranslate("   CPS Limit: "), cpsLimitPart);
    if (extButton) {
        extButton->SetOnText(LngTranslate("EXT"));
        extButton->SetOffText(LngTranslate("NUM"));
    }
    if (holdButton) {
        holdButton->SetOnText(LngTranslate("HOLD"));
        holdButton->SetOffText(LngTranslate("HOLD"));
    }
    if (logButton) {
        logButton->SetOnText(LngTranslate(" Log"));
        logButton->SetOffText(LngTranslate(" Log"));
    }
    if (faceMenu)
        static_cast<FaceMenu*>(faceMenu)->SetCaption(LngTranslate("Font "));
}

void VT_TerminalClass::OnSysColorChange()
{
    if (terminalBar)
        terminalBar->OnThemeChanged();
    WorkfieldOwnerClass::OnSysColorChange();
}

void VT_TerminalClass::SetStatusText(const char* text)
{
    if (terminalBar)
        terminalBar->SetPartText(text, WorkfieldOwnerStatusBarClass::kFreeField);
}

void VT_TerminalClass::ShowCpsText(const char* text)
{
    if (terminalBar && cpsPart)
        terminalBar->SetPartText(text, cpsPart);
}

void VT_TerminalClass::ShowLineMenu(LineSetting which, const std::vector<MenuItem>& items)
{
    bool baud = which == LineSetting::BaudRate;
    int part = baud ? bpsPart : cpsLimitPart;
    IntegerParameterPushMenuClass*& menu = baud ? baudMenu : cpsLimitMenu;
    if (!terminalBar || !part)
        return;
    if (!menu) {
        IntegerParameterPushMenuParams p;
        p.width = baud ? 52 : 44;
        p.parent = terminalBar->GetWindow();
        p.referenceWindow = mainWindow;
        p.parameter = baud ? &BaudRate : &CPS_Limit;
        menu = new IntegerParameterPushMenuClass(p);
        menu->RegisterPointer(reinterpret_cast<ControlsClass**>(&menu));
        terminalBar->AddControlToPart(part, menu, -1);
    }
    menu->Clear();
    for (const MenuItem& item : items)
        menu->AddItem(item.text.c_str(), item.value, item.textOffset);
    menu->SelectItemById(LineValue(which) < 0 ? 0 : LineValue(which));
    terminalBar->Layout();
}

void VT_TerminalClass::SetHoldButtonColor(int color)
{
    if (holdButton)
        holdButton->SetColor(color == SystemButtonFace ? GetSysColor(COLOR_BTNFACE) : COLORREF(color));
}

void VT_TerminalClass::OnResize(RECT rect)
{
    Resize(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

void VT_TerminalClass::Resize(int x, int y, int width, int height)
{
    if (!frameWindow)
        return;
    resizing = true;
    InvalidateRect(block.parent, nullptr, TRUE);
    SetWindowPos(frameWindow, nullptr, x, y, std::max(width, 0), std::max(height, 0), SWP_NOZORDER | SWP_NOACTIVATE);
    Layout();
}

void VT_TerminalClass::Layout()
{
    if (!frameWindow || !scrollWindow || !mainWindow)
        return;
    RECT fr{};
    GetWindowRect(frameWindow, &fr);
    int e = (block.threeDEdge ? 3 : 0) - BorderWidth();
    int W = (fr.right - fr.left) + 4 + 2 * e;
    int H = (fr.bottom - fr.top) + 4 + 2 * e;
    int S = scrollBarShown ? GetSystemMetrics(SM_CXVSCROLL) : 0;
    CreateFont(FontSize.GetValue());
    BuildFontMenu();
    int B = terminalBar ? terminalBar->GetHeight() : 0;
    SetWindowPos(scrollWindow, nullptr, (W - workWidth - S - 6) / 2 - 4, (H - workHeight - B - 6) / 2 - 4,
                 workWidth + S + 6, workHeight + B + 6, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(mainWindow, nullptr, 0, 0, workWidth + 6, workHeight + B + 6, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(workWindow, nullptr, 0, 0, workWidth, workHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    if (terminalBar && B > 0)
        terminalBar->Layout();
    // The frame around the moved scroll window shows its own colour again.
    if (HDC frameDC = GetDC(frameWindow)) {
        SendMessageA(frameWindow, WM_ERASEBKGND, reinterpret_cast<WPARAM>(frameDC), 0);
        ReleaseDC(frameWindow, frameDC);
    }
    if (workDC) {
        GetClientRect(workWindow, &clientRect);
        EraseMargins(workDC);
        MarkFullRepaint();
        PaintScreen(workDC);
    }
    resizing = false;
}

void VT_TerminalClass::CreateFont(int requested)
{
    if (!fontTables.BuiltFor(faceName, IsOn(Bold)))
        fontTables.Build(faceName, IsOn(Bold));
    int h = fontTables.CellHeightOf(requested);
    int fit = FitFontToWindow();
    const std::vector<int>& heights = fontTables.Heights();
    if (!heights.empty()) {
        if (h == 0 || h > fit)
            h = fit;
        if (heights.size() == 1 || heights[1] > fit)
            h = heights[0];
    } else {
        faceName = "fixedsys";
        h = 16;
    }
    bool bold = IsOn(Bold);
    int weight = bold ? 800 : h >= 28 ? 600 : 500;
    HFONT created =
        CreateFontA(h, 0, 0, 0, weight, 0, 0, 0, RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    fontAntialiasDisabled ? NONANTIALIASED_QUALITY : DEFAULT_QUALITY, FIXED_PITCH, faceName.c_str());
    if (workDC && created) {
        SelectObject(workDC, created);
        TEXTMETRICA tm{};
        GetTextMetricsA(workDC, &tm);
        cellWidth = tm.tmAveCharWidth;
        cellHeight = tm.tmHeight;
    } else {
        cellHeight = h;
    }
    if (font)
        DeleteObject(font);
    font = created;
    vMargin = cellWidth / 4;
    hMargin = std::max(3, vMargin + 1 + (bold ? 2 : 0));
    workWidth = Cols * cellWidth + 2 * hMargin + 5;
    workHeight = Rows * cellHeight + 2 * vMargin + 5;
}

void VT_TerminalClass::BuildFontMenu()
{
    FillSizeItems();
    if (!sizeMenu)
        return;
    sizeMenu->Clear();
    for (const SizeItem& item : sizeItems)
        sizeMenu->AddItem(item.text.c_str(), item.id, 0);
    sizeMenu->SelectItemById(selectedSize);
}

void VT_TerminalClass::FillSizeItems()
{
    sizeItems.clear();
    int fit = FitFontToWindow();
    const std::vector<int>& heights = fontTables.Heights();
    if (heights.empty())
        return;
    if (heights.size() == 1 || heights[1] > fit) {
        sizeItems.push_back({std::to_string(heights[0]), heights[0]});
        selectedSize = heights[0];
        return;
    }
    for (int s = fit; s >= 0; s--) {
        if (s == 0)
            sizeItems.push_back({"Auto", 0});
        else if (std::find(heights.begin(), heights.end(), s) != heights.end())
            sizeItems.push_back({std::to_string(s), s});
    }
    int size = FontSize.GetValue();
    bool listed = std::find(heights.begin(), heights.end(), size) != heights.end();
    if (size != 0 && !listed)
        selectedSize = cellHeight;
    else if (size > fit)
        selectedSize = 0;
    else
        selectedSize = size;
}

void VT_TerminalClass::EraseMargins(HDC dc)
{
    RECT c = clientRect;
    int textBottom = vMargin + Rows * cellHeight;
    int textRight = hMargin + Cols * cellWidth;
    if (vMargin > 0) {
        PatBlt(dc, 0, 0, c.right, vMargin, PATCOPY);
        PatBlt(dc, 0, textBottom, c.right, c.bottom - textBottom, PATCOPY);
    }
    if (hMargin > 0) {
        PatBlt(dc, 0, 0, hMargin, c.bottom, PATCOPY);
        PatBlt(dc, textRight, 0, c.right - textRight, c.bottom, PATCOPY);
    }
}

void VT_TerminalClass::DrawSolidBlock(HDC dc, int x, int y)
{
    int p = SolidRectangle_Padding.GetValue();
    int top = cellHeight * p / 100, bottom = cellHeight * (100 - p) / 100;
    int left = cellWidth * p / 100, right = cellWidth * (100 - p) / 100;
    if (p != 0) {
        top++;
        left++;
    }
    HRGN clip = CreateRectRgn(x + left, y + top, x + right, y + bottom);
    SelectClipRgn(dc, clip);
    SetTextColor(dc, COLORREF(backColor));
    SetBkColor(dc, COLORREF(textColor));
    TextOutA(dc, x, y, " ", 1);
    SetTextColor(dc, COLORREF(textColor));
    SetBkColor(dc, COLORREF(backColor));
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
}

void VT_TerminalClass::PaintScreen(HDC dc)
{
    UpdateScrollBar(ViewRow(), LastRow());
    bool full = FullRepaintCount() != 0;
    ClearChangeCount();
    BOOL smoothing = FALSE;
    if (!fontAntialiasDisabled)
        SystemParametersInfoA(SPI_GETFONTSMOOTHING, 0, &smoothing, 0);
    char shown[Cols];
    for (int r = 0; r < Rows; r++) {
        int y = vMargin + r * cellHeight;
        const uint8_t* cells = BufferRow(ViewTop() + r);
        for (int c = 0; c < Cols; c++)
            shown[c] = char(upperCaseDisplay ? cells[c] : VT_CodeTables::UpperCaseDisplay(cells[c]));
        PatBlt(dc, 0, y, hMargin + 8, cellHeight, PATCOPY);
        if (smoothing) {
            TextOutA(dc, hMargin, y, shown, Cols);
            for (int c = 0; c < Cols; c++)
                if (cells[c] == VT_CodeTables::SolidBlock)
                    DrawSolidBlock(dc, hMargin + c * cellWidth, y);
            continue;
        }
        for (int c = 0; c < Cols; c++) {
            int x = hMargin + c * cellWidth;
            if (cells[c] != VT_CodeTables::SolidBlock) {
                TextOutA(dc, x, y, &shown[c], 1);
                continue;
            }
            if (full)
                TextOutA(dc, x, y, " ", 1);
            DrawSolidBlock(dc, x, y);
        }
    }
    CursorRepainted();
    GdiFlush();
    ClearFullRepaintCount();
}

void VT_TerminalClass::RepaintScreen()
{
    if (workDC)
        PaintScreen(workDC);
    else
        ClearChangeCounts();
}

void VT_TerminalClass::InvalidateScreen()
{
    if (mainWindow)
        InvalidateRect(mainWindow, nullptr, FALSE);
}

void VT_TerminalClass::OnColorChanged(const char* name, int value)
{
    if (std::strcmp(name, "TerminalBackgroundColor_RGB") == 0) {
        backColor = value;
        HBRUSH brush = CreateSolidBrush(COLORREF(value));
        if (workDC) {
            SelectObject(workDC, brush);
            SetBkColor(workDC, COLORREF(value));
        }
        if (backBrush)
            DeleteObject(backBrush);
        backBrush = brush;
        if (workWindow)
            SetClassLongPtrA(workWindow, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(backBrush));
        MarkFullRepaint();
    } else if (std::strcmp(name, "FrameBackgroundColor_RGB") == 0) {
        frameColor = value;
        HBRUSH brush = CreateSolidBrush(COLORREF(value));
        if (frameWindow)
            SetClassLongPtrA(frameWindow, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush));
        if (frameBrush)
            DeleteObject(frameBrush);
        frameBrush = brush;
        if (frameWindow)
            InvalidateRect(frameWindow, nullptr, TRUE);
    } else if (std::strcmp(name, "TerminalTextColor_RGB") == 0) {
        textColor = value;
        MarkFullRepaint();
        if (workDC)
            SetTextColor(workDC, COLORREF(value));
    }
}

void VT_TerminalClass::OnFontSizeChanged(const char*, int)
{
    Layout();
}

void VT_TerminalClass::OnFontFaceChanged(const char*, const char* value)
{
    if (value)
        faceName = value;
    Layout();
}

void VT_TerminalClass::OnBoldChanged(const char*, int value)
{
    if (value < 0)
        return;
    Layout();
}

// ---- Window procedures ----

LRESULT VT_TerminalClass::OnWorkMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    GetClientRect(hwnd, &clientRect);
    switch (message) {
        case WM_CREATE: MarkFullRepaint(); return 0;
        case WM_DESTROY:
            OnActivate(false);
            workDC = nullptr;
            workWindow = nullptr;
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
            return 0;
        case WM_SIZE:
            if (minimisedCount == 0 && workDC) {
                MarkFullRepaint();
                PaintScreen(workDC);
            }
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            MarkFullRepaint();
            PaintScreen(dc);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: EraseMargins(reinterpret_cast<HDC>(wParam)); return 0;
        case WM_CONTEXTMENU:
            if (popupMenu)
                TrackPopupMenu(popupMenu, 0, short(LOWORD(lParam)), short(HIWORD(lParam)), 0, hwnd, nullptr);
            return 0;
        case WM_NCACTIVATE:
            if (HWND field = WorkfieldOwnerInterface::GetWindow())
                PostMessageA(field, WM_NCACTIVATE, wParam, lParam);
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == ScrollBarMenuId) {
                if (!scrollBarHidden && scrollBarShown)
                    HideHistoryScrollBar();
                else
                    ShowHistoryScrollBar();
            }
            return 0;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP: OnKeyboardMessage(hwnd, message, wParam, lParam); return 0;
        case WM_TIMER: OnTimer(); return 0;
        case WM_MOUSEWHEEL: return OnMouseWheel(hwnd, message, wParam, lParam);
        default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}
