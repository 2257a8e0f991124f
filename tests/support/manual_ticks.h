// The host's tick count set by hand: while installed, the program reads manual_ticks::gNow in place of the
// clock, and a test moves it as it needs.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/os/time.h"

namespace manual_ticks {

// In milliseconds; atomic, as the program's other threads may read it while the test moves it.
inline std::atomic<uint32_t> gNow{0};

inline uint32_t Now()
{
    return gNow.load();
}

// From here on the tick count is gNow, which starts at start.
inline void Install(uint32_t start)
{
    gNow = start;
    platform::SetTickSource(&Now);
}

// The clock again.
inline void Remove()
{
    platform::SetTickSource(nullptr);
}

}  // namespace manual_ticks
