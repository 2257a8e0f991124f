// The keyboard hook and the lock-key step: key indexes of both tables, the lParam of what a capture window
// gets, system keys, no-repeat, injected keys, lock keys, capture windows of this process only; hook ownership
// and lock-key toggles of a configuration on a manual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "config_fixture.h"
#include "modules/main_module/keyboard_hook.h"
#include "platform/os/shared_memory.h"
#include "platform/os/time.h"
#include "support/manual_ticks.h"

namespace {

using manual_ticks::gNow;

// Records what reaches it.
struct CaptureWindow {
    // One list shared by all capture windows of the process, created at first use. It outlives
    // each test, which is why SetUp clears it.
    static std::vector<MSG>& Messages()
    {
        static std::vector<MSG> messages;
        return messages;
    }
    // The range also takes in the character messages that lie between the plain and the system key
    // messages, so an unexpected one would show up in the counts.
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message >= WM_KEYDOWN && message <= WM_SYSKEYUP)
            Messages().push_back(MSG{hwnd, message, wParam, lParam, 0, {}, 0});
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    static HWND Create()
    {
        // The static initializer registers the class once per process, because a second
        // registration under the same name would fail. Each call still creates a new window.
        static bool registered = [] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = &CaptureWindow::Proc;
            wc.lpszClassName = "HookCaptureWindow";
            return RegisterClassA(&wc) != 0;
        }();
        (void)registered;
        return CreateWindowExA(0, "HookCaptureWindow", "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                               nullptr, nullptr);
    }
};

// Empties the message queue and returns how many messages it dispatched. The hook posts to the
// capture window, so nothing reaches Messages until this runs.
int Pump()
{
    int n = 0;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&m);
        ++n;
    }
    return n;
}

// Cuts a handle to the 32 bits in which the shared block stores it.
uint32_t HandleValue(HWND window)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
}

class KeyboardHookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::win::StartWindowLayer(platform::win::BackendKind::Headless);
        std::memset(&block_, 0, sizeof block_);
        window_ = CaptureWindow::Create();
        // The window goes both into the shared block and into this process's own record. The hook
        // delivers a captured key only while the two agree.
        block_.captureWindow = HandleValue(window_);
        SetOwnCaptureWindow(HandleValue(window_));
        ASSERT_TRUE(InstallKeyboardHook(&block_));
        CaptureWindow::Messages().clear();
    }
    void TearDown() override
    {
        // The hook works on block_, so it is removed before the window and the block go. The last
        // Pump keeps leftover messages out of the next test.
        RemoveKeyboardHook();
        SetOwnCaptureWindow(0);
        DestroyWindow(window_);
        Pump();
    }
    // One event through the hook procedure, as the layer's filter gives it.
    LRESULT Key(BYTE vk, BYTE scan, bool down, bool extended = false, bool injected = false)
    {
        KBDLLHOOKSTRUCT e{};
        e.vkCode = vk;
        e.scanCode = scan;
        e.flags = (extended ? LLKHF_EXTENDED : 0) | (injected ? LLKHF_INJECTED : 0) | (down ? 0 : LLKHF_UP);
        LRESULT r = KeyboardHookProc(HC_ACTION, down ? WM_KEYDOWN : WM_KEYUP, reinterpret_cast<LPARAM>(&e));
        Pump();
        return r;
    }

    SharedKeyboardState block_{};
    HWND window_ = nullptr;
};

TEST_F(KeyboardHookTest, KeyIndexesOfBothTables)
{
    struct Row {
        BYTE vk;
        bool extended;
        uint8_t index;
    };
    // Index 0 means that the key is not in that table. Extended Enter (0x0D) gives 0x9C, which is
    // 0x1C plus 0x80, yet extended NumLock (0x90) gives 0x45 and right Shift (0xA1) gives 0x36
    // without the 0x80. The index therefore cannot be calculated from the scan code and the flag
    // alone.
    const Row rows[] = {
        {0x08, false, 0x0E}, {0x13, false, 0xC5}, {0x14, false, 0x3A}, {'A', false, 0x1E},  {'Z', false, 0x2C},
        {0x5F, false, 0xDF}, {0x60, false, 0x52}, {0x7B, false, 0x58}, {0x7E, false, 0x66}, {0x91, false, 0x46},
        {0xA4, false, 0x38}, {0xDE, false, 0x28}, {0x0D, true, 0x9C},  {0x2C, true, 0xB7},  {0x5B, true, 0xDB},
        {0x6F, true, 0xB5},  {0x90, true, 0x45},  {0xA1, true, 0x36},  {0xA5, true, 0xB8},  {0x90, false, 0},
        {0xA4, true, 0},     {0xFF, false, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(KeyIndexOf(r.vk, r.extended), r.index) << std::hex << int(r.vk) << " extended " << r.extended;
}

TEST_F(KeyboardHookTest, CapturedKeysReachTheCaptureWindowWithTheirKeyMessageBits)
{
    block_.captured[0x38] = 1;  // left Alt
    block_.captured[0x9D] = 1;  // right Ctrl
    block_.captured[0x1E] = 1;  // A
    EXPECT_EQ(Key(VK_LMENU, 0x38, true), 1);
    EXPECT_EQ(Key(VK_LMENU, 0x38, true), 1);
    EXPECT_EQ(Key(VK_LMENU, 0x38, false), 1);
    EXPECT_EQ(Key(VK_RCONTROL, 0x1D, true, true), 1);
    EXPECT_EQ(Key(VK_RCONTROL, 0x1D, false, true), 1);
    EXPECT_EQ(Key('A', 0x1E, true), 1);
    struct Posted {
        UINT message;
        WPARAM vk;
        uint32_t lParam;
    };
    // The lowest bit is the repeat count 1 and bits 16 to 23 are the scan code. Bit 24 marks an
    // extended key: 0x011D0001 for right Ctrl. Bit 30 says the key was down before, so the
    // repeated Alt is 0x40380001, and a release adds bit 31, giving 0xC0380001.
    const Posted expected[] = {
        {WM_SYSKEYDOWN, VK_LMENU, 0x00380001}, {WM_SYSKEYDOWN, VK_LMENU, 0x40380001},
        {WM_SYSKEYUP, VK_LMENU, 0xC0380001},   {WM_KEYDOWN, VK_RCONTROL, 0x011D0001},
        {WM_KEYUP, VK_RCONTROL, 0xC11D0001},   {WM_KEYDOWN, 'A', 0x001E0001},
    };
    const std::vector<MSG>& got = CaptureWindow::Messages();
    ASSERT_EQ(got.size(), std::size(expected));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].hwnd, window_);
        EXPECT_EQ(got[i].message, expected[i].message);
        EXPECT_EQ(got[i].wParam, expected[i].vk);
        EXPECT_EQ(static_cast<uint32_t>(got[i].lParam), expected[i].lParam);
    }
    // A was never released and still counts as down, while the release of Alt cleared its entry.
    EXPECT_EQ(block_.keyDown[0x1E], 0x80);
    EXPECT_EQ(block_.keyDown[0x38], 0);
}

TEST_F(KeyboardHookTest, KeysThatAreNotForThisCaptureWindowPassOn)
{
    block_.captured[0x44] = 1;  // F10
    EXPECT_EQ(Key(VK_F10, 0x44, true, false, true), 0) << "injected keys are never captured";
    EXPECT_EQ(Key(VK_F10, 0x44, false, false, true), 0);
    EXPECT_EQ(Key(VK_F10, 0x44, false), 0) << "a key-up of a key that was not down";
    // The key is still captured, but the block no longer names this process's own window, so the
    // key passes on instead of being posted or swallowed.
    block_.captureWindow = HandleValue(window_) + 4;  // another instance's window
    EXPECT_EQ(Key(VK_F10, 0x44, true), 0);
    EXPECT_EQ(Key(VK_F10, 0x44, false), 0);
    block_.captureWindow = 0;  // captured, but nowhere to go: swallowed
    EXPECT_EQ(Key(VK_F10, 0x44, true), 1);
    EXPECT_TRUE(CaptureWindow::Messages().empty());
}

TEST_F(KeyboardHookTest, NoRepeatKeysSwallowTheirRepeats)
{
    block_.noRepeat[0x39] = 1;
    // The first press and the release pass on; only the repeat between them is swallowed.
    EXPECT_EQ(Key(VK_SPACE, 0x39, true), 0);
    EXPECT_EQ(Key(VK_SPACE, 0x39, true), 1);
    EXPECT_EQ(Key(VK_SPACE, 0x39, false), 0);
    // Captured as well: one key-down, one key-up.
    block_.captured[0x39] = 1;
    Key(VK_SPACE, 0x39, true);
    Key(VK_SPACE, 0x39, true);
    Key(VK_SPACE, 0x39, true);
    Key(VK_SPACE, 0x39, false);
    // Four events give two messages: the no-repeat rule also applies on the way to the capture
    // window.
    ASSERT_EQ(CaptureWindow::Messages().size(), 2u);
    EXPECT_EQ(CaptureWindow::Messages()[0].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(CaptureWindow::Messages()[1].message, static_cast<UINT>(WM_KEYUP));
}

TEST_F(KeyboardHookTest, UncapturedLockKeyFlipsTheCurrentAndTheWantedState)
{
    // The press flips both states, so the wanted state follows what the user did and the lock-key
    // step has no difference to undo. The latch marks the key as held.
    EXPECT_EQ(Key(VK_NUMLOCK, 0x45, true, true), 0);
    EXPECT_EQ(block_.currentNumLock, 1);
    EXPECT_EQ(block_.wantedNumLock, 1);
    EXPECT_EQ(block_.numLockLatch, 1);
    Key(VK_NUMLOCK, 0x45, true, true);  // held: no second flip
    EXPECT_EQ(block_.currentNumLock, 1);
    Key(VK_NUMLOCK, 0x45, false, true);
    // The release only clears the latch, so that the next press can flip again.
    EXPECT_EQ(block_.numLockLatch, 0);
    // Through the layer, as the lock-key step makes it.
    keybd_event(VK_CAPITAL, 0x3A, 0, 0);
    keybd_event(VK_CAPITAL, 0x3A, KEYEVENTF_KEYUP, 0);
    EXPECT_EQ(block_.currentCapsLock, 1);
    EXPECT_EQ(block_.wantedCapsLock, 1);
    // Captured: it goes to the capture window and the states stay.
    block_.captured[0x46] = 1;
    Key(VK_SCROLL, 0x46, true);
    Key(VK_SCROLL, 0x46, false);
    // A captured lock key arrives as two ordinary messages, press and release.
    EXPECT_EQ(block_.currentScrollLock, 0);
    EXPECT_EQ(CaptureWindow::Messages().size(), 2u);
}

// ---------------------------------------------------------------------------------------------

class LockKeyStepTest : public ConfigTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the manual clock is installed
        // and removed while it is in place.
        ConfigTest::SetUp();
        manual_ticks::Install(1000000);
    }
    void TearDown() override
    {
        manual_ticks::Remove();
        ConfigTest::TearDown();
    }
};

TEST_F(LockKeyStepTest, OwnerOfTheHookIsTheProcessAfterItsFirstTickEvenWhenAStoredOwnerIsAnotherProcess)
{
    auto config = MakeTopLevel();
    SharedKeyboardState* block = config->GetSharedKeyboardState();
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(config->IsConfigNotLoaded());
    // A process that is alive but holds no claim: it counts as no owner, and is never signalled.
    block->hookOwner = static_cast<uint32_t>(getppid());
    config->OnTimer();
    EXPECT_EQ(block->hookOwner, static_cast<uint32_t>(getpid()));
    EXPECT_TRUE(IsKeyboardHookInstalled());
    // Destroying the configuration also removes the hook. The block is not read after this.
    config.reset();
    EXPECT_FALSE(IsKeyboardHookInstalled());
}

// While another live instance holds the hook, its claim is not tried on every tick: once a second, so an
// owner that ended without giving the hook back is followed within a second.
TEST_F(LockKeyStepTest, ClaimOfAnotherInstancesHookIsTriedOnceASecond)
{
    auto config = MakeTopLevel();
    SharedKeyboardState* block = config->GetSharedKeyboardState();
    ASSERT_NE(block, nullptr);
    // ready carries the child's answer to the test, release the test's order to end back to the
    // child.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    // A real second process is needed, since the claim has to be held by a process other than this
    // one.
    const pid_t other = fork();
    if (other == 0) {
        // The other instance: it holds the owner's claim until told to end, and ends without giving back.
        platform::SharedMemoryBlock shared;
        const std::string name = std::string(GetHostInfo()->programName) + ConfigClass::kSharedBlockSuffix;
        char c =
            shared.Open(name.c_str(), sizeof(SharedKeyboardState)) == platform::SharedMemoryBlock::OpenResult::Opened &&
                    shared.TryClaim(0)
                ? 'y'
                : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(release[0], &c, 1);
        // Leaves without running destructors or the test framework's exit code, so the claim ends
        // only with the process.
        _exit(0);
    }
    char held = 0;
    // Waits until the child holds its claim; a tick before that could take the hook.
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');
    block->hookOwner = static_cast<uint32_t>(other);
    config->OnTimer();
    EXPECT_EQ(block->hookOwner, static_cast<uint32_t>(other)) << "its claim is held";
    EXPECT_EQ(write(release[1], "x", 1), 1);
    // After this the child is certainly gone and its claim with it, so from here only the waiting
    // time keeps the hook from being taken.
    waitpid(other, nullptr, 0);
    gNow += 500;
    config->OnTimer();
    EXPECT_EQ(block->hookOwner, static_cast<uint32_t>(other)) << "not asked again yet";
    // 500 + 500 ms since the failed try make the full second, so this tick asks again and gets the
    // hook.
    gNow += 500;
    config->OnTimer();
    EXPECT_EQ(block->hookOwner, static_cast<uint32_t>(getpid()));
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
}

TEST_F(LockKeyStepTest, ReleasedCaptureWindowIsNoLongerThisProcesssAlsoAfterAnotherInstanceSetItsOwn)
{
    auto config = MakeTopLevel();
    SharedKeyboardState* block = config->GetSharedKeyboardState();
    HWND window = CaptureWindow::Create();
    config->SetCaptureWindow(window);
    // SetCaptureWindow writes the shared value and the process's own record together.
    EXPECT_EQ(block->captureWindow, HandleValue(window));
    EXPECT_EQ(GetOwnCaptureWindow(), HandleValue(window));
    block->captureWindow = HandleValue(window) + 8;  // another instance's window
    // The own record is cleared, but the shared value is left alone because it no longer names
    // this window. Clearing it would take the capture away from the other instance.
    config->ReleaseCaptureWindow(window);
    EXPECT_EQ(block->captureWindow, HandleValue(window) + 8) << "the other instance's value stays";
    EXPECT_EQ(GetOwnCaptureWindow(), 0u);
    block->captureWindow = 0;
    DestroyWindow(window);
}

TEST_F(LockKeyStepTest, LockKeysToggleAtMostOnceA30MsAndPerKeyOnceA90Ms)
{
    auto config = MakeTopLevel();
    SharedKeyboardState* block = config->GetSharedKeyboardState();
    config->OnTimer();  // takes the hook
    ASSERT_EQ(block->hookOwner, static_cast<uint32_t>(getpid()));
    // The starting states are read, not assumed, and the checks below are relative to them.
    const uint8_t caps = block->currentCapsLock;
    const uint8_t num = block->currentNumLock;

    // Moves well past any toggle of the first tick, so that neither waiting time is still running.
    gNow += 1000;
    config->SetWantedCapsLock(!caps);
    // Two keys now differ from their wanted state, but one tick makes one toggle.
    config->SetWantedNumLock(!num);
    config->OnTimer();  // NumLock first
    EXPECT_EQ(block->currentNumLock, !num);
    EXPECT_EQ(block->currentCapsLock, caps);
    gNow += 15;
    config->OnTimer();  // 15 ms after a toggle: nothing
    EXPECT_EQ(block->currentCapsLock, caps);
    gNow += 15;
    config->OnTimer();  // 30 ms: CapsLock
    EXPECT_EQ(block->currentCapsLock, !caps);
    const uint32_t firstToggle = gNow;

    // Two wanted changes 10 ms apart: the toggles stay at least 90 ms apart.
    gNow += 10;
    config->SetWantedCapsLock(caps);
    std::vector<uint32_t> toggles;
    // The ticks fall 25, 40, 55, 70, 85 and 100 ms after the first CapsLock toggle. 85 is too
    // early, so the toggle comes at 100, inside the expected range above 90 and up to 105. The
    // loop runs on to 310 ms, so a second toggle would be caught.
    for (int i = 0; i < 20; ++i) {
        gNow += 15;
        const uint8_t before = block->currentCapsLock;
        config->OnTimer();
        if (block->currentCapsLock != before)
            toggles.push_back(gNow);
    }
    ASSERT_EQ(toggles.size(), 1u);
    EXPECT_GT(toggles[0] - firstToggle, 90u);
    EXPECT_LE(toggles[0] - firstToggle, 90u + 15u);
    EXPECT_EQ(block->currentCapsLock, caps);
    // Sets NumLock back to its starting value as well; CapsLock is already there.
    config->SetWantedNumLock(num);
    config.reset();  // the last configuration restores what was saved
}

}  // namespace
