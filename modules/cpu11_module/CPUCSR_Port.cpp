/*
 * Joins a one-word bus register to two state variables of the processor. A program's write does
 * not touch the latch: WriteLatch asks the state variables to change, their callbacks set the
 * latch bits, and reads return the latch. PrepareDevice finds the variables on the bus's processor
 * and links the callbacks, so until it has run a write changes nothing.
 */
#include "modules/cpu11_module/CPUCSR_Port.h"

#include <new>

#include "modules/cpu11_module/cpu11_module.h"
#include "sorvex/lng.h"

namespace {
constexpr char kLinkAlias[] = "CPUCSR_Class";
constexpr int kOctal = 2, kConfigMode = 0;
}  // namespace

CPUCSR_Class::CPUCSR_Class(ConfigInterface* config, const char* alias)
    : ObjectClass(config, "device", "CPUCSR", alias, CPU11_module_Records().FindType("CPUCSR"), false),
      AbstractDeviceClass("PDP11A16"),
      CPUCSR_Address("CPUCSR_Address", "", this, 0177724, 0170000, 0177776, {}, kOctal, kConfigMode, false)
{
    if (GetInitState() <= 0)
        return;
    address_ = uint16_t(CPUCSR_Address.GetValue());
    DeviceComponent c;
    c.name = LngTranslate("Debug Port");
    c.baseAddress = address_;
    c.wordCount = 1;
    c.access = 3;
    Registers<CPUCSR_Class>(c, {{0, &CPUCSR_Class::ReadLatch, &CPUCSR_Class::WriteLatch, kDisAsmBit | kStepModeBit}});
    BindObject(this);
}

CPUCSR_Class::~CPUCSR_Class() = default;

ObjectClass* CreateCPUCSR_Port(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) CPUCSR_Class(parent, objectName);
}

void CPUCSR_Class::PrepareDevice()
{
    PrintInfoRow(LngTranslate("CPU CSR"));
    ObjectClass* cpu = abstractBus_ ? abstractBus_->GetCPUObject() : nullptr;
    // Leaves bound_ false without a processor, so a later preparation can still make the links.
    if (!cpu)
        return;
    if (bound_) {
        // Linked at the first preparation: only bring the latch up to date.
        if (disAsm_)
            OnDisAsmChanged("DisAsm", disAsm_->GetState());
        if (stepMode_)
            OnStepModeChanged("StepMode", stepMode_->GetState());
        return;
    }
    bound_ = true;
    disAsm_ = static_cast<StateVarType*>(cpu->FindParameter(kStateVarKind, "DisAsm"));
    stepMode_ = static_cast<StateVarType*>(cpu->FindParameter(kStateVarKind, "StepMode"));
    if (disAsm_)
        disAsm_->Link(kLinkAlias, MakeCallback<&CPUCSR_Class::OnDisAsmChanged>(this), false, true);
    if (stepMode_)
        stepMode_->Link(kLinkAlias, MakeCallback<&CPUCSR_Class::OnStepModeChanged>(this), false, true);
}

void CPUCSR_Class::SetLatchBit(uint16_t bit, bool on)
{
    // Changes one bit and keeps the other: with the latch at 1, StepMode on gives 3, and DisAsm
    // off then gives 2.
    latch_ = uint16_t(on ? latch_ | bit : latch_ & ~bit);
    ShowRegister(address_, latch_);
}

void CPUCSR_Class::OnDisAsmChanged(const char*, int value)
{
    SetLatchBit(kDisAsmBit, value & 1);
}

void CPUCSR_Class::OnStepModeChanged(const char*, int value)
{
    SetLatchBit(kStepModeBit, value & 1);
}

void CPUCSR_Class::WriteLatch(uint16_t w)
{
    // Passes on just the bits that differ from the latch: with the latch at 1, writing 3 changes
    // StepMode alone.
    if (disAsm_ && (w & kDisAsmBit) != (latch_ & kDisAsmBit))
        disAsm_->ChangeState(w & kDisAsmBit);
    if (stepMode_ && (w & kStepModeBit) != (latch_ & kStepModeBit))
        stepMode_->ChangeState((w & kStepModeBit) != 0);
}
