// The configuration object (type "Config"): reads a configuration file, creates and owns the
// objects it names, keeps their parameters in that file, prints to its console tab, drives the
// user-interface clock and runs its bus in an emulation thread. The host creates one top-level
// configuration; a line of [objects] that names a configuration file creates a nested one.
//
// Where the members are implemented:
//   config_class.cpp    construction, destruction, the factory, small interface operations
//   config_params.cpp   the parameter store
//   config_load.cpp     LoadConfig
//   config_print.cpp    printing, the console's log, font zoom, colour changes
//   config_keyboard.cpp the shared keyboard block operations and key routing
//   config_links.cpp    [links] statements
//   config_export.cpp   [export] statements and what a loaded nested configuration shows
//   config_run.cpp      StartEmulation, StopEmulation, CloseConfig
//   config_clock.cpp    the 15 ms clock, ticks users, deferred calls
//   config_windows.cpp  object work fields, separate windows, the configuration window procedure
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/shared_memory.h"
#include "sorvex/WFConsole.h"
#include "sorvex/WFTabs.h"
#include "sorvex/abstract_model_keyboard.h"
#include "sorvex/config_interface.h"
#include "sorvex/params.h"
#include "sorvex/sockets.h"
#include "sorvex/spin_lock.h"
#include "sorvex/workfield_class.h"
#include "sorvex/workfield_owner.h"

class BusInterface;
class Console2;

// The keyboard state shared by every running instance (828 bytes; offsets are fixed).
struct SharedKeyboardState {
    uint32_t hookOwner;  // process id of the instance with the keyboard hook; 0 none
    uint8_t wantedNumLock;
    uint8_t reserved5[3];
    uint32_t numLockToggleTime;  // tick count of the program's last toggle; 0 never
    uint8_t wantedCapsLock;
    uint8_t reserved13[3];
    uint32_t capsLockToggleTime;
    uint8_t wantedScrollLock;
    uint8_t reserved21[3];
    uint32_t scrollLockToggleTime;
    uint32_t anyLockToggleTime;
    uint8_t savedNumLock;
    uint8_t savedCapsLock;
    uint8_t savedScrollLock;
    uint8_t currentNumLock;
    uint8_t currentCapsLock;
    uint8_t currentScrollLock;
    uint8_t numLockLatch;
    uint8_t capsLockLatch;
    uint8_t scrollLockLatch;
    uint8_t reserved41[3];
    uint32_t topLevelCount;    // top-level configurations of all instances
    uint32_t activityCounter;  // mouse clicks and wheel turns
    uint32_t captureWindow;    // window handle value receiving captured keys; 0 none
    uint8_t keyDown[256];      // 0x80 while down
    uint8_t captured[256];
    uint8_t noRepeat[256];
    int32_t lockWord;  // guards the capture fields: 0 free, 1 taken
};
static_assert(sizeof(SharedKeyboardState) == 828);

class ConfigClass : public SocketOwnerClass,
                    public WorkfieldOwnerClass,
                    public ConfigInterface,
                    public AbstractKeyboard_AttachPointOwner {
public:
    // The shared block is named after the program, "zvMainConfigSharedMemory", and its display.
    static constexpr const char* kSharedBlockSuffix = "MainConfigSharedMemory";
    static constexpr UINT kTimerId = 777;
    static constexpr UINT kTimerMs = 15;
    static constexpr UINT kLoadIdMessage = 0x8001;
    // Posted by the print operations from any thread: bring the console tab forward.
    static constexpr UINT kSelectConsoleMessage = WM_APP + 0x20;
    static constexpr uint32_t kErrorActivationHoldMs = 10000;
    static constexpr int kMinimumFontSize = 14;
    static constexpr int kMaximumFontSize = 36;
    // Key indexes of the shared key-down table.
    static constexpr uint8_t kLeftCtrlKey = 0x1D;
    static constexpr uint8_t kRightCtrlKey = 0x9D;

    // parent: the parent's configuration for a nested one. An empty alias makes the top-level
    // configuration, which works for the host (GetHostInfo) and ignores parent. A file given is
    // loaded at once.
    ConfigClass(ConfigInterface* parent, const char* alias, const char* configFile);
    ~ConfigClass() override;

    // ---- SocketOwnerInterface (config_export.cpp; ZoomConsoleFont in config_print.cpp)
    const std::vector<SocketClass*>& GetSockets() override;
    virtual LRESULT ZoomConsoleFont(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // ---- TicksUserInterface (config_clock.cpp)
    void OnTick() override;

    // ---- WorkfieldOwnerInterface
    void OnSysColorChange() override;  // config_print.cpp
    void OnTimer() override;           // config_clock.cpp
    HWND GetFocusWindow() override;
    void OnActivate(bool active) override;                                                   // config_keyboard.cpp
    LRESULT OnMouseWheel(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;  // config_print.cpp
    LRESULT OnKeyMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;  // config_keyboard.cpp
    void OnResize(RECT rect) override;

    // ---- ConfigInterface, in the interface's order
    WorkField* CreateWorkField(const char* tabTitle, WorkfieldOwnerInterface* owner,
                               bool separateWindow) override;  // config_windows.cpp
    void DockWorkField(WorkField** field) override;            // config_windows.cpp
    void DestroyWorkField(WorkField** field) override;         // config_windows.cpp
    void ActivateObjectWindow(WorkField* field) override;      // config_print.cpp
    void SetLanguage(const char* languageName) override;
    void Print(const char* text) override;         // config_print.cpp
    void PrintWarning(const char* text) override;  // config_print.cpp
    void PrintError(const char* text) override;    // config_print.cpp
    uint8_t* GetHostKeyStates() override;          // config_keyboard.cpp
    // The parameter store (config_params.cpp).
    int LoadStringParameter(ObjectClass* object, const char* key, char* buffer256, const char* defaultValue) override;
    void SaveStringParameter(ObjectClass* object, const char* key, const char* value) override;
    bool HasParameter(ObjectClass* object, const char* key) override;
    void LoadPathParameter(ObjectClass* object, const char* key, char* buffer, const char* defaultValue) override;
    void SavePathParameter(ObjectClass* object, const char* key, const char* path) override;
    bool HasPathParameter(ObjectClass* object, const char* key) override;
    void LoadEscapedStringParameter(ObjectClass* object, const char* key, char* buffer,
                                    const char* defaultValue) override;
    void SaveEscapedStringParameter(ObjectClass* object, const char* key, const char* text) override;
    bool HasEscapedStringParameter(ObjectClass* object, const char* key) override;
    int LoadIntParameter(ObjectClass* object, const char* key, int defaultValue, int format, int minimum,
                         int maximum) override;
    int LoadListedIntParameter(ObjectClass* object, const char* key, int defaultValue, int format, const int* allowed,
                               int count) override;
    int LoadNamedIntParameter(ObjectClass* object, const char* key, int defaultValue, int format,
                              const std::vector<ValueName>* names) override;
    bool LoadBoolParameter(ObjectClass* object, const char* key, bool defaultValue) override;
    void SaveIntParameter(ObjectClass* object, const char* key, int value, int format) override;
    bool HasIntParameter(ObjectClass* object, const char* key) override;
    COLORREF LoadColorParameter(ObjectClass* object, const char* key, COLORREF defaultValue) override;
    void SaveColorParameter(ObjectClass* object, const char* key, COLORREF value) override;
    bool HasColorParameter(ObjectClass* object, const char* key) override;
    void StartEmulation(ObjectClass* parentBus) override;                    // config_run.cpp
    void StopEmulation() override;                                           // config_run.cpp
    bool SetFastTicksUser(FastTicksUserInterface* user, int mode) override;  // config_clock.cpp
    void PostDeferredCall(VoidCallback call) override;                       // config_clock.cpp
    bool LoadConfig(const char* file) override;                              // config_load.cpp
    void CloseConfig() override;                                             // config_run.cpp
    const char* GetConfigFile() override;
    const char* GetMainConfigFolder() override;
    void CloseMainWindow() override;
    // The shared keyboard block (config_keyboard.cpp).
    void SetCapturedKey(uint8_t key) override;
    void ClearCapturedKey(uint8_t key) override;
    void SetNoRepeatKey(uint8_t key) override;
    void ClearNoRepeatKey(uint8_t key) override;
    void SetCaptureWindow(HWND window) override;
    void ReleaseCaptureWindow(HWND window) override;
    void LockKeyboardState() override;
    void UnlockKeyboardState() override;
    HWND GetCaptureWindow() override;
    void SetWantedNumLock(bool on) override;
    void SetWantedScrollLock(bool on) override;
    void SetWantedCapsLock(bool on) override;
    void SaveNumLock() override;
    void SaveScrollLock() override;
    void SaveCapsLock() override;
    void RestoreNumLock() override;
    void RestoreScrollLock() override;
    void RestoreCapsLock() override;
    uint32_t* GetActivityCounter() override;
    const char* StripProgramFolder(const char** path) override;  // config_params.cpp

    // ---- ObjectClass
    SocketOwnerInterface* GetSocketOwner() override { return this; }
    WorkfieldOwnerInterface* GetWorkfieldOwner() override { return this; }
    using WorkfieldOwnerClass::DockWorkField;
    ParameterMap* GetParameterMap(int kind) override;                 // config_export.cpp
    GlobalClass* FindParameter(int kind, const char* name) override;  // config_export.cpp
    InterfaceClass* FindInterface(const char* name) override;         // config_export.cpp
    void OnLanguageChanged(const char* languageName) override { SetLanguage(languageName); }

    // ---- Parts of the configuration for its own code and for tests
    bool IsTopLevel() const { return topLevel_ != 0; }
    bool IsLoading() const { return loading_ != 0; }
    HWND GetConfigWindow() const { return configWindow_; }
    WFConsole* GetConsole() const { return console_; }
    WFTabsClass* GetTabs() const { return tabs_; }
    WorkField* GetConsoleTab() const { return consoleTab_; }
    uint32_t GetLoadId() const { return loadId_; }
    BusInterface* GetBus() const { return bus_; }
    SharedKeyboardState* GetSharedKeyboardState() const { return keyboardState_; }
    const std::vector<ConfigInterface*>& GetNestedConfigs() const { return nestedConfigs_; }
    // The console's text and log, or none before the console exists.
    Console2* GetConsoleText() const;
    // The object of an alias of the object table, or none.
    ObjectClass* FindObject(const char* alias) const;
    StateVarType& LogState() { return log_; }
    IntegerParameter& ActivationModeParameter() { return activationMode_; }
    IntegerParameter& FontSizeParameter() { return fontSize_; }

    // The configuration that the host print hooks print on: the first one constructed.
    static ConfigClass* GetFirstConfig();
    // The print entry stored in the host's print hooks.
    static void ConfigPrintHook(const char* text);

    // Forgets the deferred calls not yet run (config_clock.cpp): a close releases their objects.
    void DropDeferredCalls();

    // [links] (config_links.cpp): one statement; true when it reported an error.
    bool ParseLinksLine(const char* line);
    // [export] (config_export.cpp): one statement.
    void ParseExportLine(const char* line);

private:
    struct ModuleEntry {
        uint64_t handle = 0;
        InternalsRecord* record = nullptr;
        std::string fileSpec;
        SetModuleLanguageFunction setLanguage = nullptr;
        CreateObjectFunction createObject = nullptr;
    };
    struct ObjectEntry {
        ObjectClass* object = nullptr;
        std::string moduleAlias;  // "" for the configuration itself and nested configurations
    };
    struct SeparateWindow {
        WorkField* field = nullptr;
        std::string title;
    };

    // config_class.cpp
    void OpenSharedBlock();
    void CloseSharedBlock();
    void CreateConfigWindow();
    void DestroyConfigWindow();
    // The name and configuration that the configuration's own keys use ("Config", itself), and back.
    void EnterOwnIdentity();
    void LeaveOwnIdentity();

    // config_params.cpp
    bool IsOwnStore();
    std::string StoreSection(ObjectClass* object) const;
    std::string ComposedKey(ObjectClass* object, const char* key) const;
    ConfigInterface* ParentStoreFor(ObjectClass* object, const char* key, std::string* composedKey);

    // config_load.cpp
    void LoadOwnSettings();
    bool PassRecursionGuard();
    uint32_t ProbeLoadId(HWND window);
    void ReadModules();
    void ReadObjects();
    void ReadObjectLine(const char* line);
    void CreateNestedConfig(const std::string& alias, const std::string& path);
    void CreateModuleObject(const std::string& alias, const std::string& moduleAlias, const std::string& type,
                            const std::string& wrongObjectLine);
    void ReadLinks();
    void SettleBuses();
    void LoadAllInitialStates();
    void ReadExports();
    int ReadSection(const char* section);
    void PrintLoadError(const char* text);
    // Printed only with ExtendedStartLog: format with the seconds since the load began, then arg.
    void PrintTimed(const char* format, const char* arg = "");
    double LoadSeconds() const;

    // config_print.cpp
    // fromStream: what the text and byte inputs received, which may leave a line open. relayed: text
    // another configuration's console printed first.
    void PrintColored(const char* text, int minimumMode, const IntegerParameter* colour, bool fromStream = false,
                      bool relayed = false);
    // The text on the "Log" output, and to the host's echo hook unless it is relayed.
    void WriteLog(const char* text, bool relayed = false);
    void OnTextReceived(uintptr_t data, SocketClass* sender);
    void OnByteReceived(uintptr_t data, SocketClass* sender);
    void OnLogStateChanged(const char* name, int rawState);
    void OnConsoleKey(int character);
    void SelectConsoleTab();

    // config_keyboard.cpp
    bool OnKeyboardAttached(ObjectClass* keyboardObject);
    void CaptureSpecialKeys(bool capture);
    bool IsConsoleTabCurrent() const;
    // Brings the host lock keys to the wanted states at once, waiting between the toggles.
    void SyncLockKeys();
    // Every tick of a top-level configuration: takes the keyboard hook when no live instance holds it, and, as
    // its owner, makes at most one lock-key toggle.
    void HookAndToggleLockKeys();
    // Removes the hook when this instance owns it, before the block it reads goes.
    void ReleaseKeyboardHook();

    // config_export.cpp
    bool ExportSocket(ObjectClass* object, const std::string& type, const std::string& name, int direction);
    bool ExportState(ObjectClass* object, const std::string& name);
    bool ExportInterface(ObjectClass* object, const std::string& name);
    // A report about the [export] line being read; the two syntax reports mark a character.
    void ReportExportError(const std::string& message);
    void ReportExportSignError(const char* position);
    void ReportExportBracketError(const char* position);

    // config_run.cpp
    static int EmulationThreadProc(ConfigClass* config, std::shared_ptr<std::binary_semaphore> ended);
    // This configuration or a nested one has an emulation thread that did not end when stopped.
    bool IsThreadLeftRunningInTree() const;
    // Stops the emulation of the nested configurations, depth first, then the own one.
    void StopEmulationTree();
    // Every object of the tree with threads of its own ends them (nested configurations first).
    void StopThreadsTree();
    void SaveSeparateWindowPlacements();

    // config_clock.cpp
    void RunDeferredCalls();

    // config_windows.cpp
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // A Ctrl+click made a page of the tab strip a separate window.
    void OnWorkFieldSeparated(WorkField* field);
    // TCN_SELCHANGE of the tab strip: the keyboard capture follows the console tab.
    void OnTabChanged();
    // The name of the object that owns a work field ("" when none).
    static const char* WorkFieldObjectName(WorkField* field);
    // The listed separate windows, copied under the list's lock: showing a window activates it,
    // and the activation walks the list again.
    std::vector<WorkField*> SeparateWindowFields();
    bool IsSeparateWindowListed(WorkField* field);

    // ---- Members in their order of construction
    StateVarType log_;
    std::binary_semaphore startEvent_{0};  // auto-reset: the emulation thread has begun
    // The start is answered (the message printed, or the bus stopped): the thread may run its bus,
    // so the machine's first output comes after the message.
    std::binary_semaphore startAnswered_{0};
    uint8_t active_ = 0;
    HWND configWindow_ = nullptr;  // of class "ConfigWindowClass"
    WFConsole* console_ = nullptr;
    Input_SocketClass textInput_;
    Input_SocketClass byteInput_;
    TextOutput_SocketClass logOutput_;
    Output_SocketClass byteOutput_;
    std::map<std::string, ModuleEntry> modules_;
    std::map<std::string, ObjectEntry> objects_;  // byte order of the aliases
    std::vector<char> sectionBuffer_;
    int32_t* keyboardLockWord_ = nullptr;
    uint32_t loadId_ = 0;
    uint8_t topLevel_ = 0;
    uint8_t destroying_ = 0;
    std::thread emulationThread_;
    // Released by the emulation thread as it ends; shared, so that a thread left running never
    // touches a released configuration through it.
    std::shared_ptr<std::binary_semaphore> threadEnded_;
    bool threadLeftRunning_ = false;
    uint8_t restoreNumLock_ = 0;
    uint8_t restoreScrollLock_ = 0;
    uint8_t restoreCapsLock_ = 0;
    IntegerParameter extendedStartLog_;
    IntegerParameter fontSize_;
    StringParameter fontFace_;
    IntegerParameter backgroundColor_;
    IntegerParameter errBackgroundColor_;
    IntegerParameter warnBackgroundColor_;
    IntegerParameter activationMode_;
    WorkField* consoleTab_ = nullptr;
    uint8_t runInParentThread_ = 0;
    platform::SharedMemoryBlock sharedBlock_;
    SharedKeyboardState* keyboardState_ = nullptr;
    // The last try of the hook owner's claim while another process owned the hook.
    bool hookClaimTried_ = false;
    uint32_t hookClaimTry_ = 0;
    std::vector<SeparateWindow> separateWindows_;
    SpinLock separateWindowsLock_;
    std::vector<ConfigInterface*> nestedConfigs_;
    uint8_t loading_ = 0;
    uint32_t tickCounter_ = 0;
    // Filled by [export].
    std::vector<SocketClass*> exportedSockets_;
    ParameterMap exportedStates_;  // state variables of inner objects by name
    std::map<std::string, InterfaceClass*> exportedInterfaces_;
    const char* exportLineStart_ = nullptr;  // the [export] line being read

    // Besides the table: the configuration's bus, the host record and parent, printing and loading.
    BusInterface* bus_ = nullptr;
    HostInfo* host_ = nullptr;
    ConfigInterface* parent_ = nullptr;
    std::string ownName_;
    std::string language_;  // the last language given to SetLanguage (at most 127 characters)
    std::atomic<uint32_t> lastActivationTime_{0};
    // The inputs' text left the console's line without its end: a message starts a line of its own.
    std::atomic<bool> streamLineOpen_{false};
    uint32_t loadStartTick_ = 0;
    bool loadErrorPrinted_ = false;
    std::vector<ObjectClass*> loadBuses_;  // the buses accepted by [objects], in order
    std::string realPathLoading_;          // entered into the process's set of files being loaded
};

// The factory of the type "Config": no file to load.
ObjectClass* CreateConfig(ConfigInterface* parent, const char* objectName);
