/*
 * Checks how a named shared memory block is created, shared, refused and removed, using raw POSIX
 * calls on the same object as an independent view. The fixture derives one object name for each
 * test and unlinks it before and after. Two tests fork, so that another process tries the block
 * while the parent still holds it.
 */
#include "platform/os/shared_memory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::SharedMemoryBlock;
using Result = SharedMemoryBlock::OpenResult;

class SharedMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep concurrent runs and the tests of one run off each
        // other's objects.
        name_ = "zvSharedMemoryTest" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        object_ = SharedMemoryBlock::ObjectNameFor(name_.c_str());
        shm_unlink(object_.c_str());
    }
    void TearDown() override { shm_unlink(object_.c_str()); }

    bool ObjectExists() const
    {
        const int fd = shm_open(object_.c_str(), O_RDONLY, 0);
        if (fd >= 0)
            close(fd);
        return fd >= 0;
    }

    std::string name_;
    std::string object_;
};

TEST_F(SharedMemoryTest, NameCarriesTheUserAndModeIsPrivate)
{
    EXPECT_EQ(object_, "/" + name_ + "." + std::to_string(geteuid()));
    SharedMemoryBlock block;
    ASSERT_EQ(block.Open(name_.c_str(), 828), Result::Opened);
    const int fd = shm_open(object_.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_GE(st.st_size, 828);
}

TEST_F(SharedMemoryTest, FirstOpenerGetsZerosLaterOpenersShareAndLastCloseRemoves)
{
    auto first = std::make_unique<SharedMemoryBlock>();
    ASSERT_EQ(first->Open(name_.c_str(), 828), Result::Opened);
    EXPECT_TRUE(first->IsNew());
    auto* bytes = static_cast<unsigned char*>(first->GetData());
    for (int i = 0; i < 828; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    bytes[44] = 7;

    SharedMemoryBlock second;
    ASSERT_EQ(second.Open(name_.c_str(), 828), Result::Opened);
    EXPECT_FALSE(second.IsNew());
    EXPECT_EQ(static_cast<unsigned char*>(second.GetData())[44], 7);

    // The creator goes first and the object must survive, since second still uses it; the name
    // disappears only with the last close.
    first.reset();
    EXPECT_TRUE(ObjectExists());
    EXPECT_EQ(static_cast<unsigned char*>(second.GetData())[44], 7);
    second.Close();
    EXPECT_FALSE(ObjectExists());
}

TEST_F(SharedMemoryTest, BlockLeftByAnEndedProcessCountsAsNew)
{
    // Builds what a dead owner leaves behind: an object of the right size and mode with a nonzero
    // byte, but no block open on it. Open must clear byte 44 back to 0.
    const int fd = shm_open(object_.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 828), 0);
    ASSERT_EQ(pwrite(fd, "\x05", 1, 44), 1);
    close(fd);

    SharedMemoryBlock block;
    ASSERT_EQ(block.Open(name_.c_str(), 828), Result::Opened);
    EXPECT_TRUE(block.IsNew());
    EXPECT_EQ(static_cast<unsigned char*>(block.GetData())[44], 0);
}

TEST_F(SharedMemoryTest, BlockOthersMayOpenIsRefused)
{
    const int fd = shm_open(object_.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // fchmod ignores the umask, which could strip bits from a mode passed to shm_open.
    ASSERT_EQ(fchmod(fd, 0666), 0);
    close(fd);
    SharedMemoryBlock block;
    EXPECT_EQ(block.Open(name_.c_str(), 828), Result::CreateFailed);
    EXPECT_EQ(block.GetData(), nullptr);
}

TEST_F(SharedMemoryTest, OtherProcessSeesTheLiveBlock)
{
    SharedMemoryBlock block;
    ASSERT_EQ(block.Open(name_.c_str(), 828), Result::Opened);
    static_cast<unsigned char*>(block.GetData())[48] = 9;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SharedMemoryBlock other;
        const bool ok = other.Open(name_.c_str(), 828) == Result::Opened && !other.IsNew() &&
                        static_cast<unsigned char*>(other.GetData())[48] == 9;
        other.Close();
        // _exit runs no destructors or exit handlers, so the child neither closes the inherited
        // block nor repeats the test framework's shutdown. That is also why other is closed by
        // hand.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(ObjectExists());
}

TEST_F(SharedMemoryTest, AnotherUserCannotOpenTheBlock)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a process as another user";
    SharedMemoryBlock block;
    ASSERT_EQ(block.Open(name_.c_str(), 828), Result::Opened);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group changes first, because after setuid the process has lost the right to change
        // it. Exit code 2 tells a failed switch from a failed check.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        const int fd = shm_open(object_.c_str(), O_RDWR, 0);
        const bool refused = fd < 0 && errno == EACCES;
        SharedMemoryBlock own;
        // Either outcome will do: no block at all, or one under a different object name, as the
        // name ends in the effective user id.
        const bool ownIsOther = own.Open(name_.c_str(), 828) != Result::Opened || own.GetObjectName() != object_;
        own.Close();
        _exit(refused && ownIsOther ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
}

}  // namespace
