// The DL11-W object on the PDP-11 bus object with the 1801VM1: programs poll
// and take interrupts, the bus runs slices and its events in emulated time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "modules/cpu11_module/VM1_CPU.h"
#include "modules/main_module/PDP11A16_Bus.h"
#include "modules/port_module/PDP11A16_DL11W.h"
#include "platform/os/time.h"
#include "sorvex/abstract_model_pacing.h"
#include "support/test_config.h"

namespace {

constexpr uint16_t kXcsr = 0177564, kXbuf = 0177566;

// Records what the line sends, with the bus's emulated time.
class LineListener : public ToolClass {
public:
    explicit LineListener(AbstractBusInterface* bus)
        : ObjectClass(nullptr, "tool", "Listener", "", nullptr, false),
          input("stream", "ByteStream", "", this, MakeCallback<&LineListener::OnByte>(this)), bus_(bus)
    {
    }
    void OnByte(SocketData data, SocketClass*) { received.push_back({bus_->GetCPUTime(), uint8_t(data)}); }

    struct Byte {
        uint64_t time;
        uint8_t value;
    };
    Input_SocketClass input;
    std::vector<Byte> received;

private:
    AbstractBusInterface* bus_;
};

// A bus with RAM below 0160000, the processor and the line, its output listened to.
struct Machine {
    explicit Machine(int baud = 9600, int cps = 0)
    {
        EXPECT_EQ(cpu.GetBusSocket()->ConnectTo(bus.GetBusSocket()), 0);
        EXPECT_EQ(tt.GetBusSocket()->ConnectTo(bus.GetBusSocket()), 0);
        EXPECT_EQ(tt.Output.ConnectTo(&listener.input), 0);
        tt.DL11W_TerminalPort_BaudRate.SetValue(baud);
        tt.DL11W_TerminalPort_CPS_Limit.SetValue(cps);
        for (uint32_t a = 0; a < 0160000; ++a) {
            Tables()->SetRam(a, true);
            Tables()->SetReadable(a, true);
            Tables()->SetWritable(a, true);
        }
    }
    BusAddressTables* Tables() { return bus.GetAddressTables(); }
    void Load(uint16_t address, std::initializer_list<uint16_t> words)
    {
        for (uint16_t w : words) {
            Tables()->WriteWord(address, w);
            address = uint16_t(address + 2);
        }
    }
    // Prepares the emulation and starts the program at 02000.
    void Start(std::initializer_list<uint16_t> program)
    {
        bus.PrepareEmulation(nullptr);
        Load(02000, program);
        cpu.SetR(6, 01000);
        cpu.SetR(7, 02000);
        cpu.SetPSW(0);
    }
    // Slices of the processor, each followed by the bus events due.
    void RunNs(uint64_t ns)
    {
        uint64_t end = bus.GetCPUTime() + ns;
        while (bus.GetCPUTime() < end) {
            RunQueueItem item{&cpu, 0, 0, 1, nullptr};
            bus.RunCPU(&item);
        }
    }

    TestConfig config;
    PDP11A16_BusClass bus{&config, "Bus"};
    VM1_CPU_Class cpu{&config, "CPU"};
    PDP11A16_DL11W_Class tt{&config, "TT"};
    LineListener listener{&bus};
};

// Sends 'A', 'B', ... refilling XBUF whenever READY is set.
const std::initializer_list<uint16_t> kSendAlphabet = {
    012700,  0101,   // mov #'A, r0
    0105737, kXcsr,  // 1: tstb @#xcsr
    0100375,         // bpl 1
    0110037, kXbuf,  // movb r0, @#xbuf
    0005200,         // inc r0
    0000771,         // br 1
};

}  // namespace

TEST(LineOnTheBus, CharactersLeaveOneIntervalApart)
{
    struct Case {
        int baud, cps;
        uint64_t interval;
    };
    for (Case c : {Case{9600, 0, 1041666}, Case{9600, 500, 2000000}, Case{57600, 0, 173611}}) {
        SCOPED_TRACE(c.baud + c.cps);
        Machine m(c.baud, c.cps);
        // At true speed emulated time is the processor's cycles: a host that stalls the test does not
        // stretch an instruction's time, as it does where that time is measured. The cycles before the
        // first character take about two intervals.
        m.cpu.CPU_SpeedLimit_KIPS.SetValue(pacing::kTrueSpeed);
        m.Start(kSendAlphabet);
        m.RunNs(14 * c.interval);
        ASSERT_GE(m.listener.received.size(), 10u);
        for (size_t i = 0; i < 10; i++) {
            EXPECT_EQ(m.listener.received[i].value, 'A' + i);
            // Events run after a slice, so a character leaves a little late and
            // the next interval is shortened to catch up.
            int64_t drift =
                int64_t(m.listener.received[i].time - m.listener.received[0].time) - int64_t(i * c.interval);
            EXPECT_LT(std::abs(drift), 50000) << i;
        }
    }
}

TEST(LineOnTheBus, SecondWriteBeforeReadyIsLost)
{
    Machine m;
    m.Start({
        0112737, 0101, kXbuf,  // movb #'A, @#xbuf
        0112737, 0102, kXbuf,  // movb #'B, @#xbuf
        0000777,               // br .
    });
    m.RunNs(5 * 1041666);
    ASSERT_EQ(m.listener.received.size(), 1u);
    EXPECT_EQ(m.listener.received[0].value, 'A');
}

// On an unpaced line the transmitter's steps wait as processor-poll calls, which a reset drops (the RESET
// instruction, the bus's Reset or Power): the characters then in the transmitter go with their steps, and the
// transmitter is free for the next ones instead of keeping READY clear for good.
TEST(LineOnTheBus, UnpacedTransmitterBusyAtAResetSendsTheNextCharacters)
{
    for (bool instruction : {true, false}) {
        SCOPED_TRACE(instruction ? "RESET instruction" : "bus Reset state");
        Machine m(0, 0);
        m.Start({
            0105737, kXcsr,         // 1: tstb @#xcsr
            0100375,                // bpl 1
            0112737, 0101,  kXbuf,  // movb #'A, @#xbuf
            0005301,                // dec r1
            0001370,                // bne 1
            0000005,                // reset: 'A' in the shifter, another one waiting
            0112737, 0102,  kXbuf,  // movb #'B, @#xbuf
            0105737, kXcsr,         // 2: tstb @#xcsr
            0100375,                // bpl 2
            0112737, 0103,  kXbuf,  // movb #'C, @#xbuf
            0000777,                // br .
        });
        // Three characters before the instruction; for the bus's reset, a line kept busy until it comes.
        m.cpu.SetR(1, instruction ? 3 : 0);
        m.RunNs(200000);
        if (!instruction) {
            auto* reset = static_cast<StateVarType*>(m.bus.FindParameter(kStateVarKind, "Reset"));
            reset->ChangeState(1);
            reset->ChangeState(0);
            m.cpu.SetR(7, 02022);
            m.cpu.SetPSW(0);
        }
        m.RunNs(400000);
        std::string sent;
        for (const auto& b : m.listener.received)
            sent += char(b.value);
        EXPECT_TRUE(sent.size() >= 2 && sent.compare(sent.size() - 2, 2, "BC") == 0)
            << sent.size() << " sent, the last ones " << sent.substr(sent.size() > 8 ? sent.size() - 8 : 0);
        EXPECT_EQ(m.Tables()->ReadWord(kXcsr) & 0200, 0200);
    }
}

TEST(LineOnTheBus, LineClockInterruptsEveryTickOnceEnabled)
{
    Machine m;
    m.Load(0100, {03000, 0200});
    m.Load(03000, {
                      0005201,  // inc r1
                      0000002,  // rti
                  });
    m.Start({
        0005037, 0177546,        // clr @#lks: the tick bit of the reset goes
        0012737, 0100, 0177546,  // mov #100, @#lks
        0000001,                 // 1: wait
        0000776,                 // br 1
    });
    m.cpu.SetR(1, 0);
    m.RunNs(100500000);
    EXPECT_EQ(m.cpu.R(1), 5);  // ticks at 20, 40, 60, 80 and 100 ms
    EXPECT_EQ(m.Tables()->ReadWord(0177546), 0300);
}

// RCSR, XCSR, XBUF and LKS are read as memory is read; RBUF, whose read clears DONE, through the line.
// A program polling RCSR still takes every byte typed to it, in order.
TEST(LineOnTheBus, PollingReadsStatusAsMemoryAndTakesEveryByte)
{
    Machine m(0);
    for (uint32_t a = 0177560; a < 0177570; a += 2)
        EXPECT_EQ((m.Tables()->Entry(a) & BusAddressTables::kPlainRead) != 0, a != 0177562) << a;
    EXPECT_TRUE(m.Tables()->Entry(0177546) & BusAddressTables::kPlainRead);
    m.Start({
        012701, 03000,     // mov #3000, r1
        0105737, 0177560,  // 1: tstb @#rcsr
        0100375,           // bpl 1
        0113721, 0177562,  // movb @#rbuf, (r1)+
        0000772,           // br 1
    });
    m.RunNs(100000);
    for (uint8_t c : {'x', 'y', 'z'}) {
        m.tt.OnByteReceived(c);
        m.RunNs(100000);
    }
    EXPECT_EQ(m.Tables()->ReadWord(03000), 'x' | 'y' << 8);
    EXPECT_EQ(m.Tables()->ReadByte(03002), 'z');
    EXPECT_EQ(m.cpu.R(1), 03003);
}

// With its interrupt enabled RCSR is read through the line, so that the request a byte from another
// thread makes is seen at the next instruction, as DONE is.
TEST(LineOnTheBus, ReceiverStatusIsReadThroughTheLineWhileItsInterruptIsEnabled)
{
    Machine m;
    m.Start({
        012737, 0100, 0177560,  // mov #100, @#rcsr
        0005037, 0177560,       // clr @#rcsr
        0000777,                // br .
    });
    auto plain = [&] { return (m.Tables()->Entry(0177560) & BusAddressTables::kPlainRead) != 0; };
    EXPECT_TRUE(plain());
    m.cpu.ExecuteInstructions(1);
    EXPECT_FALSE(plain());
    m.cpu.ExecuteInstructions(1);
    EXPECT_TRUE(plain());
}

namespace {

// Counts what the line sends; the emulation thread sends it.
class ByteCounter : public ToolClass {
public:
    ByteCounter()
        : ObjectClass(nullptr, "tool", "Counter", "", nullptr, false),
          input("stream", "ByteStream", "", this, MakeCallback<&ByteCounter::OnByte>(this))
    {
    }
    void OnByte(SocketData, SocketClass*) { ++count; }

    Input_SocketClass input;
    std::atomic<int> count{0};
};

// The processor at its true speed on an emulation thread of its own, its program waiting in WAIT for
// the line's receive interrupts (each echoed) and counting the line clock's at 0600.
class IdleMachine {
public:
    explicit IdleMachine(bool lineClock)
    {
        config.WriteValue("TT.ini", "DL11W_LineClock_ComponentDisabled", lineClock ? "0" : "1");
        tt = std::make_unique<PDP11A16_DL11W_Class>(&config, "TT");
        EXPECT_EQ(cpu.GetBusSocket()->ConnectTo(bus.GetBusSocket()), 0);
        EXPECT_EQ(tt->GetBusSocket()->ConnectTo(bus.GetBusSocket()), 0);
        EXPECT_EQ(tt->Output.ConnectTo(&echoes.input), 0);
        BusAddressTables* t = bus.GetAddressTables();
        for (uint32_t a = 0; a < 0160000; ++a) {
            t->SetRam(a, true);
            t->SetReadable(a, true);
            t->SetWritable(a, true);
        }
        auto load = [t](uint16_t address, std::initializer_list<uint16_t> words) {
            for (uint16_t w : words)
                t->WriteWord(std::exchange(address, uint16_t(address + 2)), w);
        };
        cpu.CPU_SpeedLimit_KIPS.SetValue(1);
        bus.PrepareEmulation(nullptr);
        load(02000, {
                        012737, 03000, 060,     // mov #rx, @#60
                        012737, 0340, 062,      // mov #340, @#62
                        012737, 03100, 0100,    // mov #clk, @#100
                        012737, 0340, 0102,     // mov #340, @#102
                        012737, 0100, 0177560,  // mov #100, @#rcsr
                        000001,                 // 1: wait
                        000776,                 // br 1
                    });
        // With a line clock: mov #100, @#lks in front of the wait loop.
        if (lineClock)
            load(02036, {012737, 0100, 0177546, 000001, 000776});
        // rx: movb @#rbuf, @#xbuf; rti. clk: inc @#600; rti.
        load(03000, {0113737, 0177562, 0177566, 000002});
        load(03100, {005237, 0600, 000002});
        cpu.SetR(6, 01000);
        cpu.SetR(7, 02000);
        cpu.SetPSW(0);
        thread = std::thread([this] { bus.RunEmulation(); });
    }
    ~IdleMachine() { Stop(); }

    void Stop()
    {
        if (!thread.joinable())
            return;
        bus.StopBus();
        thread.join();
    }
    template <class Condition>
    static bool WaitFor(Condition condition, int ms)
    {
        for (int i = 0; i < ms && !condition(); ++i)
            platform::Sleep(1);
        return condition();
    }

    TestConfig config;
    PDP11A16_BusClass bus{&config, "Bus"};
    VM1_CPU_Class cpu{&config, "CPU"};
    std::unique_ptr<PDP11A16_DL11W_Class> tt;
    ByteCounter echoes;
    std::thread thread;
};

}  // namespace

// Without a line clock nothing is due: the thread sleeps until a request wakes it, a byte's of the line or
// one that another thread's device makes without waking the bus itself.
TEST(LineOnTheBusThreaded, KeyTypedWhileTheIdleProcessorSleepsIsAnsweredAtOnce)
{
    IdleMachine m(false);
    const std::function<void()> ways[] = {[&] { m.tt->OnByteReceived('a'); },
                                          [&] { m.cpu.RequestInterrupt(060, 4, 1, 0, nullptr); }};
    int answers = 0;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(IdleMachine::WaitFor([&] { return m.cpu.IsIdle(); }, 5000));
        platform::Sleep(50);  // well inside the sleep
        ASSERT_TRUE(m.cpu.IsIdle());
        const auto typed = std::chrono::steady_clock::now();
        ways[i % 2]();
        ++answers;
        ASSERT_TRUE(IdleMachine::WaitFor([&] { return m.echoes.count == answers; }, 5000));
        // Without the wake-up the answer waits for the sleep's end, about a second after it began.
        EXPECT_LT(std::chrono::steady_clock::now() - typed, std::chrono::milliseconds(500)) << i;
    }
}

TEST(LineOnTheBusThreaded, IdleProcessorTakesTheLineClockAt50HzOfItsTime)
{
    IdleMachine m(true);
    ASSERT_TRUE(IdleMachine::WaitFor([&] { return m.cpu.IsIdle(); }, 5000));
    const auto start = std::chrono::steady_clock::now();
    const uint64_t startTime = m.bus.GetCPUTime();
    platform::Sleep(400);
    m.Stop();
    const uint64_t wallNs = uint64_t(std::chrono::nanoseconds(std::chrono::steady_clock::now() - start).count());
    const uint64_t emulated = m.bus.GetCPUTime();
    const uint16_t ticks = m.bus.GetAddressTables()->ReadWord(0600);
    EXPECT_GE(ticks + 1u, emulated / 20000000) << emulated;
    EXPECT_LE(ticks, emulated / 20000000) << emulated;
    // Idle time passes at the wall clock's pace, no faster.
    EXPECT_GE(emulated - startTime, wallNs / 2);
    EXPECT_LE(emulated - startTime, wallNs + 25000000);
}
