// "UKNCcomSender": sends a boot file to a UKNC over a plain serial line once the machine's prompt
// character was the last byte it sent and the line stayed quiet; it can stamp the time and date
// into the boot block first.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "modules/main_module/Booter.h"
#include "sorvex/main_classes.h"
#include "sorvex/params.h"
#include "sorvex/sockets.h"

// Stamps the time of day (50 Hz ticks, high half at 504, low half at 506) and the RT-11 date
// word (at 508) into a boot block of at least 510 bytes, little-endian.
void StampUkncDateTime(uint8_t* block, const BootDateTime& now);

class UKNCcomSender : public ToolClass, public TicksUserClass {
public:
    using Clock = BootDateTime (*)();

    UKNCcomSender(ConfigInterface* config, const char* objectName);
    ~UKNCcomSender() override;

    // TicksUserInterface
    void OnTick() override;
    // The host's local time by default; tests give their own.
    void SetClock(Clock clock) { clock_ = clock; }

    Input_SocketClass Input;
    Output_SocketClass Output;
    StringConstant PromptChar;
    PathParameter BootFile;
    IntegerParameter BytesToSend;
    IntegerConstant Imprint_Date_Time;
    IntegerConstant Wait_at_Prompt_sec;
    StateVarType Load;

private:
    void CheckLinks();
    void OnLoadChanged(const char* name, int value);
    void OnByteReceived(SocketData data, SocketClass* sender);
    bool CheckFile();
    void SendBootFile();

    // Shared with the receiving thread.
    std::atomic<int> phase_{0};  // 0 nothing, 2 the last byte was the prompt, 3 sending
    std::atomic<uint32_t> lastReceived_{0};
    uint8_t prompt_ = '@';

    bool finished_ = false;
    bool fileErrorShown_ = false;  // once per arming
    Clock clock_ = &LocalBootDateTime;
};

ObjectClass* CreateUKNCcomSender(ConfigInterface* parent, const char* objectName);
