// Runs a test again under xvfb-run, where a flag in its environment makes it do the work on the virtual
// display. The server number is this process's own: xvfb-run -a alone starts every search at the same
// number, and two runs started at once can pick the same one. The server does not reset when its last
// client leaves: a connection made while it resets is refused, and a test's short-lived xdotool clients
// would make it reset under the program starting beside them.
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

// Runs the named test of this program again on a virtual screen of the given size, with the child flag
// and the further environment (NAME=value ...) set.
inline void RunUnderXvfb(const std::string& test, const char* childFlag, const std::string& screen = "800x600",
                         const std::string& environment = "")
{
    if (!InPath("xvfb-run") || !InPath("xdotool")) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true")
            FAIL() << "xvfb-run or xdotool is missing (tools/install-deps installs them)";
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    }
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string command = std::string("env -u WAYLAND_DISPLAY ") + childFlag + "=1 GDK_BACKEND=x11 NO_AT_BRIDGE=1 " +
                          environment + " timeout 170 " + XvfbRun(screen) + " '" + self + "' --gtest_filter=" + test;
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << command;
    EXPECT_EQ(WEXITSTATUS(status), 0) << command;
}

}  // namespace xvfb_test
