// The MY disk controller board ("MY_Board"), a device on the board's own bus: its ROM, RAM, the DMA
// window into host memory, the board side of the bridge registers, SEL1, the page register with its
// movable RAM page, and the host-INIT interrupt.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "sorvex/PDP11A16_classes.h"
#include "sorvex/abstract_model.h"
#include "sorvex/params.h"

class MY_BusBridgeInterface;

// What the bridge calls on the board, from the host's emulation thread.
class MY_BoardInterface : public InterfaceClass {
public:
    explicit MY_BoardInterface(ObjectClass* owner) : InterfaceClass(owner, "MY_BoardInterface") {}
    // A word, or a byte in its place in the word with the other byte 0.
    virtual void HostWroteCSR(uint16_t value) = 0;
    virtual void HostWroteData(uint16_t value) = 0;
    virtual uint16_t HostReadData() = 0;
    // The host bus was initialised.
    virtual void HostInit() = 0;
};

class MY_Board : public AbstractDeviceClass, public PDP11A16_DeviceClass, public MY_BoardInterface {
public:
    static constexpr uint32_t kRomBytes = 8192;
    static constexpr uint32_t kRamBase = 020000, kWindowBase = 040000, kWindowEnd = 0100000;
    static constexpr uint32_t kCsr = 0177100, kData = 0177102, kSel2 = 0177714, kSel1 = 0177716;
    static constexpr uint32_t kPageRegister = 0177760;
    static constexpr uint16_t kHostInitVector = 0100;
    // The bits of the CSR each side writes.
    static constexpr uint16_t kHostBits = 077537, kBoardBits = 0100240;

    MY_Board(ConfigInterface* config, const char* alias);

    // Any step of a board access to host memory through the window.
    void OnUnmappedAccess(int kind, int size, uint32_t address) override;
    // The board's own INIT: clears its CSR.
    void Reset() override;
    void PrepareDevice() override;
    void OnInterruptAcknowledged(uint16_t vector) override;

    void HostWroteCSR(uint16_t value) override;
    void HostWroteData(uint16_t value) override;
    uint16_t HostReadData() override { return data_.load(); }
    void HostInit() override;

    // The power-up: SEL1, the ROM, the page register, PC 010000 and PSW 0340, the CSR.
    void PowerUpReset();
    void OnPowerChanged(const char* name, int value);

    // 0 without a ROM file, 91, 92 or 93 by the file's name, 255 for any other name.
    int Variant() const { return variant_; }
    uint16_t BoardCsr() const { return csr_.load(); }
    uint16_t WindowBase() const { return windowBase_.load(); }
    bool HostInitPending() const { return initPending_.load(); }

    // The "BusBridge" socket that links board and bridge.
    SocketClass& BusBridgeSocket() { return bridgeSocket_; }

    IntegerConstant RAM_Latency_NS;
    IntegerConstant ROM_Latency_NS;

private:
    int CheckBridgeLink(SocketClass* peer, SocketClass* own);
    void OnBridgeLinked(SocketClass* peer, SocketClass* own);
    void AppendError(const std::string& text);
    uint16_t ReadSel1();
    uint16_t ReadCsr();
    void WriteCsr(uint16_t w);
    uint16_t ReadData();
    void WriteData(uint16_t w);
    uint16_t ReadPageRegister();
    void WritePageRegister(uint16_t w);
    // The bits the page register keeps: 0177000 (91, 93) or 0177400 (92).
    uint16_t PageRegisterBits() const { return variant_ == 92 ? 0177400 : 0177000; }
    void MapPage(uint16_t value);
    uint32_t PageBytes() const { return variant_ == 92 ? 512 : 2048; }
    uint32_t PageAddress(uint16_t value) const { return value & (variant_ == 92 ? 0177000 : 0174000); }
    bool IsPlace(uint32_t address) const;
    // True when the board's bus runs on another thread than the caller's.
    bool OnOtherThread() const;
    void WakeBoard();

    Output_SocketClass bridgeSocket_;
    MY_BusBridgeInterface* bridge_ = nullptr;
    std::vector<uint8_t> rom_;
    int variant_ = 0;
    uint16_t sel1_ = 010002;
    // Changed by both threads, each change in one atomic step (the board's own CSR write replaces the word).
    std::atomic<uint16_t> csr_{0};
    std::atomic<uint16_t> data_{0};
    std::atomic<uint16_t> windowBase_{0};
    std::atomic<bool> wakeOnData_{false};
    std::atomic<bool> initPending_{false};
    uint16_t pageRegister_ = 0;
    int mappedPage_ = -1;
    std::vector<uint8_t> pageBuffer_;
    // Addresses the page has taken (never another owner's registers).
    std::vector<uint8_t> pageHeld_;
};

ObjectClass* CreateMY_Board(ConfigInterface* parent, const char* objectName);
