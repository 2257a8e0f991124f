// The MS7004 converter ("MS7004_Converter"): between an MS7004 keyboard and an ASCII line. Key
// codes become the characters and key strings a ZOD terminal sends its computer; what the computer
// sends back (ESC =, ESC >, SO, SI, BEL) keeps the keyboard's indicators and bell in step.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sorvex/main_classes.h"
#include "sorvex/params.h"
#include "sorvex/sockets.h"

class MS7004_Converter : public ToolClass, public FastTicksUserClass {
public:
    static constexpr int kKeyStringCount = 44;

    MS7004_Converter(ConfigInterface* config, const char* name);
    ~MS7004_Converter() override;

    void OnFastTick() override;

    // Writes one character to the computer, following XOFF and XON with the hold indicator.
    void SendChar(uint8_t c);
    // Starts a key string, one character now and one per fast tick; dropped while another goes out.
    void SendKeyString(const std::string& text);

    Input_SocketClass KeyInput;                               // "MS7004": key codes
    Output_SocketClass KeyOutput;                             // "MS7004": keyboard commands
    Input_SocketClass AsciiInput;                             // "ASCII": the computer's output
    Output_SocketClass AsciiOutput;                           // "ASCII": characters for the computer
    std::vector<std::unique_ptr<StringConstant>> KeyStrings;  // ANSI_STR_FOR_KEY[...]

private:
    enum PowerUp { kNoAnswer, kAnswer1, kAnswer10, kAnswer100 };

    void OnKeyCode(SocketData data, SocketClass* sender);
    void OnHostChar(SocketData data, SocketClass* sender);
    void KeyboardFound();
    void HandleKey(uint8_t code);
    void HandleSpecial(uint8_t code, uint8_t special);
    // A keyboard command, or one with its LED mask, written without another thread's command between.
    void Command(uint8_t command);
    void Command(uint8_t command, uint8_t mask);
    void ToggleIndicator(std::atomic<bool>& mode, uint8_t mask);
    void CheckLinks();

    std::recursive_mutex commandLock_;
    std::mutex queueLock_;
    std::string sendQueue_;

    // Shared by the emulation thread (the computer's output) and the user-interface thread.
    std::atomic<bool> russian_{false};
    std::atomic<bool> lock_{false};
    std::atomic<bool> shift_{false};
    std::atomic<bool> ctrl_{false};
    std::atomic<bool> keypadApplication_{false};
    std::atomic<uint32_t> xoffTime_{0};
    std::atomic<uint32_t> layoutSwitchTime_{0};
    std::atomic<bool> keyboardFound_{false};

    bool escSeen_ = false;  // the computer's side
    uint8_t lastKeyCode_ = 0;
    PowerUp powerUp_ = kNoAnswer;
    std::vector<std::string> keyStringVector_;
};

// The module's constructor of the type "MS7004_Converter".
ObjectClass* CreateMS7004_Converter(ConfigInterface* parent, const char* objectName);
