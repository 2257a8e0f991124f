/*
 * Runs two windows for one control: the lamp, a child of the parent, and a pop-up that shows the
 * medium's name. A setter called on another thread posts its value to the lamp, whose message
 * handler calls the same setter again on the right thread, where the field is changed and the
 * repaint asked for. The two texts cross threads in pending fields under a mutex. The pop-up takes
 * the focus when it opens and, on losing it, posts a close to the lamp.
 */
#include "sorvex/drive_button.h"
#include "sorvex/member_window_proc.h"

#include "platform/os/time.h"

namespace {

constexpr char kLampClass[] = "DriveButtonWindowClass";
constexpr char kPopupClass[] = "DriveButtonListWindowClass";
constexpr int kInitialPopupWidth = 222;
constexpr int kInitialPopupHeight = 22;

// Measures with the font selected in hdc at that moment, so the caller selects the font first.
SIZE TextSize(HDC hdc, const std::string& text)
{
    SIZE size{0, 0};
    GetTextExtentPoint32A(hdc, text.c_str(), static_cast<int>(text.size()), &size);
    return size;
}

}  // namespace

// Setters called on another thread, posted to the lamp: wParam the value (texts wait in their pending field).
enum DriveButtonClass::PostedSetter : UINT {
    kPostedName = WM_USER + 1,
    kPostedMedia,
    kPostedMotor,
    kPostedWriteProtect,
    kPostedActive,
    kPostedHead,
};

// The lamp is created first because the pop-up's first position comes from the lamp's screen
// rectangle. Both window classes have CS_OWNDC, so lampDc_ and popupDc_ can be kept for the
// windows' life with their fonts selected.
DriveButtonClass::DriveButtonClass(const DriveButtonParams& params) : params_(params)
{
    RegisterControlClass(kLampClass, CS_OWNDC | CS_NOCLOSE,
                         &MemberWindowProc<DriveButtonClass, &DriveButtonClass::OnLampMessage>);
    lamp_ = CreateWindowExA(0, kLampClass, "", WS_CHILD | WS_VISIBLE | WS_BORDER, params_.x, params_.y, params_.width,
                            params_.height, params_.parent, nullptr, GetModuleHandleA(nullptr), this);
    RegisterControlClass(kPopupClass, CS_OWNDC, &MemberWindowProc<DriveButtonClass, &DriveButtonClass::OnPopupMessage>);
    RECT lamp{};
    GetWindowRect(lamp_, &lamp);
    // No WS_VISIBLE here: the pop-up stays hidden until OpenPopup places it.
    popup_ = CreateWindowExA(0, kPopupClass, "", WS_POPUP | WS_BORDER, lamp.left, lamp.top - kInitialPopupHeight,
                             kInitialPopupWidth, kInitialPopupHeight, params_.parent, nullptr,
                             GetModuleHandleA(nullptr), this);
    popupBrush_ = CreateSolidBrush(kPopupBackground);
    highlightBrush_ = CreateSolidBrush(kPopupHighlight);
    popupDc_ = GetDC(popup_);
    popupFont_ = CreateControlFont(18, 600);
    SelectObject(popupDc_, popupFont_);
    SetBkMode(popupDc_, TRANSPARENT);
    TEXTMETRICA tm{};
    GetTextMetricsA(popupDc_, &tm);
    // Serves both as the height of the pop-up's row for the mouse and as the base of the pop-up's
    // height.
    popupTextHeight_ = tm.tmHeight;

    lampDc_ = GetDC(lamp_);
    font_ = CreateControlFont(params_.fontHeight, 600);
    thinFont_ = CreateControlFont(params_.fontHeight, 100);
    SelectObject(lampDc_, font_);
    SetBkMode(lampDc_, TRANSPARENT);
}

DriveButtonClass::~DriveButtonClass()
{
    // DestroyWindow sends WM_DESTROY before it returns; with this flag set, the lamp's handler
    // does not delete the object a second time.
    deleting_ = true;
    if (popup_ && IsWindow(popup_))
        DestroyWindow(popup_);
    // When the lamp's own WM_DESTROY started the deletion, the window is already going and must
    // not be destroyed again.
    if (lamp_ && !windowDestroyed_)
        DestroyWindow(lamp_);
    DeleteObject(font_);
    DeleteObject(thinFont_);
    DeleteObject(popupFont_);
    DeleteObject(popupBrush_);
    DeleteObject(highlightBrush_);
}

LRESULT DriveButtonClass::OnLampMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC hdc = BeginPaint(hwnd, &ps);
            PaintLamp(hdc);
            EndPaint(hwnd, &ps);
            return 0;
        }
        // PaintLamp covers the whole client area, so erasing first would only add flicker.
        case WM_ERASEBKGND: return 1;
        case WM_NCPAINT: PaintFrame(); return 0;
        case WM_LBUTTONDOWN:
            pressTime_ = platform::GetTickCount();
            // Ctrl as the press found it.
            ctrlClick_ = (wParam & MK_CONTROL) != 0 || GetKeyState(VK_CONTROL) < 0;
            // This press has already taken the focus from the pop-up. Treating it as a normal
            // press could open the pop-up again at once.
            if (TakePressThatClosed(&closingPress_)) {
                ClosePopup();
            } else if (!media_.empty() && !ctrlClick_) {
                if (popupShown_)
                    ClosePopup();
                else
                    OpenPopup();
            }
            return 0;
        // With no medium a plain click asks to choose one; with a medium a Ctrl click asks to
        // eject it. A plain click with a medium was dealt with at the press, and a Ctrl click
        // without one does nothing. A press at tick 5000 released at 5999 is a click, at 6000 it
        // is not.
        case WM_LBUTTONUP: {
            const bool ctrl = ctrlClick_;
            ctrlClick_ = false;
            if (platform::GetTickCount() - pressTime_ >= kClickMs || !params_.callback.IsSet())
                return 0;
            if (media_.empty() && !ctrl)
                params_.callback(1);
            else if (!media_.empty() && ctrl)
                params_.callback(0);
            return 0;
        }
        // The pop-up's handler posts this message with 0 to have itself closed.
        case BM_SETSTATE:
            if (wParam)
                OpenPopup();
            else
                ClosePopup();
            return 0;
        case kPostedName:
        case kPostedMedia: {
            std::string text;
            {
                // The lock covers just the copy and is free again before the setter runs. A
                // pending field holds one text, so if two names are set before the first message
                // is handled, both messages deliver the second name.
                std::lock_guard<std::mutex> lock(pendingMutex_);
                text = message == kPostedName ? pendingName_ : pendingMedia_;
            }
            if (message == kPostedName)
                SetName(text.c_str());
            else
                SetMediaText(text.c_str());
            return 0;
        }
        case kPostedMotor: SetMotorOn(wParam != 0); return 0;
        case kPostedWriteProtect: SetWriteProtected(wParam != 0); return 0;
        case kPostedActive: SetActive(wParam != 0); return 0;
        // Casting back through 32 bits keeps the sign: -1 travels as 0xFFFFFFFF and arrives as -1.
        case kPostedHead: SetHeadPosition(static_cast<int>(static_cast<uint32_t>(wParam))); return 0;
        case WM_DESTROY:
            windowDestroyed_ = true;
            SetControlOf(hwnd, nullptr);
            // The parent is taking the window away, so the control deletes itself. After this line
            // no member may be touched; the return uses the parameters alone.
            if (!deleting_)
                delete this;
            return DefWindowProcA(hwnd, message, wParam, lParam);
        default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT DriveButtonClass::OnPopupMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC hdc = BeginPaint(hwnd, &ps);
            PaintPopup(hdc);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_MOUSEMOVE: {
            // The division gives the row under the mouse: with a text height of 18, y from 0 to 17
            // is row 0 and y = 18 is row 1. The first test prevents a division by zero.
            const bool hot = popupTextHeight_ > 0 && static_cast<short>(HIWORD(lParam)) / popupTextHeight_ == 0;
            if (hot != hotRow_) {
                hotRow_ = hot;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        }
        case WM_LBUTTONDOWN:
            // Only the medium's row chooses.
            if (popupTextHeight_ > 0 && static_cast<short>(HIWORD(lParam)) / popupTextHeight_ == 0 &&
                params_.callback.IsSet())
                params_.callback(1);
            // Posted, not called, so the pop-up is hidden after this handler has finished.
            PostMessageA(lamp_, BM_SETSTATE, 0, 0);
            return 0;
        case WM_SETFOCUS:
            // Activating the pop-up would make the reference window's title bar look inactive;
            // TRUE asks for the active look, and the mark in lParam tells this message from the
            // system's own.
            if (params_.referenceWindow)
                SendMessageA(params_.referenceWindow, WM_NCACTIVATE, TRUE, kPopupActivationMark);
            return 0;
        case WM_KILLFOCUS:
            // A press on the lamp that takes the focus away closes the pop-up and does not open it again.
            NotePressThatCloses(lamp_, &closingPress_);
            PostMessageA(lamp_, BM_SETSTATE, 0, 0);
            if (params_.referenceWindow)
                SendMessageA(params_.referenceWindow, WM_NCACTIVATE, FALSE, kPopupActivationMark);
            return 0;
        case WM_DESTROY:
            SetControlOf(hwnd, nullptr);
            // From here OpenPopup and ClosePopup return at once, even if the owner destroyed the
            // pop-up before the lamp.
            popup_ = nullptr;
            return DefWindowProcA(hwnd, message, wParam, lParam);
        default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The green needs both the motor running and the active flag; in every other case the lamp blends
// in with the status bar, by theme or in the button face colour.
void DriveButtonClass::PaintLamp(HDC hdc)
{
    RECT client{};
    GetClientRect(lamp_, &client);
    bool themed = false;
    if (motorOn_ && active_) {
        HBRUSH green = CreateSolidBrush(media_.empty() ? kLitEmpty : kLitWithMedium);
        FillRect(hdc, &client, green);
        DeleteObject(green);
    } else {
        if (IsThemeActive()) {
            if (HTHEME theme = OpenThemeData(params_.parent, kStatusThemeClass)) {
                RECT parent{};
                GetWindowRect(params_.parent, &parent);
                // The theme background is drawn for the parent's whole rectangle in lamp
                // coordinates, so its pattern continues through the lamp. A client area starting
                // 100 pixels right of the parent's left edge gives a rectangle with left -100.
                MapWindowPoints(nullptr, lamp_, reinterpret_cast<POINT*>(&parent), 2);
                DrawThemeBackground(theme, hdc, 0, 0, &parent, nullptr);
                CloseThemeData(theme);
                themed = true;
            }
        }
        if (!themed)
            FillRect(hdc, &client, GetSysColorBrush(COLOR_BTNFACE));
    }
    SelectObject(hdc, blink_ ? font_ : thinFont_);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(COLOR_BTNTEXT));
    const SIZE size = TextSize(hdc, nameText_);
    // The name sits one pixel left of centre to make room for the colon: a client width of 40 and
    // a name 20 wide give x = 9, with the colon at 29.
    const int x = (client.right - size.cx) / 2 - 1;
    const int y = (client.bottom - size.cy) / 2;
    const bool grey = media_.empty();
    auto draw = [&](const std::string& text, int tx, int ty) {
        if (grey)
            DrawStateA(hdc, nullptr, nullptr, reinterpret_cast<LPARAM>(text.c_str()), text.size(), tx, ty, 0, 0,
                       DST_TEXT | DSS_DISABLED);
        else
            TextOutA(hdc, tx, ty, text.c_str(), static_cast<int>(text.size()));
    };
    draw(nameText_, x, y);
    draw(":", x + size.cx, y - 1);
}

void DriveButtonClass::PaintFrame()
{
    // A window DC has its origin at the window's outer corner, which is why the frame rectangle
    // starts at 0, 0 and not at screen coordinates.
    HDC hdc = GetWindowDC(lamp_);
    RECT r{};
    GetWindowRect(lamp_, &r);
    RECT frame{0, 0, r.right - r.left, r.bottom - r.top};
    HBRUSH brush = motorOn_ ? CreateSolidBrush(writeProtected_ ? kWriteProtectedFrame : kMotorFrame)
                            : GetSysColorBrush(COLOR_BTNFACE);
    FrameRect(hdc, &frame, brush);
    // Only the created brush is ours to delete; the system colour brush belongs to Windows.
    if (motorOn_)
        DeleteObject(brush);
    ReleaseDC(lamp_, hdc);
}

void DriveButtonClass::PaintPopup(HDC hdc)
{
    RECT client{};
    GetClientRect(popup_, &client);
    FillRect(hdc, &client, popupBrush_);
    if (hotRow_) {
        RECT row{0, 0, client.right, popupTextHeight_};
        FillRect(hdc, &row, highlightBrush_);
    }
    SelectObject(hdc, popupFont_);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(COLOR_BTNTEXT));
    TextOutA(hdc, 4, 2, media_.c_str(), static_cast<int>(media_.size()));
}

void DriveButtonClass::OpenPopup()
{
    if (!popup_ || popupShown_)
        return;
    // popupDc_ keeps popupFont_ selected, so this is the size PaintPopup will need. A text 90 wide
    // and 18 high gives a pop-up of 100 by 24, which leaves room for the border and the text's
    // offset of 4, 2.
    const SIZE size = TextSize(popupDc_, media_);
    const int width = size.cx + 10;
    const int height = popupTextHeight_ + 6;
    RECT lamp{}, reference{};
    GetWindowRect(lamp_, &lamp);
    if (!params_.referenceWindow || !GetWindowRect(params_.referenceWindow, &reference))
        GetWindowRect(params_.parent, &reference);
    // The pop-up opens towards the middle of the reference window. With that window from 100 to
    // 700 and the lamp's top at 650, 550 is not below 300, so a pop-up 24 high opens above, at
    // 626.
    const bool upperHalf = lamp.top - reference.top < (reference.bottom - reference.top) / 2;
    const int top = upperHalf ? lamp.bottom : lamp.top - height;
    RECT placed{lamp.left, top, lamp.left + width, top + height};
    KeepPopupInside(lamp_, &placed);
    hotRow_ = false;
    popupShown_ = true;
    SetWindowPos(popup_, HWND_TOP, placed.left, placed.top, width, height, SWP_SHOWWINDOW);
    SetActiveWindow(popup_);
    // The focus is what later closes the pop-up: losing it brings WM_KILLFOCUS.
    SetFocus(popup_);
}

void DriveButtonClass::ClosePopup()
{
    if (!popup_ || !popupShown_)
        return;
    // Hiding can take the focus from the pop-up, whose WM_KILLFOCUS then posts one more close;
    // that one ends at the check above.
    popupShown_ = false;
    ShowWindow(popup_, SW_HIDE);
}

void DriveButtonClass::Hide()
{
    // The pop-up is a window of its own and would stay on the screen if just the lamp were hidden.
    ClosePopup();
    ShowWindow(lamp_, SW_HIDE);
}

void DriveButtonClass::SetX(int x)
{
    params_.x = x;
    MoveWindow(lamp_, params_.x, params_.y, params_.width, params_.height, TRUE);
}

void DriveButtonClass::SetY(int y)
{
    params_.y = y;
    MoveWindow(lamp_, params_.x, params_.y, params_.width, params_.height, TRUE);
}

bool DriveButtonClass::Posted(UINT setter, WPARAM value)
{
    if (OnCreatingThread())
        return false;
    PostMessageA(lamp_, setter, value, 0);
    return true;
}

// Copies the text, because the caller's pointer need not be valid when the message is handled. A
// null text becomes an empty one.
bool DriveButtonClass::PostedText(UINT setter, std::string* pending, const char* text)
{
    if (OnCreatingThread())
        return false;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        *pending = text ? text : "";
    }
    PostMessageA(lamp_, setter, 0, 0);
    return true;
}

void DriveButtonClass::FrameChanged()
{
    // Invalidating the client area does not reach the border; SWP_FRAMECHANGED makes Windows send
    // WM_NCPAINT, which leads to PaintFrame.
    SetWindowPos(lamp_, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void DriveButtonClass::SetName(const char* name)
{
    if (PostedText(kPostedName, &pendingName_, name))
        return;
    nameText_ = name ? name : "";
    Refresh();
}

void DriveButtonClass::SetMediaText(const char* text)
{
    if (PostedText(kPostedMedia, &pendingMedia_, text))
        return;
    media_ = text ? text : "";
    Refresh();
    if (popupShown_)
        InvalidateRect(popup_, nullptr, FALSE);
}

void DriveButtonClass::SetMotorOn(bool on)
{
    // Posted comes first, so on another thread motorOn_ is not even read. The comparison spares a
    // repaint when nothing changes.
    if (Posted(kPostedMotor, on) || on == motorOn_)
        return;
    motorOn_ = on;
    FrameChanged();
    Refresh();
}

void DriveButtonClass::SetWriteProtected(bool on)
{
    if (Posted(kPostedWriteProtect, on) || on == writeProtected_)
        return;
    writeProtected_ = on;
    // This flag changes nothing but the frame's colour, so the client area is not repainted.
    FrameChanged();
}

void DriveButtonClass::SetActive(bool on)
{
    if (Posted(kPostedActive, on) || on == active_)
        return;
    active_ = on;
    Refresh();
}

// A new position flips the lettering, at most once per kBlinkMs; a repeated position brings the
// heavy lettering back. With the last change at tick 10000, a new position at 10400 is just stored
// and one at 11001 turns the lettering thin. The same position reported at 12002 makes it heavy
// again, so the thin state lasts until some later call.
void DriveButtonClass::SetHeadPosition(int position)
{
    if (Posted(kPostedHead, static_cast<WPARAM>(static_cast<uint32_t>(position))))
        return;
    const uint32_t now = platform::GetTickCount();
    const bool due = now - blinkTime_ > kBlinkMs;
    if (position != headPosition_) {
        headPosition_ = position;
        if (!due)
            return;
        blink_ = !blink_;
    } else {
        if (blink_ || !due)
            return;
        blink_ = true;
    }
    blinkTime_ = now;
    SelectObject(lampDc_, blink_ ? font_ : thinFont_);
    Refresh();
}
