// The keyboard block shared by the running instances, and the configuration's own key routing.
#include "modules/main_module/config_class.h"

#include <array>
#include <atomic>
#include <unistd.h>

#include "modules/main_module/keyboard_hook.h"
#include "platform/os/time.h"
#include "platform/win/layer.h"
#include "sorvex/WFTabs.h"
#include "sorvex/logger.h"

namespace {

// The special keys captured while the console has a keyboard and is the active tab.
constexpr uint8_t kSpecialKeys[] = {0x38, 0xB8, 0xDB, 0xDC, 0xDD, 0x44, 0x45, 0x3A, 0x46};

// A lock word left taken by an instance that ended while holding it is taken over after this.
constexpr uint32_t kStaleLockMs = 1000;

// Lock-key toggles: at least this far apart, and per key.
constexpr uint32_t kAnyLockIntervalMs = 30;
constexpr uint32_t kSameLockIntervalMs = 90;

// The claim on the shared block that the hook's owner holds while it lives.
constexpr unsigned kHookOwnerClaim = 0;
// Whether an owner that is another process still holds its claim is asked at most this often.
constexpr uint32_t kHookClaimRetryMs = 1000;

// PrintScreen: scan code 0x37 with the extended bit.
constexpr uint32_t kPrintScreenScanCode = 0x137;

// Stands in for the block when it could not be opened: reads see zeros, writes go nowhere.
SharedKeyboardState& NoBlock()
{
    static SharedKeyboardState state{};
    return state;
}

uint32_t WindowValue(HWND window)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
}

// Asked once: the lock-key step compares it on every tick.
uint32_t OwnProcess()
{
    static const uint32_t own = static_cast<uint32_t>(getpid());
    return own;
}

// A press and a release of a lock key, passing the hook as injected keys. Without a scan code: the program's
// own light changes are no key of a keyboard, and owners hand an attached keyboard only keys with one.
void ToggleLockKey(BYTE vk)
{
    const DWORD extended = vk == VK_NUMLOCK ? KEYEVENTF_EXTENDEDKEY : 0;
    keybd_event(vk, 0, extended, 0);
    keybd_event(vk, 0, extended | KEYEVENTF_KEYUP, 0);
}

struct LockKey {
    BYTE vk;
    uint8_t& current;
    uint8_t& wanted;
    uint32_t& toggled;
};

// NumLock, CapsLock, ScrollLock: the order in which they are brought in line.
std::array<LockKey, 3> LockKeysOf(SharedKeyboardState* b)
{
    return {LockKey{VK_NUMLOCK, b->currentNumLock, b->wantedNumLock, b->numLockToggleTime},
            LockKey{VK_CAPITAL, b->currentCapsLock, b->wantedCapsLock, b->capsLockToggleTime},
            LockKey{VK_SCROLL, b->currentScrollLock, b->wantedScrollLock, b->scrollLockToggleTime}};
}

}  // namespace

uint8_t* ConfigClass::GetHostKeyStates()
{
    return (keyboardState_ ? *keyboardState_ : NoBlock()).keyDown;
}

uint32_t* ConfigClass::GetActivityCounter()
{
    return &(keyboardState_ ? *keyboardState_ : NoBlock()).activityCounter;
}

void ConfigClass::SetCapturedKey(uint8_t key)
{
    if (keyboardState_)
        keyboardState_->captured[key] = 1;
}

void ConfigClass::ClearCapturedKey(uint8_t key)
{
    if (keyboardState_)
        keyboardState_->captured[key] = 0;
}

void ConfigClass::SetNoRepeatKey(uint8_t key)
{
    if (keyboardState_)
        keyboardState_->noRepeat[key] = 1;
}

void ConfigClass::ClearNoRepeatKey(uint8_t key)
{
    if (keyboardState_)
        keyboardState_->noRepeat[key] = 0;
}

void ConfigClass::SetCaptureWindow(HWND window)
{
    if (!keyboardState_)
        return;
    keyboardState_->captureWindow = WindowValue(window);
    SetOwnCaptureWindow(WindowValue(window));
    // System keys reach the capture window only while the display's keyboard is grabbed.
    platform::win::GrabKeyboard(window != nullptr);
}

void ConfigClass::ReleaseCaptureWindow(HWND window)
{
    if (!keyboardState_)
        return;
    if (keyboardState_->captureWindow == WindowValue(window))
        keyboardState_->captureWindow = 0;
    // Also when another instance has set its window meanwhile: this process's grab is its own.
    if (GetOwnCaptureWindow() == WindowValue(window)) {
        SetOwnCaptureWindow(0);
        platform::win::GrabKeyboard(false);
    }
}

HWND ConfigClass::GetCaptureWindow()
{
    return keyboardState_ ? reinterpret_cast<HWND>(static_cast<uintptr_t>(keyboardState_->captureWindow)) : nullptr;
}

void ConfigClass::LockKeyboardState()
{
    if (keyboardLockWord_ == nullptr)
        return;
    std::atomic_ref<int32_t> word(*keyboardLockWord_);
    const uint32_t start = platform::GetTickCount();
    for (;;) {
        int32_t expected = 0;
        if (word.compare_exchange_strong(expected, 1, std::memory_order_acquire))
            return;
        if (platform::GetTickCount() - start >= kStaleLockMs) {
            LogMessage("Shared keyboard lock held too long -- taken over", 'W', __FILE__, __LINE__);
            word.store(1, std::memory_order_release);
            return;
        }
        platform::Sleep(0);
    }
}

void ConfigClass::UnlockKeyboardState()
{
    if (keyboardLockWord_ != nullptr)
        std::atomic_ref<int32_t>(*keyboardLockWord_).store(0, std::memory_order_release);
}

void ConfigClass::SetWantedNumLock(bool on)
{
    if (keyboardState_)
        keyboardState_->wantedNumLock = on ? 1 : 0;
    restoreNumLock_ = 1;
}

void ConfigClass::SetWantedScrollLock(bool on)
{
    if (keyboardState_)
        keyboardState_->wantedScrollLock = on ? 1 : 0;
    restoreScrollLock_ = 1;
}

void ConfigClass::SetWantedCapsLock(bool on)
{
    if (keyboardState_)
        keyboardState_->wantedCapsLock = on ? 1 : 0;
    restoreCapsLock_ = 1;
}

void ConfigClass::SaveNumLock()
{
    if (SharedKeyboardState* b = keyboardState_)
        b->savedNumLock = b->numLockToggleTime != 0 ? b->wantedNumLock : b->currentNumLock;
}

void ConfigClass::SaveScrollLock()
{
    if (SharedKeyboardState* b = keyboardState_)
        b->savedScrollLock = b->scrollLockToggleTime != 0 ? b->wantedScrollLock : b->currentScrollLock;
}

void ConfigClass::SaveCapsLock()
{
    if (SharedKeyboardState* b = keyboardState_)
        b->savedCapsLock = b->capsLockToggleTime != 0 ? b->wantedCapsLock : b->currentCapsLock;
}

void ConfigClass::RestoreNumLock()
{
    if (SharedKeyboardState* b = keyboardState_) {
        b->wantedNumLock = b->savedNumLock;
        b->numLockToggleTime = b->anyLockToggleTime = platform::GetTickCount();
    }
}

void ConfigClass::RestoreScrollLock()
{
    if (SharedKeyboardState* b = keyboardState_) {
        b->wantedScrollLock = b->savedScrollLock;
        b->scrollLockToggleTime = b->anyLockToggleTime = platform::GetTickCount();
    }
}

void ConfigClass::RestoreCapsLock()
{
    if (SharedKeyboardState* b = keyboardState_) {
        b->wantedCapsLock = b->savedCapsLock;
        b->capsLockToggleTime = b->anyLockToggleTime = platform::GetTickCount();
    }
}

void ConfigClass::SyncLockKeys()
{
    SharedKeyboardState* b = keyboardState_;
    if (b == nullptr)
        return;
    const uint32_t sinceAny = platform::GetTickCount() - b->anyLockToggleTime;
    uint32_t carried = sinceAny < kAnyLockIntervalMs ? kAnyLockIntervalMs - sinceAny : 0;
    for (LockKey& key : LockKeysOf(b)) {
        if (key.current == key.wanted)
            continue;
        const uint32_t since = platform::GetTickCount() - key.toggled;
        platform::Sleep(since < kSameLockIntervalMs ? kSameLockIntervalMs - since : carried);
        ToggleLockKey(key.vk);
        key.toggled = b->anyLockToggleTime = platform::GetTickCount();
        carried = kAnyLockIntervalMs;
    }
}

void ConfigClass::HookAndToggleLockKeys()
{
    SharedKeyboardState* b = keyboardState_;
    if (b == nullptr)
        return;
    const uint32_t own = OwnProcess();
    const uint32_t now = platform::GetTickCount();
    // An owner that no live instance holds the claim of counts as none; another process's claim is not
    // tried on every tick.
    if (b->hookOwner != own && (b->hookOwner == 0 || !hookClaimTried_ || now - hookClaimTry_ >= kHookClaimRetryMs)) {
        hookClaimTried_ = true;
        hookClaimTry_ = now;
        if (sharedBlock_.TryClaim(kHookOwnerClaim)) {
            if (!InstallKeyboardHook(b)) {
                sharedBlock_.ReleaseClaim(kHookOwnerClaim);
                return;
            }
            b->hookOwner = own;
        }
    }
    if (b->hookOwner != own)
        return;
    if (now - b->anyLockToggleTime < kAnyLockIntervalMs)
        return;
    for (LockKey& key : LockKeysOf(b)) {
        if (key.current == key.wanted || now - key.toggled <= kSameLockIntervalMs)
            continue;
        ToggleLockKey(key.vk);
        key.toggled = b->anyLockToggleTime = now;
        return;
    }
}

void ConfigClass::ReleaseKeyboardHook()
{
    SharedKeyboardState* b = keyboardState_;
    if (b == nullptr || b->hookOwner != OwnProcess() || !IsKeyboardHookInstalled())
        return;
    RemoveKeyboardHook();
    b->hookOwner = 0;
    sharedBlock_.ReleaseClaim(kHookOwnerClaim);
}

bool ConfigClass::IsConsoleTabCurrent() const
{
    return consoleTab_ != nullptr && tabs_ != nullptr && tabs_->GetCurrent() == consoleTab_;
}

void ConfigClass::CaptureSpecialKeys(bool capture)
{
    LockKeyboardState();
    if (capture) {
        SetCaptureWindow(configWindow_);
        for (uint8_t key : kSpecialKeys)
            SetCapturedKey(key);
    } else if (GetCaptureWindow() == configWindow_) {
        ReleaseCaptureWindow(configWindow_);
        for (uint8_t key : kSpecialKeys)
            ClearCapturedKey(key);
    }
    UnlockKeyboardState();
}

bool ConfigClass::OnKeyboardAttached(ObjectClass* keyboardObject)
{
    if (!AttachKeyboard(keyboardObject))
        return false;
    if (active_ && IsConsoleTabCurrent())
        CaptureSpecialKeys(true);
    return true;
}

void ConfigClass::OnActivate(bool active)
{
    if ((active_ != 0) == active)
        return;
    active_ = active ? 1 : 0;
    if (tabs_ != nullptr)
        tabs_->SetActive(active);
    if (keyboard_ != nullptr && IsConsoleTabCurrent())
        CaptureSpecialKeys(active);
    const bool visible = WorkfieldOwnerInterface::IsVisible();
    for (WorkField* field : SeparateWindowFields()) {
        if (!IsSeparateWindowListed(field))
            continue;
        WorkfieldOwnerInterface* owner = field->GetOwner();
        if (owner != nullptr && owner->IsVisible() != visible)
            field->Show(visible ? SW_SHOWNOACTIVATE : SW_HIDE);
    }
}

LRESULT ConfigClass::OnKeyMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WorkField* current = tabs_ != nullptr ? tabs_->GetCurrent() : nullptr;
    if (destroying_ || current == nullptr)
        return 0;
    if (current != consoleTab_)
        return current->OnKeyMessage(window, message, wParam, lParam);
    const uint32_t scanCode = (static_cast<uint32_t>(lParam) >> 16) & 0x1FF;
    if (message == WM_KEYUP && scanCode == kPrintScreenScanCode && console_ != nullptr)
        console_->CopyText();
    if (keyboard_ != nullptr) {
        if (scanCode != 0)
            return keyboard_->OnKeyMessage(window, message, wParam, lParam);
    } else if (message == WM_CHAR) {
        OnConsoleKey(static_cast<int>(static_cast<signed char>(wParam & 0xFF)));
    }
    return 0;
}
