// "HX": a tool in a serial line between a machine and its terminal that lends eight disk images
// (HX0..HX7) over the HX protocol. Bytes from the machine go through the protocol parser; what is
// not protocol goes on to the terminal, and the terminal's bytes go to the machine (held back while
// a message arrives). Line commands are relayed both ways; "BrEaK" puts a BREAK on the host line.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "modules/dsk_module/hx_protocol.h"
#include "modules/dsk_module/image_unit.h"
#include "sorvex/abstract_model_storage.h"
#include "sorvex/main_classes.h"
#include "sorvex/params.h"
#include "sorvex/sockets.h"

class HX_tool : public ToolClass,
                public StorageMediaUserInterface,
                public Abstract_DSK_DeviceInterface,
                public TicksUserClass,
                public ThreadOwnerInterface,
                private HxProtocolHost {
public:
    static constexpr int kUnitCount = 8;

    HX_tool(ConfigInterface* config, const char* objectName);
    ~HX_tool() override;

    // StorageMediaUserInterface
    bool AttachImage(int unit, const char* path, bool createAndRemember) override;
    void DetachImage(int unit) override;
    // Abstract_DSK_DeviceInterface
    int ReadBlocks(int unit, uint32_t block, int bytes, void* buffer) override;
    int WriteBlocks(int unit, uint32_t block, int bytes, void* buffer) override;
    // TicksUserInterface
    void OnTick() override;
    // ThreadOwnerInterface: the BREAK thread ends.
    void StopThreads() override;

    // The BREAK of the "BrEaK" control text: delayMs milliseconds, 0 for 0.3 ms.
    void StartBreak(uint8_t delayMs) override;
    uint64_t UnitBlocks(int unit) override;

    TextOutput_SocketClass Log;
    Input_SocketClass HostInput;
    Output_SocketClass HostOutput;
    Input_SocketClass TtyInput;
    Output_SocketClass TtyOutput;
    StateVarType PackData;

private:
    struct Unit {
        ImageUnit image;  // Size() in blocks
        std::atomic<uint32_t> headerBytes{0};
    };

    void ParseHostByte(SocketData data, SocketClass* sender);
    void OnTtyByte(SocketData data, SocketClass* sender);
    // Writes the held terminal bytes to the host; expects hostWriteMutex_ held.
    void FlushHeld();
    // Puts BREAKs on the host line until none waits.
    void BreakThread(uint8_t delayMs);
    void SendBreak(uint8_t delayMs);
    void RegisterRelays();
    // Relayed command Which of the relay table, from the host input to the TTY output or from the
    // TTY input to the host output.
    template <int Which>
    void RelayFromHost(intptr_t value, SocketClass* sender);
    template <int Which>
    void RelayFromTty(intptr_t value, SocketClass* sender);
    void RelayReportBaudRate(intptr_t value, SocketClass* sender);
    void RelayBaudRateReported(intptr_t value, SocketClass* sender);

    // HxProtocolHost
    void SendToHost(const uint8_t* bytes, size_t size) override;
    void SendToTty(const uint8_t* bytes, size_t size) override;
    void LogText(const std::string& text) override;
    const char* Translate(const char* format) override;
    int ReadUnit(int unit, uint32_t block, int bytes, void* buffer) override;
    int WriteUnit(int unit, uint32_t block, int bytes, const void* buffer) override;
    bool PackReplies() override { return PackData.GetState() == 1; }

    Unit units_[kUnitCount];
    HxProtocolParser parser_;
    // Guards the held bytes and every write to the host output, so that typed bytes never land
    // inside a reply; recursive, since a peer may answer on the writing thread.
    std::recursive_mutex hostWriteMutex_;
    std::string held_;
    // Guards the three below. One BREAK runs at a time and at most one waits behind it: the
    // requests that come meanwhile fold into the waiting one, so the parser never waits.
    std::mutex breakMutex_;
    std::thread breakThread_;
    bool breakRunning_ = false;
    int waitingBreakMs_ = -1;  // -1: none waits
};

ObjectClass* CreateHX_tool(ConfigInterface* parent, const char* objectName);
