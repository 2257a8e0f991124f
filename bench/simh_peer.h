// SIMH's pdp11 as a peer of the benchmarks: a run folder with a script that sets the processor to an
// 11/03, deposits a program and starts it, and the host core time the runs take.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "sorvex/string_format.h"

namespace simh_peer {

// CPU seconds of this process (RUSAGE_SELF) or of its waited-for children (RUSAGE_CHILDREN) so far.
inline double CpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A temporary folder with "run.simh": pdp11 as an 11/03 with the settings given, the words deposited and the
// program started at `start`. Empty when pdp11 is not installed or no folder can be made.
inline std::string PrepareRun(const std::vector<std::pair<uint16_t, uint16_t>>& words, uint16_t start,
                              const char* settings)
{
    if (system("command -v pdp11 >/dev/null 2>&1") != 0)
        return {};
    std::string dir = (std::filesystem::temp_directory_path() / "simhpeerXXXXXX").string();
    if (!mkdtemp(dir.data()))
        return {};
    std::ofstream s(dir + "/run.simh");
    s << "set cpu 11/03\n" << settings;
    for (auto& [a, w] : words)
        s << FormatText("d %o %o\n", a, w);
    s << FormatText("d pc %o\n", start) << "go\nquit\n";
    return dir;
}

// Runs the prepared folder's script, for at most `limitSeconds` when it is not 0; the wall seconds it took and
// the share of one host core it spent. Removes the folder.
struct RunFigures {
    bool ok = false;
    double seconds = 0;
    double core = 0;
};
inline RunFigures Run(const std::string& dir, int limitSeconds)
{
    std::string cmd = "cd '" + dir + "' && ";
    if (limitSeconds)
        cmd += "timeout " + std::to_string(limitSeconds) + " ";
    cmd += "pdp11 run.simh >out.txt 2>&1 </dev/null";
    double before = CpuSeconds(RUSAGE_CHILDREN);
    auto t0 = std::chrono::steady_clock::now();
    int rc = system(cmd.c_str());
    auto t1 = std::chrono::steady_clock::now();
    double after = CpuSeconds(RUSAGE_CHILDREN);
    (void)!system(("rm -rf '" + dir + "'").c_str());
    RunFigures f;
    f.seconds = std::chrono::duration<double>(t1 - t0).count();
    f.core = (after - before) / f.seconds;
    f.ok = limitSeconds ? true : rc == 0;
    return f;
}

}  // namespace simh_peer
