// A DL11-W line on a fake bus: its events and the processor's polls in the bus's queue in emulated
// time, recorded output and commands.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "modules/port_module/dl11w_line.h"
#include "support/fake_bus.h"

class FakeLine : public DL11W_Line {
public:
    struct Output {
        uint64_t time;
        int byte;
    };

    explicit FakeLine(const Layout& layout = Layout())
    {
        // The line is configured and its callbacks are installed here, but its registers and
        // timing are set only by Start, so a test calls Start before it uses them.
        Configure(layout, 9600, 0, "Terminal Port", "LTC Clock");
        bus.Install(*this);
    }

    // Power-up and preparation as the bus does them.
    void Start(uint32_t khz = 5000)
    {
        ResetFromBusState();
        Prepare(khz);
    }
    // Asks with the same pair of object and event number that ScheduleEvent queues under, so the
    // answer concerns this line's event e alone.
    bool IsPending(Event e) const { return bus.IsPending({this, uintptr_t(e)}); }

    std::string DeviceName() const override { return "TT"; }

    FakeBus bus;
    std::vector<Output> output;
    std::vector<std::pair<std::string, int>> outputCommands, inputCommands;
    std::vector<uint64_t> outputCommandTimes;  // of each output command
    std::string messages;
    std::map<std::string, std::string> translations;
    // Atomic so that WakeBus may count from a different thread than the one that reads the count.
    std::atomic<int> wakeUps{0};
    int fifoWarnings = 0;

protected:
    uint64_t EmulatedTimeNs() override { return bus.now; }
    void ScheduleEvent(Event e, uint32_t delayNs, bool periodic) override
    {
        // The callback holds a bare this pointer, which stays valid because the bus and its queue
        // are members of the line. A period of 0 marks an event that runs once.
        bus.ScheduleAt(
            {this, uintptr_t(e)}, [this, e] { RunEvent(e); }, bus.now + delayNs, periodic ? delayNs : 0);
    }
    void WriteOutput(uint8_t c) override { output.push_back({bus.now, c}); }
    void SendOutputCommand(const char* name, int value) override
    {
        outputCommands.emplace_back(name, value);
        // Grows in step with outputCommands: the time at index i belongs to the command at index
        // i.
        outputCommandTimes.push_back(bus.now);
    }
    void SendInputCommand(const char* name, int value) override { inputCommands.emplace_back(name, value); }
    void SetBaudRateParam(int baud) override
    {
        // Plays the part of a parameter with an allowed-values list. The line hears of the snapped
        // value, and only if it differs from the rate in force, so setting the same rate again
        // causes no notification.
        int snapped = Snap(kBaudRates, baud);
        if (snapped != BaudRate())
            OnBaudRateParamChanged(snapped);
    }
    void SetCpsLimitParam(int cps) override
    {
        int snapped = Snap(kCpsLimits, cps);
        if (snapped != CpsLimit())
            OnCpsLimitParamChanged(snapped);
    }
    const char* TranslateText(const char* text) override
    {
        // The result is either the caller's own pointer or one into the map's string, which is
        // valid until that entry is changed or removed.
        auto it = translations.find(text);
        return it == translations.end() ? text : it->second.c_str();
    }
    void ShowMessage(const char* text) override { messages += text; }
    void WakeBus() override { wakeUps++; }
    void WarnFifoFull() override { fifoWarnings++; }

private:
    // An allowed-values list takes the first entry not below the value, else the last.
    static int Snap(const int32_t (&list)[10], int v)
    {
        // Relies on the list being in ascending order. With neighbouring entries 100 and 200, a
        // value of 150 gives 200 and a value of 100 stays 100.
        for (int32_t e : list)
            if (e >= v)
                return e;
        return list[9];
    }
};
