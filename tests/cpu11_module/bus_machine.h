// The real PDP-11 bus with a 1801VM1, to which a test links board objects as
// a configuration would; register accesses as the processor makes them, and
// slices of the emulation thread run in place.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "modules/cpu11_module/VM1_CPU.h"
#include "modules/main_module/PDP11A16_Bus.h"
#include "support/fake_bus.h"
#include "support/test_config.h"

struct BusMachine {
    TestConfig config;
    PDP11A16_BusClass bus{&config, "Bus"};
    VM1_CPU_Class cpu{&config, "CPU"};

    BusMachine() { EXPECT_EQ(Link(cpu), 0); }

    int Link(AbstractBusUserClass& object) { return object.GetBusSocket()->ConnectTo(bus.GetBusSocket()); }
    BusAddressTables& T() { return *bus.GetAddressTables(); }
    StateVarType& BusState(const char* name)
    {
        return *static_cast<StateVarType*>(bus.FindParameter(kStateVarKind, name));
    }
    StateVarType& CpuState(const char* name)
    {
        return *static_cast<StateVarType*>(cpu.FindParameter(kStateVarKind, name));
    }

    // A file in the configuration's folder; returns its path.
    std::string WriteFile(const char* name, const std::vector<uint8_t>& bytes)
    {
        std::FILE* f = std::fopen(FullPath(name).c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return FullPath(name);
    }
    std::string FullPath(const char* name) { return config.GetFolder() + name; }

    uint16_t Read(uint32_t a, int size = 2) { return ProcessorRead(T(), a, size); }
    void Write(uint32_t a, uint16_t v, int size = 2) { ProcessorWrite(T(), a, v, size); }

    // One pass of the emulation thread: a slice, then the bus events due.
    void RunSlice()
    {
        RunQueueItem item{&cpu, 0, 0, 1, nullptr};
        bus.RunCPU(&item);
    }
};

// Little-endian bytes of words.
inline std::vector<uint8_t> WordBytes(std::initializer_list<uint16_t> words)
{
    std::vector<uint8_t> b;
    for (uint16_t w : words) {
        b.push_back(uint8_t(w));
        b.push_back(uint8_t(w >> 8));
    }
    return b;
}
