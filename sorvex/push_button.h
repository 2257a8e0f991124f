// A standard push button whose pressed look is its state, and its variant bound to any number of states.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "sorvex/controls.h"
#include "sorvex/flash_button.h"
#include "sorvex/params.h"
#include "sorvex/window_map.h"

// The colour, look and size fields have defaults, so a caller sets only what differs. The two
// window handles serve different ends: parent is where the button is placed, notifyWindow is the
// window to be told.
struct PushButtonParams {
    int controlId = 0;
    int fontHeight = 17;
    int fontWeight = 500;
    const char* onText = nullptr;  // a missing text takes the other one
    const char* offText = nullptr;
    int pushMode = 0;  // 0 display only, 1 momentary, 2 toggle
    uint8_t inverted = 0;
    int width = 10, height = 18;
    HWND parent = nullptr;
    HWND notifyWindow = nullptr;
    int x = 0, y = 0;
    uint8_t centerText = 1;
    ButtonStateCallback callback;
};

// Has no control id, notify window or callback field, unlike the struct above; the state pointer
// takes their place.
struct StatePushButtonParams {
    int fontHeight = 17;
    int fontWeight = 500;
    const char* onText = nullptr;
    const char* offText = nullptr;
    int pushMode = 0;
    uint8_t inverted = 0;
    int width = 10, height = 18;
    HWND parent = nullptr;
    StateVarType* state = nullptr;  // the first state, may be none
    int x = 0, y = 0;
    uint8_t centerText = 1;
};

class PushButtonClass : public ControlsClass {
public:
    explicit PushButtonClass(const PushButtonParams& params);
    ~PushButtonClass() override;

    int GetWidth() override { return width_; }
    int GetHeight() override { return height_; }
    void SetX(int x) override;
    void SetY(int y) override;
    void Show() override { ShowWindow(window_, SW_SHOW); }
    void Hide() override { ShowWindow(window_, SW_HIDE); }
    void Refresh() override;

    // The state convention of the flash button; from another thread the state is posted to the window.
    virtual void SetState(int state, bool force);
    virtual void SetOnText(const char* text);
    virtual void SetOffText(const char* text);
    virtual void Disable();
    virtual void Enable();
    virtual int GetIdealWidth();

    HWND GetWindow() const { return window_; }
    // An unknown state (-1) counts as off whatever inverted_ says. Otherwise inversion swaps the
    // meaning: pushed_ 1 with inverted_ 1 is off, pushed_ 0 with inverted_ 1 is on.
    bool IsLogicallyOn() const { return pushed_ != -1 && (pushed_ != 0) != (inverted_ != 0); }
    // Tells the look alone, without the inversion, so for an inverted button it is the opposite of
    // IsLogicallyOn once the state is known.
    bool IsPushed() const { return pushed_ == 1; }
    bool IsDisabled() const { return disabled_; }

private:
    // Must be declared before the alias below, which takes its address as a template argument.
    LRESULT OnButtonMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    using Subclassed = SubclassedControls<PushButtonClass, &PushButtonClass::OnButtonMessage>;
    void OnSetState(bool pushed);
    void Flip();

    // 1 pushed, 0 released, -1 not known yet; at -1 both IsPushed and IsLogicallyOn return false.
    int pushed_ = -1;
    int pushMode_;
    uint8_t inverted_;
    bool disabled_ = false;
    bool deleting_ = false;
    bool windowDestroyed_ = false;
    int controlId_;
    int x_, y_, width_, height_;
    HWND notifyWindow_;
    ButtonStateCallback callback_;
    std::string onText_;
    std::string offText_;
    HFONT font_ = nullptr;
    HWND window_ = nullptr;
};

class StatePushButtonClass : public PushButtonClass {
public:
    explicit StatePushButtonClass(const StatePushButtonParams& params);
    ~StatePushButtonClass() override;

    bool IsThemed() override { return IsAppThemed() != 0; }
    // Binds one more state; none does nothing.
    virtual void AddState(StateVarType* state);

    size_t GetStateCount() const { return states_.size(); }

private:
    void OnStateChanged(const char* name, int rawState);
    void OnClicked(int logicalState);

    // Plain pointers: the vector frees none of the states, and GetStateCount counts its entries.
    std::vector<StateVarType*> states_;
    // This and the next two members are atomic, so threads can share them without a lock; states_
    // has no such protection.
    std::atomic<int> stateCount_{0};
    std::atomic<int> onCount_{0};
    std::atomic<bool> ownClick_{false};
};
