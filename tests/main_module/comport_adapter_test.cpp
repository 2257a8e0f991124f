// The COM-port adapter on a pseudo-terminal (bytes both ways) and on a fake port behind the serial
// interface (BREAK timing both ways, modem lines, an unplugged port).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modules/main_module/Terminal_ComPort_Adapter.h"
#include "sorvex/line_status_commands.h"
#include "support/manual_ticks.h"
#include "support/pseudo_terminal.h"
#include "support/stream_endpoint.h"
#include "support/test_config.h"

namespace {

using Clock = std::chrono::steady_clock;

// The condition is evaluated once more after the loop, so one that comes true right at the
// deadline still counts. It therefore has to stay true once it has become true.
template <class Condition>
bool Eventually(Condition condition, int timeoutMs = 3000)
{
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition() && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

// Covers the values a terminal line could treat specially, such as NUL, the flow control
// characters and 0377.
std::string AllBytes()
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(char(i));
    return bytes;
}

// Atomic because the adapter reads the clock while the test moves it. It is not set back between
// tests, so times are taken relative to a start value.
std::atomic<int64_t> gFakeNs{0};
int64_t FakeNs()
{
    return gFakeNs.load();
}

using manual_ticks::gNow;

// A serial port in memory, used by the adapter on one side and by the test on the other. The mutex
// guards the buffers, the BREAK list and the output lines; the counters and error switches a test
// sets while the adapter runs are atomics.
class FakePort : public platform::SerialPort {
public:
    struct BreakChange {
        bool on;
        int64_t atNs;
    };

    void Push(const std::string& bytes)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        input_ += bytes;
        // Set under the same lock that Read holds when it clears the event, so the event cannot
        // end up clear while bytes are waiting.
        readable_.Set();
    }
    std::string Written()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return written_;
    }
    std::vector<BreakChange> Breaks()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return breaks_;
    }
    // Answers -1 until the adapter has set the line for the first time, then 0 or 1.
    int Line(platform::OutputLine line)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return line == platform::kLineRts ? rts_ : dtr_;
    }

    std::atomic<unsigned> modemLines{0};
    std::atomic<int> readError{0};
    std::atomic<int> failedReads{0};
    std::atomic<int> refusedWrites{0};  // the next writes find no room

    long Read(void* buffer, size_t size) override
    {
        // A set error leaves the queued input alone, and the failure is returned as a negative
        // errno value.
        if (int error = readError.load()) {
            ++failedReads;
            return -error;
        }
        std::lock_guard<std::mutex> hold(mutex_);
        size_t n = std::min(size, input_.size());
        input_.copy(static_cast<char*>(buffer), n);
        input_.erase(0, n);
        // The event stays set after a partial read, so the next Wait returns at once for the rest.
        if (input_.empty())
            readable_.Clear();
        return long(n);
    }
    long Write(const void* data, size_t size) override
    {
        // Each refusal uses up one count and takes no data, so the caller has to offer the same
        // bytes again.
        if (refusedWrites.load() > 0) {
            --refusedWrites;
            return -EAGAIN;
        }
        std::lock_guard<std::mutex> hold(mutex_);
        written_.append(static_cast<const char*>(data), size);
        return long(size);
    }
    WaitResult Wait(bool forWrite, int timeoutMs, const platform::WaitEvent& stop) override
    {
        // Returns at once instead of waiting for the timeout, so any pause between attempts on a
        // failed port must come from the adapter.
        if (readError.load() != 0)
            return stop.IsSet() ? kStopped : kHangup;
        // Reports room even while refusedWrites is above 0; the refusal then comes from Write
        // itself.
        if (forWrite)
            return stop.IsSet() ? kStopped : kReady;
        // The stop event is listed first and so has index 0, and the readable event has index 1.
        // Any other result is taken as a timeout.
        int event = platform::WaitForEvents({&stop, &readable_}, timeoutMs);
        return event == 0 ? kStopped : event == 1 ? kReady : kTimeout;
    }
    void SetBreak(bool on) override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Stamped with the fake clock, which lets a test compare the times exactly.
        breaks_.push_back({on, gFakeNs.load()});
    }
    unsigned GetModemLines() override { return modemLines.load(); }
    void SetOutputLine(platform::OutputLine line, bool on) override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        (line == platform::kLineRts ? rts_ : dtr_) = on ? 1 : 0;
    }
    void DiscardOutput() override {}
    void DiscardInput() override {}

private:
    std::mutex mutex_;
    std::string input_, written_;
    std::vector<BreakChange> breaks_;
    int rts_ = -1, dtr_ = -1;
    platform::WaitEvent readable_;
};

// One adapter named "Com" with its settings, linked both ways to an endpoint.
using Settings = std::vector<std::pair<std::string, std::string>>;

class ComRig {
public:
    explicit ComRig(const Settings& settings) : line("ByteStream")
    {
        // The settings have to be in place before the adapter is constructed, since its
        // constructor opens the port.
        for (const auto& [key, value] : settings)
            config.WriteValue("Com.ini", key.c_str(), value.c_str());
        adapter = std::make_unique<Terminal_ComPort_Adapter>(&config, "Com");
        // An adapter that failed to start is left unlinked, so that a test can look at its state
        // and error text.
        if (adapter->GetInitState() > 0) {
            // Both directions are linked before LoadInitialStates, because an adapter without any
            // linked stream closes its port there.
            adapter->GetSocketOwner()->Connect(&line.in, "");
            adapter->GetSocketOwner()->Connect(&line.out, "");
            adapter->LoadInitialStates();
        }
    }
    void Send(const std::string& bytes)
    {
        for (char c : bytes)
            line.out.Write(uint8_t(c));
    }

    TestConfig config;
    StreamEndpoint line;
    // Declared last and so destroyed first, while the configuration and the endpoint it is linked
    // to still exist.
    std::unique_ptr<Terminal_ComPort_Adapter> adapter;
};

class ComPortAdapterThreadedTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The factory and both clocks are settings of the whole process; left in place they would
        // reach into the following tests.
        platform::SetSerialPortFactory(nullptr);
        Terminal_ComPort_Adapter::SetClockForTests(nullptr);
        manual_ticks::Remove();
    }
    // The next port opened is a fake one (fake_).
    void UseFakePort()
    {
        platform::SetSerialPortFactory(
            [this](const std::string&, const platform::SerialSettings&, platform::SerialOpenError* error) {
                auto port = std::make_unique<FakePort>();
                // Only a borrowed pointer: the port belongs to whoever called the factory, so
                // fake_ is valid only as long as that owner keeps the port.
                fake_ = port.get();
                *error = platform::SerialOpenError::None;
                return std::unique_ptr<platform::SerialPort>(std::move(port));
            });
    }
    FakePort* fake_ = nullptr;
};

TEST_F(ComPortAdapterThreadedTest, EveryByteValueCrossesAPseudoTerminalBothWaysInOrder)
{
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.IsOpen());
    std::string slave = terminal.SlavePath();
    ComRig rig(Settings{{"PortName", slave}, {"BaudRate", "CBR_128000"}});
    ASSERT_EQ(rig.adapter->IsInitOK(), 1) << rig.adapter->GetErrorText();

    ASSERT_TRUE(terminal.Write(AllBytes()));
    EXPECT_TRUE(Eventually([&] { return rig.line.Bytes().size() >= 256; }));
    EXPECT_TRUE(rig.line.Bytes() == AllBytes());

    rig.Send(AllBytes());
    std::string got = terminal.Read(256);
    EXPECT_TRUE(got == AllBytes()) << got.size();

    // The port is this adapter's alone (also for a user who may pass TIOCEXCL).
    ComRig second(Settings{{"PortName", slave}});
    EXPECT_EQ(second.adapter->IsInitOK(), 0);
}

TEST_F(ComPortAdapterThreadedTest, OpenFailuresNameTheDevicePath)
{
    std::string file = testing::TempDir() + "not_a_port";
    // An ordinary file can be opened but has no terminal settings, so it fails one step later than
    // a path that does not exist, and with another message.
    close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    struct Case {
        Settings settings;
        std::string error;
    } cases[] = {
        {{}, "Failed to open [/dev/COM1]\n"},
        {{{"PortName", "ttyNoSuchPort9"}}, "Failed to open [/dev/ttyNoSuchPort9]\n"},
        {{{"PortName", file}}, "GetCommState failed for [" + file + "]\n"},
    };
    // The messages show how names become paths: no setting gives COM1, a bare name gets /dev/ in
    // front, and a full path is used as it stands.
    for (const Case& c : cases) {
        ComRig rig(c.settings);
        EXPECT_EQ(rig.adapter->IsInitOK(), 0);
        EXPECT_EQ(std::string(rig.adapter->GetErrorText()), c.error);
    }
    unlink(file.c_str());
}

TEST_F(ComPortAdapterThreadedTest, BreakEndsAfterItsLengthWithTheMinimumAndTheCap)
{
    Terminal_ComPort_Adapter::SetClockForTests(&FakeNs);
    UseFakePort();
    ComRig rig(Settings{{"PortName", "fake"}});
    ASSERT_EQ(rig.adapter->IsInitOK(), 1);
    const int64_t kUs = 1000;
    struct Case {
        int length, endsAtUs;
    } cases[] = {{100, 200}, {1000, 3000}, {2000000, 500200}};
    // The off command comes at 200 us. Length 100 has passed by then, so the BREAK ends at once;
    // length 1000 ends at 3000, counted from the start; length 2000000 ends 500000 after the
    // command, at 500200.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // A whole second ahead, which is more than the longest case lasts, so the cases cannot
        // overlap in time.
        const int64_t start = gFakeNs += 1000000000;
        size_t before = fake_->Breaks().size();
        rig.line.out.SendCommand(LineStatus::kBreakOn, 0);
        rig.line.out.SendCommand(LineStatus::kBreakOn, 0);  // held already: nothing
        gFakeNs = start + 200 * kUs;
        rig.line.out.SendCommand(LineStatus::kBreakOff, c.length);
        rig.line.out.SendCommand(LineStatus::kBreakOff, 1);  // only the first acts
        if (c.endsAtUs > 200) {
            // One microsecond before the end. The real sleep gives the adapter a chance to end the
            // BREAK too early, which the count below would show.
            gFakeNs = start + (c.endsAtUs - 1) * kUs;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(fake_->Breaks().size(), before + 1);
            gFakeNs = start + c.endsAtUs * kUs;
        }
        // Exactly two changes, so the repeated on and off commands have added none.
        ASSERT_TRUE(Eventually([&] { return fake_->Breaks().size() == before + 2; }));
        auto breaks = fake_->Breaks();
        EXPECT_TRUE(breaks[before].on);
        EXPECT_EQ(breaks[before].atNs, start);
        EXPECT_FALSE(breaks[before + 1].on);
        EXPECT_EQ(breaks[before + 1].atNs, start + c.endsAtUs * kUs);
    }
    // Out_BRK off ends a BREAK whose end is still waited for.
    rig.line.out.SendCommand(LineStatus::kBreakOn, 0);
    rig.line.out.SendCommand(LineStatus::kBreakOff, 400000);
    // The tick brings Out_BRK up to date with a BREAK that was started from the line and not from
    // this state.
    rig.config.RunTicks();
    EXPECT_EQ(rig.adapter->Out_BRK.GetState(), 1);
    // The fake clock stands still here, so the 400000 us cannot run out and the end can only come
    // from this switch.
    rig.adapter->Out_BRK.ChangeState(0);
    auto breaks = fake_->Breaks();
    ASSERT_FALSE(breaks.empty());
    EXPECT_FALSE(breaks.back().on);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The end that was still waited for must not add a second off.
    EXPECT_EQ(fake_->Breaks().size(), breaks.size());
}

TEST_F(ComPortAdapterThreadedTest, ReceivedBreakIsReportedAndTimedUntilTheNextData)
{
    UseFakePort();
    ComRig rig(Settings{{"PortName", "fake"}});
    ASSERT_EQ(rig.adapter->IsInitOK(), 1);
    // In this marked input 0377 0377 stands for one data byte 0377, and 0377 0 0 for a BREAK. The
    // length is given because the literal contains NULs.
    fake_->Push(std::string("x\377\377\377\0\0", 6));
    using Event = StreamEndpoint::Event;
    ASSERT_TRUE(Eventually([&] { return rig.line.Events().size() >= 2; }));
    EXPECT_EQ(rig.line.Events(), (std::vector<Event>{{"BadFrame", 0}, {"BreakOn", 0}}));
    rig.config.RunTicks();
    EXPECT_EQ(rig.adapter->In_BRK.GetState(), 1);
    auto sent = Clock::now();
    fake_->Push("A");
    ASSERT_TRUE(Eventually([&] { return rig.line.Bytes().size() == 3; }));
    EXPECT_EQ(rig.line.Bytes(), "x\377A");  // the BREAK's NUL is not passed on
    auto events = rig.line.Events();
    // The end of the BREAK must have been reported by the time the A has arrived.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].name, "BreakOff");
    EXPECT_GE(events[2].value, 3000);  // at least the minimum, by which the reader held it
    // The bound is the real time since the push, plus the 3000 us minimum and one second of slack
    // for a busy machine.
    EXPECT_LE(events[2].value,
              std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent).count() + 3000 + 1000000);
    rig.config.RunTicks();
    EXPECT_EQ(rig.adapter->In_BRK.GetState(), 0);
}

TEST_F(ComPortAdapterThreadedTest, ModemLinesAreShownAndSet)
{
    UseFakePort();
    ComRig rig(Settings{{"PortName", "fake"}, {"fDtrControl", "DTR_CONTROL_ENABLE"}});
    ASSERT_EQ(rig.adapter->IsInitOK(), 1);
    EXPECT_EQ(fake_->Line(platform::kLineDtr), 1);
    // 0 and not -1: the adapter has switched RTS off itself instead of leaving it untouched.
    EXPECT_EQ(fake_->Line(platform::kLineRts), 0);
    EXPECT_EQ(rig.adapter->Out_DTR.GetState(), 1);
    rig.adapter->Out_DTR.ChangeState(0);
    rig.adapter->Out_RTS.ChangeState(1);
    EXPECT_EQ(fake_->Line(platform::kLineDtr), 0);
    EXPECT_EQ(fake_->Line(platform::kLineRts), 1);

    fake_->modemLines = platform::kModemRing | platform::kModemCts;
    // The shown states follow the port's lines at a tick, not at the moment they change.
    rig.config.RunTicks();
    EXPECT_EQ(rig.adapter->In_RNG.GetState(), 1);
    EXPECT_EQ(rig.adapter->In_CTS.GetState(), 1);
    EXPECT_EQ(rig.adapter->In_DSR.GetState(), 0);
    fake_->modemLines = 0;
    rig.config.RunTicks();
    EXPECT_EQ(rig.adapter->In_RNG.GetState(), 0);

    rig.line.in.SendCommand(LineStatus::kReportBaudRate, 0);
    // No BaudRate was configured, so 9600 is the adapter's default.
    EXPECT_EQ(rig.line.Events().back(), (StreamEndpoint::Event{"reply:BaudRateReported", 9600}));
}

TEST_F(ComPortAdapterThreadedTest, FullQueueDropsTheNextByteAndSaysSoOnce)
{
    UseFakePort();
    ComRig rig(Settings{{"PortName", "fake"}});
    // While a BREAK is held the writer takes nothing from the queue.
    rig.adapter->Out_BRK.ChangeState(1);
    std::string bytes;
    // The pattern repeats every 251 bytes, which does not line up with power-of-two block sizes,
    // so a lost or swapped block changes the text.
    for (size_t i = 0; i < Terminal_ComPort_Adapter::kQueueLimit; ++i)
        bytes.push_back(char(i % 251));
    rig.Send(bytes);
    rig.config.RunTicks();
    // A queue filled exactly to its limit is not an error yet; the next byte is the first one
    // dropped.
    EXPECT_EQ(rig.config.GetErrors().find("Send queue full"), std::string::npos);
    rig.Send("!");
    rig.config.RunTicks();
    // A second drop during the same full spell, which must not print the message again.
    rig.Send("?");
    rig.config.RunTicks();
    rig.adapter->Out_BRK.ChangeState(0);
    ASSERT_TRUE(Eventually([&] { return fake_->Written().size() >= bytes.size(); }, 20000));
    // Gives a dropped byte that was queued after all the time to show up before the comparison.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fake_->Written() == bytes) << fake_->Written().size();
    const std::string errors = rig.config.GetErrors();
    const size_t first = errors.find("Com: Send queue full: data dropped !!!");
    EXPECT_NE(first, std::string::npos) << errors;
    // The search starts behind the first message, so it finds only a repetition.
    EXPECT_EQ(errors.find("Send queue full", errors.find("dropped", first)), std::string::npos) << errors;
}

TEST_F(ComPortAdapterThreadedTest, WriteWithoutRoomKeepsItsByte)
{
    UseFakePort();
    ComRig rig(Settings{{"PortName", "fake"}});
    // Seven refusals for three bytes mean that at least one byte is refused repeatedly, and it
    // must be neither lost nor written twice.
    fake_->refusedWrites = 7;
    rig.Send("abc");
    ASSERT_TRUE(Eventually([&] { return fake_->Written().size() == 3; }));
    EXPECT_EQ(fake_->Written(), "abc");
    EXPECT_EQ(fake_->refusedWrites.load(), 0);
}

TEST_F(ComPortAdapterThreadedTest, UnpluggedPortIsPrintedOnceAndTriedAgainSlowly)
{
    UseFakePort();
    ComRig rig(Settings{{"PortName", "fake"}});
    fake_->readError = EIO;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // The fake port's Wait returns immediately on an error, so without a pause between attempts
    // the count would run far beyond 5 in 600 ms.
    EXPECT_LE(fake_->failedReads.load(), 5);
    std::string errors = rig.config.GetErrors();
    // EIO is error 5 on Linux, which is the code the message shows.
    size_t first = errors.find("Com: Read from [/dev/fake] failed with error code [5] !!!");
    EXPECT_NE(first, std::string::npos) << errors;
    EXPECT_EQ(errors.find("Com: Read from", first + 1), std::string::npos) << errors;
    fake_->readError = 0;
    // Reading has to resume by itself once the error has gone.
    fake_->Push("ok");
    EXPECT_TRUE(Eventually([&] { return rig.line.Bytes() == "ok"; }));
}

TEST_F(ComPortAdapterThreadedTest, TrafficTextEverySecondWithTrafficAndEveryThreeWithout)
{
    manual_ticks::Install(100000);
    UseFakePort();
    ComRig rig(Settings{{"PortName", "fake"}});
    // This first tick shows the zero text from which the periods below are counted.
    rig.config.RunTicks();
    EXPECT_EQ(rig.adapter->GetStatusText(), "   fake  CPS:  Read: 0  ;  Write: 0 ");
    fake_->Push("12345");
    rig.Send("ab");
    // All bytes must be through before the clock moves, or some of them would fall into the next
    // period.
    ASSERT_TRUE(Eventually([&] { return rig.line.Bytes().size() == 5 && fake_->Written().size() == 2; }));
    // 999 ms is one short of the period, so the text must not change yet.
    gNow += 999;
    rig.config.RunTicks();
    EXPECT_EQ(rig.adapter->GetStatusText(), "   fake  CPS:  Read: 0  ;  Write: 0 ");
    gNow += 1;
    rig.config.RunTicks();
    EXPECT_EQ(rig.adapter->GetStatusText(), "   fake  CPS:  Read: 5  ;  Write: 2 ");
    gNow += 1000;
    rig.config.RunTicks();
    gNow += 1000;
    rig.config.RunTicks();
    // Two seconds without traffic keep the last figures; the third makes 3000 ms and brings the
    // zeros.
    EXPECT_EQ(rig.adapter->GetStatusText(), "   fake  CPS:  Read: 5  ;  Write: 2 ");
    gNow += 1000;
    rig.config.RunTicks();
    EXPECT_EQ(rig.adapter->GetStatusText(), "   fake  CPS:  Read: 0  ;  Write: 0 ");
    rig.adapter->ShowPortUse.ChangeState(0);
    EXPECT_EQ(rig.adapter->GetStatusText(), " ");
}

TEST_F(ComPortAdapterThreadedTest, UnlinkedAdapterClosesThePort)
{
    UseFakePort();
    TestConfig config;
    config.WriteValue("Com.ini", "PortName", "fake");
    // Built without ComRig, which would link the streams. The port is open after construction and
    // is closed only when the initial states are loaded with nothing linked.
    Terminal_ComPort_Adapter adapter(&config, "Com");
    ASSERT_TRUE(adapter.IsPortOpen());
    adapter.LoadInitialStates();
    EXPECT_FALSE(adapter.IsPortOpen());
    EXPECT_EQ(config.GetPrinted(), "\nCom: No input or output stream linked - closing COM Port..\n");
}

}  // namespace
