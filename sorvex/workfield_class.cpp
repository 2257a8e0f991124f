// The work field: its two windows, their messages, activation counting, docking and separating.
#include "sorvex/workfield_class.h"

#include "platform/os/time.h"
#include "sorvex/logger.h"
#include "sorvex/member_window_proc.h"
#include "sorvex/string_format.h"
#include "sorvex/window_class.h"

namespace {

constexpr char kClassName[] = "WorkField";
constexpr DWORD kDockedStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;                          // 0x46000000
constexpr DWORD kSeparateStyle = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_OVERLAPPEDWINDOW;  // 0x86CF0000
constexpr DWORD kChildCaptionStyle =
    WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;  // 0x46CC0000
constexpr DWORD kInnerStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;     // 0x56000000
constexpr COLORREF kDefaultBrushColour = 0xC0C0C0;

// Only ever grows, so the number of a deleted field is not used again.
int gInstanceCount = 0;
HICON gIcon = nullptr;
HBRUSH gClassBrush = nullptr;

// A window frame with a blue title strip and a grey page.
HICON WorkFieldIcon()
{
    if (gIcon == nullptr)
        gIcon = DrawIcon([](int x, int y) -> uint32_t {
            // Transparent outside a 27 x 25 frame; inside its edge, rows 5 to 9 are the title
            // strip and rows 10 to 27 the page.
            if (x < 3 || x > 29 || y < 4 || y > 28)
                return 0;
            bool edge = x == 3 || x == 29 || y == 4 || y == 28;
            return edge ? 0xFF303030 : (y <= 9 ? 0xFF2050A0 : 0xFFC0C0C0);
        });
    return gIcon;
}

// The format wraps kClassName: "%sOuterWindowClass" becomes "WorkFieldOuterWindowClass". Both
// classes share one brush, so the colour counts only on the very first call.
void RegisterFieldClass(const char* format, WNDPROC proc, COLORREF brushColour)
{
    // The classes keep the background brush of the field that registered them for the process's life.
    if (gClassBrush == nullptr)
        gClassBrush = CreateSolidBrush(brushColour);
    RegisterWindowClass(FormatText(format, kClassName), proc, {CS_OWNDC, WorkFieldIcon(), IDC_ARROW, gClassBrush},
                        "workfield_class");
}

}  // namespace

void WorkField::FillWithButtonFace(HDC hdc, int x, int y, int w, int h)
{
    // The system owns this brush, so it is not deleted. The old brush goes back because the field
    // classes use CS_OWNDC, where a selection outlives the message.
    HGDIOBJ old = SelectObject(hdc, GetSysColorBrush(COLOR_BTNFACE));
    PatBlt(hdc, x, y, w, h, PATCOPY);
    SelectObject(hdc, old);
}

void InitWorkFieldParams(WorkFieldParams* params)
{
    *params = WorkFieldParams{2, 2, 290, 300, -1, nullptr, 0, 0, 0, 0, 0, 1, 0, 0x300, -1, 1, nullptr, nullptr, {}};
}

// Count 1 gives "WorkField" for that class name, count 2 gives "WorkField_2".
std::string InstanceName(const char* className, int count)
{
    return count == 1 ? std::string(className) : FormatText("%s_%i", className, count);
}

WorkField::WorkField(const WorkFieldParams& params)
{
    NameInstance(kClassName, ++gInstanceCount);
    // In separate_ and position_ the right and bottom members hold width and height, not edges.
    separate_ = RECT{params.x, params.y, params.width, params.height};
    caption_ = params.caption ? params.caption : name_;
    secondCaption_ = params.secondCaption ? params.secondCaption : name_;
    docked_ = params.docked;
    child_ = params.child;
    dockingParent_ = params.parent;
    keyCallback_ = params.keyCallback;
    border_ = params.border;
    // A field that is not docked has a border one pixel narrower: 2 becomes 1. SetParentWindow
    // adds the pixel when docking and takes it off when separating, so this start value must match
    // the docked state.
    if (!docked_)
        border_ -= 1;

    DWORD style = kDockedStyle;
    DWORD exStyle = 0;
    HWND parent = params.parent;
    // Three forms: a top-level window with its own taskbar button and no parent, a captioned child
    // inside the parent, or a plain docked child. The passed parent is dropped in the first form.
    if (!docked_ && !child_) {
        style = kSeparateStyle;
        exStyle = WS_EX_APPWINDOW;
        parent = nullptr;
    } else if (!docked_) {
        style = kChildCaptionStyle;
    }

    COLORREF colour = params.backColor == -1 ? kDefaultBrushColour : static_cast<COLORREF>(params.backColor);
    // Runs for each new field; RegisterWindowClass returns early once the names are known.
    RegisterFieldClass("%sWindowClass", &MemberWindowProc<WorkField, &WorkField::OnInnerMessage, 0, WM_CREATE>, colour);
    RegisterFieldClass("%sOuterWindowClass", &MemberWindowProc<WorkField, &WorkField::OnFrameMessage, 0, WM_CREATE>,
                       colour);

    // The frame comes first because it is the inner window's parent. frame_ is assigned only after
    // CreateFrame returns, so OnFrameMessage ignores a WM_SIZE sent during creation and the inner
    // window's size is worked out here instead.
    frame_ = CreateFrame(exStyle, caption_.c_str(), style, params.x, params.y, params.width, params.height, parent);
    RECT client{};
    GetClientRect(frame_, &client);
    inner_ = CreateWindowExA(0, kInnerClassName, secondCaption_.c_str(), kInnerStyle, border_, border_,
                             client.right - 2 * border_, client.bottom - 2 * border_, frame_, nullptr,
                             GetModuleHandleA(nullptr), this);
    // A failure leaves the object alive with a null inner_, which is why later code tests the
    // handle before using it.
    if (inner_ == nullptr) {
        LogLastError("workfield_class", __LINE__);
        LogMessage("^hWndMain = CreateWindowEx^", 'I', "workfield_class", __LINE__);
    }
}

// Hands this object to the new window as its creation parameter. A failure is logged and comes
// back as null.
HWND WorkField::CreateFrame(DWORD exStyle, const char* title, DWORD style, int x, int y, int w, int h, HWND parent)
{
    HWND frame = CreateWindowExA(exStyle, kFrameClassName, title, style, x, y, w, h, parent, nullptr,
                                 GetModuleHandleA(nullptr), this);
    if (frame == nullptr) {
        LogLastError("workfield_class", __LINE__);
        LogMessage("^hWndOuterFrame = CreateWindowEx^", 'I', "workfield_class", __LINE__);
    }
    return frame;
}

WorkField::~WorkField()
{
    // Tells OnWindowDestroyed that deletion is already under way, so it does not delete the object
    // a second time.
    beingDeleted_ = true;
    // Already set when OnWindowDestroyed started the deletion; the windows are then going by
    // themselves and must not be destroyed again from here.
    if (!windowsDestroyed_) {
        windowsDestroyed_ = true;
        // No message of the dying windows reaches this object any more.
        DropBackPointers();
        // Destroying the frame takes the inner window with it, as its child.
        HWND outer = frame_ ? frame_ : inner_;
        if (outer)
            DestroyWindow(outer);
    }
}

void WorkField::DropBackPointers()
{
    if (frame_ && IsWindow(frame_))
        SetWindowLongPtrA(frame_, 0, 0);
    if (inner_ && IsWindow(inner_))
        SetWindowLongPtrA(inner_, 0, 0);
}

// The object must come from new, and the caller must not use it afterwards.
void WorkField::Release()
{
    delete this;
}

void WorkField::Show(int nCmdShow)
{
    // The inner window has WS_VISIBLE from creation, so showing or hiding the frame is enough for
    // both.
    ShowWindow(frame_ ? frame_ : inner_, nCmdShow);
}

void WorkField::OnActivate(bool) {}

// With null, SetParentWindow leaves the focus where it is after separating.
HWND WorkField::GetFocusWindow()
{
    return nullptr;
}

void WorkField::SetPosition(int x, int y, int w, int h)
{
    // A separate window keeps its own place on the screen, so the call has no effect on it and
    // position_ stays unchanged.
    if (!docked_)
        return;
    position_ = RECT{x, y, w, h};
    MoveWindow(frame_, x, y, w, h, TRUE);
}

void WorkField::Relayout()
{
    if (frame_ == nullptr)
        return;
    // The frame's size now, whether docked or separate.
    RECT client{};
    GetClientRect(frame_, &client);
    LayoutFrame(client.right, client.bottom);
}

// Packs the size as a WM_SIZE lParam so that OnFrameSize sees the same arguments as from a real
// message. A nonzero result from it means the inner window is not moved here. Otherwise a 300 x
// 200 client area with border 2 puts the inner window at (2, 2) with 296 x 196.
void WorkField::LayoutFrame(int width, int height)
{
    LPARAM size = MAKELPARAM(width, height);
    if (OnFrameSize(frame_, WM_SIZE, 0, size) == 0 && inner_)
        MoveWindow(inner_, border_, border_, width - 2 * border_, height - 2 * border_, TRUE);
}

void WorkField::OnTimer() {}

// Zero means not handled: OnWindowMessage then passes the wheel message to DefWindowProcA.
LRESULT WorkField::OnMouseWheel(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

LRESULT WorkField::OnKeyMessage(HWND, UINT message, WPARAM wParam, LPARAM)
{
    // Of the key messages OnInnerMessage sends here, just the translated character reaches the
    // callback. The result stays 0, so the default procedure gets the key as well.
    if (message == WM_CHAR)
        keyCallback_(static_cast<int>(wParam));
    return 0;
}

// Without an owner a close request on a separate window does nothing.
WorkfieldOwnerInterface* WorkField::GetOwner()
{
    return nullptr;
}

void WorkField::SetOwner(WorkfieldOwnerInterface*) {}

const char* WorkField::GetAltCaption()
{
    return secondCaption_.c_str();
}

const char* WorkField::GetCaption()
{
    return caption_.c_str();
}

LRESULT WorkField::OnFrameSize(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

// OnInnerMessage ignores this result, unlike that of OnFrameSize, which decides who places the
// inner window.
LRESULT WorkField::OnSize(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

LRESULT WorkField::OnCommand(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

LRESULT WorkField::OnSetFocus(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

// OnInnerMessage returns this result without calling DefWindowProcA, so the class brush is not
// painted into the inner window; an override has to draw any background.
LRESULT WorkField::OnEraseBackground(HWND, UINT, HDC, LPARAM)
{
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Docking and separating

void WorkField::ReplaceFrame(HWND newFrame)
{
    // The order matters. DestroyWindow also destroys children, so the inner window moves to the
    // new frame first. The old frame's pointer is then cleared, because its WM_DESTROY would
    // otherwise reach OnWindowDestroyed and delete this object.
    HWND old = frame_;
    if (newFrame && inner_)
        SetParent(inner_, newFrame);
    // The old frame goes without taking the work field with it.
    if (old) {
        SetWindowLongPtrA(old, 0, 0);
        DestroyWindow(old);
    }
    // Until this assignment OnFrameMessage drops the new frame's WM_SIZE, so the layout has to be
    // done by hand below.
    frame_ = newFrame;
    if (frame_) {
        RECT client{};
        GetClientRect(frame_, &client);
        LayoutFrame(client.right, client.bottom);
    }
}

void WorkField::SetParentWindow(HWND parent, HWND focus)
{
    // A parent docks the field, null separates it; focus is used just for separating. Calls must
    // alternate between the two, since each shifts border_ by one. The state flags are set before
    // the frame is replaced because the message handlers read them while windows are created and
    // destroyed.
    if (parent) {
        // Remembers the place of a separate window for the next separation. The normal position is
        // used so that a maximized or minimized window does not store that temporary size. Edges
        // become a size: left 100 and right 400 give width 300.
        if (!child_ && frame_) {
            WINDOWPLACEMENT placement{};
            placement.length = sizeof placement;
            GetWindowPlacement(frame_, &placement);
            const RECT& r = placement.rcNormalPosition;
            separate_ = RECT{r.left, r.top, r.right - r.left, r.bottom - r.top};
        }
        border_ += 1;
        // While set, OnNcActivate does not post the activation changes of the swap to the docking
        // parent.
        busy_ = 1;
        dockingParent_ = parent;
        docked_ = 1;
        child_ = 1;
        // The size is a starting value that SetPosition can change now that docked_ is set. The
        // style lacks WS_VISIBLE, so the new frame stays hidden until it is shown.
        ReplaceFrame(CreateFrame(0, "", kDockedStyle, border_, border_, 300, 200, parent));
        busy_ = 0;
        OnActivate(false);
        return;
    }
    border_ -= 1;
    busy_ = 1;
    dockingParent_ = nullptr;
    docked_ = 0;
    child_ = 0;
    // The new frame is created visible and may be activated during creation; OnNcActivate leaves
    // that activation uncounted while this is set.
    becomingSeparate_ = 1;
    ReplaceFrame(CreateFrame(WS_EX_APPWINDOW, caption_.c_str(), kSeparateStyle | WS_VISIBLE, separate_.left,
                             separate_.top, separate_.right, separate_.bottom, nullptr));
    becomingSeparate_ = 0;
    busy_ = 0;
    // An explicit focus window wins. Otherwise the focus is passed on only if the frame holds it.
    if (focus) {
        SetFocus(focus);
    } else if (frameHasFocus_) {
        if (HWND f = GetFocusWindow())
            SetFocus(f);
    }
}

// ---------------------------------------------------------------------------------------------
// Messages

void WorkField::OnWindowDestroyed()
{
    // Reached by WM_DESTROY of the frame or the inner window, whichever comes first. Dropping both
    // back pointers before the delete keeps the other window's messages from reaching a dead
    // object.
    if (windowsDestroyed_)
        return;
    windowsDestroyed_ = true;
    if (!beingDeleted_) {
        // The windows are going from outside: the back pointers go before the object does.
        DropBackPointers();
        delete this;
    }
}

// Delivers an activation that OnNcActivate held back while the field was minimized, once it is
// restored or maximized. The flag is cleared before the call, so a size message arising inside
// OnActivate does not deliver it twice.
void WorkField::NoteSizeKind(WPARAM kind)
{
    minimized_ = kind == SIZE_MINIMIZED;
    if ((kind == SIZE_RESTORED || kind == SIZE_MAXIMIZED) && deferredActivation_) {
        deferredActivation_ = 0;
        OnActivate(true);
    }
}

LRESULT WorkField::OnFrameMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_SIZE:
            if (hwnd != frame_)
                return 0;  // a frame being created to replace the current one
            // A separate frame tells of minimizing and restoring itself.
            if (!child_)
                NoteSizeKind(wParam);
            // A minimized window reports a size of 0 x 0, which with border 2 would give the inner
            // window a width of -4.
            if (wParam != SIZE_MINIMIZED)
                LayoutFrame(LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_SETFOCUS:
            // A hidden frame must not keep the keyboard, so the focus goes back to the docking
            // parent.
            if (!IsWindowVisible(hwnd)) {
                if (dockingParent_) {
                    SetActiveWindow(dockingParent_);
                    SetFocus(dockingParent_);
                }
                return 0;
            }
            // SetParentWindow reads this to decide whether the focus should move on after
            // separating.
            frameHasFocus_ = 1;
            if (OnSetFocus(hwnd, message, wParam, lParam) == 0)
                return DefWindowProcA(hwnd, message, wParam, lParam);
            return 0;
        case WM_KILLFOCUS: frameHasFocus_ = 0; return DefWindowProcA(hwnd, message, wParam, lParam);
        case WM_CLOSE:
            // Closing never destroys a separate window: its owner docks it again.
            if (!child_) {
                if (WorkfieldOwnerInterface* owner = GetOwner())
                    owner->DockWorkField();
            }
            return 0;
        case WM_ERASEBKGND:
            // Four strips cover the margin that the inner window leaves free: with border 2 in a
            // 300 x 200 frame, the bottom strip starts at y 198. With no border nothing is left to
            // paint.
            if (border_ > 0) {
                HDC hdc = reinterpret_cast<HDC>(wParam);
                RECT r{};
                GetClientRect(hwnd, &r);
                FillWithButtonFace(hdc, 0, 0, r.right, border_);
                FillWithButtonFace(hdc, 0, r.bottom - border_, r.right, border_);
                FillWithButtonFace(hdc, 0, 0, border_, r.bottom);
                FillWithButtonFace(hdc, r.right - border_, 0, border_, r.bottom);
            }
            return 0;
        case WM_NCACTIVATE: return OnNcActivate(hwnd, wParam, lParam);
        default: return OnWindowMessage(hwnd, message, wParam, lParam);
    }
}

LRESULT WorkField::OnInnerMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_SIZE:
            NoteSizeKind(wParam);
            OnSize(hwnd, message, wParam, lParam);
            return 0;
        case WM_SETFOCUS:
            if (!IsWindowVisible(hwnd)) {
                if (dockingParent_ && child_) {
                    SetActiveWindow(dockingParent_);
                    SetFocus(dockingParent_);
                }
                return 0;
            }
            if (OnSetFocus(hwnd, message, wParam, lParam) == 0)
                return DefWindowProcA(hwnd, message, wParam, lParam);
            return 0;
        case WM_CLOSE:
            // With a frame present, closing is handled by the frame's own WM_CLOSE.
            if (!child_ && frame_ == nullptr) {
                if (WorkfieldOwnerInterface* owner = GetOwner())
                    owner->DockWorkField();
            }
            return 0;
        case WM_ERASEBKGND: return OnEraseBackground(hwnd, message, reinterpret_cast<HDC>(wParam), lParam);
        case WM_NCACTIVATE:
            if (docked_)
                return OnNcActivate(hwnd, wParam, lParam);
            // A captioned child needs no counting, and a separate field's frame counts its own
            // activations; counting the inner window as well would count the same change twice.
            if (child_ || frame_)
                return DefWindowProcA(hwnd, message, wParam, lParam);
            return OnNcActivate(hwnd, wParam, lParam);
        case WM_COMMAND: return OnCommand(hwnd, message, wParam, lParam);
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
            // A nonzero result ends the handling; zero lets the default procedure see the key,
            // which the system key messages need for menu shortcuts.
            if (LRESULT handled = OnKeyMessage(hwnd, message, wParam, lParam))
                return handled;
            return DefWindowProcA(hwnd, message, wParam, lParam);
        default: return OnWindowMessage(hwnd, message, wParam, lParam);
    }
}

// Shared end of both window procedures for messages that neither treats specially.
LRESULT WorkField::OnWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        // The object may be deleted when this returns, so no member may be touched afterwards.
        case WM_DESTROY: OnWindowDestroyed(); return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // Draws nothing, but BeginPaint validates the update region; without it WM_PAINT would
            // keep coming.
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_MOUSEWHEEL:
            if (LRESULT handled = OnMouseWheel(hwnd, message, wParam, lParam))
                return handled;
            return DefWindowProcA(hwnd, message, wParam, lParam);
        case WM_THEMECHANGED:
            if (docked_ && dockingParent_) {
                RECT r{};
                GetClientRect(dockingParent_, &r);
                MoveWindow(hwnd, 0, 0, r.right, r.bottom, TRUE);
            }
            return 0;
        default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

LRESULT WorkField::OnNcActivate(HWND hwnd, WPARAM wParam, LPARAM lParam)
{
    // A docked field has no title bar of its own, so the change is posted on to the docking parent
    // and not counted here.
    if (docked_) {
        if (!busy_)
            PostMessageA(dockingParent_, WM_NCACTIVATE, wParam, lParam);
        return 0;
    }
    if (child_)
        return DefWindowProcA(hwnd, WM_NCACTIVATE, wParam, lParam);
    if (becomingSeparate_)
        return 0;
    // For WM_NCACTIVATE this is 1 or 0, which the comparison with the count below relies on. A
    // first activation gives 1 and 1 and goes through; a nested one gives 1 and 2 and stops. Going
    // from 2 to 1 compares 0 with 1 and stops; going from 1 to 0 matches and deactivates the
    // field.
    uint32_t active = LOWORD(wParam);
    uint32_t now = platform::GetTickCount();
    if (lParam == kPopupActivation) {
        if (active) {
            ++activationCount_;
            lastPopupActivation_ = now;
        } else if (now - lastPopupActivation_ > kPopupDeactivationDelayMs) {
            lastPopupActivation_ = 0;
            if (activationCount_ != 0)
                --activationCount_;
        }
    } else if (active) {
        ++activationCount_;
    } else if (activationCount_ != 0) {
        --activationCount_;
    }
    // A nested activation, or a deactivation that leaves one open.
    if (active != activationCount_)
        return 0;
    // Also cancels an activation still waiting for the window to be restored.
    if (activationCount_ == 0) {
        deferredActivation_ = 0;
        OnActivate(false);
    } else if (minimized_) {
        // NoteSizeKind calls OnActivate(true) later, when the window is no longer minimized.
        deferredActivation_ = 1;
    } else {
        deferredActivation_ = 0;
        OnActivate(true);
    }
    // Reached just for changes that passed the comparison, so nested ones do not redraw the title
    // bar.
    return DefWindowProcA(hwnd, WM_NCACTIVATE, wParam, lParam);
}
