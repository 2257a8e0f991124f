/*
 * Offers an attach point that takes an object, looks up its keyboard interface and keeps the
 * pointer for the deriving class to use.
 */
#include "sorvex/abstract_model_keyboard.h"

AbstractKeyboard_AttachPointOwner::AbstractKeyboard_AttachPointOwner()
    : AbstractKeyboard_AttachPointOwner(MakeCallback<&AbstractKeyboard_AttachPointOwner::AttachKeyboard>(this))
{
}

AbstractKeyboard_AttachPointOwner::AbstractKeyboard_AttachPointOwner(AttachCallback handler)
    : ObjectClass(ObjectClass::FallbackTag{}, "AbstractKeyboard_AttachPointOwner")
{
    AddAttachPoint(AttachPoint{"Keyboard", "Keyboard", handler});
}

bool AbstractKeyboard_AttachPointOwner::AttachKeyboard(ObjectClass* target)
{
    // On failure an earlier keyboard stays attached.
    auto* keyboard = GetCheckedInterfaceAs<AbstractKeyboard_Interface>(target, "AbstractKeyboard_Interface");
    if (!keyboard)
        return false;
    keyboard_ = keyboard;
    return true;
}
