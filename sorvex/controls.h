// The framework's small controls: the base that status bars and control bars place and move, and what the
// control families share (their private messages, fonts, names and the user-interface thread).
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/win_api.h"
#include "sorvex/main_classes.h"

// Posted to a notify window: a menu item chosen (wParam item id), a button's logical state (wParam 0 or 1) and a
// chosen item's text (wParam its address); lParam is the control id.
constexpr UINT kMenuItemChosenMessage = 42000;
constexpr UINT kButtonStateMessage = 42010;
constexpr UINT kItemTextChosenMessage = 42100;
// The lParam of the WM_NCACTIVATE that a control's pop-up sends to its reference window.
constexpr LPARAM kPopupActivationMark = 77;
// The theme class whose background a control takes to look like the status bar it sits in.
inline constexpr WCHAR kStatusThemeClass[] = {'S', 'T', 'A', 'T', 'U', 'S', 0};

class ControlsClass : public GlobalClass {
public:
    ControlsClass() = default;
    // Writes 0 through every registered address.
    ~ControlsClass() override;
    ControlsClass(const ControlsClass&) = delete;
    ControlsClass& operator=(const ControlsClass&) = delete;

    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    virtual void SetX(int x) = 0;
    virtual void SetY(int y) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void Refresh() = 0;
    virtual void SetColor(COLORREF) {}
    virtual void FlashOff() {}
    virtual void FlashOn() {}
    virtual bool IsThemed() { return false; }
    // Deletes the control.
    virtual void Release();
    // The address of a pointer to this control, cleared when the control goes.
    virtual void RegisterPointer(ControlsClass** address);
    // For a holder that goes before the control.
    void UnregisterPointer(ControlsClass** address);

    const std::string& GetControlName() const { return name_; }

protected:
    // "<program>_<className>_<n>", n counting from 1 per class name for the whole process.
    static std::string MakeInstanceName(const char* className);
    // "Ms Sans Serif" in the Cyrillic character set.
    static HFONT CreateControlFont(int height, int weight);
    // Registers a window class once per process: the control's address in its window data, arrow cursor.
    static void RegisterControlClass(const char* className, UINT style, WNDPROC proc);
    static void SetControlOf(HWND hwnd, void* control);
    // Moves a pop-up of the control (screen coordinates; it is drawn inside the control's top-level
    // window) to lie within that window and the screen's work area, as far as its size allows.
    static void KeepPopupInside(HWND control, RECT* popup);

    // A mouse press on a control's own window takes the focus from its open pop-up before the press itself
    // arrives; the press then only closes the pop-up.
    struct ClosingPress {
        bool pending = false;
        uint32_t time = 0;
    };
    static void NotePressThatCloses(HWND control, ClosingPress* press);
    static bool TakePressThatClosed(ClosingPress* press);

    bool OnCreatingThread() const { return std::this_thread::get_id() == creatingThread_; }

    // Carries a state set on another thread to a button's own thread: wParam the state, lParam the force flag.
    static constexpr UINT kApplyStateMessage = WM_USER + 1;
    // The first step of a two-state button's SetState. A state set on another thread goes to the button's
    // own (kApplyStateMessage, which the button answers with SetState): false. Else a held state (below 0)
    // disables the button and any other enables a disabled one: true, with the state's value in *on.
    template <class Button>
    static bool TakeButtonState(Button& button, HWND window, int state, bool force, bool* on)
    {
        if (!button.OnCreatingThread()) {
            PostMessageA(window, kApplyStateMessage, static_cast<WPARAM>(static_cast<uint32_t>(state)), force ? 1 : 0);
            return false;
        }
        *on = StateValue(state);
        if (state < 0)
            button.Disable();
        else if (button.IsDisabled())
            button.Enable();
        return true;
    }
    // A state variable's value, of its held forms too.
    static bool StateValue(int state);

    std::string name_;

private:
    std::vector<ControlsClass**> pointers_;
    std::thread::id creatingThread_ = std::this_thread::get_id();
};
