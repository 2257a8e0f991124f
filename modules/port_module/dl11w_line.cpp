/*
 * Emulates the registers and timing of a serial line with receiver, transmitter, BREAK and line
 * clock. Received bytes pass through a FIFO into RBUF one character time apart, and a new one
 * waits until the program has cleared DONE. Written characters move from a holding register into a
 * shifter and leave when their time is up. Paced steps are bus events in emulated time, steps
 * without pacing are processor-poll calls, and both end in the same methods. The register lock
 * guards the registers and is recursive because these methods call one another; the FIFO has its
 * own lock, taken inside it. Configure must run first, and Prepare before timing counts.
 */
#include "modules/port_module/dl11w_line.h"

#include <algorithm>

#include "sorvex/line_status_commands.h"
#include "sorvex/string_format.h"

namespace {

// Byte offsets from the base address: at 0177560 the transmitter's status is at 0177564 and its
// data at 0177566.
constexpr int kRcsrOffset = 0, kRbufOffset = 2, kXcsrOffset = 4, kXbufOffset = 6;
constexpr uint16_t kReceiverBr = 4, kTransmitterBr = 4, kLineClockBr = 6;
constexpr uint16_t kReceiverPosition = 1, kTransmitterPosition = 2, kLineClockPosition = 1;

}  // namespace

void DL11W_Line::Configure(const Layout& layout, int baud, int cps, const char* portName, const char* clockName)
{
    layout_ = layout;
    baudRate_ = baud;
    cpsLimit_ = cps;
    DeviceComponent port;
    port.disabled = layout_.portDisabled;
    port.wordCount = 4;
    port.baseAddress = layout_.baseAddress;
    port.vectorCount = 2;
    port.vector = layout_.baseVector;
    port.latencyNs = 600;
    port.access = 3;
    port.name = portName;
    // The clock starts as a copy of the port, so it takes over latency and access; its address and
    // vector are fixed and do not follow the layout.
    DeviceComponent clock = port;
    clock.disabled = layout_.clockDisabled;
    clock.wordCount = 1;
    clock.baseAddress = kLksAddress;
    clock.vectorCount = 1;
    clock.vector = kLineClockVector;
    clock.name = clockName;
    // RBUF is marked as having read effects because reading it clears DONE and lets the next byte
    // come. XBUF has no read method.
    Registers<DL11W_Line>(port, {{kRcsrOffset, &DL11W_Line::ReadRCSR, &DL11W_Line::WriteRCSR, kIe | 1},
                                 {kRbufOffset, &DL11W_Line::ReadRBUF, &DL11W_Line::WriteRBUF, 0, RegisterRead::Effects},
                                 {kXcsrOffset, &DL11W_Line::ReadXCSR, &DL11W_Line::WriteXCSR, kIe | kLoop | kBreak},
                                 {kXbufOffset, nullptr, &DL11W_Line::WriteXBUF, 0377}});
    Registers<DL11W_Line>(clock, {{0, &DL11W_Line::ReadLKS, &DL11W_Line::WriteLKS, kLksTick | kIe}});
}

void DL11W_Line::PostPollCall(Event e, int polls)
{
    if (!bus_)
        return;
    // The bus takes a plain function pointer and an object, hence one static function per event.
    void (*run)(void*) = nullptr;
    switch (e) {
        case Event::DeliverReceivedChar: run = &RunPolled<Event::DeliverReceivedChar>; break;
        case Event::OnTransmitterReady: run = &RunPolled<Event::OnTransmitterReady>; break;
        case Event::OnTransmitComplete: run = &RunPolled<Event::OnTransmitComplete>; break;
        case Event::OnLineClockTick: run = &RunPolled<Event::OnLineClockTick>; break;
        case Event::OnBreakStart: run = &RunPolled<Event::OnBreakStart>; break;
    }
    // Remembered for Reset, which has to clear the transmitter when its pending call is lost. The
    // receiver needs no such mark, since Reset empties its FIFO anyway.
    if (e == Event::OnTransmitterReady || e == Event::OnTransmitComplete)
        transmitterPolled_ = true;
    bus_->PostDelayedCall(this, run, polls);
}

size_t DL11W_Line::FifoSize()
{
    ScopedSpinLock guard(&fifoLock_);
    return fifo_.size();
}

void DL11W_Line::WriteRCSR(uint16_t v)
{
    bool wasIE = receiverIe_;
    // Bit 0 asks the sender for the next character and gives up the current one. It is handled
    // before IE, so a write of both bits while DONE stands raises no interrupt for the old
    // character.
    if (v & 1) {
        SendInputCommand(LineStatus::kGo, 0);
        rcsr_ &= ~kDone;
        ReleaseWaitingChar();
    }
    receiverIe_ = v & kIe;
    rcsr_ = uint16_t((rcsr_ & kDone) | (receiverIe_ ? kIe : 0));
    StoreImage(layout_.baseAddress + kRcsrOffset, rcsr_);
    // A byte from another thread sets DONE with its interrupt request.
    SetQuietRead(layout_.baseAddress + kRcsrOffset, !receiverIe_);
    // Enabling interrupts with a character already waiting requests one at once; otherwise the
    // program would wait for a byte that has already come.
    if (!wasIE && receiverIe_ && (rcsr_ & kDone))
        RaiseInterrupt(ReceiverVector(), kReceiverBr, kReceiverPosition);
    else if (wasIE && !receiverIe_)
        DropInterrupt(ReceiverVector());
}

uint16_t DL11W_Line::ReadRBUF()
{
    // DONE is cleared before the next byte is released, because a delivery that finds DONE still
    // set would go back to waiting.
    if (rcsr_ & kDone) {
        rcsr_ &= ~kDone;
        StoreImage(layout_.baseAddress + kRcsrOffset, rcsr_);
        ReleaseWaitingChar();
    }
    if (rbuf_ & kRbufOverrun) {
        rbuf_ &= ~kRbufOverrun;
        // ERROR sums up overrun and framing, so it stays as long as framing does.
        if (!(rbuf_ & kRbufFraming))
            rbuf_ &= ~kRbufError;
    }
    DropInterrupt(ReceiverVector());
    return rbuf_;
}

// The value written is ignored and RBUF keeps its contents; the write acknowledges the character
// just as a read does.
void DL11W_Line::WriteRBUF(uint16_t)
{
    rcsr_ &= ~kDone;
    StoreImage(layout_.baseAddress + kRcsrOffset, rcsr_);
    StoreImage(layout_.baseAddress + kRbufOffset, rbuf_);
    DropInterrupt(ReceiverVector());
    ReleaseWaitingChar();
}

void DL11W_Line::WriteXCSR(uint16_t v)
{
    bool wasIE = transmitterIe_;
    transmitterIe_ = v & kIe;
    bool newLoop = v & kLoop;
    if (newLoop != loop_) {
        loop_ = newLoop;
        ShowMessage(FormatText(CheckedText(loop_ ? "%s: Loop Mode ON\n" : "%s: Loop Mode OFF\n"), DeviceName().c_str())
                        .c_str());
    }
    breakBit_ = v & kBreak;
    // BREAK is first put in with its previous state: StartBreak and EndBreak change that bit
    // themselves, and the image is stored after them.
    xcsr_ =
        uint16_t((xcsr_ & kReady) | (transmitterIe_ ? kIe : 0) | (loop_ ? kLoop : 0) | (previousBreak_ ? kBreak : 0));
    // Acts on the change of the bit only, so rewriting the register with BREAK still set does not
    // start a second one.
    if (breakBit_ && !previousBreak_)
        StartBreak();
    else if (!breakBit_ && previousBreak_)
        EndBreak();
    previousBreak_ = breakBit_;
    StoreImage(layout_.baseAddress + kXcsrOffset, xcsr_);
    if (!wasIE && transmitterIe_ && (xcsr_ & kReady))
        RaiseInterrupt(TransmitterVector(), kTransmitterBr, kTransmitterPosition);
    else if (wasIE && !transmitterIe_)
        DropInterrupt(TransmitterVector());
}

void DL11W_Line::WriteXBUF(uint16_t v)
{
    // The image is kept at 0, so the written character does not show in the register.
    StoreImage(layout_.baseAddress + kXbufOffset, 0);
    if (!(xcsr_ & kReady))
        return;  // lost, as on the real line
    holding_ = v & 0377;
    xcsr_ &= ~kReady;
    StoreImage(layout_.baseAddress + kXcsrOffset, xcsr_);
    DropInterrupt(TransmitterVector());
    // The shifter is still sending. READY stays clear until OnTransmitComplete moves this
    // character on, which gives the program one character of buffering.
    if (shifter_ >= 0)
        return;  // waits in the holding register
    backToBack_ = false;
    // An idle transmitter moves the character to the shifter after a short transfer delay, not a
    // whole character time. With neither baud rate nor CPS limit in force, a number of processor
    // polls takes the place of time.
    if (characterTime_ == 0 && cpsInterval_ == 0)
        PostPollCall(Event::OnTransmitterReady, kTransmitPolls);
    else
        ScheduleEvent(Event::OnTransmitterReady, transferDelay_, false);
}

void DL11W_Line::WriteLKS(uint16_t v)
{
    // The tick can be cleared by writing 0 but not set by writing 1. This comes before the test
    // below: enabling interrupts with the tick bit 0 raises nothing for an old tick, while writing
    // both bits raises one at once if a tick stands.
    if (!(v & kLksTick))
        lks_ &= ~kLksTick;
    if (v & kIe) {
        if (!(lks_ & kIe) && (lks_ & kLksTick))
            RaiseInterrupt(kLineClockVector, kLineClockBr, kLineClockPosition);
        lks_ |= kIe;
    }
}

void DL11W_Line::Reset()
{
    ScopedRecursiveSpinLock guard(&RegisterLock());
    EmptyFifo();
    // A transmitter step waiting as a processor-poll call is dropped with the processor's delayed calls: the
    // characters in the transmitter go with it, and the next one written finds the transmitter idle.
    if (transmitterPolled_) {
        transmitterPolled_ = false;
        holding_ = -1;
        shifter_ = -1;
        lastReadyTime_ = 0;
    }
    // READY is the one bit left standing. Characters timed by bus events stay in the transmitter,
    // unlike the polled ones dropped above.
    xcsr_ = kReady;
    StoreImage(layout_.baseAddress + kXcsrOffset, xcsr_);
    breakBit_ = false;
    if (previousBreak_) {
        previousBreak_ = false;
        SendOutputCommand(LineStatus::kBreakOff, 0);
    }
    // A BREAK in progress ends: a pending decision finds nothing to do, the transmitter sends.
    breakStartTime_ = 0;
    breakOnTime_ = 0;
    if (loop_) {
        loop_ = false;
        ShowMessage(FormatText(CheckedText("%s: Loop Mode OFF\n"), DeviceName().c_str()).c_str());
    }
    transmitterIe_ = false;
    StoreImage(layout_.baseAddress + kXbufOffset, 0);
    rcsr_ = 0;
    StoreImage(layout_.baseAddress + kRcsrOffset, rcsr_);
    receiverIe_ = false;
    // The last received character and its error bits survive this reset; ResetFromBusState clears
    // them.
    StoreImage(layout_.baseAddress + kRbufOffset, rbuf_);
    // After a reset the clock shows a tick already set, with interrupts disabled.
    lks_ = kLksTick;
    StoreImage(kLksAddress, lks_);
}

void DL11W_Line::ResetFromBusState()
{
    if (!tables_)
        return;  // not on a bus yet
    ScopedRecursiveSpinLock guard(&RegisterLock());
    Reset();
    // Clearing RBUF also ends a BREAK seen by the receiver, so a later OnBreakOff finds nothing to
    // do.
    rbuf_ = 0;
    StoreImage(layout_.baseAddress + kRbufOffset, rbuf_);
}

void DL11W_Line::Prepare(uint32_t cpuFrequencyKHz)
{
    // 10 bits at 9600 baud give 10000000000 / 9600 = 1041666 ns; the product exceeds 32 bits,
    // hence the 64-bit arithmetic. Rate 0 means no pacing and would divide by zero.
    if (baudRate_ != 0)
        characterTime_ = uint32_t(uint64_t(layout_.bitsPerByte) * 1000000000ull / uint64_t(baudRate_));
    if (cpsLimit_ != 0)
        cpsInterval_ = uint32_t(1000000000u / uint32_t(cpsLimit_));
    // A bus without a processor reports 0 kHz: take the default frequency.
    uint32_t khz = cpuFrequencyKHz ? cpuFrequencyKHz : kDefaultFrequencyKHz;
    // One cycle lasts 1000000 / kHz nanoseconds, for example 1000 ns at 1000 kHz.
    transferDelay_ = kTransferCycles * 1000000u / khz;
    // The one periodic event: 60 Hz gives a tick every 16666666 ns. A disabled clock is not
    // scheduled at all.
    if (!layout_.clockDisabled)
        ScheduleEvent(Event::OnLineClockTick, uint32_t(1000000000u / uint32_t(layout_.lineClockHz)), true);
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
    if (!loop_)  // in loop mode the line's bytes are ignored
        ReceiveChar(uint8_t(value));
}

void DL11W_Line::ScheduleDelivery(uint32_t delayNs)
{
    // No character time means maximal speed; the delivery still waits some processor polls, so the
    // program gets to run between two bytes.
    if (delayNs == 0)
        PostPollCall(Event::DeliverReceivedChar, kReceivePolls);
    else
        ScheduleEvent(Event::DeliverReceivedChar, delayNs, false);
}

// The caller holds the register lock and has checked that DONE is clear. The upper byte of RBUF is
// kept, so a character received during a BREAK carries its error bits.
void DL11W_Line::DeliverNow(uint8_t c, uint64_t now)
{
    lastDeliveryTime_ = now;
    rbuf_ = uint16_t((rbuf_ & 0177400) | c);
    rcsr_ |= kDone;
    // RBUF is stored before RCSR, so a program that sees DONE finds the character already in
    // place.
    StoreImage(layout_.baseAddress + kRbufOffset, rbuf_);
    StoreImage(layout_.baseAddress + kRcsrOffset, rcsr_);
    if (receiverIe_)
        RaiseInterrupt(ReceiverVector(), kReceiverBr, kReceiverPosition);
}

void DL11W_Line::ReceiveChar(uint8_t c)
{
    ScopedRecursiveSpinLock guard(&RegisterLock());
    // The choice is made under the FIFO lock and carried out after its release, so no event,
    // warning or interrupt is issued with that lock held.
    enum { kQueued, kQueuedAndScheduled, kQueuedWaiting, kDeliver, kFull } action;
    uint32_t charTime = characterTime_;
    uint64_t now = EmulatedTimeNs();
    uint64_t elapsed = now - lastDeliveryTime_;
    {
        ScopedSpinLock fifoGuard(&fifoLock_);
        if (fifo_.size() >= kFifoLimit) {
            fifoDropped_++;
            action = kFull;
        } else if (!fifo_.empty()) {
            // A byte already queued has its delivery scheduled or waits for DONE, so this one just
            // lines up behind it.
            fifo_.push_back(c);
            action = kQueued;
        } else if (rcsr_ & kDone) {
            fifo_.push_back(c);
            // While the last character's time still runs, an event is set for its end and looks at
            // DONE again then. Once it has passed, just the program's clearing of DONE can release
            // the byte.
            action = charTime != 0 && elapsed < charTime ? kQueuedAndScheduled : kQueuedWaiting;
        } else if (elapsed >= charTime) {
            // Without pacing charTime is 0, so this test holds and the byte goes straight to RBUF.
            action = kDeliver;
        } else {
            fifo_.push_back(c);
            action = kQueuedAndScheduled;
        }
    }
    switch (action) {
        case kFull:
            // The warning comes once and is not repeated after Reset; further losses are counted.
            if (!fifoWarned_) {
                fifoWarned_ = true;
                WarnFifoFull();
            }
            break;
        case kQueued: break;
        // With a character time of 1041666 ns and the last delivery 400000 ns ago, the byte
        // follows in 641666 ns.
        case kQueuedAndScheduled: ScheduleEvent(Event::DeliverReceivedChar, uint32_t(charTime - elapsed), false); break;
        case kQueuedWaiting: waitForRead_ = true; break;
        case kDeliver: DeliverNow(c, now); break;
    }
}

void DL11W_Line::DeliverReceivedChar()
{
    ScopedRecursiveSpinLock guard(&RegisterLock());
    uint8_t c;
    bool more;
    {
        ScopedSpinLock fifoGuard(&fifoLock_);
        // Reset or a BREAK may have emptied the FIFO since this delivery was scheduled.
        if (fifo_.empty())
            return;
        // The program has not taken the previous character. The byte stays queued instead of
        // overwriting RBUF, and clearing DONE schedules it again.
        if (rcsr_ & kDone) {
            waitForRead_ = true;
            return;
        }
        c = fifo_.front();
        fifo_.pop_front();
        more = !fifo_.empty();
    }
    uint32_t charTime = characterTime_;
    uint64_t now = EmulatedTimeNs();
    uint64_t elapsed = now - lastDeliveryTime_;
    DeliverNow(c, now);
    // A delivery that came early lengthens the next wait, a late one is not made up for: with a
    // character time of 1000, 900 elapsed gives 1100 and 1200 elapsed gives 1000.
    if (more)
        ScheduleDelivery(elapsed >= charTime ? charTime : uint32_t(2 * uint64_t(charTime) - elapsed));
}

// A byte waiting for DONE to clear follows one character time later, whether the
// program cleared DONE by reading RBUF or by a write.
void DL11W_Line::ReleaseWaitingChar()
{
    if (!waitForRead_)
        return;
    waitForRead_ = false;
    ScheduleDelivery(characterTime_);
}

// A delivery already scheduled is not cancelled; it finds the FIFO empty and returns.
void DL11W_Line::EmptyFifo()
{
    ScopedSpinLock fifoGuard(&fifoLock_);
    fifo_.clear();
}

void DL11W_Line::OnBreakOn()
{
    ScopedRecursiveSpinLock guard(&RegisterLock());
    // Framing marks a BREAK already noted. The early return also keeps the FIFO, so a character
    // that came with a bad frame is not thrown away by the BREAK command following it.
    if (rbuf_ & kRbufFraming)
        return;
    rbuf_ |= kRbufError | kRbufFraming;
    StoreImage(layout_.baseAddress + kRbufOffset, rbuf_);
    EmptyFifo();
}

void DL11W_Line::OnBreakOff()
{
    ScopedRecursiveSpinLock guard(&RegisterLock());
    if (!(rbuf_ & kRbufFraming))
        return;
    rbuf_ &= ~kRbufFraming;
    // An overrun not yet read still needs the error bit.
    if (!(rbuf_ & kRbufOverrun))
        rbuf_ &= ~kRbufError;
    StoreImage(layout_.baseAddress + kRbufOffset, rbuf_);
}

void DL11W_Line::OnBadFrame(int value)
{
    ScopedRecursiveSpinLock guard(&RegisterLock());
    // The error bits go in first because OnBreakOn empties the FIFO, which would drop the
    // character if it had been queued before. Framing then stays set until OnBreakOff.
    OnBreakOn();
    ReceiveChar(uint8_t(value));
}

// ---- Transmitter ----

void DL11W_Line::OnTransmitterReady()
{
    ScopedRecursiveSpinLock guard(&RegisterLock());
    transmitterPolled_ = false;
    xcsr_ |= kReady;
    // Moving the character frees the holding register, so the program may write the next one while
    // this one is being sent.
    shifter_ = holding_;
    holding_ = -1;
    StoreImage(layout_.baseAddress + kXcsrOffset, xcsr_);
    if (transmitterIe_)
        RaiseInterrupt(TransmitterVector(), kTransmitterBr, kTransmitterPosition);
    // A character that starts during a BREAK cannot be read at the far end, so it is marked as
    // lost but still takes its time.
    if (BreakInProgress())
        dropChar_ = true;
    uint64_t now = EmulatedTimeNs();
    uint32_t charTime = characterTime_, cps = cpsInterval_;
    if (charTime == 0 && cps == 0) {
        PostPollCall(Event::OnTransmitComplete, kTransmitPolls);
    } else {
        // The slower setting wins: 9600 baud with a limit of 100 CPS gives 10000000 ns, not
        // 1041666.
        uint64_t interval = std::max(charTime, cps);
        uint64_t delay = interval;
        if (backToBack_) {
            uint64_t late = now - lastReadyTime_;
            // Takes back lateness in a run of characters: with an interval of 1000 and 1030 since
            // the last start, the delay is 970. Two intervals or more behind, the next character
            // follows after a tenth, here 100.
            delay = late < 2 * interval ? 2 * interval - late : interval / 10;
        }
        ScheduleEvent(Event::OnTransmitComplete, uint32_t(delay), false);
    }
    // Marks when the character went on the line, which EndPendingBreak needs to place a BREAK
    // within it; 0 means an idle transmitter.
    lastReadyTime_ = now;
}

void DL11W_Line::OnTransmitComplete()
{
    ScopedRecursiveSpinLock guard(&RegisterLock());
    transmitterPolled_ = false;
    // Reset may have taken the character away in the meantime.
    if (shifter_ < 0)
        return;
    uint8_t c = uint8_t(shifter_ & 0377);
    if (!dropChar_ && !BreakInProgress()) {
        if (loop_) {
            // In loop mode the character goes to this line's own receiver and a pending framing
            // error is not applied.
            ReceiveChar(c);
        } else if (framingError_) {
            framingError_ = false;
            SendOutputCommand(LineStatus::kBadFrame, c);
        } else {
            WriteOutput(c);
        }
    }
    dropChar_ = false;
    // A waiting character starts directly, without the transfer delay, and counts as back to back
    // so that its timing follows the previous one.
    if (holding_ >= 0) {
        backToBack_ = true;
        OnTransmitterReady();
    } else {
        shifter_ = -1;
        lastReadyTime_ = 0;
    }
}

void DL11W_Line::OnLineClockTick()
{
    ScopedRecursiveSpinLock guard(&RegisterLock());
    // Ticks do not add up: if the last one was not cleared the bit just stays set, though an
    // enabled interrupt is requested again.
    lks_ |= kLksTick;
    StoreImage(kLksAddress, lks_);
    if (lks_ & kIe)
        RaiseInterrupt(kLineClockVector, kLineClockBr, kLineClockPosition);
}

// ---- BREAK ----

// Bits of a duration, to the nearest bit; none up to one bit time.
uint32_t DL11W_Line::BitCount(uint32_t duration) const
{
    // With a bit time of 100, a duration of 100 gives 0, 101 gives 1 and 260 gives 3. A bit time
    // of 0 would divide by zero, so EndPendingBreak handles that case before calling.
    const uint64_t bit = BitTime();
    return duration <= bit ? 0 : uint32_t((duration + bit / 2) / bit);
}

void DL11W_Line::SendToFarEnd(uint8_t c)
{
    if (loop_)
        ReceiveChar(c);
    else
        WriteOutput(c);
}

void DL11W_Line::StartBreak()
{
    xcsr_ |= kBreak;
    // A BREAK still waiting to be reported after an early end is reported now, before this one.
    if (earlyBreakEnd_ && breakStartTime_ != 0)
        DecideBreak(EmulatedTimeNs());
    // Until an early end shows otherwise, a BREAK reads as a character of zero bits.
    breakChar_ = 0;
    if (shifter_ < 0)
        backToBack_ = false;
    // Emulated time 0 is a real instant; the times keep 0 for "none".
    const uint64_t now = std::max<uint64_t>(EmulatedTimeNs(), 1);
    // Without pacing there is no 10-bit time to wait for, so the BREAK is reported at once.
    if (characterTime_ == 0) {
        if (loop_) {
            ReceiveChar(0);
        } else {
            breakOnTime_ = now;
            breakStartTime_ = 0;
            SendOutputCommand(LineStatus::kBadFrame, 0);
            SendOutputCommand(LineStatus::kBreakOn, 0);
        }
    } else {
        // Up to one 10-bit time the far end could still take this for a character, so the report
        // waits for OnBreakStart or an early end.
        breakStartTime_ = now;
        breakOnTime_ = 0;
        ScheduleEvent(Event::OnBreakStart, uint32_t(TenBitTime()), false);
    }
    EmptyFifo();
}

void DL11W_Line::OnBreakStart()
{
    ScopedRecursiveSpinLock guard(&RegisterLock());
    const uint64_t now = EmulatedTimeNs();
    const uint64_t tenBits = TenBitTime();
    // Only the BREAK that scheduled this decision is decided by it: an event left from a BREAK
    // that ended and was set again waits for the full 10-bit time of the new one.
    if (breakStartTime_ != 0 && now - breakStartTime_ < tenBits) {
        // With ten bits lasting 1000 and a BREAK begun at 400, an old event at 1000 is set again
        // for 400 later.
        ScheduleEvent(Event::OnBreakStart, uint32_t(breakStartTime_ + tenBits - now), false);
        return;
    }
    DecideBreak(now);
}

void DL11W_Line::DecideBreak(uint64_t now)
{
    const uint8_t b = uint8_t(breakChar_ & 0377);
    if (breakStartTime_ != 0) {
        if (loop_) {
            ReceiveChar(b);
        } else {
            breakOnTime_ = std::max<uint64_t>(now, 1);
            // The bad frame carries the zero character and sets framing; a receiver like this one
            // then ignores the following BREAK command's clearing of the FIFO and keeps the
            // character.
            SendOutputCommand(LineStatus::kBadFrame, b);
            SendOutputCommand(LineStatus::kBreakOn, 0);
            if (earlyBreakEnd_) {
                // The program has already ended this BREAK, so its end follows at once, with a
                // length of at least one character time. Lengths are sent in microseconds: 1041666
                // ns becomes 1041.
                const uint64_t length = std::max<uint64_t>(breakOnTime_ - breakStartTime_, characterTime_);
                SendOutputCommand(LineStatus::kBreakOff, int(length / 1000));
                breakOnTime_ = 0;
            }
        }
        breakStartTime_ = 0;
    }
    breakChar_ = -1;
    earlyBreakEnd_ = false;
}

void DL11W_Line::EndBreak()
{
    xcsr_ &= ~kBreak;
    const uint64_t now = EmulatedTimeNs();
    // The report came about one character time after the BREAK began, so that time is added:
    // reported at 5000000 and ended at 8000000 with a character time of 1041666, the length is
    // 4041 microseconds.
    if (breakOnTime_ != 0)
        SendOutputCommand(LineStatus::kBreakOff, int((now - breakOnTime_ + characterTime_) / 1000));
    else if (breakStartTime_ != 0)
        EndPendingBreak(now);
    breakOnTime_ = 0;
}

// A BREAK that ended before one 10-bit time is a character at the far end, garbles the one
// being sent, or is still reported as a BREAK of one character time.
void DL11W_Line::EndPendingBreak(uint64_t now)
{
    const uint64_t bit = BitTime();
    const uint32_t sinceStart = uint32_t(now - breakStartTime_);
    if (bit == 0) {
        // The rate became Maximal while the BREAK was pending: without pacing every BREAK is one, so
        // the pending decision reports it; a character written during it is lost as in a long one.
        breakChar_ = 0;
        if (lastReadyTime_ != 0 && breakStartTime_ < lastReadyTime_)
            dropChar_ = true;
        earlyBreakEnd_ = true;
        return;
    }
    if (lastReadyTime_ == 0) {
        // (a) idle transmitter: the data bits below position n read 0, the rest 1.
        const uint32_t n = BitCount(sinceStart);
        breakChar_ = 0;
        if (n > 9) {
            earlyBreakEnd_ = true;
            return;
        }
        // Position 0 is the start bit, so n low positions leave n - 1 zero data bits: n = 4 gives
        // 0377 shifted by 3, cut to 0370. Clearing the start time afterwards leaves the pending
        // event nothing to report.
        SendToFarEnd(n <= 1 ? 0377 : uint8_t(0377u << (n - 1)));
        breakStartTime_ = 0;
    } else if (breakStartTime_ < lastReadyTime_) {
        // (b) the BREAK began before the character now in the shifter: the far end took the
        // BREAK's start for a start bit and then reads the transmitter's bits.
        const uint32_t n1 = BitCount(sinceStart);
        const uint32_t n2 = BitCount(uint32_t(now - lastReadyTime_));
        // The BREAK covered nearly the whole character at the far end, so it is left to the
        // pending decision and the character in the shifter is lost.
        if (n1 > 8) {
            breakChar_ = 0;
            dropChar_ = true;
            earlyBreakEnd_ = true;
            return;
        }
        uint32_t r = 0;
        // rm walks over the bits the far end reads and tm over those being sent. With n1 = 4, n2 =
        // 2 and 0377 in the shifter, sent bits 1 to 6 land in read bits 3 to 8: r is 0770 and the
        // far end gets 0370.
        uint32_t rm = n1 <= 1 ? 1 : 1u << (n1 - 1);
        uint32_t tm = n2 <= 1 ? 1 : (1u << (n2 - 1)) & 0377;
        for (uint32_t i = 0; i < 10 - n1; ++i) {
            if (uint32_t(shifter_) & tm)
                r |= rm;
            rm = (rm << 1) & 01777;
            tm = (tm << 1) & 0377;
        }
        breakChar_ = int32_t(r & 0377);
        if (r == 0) {
            dropChar_ = true;
            earlyBreakEnd_ = true;
            return;
        }
        // Bit 0400 stands where the far end expects the stop bit; a 0 there makes it a bad frame.
        if (!(r & 0400))
            framingError_ = true;
        shifter_ = int32_t(r & 0377);
        dropChar_ = false;
        breakStartTime_ = 0;
    } else {
        // (c) the BREAK began while the character was on the line: its bits from the BREAK's
        // start to now read 0.
        const uint64_t sinceReady = now - lastReadyTime_;
        const uint64_t nEnd = sinceReady / bit;
        const uint64_t s = breakStartTime_ - lastReadyTime_;
        // Data bits have positions 1 to 8. With a bit time of 100, a BREAK from 320 to 650 after
        // the start covers positions 3 to 6 and turns 0377 into 0303.
        const uint64_t nStart = s <= bit ? 0 : (s + bit / 2) / bit;
        for (uint64_t p = std::max<uint64_t>(nStart, 1); p <= nEnd && p <= 8; ++p)
            shifter_ &= ~int32_t(1u << (p - 1));
        // The BREAK reached well into the stop bit, so the character goes out as a bad frame.
        if (sinceReady > 9 * bit + bit / 4)
            framingError_ = true;
        breakStartTime_ = 0;
    }
}

// ---- Speed settings ----

void DL11W_Line::OnBaudRateParamChanged(int baud)
{
    // Stores the rate and tells the far end; the character time is worked out in Prepare and
    // OnChangeBaudRate.
    baudRate_ = baud;
    SendOutputCommand(LineStatus::kBaudRateChanged, baud);
}

void DL11W_Line::OnCpsLimitParamChanged(int cps)
{
    cpsLimit_ = cps;
    SendOutputCommand(LineStatus::kCpsLimitChanged, cps);
}

const char* DL11W_Line::CheckedText(const char* format)
{
    return SafeTranslation(format, TranslateText(format));
}

void DL11W_Line::PrintSpeedHead(const char* head)
{
    // The head must take three strings in this order: device, type and component.
    ShowMessage(FormatText(CheckedText(head), DeviceName().c_str(), "DL11-W", TranslateText("Terminal Port")).c_str());
}

void DL11W_Line::PrintSpeedValue(int value, const char* unitFormat)
{
    // 0 prints the word for no limit, which has no place for the number.
    ShowMessage(FormatText(CheckedText(value ? unitFormat : "Maximal\n"), value).c_str());
}

void DL11W_Line::OnChangeBaudRate(int baud)
{
    PrintSpeedHead("%s: %s Component [%s] Baud Rate: ");
    SetBaudRateParam(baud);
    // Reads back what the parameter's callback stored instead of trusting the argument, so timing
    // and message follow the rate in force. At 300 baud and 10 bits the character time is 33333333
    // ns; a step already scheduled keeps its old delay.
    int now = baudRate_;
    characterTime_ = now ? uint32_t(uint64_t(layout_.bitsPerByte) * 1000000000ull / uint64_t(now)) : 0;
    PrintSpeedValue(now, "%i BPS\n");
}

void DL11W_Line::OnChangeCpsLimit(int cps)
{
    PrintSpeedHead("%s: %s Component [%s] CPS Limit: ");
    SetCpsLimitParam(cps);
    // As with the baud rate, the value in force is read back; 0 removes the limit and avoids the
    // division.
    int now = cpsLimit_;
    cpsInterval_ = now ? uint32_t(1000000000u / uint32_t(now)) : 0;
    PrintSpeedValue(now, "%i CPS\n");
}
