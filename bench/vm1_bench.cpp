// Instruction-mix benchmark of the 1801VM1 on the PDP-11 bus.
// Loads the program from its listing, runs it unpaced, checks the final
// state the listing gives, prints MIPS; runs SIMH's pdp11 (11/03) on the same
// program when it is installed and prints both rates and their ratio (best of
// three interleaved runs each).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "modules/cpu11_module/VM1_CPU.h"
#include "modules/main_module/PDP11A16_bus.h"
#include "sorvex/abstract_model_pacing.h"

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

// True speed through the bus's emulation thread: emulated cycles per wall
// second over 10 s (after 1 s to settle), as a share of the frequency.
double TrueSpeedShare(const Listing& l)
{
    Machine m;
    if (!m.Build(l))
        return -1;
    m.cpu.CPU_SpeedLimit_KIPS.SetValue(pacing::kTrueSpeed);
    m.bus.PrepareEmulation(nullptr);
    m.cpu.SetR(7, l.start);
    std::thread thread([&] { m.bus.RunEmulation(); });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    uint64_t c0 = m.cpu.GetCycleCount();
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    uint64_t c1 = m.cpu.GetCycleCount();
    auto t1 = std::chrono::steady_clock::now();
    m.bus.StopBus();
    thread.join();
    double seconds = std::chrono::duration<double>(t1 - t0).count();
    return double(c1 - c0) / seconds / (double(m.cpu.GetFrequencyKHz()) * 1000.0);
}

double RunSimh(const Listing& l)
{
    if (system("command -v pdp11 >/dev/null 2>&1") != 0)
        return -1;
    char dir[] = "/tmp/vm1benchXXXXXX";
    if (!mkdtemp(dir))
        return -1;
    std::string script = std::string(dir) + "/bench.simh";
    {
        std::ofstream s(script);
        s << "set cpu 11/03\n";
        for (auto& [a, w] : l.words) {
            char buf[32];
            snprintf(buf, sizeof buf, "d %o %o\n", a, w);
            s << buf;
        }
        char buf[32];
        snprintf(buf, sizeof buf, "d pc %o\n", l.start);
        s << buf << "go\nquit\n";
    }
    std::string cmd = "cd " + std::string(dir) + " && pdp11 bench.simh >out.txt 2>&1 </dev/null";
    auto t0 = std::chrono::steady_clock::now();
    int rc = system(cmd.c_str());
    auto t1 = std::chrono::steady_clock::now();
    std::string rm = "rm -rf " + std::string(dir);
    if (rc != 0) {
        (void)!system(rm.c_str());
        return -1;
    }
    (void)!system(rm.c_str());
    return std::chrono::duration<double>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv)
{
    std::string path = argc > 1 ? argv[1] : ZV_SOURCE_DIR "/bench/vm1-mix.lst";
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
        double s = RunSimh(l);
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
    } else {
        printf("SIMH pdp11 not available\n");
    }
    double share = TrueSpeedShare(l);
    printf("true speed (5000 kHz): %.2f%% of the frequency's cycles per second over 10 s\n", share * 100);
    return ours.ok ? 0 : 1;
}
