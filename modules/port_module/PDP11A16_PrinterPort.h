// The printer port ("PrinterPort"): a status register (offline, READY, IE) and a write-only
// data register. A character written leaves at once on the output; READY comes back 24
// processor polls later, with an interrupt when enabled.
#pragma once

#include "sorvex/PDP11A16_classes.h"
#include "sorvex/abstract_model.h"
#include "sorvex/params.h"
#include "sorvex/sockets.h"

class PDP11A16_PrinterPort : public AbstractDeviceClass, public PDP11A16_DeviceClass {
public:
    static constexpr uint16_t kOffline = 0100000, kReady = 0200, kIe = 0100;
    static constexpr int kReadyPolls = 24;

    PDP11A16_PrinterPort(ConfigInterface* config, const char* name);
    ~PDP11A16_PrinterPort() override;

    void Reset() override;
    void PrepareDevice() override;
    // Processor-poll call: READY again.
    void OnReady();

    uint16_t Status() const { return status_; }

    Output_SocketClass Output;
    IntegerConstant BaseIO_Address;
    IntegerConstant BaseVectorsAddress;

private:
    static void RunOnReady(void* self) { static_cast<PDP11A16_PrinterPort*>(self)->OnReady(); }
    uint16_t ReadStatus() { return status_; }
    void WriteStatus(uint16_t v);
    void WriteData(uint16_t v);
    uint16_t Vector() const { return uint16_t(BaseVectorsAddress.GetValue()); }
    uint32_t StatusAddress() const { return uint32_t(BaseIO_Address.GetValue()); }

    uint16_t status_ = 0;
    bool ie_ = false;
};

// The module's constructor of the type "PrinterPort".
ObjectClass* CreatePDP11A16_PrinterPort(ConfigInterface* parent, const char* objectName);
