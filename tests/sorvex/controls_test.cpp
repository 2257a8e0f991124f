// The flash, push and state-bound buttons and the drive lamp on the headless layer: the state convention,
// push modes, inversion, colours, bound states (also held ones and states set on another thread), the lamp's
// blinking, clicks and pop-up. Screenshots of each control go to the build folder.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "sorvex/drive_button.h"
#include "sorvex/flash_button.h"
#include "sorvex/push_button.h"
#include "support/manual_ticks.h"
#include "support/test_config.h"
#include "support/window_fixture.h"

namespace {

using windowtest::ClickAt;
using windowtest::MouseAt;
using windowtest::Pump;

using manual_ticks::gNow;

// Gives the test's states an object to belong to.
class Device : public ObjectClass {
public:
    Device(ConfigInterface* config, const char* name) : ObjectClass(config, "device", "Device", name, nullptr, false) {}
};

// A state that the test switches as its owner would.
struct OwnedState {
    // The starting value is set through SetState after construction, so a button linked later
    // finds it already in place.
    OwnedState(Device* device, const char* name, int value) : state(name, false, device, 0, true, false)
    {
        state.SetState(value);
    }
    // An OwnedState is a local of a test body, so it goes before the fixture's device, to which it
    // was given a plain pointer.
    StateVarType state;
};

// Changes the calling thread's key table, where the high bit 0x80 means that a key is down.
void SetCtrl(bool down)
{
    BYTE keys[256] = {};
    // SetKeyboardState replaces the whole table, so the present one is read first to keep the
    // other keys as they are.
    GetKeyboardState(keys);
    keys[VK_CONTROL] = down ? 0x80 : 0;
    SetKeyboardState(keys);
}

// Shared ground for the buttons and the lamp: a parent window, a device for the states, and two
// lists that collect what the callbacks report.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        windowtest::StartHeadless();
        parent_ = windowtest::ParentWindow::Create(420, 200);
        device_ = std::make_unique<Device>(&config_, "Dev1");
    }
    void TearDown() override
    {
        manual_ticks::Remove();
        // The key state belongs to the thread and outlives a test, so Ctrl is let go here even if
        // a test stopped halfway.
        SetCtrl(false);
        DestroyWindow(parent_);
        Pump();
    }

    // In the tests below mode 1 is on while the mouse button is held and mode 2 changes with each
    // click. Tests that pass 0 set the state by calls.
    FlashButtonParams Flash(const char* on, const char* off, int pushMode = 2)
    {
        FlashButtonParams p;
        InitFlashButtonParams(&p);
        p.onText = on;
        p.offText = off;
        p.pushMode = pushMode;
        p.width = 60;
        p.height = 20;
        p.parent = parent_;
        p.x = 10;
        p.y = 10;
        // Both text offsets are 4, and the width test counts on that as the space left of the
        // caption.
        p.pushedTextX = p.poppedTextX = 4;
        p.callback = MakeCallback<&ControlsTest::OnReport>(this);
        return p;
    }
    // Has no callback: the tests see a click's effect in the bound state. The state may be null,
    // which gives an unlinked button.
    StateFlashButtonParams StateFlash(StateVarType* state, uint8_t inverted)
    {
        StateFlashButtonParams p;
        InitStateFlashButtonParams(&p);
        p.onText = "ON";
        p.offText = "OFF";
        p.pushMode = 2;
        p.inverted = inverted;
        p.width = 60;
        p.height = 20;
        p.parent = parent_;
        p.state = state;
        p.x = 80;
        p.y = 10;
        return p;
    }

public:
    // The handlers are public because the tests are derived classes, and a derived class can't
    // form a pointer to a protected member through the base class's name.
    void OnReport(int state) { reports_.push_back(state); }
    void OnDrive(int choose) { driveCalls_.push_back(choose); }

protected:
    // Declared before the device, which holds on to it, so that the device is destroyed first.
    TestConfig config_;
    HWND parent_ = nullptr;
    std::unique_ptr<Device> device_;
    std::vector<int> reports_;
    std::vector<int> driveCalls_;
};

TEST_F(ControlsTest, FlashButtonFollowsTheStateConvention)
{
    FlashButtonParams p = Flash("RUN", "STOP", 0);
    p.onBackground = 0x00FF00;
    auto* button = new FlashButtonClass(p);
    EXPECT_FALSE(button->IsPushed());
    EXPECT_EQ(button->GetShownText(), "STOP");

    // One state value and everything that must follow from it: whether the button takes input,
    // which text shows and in which colour.
    struct Case {
        int state;
        bool disabled;
        bool on;
        const char* text;
        COLORREF textColor;
    };
    // The top bit disables the button. Without it any value but 0 is on, as 5 shows. With it
    // 0x80000001 is on, while 0x80000007 is off although its low bits are set. The rows also
    // switch between enabled and disabled, so a leftover from the row before would show.
    const Case cases[] = {
        {static_cast<int>(0x80000001u), true, true, "RUN", kDisabledTextColor},
        {0, false, false, "STOP", GetSysColor(COLOR_BTNTEXT)},
        {5, false, true, "RUN", 0},  // black on the given ON background
        {static_cast<int>(0x80000000u), true, false, "STOP", kDisabledTextColor},
        {static_cast<int>(0x80000007u), true, false, "STOP", kDisabledTextColor},
        {1, false, true, "RUN", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // Unforced calls are enough in mode 0, unlike in the momentary mode tested further down.
        button->SetState(c.state, false);
        EXPECT_EQ(button->IsDisabled(), c.disabled);
        EXPECT_EQ(button->IsLogicallyOn(), c.on);
        EXPECT_EQ(button->GetShownText(), c.text);
        EXPECT_EQ(button->GetTextColor(), c.textColor);
        EXPECT_EQ(IsWindowEnabled(button->GetWindow()) != 0, !c.disabled);
    }
    // The last row left the button on and enabled, so it shows the ON background.
    EXPECT_EQ(button->GetBackgroundColor(), 0x00FF00u);
    button->FlashOff();  // lights off: the OFF colours while on
    EXPECT_EQ(button->GetBackgroundColor(), GetSysColor(COLOR_BTNFACE));
    button->FlashOn();
    // Reads the painted pixel, so the colour is checked on the window and not just in the getter.
    EXPECT_EQ(windowtest::PixelAt(button->GetWindow(), 2, 2), 0x00FF00u);
    windowtest::SaveScreenshot(parent_, "controls_flash_button_on");
    button->SetState(static_cast<int>(0x80000001u), false);
    windowtest::SaveScreenshot(parent_, "controls_flash_button_disabled_on");
    button->Release();
}

// A caption wider than the given width widens the button (the font's own measure), also when the
// language changes it later; a narrow caption keeps the given width.
TEST_F(ControlsTest, FlashButtonIsAsWideAsItsWidestMeasuredCaption)
{
    FlashButtonParams p = Flash("HOLD", "HOLD", 0);
    // Much too narrow for the caption, so the width checked below must come from measuring.
    p.width = 12;
    p.fontHeight = 15;
    p.fontWeight = 600;
    auto* button = new FlashButtonClass(p);
    HDC dc = CreateCompatibleDC(nullptr);
    // Height 15, weight 600 and the typeface must match the button's font, or the two measures
    // can't be compared.
    HFONT font = CreateFontA(15, 0, 0, 0, 600, 0, 0, 0, RUSSIAN_CHARSET, 0, 0, 0, 0, "Ms Sans Serif");
    HGDIOBJ old = SelectObject(dc, font);
    SIZE hold{}, longer{};
    GetTextExtentPoint32A(dc, "HOLD", 4, &hold);
    GetTextExtentPoint32A(dc, "HOLD SCREEN", 11, &longer);
    // GDI doesn't delete a font that is still selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    // 4 pixels of text offset on the left, the caption, and at least 2 on the right: a caption of
    // 40 needs 46, far above the given 12.
    EXPECT_GE(button->GetWidth(), 4 + hold.cx + 2);
    button->SetOnText("HOLD SCREEN");
    EXPECT_GE(button->GetWidth(), 4 + longer.cx + 2);
    button->Release();

    auto* narrow = new FlashButtonClass(Flash("G", "", 0));
    EXPECT_EQ(narrow->GetWidth(), 60);
    narrow->Release();
}

TEST_F(ControlsTest, MomentaryButtonTakesOnlyItsOwnClicks)
{
    auto* button = new FlashButtonClass(Flash("ON", "OFF", 1));
    button->SetState(1, false);  // has a state already: unforced calls are ignored
    EXPECT_FALSE(button->IsLogicallyOn());
    button->SetState(1, true);
    EXPECT_TRUE(button->IsLogicallyOn());
    // Forced back to off, so that the press below has something to change.
    button->SetState(0, true);

    // Press and release are sent apart to see the state between them, which a whole click would
    // hide.
    MouseAt(button->GetWindow(), WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
    EXPECT_TRUE(button->IsLogicallyOn());
    MouseAt(button->GetWindow(), WM_LBUTTONUP, 5, 5);
    EXPECT_FALSE(button->IsLogicallyOn());
    // The list holds the press and the release alone: the forced SetState calls above were not
    // reported.
    EXPECT_EQ(reports_, (std::vector<int>{1, 0}));
    button->Release();
}

TEST_F(ControlsTest, ToggleButtonReportsToItsNotifyWindow)
{
    FlashButtonParams p = Flash("ON", "OFF", 2);
    p.notifyWindow = parent_;
    p.controlId = 33;
    auto* button = new FlashButtonClass(p);
    // Drops whatever the parent received while the button was made, so what is counted comes from
    // the clicks.
    windowtest::ParentWindow::Messages().clear();
    ClickAt(button->GetWindow(), 5, 5);
    ClickAt(button->GetWindow(), 5, 5);
    // The notification carries the new state in wParam and the control's id, 33 here, in lParam.
    std::vector<WPARAM> states;
    for (const MSG& m : windowtest::ParentWindow::Messages())
        if (m.message == kButtonStateMessage && m.lParam == 33)
            states.push_back(m.wParam);
    EXPECT_EQ(states, (std::vector<WPARAM>{1, 0}));
    EXPECT_TRUE(reports_.empty());  // the notify window wins over the callback
    button->Release();
}

TEST_F(ControlsTest, InvertedStateFlashButtonShowsPushedWithItsOffText)
{
    OwnedState power(device_.get(), "Power", 0);
    auto* button = new StateFlashButtonClass(StateFlash(&power.state, 1));
    // rfind with position 0 looks only at the start, so this tests the prefix whatever follows it.
    EXPECT_EQ(button->GetControlName().rfind("zv_StateFlashButton_", 0), 0u);
    // Inversion turns the look alone: state 0 appears pushed, but the text still follows the state
    // and says OFF.
    EXPECT_TRUE(button->IsPushed());
    EXPECT_EQ(button->GetShownText(), "OFF");
    windowtest::SaveScreenshot(parent_, "controls_state_flash_inverted_off");

    ClickAt(button->GetWindow(), 5, 5);
    // The click also acts on the state and not on the look: from 0, shown as pushed, it goes to 1.
    EXPECT_EQ(power.state.GetState(), 1);
    EXPECT_FALSE(button->IsPushed());
    EXPECT_EQ(button->GetShownText(), "ON");

    power.state.SetState(0);
    // A change made on the button's own thread shows at once, without pumping messages.
    EXPECT_TRUE(button->IsPushed());

    // A held state disables the button; its value shows.
    power.state.SetState(StateVarType::kHeldOne);
    EXPECT_TRUE(button->IsDisabled());
    EXPECT_EQ(button->GetShownText(), "ON");

    // Unlinking puts the button in the condition of one made without a state: a single blank as
    // text, and disabled.
    button->SetStateVar(nullptr);
    EXPECT_EQ(button->GetShownText(), " ");
    EXPECT_TRUE(button->IsDisabled());
    power.state.SetState(0);  // no longer linked
    EXPECT_EQ(button->GetShownText(), " ");
    button->Release();
}

TEST_F(ControlsTest, StateFlashButtonWithoutStateIsBlankAndDisabledUntilGivenOne)
{
    auto* button = new StateFlashButtonClass(StateFlash(nullptr, 0));
    EXPECT_EQ(button->GetShownText(), " ");
    EXPECT_TRUE(button->IsDisabled());
    OwnedState run(device_.get(), "Run", 1);
    // Linking takes over the state's present value, 1, without waiting for its next change.
    button->SetStateVar(&run.state);
    EXPECT_FALSE(button->IsDisabled());
    EXPECT_EQ(button->GetShownText(), "ON");
    button->Release();
    run.state.SetState(0);  // the link went with the button
}

TEST_F(ControlsTest, StateSetOnAnotherThreadIsPostedAndAppliedOnTheButtonsThread)
{
    OwnedState power(device_.get(), "Power", 0);
    auto* button = new StateFlashButtonClass(StateFlash(&power.state, 0));
    // The thread is joined before messages are pumped, so SetState must not wait for this thread.
    // A SendMessage to the button from there would never return.
    std::thread([&] { power.state.SetState(1); }).join();
    EXPECT_FALSE(button->IsLogicallyOn());  // not yet: posted
    Pump();
    EXPECT_TRUE(button->IsLogicallyOn());

    // A post that arrives after the button is gone is dropped.
    std::thread([&] { power.state.SetState(0); }).join();
    // Released between the post and the pump, so the message is still queued when its button is
    // gone.
    button->Release();
    Pump();
    SUCCEED() << "under ASan a use after free would have stopped the test here";
}

TEST_F(ControlsTest, StatePushButtonShowsOnOnlyWhenEveryStateIsOn)
{
    OwnedState a(device_.get(), "A", 0), b(device_.get(), "B", 0), c(device_.get(), "C", 0);
    StatePushButtonParams p;
    p.onText = "ALL";
    p.offText = "NONE";
    p.pushMode = 2;
    p.width = 60;
    p.height = 20;
    p.parent = parent_;
    p.state = &a.state;
    p.x = 150;
    p.y = 10;
    auto* button = new StatePushButtonClass(p);
    // The first state comes with the parameters and further ones are added before the button is
    // shown.
    button->AddState(&b.state);
    button->AddState(&c.state);
    button->Show();
    EXPECT_FALSE(button->IsLogicallyOn());

    // Two of three are not enough; the third turns the button on.
    a.state.SetState(1);
    b.state.SetState(1);
    EXPECT_FALSE(button->IsLogicallyOn());
    c.state.SetState(1);
    EXPECT_TRUE(button->IsLogicallyOn());
    windowtest::SaveScreenshot(parent_, "controls_state_push_all_on");
    // Going off takes every state too: with 0, 0 and 1 the button keeps its ON look until the last
    // one drops.
    a.state.SetState(0);
    b.state.SetState(0);
    EXPECT_TRUE(button->IsLogicallyOn());  // in between nothing changes
    c.state.SetState(0);
    EXPECT_FALSE(button->IsLogicallyOn());

    ClickAt(button->GetWindow(), 5, 5);
    // A click is passed on to every linked state, so the sum goes from 0 to 3 and with the next
    // click back to 0.
    EXPECT_EQ(a.state.GetState() + b.state.GetState() + c.state.GetState(), 3);
    EXPECT_TRUE(button->IsLogicallyOn());
    ClickAt(button->GetWindow(), 5, 5);
    EXPECT_EQ(a.state.GetState() + b.state.GetState() + c.state.GetState(), 0);

    // A held state refuses the click: the button goes back to what the states are.
    b.state.SetState(StateVarType::kHeld);
    ClickAt(button->GetWindow(), 5, 5);
    // The free state has taken the new value while the held one kept its own, so not every state
    // is on and the button shows off.
    EXPECT_EQ(a.state.GetState(), 1);
    EXPECT_EQ(b.state.GetState(), StateVarType::kHeld);
    EXPECT_FALSE(button->IsLogicallyOn());
    char text[32] = {};
    GetWindowTextA(button->GetWindow(), text, sizeof text);
    // The caption has to go back as well, not just the logical state.
    EXPECT_STREQ(text, "NONE");
    button->Release();
}

TEST_F(ControlsTest, PushButtonsLookFollowsItsStateAndDestroyingTheParentDeletesIt)
{
    PushButtonParams p;
    p.onText = "Pressed";
    p.offText = "Released";
    p.pushMode = 2;
    p.width = 80;
    p.height = 20;
    p.parent = parent_;
    p.x = 220;
    p.y = 10;
    p.callback = MakeCallback<&ControlsTest::OnReport>(this);
    auto* button = new PushButtonClass(p);
    // The button is given the address of this pointer and sets it to null when it is deleted. The
    // variable has the base class's type because the address of a derived pointer would not
    // convert.
    ControlsClass* holder = button;
    button->RegisterPointer(&holder);
    button->Show();
    button->SetState(1, false);
    // Asks the window itself whether it is drawn pushed, after a state set by a call and not by
    // the mouse.
    EXPECT_EQ(SendMessageA(button->GetWindow(), BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
    ClickAt(button->GetWindow(), 5, 5);
    EXPECT_FALSE(button->IsLogicallyOn());
    // Two entries after a single click: the list covers the 1 set by the call as well as the 0
    // after the click.
    EXPECT_EQ(reports_, (std::vector<int>{1, 0}));
    EXPECT_GT(button->GetIdealWidth(), 0);
    windowtest::SaveScreenshot(parent_, "controls_push_button_released");

    DestroyWindow(parent_);
    // TearDown destroys parent_, so it needs a live window again. The button must not be released
    // here, as it went with the old parent.
    parent_ = windowtest::ParentWindow::Create(420, 200);
    EXPECT_EQ(holder, nullptr);
}

class DriveButtonTest : public ControlsTest {
protected:
    // The lamp's height in the parent is a parameter because it decides on which side the pop-up
    // opens. Callbacks land in driveCalls_: 1 asks for a medium, 0 for an eject.
    DriveButtonClass* MakeLamp(int y)
    {
        DriveButtonParams p;
        p.fontHeight = 14;
        p.width = 44;
        p.height = 20;
        p.referenceWindow = parent_;
        p.parent = parent_;
        p.x = 20;
        p.y = y;
        p.callback = MakeCallback<&ControlsTest::OnDrive>(this);
        auto* lamp = new DriveButtonClass(p);
        lamp->SetName("DY0");
        return lamp;
    }
};

TEST_F(DriveButtonTest, LetteringChangesAboutOnceASecondWhileTheHeadMoves)
{
    manual_ticks::Install(500000);
    DriveButtonClass* lamp = MakeLamp(20);
    int changes = 0;
    bool thin = lamp->IsThinLettering();
    for (int step = 1; step <= 30; ++step) {  // 3 s of head moves every 100 ms
        gNow += 100;
        lamp->SetHeadPosition(step);
        // Counts changes between neighbouring steps, not the steps with thin lettering.
        changes += lamp->IsThinLettering() != thin;
        thin = lamp->IsThinLettering();
    }
    // Three seconds at about one change a second. Two or three are accepted, as the first change
    // depends on where the second began.
    EXPECT_GE(changes, 2);
    EXPECT_LE(changes, 3);
    // Standing still: normal lettering again a second later.
    lamp->SetHeadPosition(30);
    gNow += 1001;
    lamp->SetHeadPosition(30);
    gNow += 1001;
    lamp->SetHeadPosition(30);
    EXPECT_FALSE(lamp->IsThinLettering());
    lamp->Release();
}

TEST_F(DriveButtonTest, ClicksChooseEjectOrOpenThePopup)
{
    manual_ticks::Install(500000);
    DriveButtonClass* lamp = MakeLamp(150);  // lower half of the reference window
    HWND w = lamp->GetWindow();

    // Empty lamp: a click asks for a medium, a held button does nothing.
    ClickAt(w, 5, 5);
    EXPECT_EQ(driveCalls_, std::vector<int>{1});
    // Press and release a second apart count as holding, and the list must stay at its single
    // entry.
    MouseAt(w, WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
    gNow += 1000;
    MouseAt(w, WM_LBUTTONUP, 5, 5);
    EXPECT_EQ(driveCalls_, std::vector<int>{1});

    lamp->SetMediaText("disks/system.dsk");
    ClickAt(w, 5, 5);  // plain click: the pop-up, above the lamp
    EXPECT_TRUE(lamp->IsPopupShown());
    EXPECT_EQ(driveCalls_, std::vector<int>{1});
    RECT popup{}, own{};
    GetWindowRect(lamp->GetPopup(), &popup);
    GetWindowRect(w, &own);
    // Both rectangles are in screen coordinates, so equal edges mean that the pop-up stands
    // directly on the lamp.
    EXPECT_EQ(popup.bottom, own.top);
    EXPECT_EQ(popup.left, own.left);
    windowtest::SaveScreenshot(parent_, "controls_drive_popup");
    ClickAt(w, 5, 5);
    EXPECT_FALSE(lamp->IsPopupShown());

    SetCtrl(true);
    ClickAt(w, 5, 5);
    SetCtrl(false);
    // With Ctrl down the click on a loaded lamp reports 0 and opens no pop-up.
    EXPECT_EQ(driveCalls_, (std::vector<int>{1, 0}));
    EXPECT_FALSE(lamp->IsPopupShown());
    // The Ctrl mark belonged to that click alone.
    ClickAt(w, 5, 5);
    EXPECT_EQ(driveCalls_, (std::vector<int>{1, 0}));
    EXPECT_TRUE(lamp->IsPopupShown());
    lamp->Release();
}

TEST_F(DriveButtonTest, LampIsGreenWhileTheMotorRunsAndTheUnitIsActive)
{
    DriveButtonClass* lamp = MakeLamp(20);
    lamp->SetMediaText("a.dsk");
    // The lamp's setters are called from a foreign thread, and the result is looked at only after
    // Pump has run on the lamp's own thread.
    std::thread([&] {
        lamp->SetMotorOn(true);
        lamp->SetActive(true);
        lamp->SetHeadPosition(7);
    }).join();
    Pump();
    EXPECT_EQ(windowtest::PixelAt(lamp->GetWindow(), 2, 2), DriveButtonClass::kLitWithMedium);
    windowtest::SaveScreenshot(parent_, "controls_drive_lit");
    lamp->SetMediaText("");
    // Taking the medium out changes the lit colour but does not put the lamp out.
    EXPECT_EQ(windowtest::PixelAt(lamp->GetWindow(), 2, 2), DriveButtonClass::kLitEmpty);
    lamp->SetActive(false);
    // The motor was never switched off, so losing the active mark alone is enough to end the lit
    // colour.
    EXPECT_EQ(windowtest::PixelAt(lamp->GetWindow(), 2, 2), GetSysColor(COLOR_BTNFACE));
    windowtest::SaveScreenshot(parent_, "controls_drive_idle");
    lamp->Release();
}

}  // namespace
