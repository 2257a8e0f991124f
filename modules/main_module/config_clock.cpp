// The user-interface clock, ticks users and deferred calls (a first cut: ticks every 10th timer
// tick, deferred calls last posted first).
#include "modules/main_module/config_class.h"

#include "sorvex/console2.h"

void ConfigClass::OnTick()
{
    if (GetConsoleText() != nullptr && log_.GetState() > 0)
        GetConsoleText()->FlushLog(false);
    for (size_t i = 0;; ++i) {
        TicksUserInterface* user = GetTicksUserAt(i);
        if (user == nullptr)
            break;
        user->OnTick();
    }
}

void ConfigClass::OnTimer() {}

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
