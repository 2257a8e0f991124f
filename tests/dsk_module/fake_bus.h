// A PDP-11 bus for device tests: RAM everywhere below the I/O page, the device's
// registers installed with its callback, interrupt requests recorded.
#pragma once

#include "sorvex/PDP11A16_classes.h"

#include <cstdint>
#include <set>

class FakeBus : public PDP11A16_BusInterface {
public:
    BusAddressTables tables;
    std::set<uint16_t> pendingVectors;
    int requests = 0;
    int resets = 0;

    FakeBus()
    {
        for (uint32_t a = 0; a < 0160000; ++a) {
            tables.SetRam(a, true);
            tables.SetReadable(a, true);
            tables.SetWritable(a, true);
            tables.WriteByte(a, 0);
        }
    }

    // Links the device and gives it its register ranges.
    void Install(PDP11A16_DeviceClass& device)
    {
        device.AttachToBus(this);
        BusAccessCallback cb;
        device.GetAccessCallback(&cb);
        for (const DeviceComponent& c : *device.GetComponents())
            for (uint32_t a = c.baseAddress; a < c.baseAddress + 2u * c.wordCount; ++a) {
                tables.SetCallback(a, cb);
                tables.SetReadable(a, c.access & 1);
                tables.SetWritable(a, c.access & 2);
                tables.SetRam(a, false);
            }
    }

    BusAddressTables* GetAddressTables() override { return &tables; }
    bool IsVector100Installed() override { return false; }
    void ResetDevices() override { ++resets; }
    bool RequestInterrupt(uint16_t vector, uint16_t, uint16_t, uint8_t, PDP11A16_DeviceInterface*) override
    {
        ++requests;
        return pendingVectors.insert(vector).second;
    }
    bool CancelInterrupt(uint16_t vector) override { return pendingVectors.erase(vector) != 0; }
    void PostDelayedCall(void*, void (*)(void*), int) override {}
};
