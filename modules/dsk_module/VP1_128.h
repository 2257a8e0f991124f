// The "VP1-128" object: the 1801VP1-128 floppy controller with its four MY drives, a device
// on the MY board's own PDP-11 bus.
#pragma once

#include "modules/dsk_module/vp1_controller.h"
#include "sorvex/abstract_model_storage.h"

class VP1_128_Class : public StorageMediaUserInterface,
                      public StorageDriveInterface,
                      public Vp1Controller,
                      public virtual AbstractDeviceClass,
                      public TicksUserClass {
public:
    VP1_128_Class(ConfigInterface* config, const char* objectName);
    // Writes back every change still waiting.
    ~VP1_128_Class() override;

    // StorageMediaUserInterface
    bool AttachImage(int unit, const char* path, bool createAndRemember) override;
    void DetachImage(int unit) override;
    // StorageDriveInterface
    bool IsMotorOn(int unit) override;
    bool IsUnitActive(int unit) override;
    bool IsWriteProtected(int unit) override;
    int GetHeadPosition(int unit) override;
    // TicksUserInterface: the write-back one second after the last write.
    void OnTick() override;
    // AbstractDevice_Interface
    void PrepareDevice() override;

protected:
    void ScheduleVp1Event(Vp1Event event, uint32_t delayNs, bool periodic) override;
    void CancelVp1Event(Vp1Event event) override;
    uint64_t Now() override;

private:
    // Writes the unit's waiting changes to its file; warns once when that fails.
    void FlushDrive(int unit);
    template <Vp1Event E>
    void RunEvent()
    {
        OnEvent(E);
    }
    VoidCallback EventCallback(Vp1Event event);
};

ObjectClass* CreateVP1_128(ConfigInterface* parent, const char* objectName);
