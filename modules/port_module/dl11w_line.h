// The DL11-W serial line unit and its line clock as registers and timing:
// RCSR, RBUF, XCSR, XBUF and LKS, the receive FIFO paced by the character time,
// the transmitter's holding register and shifter paced by the character time and
// the CPS limit, loop mode and the periodic line clock. All timing is emulated
// time. Registers live in the bus's memory image, interrupts and processor-poll
// calls go through the PDP-11 device base; the device object supplies emulated
// time, bus events, its sockets and parameters through the hooks at the end.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>

#include "sorvex/PDP11A16_classes.h"
#include "sorvex/spin_lock.h"

class DL11W_Line : public PDP11A16_DeviceClass {
public:
    // Timed work, run through RunEvent by a bus event or a processor-poll call.
    enum class Event { DeliverReceivedChar, OnTransmitterReady, OnTransmitComplete, OnLineClockTick, OnBreakStart };

    struct Layout {
        uint16_t baseAddress = 0177560;  // RCSR; RBUF, XCSR, XBUF follow
        uint16_t baseVector = 060;       // receiver; transmitter at +4
        int bitsPerByte = 10;
        int lineClockHz = 50;
        bool portDisabled = false;
        bool clockDisabled = false;  // effective, after the LTC Clock rule
    };

    static constexpr uint16_t kLksAddress = 0177546;
    static constexpr uint16_t kLineClockVector = 0100;

    static constexpr uint16_t kDone = 0200, kReady = 0200, kIe = 0100;
    static constexpr uint16_t kLoop = 04, kBreak = 01;
    static constexpr uint16_t kRbufError = 0100000, kRbufOverrun = 040000, kRbufFraming = 020000;
    static constexpr uint16_t kLksTick = 0200;

    // Unpaced steps: processor polls instead of timed events.
    static constexpr int kTransmitPolls = 6;
    static constexpr int kReceivePolls = 24;
    static constexpr uint32_t kTransferCycles = 70;
    static constexpr uint32_t kDefaultFrequencyKHz = 5000;
    // Limit of the receive FIFO; bytes beyond it are dropped.
    static constexpr size_t kFifoLimit = size_t(1) << 20;

    // The selectable values, shared by all lines.
    static constexpr int32_t kBaudRates[10] = {0, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 57600};
    static constexpr int32_t kCpsLimits[10] = {0, 500, 550, 600, 650, 700, 750, 800, 850, 900};

    DL11W_Line() = default;
    ~DL11W_Line() override = default;
    DL11W_Line(const DL11W_Line&) = delete;
    DL11W_Line& operator=(const DL11W_Line&) = delete;

    // Sets the addresses, timing constants and speeds and appends the two
    // components ("Terminal Port", "LTC Clock") under the given names.
    void Configure(const Layout& layout, int baud, int cps, const char* portName, const char* clockName);
    const Layout& GetLayout() const { return layout_; }

    // Bus INIT.
    void Reset() override;
    // Power or Reset state changed: reset and clear RBUF.
    void ResetFromBusState() override;
    // Emulation prepared: timing values, the line clock and the device-table rows.
    void Prepare(uint32_t cpuFrequencyKHz);
    void RunEvent(Event e);

    // Receiver entry of the input socket (any thread).
    void OnByteReceived(int value);
    void ReceiveChar(uint8_t c);
    void OnBreakOn();
    void OnBreakOff();
    void OnBadFrame(int value);

    // The line's speed settings: the parameters' change callbacks report the
    // (snapped) values here; the change commands set the parameters.
    void OnBaudRateParamChanged(int baud);
    void OnCpsLimitParamChanged(int cps);
    void OnChangeBaudRate(int baud);
    void OnChangeCpsLimit(int cps);
    int BaudRate() const { return baudRate_; }
    int CpsLimit() const { return cpsLimit_; }
    uint32_t RunTimeMs() { return uint32_t(EmulatedTimeNs() / 1000000); }

    uint32_t CharacterTime() const { return characterTime_; }
    uint32_t CpsInterval() const { return cpsInterval_; }
    uint32_t TransferDelay() const { return transferDelay_; }
    uint16_t RCSR() const { return rcsr_; }
    uint16_t RBUF() const { return rbuf_; }
    uint16_t XCSR() const { return xcsr_; }
    uint16_t LKS() const { return lks_; }
    bool LoopMode() const { return loop_; }
    // A BREAK set on a paced line and not yet decided, or announced by "BreakOn".
    bool BreakPending() const { return breakStartTime_ != 0; }
    bool BreakAnnounced() const { return breakOnTime_ != 0; }
    size_t FifoSize();
    size_t FifoDropped() const { return fifoDropped_; }

protected:
    virtual uint64_t EmulatedTimeNs() = 0;
    virtual void ScheduleEvent(Event e, uint32_t delayNs, bool periodic) = 0;
    virtual void WriteOutput(uint8_t c) = 0;
    virtual void SendOutputCommand(const char* name, int value) = 0;
    virtual void SendInputCommand(const char* name, int value) = 0;
    virtual void SetBaudRateParam(int baud) = 0;
    virtual void SetCpsLimitParam(int cps) = 0;
    // Messages (the object's name is DeviceName): a format through the language table, printing.
    virtual const char* TranslateText(const char* text) = 0;
    virtual void ShowMessage(const char* text) = 0;
    virtual void WakeBus() = 0;
    virtual void WarnFifoFull() = 0;

private:
    template <Event E>
    static void RunPolled(void* self)
    {
        static_cast<DL11W_Line*>(self)->RunEvent(E);
    }
    void PostPollCall(Event e, int polls);
    void StoreImage(uint32_t address, uint16_t value) { ShowRegister(address, value); }
    void RaiseInterrupt(uint16_t vector, uint16_t brLine, uint16_t position)
    {
        RequestInterrupt(vector, brLine, position, 1);
    }
    void DropInterrupt(uint16_t vector) { CancelInterrupt(vector); }

    uint16_t ReceiverVector() const { return layout_.baseVector; }
    uint16_t TransmitterVector() const { return uint16_t(layout_.baseVector + 4); }

    uint16_t ReadRCSR() { return rcsr_; }
    uint16_t ReadXCSR() { return xcsr_; }
    uint16_t ReadLKS() { return lks_; }
    void WriteRCSR(uint16_t v);
    uint16_t ReadRBUF();
    void WriteRBUF(uint16_t);
    void WriteXCSR(uint16_t v);
    void WriteXBUF(uint16_t v);
    void WriteLKS(uint16_t v);
    // A message format's translation, used only with the format's conversions.
    const char* CheckedText(const char* format);
    void PrintSpeedHead(const char* head);
    void PrintSpeedValue(int value, const char* unitFormat);

    void DeliverNow(uint8_t c, uint64_t now);
    void DeliverReceivedChar();
    void ReleaseWaitingChar();
    void ScheduleDelivery(uint32_t delayNs);
    void EmptyFifo();
    void OnTransmitterReady();
    void OnTransmitComplete();
    void OnLineClockTick();

    // BREAK: XCSR bit 0 set, the decision one 10-bit time later, and bit 0 cleared.
    bool BreakInProgress() const { return breakStartTime_ != 0 || breakOnTime_ != 0; }
    // The rate is read once: the terminal's menu may set it to 0 (Maximal) from another thread.
    uint64_t BitTime() const { return TimeOfBits(1); }
    uint64_t TenBitTime() const { return TimeOfBits(10); }
    uint64_t TimeOfBits(uint64_t bits) const
    {
        const int baud = baudRate_.load(std::memory_order_relaxed);
        return baud > 0 ? bits * 1000000000ull / uint64_t(baud) : 0;
    }
    uint32_t BitCount(uint32_t duration) const;
    void StartBreak();
    void OnBreakStart();
    void DecideBreak(uint64_t now);
    void EndBreak();
    void EndPendingBreak(uint64_t now);
    // A character the far end receives: to the own receiver in loop mode, else the output.
    void SendToFarEnd(uint8_t c);

    Layout layout_;

    uint16_t rcsr_ = 0, rbuf_ = 0, xcsr_ = 0, lks_ = 0;

    SpinLock fifoLock_;
    std::deque<uint8_t> fifo_;
    size_t fifoDropped_ = 0;
    bool fifoWarned_ = false;
    uint64_t lastDeliveryTime_ = 0;
    bool waitForRead_ = false;

    bool receiverIe_ = false, transmitterIe_ = false;
    bool loop_ = false, breakBit_ = false, previousBreak_ = false;

    std::atomic<uint32_t> characterTime_{0};
    std::atomic<uint32_t> cpsInterval_{0};
    uint32_t transferDelay_ = 0;
    std::atomic<int> baudRate_{9600};
    std::atomic<int> cpsLimit_{0};

    int32_t holding_ = -1;
    int32_t shifter_ = -1;
    bool transmitterPolled_ = false;  // the transmitter's next step waits as a processor-poll call

    int32_t breakChar_ = -1;
    bool dropChar_ = false, framingError_ = false, earlyBreakEnd_ = false;
    uint64_t breakStartTime_ = 0, breakOnTime_ = 0;
    uint64_t lastReadyTime_ = 0;
    bool backToBack_ = false;
};
