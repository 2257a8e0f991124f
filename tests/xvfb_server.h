// The xvfb-run command line with a server number of this process's own: xvfb-run -a alone starts
// every search at the same number, and two runs started at once can pick the same one. The server
// does not reset when its last client leaves: a connection made while it resets is refused, and a
// test's short-lived xdotool clients would make it reset under the program starting beside them.
#pragma once

#include <unistd.h>

#include <string>

namespace xvfb_test {

// screen: "WIDTHxHEIGHT".
inline std::string XvfbRun(const std::string& screen, const std::string& program = "xvfb-run")
{
    return "'" + program + "' -n " + std::to_string(100 + getpid() % 30000) + " -a -s '-noreset -screen 0 " + screen +
           "x24'";
}

}  // namespace xvfb_test
