// A DL11-W line on a fake bus: bus events and processor polls in one queue in
// emulated time (a poll takes a fixed time), recorded interrupts and output.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "modules/port_module/dl11w_line.h"

class FakeLine : public DL11W_Line, private PDP11A16_BusInterface {
public:
    static constexpr uint64_t PollNs = 1000;

    struct Pending {
        std::function<void()> run;
        uint64_t due;
        uint32_t period;  // 0: once
        int event;        // the Event, or -1 for a poll call
    };
    struct Output {
        uint64_t time;
        int byte;
    };

    explicit FakeLine(const Layout& layout = Layout())
    {
        Configure(layout, 9600, 0, "Terminal Port", "LTC Clock");
        AttachToBus(this);
    }

    // Power-up and preparation as the bus does them.
    void Start(uint32_t khz = 5000)
    {
        ResetFromBusState();
        Prepare(khz);
    }

    // Runs every event due up to t, in time order.
    void RunUntil(uint64_t t)
    {
        for (;;) {
            auto it = std::min_element(pending.begin(), pending.end(),
                                       [](const Pending& a, const Pending& b) { return a.due < b.due; });
            if (it == pending.end() || it->due > t)
                break;
            Pending p = *it;
            now = p.due;
            if (p.period)
                it->due += p.period;
            else
                pending.erase(it);
            p.run();
        }
        now = t;
    }
    void RunFor(uint64_t ns) { RunUntil(now + ns); }
    bool IsPending(Event e) const
    {
        return std::any_of(pending.begin(), pending.end(), [e](const Pending& p) { return p.event == int(e); });
    }

    uint16_t Read(uint32_t address)
    {
        BusAccess(2, 2, address);
        uint16_t v = tables.ReadWord(address);
        BusAccess(3, 2, address);
        return v;
    }
    void Write(uint32_t address, uint16_t v)
    {
        BusAccess(4, 2, address);
        tables.WriteWord(address, v);
        BusAccess(5, 2, address);
    }

    std::string DeviceName() const override { return "TT"; }

    BusAddressTables tables;
    std::atomic<uint64_t> now{0};  // read by the writer thread of threaded tests
    std::vector<Pending> pending;
    std::vector<uint16_t> interrupts;  // requested vectors, in order
    std::vector<Output> output;
    std::vector<std::pair<std::string, int>> outputCommands, inputCommands;
    std::vector<uint64_t> outputCommandTimes;  // of each output command
    std::string messages;
    std::map<std::string, std::string> translations;
    std::atomic<int> wakeUps{0};
    int fifoWarnings = 0;

protected:
    uint64_t EmulatedTimeNs() override { return now; }
    void ScheduleEvent(Event e, uint32_t delayNs, bool periodic) override
    {
        pending.erase(
            std::remove_if(pending.begin(), pending.end(), [e](const Pending& p) { return p.event == int(e); }),
            pending.end());
        pending.push_back({[this, e] { RunEvent(e); }, now + delayNs, periodic ? delayNs : 0, int(e)});
    }
    void WriteOutput(uint8_t c) override { output.push_back({now, c}); }
    void SendOutputCommand(const char* name, int value) override
    {
        outputCommands.emplace_back(name, value);
        outputCommandTimes.push_back(now);
    }
    void SendInputCommand(const char* name, int value) override { inputCommands.emplace_back(name, value); }
    void SetBaudRateParam(int baud) override
    {
        int snapped = Snap(BaudRates, baud);
        if (snapped != BaudRate())
            OnBaudRateParamChanged(snapped);
    }
    void SetCpsLimitParam(int cps) override
    {
        int snapped = Snap(CpsLimits, cps);
        if (snapped != CpsLimit())
            OnCpsLimitParamChanged(snapped);
    }
    const char* TranslateText(const char* text) override
    {
        auto it = translations.find(text);
        return it == translations.end() ? text : it->second.c_str();
    }
    void ShowMessage(const char* text) override { messages += text; }
    void WakeBus() override { wakeUps++; }
    void WarnFifoFull() override { fifoWarnings++; }

private:
    // PDP11A16_BusInterface
    BusAddressTables* GetAddressTables() override { return &tables; }
    bool IsVector100Installed() override { return false; }
    void ResetDevices() override {}
    bool RequestInterrupt(uint16_t vector, uint16_t, uint16_t, uint8_t, PDP11A16_DeviceInterface*) override
    {
        interrupts.push_back(vector);
        return true;
    }
    bool CancelInterrupt(uint16_t) override { return true; }
    void PostDelayedCall(void* object, void (*function)(void*), int polls) override
    {
        pending.push_back({[object, function] { function(object); }, now + polls * PollNs, 0, -1});
    }

    // An allowed-values list takes the first entry not below the value, else the last.
    static int Snap(const int32_t (&list)[10], int v)
    {
        for (int32_t e : list)
            if (e >= v)
                return e;
        return list[9];
    }
};
