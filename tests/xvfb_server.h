// The xvfb-run command line with a server number of this process's own: xvfb-run -a alone starts
// every search at the same number, and two runs started at once can pick the same one.
#pragma once

#include <unistd.h>

#include <string>

namespace xvfb_test {

inline std::string XvfbRun(const std::string& program = "xvfb-run")
{
    return "'" + program + "' -n " + std::to_string(100 + getpid() % 30000) + " -a";
}

}  // namespace xvfb_test
