// TestConfig: a small real configuration for tests of objects that need one.
//
// - It owns a fresh temporary folder (removed again by the destructor) and counts as loaded with
//   the configuration file "test.cfg" in that folder; the folder is also its main configuration
//   folder and its start folder (with a trailing "/").
// - Parameters go through the profile functions into that file, in the section named after the
//   object with ".ini" ("Dev1.ini"), under the key as given; a missing or empty value counts as
//   absent and the default is written back at once, as the real configuration does. Integers,
//   colours and escaped strings go through the settings-file readers (number prefixes, ranges
//   clamped and lists snapped with the correction written back, value names, quoted escapes).
// - Print, PrintWarning and PrintError are captured in memory (GetPrinted and friends), from any
//   thread.
// - SetTicksUser is the interface's own; SetFastTicksUser and PostDeferredCall use the interface's
//   top-level lists. RunTicks, RunFastTicks and RunDeferredCalls drive them as the clock would.
// - Work fields are not made (CreateWorkField answers none); the keyboard block is a plain array.
// - Its ObjectClass part is named "Config"; other objects are constructed with it as parent:
//       TestConfig config;
//       MyDevice dev(&config, "Dev1");
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "sorvex/config_interface.h"

class TestConfig : public ObjectClass, public ConfigInterface {
public:
    TestConfig();
    ~TestConfig() override;

    // What was printed, in order; and by kind.
    std::string GetPrinted();
    std::string GetWarnings();
    std::string GetErrors();
    void ClearPrinted();

    const std::string& GetFolder() const { return folder_; }
    // The raw value of a key in the configuration file ("" when absent).
    std::string ReadValue(const char* section, const char* key);
    void WriteValue(const char* section, const char* key, const char* value);

    // A configuration of another generation, as seen by objects built on it.
    void SetInterfaceGeneration(unsigned generation) { ConfigInterface::generation_ = generation; }
    void SetConfigNotLoaded(bool notLoaded) { configNotLoaded_ = notLoaded ? 1 : 0; }

    void RunTicks();
    void RunFastTicks();
    void RunDeferredCalls();
    bool IsEmulationRunning() const { return emulationRunning_; }
    int GetCloseMainWindowCount() const { return closeMainWindowCount_; }

    // ConfigInterface
    WorkField* CreateWorkField(const char* tabTitle, WorkfieldOwnerInterface* owner, bool separateWindow) override;
    void DockWorkField(WorkField** field) override;
    void DestroyWorkField(WorkField** field) override;
    void ActivateObjectWindow(WorkField* field) override;
    void SetLanguage(const char* languageName) override;
    void Print(const char* text) override;
    void PrintWarning(const char* text) override;
    void PrintError(const char* text) override;
    uint8_t* GetHostKeyStates() override { return keyStates_; }
    int LoadStringParameter(ObjectClass* object, const char* key, char* buffer256, const char* defaultValue) override;
    void SaveStringParameter(ObjectClass* object, const char* key, const char* value) override;
    bool HasParameter(ObjectClass* object, const char* key) override;
    void LoadPathParameter(ObjectClass* object, const char* key, char* buffer, const char* defaultValue) override;
    void SavePathParameter(ObjectClass* object, const char* key, const char* path) override;
    bool HasPathParameter(ObjectClass* object, const char* key) override { return HasParameter(object, key); }
    void LoadEscapedStringParameter(ObjectClass* object, const char* key, char* buffer,
                                    const char* defaultValue) override;
    void SaveEscapedStringParameter(ObjectClass* object, const char* key, const char* text) override;
    bool HasEscapedStringParameter(ObjectClass* object, const char* key) override { return HasParameter(object, key); }
    int LoadIntParameter(ObjectClass* object, const char* key, int defaultValue, int format, int minimum,
                         int maximum) override;
    int LoadListedIntParameter(ObjectClass* object, const char* key, int defaultValue, int format, const int* allowed,
                               int count) override;
    int LoadNamedIntParameter(ObjectClass* object, const char* key, int defaultValue, int format,
                              const std::vector<ValueName>* names) override;
    bool LoadBoolParameter(ObjectClass* object, const char* key, bool defaultValue) override;
    void SaveIntParameter(ObjectClass* object, const char* key, int value, int format) override;
    bool HasIntParameter(ObjectClass* object, const char* key) override { return HasParameter(object, key); }
    COLORREF LoadColorParameter(ObjectClass* object, const char* key, COLORREF defaultValue) override;
    void SaveColorParameter(ObjectClass* object, const char* key, COLORREF value) override;
    bool HasColorParameter(ObjectClass* object, const char* key) override { return HasParameter(object, key); }
    void StartEmulation(ObjectClass*) override { emulationRunning_ = true; }
    void StopEmulation() override { emulationRunning_ = false; }
    bool SetFastTicksUser(FastTicksUserInterface* user, int mode) override { return ChangeFastTicksUsers(user, mode); }
    void PostDeferredCall(VoidCallback call) override { AppendDeferredCall(call); }
    bool LoadConfig(const char* file) override;
    void CloseConfig() override { configNotLoaded_ = 1; }
    const char* GetConfigFile() override { return configFile_.c_str(); }
    const char* GetMainConfigFolder() override { return configFolder_.c_str(); }
    void CloseMainWindow() override { ++closeMainWindowCount_; }
    void SetCapturedKey(uint8_t key) override { captured_[key] = 1; }
    void ClearCapturedKey(uint8_t key) override { captured_[key] = 0; }
    void SetNoRepeatKey(uint8_t key) override { noRepeat_[key] = 1; }
    void ClearNoRepeatKey(uint8_t key) override { noRepeat_[key] = 0; }
    void SetCaptureWindow(HWND window) override { captureWindow_ = window; }
    void ReleaseCaptureWindow(HWND window) override;
    void LockKeyboardState() override { keyboardLock_.Lock(0); }
    void UnlockKeyboardState() override { keyboardLock_.Unlock(); }
    HWND GetCaptureWindow() override { return captureWindow_; }
    void SetWantedNumLock(bool on) override { wantedLocks_[0] = on; }
    void SetWantedScrollLock(bool on) override { wantedLocks_[1] = on; }
    void SetWantedCapsLock(bool on) override { wantedLocks_[2] = on; }
    void SaveNumLock() override {}
    void SaveScrollLock() override {}
    void SaveCapsLock() override {}
    void RestoreNumLock() override {}
    void RestoreScrollLock() override {}
    void RestoreCapsLock() override {}
    uint32_t* GetActivityCounter() override { return &activityCounter_; }
    const char* StripProgramFolder(const char** path) override;

    bool IsKeyCaptured(uint8_t key) const { return captured_[key] != 0; }
    bool IsNoRepeatKey(uint8_t key) const { return noRepeat_[key] != 0; }

private:
    std::string Section(ObjectClass* object) const;
    std::string Read(ObjectClass* object, const char* key);
    bool Write(ObjectClass* object, const char* key, const char* value);

    std::string folder_;
    std::mutex printMutex_;
    std::string printed_, warnings_, errors_;
    bool emulationRunning_ = false;
    int closeMainWindowCount_ = 0;
    uint8_t keyStates_[256] = {};
    uint8_t captured_[256] = {};
    uint8_t noRepeat_[256] = {};
    bool wantedLocks_[3] = {};
    HWND captureWindow_ = nullptr;
    SpinLock keyboardLock_;
    uint32_t activityCounter_ = 0;
};
