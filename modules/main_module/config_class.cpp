/*
 * Builds and tears down a configuration with its window, tab strip and console, and joins it to
 * the keyboard state shared between instances. Construction opens the shared block, creates the
 * window, registers the object for the print hooks and only then loads the file, so that load
 * messages have a console to go to. A top-level configuration also owns the timer, the main print
 * hook and a place in the shared count; a nested one passes folder and close requests up to its
 * parent. The shared block and the window can each fail to open, so later code tests their
 * pointers.
 */
#include "modules/main_module/config_class.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

#include "modules/main_module/main_module.h"
#include "platform/win/layer.h"
#include "sorvex/lng.h"
#include "sorvex/logger.h"
#include "sorvex/member_window_proc.h"
#include "sorvex/status_bar.h"

namespace {

std::atomic<ConfigClass*> gFirstConfig{nullptr};

// The constructor's default for ActivationMode is 3, Warning.
const ValueName kActivationModes[] = {{0, "None"}, {1, "First"}, {2, "Error"}, {3, "Warning"}, {4, "Any"}};

// COLORREF keeps blue in the high byte: 0xC9C7B5 is red B5, green C7, blue C9.
constexpr COLORREF kBackgroundColor = 0xC9C7B5;
constexpr COLORREF kErrBackgroundColor = 0xB5BAC7;
constexpr COLORREF kWarnBackgroundColor = 0xB9C6C5;

}  // namespace

ConfigClass::ConfigClass(ConfigInterface* parent, const char* alias, const char* configFile)
    : ObjectClass(alias && *alias ? parent : nullptr, "config", "Config", alias,
                  Main_module_Records().FindType("Config"), false),
      ConfigInterface(this), AbstractKeyboard_AttachPointOwner(MakeCallback<&ConfigClass::OnKeyboardAttached>(this)),
      log_("Log", false, this, 0, false, false),
      textInput_("stream", "TextStream", "", this, MakeCallback<&ConfigClass::OnTextReceived>(this)),
      byteInput_("stream", "ByteStream", "", this, MakeCallback<&ConfigClass::OnByteReceived>(this)),
      logOutput_("stream", "TextStream", "Log", this, 100), byteOutput_("stream", "ByteStream", "", this),
      sectionBuffer_(1, 0),
      extendedStartLog_("ExtendedStartLog", "", this, 0, 0, 1, {}, kFormatUnsigned, kModeConfig, false),
      fontSize_("FontSize", "", this, 17, 14, 36, {}, kFormatUnsigned, kModePerClass, false),
      fontFace_("FontFace", "", this, "Courier New", kModePerClass, false),
      backgroundColor_("BackgroundColor_RGB", "", this, static_cast<int>(kBackgroundColor), 0, 0, {}, kFormatColor,
                       kModePerClass, false),
      errBackgroundColor_("ErrBackgroundColor_RGB", "", this, static_cast<int>(kErrBackgroundColor), 0, 0, {},
                          kFormatColor, kModePerClass, false),
      warnBackgroundColor_("WarnBackgroundColor_RGB", "", this, static_cast<int>(kWarnBackgroundColor), 0, 0, {},
                           kFormatColor, kModePerClass, false),
      activationMode_("ActivationMode", "", this, 3, 0, 0, kActivationModes, kFormatUnsigned, kModePerClass, false),
      parent_(parent)
{
    const bool topLevel = alias == nullptr || *alias == '\0';
    host_ = GetHostInfo();
    // In init state 0 the object stays a shell with no shared block, window or print hook. The
    // destructor makes the same test and then has nothing to undo.
    if (ObjectClass::GetInitState() == 0) {
        if (topLevel) {
            topLevel_ = 1;
            SetObjectName("Config");
            SetConfig(this);
        }
        return;
    }
    host_->secondPrintHook = &ConfigClass::ConfigPrintHook;
    OpenSharedBlock();
    if (topLevel) {
        topLevel_ = 1;
        SetObjectName("Config");
        if (keyboardState_ != nullptr)
            ++keyboardState_->topLevelCount;
        SetConfig(this);
        host_->printHook = &ConfigClass::ConfigPrintHook;
    } else if (configFile == nullptr || *configFile == '\0') {
        // Construction goes on after this error, because the text can be printed only once the
        // window and its console exist. CreateConfig passes no file, so a non-empty alias given to
        // it ends here.
        SetErrorText(LngTranslate("No config file to load !!!"));
        configNotLoaded_ = 1;
        SetInitState(-1);
    }
    if (keyboardState_ != nullptr)
        keyboardLockWord_ = &keyboardState_->lockWord;
    CreateConfigWindow();
    ConfigClass* none = nullptr;
    // Succeeds only while no configuration is registered, so later and nested ones leave the first
    // in place.
    gFirstConfig.compare_exchange_strong(none, this);
    Arrange(false);
    if (ObjectClass::GetInitState() == -1)
        PrintError((std::string(GetErrorText()) + "\n").c_str());
    if (configFile != nullptr && *configFile != '\0' && !LoadConfig(configFile))
        SetInitState(-1);
}

// Closes the configuration while its window and the shared block still exist, then gives up the
// keyboard state, the block and the window in that order. Only a top-level configuration touches
// the shared count and detaches the host's work area.
ConfigClass::~ConfigClass()
{
    if (ObjectClass::GetInitState() != 0) {
        destroying_ = 1;
        CloseConfig();
        if (topLevel_ && keyboardState_ != nullptr) {
            SharedKeyboardState* block = keyboardState_;
            if (block->topLevelCount > 0)
                --block->topLevelCount;
            // The count already excludes this configuration. The lock is needed only while others
            // can still change the capture fields.
            const bool othersLeft = block->topLevelCount > 0;
            if (othersLeft)
                LockKeyboardState();
            // The lock keys are left alone while some window captures keys and other
            // configurations remain; the last one out restores them regardless.
            if (block->captureWindow == 0 || !othersLeft) {
                if (restoreNumLock_)
                    RestoreNumLock();
                if (restoreScrollLock_)
                    RestoreScrollLock();
                if (restoreCapsLock_)
                    RestoreCapsLock();
            }
            // With others left, their ticks can carry out the toggles. The last configuration has
            // nobody to leave them to, so it brings the keys into line at once.
            if (othersLeft)
                UnlockKeyboardState();
            else
                SyncLockKeys();
            ReleaseKeyboardHook();
        }
        CloseSharedBlock();
        DestroyConfigWindow();
        ConfigClass* self = this;
        // Clears the registration only if it is this object's own, so destroying a nested
        // configuration does not silence the first one.
        gFirstConfig.compare_exchange_strong(self, nullptr);
        if (topLevel_) {
            // The host's work area outlives the configuration.
            if (workField_ != nullptr)
                workField_->SetOwner(nullptr);
            workField_ = nullptr;
            // A hook that someone else has installed since then is kept.
            if (host_->printHook == &ConfigClass::ConfigPrintHook)
                host_->printHook = nullptr;
            host_->quit = true;
        }
    }
}

ObjectClass* CreateConfig(ConfigInterface* parent, const char* objectName)
{
    return new ConfigClass(parent, objectName, nullptr);
}

// ---------------------------------------------------------------------------------------------

void ConfigClass::OpenSharedBlock()
{
    using Result = platform::SharedMemoryBlock::OpenResult;
    // One block per display: the instances on it share its keyboard.
    std::string name = std::string(host_->programName) + kSharedBlockSuffix;
    if (const std::string display = platform::win::DisplayName(); !display.empty())
        name += "@" + display;
    // A display name can hold slashes, which would break the block's name: display "a/b" ends the
    // name in "@a_b".
    std::replace(name.begin(), name.end(), '/', '_');
    const Result result = sharedBlock_.Open(name.c_str(), sizeof(SharedKeyboardState));
    if (result == Result::CreateFailed) {
        LogMessage("CreateFileMapping -- ERROR", 'W', __FILE__, __LINE__);
        return;
    }
    if (result == Result::MapFailed) {
        LogMessage("MapViewOfFile -- ERROR", 'W', __FILE__, __LINE__);
        return;
    }
    // Reached only when the block is mapped; after either failure the pointer stays null and the
    // constructor runs on without shared keyboard state.
    keyboardState_ = static_cast<SharedKeyboardState*>(sharedBlock_.GetData());
    // Only the instance that creates the block seeds it, so a later one does not overwrite states
    // already in use. Bit 0 of a key state is its toggle, 1 while the lock is on.
    if (sharedBlock_.IsNew()) {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keyboardState_->currentNumLock = keys[VK_NUMLOCK] & 1;
        keyboardState_->currentCapsLock = keys[VK_CAPITAL] & 1;
        keyboardState_->currentScrollLock = keys[VK_SCROLL] & 1;
    }
}

void ConfigClass::CloseSharedBlock()
{
    // Both pointers lead into the mapped block, so they are cleared before it is unmapped.
    keyboardState_ = nullptr;
    keyboardLockWord_ = nullptr;
    sharedBlock_.Close();
}

void ConfigClass::CreateConfigWindow()
{
    WNDCLASSA wc{};
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    // The class is registered once per process; nested configurations find it here and reuse it.
    if (!GetClassInfoA(instance, "ConfigWindowClass", &wc)) {
        wc = WNDCLASSA{};
        wc.style = CS_OWNDC | CS_NOCLOSE;
        wc.lpfnWndProc = &MemberWindowProc<ConfigClass, &ConfigClass::WindowProc, 0, WM_CREATE>;
        wc.cbWndExtra = sizeof(LONG_PTR);
        wc.hInstance = instance;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.lpszClassName = "ConfigWindowClass";
        // A failure is only logged; window creation below then fails too, and the null handle ends
        // the method.
        if (!RegisterClassA(&wc)) {
            LogLastError(__FILE__, __LINE__);
            LogMessage("ConfigWindowClass", 'I', __FILE__, __LINE__);
        }
    }
    HWND parent = WorkfieldOwnerInterface::GetWindow();
    RECT client{};
    GetClientRect(parent, &client);
    configWindow_ =
        CreateWindowExA(0, "ConfigWindowClass", nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                        0, client.right - client.left, client.bottom - client.top, parent, nullptr, instance, this);
    if (configWindow_ == nullptr)
        return;
    // One timer, in the top-level window, serves the whole tree.
    if (topLevel_)
        SetTimer(configWindow_, kTimerId, kTimerMs, nullptr);
    // The tab strip comes first because its window is the parent of the console's work field.
    tabs_ = new WFTabsClass(configWindow_);
    tabs_->Resize(client.right - client.left, client.bottom - client.top);

    WorkFieldParams params;
    InitWorkFieldParams(&params);
    params.parent = tabs_->GetWindow();
    params.child = 1;
    params.docked = 1;
    params.statusBar = 0;
    params.textWindowExStyle = 0;
    params.keyCallback = MakeCallback<&ConfigClass::OnConsoleKey>(this);
    console_ = new WFConsole(params);
    console_->SetBackColor(static_cast<COLORREF>(backgroundColor_.GetValue()));
    console_->SetFont(fontFace_.GetValue(), fontSize_.GetValue());
    tabs_->AddTab(console_, LngTranslate("Console"));
    // Relies on the tab just added being the current one.
    consoleTab_ = tabs_->GetCurrent();
}

void ConfigClass::DestroyConfigWindow()
{
    // Cleared before the tabs are released, so GetConsoleText returns none instead of a console
    // that is going away.
    console_ = nullptr;
    consoleTab_ = nullptr;
    if (tabs_ != nullptr) {
        tabs_->Release();
        tabs_ = nullptr;
    }
    if (configWindow_ != nullptr) {
        if (topLevel_)
            KillTimer(configWindow_, kTimerId);
        DestroyWindow(configWindow_);
        configWindow_ = nullptr;
    }
}

// Must be paired with LeaveOwnIdentity and not nested: ownName_ holds one name, and a second call
// would save "Config" over the real alias.
void ConfigClass::EnterOwnIdentity()
{
    ownName_ = GetName();
    SetObjectName("Config");
    SetConfig(this);
}

void ConfigClass::LeaveOwnIdentity()
{
    SetObjectName(ownName_.c_str());
    // A nested configuration belongs to its parent again, while a top-level one is its own
    // configuration.
    SetConfig(topLevel_ ? this : parent_);
}

ConfigClass* ConfigClass::GetFirstConfig()
{
    return gFirstConfig.load();
}

// A plain function pointer carries no object, so the target is looked up on each call; text is
// dropped when no configuration is registered.
void ConfigClass::ConfigPrintHook(const char* text)
{
    if (ConfigClass* first = gFirstConfig.load())
        first->Print(text);
}

Console2* ConfigClass::GetConsoleText() const
{
    return console_ != nullptr ? console_->GetConsole() : nullptr;
}

ObjectClass* ConfigClass::FindObject(const char* alias) const
{
    // A null alias is looked up as "", since a map key cannot be built from a null pointer.
    auto it = objects_.find(alias ? alias : "");
    return it == objects_.end() ? nullptr : it->second.object;
}

// ---------------------------------------------------------------------------------------------

HWND ConfigClass::GetFocusWindow()
{
    return tabs_ != nullptr ? tabs_->GetFocusWindow() : nullptr;
}

void ConfigClass::OnResize(RECT rect)
{
    const int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    SetWindowPos(configWindow_, nullptr, rect.left, rect.top, width, height, 0);
    if (tabs_ == nullptr)
        return;
    // Without themes a visible status bar costs the tabs one pixel row: a height of 600 gives them
    // 599, while the configuration window keeps 600.
    if (statusBar_ != nullptr && statusBar_->GetHeight() != 0 && !IsAppThemed())
        --height;
    tabs_->Resize(width, height);
}

// Modules switch first, then the console tab's title, then the objects, so an object told of the
// change can already use its module's new language. A null name counts as "".
void ConfigClass::SetLanguage(const char* languageName)
{
    language_ = std::string(languageName ? languageName : "").substr(0, 127);
    for (auto& [alias, module] : modules_)
        if (module.setLanguage != nullptr)
            module.setLanguage(language_.c_str());
    if (tabs_ != nullptr) {
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<char*>(LngTranslate("Console"));
        // Index 0 is the console's tab, the first one added.
        SendMessageA(tabs_->GetWindow(), TCM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
    for (auto& [alias, entry] : objects_)
        if (entry.object != static_cast<ObjectClass*>(this))
            entry.object->OnLanguageChanged(language_.c_str());
}

const char* ConfigClass::GetConfigFile()
{
    return configFile_.c_str();
}

const char* ConfigClass::GetMainConfigFolder()
{
    // Nested configurations pass the question upward, so all levels get the top-level folder.
    if (topLevel_ || parent_ == nullptr)
        return configFolder_.c_str();
    return parent_->GetMainConfigFolder();
}

void ConfigClass::CloseMainWindow()
{
    if (!topLevel_ && parent_ != nullptr) {
        parent_->CloseMainWindow();
        return;
    }
    if (host_->mainWindow != nullptr)
        SendNotifyMessageA(host_->mainWindow, WM_CLOSE, 0, 0);
}
