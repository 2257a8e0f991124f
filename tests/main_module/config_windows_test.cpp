/*
 * Creates objects with windows inside a configuration that only counts as loaded, and checks
 * whether they open as tabs or as separate windows, how they change between the two, and which of
 * them are refreshed. The settings are written to the file before the objects are built, as these
 * take their window state from it when they open. One call of the configuration's timer then
 * shows, by the objects' tick counts, which windows it reaches. The objects are locals of the
 * tests, so they are gone before the teardown destroys the configuration.
 */
#include <string>

#include "config_fixture.h"
#include "sorvex/WFTabs.h"
#include "sorvex/workfield_owner.h"

namespace {

// A top-level configuration that counts as loaded from the given file.
class LoadedConfig : public ConfigClass {
public:
    // Sets just the file name and the loaded flag. The file is not parsed, so no objects come from
    // it: the tests build them by hand, and their settings are looked up in the file by section.
    explicit LoadedConfig(const std::string& file)
        : ObjectClass(nullptr, "config", "Config", "", Main_module_Records().FindType("Config"), false),
          ConfigClass(nullptr, "", nullptr)
    {
        configFile_ = file;
        configNotLoaded_ = 0;
    }
    // The host info is shared and outlasts this object, so the quit flag is cleared for the next
    // test.
    ~LoadedConfig() override { GetHostInfo()->quit = false; }
    WFTabsClass* Tabs() const { return tabs_; }
};

// An object with a window of its own; its timer ticks are counted.
class Windowed : public WorkfieldOwnerClass {
public:
    Windowed(ConfigInterface* config, const char* name) : ObjectClass(config, "tool", "Windowed", name, nullptr, false)
    {
    }
    void OnTimer() override { ++timerTicks; }
    HWND GetFocusWindow() override { return nullptr; }
    void OnTick() override {}
    int timerTicks = 0;
};

class ConfigWindowsTest : public ConfigTest {
protected:
    void Load(const std::string& content)
    {
        file_ = Write("windows.cfg", content);
        config_ = std::make_unique<LoadedConfig>(file_);
    }
    // The configuration and its windows go first, while what the base fixture set up is still
    // there.
    void TearDown() override
    {
        config_.reset();
        ConfigTest::TearDown();
    }
    // SendMessage returns only after the window procedure has handled the message, so its effect
    // can be checked at once.
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return SendMessageA(config_->GetConfigWindow(), message, wParam, lParam);
    }

    std::string file_;
    std::unique_ptr<LoadedConfig> config_;
};

TEST_F(ConfigWindowsTest, ObjectOpensAsTabOrAsSeparateWindowAtItsPlace)
{
    Load("[Term.ini]\r\nInitialStateOf[SeparateWindow]=1\r\nSeparateWindow_X0_px=30\r\nSeparateWindow_Y0_px=40\r\n"
         "SeparateWindow_DX_px=500\r\nSeparateWindow_DY_px=300\r\n");
    Windowed docked(config_.get(), "Tool");
    ASSERT_GT(docked.IsInitOK(), 0) << docked.GetErrorText();
    // The console already holds the first tab, so one docked object makes two.
    EXPECT_EQ(config_->Tabs()->GetCount(), 2) << "console and the docked tool";
    EXPECT_TRUE(docked.GetWorkField()->IsDocked());

    Windowed separate(config_.get(), "Term");
    ASSERT_GT(separate.IsInitOK(), 0) << separate.GetErrorText();
    WorkField* field = separate.GetWorkField();
    // Still two: the separate window has no tab.
    EXPECT_EQ(config_->Tabs()->GetCount(), 2);
    EXPECT_FALSE(field->IsDocked());
    char caption[256];
    GetWindowTextA(field->GetFrameWindow(), caption, sizeof caption);
    EXPECT_EQ(std::string(caption), file_ + " :: Term");
    // The rectangle holds a position and a size: right is the width 500, not the edge at 530, and
    // bottom is the height 300.
    RECT r = field->GetSeparateRect();
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.right, 500);
    EXPECT_EQ(r.bottom, 300);

    config_->OnTimer();
    EXPECT_EQ(separate.timerTicks, 1) << "separate windows are refreshed on every tick";
    EXPECT_EQ(docked.timerTicks, 0) << "a hidden tab is not";
}

TEST_F(ConfigWindowsTest, DockingPutsTheWindowBackAsLastTabAndClearsItsState)
{
    Load("[Term.ini]\r\nInitialStateOf[SeparateWindow]=1\r\n");
    Windowed term(config_.get(), "Term");
    ASSERT_GT(term.IsInitOK(), 0);
    term.DockWorkField();
    EXPECT_EQ(config_->Tabs()->GetCount(), 2);
    // Index 1 is the place after the console, which keeps index 0.
    EXPECT_EQ(config_->Tabs()->GetField(1), term.GetWorkField());
    EXPECT_EQ(config_->Tabs()->GetCurrent(), term.GetWorkField());
    // Docking writes the state to the file at once, without waiting for a close.
    EXPECT_EQ(Value(file_, "Term.ini", "InitialStateOf[SeparateWindow]"), "0");
    config_->OnTimer();
    EXPECT_EQ(term.timerTicks, 1) << "now the current tab";
}

TEST_F(ConfigWindowsTest, DestroyedSeparateWindowLeavesTheListFirst)
{
    Load("[Term.ini]\r\nInitialStateOf[SeparateWindow]=1\r\n[Other.ini]\r\nInitialStateOf[SeparateWindow]=1\r\n");
    auto term = std::make_unique<Windowed>(config_.get(), "Term");
    Windowed other(config_.get(), "Other");
    ASSERT_GT(term->IsInitOK(), 0);
    ASSERT_GT(other.IsInitOK(), 0);
    // The object is destroyed while the configuration lives on, so its window has to take itself
    // off the configuration's list.
    term.reset();        // destroys its work field
    config_->OnTimer();  // walks the list of separate windows
    // The walk reached the window still listed; under ASan a record of the destroyed one left in
    // the list would show here as a use-after-free.
    EXPECT_EQ(other.timerTicks, 1);
}

TEST_F(ConfigWindowsTest, CtrlClickSeparationIsListedAndRefreshed)
{
    Load("");
    Windowed term(config_.get(), "Term");
    WorkField* field = term.GetWorkField();
    // Plays the part of a Ctrl click: the tab is taken out first, then the configuration's window
    // is told which field has become separate.
    config_->Tabs()->RemoveTab(field);
    Send(kWorkFieldSeparatedMessage, 0, reinterpret_cast<LPARAM>(field));
    config_->OnTimer();
    EXPECT_EQ(term.timerTicks, 1);
    term.DockWorkField();
    EXPECT_EQ(config_->Tabs()->GetCount(), 2);
}

TEST_F(ConfigWindowsTest, WindowAnswersTheProbeAndIgnoresClose)
{
    Load("");
    // The result is cut to 32 bits before the comparison, because LRESULT is wider in a 64-bit
    // build.
    EXPECT_EQ(static_cast<uint32_t>(Send(ConfigClass::kLoadIdMessage)), config_->GetLoadId());
    // By default this message would destroy the window.
    Send(WM_CLOSE);
    EXPECT_TRUE(IsWindow(config_->GetConfigWindow()));
}

TEST_F(ConfigWindowsTest, OwnerOfAnotherGenerationGetsNoWorkField)
{
    Load("");
    struct OldOwner : WorkfieldOwnerInterface {
        // The base constructor has set the current generation, so it is overwritten afterwards to
        // look like an owner built against another one.
        explicit OldOwner(ObjectClass* owner) : WorkfieldOwnerInterface(owner) { generation_ = 2; }
        void OnSysColorChange() override {}
        void Arrange(bool) override {}
        void OnTimer() override {}
        HWND GetFocusWindow() override { return nullptr; }
        void DockWorkField() override {}
    };
    // Serves only as the object that the interface needs for an owner.
    PrintCapture owner;
    OldOwner old(&owner);
    // The refusal shows twice: no field is returned, and the error text is left in the
    // configuration.
    EXPECT_EQ(config_->CreateWorkField("Old", &old, false), nullptr);
    EXPECT_STREQ(config_->GetErrorText(), "Incompatible generations of [WorkfieldOwnerInterface] class !!!");
}

}  // namespace
