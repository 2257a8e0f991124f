// The configuration's interface that every object reaches through ObjectClass::GetConfig: printing,
// the parameter store, tick registration, deferred calls, work fields, loading and running, and
// the host keyboard shared by the running instances. ConfigClass implements it; the interface
// class itself implements DestroyWorkField, SetLastErrorTime, SetTicksUser and IsConfigNotLoaded
// and keeps the state that those and the clock use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sorvex/main_classes.h"
#include "sorvex/spin_lock.h"

class WorkField;
class WFTabsClass;
struct ValueName;

class ConfigInterface : public InterfaceClass {
public:
    explicit ConfigInterface(ObjectClass* owner) : InterfaceClass(owner, "ConfigInterface") {}
    ~ConfigInterface() override = default;

    // The operations in their fixed order.
    virtual WorkField* CreateWorkField(const char* tabTitle, WorkfieldOwnerInterface* owner, bool separateWindow) = 0;
    virtual void DockWorkField(WorkField** field) = 0;
    virtual void DestroyWorkField(WorkField** field) = 0;
    virtual void SetLastErrorTime(uint32_t tickCount);
    virtual void ActivateObjectWindow(WorkField* field) = 0;
    virtual void SetLanguage(const char* languageName) = 0;
    virtual void Print(const char* text) = 0;
    virtual void PrintWarning(const char* text) = 0;
    virtual void PrintError(const char* text) = 0;
    virtual uint8_t* GetHostKeyStates() = 0;
    virtual int LoadStringParameter(ObjectClass* object, const char* key, char* buffer256,
                                    const char* defaultValue) = 0;
    virtual void SaveStringParameter(ObjectClass* object, const char* key, const char* value) = 0;
    virtual bool HasParameter(ObjectClass* object, const char* key) = 0;
    virtual void LoadPathParameter(ObjectClass* object, const char* key, char* buffer, const char* defaultValue) = 0;
    virtual void SavePathParameter(ObjectClass* object, const char* key, const char* path) = 0;
    virtual bool HasPathParameter(ObjectClass* object, const char* key) = 0;
    virtual void LoadEscapedStringParameter(ObjectClass* object, const char* key, char* buffer,
                                            const char* defaultValue) = 0;
    virtual void SaveEscapedStringParameter(ObjectClass* object, const char* key, const char* text) = 0;
    virtual bool HasEscapedStringParameter(ObjectClass* object, const char* key) = 0;
    virtual int LoadIntParameter(ObjectClass* object, const char* key, int defaultValue, int format, int minimum,
                                 int maximum) = 0;
    virtual int LoadListedIntParameter(ObjectClass* object, const char* key, int defaultValue, int format,
                                       const int* allowed, int count) = 0;
    virtual int LoadNamedIntParameter(ObjectClass* object, const char* key, int defaultValue, int format,
                                      const std::vector<ValueName>* names) = 0;
    virtual bool LoadBoolParameter(ObjectClass* object, const char* key, bool defaultValue) = 0;
    virtual void SaveIntParameter(ObjectClass* object, const char* key, int value, int format) = 0;
    virtual bool HasIntParameter(ObjectClass* object, const char* key) = 0;
    virtual COLORREF LoadColorParameter(ObjectClass* object, const char* key, COLORREF defaultValue) = 0;
    virtual void SaveColorParameter(ObjectClass* object, const char* key, COLORREF value) = 0;
    virtual bool HasColorParameter(ObjectClass* object, const char* key) = 0;
    virtual void StartEmulation(ObjectClass* parentBus) = 0;
    virtual void StopEmulation() = 0;
    // add true appends (once), false removes; false only for a user of another generation.
    virtual bool SetTicksUser(TicksUserInterface* user, bool add);
    // mode 1 adds, 0 removes, any other only checks the generation.
    virtual bool SetFastTicksUser(FastTicksUserInterface* user, int mode) = 0;
    virtual void PostDeferredCall(VoidCallback call) = 0;
    virtual bool LoadConfig(const char* file) = 0;
    virtual void CloseConfig() = 0;
    virtual bool IsConfigNotLoaded();
    virtual const char* GetConfigFile() = 0;
    virtual const char* GetMainConfigFolder() = 0;
    virtual void CloseMainWindow() = 0;
    virtual void SetCapturedKey(uint8_t key) = 0;
    virtual void ClearCapturedKey(uint8_t key) = 0;
    virtual void SetNoRepeatKey(uint8_t key) = 0;
    virtual void ClearNoRepeatKey(uint8_t key) = 0;
    virtual void SetCaptureWindow(HWND window) = 0;
    virtual void ReleaseCaptureWindow(HWND window) = 0;
    virtual void LockKeyboardState() = 0;
    virtual void UnlockKeyboardState() = 0;
    virtual HWND GetCaptureWindow() = 0;
    virtual void SetWantedNumLock(bool on) = 0;
    virtual void SetWantedScrollLock(bool on) = 0;
    virtual void SetWantedCapsLock(bool on) = 0;
    virtual void SaveNumLock() = 0;
    virtual void SaveScrollLock() = 0;
    virtual void SaveCapsLock() = 0;
    virtual void RestoreNumLock() = 0;
    virtual void RestoreScrollLock() = 0;
    virtual void RestoreCapsLock() = 0;
    virtual uint32_t* GetActivityCounter() = 0;
    virtual const char* StripProgramFolder(const char** path) = 0;

    // For the implementation and the clock.
    uint32_t GetLastErrorTime() const { return lastErrorTime_; }
    // Entry i of a ticks list read under its lock, or none past the end: the clock walks by index,
    // so users may register and unregister from within a tick.
    TicksUserInterface* GetTicksUserAt(size_t i);
    FastTicksUserInterface* GetFastTicksUserAt(size_t i);

protected:
    // The top-level configuration's side of SetFastTicksUser and PostDeferredCall.
    bool ChangeFastTicksUsers(FastTicksUserInterface* user, int mode);
    void AppendDeferredCall(VoidCallback call) { currentDeferredCalls_->push_back(call); }
    // Hands the calls posted so far to the caller and lets new posts go to the other vector.
    std::vector<VoidCallback>& SwapDeferredCalls();

    uint8_t configNotLoaded_ = 1;
    std::string configFile_;
    std::string configFolder_;
    WFTabsClass* tabs_ = nullptr;
    uint32_t lastErrorTime_ = 0;
    std::vector<TicksUserInterface*> ticksUsers_;
    SpinLock ticksUsersLock_;
    std::vector<FastTicksUserInterface*> fastTicksUsers_;
    SpinLock fastTicksUsersLock_;
    std::vector<VoidCallback> deferredCalls_[2];
    std::vector<VoidCallback>* currentDeferredCalls_ = &deferredCalls_[0];
};
