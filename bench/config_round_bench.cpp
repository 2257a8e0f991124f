// One round of a configuration's life as the host goes through it: load a small machine (the PDP-11 bus and
// the 1801VM1 at its true speed), start the emulation thread, stop it and close. The rounds run headless in
// a start folder of their own; the program prints the median round and the median of each step. The stop's
// own waits (5 ms, and 16 ms while the thread still runs) are in it; the goal on the release build is a
// median round under 10 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "modules/builtin_modules/builtin_modules.h"
#include "modules/main_module/config_class.h"
#include "platform/win/layer.h"
#include "sorvex/WFObject.h"
#include "sorvex/ini_filer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 300;
constexpr double kGoalMs = 10.0;

const char* const kMachine = "[modules]\n"
                             "Main = Main_module.zv\n"
                             "CPU11 = CPU11_module.zv\n"
                             "[objects]\n"
                             "Bus = Main:PDP11A16\n"
                             "CPU = CPU11:1801VM1\n"
                             "[links]\n"
                             "Bus & CPU\n"
                             "[CPU.ini]\n"
                             "CPU_SpeedLimit_KIPS = 1\n";

// The host's main window and work area, as the program makes them.
void MakeHostWindows()
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = &DefWindowProcA;
    wc.lpszClassName = "RoundBenchMain";
    RegisterClassA(&wc);
    HostInfo* host = GetHostInfo();
    host->mainWindow = CreateWindowExA(0, "RoundBenchMain", "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN,
                                       0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    WorkFieldParams params;
    InitWorkFieldParams(&params);
    params.width = 780;
    params.height = 560;
    params.parent = host->mainWindow;
    params.child = 1;
    params.docked = 1;
    host->workArea = new WFObject(params, nullptr);
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main()
{
    std::string templ = (fs::temp_directory_path() / "zv_round_bench_XXXXXX").string();
    if (!mkdtemp(templ.data()))
        return 1;
    const std::string folder = templ + "/";
    platform::win::StartWindowLayer(platform::win::BackendKind::Headless);
    InitIniFolder(folder.c_str());
    GetHostInfo()->startFolder = folder.c_str();
    // A shared keyboard block of this process alone.
    const std::string program = "zvbench" + std::to_string(getpid());
    GetHostInfo()->programName = program.c_str();
    InitBuiltInModules();
    MakeHostWindows();
    const std::string file = folder + "machine.cfg";
    std::ofstream(file, std::ios::binary) << kMachine;

    std::vector<double> load, start, stop, close, round;
    int failed = 0;
    {
        ConfigClass config(nullptr, "", nullptr);
        for (int i = 0; i < kRounds; ++i) {
            const Clock::time_point t0 = Clock::now();
            failed += !config.LoadConfig(file.c_str());
            const Clock::time_point t1 = Clock::now();
            config.StartEmulation(nullptr);
            const Clock::time_point t2 = Clock::now();
            config.StopEmulation();
            const Clock::time_point t3 = Clock::now();
            config.CloseConfig();
            const Clock::time_point t4 = Clock::now();
            load.push_back(Ms(t1 - t0));
            start.push_back(Ms(t2 - t1));
            stop.push_back(Ms(t3 - t2));
            close.push_back(Ms(t4 - t3));
            round.push_back(Ms(t4 - t0));
        }
    }
    DestroyWindow(GetHostInfo()->mainWindow);
    fs::remove_all(folder);
    if (failed != 0) {
        std::printf("config_round_bench: %d of %d loads failed\n", failed, kRounds);
        return 1;
    }
    std::printf("config_round_bench: median of %d load, start, stop and close rounds %.2f ms (load %.2f, start %.2f, "
                "stop %.2f, close %.2f; goal: under %.0f ms on the release build)\n",
                kRounds, Median(round), Median(load), Median(start), Median(stop), Median(close), kGoalMs);
    return 0;
}
