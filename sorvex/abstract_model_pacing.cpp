/*
 * Corrects pacing from what was measured: slice length from runs per second, instruction time from
 * a window's sums, and a restart when lag sets in or eases.
 */
#include "sorvex/abstract_model_pacing.h"

namespace pacing {

int AdaptedSliceLength(int slice, int runs)
{
    int s = slice == 0 ? 100 : slice;
    if (runs < 300)
        s = s <= 50 ? s : s - s / 10;
    else if (runs < 5000)
        s = s - s / 10;
    else if (runs == 5000)
        ;
    else if (runs <= 10000)
        s = s + s / 10;
    else if (runs <= 20000)
        s = s + s / 2;
    else
        s = 2 * s;
    return s > 1000 ? 1000 : s;
}

// With 30 ms elapsed, 10000 instructions and 15 ms of instruction time, the mean is 3000 ns and
// the drift 15, giving 3001, or 3015 at true speed.
uint32_t MeasuredNsPerInstruction(uint32_t elapsed_ms, uint64_t instructions, uint64_t instruction_time_ns,
                                  bool true_speed)
{
    if (instructions == 0)
        instructions = 1;
    int64_t drift = static_cast<int64_t>(elapsed_ms) - static_cast<int64_t>(instruction_time_ns / 1000000u);
    int64_t magnitude = drift < 0 ? -drift : drift;
    int64_t correction = true_speed ? magnitude : magnitude / 15;
    if (drift < 0)
        correction = -correction;
    int64_t ns = static_cast<int64_t>(static_cast<uint64_t>(elapsed_ms) * 1000000u / instructions) + correction;
    if (ns < 1)
        return 1;
    return ns > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ns);
}

// A first lag of 1500 ms returns true, growth to 1700 false, and a fall to 1400 true again, which
// also clears the record.
bool LagMonitor::Check(uint64_t expected_ms, uint32_t elapsed_ms)
{
    if (expected_ms + 1000 < elapsed_ms) {
        uint32_t lag = static_cast<uint32_t>(elapsed_ms - expected_ms);
        if (lag >= max_lag_ms) {
            bool first = max_lag_ms == 0;
            max_lag_ms = lag;
            return first;
        }
        if (lag + 200 < max_lag_ms) {
            max_lag_ms = 0;
            return true;
        }
        return false;
    }
    if (max_lag_ms != 0 && elapsed_ms > 2000)
        max_lag_ms = 0;
    return false;
}

}  // namespace pacing
