/*
 * Checks that the spin lock excludes other threads, that its scoped holder gives up only its own
 * take, and that the recursive variant counts takes per owner. Where the result depends on who
 * holds the lock, threads signal each other through atomic flags, and they are joined before the
 * locals they captured go away.
 */
#include "sorvex/spin_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(SpinLockThreaded, TwoThreadsIncrementUnderOneLock)
{
    SpinLock lock;
    long counter = 0;
    // The counter is a plain long, so two threads inside the lock at once would lose increments
    // and the sum would fall short of 2 x 1,000,000.
    auto work = [&] {
        for (int i = 0; i < 1000000; ++i) {
            lock.Lock(0);
            ++counter;
            lock.Unlock();
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 2000000);
    EXPECT_FALSE(lock.IsLocked());
}

TEST(SpinLock, UnlockOfAFreeLockLeavesItFree)
{
    SpinLock lock;
    lock.Unlock();
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_TRUE(lock.TryLock());
    EXPECT_FALSE(lock.TryLock());
}

// After an early Unlock another thread takes the lock; the holder's destructor must not free it.
TEST(SpinLockThreaded, ScopedHolderDoesNotReleaseALockTakenByAnotherThread)
{
    SpinLock lock;
    std::atomic<bool> taken{false}, release{false};
    std::thread other;
    {
        ScopedSpinLock hold(&lock);
        EXPECT_TRUE(hold.IsHeld());
        hold.Unlock();
        EXPECT_FALSE(hold.IsHeld());
        other = std::thread([&] {
            lock.Lock(0);
            taken = true;
            while (!release)
                std::this_thread::yield();
            lock.Unlock();
        });
        // Without this wait the holder's destructor could run before the other thread has the
        // lock, and the test would prove nothing.
        while (!taken)
            std::this_thread::yield();
    }
    EXPECT_TRUE(lock.IsLocked());
    release = true;
    other.join();
    EXPECT_FALSE(lock.IsLocked());
}

TEST(SpinLockThreaded, RecursiveLockIsFreeOnlyAfterTheLastRelease)
{
    RecursiveSpinLock lock;
    lock.Lock();
    lock.Lock();
    lock.Lock();
    EXPECT_EQ(lock.GetOwner(), GetCurrentThreadId());
    lock.Unlock();
    lock.Unlock();
    std::atomic<bool> otherGotIt{false};
    std::thread other([&] {
        lock.Lock();
        otherGotIt = true;
        lock.Unlock();
    });
    // The other thread cannot own it while one take is left.
    for (int i = 0; i < 1000 && !otherGotIt; ++i)
        std::this_thread::yield();
    EXPECT_FALSE(otherGotIt);
    lock.Unlock();
    other.join();
    EXPECT_TRUE(otherGotIt);
    // Owner 0 stands for a free lock.
    EXPECT_EQ(lock.GetOwner(), 0u);
}

TEST(SpinLock, RecursiveUnlockByANonOwnerChangesNothing)
{
    RecursiveSpinLock lock;
    lock.Lock();
    std::thread([&] { lock.Unlock(); }).join();
    EXPECT_EQ(lock.GetOwner(), GetCurrentThreadId());
    lock.Unlock();
    EXPECT_EQ(lock.GetOwner(), 0u);
}
