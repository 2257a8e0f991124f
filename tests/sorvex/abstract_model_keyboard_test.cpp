/*
 * Checks how an owner with a keyboard attach point accepts, replaces and refuses keyboards. Each
 * test hands objects to AttachObject and then sends a key message through GetKeyboard. The probe
 * keyboards answer with a number given at construction, so the answer tells which one is attached.
 * One owner relies on the default attach handler, the other passes its own, which counts its calls
 * and hands the object on to AttachKeyboard.
 */
#include "sorvex/abstract_model_keyboard.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_config.h"

namespace {

class KeyboardOwner : public ToolClass, public AbstractKeyboard_AttachPointOwner {
public:
    // Names only ObjectClass, the virtual base; the attach point owner is default-constructed and
    // so uses its own handler.
    KeyboardOwner(ConfigInterface* config, const char* name)
        : ObjectClass(config, "tool", "KeyboardOwner", name, nullptr, false)
    {
    }
};

class ProbeKeyboard : public ToolClass, public AbstractKeyboard_Interface {
public:
    ProbeKeyboard(ConfigInterface* config, const char* name, int answer)
        : ObjectClass(config, "tool", "ProbeKeyboard", name, nullptr, false), AbstractKeyboard_Interface(this),
          answer_(answer)
    {
    }
    int OnKeyMessage(HWND, UINT, WPARAM, LPARAM) override { return answer_; }
    void Poll() override {}

private:
    int answer_;
};

// A valid tool that lacks the keyboard interface, so that is the only reason to refuse it.
class NoKeyboard : public ToolClass {
public:
    NoKeyboard(ConfigInterface* config, const char* name)
        : ObjectClass(config, "tool", "NoKeyboard", name, nullptr, false)
    {
    }
};

TEST(KeyboardAttachPoint, LaterKeyboardReplacesTheEarlier)
{
    TestConfig config;
    KeyboardOwner owner(&config, "TERM");
    ProbeKeyboard first(&config, "KB1", 1), second(&config, "KB2", 2);
    ASSERT_TRUE(owner.AttachObject(&first, "Keyboard", "Keyboard"));
    EXPECT_EQ(owner.GetKeyboard()->OnKeyMessage(nullptr, 0, 0, 0), 1);
    // The first keyboard is not detached beforehand; the answer changing from 1 to 2 shows that
    // the second took its place.
    ASSERT_TRUE(owner.AttachObject(&second, "Keyboard", ""));
    EXPECT_EQ(owner.GetKeyboard()->OnKeyMessage(nullptr, 0, 0, 0), 2);
}

TEST(KeyboardAttachPoint, ObjectWithoutKeyboardInterfaceIsRefusedWithAReason)
{
    TestConfig config;
    KeyboardOwner owner(&config, "TERM");
    ProbeKeyboard keyboard(&config, "KB1", 1);
    NoKeyboard other(&config, "OTHER");
    ASSERT_TRUE(owner.AttachObject(&keyboard, "Keyboard", "Keyboard"));
    EXPECT_FALSE(owner.AttachObject(&other, "Keyboard", "Keyboard"));
    EXPECT_NE(std::string(owner.GetErrorText()).find("AbstractKeyboard_Interface"), std::string::npos);
    EXPECT_EQ(owner.GetKeyboard()->OnKeyMessage(nullptr, 0, 0, 0), 1);  // the attached one stays
}

class CapturingOwner : public ToolClass, public AbstractKeyboard_AttachPointOwner {
public:
    CapturingOwner(ConfigInterface* config, const char* name)
        : ObjectClass(config, "tool", "CapturingOwner", name, nullptr, false),
          AbstractKeyboard_AttachPointOwner(MakeCallback<&CapturingOwner::Attach>(this))
    {
    }
    bool Attach(ObjectClass* target)
    {
        ++calls;
        // The handler's result becomes the outcome of the attachment, and this call is what makes
        // the keyboard available through GetKeyboard.
        return AttachKeyboard(target);
    }
    int calls = 0;
};

TEST(KeyboardAttachPoint, DerivedClassMaySupplyItsOwnHandler)
{
    TestConfig config;
    CapturingOwner owner(&config, "CONSOLE");
    ProbeKeyboard keyboard(&config, "KB1", 7);
    // The supplied handler takes the place of the default one; it does not add a second attach
    // point.
    ASSERT_EQ(owner.GetAttachPoints().size(), 1u);
    EXPECT_TRUE(owner.AttachObject(&keyboard, "Keyboard", "Keyboard"));
    EXPECT_EQ(owner.calls, 1);
    EXPECT_EQ(owner.GetKeyboard()->OnKeyMessage(nullptr, 0, 0, 0), 7);
}

}  // namespace
