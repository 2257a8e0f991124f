/*
 * Checks the arithmetic that paces an emulated processor against real time: converting cycles,
 * choosing and adapting slice lengths, and estimating the time per instruction. Most of it
 * consists of functions without state, tested with worked values at their limits. LagMonitor
 * remembers the worst lag between calls, so the order of the Check calls in its tests matters.
 */
#include "sorvex/abstract_model_pacing.h"

#include <gtest/gtest.h>

namespace {

using namespace pacing;

// The time is cycles * 1000000 / kHz. At 3000 kHz one cycle is 333.3 ns and gives 333, two are
// 666.7 and give 667; exactly half a nanosecond rounds up to 1. The last case has a result beyond
// 32 bits.
TEST(Pacing, CyclesRoundToNearestNanosecond)
{
    struct Case {
        uint64_t cycles;
        uint32_t khz;
        uint64_t ns;
    } cases[] = {{12, 5000, 2400}, {1, 3000, 333},  {2, 3000, 667},  {0, 5000, 0},
                 {1, 10000000, 0}, {1, 2000000, 1}, {1, 100, 10000}, {3000000000ull, 5000, 600000000000ull}};
    for (const Case& c : cases)
        EXPECT_EQ(CyclesToNs(c.cycles, c.khz), c.ns) << c.cycles << " @ " << c.khz;
    EXPECT_EQ(SliceCyclesToNs(2, 3000), 666u);  // inside a slice the time truncates
}

TEST(Pacing, SliceStartsAtTheLimitOr5000AtMaximalSpeed)
{
    EXPECT_EQ(InitialSliceLength(0), 5000);
    EXPECT_EQ(InitialSliceLength(25), 25);
    EXPECT_EQ(InitialSliceLength(9000), 9000);
    EXPECT_EQ(NominalNsPerInstruction(0), 2u);
    EXPECT_EQ(NominalNsPerInstruction(500), 2000u);
    // 1000000 / 9000 is 111.1, cut to 111; a limit counts instructions per millisecond.
    EXPECT_EQ(NominalNsPerInstruction(9000), 111u);
}

// The length is 10000 ns divided by the time per instruction, kept within 1 to 500: 100 ns gives
// 100, 1 ns would give 10000 and is capped, 10001 ns would give 0 and is raised.
TEST(Pacing, TrimmedSliceNeverBelowAboutTenMicroseconds)
{
    EXPECT_EQ(MinimumSliceLength(1), 500);
    EXPECT_EQ(MinimumSliceLength(20), 500);
    EXPECT_EQ(MinimumSliceLength(100), 100);
    EXPECT_EQ(MinimumSliceLength(10001), 1);
    EXPECT_EQ(MinimumSliceLength(0), 500);  // unknown speed divides nothing
}

// Fewer than 5000 runs shrink the slice to 90 percent, exactly 5000 keep it, and more stretch it
// to 110, 150 or 200 percent. A slice of 0 counts as 100 and the result is capped at 1000.
// Shrinking stops at 50, yet a slice already at 40 is not raised.
TEST(Pacing, SliceAdaptationTable)
{
    struct Case {
        int slice, runs, result;
    } cases[] = {
        {50, 299, 50},    {100, 299, 90},    {100, 300, 90},     {100, 4999, 90},    {100, 5000, 100},
        {100, 5001, 110}, {100, 10000, 110}, {100, 10001, 150},  {100, 20000, 150},  {100, 20001, 200},
        {0, 5000, 100},   {0, 20001, 200},   {900, 20001, 1000}, {5000, 5000, 1000}, {40, 100, 40},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AdaptedSliceLength(c.slice, c.runs), c.result) << c.slice << " after " << c.runs;
}

TEST(Pacing, ExpectedTimeByMode)
{
    EXPECT_EQ(ExpectedMs(kTrueSpeed, 0, 2500000000ull), 2500u);
    EXPECT_EQ(ExpectedMs(kMaxSpeed, 1000000, 0), 2u);
    // At 500 instructions per millisecond each takes 2000 ns, so a million take 2000 ms.
    EXPECT_EQ(ExpectedMs(500, 1000000, 0), 2000u);
}

TEST(Pacing, MeasuringCorrectsDriftByAFifteenthOrWhollyInTrueSpeed)
{
    // 100 ms for 50000 instructions = 2000 ns each; instruction time 70 ms: 30 ms drift.
    EXPECT_EQ(MeasuredNsPerInstruction(100, 50000, 70000000, false), 2002u);
    // The drift in milliseconds is added as nanoseconds: 30 in full gives 2030, a fifteenth of it
    // gives 2002.
    EXPECT_EQ(MeasuredNsPerInstruction(100, 50000, 70000000, true), 2030u);
    EXPECT_EQ(MeasuredNsPerInstruction(100, 50000, 130000000, false), 1998u);
    // Never 0, even for a very fast host, and no division by 0.
    EXPECT_EQ(MeasuredNsPerInstruction(30, 100000000, 300000000, false), 1u);
    EXPECT_GE(MeasuredNsPerInstruction(30, 0, 0, false), 1u);
}

// The lag is the second argument minus the first, in milliseconds.
TEST(Pacing, LagOfMoreThanASecondForcesOneRestartThenRecoveryAnother)
{
    LagMonitor lag;
    EXPECT_FALSE(lag.Check(1000, 2000));  // exactly 1 s behind: no lag yet
    EXPECT_TRUE(lag.Check(0, 1500));      // first lag: restart
    EXPECT_EQ(lag.max_lag_ms, 1500u);
    EXPECT_FALSE(lag.Check(0, 1700));  // growing lag: remembered, no restart
    EXPECT_EQ(lag.max_lag_ms, 1700u);
    EXPECT_FALSE(lag.Check(300, 1800));  // 1500: within 200 ms of the worst
    EXPECT_TRUE(lag.Check(600, 2000));   // 1400: caught up by 300 ms
    EXPECT_EQ(lag.max_lag_ms, 0u);
}

TEST(Pacing, TwoSecondsWithoutLagForgetTheWorst)
{
    LagMonitor lag;
    lag.max_lag_ms = 1200;
    // The lag is 500 ms in both calls; only the second argument passing 2000 makes the difference.
    // Being 700 ms below the worst asks for no restart here.
    EXPECT_FALSE(lag.Check(1500, 2000));
    EXPECT_EQ(lag.max_lag_ms, 1200u);
    EXPECT_FALSE(lag.Check(1500, 2001));
    EXPECT_EQ(lag.max_lag_ms, 0u);
}

}  // namespace
