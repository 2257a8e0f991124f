// The attach point through which a keyboard object is given to an object
// that takes key messages (the configuration's console, the terminal, the
// console tool), and the keyboard's interface.
#pragma once

#include "platform/win/win_types.h"
#include "sorvex/main_classes.h"

class AbstractKeyboard_Interface : public InterfaceClass {
public:
    explicit AbstractKeyboard_Interface(ObjectClass* owner) : InterfaceClass(owner, "AbstractKeyboard_Interface") {}

    // A key message of the owner's window, passed on unchanged; the owner returns the result.
    virtual int OnKeyMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // From the owner's 15 ms tick: auto-repeat and timed typing.
    virtual void Poll() = 0;
};

class AbstractKeyboard_AttachPointOwner : public virtual ObjectClass {
public:
    // The attach point "Keyboard" of type "Keyboard", handled by AttachKeyboard
    // unless the deriving class supplies its own handler.
    AbstractKeyboard_AttachPointOwner();
    explicit AbstractKeyboard_AttachPointOwner(AttachCallback handler);

    // Keeps the target's keyboard interface (replacing an earlier one); false
    // with the reason in this object's error text when it has none.
    bool AttachKeyboard(ObjectClass* target);
    AbstractKeyboard_Interface* GetKeyboard() const { return keyboard_; }

protected:
    AbstractKeyboard_Interface* keyboard_ = nullptr;
};
