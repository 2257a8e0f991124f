// Millisecond tick count and sleeping, as the code above expects them.
#pragma once

#include <cstdint>

namespace platform {

// 32-bit millisecond count that wraps; compare only by unsigned difference.
uint32_t GetTickCount();

// Tests replace the clock (nullptr restores the real one).
using TickSource = uint32_t (*)();
void SetTickSource(TickSource source);

void Sleep(uint32_t ms);

// High-resolution counter in nanoseconds (steady clock).
int64_t MonotonicNs();

}  // namespace platform
