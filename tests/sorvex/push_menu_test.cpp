// Menu buttons on the headless layer: where the list opens, what a choice tells (and a repeated one does
// not), rows outside the items, captions of the three kinds, the bound variants, and a list open in a separate
// work-field window keeping its caption active.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sorvex/WFObject.h"
#include "sorvex/push_menu.h"
#include "support/test_config.h"
#include "support/window_fixture.h"

namespace {

using windowtest::ClickAt;
using windowtest::MouseAt;
using windowtest::Pump;

// Keeps what the chosen-text message carried while it was handled.
struct TextReceiver {
    // One list per process, since the window procedure is static and has no instance to store
    // into. It outlives each test, so a test clears it before counting on its contents.
    static std::vector<std::string>& Texts()
    {
        static std::vector<std::string> texts;
        return texts;
    }
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // The pointer in wParam is read and copied into a string here, while the message is still
        // being handled. The sender's id from lParam is added after a hash sign, so the text
        // "first.dsk" from menu 9 is kept as "first.dsk#9".
        if (message == kItemTextChosenMessage)
            Texts().push_back(reinterpret_cast<const char*>(wParam) + std::string("#") + std::to_string(lParam));
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    static HWND Create(HWND parent)
    {
        // The initialiser of a static local runs once, so the window class is registered by the
        // first call alone. Windows refuses a second registration of the same class name.
        static bool registered = [] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = &TextReceiver::Proc;
            wc.lpszClassName = "TextReceiver";
            return RegisterClassA(&wc) != 0;
        }();
        (void)registered;
        return CreateWindowExA(0, "TextReceiver", "", WS_CHILD, 0, 0, 1, 1, parent, nullptr, nullptr, nullptr);
    }
};

// The smallest object that can own the parameters the bound menus are tested with.
class Device : public ObjectClass {
public:
    explicit Device(ConfigInterface* config) : ObjectClass(config, "device", "Device", "Dev1", nullptr, false) {}
};

class PushMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        windowtest::StartHeadless();
        parent_ = windowtest::ParentWindow::Create(400, 300);
    }
    void TearDown() override
    {
        DestroyWindow(parent_);
        Pump();
    }

    // Builds the settings shared by the tests of the first kind. The leading 7 is the menu id that
    // ChosenIds filters by, and parent_ serves both as the parent and as the reference window. The
    // id callback is set even when a notify window is given, so that a test can see which of the
    // two gets the choice.
    PushMenuParams Menu(int y, HWND notify = nullptr)
    {
        return PushMenuParams{
            7, 70, 18, parent_, notify, parent_, 20, y, 0, 0, MakeCallback<&PushMenuTest::OnId>(this)};
    }
    // Clicks the button, then the row of the list.
    static void Choose(PushMenuBase* menu, int row)
    {
        // The row may lie past the last item, because it is only turned into a point in the list.
        // A failed ASSERT here leaves this helper and not the calling test.
        ClickAt(menu->GetButton(), 5, 5);
        ASSERT_TRUE(menu->IsListShown());
        // Aims at the middle of the row, away from its edges: with rows 18 pixels high, row 1
        // gives 18 + 9 = 27.
        const int y = row * menu->GetItemHeight() + menu->GetItemHeight() / 2;
        MouseAt(menu->GetList(), WM_MOUSEMOVE, 5, y);
        MouseAt(menu->GetList(), WM_LBUTTONDOWN, 5, y, MK_LBUTTON);
        MouseAt(menu->GetList(), WM_LBUTTONUP, 5, y);
    }
    // Picks the choices of menu 7 out of everything the parent window recorded, in order of
    // arrival. The item's id travels in wParam and the menu's id in lParam.
    std::vector<WPARAM> ChosenIds()
    {
        std::vector<WPARAM> ids;
        for (const MSG& m : windowtest::ParentWindow::Messages())
            if (m.message == kMenuItemChosenMessage && m.lParam == 7)
                ids.push_back(m.wParam);
        return ids;
    }

public:
    void OnId(int id) { ids_.push_back(id); }
    // Public because test bodies belong to classes derived from this fixture, and C++ does not let
    // them form a pointer to a protected member named through the base class.
    void OnNameValue(const char* name, const char* value, int id)
    {
        named_.push_back(std::string(name) + "=" + value + "#" + std::to_string(id));
    }

protected:
    HWND parent_ = nullptr;
    std::vector<int> ids_;
    std::vector<std::string> named_;
};

TEST_F(PushMenuTest, ListOpensBelowInTheUpperHalfAndAboveInTheLowerHalf)
{
    // The parent is created 300 high, so its middle is at 150: a button at 20 lies in the upper
    // half and one at 240 in the lower.
    for (int y : {20, 240}) {
        SCOPED_TRACE(y);
        auto* menu = new PushMenuClass(Menu(y));
        menu->AddItem("One", 1, 4);
        menu->AddItem("Two", 2, 4);
        menu->Show();
        EXPECT_TRUE(IsWindowEnabled(menu->GetButton()));
        ClickAt(menu->GetButton(), 5, 5);
        ASSERT_TRUE(menu->IsListShown());
        RECT button{}, list{};
        GetWindowRect(menu->GetButton(), &button);
        GetWindowRect(menu->GetList(), &list);
        EXPECT_EQ(list.left, button.left);
        EXPECT_EQ(list.right - list.left, button.right - button.left);
        if (y < 150)
            EXPECT_EQ(list.top, button.bottom);
        else
            EXPECT_EQ(list.bottom, button.top);
        // Two rows plus 2 pixels: rows of 18 would make the list 38 high.
        EXPECT_EQ(list.bottom - list.top, 2 * menu->GetItemHeight() + 2);
        windowtest::SaveScreenshot(parent_, y < 150 ? "menu_list_below" : "menu_list_above");
        ClickAt(menu->GetButton(), 5, 5);  // the button closes it again
        EXPECT_FALSE(menu->IsListShown());
        menu->Release();
    }
}

// Widths come from the text as the fonts measure it: a button too narrow for its caption and a list too
// narrow for its rows grow, so that "Auto" and "57600" are shown whole.
TEST_F(PushMenuTest, ButtonAndListAreAsWideAsTheirMeasuredTexts)
{
    PushMenuParams p = Menu(240);
    // Narrower than the caption on purpose, so that the width checked below must come from the
    // measurement.
    p.width = 20;
    auto* menu = new PushMenuClass(p);
    menu->AddItem("Auto", 0, 4);
    menu->AddItem("57600", 57600, 4);
    menu->SelectItemById(0);
    menu->Show();
    HDC dc = CreateCompatibleDC(nullptr);
    // Measures both texts in a font of the given height. The old font is selected back before the
    // new one is deleted, because a font must not be deleted while a device context still holds
    // it.
    auto measured = [&](int height) {
        HFONT font = CreateFontA(height, 0, 0, 0, 600, 0, 0, 0, RUSSIAN_CHARSET, 0, 0, 0, 0, "Ms Sans Serif");
        HGDIOBJ old = SelectObject(dc, font);
        SIZE autoSize{}, rateSize{};
        GetTextExtentPoint32A(dc, "Auto", 4, &autoSize);
        GetTextExtentPoint32A(dc, "57600", 5, &rateSize);
        SelectObject(dc, old);
        DeleteObject(font);
        return std::pair{static_cast<int>(autoSize.cx), static_cast<int>(rateSize.cx)};
    };
    // The caption is compared at font height 16 and the rows at 18. "Auto" is the selected item
    // and so the caption, while "57600" is the longer text of the list.
    const int caption = measured(16).first;
    const int row = measured(18).second;
    DeleteDC(dc);
    EXPECT_GT(menu->GetWidth(), caption + 4);
    RECT button{};
    GetWindowRect(menu->GetButton(), &button);
    EXPECT_EQ(button.right - button.left, menu->GetWidth());
    ClickAt(menu->GetButton(), 5, 5);
    ASSERT_TRUE(menu->IsListShown());
    RECT list{};
    // A client rectangle starts at 0, so its right edge is the width left for the rows, without
    // the border.
    GetClientRect(menu->GetList(), &list);
    EXPECT_GT(list.right, 4 + row);
    menu->Release();
}

TEST_F(PushMenuTest, ChoiceTellsTheOwnerOnceAndRowsOutsideTheItemsChooseNothing)
{
    // With a notify window given, the choice arrives as a message and the id callback stays
    // silent, which the check of ids_ confirms.
    auto* menu = new PushMenuClass(Menu(20, parent_));
    menu->AddItem("Slow", 10, 4);
    EXPECT_FALSE(IsWindowEnabled(menu->GetButton()));  // one item: nothing to choose
    menu->AddItem("Fast", 20, 4);
    menu->Show();
    // Drops whatever the parent recorded during creation, so that ChosenIds sees just the clicks
    // that follow.
    windowtest::ParentWindow::Messages().clear();

    Choose(menu, 1);
    EXPECT_FALSE(menu->IsListShown());
    EXPECT_EQ(menu->GetCaption(), "Fast");
    Choose(menu, 1);  // the selected item again: closes silently
    EXPECT_FALSE(menu->IsListShown());
    Choose(menu, 5);  // below the last row
    EXPECT_EQ(menu->GetSelected(), 1);
    // Three clicks on rows leave one message: the first selects "Fast" with id 20, the second
    // repeats it, and the third hits no item.
    EXPECT_EQ(ChosenIds(), std::vector<WPARAM>{20});
    EXPECT_TRUE(ids_.empty());

    // Selecting from code changes the caption as a click does; clearing then empties the caption
    // and disables the button.
    menu->SelectItemById(10);
    EXPECT_EQ(menu->GetCaption(), "Slow");
    menu->Clear();
    EXPECT_EQ(menu->GetCaption(), "");
    EXPECT_FALSE(IsWindowEnabled(menu->GetButton()));
    menu->Release();
}

TEST_F(PushMenuTest, SecondKindKeepsItsCaptionAndSendsTheWholeChosenText)
{
    // A child of parent_, so TearDown destroys it together with the parent.
    HWND receiver = TextReceiver::Create(parent_);
    TextReceiver::Texts().clear();
    // 7 + 200 + 4 = 211 characters, far wider than the 60 pixel button, so a shortened text would
    // show up in the comparison below.
    const std::string longPath = "images/" + std::string(200, 'x') + ".dsk";
    auto* menu = new PushMenu2Class(PushMenu2Params{"Media", 9, 60, 18, parent_, receiver, parent_, 20, 20, 0, 0, {}});
    menu->AddItem("first.dsk", 1, 4);
    menu->AddItem(longPath.c_str(), 2, 4);
    menu->Show();
    Choose(menu, 1);
    EXPECT_EQ(menu->GetCaption(), "Media");
    // The list is as wide as its longest text.
    RECT list{};
    GetWindowRect(menu->GetList(), &list);
    EXPECT_GT(list.right - list.left, 60);

    // Row 1 was chosen earlier, so the long path comes first in the expected list and "first.dsk"
    // second.
    Choose(menu, 0);
    // Whole texts, read by the owner while it handles the message.
    EXPECT_EQ(TextReceiver::Texts(), (std::vector<std::string>{longPath + "#9", "first.dsk#9"}));
    menu->Release();
}

TEST_F(PushMenuTest, ThirdKindListsNameEqualsValueAndShowsTheName)
{
    auto* menu = new PushMenu3Class(PushMenu3Params{"?", 0, 60, 18, parent_, parent_, 20, 20, 0, 0,
                                                    MakeCallback<&PushMenuTest::OnNameValue>(this)});
    menu->AddItem("A", "1", 5, 4);
    // One item is enough to enable this kind, whereas the first kind stays disabled until it has
    // two.
    EXPECT_TRUE(IsWindowEnabled(menu->GetButton()));
    menu->Show();
    Choose(menu, 0);
    EXPECT_EQ(menu->GetCaption(), "A");
    // The callback gets the name, the value and the item's id apart; OnNameValue joins them as
    // "A=1#5".
    EXPECT_EQ(named_, std::vector<std::string>{"A=1#5"});
    ClickAt(menu->GetButton(), 5, 5);
    windowtest::SaveScreenshot(parent_, "menu_name_value_list");
    menu->Release();
}

TEST_F(PushMenuTest, IntegerMenuAndItsParameterStayInStep)
{
    TestConfig config;
    Device device(&config);
    const int allowed[] = {100, 200, 300};
    // The parameter is declared after its device and before the menu, and the menu is released
    // before any of them goes out of scope. Its value 250 is deliberately none of the allowed
    // ones.
    IntegerParameter limit("Limit", "", &device, 250, 0, 1000, {}, 0, kModeRuntime, false);
    IntegerParameterPushMenuParams p;
    p.width = 60;
    p.parent = parent_;
    p.referenceWindow = parent_;
    p.parameter = &limit;
    p.x = 20;
    p.y = 20;
    auto* menu = new IntegerParameterPushMenuClass(p);
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // prefix and leaves the rest of the name open.
    EXPECT_EQ(menu->GetControlName().rfind("zv_IntegerParameterPushMenu_", 0), 0u);
    // The value doubles as the item's id, which lets a chosen id go straight into the parameter:
    // row 2 has id 300 and sets 300.
    for (int value : allowed)
        menu->AddItem(std::to_string(value).c_str(), value, 4);
    menu->Show();
    menu->SelectItemById(limit.GetValue());
    EXPECT_EQ(menu->GetCaption(), "");  // 250 has no item
    Choose(menu, 2);
    EXPECT_EQ(limit.GetValue(), 300);
    // The other direction: a change of the parameter moves the selection and the caption without a
    // click.
    limit.SetValue(100);
    EXPECT_EQ(menu->GetCaption(), "100");
    // Unbinding empties the caption and disables the button, and the later change to 200 must no
    // longer reach the menu.
    menu->SetParameter(nullptr);
    EXPECT_EQ(menu->GetCaption(), "");
    EXPECT_FALSE(IsWindowEnabled(menu->GetButton()));
    limit.SetValue(200);
    EXPECT_EQ(menu->GetCaption(), "");
    menu->Release();
}

TEST_F(PushMenuTest, StringMenusShareOneLinkOnTheirParameter)
{
    TestConfig config;
    Device device(&config);
    StringParameter rate("Rate", "", &device, "9600", kModeRuntime, false);
    StringParameterPushMenu2Params p;
    p.caption = "Baud";
    p.width = 60;
    p.parent = parent_;
    p.referenceWindow = parent_;
    p.parameter = &rate;
    p.x = 20;
    p.y = 20;
    // The same settings serve both menus with only y changed, so both are bound to the one
    // parameter.
    auto* first = new StringParameterPushMenu2Class(p);
    p.y = 50;
    auto* second = new StringParameterPushMenu2Class(p);
    for (auto* menu : {first, second}) {
        menu->AddItem("9600", 9600, 4);
        menu->AddItem("19200", 19200, 4);
        menu->Show();
    }
    Choose(second, 1);
    EXPECT_STREQ(rate.GetValue(), "19200");
    first->Release();  // it no longer holds the link: the second keeps it
    rate.SetValue("9600");
    EXPECT_EQ(second->GetSelected(), 0);
    second->Release();
    // Both menus are gone by now, so this change must not call into a released one.
    rate.SetValue("19200");
}

TEST_F(PushMenuTest, ListInASeparateWindowKeepsItsCaptionActive)
{
    // Declared before the field is created because the field reports to it until it is released.
    windowtest::RecordingOwner owner;
    WorkFieldParams params;
    InitWorkFieldParams(&params);
    params.x = 40;
    params.y = 40;
    params.width = 300;
    params.height = 200;
    auto* field = new WFObject(params, &owner);
    HWND frame = field->GetFrameWindow();
    ShowWindow(frame, SW_SHOW);
    SetActiveWindow(frame);
    // Lets pending messages be handled, so the owner has recorded the activation before it is
    // checked.
    Pump();
    ASSERT_FALSE(owner.activations.empty());
    ASSERT_TRUE(owner.activations.back());

    HWND client = field->GetInnerWindow();
    // The button sits in the inner window while the frame is the reference window.
    auto* menu = new PushMenuClass(PushMenuParams{1, 60, 18, client, nullptr, frame, 10, 10, 0, 0, {}});
    menu->AddItem("a", 1, 4);
    menu->AddItem("b", 2, 4);
    menu->Show();
    // Forgets the activation of the frame itself, so that only what the click causes is judged.
    owner.activations.clear();
    ClickAt(menu->GetButton(), 5, 5);
    ASSERT_TRUE(menu->IsListShown());
    EXPECT_EQ(GetActiveWindow(), menu->GetList());
    // Losing activation to the list and getting it back through the list leave the owner active.
    EXPECT_TRUE(owner.activations.empty() || owner.activations.back());
    EXPECT_GE(field->GetActivationCount(), 1u);
    windowtest::SaveScreenshot(frame, "menu_list_in_separate_window");
    // The menu goes before the field, since its button is a child of the field's inner window.
    menu->Release();
    field->Release();
}

}  // namespace
