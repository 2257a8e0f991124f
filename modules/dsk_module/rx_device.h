// What the DY and DX objects share: the two floppy units of an RX-type controller on the
// PDP-11 bus, their image files and messages, the drive lamps, the idle release of write
// handles and the bus events of the controller.
#pragma once

#include "modules/dsk_module/device_events.h"
#include "sorvex/abstract_model_storage.h"

// The texts that tell the devices apart; the formats pass through the language table.
struct RxDeviceTexts {
    const char* deviceName;  // the prefix of the unit keys
    const char* typeLabel;   // the device-table row
    const char* attached;    // object name, unit, path, mode text
    const char* wrongSize;   // object name, path as passed
};

template <class Controller>
class RxFloppyDevice : public StorageMediaUserInterface,
                       public StorageDriveInterface,
                       public Controller,
                       public virtual AbstractDeviceClass,
                       public TicksUserClass {
public:
    ~RxFloppyDevice() override;

    // StorageMediaUserInterface
    bool AttachImage(int unit, const char* path, bool createAndRemember) override;
    void DetachImage(int unit) override;
    // StorageDriveInterface
    bool IsMotorOn(int unit) override;
    bool IsUnitActive(int unit) override;
    bool IsWriteProtected(int unit) override;
    int GetHeadPosition(int unit) override;
    // TicksUserInterface
    void OnTick() override;
    // AbstractDevice_Interface
    void PrepareDevice() override;

protected:
    // The deriving object builds the virtual bases first.
    explicit RxFloppyDevice(const RxDeviceTexts& texts);

    void ScheduleRxEvent(typename Controller::Event event, uint32_t delayNs) override;
    void CancelRxEvent(typename Controller::Event event) override;

private:
    bool HasUnit(int unit) const { return unit >= 0 && unit < Controller::kUnitCount; }

    RxDeviceTexts texts_;
    DeviceEvents<RxFloppyDevice, typename Controller::Event, Controller::kEventCount> events_{this};
};
