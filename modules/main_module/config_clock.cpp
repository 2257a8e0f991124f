// The user-interface clock: the top-level configuration's 15 ms timer refreshes the visible work
// fields, polls the console's keyboard, ticks the ticks users on every 10th tick, runs the
// deferred calls (last posted first) and ticks the fast ticks users.
#include "modules/main_module/config_class.h"

#include "sorvex/WFTabs.h"
#include "sorvex/console2.h"

void ConfigClass::OnTimer()
{
    if (destroying_)
        return;
    if (WorkField* current = tabs_ ? tabs_->GetCurrent() : nullptr)
        current->OnTimer();
    const bool loaded = !IsConfigNotLoaded();
    if (loaded) {
        if (GetKeyboard() != nullptr && IsConsoleTabCurrent())
            GetKeyboard()->Poll();
        // A field's tick may activate windows, whose activation walks the list again.
        for (WorkField* field : SeparateWindowFields())
            if (IsSeparateWindowListed(field))
                field->OnTimer();
    }
    if (topLevel_)
        HookAndToggleLockKeys();
    if (!loaded)
        return;
    if (tickCounter_++ % 10 == 0)
        OnTick();
    RunDeferredCalls();
    for (size_t i = 0;; ++i) {
        FastTicksUserInterface* user = GetFastTicksUserAt(i);
        if (user == nullptr)
            break;
        user->OnFastTick();
    }
}

void ConfigClass::OnTick()
{
    if (console_ != nullptr && console_->GetConsole() != nullptr)
        console_->GetConsole()->FlushLog(true);
    for (size_t i = 0;; ++i) {
        TicksUserInterface* user = GetTicksUserAt(i);
        if (user == nullptr)
            break;
        user->OnTick();
    }
}

void ConfigClass::RunDeferredCalls()
{
    std::vector<VoidCallback>& posted = SwapDeferredCalls();
    // Calls posted while these run wait for the next tick; a close empties the list on the way.
    for (size_t n = posted.size(); n > 0 && !posted.empty(); --n) {
        VoidCallback call = posted.back();
        posted.pop_back();
        call();
    }
}

void ConfigClass::DropDeferredCalls()
{
    if (!topLevel_) {
        if (auto* parent = parent_ ? dynamic_cast<ConfigClass*>(parent_->GetOwner()) : nullptr)
            parent->DropDeferredCalls();
        return;
    }
    deferredCalls_[0].clear();
    deferredCalls_[1].clear();
}

bool ConfigClass::SetFastTicksUser(FastTicksUserInterface* user, int mode)
{
    if (!topLevel_ && parent_ != nullptr)
        return parent_->SetFastTicksUser(user, mode);
    return ChangeFastTicksUsers(user, mode);
}

void ConfigClass::PostDeferredCall(VoidCallback call)
{
    if (!topLevel_ && parent_ != nullptr) {
        parent_->PostDeferredCall(call);
        return;
    }
    AppendDeferredCall(call);
}
