// The DL11-W registers driven by programs on the 1801VM1, with bus events run
// after each processor slice in the processor's emulated time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cpu11_module/vm1_fixture.h"
#include "modules/port_module/dl11w_line.h"

namespace {

constexpr uint32_t kKHz = 5000;

class BusLine : public DL11W_Line {
public:
    struct Output {
        uint64_t time;
        uint8_t byte;
    };

    BusLine(VM1_CPU_Class& cpu, FakeBus& bus) : cpu_(cpu), bus_(bus)
    {
        Configure(Layout(), 9600, 0, "Terminal Port", "LTC Clock");
    }

    // Runs the events that are due at the processor's time.
    void RunDueEvents() { bus_.RunUntil(EmulatedTimeNs()); }

    std::vector<Output> output;

protected:
    uint64_t EmulatedTimeNs() override { return cpu_.GetCycleCount() * 1000000 / kKHz; }
    void ScheduleEvent(Event e, uint32_t delayNs, bool periodic) override
    {
        bus_.ScheduleAt(
            {this, uintptr_t(e)}, [this, e] { RunEvent(e); }, EmulatedTimeNs() + delayNs, periodic ? delayNs : 0);
    }
    void WriteOutput(uint8_t c) override { output.push_back({EmulatedTimeNs(), c}); }
    void SendOutputCommand(const char*, int) override {}
    void SendInputCommand(const char*, int) override {}
    void SetBaudRateParam(int) override {}
    void SetCpsLimitParam(int) override {}
    const char* TranslateText(const char* text) override { return text; }
    void ShowMessage(const char*) override {}
    void WakeBus() override {}
    void WarnFifoFull() override {}

private:
    VM1_CPU_Class& cpu_;
    FakeBus& bus_;
};

class DL11WOnVM1 : public VM1Test {
protected:
    void SetUp() override
    {
        VM1Test::SetUp();
        bus_.devicesOnInit.push_back(&line_);
        bus_.Install(line_);
        line_.ResetFromBusState();
        line_.Prepare(kKHz);
    }
    // Slices of a few instructions, each followed by the due bus events.
    void RunNs(uint64_t ns)
    {
        uint64_t end = Now() + ns;
        while (Now() < end) {
            cpu_.ExecuteInstructions(4);
            line_.RunDueEvents();
        }
    }
    uint64_t Now() { return cpu_.GetCycleCount() * 1000000 / kKHz; }

    BusLine line_{cpu_, bus_};
};

}  // namespace

TEST_F(DL11WOnVM1, ProgramPollingReadySendsOneCharacterPerCharacterTime)
{
    Load(02000, {
                    012700, 0101,      // mov #'A, r0
                    0105737, 0177564,  // 1: tstb @#xcsr
                    0100375,           // bpl 1
                    0110037, 0177566,  // movb r0, @#xbuf
                    0005200,           // inc r0
                    0000771,           // br 1
                });
    RunNs(12 * 1041666);
    ASSERT_GE(line_.output.size(), 10u);
    for (size_t i = 0; i < 10; i++) {
        EXPECT_EQ(line_.output[i].byte, 'A' + i);
        // One character every 1,041,666 ns; a completion seen late is caught up.
        int64_t drift = int64_t(line_.output[i].time - line_.output[0].time) - int64_t(i * 1041666);
        EXPECT_LT(std::abs(drift), 20000) << i;
    }
}

TEST_F(DL11WOnVM1, SecondWriteBeforeReadyIsLost)
{
    Load(02000, {
                    0112737, 0101, 0177566,  // movb #'A, @#xbuf
                    0112737, 0102, 0177566,  // movb #'B, @#xbuf
                    0000777,                 // br .
                });
    RunNs(5 * 1041666);
    ASSERT_EQ(line_.output.size(), 1u);
    EXPECT_EQ(line_.output[0].byte, 'A');
}

TEST_F(DL11WOnVM1, ReceiverInterruptsDeliverBytesOneCharacterTimeApart)
{
    Load(060, {03000, 0200});
    Load(02000, {
                    012701, 04000,          // mov #4000, r1
                    012737, 0100, 0177560,  // mov #100, @#rcsr
                    0000001,                // 1: wait
                    0000776,                // br 1
                });
    Load(03000, {
                    0113721, 0177562,  // movb @#rbuf, (r1)+
                    0000002,           // rti
                });
    RunNs(3 * 1041666);  // the line has been idle for more than a character time
    line_.OnByteReceived('h');
    line_.OnByteReceived('i');
    uint64_t sent = Now();
    RunNs(1041666 / 2);
    EXPECT_EQ(bus_.tables.ReadByte(04000), 'h');
    EXPECT_EQ(cpu_.R(1), 04001);  // 'i' still on the line
    RunNs(1041666);
    EXPECT_EQ(bus_.tables.ReadByte(04001), 'i');
    EXPECT_EQ(cpu_.R(1), 04002);
    EXPECT_GE(Now() - sent, 1041666u);
}

TEST_F(DL11WOnVM1, LineClockInterruptsEveryTwentyMilliseconds)
{
    Load(0100, {03000, 0200});
    Load(02000, {
                    012737, 0100, 0177546,  // mov #100, @#lks
                    0000001,                // 1: wait
                    0000776,                // br 1
                });
    Load(03000, {
                    0005201,  // inc r1
                    0000002,  // rti
                });
    cpu_.SetR(1, 0);
    RunNs(100500000);
    EXPECT_EQ(cpu_.R(1), 5);  // ticks at 20, 40, 60, 80 and 100 ms
}

namespace {

std::string ReadFile(const std::string& path)
{
    std::string data;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            data.append(buf, n);
        std::fclose(f);
    }
    return data;
}

}  // namespace

// The demo's monitor in its ROM at 0160000 (read-only), with the board's boot RAM, started there.
class DemoMonitorOnVM1 : public DL11WOnVM1 {
protected:
    void SetUp() override
    {
        DL11WOnVM1::SetUp();
        const std::string rom = ReadFile(ZV_DEMO_DIR "/demo.rom");
        ASSERT_EQ(rom.size(), 2048u);
        for (uint32_t a = 0160000; a < 0160000 + rom.size(); ++a) {
            bus_.tables.WriteByte(a, uint8_t(rom[a - 0160000]));
            bus_.tables.SetRam(a, true);
            bus_.tables.SetReadable(a, true);
            bus_.tables.SetWritable(a, false);
        }
        for (uint32_t a = 0177600; a < 0177700; ++a) {
            bus_.tables.SetRam(a, true);
            bus_.tables.SetReadable(a, true);
            bus_.tables.SetWritable(a, true);
        }
        cpu_.SetR(7, 0160000);
        cpu_.SetPSW(0340);
    }
    // What the line sent since the last call.
    std::string Printed()
    {
        std::string text;
        for (const auto& o : line_.output)
            text += char(o.byte);
        line_.output.clear();
        return text;
    }
    // The address of a label of the monitor, from its listing.
    static uint16_t Label(const std::string& name)
    {
        const std::string listing = ReadFile(ZV_DEMO_DIR "/monitor.lst");
        const size_t at = listing.find(" " + name + ":");
        EXPECT_NE(at, std::string::npos) << name;
        const size_t line = listing.rfind('\n', at) + 1;
        return uint16_t(std::stoul(listing.substr(line, 6), nullptr, 8));
    }
};

const char kGreetingAndPrompt[] = "\r\nzv monitor for the 1801VM1 - type ? for help\r\n@ ";

// The greeting and prompt, the echo of a typed line and its answer, and the sleep in WAIT while the
// monitor waits for a key: with the line clock ticking, only the few instructions of each tick run.
TEST_F(DemoMonitorOnVM1, GreetsAnswersAndSleepsWhileWaiting)
{
    RunNs(60 * 1041666);
    EXPECT_EQ(Printed(), kGreetingAndPrompt);
    BusAccessCallback clock = bus_.tables.Callback(0177546);
    clock(BeforeWrite, 2, 0177546);
    bus_.tables.WriteWord(0177546, 0100);
    clock(AfterWrite, 2, 0177546);
    int executed = 0;
    for (uint64_t end = Now() + 200000000; Now() < end;) {
        if (!cpu_.Waiting())
            ++executed;
        cpu_.ExecuteInstructions(1);
        line_.RunDueEvents();
    }
    EXPECT_TRUE(cpu_.Waiting());
    EXPECT_LT(executed, 10 * 8) << "ten ticks";

    for (char c : std::string("e 160000\r")) {
        line_.OnByteReceived(c);
        RunNs(2 * 1041666);
    }
    RunNs(20 * 1041666);
    EXPECT_EQ(Printed(), "e 160000\r\n160000/ 000406\r\n@ ");
}

// A key whose interrupt is taken after the monitor found no key but before its WAIT: the monitor looks
// again instead of sleeping on it (no line clock here would wake it).
TEST_F(DemoMonitorOnVM1, KeyArrivingJustBeforeTheWaitIsTaken)
{
    const uint16_t wait = Label("idle");
    while (cpu_.R(7) != wait - 2) {  // the branch after the test of the receiver
        cpu_.ExecuteInstructions(1);
        line_.RunDueEvents();
    }
    line_.OnByteReceived('?');
    RunNs(100 * 1041666);
    const std::string printed = Printed();
    EXPECT_EQ(printed.substr(std::min(printed.size(), sizeof kGreetingAndPrompt - 1)), "?") << printed;
}
