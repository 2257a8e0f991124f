// What a status-bar part object offers the bar it is attached to: it places itself in the bar.
#pragma once

#include <vector>

#include "sorvex/main_classes.h"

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
