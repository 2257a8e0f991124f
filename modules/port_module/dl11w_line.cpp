#include "modules/port_module/dl11w_line.h"

#include <algorithm>

#include "sorvex/line_status_commands.h"
#include "sorvex/string_format.h"

namespace {

constexpr int RCSR_Offset = 0, RBUF_Offset = 2, XCSR_Offset = 4, XBUF_Offset = 6;
constexpr uint16_t ReceiverBR = 4, TransmitterBR = 4, LineClockBR = 6;
constexpr uint16_t ReceiverPosition = 1, TransmitterPosition = 2, LineClockPosition = 1;

}  // namespace

void DL11W_Line::Configure(const Layout& layout_, int baud, int cps, const char* portName, const char* clockName)
{
    layout = layout_;
    baudRate = baud;
    cpsLimit = cps;
    DeviceComponent port;
    port.disabled = layout.portDisabled;
    port.wordCount = 4;
    port.baseAddress = layout.baseAddress;
    port.vectorCount = 2;
    port.vector = layout.baseVector;
    port.latencyNs = 600;
    port.access = 3;
    port.name = portName;
    DeviceComponent clock = port;
    clock.disabled = layout.clockDisabled;
    clock.wordCount = 1;
    clock.baseAddress = LKS_Address;
    clock.vectorCount = 1;
    clock.vector = LineClockVector;
    clock.name = clockName;
    Registers<DL11W_Line>(port, {{RCSR_Offset, &DL11W_Line::ReadRCSR, &DL11W_Line::WriteRCSR, IE | 1},
                                 {RBUF_Offset, &DL11W_Line::ReadRBUF, &DL11W_Line::WriteRBUF, 0, RegisterRead::Effects},
                                 {XCSR_Offset, &DL11W_Line::ReadXCSR, &DL11W_Line::WriteXCSR, IE | LOOP | BREAK},
                                 {XBUF_Offset, nullptr, &DL11W_Line::WriteXBUF, 0377}});
    Registers<DL11W_Line>(clock, {{0, &DL11W_Line::ReadLKS, &DL11W_Line::WriteLKS, LKS_TICK | IE}});
}

void DL11W_Line::PostPollCall(Event e, int polls)
{
    if (!bus_)
        return;
    void (*run)(void*) = nullptr;
    switch (e) {
        case Event::DeliverReceivedChar: run = &RunPolled<Event::DeliverReceivedChar>; break;
        case Event::OnTransmitterReady: run = &RunPolled<Event::OnTransmitterReady>; break;
        case Event::OnTransmitComplete: run = &RunPolled<Event::OnTransmitComplete>; break;
        case Event::OnLineClockTick: run = &RunPolled<Event::OnLineClockTick>; break;
        case Event::OnBreakStart: run = &RunPolled<Event::OnBreakStart>; break;
    }
    bus_->PostDelayedCall(this, run, polls);
}

size_t DL11W_Line::FifoSize()
{
    ScopedSpinLock guard(&fifoLock);
    return fifo.size();
}

void DL11W_Line::WriteRCSR(uint16_t v)
{
    bool wasIE = receiverIE;
    if (v & 1) {
        SendInputCommand(LineStatus::Go, 0);
        rcsr &= ~DONE;
        ReleaseWaitingChar();
    }
    receiverIE = v & IE;
    rcsr = uint16_t((rcsr & DONE) | (receiverIE ? IE : 0));
    StoreImage(layout.baseAddress + RCSR_Offset, rcsr);
    // A byte from another thread sets DONE with its interrupt request.
    SetQuietRead(layout.baseAddress + RCSR_Offset, !receiverIE);
    if (!wasIE && receiverIE && (rcsr & DONE))
        RaiseInterrupt(ReceiverVector(), ReceiverBR, ReceiverPosition);
    else if (wasIE && !receiverIE)
        DropInterrupt(ReceiverVector());
}

uint16_t DL11W_Line::ReadRBUF()
{
    if (rcsr & DONE) {
        rcsr &= ~DONE;
        StoreImage(layout.baseAddress + RCSR_Offset, rcsr);
        ReleaseWaitingChar();
    }
    if (rbuf & RBUF_OVERRUN) {
        rbuf &= ~RBUF_OVERRUN;
        if (!(rbuf & RBUF_FRAMING))
            rbuf &= ~RBUF_ERROR;
    }
    DropInterrupt(ReceiverVector());
    return rbuf;
}

void DL11W_Line::WriteRBUF(uint16_t)
{
    rcsr &= ~DONE;
    StoreImage(layout.baseAddress + RCSR_Offset, rcsr);
    StoreImage(layout.baseAddress + RBUF_Offset, rbuf);
    DropInterrupt(ReceiverVector());
    ReleaseWaitingChar();
}

void DL11W_Line::WriteXCSR(uint16_t v)
{
    bool wasIE = transmitterIE;
    transmitterIE = v & IE;
    bool newLoop = v & LOOP;
    if (newLoop != loop) {
        loop = newLoop;
        ShowMessage(
            FormatText(CheckedText(loop ? "%s: Loop Mode ON\n" : "%s: Loop Mode OFF\n"), DeviceName().c_str()).c_str());
    }
    breakBit = v & BREAK;
    xcsr = uint16_t((xcsr & READY) | (transmitterIE ? IE : 0) | (loop ? LOOP : 0) | (previousBreak ? BREAK : 0));
    if (breakBit && !previousBreak)
        StartBreak();
    else if (!breakBit && previousBreak)
        EndBreak();
    previousBreak = breakBit;
    StoreImage(layout.baseAddress + XCSR_Offset, xcsr);
    if (!wasIE && transmitterIE && (xcsr & READY))
        RaiseInterrupt(TransmitterVector(), TransmitterBR, TransmitterPosition);
    else if (wasIE && !transmitterIE)
        DropInterrupt(TransmitterVector());
}

void DL11W_Line::WriteXBUF(uint16_t v)
{
    StoreImage(layout.baseAddress + XBUF_Offset, 0);
    if (!(xcsr & READY))
        return;  // lost, as on the real line
    holding = v & 0377;
    xcsr &= ~READY;
    StoreImage(layout.baseAddress + XCSR_Offset, xcsr);
    DropInterrupt(TransmitterVector());
    if (shifter >= 0)
        return;  // waits in the holding register
    backToBack = false;
    if (characterTime == 0 && cpsInterval == 0)
        PostPollCall(Event::OnTransmitterReady, TransmitPolls);
    else
        ScheduleEvent(Event::OnTransmitterReady, transferDelay, false);
}

void DL11W_Line::WriteLKS(uint16_t v)
{
    if (!(v & LKS_TICK))
        lks &= ~LKS_TICK;
    if (v & IE) {
        if (!(lks & IE) && (lks & LKS_TICK))
            RaiseInterrupt(LineClockVector, LineClockBR, LineClockPosition);
        lks |= IE;
    }
}

void DL11W_Line::Reset()
{
    ScopedRecursiveSpinLock guard(&RegisterLock());
    EmptyFifo();
    xcsr = READY;
    StoreImage(layout.baseAddress + XCSR_Offset, xcsr);
    breakBit = false;
    if (previousBreak) {
        previousBreak = false;
        SendOutputCommand(LineStatus::BreakOff, 0);
    }
    // A BREAK in progress ends: a pending decision finds nothing to do, the transmitter sends.
    breakStartTime = 0;
    breakOnTime = 0;
    if (loop) {
        loop = false;
        ShowMessage(FormatText(CheckedText("%s: Loop Mode OFF\n"), DeviceName().c_str()).c_str());
    }
    transmitterIE = false;
    StoreImage(layout.baseAddress + XBUF_Offset, 0);
    rcsr = 0;
    StoreImage(layout.baseAddress + RCSR_Offset, rcsr);
    receiverIE = false;
    StoreImage(layout.baseAddress + RBUF_Offset, rbuf);
    lks = LKS_TICK;
    StoreImage(LKS_Address, lks);
}

void DL11W_Line::ResetFromBusState()
{
    if (!tables_)
        return;  // not on a bus yet
    ScopedRecursiveSpinLock guard(&RegisterLock());
    Reset();
    rbuf = 0;
    StoreImage(layout.baseAddress + RBUF_Offset, rbuf);
}

void DL11W_Line::Prepare(uint32_t cpuFrequencyKHz)
{
    if (baudRate != 0)
        characterTime = uint32_t(uint64_t(layout.bitsPerByte) * 1000000000ull / uint64_t(baudRate));
    if (cpsLimit != 0)
        cpsInterval = uint32_t(1000000000u / uint32_t(cpsLimit));
    // A bus without a processor reports 0 kHz: take the default frequency.
    uint32_t khz = cpuFrequencyKHz ? cpuFrequencyKHz : DefaultFrequencyKHz;
    transferDelay = TransferCycles * 1000000u / khz;
    if (!layout.clockDisabled)
        ScheduleEvent(Event::OnLineClockTick, uint32_t(1000000000u / uint32_t(layout.lineClockHz)), true);
    PrintInfoRow(TranslateText("DL11-W Option"));
}

void DL11W_Line::RunEvent(Event e)
{
    switch (e) {
        case Event::DeliverReceivedChar: DeliverReceivedChar(); break;
        case Event::OnTransmitterReady: OnTransmitterReady(); break;
        case Event::OnTransmitComplete: OnTransmitComplete(); break;
        case Event::OnLineClockTick: OnLineClockTick(); break;
        case Event::OnBreakStart: OnBreakStart(); break;
    }
}

// ---- Receiver ----

void DL11W_Line::OnByteReceived(int value)
{
    WakeBus();
    if (value < 0)
        return;
    ScopedRecursiveSpinLock guard(&RegisterLock());
    if (!loop)  // in loop mode the line's bytes are ignored
        ReceiveChar(uint8_t(value));
}

void DL11W_Line::ScheduleDelivery(uint32_t delayNs)
{
    if (delayNs == 0)
        PostPollCall(Event::DeliverReceivedChar, ReceivePolls);
    else
        ScheduleEvent(Event::DeliverReceivedChar, delayNs, false);
}

void DL11W_Line::DeliverNow(uint8_t c, uint64_t now)
{
    lastDeliveryTime = now;
    rbuf = uint16_t((rbuf & 0177400) | c);
    rcsr |= DONE;
    StoreImage(layout.baseAddress + RBUF_Offset, rbuf);
    StoreImage(layout.baseAddress + RCSR_Offset, rcsr);
    if (receiverIE)
        RaiseInterrupt(ReceiverVector(), ReceiverBR, ReceiverPosition);
}

void DL11W_Line::ReceiveChar(uint8_t c)
{
    ScopedRecursiveSpinLock guard(&RegisterLock());
    enum { Queued, QueuedAndScheduled, QueuedWaiting, Deliver, Full } action;
    uint32_t charTime = characterTime;
    uint64_t now = EmulatedTimeNs();
    uint64_t elapsed = now - lastDeliveryTime;
    {
        ScopedSpinLock fifoGuard(&fifoLock);
        if (fifo.size() >= FifoLimit) {
            fifoDropped++;
            action = Full;
        } else if (!fifo.empty()) {
            fifo.push_back(c);
            action = Queued;
        } else if (rcsr & DONE) {
            fifo.push_back(c);
            action = charTime != 0 && elapsed < charTime ? QueuedAndScheduled : QueuedWaiting;
        } else if (elapsed >= charTime) {
            action = Deliver;
        } else {
            fifo.push_back(c);
            action = QueuedAndScheduled;
        }
    }
    switch (action) {
        case Full:
            if (!fifoWarned) {
                fifoWarned = true;
                WarnFifoFull();
            }
            break;
        case Queued: break;
        case QueuedAndScheduled: ScheduleEvent(Event::DeliverReceivedChar, uint32_t(charTime - elapsed), false); break;
        case QueuedWaiting: waitForRead = true; break;
        case Deliver: DeliverNow(c, now); break;
    }
}

void DL11W_Line::DeliverReceivedChar()
{
    ScopedRecursiveSpinLock guard(&RegisterLock());
    uint8_t c;
    bool more;
    {
        ScopedSpinLock fifoGuard(&fifoLock);
        if (fifo.empty())
            return;
        if (rcsr & DONE) {
            waitForRead = true;
            return;
        }
        c = fifo.front();
        fifo.pop_front();
        more = !fifo.empty();
    }
    uint32_t charTime = characterTime;
    uint64_t now = EmulatedTimeNs();
    uint64_t elapsed = now - lastDeliveryTime;
    DeliverNow(c, now);
    if (more)
        ScheduleDelivery(elapsed >= charTime ? charTime : uint32_t(2 * uint64_t(charTime) - elapsed));
}

// A byte waiting for DONE to clear follows one character time later, whether the
// program cleared DONE by reading RBUF or by a write.
void DL11W_Line::ReleaseWaitingChar()
{
    if (!waitForRead)
        return;
    waitForRead = false;
    ScheduleDelivery(characterTime);
}

void DL11W_Line::EmptyFifo()
{
    ScopedSpinLock fifoGuard(&fifoLock);
    fifo.clear();
}

void DL11W_Line::OnBreakOn()
{
    ScopedRecursiveSpinLock guard(&RegisterLock());
    if (rbuf & RBUF_FRAMING)
        return;
    rbuf |= RBUF_ERROR | RBUF_FRAMING;
    StoreImage(layout.baseAddress + RBUF_Offset, rbuf);
    EmptyFifo();
}

void DL11W_Line::OnBreakOff()
{
    ScopedRecursiveSpinLock guard(&RegisterLock());
    if (!(rbuf & RBUF_FRAMING))
        return;
    rbuf &= ~RBUF_FRAMING;
    if (!(rbuf & RBUF_OVERRUN))
        rbuf &= ~RBUF_ERROR;
    StoreImage(layout.baseAddress + RBUF_Offset, rbuf);
}

void DL11W_Line::OnBadFrame(int value)
{
    ScopedRecursiveSpinLock guard(&RegisterLock());
    OnBreakOn();
    ReceiveChar(uint8_t(value));
}

// ---- Transmitter ----

void DL11W_Line::OnTransmitterReady()
{
    ScopedRecursiveSpinLock guard(&RegisterLock());
    xcsr |= READY;
    shifter = holding;
    holding = -1;
    StoreImage(layout.baseAddress + XCSR_Offset, xcsr);
    if (transmitterIE)
        RaiseInterrupt(TransmitterVector(), TransmitterBR, TransmitterPosition);
    if (BreakInProgress())
        dropChar = true;
    uint64_t now = EmulatedTimeNs();
    uint32_t charTime = characterTime, cps = cpsInterval;
    if (charTime == 0 && cps == 0) {
        PostPollCall(Event::OnTransmitComplete, TransmitPolls);
    } else {
        uint64_t interval = std::max(charTime, cps);
        uint64_t delay = interval;
        if (backToBack) {
            uint64_t late = now - lastReadyTime;
            delay = late < 2 * interval ? 2 * interval - late : interval / 10;
        }
        ScheduleEvent(Event::OnTransmitComplete, uint32_t(delay), false);
    }
    lastReadyTime = now;
}

void DL11W_Line::OnTransmitComplete()
{
    ScopedRecursiveSpinLock guard(&RegisterLock());
    if (shifter < 0)
        return;
    uint8_t c = uint8_t(shifter & 0377);
    if (!dropChar && !BreakInProgress()) {
        if (loop) {
            ReceiveChar(c);
        } else if (framingError) {
            framingError = false;
            SendOutputCommand(LineStatus::BadFrame, c);
        } else {
            WriteOutput(c);
        }
    }
    dropChar = false;
    if (holding >= 0) {
        backToBack = true;
        OnTransmitterReady();
    } else {
        shifter = -1;
        lastReadyTime = 0;
    }
}

void DL11W_Line::OnLineClockTick()
{
    ScopedRecursiveSpinLock guard(&RegisterLock());
    lks |= LKS_TICK;
    StoreImage(LKS_Address, lks);
    if (lks & IE)
        RaiseInterrupt(LineClockVector, LineClockBR, LineClockPosition);
}

// ---- BREAK ----

// Bits of a duration, to the nearest bit; none up to one bit time.
uint32_t DL11W_Line::BitCount(uint32_t duration) const
{
    const uint64_t bit = BitTime();
    return duration <= bit ? 0 : uint32_t((duration + bit / 2) / bit);
}

void DL11W_Line::SendToFarEnd(uint8_t c)
{
    if (loop)
        ReceiveChar(c);
    else
        WriteOutput(c);
}

void DL11W_Line::StartBreak()
{
    xcsr |= BREAK;
    // A BREAK still waiting to be reported after an early end is reported now, before this one.
    if (earlyBreakEnd && breakStartTime != 0)
        DecideBreak(EmulatedTimeNs());
    breakChar = 0;
    if (shifter < 0)
        backToBack = false;
    // Emulated time 0 is a real instant; the times keep 0 for "none".
    const uint64_t now = std::max<uint64_t>(EmulatedTimeNs(), 1);
    if (characterTime == 0) {
        if (loop) {
            ReceiveChar(0);
        } else {
            breakOnTime = now;
            breakStartTime = 0;
            SendOutputCommand(LineStatus::BadFrame, 0);
            SendOutputCommand(LineStatus::BreakOn, 0);
        }
    } else {
        breakStartTime = now;
        breakOnTime = 0;
        ScheduleEvent(Event::OnBreakStart, uint32_t(TenBitTime()), false);
    }
    EmptyFifo();
}

void DL11W_Line::OnBreakStart()
{
    ScopedRecursiveSpinLock guard(&RegisterLock());
    const uint64_t now = EmulatedTimeNs();
    // Only the BREAK that scheduled this decision is decided by it: an event left from a BREAK
    // that ended and was set again waits for the full 10-bit time of the new one.
    if (breakStartTime != 0 && now - breakStartTime < TenBitTime()) {
        ScheduleEvent(Event::OnBreakStart, uint32_t(breakStartTime + TenBitTime() - now), false);
        return;
    }
    DecideBreak(now);
}

void DL11W_Line::DecideBreak(uint64_t now)
{
    const uint8_t b = uint8_t(breakChar & 0377);
    if (breakStartTime != 0) {
        if (loop) {
            ReceiveChar(b);
        } else {
            breakOnTime = std::max<uint64_t>(now, 1);
            SendOutputCommand(LineStatus::BadFrame, b);
            SendOutputCommand(LineStatus::BreakOn, 0);
            if (earlyBreakEnd) {
                const uint64_t length = std::max<uint64_t>(breakOnTime - breakStartTime, characterTime);
                SendOutputCommand(LineStatus::BreakOff, int(length / 1000));
                breakOnTime = 0;
            }
        }
        breakStartTime = 0;
    }
    breakChar = -1;
    earlyBreakEnd = false;
}

void DL11W_Line::EndBreak()
{
    xcsr &= ~BREAK;
    const uint64_t now = EmulatedTimeNs();
    if (breakOnTime != 0)
        SendOutputCommand(LineStatus::BreakOff, int((now - breakOnTime + characterTime) / 1000));
    else if (breakStartTime != 0)
        EndPendingBreak(now);
    breakOnTime = 0;
}

// A BREAK that ended before one 10-bit time is a character at the far end, garbles the one
// being sent, or is still reported as a BREAK of one character time.
void DL11W_Line::EndPendingBreak(uint64_t now)
{
    const uint64_t bit = BitTime();
    const uint32_t sinceStart = uint32_t(now - breakStartTime);
    if (lastReadyTime == 0) {
        // (a) idle transmitter: the data bits below position n read 0, the rest 1.
        const uint32_t n = BitCount(sinceStart);
        breakChar = 0;
        if (n > 9) {
            earlyBreakEnd = true;
            return;
        }
        SendToFarEnd(n <= 1 ? 0377 : uint8_t(0377u << (n - 1)));
        breakStartTime = 0;
    } else if (breakStartTime < lastReadyTime) {
        // (b) the BREAK began before the character now in the shifter: the far end took the
        // BREAK's start for a start bit and then reads the transmitter's bits.
        const uint32_t n1 = BitCount(sinceStart);
        const uint32_t n2 = BitCount(uint32_t(now - lastReadyTime));
        if (n1 > 8) {
            breakChar = 0;
            dropChar = true;
            earlyBreakEnd = true;
            return;
        }
        uint32_t r = 0;
        uint32_t rm = n1 <= 1 ? 1 : 1u << (n1 - 1);
        uint32_t tm = n2 <= 1 ? 1 : (1u << (n2 - 1)) & 0377;
        for (uint32_t i = 0; i < 10 - n1; ++i) {
            if (uint32_t(shifter) & tm)
                r |= rm;
            rm = (rm << 1) & 01777;
            tm = (tm << 1) & 0377;
        }
        breakChar = int32_t(r & 0377);
        if (r == 0) {
            dropChar = true;
            earlyBreakEnd = true;
            return;
        }
        if (!(r & 0400))
            framingError = true;
        shifter = int32_t(r & 0377);
        dropChar = false;
        breakStartTime = 0;
    } else {
        // (c) the BREAK began while the character was on the line: its bits from the BREAK's
        // start to now read 0.
        const uint64_t sinceReady = now - lastReadyTime;
        const uint64_t nEnd = sinceReady / bit;
        const uint64_t s = breakStartTime - lastReadyTime;
        const uint64_t nStart = s <= bit ? 0 : (s + bit / 2) / bit;
        for (uint64_t p = std::max<uint64_t>(nStart, 1); p <= nEnd && p <= 8; ++p)
            shifter &= ~int32_t(1u << (p - 1));
        if (sinceReady > 9 * bit + bit / 4)
            framingError = true;
        breakStartTime = 0;
    }
}

// ---- Speed settings ----

void DL11W_Line::OnBaudRateParamChanged(int baud)
{
    baudRate = baud;
    SendOutputCommand(LineStatus::BaudRateChanged, baud);
}

void DL11W_Line::OnCpsLimitParamChanged(int cps)
{
    cpsLimit = cps;
    SendOutputCommand(LineStatus::CPS_LimitChanged, cps);
}

const char* DL11W_Line::CheckedText(const char* format)
{
    return SafeTranslation(format, TranslateText(format));
}

void DL11W_Line::PrintSpeedHead(const char* head)
{
    ShowMessage(FormatText(CheckedText(head), DeviceName().c_str(), "DL11-W", TranslateText("Terminal Port")).c_str());
}

void DL11W_Line::PrintSpeedValue(int value, const char* unitFormat)
{
    ShowMessage(FormatText(CheckedText(value ? unitFormat : "Maximal\n"), value).c_str());
}

void DL11W_Line::OnChangeBaudRate(int baud)
{
    PrintSpeedHead("%s: %s Component [%s] Baud Rate: ");
    SetBaudRateParam(baud);
    int now = baudRate;
    characterTime = now ? uint32_t(uint64_t(layout.bitsPerByte) * 1000000000ull / uint64_t(now)) : 0;
    PrintSpeedValue(now, "%i BPS\n");
}

void DL11W_Line::OnChangeCpsLimit(int cps)
{
    PrintSpeedHead("%s: %s Component [%s] CPS Limit: ");
    SetCpsLimitParam(cps);
    int now = cpsLimit;
    cpsInterval = now ? uint32_t(1000000000u / uint32_t(now)) : 0;
    PrintSpeedValue(now, "%i CPS\n");
}
