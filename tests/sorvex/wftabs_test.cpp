// The tab strip on the headless layer: pages, selection, the tab limit, Ctrl+click detaching (at once
// and through timer 77), docking back on WM_CLOSE, and the strip going with its control.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sorvex/WFObject.h"
#include "sorvex/WFTabs.h"
#include "support/manual_ticks.h"
#include "support/window_fixture.h"

namespace {

using windowtest::RecordingOwner;

using manual_ticks::gNow;

// The configuration window's part: selection changes go to the strip, separated fields are kept.
struct ConfigWindow {
    // The window procedure is a plain callback with no object behind it, so the strip is reached
    // through this static. It is null until SetUp has built the strip, and whoever releases the
    // strip must clear it, or the next WM_NOTIFY would go to a deleted object.
    static WFTabsClass*& Strip()
    {
        static WFTabsClass* strip = nullptr;
        return strip;
    }
    // Fields in the order they were detached. The list lives as long as the process, so SetUp
    // empties it before each test. The pointers are borrowed; the fixture releases the fields.
    static std::vector<WorkField*>& Separated()
    {
        static std::vector<WorkField*> fields;
        return fields;
    }
    // While a strip is set, WM_NOTIFY is consumed here, but OnSelChange runs just for a selection
    // change coming from the strip's own control. With no strip set, notifications fall through to
    // DefWindowProcA.
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NOTIFY && Strip()) {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (header->code == TCN_SELCHANGE && header->hwndFrom == Strip()->GetWindow())
                Strip()->OnSelChange();
            return 0;
        }
        if (message == kWorkFieldSeparatedMessage) {
            Separated().push_back(reinterpret_cast<WorkField*>(lParam));
            return 0;
        }
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    static HWND Create()
    {
        // A window class name can be registered once per process, while Create runs for every
        // test. The static initializer makes the registration happen on the first call and be
        // skipped later.
        static bool registered = [] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = &ConfigWindow::Proc;
            wc.lpszClassName = "UiTestConfigWindow";
            return RegisterClassA(&wc) != 0;
        }();
        (void)registered;
        return CreateWindowExA(0, "UiTestConfigWindow", "config", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN,
                               10, 10, 640, 400, nullptr, nullptr, nullptr, nullptr);
    }
};

// Docks its field back into the strip when its separate window is closed, as the configuration does.
class DockingOwner : public RecordingOwner {
public:
    // The order matters for what the closing test checks: the field first becomes a child of the
    // strip's parent, next to the tab control, then gets its tab. SelectTab is needed because
    // adding a tab while another one is current leaves that other one current.
    void DockWorkField() override
    {
        RecordingOwner::DockWorkField();
        WFTabsClass* strip = ConfigWindow::Strip();
        field->SetParentWindow(GetParent(strip->GetWindow()), nullptr);
        strip->AddTab(field, "back");
        strip->SelectTab(field);
    }
    // Borrowed, and set after construction, because the field takes its owner as a constructor
    // argument and so cannot exist first. It must be set before the separate window gets WM_CLOSE.
    WorkField* field = nullptr;
};

// The fixture owns the fields through fields_ and the owners through owners_. The strip belongs to
// its control and goes when the window does, unless a test releases it and puts a new one in its
// place.
class WFTabsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        windowtest::StartHeadless();
        manual_ticks::Install(200000);
        window_ = ConfigWindow::Create();
        strip_ = new WFTabsClass(window_);
        // The strip is published after its constructor has returned, so notifications sent while
        // the control is being created cannot reach a half-built object.
        ConfigWindow::Strip() = strip_;
        ConfigWindow::Separated().clear();
    }
    // Fields that were detached or refused take the same path as docked ones, because RemoveTab
    // does nothing for a field that is not in the strip. The strip pointer is cleared after
    // DestroyWindow, and messages still queued are pumped last.
    void TearDown() override
    {
        // As the configuration does: a field leaves the strip before it is deleted.
        for (WorkField* field : fields_) {
            if (ConfigWindow::Strip())
                ConfigWindow::Strip()->RemoveTab(field);
            field->Release();
        }
        DestroyWindow(window_);  // the strip goes with its control
        ConfigWindow::Strip() = nullptr;
        manual_ticks::Remove();
        windowtest::Pump();
    }

    // Makes a docked field with border 2 in the configuration window and gives it a tab. The field
    // is stored in fields_ before AddTab is tried, so TearDown releases it even if the strip
    // refuses it. The caller gets a borrowed pointer.
    WFObject* AddField(const char* title, WorkfieldOwnerInterface* owner = nullptr)
    {
        WorkFieldParams params;
        InitWorkFieldParams(&params);
        params.docked = 1;
        params.parent = window_;
        params.border = 2;
        auto* field = new WFObject(params, owner);
        fields_.push_back(field);
        EXPECT_TRUE(strip_->AddTab(field, title));
        return field;
    }
    // Asks the control where the tab lies and clicks its middle: a tab from x = 2 to x = 50 is hit
    // at 26. Both messages are sent, not posted, so an immediate detach is finished on return,
    // while a delayed one still needs LetTimeGo. A failed ASSERT leaves this helper but not the
    // calling test.
    void CtrlClick(int index)
    {
        RECT r{};
        ASSERT_TRUE(SendMessageA(strip_->GetWindow(), TCM_GETITEMRECT, static_cast<WPARAM>(index),
                                 reinterpret_cast<LPARAM>(&r)));
        LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        SendMessageA(strip_->GetWindow(), WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, at);
        SendMessageA(strip_->GetWindow(), WM_LBUTTONUP, MK_CONTROL, at);
    }
    // The clock moves before the queue is pumped, so that timers are judged against the new time.
    // Changing gNow alone would dispatch nothing.
    void LetTimeGo(uint32_t ms)
    {
        gNow += ms;
        windowtest::Pump();
    }

    std::vector<std::unique_ptr<RecordingOwner>> owners_;  // outlive the fields
    HWND window_ = nullptr;
    WFTabsClass* strip_ = nullptr;
    std::vector<WorkField*> fields_;
};

TEST_F(WFTabsTest, FirstTabIsCurrentAndSelectingShowsOnlyTheSelectedPage)
{
    RecordingOwner& owner1 = *owners_.emplace_back(std::make_unique<RecordingOwner>());
    RecordingOwner& owner2 = *owners_.emplace_back(std::make_unique<RecordingOwner>());
    strip_->SetActive(true);
    WFObject* first = AddField("first", &owner1);
    WFObject* second = AddField("second", &owner2);
    EXPECT_EQ(strip_->GetCurrent(), first);
    EXPECT_TRUE(IsWindowVisible(first->GetFrameWindow()));
    EXPECT_FALSE(IsWindowVisible(second->GetFrameWindow()));
    // The strip was already active when the first page became current, so that page's owner was
    // told once. Adding the second tab changed nothing for it.
    EXPECT_EQ(owner1.activations, std::vector<bool>{true});

    strip_->SelectTab(second);
    EXPECT_EQ(strip_->GetCurrent(), second);
    EXPECT_EQ(strip_->GetCurrentIndex(), 1);
    EXPECT_FALSE(IsWindowVisible(first->GetFrameWindow()));
    EXPECT_TRUE(IsWindowVisible(second->GetFrameWindow()));
    EXPECT_EQ(owner1.activations, (std::vector<bool>{true, false}));
    EXPECT_EQ(owner2.activations, std::vector<bool>{true});

    // The page covers the display area of the control.
    RECT display{};
    GetClientRect(strip_->GetWindow(), &display);
    SendMessageA(strip_->GetWindow(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
    RECT page = windowtest::ChildRect(second->GetFrameWindow());
    // ChildRect is compared here as position plus size: right holds a width. The page reaches 3
    // pixels past the display area on both sides. For a display area from 4 to 620, left is 1 and
    // the width is 620 - 4 + 6 = 622, which ends at 623.
    EXPECT_EQ(page.left, display.left - 3);
    EXPECT_EQ(page.top, display.top);
    EXPECT_EQ(page.right, display.right - display.left + 6);
    EXPECT_TRUE(windowtest::SaveScreenshot(window_, "tab_strip"));
}

TEST_F(WFTabsTest, TheFortyNinthTabIsRefusedBeforeTheTableChanges)
{
    // The loop fills the table exactly to its limit. The temporary title string lives until the
    // whole call expression ends, so its c_str() stays valid throughout AddField.
    for (int i = 0; i < WFTabsClass::kMaxTabs; ++i)
        AddField(("t" + std::to_string(i)).c_str());
    WorkFieldParams params;
    InitWorkFieldParams(&params);
    params.docked = 1;
    params.parent = window_;
    auto* extra = new WFObject(params, nullptr);
    // A refused field stays the caller's property, so it is put in fields_ to be released with the
    // others. It then sits at index kMaxTabs, just past the last docked field compared below.
    fields_.push_back(extra);
    EXPECT_FALSE(strip_->AddTab(extra, "one too many"));
    EXPECT_EQ(strip_->GetCount(), WFTabsClass::kMaxTabs);
    // The strip's own count and the control's count are checked separately, since a refusal that
    // came too late could leave an extra item in one of them.
    EXPECT_EQ(SendMessageA(strip_->GetWindow(), TCM_GETITEMCOUNT, 0, 0), WFTabsClass::kMaxTabs);
    EXPECT_EQ(strip_->GetField(WFTabsClass::kMaxTabs - 1), fields_[WFTabsClass::kMaxTabs - 1]);
}

TEST_F(WFTabsTest, CtrlClickOnTheFirstTabOnlySelectsIt)
{
    WFObject* first = AddField("first");
    WFObject* second = AddField("second");
    strip_->SelectTab(second);
    // The second tab is current here, so this click does change the selection. The first tab still
    // stays docked, unlike other tabs clicked in the same way.
    CtrlClick(0);
    LetTimeGo(100);
    EXPECT_EQ(strip_->GetCurrent(), first);
    EXPECT_EQ(strip_->GetCount(), 2);
    EXPECT_TRUE(ConfigWindow::Separated().empty());
    EXPECT_TRUE(first->IsDocked());
}

TEST_F(WFTabsTest, CtrlClickOnAnotherTabDetachesItAtOnce)
{
    WFObject* first = AddField("first");
    WFObject* second = AddField("second");
    WFObject* third = AddField("third");
    strip_->SelectTab(third);
    CtrlClick(1);
    // The clicked tab was not the current one, so the detach is complete when the click returns,
    // with no time let go in between.
    ASSERT_EQ(ConfigWindow::Separated(), std::vector<WorkField*>{second});
    EXPECT_FALSE(second->IsDocked());
    EXPECT_EQ(GetParent(second->GetFrameWindow()), nullptr);
    EXPECT_TRUE(IsWindowVisible(second->GetFrameWindow()));
    EXPECT_EQ(strip_->GetCount(), 2);
    // The previously current tab stays current.
    EXPECT_EQ(strip_->GetCurrent(), third);
    // The third page had index 2; with tab 1 gone it moves to 1. The strip and the control must
    // agree on this, or later selection changes would hit the wrong page.
    EXPECT_EQ(strip_->GetCurrentIndex(), 1);
    EXPECT_EQ(SendMessageA(strip_->GetWindow(), TCM_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(strip_->GetField(0), first);
}

TEST_F(WFTabsTest, CtrlClickOnTheCurrentTabDetachesItThroughTheTimer)
{
    WFObject* first = AddField("first");
    WFObject* second = AddField("second");
    strip_->SelectTab(second);
    CtrlClick(1);
    EXPECT_TRUE(ConfigWindow::Separated().empty());  // the click did not change the selection
    // Ten milliseconds beyond the delay put the clock clearly past the moment the timer is due.
    // With the current page gone, the first one takes over and is shown.
    LetTimeGo(WFTabsClass::kCtrlClickDelayMs + 10);
    ASSERT_EQ(ConfigWindow::Separated(), std::vector<WorkField*>{second});
    EXPECT_FALSE(second->IsDocked());
    EXPECT_EQ(strip_->GetCurrent(), first);
    EXPECT_TRUE(IsWindowVisible(first->GetFrameWindow()));
}

TEST_F(WFTabsTest, ClosingTheSeparateWindowDocksItBack)
{
    auto* docking = new DockingOwner;
    // The vector takes ownership, and the raw pointer serves to reach the field member, which the
    // base type in owners_ does not have.
    owners_.emplace_back(docking);
    DockingOwner& owner = *docking;
    AddField("first");
    WFObject* second = AddField("second", &owner);
    owner.field = second;
    // Detaching and docking must keep the same inner window, so its handle is remembered and
    // compared at the end.
    HWND inner = second->GetInnerWindow();
    strip_->SelectTab(second);
    CtrlClick(1);
    LetTimeGo(WFTabsClass::kCtrlClickDelayMs + 10);
    ASSERT_FALSE(second->IsDocked());
    EXPECT_EQ(second->GetBorder(), 1);
    EXPECT_TRUE(windowtest::SaveScreenshot(second->GetFrameWindow(), "separate_work_field"));

    // WM_CLOSE is sent, so DockWorkField has already run when the call returns and no pumping is
    // needed. The border goes from 1 in the separate window back to the docked 2.
    SendMessageA(second->GetFrameWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(owner.docks, 1);
    EXPECT_TRUE(second->IsDocked());
    EXPECT_EQ(second->GetBorder(), 2);
    EXPECT_EQ(second->GetInnerWindow(), inner);
    EXPECT_EQ(GetParent(second->GetFrameWindow()), window_);
    EXPECT_EQ(strip_->GetCurrent(), second);
    EXPECT_EQ(strip_->GetCount(), 2);
}

TEST_F(WFTabsTest, RemovingTheCurrentTabSelectsTheFirst)
{
    WFObject* first = AddField("first");
    WFObject* second = AddField("second");
    WFObject* third = AddField("third");
    strip_->SelectTab(third);
    // The first page follows, not the neighbour: with tabs 0, 1 and 2 and tab 2 removed, tab 0
    // becomes current. Removing tab 0 while tab 1 is current keeps the page and lowers its index
    // to 0.
    strip_->RemoveTab(third);
    EXPECT_EQ(strip_->GetCurrent(), first);
    strip_->SelectTab(second);
    strip_->RemoveTab(first);  // a tab before the current one
    EXPECT_EQ(strip_->GetCurrent(), second);
    EXPECT_EQ(strip_->GetCurrentIndex(), 0);
    strip_->RemoveTab(third);  // not in the strip any more: nothing
    EXPECT_EQ(strip_->GetCount(), 1);
}

TEST_F(WFTabsTest, ActivityAndSizeReachTheCurrentPage)
{
    RecordingOwner& owner = *owners_.emplace_back(std::make_unique<RecordingOwner>());
    WFObject* page = AddField("page", &owner);
    // The page was added while the strip was inactive, so nothing has been reported yet. The three
    // calls below give two reports because the repeated true is dropped.
    strip_->SetActive(true);
    strip_->SetActive(true);  // no change, no call
    strip_->SetActive(false);
    EXPECT_EQ(owner.activations, (std::vector<bool>{true, false}));

    strip_->Resize(400, 250);
    RECT display{};
    GetClientRect(strip_->GetWindow(), &display);
    EXPECT_EQ(display.right, 400);
    SendMessageA(strip_->GetWindow(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
    // As with the width, bottom is a height here: a display area 220 pixels high gives a page of
    // 222.
    EXPECT_EQ(windowtest::ChildRect(page->GetFrameWindow()).bottom, display.bottom - display.top + 2);
    EXPECT_GT(owner.arranges, 0);  // a docked object page arranges its owner when placed
}

TEST_F(WFTabsTest, ReleasedStripLeavesNoStaleLookup)
{
    AddField("first");
    // The first field is still docked at this point and outlives its strip. TearDown later asks
    // the new strip to remove it, which does nothing because that strip never held it.
    strip_->Release();
    ConfigWindow::Strip() = nullptr;
    // A new strip on the same parent works on its own.
    strip_ = new WFTabsClass(window_);
    ConfigWindow::Strip() = strip_;
    WFObject* again = AddField("again");
    EXPECT_EQ(strip_->GetCurrent(), again);
    EXPECT_EQ(strip_->GetFocusWindow(), nullptr);
}

}  // namespace
