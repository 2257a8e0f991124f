// The object work field: passes its events to the owner and leaves room for the owner's bars.
#include "sorvex/WFObject.h"

#include "sorvex/status_bar.h"

namespace {
int gInstanceCount = 0;
}  // namespace

WFObject::WFObject(const WorkFieldParams& params, WorkfieldOwnerInterface* owner) : WorkField(params), owner_(owner)
{
    NameInstance("WFObject", ++gInstanceCount);
}

// Tells the owner to drop its pointer to this field. An owner that goes first has to call
// SetOwner(nullptr), or this call would reach a destroyed object.
WFObject::~WFObject()
{
    if (owner_)
        owner_->ForgetWorkField(this);
}

// Gives 0 both without an owner and without a bar, so callers can use the result as a height and
// as a test for presence.
int WFObject::ControlBarHeight()
{
    WorkfieldOwnerStatusBarClass* bar = owner_ ? owner_->GetControlBar() : nullptr;
    return bar ? bar->GetHeight() : 0;
}

int WFObject::StatusBarHeight()
{
    WorkfieldOwnerStatusBarClass* bar = owner_ ? owner_->GetStatusBar() : nullptr;
    return bar ? bar->GetHeight() : 0;
}

// Activation changes that arrive while the field is busy are dropped, not queued for later.
void WFObject::OnActivate(bool active)
{
    if (owner_ && !IsBusy())
        owner_->OnActivate(active);
}

HWND WFObject::GetFocusWindow()
{
    return owner_ ? owner_->GetFocusWindow() : nullptr;
}

void WFObject::SetPosition(int x, int y, int w, int h)
{
    if (!docked_)
        return;
    // The base class moves the field first, so that the owner arranges its contents against the
    // new size. While floating, OnSize makes the same Arrange call.
    WorkField::SetPosition(x, y, w, h);
    if (owner_)
        owner_->Arrange(false);
}

void WFObject::OnTimer()
{
    if (owner_)
        owner_->OnTimer();
}

LRESULT WFObject::OnMouseWheel(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return owner_ ? owner_->OnMouseWheel(hwnd, message, wParam, lParam) : 0;
}

LRESULT WFObject::OnKeyMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return owner_ ? owner_->OnKeyMessage(hwnd, message, wParam, lParam) : 0;
}

// Fits the inner window inside the frame's border. With a border of 4 and a 400 by 300 frame, the
// inner window is 392 by 292 at 4,4. With a control bar it is 392 by 296 at 4,0, since only the
// bottom border is taken off the height.
LRESULT WFObject::OnFrameSize(HWND, UINT, WPARAM, LPARAM lParam)
{
    int width = LOWORD(lParam);
    int height = HIWORD(lParam);
    // A shown control bar sits flush with the top of the frame.
    if (ControlBarHeight() != 0)
        MoveWindow(inner_, border_, 0, width - 2 * border_, height - border_, TRUE);
    else
        MoveWindow(inner_, border_, border_, width - 2 * border_, height - 2 * border_, TRUE);
    return 1;
}

LRESULT WFObject::OnSize(HWND, UINT, WPARAM, LPARAM)
{
    if (docked_)
        return 0;
    if (!IsMinimized() && owner_)
        owner_->Arrange(false);
    return 1;
}

// Passes the focus on to the owner's window, or to the docking parent if the owner names none and
// the field is docked. Returns 1 only when the focus was moved; a busy field leaves it alone.
LRESULT WFObject::OnSetFocus(HWND, UINT, WPARAM, LPARAM)
{
    HWND focus = GetFocusWindow();
    if (IsBusy())
        return 0;
    if (focus) {
        SetFocus(focus);
        return 1;
    }
    if (docked_ && dockingParent_) {
        SetFocus(dockingParent_);
        return 1;
    }
    return 0;
}

LRESULT WFObject::OnEraseBackground(HWND hwnd, UINT, HDC hdc, LPARAM)
{
    RECT client{};
    GetClientRect(hwnd, &client);
    // Fills a strip 6 high directly below the control bar. A height of 0 means no bar and so no
    // strip.
    if (int top = ControlBarHeight())
        FillWithButtonFace(hdc, 0, top, client.right, 6);
    // The strip is 2 high and ends where the status bar begins: with a client height of 300 and a
    // bar of 20 it starts at 278.
    if (int bottom = StatusBarHeight())
        FillWithButtonFace(hdc, 0, client.bottom - bottom - 2, client.right, 2);
    return 0;
}
