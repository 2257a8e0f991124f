// Status-bar parts: objects of a configuration that put texts and controls into a bar of an object with a work
// field and bind them to the states, parameters and devices of other objects. The bases of parts and part
// controls, and "SB_Part", a text field that holds part controls.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "sorvex/controls.h"
#include "sorvex/params.h"
#include "sorvex/sbar_part_interface.h"
#include "sorvex/status_bar.h"

// Keeps a control that a part made, and lets the control clear the holder when it goes.
template <class T>
T* KeepControl(T* control, T** holder)
{
    static_assert(std::is_base_of_v<ControlsClass, T>);
    *holder = control;
    control->RegisterPointer(reinterpret_cast<ControlsClass**>(holder));
    return control;
}

class SBarPart_ObjectClass : public SBarPart_ObjectInterface, public virtual ObjectClass {
public:
    // Reads "SB_Part_Data" and puts the binding handler first.
    SBarPart_ObjectClass();

    int GetPosition() const { return position_; }
    int GetPriority() const { return priority_; }
    bool IsHidden() const { return hidden_ != 0; }
    int GetPartHandle() const { return partHandle_; }
    // The name under which a state-button part links itself to states; empty for the other types.
    const std::string& GetPartName() const { return partName_; }

    // Sets the text field's text again, translated, once the part is in a bar.
    void OnLanguageChanged(const char* languageName) override;

protected:
    // Appends the type's placing handler and its attach point ("StatusBarPart").
    void AddPlacing(PlaceInBarCallback place, AttachCallback attach);
    // The owner's work-field window of the bound bar: the reference and owner window of menus and dialogs.
    HWND GetOwnerWindow() const;
    // The bar refused: its reason becomes the part's.
    bool Refused();
    // AddPart, keeping the handle; false when the bar refused.
    bool AddToBar(int textFieldWidth, ControlsClass* control);
    void SetFieldText(const std::string& text);

    int partHandle_ = 0;
    std::string fieldText_;
    std::string partName_;

private:
    bool BindStatusBar(WorkfieldOwnerStatusBarClass* bar);

    int position_ = 1;
    int priority_ = 0;
    int hidden_ = 0;
};

class SBarPartControl_ObjectClass : public ObjectClass, public SBarPartControl_ObjectInterface {
public:
    SBarPartControl_ObjectClass(ConfigInterface* config, const char* typeName, const char* objectName);

    const std::string& GetControlObjectName() const { return controlName_; }

protected:
    void AddStateAttachPoint(AttachCallback attach);

    std::string controlName_;
};

// "SB_Part": a text field of the bar, with room for part controls.
class SB_Part : public SBarPart_ObjectClass {
public:
    SB_Part(ConfigInterface* config, const char* objectName);

private:
    bool Place(WorkfieldOwnerStatusBarClass* bar);
    bool AttachControl(ObjectClass* object);
    // Puts the part control's control into the bar: a new part, or the end of this one.
    bool PlaceControl(SBarPartControl_ObjectInterface* partControl);

    int textFieldWidth_ = 53;
    std::vector<SBarPartControl_ObjectInterface*> controls_;
};

// The file-name part of a path: after the last '\', '/' or ':' (one trailing separator ignored).
std::string FileNamePart(const char* path);

// "<program>_<type>_<n>", n counting from 1 per type for the whole process.
std::string MakePartName(const char* typeName);

ObjectClass* CreateSB_Part(ConfigInterface* parent, const char* objectName);
