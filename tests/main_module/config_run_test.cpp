/*
 * Runs whole configurations through load, start, stop and close with real emulation threads, and
 * checks the printed messages, the state left behind and the order in which objects are released.
 * The tests write their files through the base fixture, load them, and read the results from the
 * captured text and from the test module's global counters and release list. The setup empties
 * that list, because it outlives a single test. What another thread does is awaited by polling,
 * while the messages of a start or a close are compared right after the call returns.
 */
#include "config_fixture.h"
#include "config_test_module.h"
#include "sorvex/workfield_owner.h"
#include "support/text_count.h"

#include <chrono>
#include <thread>
#include <vector>

namespace {

// The lines are adjacent literals joined into one string, so the slash line among them is a
// comment in the source and not part of the file that is loaded.
const char* const kMachine = "[modules]\n"
                             "Main = Main_module.zv\n"
                             "CPU11 = CPU11_module.zv\n"
                             "[objects]\n"
                             "Bus = Main:PDP11A16\n"
                             "CPU = CPU11:1801VM1\n"
                             "[links]\n"
                             "Bus & CPU\n"
                             // At true speed a slice is one instruction, so the stop is never late.
                             "[CPU.ini]\n"
                             "CPU_SpeedLimit_KIPS = 1\n";

// The first addition lands in [objects] after the CPU line, the second in [links] after "Bus &
// CPU". Each has to end with a line feed: without it "[links]" would be glued to the last object's
// line. The text ends inside [links], so a caller can append a further section to the result, as
// the "Zed" configuration below does with [Config.ini].
std::string TestMachine(const std::string& cpuType, const std::string& more = "", const std::string& links = "")
{
    return "[modules]\nT = RunTest_module.zv\n[objects]\nBus = T:TestBus\nCPU = T:" + cpuType + "\n" + more +
           "[links]\nBus & CPU\n" + links;
}

// Waits up to a second for the condition.
template <class Condition>
bool Eventually(Condition condition)
{
    // The condition is tried before the first sleep, so one that already holds costs no time. A
    // sleep lasts at least a millisecond, so with a coarse system timer the whole wait can take
    // longer than a second.
    for (int i = 0; i < 1000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The condition is evaluated once more even after the loop saw it hold. It therefore has to
    // stay true once reached; one that is true only for a moment can still give false here.
    return condition();
}

class ConfigRunThreadedTest : public ConfigTest {
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        RegisterConfigTestModule();
        // The list is global: a witness released at the end of an earlier test would otherwise
        // stand first in this test's result.
        TakeReleasedWitnesses();
    }

    // Hands back a loaded configuration with an empty capture, so that the tests can compare the
    // whole text of the start or the close that follows.
    std::unique_ptr<ConfigClass> Loaded(const std::string& file)
    {
        auto config = MakeTopLevel();
        // A fatal assertion is not possible in a function that returns a value, so a failed load
        // is recorded here and the test still goes on with the configuration.
        EXPECT_TRUE(config->LoadConfig(file.c_str()));
        capture_.Clear();
        return config;
    }
};

TEST_F(ConfigRunThreadedTest, BusWithProcessorStartsAndStopsBeforeTheClose)
{
    auto config = Loaded(Write("machine.cfg", kMachine));
    ASSERT_NE(config->GetBus(), nullptr);
    config->StartEmulation(nullptr);
    // The text is copied once, so both checks below look at the same state of it.
    const std::string started = capture_.Text();
    EXPECT_NE(started.find("Emulation preparing.."), std::string::npos) << started;
    // Nothing may follow the start message: the last 22 characters of the text have to be exactly
    // this one.
    EXPECT_EQ(started.substr(started.size() - std::string("\nEmulation Started..\n\n").size()),
              "\nEmulation Started..\n\n");
    // The thread runs its bus once the message is out.
    EXPECT_TRUE(Eventually([&] { return config->GetBus()->IsRunning(); }));

    // With the start's text gone, the close's output can be compared as a whole: first the stop,
    // then the close, and nothing else.
    capture_.Clear();
    config->CloseConfig();
    EXPECT_EQ(capture_.Text(), "\nEmulation Stopped..\nConfig Closed..\n\n");
    EXPECT_TRUE(config->IsConfigNotLoaded());
    EXPECT_EQ(config->GetBus(), nullptr);
}

TEST_F(ConfigRunThreadedTest, StartMessageStandsBeforeTheMachinesFirstOutput)
{
    auto config = Loaded(Write("talking.cfg", TestMachine("TalkingCPU")));
    config->StartEmulation(nullptr);
    // The line comes from the emulation thread, which may print it only after StartEmulation has
    // returned.
    ASSERT_TRUE(Eventually([&] { return capture_.Text().find("The processor runs.") != std::string::npos; }))
        << capture_.Text();
    // Both texts are searched as one string, so a line printed ahead of the start message, or
    // anything between the two, fails the test.
    EXPECT_NE(capture_.Text().find("\nEmulation Started..\n\nThe processor runs.\n"), std::string::npos)
        << capture_.Text();
    config->CloseConfig();
}

TEST_F(ConfigRunThreadedTest, StartWithoutBusOrTwicePrintsNothingMore)
{
    // A bus object without a processor or links: GetBus stays null, the start does nothing, and
    // the close has no stop to report.
    auto config = Loaded(Write("bus_only.cfg", "[modules]\nMain = Main_module.zv\n[objects]\nBus = Main:PDP11A16\n"));
    EXPECT_EQ(config->GetBus(), nullptr);
    config->StartEmulation(nullptr);
    EXPECT_EQ(capture_.Text(), "");
    config->CloseConfig();
    EXPECT_EQ(capture_.Text(), "Config Closed..\n\n");

    // The new configuration is loaded first; only then does the assignment destroy the old one,
    // which is already closed.
    config = Loaded(Write("machine.cfg", kMachine));
    config->StartEmulation(nullptr);
    // Drops the message of the first start, so that an empty text shows the second call to be
    // silent.
    capture_.Clear();
    config->StartEmulation(nullptr);
    EXPECT_EQ(capture_.Text(), "");
}

TEST_F(ConfigRunThreadedTest, NestedConfigurationStartsUnderAParentWithoutBus)
{
    Write("sub.cfg", TestMachine("TestCPU"));
    // Running in the parent's thread asks nothing of a top-level configuration, and without a bus
    // of its own it starts only its nested configurations.
    auto config = Loaded(
        Write("parent.cfg", "[objects]\nSub = " + folder_ + "sub.cfg\n[Config.ini]\nRunEmulationInParentThread = 1\n"));
    auto* sub = dynamic_cast<ConfigClass*>(config->FindObject("Sub"));
    ASSERT_NE(sub, nullptr);
    // The nested configuration's text is caught apart from the parent's: the parent's capture has
    // to stay empty while this one gets the start message. The capture is attached after the load,
    // as the nested object exists only from then on.
    PrintCapture subPrints;
    subPrints.Attach(*sub);
    config->StartEmulation(nullptr);
    EXPECT_EQ(capture_.Text(), "");
    EXPECT_NE(subPrints.Text().find("\nEmulation Started..\n\n"), std::string::npos) << subPrints.Text();
    config->CloseConfig();
    // No waiting here: when CloseConfig returns, the nested bus loop has to be over already.
    EXPECT_EQ(RunningTestBuses(), 0);
    EXPECT_NE(subPrints.Text().find("\nEmulation Stopped..\n"), std::string::npos) << subPrints.Text();
}

TEST_F(ConfigRunThreadedTest, CloseOnlyOnceAndNotBeforeALoad)
{
    auto config = MakeTopLevel();
    capture_.Clear();
    // Nothing has been loaded yet, so this close has to print nothing.
    config->CloseConfig();
    EXPECT_EQ(capture_.Text(), "");
    config = Loaded(Write("machine.cfg", kMachine));
    config->CloseConfig();
    config->CloseConfig();
    EXPECT_EQ(Count(capture_.Text(), "Config Closed.."), 1u);
}

TEST_F(ConfigRunThreadedTest, ProcessorThatDoesNotStopIsEndedAndReportedTerminated)
{
    auto config = Loaded(Write("stuck.cfg", TestMachine("StuckCPU", "W = T:Witness\n")));
    config->StartEmulation(nullptr);
    ASSERT_NE(capture_.Text().find("\nEmulation Started..\n\n"), std::string::npos);
    // The close has to come while the slice is held. If it came earlier, the processor might never
    // get stuck and the message could be the ordinary "Stopped".
    ASSERT_TRUE(Eventually([] { return StuckSlices() == 1; }));
    capture_.Clear();
    config->CloseConfig();
    EXPECT_EQ(capture_.Text(), "\nEmulation Terminated..\nConfig Closed..\n\n");
    EXPECT_EQ(RunningTestBuses(), 0);
    // The witness reads the loop counters in its destructor, so "W:stopped" shows that the bus
    // loop had returned before the objects were released, even though the processor had to be
    // ended.
    EXPECT_EQ(TakeReleasedWitnesses(), std::vector<std::string>{"W:stopped"});
}

TEST_F(ConfigRunThreadedTest, ObjectsAreReleasedInAliasOrder)
{
    auto config = Loaded(
        Write("order.cfg",
              "[modules]\nT = RunTest_module.zv\n[objects]\nterm = T:Witness\nCPU = T:Witness\nBus = T:Witness\n"));
    config->CloseConfig();
    // Capitals sort before small letters, so "Bus" and "CPU" come before "term", although the file
    // lists "term" first. The extra parentheses keep the commas in the braces from being taken as
    // separators of macro arguments; the lists with a single name do not need them.
    EXPECT_EQ(TakeReleasedWitnesses(), (std::vector<std::string>{"Bus:stopped", "CPU:stopped", "term:stopped"}));
}

// The parent's witness "A" is released before the nested configurations "Sub" and "Zed": their own
// emulation threads, and the grandchild's, are stopped before it.
TEST_F(ConfigRunThreadedTest, NestedEmulationIsStoppedDepthFirstBeforeAnyRelease)
{
    // The files are written from the innermost outwards, because loading the parent also loads the
    // nested ones and they have to exist by then.
    Write("grand.cfg", TestMachine("TestCPU"));
    Write("sub.cfg", TestMachine("TestCPU", "Grand = " + folder_ + "grand.cfg\n"));
    Write("zed.cfg", TestMachine("TestCPU", "", "") + "[Config.ini]\nRunEmulationInParentThread = 1\n");
    auto config = Loaded(Write("parent.cfg", TestMachine("TestCPU", "A = T:Witness\nSub = " + folder_ +
                                                                        "sub.cfg\nZed = " + folder_ + "zed.cfg\n")));
    auto* sub = dynamic_cast<ConfigClass*>(config->FindObject("Sub"));
    auto* zed = dynamic_cast<ConfigClass*>(config->FindObject("Zed"));
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(zed, nullptr);
    PrintCapture subPrints, zedPrints;
    subPrints.Attach(*sub);
    zedPrints.Attach(*zed);
    config->StartEmulation(nullptr);
    EXPECT_NE(subPrints.Text().find("\nEmulation Started..\n\n"), std::string::npos) << subPrints.Text();
    EXPECT_NE(zedPrints.Text().find("\nEmulation will run in parent thread..\n\n"), std::string::npos)
        << zedPrints.Text();
    EXPECT_NE(capture_.Text().find("\nEmulation Started..\n\n"), std::string::npos);
    // The parent, Sub and Grand run threads of their own; Zed runs in the parent's.
    EXPECT_TRUE(Eventually([] { return RunningTestBuses() == 3; })) << RunningTestBuses();

    config->CloseConfig();
    EXPECT_EQ(RunningTestBuses(), 0);
    // "A" sorts before "Sub" and "Zed". If each nested configuration were stopped only at its own
    // release, their loops would still run here and the entry would be "A:running".
    EXPECT_EQ(TakeReleasedWitnesses(), std::vector<std::string>{"A:stopped"});
    EXPECT_NE(subPrints.Text().find("\nEmulation Stopped..\n"), std::string::npos);
}

// Tool threads, in the parent and in a nested configuration, end before the witness "A" (first in
// alias order) is released.
TEST_F(ConfigRunThreadedTest, ToolThreadsOfTheTreeEndBeforeAnyRelease)
{
    Write("sub.cfg", "[modules]\nT = RunTest_module.zv\n[objects]\nW = T:Worker\n");
    auto config =
        Loaded(Write("parent.cfg", "[modules]\nT = RunTest_module.zv\n[objects]\nA = T:Witness\nSub = " + folder_ +
                                       "sub.cfg\nW = T:Worker\n"));
    // Emulation was never started; the workers' threads run from the load on. If they ended only
    // in the workers' destructors, which come after "A" in alias order, the witness would note
    // "A:running".
    config->CloseConfig();
    EXPECT_EQ(TakeReleasedWitnesses(), std::vector<std::string>{"A:stopped"});
}

TEST_F(ConfigRunThreadedTest, CloseKeepsThePlaceOfASeparateWindow)
{
    const std::string file = Write("windows.cfg", "[modules]\nT = RunTest_module.zv\n[objects]\nTerm = T:Windowed\n"
                                                  "[Term.ini]\nInitialStateOf[SeparateWindow] = 1\n");
    auto config = Loaded(file);
    auto* term = dynamic_cast<WorkfieldOwnerClass*>(config->FindObject("Term"));
    ASSERT_NE(term, nullptr);
    ASSERT_NE(term->GetWorkField(), nullptr);
    ASSERT_FALSE(term->GetWorkField()->IsDocked());
    // MoveWindow takes a position and a size, so the DX and DY values expected below are 640 and
    // 480, not the right and bottom edges 740 and 530.
    MoveWindow(term->GetWorkField()->GetFrameWindow(), 100, 50, 640, 480, TRUE);
    config->CloseConfig();
    EXPECT_EQ(Value(file, "Term.ini", "SeparateWindow_X0_px"), "100");
    EXPECT_EQ(Value(file, "Term.ini", "SeparateWindow_Y0_px"), "50");
    EXPECT_EQ(Value(file, "Term.ini", "SeparateWindow_DX_px"), "640");
    EXPECT_EQ(Value(file, "Term.ini", "SeparateWindow_DY_px"), "480");
    // Destroying the window at the close is not the same as docking it: the state stays 1, so the
    // next load opens it as a separate window again.
    EXPECT_EQ(Value(file, "Term.ini", "InitialStateOf[SeparateWindow]"), "1");
}

TEST_F(ConfigRunThreadedTest, CloseResetsTheOwnParametersAndAReloadLogsAfresh)
{
    const std::string file =
        Write("logged.cfg", std::string(kMachine) + "[Config.ini]\nFontSize = 20\nInitialStateOf[Log] = 1\n");
    auto config = Loaded(file);
    EXPECT_EQ(config->FontSizeParameter().GetValue(), 20);
    config->Print("first load\n");
    config->CloseConfig();
    // The file set 20, and after the close the value is 17 again, so a setting from one file does
    // not carry over into the next one loaded by the same object.
    EXPECT_EQ(config->FontSizeParameter().GetValue(), 17);
    EXPECT_EQ(config->LogState().GetState(), 0);

    ASSERT_TRUE(config->LoadConfig(file.c_str()));
    config->Print("second load\n");
    config->CloseConfig();
    // The log is named after the configuration file, logged.cfg giving logged.log, and is read
    // after the close, when the second load's text has been written out.
    const std::string log = Read(StartFolder() + "logged.log");
    // Both rounds write to the same name. A log that was appended to would still hold the first
    // line.
    EXPECT_EQ(log.find("first load"), std::string::npos) << log;
    EXPECT_NE(log.find("second load"), std::string::npos) << log;
}

TEST_F(ConfigRunThreadedTest, ThousandLoadStartStopCloseRoundsLeaveNothingRunning)
{
    const std::string file = Write("machine.cfg", kMachine);
    auto config = MakeTopLevel();
    // One object goes through all rounds and the capture is not cleared between them, so anything
    // left over from a round meets the next load, and the counts below cover the whole run.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(config->LoadConfig(file.c_str()));
        config->StartEmulation(nullptr);
        config->StopEmulation();
        config->CloseConfig();
    }
    const std::string text = capture_.Text();
    // On a loaded machine a new thread may not run within the 400 ms start wait now and then: that
    // round is "NOT Started" and has nothing to stop.
    const size_t started = Count(text, "\nEmulation Started..\n\n");
    // The two messages do not contain each other, so no round is counted twice: with 997 started
    // rounds, exactly 3 have to be reported as not started.
    EXPECT_EQ(started + Count(text, "\nEmulation NOT Started !!!\n\n"), 1000u);
    // Without this floor the test would also pass if no thread ever ran.
    EXPECT_GE(started, 900u);
    // A round whose thread the host did not schedule within the bus's 37 ms stop wait ends the thread's
    // slice instead ("Terminated"): that happens now and then too. Every started round stops.
    EXPECT_EQ(Count(text, "\nEmulation Stopped..\n") + Count(text, "\nEmulation Terminated..\n"), started);
    EXPECT_EQ(Count(text, "Config Closed..\n\n"), 1000u);
}

}  // namespace
