// Status-bar part objects on the headless layer with a test configuration: the part data key, binding to one
// bar, SB_Part with part controls in either order, name counters, key clamping, the speed figures on a fake
// processor and a manual clock, the limit menu, drive and media buttons on fake devices, and the file dialog's
// folder, file and filter.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "modules/main_module/SBarPart_Objects.h"
#include "modules/main_module/sb_cpu_mips.h"
#include "modules/main_module/sb_drive_buttons.h"
#include "modules/main_module/sb_state_buttons.h"
#include "platform/os/time.h"
#include "platform/win/backend.h"
#include "platform/win/layer.h"
#include "sorvex/workfield_class.h"
#include "support/manual_ticks.h"
#include "support/test_config.h"
#include "support/window_fixture.h"

namespace {

using manual_ticks::gNow;

using windowtest::Pump;

// The least a bar needs as its owner: the window callbacks do nothing. Its object name Owner1
// matters, because the bar's error texts quote it and are read back from this object.
class BarOwner : public ObjectClass, public WorkfieldOwnerInterface {
public:
    explicit BarOwner(TestConfig* config)
        : ObjectClass(config, "tool", "BarOwnerType", "Owner1", nullptr, false), WorkfieldOwnerInterface(this)
    {
    }
    void OnSysColorChange() override {}
    void Arrange(bool) override {}
    void OnTimer() override {}
    HWND GetFocusWindow() override { return nullptr; }
    void DockWorkField() override {}
    WorkfieldOwnerInterface* GetWorkfieldOwner() override { return this; }
};

// An object with nothing but a Power state, which starts at 0. The button parts look that state up
// by name, so this is enough for them to attach.
class StateOwner : public ObjectClass {
public:
    StateOwner(TestConfig* config, const char* name)
        : ObjectClass(config, "device", "StateOwner", name, nullptr, false), Power("Power", false, this, 0, true, false)
    {
        Power.SetState(0);
    }
    StateVarType Power;
};

// A processor that never runs: Run and ExecuteInstructions do nothing, and the tests move the two
// counters by hand. Every speed figure can therefore be worked out from the counts added and the
// time passed on the manual clock.
class FakeCPU : public ObjectClass, public AbstractCPU_Interface {
public:
    explicit FakeCPU(TestConfig* config)
        : ObjectClass(config, "cpu", "FakeCPU", "CPU", nullptr, false), AbstractCPU_Interface(this),
          CPU_SpeedLimit_KIPS("CPU_SpeedLimit_KIPS", "", this, 1000, kLimits, 0, kModeRuntime, false),
          Power("Power", true, this, 0, true, false), Reset("Reset", false, this, 0, true, false),
          Pause("Pause", false, this, 0, true, false)
    {
    }
    // In KIPS, ascending. The limit menu shows the values from 25 up as figures in descending
    // order. The values 0 and 1 have no figure of their own there.
    static constexpr int kLimits[] = {0,   1,   25,  50,  75,  100,  125,  150,  200,  250, 300,
                                      400, 500, 600, 700, 800, 1000, 1500, 2000, 5000, 9000};
    uint64_t GetCycleCount() override { return cycles; }
    uint64_t GetInstructionCount() override { return instructions; }
    uint64_t GetEmulatedTime() override { return 0; }
    // Stays at 5000 whatever the counters do. A part that shows 2.500 MHz must therefore have
    // measured it from the cycles.
    int GetFrequencyKHz() override { return 5000; }
    uint32_t GetNsPerInstruction() override { return 0; }
    bool CountsTimeInCycles() override { return false; }
    void LimitRun(int) override {}
    void DelayRun(uint32_t) override {}
    void WriteDisAsm(const char*) override {}
    bool IsTrueSpeedSupported() override { return true; }
    void SetSliceLength(int) override {}
    void LimitSlice(int) override {}
    int GetSliceLength() override { return 0; }
    uint64_t Run() override { return 0; }
    void ExecuteInstructions(int) override {}
    bool IsIdle() override { return false; }

    // The counters need 64 bits: one test starts the cycles at 5000000000, which is more than 32
    // bits hold.
    uint64_t cycles = 0;
    uint64_t instructions = 0;
    IntegerParameter CPU_SpeedLimit_KIPS;
    StateVarType Power, Reset, Pause;
};

class FakeDisk : public ObjectClass, public StorageMediaUserInterface {
public:
    FakeDisk(TestConfig* config, const char* object, const char* device, int units)
        : ObjectClass(config, "device", "FakeDisk", object, nullptr, false),
          StorageMediaUserInterface(this, device, units, "DSK;TRK|DSK|TRK")
    {
        // Gives every unit a record before anything reads the list. An empty path with -1 means no
        // medium, and DetachImage returns a unit to the same record.
        for (int unit = 0; unit < units; ++unit)
            SetMediaRecord(unit, "", -1);
    }
    // Only records the path and never opens a file, so the image names in the tests need not
    // exist. It always succeeds.
    bool AttachImage(int unit, const char* path, bool) override
    {
        SetMediaRecord(unit, path, 100);
        return true;
    }
    void DetachImage(int unit) override { SetMediaRecord(unit, "", -1); }
};

class SBarPartsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The headless layer has to be running before the first window call below.
        windowtest::StartHeadless();
        WNDCLASSA wc{};
        wc.lpfnWndProc = &DefWindowProcA;
        wc.lpszClassName = "SBarPartsParent";
        // The result is not checked, because the class may still be registered from an earlier
        // test.
        RegisterClassA(&wc);
        parent_ = CreateWindowExA(0, "SBarPartsParent", "parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 900, 200,
                                  nullptr, nullptr, nullptr, nullptr);
        owner_ = std::make_unique<BarOwner>(&config_);
        bar_ = new WorkfieldOwnerStatusBarClass(owner_.get(), parent_, "StatusBar", 20, false, false);
        bar_->Show(true);
    }
    // The order matters: the parts go first, while the bar and its window still exist, then the
    // window, and Pump handles the messages that are left. The objects in owned_ are destroyed
    // later with the fixture's members, so no part is left pointing to a deleted one.
    void TearDown() override
    {
        manual_ticks::Remove();
        objects_.clear();
        DestroyWindow(parent_);
        Pump();
    }
    // Objects the parts are attached to: they outlive the parts, as in a closing configuration.
    template <class T, class... Args>
    T* Own(Args... args)
    {
        // The configuration is put in front of the given arguments, so a type used here must take
        // it as its first constructor parameter.
        auto* object = new T(&config_, args...);
        owned_.emplace_back(object);
        return object;
    }
    // For the parts themselves. They go into the list that TearDown clears early, unlike the
    // objects made with Own.
    template <class T>
    T* Make(const char* name)
    {
        auto* object = new T(&config_, name);
        objects_.emplace_back(object);
        return object;
    }
    // Takes the index of a field in the bar, not a part handle; GetPartIndex turns a handle into
    // an index. The zeroed buffer makes an unanswered message read as an empty text, and
    // SB_GETTEXTA is given no length, so texts must stay under 256 characters.
    std::string PartText(int index)
    {
        char text[256] = {};
        SendMessageA(bar_->GetWindow(), SB_GETTEXTA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
        return text;
    }

    TestConfig config_;
    HWND parent_ = nullptr;
    std::unique_ptr<BarOwner> owner_;
    WorkfieldOwnerStatusBarClass* bar_ = nullptr;
    std::vector<std::unique_ptr<ObjectClass>> owned_;
    std::vector<std::unique_ptr<ObjectClass>> objects_;
};

TEST_F(SBarPartsTest, PartDataIsReadBackAndWrittenWhenMissing)
{
    // Written before the part is made, so that its constructor finds the values 3, 2 and 1.
    config_.WriteValue("P1.ini", "SB_Part_Data", "nPosition[3] | nPriority[2] | bHidden[1]");
    auto* p1 = Make<SB_Part>("P1");
    EXPECT_EQ(p1->GetPosition(), 3);
    EXPECT_EQ(p1->GetPriority(), 2);
    EXPECT_TRUE(p1->IsHidden());
    auto* p2 = Make<SB_Part>("P2");
    EXPECT_EQ(p2->GetPosition(), 1);
    // P2 had no key, so it takes position 1, priority 0 and visible, and writes these defaults to
    // its file.
    EXPECT_EQ(config_.ReadValue("P2.ini", "SB_Part_Data"), "nPosition[1] | nPriority[0] | bHidden[0]");
    ASSERT_TRUE(bar_->AttachStatusBarPart(p1));
    // A hidden part is attached and has a handle, but it takes no field in the bar. The index is
    // therefore -1 although attaching succeeded.
    EXPECT_EQ(bar_->GetPartIndex(p1->GetPartHandle()), -1) << "added hidden";
    EXPECT_EQ(PartText(0), "");
}

TEST_F(SBarPartsTest, PartLivesInOneBarOnly)
{
    auto* part = Make<SB_Part>("P1");
    auto* controlBar = new WorkfieldOwnerStatusBarClass(owner_.get(), parent_, "ControlBar", 20, false, true);
    ASSERT_TRUE(bar_->AttachStatusBarPart(part));
    // The refusal comes from the second bar of the same owner and leaves the first binding as it
    // was. The message is left at the owner, not at the part.
    EXPECT_FALSE(controlBar->AttachStatusBarPart(part));
    EXPECT_STREQ(owner_->GetErrorText(), "StatusBarPart [P1] is already attached to [Owner1] StatusBar !!!");
    EXPECT_EQ(part->GetBoundBar(), bar_);
}

TEST_F(SBarPartsTest, PartWithoutTextFieldTakesItsControlsBeforeAndAfterPlacing)
{
    config_.WriteValue("Holder.ini", "TextFieldWidth_Px", "0");
    auto* holder = Make<SB_Part>("Holder");
    StateOwner& a = *Own<StateOwner>("A");
    StateOwner& b = *Own<StateOwner>("B");
    StateOwner& c = *Own<StateOwner>("C");
    auto* first = Make<SBPC_StatePushButton>("First");
    auto* second = Make<SBPC_StateFlashButton>("Second");
    auto* late = Make<SBPC_StatePushButton>("Late");
    // The controls have different types, so the pairs hold base class pointers. Each control gets
    // its state object before it is handed to the holder.
    for (auto [control, state] : {std::pair<ObjectClass*, ObjectClass*>{first, &a}, {second, &b}, {late, &c}}) {
        ASSERT_TRUE(control->GetAttachPoints().size() == 1u);
        ASSERT_TRUE(control->GetAttachPoints()[0].handler(state)) << control->GetErrorText();
    }
    // The copy of the attach point is used before and after the holder is placed. Controls given
    // earlier wait for the bar and are counted once it takes the holder; the late one is added at
    // once, so the count goes from 2 to 3.
    AttachPoint holderPoint = holder->GetAttachPoints()[0];
    EXPECT_TRUE(holderPoint.handler(first));
    EXPECT_TRUE(holderPoint.handler(second));
    ASSERT_TRUE(bar_->AttachStatusBarPart(holder));
    EXPECT_EQ(bar_->GetControlCount(holder->GetPartHandle()), 2u);
    EXPECT_TRUE(holderPoint.handler(late));
    EXPECT_EQ(bar_->GetControlCount(holder->GetPartHandle()), 3u);
    // A second object for a part control that shows one state.
    EXPECT_FALSE(second->GetAttachPoints()[0].handler(&a));
    EXPECT_STREQ(second->GetErrorText(), "Object [Second] already has attached object [B] !!!");

    auto* empty = Make<SB_Part>("Empty");
    config_.WriteValue("Empty.ini", "TextFieldWidth_Px", "0");
    // A part to which no control was ever given can still be placed.
    EXPECT_TRUE(bar_->AttachStatusBarPart(empty));
}

TEST_F(SBarPartsTest, StateButtonsCountTheirNamesAndClampTheirKeys)
{
    config_.WriteValue("B1.ini", "ButtonPushMode", "7");
    auto* b1 = Make<SB_StatePushButton>("B1");
    auto* b2 = Make<SB_StatePushButton>("B2");
    // The 7 is cut down to the highest mode, 2, and the corrected value is written back to the
    // file.
    EXPECT_EQ(config_.ReadValue("B1.ini", "ButtonPushMode"), "2");
    const std::string prefix = std::string(GetHostInfo()->programName) + "_SB_StatePushButton_";
    // Finding the prefix at position 0 means that the name starts with it. It is asserted because
    // the next statement cuts the prefix off and reads the rest as a number.
    ASSERT_EQ(b1->GetPartName().rfind(prefix, 0), 0u);
    // Only the difference is checked. The counter's start is not fixed, since other tests may
    // already have made such buttons.
    EXPECT_EQ(std::stoi(b2->GetPartName().substr(prefix.size())),
              std::stoi(b1->GetPartName().substr(prefix.size())) + 1);
    EXPECT_EQ(config_.ReadValue("B1.ini", "ButtonON_Text"), "On");

    // One button for two objects' Power; a missing state is refused.
    StateOwner& x = *Own<StateOwner>("X");
    StateOwner& y = *Own<StateOwner>("Y");
    ObjectClass nothing(&config_, "device", "Plain", "Plain", nullptr, false);
    AttachPoint point = b1->GetAttachPoints()[0];
    // The object without the state is refused and leaves nothing behind: the final count is 2, for
    // X and Y only.
    EXPECT_FALSE(point.handler(&nothing));
    EXPECT_STREQ(b1->GetErrorText(), "Object [Plain] has no [Power] state !!!");
    // X is attached before the part is placed and Y after it, so both ways into the one button are
    // covered.
    EXPECT_TRUE(point.handler(&x));
    ASSERT_TRUE(bar_->AttachStatusBarPart(b1));
    EXPECT_TRUE(point.handler(&y));
    ASSERT_NE(b1->GetButton(), nullptr);
    EXPECT_EQ(b1->GetButton()->GetStateCount(), 2u);
}

TEST_F(SBarPartsTest, FlashButtonLightsFollowTheLightsOffState)
{
    // The lights follow the same Power state that the button shows, so one SetState drives both.
    config_.WriteValue("L1.ini", "LightsOFF_StateName", "Power");
    auto* lamp = Make<SB_StateFlashButton>("L1");
    StateOwner& x = *Own<StateOwner>("X");
    ASSERT_TRUE(lamp->GetAttachPoints()[0].handler(&x));
    ASSERT_TRUE(bar_->AttachStatusBarPart(lamp));
    StateFlashButtonClass* button = lamp->GetButton();
    ASSERT_NE(button, nullptr);
    x.Power.SetState(1);
    EXPECT_TRUE(button->IsLogicallyOn());
    // A colour value of 0 is black, so anything else means that the lamp is lit.
    EXPECT_NE(button->GetBackgroundColor(), 0u);
    // A held state is neither on nor off for the button: it is shown as disabled.
    x.Power.SetState(StateVarType::kHeld);
    EXPECT_TRUE(button->IsDisabled());
}

// A flash button's look comes from its keys: captions, colours for on and off, and its size.
TEST_F(SBarPartsTest, FlashButtonLooksAsItsKeysSay)
{
    const std::pair<const char*, const char*> keys[] = {
        {"ButtonON_Text", "Ein"},
        {"ButtonOFF_Text", "Aus"},
        {"ButtonWidth", "50"},
        {"ButtonHeight", "20"},
        {"ButtonON_TextColor", "255,0,0"},
        {"ButtonOFF_TextColor", "0,0,255"},
        {"ButtonON_Background", "0,128,0"},
        {"ButtonOFF_Background", "10,20,30"},
    };
    for (const auto& [key, value] : keys)
        config_.WriteValue("Look.ini", key, value);
    auto* lamp = Make<SB_StateFlashButton>("Look");
    StateOwner& x = *Own<StateOwner>("X");
    ASSERT_TRUE(lamp->GetAttachPoints()[0].handler(&x));
    ASSERT_TRUE(bar_->AttachStatusBarPart(lamp));
    StateFlashButtonClass* button = lamp->GetButton();
    ASSERT_NE(button, nullptr);
    RECT r{};
    GetWindowRect(button->GetWindow(), &r);
    // The right and bottom edges of a window rectangle are exclusive, so the differences are
    // exactly the configured width and height.
    EXPECT_EQ(r.right - r.left, 50);
    EXPECT_EQ(r.bottom - r.top, 20);
    // The keys give red, green, blue, while a COLORREF holds red in its lowest byte. So "255,0,0"
    // becomes 0x0000FF and "10,20,30" becomes 0x1E140A.
    const struct {
        int state;
        const char* text;
        COLORREF textColor, background;
    } looks[] = {{0, "Aus", 0xFF0000, 0x1E140A}, {1, "Ein", 0x0000FF, 0x008000}};
    for (const auto& look : looks) {
        x.Power.SetState(look.state);
        // Lets the button handle the messages of the state change before its look is read.
        Pump();
        EXPECT_EQ(button->GetShownText(), look.text) << look.state;
        EXPECT_EQ(button->GetTextColor(), look.textColor) << look.state;
        EXPECT_EQ(button->GetBackgroundColor(), look.background) << look.state;
    }
}

TEST_F(SBarPartsTest, SpeedFiguresFromAFakeProcessorOnAManualClock)
{
    manual_ticks::Install(2000000);
    FakeCPU& cpu = *Own<FakeCPU>();
    auto* mips = Make<SB_CPU_MIPS>("Mips");
    ASSERT_TRUE(mips->GetAttachPoints()[0].handler(&cpu));
    // Even the same processor is refused a second time, so the part's counters have one source for
    // its whole life.
    EXPECT_FALSE(mips->GetAttachPoints()[0].handler(&cpu));
    EXPECT_STREQ(mips->GetErrorText(), "Object [Mips] already has attached CPU object [CPU] !!!");
    ASSERT_TRUE(bar_->AttachStatusBarPart(mips));
    // Before any measurement both fields show their labels without a figure.
    EXPECT_EQ(mips->GetDisplay()->GetShownText(), " MIPS: ");
    EXPECT_EQ(PartText(bar_->GetPartIndex(1)), "   F: ");

    // What the processor did before the part's first tick counts in no window.
    cpu.instructions = 123456789;
    cpu.cycles = 987654321;
    // The first tick only takes the counters as a starting point. Otherwise the large values set
    // above would appear as an enormous speed.
    mips->OnTick();  // starts
    // Each tick stands for 150 ms, in which 375000 instructions make 2.5 million a second and
    // 750000 cycles make 5 MHz. The frequency window starts on the first of these 14 ticks, so at
    // the last one it is 1950 ms old and not yet complete.
    for (int i = 0; i < 14; ++i) {
        gNow += 150;
        cpu.instructions += 375000;
        cpu.cycles += 750000;
        mips->OnTick();
    }
    EXPECT_EQ(mips->GetDisplay()->GetShownText(), " MIPS:  2.500 ");
    gNow += 150;  // the frequency window: 2000 ms after its start on the first counted tick
    cpu.instructions += 375000;
    cpu.cycles += 750000;
    mips->OnTick();
    EXPECT_EQ(PartText(bar_->GetPartIndex(1)), "   F: 5.000 MHz");

    // Every threshold is an exclusive upper bound.
    const std::pair<double, const char*> cases[] = {
        {9.999, " MIPS:  9.999 "},   {9.9999, " MIPS: 10.000 "}, {99.9999, " MIPS: 100.00 "},
        {999.999, " MIPS: 1000.0 "}, {9999.99, " MIPS: 10000 "},
    };
    // The number of decimals is chosen before rounding. 9.9999 is still below its bound, keeps
    // three decimals and rounds up to 10.000; in the same way 99.9999 becomes 100.00 with two.
    for (const auto& [value, text] : cases)
        EXPECT_EQ(SB_CPU_MIPS::MipsText(value), text) << value;
    // The bounds for the frequency are 9.99, 99.99 and 999.99. A value equal to a bound already
    // takes the next format: 9.98 has three decimals and 9.99 has two.
    EXPECT_EQ(SB_CPU_MIPS::FrequencyText(9.98), "   F: 9.980 MHz");
    EXPECT_EQ(SB_CPU_MIPS::FrequencyText(9.99), "   F: 9.99 MHz");
    EXPECT_EQ(SB_CPU_MIPS::FrequencyText(99.99), "   F: 100.0 MHz");
    EXPECT_EQ(SB_CPU_MIPS::FrequencyText(999.99), "   F: 1000 MHz");
}

// A window that holds a reset, a power cycle or a pause shows nothing new; the next one shows the speed again.
TEST_F(SBarPartsTest, SpeedFiguresComeOnlyFromWindowsInWhichTheProcessorRan)
{
    manual_ticks::Install(2000000);
    struct Stop {
        const char* name;
        // A pointer to a member lets one loop body drive Reset, Power or Pause of whichever
        // processor the round creates.
        StateVarType FakeCPU::*state;
        // Power stops the processor when it goes off, the other two when they go on. Setting the
        // opposite value later lets it run again.
        bool on;              // the stopping value
        bool restartsCycles;  // as Power and Reset do
    };
    const Stop stops[] = {{"reset", &FakeCPU::Reset, true, true},
                          {"power", &FakeCPU::Power, false, true},
                          {"pause", &FakeCPU::Pause, true, false}};
    for (const Stop& stop : stops) {
        FakeCPU& cpu = *Own<FakeCPU>();
        auto* mips = Make<SB_CPU_MIPS>((std::string("Mips_") + stop.name).c_str());
        ASSERT_TRUE(mips->GetAttachPoints()[0].handler(&cpu));
        ASSERT_TRUE(bar_->AttachStatusBarPart(mips));
        // A high count before the restart makes the later jump to 0 dangerous: an unsigned
        // difference against the old start would wrap round to a huge number instead of turning
        // negative.
        cpu.cycles = 5000000000;
        // Time moves on in every tick, but the counters only while the processor runs. That is how
        // a stop looks to the part.
        auto tick = [&](bool running) {
            gNow += 150;
            if (running) {
                cpu.instructions += 375000;
                cpu.cycles += 750000;
            }
            mips->OnTick();
        };
        mips->OnTick();
        // 15 ticks are enough to complete the first frequency window, so both figures are there
        // before the stop.
        for (int i = 0; i < 15; ++i)
            tick(true);
        ASSERT_EQ(mips->GetDisplay()->GetShownText(), " MIPS:  2.500 ") << stop.name;
        ASSERT_EQ(PartText(bar_->GetPartIndex(1)), "   F: 5.000 MHz") << stop.name;

        // Slower for a while, then stopped for two ticks: both windows it touches keep their figures.
        cpu.instructions += 100000;
        cpu.cycles += 200000;
        tick(true);
        (cpu.*stop.state).SetState(stop.on);
        if (stop.restartsCycles)
            cpu.cycles = 0;
        tick(false);
        tick(false);
        (cpu.*stop.state).SetState(!stop.on);
        if (stop.restartsCycles)
            cpu.cycles = 0;
        // Together with the tick before the stop and the two during it, these 11 ticks make 2100
        // ms. That is longer than a frequency window, so a window holding the stop comes to its
        // end, and the old figures must survive it.
        for (int i = 0; i < 11; ++i)
            tick(true);
        EXPECT_EQ(mips->GetDisplay()->GetShownText(), " MIPS:  2.500 ") << stop.name;
        EXPECT_EQ(PartText(bar_->GetPartIndex(1)), "   F: 5.000 MHz") << stop.name;

        // The next windows ran throughout at half the speed.
        for (int i = 0; i < 30; ++i) {
            gNow += 150;
            cpu.instructions += 187500;
            cpu.cycles += 375000;
            mips->OnTick();
        }
        EXPECT_EQ(mips->GetDisplay()->GetShownText(), " MIPS:  1.250 ") << stop.name;
        EXPECT_EQ(PartText(bar_->GetPartIndex(1)), "   F: 2.500 MHz") << stop.name;
    }
}

TEST_F(SBarPartsTest, WithShowFOffTheFrequencyPartStaysEmpty)
{
    manual_ticks::Install(2000000);
    config_.WriteValue("Mips.ini", "Show_F", "0");
    FakeCPU& cpu = *Own<FakeCPU>();
    auto* mips = Make<SB_CPU_MIPS>("Mips");
    ASSERT_TRUE(mips->GetAttachPoints()[0].handler(&cpu));
    ASSERT_TRUE(bar_->AttachStatusBarPart(mips));
    // With the key off even the label is missing, not just the figure.
    EXPECT_EQ(PartText(bar_->GetPartIndex(1)), "");
    mips->OnTick();
    // The same number of ticks that completes a frequency window elsewhere. The cycles do advance,
    // so the field is empty because of the key and not for lack of data, and the MIPS figure is
    // not affected.
    for (int i = 0; i < 15; ++i) {
        gNow += 150;
        cpu.instructions += 375000;
        cpu.cycles += 1000000;
        mips->OnTick();
    }
    EXPECT_EQ(mips->GetDisplay()->GetShownText(), " MIPS:  2.500 ");
    EXPECT_EQ(PartText(bar_->GetPartIndex(1)), "");
}

TEST_F(SBarPartsTest, LimitMenuListsTheProcessorsLimitsAndSetsTheChosenOne)
{
    FakeCPU& cpu = *Own<FakeCPU>();
    auto* limit = Make<SB_CPU_MIPS_Limit>("Limit");
    ASSERT_TRUE(bar_->AttachStatusBarPart(limit));
    ASSERT_TRUE(limit->GetAttachPoints()[0].handler(&cpu));  // after placing: bound and filled at once
    IntegerParameterPushMenuClass* menu = limit->GetMenu();
    ASSERT_NE(menu, nullptr);
    // The figures are KIPS divided by 1000 with three decimals, from the largest down: 9000 gives
    // "9.000" and 25 gives "0.025". "Max" stands before them and "True" after them, which makes 21
    // items for the 21 limits.
    const std::vector<std::string> expected = {"Max",   "9.000", "5.000", "2.000", "1.500", "1.000", "0.800",
                                               "0.700", "0.600", "0.500", "0.400", "0.300", "0.250", "0.200",
                                               "0.150", "0.125", "0.100", "0.075", "0.050", "0.025", "True"};
    ASSERT_EQ(menu->GetItemCount(), 21);
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(menu->GetItemText(i), expected[static_cast<size_t>(i)]) << i;
    // The caption shows the parameter's current value, the 1000 it was created with.
    EXPECT_EQ(menu->GetCaption(), "1.000");
    EXPECT_GT(menu->GetWidth(), 40) << "wide enough for its items";
    EXPECT_EQ(PartText(bar_->GetPartIndex(limit->GetPartHandle())), "   CPU MIPS Limit: ");

    ObjectClass plain(&config_, "device", "Plain", "Plain", nullptr, false);
    auto* other = Make<SB_CPU_MIPS_Limit>("Other");
    // The part needs the parameter by its name, so an object without it is refused and the message
    // names what was looked for.
    EXPECT_FALSE(other->GetAttachPoints()[0].handler(&plain));
    EXPECT_STREQ(other->GetErrorText(), "Object [Plain] has no [CPU_SpeedLimit_KIPS] integer parameter !!!");
}

TEST_F(SBarPartsTest, DriveButtonChecksTheUnitAndFollowsTheDevice)
{
    config_.WriteValue("Drive.ini", "Unit_Number", "2");
    config_.WriteValue("Drive1.ini", "Unit_Number", "1");
    auto* drive = Make<SB_DriveButton>("Drive");
    FakeDisk& dy = *Own<FakeDisk>("Floppy", "DY", 2);
    // Unit numbers start at 0, so a device with two units ends at unit 1, and the configured unit
    // 2 is refused. The message gives the highest valid number, not the count.
    EXPECT_FALSE(drive->GetAttachPoints()[0].handler(&dy));
    EXPECT_STREQ(drive->GetErrorText(), "Object [Floppy] has maximal Unit Number: 1 !!!");

    auto* dy1 = Make<SB_DriveButton>("Drive1");
    ASSERT_TRUE(bar_->AttachStatusBarPart(dy1));
    ASSERT_TRUE(dy1->GetAttachPoints()[0].handler(&dy));
    // The button's name is the device name followed by the unit number.
    EXPECT_EQ(dy1->GetButton()->GetName(), "DY1");
    dy.AttachImage(1, "disks/a.dsk", true);
    // The image was attached at the device, not through the button. The part picks the change up
    // by reading the media list in its tick.
    dy1->OnTick();
    EXPECT_EQ(dy1->GetButton()->GetMediaText(), "disks/a.dsk");
}

TEST_F(SBarPartsTest, MediaButtonRestoresTheSelectionAndListsTheUnits)
{
    config_.WriteValue("Media.ini", "SelectedDrive", "MX1");
    auto* media = Make<SB_StorageMediaButton>("Media");
    FakeDisk& dy = *Own<FakeDisk>("Floppy", "DY", 2);
    FakeDisk& mx = *Own<FakeDisk>("Mx", "MX", 4);
    // MX1 already has an image before the part sees the device, so the texts below must come from
    // the device's list.
    mx.AttachImage(1, "images/disk1.dsk", true);
    AttachPoint point = media->GetAttachPoints()[0];
    ASSERT_TRUE(point.handler(&dy));
    ASSERT_TRUE(point.handler(&mx));
    ASSERT_TRUE(bar_->AttachStatusBarPart(media));
    // Called once both devices are attached and the part is placed. The saved "MX1" can then be
    // resolved to device index 1, the second one attached, and unit 1.
    media->LoadInitialStates();
    EXPECT_EQ(media->GetSelectedDevice(), 1);
    EXPECT_EQ(media->GetSelectedUnit(), 1);
    ASSERT_NE(media->GetDeviceMenu(), nullptr);
    EXPECT_EQ(media->GetDeviceMenu()->GetCaption(), ">");
    EXPECT_EQ(media->GetDeviceMenu()->GetItemText(0), "DY");
    EXPECT_EQ(media->GetDeviceMenu()->GetItemText(1), "MX");
    PushMenu3Class* units = media->GetDriveMenu();
    ASSERT_EQ(units->GetItemCount(), 4);
    // An item shows the unit with its full path, the caption only the unit, and the file button
    // only the last part of the path.
    EXPECT_EQ(units->GetItemText(1), "MX1 = images/disk1.dsk");
    EXPECT_EQ(units->GetCaption(), "MX1");
    char text[64] = {};
    GetWindowTextA(media->GetFileButton()->GetWindow(), text, sizeof text);
    EXPECT_STREQ(text, "disk1.dsk");

    // An image attached by anyone shows by the next tick.
    mx.AttachImage(3, "c.dsk", true);
    media->OnTick();
    // The menu pointer taken before the tick is used again, so the tick has to change the items of
    // the existing menu rather than replace it.
    EXPECT_EQ(units->GetItemText(3), "MX3 = c.dsk");
}

// The file button's width: "FileButtonWidth_Px", or with auto adjust the name's ideal width (88 without a
// name), never more than "FileButtonWidth_Px".
TEST_F(SBarPartsTest, MediaFileButtonWidthFollowsItsKeys)
{
    const struct {
        const char* autoAdjust;
        const char* widthPx;
        const char* path;
        int width;  // -1: the name's ideal width + 1
    } cases[] = {
        {"0", "150", "images/disk1.dsk", 150},
        {"1", "104", "", 88},
        {"1", "60", "", 60},
        {"1", "800", "images/disk1.dsk", -1},
        {"1", "40", "images/disk1.dsk", 40},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A new name in every round gives each part its own file, so no keys carry over from the
        // round before.
        const std::string name = "Media" + std::to_string(++n);
        config_.WriteValue((name + ".ini").c_str(), "FileButtonWidth_AutoAdjust", c.autoAdjust);
        config_.WriteValue((name + ".ini").c_str(), "FileButtonWidth_Px", c.widthPx);
        auto* media = Make<SB_StorageMediaButton>(name.c_str());
        FakeDisk& dy = *Own<FakeDisk>(("Floppy" + std::to_string(n)).c_str(), "DY", 1);
        if (*c.path)
            dy.AttachImage(0, c.path, true);
        ASSERT_TRUE(media->GetAttachPoints()[0].handler(&dy));
        ASSERT_TRUE(bar_->AttachStatusBarPart(media));
        media->LoadInitialStates();
        PushButtonClass* file = media->GetFileButton();
        ASSERT_NE(file, nullptr);
        RECT r{};
        GetWindowRect(file->GetWindow(), &r);
        // The ideal width depends on the font, so it is asked from the button instead of being
        // written into the table.
        const int expected = c.width >= 0 ? c.width : file->GetIdealWidth() + 1;
        EXPECT_EQ(r.right - r.left, expected) << c.autoAdjust << " " << c.widthPx << " '" << c.path << "'";
        if (c.width < 0) {
            // These limits show that the measured width is a real one: wider than an empty button
            // would need, and not simply the 800 from the key.
            EXPECT_GT(expected, 20);
            EXPECT_LT(expected, 800);
        }
    }
}

TEST_F(SBarPartsTest, ChosenFilesAreAttachedAndCtrlPressesEject)
{
    FakeDisk& dy = *Own<FakeDisk>("Floppy", "DY", 2);
    auto* drive = Make<SB_DriveButton>("Drive");
    ASSERT_TRUE(drive->GetAttachPoints()[0].handler(&dy));
    ASSERT_TRUE(bar_->AttachStatusBarPart(drive));
    OPENFILENAMEA asked{};
    std::string folder, file, filter, extension;
    // Stands in for the user in the file dialog. The strings are copied inside the call, because
    // the pointers in the structure need not be valid after it. The returned path lies in the
    // program's folder.
    platform::win::detail::SetHeadlessAnswers({[&](const OPENFILENAMEA& ofn) {
                                                   asked = ofn;
                                                   folder = ofn.lpstrInitialDir;
                                                   file = ofn.lpstrFile;
                                                   // The filter contains zero characters, so its length
                                                   // has to be given. "*.DSK;*.TRK" has 11 characters
                                                   // and a zero, and it appears twice: 2 * 12 = 24.
                                                   filter.assign(ofn.lpstrFilter, 24);
                                                   extension = ofn.lpstrDefExt;
                                                   return config_.GetFolder() + "disks/new.dsk";
                                               },
                                               {},
                                               {}});
    // The lamp asks for a medium; the dialog runs from the clock, not inside the click.
    HWND lamp = drive->GetButton()->GetWindow();
    SendMessageA(lamp, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    SendMessageA(lamp, WM_LBUTTONUP, 0, 0);
    // Still zero after the complete click, so the dialog has not been opened yet. Running the
    // deferred calls opens it.
    EXPECT_EQ(asked.lStructSize, 0u);
    config_.RunDeferredCalls();
    EXPECT_EQ(asked.Flags, static_cast<DWORD>(OFN_CREATEPROMPT | OFN_HIDEREADONLY));
    // The unit is empty, so the dialog starts in the program's folder and proposes no file.
    EXPECT_EQ(folder, config_.GetFolder());
    EXPECT_EQ(file, "");
    EXPECT_EQ(filter, std::string("*.DSK;*.TRK\0*.DSK;*.TRK\0", 24));
    EXPECT_EQ(extension, "DSK;TRK|DSK|TRK");
    // Inside the program's folder the path is kept relative.
    EXPECT_EQ(dy.GetMediaList()[0].path, "disks/new.dsk");
    // The button shows the new path without a tick in between.
    EXPECT_EQ(drive->GetButton()->GetMediaText(), dy.GetMediaList()[0].path);

    // The media button: the press with Ctrl down ejects, even when Ctrl is up by the time the call runs.
    config_.WriteValue("Media.ini", "SelectedDrive", "DY0");
    auto* media = Make<SB_StorageMediaButton>("Media");
    ASSERT_TRUE(media->GetAttachPoints()[0].handler(&dy));
    ASSERT_TRUE(bar_->AttachStatusBarPart(media));
    media->LoadInitialStates();
    // Kept only to compare addresses. Ejecting rebuilds the button, so this pointer must not be
    // used to reach it afterwards.
    ControlsClass* before = media->GetFileButton();
    BYTE keys[256] = {};
    // The high bit marks a key as held down.
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SendMessageA(media->GetFileButton()->GetWindow(), WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, 0);
    // Ctrl is released before the deferred call runs. The eject therefore works only if the key
    // was noted at the moment of the press.
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    config_.RunDeferredCalls();
    EXPECT_EQ(dy.GetMediaList()[0].path, "");
    EXPECT_EQ(bar_->GetControlCount(media->GetPartHandle()), 2u) << "the rebuilt file button replaced the old one";
    EXPECT_NE(media->GetFileButton(), before);
    // The answer refers to local variables of this test, so it is taken out before they go out of
    // scope.
    platform::win::detail::SetHeadlessAnswers({});
}

TEST(SBarPartsHelpers, FileNamePartProposedImageAndFilter)
{
    // Both kinds of slash separate folders. A separator at the end is ignored, so "C:\images\"
    // gives "images", and a bare drive gives an empty name.
    const std::pair<const char*, const char*> names[] = {
        {"C:\\images\\disk1.dsk", "disk1.dsk"},
        {"C:\\images\\", "images"},
        {"A:", ""},
        {"disks/rt11.dsk", "rt11.dsk"},
        {"", ""},
        {"plain.dsk", "plain.dsk"},
    };
    for (const auto& [path, name] : names)
        EXPECT_EQ(FileNamePart(path), name) << path;

    struct Proposal {
        const char* path;
        const char* folder;
        const char* file;
    };
    // A relative path is completed with the given folder, an absolute one stays as it is, and
    // backslashes become slashes. The folder result keeps its closing slash, and an empty path
    // gives the folder alone.
    const Proposal proposals[] = {
        {"", "/cfg/", ""},
        {"a.dsk", "/cfg/", "/cfg/a.dsk"},
        {"disks/b.dsk", "/cfg/disks/", "/cfg/disks/b.dsk"},
        {"/images/c.dsk", "/images/", "/images/c.dsk"},
        {"disks\\old\\d.dsk", "/cfg/disks/old/", "/cfg/disks/old/d.dsk"},
    };
    for (const Proposal& p : proposals) {
        ProposedImage proposed = ProposeImageFile(p.path, "/cfg/");
        EXPECT_EQ(proposed.folder, p.folder) << p.path;
        EXPECT_EQ(proposed.file, p.file) << p.path;
    }

    using namespace std::string_literals;
    // Each group between the bars gives two strings, the shown text and the pattern, both the same
    // here. Within a group the semicolon joins several patterns. The entry for all files follows,
    // and an empty string ends the list. The s suffix keeps the zeros inside the literal; a plain
    // C string would end at the first one.
    EXPECT_EQ(ImageFileFilter("DSK;TRK|DSK|TRK"),
              "*.DSK;*.TRK\0*.DSK;*.TRK\0*.DSK\0*.DSK\0*.TRK\0*.TRK\0*.*\0*.*\0\0"s);
    // Without extensions only the entry for all files is left, so the filter is never empty.
    EXPECT_EQ(ImageFileFilter(""), "*.*\0*.*\0\0"s);
}

}  // namespace
