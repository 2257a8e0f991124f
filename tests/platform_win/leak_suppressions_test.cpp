// The sanitizer build's leak suppressions: blocks that glib's allocators hand out (for glib, gio and the
// toolkit above them) are not reported, while a block our code leaks is, also when it was allocated inside a
// callback of glib's main loop. Each case runs in a child process of its own, which checks its leaks at exit.
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kChildFlag = "ZV_LEAK_CHILD";

void* gLeaked = nullptr;

gboolean LeakFromTheMainLoop(gpointer)
{
    gLeaked = new char[64];
    return G_SOURCE_REMOVE;
}

// Runs this test again with the child flag set to what; its exit code, its output into out.
int RunChild(const std::string& what, std::string& out)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = std::string(kChildFlag) + "=" + what + " ASAN_OPTIONS=detect_leaks=1 '" + self +
                                "' --gtest_filter=LeakSuppressions.LibraryBlocksAreQuietOursAreReported 2>&1";
    FILE* child = popen(command.c_str(), "r");
    if (!child)
        return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, child)) > 0)
        out.append(buffer, n);
    const int status = pclose(child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

TEST(LeakSuppressions, LibraryBlocksAreQuietOursAreReported)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "only the sanitizer build checks leaks";
#else
    if (const char* what = std::getenv(kChildFlag)) {
        if (std::string(what) == "library")
            gLeaked = g_malloc(64);
        else
            g_idle_add(&LeakFromTheMainLoop, nullptr);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        gLeaked = nullptr;
        return;
    }
    std::string library, ours;
    EXPECT_EQ(RunChild("library", library), 0) << library;
    EXPECT_NE(RunChild("ours", ours), 0) << ours;
    EXPECT_NE(ours.find("LeakFromTheMainLoop"), std::string::npos) << ours;
#endif
}

}  // namespace
