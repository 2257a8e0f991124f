// The work-field owner's bar on the headless layer: order by position, hiding and showing by priority,
// errors, the free field's text, layout settings of named parts, visibility, released controls.
#include <gtest/gtest.h>

#include <string>

#include "sorvex/controls.h"
#include "sorvex/ini_filer.h"
#include "sorvex/sbar_part_interface.h"
#include "sorvex/status_bar.h"
#include "sorvex/test_start_folder.h"
#include "support/test_config.h"
#include "support/window_fixture.h"

namespace {

// A labelled child window standing in for a button.
class LabelControl : public ControlsClass {
public:
    // The window starts without WS_VISIBLE at 0,0. The bar moves it through SetX and SetY and
    // shows it once its part has a place.
    LabelControl(HWND parent, const char* text, int width, int height = 16) : width_(width), height_(height)
    {
        window_ = CreateWindowExA(0, "STATIC", text, WS_CHILD | WS_BORDER | SS_CENTER, 0, 0, width, height, parent,
                                  nullptr, nullptr, nullptr);
    }
    ~LabelControl() override { DestroyWindow(window_); }

    int GetWidth() override { return width_; }
    int GetHeight() override { return height_; }
    void SetX(int x) override
    {
        // MoveWindow sets both coordinates at once, so the last y is passed again to keep it.
        x_ = x;
        MoveWindow(window_, x_, y_, width_, height_, TRUE);
    }
    void SetY(int y) override
    {
        y_ = y;
        MoveWindow(window_, x_, y_, width_, height_, TRUE);
    }
    void Show() override { ShowWindow(window_, SW_SHOW); }
    void Hide() override { ShowWindow(window_, SW_HIDE); }
    void Refresh() override { ++refreshes; }

    // IsWindowVisible also asks the ancestors, so this is true only while the bar and its parent
    // are visible too.
    bool IsShown() const { return IsWindowVisible(window_) != 0; }
    // Changes only the width that the bar reads through GetWidth; the window itself is resized at
    // the next SetX or SetY.
    void SetWidth(int width) { width_ = width; }
    int GetX() const { return x_; }
    int refreshes = 0;

private:
    HWND window_;
    int width_;
    int height_;
    int x_ = 0;
    int y_ = 0;
};

class BarOwner : public ObjectClass, public WorkfieldOwnerInterface {
public:
    // The two names choose the settings files used below: the type name gives BarOwnerType.ini,
    // the object name gives Owner1.ini in the configuration.
    BarOwner(TestConfig* config, const char* category)
        : ObjectClass(config, category, "BarOwnerType", "Owner1", nullptr, false), WorkfieldOwnerInterface(this)
    {
    }
    void OnSysColorChange() override {}
    void Arrange(bool) override { ++arranges; }
    void OnTimer() override {}
    HWND GetFocusWindow() override { return nullptr; }
    void DockWorkField() override {}
    int arranges = 0;
};

class StatusBarTest : public ::testing::Test {
protected:
    // The window layer must run before the first window is made, and the settings folder is fixed
    // before a bar can look for its part settings.
    void SetUp() override
    {
        windowtest::StartHeadless();
        TestStartFolder();
        parent_ = windowtest::ParentWindow::Create(600, 200);
        owner_ = std::make_unique<BarOwner>(&config_, "tool");
    }
    void TearDown() override
    {
        DestroyWindow(parent_);  // the bars go with their windows
        windowtest::Pump();
    }

    // The bar lives as long as its window, so tests hold a plain pointer and delete nothing.
    // Destroying parent_ in TearDown ends the bars while owner_ still exists; a test that needs a
    // bar gone earlier calls Release.
    WorkfieldOwnerStatusBarClass* MakeBar(const char* name = "StatusBar", bool top = false)
    {
        return new WorkfieldOwnerStatusBarClass(owner_.get(), parent_, name, 20, false, top);
    }
    // Sets the client width, not the window width, by adding what the frame takes. With a frame of
    // 8 pixels in all, a request for 300 makes the window 308 wide. The tests call Layout
    // afterwards and then check the parts.
    void SetParentWidth(int width)
    {
        RECT r{};
        GetWindowRect(parent_, &r);
        RECT client{};
        GetClientRect(parent_, &client);
        MoveWindow(parent_, r.left, r.top, width + (r.right - r.left - client.right), r.bottom - r.top, TRUE);
    }
    // An index counts the shown fields from the left, the free field included; a hidden part gives
    // -1.
    static std::vector<int> Indices(WorkfieldOwnerStatusBarClass* bar, std::initializer_list<int> handles)
    {
        std::vector<int> out;
        for (int h : handles)
            out.push_back(bar->GetPartIndex(h));
        return out;
    }

    // Declared before owner_, which is built with its address, so it is destroyed after it.
    TestConfig config_;
    HWND parent_ = nullptr;
    std::unique_ptr<BarOwner> owner_;
};

TEST_F(StatusBarTest, PartsStandByPosition)
{
    auto* bar = MakeBar();
    int a = bar->AddPart(40, 1, 0, nullptr, false);
    int b = bar->AddPart(40, 2, 0, nullptr, false);
    int c = bar->AddPart(40, -1, 0, nullptr, false);
    int d = bar->AddPart(40, -2, 0, nullptr, false);
    // Positive positions stand left of the free field in rising order. Negative ones count from
    // the right edge, so -1 is outermost and -2 stands inside it.
    EXPECT_EQ(bar->GetOrder(), (std::vector<int>{a, b, WorkfieldOwnerStatusBarClass::kFreeField, d, c}));
    EXPECT_EQ(Indices(bar, {a, b, WorkfieldOwnerStatusBarClass::kFreeField, d, c}), (std::vector<int>{0, 1, 2, 3, 4}));

    // Equal positions: left in the order of adding, right in the reverse order.
    int a2 = bar->AddPart(40, 1, 0, nullptr, false);
    int c2 = bar->AddPart(40, -1, 0, nullptr, false);
    int zero = bar->AddPart(40, 0, 0, nullptr, false);  // 0 counts as 1
    // Parts a, a2 and zero share position 1 and keep the order of adding. At -1 the older c keeps
    // the outer edge and c2 goes to its left.
    EXPECT_EQ(bar->GetOrder(), (std::vector<int>{a, a2, zero, b, WorkfieldOwnerStatusBarClass::kFreeField, d, c2, c}));
}

TEST_F(StatusBarTest, NarrowingHidesLowPrioritiesFirstAndWideningBringsThemBack)
{
    auto* bar = MakeBar();
    int low = bar->AddPart(100, 1, 0, nullptr, false);
    int high = bar->AddPart(100, 2, 5, nullptr, false);
    int middle = bar->AddPart(100, -1, 3, nullptr, false);
    EXPECT_EQ(Indices(bar, {low, high, middle}), (std::vector<int>{0, 1, 3}));

    // Three parts of 100 would leave the free field nothing, so priority 0 goes. The rest move up:
    // high is 0, the free field 1, middle 2.
    SetParentWidth(300);
    bar->Layout();
    EXPECT_EQ(Indices(bar, {low, high, middle}), (std::vector<int>{-1, 0, 2}));
    EXPECT_GE(bar->GetPartWidth(WorkfieldOwnerStatusBarClass::kFreeField), bar->GetMinFreeWidth());

    // Two parts of 100 would again fill the whole width, so priority 3 goes as well and only
    // priority 5 stays.
    SetParentWidth(200);
    bar->Layout();
    EXPECT_EQ(Indices(bar, {low, high, middle}), (std::vector<int>{-1, 0, -1}));

    SetParentWidth(600);
    bar->Layout();
    EXPECT_EQ(Indices(bar, {low, high, middle}), (std::vector<int>{0, 1, 3}));
}

// A text that stays costs the bar no paint; a changed one is painted.
TEST_F(StatusBarTest, PartIsPaintedAgainOnlyWhenItsTextChanges)
{
    auto* bar = MakeBar();
    int field = bar->AddPart(60, 1, 0, nullptr, false);
    struct Case {
        const char* text;
        BOOL painted;
    };
    for (Case c : {Case{"MIPS: 1.0", TRUE}, Case{"MIPS: 1.0", FALSE}, Case{"MIPS: 2.0", TRUE}}) {
        // Empties the update region first, so that GetUpdateRect reports only what SetPartText
        // invalidates. No messages are pumped in between, which could paint the region away.
        ValidateRect(bar->GetWindow(), nullptr);
        bar->SetPartText(c.text, field);
        EXPECT_EQ(GetUpdateRect(bar->GetWindow(), nullptr, FALSE), c.painted) << c.text;
    }
}

// A text field narrower than its text in the bar's font grows to it; a control that grew since it was
// placed takes its new width at the next layout.
TEST_F(StatusBarTest, FieldsAndControlsTakeTheWidthsTheirTextsNeed)
{
    auto* bar = MakeBar();
    int field = bar->AddPart(10, 1, 0, nullptr, false);
    const std::string text = "   CPS Limit: ";
    bar->SetPartText(text.c_str(), field);
    // Measures the text independently of the bar. The old font is selected back before
    // DeleteObject, because a GDI font must not be deleted while a device context still uses it.
    HDC dc = GetDC(bar->GetWindow());
    HFONT font = CreateFontA(12, 0, 0, 0, 500, 0, 0, 0, RUSSIAN_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(bar->GetWindow(), dc);
    EXPECT_GE(bar->GetPartWidth(field), size.cx + 6);
    const int widened = bar->GetPartWidth(field);
    // Growth goes one way: a shorter text does not give the width back.
    bar->SetPartText("x", field);
    EXPECT_EQ(bar->GetPartWidth(field), widened);

    LabelControl label(bar->GetWindow(), "Auto", 30);
    // With a text width of 0 the part is exactly as wide as its control, first 30 and then 46 once
    // Layout has asked again.
    int part = bar->AddPart(0, 2, 0, &label, false);
    EXPECT_EQ(bar->GetPartWidth(part), 30);
    label.SetWidth(46);
    bar->Layout();
    EXPECT_EQ(bar->GetPartWidth(part), 46);
}

// Hidden parts return in order of priority, and the first one that does not fit ends the search. A
// less important part therefore cannot come back ahead of a more important one, even if there is
// room for it.
TEST_F(StatusBarTest, APartThatDoesNotFitStopsTheReturnOfTheOthers)
{
    auto* bar = MakeBar();
    int wide = bar->AddPart(300, -1, 5, nullptr, false);
    int narrow = bar->AddPart(20, 1, 1, nullptr, false);
    SetParentWidth(40);
    bar->Layout();
    EXPECT_EQ(Indices(bar, {wide, narrow}), (std::vector<int>{-1, -1}));
    // Room for the narrow part only: the wide one has the higher priority and does not fit.
    SetParentWidth(120);
    bar->Layout();
    EXPECT_EQ(Indices(bar, {wide, narrow}), (std::vector<int>{-1, -1}));
    SetParentWidth(400);
    bar->Layout();
    // Narrow stands at 0, the free field at 1 and wide at 2.
    EXPECT_EQ(Indices(bar, {wide, narrow}), (std::vector<int>{2, 0}));
}

TEST_F(StatusBarTest, APartHiddenOnRequestNeverReturnsByItself)
{
    auto* bar = MakeBar();
    LabelControl button(bar->GetWindow(), "B", 30);
    int part = bar->AddPart(50, 1, 0, &button, false);
    EXPECT_TRUE(button.IsShown());
    // Hiding on request is kept apart from hiding for lack of room: a layout with plenty of space
    // undoes only the second kind, and ShowPart with true is needed to undo the first. The control
    // disappears and returns with its part.
    bar->ShowPart(part, false);
    EXPECT_EQ(bar->GetPartIndex(part), -1);
    EXPECT_FALSE(button.IsShown());
    SetParentWidth(800);
    bar->Layout();
    EXPECT_EQ(bar->GetPartIndex(part), -1);
    bar->ShowPart(part, true);
    EXPECT_EQ(bar->GetPartIndex(part), 0);
    EXPECT_TRUE(button.IsShown());
    // The bar lives until TearDown, longer than the button on the stack, so the parts are cleared
    // while the control still exists.
    bar->ClearParts();
}

TEST_F(StatusBarTest, RefusedPlacementsLeaveTheirReason)
{
    auto* bar = MakeBar();
    bar->SetMinFreeWidth(10);
    // The smallest free width is 24; the requested 10 is raised to it.
    EXPECT_EQ(bar->GetMinFreeWidth(), 24);
    // Handle 0 reports failure. It cannot be mistaken for a new part, since part handles start at
    // 2.
    EXPECT_EQ(bar->AddPart(0, 1, 0, nullptr, false), 0);
    EXPECT_STREQ(bar->GetErrorText(), "No text field width or control to place.");
    LabelControl button(bar->GetWindow(), "B", 30);
    // Handle 1 means the free field, which takes no controls.
    EXPECT_FALSE(bar->AddControlToPart(1, &button, -1));
    EXPECT_STREQ(bar->GetErrorText(), " nPartHandle[1] < 2 !!!");
    int part = bar->AddPart(40, 1, 0, nullptr, false);
    EXPECT_FALSE(bar->AddControlToPart(part, nullptr, -1));
    EXPECT_STREQ(bar->GetErrorText(), "No control to place.");
    // The only control of a part without a text field stays.
    int only = bar->AddPart(0, -1, 0, &button, false);
    EXPECT_FALSE(bar->RemoveControl(only, &button));
    bar->ClearParts();
}

TEST_F(StatusBarTest, ControlsTakeTheirPlaceInThePart)
{
    auto* bar = MakeBar();
    LabelControl first(bar->GetWindow(), "1", 30);
    LabelControl second(bar->GetWindow(), "2", 20);
    LabelControl third(bar->GetWindow(), "3", 10);
    int part = bar->AddPart(40, 1, 0, &first, false);
    // The part starts at x 1 and its text field takes 40, so the first control stands at 41.
    EXPECT_EQ(first.GetX(), 1 + 40);
    ASSERT_TRUE(bar->AddControlToPart(part, &second, 1));  // first place
    EXPECT_EQ(second.GetX(), 41);
    EXPECT_EQ(first.GetX(), 61);
    ASSERT_TRUE(bar->AddControlToPart(part, &third, -1));  // appended
    // The second control, 20 wide, pushed the first from 41 to 61; the first is 30 wide, so the
    // third follows at 91. The part is 40 + 20 + 30 + 10 = 100 wide.
    EXPECT_EQ(third.GetX(), 91);
    EXPECT_EQ(bar->GetPartWidth(part), 100);
    // Removal hides the control and closes the gap: the first returns to 41 and the width falls to
    // 40 + 30 + 10 = 80.
    ASSERT_TRUE(bar->RemoveControl(part, &second));
    EXPECT_FALSE(second.IsShown());
    EXPECT_EQ(first.GetX(), 41);
    EXPECT_EQ(bar->GetPartWidth(part), 80);
    LabelControl wider(bar->GetWindow(), "W", 50);
    // The new control takes over the place of the old one, which is hidden. The width is measured
    // anew: 40 + 30 + 50 = 120.
    ASSERT_TRUE(bar->ReplaceControl(part, &third, &wider));
    EXPECT_EQ(bar->GetPartWidth(part), 120);
    EXPECT_FALSE(third.IsShown());
    bar->ClearParts();
}

TEST_F(StatusBarTest, ReleasedControlLeavesThePartRecords)
{
    auto* bar = MakeBar();
    auto* button = new LabelControl(bar->GetWindow(), "B", 30);
    LabelControl kept(bar->GetWindow(), "K", 20);
    int part = bar->AddPart(40, 1, 0, button, false);
    ASSERT_TRUE(bar->AddControlToPart(part, &kept, -1));
    EXPECT_EQ(bar->GetControlCount(part), 2u);
    // No RemoveControl is called: releasing the control is enough for its record to go. The kept
    // control moves from 41 + 30 = 71 back to 41, and the part shrinks to 40 + 20 = 60.
    button->Release();
    bar->Layout();  // the bar neither moves nor shows the released control
    EXPECT_EQ(bar->GetControlCount(part), 1u);
    EXPECT_EQ(bar->GetPartWidth(part), 60);
    EXPECT_EQ(kept.GetX(), 41);
    bar->ClearParts();

    // A bar that goes first leaves nothing in the control.
    auto* other = MakeBar("ControlBar", true);
    LabelControl outliving(other->GetWindow(), "O", 20);
    other->AddPart(0, 1, 0, &outliving, false);
    // The bar is released while the control still stands in a part. The control's destructor runs
    // later, at the end of the test, and must not reach back to the bar.
    other->Release();
}

TEST_F(StatusBarTest, FreeFieldTakesTheTextOfHandleZero)
{
    auto* bar = MakeBar();
    int part = bar->AddPart(80, -1, 0, nullptr, false);
    bar->SetPartText("ready", 0);
    bar->SetPartText("part", part);
    char text[64] = {};
    // Text set under handle 0 is read back at the index of handle 1, as both name the free field.
    // SB_GETTEXT wants the index on the bar, not a handle, and takes no buffer size, so the buffer
    // must be large enough for the text.
    SendMessageA(bar->GetWindow(), SB_GETTEXT, static_cast<WPARAM>(bar->GetPartIndex(1)),
                 reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "ready");
    SendMessageA(bar->GetWindow(), SB_GETTEXT, static_cast<WPARAM>(bar->GetPartIndex(part)),
                 reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "part");
    // The edges: free field from 0, then the part after one border.
    int edges[4] = {};
    // SB_GETPARTS returns the number of fields and fills in their right edges. On a client area
    // 600 wide they would be 516 and 600.
    ASSERT_EQ(SendMessageA(bar->GetWindow(), SB_GETPARTS, 4, reinterpret_cast<LPARAM>(edges)), 2);
    RECT client{};
    GetClientRect(bar->GetWindow(), &client);
    EXPECT_EQ(edges[0], client.right - 84);
    EXPECT_EQ(edges[1], client.right);
}

TEST_F(StatusBarTest, NamedPartLayoutLivesInTheClassSettingsFile)
{
    auto* bar = MakeBar();
    std::string file = std::string(IniFolder()) + "BarOwnerType.ini";
    // The folder is shared by the whole test process, so an older file could already hold a record
    // for P. Without one, the given position -1 and priority 8 apply and are written to the file.
    std::remove(file.c_str());
    int p = bar->AddNamedPart("P", 50, -1, 8, nullptr);
    char text[256] = {};
    ASSERT_GT(IniReadString(file.c_str(), "StatusBar_Part[P]", text, "Main"), 0);
    EXPECT_STREQ(text, "nPosition[-1] | nPriority[8] | bHidden[0]");
    EXPECT_EQ(bar->GetPartIndex(p), 1);

    IniWriteString(file.c_str(), "StatusBar_Part[Q]", "nPosition[2] | nPriority[1] | bHidden[1]", "Main");
    // The stored record beats the arguments: Q gets position 2 instead of -1 and starts hidden. A
    // hidden part has no index but keeps its place in GetOrder.
    int q = bar->AddNamedPart("Q", 50, -1, 8, nullptr);
    EXPECT_EQ(bar->GetPartIndex(q), -1);
    EXPECT_EQ(bar->GetOrder().front(), q);  // position 2: the left group

    // The configuration's value wins; an unreadable number keeps the given one.
    config_.WriteValue("Owner1.ini", "StatusBar_Part[R]", "nPosition[-3] | nPriority[x] | bHidden[0]");
    // Goes in with the given values and comes back with those that were read.
    WorkfieldOwnerStatusBarClass::PartLayout layout{1, 4, true};
    bar->LoadPartSettings("R", &layout);
    EXPECT_EQ(layout.position, -3);
    EXPECT_EQ(layout.priority, 4);
    EXPECT_TRUE(layout.hidden);
}

TEST_F(StatusBarTest, AttachPointsAndVisibility)
{
    auto* bottom = MakeBar("", false);
    auto* top = MakeBar("ControlBar", true);
    // An empty name falls back to StatusBar for the bar itself, while its attach point keeps the
    // empty alias.
    EXPECT_STREQ(bottom->GetName(), "StatusBar");
    const auto& points = owner_->GetAttachPoints();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].alias, "");
    EXPECT_EQ(points[1].alias, "ControlBar");
    EXPECT_EQ(points[1].type, "StatusBar");

    // Another owner's bar starts shown; hiding it gives the room back to the owner.
    EXPECT_TRUE(bottom->IsVisible());
    EXPECT_GT(bottom->GetHeight(), 0);
    // Taken just before hiding, so that calls made while the bars were set up do not count.
    int arranges = owner_->arranges;
    bottom->Show(false);
    EXPECT_FALSE(bottom->IsVisible());
    EXPECT_EQ(bottom->GetHeight(), 0);
    EXPECT_GT(owner_->arranges, arranges);
    (void)top;

    // The configuration's bars wait for its states.
    BarOwner configOwner(&config_, "config");
    auto* configBar = new WorkfieldOwnerStatusBarClass(&configOwner, parent_, "StatusBar", 20, true, false);
    EXPECT_FALSE(configBar->IsVisible());
    // configOwner ends with the test body but parent_ only in TearDown, so the bar must go first
    // or it would outlast its owner.
    configBar->Release();
}

TEST_F(StatusBarTest, AttachingAnObjectWithoutAPartInterfaceIsRefused)
{
    auto* bar = MakeBar();
    BarOwner stranger(&config_, "tool");
    EXPECT_FALSE(bar->AttachStatusBarPart(&stranger));
    // The reason is left with the bar's owner. Both objects are named Owner1, so the name in
    // brackets does not tell them apart.
    EXPECT_STREQ(owner_->GetErrorText(), "Object [Owner1] has no StatusBarPart interface !!!");
}

// A status-bar part object that places one text part, or refuses with its reason.
class PartObject : public ObjectClass, public SBarPart_ObjectInterface {
public:
    PartObject(TestConfig* config, bool refuse)
        : ObjectClass(config, "StatusBarPart", "PartType", "Part1", nullptr, false), SBarPart_ObjectInterface(this),
          refuse_(refuse)
    {
        // AttachStatusBarPart reaches Place through this handler list; the object never calls it
        // itself.
        handlers_.push_back(MakeCallback<&PartObject::Place>(this));
    }
    bool Place(WorkfieldOwnerStatusBarClass* bar)
    {
        if (refuse_) {
            // The text is set on this object, and the bar's owner shows it after the refused
            // attach.
            SetErrorText("no place for it");
            return false;
        }
        boundBar_ = bar;
        handle = bar->AddPart(60, -1, 2, nullptr, false);
        // AddPart returns 0 when it refuses, so a failed placement also refuses the attach.
        return handle != 0;
    }
    int handle = 0;

private:
    bool refuse_;
};

TEST_F(StatusBarTest, AttachedPartObjectPlacesItself)
{
    auto* bar = MakeBar();
    PartObject part(&config_, false);
    ASSERT_TRUE(bar->AttachStatusBarPart(&part));
    EXPECT_EQ(part.GetBoundBar(), bar);
    EXPECT_GE(bar->GetPartIndex(part.handle), 0);
    PartObject refusing(&config_, true);
    EXPECT_FALSE(bar->AttachStatusBarPart(&refusing));
    EXPECT_STREQ(owner_->GetErrorText(), "no place for it");
}

TEST_F(StatusBarTest, DestroyedWindowTakesTheBarAlong)
{
    auto* bar = MakeBar();
    // Copied now, because bar must not be used once its window is gone.
    HWND window = bar->GetWindow();
    ASSERT_TRUE(IsWindow(window));
    DestroyWindow(window);
    windowtest::Pump();
    EXPECT_FALSE(IsWindow(window));
    // The bar deleted itself with its window. This shows under ASan: a bar left behind is reported
    // as a leak when the suite ends, and one deleted twice or used after its window as a
    // use-after-free.
}

TEST_F(StatusBarTest, ATooNarrowBarSettles)
{
    auto* bar = MakeBar();
    std::vector<int> parts;
    // The twelve parts are 30 to 41 wide, 426 together. Even i go right at -1, -3 down to -11, odd
    // i go left at 1, 3 up to 11, and priorities repeat 0 to 3, so both ties and both sides occur.
    // A width of 10 is below even the smallest free field, so Layout has to end with everything
    // hidden.
    for (int i = 0; i < 12; ++i)
        parts.push_back(bar->AddPart(30 + i, i % 2 ? i : -i - 1, i % 4, nullptr, false));
    SetParentWidth(10);
    bar->Layout();
    for (int h : parts)
        EXPECT_EQ(bar->GetPartIndex(h), -1);
    SetParentWidth(600);
    bar->Layout();
    int shown = 0;
    for (int h : parts)
        shown += bar->GetPartIndex(h) >= 0;
    EXPECT_GT(shown, 0);
}

TEST_F(StatusBarTest, Screenshot)
{
    auto* bar = MakeBar();
    auto* top = MakeBar("ControlBar", true);
    LabelControl run(top->GetWindow(), "RUN", 40);
    LabelControl stop(top->GetWindow(), "STOP", 44);
    int buttons = top->AddPart(0, 1, 0, &run, false);
    top->AddControlToPart(buttons, &stop, -1);
    top->SetPartText("control bar", 0);
    int speed = bar->AddPart(90, -1, 5, nullptr, false);
    int mode = bar->AddPart(60, 1, 1, nullptr, false);
    bar->SetPartText("100 %", speed);
    bar->SetPartText("RUS", mode);
    bar->SetPartText("free field", 0);
    InvalidateRect(parent_, nullptr, TRUE);
    // Only the saving is checked; the picture itself is for a person to look at.
    EXPECT_TRUE(windowtest::SaveScreenshot(parent_, "status_bar_parts"));
    top->ClearParts();
}

}  // namespace
