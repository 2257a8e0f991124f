// A read-only memory module ("ROM") that maps a binary file at a configurable
// base address.
#pragma once

#include <cstdint>
#include <string>

#include "sorvex/PDP11A16_classes.h"
#include "sorvex/abstract_model.h"

class ROM_Class : public AbstractDeviceClass, public PDP11A16_DeviceClass {
public:
    ROM_Class(ConfigInterface* config, const char* alias);
    ~ROM_Class() override;

    // Copies the file into the bus and prints the device-table row.
    void PrepareDevice() override;
    // Copies the file into the bus memory image as read-only bytes.
    void LoadROM();

    // The bytes mapped: the configured size, clamped to the end of the address space.
    uint32_t MappedBytes() const;

private:
    bool disabled_ = false;
    std::string path_;
    uint16_t baseAddress_ = 0;
    uint16_t bytes_ = 0;
    uint32_t latencyNs_ = 0;
};

// Creator of type "ROM".
ObjectClass* CreateROM_Module(ConfigInterface* parent, const char* objectName);
