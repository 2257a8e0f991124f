// The "HD" object: eight host-disk units on the PDP-11 bus, also lent to the booter
// and the serial disk service as blocks.
#pragma once

#include "modules/dsk_module/hd_controller.h"
#include "sorvex/abstract_model_storage.h"

class PDP11A16_HD_deviceClass : public Abstract_DSK_DeviceClass, public HdController, public TicksUserClass {
public:
    PDP11A16_HD_deviceClass(ConfigInterface* config, const char* objectName);
    ~PDP11A16_HD_deviceClass() override;

    // StorageMediaUserInterface
    bool AttachImage(int unit, const char* path, bool createAndRemember) override;
    void DetachImage(int unit) override;
    // Abstract_DSK_DeviceInterface
    int ReadBlocks(int unit, uint32_t block, int bytes, void* buffer) override;
    int WriteBlocks(int unit, uint32_t block, int bytes, void* buffer) override;
    // TicksUserInterface
    void OnTick() override;
    // AbstractDevice_Interface
    void PrepareDevice() override;
};

ObjectClass* CreateHdDevice(ConfigInterface* parent, const char* objectName);
