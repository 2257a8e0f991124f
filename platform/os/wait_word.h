// A thread sleeping on a 32-bit word until another changes it and wakes it: no lock is taken around the
// sleep, and a wake costs one system call.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

namespace platform {

// Sleeps while word holds expected, at most timeoutMs (negative: no limit). It may return earlier (a
// signal, a wake for another value): the caller looks at the word again.
void WaitWhileEquals(std::atomic<uint32_t>& word, uint32_t expected, int timeoutMs);

// Wakes up to count threads sleeping on word.
void WakeWaiters(std::atomic<uint32_t>& word, int count = INT_MAX);

}  // namespace platform
