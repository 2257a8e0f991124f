// Starting and stopping the emulation thread, closing a configuration.
#include "modules/main_module/config_class.h"
#include "modules/main_module/main_module.h"

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <system_error>

#include "sorvex/abstract_model.h"
#include "sorvex/console2.h"
#include "sorvex/lng.h"
#include "sorvex/logger.h"
#include "sorvex/status_bar.h"

namespace {

constexpr std::chrono::milliseconds kStartSignalWait{400};
// How long a stop waits for a thread whose slice was ended: one that is still running then does not end.
constexpr std::chrono::milliseconds kThreadEndWait{2000};

std::atomic<bool> gThreadLeftRunning{false};

// What an object's parameters and states write from their destructors, written now.
void SaveParametersOf(ObjectClass* object)
{
    if (ParameterMap* states = object->GetParameterMap(kStateVarKind))
        for (auto& [name, state] : *states)
            static_cast<StateVarType*>(state)->Save();
    if (ParameterMap* integers = object->GetParameterMap(kIntegerParameterKind))
        for (auto& [name, parameter] : *integers)
            static_cast<IntegerParameter*>(parameter)->Save();
    for (int kind : {kStringParameterKind, kPathParameterKind})
        if (ParameterMap* texts = object->GetParameterMap(kind))
            for (auto& [name, parameter] : *texts)
                static_cast<TextParameter*>(parameter)->Save();
}

}  // namespace

bool IsEmulationThreadLeftRunning()
{
    return gThreadLeftRunning.load();
}

int ConfigClass::EmulationThreadProc(ConfigClass* config, std::shared_ptr<std::binary_semaphore> ended)
{
    config->startEvent_.release();
    config->startAnswered_.acquire();
    const int result = config->bus_->RunEmulation();
    ended->release();
    return result;
}

void ConfigClass::StartEmulation(ObjectClass* parentBus)
{
    if ((log_.GetState() & ~StateVarType::kHeld) != 0)
        if (Console2* console = GetConsoleText())
            console->FlushLog(true);
    ObjectClass* passed = runInParentThread_ ? parentBus : nullptr;
    ObjectClass* childArgument = passed != nullptr ? passed : bus_ != nullptr ? bus_->GetOwner() : nullptr;
    for (ConfigInterface* nested : nestedConfigs_)
        nested->StartEmulation(childArgument);
    if (bus_ == nullptr || bus_->IsRunning() || emulationThread_.joinable())
        return;
    bus_->PrepareEmulation(passed);
    if (passed != nullptr) {
        Print(LngTranslate("\nEmulation will run in parent thread..\n\n"));
        return;
    }
    try {
        threadEnded_ = std::make_shared<std::binary_semaphore>(0);
        emulationThread_ = std::thread(&ConfigClass::EmulationThreadProc, this, threadEnded_);
    } catch (const std::system_error&) {
        Print(LngTranslate("\nEmulation thread NOT created !!!\n\n"));
        return;
    }
    if (startEvent_.try_acquire_for(kStartSignalWait)) {
        Print(LngTranslate("\nEmulation Started..\n\n"));
        startAnswered_.release();
        return;
    }
    // The start is cancelled: a stop asked for before the thread runs its bus ends it at once.
    bus_->StopBus();
    startAnswered_.release();
    emulationThread_.join();
    while (startEvent_.try_acquire()) {
    }
    Print(LngTranslate("\nEmulation NOT Started !!!\n\n"));
}

void ConfigClass::StopEmulation()
{
    if (bus_ == nullptr || !emulationThread_.joinable())
        return;
    bus_->StopBus();
    if (!bus_->IsRunning()) {
        Print(LngTranslate("\nEmulation Stopped..\n"));
    } else {
        // A thread cannot be killed safely: the running slice is ended and the bus woken, so that
        // the thread sees the stop request.
        if (auto* bus = GetCheckedInterfaceAs<AbstractBusInterface>(bus_->GetOwner(), "AbstractBusInterface")) {
            bus->LimitCPURun(0);
            bus->WakeUp();
        }
        Print(LngTranslate("\nEmulation Terminated..\n"));
    }
    if (!threadEnded_->try_acquire_for(kThreadEndWait)) {
        // It is left to itself: the close keeps the objects it may use, and the program ends without it.
        LogMessage("Emulation thread did not end: left running until the program ends", 'W', __FILE__, __LINE__);
        emulationThread_.detach();
        threadLeftRunning_ = true;
        gThreadLeftRunning.store(true);
        return;
    }
    emulationThread_.join();
    while (startEvent_.try_acquire()) {
    }
}

bool ConfigClass::IsThreadLeftRunningInTree() const
{
    for (ConfigInterface* nested : nestedConfigs_)
        if (auto* config = dynamic_cast<ConfigClass*>(nested); config != nullptr && config->IsThreadLeftRunningInTree())
            return true;
    return threadLeftRunning_;
}

void ConfigClass::StopEmulationTree()
{
    for (ConfigInterface* nested : nestedConfigs_)
        if (auto* config = dynamic_cast<ConfigClass*>(nested))
            config->StopEmulationTree();
        else
            nested->StopEmulation();
    StopEmulation();
}

void ConfigClass::StopThreadsTree()
{
    for (ConfigInterface* nested : nestedConfigs_)
        if (auto* config = dynamic_cast<ConfigClass*>(nested))
            config->StopThreadsTree();
    for (auto& [alias, entry] : objects_)
        if (entry.object != static_cast<ObjectClass*>(this))
            if (auto* owner = dynamic_cast<ThreadOwnerInterface*>(entry.object->FindInterface("ThreadOwnerInterface")))
                owner->StopThreads();
}

void ConfigClass::SaveSeparateWindowPlacements()
{
    // The state's change handlers may call anything: the list's lock is not held across them.
    for (WorkField* field : SeparateWindowFields()) {
        WorkfieldOwnerInterface* owner = field->GetOwner();
        ObjectClass* object = owner != nullptr ? owner->GetOwner() : nullptr;
        if (object == nullptr)
            continue;
        HWND window = field->GetFrameWindow() != nullptr ? field->GetFrameWindow() : field->GetInnerWindow();
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        GetWindowPlacement(window, &placement);
        const RECT& r = placement.rcNormalPosition;
        const std::pair<const char*, int> values[] = {{"SeparateWindow_X0_px", r.left},
                                                      {"SeparateWindow_Y0_px", r.top},
                                                      {"SeparateWindow_DX_px", r.right - r.left},
                                                      {"SeparateWindow_DY_px", r.bottom - r.top}};
        for (const auto& [name, value] : values)
            if (auto* parameter = static_cast<IntegerParameter*>(object->FindParameter(kIntegerParameterKind, name))) {
                parameter->SetValue(value);
                parameter->Save();
            }
        if (auto* state = static_cast<StateVarType*>(object->FindParameter(kStateVarKind, "SeparateWindow"))) {
            state->ChangeState(1);
            state->Save();
        }
    }
    ScopedSpinLock hold(&separateWindowsLock_);
    separateWindows_.clear();
}

void ConfigClass::CloseConfig()
{
    if (configNotLoaded_)
        return;
    SetLastErrorTime(0);
    SaveSeparateWindowPlacements();
    loadId_ = 0;
    // Every emulation thread and every thread of a tool ends before any object is released: tool
    // threads write to peers that go earlier in alias order.
    StopEmulationTree();
    StopThreadsTree();
    // A nested configuration's sockets may be linked to objects of its parent, which stay. Their
    // peer lists change only once no thread writes through them; with a thread left running
    // nothing is released, so only the own lists are emptied.
    for (SocketClass* socket : std::initializer_list<SocketClass*>{&byteOutput_, &byteInput_, &textInput_})
        if (IsThreadLeftRunningInTree())
            socket->ClearPeers();
        else
            socket->Unlink();

    EnterOwnIdentity();
    SaveStringParameter(this, "ActiveConfigID", "");
    SaveStringParameter(this, "ActiveWindowHandle", "");
    if (ParameterMap* states = ObjectClass::GetParameterMap(kStateVarKind))
        for (auto& [name, state] : *states)
            static_cast<StateVarType*>(state)->Save();
    if (ParameterMap* integers = ObjectClass::GetParameterMap(kIntegerParameterKind))
        for (auto& [name, parameter] : *integers)
            static_cast<IntegerParameter*>(parameter)->Save();
    LeaveOwnIdentity();

    for (WorkfieldOwnerStatusBarClass* bar : {GetStatusBar(), GetControlBar()})
        if (bar != nullptr)
            bar->Show(false);
    if (keyboard_ != nullptr && active_ && IsConsoleTabCurrent())
        CaptureSpecialKeys(false);
    keyboard_ = nullptr;
    DropDeferredCalls();

    // The exports refer to objects about to be released.
    exportedSockets_.clear();
    exportedStates_.clear();
    exportedInterfaces_.clear();
    if (IsThreadLeftRunningInTree()) {
        // Objects that a thread which did not end may still use stay as they are: what they would
        // write when released is written now.
        for (auto& [alias, entry] : objects_)
            if (entry.object != nullptr && entry.object != static_cast<ObjectClass*>(this))
                SaveParametersOf(entry.object);
    } else {
        // Status-bar parts go first: they call the bars, states and devices of the others.
        for (const bool parts : {true, false})
            for (auto& [alias, entry] : objects_) {
                if (entry.object == nullptr || entry.object == static_cast<ObjectClass*>(this))
                    continue;
                const std::string category = entry.object->GetCategory();
                if ((category == "StatusBarPart" || category == "StatusBarPartControl") != parts)
                    continue;
                ObjectClass::Release(entry.object);
                entry.object = nullptr;
            }
    }
    objects_.clear();
    modules_.clear();
    nestedConfigs_.clear();
    bus_ = nullptr;
    configNotLoaded_ = 1;
    Print(LngTranslate("Config Closed..\n\n"));

    if (Console2* console = GetConsoleText())
        console->CloseLog();
    log_.SetState(0);
    if (ParameterMap* states = ObjectClass::GetParameterMap(kStateVarKind))
        for (auto& [name, state] : *states)
            static_cast<StateVarType*>(state)->Reset();
    if (ParameterMap* integers = ObjectClass::GetParameterMap(kIntegerParameterKind))
        for (auto& [name, parameter] : *integers)
            static_cast<IntegerParameter*>(parameter)->Reset();
    if (ParameterMap* strings = ObjectClass::GetParameterMap(kStringParameterKind))
        for (auto& [name, parameter] : *strings)
            static_cast<StringParameter*>(parameter)->Reset();
    for (WorkfieldOwnerStatusBarClass* bar : {GetStatusBar(), GetControlBar()})
        if (bar != nullptr)
            bar->Reset();
    Arrange(false);
    if (topLevel_ && !destroying_) {
        RestoreNumLock();
        RestoreCapsLock();
        RestoreScrollLock();
    }
    configFile_.clear();
}
