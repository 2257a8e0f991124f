/*
 * Supplies the object types that configuration tests create by name, and the global counters
 * through which they watch threads and releases. Registration enters two module records, and the
 * creation entry of the first builds objects from a table of type names. Bus loops, worker threads
 * and stuck slices count themselves in and out, and a witness reads the bus and worker counts in
 * its destructor and adds the outcome to a list under a mutex. The functions that take a result
 * also reset it, so the next caller starts from nothing.
 */
#include "config_test_module.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "sorvex/abstract_model.h"
#include "sorvex/workfield_owner.h"

namespace {

// Buses of this module running their emulation loop, and what the witnesses saw when released.
std::atomic<int> gRunningBuses{0};
// Raised by a worker's constructor and lowered by its thread as the last thing it does.
std::atomic<int> gRunningWorkers{0};
std::atomic<int> gStuckSlices{0};
std::mutex gReleasedMutex;
std::vector<std::string> gReleased;
// Neither atomic nor under a lock, unlike the values above, so it may be used from one thread
// only.
int gColorChanges = 0;

class TestBus : public AbstractBusClass {
public:
    // ObjectClass is a virtual base, so the most derived class has to construct it itself; the
    // other types here do the same.
    TestBus(ConfigInterface* config, const char* name)
        : ObjectClass(config, "bus", "TestBus", name, nullptr, false), AbstractBusClass("TestBus")
    {
    }
    // The count is lowered only after the base class's loop has returned, so zero means that no
    // thread is inside a TestBus loop.
    int RunEmulation() override
    {
        ++gRunningBuses;
        int result = AbstractBusClass::RunEmulation();
        --gRunningBuses;
        return result;
    }
};

// A processor whose slices run at once; a stuck one's slice ends only when its run is limited to 0;
// a talking one prints a line at the start of its first slice.
// A bus that is not abstract: it runs no scheduler of its own.
class PlainBus : public BusClass {
public:
    PlainBus(ConfigInterface* config, const char* name)
        : ObjectClass(config, "bus", "PlainBus", name, nullptr, false), BusClass("PlainBus")
    {
    }
    void PrepareEmulation(ObjectClass*) override {}
    int RunEmulation() override { return 0; }
    bool IsRunning() override { return false; }
    void StopBus() override {}
};

// One class for three types, told apart by the kind given at construction. The limit flag is
// atomic because the run may be limited from another thread while a slice is being executed.
class TestCPU : public AbstractCPU_Class {
public:
    enum class Kind { Plain, Stuck, Talking };

    TestCPU(ConfigInterface* config, const char* name, Kind kind)
        : ObjectClass(config, "cpu", kTypeNames[static_cast<int>(kind)], name, nullptr, false),
          AbstractDeviceClass("TestBus"), AbstractCPU_Class("TestBus", false), stuck_(kind == Kind::Stuck),
          talking_(kind == Kind::Talking)
    {
    }
    // Only a limit of zero or less ends the slice. A positive one is ignored, and the slice runs
    // its full count.
    void LimitRun(int n) override
    {
        if (n <= 0)
            limited_ = true;
    }
    void ExecuteInstructions(int n) override
    {
        // A limit counts for the slice in progress only; the next one starts without it.
        limited_ = false;
        if (talking_ && !talked_) {
            // Lasts for the object's life, so the line is printed once however many slices follow.
            talked_ = true;
            Print("The processor runs.\n");
        }
        if (stuck_) {
            // The count tells a test that the slice is really being held, so that it can close the
            // configuration at that moment.
            ++gStuckSlices;
            while (!limited_)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --gStuckSlices;
            return;
        }
        for (int i = 0; i < n && !limited_; ++i)
            CountInstruction(10);
    }

private:
    // Indexed by the value of Kind, so both lists have to keep the same order: Stuck is 1 and
    // gives "StuckCPU".
    static constexpr const char* kTypeNames[] = {"TestCPU", "StuckCPU", "TalkingCPU"};

    const bool stuck_;
    const bool talking_;
    bool talked_ = false;
    std::atomic<bool> limited_{false};
};

// Records, when released, its name and whether any emulation loop still ran.
class Witness : public ObjectClass {
public:
    Witness(ConfigInterface* config, const char* name) : ObjectClass(config, "tool", "Witness", name, nullptr, false) {}
    ~Witness() override
    {
        // Taken before the counters are read, so that the check and the entry belong together and
        // the list keeps the order of release. The name is still valid here, as the base class
        // that holds it is destroyed after this body.
        std::lock_guard<std::mutex> hold(gReleasedMutex);
        bool running = gRunningBuses.load() != 0 || gRunningWorkers.load() != 0;
        gReleased.push_back(std::string(GetName()) + (running ? ":running" : ":stopped"));
    }
};

// A tool whose thread runs from construction until StopThreads (or its destruction).
class Worker : public ObjectClass, public ThreadOwnerInterface {
public:
    Worker(ConfigInterface* config, const char* name)
        : ObjectClass(config, "tool", "Worker", name, nullptr, false), ThreadOwnerInterface(this)
    {
        // Counted before the thread exists. If the thread did it, a witness released just after
        // construction could still see zero and note "stopped".
        ++gRunningWorkers;
        thread_ = std::thread([this] {
            while (!stop_.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --gRunningWorkers;
        });
    }
    // A std::thread destroyed while still joinable ends the whole program, so the destructor stops
    // it even if nobody did before.
    ~Worker() override { StopThreads(); }
    void StopThreads() override
    {
        stop_ = true;
        // After the first join the thread is no longer joinable, so a second call, such as the
        // destructor's after a close, does nothing.
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// An object with a window of its own.
class Windowed : public WorkfieldOwnerClass {
public:
    Windowed(ConfigInterface* config, const char* name) : ObjectClass(config, "tool", "Windowed", name, nullptr, false)
    {
    }
    void OnTimer() override {}
    HWND GetFocusWindow() override { return nullptr; }
    void OnTick() override {}
    void OnSysColorChange() override
    {
        ++gColorChanges;
        WorkfieldOwnerClass::OnSysColorChange();
    }
};

// Declared ahead because the records below hold its address while it looks up the same records in
// turn.
ObjectClass* CreateTestObject(ConfigInterface* parent, const char* typeName, const char* objectName);
bool SetTestLanguage(const char*)
{
    return true;
}

ModuleRecords& TestRecords()
{
    // Built on the first call and kept until the program ends, so the root handed to the registry
    // stays valid however often it is registered.
    static ModuleRecords records(
        "RunTest_module.zv", "RUNTST-1A2B3C-ZV0921-D4E5F6", &SetTestLanguage, &CreateTestObject,
        {
            {"TestBus", [](ConfigInterface* p, const char* n) -> ObjectClass* { return new TestBus(p, n); }},
            {"PlainBus", [](ConfigInterface* p, const char* n) -> ObjectClass* { return new PlainBus(p, n); }},
            {"TestCPU",
             [](ConfigInterface* p, const char* n) -> ObjectClass* { return new TestCPU(p, n, TestCPU::Kind::Plain); }},
            {"StuckCPU",
             [](ConfigInterface* p, const char* n) -> ObjectClass* { return new TestCPU(p, n, TestCPU::Kind::Stuck); }},
            {"TalkingCPU",
             [](ConfigInterface* p, const char* n) -> ObjectClass* {
                 return new TestCPU(p, n, TestCPU::Kind::Talking);
             }},
            {"Witness", [](ConfigInterface* p, const char* n) -> ObjectClass* { return new Witness(p, n); }},
            {"Windowed", [](ConfigInterface* p, const char* n) -> ObjectClass* { return new Windowed(p, n); }},
            {"Worker", [](ConfigInterface* p, const char* n) -> ObjectClass* { return new Worker(p, n); }},
        });
    return records;
}

ObjectClass* CreateTestObject(ConfigInterface* parent, const char* typeName, const char* objectName)
{
    return TestRecords().CreateObject(parent, typeName, objectName);
}

}  // namespace

void RegisterConfigTestModule()
{
    RegisterModuleRecord("RunTest_module.zv", TestRecords().GetRoot());
    // Has neither a creation entry nor types, for tests of a module that can make no objects.
    static ModuleRecords noObjects("NoObjects_module.zv", "NOOBJS-1A2B3C-ZV0921-D4E5F6", &SetTestLanguage, nullptr, {});
    RegisterModuleRecord("NoObjects_module.zv", noObjects.GetRoot());
}

int RunningTestBuses()
{
    return gRunningBuses.load();
}

int StuckSlices()
{
    return gStuckSlices.load();
}

std::vector<std::string> TakeReleasedWitnesses()
{
    std::lock_guard<std::mutex> hold(gReleasedMutex);
    // Moves the list out and leaves an empty one behind under the same lock, so that no release is
    // lost in between.
    return std::exchange(gReleased, {});
}

int TakeColorChanges()
{
    return std::exchange(gColorChanges, 0);
}
