// Arithmetic of processor pacing: cycle time, slice lengths, speed limits
// and the lag check. Plain functions and one small record, so that the rules
// can be checked on their own.
#pragma once

#include <cstdint>

namespace pacing {

constexpr int kMaxSpeed = 0;   // "Max": as fast as the host can
constexpr int kTrueSpeed = 1;  // "True": cycles at the processor frequency
// An applied limit that is never a speed limit: forces a new measuring window.
constexpr int kForceRestart = 7;

// Emulated nanoseconds of the cycles at frequency_khz, rounded to nearest.
inline uint64_t CyclesToNs(uint64_t cycles, uint32_t frequency_khz)
{
    if (frequency_khz == 0)
        return 0;
    uint64_t scaled = cycles * 1000000u;
    uint64_t ns = scaled / frequency_khz;
    if ((scaled % frequency_khz) * 2 >= frequency_khz)
        ++ns;
    return ns;
}

// Cycles of the running slice in emulated ns, truncated (time seen inside a slice).
inline uint64_t SliceCyclesToNs(uint64_t cycles, uint32_t frequency_khz)
{
    return frequency_khz ? cycles * 1000000u / frequency_khz : 0;
}

// Nominal time of one instruction before any measurement.
inline uint32_t NominalNsPerInstruction(int speed_limit)
{
    if (speed_limit == kMaxSpeed)
        return 2;
    return speed_limit > 0 ? static_cast<uint32_t>(1000000 / speed_limit) : 2;
}

// Slice length at the start of a true-speed window of a processor that runs true speed in slices.
constexpr int kTrueSpeedInitialSlice = 100;

// Slice length at the start of a measuring window for a speed limit.
inline int InitialSliceLength(int speed_limit)
{
    return speed_limit == kMaxSpeed ? 5000 : speed_limit;
}

// The shortest slice event trimming may ask for: about 10 us of real time.
inline int MinimumSliceLength(uint32_t ns_per_instruction)
{
    if (ns_per_instruction == 0)
        return 500;
    uint32_t m = 10000u / ns_per_instruction;
    return m < 1 ? 1 : m > 500 ? 500 : static_cast<int>(m);
}

// Once a second: the slice length that keeps the processor at about 300 to
// 5000 runs a second, given the runs of the last second. Never above 1000.
int AdaptedSliceLength(int slice, int runs);

// Expected wall-clock ms of what ran since the window start, by mode.
inline uint64_t ExpectedMs(int speed_limit, uint64_t instructions, uint64_t cycle_ns)
{
    if (speed_limit == kTrueSpeed)
        return cycle_ns / 1000000u;
    if (speed_limit == kMaxSpeed)
        return instructions / 500000u;
    return instructions / static_cast<uint64_t>(speed_limit);
}

// Measured ns per instruction over a window: the mean, corrected by a share
// of the drift between wall time and instruction time (all of it in true
// speed). Never 0, so that it can always divide.
uint32_t MeasuredNsPerInstruction(uint32_t elapsed_ms, uint64_t instructions, uint64_t instruction_time_ns,
                                  bool true_speed);

// Giving up lag: a processor more than a second behind the wall clock starts
// a new window rather than racing to catch up, and so does one that recovers
// more than 200 ms from its worst lag.
struct LagMonitor {
    uint32_t max_lag_ms = 0;

    // True when a new measuring window is due.
    bool Check(uint64_t expected_ms, uint32_t elapsed_ms);
};

}  // namespace pacing
