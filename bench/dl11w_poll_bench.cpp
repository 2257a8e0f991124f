// A machine polling its console: the 1801VM1 on the PDP-11 bus with a DL11-W at 0177560 runs
// `1: TSTB @#177560 / BPL 1` (no byte ever arrives). Through the bus's emulation thread for 10 s each
// (after 1 s to settle), at true speed (5000 kHz), at 1000 KIPS and unpaced: the instructions per second
// and the share of one host core the process spends. SIMH's pdp11 (11/03) runs the same loop throttled to
// 1 M instructions a second beside them. The goal is a true-speed share of at most half of SIMH's; the
// program fails when that does not hold (or when SIMH is not installed, it only prints).
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include "bench/simh_peer.h"
#include "modules/cpu11_module/VM1_CPU.h"
#include "modules/main_module/PDP11A16_Bus.h"
#include "modules/port_module/PDP11A16_DL11W.h"
#include "sorvex/abstract_model_pacing.h"

namespace {

constexpr uint16_t kStart = 01000;
const std::vector<std::pair<uint16_t, uint16_t>> kLoop = {
    {01000, 0105737},
    {01002, 0177560},  // 1: tstb @#177560
    {01004, 0100375},  //    bpl 1
};

struct Figures {
    double instructionsPerSecond = 0;
    double core = 0;
};

// The PDP-11 bus with the 1801VM1 and the DL11-W linked to it (unnamed: no configuration behind
// them), RAM below 0160000 holding the loop.
Figures RunPolling(int limitKIPS)
{
    PDP11A16_BusClass bus{nullptr, ""};
    VM1_CPU_Class cpu{nullptr, ""};
    PDP11A16_DL11W_Class line{nullptr, ""};
    if (!bus.GetAddressTables() || cpu.GetBusSocket()->ConnectTo(bus.GetBusSocket()) != 0 ||
        line.GetBusSocket()->ConnectTo(bus.GetBusSocket()) != 0) {
        printf("  the machine could not be linked\n");
        return {-1, -1};
    }
    BusAddressTables& t = *bus.GetAddressTables();
    for (uint32_t a = 0; a < 0160000; ++a) {
        t.SetRam(a, true);
        t.SetReadable(a, true);
        t.SetWritable(a, true);
        t.SetLatencyNs(a, 1000);
    }
    for (auto& [a, w] : kLoop)
        t.WriteWord(a, w);
    cpu.CPU_SpeedLimit_KIPS.SetValue(limitKIPS);
    bus.PrepareEmulation(nullptr);
    cpu.SetPSW(0340);
    cpu.SetR(7, kStart);
    std::thread thread([&] { bus.RunEmulation(); });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    uint64_t i0 = cpu.GetInstructionCount();
    double cpu0 = simh_peer::CpuSeconds(RUSAGE_SELF);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    uint64_t i1 = cpu.GetInstructionCount();
    double cpu1 = simh_peer::CpuSeconds(RUSAGE_SELF);
    auto t1 = std::chrono::steady_clock::now();
    bus.StopBus();
    thread.join();
    double seconds = std::chrono::duration<double>(t1 - t0).count();
    return {double(i1 - i0) / seconds, (cpu1 - cpu0) / seconds};
}

}  // namespace

int main()
{
    struct {
        const char* what;
        int limit;
    } const runs[] = {{"true speed (5000 kHz)", pacing::kTrueSpeed}, {"1000 KIPS", 1000}, {"unpaced", 0}};
    double trueSpeedCore = -1;
    for (const auto& r : runs) {
        Figures f = RunPolling(r.limit);
        if (f.core < 0)
            return 1;
        printf("polling DL11-W, %s: %.3f M instructions/s, %.2f%% of a host core\n", r.what,
               f.instructionsPerSecond / 1e6, f.core * 100);
        if (r.limit == pacing::kTrueSpeed)
            trueSpeedCore = f.core;
    }
    std::string dir = simh_peer::PrepareRun(kLoop, kStart, "set throttle 1M\n");
    if (dir.empty()) {
        printf("SIMH pdp11 not available\n");
        return 0;
    }
    double simh = simh_peer::Run(dir, 11).core;
    printf("SIMH pdp11 (11/03) polling its console, set throttle 1M: %.2f%% of a host core\n", simh * 100);
    printf("true speed against SIMH: %.2f (goal: at most 0.50)\n", trueSpeedCore / simh);
    return trueSpeedCore <= simh / 2 ? 0 : 1;
}
