// Instruction-mix benchmark of the 1801VM1 on the PDP-11 bus.
// Loads the program from its listing, runs it unpaced, checks the final
// state the listing gives, prints MIPS; runs SIMH's pdp11 (11/03) on the same
// program when it is installed and prints both rates and their ratio (best of
// three interleaved runs each). Then paced through the bus's emulation thread
// for 10 s each: true speed at 5000 kHz on the program and waiting in WAIT,
// and a limit of 1000 KIPS, with the share of the frequency's cycles (or of
// the limit) reached and the share of one host core spent; SIMH throttled to
// 1 M instructions a second beside them. With --unpaced, only the unpaced
// runs (for profiles and for timing two builds against each other).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/simh_peer.h"
#include "modules/cpu11_module/VM1_CPU.h"
#include "modules/main_module/PDP11A16_Bus.h"
#include "sorvex/abstract_model_pacing.h"
#include "sorvex/string_format.h"

namespace {

struct Listing {
    std::vector<std::pair<uint16_t, uint16_t>> words;  // address, word
    uint16_t start = 01000;
    std::map<std::string, uint16_t> expectRegs;  // PC, R0.. SP
    std::map<uint16_t, uint16_t> expectMemory;
    int expectNZVC = -1;
    uint64_t expectInstructions = 0;
};

bool IsOctal6(const std::string& s)
{
    if (s.size() != 6)
        return false;
    for (char c : s)
        if (c < '0' || c > '7')
            return false;
    return true;
}

Listing ReadListing(const std::string& path)
{
    Listing l;
    std::ifstream in(path);
    std::string line;
    std::regex reg(R"((PC|R[0-5]|SP)=([0-7]{6}))"), mem(R"(\(([0-7]{6})\)=([0-7]{6}))"), flags(R"(NZVC=([01]{4}))"),
        count(R"(=\s*([0-9,]{9,}))");
    while (std::getline(in, line)) {
        std::istringstream ss(line);
        std::string tok;
        if (ss >> tok && IsOctal6(tok)) {
            uint16_t a = uint16_t(std::stoul(tok, nullptr, 8));
            while (ss >> tok && IsOctal6(tok)) {
                l.words.push_back({a, uint16_t(std::stoul(tok, nullptr, 8))});
                a = uint16_t(a + 2);
            }
            continue;
        }
        if (line.find("Expected state") != std::string::npos || line.find("PC=") != std::string::npos ||
            line.find(")=") != std::string::npos || line.find("NZVC=") != std::string::npos) {
            for (std::sregex_iterator i(line.begin(), line.end(), reg), e; i != e; ++i)
                l.expectRegs[(*i)[1]] = uint16_t(std::stoul((*i)[2], nullptr, 8));
            for (std::sregex_iterator i(line.begin(), line.end(), mem), e; i != e; ++i)
                l.expectMemory[uint16_t(std::stoul((*i)[1], nullptr, 8))] = uint16_t(std::stoul((*i)[2], nullptr, 8));
            std::smatch m;
            if (std::regex_search(line, m, flags))
                l.expectNZVC = std::stoi(m[1], nullptr, 2);
        }
        std::smatch m;
        if (line.find("100,000,") != std::string::npos && std::regex_search(line, m, count)) {
            std::string digits;
            for (char c : std::string(m[1]))
                if (c != ',')
                    digits += c;
            l.expectInstructions = std::stoull(digits);
        }
    }
    return l;
}

void Plain(BusAddressTables& t, uint32_t from, uint32_t to, bool writable)
{
    for (uint32_t a = from; a < to; ++a) {
        t.SetRam(a, true);
        t.SetReadable(a, true);
        t.SetWritable(a, writable);
    }
}

struct Result {
    bool ok = false;
    double seconds = 0;
    uint64_t instructions = 0;
};

// The PDP-11 bus with the 1801VM1 linked to it (both unnamed: no
// configuration behind them): RAM below 0160000 with the program, a
// HALT-mode vector leading to WAIT, the HALT save area and SEL1.
struct Machine {
    PDP11A16_BusClass bus{nullptr, ""};
    VM1_CPU_Class cpu{nullptr, ""};
    bool Build(const Listing& l);
};

bool Machine::Build(const Listing& l)
{
    if (!bus.GetAddressTables() || cpu.GetBusSocket()->ConnectTo(bus.GetBusSocket()) != 0) {
        printf("  the processor could not be linked to the bus\n");
        return false;
    }
    BusAddressTables& tables = *bus.GetAddressTables();
    Plain(tables, 0, 0160000, true);
    Plain(tables, 0160000, 0160100, false);
    Plain(tables, 0177600, 0177700, true);
    Plain(tables, VM1_CPU_Class::kSel1, VM1_CPU_Class::kSel1 + 2, true);
    tables.WriteWord(0160002, 0160020);  // HALT vector: PC
    tables.WriteWord(0160004, 02340);    // PSW, HALT mode
    tables.WriteWord(0160020, 000001);   // WAIT
    for (auto& [a, w] : l.words)
        tables.WriteWord(a, w);
    tables.ConvertLatencies(5000);
    cpu.SetPSW(0340);
    cpu.SetR(7, l.start);
    return true;
}

Result RunOurs(const Listing& l)
{
    Machine m;
    if (!m.Build(l))
        return {};
    VM1_CPU_Class& cpu = m.cpu;
    BusAddressTables& tables = *m.bus.GetAddressTables();
    auto t0 = std::chrono::steady_clock::now();
    while (!cpu.Waiting())
        cpu.ExecuteInstructions(1000000);
    auto t1 = std::chrono::steady_clock::now();
    Result r;
    r.seconds = std::chrono::duration<double>(t1 - t0).count();
    r.instructions = cpu.GetInstructionCount() - 1;  // the WAIT of the HALT-mode vector
    r.ok = true;
    auto check = [&](const char* what, unsigned got, unsigned want) {
        if (got != want) {
            printf("  MISMATCH %s: %06o, want %06o\n", what, got, want);
            r.ok = false;
        }
    };
    for (auto& [name, value] : l.expectRegs) {
        unsigned got = name == "PC"   ? tables.ReadWord(VM1_CPU_Class::kHaltSavePC)
                       : name == "SP" ? cpu.R(6)
                                      : cpu.R(name[1] - '0');
        check(name.c_str(), got, value);
    }
    for (auto& [a, value] : l.expectMemory) {
        char what[16];
        snprintf(what, sizeof what, "(%06o)", a);
        check(what, tables.ReadWord(a), value);
    }
    if (l.expectNZVC >= 0)
        check("NZVC", tables.ReadWord(VM1_CPU_Class::kHaltSavePSW) & 017, unsigned(l.expectNZVC));
    if (l.expectInstructions && r.instructions != l.expectInstructions) {
        printf("  MISMATCH instructions: %llu, want %llu\n", (unsigned long long)r.instructions,
               (unsigned long long)l.expectInstructions);
        r.ok = false;
    }
    return r;
}

struct Paced {
    double reached = 0;  // share of the frequency's cycles (true speed) or of the limit's instructions
    double core = 0;     // share of one host core
};

// Paced through the bus's emulation thread: over 10 s (after 1 s to settle), the cycles or instructions
// per wall second as a share of what the pacing asks for, and the process's CPU time as a share of one core.
Paced RunPaced(const Listing& l, int limit, bool waiting)
{
    Machine m;
    if (!m.Build(l))
        return {-1, -1};
    m.cpu.CPU_SpeedLimit_KIPS.SetValue(limit);
    m.bus.PrepareEmulation(nullptr);
    m.cpu.SetR(7, waiting ? 0160020 : l.start);  // the HALT-mode vector's WAIT
    if (waiting)
        m.cpu.SetPSW(0);
    std::thread thread([&] { m.bus.RunEmulation(); });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // A processor asleep in WAIT lets its time pass when it wakes: read its count just after a wake-up.
    auto count = [&] {
        if (waiting) {
            m.bus.WakeUp();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return limit == pacing::kTrueSpeed ? m.cpu.GetCycleCount() : m.cpu.GetInstructionCount();
    };
    uint64_t c0 = count();
    double cpu0 = simh_peer::CpuSeconds(RUSAGE_SELF);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    uint64_t c1 = count();
    double cpu1 = simh_peer::CpuSeconds(RUSAGE_SELF);
    auto t1 = std::chrono::steady_clock::now();
    m.bus.StopBus();
    thread.join();
    double seconds = std::chrono::duration<double>(t1 - t0).count();
    double asked = limit == pacing::kTrueSpeed ? double(m.cpu.GetFrequencyKHz()) * 1000.0 : double(limit) * 1000.0;
    return {double(c1 - c0) / seconds / asked, (cpu1 - cpu0) / seconds};
}

// The share of one host core SIMH's pdp11 spends throttled to 1 M instructions a second on the program
// (10 s of it).
double SimhThrottledShare(const Listing& l)
{
    std::string dir = simh_peer::PrepareRun(l.words, l.start, "set throttle 1M\n");
    return dir.empty() ? -1 : simh_peer::Run(dir, 11).core;
}

double RunSimh(const Listing& l)
{
    std::string dir = simh_peer::PrepareRun(l.words, l.start, "");
    if (dir.empty())
        return -1;
    simh_peer::RunFigures f = simh_peer::Run(dir, 0);
    return f.ok ? f.seconds : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    bool unpacedOnly = argc > 1 && std::string(argv[1]) == "--unpaced";
    if (unpacedOnly) {
        --argc;
        ++argv;
    }
    std::string path = argc > 1 ? argv[1] : ZV_SOURCE_DIR "/bench/vm1_mix.lst";
    Listing l = ReadListing(path);
    if (l.words.empty()) {
        printf("vm1_bench: no program in %s\n", path.c_str());
        return 2;
    }
    // Best of three runs of each, interleaved, so that both see the same machine load.
    Result ours;
    double simh = -1;
    for (int run = 0; run < 3; ++run) {
        Result r = RunOurs(l);
        if (run == 0 || r.seconds < ours.seconds || !r.ok)
            ours = r;
        double s = unpacedOnly ? -1 : RunSimh(l);
        if (s > 0 && (simh < 0 || s < simh))
            simh = s;
        if (!ours.ok)
            break;
    }
    double mips = double(ours.instructions) / ours.seconds / 1e6;
    printf("1801VM1: %llu instructions in %.3f s = %.1f MIPS, final state %s\n", (unsigned long long)ours.instructions,
           ours.seconds, mips, ours.ok ? "OK" : "WRONG");
    if (simh > 0) {
        double simhMips = double(ours.instructions) / simh / 1e6;
        printf("SIMH pdp11 (11/03): %.3f s = %.1f MIPS\n", simh, simhMips);
        printf("ratio: %.2f\n", mips / simhMips);
    } else if (!unpacedOnly) {
        printf("SIMH pdp11 not available\n");
    }
    if (unpacedOnly)
        return ours.ok ? 0 : 1;
    struct {
        const char* what;
        int limit;
        bool waiting;
    } const paced[] = {
        {"true speed (5000 kHz), the program", pacing::kTrueSpeed, false},
        {"true speed (5000 kHz), waiting in WAIT", pacing::kTrueSpeed, true},
        {"1000 KIPS, the program", 1000, false},
    };
    for (const auto& p : paced) {
        Paced r = RunPaced(l, p.limit, p.waiting);
        printf("%s: %.2f%% of the %s per second over 10 s, %.2f%% of a host core\n", p.what, r.reached * 100,
               p.limit == pacing::kTrueSpeed ? "frequency's cycles" : "limit's instructions", r.core * 100);
    }
    double simhShare = SimhThrottledShare(l);
    if (simhShare >= 0)
        printf("SIMH pdp11 (11/03) with set throttle 1M: %.2f%% of a host core\n", simhShare * 100);
    return ours.ok ? 0 : 1;
}
