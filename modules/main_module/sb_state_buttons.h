// Buttons bound to a named state of another object: the parts "SB_StatePushButton" and "SB_StateFlashButton"
// (a text field and the button) and the part controls "SBPC_StatePushButton" and "SBPC_StateFlashButton" (the
// button alone, placed into an "SB_Part").
#pragma once

#include <string>
#include <vector>

#include "modules/main_module/SBarPart_Objects.h"
#include "sorvex/flash_button.h"
#include "sorvex/lng.h"
#include "sorvex/push_button.h"

// The keys of the four types, read in this order.
struct StateButtonKeys {
    int textFieldWidth = 0;
    std::string textFieldText;
    int pushMode = 2;
    int inverted = 0;
    std::string onText = "On";
    std::string offText = "Off";
    std::string stateName = "Power";
    std::string lightsOffStateName = "Power";
    int width = 30, height = 18;
    int fontSize = 12, fontWeight = 600;
    int pushedX = 0, pushedY = 0, poppedX = 0, poppedY = 0;
    COLORREF onTextColor = 0, offTextColor = 0;
    COLORREF onBackground = 1, offBackground = 1;
    int poppedBorder = 1, pushedBorder = 1;
    int centerText = 0;

    // part: the text-field keys too; flash: the lamp's keys too.
    void Load(ObjectClass* object, bool part, bool flash);
    StatePushButtonParams PushParams(HWND parent, StateVarType* state) const;
    StateFlashButtonParams FlashParams(HWND parent, StateVarType* state) const;
    // The button's texts in the language chosen now.
    template <class Button>
    void Retranslate(Button* button) const
    {
        if (!button)
            return;
        button->SetOnText(LngTranslate(onText.c_str()));
        button->SetOffText(LngTranslate(offText.c_str()));
    }
};

// The state named by "StateName" of the offered object; none with the reason in the asker's error text.
StateVarType* FindOfferedState(ObjectClass* asker, ObjectClass* offered, const std::string& name);

// What the two parts share: the keys, the text field and the button beside it.
template <class Button>
class SB_StateButton : public SBarPart_ObjectClass {
public:
    ~SB_StateButton() override;
    void OnLanguageChanged(const char* languageName) override;

    Button* GetButton() const { return button_; }

protected:
    // The object is made by the derived type (ObjectClass is a virtual base); flash: the lamp's keys too.
    SB_StateButton(const char* typeName, bool flash);
    // Takes the offered object's state; a button already placed shows it.
    virtual bool AttachStateOwner(ObjectClass* object) = 0;
    virtual Button* NewButton(HWND parent) = 0;
    // After the button has been made, before it goes into the bar.
    virtual void Made() {}

    StateButtonKeys keys_;
    Button* button_ = nullptr;

private:
    bool Place(WorkfieldOwnerStatusBarClass* bar);
};

class SB_StatePushButton : public SB_StateButton<StatePushButtonClass> {
public:
    SB_StatePushButton(ConfigInterface* config, const char* objectName);

private:
    // Every offered object's state, the button switching them all.
    bool AttachStateOwner(ObjectClass* object) override;
    StatePushButtonClass* NewButton(HWND parent) override;

    std::vector<StateVarType*> states_;
};

// What the flash part and the flash part control share: the bound state and the lights-off state.
class FlashButtonStates {
public:
    ~FlashButtonStates();
    // Binds the offered object's state (a second object is refused), which a button already made then
    // shows, and links its lights-off state, when it has one (alias: the link's).
    bool Attach(ObjectClass* asker, ObjectClass* offered, const StateButtonKeys& keys, const std::string& alias,
                StateFlashButtonClass** button);
    StateFlashButtonClass* NewButton(const StateButtonKeys& keys, HWND parent) const;
    // Lights as the lights-off state says now.
    void Apply();

private:
    void OnLightsOffChanged(const char* name, int rawState);

    StateVarType* state_ = nullptr;
    StateVarType* lightsOff_ = nullptr;
    std::string alias_;
    StateFlashButtonClass** button_ = nullptr;
};

class SB_StateFlashButton : public SB_StateButton<StateFlashButtonClass> {
public:
    SB_StateFlashButton(ConfigInterface* config, const char* objectName);

private:
    bool AttachStateOwner(ObjectClass* object) override;
    StateFlashButtonClass* NewButton(HWND parent) override;
    void Made() override;

    FlashButtonStates states_;
};

// What the two part controls share: the keys, the one state shown and the button placed into an "SB_Part".
template <class Button>
class SBPC_StateButton : public SBarPartControl_ObjectClass {
public:
    ~SBPC_StateButton() override;
    void AttachToStatusBar(WorkfieldOwnerStatusBarClass* bar) override;
    void OnLanguageChanged(const char* languageName) override;

protected:
    // flash: the lamp's keys too.
    SBPC_StateButton(ConfigInterface* config, const char* typeName, const char* objectName, bool flash);
    // Takes the offered object's state (a second object is refused); a button already placed shows it.
    virtual bool AttachStateOwner(ObjectClass* object) = 0;
    virtual Button* NewButton(HWND parent) = 0;
    // After the button has been placed.
    virtual void Placed() {}

    StateButtonKeys keys_;
    Button* button_ = nullptr;
};

class SBPC_StatePushButton : public SBPC_StateButton<StatePushButtonClass> {
public:
    SBPC_StatePushButton(ConfigInterface* config, const char* objectName);

private:
    bool AttachStateOwner(ObjectClass* object) override;
    StatePushButtonClass* NewButton(HWND parent) override;

    StateVarType* state_ = nullptr;
};

class SBPC_StateFlashButton : public SBPC_StateButton<StateFlashButtonClass> {
public:
    SBPC_StateFlashButton(ConfigInterface* config, const char* objectName);

private:
    bool AttachStateOwner(ObjectClass* object) override;
    StateFlashButtonClass* NewButton(HWND parent) override;
    void Placed() override;

    FlashButtonStates states_;
};

ObjectClass* CreateSB_StatePushButton(ConfigInterface* parent, const char* objectName);
ObjectClass* CreateSB_StateFlashButton(ConfigInterface* parent, const char* objectName);
ObjectClass* CreateSBPC_StatePushButton(ConfigInterface* parent, const char* objectName);
ObjectClass* CreateSBPC_StateFlashButton(ConfigInterface* parent, const char* objectName);
