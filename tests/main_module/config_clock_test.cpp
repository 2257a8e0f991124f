/*
 * Drives the configuration's clock by hand: each OnTimer() call is one step, and recorder objects
 * note in a shared journal what the step called and in which order. A recorder can be enrolled for
 * slow or fast ticks or have a deferred call posted, and the tests compare the journal with the
 * sequence expected. Steps reach the recorders only while the configuration counts as loaded, so
 * the fixture marks it so without a real load. Recorders end with the test body, before TearDown
 * destroys the configuration they point to.
 */
#include <string>
#include <vector>

#include "config_fixture.h"

namespace {

// A top-level configuration that counts as loaded, so that its clock runs every step.
class LoadedConfig : public ConfigClass {
public:
    // ObjectClass is a virtual base, so the most derived class has to construct it; whatever
    // ConfigClass would pass to it is not used here.
    explicit LoadedConfig(const std::string& file)
        : ObjectClass(nullptr, "config", "Config", "", Main_module_Records().FindType("Config"), false),
          ConfigClass(nullptr, "", nullptr)
    {
        MarkLoaded(file);
    }
    // Counts as loaded with the file, as after a successful load.
    void MarkLoaded(const std::string& file)
    {
        configFile_ = file;
        configNotLoaded_ = 0;
    }
    ~LoadedConfig() override { GetHostInfo()->quit = false; }
};

// Records its ticks and deferred calls in one journal.
class Recorder : public ObjectClass, public TicksUserInterface, public FastTicksUserInterface {
public:
    Recorder(ConfigInterface* config, const char* name, std::vector<std::string>* journal)
        : ObjectClass(config, "tool", "Recorder", name, nullptr, false), TicksUserInterface(this),
          FastTicksUserInterface(this), journal_(journal)
    {
    }
    void OnTick() override
    {
        journal_->push_back(std::string("tick ") + GetName());
        if (leaveOnTick_)
            GetConfig()->SetTicksUser(this, false);
    }
    void OnFastTick() override { journal_->push_back(std::string("fast ") + GetName()); }
    void Deferred()
    {
        journal_->push_back(std::string("call ") + GetName());
        // Posts for the other recorder while the deferred calls are being run, to see whether the
        // new call joins the current round.
        if (postOnCall_)
            GetConfig()->PostDeferredCall(MakeCallback<&Recorder::Deferred>(postOnCall_));
    }
    VoidCallback Call() { return MakeCallback<&Recorder::Deferred>(this); }

    bool leaveOnTick_ = false;
    Recorder* postOnCall_ = nullptr;

private:
    std::vector<std::string>* journal_;
};

class ConfigClockTest : public ConfigTest {
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        config_ = std::make_unique<LoadedConfig>(Write("clock.cfg", ""));
    }
    void TearDown() override
    {
        // The configuration goes first, while the main window and the folder that the base class
        // removes still exist.
        config_.reset();
        ConfigTest::TearDown();
    }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            config_->OnTimer();
    }

    std::unique_ptr<LoadedConfig> config_;
    std::vector<std::string> journal_;
};

TEST_F(ConfigClockTest, TicksUsersRunOnTheFirstTickAndEveryTenthAfterIt)
{
    Recorder a(config_.get(), "A", &journal_);
    ASSERT_TRUE(config_->SetTicksUser(&a, true));
    // Step 1 gives the first tick and steps 2 to 10 give none; the eleventh gives the second.
    Ticks(10);
    EXPECT_EQ(journal_, std::vector<std::string>{"tick A"});
    Ticks(1);
    EXPECT_EQ(journal_, (std::vector<std::string>{"tick A", "tick A"}));
}

TEST_F(ConfigClockTest, DeferredCallsRunLastPostedFirstAndLatePostsWaitATick)
{
    Recorder a(config_.get(), "A", &journal_);
    Recorder b(config_.get(), "B", &journal_);
    Recorder c(config_.get(), "C", &journal_);
    Recorder d(config_.get(), "D", &journal_);
    b.postOnCall_ = &d;
    for (Recorder* r : {&a, &b, &c})
        config_->PostDeferredCall(r->Call());
    Ticks(1);
    EXPECT_EQ(journal_, (std::vector<std::string>{"call C", "call B", "call A"}));
    Ticks(1);
    // D was posted during step 1 and runs in step 2. The total of 4 also shows that A, B and C
    // were not called again.
    EXPECT_EQ(journal_.back(), "call D");
    EXPECT_EQ(journal_.size(), 4u);
}

TEST_F(ConfigClockTest, OrderOfOneTickIsTicksThenDeferredCallsThenFastTicks)
{
    Recorder a(config_.get(), "A", &journal_);
    config_->SetTicksUser(&a, true);
    config_->SetFastTicksUser(&a, 1);
    config_->PostDeferredCall(a.Call());
    Ticks(1);
    EXPECT_EQ(journal_, (std::vector<std::string>{"tick A", "call A", "fast A"}));
}

TEST_F(ConfigClockTest, UserLeavingDuringItsTickDoesNotDisturbTheWalk)
{
    Recorder a(config_.get(), "A", &journal_);
    Recorder b(config_.get(), "B", &journal_);
    a.leaveOnTick_ = true;
    config_->SetTicksUser(&a, true);
    config_->SetTicksUser(&b, true);
    // Eleven steps hold two slow turns, steps 1 and 11. A leaves in the first, and B, passed over
    // there, gets its tick in the second.
    Ticks(11);
    // B moved into A's place during the first walk and waits for the next tick.
    EXPECT_EQ(journal_, (std::vector<std::string>{"tick A", "tick B"}));
}

TEST_F(ConfigClockTest, NothingButTheRefreshRunsWhileNotLoaded)
{
    Recorder a(config_.get(), "A", &journal_);
    config_->SetTicksUser(&a, true);
    config_->SetFastTicksUser(&a, 1);
    config_->PostDeferredCall(a.Call());
    config_->CloseConfig();
    // Twelve steps would hold two slow turns in a loaded configuration, so the empty journal does
    // not come from stopping too early.
    Ticks(12);
    EXPECT_TRUE(journal_.empty());
}

TEST_F(ConfigClockTest, DeferredCallOfAnObjectThatACloseReleasesIsDropped)
{
    auto* released = new Recorder(config_.get(), "R", &journal_);
    config_->PostDeferredCall(released->Call());
    config_->CloseConfig();
    delete released;  // as the close releases the configuration's objects
    // Marked as loaded again so that deferred calls would run; one still queued for the deleted
    // recorder would use freed memory.
    config_->MarkLoaded(Write("next.cfg", ""));
    Ticks(1);
    EXPECT_TRUE(journal_.empty());
}

TEST_F(ConfigClockTest, NestedConfigurationForwardsFastTicksAndDeferredCalls)
{
    ObjectClass* nested = Main_module_CreateObject(config_.get(), "Config", "Sub");
    ASSERT_NE(nested, nullptr);
    auto* sub = static_cast<ConfigInterface*>(nested->FindInterface("ConfigInterface"));
    ASSERT_NE(sub, nullptr);
    Recorder a(config_.get(), "A", &journal_);
    // The nested configuration has no file loaded, yet it passes the request on, and the steps of
    // the top-level one serve it.
    EXPECT_TRUE(sub->SetFastTicksUser(&a, 1));
    sub->PostDeferredCall(a.Call());
    Ticks(1);
    EXPECT_EQ(journal_, (std::vector<std::string>{"call A", "fast A"}));
    // Taken off the list while the recorder still exists, since the top-level configuration
    // outlives it.
    sub->SetFastTicksUser(&a, 0);
    ObjectClass::Release(nested);
}

}  // namespace
