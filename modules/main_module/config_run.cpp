// Starting and stopping the emulation thread, closing a configuration (a first cut).
#include "modules/main_module/config_class.h"

#include "sorvex/console2.h"

#include <chrono>

#include "sorvex/lng.h"

int ConfigClass::EmulationThreadProc(ConfigClass* config)
{
    config->startEvent_.release();
    return config->bus_->RunEmulation();
}

void ConfigClass::StartEmulation(ObjectClass* parentBus)
{
    (void)parentBus;
    for (ConfigInterface* nested : nestedConfigs_)
        nested->StartEmulation(nullptr);
    if (bus_ == nullptr || bus_->IsRunning())
        return;
    bus_->PrepareEmulation(nullptr);
    emulationThread_ = std::thread(&ConfigClass::EmulationThreadProc, this);
    if (startEvent_.try_acquire_for(std::chrono::milliseconds(400)))
        Print(LngTranslate("\nEmulation Started..\n\n"));
}

void ConfigClass::StopEmulation()
{
    if (bus_ == nullptr || !emulationThread_.joinable())
        return;
    bus_->StopBus();
    if (!bus_->IsRunning())
        Print(LngTranslate("\nEmulation Stopped..\n"));
    emulationThread_.join();
}

void ConfigClass::CloseConfig()
{
    if (configNotLoaded_)
        return;
    SetLastErrorTime(0);
    loadId_ = 0;
    if (bus_ != nullptr && bus_->IsRunning())
        StopEmulation();
    EnterOwnIdentity();
    SaveStringParameter(this, "ActiveConfigID", "");
    SaveStringParameter(this, "ActiveWindowHandle", "");
    log_.Save();
    for (IntegerParameter* p : {&extendedStartLog_, &fontSize_, &backgroundColor_, &errBackgroundColor_,
                                &warnBackgroundColor_, &activationMode_})
        p->Save();
    LeaveOwnIdentity();
    keyboard_ = nullptr;
    DropDeferredCalls();
    for (auto& [alias, entry] : objects_)
        if (entry.object != static_cast<ObjectClass*>(this))
            ObjectClass::Release(entry.object);
    objects_.clear();
    modules_.clear();
    nestedConfigs_.clear();
    bus_ = nullptr;
    configNotLoaded_ = 1;
    Print(LngTranslate("Config Closed..\n\n"));
    if (Console2* console = GetConsoleText())
        console->CloseLog();
    log_.SetState(0);
    log_.Reset();
    for (IntegerParameter* p : {&extendedStartLog_, &fontSize_, &backgroundColor_, &errBackgroundColor_,
                                &warnBackgroundColor_, &activationMode_})
        p->Reset();
    fontFace_.Reset();
    configFile_.clear();
}
