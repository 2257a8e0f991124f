/*
 * Holds the waiting paths of the locks, which sleep between tries so that a waiter gives up the
 * processor.
 */
#include "sorvex/spin_lock.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "platform/os/time.h"

void SpinLock::LockAfterPauses(uint32_t pauseMs)
{
    do
        platform::Sleep(pauseMs);
    while (!TryLock());
}

void ScopedSpinLock::Lock()
{
    // Without this test a second Lock by the same holder would wait for itself forever.
    if (held_)
        return;
    lock_->Lock(0);
    held_ = true;
}

void ScopedSpinLock::Unlock()
{
    if (!held_)
        return;
    held_ = false;
    lock_->Unlock();
}

void RecursiveSpinLock::Lock()
{
    const uint32_t self = GetCurrentThreadId();
    for (;;) {
        uint32_t expected = 0;
        // A failed exchange puts the current owner into expected, which is how a nested take is
        // recognised.
        if (owner_.compare_exchange_strong(expected, self, std::memory_order_acquire, std::memory_order_relaxed) ||
            expected == self)
            break;
        platform::Sleep(0);
    }
    ++count_;
}

void RecursiveSpinLock::Unlock()
{
    if (owner_.load(std::memory_order_relaxed) != GetCurrentThreadId())
        return;
    if (--count_ == 0)
        owner_.store(0, std::memory_order_release);
}

uint32_t GetCurrentThreadId()
{
    thread_local const uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
    return id;
}
