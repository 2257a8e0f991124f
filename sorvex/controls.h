// The framework's small controls: the base that status bars and control bars place and move.
#pragma once

#include <string>
#include <vector>

#include "platform/win/win_types.h"
#include "sorvex/main_classes.h"

class ControlsClass : public GlobalClass {
public:
    ControlsClass() = default;
    // Writes 0 through every registered address.
    ~ControlsClass() override;
    ControlsClass(const ControlsClass&) = delete;
    ControlsClass& operator=(const ControlsClass&) = delete;

    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    virtual void SetX(int x) = 0;
    virtual void SetY(int y) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void Refresh() = 0;
    virtual void SetColor(COLORREF) {}
    virtual void FlashOff() {}
    virtual void FlashOn() {}
    virtual bool IsThemed() { return false; }
    // Deletes the control.
    virtual void Release();
    // The address of a pointer to this control, cleared when the control goes.
    virtual void RegisterPointer(ControlsClass** address);
    // For a holder that goes before the control.
    void UnregisterPointer(ControlsClass** address);

    const std::string& GetControlName() const { return name_; }

protected:
    std::string name_;

private:
    std::vector<ControlsClass**> pointers_;
};
