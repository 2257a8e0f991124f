// The keyboard hook through the program: its owner in the shared block is the running instance after its first
// tick, also with no configuration loaded, and the next instance takes it once the first one has ended.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#include "e2e/host_process.h"

namespace {

using host_test::HostFolder;
using host_test::HostProcess;

// The hook owner field (offset 0) of the named block; -1 while there is no block.
int64_t HookOwner(const std::string& object)
{
    const int fd = shm_open(object.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return -1;
    uint32_t owner = 0;
    const bool read = pread(fd, &owner, sizeof owner, 0) == static_cast<ssize_t>(sizeof owner);
    close(fd);
    return read ? owner : -1;
}

bool WaitForOwner(const std::string& object, pid_t pid)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (HookOwner(object) != pid) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(KeyboardHookRun, RunningInstanceOwnsTheHookAndTheNextTakesItOver)
{
    HostFolder folder;
    const std::string program = "zvhook" + std::to_string(getpid());
    const std::filesystem::path copy = folder.Root() / program;
    std::filesystem::create_hard_link(ZV_TEST_BINARY_DIR "/zv", copy);
    folder.Write(program + ".ini", "[Main]\r\nConfigFile=absent\r\n");
    const std::string object = "/" + program + "MainConfigSharedMemory." + std::to_string(geteuid());
    shm_unlink(object.c_str());

    HostProcess first(folder, "first", true, copy.string());
    ASSERT_TRUE(first.WaitForOutput("absent.cfg")) << first.Output();
    EXPECT_TRUE(WaitForOwner(object, first.GetPid())) << "owner " << HookOwner(object);

    HostProcess second(folder, "second", true, copy.string());
    ASSERT_TRUE(second.WaitForOutput("Previous Instance Found and Destroyed..")) << second.Output();
    EXPECT_EQ(first.WaitForExit(), 0) << first.Output();
    EXPECT_TRUE(WaitForOwner(object, second.GetPid())) << "owner " << HookOwner(object);

    second.Signal(SIGTERM);
    EXPECT_EQ(second.WaitForExit(), 0) << second.Output();
}

}  // namespace
