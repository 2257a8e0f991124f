// Work fields on the headless window layer: names, window classes, docking and separating, closing,
// activation counting, destruction from outside and re-layout.
#include <gtest/gtest.h>

#include <string>

#include "sorvex/WFObject.h"
#include "support/manual_ticks.h"
#include "support/window_fixture.h"

namespace {

using windowtest::ChildRect;
using windowtest::ParentWindow;
using windowtest::RecordingOwner;

using manual_ticks::gNow;

// TearDown takes the manual clock away whether or not the test installed it, then handles what is
// still queued. Tests release their own fields and destroy their own parent windows.
class WorkFieldTest : public ::testing::Test {
protected:
    void SetUp() override { windowtest::StartHeadless(); }
    void TearDown() override
    {
        manual_ticks::Remove();
        windowtest::Pump();
    }

    // The defaults are filled in first and then partly overwritten, so values not named here keep
    // what InitWorkFieldParams gave them. Tests that want a docked field change the returned copy.
    static WorkFieldParams Separate(int border)
    {
        WorkFieldParams params;
        InitWorkFieldParams(&params);
        params.x = 50;
        params.y = 60;
        params.width = 400;
        params.height = 300;
        params.border = border;
        return params;
    }
};

// Tells when it goes.
class WatchedField : public WFObject {
public:
    // The flag is borrowed and written in the destructor, so it must outlive the field.
    WatchedField(const WorkFieldParams& params, WorkfieldOwnerInterface* owner, bool* gone)
        : WFObject(params, owner), gone_(gone)
    {
    }
    ~WatchedField() override { *gone_ = true; }

private:
    bool* gone_;
};

TEST_F(WorkFieldTest, NamesCountPerClassAndAllKindsShareTheWindowClasses)
{
    WorkFieldParams params = Separate(0);
    auto* first = new WFObject(params, nullptr);
    auto* second = new WFObject(params, nullptr);
    std::string a = first->GetName();
    std::string b = second->GetName();
    // The name counter belongs to the process, not to the test, so fields made by earlier tests
    // count too. Run alone, the names are WFObject and WFObject_2; later in the same process they
    // may be WFObject_7 and WFObject_8.
    if (a == "WFObject") {
        EXPECT_EQ(b, "WFObject_2");
    } else {
        // The prefix with its underscore is cut off and the rest read as a number: "WFObject_7"
        // gives 7, so the second field must be number 8.
        int n = std::stoi(a.substr(std::string("WFObject_").size()));
        EXPECT_EQ(b, "WFObject_" + std::to_string(n + 1));
    }
    EXPECT_EQ(windowtest::ClassOf(first->GetFrameWindow()), "WorkFieldOuterWindowClass");
    EXPECT_EQ(windowtest::ClassOf(first->GetInnerWindow()), "WorkFieldWindowClass");
    first->Release();
    second->Release();
}

TEST_F(WorkFieldTest, BorderInsetFollowsDockingAndSeparating)
{
    HWND parent = ParentWindow::Create();
    RecordingOwner owner;
    auto* field = new WFObject(Separate(2), &owner);
    HWND inner = field->GetInnerWindow();
    EXPECT_FALSE(field->IsDocked());
    // A separate frame insets the inner window by one pixel less than the border, so border 2
    // gives 1. When docked, the full 2 applies.
    EXPECT_EQ(ChildRect(inner).left, 1);
    EXPECT_EQ(ChildRect(inner).top, 1);

    // Docking replaces the frame but keeps the inner window, which moves over to the new one. The
    // old handle is kept so that its destruction can be checked.
    HWND separateFrame = field->GetFrameWindow();
    field->SetParentWindow(parent, nullptr);
    EXPECT_TRUE(field->IsDocked());
    EXPECT_EQ(field->GetInnerWindow(), inner);
    EXPECT_FALSE(IsWindow(separateFrame));
    EXPECT_EQ(GetParent(field->GetFrameWindow()), parent);
    EXPECT_EQ(GetParent(inner), field->GetFrameWindow());
    field->SetPosition(0, 20, 300, 200);
    RECT r = ChildRect(inner);
    EXPECT_EQ(r.left, 2);
    // The right and bottom members are compared as width and height here: 300 less 2 on either
    // side is 296, and 200 becomes 196.
    EXPECT_EQ(r.right, 300 - 4);
    EXPECT_EQ(r.bottom, 200 - 4);

    field->SetParentWindow(nullptr, nullptr);
    EXPECT_FALSE(field->IsDocked());
    EXPECT_EQ(GetParent(field->GetFrameWindow()), nullptr);
    EXPECT_EQ(ChildRect(inner).left, 1);
    // The separate window opens where it was created.
    RECT placed{};
    GetWindowRect(field->GetFrameWindow(), &placed);
    // The docked size of 300 by 200 must not leak into the separate window, which returns to x =
    // 50 and width 400 from the creation parameters.
    EXPECT_EQ(placed.left, 50);
    EXPECT_EQ(placed.right - placed.left, 400);
    field->Release();
    DestroyWindow(parent);
}

TEST_F(WorkFieldTest, ClosingASeparateWindowAsksTheOwnerToDockIt)
{
    RecordingOwner owner;
    auto* field = new WFObject(Separate(0), &owner);
    HWND frame = field->GetFrameWindow();
    SendMessageA(frame, WM_CLOSE, 0, 0);
    // This owner counts the request without docking anything, so the frame has to survive the
    // close. It goes later, with Release.
    EXPECT_EQ(owner.docks, 1);
    EXPECT_TRUE(IsWindow(frame));
    field->Release();
    EXPECT_FALSE(IsWindow(frame));
}

// The count rises with activations and falls with deactivations, and the owner is told when it
// leaves or reaches 0. Pop-up messages carry kPopupActivation in lParam, and just their
// deactivation is subject to the time limit; a plain one counts at once, as the first pair shows
// with the clock standing still.
TEST_F(WorkFieldTest, PopupActivationKeepsTheCaptionActive)
{
    manual_ticks::Install(100000);
    RecordingOwner owner;
    auto* field = new WFObject(Separate(0), &owner);
    HWND frame = field->GetFrameWindow();
    SendMessageA(frame, WM_NCACTIVATE, TRUE, 0);
    EXPECT_EQ(field->GetActivationCount(), 1u);
    ASSERT_EQ(owner.activations, std::vector<bool>{true});

    // Opening a pop-up list: the frame loses activation, the list gives it back.
    SendMessageA(frame, WM_NCACTIVATE, FALSE, 0);
    EXPECT_EQ(field->GetActivationCount(), 0u);
    SendMessageA(frame, WM_NCACTIVATE, TRUE, WorkField::kPopupActivation);
    EXPECT_EQ(field->GetActivationCount(), 1u);
    EXPECT_EQ(owner.activations, (std::vector<bool>{true, false, true}));

    // Closing within 90 ms is swallowed; later it counts down.
    gNow += 90;
    // Exactly 90 ms after the list's activation is still inside the limit, so the count stays 1
    // and the owner hears nothing.
    SendMessageA(frame, WM_NCACTIVATE, FALSE, WorkField::kPopupActivation);
    EXPECT_EQ(field->GetActivationCount(), 1u);
    // This raises the count to 2 and restarts the measurement, so the 91 ms that follow are just
    // outside the limit.
    SendMessageA(frame, WM_NCACTIVATE, TRUE, WorkField::kPopupActivation);
    gNow += 91;
    SendMessageA(frame, WM_NCACTIVATE, FALSE, WorkField::kPopupActivation);
    EXPECT_EQ(field->GetActivationCount(), 1u);  // nested: 2 -> 1, no report
    EXPECT_EQ(owner.activations.size(), 3u);
    SendMessageA(frame, WM_NCACTIVATE, FALSE, 0);
    EXPECT_EQ(field->GetActivationCount(), 0u);
    EXPECT_EQ(owner.activations.back(), false);
    field->Release();
}

TEST_F(WorkFieldTest, ActivationWhileMinimizedReachesTheOwnerOnRestore)
{
    RecordingOwner owner;
    auto* field = new WFObject(Separate(0), &owner);
    HWND frame = field->GetFrameWindow();
    ShowWindow(frame, SW_SHOW);
    ShowWindow(frame, SW_MINIMIZE);
    // Showing and minimizing cause reports of their own, which would hide what the two messages
    // below do.
    owner.activations.clear();
    SendMessageA(frame, WM_NCACTIVATE, FALSE, 0);
    SendMessageA(frame, WM_NCACTIVATE, TRUE, 0);
    windowtest::Pump();
    // A copy, because restoring the window adds to the same vector. It may contain deactivations
    // but no activation, since that one is held back until the frame is restored.
    std::vector<bool> beforeRestore = owner.activations;
    EXPECT_EQ(std::count(beforeRestore.begin(), beforeRestore.end(), true), 0);
    ShowWindow(frame, SW_RESTORE);
    windowtest::Pump();
    ASSERT_FALSE(owner.activations.empty());
    EXPECT_TRUE(owner.activations.back());
    field->Release();
}

TEST_F(WorkFieldTest, DockedFieldPostsActivationToItsParent)
{
    HWND parent = ParentWindow::Create();
    auto* field = new WFObject(Separate(0), nullptr);
    field->SetParentWindow(parent, nullptr);
    // Docking itself sends messages to the parent, so the list is emptied to leave those caused by
    // the next line.
    ParentWindow::Messages().clear();
    SendMessageA(field->GetFrameWindow(), WM_NCACTIVATE, TRUE, WorkField::kPopupActivation);
    // The field posts to its parent instead of sending, so the message arrives when the queue is
    // pumped. The loop below adds one for each message that matches in window, number and lParam.
    windowtest::Pump();
    int posted = 0;
    for (const MSG& m : ParentWindow::Messages())
        posted += m.hwnd == parent && m.message == WM_NCACTIVATE && m.lParam == WorkField::kPopupActivation;
    EXPECT_EQ(posted, 1);
    field->Release();
    DestroyWindow(parent);
}

// There is no Release at the end: the field deletes itself when its frame is destroyed, and the
// pointer is dangling after DestroyWindow. That is why the inner handle is fetched beforehand.
TEST_F(WorkFieldTest, FrameDestroyedFromOutsideDeletesTheField)
{
    HWND parent = ParentWindow::Create();
    bool gone = false;
    WorkFieldParams params = Separate(2);
    params.docked = 1;
    params.parent = parent;
    auto* field = new WatchedField(params, nullptr, &gone);
    HWND inner = field->GetInnerWindow();
    // The inner window's own WM_DESTROY comes after its frame's and must not reach the deleted field.
    DestroyWindow(parent);
    EXPECT_TRUE(gone);
    EXPECT_FALSE(IsWindow(inner));
}

TEST_F(WorkFieldTest, RelayoutUsesTheFramesCurrentSize)
{
    auto* field = new WFObject(Separate(3), nullptr);  // separate: inset 2, and no SetPosition size
    HWND inner = field->GetInnerWindow();
    // The inner window is pushed out of place first, so a Relayout that did nothing would fail the
    // checks.
    MoveWindow(inner, 0, 0, 10, 10, TRUE);
    field->Relayout();
    RECT client{};
    GetClientRect(field->GetFrameWindow(), &client);
    RECT r = ChildRect(inner);
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.right, client.right - 4);
    EXPECT_EQ(r.bottom, client.bottom - 4);
    field->Release();
}

TEST_F(WorkFieldTest, KeysAndTimerGoToTheOwner)
{
    RecordingOwner owner;
    auto* field = new WFObject(Separate(0), &owner);
    SendMessageA(field->GetInnerWindow(), WM_KEYDOWN, 'A', 0);
    SendMessageA(field->GetInnerWindow(), WM_CHAR, 'a', 0);
    EXPECT_EQ(owner.keys, (std::vector<UINT>{WM_KEYDOWN, WM_CHAR}));
    field->OnTimer();
    EXPECT_EQ(owner.timers, 1);
    // A separate field arranges its owner when its inner window is sized.
    int before = owner.arranges;
    MoveWindow(field->GetFrameWindow(), 10, 10, 500, 350, TRUE);
    EXPECT_GT(owner.arranges, before);
    field->Release();
}

TEST_F(WorkFieldTest, FocusGoesToTheOwnersFocusWindow)
{
    RecordingOwner owner;
    auto* field = new WFObject(Separate(0), &owner);
    // The view is a child of the inner window, so it disappears with the field and needs no
    // DestroyWindow here.
    HWND view = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, field->GetInnerWindow(), nullptr,
                                nullptr, nullptr);
    owner.focusWindow = view;
    field->Show(SW_SHOW);
    // Focus given to the inner window and to the frame must end at the same view, so both ways in
    // are tried.
    SetFocus(field->GetInnerWindow());
    EXPECT_EQ(GetFocus(), view);
    SetFocus(field->GetFrameWindow());
    EXPECT_EQ(GetFocus(), view);
    field->Release();
}

TEST_F(WorkFieldTest, HiddenDockedFieldPassesTheFocusToItsParent)
{
    HWND parent = ParentWindow::Create();
    WorkFieldParams params = Separate(0);
    params.docked = 1;
    params.child = 1;
    params.parent = parent;
    auto* field = new WFObject(params, nullptr);  // docked frames start hidden
    // A hidden field must not hold the focus, or key strokes would go to a window that cannot be
    // seen, so the parent gets it.
    SetFocus(field->GetInnerWindow());
    EXPECT_EQ(GetFocus(), parent);
    field->Release();
    DestroyWindow(parent);
}

// RememberKey is bound as a template argument and carries no object, so its result has to be left
// in a global.
int gLastKey = 0;
void RememberKey(int key)
{
    gLastKey = key;
}

// Uses WorkField itself, without an owner to take the keys. The callback is part of the parameters
// and so must be set before the field is constructed.
TEST_F(WorkFieldTest, BaseFieldGivesCharactersToItsKeyCallback)
{
    WorkFieldParams params = Separate(0);
    params.keyCallback = KeyCallback::Static<&RememberKey>();
    auto* field = new WorkField(params);
    SendMessageA(field->GetInnerWindow(), WM_CHAR, 'q', 0);
    EXPECT_EQ(gLastKey, 'q');
    field->Release();
}

}  // namespace
