// What a status-bar part object offers the bar it is attached to (it places itself in the bar), and what a
// part control offers the part that holds it (it makes its control for a bar, or releases it).
#pragma once

#include <vector>

#include "sorvex/main_classes.h"

class ControlsClass;
class WorkfieldOwnerStatusBarClass;

using PlaceInBarCallback = Callback<bool(WorkfieldOwnerStatusBarClass* bar)>;

class SBarPart_ObjectInterface : public InterfaceClass {
public:
    explicit SBarPart_ObjectInterface(ObjectClass* owner) : InterfaceClass(owner, "SBarPart_ObjectInterface") {}

    // Runs the handlers in order and stops at the first that refuses; the answer of the last one run.
    virtual bool PlaceInStatusBar(WorkfieldOwnerStatusBarClass* bar)
    {
        bool placed = false;
        for (const PlaceInBarCallback& handler : handlers_) {
            placed = handler(bar);
            if (!placed)
                break;
        }
        return placed;
    }

    WorkfieldOwnerStatusBarClass* GetBoundBar() const { return boundBar_; }

protected:
    WorkfieldOwnerStatusBarClass* boundBar_ = nullptr;
    std::vector<PlaceInBarCallback> handlers_;
};

class SBarPartControl_ObjectInterface : public InterfaceClass {
public:
    explicit SBarPartControl_ObjectInterface(ObjectClass* owner)
        : InterfaceClass(owner, "SBarPartControl_ObjectInterface")
    {
    }

    virtual ControlsClass* GetControl() { return control_; }
    // Makes the control as a child of the bar's window; none releases it.
    virtual void AttachToStatusBar(WorkfieldOwnerStatusBarClass* bar) = 0;

protected:
    ControlsClass* control_ = nullptr;
    WorkfieldOwnerStatusBarClass* bar_ = nullptr;
};
