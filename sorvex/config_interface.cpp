/*
 * Holds the tick and fast-tick registrations, each list under its own lock, and the pair of
 * vectors that collect deferred calls. Users are added once and removed by pointer. The readers
 * return one entry and release the lock, so it is not held while the clock calls that user.
 */
#include "sorvex/config_interface.h"

#include <algorithm>

void ConfigInterface::SetLastErrorTime(uint32_t tickCount)
{
    lastErrorTime_ = tickCount;
}

bool ConfigInterface::SetTicksUser(TicksUserInterface* user, bool add)
{
    // Null is refused before it is dereferenced. Removal skips the check, and removing an unknown
    // user still answers true.
    if (add && (user == nullptr || user->GetGeneration() != kGeneration))
        return false;
    ScopedSpinLock hold(&ticksUsersLock_);
    auto it = std::find(ticksUsers_.begin(), ticksUsers_.end(), user);
    if (add && it == ticksUsers_.end())
        ticksUsers_.push_back(user);
    else if (!add && it != ticksUsers_.end())
        ticksUsers_.erase(it);
    return true;
}

bool ConfigInterface::IsConfigNotLoaded()
{
    return configNotLoaded_ != 0;
}

TicksUserInterface* ConfigInterface::GetTicksUserAt(size_t i)
{
    ScopedSpinLock hold(&ticksUsersLock_);
    return i < ticksUsers_.size() ? ticksUsers_[i] : nullptr;
}

FastTicksUserInterface* ConfigInterface::GetFastTicksUserAt(size_t i)
{
    ScopedSpinLock hold(&fastTicksUsersLock_);
    return i < fastTicksUsers_.size() ? fastTicksUsers_[i] : nullptr;
}

bool ConfigInterface::ChangeFastTicksUsers(FastTicksUserInterface* user, int mode)
{
    // Mode 2, for example, passes this test and then changes neither way.
    if (mode != 0 && (user == nullptr || user->GetGeneration() != kGeneration))
        return false;
    ScopedSpinLock hold(&fastTicksUsersLock_);
    auto it = std::find(fastTicksUsers_.begin(), fastTicksUsers_.end(), user);
    if (mode == 1 && it == fastTicksUsers_.end())
        fastTicksUsers_.push_back(user);
    else if (mode == 0 && it != fastTicksUsers_.end())
        fastTicksUsers_.erase(it);
    return true;
}

std::vector<VoidCallback>& ConfigInterface::SwapDeferredCalls()
{
    std::vector<VoidCallback>& posted = *currentDeferredCalls_;
    // Calls posted while the returned vector is being run land in the other one, so they cannot
    // reallocate the vector being walked.
    currentDeferredCalls_ = currentDeferredCalls_ == &deferredCalls_[0] ? &deferredCalls_[1] : &deferredCalls_[0];
    return posted;
}
