/*
 * The bus links a processor, devices and tools, and keeps the address tables through which device
 * registers are reached. A new link is first judged by CheckBusConnection, which changes no
 * tables; OnConnected then installs the components that fit and disables those that do not. Both
 * rely on FindConflict and on lineClockInstalled_, which lets one component own vector 0100.
 * Interrupts and delayed calls from devices are passed on to the processor, and the bus's HALT and
 * Timer switches are copied to the processor's own.
 */
#include "modules/main_module/PDP11A16_Bus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "modules/main_module/main_module.h"
#include "platform/os/time.h"
#include "sorvex/config_interface.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"

namespace {
bool StateOn(int raw)
{
    // Only bit 0 tells on from off; the other bits of a state value are ignored.
    return raw & 1;
}

PDP11A16_DeviceInterface* DeviceOf(ObjectClass* object)
{
    // The result is null for an object without the device interface, so callers that have not
    // checked for it must test the pointer.
    auto* found =
        static_cast<NamedInterface<PDP11A16_DeviceInterface>*>(object->FindInterface("PDP11A16_DeviceInterface"));
    return found ? found->Get() : nullptr;
}

const std::string kDashLine = std::string(81, '-') + "\n";
}  // namespace

PDP11A16_BusClass::PDP11A16_BusClass(ConfigInterface* config, const char* alias)
    : ObjectClass(config, "bus", "PDP11A16", alias, Main_module_Records().FindType("PDP11A16"), false),
      AbstractBusClass("PDP11A16"), HALT("HALT", false, this, 3, false, false),
      Timer("Timer", true, this, 3, false, false), registration_(this, "PDP11A16_BusInterface", this)
{
    if (GetInitState() <= 0)
        return;
    GetBusSocket()->AddConnectCheck(MakeCallback<&PDP11A16_BusClass::CheckBusConnection>(this));
    GetBusSocket()->AddOnConnected(MakeCallback<&PDP11A16_BusClass::OnConnected>(this));
    // The tables must exist before the states are linked below, since OnPowerState works on them.
    tables_ = std::make_unique<BusAddressTables>();
    HALT.SetState(0);
    Timer.SetState(1);
    Power.Link("PDP11A16_BusClass", MakeCallback<&PDP11A16_BusClass::OnPowerState>(this), false, true);
    HALT.Link("PDP11A16_BusClass", MakeCallback<&PDP11A16_BusClass::OnHaltState>(this), false, true);
    Timer.Link("PDP11A16_BusClass", MakeCallback<&PDP11A16_BusClass::OnTimerState>(this), false, true);
}

PDP11A16_BusClass::~PDP11A16_BusClass() = default;

ObjectClass* CreatePDP11A16_Bus(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) PDP11A16_BusClass(parent, objectName);
}

bool PDP11A16_BusClass::InDeviceList(ObjectClass* object)
{
    std::vector<ObjectClass*>& list = GetDeviceList();
    return std::find(list.begin(), list.end(), object) != list.end();
}

// ---------------------------------------------------------------- links

int PDP11A16_BusClass::CheckBusConnection(SocketClass* peer, SocketClass*)
{
    ObjectClass* owner = peer->GetOwnerObject();
    const char* category = owner->GetCategory();
    // Tools take no addresses, so they are accepted with 0 before any conflict test.
    if (strcmp(category, "tool") == 0)
        return 0;
    bool isCpu = strcmp(category, "cpu") == 0;
    // An owner that is neither processor nor device gets 8, unless it is this bus itself.
    if (!isCpu && strcmp(category, "device") != 0)
        return owner == this ? 0 : 8;
    // An object already installed must leave here: its own registers are in the tables and would
    // be found as conflicts.
    if (InDeviceList(owner))
        return 0;
    if (isCpu && !FindNamedInterface<PDP11A16_CPU_BASE_Interface>(this, owner, "PDP11A16_CPU_BASE_Interface"))
        return 999;
    // The count decides the answer: 0 means no component is enabled (9), a negative value means
    // that none of the enabled ones fits (7), and one that fits is enough for the link to be
    // accepted.
    int good = CheckDeviceConflicts(owner);
    if (good == 999)
        return 999;
    if (good == 0)
        return 9;
    return good < 0 ? 7 : 0;
}

ObjectClass* PDP11A16_BusClass::FindConflict(const DeviceComponent& c)
{
    // A range past 0177777 would reach beyond the tables: the bus itself stands in its way.
    if (!c.FitsAddressSpace())
        return this;
    // The test goes byte by byte: a component of 2 words at 0177560 covers 0177560 to 0177563.
    // Bytes the component does not respond to are passed over, so they may lie on another device's
    // registers.
    for (uint32_t j = 0; j < 2 * c.wordCount; ++j) {
        uint32_t a = (c.baseAddress + j) & BusAddressTables::kAddressMask;
        // A taken address with no recorded owner is put down to the bus, so that the caller still
        // gets a non-null conflict.
        if (c.ByteAccess(j) != 0 && tables_->Callback(a).IsSet())
            return tables_->Owner(a) ? tables_->Owner(a) : this;
    }
    return nullptr;
}

int PDP11A16_BusClass::CheckDeviceConflicts(ObjectClass* object)
{
    if (!FindNamedInterface<PDP11A16_DeviceInterface>(this, object, "PDP11A16_DeviceInterface"))
        return 999;
    if (InDeviceList(object))
        return 1;
    std::vector<DeviceComponent>& components = *DeviceOf(object)->GetComponents();
    int enabled = 0, good = 0;
    bool reported = false;
    // The first message of a check is preceded by an empty line, and one more follows the last, so
    // the messages stand as a block. Each also renews the configuration's last error time.
    auto report = [&](const std::string& message) {
        if (!reported)
            PrintErrorText("\n");
        reported = true;
        if (ConfigInterface* config = GetConfig())
            config->SetLastErrorTime(platform::GetTickCount());
        PrintErrorText(message.c_str());
    };
    for (size_t i = 0; i < components.size(); ++i) {
        const DeviceComponent& c = components[i];
        if (c.disabled)
            continue;
        ++enabled;
        // A component without a name is shown by its position, counted from 1.
        std::string name = c.name.empty() ? std::to_string(i + 1) : c.name;
        if (ObjectClass* owner = FindConflict(c)) {
            if (components.size() > 1) {
                report(
                    FormatTranslated("Bus [%s]: Device [%s] Component [%s] is conflicting with installed Device [%s]\n",
                                     GetName(), object->GetName(), name.c_str(), owner->GetName()));
            }
        } else if (c.vector == 0100 && lineClockInstalled_) {
            if (components.size() > 1)
                report(FormatTranslated(
                    "Bus [%s]: Device [%s] Component [%s] conflict: Vector 0100 device already installed !!!\n",
                    GetName(), object->GetName(), name.c_str()));
            else
                report(FormatTranslated("Bus [%s]: Device [%s] conflict: Vector 0100 device already installed !!!\n",
                                        GetName(), object->GetName()));
        } else {
            ++good;
        }
    }
    if (reported)
        PrintErrorText("\n");
    // With three enabled components of which two fit, the result is 2; with two that both conflict
    // it is -2; with all disabled it is 0.
    return good > 0 ? good : -enabled;
}

void PDP11A16_BusClass::OnConnected(SocketClass* peer, SocketClass*)
{
    ObjectClass* owner = peer->GetOwnerObject();
    const char* category = owner->GetCategory();
    if (strcmp(category, "tool") == 0) {
        std::vector<ObjectClass*>& tools = GetToolList();
        // A tool that connects again is not listed twice.
        if (std::find(tools.begin(), tools.end(), owner) == tools.end())
            tools.push_back(owner);
        return;
    }
    if (strcmp(category, "cpu") == 0) {
        auto* cpu = static_cast<NamedInterface<PDP11A16_CPU_BASE_Interface>*>(
            owner->FindInterface("PDP11A16_CPU_BASE_Interface"));
        if (!cpu)
            return;
        // Set before the components are installed; until then RequestInterrupt and CancelInterrupt
        // return false and delayed calls are dropped.
        processor_ = cpu->Get();
        InstallComponents(owner);
        // The processor's switches become read-only mirrors of the bus's (first link only).
        auto* timer = static_cast<StateVarType*>(owner->FindParameter(kStateVarKind, "Timer"));
        // A switch that is already held was taken over earlier, so linking again does not reset
        // the bus's Timer to 1 or, below, its HALT to 0.
        if (timer && !StateVarType::IsHeld(timer->GetState())) {
            Timer.SetState(1);
            timer->SetState(StateVarType::kHeldOne);
        }
        auto* halt = static_cast<StateVarType*>(owner->FindParameter(kStateVarKind, "HALT"));
        if (halt && !StateVarType::IsHeld(halt->GetState())) {
            HALT.SetState(0);
            halt->SetState(StateVarType::kHeld);
        }
        return;
    }
    if (strcmp(category, "device") == 0 && !InDeviceList(owner))
        InstallComponents(owner);
}

void PDP11A16_BusClass::InstallComponents(ObjectClass* object)
{
    PDP11A16_DeviceInterface* device = DeviceOf(object);
    if (!device || InDeviceList(object))
        return;
    BusAccessCallback callback;
    device->GetAccessCallback(&callback);
    bool installed = false;
    for (DeviceComponent& c : *device->GetComponents()) {
        if (c.disabled)
            continue;
        // The test is repeated here because the tables change as the loop runs: if two components
        // of one device use vector 0100, the first takes it and the second is disabled. A disabled
        // component is passed over by later checks as well.
        if (FindConflict(c) || (c.vector == 0100 && lineClockInstalled_)) {
            c.disabled = 1;
            continue;
        }
        if (c.vector == 0100)
            lineClockInstalled_ = true;
        // From here on FindConflict sees these addresses as taken, for the components that follow
        // as well as for other devices.
        InstallRegisterRange(*tables_, c, object, callback);
        installed = true;
    }
    // An object with no installed component stays off the list, so ResetDevices does not reach it.
    if (installed)
        GetDeviceList().push_back(object);
}

// ---------------------------------------------------------------- bus side of the devices

void PDP11A16_BusClass::ResetDevices()
{
    ObjectClass* cpu = GetCPUObject();
    for (ObjectClass* object : GetDeviceList()) {
        // The processor is in the device list too, as OnConnected installs its components like a
        // device's; it is left out so that a bus reset does not reset the processor itself.
        if (object == cpu)
            continue;
        if (PDP11A16_DeviceInterface* device = DeviceOf(object))
            device->Reset();
    }
}

bool PDP11A16_BusClass::RequestInterrupt(uint16_t vector, uint16_t brLine, uint16_t position, uint8_t clearOnReset,
                                         PDP11A16_DeviceInterface* device)
{
    if (!processor_)
        return false;
    // While the pause state is on, requests for vector 0100 are refused; other vectors still reach
    // the processor.
    if (vector == 0100 && StateOn(GetPauseState()->GetState()))
        return false;
    return processor_->RequestInterrupt(vector, brLine, position, clearOnReset, device);
}

bool PDP11A16_BusClass::CancelInterrupt(uint16_t vector)
{
    // Without a processor there is nothing to cancel, and the answer is false.
    return processor_ ? processor_->CancelInterrupt(vector) : false;
}

void PDP11A16_BusClass::PostDelayedCall(void* object, void (*function)(void*), int polls)
{
    if (processor_)
        processor_->PostDelayedCall(object, function, polls);
}

// ---------------------------------------------------------------- states

void PDP11A16_BusClass::OnPowerState(const char*, int value)
{
    // Only switching the power off goes further; switching it on leaves the memory as it is.
    if (StateOn(value) || !tables_)
        return;
    // The running slice is stopped before the refill, so that emulated code does not work on
    // memory that is being overwritten.
    StopSliceAndWait(this);
    tables_->RefillRamPattern();
}

void PDP11A16_BusClass::Mirror(const char* name, int value)
{
    // The copy is written as a held value, which keeps the processor's switch a mirror that
    // follows the bus. Without a processor, or without a switch of that name, nothing happens.
    if (ObjectClass* cpu = GetCPUObject())
        if (auto* state = static_cast<StateVarType*>(cpu->FindParameter(kStateVarKind, name)))
            state->SetState(StateOn(value) ? StateVarType::kHeldOne : StateVarType::kHeld);
}

void PDP11A16_BusClass::OnHaltState(const char* name, int value)
{
    Mirror(name, value);
}
void PDP11A16_BusClass::OnTimerState(const char* name, int value)
{
    Mirror(name, value);
}

// ---------------------------------------------------------------- preparation

void PDP11A16_BusClass::PrepareEmulation(ObjectClass* parentBus)
{
    // The steps below need a processor, the last one for its frequency, so a bus without one
    // prepares nothing.
    if (!GetCPUObject())
        return;
    // The text is started afresh on each preparation, so headings of an earlier run do not pile
    // up.
    deviceTableText_ = kDashLine;
    deviceTableText_ +=
        LngTranslate("DeviceType         Alias              Component        Addresses       Vectors\n");
    deviceTableText_ += kDashLine;
    AbstractBusClass::PrepareEmulation(parentBus);
    PrintText(kDashLine.c_str());
    // With no component on vector 0100 the Timer switch has nothing to drive, so it is held;
    // OnTimerState passes the change on to the processor's switch.
    if (!lineClockInstalled_)
        Timer.SetState(StateVarType::kHeld);
    // The latencies depend on the processor's frequency, so they are converted at preparation,
    // when the processor is known, and not when a device is installed.
    tables_->ConvertLatencies(uint32_t(GetCPUFrequency()));
}
