// The MY board's bus unpaced with the drive motor on: a 1801VM1 polling the 1801VP1-128's status in a
// loop while the controller's byte events (every 32 us) run over a DSK track. Prints how many times
// real time the board's bus runs.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

#include "modules/cpu11_module/VM1_CPU.h"
#include "modules/dsk_module/VP1_128.h"
#include "modules/main_module/PDP11A16_Bus.h"
#include "sorvex/abstract_model_pacing.h"

int main()
{
    PDP11A16_BusClass bus{nullptr, ""};
    VM1_CPU_Class cpu{nullptr, ""};
    VP1_128_Class vp1{nullptr, ""};
    if (!bus.GetAddressTables() || cpu.GetBusSocket()->ConnectTo(bus.GetBusSocket()) != 0 ||
        vp1.GetBusSocket()->ConnectTo(bus.GetBusSocket()) != 0) {
        printf("vp1_bus_bench: the objects could not be linked to the bus\n");
        return 2;
    }
    char dir[] = "/tmp/vp1benchXXXXXX";
    if (!mkdtemp(dir))
        return 2;
    const std::string image = std::string(dir) + "/my0.dsk";
    Vp1Controller& chip = vp1;
    if (chip.AttachImage(0, image, true) != ImageAttachResult::Attached) {
        printf("vp1_bus_bench: no image\n");
        return 2;
    }
    BusAddressTables& t = *bus.GetAddressTables();
    for (uint32_t a = 0; a < 0160000; ++a) {
        t.SetRam(a, true);
        t.SetReadable(a, true);
        t.SetWritable(a, true);
    }
    // MOV #21,@#177130 (motor on, drive 0); 1$: TST @#177130; BR 1$
    const uint16_t program[] = {012737, 021, 0177130, 005737, 0177130, 000774};
    for (size_t i = 0; i < std::size(program); ++i)
        t.WriteWord(uint32_t(01000 + 2 * i), program[i]);
    cpu.CPU_SpeedLimit_KIPS.SetValue(pacing::kMaxSpeed);
    bus.PrepareEmulation(nullptr);
    cpu.SetR(7, 01000);
    cpu.SetPSW(0340);
    std::thread thread([&] { bus.RunEmulation(); });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const uint64_t e0 = cpu.GetEmulatedTime(), c0 = cpu.GetCycleCount();
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const uint64_t e1 = cpu.GetEmulatedTime(), c1 = cpu.GetCycleCount();
    auto t1 = std::chrono::steady_clock::now();
    bus.StopBus();
    thread.join();
    chip.DetachImage(0);
    std::remove(image.c_str());
    rmdir(dir);
    const double real = std::chrono::duration<double>(t1 - t0).count();
    // By the processor's cycles at its frequency, and by the bus's emulated time (which the byte events
    // follow; unpaced it is the measured time per instruction).
    printf("MY board bus, motor on, unpaced: %.1f times real time by the cycles at %d kHz, %.1f by emulated "
           "time, over %.1f s\n",
           double(c1 - c0) / (double(cpu.GetFrequencyKHz()) * 1000.0) / real, cpu.GetFrequencyKHz(),
           double(e1 - e0) / 1e9 / real, real);
    return 0;
}
