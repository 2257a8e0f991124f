/*
 * Creates push and flash buttons bound to state variables, both as status bar parts and as
 * controls within a part. Each object reads its keys in the constructor, then waits for two events
 * that the code accepts in either order: an object offering the named state, and a bar to be
 * placed on. Whichever comes first is remembered: states are kept until a button is built with
 * them, and an existing button is handed a state that arrives later. The flash variants share one
 * helper that also follows an optional second state switching the flash. Buttons are given up
 * through Release, not delete.
 */
#include "modules/main_module/sb_state_buttons.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "modules/main_module/main_module.h"
#include "sorvex/config_interface.h"
#include "sorvex/ini_filer.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"

namespace {

// The value passed in is the default, so callers hand over the field they are about to overwrite.
int ReadInt(ConfigInterface* c, ObjectClass* o, const char* key, int value, int minimum, int maximum)
{
    return c->LoadIntParameter(o, key, value, kFormatUnsigned, minimum, maximum);
}

std::string ReadText(ConfigInterface* c, ObjectClass* o, const char* key, const std::string& value)
{
    char text[256] = {};
    c->LoadStringParameter(o, key, text, value.c_str());
    return text;
}

// Two raw values count as dark: 0 and kHeld. Any other value, 1 for instance, counts as lit.
bool IsLightOn(int rawState)
{
    return rawState != 0 && rawState != StateVarType::kHeld;
}

// The second object offered to a part that shows one state.
bool RefuseSecond(ObjectClass* asker, StateVarType* bound)
{
    ObjectClass* owner = bound->GetOwner();
    asker->SetErrorText(FormatTranslated("Object [%s] already has attached object [%s] !!!", asker->GetName(),
                                         owner ? owner->GetName() : "")
                            .c_str());
    return false;
}

// The one state a part shows: a second offered object is refused.
bool BindOneState(ObjectClass* asker, ObjectClass* offered, const std::string& name, StateVarType*& bound)
{
    // A state already bound is never replaced. A failed lookup leaves bound null, so an object
    // offered later can still supply the state.
    if (bound)
        return RefuseSecond(asker, bound);
    bound = FindOfferedState(asker, offered, name);
    return bound != nullptr;
}

// A part control leaving its bar: the button goes, and with it the control the bar knew.
template <class Button>
void ReleaseButton(Button*& button, ControlsClass*& control)
{
    // A null button is accepted, so leaving a bar twice is harmless. Both pointers are cleared
    // together because they refer to the same button, once by its own type and once as a plain
    // control.
    if (button)
        button->Release();
    button = nullptr;
    control = nullptr;
}

}  // namespace

// Fields already hold their defaults, and each read passes the current value back as the default;
// without a configuration they stay untouched. The part flag adds the text field keys, which only
// status bar parts have. The flash flag adds the second state's name, offsets, colours, borders
// and alignment.
void StateButtonKeys::Load(ObjectClass* o, bool part, bool flash)
{
    ConfigInterface* c = o->GetConfig();
    if (!c)
        return;
    if (part) {
        textFieldWidth = ReadInt(c, o, "TextFieldWidth_Px", textFieldWidth, 0, 4096);
        textFieldText = ReadText(c, o, "TextFieldText", textFieldText);
    }
    pushMode = ReadInt(c, o, "ButtonPushMode", pushMode, 0, 2);
    inverted = ReadInt(c, o, "IsInverted", inverted, 0, 1);
    onText = ReadText(c, o, "ButtonON_Text", onText);
    offText = ReadText(c, o, "ButtonOFF_Text", offText);
    stateName = ReadText(c, o, "StateName", stateName);
    if (flash)
        lightsOffStateName = ReadText(c, o, "LightsOFF_StateName", lightsOffStateName);
    width = ReadInt(c, o, "ButtonWidth", width, 1, 4096);
    height = ReadInt(c, o, "ButtonHeight", height, 1, 4096);
    fontSize = ReadInt(c, o, "ButtonFontSize", fontSize, 4, 4096);
    fontWeight = ReadInt(c, o, "ButtonFontWeight", fontWeight, 0, 1000);
    // The keys from here on are used by FlashParams alone; PushParams reads none of them.
    if (!flash)
        return;
    pushedX = ReadInt(c, o, "PushedButton_Text_X_Offset_Px", pushedX, 0, 4096);
    pushedY = ReadInt(c, o, "PushedButton_Text_Y_Offset_Px", pushedY, 0, 4096);
    poppedX = ReadInt(c, o, "PoppedButton_Text_X_Offset_Px", poppedX, 0, 4096);
    poppedY = ReadInt(c, o, "PoppedButton_Text_Y_Offset_Px", poppedY, 0, 4096);
    onTextColor = c->LoadColorParameter(o, "ButtonON_TextColor", onTextColor);
    offTextColor = c->LoadColorParameter(o, "ButtonOFF_TextColor", offTextColor);
    onBackground = c->LoadColorParameter(o, "ButtonON_Background", onBackground);
    offBackground = c->LoadColorParameter(o, "ButtonOFF_Background", offBackground);
    poppedBorder = ReadInt(c, o, "Is_PoppedButton_Border_ButtonLike", poppedBorder, 0, 1);
    pushedBorder = ReadInt(c, o, "Is_PushedButton_Border_ButtonLike", pushedBorder, 0, 1);
    centerText = ReadInt(c, o, "DoCenterAlignButtonText", centerText, 0, 1);
}

// The state may be null when the button is made before any object was attached; AddState supplies
// it later.
StatePushButtonParams StateButtonKeys::PushParams(HWND parent, StateVarType* state) const
{
    StatePushButtonParams p;
    p.fontHeight = fontSize;
    p.fontWeight = fontWeight;
    p.onText = LngTranslate(onText.c_str());
    p.offText = LngTranslate(offText.c_str());
    p.pushMode = pushMode;
    p.inverted = static_cast<uint8_t>(inverted);
    p.width = width;
    p.height = height;
    p.parent = parent;
    p.state = state;
    // Fixed here because the alignment key is loaded for flash buttons only.
    p.centerText = 1;
    return p;
}

StateFlashButtonParams StateButtonKeys::FlashParams(HWND parent, StateVarType* state) const
{
    StateFlashButtonParams p;
    // Must come first: the assignments below then override the general starting values with the
    // configured ones.
    InitStateFlashButtonParams(&p);
    p.fontHeight = fontSize;
    p.fontWeight = fontWeight;
    p.onText = LngTranslate(onText.c_str());
    p.offText = LngTranslate(offText.c_str());
    p.pushMode = pushMode;
    p.inverted = static_cast<uint8_t>(inverted);
    p.pushedTextX = pushedX;
    p.pushedTextY = pushedY;
    p.poppedTextX = poppedX;
    p.poppedTextY = poppedY;
    p.width = width;
    p.height = height;
    p.parent = parent;
    p.state = state;
    p.onTextColor = onTextColor;
    p.offTextColor = offTextColor;
    p.onBackground = onBackground;
    p.offBackground = offBackground;
    p.poppedBorder = static_cast<uint8_t>(poppedBorder);
    p.pushedBorder = static_cast<uint8_t>(pushedBorder);
    p.centerText = static_cast<uint8_t>(centerText);
    return p;
}

// Looks the state up by kind and name in the offered object. On failure it returns null and leaves
// the reason as error text on the asker, not on the offered object.
StateVarType* FindOfferedState(ObjectClass* asker, ObjectClass* offered, const std::string& name)
{
    auto* state = static_cast<StateVarType*>(offered->FindParameter(kStateVarKind, name.c_str()));
    if (!state) {
        asker->SetErrorText(
            FormatTranslated("Object [%s] has no [%s] state !!!", offered->GetName(), name.c_str()).c_str());
        return nullptr;
    }
    // The cast above is unchecked, so the generation is compared before anyone uses the state;
    // only generation 1 is accepted.
    if (state->GetGeneration() != 1) {
        asker->SetErrorText(FormatGenerationError("StateVarType"));
        return nullptr;
    }
    return state;
}

// ---------------------------------------------------------------------------------------------

FlashButtonStates::~FlashButtonStates()
{
    // The callback given to Link holds this object's address, so it is replaced by an empty one
    // under the same alias before the object goes. lightsOff_ is null if nothing was linked or the
    // state went away first.
    if (lightsOff_)
        lightsOff_->Link(alias_.c_str(), {}, false, false);
}

// Takes the address of the owner's button pointer rather than the button, since a state can be
// attached before the button exists and the button can be remade later. That pointer must
// therefore outlive this object's use of it. Both states come from the same offered object, and
// only the first one is mandatory.
bool FlashButtonStates::Attach(ObjectClass* asker, ObjectClass* offered, const StateButtonKeys& keys,
                               const std::string& alias, StateFlashButtonClass** button)
{
    if (!BindOneState(asker, offered, keys.stateName, state_))
        return false;
    if (*button)
        (*button)->SetStateVar(state_);
    button_ = button;
    if (keys.lightsOffStateName.empty())
        return true;
    auto* state = static_cast<StateVarType*>(offered->FindParameter(kStateVarKind, keys.lightsOffStateName.c_str()));
    if (!state)
        return true;  // no lights-off state: no error
    // The state, the alias and button_ are all stored before Link, so the callback finds them in
    // place whenever it runs. The destructor needs the same alias again.
    lightsOff_ = state;
    alias_ = alias;
    lightsOff_->Link(alias_.c_str(), MakeCallback<&FlashButtonStates::OnLightsOffChanged>(this), false, true);
    return true;
}

StateFlashButtonClass* FlashButtonStates::NewButton(const StateButtonKeys& keys, HWND parent) const
{
    return new StateFlashButtonClass(keys.FlashParams(parent, state_));
}

// Brings a newly made button up to date: changes that arrived before it existed were dropped by
// the handler, so the current value is passed through it once more.
void FlashButtonStates::Apply()
{
    if (lightsOff_)
        OnLightsOffChanged(lightsOff_->GetName(), lightsOff_->GetState());
}

void FlashButtonStates::OnLightsOffChanged(const char*, int rawState)
{
    // Tested before IsLightOn, because -1 is a notice and not a level. Clearing the pointer keeps
    // Apply and the destructor from touching a state that no longer exists.
    if (rawState == -1) {
        lightsOff_ = nullptr;  // the state is going away
        return;
    }
    StateFlashButtonClass* button = button_ ? *button_ : nullptr;
    if (!button)
        return;
    // For example, raw state 1 starts the flash, while 0 and kHeld stop it.
    if (IsLightOn(rawState))
        button->FlashOn();
    else
        button->FlashOff();
}

// ---------------------------------------------------------------------------------------------

template <class Button>
SB_StateButton<Button>::SB_StateButton(const char* typeName, bool flash)
{
    // When the base object failed to initialise, nothing is registered and no keys are read.
    if (GetInitState() == 0)
        return;
    partName_ = MakePartName(typeName);
    AddPlacing(MakeCallback<&SB_StateButton::Place>(this), MakeCallback<&SB_StateButton::AttachStateOwner>(this));
    keys_.Load(this, true, flash);
    fieldText_ = keys_.textFieldText;
}

template <class Button>
SB_StateButton<Button>::~SB_StateButton()
{
    if (button_)
        button_->Release();
}

template <class Button>
bool SB_StateButton<Button>::Place(WorkfieldOwnerStatusBarClass* bar)
{
    // KeepControl fills button_ through the address it gets. Made comes after it because the flash
    // variant reaches its button through that pointer.
    KeepControl(NewButton(bar->GetWindow()), &button_);
    Made();
    if (!AddToBar(keys_.textFieldWidth, button_))
        return Refused();
    SetFieldText(fieldText_);
    return true;
}

template <class Button>
void SB_StateButton<Button>::OnLanguageChanged(const char* languageName)
{
    keys_.Retranslate(button_);
    SBarPart_ObjectClass::OnLanguageChanged(languageName);
}

// The template members are defined in this source file, so both button types are instantiated here
// for use elsewhere; a third type would need its own line.
template class SB_StateButton<StatePushButtonClass>;
template class SB_StateButton<StateFlashButtonClass>;

// ObjectClass is initialised here, by the most derived class, and is ready before the
// SB_StateButton constructor asks for GetInitState().
SB_StatePushButton::SB_StatePushButton(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "StatusBarPart", "SB_StatePushButton", objectName,
                  Main_module_Records().FindType("SB_StatePushButton"), false),
      SB_StateButton("SB_StatePushButton", false)
{
}

// Unlike the other three classes, this one collects several states. Offering A, B and A again
// leaves A and B in the list, and the repeat still counts as success. A state found after placing
// also goes straight to the button.
bool SB_StatePushButton::AttachStateOwner(ObjectClass* object)
{
    StateVarType* state = FindOfferedState(this, object, keys_.stateName);
    if (!state)
        return false;
    if (std::find(states_.begin(), states_.end(), state) == states_.end()) {
        states_.push_back(state);
        if (button_)
            button_->AddState(state);
    }
    return true;
}

StatePushButtonClass* SB_StatePushButton::NewButton(HWND parent)
{
    // The first state travels in the parameters and the rest are added one by one: with A, B and
    // C, A is passed to the constructor and the loop adds B and C. An empty list gives a button
    // without a state.
    auto* button = new StatePushButtonClass(keys_.PushParams(parent, states_.empty() ? nullptr : states_.front()));
    for (size_t i = 1; i < states_.size(); ++i)
        button->AddState(states_[i]);
    return button;
}

// ---------------------------------------------------------------------------------------------

SB_StateFlashButton::SB_StateFlashButton(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "StatusBarPart", "SB_StateFlashButton", objectName,
                  Main_module_Records().FindType("SB_StateFlashButton"), false),
      SB_StateButton("SB_StateFlashButton", true)
{
}

bool SB_StateFlashButton::AttachStateOwner(ObjectClass* object)
{
    return states_.Attach(this, object, keys_, partName_, &button_);
}

StateFlashButtonClass* SB_StateFlashButton::NewButton(HWND parent)
{
    return states_.NewButton(keys_, parent);
}

// Runs during placing, once button_ is set, so the flash matches a state that was attached
// earlier.
void SB_StateFlashButton::Made()
{
    states_.Apply();
}

// ---------------------------------------------------------------------------------------------

template <class Button>
SBPC_StateButton<Button>::SBPC_StateButton(ConfigInterface* config, const char* typeName, const char* objectName,
                                           bool flash)
    : SBarPartControl_ObjectClass(config, typeName, objectName)
{
    if (GetInitState() == 0)
        return;
    controlName_ = MakePartName(typeName);
    AddStateAttachPoint(MakeCallback<&SBPC_StateButton::AttachStateOwner>(this));
    // The part flag is false, so the text field keys are not read for a control inside a part.
    keys_.Load(this, false, flash);
}

template <class Button>
SBPC_StateButton<Button>::~SBPC_StateButton()
{
    if (button_)
        button_->Release();
}

template <class Button>
void SBPC_StateButton<Button>::AttachToStatusBar(WorkfieldOwnerStatusBarClass* bar)
{
    // A null bar means the control is leaving. The bound states are kept, so a later call with a
    // bar builds a new button from them.
    if (!bar) {
        ReleaseButton(button_, control_);
        return;
    }
    // A control has one button at a time; a further bar is ignored until the current one has been
    // left.
    if (button_)
        return;
    bar_ = bar;
    control_ = KeepControl(NewButton(bar->GetWindow()), &button_);
    // control_ is a second pointer to the same button, so it is registered with the button as
    // well.
    button_->RegisterPointer(&control_);
    Placed();
}

template <class Button>
void SBPC_StateButton<Button>::OnLanguageChanged(const char* languageName)
{
    ObjectClass::OnLanguageChanged(languageName);
    keys_.Retranslate(button_);
}

template class SBPC_StateButton<StatePushButtonClass>;
template class SBPC_StateButton<StateFlashButtonClass>;

SBPC_StatePushButton::SBPC_StatePushButton(ConfigInterface* config, const char* objectName)
    : SBPC_StateButton(config, "SBPC_StatePushButton", objectName, false)
{
}

bool SBPC_StatePushButton::AttachStateOwner(ObjectClass* object)
{
    if (!BindOneState(this, object, keys_.stateName, state_))
        return false;
    // With the button already placed, the state is added to it now; otherwise NewButton passes it
    // on later.
    if (button_)
        button_->AddState(state_);
    return true;
}

StatePushButtonClass* SBPC_StatePushButton::NewButton(HWND parent)
{
    return new StatePushButtonClass(keys_.PushParams(parent, state_));
}

// ---------------------------------------------------------------------------------------------

SBPC_StateFlashButton::SBPC_StateFlashButton(ConfigInterface* config, const char* objectName)
    : SBPC_StateButton(config, "SBPC_StateFlashButton", objectName, true)
{
}

bool SBPC_StateFlashButton::AttachStateOwner(ObjectClass* object)
{
    return states_.Attach(this, object, keys_, controlName_, &button_);
}

StateFlashButtonClass* SBPC_StateFlashButton::NewButton(HWND parent)
{
    return states_.NewButton(keys_, parent);
}

void SBPC_StateFlashButton::Placed()
{
    states_.Apply();
}

// Like the three functions below, returns null if memory for the object cannot be obtained. An
// object whose initialisation failed is still returned, so the caller has to check its init state.
ObjectClass* CreateSB_StatePushButton(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) SB_StatePushButton(parent, objectName);
}

ObjectClass* CreateSB_StateFlashButton(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) SB_StateFlashButton(parent, objectName);
}

ObjectClass* CreateSBPC_StatePushButton(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) SBPC_StatePushButton(parent, objectName);
}

ObjectClass* CreateSBPC_StateFlashButton(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) SBPC_StateFlashButton(parent, objectName);
}
