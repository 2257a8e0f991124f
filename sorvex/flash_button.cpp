/*
 * Draws a push button with an on face and an off face, and ties one to a state variable.
 * FlashButtonClass turns a logical state into pushed or popped, then applies the window style,
 * then the colours, and repaints; a mouse click takes the same path and afterwards reports the new
 * state. StateFlashButtonClass passes clicks on to its variable and follows the variable's
 * changes. Both classes have a state_: in the first it is the pushed flag, -1 before the first
 * SetState, in the second the pointer to the variable.
 */
#include "sorvex/flash_button.h"
#include "sorvex/member_window_proc.h"

#include <algorithm>

namespace {

constexpr char kWindowClass[] = "FlashButtonWindowClass";

// Fields that StateFlashButtonParams does not supply keep the values of InitFlashButtonParams.
FlashButtonParams FromStateParams(const StateFlashButtonParams& s, ButtonStateCallback callback)
{
    FlashButtonParams p;
    InitFlashButtonParams(&p);
    p.fontHeight = s.fontHeight;
    p.fontWeight = s.fontWeight;
    p.onText = s.onText;
    p.offText = s.offText;
    p.pushMode = s.pushMode;
    p.inverted = s.inverted;
    p.pushedTextX = s.pushedTextX;
    p.pushedTextY = s.pushedTextY;
    p.poppedTextX = s.poppedTextX;
    p.poppedTextY = s.poppedTextY;
    p.textXShift = s.textXShift;
    p.pushedStyle = s.pushedStyle;
    p.pushedExStyle = s.pushedExStyle;
    p.poppedStyle = s.poppedStyle;
    p.poppedExStyle = s.poppedExStyle;
    p.width = s.width;
    p.height = s.height;
    p.parent = s.parent;
    p.x = s.x;
    p.y = s.y;
    p.onTextColor = s.onTextColor;
    p.offTextColor = s.offTextColor;
    p.onBackground = s.onBackground;
    p.offBackground = s.offBackground;
    p.background = s.background;
    p.poppedBorder = s.poppedBorder;
    p.pushedBorder = s.pushedBorder;
    p.centerText = s.centerText;
    p.callback = callback;
    return p;
}

void FillLine(HDC hdc, int left, int top, int right, int bottom, HBRUSH brush)
{
    RECT r{left, top, right, bottom};
    FillRect(hdc, &r, brush);
}

}  // namespace

// The colours start as kAutomaticColor, which leaves the choice to TextColorFor and ApplyColors.
// Both border flags are 1, so the constructor adds WS_BORDER to both styles.
void InitFlashButtonParams(FlashButtonParams* p)
{
    *p = FlashButtonParams{};
    p->fontHeight = 17;
    p->fontWeight = 500;
    p->pushedStyle = p->poppedStyle = static_cast<int>(WS_CHILD | WS_VISIBLE);
    p->width = 10;
    p->height = 18;
    p->onTextColor = p->offTextColor = kAutomaticColor;
    p->onBackground = p->offBackground = kAutomaticColor;
    p->background = kAutomaticColor;
    p->poppedBorder = 1;
    p->pushedBorder = 1;
}

// Sizes, styles and borders are taken from InitFlashButtonParams, so a default changed there holds
// for both kinds of button.
void InitStateFlashButtonParams(StateFlashButtonParams* p)
{
    FlashButtonParams defaults;
    InitFlashButtonParams(&defaults);
    *p = StateFlashButtonParams{};
    p->fontHeight = defaults.fontHeight;
    p->fontWeight = defaults.fontWeight;
    p->pushedStyle = defaults.pushedStyle;
    p->poppedStyle = defaults.poppedStyle;
    p->width = defaults.width;
    p->height = defaults.height;
    p->onTextColor = p->offTextColor = kAutomaticColor;
    p->onBackground = p->offBackground = kAutomaticColor;
    p->background = kAutomaticColor;
    p->poppedBorder = defaults.poppedBorder;
    p->pushedBorder = defaults.pushedBorder;
}

// The order matters: the window gives the DC, the font must be selected in it before
// FitWidthToTexts measures, and SetState comes last because it uses the window, the DC and the
// texts.
FlashButtonClass::FlashButtonClass(const FlashButtonParams& params) : params_(params)
{
    RegisterControlClass(kWindowClass, CS_OWNDC | CS_NOCLOSE,
                         &MemberWindowProc<FlashButtonClass, &FlashButtonClass::OnMessage>);
    params_.pushedStyle |= static_cast<int>(WS_CHILD);
    params_.poppedStyle |= static_cast<int>(WS_CHILD);
    if (params_.poppedBorder)
        params_.poppedStyle |= static_cast<int>(WS_BORDER);
    if (params_.pushedBorder)
        params_.pushedStyle |= static_cast<int>(WS_BORDER);
    // A background of 1 is accepted as another way to ask for the automatic colour.
    if (params_.onBackground == 1)
        params_.onBackground = kAutomaticColor;
    if (params_.offBackground == 1)
        params_.offBackground = kAutomaticColor;
    onText_ = params_.onText ? params_.onText : "";
    offText_ = params_.offText ? params_.offText : "";
    // The texts are now held in strings; clearing the pointers keeps later code from using memory
    // that belongs to the caller.
    params_.onText = params_.offText = nullptr;
    textShift_ = params_.textXShift;

    window_ = CreateWindowExA(static_cast<DWORD>(params_.poppedExStyle), kWindowClass, "",
                              static_cast<DWORD>(params_.poppedStyle), params_.x, params_.y, params_.width,
                              params_.height, params_.parent, nullptr, GetModuleHandleA(nullptr), this);
    dc_ = GetDC(window_);
    font_ = CreateControlFont(params_.fontHeight, params_.fontWeight);
    SelectObject(dc_, font_);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc_, &tm);
    textHeight_ = tm.tmHeight;
    SetBkMode(dc_, TRANSPARENT);
    FitWidthToTexts();
    // The starting state equals inverted, so the button starts popped: with inverted 1 the state
    // is on, and on does not differ from inverted.
    SetState(params_.inverted, false);
}

// Widens the button to fit the longer text and never narrows it. Texts 30 and 42 wide with x
// offsets 3 and 2 need 42 + 3 + 5 = 50: a width of 40 grows to 50, one of 60 stays. The result
// goes into params_, so SetX and SetY keep it.
void FlashButtonClass::FitWidthToTexts()
{
    // Both faces' text offsets, a frame of two pixels a side and a pixel of air behind the text.
    constexpr int kFrameAndAir = 5;
    int wanted = 0;
    for (const std::string* text : {&onText_, &offText_}) {
        SIZE size{0, 0};
        GetTextExtentPoint32A(dc_, text->c_str(), static_cast<int>(text->size()), &size);
        wanted = std::max(wanted, static_cast<int>(size.cx));
    }
    wanted += std::max(params_.pushedTextX, params_.poppedTextX) + kFrameAndAir;
    if (wanted <= params_.width)
        return;
    params_.width = wanted;
    MoveWindow(window_, params_.x, params_.y, params_.width, params_.height, TRUE);
}

FlashButtonClass::~FlashButtonClass()
{
    // DestroyWindow runs the WM_DESTROY handler before it returns; this flag stops that handler
    // from deleting the object again.
    deleting_ = true;
    if (window_ && !windowDestroyed_)
        DestroyWindow(window_);
    DeleteObject(font_);
    if (brush_)
        DeleteObject(brush_);
}

LRESULT FlashButtonClass::OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC hdc = BeginPaint(hwnd, &ps);
            Paint(hdc);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_NCPAINT:
            // A face without a border leaves the frame to DefWindowProcA.
            if (PaintFrame())
                return 0;
            break;
        case WM_MOUSEMOVE: return 0;
        case WM_LBUTTONDOWN:
            // In mode 1 the press and the release each count as a click, so the state lasts as
            // long as the button is held. In mode 2 just the press counts, and the state stays
            // until the next one. Other modes ignore the mouse.
            if (params_.pushMode == 1 || params_.pushMode == 2) {
                // Without the capture, a release outside the button would go to another window and
                // the button would stay switched.
                if (params_.pushMode == 1)
                    SetCapture(hwnd);
                if (!disabled_)
                    Click();
            }
            return 0;
        case WM_LBUTTONUP:
            if (params_.pushMode == 1) {
                if (GetCapture() == hwnd)
                    ReleaseCapture();
                if (!disabled_)
                    Click();
            }
            return 0;
        // Now on the button's own thread, SetState does the work instead of posting again.
        case kApplyStateMessage: SetState(static_cast<int>(static_cast<uint32_t>(wParam)), lParam != 0); return 0;
        case WM_DESTROY:
            windowDestroyed_ = true;
            SetControlOf(hwnd, nullptr);
            // The window is being destroyed from outside, so the control goes with it; members are
            // out of reach after this line.
            if (!deleting_)
                delete this;
            return DefWindowProcA(hwnd, message, wParam, lParam);
        default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void FlashButtonClass::SetX(int x)
{
    params_.x = x;
    MoveWindow(window_, params_.x, params_.y, params_.width, params_.height, TRUE);
}

void FlashButtonClass::SetY(int y)
{
    params_.y = y;
    MoveWindow(window_, params_.x, params_.y, params_.width, params_.height, TRUE);
}

void FlashButtonClass::Show()
{
    // ApplyLook reads this flag to choose between SWP_SHOWWINDOW and SWP_HIDEWINDOW, so a state
    // change does not bring a hidden button back.
    hidden_ = false;
    ShowWindow(window_, SW_SHOW);
}

void FlashButtonClass::Hide()
{
    hidden_ = true;
    ShowWindow(window_, SW_HIDE);
}

// Takes the logical state; what is stored in state_ is whether the button is pushed. With inverted
// 1, state 1 gives a popped button that shows the on text, and state 0 a pushed one that shows the
// off text.
void FlashButtonClass::SetState(int state, bool force)
{
    bool on = false;
    if (!TakeButtonState(*this, window_, state, force, &on))
        return;
    const bool pushed = on != (params_.inverted != 0);
    // The first call passes both checks, so the look and colours are set up at least once.
    if (state_ != -1) {
        if (pushed == (state_ != 0))
            return;
        // A mode 1 button belongs to the mouse while it is held: after the first call it takes a
        // new state only when forced, as Click does.
        if (!force && params_.pushMode == 1)
            return;
    }
    state_ = pushed ? 1 : 0;
    // Pushed equal to inverted means logically off.
    displayed_ = pushed == (params_.inverted != 0) ? offText_ : onText_;
    ApplyLook(pushed);
    ApplyColors();
}

void FlashButtonClass::ApplyLook(bool pushed)
{
    textOffset_ =
        pushed ? POINT{params_.pushedTextX, params_.pushedTextY} : POINT{params_.poppedTextX, params_.poppedTextY};
    // Equal styles still need the frame redrawn when there is a pushed border, since PaintFrame
    // colours the two faces differently.
    const bool differ = params_.pushedStyle != params_.poppedStyle || params_.pushedExStyle != params_.poppedExStyle;
    if (!differ && !params_.pushedBorder)
        return;
    // Replacing the style would overwrite these two bits, which ShowWindow and EnableWindow
    // maintain, so their current values are carried over.
    const DWORD kept = static_cast<DWORD>(GetWindowLongA(window_, GWL_STYLE)) & (WS_VISIBLE | WS_DISABLED);
    const DWORD style = static_cast<DWORD>(pushed ? params_.pushedStyle : params_.poppedStyle);
    const DWORD exStyle = static_cast<DWORD>(pushed ? params_.pushedExStyle : params_.poppedExStyle);
    SetWindowLongA(window_, GWL_STYLE, static_cast<LONG>((style & ~(WS_VISIBLE | WS_DISABLED)) | kept));
    SetWindowLongA(window_, GWL_EXSTYLE, static_cast<LONG>(exStyle));
    SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                     (hidden_ ? SWP_HIDEWINDOW : SWP_SHOWWINDOW));
}

// The first match wins: the disabled colour, the face's own text colour, black on a background the
// caller gave, and last the system's button text colour.
COLORREF FlashButtonClass::TextColorFor(bool onColors) const
{
    if (disabled_)
        return kDisabledTextColor;
    const COLORREF text = onColors ? params_.onTextColor : params_.offTextColor;
    if (text != kAutomaticColor)
        return text;
    const COLORREF background = onColors ? params_.onBackground : params_.offBackground;
    return background != kAutomaticColor ? 0 : GetSysColor(COLOR_BTNTEXT);
}

// During the dark phase of a flash a button that is on borrows the off colours and keeps its text.
// The background is the face's own, else the common one, else the system's button face; just the
// last is marked automatic, which lets Paint use the theme instead.
void FlashButtonClass::ApplyColors()
{
    const bool onColors = IsLogicallyOn() && lights_;
    textColor_ = TextColorFor(onColors);
    const COLORREF given = onColors ? params_.onBackground : params_.offBackground;
    if (given != kAutomaticColor)
        ApplyBackground(given, false);
    else if (params_.background != kAutomaticColor)
        ApplyBackground(params_.background, false);
    else
        ApplyBackground(GetSysColor(COLOR_BTNFACE), true);
}

// The colour is not stored in params_, so it lasts until ApplyColors next runs, for example at a
// state change. SetColor does store its colour, as the background for faces that have none of
// their own.
void FlashButtonClass::SetBackground(COLORREF color)
{
    ApplyBackground(color, false);
}

void FlashButtonClass::ApplyBackground(COLORREF color, bool automatic)
{
    automaticBackground_ = automatic;
    backgroundColor_ = color;
    // The new brush is selected into dc_ before the old one is deleted, because a GDI object must
    // not be deleted while a DC holds it.
    HBRUSH old = brush_;
    brush_ = CreateSolidBrush(color);
    SelectObject(dc_, brush_);
    if (old)
        DeleteObject(old);
    // The frame of a pushed button is drawn in the background colour too.
    if (state_ == 1 && params_.pushedBorder)
        SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Repaint();
}

void FlashButtonClass::SetColor(COLORREF color)
{
    params_.background = color;
    Refresh();
}

void FlashButtonClass::FlashOn()
{
    lights_ = true;
    // A button that is off wears the off colours whatever lights_ says, so it needs no repaint.
    if (IsLogicallyOn())
        ApplyColors();
}

void FlashButtonClass::FlashOff()
{
    lights_ = false;
    if (IsLogicallyOn())
        ApplyColors();
}

void FlashButtonClass::SetOnText(const char* text)
{
    onText_ = text ? text : "";
    FitWidthToTexts();
    // A text for the face not shown is just kept; SetState and Refresh pick it up when that face
    // is next displayed.
    if (IsLogicallyOn()) {
        displayed_ = onText_;
        Repaint();
    }
}

void FlashButtonClass::SetOffText(const char* text)
{
    offText_ = text ? text : "";
    FitWidthToTexts();
    // At -1 no face has been chosen yet, so there is no displayed text to replace.
    if (state_ != -1 && !IsLogicallyOn()) {
        displayed_ = offText_;
        Repaint();
    }
}

// Sets a text and shift apart from the on and off texts. Those stay as they are, so ClearText has
// nothing to restore.
void FlashButtonClass::SetText(const char* text, int xShift)
{
    override_ = text ? text : "";
    textShift_ = xShift;
    Repaint();
}

void FlashButtonClass::ClearText()
{
    override_.clear();
    textShift_ = 0;
    Repaint();
}

// Applies the current face again after a parameter or the disabled flag has changed. SetState
// cannot do this, as it returns early when the state is the same.
void FlashButtonClass::Refresh()
{
    if (state_ == -1)
        return;
    const bool pushed = state_ != 0;
    displayed_ = pushed == (params_.inverted != 0) ? offText_ : onText_;
    ApplyLook(pushed);
    ApplyColors();
}

void FlashButtonClass::Disable()
{
    // Called before the check, so the window's own flag is set again even if disabled_ already
    // matches.
    EnableWindow(window_, FALSE);
    if (disabled_)
        return;
    disabled_ = true;
    textColor_ = kDisabledTextColor;
    Repaint();
}

void FlashButtonClass::Enable()
{
    EnableWindow(window_, TRUE);
    if (!disabled_)
        return;
    // Cleared before Refresh, because TextColorFor would otherwise pick the disabled colour again.
    disabled_ = false;
    Refresh();
}

void FlashButtonClass::Paint(HDC hdc)
{
    RECT client{};
    GetClientRect(window_, &client);
    const bool border = state_ == 1 ? params_.pushedBorder != 0 : params_.poppedBorder != 0;
    bool themed = false;
    // The theme is used just for a borderless face without a chosen colour; otherwise, or if the
    // theme cannot be opened, the brush fills the area.
    if (automaticBackground_ && !border && IsThemeActive()) {
        if (HTHEME theme = OpenThemeData(params_.parent, kStatusThemeClass)) {
            RECT parent{};
            GetWindowRect(params_.parent, &parent);
            // As the parent's rectangle is in button coordinates, the theme is drawn where the
            // parent would have it and no seam shows.
            MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&parent), 2);
            DrawThemeBackground(theme, hdc, 0, 0, &parent, nullptr);
            CloseThemeData(theme);
            themed = true;
        }
    }
    if (!themed) {
        SelectObject(hdc, brush_);
        PatBlt(hdc, 0, 0, client.right, client.bottom, PATCOPY);
    }
    const std::string& text = GetShownText();
    SelectObject(hdc, font_);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, textColor_);
    // Offset and shift also apply to centred text: a client width of 60, a text 30 wide, offset 0
    // and shift 2 give x = 2 + 15 = 17.
    int x = textOffset_.x + textShift_;
    if (params_.centerText) {
        SIZE size{};
        GetTextExtentPoint32A(hdc, text.c_str(), static_cast<int>(text.size()), &size);
        x += (client.right - size.cx) / 2;
    }
    if (disabled_)
        DrawStateA(hdc, nullptr, nullptr, reinterpret_cast<LPARAM>(text.c_str()), text.size(), x, textOffset_.y, 0, 0,
                   DST_TEXT | DSS_DISABLED);
    else
        TextOutA(hdc, x, textOffset_.y, text.c_str(), static_cast<int>(text.size()));
}

// Draws a one-pixel frame: light above and left with dark below and right looks raised, while dark
// above and left looks sunken. Returns false when the current face has no border.
bool FlashButtonClass::PaintFrame()
{
    const bool pushed = state_ == 1;
    if (pushed ? !params_.pushedBorder : !params_.poppedBorder)
        return false;
    HDC hdc = GetWindowDC(window_);
    RECT r{};
    GetWindowRect(window_, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    HBRUSH topLeft = GetSysColorBrush(pushed ? COLOR_3DDKSHADOW : COLOR_3DHILIGHT);
    HBRUSH bottomRight = pushed ? brush_ : GetSysColorBrush(COLOR_3DDKSHADOW);
    FillLine(hdc, 0, 0, w, 1, topLeft);
    FillLine(hdc, 0, 0, 1, h, topLeft);
    // Drawn after the top and left lines, so the corners they share take the bottom and right
    // colour.
    FillLine(hdc, 0, h - 1, w, h, bottomRight);
    FillLine(hdc, w - 1, 0, w, h, bottomRight);
    ReleaseDC(window_, hdc);
    return true;
}

// Flips the state and reports it once the button has taken it. A notify window gets a posted
// message and the callback is then not called; the callback serves buttons without one.
void FlashButtonClass::Click()
{
    const int logical = IsLogicallyOn() ? 0 : 1;
    SetState(logical, true);
    if (params_.notifyWindow)
        PostMessageA(params_.notifyWindow, kButtonStateMessage, static_cast<WPARAM>(logical),
                     static_cast<LPARAM>(params_.controlId));
    else if (params_.callback.IsSet())
        params_.callback(logical);
}

// ---------------------------------------------------------------------------------------------

StateFlashButtonClass::StateFlashButtonClass(const StateFlashButtonParams& params)
    : FlashButtonClass(FromStateParams(params, MakeCallback<&StateFlashButtonClass::OnClicked>(this)))
{
    // Set before Link, which gets the name; the same name is given again to unlink.
    name_ = MakeInstanceName("StateFlashButton");
    if (params.state) {
        state_ = params.state;
        state_->Link(name_.c_str(), MakeCallback<&StateFlashButtonClass::OnStateChanged>(this), false, true);
    } else {
        // A space and not an empty text, since an empty override_ is what ClearText leaves.
        SetText(" ", 0);
        Disable();
    }
}

StateFlashButtonClass::~StateFlashButtonClass()
{
    // The link holds a callback bound to this object, so it has to be undone before the object
    // goes.
    if (state_)
        state_->Link(name_.c_str(), {}, false, false);
}

void StateFlashButtonClass::OnStateChanged(const char*, int rawState)
{
    // -1 is taken as the end of the variable. The pointer is dropped so that later clicks and the
    // destructor leave it alone. Disable comes after SetState, because SetState enables a disabled
    // button.
    if (rawState == -1) {
        FlashButtonClass::SetState(IsInverted() ? 1 : 0, false);
        state_ = nullptr;
        SetText(" ", 0);
        Disable();
        return;
    }
    // During the button's own click the report is skipped; OnClicked sets the final state itself.
    if (!ownClick_)
        FlashButtonClass::SetState(rawState, false);
}

void StateFlashButtonClass::OnClicked(int logicalState)
{
    if (!state_)
        return;
    // By now Click has already shown the new state. If the variable is held off, the button has
    // gone to 1, ChangeState leaves the variable as it was, and the SetState below brings the
    // button back and disables it. That call is forced, since a mode 1 button would otherwise
    // ignore it.
    ownClick_ = true;
    state_->ChangeState(logicalState);
    ownClick_ = false;
    // A held state refuses the click: the button shows the state again.
    FlashButtonClass::SetState(state_->GetState(), true);
}

void StateFlashButtonClass::SetStateVar(StateVarType* state)
{
    if (!state && !state_)
        return;
    // The old variable is unlinked while state_ still points to it; afterwards its changes could
    // no longer be told from the new one's.
    if (state_)
        state_->Link(name_.c_str(), {}, false, false);
    state_ = state;
    if (state) {
        // Undoes the blank text and the disabling that a button without a variable has.
        ClearText();
        Enable();
        state->Link(name_.c_str(), MakeCallback<&StateFlashButtonClass::OnStateChanged>(this), false, true);
    } else {
        SetText(" ", 0);
        Disable();
    }
}
