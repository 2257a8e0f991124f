// The demo as the installed zv-demo (tools/run-demo) runs it: a run folder of the user's seeded from the
// demo's files, the machine headless until Ctrl+C, and the user's changed files kept over the runs.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/host_process.h"

namespace {

namespace fs = std::filesystem;
using host_test::HostFolder;
using host_test::HostProcess;
using host_test::ReadFile;
using host_test::WriteFile;

const std::string kGreeting = "zv monitor for the 1801VM1 - type ? for help";

// An installed tree in the folder: bin/zv-demo beside bin/zv, and a copy of the built demo in
// share/zv/demo. The run folder is under XDG_DATA_HOME.
class RunDemo : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(Bin());
        fs::create_directories(Seed());
        fs::copy_file(ZV_SOURCE_DIR "/tools/run-demo", Bin() / "zv-demo");
        fs::create_symlink(ZV_TEST_BINARY_DIR "/zv", Bin() / "zv");
        for (const fs::directory_entry& e : fs::directory_iterator(ZV_DEMO_DIR))
            if (e.is_regular_file())
                fs::copy_file(e.path(), Seed() / e.path().filename());
        setenv("XDG_DATA_HOME", (folder_.Root() / "data").c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_DATA_HOME"); }

    fs::path Bin() const { return folder_.Root() / "bin"; }
    fs::path Seed() const { return folder_.Root() / "share/zv/demo"; }
    fs::path Run() const { return folder_.Root() / "data/zv/demo"; }

    // One run up to the monitor's greeting, ended by Ctrl+C; its output.
    std::string RunToTheGreeting(const std::string& name)
    {
        HostProcess demo(folder_, name, true, (Bin() / "zv-demo").string());
        EXPECT_TRUE(demo.WaitForOutput(kGreeting, 30000)) << demo.Output();
        demo.Signal(SIGINT);
        EXPECT_EQ(demo.WaitForExit(), 0) << demo.Output();
        const std::string out = demo.Output();
        EXPECT_NE(out.find("Config Closed..", out.find(kGreeting)), std::string::npos) << out;
        return out;
    }

    HostFolder folder_;
};

TEST_F(RunDemo, SeedsItsFolderRunsUntilCtrlCAndKeepsTheUsersFilesOverRuns)
{
    RunToTheGreeting("first");
    for (const char* name : {"demo.rom", "demo-hd.dsk", "monitor.lst"})
        EXPECT_EQ(ReadFile(Run() / name), ReadFile(Seed() / name)) << name;
    const std::string written = ReadFile(Run() / "demo.cfg");
    ASSERT_NE(written, ReadFile(Seed() / "demo.cfg")) << "the program writes its settings back";

    // The user's comment in the written-back configuration; a newer demo with another configuration and
    // listing. The listing the user left alone follows; the configuration stays, the new one beside it.
    WriteFile(Run() / "demo.cfg", "; mine\r\n" + written);
    WriteFile(Seed() / "demo.cfg", ReadFile(Seed() / "demo.cfg") + "; newer\n");
    WriteFile(Seed() / "monitor.lst", ReadFile(Seed() / "monitor.lst") + "; newer\n");
    const std::string out = RunToTheGreeting("second");
    EXPECT_EQ(ReadFile(Run() / "demo.cfg").rfind("; mine\r\n", 0), 0u);
    EXPECT_EQ(ReadFile(Run() / "demo.cfg.new"), ReadFile(Seed() / "demo.cfg"));
    EXPECT_NE(out.find("zv-demo: " + (Run() / "demo.cfg").string() +
                       " is kept as it is; the demo's new one is demo.cfg.new beside it\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(ReadFile(Run() / "monitor.lst"), ReadFile(Seed() / "monitor.lst"));
    EXPECT_FALSE(fs::exists(Run() / "monitor.lst.new"));

    // Said once: the next run starts quietly.
    EXPECT_EQ(RunToTheGreeting("third").find("is kept as it is"), std::string::npos);

    fs::remove_all(Seed());
    HostProcess none(folder_, "none", true, (Bin() / "zv-demo").string());
    EXPECT_EQ(none.WaitForExit(), 1);
    EXPECT_EQ(none.Output(),
              "zv-demo: no demo machine in " + (fs::canonical(Bin()) / "../share/zv/demo").string() + "\n");
}

}  // namespace
