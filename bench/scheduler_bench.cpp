// Pacing of the emulation scheduler: a synthetic processor on the real bus
// scheduler. Prints, for speed limits of 100, 1000 and 9000 KIPS, the
// instructions run per wall second as a ratio to the limit; in "True" mode
// the cycles per second against CPU_Frequency_KHz; and the CPU time the
// emulation thread uses while paused. Each figure is taken over 5 s.
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "sorvex/abstract_model.h"
#include "sorvex/config_interface.h"

namespace {

// Each of the five measurements samples for this long after its settling time: four rate runs of
// 5.3 s and the paused run of 5.6 s, so the whole program takes about 27 s.
constexpr int kSeconds = 5;
// Every synthetic instruction is charged this many cycles, which ties the two counters together: a
// clock of 6000 kHz would allow 500,000 instructions per second.
constexpr uint32_t kCyclesPerInstruction = 12;

// A configuration that keeps nothing: every parameter takes its default.
class QuietConfig : public virtual ObjectClass, public ConfigInterface {
public:
    // The configuration is itself an object but has no configuration above it, hence the null
    // first argument. ObjectClass is a virtual base and is built first, so `this` can already be
    // handed to ConfigInterface as an object.
    QuietConfig() : ObjectClass(nullptr, "config", "Config", "", nullptr, false), ConfigInterface(this) {}

    WorkField* CreateWorkField(const char*, WorkfieldOwnerInterface*, bool) override { return nullptr; }
    void DockWorkField(WorkField**) override {}
    void DestroyWorkField(WorkField**) override {}
    void ActivateObjectWindow(WorkField*) override {}
    void SetLanguage(const char*) override {}
    void Print(const char*) override {}
    void PrintWarning(const char*) override {}
    void PrintError(const char*) override {}
    uint8_t* GetHostKeyStates() override { return nullptr; }
    // The caller's buffer must hold 256 bytes. A longer default is cut to 255 characters and the
    // terminator, and a null default gives an empty string.
    int LoadStringParameter(ObjectClass*, const char*, char* buffer, const char* def) override
    {
        snprintf(buffer, 256, "%s", def ? def : "");
        return 0;
    }
    void SaveStringParameter(ObjectClass*, const char*, const char*) override {}
    bool HasParameter(ObjectClass*, const char*) override { return false; }
    void LoadPathParameter(ObjectClass*, const char*, char* buffer, const char* def) override
    {
        snprintf(buffer, 256, "%s", def ? def : "");
    }
    void SavePathParameter(ObjectClass*, const char*, const char*) override {}
    bool HasPathParameter(ObjectClass*, const char*) override { return false; }
    void LoadEscapedStringParameter(ObjectClass*, const char*, char* buffer, const char* def) override
    {
        snprintf(buffer, 256, "%s", def ? def : "");
    }
    void SaveEscapedStringParameter(ObjectClass*, const char*, const char*) override {}
    bool HasEscapedStringParameter(ObjectClass*, const char*) override { return false; }
    // The default comes back as it is, without a check against the range, list or names passed
    // with it, here and in the two functions below.
    int LoadIntParameter(ObjectClass*, const char*, int def, int, int, int) override { return def; }
    int LoadListedIntParameter(ObjectClass*, const char*, int def, int, const int*, int) override { return def; }
    int LoadNamedIntParameter(ObjectClass*, const char*, int def, int, const std::vector<ValueName>*) override
    {
        return def;
    }
    bool LoadBoolParameter(ObjectClass*, const char*, bool def) override { return def; }
    void SaveIntParameter(ObjectClass*, const char*, int, int) override {}
    bool HasIntParameter(ObjectClass*, const char*) override { return false; }
    COLORREF LoadColorParameter(ObjectClass*, const char*, COLORREF def) override { return def; }
    void SaveColorParameter(ObjectClass*, const char*, COLORREF) override {}
    bool HasColorParameter(ObjectClass*, const char*) override { return false; }
    void StartEmulation(ObjectClass*) override {}
    void StopEmulation() override {}
    bool SetFastTicksUser(FastTicksUserInterface*, int) override { return true; }
    // The callback is dropped and never runs.
    void PostDeferredCall(VoidCallback) override {}
    bool LoadConfig(const char*) override { return false; }
    void CloseConfig() override {}
    const char* GetConfigFile() override { return ""; }
    const char* GetMainConfigFolder() override { return ""; }
    void CloseMainWindow() override {}
    void SetCapturedKey(uint8_t) override {}
    void ClearCapturedKey(uint8_t) override {}
    void SetNoRepeatKey(uint8_t) override {}
    void ClearNoRepeatKey(uint8_t) override {}
    void SetCaptureWindow(HWND) override {}
    void ReleaseCaptureWindow(HWND) override {}
    void LockKeyboardState() override {}
    void UnlockKeyboardState() override {}
    HWND GetCaptureWindow() override { return nullptr; }
    void SetWantedNumLock(bool) override {}
    void SetWantedScrollLock(bool) override {}
    void SetWantedCapsLock(bool) override {}
    void SaveNumLock() override {}
    void SaveScrollLock() override {}
    void SaveCapsLock() override {}
    void RestoreNumLock() override {}
    void RestoreScrollLock() override {}
    void RestoreCapsLock() override {}
    // The address points into this object, so it is valid only as long as the configuration lives.
    uint32_t* GetActivityCounter() override { return &activity_; }
    const char* StripProgramFolder(const char** path) override { return *path; }

private:
    uint32_t activity_ = 0;
};

class BenchBus : public AbstractBusClass {
public:
    explicit BenchBus(ConfigInterface* config)
        : ObjectClass(config, "bus", "BenchBus", "BUS", nullptr, false), AbstractBusClass("BenchBus")
    {
    }
};

// Executes a few dependent operations per instruction, like a cheap real one.
class SyntheticCpu : public AbstractCPU_Class {
public:
    // ObjectClass and AbstractDeviceClass are virtual bases, so this most derived class has to
    // initialise them itself; arguments given to them by AbstractCPU_Class would be ignored.
    explicit SyntheticCpu(ConfigInterface* config)
        : ObjectClass(config, "cpu", "SyntheticCPU", "CPU", nullptr, false), AbstractDeviceClass("BenchBus"),
          AbstractCPU_Class("BenchBus", true)
    {
    }

    // Lowers the remaining budget and never raises it: with 1000 left, a call with 200 leaves 200
    // and a call with 1500 changes nothing. A failed exchange reloads `left`, so the comparison is
    // repeated against the current value.
    void LimitRun(int n) override
    {
        int left = budget_.load(std::memory_order_relaxed);
        while (n < left && !budget_.compare_exchange_weak(left, n, std::memory_order_relaxed)) {
        }
    }

    // Runs until the budget is used up; zero or a negative n runs nothing.
    void ExecuteInstructions(int n) override
    {
        budget_.store(n, std::memory_order_relaxed);
        while (budget_.load(std::memory_order_relaxed) > 0) {
            // Each value needs the one before it, so the steps cannot overlap. The unsigned
            // arithmetic wraps by definition.
            work_ = work_ * 6364136223846793005ull + 1442695040888963407ull;
            CountInstruction(kCyclesPerInstruction);
            // The budget is read again rather than kept from the loop test, so a cut made on this
            // thread inside CountInstruction counts: 50 cut to 3 becomes 2, not 49.
            budget_.store(budget_.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
        }
    }

    uint64_t work_ = 1;

private:
    std::atomic<int> budget_{0};
};

// Reads the clock of one thread, which leaves the measuring thread out of the figure. The thread
// must not have been joined yet.
double ThreadCpuSeconds(pthread_t thread)
{
    clockid_t clock;
    timespec ts{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &ts) != 0)
        return 0;
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Member order matters: the configuration is built before the bus and processor that receive its
// address, and destroyed after them. A started machine must be stopped before it goes out of
// scope, since destroying a joinable std::thread ends the program.
struct Machine {
    QuietConfig config;
    BenchBus bus{&config};
    SyntheticCpu cpu{&config};
    std::thread thread;

    Machine() { cpu.GetBusSocket()->ConnectTo(bus.GetBusSocket()); }

    void Start()
    {
        // Preparation finishes on the calling thread before the emulation thread exists, so the
        // two do not overlap.
        bus.PrepareEmulation(nullptr);
        thread = std::thread([this] { bus.RunEmulation(); });
    }

    void Stop()
    {
        // The stop request has to precede the join, which waits for RunEmulation to return.
        bus.StopBus();
        thread.join();
    }
};

// Rate of a counter over kSeconds after a short settling time.
template <class Counter>
double MeasureRate(Counter count)
{
    // Leaves the start of the emulation out of the measured span.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double t0 = Now();
    uint64_t c0 = count();
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    double t1 = Now();
    uint64_t c1 = count();
    // Divides by the measured time, as a sleep may overrun: 5,010,000 instructions in 5.01 s still
    // give 1,000,000 per second.
    return double(c1 - c0) / (t1 - t0);
}

bool Report(const char* what, double ratio)
{
    // Both bounds are exclusive. At a limit of 1000 KIPS, 985,000 instructions per second give
    // 0.985 and pass, while 1,025,000 give 1.025 and fail.
    bool ok = ratio > 0.98 && ratio < 1.02;
    printf("%-34s %8.4f  %s\n", what, ratio, ok ? "ok" : "OUT OF 2%");
    return ok;
}

}  // namespace

int main()
{
    bool ok = true;
    printf("scheduler pacing over %d s (ratio to the target)\n", kSeconds);
    for (int limit : {100, 1000, 9000}) {
        // A new machine for each limit, so no counter or pacing state carries over from the run
        // before.
        Machine m;
        m.cpu.CPU_SpeedLimit_KIPS.SetValue(limit);
        m.Start();
        double rate = MeasureRate([&] { return m.cpu.GetInstructionCount(); });
        m.Stop();
        char what[64];
        snprintf(what, sizeof what, "limit %d KIPS: instructions/s", limit);
        // The call stands on the right of `&=`, so a failed limit does not keep later ones from
        // being measured and printed.
        ok &= Report(what, rate / (limit * 1000.0));
    }
    {
        Machine m;
        // Here 1 selects true speed, not one KIPS, so the rate below counts cycles and is compared
        // with the processor's frequency.
        m.cpu.CPU_SpeedLimit_KIPS.SetValue(1);
        m.Start();
        double rate = MeasureRate([&] { return m.cpu.GetCycleCount(); });
        m.Stop();
        char what[64];
        snprintf(what, sizeof what, "True at %d kHz: cycles/s", m.cpu.GetFrequencyKHz());
        ok &= Report(what, rate / (m.cpu.GetFrequencyKHz() * 1000.0));
    }
    {
        Machine m;
        m.cpu.CPU_SpeedLimit_KIPS.SetValue(1000);
        m.Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The lookup returns a general parameter pointer; asking for the state variable kind is
        // what the downcast relies on.
        static_cast<StateVarType*>(m.bus.FindParameter(kStateVarKind, "Pause"))->ChangeState(1);
        // Gives the thread time to come to rest, so work done before the pause stays out of the
        // first sample.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pthread_t handle = m.thread.native_handle();
        double c0 = ThreadCpuSeconds(handle), t0 = Now();
        std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
        // Both samples are taken before Stop, because the handle is no longer usable once the
        // thread is joined.
        double c1 = ThreadCpuSeconds(handle), t1 = Now();
        m.Stop();
        double share = (c1 - c0) / (t1 - t0);
        // Under 2 % means less than 0.1 s of processor time in the 5 s.
        bool idle = share < 0.02;
        printf("%-34s %7.3f%%  %s\n", "paused: CPU of one core", share * 100, idle ? "ok" : "ABOVE 2%");
        ok &= idle;
    }
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
