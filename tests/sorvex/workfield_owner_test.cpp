// Work-field owners with a configuration that hands out object work fields: tab title, separate-window
// parameters, the layout between the bars, docking, failure and destruction; the host's work area.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sorvex/WFObject.h"
#include "sorvex/status_bar.h"
#include "sorvex/workfield_owner.h"
#include "support/window_fixture.h"
#include "support/windowed_test_config.h"

namespace {

// Docked object work fields in a window of its own; records docking and destruction.
class FieldConfig : public WindowedTestConfig {
public:
    // The size is that of the configuration window in which the fields are docked.
    FieldConfig() : WindowedTestConfig(640, 400) {}

    // The request is recorded before it can be refused, so a test sees what the owner asked for in
    // either case. The title is copied into a string and therefore must not be null.
    WorkField* CreateWorkField(const char* tabTitle, WorkfieldOwnerInterface* owner, bool separateWindow) override
    {
        lastTitle = tabTitle;
        lastSeparate = separateWindow;
        if (refuse) {
            // The text has to be set before null is returned: the owner reports it as its own
            // error when it finds that it has no work field.
            SetErrorText("no room for a work field");
            return nullptr;
        }
        return WindowedTestConfig::CreateWorkField(tabTitle, owner, separateWindow);
    }
    // Keeps the address of the owner's pointer and docks nothing, so the field stays separate and
    // the test can look through that address to see whose field was meant.
    void DockWorkField(WorkField** field) override { docked = field; }
    void DestroyWorkField(WorkField** field) override
    {
        ++destroyed;
        WindowedTestConfig::DestroyWorkField(field);
    }

    std::string lastTitle;
    bool lastSeparate = false;
    bool refuse = false;
    WorkField** docked = nullptr;
    int destroyed = 0;
};

// The smallest owner that can be built: it keeps the last view rectangle it was given and has no
// focus window. ObjectClass is a virtual base, so this most derived class has to construct it
// itself; arguments passed to it by a class in between would be ignored.
class ViewOwner : public WorkfieldOwnerClass {
public:
    ViewOwner(ConfigInterface* config, const char* name, const char* category = "tool")
        : ObjectClass(config, category, "ViewOwnerType", name, nullptr, false)
    {
    }
    void OnTick() override {}
    void OnTimer() override {}
    HWND GetFocusWindow() override { return nullptr; }
    void OnResize(RECT rect) override
    {
        view = rect;
        ++resizes;
    }
    RECT view{};
    int resizes = 0;
};

// The configuration is a member, so it outlives the owners that tests create in their bodies and
// is still there when their destructors hand the work fields back.
class WorkfieldOwnerTest : public ::testing::Test {
protected:
    void SetUp() override { windowtest::StartHeadless(); }
    void TearDown() override { windowtest::Pump(); }
    FieldConfig config_;
};

TEST_F(WorkfieldOwnerTest, TabTitleComesFromTheNameOrTheConstant)
{
    {
        // With no TabTitle constant the title is the object's name with underscores turned into
        // spaces. The same text must reach the configuration, because the tab is labelled from
        // there.
        ViewOwner owner(&config_, "My_Term_1");
        EXPECT_STREQ(owner.GetTabTitle(), "My Term 1");
        EXPECT_EQ(config_.lastTitle, "My Term 1");
        EXPECT_FALSE(config_.lastSeparate);
    }
    // The constant has to be stored before the owner is built, since the title is settled during
    // construction. Its underscore survives: the replacement applies to names alone.
    config_.WriteValue("Term_2.ini", "TabTitle", "Keep_This");
    ViewOwner titled(&config_, "Term_2");
    EXPECT_STREQ(titled.GetTabTitle(), "Keep_This");
}

// The sizes are clamped on both ends: 50 rises to 100 and 20000 falls to 12000. The position may
// be negative, so -200 is kept, and a missing Y0 gives 0. The initial state 1 makes the
// constructor ask for a separate window.
TEST_F(WorkfieldOwnerTest, SeparateWindowParametersKeepTheirRanges)
{
    config_.WriteValue("Obj.ini", "SeparateWindow_DX_px", "50");
    config_.WriteValue("Obj.ini", "SeparateWindow_DY_px", "20000");
    config_.WriteValue("Obj.ini", "SeparateWindow_X0_px", "-200");
    config_.WriteValue("Obj.ini", "InitialStateOf[SeparateWindow]", "1");
    ViewOwner owner(&config_, "Obj");
    EXPECT_EQ(owner.SeparateWindow_DX_px.GetValue(), 100);
    EXPECT_EQ(owner.SeparateWindow_DY_px.GetValue(), 12000);
    EXPECT_EQ(owner.SeparateWindow_X0_px.GetValue(), -200);
    EXPECT_EQ(owner.SeparateWindow_Y0_px.GetValue(), 0);
    EXPECT_TRUE(config_.lastSeparate);
}

TEST_F(WorkfieldOwnerTest, ArrangeDividesTheInnerWindowBetweenBarsAndView)
{
    ViewOwner owner(&config_, "Term");
    ASSERT_NE(owner.GetStatusBar(), nullptr);
    ASSERT_NE(owner.GetControlBar(), nullptr);
    RECT client{};
    GetClientRect(owner.GetWindow(), &client);

    // With both bars hidden the view must get the whole client area, including the gap that
    // otherwise lies under the control bar.
    owner.GetStatusBar()->Show(false);
    owner.GetControlBar()->Show(false);
    owner.Arrange(false);
    EXPECT_EQ(owner.view.top, 0);
    EXPECT_EQ(owner.view.bottom, client.bottom);
    EXPECT_EQ(owner.view.right, client.right);

    owner.GetControlBar()->Show(true);
    owner.GetStatusBar()->Show(true);
    GetClientRect(owner.GetWindow(), &client);
    int top = owner.GetControlBar()->GetHeight();
    int bottom = owner.GetStatusBar()->GetHeight();
    ASSERT_EQ(top, 24);
    owner.Arrange(true);
    // The control bar's 24 pixels plus a gap of 2. At the lower end there is no such gap in the
    // view: it ends exactly where the status bar begins.
    EXPECT_EQ(owner.view.top, 26);
    // The client area is read again because arranging may have moved or resized the inner window,
    // and the view is measured against its present size.
    GetClientRect(owner.GetWindow(), &client);
    EXPECT_EQ(owner.view.bottom, client.bottom - bottom);
    // The control bar sits flush with the top of the frame.
    EXPECT_EQ(windowtest::ChildRect(owner.GetWindow()).top, 0);
}

TEST_F(WorkfieldOwnerTest, BarsGetAButtonFaceStripTowardsTheView)
{
    ViewOwner owner(&config_, "Term");
    owner.GetStatusBar()->AddPart(80, -1, 0, nullptr, false);
    owner.GetStatusBar()->SetPartText("status", 0);
    owner.GetControlBar()->SetPartText("control", 0);
    owner.Arrange(true);
    HWND inner = owner.GetWindow();
    // UpdateWindow paints the invalidated window before it returns, so the pixels read below are
    // already drawn. Leaving the painting to the message queue would read old contents.
    InvalidateRect(inner, nullptr, TRUE);
    UpdateWindow(inner);
    RECT client{};
    GetClientRect(inner, &client);
    HDC dc = GetDC(inner);
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    int top = owner.GetControlBar()->GetHeight();
    int bottom = owner.GetStatusBar()->GetHeight();
    EXPECT_EQ(GetPixel(dc, 100, top + 5), face);
    // The last pixel row above the status bar, which has to show the button face colour and not
    // the view's background.
    EXPECT_EQ(GetPixel(dc, 100, client.bottom - bottom - 1), face);
    ReleaseDC(inner, dc);
    EXPECT_TRUE(windowtest::SaveScreenshot(config_.GetWindow(), "object_work_field_bars"));
}

TEST_F(WorkfieldOwnerTest, TheConfigurationsViewStartsTwoPixelsLower)
{
    ViewOwner owner(&config_, "Cfg", "config");
    EXPECT_FALSE(owner.GetControlBar()->IsVisible());  // until its states are loaded
    // The bar has to be visible for its height to count. The view then starts at 24 + 2 as for
    // other owners, plus 2 for the config category, which gives 28.
    owner.GetControlBar()->GetVisibility().ChangeState(1);
    owner.Arrange(false);
    EXPECT_EQ(owner.view.top, 28);
}

TEST_F(WorkfieldOwnerTest, ClosingTheSeparateWindowAsksTheConfigurationToDock)
{
    ViewOwner owner(&config_, "Term");
    SendMessageA(owner.GetWorkField()->GetFrameWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(config_.docked, nullptr);  // a docked frame is a child: WM_CLOSE is ignored
    // Without a parent the frame becomes a top-level window, and the same message now leads to a
    // request to dock.
    owner.GetWorkField()->SetParentWindow(nullptr, nullptr);
    SendMessageA(owner.GetWorkField()->GetFrameWindow(), WM_CLOSE, 0, 0);
    ASSERT_NE(config_.docked, nullptr);
    EXPECT_EQ(*config_.docked, owner.GetWorkField());
}

TEST_F(WorkfieldOwnerTest, NoWorkFieldFailsTheObject)
{
    // Must be set before the owner is built, because the constructor is what asks for the work
    // field. The failure shows as init state 0 with an error text, and the object can still be
    // destroyed normally.
    config_.refuse = true;
    ViewOwner owner(&config_, "Term");
    EXPECT_EQ(owner.GetInitState(), 0);
    EXPECT_STREQ(owner.GetErrorText(), "no room for a work field");
    EXPECT_EQ(owner.GetStatusBar(), nullptr);
}

TEST_F(WorkfieldOwnerTest, DestructionHandsTheWorkFieldBack)
{
    auto owner = std::make_unique<ViewOwner>(&config_, "Term");
    // The count is read after the owner is gone, so the hand-back must happen inside its
    // destructor, and exactly once.
    owner.reset();
    EXPECT_EQ(config_.destroyed, 1);
}

TEST_F(WorkfieldOwnerTest, WorkFieldDestroyedWithItsWindowIsNotHandedBack)
{
    auto owner = std::make_unique<ViewOwner>(&config_, "Term");
    // Destroying a window destroys its children, so the docked field is deleted while its owner
    // lives on. The owner has to drop its pointers to the field and the bars; handing the field
    // back afterwards would pass on a deleted object.
    DestroyWindow(config_.GetWindow());  // the configuration window goes first
    EXPECT_EQ(owner->GetWorkField(), nullptr);
    EXPECT_EQ(owner->GetStatusBar(), nullptr);
    owner.reset();
    EXPECT_EQ(config_.destroyed, 0);
}

TEST_F(WorkfieldOwnerTest, TheNamelessOwnerTakesTheHostsWorkArea)
{
    HostInfo* host = GetHostInfo();
    WorkFieldParams params;
    InitWorkFieldParams(&params);
    params.width = 500;
    params.height = 300;
    auto* area = new WFObject(params, nullptr);
    // The host information is shared by the whole process, so the former work area is remembered
    // and put back at the end.
    WFObject* previous = host->workArea;
    host->workArea = area;
    {
        ViewOwner top(&config_, "");
        EXPECT_EQ(area->GetOwner(), &top);
        EXPECT_EQ(top.GetWindow(), area->GetInnerWindow());
        ASSERT_NE(top.GetStatusBar(), nullptr);
        EXPECT_EQ(config_.lastTitle, "");  // no tab asked for
    }
    // The work area outlives its owner and forgets it.
    EXPECT_EQ(area->GetOwner(), nullptr);
    // The host gets its old pointer back before the area is released, so it never points to a
    // deleted field.
    host->workArea = previous;
    area->Release();
}

}  // namespace
