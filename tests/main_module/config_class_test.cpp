/*
 * Checks a configuration as a live object: created through the module's factory at top level or
 * inside another configuration, and sharing keyboard state with other top-level instances through
 * one named memory block. The tests write to the block through one configuration, or through a
 * block handle of their own, and read the effect through another or directly. The block lives only
 * while something holds it open, so the order in which configurations and handles come and go is
 * part of what is tested.
 */
#include "config_fixture.h"

#include "platform/os/shared_memory.h"
#include "platform/os/time.h"

namespace {

TEST_F(ConfigTest, TopLevelConfigurationIsNamedConfigAndItsOwnConfiguration)
{
    ObjectClass* object = Main_module_CreateObject(nullptr, "Config", "");
    ASSERT_NE(object, nullptr);
    EXPECT_GT(object->IsInitOK(), 0);
    EXPECT_STREQ(object->GetName(), "Config");
    EXPECT_STREQ(object->GetCategory(), "config");
    auto* config = static_cast<ConfigInterface*>(object->FindInterface("ConfigInterface"));
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(object->GetConfig(), config);
    EXPECT_TRUE(config->IsConfigNotLoaded());
    auto* concrete = static_cast<ConfigClass*>(config);
    ASSERT_NE(concrete->GetConfigWindow(), nullptr);
    ASSERT_NE(concrete->GetConsole(), nullptr);
    EXPECT_EQ(SendMessageA(concrete->GetConfigWindow(), ConfigClass::kLoadIdMessage, 0, 0), 0);
    ObjectClass::Release(object);
    // Releasing a top-level configuration raises the process-wide quit flag, so the test lowers it
    // again after checking it.
    EXPECT_TRUE(GetHostInfo()->quit);
    GetHostInfo()->quit = false;
}

TEST_F(ConfigTest, NestedConfigurationWithoutFileIsKeptWithItsError)
{
    auto top = MakeTopLevel();
    ObjectClass* nested = Main_module_CreateObject(top.get(), "Config", "Sub");
    ASSERT_NE(nested, nullptr);
    // A failed load still yields an object: -1 and the error text report the failure, and the
    // caller has to release it like a good one.
    EXPECT_EQ(nested->IsInitOK(), -1);
    EXPECT_STREQ(nested->GetErrorText(), "No config file to load !!!");
    EXPECT_EQ(nested->GetConfig(), static_cast<ConfigInterface*>(top.get()));
    ObjectClass::Release(nested);
}

}  // namespace

namespace {

// Must give the name under which the configuration opens its block, or the tests below would look
// at a different one.
std::string BlockName()
{
    return std::string(GetHostInfo()->programName) + ConfigClass::kSharedBlockSuffix;
}

TEST_F(ConfigTest, TopLevelConfigurationsAreCountedInTheSharedBlockAndTheLastRemovesIt)
{
    auto first = std::make_unique<ConfigClass>(nullptr, "", nullptr);
    SharedKeyboardState* block = first->GetSharedKeyboardState();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->topLevelCount, 1u);
    EXPECT_EQ(block->hookOwner, 0u);
    auto second = std::make_unique<ConfigClass>(nullptr, "", nullptr);
    ObjectClass* nested = Main_module_CreateObject(second.get(), "Config", "Sub");
    // Still 2 although three configurations exist, because the nested one is not counted.
    EXPECT_EQ(second->GetSharedKeyboardState()->topLevelCount, 2u);
    second->GetSharedKeyboardState()->keyDown[5] = 0x80;
    EXPECT_EQ(first->GetHostKeyStates()[5], 0x80);
    ObjectClass::Release(nested);
    second.reset();
    // The pointer came from the first configuration, so it may be read here but not after
    // first.reset().
    EXPECT_EQ(block->topLevelCount, 1u);
    first.reset();

    platform::SharedMemoryBlock probe;
    ASSERT_EQ(probe.Open(BlockName().c_str(), sizeof(SharedKeyboardState)),
              platform::SharedMemoryBlock::OpenResult::Opened);
    // Opening succeeds whether or not the block existed; IsNew() is what shows that the last
    // configuration took it away.
    EXPECT_TRUE(probe.IsNew());
}

TEST_F(ConfigTest, LastConfigurationRestoresTheLockKeysItChanged)
{
    platform::SharedMemoryBlock watcher;  // keeps the block alive to look at it afterwards
    ASSERT_EQ(watcher.Open(BlockName().c_str(), sizeof(SharedKeyboardState)),
              platform::SharedMemoryBlock::OpenResult::Opened);
    auto* block = static_cast<SharedKeyboardState*>(watcher.GetData());
    auto config = std::make_unique<ConfigClass>(nullptr, "", nullptr);
    // Stands for Caps Lock having been on at the start. Wanting it off makes the wanted value 0,
    // and the destructor puts the saved 1 back.
    block->savedCapsLock = 1;
    block->currentCapsLock = 1;
    config->SetWantedCapsLock(false);
    config->SetWantedNumLock(false);
    EXPECT_EQ(block->wantedCapsLock, 0);
    config.reset();
    EXPECT_EQ(block->wantedCapsLock, 1);
    EXPECT_NE(block->capsLockToggleTime, 0u);
    EXPECT_EQ(block->scrollLockToggleTime, 0u);
    EXPECT_EQ(block->topLevelCount, 0u);
}

uint32_t gFakeTicks = 0;
uint32_t AdvancingTicks()
{
    // Each reading moves the clock on by 50, so a wait of 1000 is over after 20 readings and takes
    // no real second.
    return gFakeTicks += 50;
}

TEST_F(ConfigTest, KeyboardLockLeftTakenIsTakenOverAfterASecond)
{
    auto config = std::make_unique<ConfigClass>(nullptr, "", nullptr);
    SharedKeyboardState* block = config->GetSharedKeyboardState();
    block->lockWord = 1;  // as an instance that ended while holding it left it
    platform::SetTickSource(&AdvancingTicks);
    const uint32_t start = gFakeTicks;
    config->LockKeyboardState();
    platform::SetTickSource(nullptr);
    EXPECT_GE(gFakeTicks - start, 1000u);
    // The word is 1 before and after the takeover, so the elapsed ticks are what shows that the
    // lock waited first.
    EXPECT_EQ(block->lockWord, 1);
    config->UnlockKeyboardState();
    EXPECT_EQ(block->lockWord, 0);
    config->LockKeyboardState();
    EXPECT_EQ(block->lockWord, 1);
    config->UnlockKeyboardState();
}

TEST_F(ConfigTest, CaptureFieldsAndKeysOfTheSharedBlock)
{
    auto config = std::make_unique<ConfigClass>(nullptr, "", nullptr);
    SharedKeyboardState* block = config->GetSharedKeyboardState();
    config->SetCapturedKey(0x38);
    config->SetNoRepeatKey(0x44);
    EXPECT_EQ(block->captured[0x38], 1);
    EXPECT_EQ(block->noRepeat[0x44], 1);
    config->ClearCapturedKey(0x38);
    config->ClearNoRepeatKey(0x44);
    EXPECT_EQ(block->captured[0x38], 0);
    EXPECT_EQ(block->noRepeat[0x44], 0);
    HWND window = config->GetConfigWindow();
    config->SetCaptureWindow(window);
    EXPECT_EQ(config->GetCaptureWindow(), window);
    // A release naming a window that does not hold the capture changes nothing.
    config->ReleaseCaptureWindow(GetHostInfo()->mainWindow);
    EXPECT_EQ(config->GetCaptureWindow(), window);
    config->ReleaseCaptureWindow(window);
    EXPECT_EQ(config->GetCaptureWindow(), nullptr);
    ++*config->GetActivityCounter();
    EXPECT_EQ(block->activityCounter, 1u);
}

}  // namespace
