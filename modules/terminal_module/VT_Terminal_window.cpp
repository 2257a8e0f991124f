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

// Alias passed to each parameter Link made in CreateTerminalWindows.
constexpr char kLinkAlias[] = "VT_TerminalClass";
constexpr char kClassPrefix[] = "VT_Terminal";
constexpr int kScrollBarWidth = 16;

// Puts kClassPrefix in place of the %s, so "%sWorkWindowClass" becomes
// "VT_TerminalWorkWindowClass".
std::string ClassName(const char* format)
{
    return FormatText(format, kClassPrefix);
}

// Window classes belong to the process, so the first call for a name registers it and later calls
// return early. The style, brush and icon passed by a later call are then not used.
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

// Incremented before use, so the first terminal is numbered 1. It never counts down, so a number
// is not reused while the program runs.
int gTerminalsCreated = 0;

// The face menu, whose caption follows the language.
class FaceMenu : public StringParameterPushMenu2Class {
public:
    using PushMenuBase::SetCaption;
    using StringParameterPushMenu2Class::StringParameterPushMenu2Class;
};

}  // namespace

// The parent and rectangle must be in block_ before CreateTerminalWindows, which reads them to
// place the frame. The escape tables are built only while parser root 0 is still empty.
void VT_TerminalClass::InitTerminalInstance()
{
    block_.parent = WorkfieldOwnerInterface::GetWindow();
    block_.rect = layout_;
    instanceName_ = ::InstanceName(kClassPrefix, ++gTerminalsCreated);
    settings.answerback = "\003\003";
    settings.terminalId = "\033/Z";
    CreateTerminalWindows();
    if (EscParserRoot(0)->vElements.empty())
        BuildEscapeTables();
}

// Maps the border kind to a thickness in pixels; an unknown kind counts as 0.
// CreateTerminalWindows takes it off both sides of the frame's client area, so kind 5 makes the
// scroll window 6 pixels narrower and lower. Layout uses it in its centring sum.
int VT_TerminalClass::BorderWidth() const
{
    switch (block_.borderKind) {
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

// Builds the windows from the outside in, because each one needs its parent's handle: frame,
// scroll window, main window, then the status bar and work window side by side in the main window.
// The sizes given here are provisional; Layout sets the final ones from the font. The object
// itself goes along as the creation parameter of each window.
void VT_TerminalClass::CreateTerminalWindows()
{
    MarkFullRepaint();
    ClearAll();
    resizing = false;
    faceName_ = FontFace.GetValue();

    // OnColorChanged tests the window handles and the DC before using them, so these links can be
    // made before any window exists.
    for (IntegerParameter* p : {&FrameBackgroundColor_RGB, &TerminalBackgroundColor_RGB})
        p->Link(kLinkAlias, MakeCallback<&VT_TerminalClass::OnColorChanged>(this), true);
    for (IntegerParameter* p : {&CURSOR_Y_START, &CURSOR_Y_END, &CURSOR_X_START, &CURSOR_X_END,
                                &CURSOR_BLINK_ON_TIME_MS, &CURSOR_BLINK_OFF_TIME_MS, &Cursor_OFF_Latency_MS})
        p->Link(kLinkAlias, MakeCallback<&VT_TerminalClass::OnCursorParamChanged>(this), true);
    for (StringParameter* p : {&Answerback_ANSI_STR, &TerminalID_ANSI_STR, &FF_ANSI_STR, &VT_ANSI_STR})
        p->Link(kLinkAlias, MakeCallback<&VT_TerminalClass::OnStringChanged>(this), true);

    HINSTANCE instance = GetModuleHandleA(nullptr);
    // Without a frame, frameClient stays empty and the scroll window becomes a direct child of
    // block_.parent.
    if (block_.frame) {
        std::string frameClass = ClassName("%sFrameWindowClass");
        RegisterTerminalClass(
            frameClass, CS_OWNDC | CS_NOCLOSE,
            &MemberWindowProc<VT_TerminalClass, &VT_TerminalClass::OnFrameMessage, GWLP_USERDATA, WM_CREATE>, IDC_ARROW,
            frameBrush_);
        DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
        // Kinds 1, 4 and 5 get a thin line and kinds 6 and 7 a dialog frame; the others keep only
        // the sunken client edge.
        if (block_.borderKind == 1 || block_.borderKind == 4 || block_.borderKind == 5)
            style |= WS_BORDER;
        if (block_.borderKind == 6 || block_.borderKind == 7)
            style |= WS_DLGFRAME;
        RECT& r = block_.rect;
        frameWindow_ = CreateWindowExA(WS_EX_CLIENTEDGE, frameClass.c_str(), "", style, r.left, r.top, r.right - r.left,
                                       r.bottom - r.top, block_.parent, nullptr, instance, this);
        // The class may already have been registered with another brush, in which case
        // RegisterTerminalClass ignored the one passed above. Setting it again makes the class use
        // the current frameBrush_.
        if (frameWindow_)
            SetClassLongPtrA(frameWindow_, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(frameBrush_));
    }
    RECT frameClient{0, 0, 0, 0};
    if (frameWindow_)
        GetClientRect(frameWindow_, &frameClient);
    int border = BorderWidth();

    std::string scrollClass = ClassName("%sScrollWindowClass");
    RegisterTerminalClass(
        scrollClass, CS_OWNDC | CS_NOCLOSE,
        &MemberWindowProc<VT_TerminalClass, &VT_TerminalClass::OnScrollMessage, GWLP_USERDATA, WM_CREATE>, IDC_ARROW,
        nullptr);
    // The clamps to 0 matter when the frame is missing or narrower than its two borders; the width
    // would otherwise be negative.
    scrollWindow_ = CreateWindowExA(
        0, scrollClass.c_str(), "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
        std::max(0, int(frameClient.right) - 2 * border), std::max(0, int(frameClient.bottom) - 2 * border),
        frameWindow_ ? frameWindow_ : block_.parent, nullptr, instance, this);

    std::string mainClass = ClassName("%sMainWindowClass");
    RegisterTerminalClass(
        mainClass, CS_OWNDC | CS_NOCLOSE,
        &MemberWindowProc<VT_TerminalClass, &VT_TerminalClass::OnMainMessage, GWLP_USERDATA, WM_CREATE>, IDC_ARROW,
        nullptr, LoadIconA(instance, "TerminalIcon"));
    RECT scrollClient{0, 0, 0, 0};
    GetClientRect(scrollWindow_, &scrollClient);
    std::string caption = " " + instanceName_;
    mainWindow_ = CreateWindowExA(WS_EX_DLGMODALFRAME, mainClass.c_str(), caption.c_str(),
                                  WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, scrollClient.right,
                                  scrollClient.bottom, scrollWindow_, nullptr, instance, this);

    // The bar must exist before the work window, since CreateTerminalWorkWindow takes the bar's
    // height off the space it fills.
    terminalBar_ =
        new WorkfieldOwnerStatusBarClass(this, mainWindow_, "TerminalStatusBar", kTerminalBarHeight, false, false);
    workWindow_ = CreateTerminalWorkWindow(mainWindow_);

    // The font callbacks run Layout, which returns early without the frame, scroll and main
    // windows and also moves the work window. They are therefore linked only after those windows
    // have been created.
    FontSize.Link(kLinkAlias, MakeCallback<&VT_TerminalClass::OnFontSizeChanged>(this), true);
    TerminalTextColor_RGB.Link(kLinkAlias, MakeCallback<&VT_TerminalClass::OnColorChanged>(this), true);
    FontFace.Link(kLinkAlias, MakeCallback<&VT_TerminalClass::OnFontFaceChanged>(this), true);

    popupMenu_ = CreatePopupMenu();
    MENUITEMINFOA item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_STATE | MIIM_ID | MIIM_STRING;
    item.fState = MFS_ENABLED;
    item.wID = kScrollBarMenuId;
    item.dwTypeData = const_cast<char*>(LngTranslate("Show Scroll Bar"));
    InsertMenuItemA(popupMenu_, 0, TRUE, &item);
    // With a single page there is no history to scroll through, so the menu item is greyed.
    // Otherwise the scroll bar is shown from the start.
    if (kPages <= 1)
        EnableMenuItem(popupMenu_, kScrollBarMenuId, MF_BYCOMMAND | MF_GRAYED);
    else
        ShowHistoryScrollBar();
    EnableCursor();

    CreateStatusBarParts();
    resizing = false;
}

// Creates the window that shows the text and sets up its drawing context. Call it after the status
// bar has been made; without a bar the window takes the full client height of its parent.
HWND VT_TerminalClass::CreateTerminalWorkWindow(HWND parent)
{
    RECT client{0, 0, 0, 0};
    GetClientRect(parent, &client);
    int barHeight = terminalBar_ ? terminalBar_->GetHeight() : 0;
    std::string workClass = ClassName("%sWorkWindowClass");
    RegisterTerminalClass(
        workClass, CS_OWNDC,
        &MemberWindowProc<VT_TerminalClass, &VT_TerminalClass::OnWorkMessage, GWLP_USERDATA, WM_CREATE>, IDC_IBEAM,
        backBrush_);
    HWND window =
        CreateWindowExA(WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE, workClass.c_str(), "",
                        WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, client.right,
                        std::max(0, int(client.bottom) - barHeight), parent, nullptr, GetModuleHandleA(nullptr), this);
    if (!window)
        return nullptr;
    // CS_OWNDC gives the window a private DC that keeps its brush, colours and font between uses.
    // This one is kept in workDc_, and BeginPaint hands out the same context, so PaintScreen need
    // not set them up each time.
    workDc_ = GetDC(window);
    SelectObject(workDc_, backBrush_);
    // Opaque text fills the whole cell with the background colour, so new characters replace old
    // ones without a separate erase. DrawSolidBlock depends on this as well.
    SetBkMode(workDc_, OPAQUE);
    SetBkColor(workDc_, COLORREF(backColor_));
    SetTextColor(workDc_, COLORREF(textColor_));
    if (font_)
        SelectObject(workDc_, font_);
    return window;
}

// Makes a button bound to the caller's state variable, passed by address, and puts it into a part
// of its own. terminalBar_ is used untested here; CreateStatusBarParts checks it first.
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
    p.parent = terminalBar_->GetWindow();
    p.state = &state;
    p.onBackground = onBackground;
    auto* button = new StateFlashButtonClass(p);
    terminalBar_->AddNamedPart(part, 0, position, priority, button);
    return button;
}

void VT_TerminalClass::CreateStatusBarParts()
{
    if (!terminalBar_)
        return;
    HWND bar = terminalBar_->GetWindow();
    rusLatButton_ = AddStateButton("RUS/LAT", -1, 8, RusLat, " \xD0\xD3\xD1", " LAT", 35, 12, kAutomaticColor);
    goldButton_ = AddStateButton("GoldMode", -2, 0, GoldMode, "G", "", 18, 12, kAutomaticColor);
    extButton_ = AddStateButton("Ext", -3, 5, Ext, LngTranslate("EXT"), LngTranslate("NUM"), 37, 12, kAutomaticColor);
    holdButton_ =
        AddStateButton("Hold", -4, 5, Hold, LngTranslate("HOLD"), LngTranslate("HOLD"), 40, 15, kAutomaticColor);
    logButton_ = AddStateButton("Log", -5, 4, Log, LngTranslate(" Log"), LngTranslate(" Log"), 37, 17, kLogOnColor);
    for (ControlsClass** c :
         {reinterpret_cast<ControlsClass**>(&rusLatButton_), reinterpret_cast<ControlsClass**>(&goldButton_),
          reinterpret_cast<ControlsClass**>(&extButton_), reinterpret_cast<ControlsClass**>(&holdButton_),
          reinterpret_cast<ControlsClass**>(&logButton_)})
        if (*c)
            (*c)->RegisterPointer(c);

    StringParameterPushMenu2Params faceParams;
    faceParams.caption = LngTranslate("Font ");
    faceParams.width = 58;
    faceParams.parent = bar;
    faceParams.referenceWindow = mainWindow_;
    faceParams.parameter = &FontFace;
    faceMenu_ = new FaceMenu(faceParams);
    const std::vector<std::string>& faces = FontFaceList();
    // Windows lists the vertical variants of East Asian fonts with a leading '@'; these and empty
    // names are left out. The item id is the index in FontFaceList, so with "A", "@A", "B" the ids
    // are 0 and 2.
    for (size_t i = 0; i < faces.size(); i++)
        if (!faces[i].empty() && faces[i][0] != '@')
            faceMenu_->AddItem(faces[i].c_str(), int(i), 0);
    faceMenu_->SelectItemByText(FontFace.GetValue());
    faceMenu_->RegisterPointer(reinterpret_cast<ControlsClass**>(&faceMenu_));
    // The part id is kept because the size menu and the B and Lc buttons below are added to this
    // same part.
    int fontPart = terminalBar_->AddNamedPart("Font", 0, 4, 7, faceMenu_);

    IntegerParameterPushMenuParams sizeParams;
    sizeParams.width = 40;
    sizeParams.parent = bar;
    sizeParams.referenceWindow = mainWindow_;
    sizeParams.parameter = &FontSize;
    sizeMenu_ = new IntegerParameterPushMenuClass(sizeParams);
    sizeMenu_->RegisterPointer(reinterpret_cast<ControlsClass**>(&sizeMenu_));
    terminalBar_->AddControlToPart(fontPart, sizeMenu_, -1);
    // Fills the new size menu. Earlier calls from Layout could only fill sizeItems_, as
    // BuildFontMenu stops there while sizeMenu_ is null.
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
        terminalBar_->AddControlToPart(fontPart, new StatePushButtonClass(p), -1);
    }

    // The part ids are kept so that the texts can be replaced later. An id of 0 counts as "no
    // part" in ShowCpsText, ShowLineMenu and OnLanguageChanged.
    cpsPart_ = terminalBar_->AddNamedPart("CPS", 80, 1, 0, nullptr);
    terminalBar_->SetPartText(" CPS: ", cpsPart_);
    cpsLimitPart_ = terminalBar_->AddNamedPart("CPS_Limit", 68, 2, 0, nullptr);
    terminalBar_->SetPartText(LngTranslate("   CPS Limit: "), cpsLimitPart_);
    bpsPart_ = terminalBar_->AddNamedPart("BPS", 31, 3, 0, nullptr);
    terminalBar_->SetPartText(" BPS: ", bpsPart_);
    terminalBar_->Layout();
}

// The bar's texts were translated once, when its parts were made, so each translated one has to be
// set again here. The tests let the call come before the bar or its controls exist.
void VT_TerminalClass::OnLanguageChanged(const char* languageName)
{
    ObjectClass::OnLanguageChanged(languageName);
    if (terminalBar_ && cpsLimitPart_)
        terminalBar_->SetPartText(LngTranslate("   CPS Limit: "), cpsLimitPart_);
    if (extButton_) {
        extButton_->SetOnText(LngTranslate("EXT"));
        extButton_->SetOffText(LngTranslate("NUM"));
    }
    if (holdButton_) {
        holdButton_->SetOnText(LngTranslate("HOLD"));
        holdButton_->SetOffText(LngTranslate("HOLD"));
    }
    if (logButton_) {
        logButton_->SetOnText(LngTranslate(" Log"));
        logButton_->SetOffText(LngTranslate(" Log"));
    }
    // SetCaption is made public only in FaceMenu. The cast holds because CreateStatusBarParts
    // creates this menu as a FaceMenu; keep the two in step.
    if (faceMenu_)
        static_cast<FaceMenu*>(faceMenu_)->SetCaption(LngTranslate("Font "));
}

void VT_TerminalClass::OnSysColorChange()
{
    if (terminalBar_)
        terminalBar_->OnThemeChanged();
    WorkfieldOwnerClass::OnSysColorChange();
}

void VT_TerminalClass::SetStatusText(const char* text)
{
    if (terminalBar_)
        terminalBar_->SetPartText(text, WorkfieldOwnerStatusBarClass::kFreeField);
}

void VT_TerminalClass::ShowCpsText(const char* text)
{
    if (terminalBar_ && cpsPart_)
        terminalBar_->SetPartText(text, cpsPart_);
}

// Fills the speed menu or the CPS limit menu. The control is made on the first call and only
// refilled afterwards. Nothing happens until CreateStatusBarParts has made the part it belongs to.
void VT_TerminalClass::ShowLineMenu(LineSetting which, const std::vector<MenuItem>& items)
{
    bool baud = which == LineSetting::BaudRate;
    int part = baud ? bpsPart_ : cpsLimitPart_;
    // A reference to the member pointer, not a copy: the assignment below stores the new control
    // in the object, and RegisterPointer gets the address of the member itself.
    IntegerParameterPushMenuClass*& menu = baud ? baudMenu_ : cpsLimitMenu_;
    if (!terminalBar_ || !part)
        return;
    if (!menu) {
        IntegerParameterPushMenuParams p;
        p.width = baud ? 52 : 44;
        p.parent = terminalBar_->GetWindow();
        p.referenceWindow = mainWindow_;
        p.parameter = baud ? &BaudRate : &CPS_Limit;
        menu = new IntegerParameterPushMenuClass(p);
        menu->RegisterPointer(reinterpret_cast<ControlsClass**>(&menu));
        terminalBar_->AddControlToPart(part, menu, -1);
    }
    menu->Clear();
    for (const MenuItem& item : items)
        menu->AddItem(item.text.c_str(), item.value, item.textOffset);
    // A negative line value selects the item with id 0, so -1 and 0 show the same entry.
    menu->SelectItemById(LineValue(which) < 0 ? 0 : LineValue(which));
    terminalBar_->Layout();
}

void VT_TerminalClass::SetHoldButtonColor(int color)
{
    // kSystemButtonFace is a marker, not a colour; it is replaced by the current system button
    // colour at the time of the call.
    if (holdButton_)
        holdButton_->SetColor(color == kSystemButtonFace ? GetSysColor(COLOR_BTNFACE) : COLORREF(color));
}

void VT_TerminalClass::OnResize(RECT rect)
{
    Resize(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// Moves the frame and lets Layout fit everything inside it. The resizing flag is raised before the
// first window moves and lowered at the end of Layout. Negative sizes are cut to 0.
void VT_TerminalClass::Resize(int x, int y, int width, int height)
{
    if (!frameWindow_)
        return;
    resizing = true;
    InvalidateRect(block_.parent, nullptr, TRUE);
    SetWindowPos(frameWindow_, nullptr, x, y, std::max(width, 0), std::max(height, 0), SWP_NOZORDER | SWP_NOACTIVATE);
    Layout();
}

// Fits the font to the frame, then centres the scroll window in it and sizes the main and work
// windows around the text. With a frame 800 wide, border kind 0, no 3D edge, no scroll bar and
// workWidth_ 660, W is 804 and the scroll window starts at (804 - 660 - 6) / 2 - 4 = 65. It is 666
// wide, which leaves 65 on the right too when the client edge takes 2 pixels a side.
void VT_TerminalClass::Layout()
{
    if (!frameWindow_ || !scrollWindow_ || !mainWindow_)
        return;
    RECT fr{};
    GetWindowRect(frameWindow_, &fr);
    int e = (block_.threeDEdge ? 3 : 0) - BorderWidth();
    int W = (fr.right - fr.left) + 4 + 2 * e;
    int H = (fr.bottom - fr.top) + 4 + 2 * e;
    // The scroll window is widened by this amount but the main window is not, which leaves a strip
    // for the bar at the right of the text.
    int S = scrollBarShown_ ? GetSystemMetrics(SM_CXVSCROLL) : 0;
    // Must come before the window moves, because it computes workWidth_ and workHeight_.
    // BuildFontMenu follows it since it reads the font tables and the measured cell height.
    CreateFont(FontSize.GetValue());
    BuildFontMenu();
    int B = terminalBar_ ? terminalBar_->GetHeight() : 0;
    SetWindowPos(scrollWindow_, nullptr, (W - workWidth_ - S - 6) / 2 - 4, (H - workHeight_ - B - 6) / 2 - 4,
                 workWidth_ + S + 6, workHeight_ + B + 6, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(mainWindow_, nullptr, 0, 0, workWidth_ + 6, workHeight_ + B + 6, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(workWindow_, nullptr, 0, 0, workWidth_, workHeight_, SWP_NOZORDER | SWP_NOACTIVATE);
    if (terminalBar_ && B > 0)
        terminalBar_->Layout();
    // The frame around the moved scroll window shows its own colour again.
    if (HDC frameDC = GetDC(frameWindow_)) {
        SendMessageA(frameWindow_, WM_ERASEBKGND, reinterpret_cast<WPARAM>(frameDC), 0);
        ReleaseDC(frameWindow_, frameDC);
    }
    if (workDc_) {
        // EraseMargins works from clientRect_, so the rectangle is read again after the move.
        GetClientRect(workWindow_, &clientRect_);
        EraseMargins(workDc_);
        MarkFullRepaint();
        PaintScreen(workDc_);
    }
    resizing = false;
}

// Picks a cell height that fits the window, creates the font and derives from it the cell size,
// margins and work window size. Layout calls it before placing anything. The tables are rebuilt
// only when the face or the bold state has changed.
void VT_TerminalClass::CreateFont(int requested)
{
    if (!fontTables_.BuiltFor(faceName_, IsOn(Bold)))
        fontTables_.Build(faceName_, IsOn(Bold));
    int h = fontTables_.CellHeightOf(requested);
    int fit = FitFontToWindow();
    const std::vector<int>& heights = fontTables_.Heights();
    if (!heights.empty()) {
        // A height of 0 or one that is too large becomes the best fit. With heights 12, 16 and 20
        // and a fit of 16, a request for 20 gives 16. If even the second height is too large, the
        // first is used, whether it fits or not.
        if (h == 0 || h > fit)
            h = fit;
        if (heights.size() == 1 || heights[1] > fit)
            h = heights[0];
    } else {
        // No heights were found for the face, so a fixed fallback of face and height is used. This
        // also replaces the stored face name.
        faceName_ = "fixedsys";
        h = 16;
    }
    bool bold = IsOn(Bold);
    int weight = bold ? 800 : h >= 28 ? 600 : 500;
    // A positive height asks GDI for the cell height rather than the character height, matching
    // the values in the tables.
    HFONT created =
        CreateFontA(h, 0, 0, 0, weight, 0, 0, 0, RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    fontAntialiasDisabled_ ? NONANTIALIASED_QUALITY : DEFAULT_QUALITY, FIXED_PITCH, faceName_.c_str());
    // GDI may choose a font of another size than the one asked for, so the cell is measured from
    // the selected font. Without a DC the height is taken as requested and cellWidth_ keeps its
    // earlier value.
    if (workDc_ && created) {
        SelectObject(workDc_, created);
        TEXTMETRICA tm{};
        GetTextMetricsA(workDc_, &tm);
        cellWidth_ = tm.tmAveCharWidth;
        cellHeight_ = tm.tmHeight;
    } else {
        cellHeight_ = h;
    }
    // The old font goes only after the new one has been selected, because a GDI object must not be
    // deleted while it is selected into a DC.
    if (font_)
        DeleteObject(font_);
    font_ = created;
    // A cell 8 wide gives margins of 2 (top) and 3 (left); a bold cell 12 wide gives 3 and 6.
    // PaintScreen and EraseMargins place the text by the same two values.
    vMargin_ = cellWidth_ / 4;
    hMargin_ = std::max(3, vMargin_ + 1 + (bold ? 2 : 0));
    workWidth_ = kCols * cellWidth_ + 2 * hMargin_ + 5;
    workHeight_ = kRows * cellHeight_ + 2 * vMargin_ + 5;
}

void VT_TerminalClass::BuildFontMenu()
{
    FillSizeItems();
    if (!sizeMenu_)
        return;
    sizeMenu_->Clear();
    for (const SizeItem& item : sizeItems_)
        sizeMenu_->AddItem(item.text.c_str(), item.id, 0);
    sizeMenu_->SelectItemById(selectedSize_);
}

// Lists the sizes that fit, largest first, with "Auto" (id 0) last: heights 12, 16 and 20 with a
// fit of 16 give 16, 12, Auto. Without heights the list stays empty and selectedSize_ is
// unchanged.
void VT_TerminalClass::FillSizeItems()
{
    sizeItems_.clear();
    int fit = FitFontToWindow();
    const std::vector<int>& heights = fontTables_.Heights();
    if (heights.empty())
        return;
    // The same test as in CreateFont: only the first height can be used, so it is the sole entry
    // and there is no "Auto".
    if (heights.size() == 1 || heights[1] > fit) {
        sizeItems_.push_back({std::to_string(heights[0]), heights[0]});
        selectedSize_ = heights[0];
        return;
    }
    for (int s = fit; s >= 0; s--) {
        if (s == 0)
            sizeItems_.push_back({"Auto", 0});
        else if (std::find(heights.begin(), heights.end(), s) != heights.end())
            sizeItems_.push_back({std::to_string(s), s});
    }
    // The selection follows what CreateFont did. A size the face does not have selects the
    // measured cell height, and one that is too large for the window selects "Auto".
    int size = FontSize.GetValue();
    bool listed = std::find(heights.begin(), heights.end(), size) != heights.end();
    if (size != 0 && !listed)
        selectedSize_ = cellHeight_;
    else if (size > fit)
        selectedSize_ = 0;
    else
        selectedSize_ = size;
}

// Fills only the strips around the text with the brush selected in the DC. The cells are left
// alone, since PaintScreen draws them opaquely and erasing them first would make the screen
// flicker.
void VT_TerminalClass::EraseMargins(HDC dc)
{
    RECT c = clientRect_;
    int textBottom = vMargin_ + kRows * cellHeight_;
    int textRight = hMargin_ + kCols * cellWidth_;
    if (vMargin_ > 0) {
        PatBlt(dc, 0, 0, c.right, vMargin_, PATCOPY);
        PatBlt(dc, 0, textBottom, c.right, c.bottom - textBottom, PATCOPY);
    }
    if (hMargin_ > 0) {
        PatBlt(dc, 0, 0, hMargin_, c.bottom, PATCOPY);
        PatBlt(dc, textRight, 0, c.right - textRight, c.bottom, PATCOPY);
    }
}

// Fills a cell with the text colour, less a padding given in percent. A cell of 10 by 20 with
// padding 10 spans 1 to 9 across and 2 to 18 down; the left and top edges then move in by one
// more, to 2 and 3. Padding 0 fills the whole cell.
void VT_TerminalClass::DrawSolidBlock(HDC dc, int x, int y)
{
    int p = SolidRectangle_Padding.GetValue();
    int top = cellHeight_ * p / 100, bottom = cellHeight_ * (100 - p) / 100;
    int left = cellWidth_ * p / 100, right = cellWidth_ * (100 - p) / 100;
    if (p != 0) {
        top++;
        left++;
    }
    HRGN clip = CreateRectRgn(x + left, y + top, x + right, y + bottom);
    SelectClipRgn(dc, clip);
    // With the colours swapped, an opaque space paints a solid rectangle, cut to the clip region.
    // They must be swapped back afterwards, because the DC keeps them for the text that follows.
    SetTextColor(dc, COLORREF(backColor_));
    SetBkColor(dc, COLORREF(textColor_));
    TextOutA(dc, x, y, " ", 1);
    SetTextColor(dc, COLORREF(textColor_));
    SetBkColor(dc, COLORREF(backColor_));
    // SelectClipRgn works on a copy of the region, so the handle is still ours to delete.
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
}

// Draws every row of the current view, whether or not it changed; the full repaint count only
// decides how solid blocks are prepared. That count is read at the start and cleared at the end.
void VT_TerminalClass::PaintScreen(HDC dc)
{
    UpdateScrollBar(ViewRow(), LastRow());
    bool full = FullRepaintCount() != 0;
    ClearChangeCount();
    BOOL smoothing = FALSE;
    // With smoothing on, a row is drawn in one call and its solid blocks go on top. Otherwise each
    // character is drawn by itself, which pins it to its column. Disabling antialiasing for the
    // terminal also leads to the second way.
    if (!fontAntialiasDisabled_)
        SystemParametersInfoA(SPI_GETFONTSMOOTHING, 0, &smoothing, 0);
    char shown[kCols];
    for (int r = 0; r < kRows; r++) {
        int y = vMargin_ + r * cellHeight_;
        const uint8_t* cells = BufferRow(ViewTop() + r);
        // With upperCaseDisplay_ set, codes are shown as stored. Otherwise the table translates
        // them, for example 0141 to 0300, a Russian capital in code page 1251. Solid blocks are
        // looked up in cells, not in shown, because the translation can change the code.
        for (int c = 0; c < kCols; c++)
            shown[c] = char(upperCaseDisplay_ ? cells[c] : VT_CodeTables::UpperCaseDisplay(cells[c]));
        PatBlt(dc, 0, y, hMargin_ + 8, cellHeight_, PATCOPY);
        if (smoothing) {
            TextOutA(dc, hMargin_, y, shown, kCols);
            for (int c = 0; c < kCols; c++)
                if (cells[c] == VT_CodeTables::kSolidBlock)
                    DrawSolidBlock(dc, hMargin_ + c * cellWidth_, y);
            continue;
        }
        for (int c = 0; c < kCols; c++) {
            int x = hMargin_ + c * cellWidth_;
            if (cells[c] != VT_CodeTables::kSolidBlock) {
                TextOutA(dc, x, y, &shown[c], 1);
                continue;
            }
            // DrawSolidBlock touches only the inside of its clip region, so on a full repaint the
            // padding around it is blanked first.
            if (full)
                TextOutA(dc, x, y, " ", 1);
            DrawSolidBlock(dc, x, y);
        }
    }
    CursorRepainted();
    // GDI may hold calls back in a batch; the flush puts the finished picture on the screen now.
    GdiFlush();
    ClearFullRepaintCount();
}

// Without a DC nothing can be drawn, so the pending change counts are simply dropped.
void VT_TerminalClass::RepaintScreen()
{
    if (workDc_)
        PaintScreen(workDc_);
    else
        ClearChangeCounts();
}

void VT_TerminalClass::InvalidateScreen()
{
    if (mainWindow_)
        InvalidateRect(mainWindow_, nullptr, FALSE);
}

// Serves three colour parameters, told apart by name. Background and text changes only mark the
// screen for a full repaint; the frame is invalidated at once.
void VT_TerminalClass::OnColorChanged(const char* name, int value)
{
    if (std::strcmp(name, "TerminalBackgroundColor_RGB") == 0) {
        backColor_ = value;
        HBRUSH brush = CreateSolidBrush(COLORREF(value));
        if (workDc_) {
            // The new brush replaces the old one in the DC before the old one is deleted, since a
            // selected brush must not be deleted.
            SelectObject(workDc_, brush);
            SetBkColor(workDc_, COLORREF(value));
        }
        if (backBrush_)
            DeleteObject(backBrush_);
        backBrush_ = brush;
        if (workWindow_)
            SetClassLongPtrA(workWindow_, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(backBrush_));
        MarkFullRepaint();
    } else if (std::strcmp(name, "FrameBackgroundColor_RGB") == 0) {
        frameColor_ = value;
        HBRUSH brush = CreateSolidBrush(COLORREF(value));
        // The class gets the new brush before the old one is deleted, so that it does not keep a
        // dead handle. The invalidation then erases the frame in the new colour.
        if (frameWindow_)
            SetClassLongPtrA(frameWindow_, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush));
        if (frameBrush_)
            DeleteObject(frameBrush_);
        frameBrush_ = brush;
        if (frameWindow_)
            InvalidateRect(frameWindow_, nullptr, TRUE);
    } else if (std::strcmp(name, "TerminalTextColor_RGB") == 0) {
        textColor_ = value;
        MarkFullRepaint();
        if (workDc_)
            SetTextColor(workDc_, COLORREF(value));
    }
}

void VT_TerminalClass::OnFontSizeChanged(const char*, int)
{
    // The new size is not passed on; Layout reads it from FontSize.
    Layout();
}

void VT_TerminalClass::OnFontFaceChanged(const char*, const char* value)
{
    // A null name keeps the current face, but the layout is still redone.
    if (value)
        faceName_ = value;
    Layout();
}

void VT_TerminalClass::OnBoldChanged(const char*, int value)
{
    // Negative values are ignored. For others Layout reaches CreateFont, which reads Bold itself
    // and rebuilds the tables if needed.
    if (value < 0)
        return;
    Layout();
}

// ---- Window procedures ----

LRESULT VT_TerminalClass::OnWorkMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Refreshed on every message, so the margin painting below works with the current size.
    GetClientRect(hwnd, &clientRect_);
    switch (message) {
        case WM_CREATE: MarkFullRepaint(); return 0;
        case WM_DESTROY:
            // The handles are cleared so that later calls, which test workDc_ and workWindow_, do
            // no drawing. Clearing the user data cuts the window's link to this object.
            OnActivate(false);
            workDc_ = nullptr;
            workWindow_ = nullptr;
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
            return 0;
        case WM_SIZE:
            // workDc_ is still null while the window is being created, so a size message arriving
            // then paints nothing.
            if (minimisedCount_ == 0 && workDc_) {
                MarkFullRepaint();
                PaintScreen(workDc_);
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
            // The position is in screen coordinates, which can be negative on a monitor left of or
            // above the main one; the cast to short keeps the sign, so 0xFFF6 becomes -10. The
            // chosen item arrives as WM_COMMAND below.
            if (popupMenu_)
                TrackPopupMenu(popupMenu_, 0, short(LOWORD(lParam)), short(HIWORD(lParam)), 0, hwnd, nullptr);
            return 0;
        case WM_NCACTIVATE:
            if (HWND field = WorkfieldOwnerInterface::GetWindow())
                PostMessageA(field, WM_NCACTIVATE, wParam, lParam);
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == kScrollBarMenuId) {
                // Hides the bar only if it is really showing; in any other state the command shows
                // it.
                if (!scrollBarHidden_ && scrollBarShown_)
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
