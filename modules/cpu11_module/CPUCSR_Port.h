// The processor control register ("CPUCSR", the "Debug Port"): a program
// switches the processor's DisAsm (bit 0) and StepMode (bit 1) states through
// it and reads them back.
#pragma once

#include <cstdint>

#include "sorvex/PDP11A16_classes.h"
#include "sorvex/abstract_model.h"
#include "sorvex/params.h"

class CPUCSR_Class : public AbstractDeviceClass, public PDP11A16_DeviceClass {
public:
    static constexpr uint16_t kDisAsmBit = 1, kStepModeBit = 2;

    CPUCSR_Class(ConfigInterface* config, const char* alias);
    ~CPUCSR_Class() override;

    // Prints the row and binds the latch to the processor's states.
    void PrepareDevice() override;
    void OnDisAsmChanged(const char* name, int value);
    void OnStepModeChanged(const char* name, int value);

    uint16_t Latch() const { return latch_; }

    IntegerConstant CPUCSR_Address;

private:
    uint16_t ReadLatch() { return latch_; }
    void WriteLatch(uint16_t w);
    void SetLatchBit(uint16_t bit, bool on);

    uint16_t address_ = 0;
    StateVarType* disAsm_ = nullptr;
    StateVarType* stepMode_ = nullptr;
    bool bound_ = false;
    uint16_t latch_ = 0;
};

// Creator of type "CPUCSR".
ObjectClass* CreateCPUCSR_Port(ConfigInterface* parent, const char* objectName);
