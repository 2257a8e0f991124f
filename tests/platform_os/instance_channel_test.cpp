/*
 * Sends requests to instance sockets and checks who answers, on which thread, and how a missing
 * answer looks. A request wakes the callback given to Open; ServeRequests then passes it to a
 * handler, whose true return sends the int64 result back, while false or no service in time gives
 * the sender nullopt. The fixture gives each test a fresh XDG_RUNTIME_DIR, so window searches and
 * the running-instance record start from nothing. Sending blocks until the answer or the timeout,
 * so a test that serves by hand needs a second thread.
 */
#include "platform/os/instance_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::InstanceChannel;
using platform::InstanceRequest;

constexpr uint32_t kProbe = 0x8001;

// Runs each test with a runtime folder of its own.
class InstanceChannelThreadedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        if (old)
            oldRuntime_ = old;
        // mkdtemp replaces the X characters in place and creates the folder with mode 0700, which
        // OpenRuntimeFolderIsNotUsed then loosens.
        std::string templ = (fs::temp_directory_path() / "zv_channel_XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        runtime_ = templ;
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    void TearDown() override
    {
        if (oldRuntime_.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
        fs::remove_all(runtime_);
    }

    // Opens a channel whose requests are answered on the listener thread: the window given
    // answers the probe with its reply.
    static void OpenAnswering(InstanceChannel& channel, uint32_t window, int64_t reply)
    {
        // Serving inside the wake callback needs no owner thread. The channel is captured by
        // reference and must outlive its listener; window and reply are copied because the handler
        // runs after this helper has returned.
        ASSERT_TRUE(channel.Open([&channel, window, reply] {
            channel.ServeRequests([window, reply](const InstanceRequest& r, int64_t* out) {
                if (r.window != window)
                    return false;
                *out = r.message == kProbe ? reply : 0;
                return true;
            });
        }));
    }

    fs::path runtime_;
    std::string oldRuntime_;
};

TEST_F(InstanceChannelThreadedTest, FolderIsPrivateAndInTheRuntimeFolder)
{
    std::string folder = platform::InstanceChannelFolder();
    EXPECT_EQ(folder, runtime_.string() + "/zv/");
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(InstanceChannelThreadedTest, OpenRuntimeFolderIsNotUsed)
{
    chmod(runtime_.c_str(), 0755);
    EXPECT_NE(platform::InstanceChannelFolder().rfind(runtime_.string(), 0), 0u);
}

TEST_F(InstanceChannelThreadedTest, RequestReachesTheWindowOfThatInstance)
{
    InstanceChannel channel;
    OpenAnswering(channel, 0x1010, 0x12345678);
    std::string path = channel.GetSocketPath();
    EXPECT_EQ(platform::SendInstanceRequest(path, {0x1010, kProbe, 0, 0}), 0x12345678);
    EXPECT_EQ(platform::SendInstanceRequest(path, {0x1014, kProbe, 0, 0}), std::nullopt) << "not its window";
}

TEST_F(InstanceChannelThreadedTest, RequestsAreServedOnTheOwnersThread)
{
    InstanceChannel channel;
    std::atomic<int> wakes{0};
    ASSERT_TRUE(channel.Open([&] { ++wakes; }));
    std::atomic<bool> stop{false};
    std::thread owner([&] {
        while (!stop) {
            channel.ServeRequests([](const InstanceRequest& r, int64_t* out) {
                *out = static_cast<int64_t>(r.wParam) + r.lParam;
                return true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // The send blocks until the owner thread's handler has added 40 and 2, so stop is set only
    // after the request has been served.
    EXPECT_EQ(platform::SendInstanceRequest(channel.GetSocketPath(), {1, kProbe, 40, 2}), 42);
    stop = true;
    owner.join();
    EXPECT_EQ(wakes, 1);
}

TEST_F(InstanceChannelThreadedTest, UnservedRequestCountsAsNoneAfterAboutOneSecond)
{
    InstanceChannel channel;
    ASSERT_TRUE(channel.Open([] {}));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::SendInstanceRequest(channel.GetSocketPath(), {1, kProbe, 0, 0}), std::nullopt);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(800));
    EXPECT_LT(took, std::chrono::milliseconds(2500));
}

TEST_F(InstanceChannelThreadedTest, ClosedInstanceIsGone)
{
    InstanceChannel channel;
    OpenAnswering(channel, 1, 1);
    std::string path = channel.GetSocketPath();
    EXPECT_FALSE(platform::WaitForInstanceEnd(path, 50));
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        channel.Close();
    });
    // The close comes about 100 ms into this wait of up to 3000 ms. A timeout would return false,
    // as the 50 ms call above did, so true means the end was noticed.
    EXPECT_TRUE(platform::WaitForInstanceEnd(path, 3000));
    closer.join();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(platform::SendInstanceRequest(path, {1, kProbe, 0, 0}), std::nullopt);
}

TEST_F(InstanceChannelThreadedTest, WindowOfAnotherInstanceIsFoundButNeverOurOwn)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // Forking before this process opens a channel keeps listener threads out of the picture, since
    // fork copies just the calling thread.
    pid_t other = fork();
    if (other == 0) {
        InstanceChannel channel;
        OpenAnswering(channel, 0x1010, 2);
        char c = 1;
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char c = 0;
    // Blocks until the child's channel is open, so the search below cannot run too early.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    InstanceChannel own;
    OpenAnswering(own, 0x1010, 1);
    // The replies 1, 2 and 3 tell the three channels apart: 2 can come only from the child, even
    // when no path to leave out is given.
    InstanceChannel alsoOwn;
    OpenAnswering(alsoOwn, 0x1010, 3);
    EXPECT_EQ(platform::SendToInstanceWindow({0x1010, kProbe, 0, 0}, own.GetSocketPath()), 2);
    EXPECT_EQ(platform::SendToInstanceWindow({0x1010, kProbe, 0, 0}, ""), 2) << "this process's sockets left out";
    EXPECT_EQ(platform::SendToInstanceWindow({0x2020, kProbe, 0, 0}, ""), std::nullopt);
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(InstanceChannelThreadedTest, RunningInstanceRecordRoundTrips)
{
    EXPECT_EQ(platform::ReadRunningInstance(), std::nullopt);
    // No socket exists at this path; the record is compared purely as stored values.
    ASSERT_TRUE(platform::WriteRunningInstance({0xABC0, "/run/x/1-1.sock"}));
    auto record = platform::ReadRunningInstance();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->mainWindow, 0xABC0u);
    EXPECT_EQ(record->socketPath, "/run/x/1-1.sock");
}

}  // namespace
