#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "support/manual_ticks.h"
#include "vm1_fixture.h"

namespace {

TEST_F(VM1Test, ReservedOpcodesTrapTo010)
{
    for (uint16_t op : {0000007, 0000017, 0000077, 0000210, 0000237, 0006500, 0007777, 0070000, 0073777, 0075000,
                        0076777, 0106500, 0107777, 0170000, 0177777}) {
        SCOPED_TRACE(op);
        debugOut_.clear();
        Load(010, {03000, 0340});
        Load(02000, {op});
        cpu_.SetR(7, 02000);
        cpu_.SetR(6, 01000);
        cpu_.SetPSW(0);
        Step();
        EXPECT_EQ(cpu_.PC(), 03000);
        EXPECT_EQ(cpu_.PSW(), 0340);
        EXPECT_EQ(cpu_.R(6), 0774);
        EXPECT_EQ(Word(0774), 02002);
        EXPECT_EQ(debugOut_.rfind("\rTrap to 010 = ", 0), 0u) << debugOut_;
    }
}

// A trap whose PSW push reaches an on-chip register and whose PC push then fails, or goes to another
// device: the on-chip registers' lock is not left taken, so that a Power or Reset from another thread
// (which writes the timer's control register) does not wait for ever.
TEST_F(VM1Test, AWriteThatGetsNoAfterCallLeavesTheRegistersFree)
{
    for (bool otherDevice : {false, true}) {
        SCOPED_TRACE(otherDevice);
        RecordingDevice dev;
        if (otherDevice)
            bus_.Map(dev, 0177676, 1);
        Load(020, {03000, 0});
        Load(02000, {000004});  // IOT: PSW to 177700, PC to 177676
        cpu_.SetR(7, 02000);
        cpu_.SetR(6, 0177702);
        Step();
        EXPECT_FALSE(cpu_.RegisterLockHeld());
        std::atomic<bool> reset{false};
        std::thread([&] {
            cpu_.OnBusReset();
            reset.store(true);
        }).detach();
        for (int i = 0; i < 2000 && !reset.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(reset.load());
    }
}

// A trace trap taken as the slice's last step pushes into the on-chip registers: its write gets the
// after-call when the slice ends, so that a Power or Reset between two slices finds the registers free.
TEST_F(VM1Test, ATrapEntryThatEndsTheSliceCompletesItsWrite)
{
    Load(014, {03000, 0});
    Load(02000, {000002});  // RTI from 177700 (PC 2100, PSW with T): the trace trap pushes there again
    bus_.tables.WriteWord(0177700, 02100);
    bus_.tables.WriteWord(0177702, 020);
    cpu_.SetR(6, 0177700);
    cpu_.ExecuteInstructions(2);
    EXPECT_EQ(cpu_.PC(), 03000);
    EXPECT_EQ(cpu_.R(6), 0177700);
    EXPECT_EQ(cpu_.Pending().address, -1);
    EXPECT_FALSE(cpu_.RegisterLockHeld());
}

// A trace trap taken as a step of its own between two instructions: its PC push into a device gets
// the after-call when the entry ends, not dropped by the handler's first device access.
TEST_F(VM1Test, ATrapEntryBetweenInstructionsCompletesItsWriteBeforeTheHandlerRuns)
{
    RecordingDevice dev;
    bus_.Map(dev, 0177560, 6);
    Load(014, {03000, 0});
    Load(0177560, {02000, 020});
    Load(01776, {000002});           // RTI from 177560 (PC 2000, PSW with T): the trace trap pushes back there
    Load(03000, {010037, 0177564});  // MOV R0, @#177564
    cpu_.SetR(7, 01776);
    cpu_.SetR(6, 0177560);
    cpu_.ExecuteInstructions(3);
    EXPECT_EQ(cpu_.PC(), 03004);
    const auto at = [&](const char* entry) {
        return std::find(dev.log.begin(), dev.log.end(), entry) - dev.log.begin();
    };
    ASSERT_LT(at("AfterWrite 2 177560"), long(dev.log.size())) << testing::PrintToString(dev.log);
    EXPECT_LT(at("AfterWrite 2 177560"), at("BeforeWrite 2 177564")) << testing::PrintToString(dev.log);
}

TEST_F(VM1Test, ReservedOpcodeDebugOutNamesTheInstruction)
{
    Load(010, {03000, 0});
    Load(02000, {0170000});
    Step();
    EXPECT_NE(debugOut_.find("002000: "), std::string::npos) << debugOut_;
}

TEST_F(VM1Test, BusErrorReportsAndTrapsThrough004)
{
    Load(04, {04000, 0345});
    Load(02000, {005737, 0170000});  // TST @#170000 (absent)
    Step();
    EXPECT_EQ(cpu_.PC(), 04000);
    EXPECT_EQ(cpu_.PSW(), 0345);
    EXPECT_EQ(cpu_.R(6), 0774);
    EXPECT_EQ(Word(0774), 02004);
    EXPECT_EQ(debugOut_.rfind("\rTrap to 004 = ", 0), 0u) << debugOut_;
    EXPECT_NE(debugOut_.find("\rBUS ERROR: Read of absent address: 170000\n"), std::string::npos) << debugOut_;
}

TEST_F(VM1Test, DeviceThrownKindIsReportedAtThePendingAddress)
{
    RecordingDevice dev;
    bus_.Map(dev, 0177560, 2);
    dev.throwKind = kBusErrorWindow;
    Load(04, {04000, 0});
    Load(02000, {005737, 0177560});  // TST @#177560
    Step();
    EXPECT_EQ(cpu_.PC(), 04000);
    EXPECT_NE(debugOut_.find("Bad access to Window address: 177560"), std::string::npos) << debugOut_;
}

TEST_F(VM1Test, JmpRegisterTrapsTo004EvenInHaltMode)
{
    InstallHaltRom(0160100);
    Load(04, {04000, 0});
    cpu_.SetPSW(02000);
    Load(02000, {000100});  // JMP R0
    Step();
    EXPECT_EQ(cpu_.PC(), 04000);
    EXPECT_NE(debugOut_.find("Illegal address: R0"), std::string::npos) << debugOut_;
}

TEST_F(VM1Test, BusErrorWithAbsentStackEntersHaltModeAsDoubleBusError)
{
    InstallHaltRom(0160100);
    Load(04, {04000, 0});
    cpu_.SetR(6, 0170000);
    Load(02000, {005737, 0170000});
    Step();
    EXPECT_EQ(cpu_.PC(), 0160100);
    EXPECT_EQ(cpu_.PSW(), 02340);
    EXPECT_NE(debugOut_.find("\rHALT Trap to 160006\nBUS ERROR: Double Bus Error !!!\n"), std::string::npos)
        << debugOut_;
    EXPECT_EQ(Word(VM1_CPU_Class::kSel1) & 010, 010);
}

TEST_F(VM1Test, NestedHaltTrapFailureDelaysInEmulatedTimeAndEndsSlice)
{
    // HALT mode, no HALT ROM: the HALT-mode entry of the bus error fails too.
    cpu_.SetPSW(02000);
    Load(02000, {005737, 0170000, 005200});
    uint64_t cycles = Step(10);
    EXPECT_GE(cycles, 50u * 5000);
    EXPECT_EQ(cpu_.FaultNesting(), 1);
    EXPECT_NE(debugOut_.find("FATAL ERROR: Nested HALT Trap !!!\r"), std::string::npos) << debugOut_;
}

TEST_F(VM1Test, HaltEntersHaltModeAndStartReturns)
{
    InstallHaltRom(0160100);
    Load(0160100, {000012});  // START
    bus_.tables.WriteWord(VM1_CPU_Class::kSel1, 0160000);
    cpu_.SetPSW(0004);
    Load(02000, {000000, 005200});  // HALT ; INC R0
    Step();
    EXPECT_EQ(debugOut_, "\r002000: HALT\n");
    EXPECT_EQ(cpu_.PC(), 0160100);
    EXPECT_EQ(cpu_.PSW(), 02340);
    EXPECT_EQ(Word(VM1_CPU_Class::kHaltSavePC), 02002);
    EXPECT_EQ(Word(VM1_CPU_Class::kHaltSavePSW), 0004);
    EXPECT_EQ(Word(VM1_CPU_Class::kSel1), 0160010);
    Step();  // START
    EXPECT_EQ(cpu_.PC(), 02002);
    EXPECT_EQ(cpu_.PSW(), 0004);
    EXPECT_EQ(Word(VM1_CPU_Class::kSel1), 0160000);
    Step();
    EXPECT_EQ(cpu_.R(0), 1);
}

TEST_F(VM1Test, HaltLineTrapsUnlessMasked)
{
    InstallHaltRom(0160100);
    Load(02000, {005200, 005200});
    cpu_.HALT.SetState(1);
    Step();
    EXPECT_EQ(cpu_.PC(), 0160100);
    EXPECT_EQ(cpu_.R(0), 0);
    // In HALT mode the line is ignored.
    Load(0160100, {005201});
    Step();
    EXPECT_EQ(cpu_.R(1), 1);
}

TEST_F(VM1Test, TraceTrapAfterRttRunsOneInstruction)
{
    Load(014, {04000, 0340});
    Load(02000, {000006});  // RTT
    Load(03000, {005200, 005200});
    cpu_.SetR(6, 0774);
    Load(0774, {03000, 020});
    Step(3);
    EXPECT_EQ(cpu_.R(0), 1);
    EXPECT_EQ(cpu_.PC(), 04000);
    EXPECT_EQ(Word(cpu_.R(6)), 03002);
}

// Interrupts

struct Requester : PDP11A16_DeviceClass {
    std::vector<uint16_t> acknowledged;
    void OnInterruptAcknowledged(uint16_t vector) override
    {
        acknowledged.push_back(vector);
        PDP11A16_DeviceClass::OnInterruptAcknowledged(vector);
    }
};

class VM1InterruptTest : public VM1Test {
protected:
    Requester dev_;
    void SetUp() override
    {
        VM1Test::SetUp();
        dev_.AttachToBus(&bus_);
        for (uint16_t v : {060, 064, 0100, 0200})
            Load(v, {uint16_t(04000 + v), 0340});
        for (uint32_t a = 02000; a < 02100; a += 2)
            Load(uint16_t(a), {000240});  // NOPs
        for (uint32_t a = 04000; a < 04400; a += 2)
            Load(uint16_t(a), {000240});  // handlers
    }
};

TEST_F(VM1InterruptTest, PriorityOrderAndPositions)
{
    for (uint16_t v : {060, 064, 0100})
        Load(uint16_t(04000 + v), {000002});  // RTI
    cpu_.SetPSW(0340);
    EXPECT_TRUE(dev_.RequestInterrupt(064, 4, 2, 1));
    EXPECT_TRUE(dev_.RequestInterrupt(060, 4, 1, 1));
    EXPECT_TRUE(dev_.RequestInterrupt(0100, 6, 0, 0));
    cpu_.SetPSW(0);
    Step(8);
    EXPECT_EQ(dev_.acknowledged, (std::vector<uint16_t>{0100, 060, 064}));
}

TEST_F(VM1InterruptTest, AnnouncedRequestIsNotDisplaced)
{
    EXPECT_TRUE(dev_.RequestInterrupt(064, 4, 2, 1));  // announced (empty queue)
    EXPECT_TRUE(dev_.RequestInterrupt(0100, 6, 0, 0));
    Step(6);
    ASSERT_GE(dev_.acknowledged.size(), 1u);
    EXPECT_EQ(dev_.acknowledged[0], 064);
}

TEST_F(VM1InterruptTest, EmptyQueueRequestTakenAtSecondAcknowledgement)
{
    EXPECT_TRUE(dev_.RequestInterrupt(060, 4, 1, 1));
    Step();
    EXPECT_TRUE(dev_.acknowledged.empty());
    EXPECT_EQ(cpu_.PC(), 02002);
    Step();
    EXPECT_EQ(dev_.acknowledged, std::vector<uint16_t>{060});
    EXPECT_EQ(cpu_.PC(), 04062);
}

TEST_F(VM1InterruptTest, DuplicateRequestIsLost)
{
    cpu_.SetPSW(0340);
    EXPECT_TRUE(dev_.RequestInterrupt(060, 4, 1, 1));
    EXPECT_TRUE(dev_.RequestInterrupt(0100, 6, 0, 0));
    EXPECT_FALSE(dev_.RequestInterrupt(060, 4, 1, 1));
    EXPECT_EQ(cpu_.LostInterrupts(), 1u);
    EXPECT_EQ(debugOut_, ">>>[1] Lost Interrupt to Vector-[060] ; BR_Line-[4] ; BR_LinePosition-[1]\r");
    // While Reset is on nothing is printed.
    State("Reset").SetState(1);
    debugOut_.clear();
    EXPECT_TRUE(dev_.RequestInterrupt(060, 4, 1, 1));
    EXPECT_FALSE(dev_.RequestInterrupt(060, 4, 1, 1));
    EXPECT_EQ(debugOut_, "");
}

TEST_F(VM1InterruptTest, CancelAfterAnnouncementEndsInHaltModeTimeout)
{
    InstallHaltRom(0160100);
    Load(0160100, {000240});
    EXPECT_TRUE(dev_.RequestInterrupt(060, 4, 1, 1));
    Step();  // first acknowledgement pass clears needsAck
    EXPECT_TRUE(dev_.CancelInterrupt(060));
    Step();
    EXPECT_EQ(cpu_.PC(), 0160102);
    EXPECT_EQ(Word(cpu_.R(6)), 02002);
    EXPECT_NE(debugOut_.find("\rHALT Trap to 160012\nBUS ERROR: Interrupt 060 sequence timeout !\n"), std::string::npos)
        << debugOut_;
}

TEST_F(VM1InterruptTest, LineClockDroppedWhileTimerOff)
{
    cpu_.Timer.SetState(0);
    EXPECT_TRUE(dev_.RequestInterrupt(0100, 6, 0, 0));
    EXPECT_EQ(cpu_.QueuedRequests(), 0u);
}

TEST_F(VM1InterruptTest, CancelWithoutPendingMarkAsksNobody)
{
    EXPECT_TRUE(dev_.CancelInterrupt(060));
    cpu_.SetPSW(0340);
    EXPECT_TRUE(dev_.RequestInterrupt(060, 4, 1, 1));
    cpu_.SetPSW(0);
    Step(3);
    EXPECT_EQ(dev_.acknowledged, std::vector<uint16_t>{060});
    EXPECT_TRUE(dev_.CancelInterrupt(060));  // acknowledged: not pending any more
}

TEST_F(VM1InterruptTest, ResetDropsClearOnResetRequestsOnly)
{
    cpu_.SetPSW(0340);
    EXPECT_TRUE(dev_.RequestInterrupt(060, 4, 1, 1));
    EXPECT_TRUE(dev_.RequestInterrupt(0100, 6, 0, 0));
    Load(02000, {000005});  // RESET
    Step();
    EXPECT_EQ(cpu_.QueuedRequests(), 1u);
    EXPECT_EQ(debugOut_, "\r002000: RESET\r");
    EXPECT_EQ(bus_.resets, 1);
}

TEST_F(VM1InterruptTest, WaitEndsOnRequest)
{
    Load(02000, {000001, 005200});  // WAIT ; INC R0
    Step(5);
    EXPECT_TRUE(cpu_.Waiting());
    EXPECT_EQ(debugOut_, "\r002000: WAIT\r");
    EXPECT_TRUE(dev_.RequestInterrupt(060, 4, 1, 1));
    Step(1);
    EXPECT_FALSE(cpu_.Waiting());
    Step(1);
    EXPECT_EQ(dev_.acknowledged, std::vector<uint16_t>{060});
    EXPECT_EQ(cpu_.PC(), 04062);
}

using manual_ticks::gNow;

// A processor that waits says so on "DebugOut" at most once per 100 ms: the WAIT line, then what it waits for.
class VM1WaitLines : public VM1Test {
protected:
    void SetUp() override
    {
        VM1Test::SetUp();
        manual_ticks::Install(1000);
    }
    void TearDown() override
    {
        manual_ticks::Remove();
        VM1Test::TearDown();
    }
    void ExpectWaitLines(uint16_t psw, const char* waitingLine)
    {
        gNow += 1000;
        cpu_.SetPSW(psw);
        Load(02000, {000001});  // WAIT
        Step();
        EXPECT_EQ(debugOut_, "\r002000: WAIT\r");
        debugOut_.clear();
        Step();
        EXPECT_EQ(debugOut_, "");
        gNow += 101;
        Step();
        EXPECT_EQ(debugOut_, waitingLine);
        debugOut_.clear();
        gNow += 100;
        Step(3);
        EXPECT_EQ(debugOut_, "");
    }
};

TEST_F(VM1WaitLines, WithInterruptsMaskedTheIrqLine)
{
    ExpectWaitLines(0340, "\r002000: WAIT ( For IRQ1 ) PSW:[000340]\r");
}

TEST_F(VM1WaitLines, InHaltModeTheForeverLine)
{
    ExpectWaitLines(02000, "\r002000: WAIT ( FOREVER ) PSW:[002000]\r");
}

TEST_F(VM1Test, DelayedCallsRunAfterClampedPolls)
{
    int runs[2] = {0, 0};
    auto bump = [](void* p) { ++*static_cast<int*>(p); };
    cpu_.PostDelayedCall(&runs[0], bump, 0);    // 2 passes
    cpu_.PostDelayedCall(&runs[1], bump, 100);  // 24 passes
    for (uint32_t a = 02000; a < 02200; a += 2)
        Load(uint16_t(a), {000240});
    Step(1);
    EXPECT_EQ(runs[0], 0);
    Step(1);
    EXPECT_EQ(runs[0], 1);
    Step(21);
    EXPECT_EQ(runs[1], 0);
    Step(1);
    EXPECT_EQ(runs[1], 1);
}

}  // namespace

// A device whose register write requests an interrupt at once.
struct KickDevice : Requester {
    void BusAccess(int kind, int, uint32_t) override
    {
        if (kind == AfterWrite)
            RequestInterrupt(060, 4, 1, 1);
    }
};

// One long slice runs exactly as the same instructions one slice each:
// requests raised by a write's AfterWrite are seen before the next instruction.
TEST_F(VM1Test, LongSliceRunsAsSingleSteps)
{
    KickDevice kick;
    bus_.Map(kick, 0177560, 2);
    Load(060, {04060, 0});
    Load(04060, {005202, 000002});                              // INC R2; RTI
    Load(02000, {012737, 1, 0177560, 005201, 005201, 000772});  // MOV #1,@#177560; INC R1; INC R1; BR .-10
    auto run = [&](bool single) {
        cpu_.PowerUp();
        cpu_.SetPSW(0);
        cpu_.SetR(1, 0);
        cpu_.SetR(2, 0);
        cpu_.SetR(6, 01000);
        cpu_.SetR(7, 02000);
        kick.acknowledged.clear();
        if (single) {
            for (int i = 0; i < 300; ++i)
                cpu_.ExecuteInstructions(1);
        } else {
            cpu_.ExecuteInstructions(300);
        }
        return std::vector<uint16_t>{cpu_.PC(), cpu_.R(1), cpu_.R(2), uint16_t(kick.acknowledged.size())};
    };
    std::vector<uint16_t> stepped = run(true);
    EXPECT_GT(stepped[2], 10);
    EXPECT_EQ(run(false), stepped);
}
