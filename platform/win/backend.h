// The seam between the window layer and what shows it: headless (nothing shown) or GTK 3.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/layer.h"

namespace platform::win::detail {

struct Window;

// Which modifier keys the host holds down now.
struct ModifierKeys {
    bool shift, ctrl, alt;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual BackendKind kind() const = 0;
    // The display the windows show on, whose keyboard the programs on it share ("" for none).
    virtual std::string displayName() const { return ""; }
    // Waits for native events or a wake-up, at most timeoutMs (negative: no limit); runs native handlers.
    virtual void wait(int timeoutMs) = 0;
    // Any thread: ends a wait.
    virtual void wake() = 0;
    // Runs pending native events without waiting.
    virtual void poll() {}
    virtual void created(Window*) {}
    virtual void destroyed(Window*) {}
    virtual void shown(Window*, bool) {}
    virtual void geometry(Window*) {}
    virtual void title(Window*) {}
    virtual void menu(Window*) {}
    virtual void enabled(Window*, bool) {}
    virtual void present(Window*) {}
    virtual RECT screen() const { return RECT{0, 0, 1280, 1024}; }
    // What the backend draws around a new window's client area, as far as it can tell before showing one.
    virtual RECT nativeFrame(bool withMenu) const
    {
        (void)withMenu;
        return RECT{};
    }
    virtual int messageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) = 0;
    virtual bool openFileName(OPENFILENAMEA* ofn) = 0;
    virtual UINT trackPopupMenu(HMENU menu, int x, int y, HWND owner) = 0;
    virtual void clipboardChanged() {}
    virtual bool clipboardText(std::string* utf8)
    {
        (void)utf8;
        return false;
    }
    virtual void grabKeyboard(bool) {}
    virtual LockLamps hostLamps() { return LockLamps{false, false, false}; }
    // Brings the host's lock of VK_NUMLOCK, VK_CAPITAL or VK_SCROLL to the state, where the host lets it.
    virtual void setHostLock(BYTE vk, bool on)
    {
        (void)vk;
        (void)on;
    }
    // The modifiers the host holds now; none when it cannot tell.
    virtual std::optional<ModifierKeys> heldModifiers() { return std::nullopt; }
};

Backend& CurrentBackend();

// The menu model as the backend shows it.
struct MenuItemView {
    UINT id;
    std::string text;  // Windows-1251, '&' marks the mnemonic, '\t' starts the accelerator text
    HMENU popup;       // a submenu, else null
    bool separator, checked, grayed, columnBreak, radio, isDefault;
};
std::vector<MenuItemView> ReadMenu(HMENU menu);
HMENU SystemMenuOf(Window* w);  // null until the program asks for it (GetSystemMenu)
// A menu item chosen by the user: WM_COMMAND, or WM_SYSCOMMAND for the system menu, posted to the window.
void MenuChosen(Window* w, UINT id, bool fromSystemMenu);
// Fills the record with a chosen path (file, offsets, title); false when the buffer is too small.
bool StoreChosenFile(OPENFILENAMEA* ofn, const std::string& path);

// What the headless backend answers, for tests: the file chosen (empty: cancel), the button of a message box,
// the item of a pop-up menu (0: none). Unset answers cancel, or take the first button.
struct HeadlessAnswers {
    std::function<std::string(const OPENFILENAMEA&)> openFile;
    std::function<int(const std::string& text, const std::string& caption, UINT type)> messageBox;
    std::function<UINT(HMENU menu)> popupMenu;
};
void SetHeadlessAnswers(HeadlessAnswers answers);
std::unique_ptr<Backend> MakeHeadlessBackend();
std::unique_ptr<Backend> MakeGtkBackend();  // null when no display can be opened

// Native input, delivered on the user-interface thread by a backend (or a test).
// A key went down or up: set-1 scan code with its extended flag; character is the Unicode character the key
// types with the host's layout and modifiers (Ctrl not applied; 0 for none, and on key-up; minus the character
// for a dead key). A key-down of a key already down is an auto-repeat.
void KeyInput(uint16_t scanCode, bool extended, bool down, int character, bool injected);
// The host's locks changed by keys that went to no window of the program: the keyboard filter sees each such
// key, and the layer's lamps follow unless the filter swallows it.
void HostLocksChanged(const LockLamps& host);
// Brings the state of Shift, Ctrl and Alt in line with the keys held, for the keys whose press or release went
// to a menu, a popup or a dialog that held the keyboard: released keys are up, a held key missed is the left one.
void SyncModifierKeys(const ModifierKeys& held);
// The same with what the backend reads of the host now (nothing when it cannot tell).
void SyncModifierKeysWithHost();
// A menu, a dialog or another window took the keyboard: every key pressed here whose release did not
// come is released now, through the filter and as a key-up message, so that no key stays held.
void ReleasePressedKeys();
void MouseInput(Window* nativeRoot, UINT message, int x, int y, WPARAM keys, int wheelDelta);
void CloseRequest(Window* nativeRoot);
// The native window now covers the frame rectangle (screen), of which the backend draws nativeFrame around
// the client area (window-manager frame, title, menu bar).
void NativeResized(Window* nativeRoot, const RECT& frame, const RECT& nativeFrame);
// The smallest size the window accepts (WM_GETMINMAXINFO); 0 for no limit.
POINT MinTrackSize(Window* w);
void NativeActivated(Window* nativeRoot, bool active);
// The root's pixels with its shown embedded pop-ups over them: the surface's own pixels while none is shown,
// else composed into pixels.
const std::vector<uint32_t>& CompositeInto(Window* nativeRoot, std::vector<uint32_t>& pixels, int& width, int& height);

}  // namespace platform::win::detail
