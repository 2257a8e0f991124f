// Runs a test's work on a virtual display: the test runs itself again under xvfb-run, where a flag in its
// environment makes it do the work. The server number is this process's own: xvfb-run -a alone starts every
// search at the same number, and two runs started at once can pick the same one. The server does not reset
// when its last client leaves: a connection made while it resets is refused, and a test's short-lived
// xdotool clients would make it reset under the program starting beside them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace xvfb_test {

inline bool InPath(const std::string& program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// screen: "WIDTHxHEIGHT".
inline std::string XvfbRun(const std::string& screen)
{
    return "xvfb-run -n " + std::to_string(100 + getpid() % 30000) + " -a -s '-noreset -screen 0 " + screen + "x24'";
}

// With the child flag set, does the work; else runs the current test again on a virtual screen of the given
// size ("WIDTHxHEIGHT"), with the child flag and the further environment (NAME=value ...) set. The test is
// named by the test framework, so the run again is always this test and never an empty selection.
template <class Work>
void OnVirtualDisplay(const char* childFlag, Work&& work, const std::string& screen = "800x600",
                      const std::string& environment = "")
{
    if (std::getenv(childFlag)) {
        work();
        return;
    }
    if (!InPath("xvfb-run") || !InPath("xdotool")) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true")
            FAIL() << "xvfb-run or xdotool is missing (tools/install-deps installs them)";
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    }
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = std::string("env -u WAYLAND_DISPLAY ") + childFlag +
                                "=1 GDK_BACKEND=x11 NO_AT_BRIDGE=1 " + environment + " timeout 170 " + XvfbRun(screen) +
                                " '" + self + "' --gtest_filter=" + test->test_suite_name() + "." + test->name();
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << command;
    EXPECT_EQ(WEXITSTATUS(status), 0) << command;
}

}  // namespace xvfb_test
