// The write-back of a drive that keeps a program's changes in memory (MX, MY): when the waiting
// changes are due, and their way to the unit's file, a failure reported once until a write-back
// works again.
#pragma once

#include "sorvex/string_format.h"

#include <atomic>
#include <cstdint>

// The changes waiting for write-back. They are never due while a write transfer runs (a track
// goes to the file whole); between transfers they are due one second after the last transfer,
// or at once when the oldest is three seconds old, so that a drive that never rests a second
// still reaches its file. Transfers are noted on the emulation thread, the write-back runs on
// the user-interface thread.
class PendingChanges {
public:
    static constexpr uint32_t kQuietMs = 1000;
    static constexpr uint32_t kLongestWaitMs = 3000;

    // A write transfer starts (writing) or ends on the drive at nowTick.
    void NoteTransfer(bool writing, uint32_t nowTick)
    {
        lastTransferTick_.store(nowTick, std::memory_order_relaxed);
        if (!waiting_.load(std::memory_order_acquire))
            oldestTick_.store(nowTick, std::memory_order_relaxed);
        writing_.store(writing, std::memory_order_relaxed);
        waiting_.store(true, std::memory_order_release);
    }
    bool AreWaiting() const { return waiting_.load(std::memory_order_acquire); }
    bool IsDue(uint32_t nowTick) const
    {
        if (!AreWaiting() || writing_.load(std::memory_order_relaxed))
            return false;
        return nowTick - lastTransferTick_.load(std::memory_order_relaxed) > kQuietMs ||
               nowTick - oldestTick_.load(std::memory_order_relaxed) >= kLongestWaitMs;
    }
    // Takes the changes for a write-back; false when none wait.
    bool Take() { return waiting_.exchange(false, std::memory_order_acq_rel); }
    // A write-back failed: the changes wait again as if they were new.
    void Retry(uint32_t nowTick)
    {
        lastTransferTick_.store(nowTick, std::memory_order_relaxed);
        oldestTick_.store(nowTick, std::memory_order_relaxed);
        waiting_.store(true, std::memory_order_release);
    }
    // The medium is gone: nothing waits, and a new failure is reported again.
    void Clear()
    {
        waiting_.store(false, std::memory_order_release);
        failureReported = false;
    }

    bool failureReported = false;  // user-interface thread only

private:
    std::atomic<bool> waiting_{false};
    std::atomic<bool> writing_{false};
    std::atomic<uint32_t> lastTransferTick_{0};
    std::atomic<uint32_t> oldestTick_{0};
};

// failureFormat: the device's warning, with the object's name, the unit and the file.
template <class Device>
void FlushUnitChanges(Device* device, int unit, const char* failureFormat)
{
    auto& drive = device->Drive(unit);
    if (!drive.changes.AreWaiting())
        return;
    if (device->WriteBack(unit)) {
        drive.changes.failureReported = false;
        return;
    }
    if (!drive.changes.failureReported)
        device->PrintWarning(FormatTranslated(failureFormat, device->GetName(), unit, drive.fullPath.c_str()).c_str());
    drive.changes.failureReported = true;
}
