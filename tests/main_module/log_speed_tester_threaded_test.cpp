// The log speed tester's worker against text consumers, and its reports.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modules/main_module/LogSpeedTester.h"
#include "support/manual_ticks.h"
#include "support/stream_endpoint.h"
#include "support/test_config.h"

namespace {

using manual_ticks::gNow;

// A text consumer that counts how many writers are inside it at once.
class CountingConsumer : public ToolClass {
public:
    CountingConsumer()
        : ObjectClass(nullptr, "tool", "Consumer", "", nullptr, false),
          in("stream", "TextStream", "", this, MakeCallback<&CountingConsumer::Receive>(this))
    {
    }
    Input_SocketClass in;
    // Atomic because worker threads write these while the test thread reads them. "most" keeps the
    // highest value "inside" ever reached, so 1 means that calls did not overlap.
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<long> lines{0};

private:
    void Receive(SocketData, SocketClass*)
    {
        int now = ++inside;
        int seen = most;
        // Raises "most" to "now" without a lock. A failed exchange reloads "seen" with the current
        // value, so the loop ends either with the store done or when another thread has already
        // stored as much.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        ++lines;
        --inside;
    }
};

template <class Condition>
bool WaitFor(Condition condition)
{
    // Polls about once a millisecond, for at least five seconds before giving up. The condition is
    // evaluated once more at the end, so it must be repeatable.
    for (int i = 0; i < 5000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

unsigned long NumberOf(const std::string& line)
{
    // The text before the number is 20 characters long and the number has 10 digits. A line
    // shorter than 20 characters makes substr throw.
    return std::strtoul(line.substr(20, 10).c_str(), nullptr, 10);
}

TEST(LogSpeedTesterThreadedTest, NumberedLinesContinueAcrossRuns)
{
    TestConfig config;
    StreamEndpoint console("TextStream");
    LogSpeedTester tester(&config, "Speed");
    tester.GetSocketOwner()->Connect(&console.in, "");
    tester.LoadInitialStates();
    tester.Test.ChangeState(1);
    ASSERT_TRUE(WaitFor([&] { return console.Texts().size() >= 3; }));
    tester.Test.ChangeState(0);
    // The worker must have stopped before the lines are copied; otherwise a late line would be
    // missing from "first".
    tester.StopThreads();
    std::vector<std::string> first = console.Texts();
    EXPECT_EQ(first[0], "=== Log Speed Test: 0000000000 ===\n");
    EXPECT_EQ(first[1], "=== Log Speed Test: 0000000001 ===\n");
    EXPECT_EQ(first[0].size(), 35u);

    tester.Test.ChangeState(1);
    ASSERT_TRUE(WaitFor([&] { return console.Texts().size() > first.size() + 2; }));
    tester.Test.ChangeState(0);
    tester.StopThreads();
    std::vector<std::string> all = console.Texts();
    // Number equals position, which rules out gaps, repeats and a restart from 0 in the second
    // run.
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(NumberOf(all[i]), i) << all[i];
}

TEST(LogSpeedTesterThreadedTest, FastOffAndOnNeverRunsTwoWorkers)
{
    TestConfig config;
    CountingConsumer consumer;
    LogSpeedTester tester(&config, "Speed");
    tester.GetSocketOwner()->Connect(&consumer.in, "");
    tester.LoadInitialStates();
    // Switching off and straight on again invites a new worker while the old one is still ending.
    // The consumer would then see two calls at once.
    for (int i = 0; i < 200; ++i) {
        tester.Test.ChangeState(1);
        tester.Test.ChangeState(0);
        tester.Test.ChangeState(1);
    }
    ASSERT_TRUE(WaitFor([&] { return consumer.lines > 1000; }));
    tester.Test.ChangeState(0);
    tester.StopThreads();
    EXPECT_EQ(consumer.most, 1);
    // After StopThreads the count must stand still, so a worker left running would show within
    // these 20 ms.
    long after = consumer.lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(consumer.lines, after);
}

TEST(LogSpeedTesterThreadedTest, UnlinkedTesterReportsOnceAndStaysInert)
{
    TestConfig config;
    LogSpeedTester tester(&config, "Speed");
    tester.LoadInitialStates();
    tester.Test.ChangeState(1);
    EXPECT_EQ(config.GetErrors(), "\nLogSpeedTester ERROR: Output Socket NOT linked !!!\n");
    EXPECT_FALSE(tester.IsWriting());
}

TEST(LogSpeedTesterThreadedTest, RatesAsTheStatusBarShowsThem)
{
    struct Case {
        uint32_t bytes;
        const char* text;
    };
    // Below 1048576 bytes the rate is given in whole KB with the fraction cut off: 1048575 / 1024
    // is 1023.999 and shows 1023. From 1048576 on it is MB with three decimals: 2000000 / 1048576
    // gives 1.907.
    const Case cases[] = {
        {2000000, "        Log Speed: 1.907 MB/sec"}, {500000, "        Log Speed: 488 KB/sec"},
        {1048575, "        Log Speed: 1023 KB/sec"},  {1048576, "        Log Speed: 1.000 MB/sec"},
        {0, "        Log Speed: 0 KB/sec"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogSpeedText(c.bytes), c.text) << c.bytes;
}

TEST(LogSpeedTesterThreadedTest, AQuietTesterShowsZeroOnlyAfterThreeSeconds)
{
    manual_ticks::Install(1000);
    {
        // The inner block destroys the tester before the manual clock is removed.
        TestConfig config;
        StreamEndpoint console("TextStream");
        LogSpeedTester tester(&config, "Speed");
        tester.GetSocketOwner()->Connect(&console.in, "");
        tester.LoadInitialStates();
        tester.OnTick();
        // The first tick ran at clock 1000. At 2900 there is still no report, and at exactly 3000
        // the zero appears.
        gNow = 2900;
        tester.OnTick();
        EXPECT_EQ(tester.LastReport(), "");
        gNow = 3000;
        tester.OnTick();
        EXPECT_EQ(tester.LastReport(), "        Log Speed: 0 KB/sec");
    }
    manual_ticks::Remove();
}

}  // namespace
