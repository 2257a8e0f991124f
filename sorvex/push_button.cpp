/*
 * Wraps a native push button whose position is driven by messages, and ties such a button to a set
 * of on/off states. Mouse presses and SetState() both send BM_SETSTATE to the window; the message
 * handler hands it to OnSetState(), which stores the position, swaps the caption and reports the
 * logical state to a window or a callback. The state button uses that callback to switch its
 * states, while its links on those states lead back to SetState(). ownClick_ breaks this loop
 * during a switch.
 */
#include "sorvex/push_button.h"

#include <algorithm>

namespace {

// A missing caption borrows the other one, so a single text serves both positions; with both null
// it is empty.
const char* TextOrOther(const char* text, const char* other)
{
    return text ? text : other ? other : "";
}

}  // namespace

PushButtonClass::PushButtonClass(const PushButtonParams& params)
    : pushMode_(params.pushMode), inverted_(params.inverted), controlId_(params.controlId), x_(params.x), y_(params.y),
      width_(params.width), height_(params.height), notifyWindow_(params.notifyWindow), callback_(params.callback),
      onText_(TextOrOther(params.onText, params.offText)), offText_(TextOrOther(params.offText, params.onText))
{
    // Themed buttons of up to 18 pixels grow by 2: 18 becomes 20, while 19 stays.
    if (IsAppThemed() && height_ <= 18)
        height_ += 2;
    window_ = CreateWindowExA(0, "BUTTON", inverted_ ? onText_.c_str() : offText_.c_str(),
                              WS_CHILD | (params.centerText ? 0 : BS_LEFT), x_, y_, width_, height_, params.parent,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!window_)
        return;
    Subclassed::Subclass(window_, this);
    font_ = CreateControlFont(params.fontHeight, params.fontWeight);
    SendMessageA(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), 0);
}

PushButtonClass::~PushButtonClass()
{
    // Must precede DestroyWindow(), so that a WM_DESTROY reaching the handler cannot delete the
    // object again.
    deleting_ = true;
    if (window_) {
        Subclassed::Forget(window_);
        if (!windowDestroyed_)
            DestroyWindow(window_);
    }
    DeleteObject(font_);
}

LRESULT PushButtonClass::OnButtonMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (pushMode_ == 1 || pushMode_ == 2) {
                // Capture brings the button-up message here even if the pointer has left the
                // button; otherwise it could stay pushed.
                if (pushMode_ == 1 && message == WM_LBUTTONDOWN)
                    SetCapture(hwnd);
                Flip();
            }
            return 0;
        case WM_LBUTTONUP:
            if (pushMode_ == 1) {
                if (GetCapture() == hwnd)
                    ReleaseCapture();
                Flip();
            }
            return 0;
        case BM_SETSTATE: OnSetState(wParam != 0); break;
        // The state travels as 32 bits, so a raw state with bit 31 set is negative again here.
        case kApplyStateMessage: SetState(static_cast<int>(static_cast<uint32_t>(wParam)), lParam != 0); return 0;
        case WM_DESTROY:
            windowDestroyed_ = true;
            Subclassed::Forget(hwnd);
            // The window went first, for example with its parent, so the object deletes itself: it
            // must come from new, and no member may be used afterwards.
            if (!deleting_)
                delete this;
            break;
        default: break;
    }
    return Subclassed::CallControlProc(hwnd, message, wParam, lParam);
}

void PushButtonClass::Flip()
{
    // An unknown position (-1) counts as released, so the first flip pushes.
    SendMessageA(window_, BM_SETSTATE, pushed_ == 1 ? 0 : 1, 0);
}

void PushButtonClass::OnSetState(bool pushed)
{
    // Repeated messages end here, giving one report per real change.
    if ((pushed ? 1 : 0) == pushed_)
        return;
    pushed_ = pushed ? 1 : 0;
    if (onText_ != offText_)
        SetWindowTextA(window_, pushed != (inverted_ != 0) ? onText_.c_str() : offText_.c_str());
    const int logical = IsLogicallyOn() ? 1 : 0;
    if (notifyWindow_)
        PostMessageA(notifyWindow_, kButtonStateMessage, static_cast<WPARAM>(logical), static_cast<LPARAM>(controlId_));
    else if (callback_.IsSet())
        callback_(logical);
}

void PushButtonClass::SetState(int state, bool force)
{
    bool on = false;
    if (!TakeButtonState(*this, window_, state, force, &on))
        return;
    // An inverted button is released when on: on = true with inverted_ = 1 gives pushed = false.
    const bool pushed = on != (inverted_ != 0);
    if (pushed_ != -1) {
        if ((pushed ? 1 : 0) == pushed_)
            return;
        // Once its position is known, a mode 1 button follows the mouse and ignores unforced
        // changes.
        if (!force && pushMode_ == 1)
            return;
    }
    SendMessageA(window_, BM_SETSTATE, pushed ? 1 : 0, 0);
}

void PushButtonClass::SetX(int x)
{
    x_ = x;
    MoveWindow(window_, x_, y_, width_, height_, TRUE);
}

void PushButtonClass::SetY(int y)
{
    y_ = y;
    MoveWindow(window_, x_, y_, width_, height_, TRUE);
}

void PushButtonClass::Refresh()
{
    SetWindowTextA(window_, IsLogicallyOn() ? onText_.c_str() : offText_.c_str());
}

void PushButtonClass::SetOnText(const char* text)
{
    onText_ = text ? text : "";
    if (IsLogicallyOn())
        SetWindowTextA(window_, onText_.c_str());
}

void PushButtonClass::SetOffText(const char* text)
{
    offText_ = text ? text : "";
    if (!IsLogicallyOn())
        SetWindowTextA(window_, offText_.c_str());
}

void PushButtonClass::Disable()
{
    EnableWindow(window_, FALSE);
    disabled_ = true;
}

void PushButtonClass::Enable()
{
    EnableWindow(window_, TRUE);
    disabled_ = false;
}

int PushButtonClass::GetIdealWidth()
{
    SIZE size{0, 0};
    SendMessageA(window_, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&size));
    return size.cx;
}

// ---------------------------------------------------------------------------------------------

namespace {

PushButtonParams FromStateParams(const StatePushButtonParams& s, ButtonStateCallback callback)
{
    PushButtonParams p;
    p.fontHeight = s.fontHeight;
    p.fontWeight = s.fontWeight;
    p.onText = s.onText;
    p.offText = s.offText;
    p.pushMode = s.pushMode;
    p.inverted = s.inverted;
    p.width = s.width;
    p.height = s.height;
    p.parent = s.parent;
    p.x = s.x;
    p.y = s.y;
    p.centerText = s.centerText;
    p.callback = callback;
    return p;
}

bool IsOn(int rawState)
{
    // Tests bit 0 alone, so a held 1 (0x80000001) is on and a held 0 (0x80000000) is off.
    return (rawState & 1) != 0;
}

}  // namespace

StatePushButtonClass::StatePushButtonClass(const StatePushButtonParams& params)
    : PushButtonClass(FromStateParams(params, MakeCallback<&StatePushButtonClass::OnClicked>(this)))
{
    name_ = MakeInstanceName("StatePushButton");
    if (params.state) {
        // The list and count must be set before Link(), which asks for an immediate call of
        // OnStateChanged().
        states_.push_back(params.state);
        stateCount_ = 1;
        params.state->Link(name_.c_str(), MakeCallback<&StatePushButtonClass::OnStateChanged>(this), false, true);
    } else {
        SetWindowTextA(GetWindow(), "");
        Disable();
    }
}

StatePushButtonClass::~StatePushButtonClass()
{
    // An empty callback clears one link per call, so a state added twice is also unlinked twice.
    for (StateVarType* state : states_)
        state->Link(name_.c_str(), {}, false, false);
}

void StatePushButtonClass::AddState(StateVarType* state)
{
    if (!state)
        return;
    if (states_.empty()) {
        Enable();
        Refresh();
    }
    states_.push_back(state);
    stateCount_ = static_cast<int>(states_.size());
    state->Link(name_.c_str(), MakeCallback<&StatePushButtonClass::OnStateChanged>(this), false, true);
}

void StatePushButtonClass::OnStateChanged(const char*, int rawState)
{
    // Held states are negative and leave the count alone; during a click OnClicked() does the
    // counting itself.
    if (ownClick_ || rawState < 0)
        return;
    const int all = stateCount_;
    int count = onCount_.load();
    int next;
    do {
        // Retried with the fresh count if another thread changed it meanwhile. With two states and
        // a count of 1, an "on" report gives 2 and turns the button on; an "off" report gives 0
        // and turns it off.
        next = std::clamp(count + (rawState != 0 ? 1 : -1), 0, all);
    } while (!onCount_.compare_exchange_weak(count, next));
    if (next >= all)
        SetState(1, false);
    else if (next <= 0)
        SetState(0, false);
}

void StatePushButtonClass::OnClicked(int logicalState)
{
    if (ownClick_)
        return;
    // ChangeState() can call the links and SetState() can call back into this method; both return
    // early while this is set.
    ownClick_ = true;
    int on = 0;
    for (StateVarType* state : states_)
        on += IsOn(state->ChangeState(logicalState)) ? 1 : 0;
    onCount_ = on;
    // A held state refuses the click: the button shows what the states are.
    const int all = static_cast<int>(states_.size());
    // On needs every state on: with two states, one held at 0, a click gives on = 1 against all =
    // 2, so off is requested. Forcing it gets past the mode 1 check in SetState().
    if (on == all)
        SetState(1, true);
    else
        SetState(0, true);
    ownClick_ = false;
}
