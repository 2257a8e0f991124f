/*
 * Gives an object a window of its own and divides it. A named object asks the configuration for a
 * work field, as a tab or a separate window; an object with an empty name takes over the host's
 * work area. Both paths go through the same generation check before the bars are created, and a
 * mismatch leaves an error text and init state 0. Arrange then cuts the bars off the client
 * rectangle and hands the rest to OnResize.
 */
#include "sorvex/workfield_owner.h"

#include <cstring>

#include "sorvex/WFObject.h"
#include "sorvex/config_interface.h"
#include "sorvex/status_bar.h"

WorkfieldOwnerClass::WorkfieldOwnerClass()
    : ObjectClass(ObjectClass::FallbackTag{}, "WorkfieldOwnerClass"), WorkfieldOwnerInterface(this),
      TabTitle("TabTitle", nullptr, this, "", kModeConfig, false),
      SeparateWindow("SeparateWindow", false, this, 0, false, true),
      SeparateWindow_X0_px("SeparateWindow_X0_px", nullptr, this, 0, 0, 0, {}, kFormatSigned, kModeConfig, false),
      SeparateWindow_Y0_px("SeparateWindow_Y0_px", nullptr, this, 0, 0, 0, {}, kFormatSigned, kModeConfig, false),
      SeparateWindow_DX_px("SeparateWindow_DX_px", nullptr, this, 800, 100, 16000, {}, kFormatUnsigned, kModeConfig,
                           false),
      SeparateWindow_DY_px("SeparateWindow_DY_px", nullptr, this, 600, 80, 12000, {}, kFormatUnsigned, kModeConfig,
                           false)
{
    if (GetInitState() == 0)
        return;
    if (*GetName() != 0)
        TakeWorkField();
    else
        TakeHostWorkArea();
}

WorkfieldOwnerClass::~WorkfieldOwnerClass()
{
    // The bars keep states in this object: they go with it, before the work field.
    if (controlBar_)
        controlBar_->Release();
    if (statusBar_)
        statusBar_->Release();
    if (workField_ == nullptr)
        return;
    if (*GetName() != 0) {
        if (ConfigInterface* config = GetConfig())
            config->DestroyWorkField(&workField_);
    } else {
        // The host's work area outlives this owner.
        workField_->SetOwner(nullptr);
    }
}

void WorkfieldOwnerClass::TakeWorkField()
{
    std::string title = TabTitle.GetValue();
    // Without a configured title the tab shows the object name with blanks for underscores:
    // My_View becomes My View.
    if (title.empty()) {
        title = GetName();
        for (char& c : title)
            if (c == '_')
                c = ' ';
    }
    tabTitle_ = title;
    SeparateWindow.SetState(0);
    SeparateWindow.Load();
    SeparateWindow_X0_px.Load();
    SeparateWindow_Y0_px.Load();
    SeparateWindow_DX_px.Load();
    SeparateWindow_DY_px.Load();

    ConfigInterface* config = GetConfig();
    if (config)
        workField_ = config->CreateWorkField(tabTitle_.c_str(), this, SeparateWindow.GetState() == 1);
    // Without a field the object takes over the error text of the configuration's owner, or an
    // empty one, and ends with init state 0 and no bars.
    if (workField_ == nullptr) {
        ObjectClass* configObject = config ? config->GetOwner() : nullptr;
        SetErrorText(configObject ? configObject->GetErrorText() : "");
        SetInitState(0);
        return;
    }
    if (!CheckWorkFieldGeneration())
        return;
    window_ = workField_->GetInnerWindow();
    CreateBars(false);
}

void WorkfieldOwnerClass::TakeHostWorkArea()
{
    HostInfo* host = GetHostInfo();
    mainWindow_ = host->mainWindow;
    workField_ = host->workArea;
    // A null work area sets no error: the init state stays as it was, window_ stays null and no
    // bars are made.
    if (workField_ == nullptr || !CheckWorkFieldGeneration())
        return;
    workField_->SetOwner(this);
    window_ = workField_->GetInnerWindow();
    CreateBars(true);
}

bool WorkfieldOwnerClass::CheckWorkFieldGeneration()
{
    if (workField_->GetGeneration() == 1)
        return true;
    SetErrorText(FormatGenerationError("WorkField"));
    SetInitState(0);
    return false;
}

void WorkfieldOwnerClass::CreateBars(bool sizeGrip)
{
    controlBar_ = new WorkfieldOwnerStatusBarClass(this, window_, "ControlBar", kBarHeight, false, true);
    statusBar_ = new WorkfieldOwnerStatusBarClass(this, window_, "StatusBar", kBarHeight, sizeGrip, false);
}

void WorkfieldOwnerClass::Arrange(bool relayoutFrame)
{
    // Relaying the frame may change the client size, so it comes before the rectangle is read.
    if (controlBar_ && relayoutFrame && workField_)
        workField_->Relayout();
    GetClientRect(window_, &layout_);
    if (statusBar_) {
        if (int h = statusBar_->GetHeight())
            layout_.bottom -= h;
    }
    // With a client height of 400 and both bars 20 high, the view runs from 22 to 380, or from 24
    // in the category "config". A bar of height 0 takes neither room nor gap.
    if (controlBar_) {
        if (int h = controlBar_->GetHeight())
            layout_.top += h + 2 + (std::strcmp(GetCategory(), "config") == 0 ? 2 : 0);
    }
    OnResize(layout_);
    if (statusBar_)
        statusBar_->Layout();
    if (controlBar_)
        controlBar_->Layout();
}

void WorkfieldOwnerClass::OnSysColorChange()
{
    if (statusBar_)
        statusBar_->OnThemeChanged();
    if (controlBar_)
        controlBar_->OnThemeChanged();
    Arrange(false);
}

void WorkfieldOwnerClass::DockWorkField()
{
    // The configuration gets the address of the pointer, so it can replace or clear workField_
    // itself.
    if (ConfigInterface* config = GetConfig())
        config->DockWorkField(&workField_);
}
