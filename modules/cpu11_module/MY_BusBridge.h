// The MY disk controller's bus bridge ("MY_BusBridge"), the host side: a CSR at 0172140 and a
// data register at 0172142 on the host's bus, interrupt vector 0170, and the board's accesses to
// host memory through its DMA window.
#pragma once

#include <atomic>
#include <cstdint>

#include "sorvex/PDP11A16_classes.h"
#include "sorvex/abstract_model.h"

class MY_BoardInterface;

// What the board calls on the bridge, from the board's emulation thread.
class MY_BusBridgeInterface : public InterfaceClass {
public:
    explicit MY_BusBridgeInterface(ObjectClass* owner) : InterfaceClass(owner, "MY_BusBridgeInterface") {}
    // One step (kind) of a board access to host memory at hostAddress; boardBytes is the board's
    // memory at the window address (a word, or the one byte for size 1). False when the host address
    // fails the access.
    virtual bool HostBusAccess(int kind, int size, uint16_t hostAddress, uint8_t* boardBytes) = 0;
    // The board wrote its CSR.
    virtual void SetStatus(uint16_t boardCsr) = 0;
    // Puts the host processor's next run back by ns.
    virtual void DelayHostCPU(uint32_t ns) = 0;
};

class MY_BusBridge : public AbstractDeviceClass, public PDP11A16_DeviceClass, public MY_BusBridgeInterface {
public:
    static constexpr uint32_t kCsr = 0172140, kData = 0172142;
    static constexpr uint16_t kVector = 0170;

    MY_BusBridge(ConfigInterface* config, const char* alias);

    // Host bus INIT: tells the board.
    void Reset() override;
    void PrepareDevice() override;

    bool HostBusAccess(int kind, int size, uint16_t hostAddress, uint8_t* boardBytes) override;
    void SetStatus(uint16_t boardCsr) override;
    void DelayHostCPU(uint32_t ns) override;

    // The "BusBridge" socket that links board and bridge.
    SocketClass& BusBridgeSocket() { return boardSocket_; }

    uint16_t HostCsr() const { return hostCsr_.load(); }
    MY_BoardInterface* Board() const { return board_; }

private:
    int CheckBoardLink(SocketClass* peer, SocketClass* own);
    void OnBoardLinked(SocketClass* peer, SocketClass* own);
    void IgnoreData(uintptr_t, SocketClass*) {}
    uint16_t ReadCsr();
    void WriteCsr(uint16_t w);
    uint16_t ReadData();
    void WriteData(uint16_t w);
    // Runs a host register callback on this thread so that it never overlaps the host's slice.
    void HostCallback(int kind, int size, uint32_t address);

    Input_SocketClass boardSocket_;
    MY_BoardInterface* board_ = nullptr;
    // Changed by both threads: every change one atomic read-modify-write.
    std::atomic<uint16_t> hostCsr_{0};
    std::atomic<uint16_t> data_{0};
    bool interruptEnable_ = false;
};

ObjectClass* CreateMY_BusBridge(ConfigInterface* parent, const char* objectName);
