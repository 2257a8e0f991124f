// A processor on a bare bus with RAM, for the processor tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "modules/cpu11_module/VM1_CPU.h"
#include "support/fake_bus.h"
#include "support/test_config.h"

// A device that records every register callback.
class RecordingDevice : public PDP11A16_DeviceClass {
public:
    std::vector<std::string> log;
    // A value of 0 or more is the BusErrorKind that every callback then throws; negative means no
    // error.
    int throwKind = -1;
    void BusAccess(int kind, int size, uint32_t address) override
    {
        static const char* const names[] = {"None", "Failed", "BeforeRead", "AfterRead", "BeforeWrite", "AfterWrite"};
        char buf[64];
        // The kind is used directly as an index, so names must follow the numeric order of the
        // kinds and a caller must pass 0 to 5. A word read gives "BeforeRead 2 177560", the form
        // the tests compare with.
        snprintf(buf, sizeof buf, "%s %i %06o", names[kind], size, unsigned(address));
        log.push_back(buf);
        // The entry is already in the log at this point, so an access that fails is recorded as
        // well.
        if (throwKind >= 0)
            ThrowBusError(BusErrorKind(throwKind));
    }
};

// Collects the texts of the processor's "DebugOut" and "DisAsm" outputs.
class TextCapture : public ToolClass {
public:
    // ObjectClass is a virtual base, so this class has to construct it itself and not leave that
    // to ToolClass.
    TextCapture()
        : ObjectClass(nullptr, "tool", "TextCapture", "", nullptr, false),
          debug("stream", "TextStream", "DebugOut", this, MakeCallback<&TextCapture::OnDebug>(this)),
          disAsm("stream", "TextStream", "DisAsm", this, MakeCallback<&TextCapture::OnDisAsm>(this))
    {
    }
    // "DebugOut" lines come from the emulation thread and from requesting threads.
    void OnDebug(SocketData data, SocketClass*)
    {
        std::lock_guard<std::mutex> hold(lock);
        debugText += SocketText(data);
    }
    void OnDisAsm(SocketData data, SocketClass*) { disAsmText += SocketText(data); }
    Input_SocketClass debug;
    Input_SocketClass disAsm;
    std::string debugText, disAsmText;
    std::mutex lock;
};

// Members are built in the order they are declared: the configuration comes first because the bus
// and the processor are given its address, and the two references come after the capture object
// they refer to.
class VM1Test : public ::testing::Test {
protected:
    TestConfig config_;
    FakeBus bus_{&config_};
    VM1_CPU_Class cpu_{&config_, "CPU"};
    TextCapture capture_;
    std::string& debugOut_ = capture_.debugText;
    std::string& disAsm_ = capture_.disAsmText;

    void SetUp() override
    {
        bus_.processor = &cpu_;
        bus_.MapRam(0, 0160000, false);
        bus_.Install(cpu_);
        // A fatal failure here skips the test body. Without the connection an empty debugOut_
        // would wrongly pass as proof that nothing was reported.
        ASSERT_EQ(cpu_.Connect(&capture_.debug, "DebugOut"), 0);
        ASSERT_EQ(cpu_.Connect(&capture_.disAsm, "DisAsm"), 0);
        cpu_.SetPSW(0);
        cpu_.SetR(6, 01000);
        cpu_.SetR(7, 02000);
    }

    void Load(uint16_t address, std::initializer_list<uint16_t> words)
    {
        for (uint16_t w : words) {
            // The words go straight into the bus tables, so loading a program runs no instruction
            // and costs no cycles.
            bus_.tables.WriteWord(address, w);
            // The cast wraps the address from 0177776 to 0.
            address = uint16_t(address + 2);
        }
    }
    uint16_t Word(uint16_t a) { return bus_.tables.ReadWord(a); }
    StateVarType& State(const char* name)
    {
        // The result is used without a check, so the name must be that of a state variable the
        // processor has.
        return *static_cast<StateVarType*>(cpu_.FindParameter(kStateVarKind, name));
    }
    // Runs n instructions and returns the cycles they took.
    uint64_t Step(int n = 1)
    {
        // The counter runs on through the whole test, so the cost is taken as a difference.
        uint64_t before = cpu_.GetCycleCount();
        cpu_.ExecuteInstructions(n);
        return cpu_.GetCycleCount() - before;
    }
    // A HALT-mode ROM: vectors at 0160000 + kind send the processor to `pc` with PSW 0340 | HALT mode.
    void InstallHaltRom(uint16_t pc)
    {
        // Flags are kept for each byte address, hence the step of 1.
        for (uint32_t a = 0160000; a < 0160200; ++a) {
            bus_.tables.SetRam(a, true);
            bus_.tables.SetReadable(a, true);
            bus_.tables.SetWritable(a, false);
        }
        // Each vector takes two words and the kinds are 4 apart, so they do not overlap: kind 6
        // has its PC at 0160006 and its PSW at 0160010.
        for (uint16_t kind : {2, 6, 012}) {
            bus_.tables.WriteWord(0160000 + kind, pc);
            bus_.tables.WriteWord(0160002 + kind, 02340);
        }
        // SetUp maps RAM below 0160000, so these high addresses have to be mapped separately.
        bus_.MapRam(0177600, 0177700, false);
        bus_.MapRam(VM1_CPU_Class::kSel1, VM1_CPU_Class::kSel1 + 2, false);
    }
};
