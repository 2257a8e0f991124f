// Base of objects with a window of their own: asks the configuration for a tab or a separate window,
// puts a control bar at the top and a status bar at the bottom of the inner window, divides the rest
// for the object's view and keeps the separate window's placement.
#pragma once

#include "sorvex/params.h"
#include "sorvex/workfield_class.h"

class WorkfieldOwnerClass : public TicksUserClass, public WorkfieldOwnerInterface {
public:
    static constexpr int kBarHeight = 20;

    WorkfieldOwnerClass();
    ~WorkfieldOwnerClass() override;

    void OnSysColorChange() override;
    void Arrange(bool relayoutFrame) override;
    void DockWorkField() override;
    WorkfieldOwnerInterface* GetWorkfieldOwner() override { return this; }

    StringConstant TabTitle;
    StateVarType SeparateWindow;
    IntegerParameter SeparateWindow_X0_px;
    IntegerParameter SeparateWindow_Y0_px;
    IntegerParameter SeparateWindow_DX_px;
    IntegerParameter SeparateWindow_DY_px;

private:
    void TakeWorkField();
    void TakeHostWorkArea();
    bool CheckWorkFieldGeneration();
    void CreateBars(bool sizeGrip);
};
