/*
 * Runs the built program through a shell pipe, reads its output to the end and searches it for the
 * no-configuration message.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

// Runs the real program and returns what it printed.
static std::string RunProgram()
{
    std::string out;
    // popen captures only stdout, so 2>&1 adds stderr.
    FILE* p = popen(ZV_TEST_BINARY_DIR "/zv 2>&1", "r");
    if (!p)
        return out;
    std::array<char, 256> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    pclose(p);
    return out;
}

TEST(ProgramStart, SaysNoConfigurationIsLoaded)
{
    EXPECT_NE(RunProgram().find("no configuration is loaded"), std::string::npos);
}
