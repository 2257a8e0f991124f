/*
 * Puts a thread to sleep on an atomic word, or wakes its sleepers, with the Linux futex system
 * call, whose result is dropped.
 */
#include "platform/os/wait_word.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

namespace platform {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

void WaitWhileEquals(std::atomic<uint32_t>& word, uint32_t expected, int timeoutMs)
{
    // 1500 ms becomes 1 s and 500000000 ns; for a negative timeout null is passed instead.
    const timespec limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected,
            timeoutMs < 0 ? nullptr : &limit, nullptr, 0);
}

void WakeWaiters(std::atomic<uint32_t>& word, int count)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

}  // namespace platform
