// The MS7004 keyboard ("MS7004"): host key messages become MS7004 key codes on its output, the
// keyboard commands on its input drive its indicators, click, bell and auto-repeat, and a script
// file can be typed as key presses. It has no window: the object it is attached to as keyboard
// passes it the key messages and polls it every 15 ms.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "sorvex/abstract_model_keyboard.h"
#include "sorvex/params.h"
#include "sorvex/sockets.h"

class MS7004 : public ToolClass, public AbstractKeyboard_Interface {
public:
    static constexpr size_t kScriptLimit = 65536;
    static constexpr size_t kScriptCut = 65534;  // what is kept of a longer script

    MS7004(ConfigInterface* config, const char* name);
    ~MS7004() override;

    int OnKeyMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void Poll() override;

    // Writes one code on the output; the hold-screen key 0x56 is never repeated.
    void SendKeyCode(uint8_t code);

    Input_SocketClass Input;    // keyboard commands
    Output_SocketClass Output;  // key codes and answers
    PathParameter ScriptFile;
    StateVarType Load;
    // The indicators, named as on the keyboard (Windows-1251).
    StateVarType StopKadr;  // "СТОП_КАДР", hold screen
    StateVarType Fks;       // "ФКС", lock
    StateVarType Kompoz;    // "КОМПОЗ", compose
    StateVarType Ozhid;     // "ОЖИД", wait
    StateVarType Lat;       // "ЛАТ", Latin layout; also chooses the key tables

private:
    enum PendingLeds { kNoLedCommand = 0, kLedsOff = 1, kLedsOn = 3 };

    void OnHostCommand(SocketData data, SocketClass* sender);
    void ResetKeyboard();
    void ApplyLedMask(int command, uint8_t mask);
    // An indicator change: at once on the user-interface thread, else kept for its next poll, so that the
    // states and the windows bound to them are only touched there.
    void SetLed(StateVarType& led, int on);
    void ApplyKeptLeds();
    void LoadScript(const char* name, int value);
    void TypeScript();
    void CheckLinks();
    void PlayClick();
    void PlayBeep();
    void Send(uint8_t code) { Output.Write(code); }
    void SendAnswer(std::initializer_list<uint8_t> bytes);
    // Shift corrections of the table keys.
    void PressShift();
    void ReleaseShift();

    // Commands may come from the user-interface thread (the converter) and a line's reader thread at once.
    std::mutex commandLock_;
    int pendingLeds_ = kNoLedCommand;
    std::vector<std::pair<StateVarType*, int>> keptLeds_;
    std::atomic<bool> ledsKept_{false};
    std::thread::id interfaceThread_ = std::this_thread::get_id();
    uint32_t pendingLedsTime_ = 0;
    std::atomic<bool> autoRepeat_{true};
    std::atomic<bool> bell_{true};
    std::atomic<bool> click_{true};

    // Key handling and script typing: the user-interface thread.
    uint32_t keyPressTime_ = 0;
    uint32_t lastRepeatTime_ = 0;
    uint16_t heldKey_ = 0;  // scan code, bit 8 the extended flag; 0 none
    WPARAM heldVirtualKey_ = 0;
    HWND heldWindow_ = nullptr;  // the top-level window the held key was pressed in
    bool shiftSent_ = false;
    int scriptSkip_ = 0;
    std::vector<char> script_;  // the text and a terminating zero
    size_t scriptPosition_ = 0;
    bool scriptTyping_ = false;
};

// The module's constructor of the type "MS7004".
ObjectClass* CreateMS7004(ConfigInterface* parent, const char* objectName);
