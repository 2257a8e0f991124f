// "ODT_Loader": types a script file into the console ODT of a machine linked by a ByteStream pair.
// It waits for the ODT prompt and a quiet line, then sends one character per 15 ms tick, pausing
// after each command until the machine is ready for the next and checking the echo of every digit.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "sorvex/main_classes.h"
#include "sorvex/params.h"
#include "sorvex/sockets.h"

class ODT_Loader : public ToolClass, public TicksUserClass, public FastTicksUserClass {
public:
    static constexpr size_t kScriptLimit = 262142;

    ODT_Loader(ConfigInterface* config, const char* objectName);
    ~ODT_Loader() override;

    // TicksUserInterface, FastTicksUserInterface
    void OnTick() override;
    void OnFastTick() override;

    bool IsLoading() const { return loading_; }

    Input_SocketClass Input;
    Output_SocketClass Output;
    StringParameter PromptChar;
    IntegerConstant Wait_at_Prompt_sec;
    PathParameter ScriptFile;
    StateVarType Load;

private:
    void CheckLinks();
    void OnLoadChanged(const char* name, int value);
    void OnEcho(SocketData data, SocketClass* sender);
    bool CheckScript();
    void LoadScript();
    void SendNextChar();
    uint8_t NextScriptChar();
    void OnPromptChanged(const char* name, const char* value);
    void ReportMismatch();

    // Shared with the receiving thread.
    std::atomic<int> phase_{0};  // 0 none, 1 after CR or LF, 2 the prompt followed
    std::atomic<uint32_t> lastReceived_{0};
    std::atomic<bool> waitForField_{false};
    std::atomic<bool> waitForPrompt_{false};
    std::atomic<bool> echoPending_{false};
    std::atomic<uint8_t> lastSent_{0};
    std::atomic<uint32_t> mismatch_{0};  // a wrong echo not yet reported: flag, sent, received
    std::atomic<uint8_t> prompt_{'@'};   // 0: any character after a line end counts

    bool loading_ = false;
    bool finished_ = false;
    bool fileErrorShown_ = false;  // once per arming
    std::vector<uint8_t> script_;
    size_t position_ = 0;
};

ObjectClass* CreateODT_Loader(ConfigInterface* parent, const char* objectName);
