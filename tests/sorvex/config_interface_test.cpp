/*
 * Exercises a configuration through TestConfig: tick registration, generation checks, deferred
 * calls, stored parameters and initial states. The tests build small objects on the configuration,
 * drive it by hand with RunTicks, RunFastTicks or RunDeferredCalls, and then look at what the
 * callbacks changed. Parameter tests use WriteValue and ReadValue to set and see the stored text.
 * Configurations are declared before the objects built on them, so the objects are destroyed first
 * and can still unregister.
 */
#include "sorvex/config_interface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_config.h"

namespace {

class Ticked : public TicksUserClass, public FastTicksUserClass {
public:
    // ObjectClass is initialised here though it is not a direct base, which C++ allows only for a
    // virtual base: both user classes share one object.
    Ticked(ConfigInterface* config, const char* name) : ObjectClass(config, "tool", "Ticked", name, nullptr, false) {}
    void OnTick() override { ++ticks; }
    void OnFastTick() override { ++fastTicks; }
    int ticks = 0;
    int fastTicks = 0;
};

// Appends its id to a shared list when run, so the list shows the call order. config must be set
// whenever postLater is, because Run posts through it.
struct Recorder {
    std::vector<int>* order;
    int id;
    ConfigInterface* config = nullptr;
    Recorder* postLater = nullptr;
    void Run()
    {
        order->push_back(id);
        if (postLater != nullptr)
            config->PostDeferredCall(MakeCallback<&Recorder::Run>(postLater));
    }
};

}  // namespace

TEST(ConfigInterface, NamedObjectChecksTheConfigurationsGeneration)
{
    TestConfig config;
    config.SetInterfaceGeneration(2);
    class Probe : public ObjectClass {
    public:
        Probe(ConfigInterface* c, const char* n) : ObjectClass(c, "device", "Probe", n, nullptr, false) {}
    };
    // An object with an empty name skips the generation check, so it initialises under the same
    // configuration that makes the named one fail.
    Probe unnamed(&config, "");
    EXPECT_EQ(unnamed.IsInitOK(), 1);
    Probe named(&config, "P");
    EXPECT_EQ(named.IsInitOK(), 0);
    EXPECT_STREQ(named.GetErrorText(), "Incompatible generations of [ConfigInterface] class !!!");
}

TEST(ConfigInterface, TicksUsersRegisterOnceAndLeaveAtDestruction)
{
    TestConfig config;
    {
        Ticked t(&config, "T1");
        EXPECT_EQ(t.IsInitOK(), 1);
        // The constructor has already registered t. A second registration succeeds but adds no
        // entry, so one RunTicks raises the counter to 1, not 2.
        EXPECT_TRUE(config.SetTicksUser(&t, true));
        config.RunTicks();
        EXPECT_EQ(t.ticks, 1);
        // Not registered for fast ticks until started.
        config.RunFastTicks();
        EXPECT_EQ(t.fastTicks, 0);
        t.Start();
        config.RunFastTicks();
        EXPECT_EQ(t.fastTicks, 1);
        t.Stop();
        config.RunFastTicks();
        EXPECT_EQ(t.fastTicks, 1);
        // Left started on purpose: the destructor has to take the object out of the fast list as
        // well as the ordinary one.
        t.Start();
    }
    EXPECT_EQ(config.GetTicksUserAt(0), nullptr);
    EXPECT_EQ(config.GetFastTicksUserAt(0), nullptr);
}

TEST(ConfigInterface, RemovingAnUnregisteredTicksUserChangesNothing)
{
    TestConfig config;
    Ticked registered(&config, "T1");
    // Having no name, probe was not registered by its constructor, so removing it must succeed and
    // leave the other entry in slot 0.
    Ticked probe(&config, "");
    EXPECT_TRUE(config.SetTicksUser(&probe, false));
    EXPECT_EQ(config.GetTicksUserAt(0), static_cast<TicksUserInterface*>(&registered));
    EXPECT_EQ(config.GetTicksUserAt(1), nullptr);
}

TEST(ConfigInterface, UnnamedTicksUserNeedsNoConfiguration)
{
    Ticked probe(nullptr, "");
    EXPECT_EQ(probe.IsInitOK(), 1);
    // With a null configuration there is nothing to register with, so Start returns without making
    // the object active.
    probe.Start();
    EXPECT_FALSE(probe.IsActive());
}

TEST(ConfigInterface, FastTicksModeTwoOnlyChecksTheGeneration)
{
    TestConfig config;
    Ticked t(&config, "");
    // Mode 2 reports whether the user's generation is accepted, without adding it to the list.
    EXPECT_TRUE(config.SetFastTicksUser(&t, 2));
    EXPECT_EQ(config.GetFastTicksUserAt(0), nullptr);
    struct Old : FastTicksUserInterface {
        // Generation 2 is refused both for the check (2) and for registration (1), while removal
        // (0) still succeeds.
        explicit Old(ObjectClass* o) : FastTicksUserInterface(o) { generation_ = 2; }
        void OnFastTick() override {}
    } old(&config);
    EXPECT_FALSE(config.SetFastTicksUser(&old, 2));
    EXPECT_FALSE(config.SetFastTicksUser(&old, 1));
    EXPECT_TRUE(config.SetFastTicksUser(&old, 0));
}

TEST(ConfigInterface, TicksUserRefusedByTheConfigurationFails)
{
    TestConfig config;
    struct Refusing : TestConfig {
        // Turns down registration whatever the user is, which the constructor of t reports as an
        // initialisation error.
        bool SetTicksUser(TicksUserInterface*, bool) override { return false; }
    } refusing;
    Ticked t(&refusing, "T1");
    EXPECT_EQ(t.IsInitOK(), 0);
    EXPECT_STREQ(t.GetErrorText(), "Incompatible generations of [TicksUserInterface] class !!!");
}

TEST(ConfigInterface, DeferredCallsRunLastFirstAndLaterPostsWaitForTheNextRun)
{
    TestConfig config;
    std::vector<int> order;
    Recorder a{&order, 1}, b{&order, 2}, c{&order, 3}, d{&order, 4};
    b.config = &config;
    // b posts d while the first run is in progress. That run still has a to call, yet d is left
    // for the second run, giving 3, 2, 1 and then 4.
    b.postLater = &d;
    config.PostDeferredCall(MakeCallback<&Recorder::Run>(&a));
    config.PostDeferredCall(MakeCallback<&Recorder::Run>(&b));
    config.PostDeferredCall(MakeCallback<&Recorder::Run>(&c));
    config.RunDeferredCalls();
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
    config.RunDeferredCalls();
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1, 4}));
}

TEST(ConfigInterface, LastErrorTimeAndLoadedFlag)
{
    TestConfig config;
    EXPECT_EQ(config.GetLastErrorTime(), 0u);
    config.SetLastErrorTime(1234);
    EXPECT_EQ(config.GetLastErrorTime(), 1234u);
    EXPECT_FALSE(config.IsConfigNotLoaded());
    config.CloseConfig();
    EXPECT_TRUE(config.IsConfigNotLoaded());
}

TEST(TestConfiguration, ParametersLiveInTheObjectsSection)
{
    TestConfig config;
    class Dev : public ObjectClass {
    public:
        Dev(ConfigInterface* c) : ObjectClass(c, "device", "Dev", "Dev1", nullptr, false) {}
    } dev(&config);
    // 0100 is octal, 64 in decimal. No value is stored yet, so the default is returned and also
    // written, in octal form with its leading zero.
    EXPECT_EQ(config.LoadIntParameter(&dev, "Speed", 0100, 2, 0, 0), 0100);
    EXPECT_EQ(config.ReadValue("Dev1.ini", "Speed"), "0100");
    config.WriteValue("Dev1.ini", "Speed", "0x20");
    // The stored text's own prefix decides the base: 0x20 is read as hexadecimal 32, although the
    // default was written in octal.
    EXPECT_EQ(config.LoadIntParameter(&dev, "Speed", 0100, 2, 0, 0), 32);
    EXPECT_FALSE(config.LoadBoolParameter(&dev, "Flag", false));
    EXPECT_EQ(config.ReadValue("Dev1.ini", "Flag"), "0");
    char buffer[256];
    config.SaveStringParameter(&dev, "Name", "abc");
    // Returns the length of the text, and the default "x" is not used because a value is stored.
    EXPECT_EQ(config.LoadStringParameter(&dev, "Name", buffer, "x"), 3);
    EXPECT_STREQ(buffer, "abc");
    // A COLORREF holds red in its low byte, so 0x00030201 is stored as red 1, green 2, blue 3.
    EXPECT_EQ(config.LoadColorParameter(&dev, "Color_RGB", 0x00030201), 0x00030201u);
    EXPECT_EQ(config.ReadValue("Dev1.ini", "Color_RGB"), "1,2,3");
    dev.Print("hello\n");
    EXPECT_EQ(config.GetPrinted(), "hello\n");
}

#include "sorvex/params.h"

namespace {

// Has two state variables and an after-init callback that notes whether both were already loaded
// when it ran. Members are constructed in declaration order, b before a, so the initialiser list
// follows that order.
class Stateful : public ObjectClass {
public:
    Stateful(ConfigInterface* config, bool preset)
        : ObjectClass(config, "device", "Stateful", "Dev1", nullptr, preset), b("B", false, this, 0, false, false),
          a("A", false, this, 0, false, false)
    {
        // Both start at 0, so a state of 1 after loading can only come from the stored value.
        a.SetState(0);
        b.SetState(0);
        AddAfterInitCallback(MakeCallback<&Stateful::AfterInit>(this));
    }
    void AfterInit() { statesLoadedBeforeCallback = a.IsLoaded() && b.IsLoaded(); }

    StateVarType b;
    StateVarType a;
    bool statesLoadedBeforeCallback = false;
};

}  // namespace

TEST(ConfigInterface, InitialStatesLoadBeforeTheAfterInitCallbacks)
{
    TestConfig config;
    config.WriteValue("Dev1.ini", "InitialStateOf[A]", "1");
    Stateful dev(&config, false);
    dev.LoadInitialStates();
    EXPECT_TRUE(dev.statesLoadedBeforeCallback);
    EXPECT_EQ(dev.a.GetState(), 1);
    // No initial state was stored for B, so it keeps the 0 set in the constructor.
    EXPECT_EQ(dev.b.GetState(), 0);
    EXPECT_EQ(dev.GetPresetParameter(), nullptr);
}

TEST(ConfigInterface, PresetParameterIsCreatedWhenAskedFor)
{
    TestConfig config;
    Stateful dev(&config, true);
    ASSERT_NE(dev.GetPresetParameter(), nullptr);
    // The cast brings the parameter to the base pointer type that FindParameter's result is
    // compared with.
    EXPECT_EQ(dev.FindParameter(kStringParameterKind, "Preset"), static_cast<GlobalClass*>(dev.GetPresetParameter()));
    EXPECT_STREQ(dev.GetPresetParameter()->GetValue(), "Main");
    // Creating the parameter also stores its default value.
    EXPECT_EQ(config.ReadValue("Dev1.ini", "Preset"), "Main");
}
