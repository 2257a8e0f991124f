// "UKNC_NET_Loader": sends a boot file to a UKNC through its network boot ROM. It probes the line
// with "*" once per tick until the machine answers "*", then runs the handshake, the header, the
// escaped body, the end marker and the checksum. The handshake is a state machine on the 15 ms
// tick fed by the bytes the machine sends; silence beyond a time limit ends it.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "sorvex/main_classes.h"
#include "sorvex/params.h"
#include "sorvex/sockets.h"
#include "sorvex/spin_lock.h"

// The bytes after the answer 0376 of the machine: the header with the key, the body with the
// bytes 0373..0377 escaped, the end marker with the checksum and the trailer.
std::vector<uint8_t> UkncNetFrame(uint8_t key, const std::vector<uint8_t>& data);

class UKNC_NET_Loader : public ToolClass, public TicksUserClass, public FastTicksUserClass {
public:
    // How long the handshake waits for each byte of the machine.
    static constexpr uint32_t kAnswerTimeoutMs = 3000;

    UKNC_NET_Loader(ConfigInterface* config, const char* objectName);
    ~UKNC_NET_Loader() override;

    // TicksUserInterface, FastTicksUserInterface
    void OnTick() override;
    void OnFastTick() override;

    bool IsBusy() const { return step_ != Step::Idle; }

    Input_SocketClass Input;
    Output_SocketClass Output;
    PathParameter BootFile;
    IntegerParameter BytesToSend;
    StateVarType Load;

private:
    enum class Step { Idle, AwaitStart, AwaitFirst, AwaitKey, AwaitReady };

    void CheckLinks();
    void OnLoadChanged(const char* name, int value);
    void OnByteReceived(SocketData data, SocketClass* sender);
    bool CheckFile();
    void SendBootFile();
    // One byte of the machine for the step waiting; false once the transfer has ended.
    bool TakeAnswer(uint8_t byte);
    void SendBody();
    void Fail();
    void Send(uint8_t byte) { Output.Write(byte); }

    // Shared with the receiving thread.
    std::atomic<int> phase_{0};  // 2 when the last byte received was "*"
    std::atomic<bool> collecting_{false};
    SpinLock queueLock_;
    std::vector<uint8_t> queue_;  // the machine's bytes during a transfer

    Step step_ = Step::Idle;
    uint8_t key_ = 0;
    uint32_t waitingSince_ = 0;
    bool finished_ = false;
    bool fileErrorShown_ = false;  // once per arming
};

ObjectClass* CreateUKNC_NET_Loader(ConfigInterface* parent, const char* objectName);
