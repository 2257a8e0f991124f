// Small locks on one interlocked word, for short sections that move data (never around a callback).
// A waiter retries the exchange after Sleep(pause); a pause of 0 yields the processor.
#pragma once

#include <atomic>
#include <cstdint>

// 0 free, 1 taken. Four bytes, so it may live in any structure, a shared memory block included.
// Taking a free lock and releasing it are inline: the emulation thread takes several a slice.
class SpinLock {
public:
    void Lock(uint32_t pauseMs = 0)
    {
        if (!TryLock())
            LockAfterPauses(pauseMs);
    }
    bool TryLock()
    {
        int32_t expected = 0;
        return word_.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
    }
    // Releases unconditionally (a release store of 0).
    void Unlock() { word_.store(0, std::memory_order_release); }
    bool IsLocked() const { return word_.load(std::memory_order_relaxed) != 0; }

private:
    void LockAfterPauses(uint32_t pauseMs);

    std::atomic<int32_t> word_{0};
};
static_assert(sizeof(SpinLock) == 4);

// Takes the lock for the holder's scope. Unlock releases early; the destructor releases only what
// this holder still holds, so it never frees a lock that another thread took after an early Unlock.
class ScopedSpinLock {
public:
    explicit ScopedSpinLock(SpinLock* lock) : lock_(lock) { Lock(); }
    ~ScopedSpinLock() { Unlock(); }
    ScopedSpinLock(const ScopedSpinLock&) = delete;
    ScopedSpinLock& operator=(const ScopedSpinLock&) = delete;

    void Lock();
    void Unlock();
    bool IsHeld() const { return held_; }

private:
    SpinLock* lock_;
    bool held_ = false;
};

// Owner thread (0 free) and a count of nested takes by the owner.
class RecursiveSpinLock {
public:
    void Lock();
    void Unlock();
    uint32_t GetOwner() const { return owner_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> owner_{0};
    int32_t count_ = 0;
};

// Holds a RecursiveSpinLock for a scope.
class ScopedRecursiveSpinLock {
public:
    explicit ScopedRecursiveSpinLock(RecursiveSpinLock* lock) : lock_(lock) { lock_->Lock(); }
    ~ScopedRecursiveSpinLock() { lock_->Unlock(); }
    ScopedRecursiveSpinLock(const ScopedRecursiveSpinLock&) = delete;
    ScopedRecursiveSpinLock& operator=(const ScopedRecursiveSpinLock&) = delete;

private:
    RecursiveSpinLock* lock_;
};

// The calling thread's identifier, never 0.
uint32_t GetCurrentThreadId();
