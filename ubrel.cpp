// zv, the host program's start-up: the main window with its work area, the top-level
// configuration created through the main module, the single running instance, the banner,
// loading and starting the configured file, and the message loop until the configuration is gone.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "modules/builtin_modules/builtin_modules.h"
#include "modules/main_module/main_module.h"
#include "platform/os/instance_channel.h"
#include "platform/os/time.h"
#include "platform/win/layer.h"
#include "platform/win/win_api.h"
#include "sorvex/WFObject.h"
#include "sorvex/app_print.h"
#include "sorvex/build_stamp.h"
#include "sorvex/config_interface.h"
#include "sorvex/ini_filer.h"
#include "sorvex/lng.h"
#include "sorvex/logger.h"
#include "sorvex/main_classes.h"
#include "sorvex/sockets.h"
#include "sorvex/string_format.h"
#include "sorvex/workfield_class.h"
#include "ubrel.h"

namespace ubrel {

// Runs the emulator's host process around one shared Host object. WinMain reads the settings,
// creates the window and work area, has the main module create the configuration object, asks an
// earlier instance to close, then loads the configured file and pumps messages. MainWndProc passes
// size, activation, keys and wheel on to the work area or the configuration and menu commands to
// OnMenuCommand. Closing goes through ReleaseConfig, reached from WM_CLOSE or from the end of
// WinMain, whichever comes first. The order in WinMain matters, since later steps read what
// earlier ones left in Host and HostInfo.
Host& TheHost()
{
    // Built at the first call rather than at program start, so it does not depend on the order in
    // which other static objects are initialised.
    static Host host;
    return host;
}

std::string Cut(std::string text, size_t size)
{
    // size counts the terminating zero of a C buffer, so at most size - 1 characters stay: with
    // kPathSize 4096 a longer path is cut to 4095. size must be at least 1, because 0 would wrap
    // around in the subtraction.
    if (text.size() >= size)
        text.resize(size - 1);
    return text;
}

const char* Tr(const char* text)
{
    return LngTranslate(text);
}

std::string Upper(std::string text)
{
    // The step through unsigned char is needed because toupper is undefined for negative values,
    // which bytes above 0x7F are where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// ---------------------------------------------------------------------------------------------
// Without a display nothing is shown: the configuration consoles' text goes to standard output.

namespace {

void PrintToStandardOutput(const char* text)
{
    std::fputs(platform::win::TextToUtf8(text).c_str(), stdout);
    // Flushed after each text, so that a reader on a pipe gets it at once and not when the buffer
    // fills.
    std::fflush(stdout);
}

constexpr const char* kWindowClass = "UbrelAppClass";
// Includes the terminating zero: Cut leaves a name of at most 150 characters.
constexpr size_t kProgramNameSize = 151;
constexpr LPARAM kPopupActivation = 0x4D;
// A popup's deactivation that comes no later than this after the last popup activation is ignored
// by OnNcActivate.
constexpr uint32_t kPopupSettleMs = 90;
constexpr uint32_t kPreviousInstanceWaitMs = 3000;
// Posted to the main window when another instance's request waits on the instance channel.
constexpr UINT kServeInstanceRequests = WM_APP + 0x40;
constexpr UINT kLoadIdentifierProbe = WM_APP + 1;

// ---------------------------------------------------------------------------------------------

void DispatchOne(const MSG& msg)
{
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
}

// Dispatches what is queued; false when a WM_QUIT was among it.
bool DispatchPending()
{
    MSG msg;
    // A WM_QUIT is taken off the queue here and not put back, so a caller that must end on it has
    // to look at the result. Messages behind it stay queued.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT)
            return false;
        DispatchOne(msg);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Main window.

WorkfieldOwnerInterface* ConfigWorkfieldOwner()
{
    // Null until the configuration object exists and again once ReleaseConfig has run, so callers
    // test the result for every message.
    ConfigInterface* config = TheHost().config;
    return config ? config->GetOwner()->GetWorkfieldOwner() : nullptr;
}

WFObject* WorkArea()
{
    // Null before WinMain creates the work area and after WM_DESTROY; messages can reach the
    // window procedure in both states.
    return TheHost().info ? TheHost().info->workArea : nullptr;
}

void TellWorkArea(bool active)
{
    if (WFObject* area = WorkArea())
        area->OnActivate(active);
}

// Popup lists keep the frame active while they are open; the count follows WM_NCACTIVATE.
LRESULT OnNcActivate(HWND window, WPARAM wParam, LPARAM lParam)
{
    // Worked through: the active frame has count 1, an opening popup list raises it to 2, and the
    // frame's own deactivation lowers it to 1. As that is neither a first activation nor zero, the
    // function returns 0, and the work area is not told that it lost activation. Only the change
    // to 0 tells it so.
    Host& h = TheHost();
    bool active = LOWORD(wParam) != 0;
    uint32_t now = platform::GetTickCount();
    if (active && lParam == kPopupActivation) {
        ++h.activationCount;
        h.popupActivationTime = now;
    } else if (!active && lParam == kPopupActivation) {
        // The unsigned difference stays right when the tick counter wraps around.
        if (now - h.popupActivationTime > kPopupSettleMs) {
            h.popupActivationTime = 0;
            if (h.activationCount)
                --h.activationCount;
        }
    } else if (active && lParam != 0) {
        ++h.activationCount;
    } else if (active) {
        // A plain activation while something is already counted changes nothing; counting it again
        // would need a second deactivation to get back to 0.
        if (h.activationCount)
            return 0;
        h.activationCount = 1;
    } else if (h.activationCount) {
        --h.activationCount;
    }
    if (active && h.activationCount == 1) {
        // A minimised window only notes the activation; WM_SIZE delivers it to the work area when
        // the window is restored or maximised.
        if (h.geometry.minimized)
            h.activationPending = true;
        else
            TellWorkArea(true);
        return DefWindowProcA(window, WM_NCACTIVATE, wParam, lParam);
    }
    if (h.activationCount == 0) {
        h.activationPending = false;
        TellWorkArea(false);
        return DefWindowProcA(window, WM_NCACTIVATE, wParam, lParam);
    }
    return 0;
}

// Writes ConfigFile back when a configuration is loaded and deletes the configuration object,
// also after a failed load, so the shared block, the keyboard hook and the lock keys are given back.
void ReleaseConfig()
{
    Host& h = TheHost();
    if (!h.config)
        return;
    // With no file loaded the stored name is left alone, so a failed load does not overwrite it.
    if (!h.config->IsConfigNotLoaded())
        ProgIniWriteString("ConfigFile", h.config->GetConfigFile(), kMainSection);
    // The owner is fetched first because it is the object to release; h.config is only an
    // interface of it. Both global pointers are cleared before the release, so that code running
    // during the destruction finds no configuration instead of a half-destroyed one. A second call
    // returns at the null test above.
    ObjectClass* owner = h.config->GetOwner();
    h.config = nullptr;
    SetAppPrintConfig(nullptr);
    ObjectClass::Release(owner);
}

void OnMainWindowClose(HWND window)
{
    Host& h = TheHost();
    // The rectangle of a maximised or minimised window is not taken, so the last normal one
    // remains for the settings.
    if (!h.geometry.maximized && !h.geometry.minimized)
        KeepWindowRect(window);
    if (h.fastExit)
        ShowWindow(window, SW_HIDE);
    ReleaseConfig();
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Host& h = TheHost();
    switch (message) {
        // Sent from inside CreateWindowExA, before WinMain has stored the window handle in
        // HostInfo; only the window parameter can be used here.
        case WM_CREATE: {
            HMENU system = GetSystemMenu(window, FALSE);
            InsertMenuA(system, 5, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
            InsertMenuA(system, 6, MF_BYPOSITION | MF_STRING | MF_CHECKED, kIdSystemMenuBar, Tr("Menu Bar"));
            return 0;
        }
        case WM_DESTROY:
            // The work area is destroyed with its parent right after this.
            if (h.info)
                h.info->workArea = nullptr;
            PostQuitMessage(0);
            return 0;
        case WM_CLOSE:
            // Before start-up is far enough the close is only noted; WinMain posts WM_CLOSE again
            // once it has set started.
            if (!h.started) {
                h.closeWaiting = true;
                return 0;
            }
            OnMainWindowClose(window);
            // The default handling destroys the window, which leads to WM_DESTROY and the quit
            // message that ends the loop.
            return DefWindowProcA(window, message, wParam, lParam);
        case WM_SIZE:
            if (wParam == SIZE_MAXIMIZED || wParam == SIZE_RESTORED) {
                h.geometry.maximized = wParam == SIZE_MAXIMIZED;
                h.geometry.minimized = false;
                if (h.activationPending) {
                    h.activationPending = false;
                    TellWorkArea(true);
                }
            } else if (wParam == SIZE_MINIMIZED) {
                // The maximized flag is left as it was, so a window minimised from the maximised
                // state still counts as maximised.
                h.geometry.minimized = true;
            }
            if (!h.geometry.maximized && !h.geometry.minimized)
                KeepWindowRect(window);
            if (WFObject* area = WorkArea())
                area->SetPosition(0, 0, LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_NCACTIVATE: return OnNcActivate(window, wParam, lParam);
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            info->ptMinTrackSize.x = h.minWidth;
            info->ptMinTrackSize.y = h.minHeight;
            return 0;
        }
        case WM_ERASEBKGND:
            // Only the first two erases fill the client area; from the third on nothing is painted
            // here.
            if (h.eraseCount < 2) {
                ++h.eraseCount;
                RECT client{};
                GetClientRect(window, &client);
                FillRect(reinterpret_cast<HDC>(wParam), &client, h.background);
            }
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // The empty paint marks the area as drawn; without it WM_PAINT would come again and
            // again.
            BeginPaint(window, &ps);
            EndPaint(window, &ps);
            return 0;
        }
        case WM_SYSCOLORCHANGE:
        case WM_THEMECHANGED:
            if (WFObject* area = WorkArea())
                PostMessageA(area->GetFrameWindow(), message, wParam, lParam);
            if (message == WM_SYSCOLORCHANGE)
                if (WorkfieldOwnerInterface* owner = ConfigWorkfieldOwner())
                    owner->OnSysColorChange();
            return 0;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
            if (WorkfieldOwnerInterface* owner = ConfigWorkfieldOwner()) {
                // Zero means that the configuration did not take the key, which then gets the
                // default handling.
                if (owner->OnKeyMessage(window, message, wParam, lParam) == 0)
                    return DefWindowProcA(window, message, wParam, lParam);
            }
            return 0;
        case WM_MOUSEWHEEL:
            if (WFObject* area = WorkArea())
                area->OnMouseWheel(window, message, wParam, lParam);
            return 0;
        case WM_SYSCOMMAND:
            if (wParam == kIdSystemMenuBar) {
                ShowMenuBar(window, !h.menuBarShown);
                return 0;
            }
            // Other system commands must reach DefWindowProcA, which carries out moving, sizing
            // and closing.
            break;
        case WM_COMMAND: OnMenuCommand(window, LOWORD(wParam)); return 0;
        case kServeInstanceRequests:
            // The channel's callback only posts this message, so requests are answered on the
            // window's own thread. A close request is posted to its target and so answered before
            // the closing starts, while the probe is sent and its result becomes the reply. A
            // handle that names no window, or any other message, is refused with false.
            h.channel.ServeRequests([](const platform::InstanceRequest& request, int64_t* reply) {
                HWND target = reinterpret_cast<HWND>(static_cast<uintptr_t>(request.window));
                if (!IsWindow(target))
                    return false;
                if (request.message == WM_CLOSE) {
                    *reply = PostMessageA(target, WM_CLOSE, 0, 0);
                    return true;
                }
                if (request.message == kLoadIdentifierProbe) {
                    *reply = SendMessageA(target, kLoadIdentifierProbe, 0, 0);
                    return true;
                }
                return false;
            });
            return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterModuleCallback(const char* fileName, InternalsRecord* moduleRoot)
{
    RegisterModuleRecord(fileName, moduleRoot);
}

std::string ProgramBaseName()
{
    std::error_code error;
    // Follows the link to the real executable, so the name the program was called by plays no
    // part: /opt/bin/zv gives "zv". The name goes into the window title and to the settings code,
    // so renaming the executable changes both.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    std::string name = error ? std::string("zv") : exe.stem().string();
    return Cut(name, kProgramNameSize);
}

// A failure message box of start-up: the Russian twin when the user's language is Russian and no
// language file was found.
void StartFailure(const char* english, const char* russian)
{
    Host& h = TheHost();
    // russianTwin and languageFound are set by BuildMainMenu, which must have run before this
    // choice means anything.
    const char* text = russian && h.russianTwin && !h.languageFound ? russian : Tr(english);
    MessageBoxA(nullptr, text, nullptr, 0);
}

void StartFailureWithReason(const char* reason)
{
    MessageBoxA(nullptr, FormatTranslated("It is impossible to create object [Config]: \n%s", reason).c_str(), nullptr,
                0);
}

ConfigInterface* CreateTopLevelConfig(InternalsRecord* module)
{
    // The module is given the language before it creates the object. Each failure shows its own
    // message box and ends in null, and an object already created is released first. On success
    // the caller holds the interface, and ReleaseConfig later releases the object behind it
    // through GetOwner.
    Host& h = TheHost();
    if (InternalsRecord* setLanguage = module->Find("SetModuleLanguage"))
        if (setLanguage->value && !h.language.empty())
            reinterpret_cast<SetModuleLanguageFunction>(setLanguage->value)(h.language.c_str());
    InternalsRecord* create = module->Find("CreateObject");
    if (!create || !create->value) {
        StartFailure("CreateObject  -  Not Found !!!", "CreateObject  -  \xCD\xE5 \xED\xE0\xE9\xE4\xE5\xED !!!");
        return nullptr;
    }
    auto createObject = reinterpret_cast<CreateObjectFunction>(create->value);
    // The HostInfo travels in the parameter typed as a configuration, since the top-level object
    // has none above it; the receiving side has to treat it as a HostInfo.
    ObjectClass* object = createObject(reinterpret_cast<ConfigInterface*>(h.info), "Config", "");
    if (!object) {
        StartFailure("Object [Config]  -  Not Found !!!",
                     "\xCE\xE1\xFA\xE5\xEA\xF2 [Config]  -  \xCD\xE5 \xED\xE0\xE9\xE4\xE5\xED !!!");
        return nullptr;
    }
    const char* refusal = nullptr;
    std::string reason;
    InterfaceClass* found = nullptr;
    // The generation is compared before anything else is asked of the object, because an object
    // built to another class layout could not answer the later calls properly. The interface found
    // gets the same test of its own.
    if (object->GetGeneration() != GlobalClass::kGeneration) {
        reason = FormatGenerationError("Config");
        // refusal points into reason, so reason must not be changed between here and the message
        // box.
        refusal = reason.c_str();
    } else if (object->IsInitOK() == 0) {
        reason = object->GetErrorText();
        refusal = reason.c_str();
    } else if (!(found = object->FindInterface("ConfigInterface"))) {
        StartFailure("[Config] object does not have [ConfigInterface] interface !!!",
                     "\xD3 \xEE\xE1\xFA\xE5\xEA\xF2\xE0 [Config] \xED\xE5\xF2 \xE8\xED\xF2\xE5\xF0\xF4\xE5\xE9\xF1\xE0 "
                     "[ConfigInterface] !!!");
        ObjectClass::Release(object);
        return nullptr;
    } else if (found->GetGeneration() != GlobalClass::kGeneration) {
        reason = FormatGenerationError("ConfigInterface");
        refusal = reason.c_str();
    }
    if (refusal) {
        StartFailureWithReason(refusal);
        ObjectClass::Release(object);
        return nullptr;
    }
    return static_cast<ConfigInterface*>(found);
}

// Closes the instance that ran before this one; the socket it listens on while it is closing.
std::string ClosePreviousInstance(HWND mainWindow)
{
    Host& h = TheHost();
    std::string previous;
    // The record is read before this instance writes its own. The comparison of socket paths keeps
    // the program from sending the close request to itself.
    auto record = platform::ReadRunningInstance();
    if (record && record->socketPath != h.channel.GetSocketPath() &&
        platform::SendInstanceRequest(record->socketPath, {record->mainWindow, WM_CLOSE, 0, 0})) {
        AppPrint(Tr("Previous Instance Found and Destroyed..\n"));
        previous = record->socketPath;
    }
    // Without an open channel no record is written, as nobody could reach this instance through
    // it.
    if (h.channel.IsOpen())
        platform::WriteRunningInstance(
            {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mainWindow)), h.channel.GetSocketPath()});
    // Empty when no instance accepted the request; a path means only that the close was asked for,
    // and WinMain still has to wait for the end.
    return previous;
}

void PrintBanner()
{
    std::string line(40, kDash);
    AppPrint(("\n" + line).c_str());
    // The English title ends in a blank, which separates it from the version printed next.
    AppPrint(ProductTitle().c_str());
    AppPrint(kVersion);
    AppPrint("\n");
    AppPrint(Tr("      Build: "));
    AppPrint(ZV_BUILD_DATE_TIME "\n");
    AppPrint((line + "\n\n").c_str());
}

void ReleaseStuckControlKeys()
{
    BYTE keys[256];
    GetKeyboardState(keys);
    // The common code and both sided ones are cleared together, so none of them still reports Ctrl
    // as held after the load.
    keys[VK_CONTROL] = keys[VK_LCONTROL] = keys[VK_RCONTROL] = 0;
    SetKeyboardState(keys);
}

void RunMessageLoop()
{
    Host& h = TheHost();
    MSG msg;
    // The flag is looked at only between messages, so whoever sets it needs some message to arrive
    // and wake WaitMessage.
    while (!h.info->quit) {
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            WaitMessage();
            continue;
        }
        if (msg.message == WM_QUIT)
            break;
        // h.config is tested for each message, because a close dispatched earlier in the loop may
        // have released it.
        if (h.config && (msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN ||
                         msg.message == WM_MBUTTONDOWN || msg.message == WM_MOUSEWHEEL))
            if (uint32_t* counter = h.config->GetActivityCounter())
                ++*counter;
        DispatchOne(msg);
    }
}

int WinMain(HINSTANCE instance)
{
    Host& h = TheHost();
    h.instance = instance;
    platform::win::StartWindowLayer();
    InitCommonControls();
    RegisterHostResources();
    HostInfo* info = GetHostInfo();
    h.info = info;
    info->internalsRoot = InitBuiltInModules();
    h.background = GetSysColorBrush(COLOR_3DFACE);

    WNDCLASSA wc{};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = &MainWndProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, "Ubrel");
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = h.background;
    wc.lpszClassName = kWindowClass;
    if (!RegisterClassA(&wc))
        LogMessage("RegisterClass UbrelAppClass -- ERROR", 'W', __FILE__, __LINE__);

    // From here to ReadMainSettings the order is fixed: the settings are found by the start folder
    // and program name, and they supply the geometry, title and file used below.
    h.programName = ProgramBaseName();
    std::error_code error;
    h.startFolder = std::filesystem::current_path(error).string();
    // If the current folder cannot be read the string is empty and becomes "/". The closing slash
    // also lets OpenConfigFile strip the folder from a chosen path as a plain prefix.
    if (h.startFolder.empty() || h.startFolder.back() != '/')
        h.startFolder += '/';
    h.startFolder = Cut(h.startFolder, kPathSize);
    // HostInfo keeps pointers into these two strings, so neither may be changed after this.
    info->startFolder = h.startFolder.c_str();
    info->programName = h.programName.c_str();
    InitIniFolder(h.startFolder.c_str());
    SetIniProgramName(h.programName.c_str());

    ReadMainSettings();
    // There is no window yet; this fills h.title for the creation call below.
    SetTitle(h.configFile);
    DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | (h.geometry.maximized ? WS_MAXIMIZE : 0);
    HWND window = CreateWindowExA(0, kWindowClass, h.title.c_str(), style, h.geometry.x0, h.geometry.y0,
                                  h.geometry.width, h.geometry.height, nullptr, nullptr, instance, nullptr);
    info->mainWindow = window;
    info->quit = false;
    platform::win::SetMainWindow(window);
    // A failed channel is only logged: the program runs on, but does not record itself as the
    // running instance.
    if (!h.channel.Open([window] { PostMessageA(window, kServeInstanceRequests, 0, 0); }))
        LogMessage("Instance channel -- ERROR: other running copies are not reached", 'W', __FILE__, __LINE__);

    // The empty language makes the menu code pick the stored one, which the module and the
    // configuration are given later.
    BuildMainMenu(window, "");
    SetFocus(window);
    SetForegroundWindow(window);
    DispatchPending();

    WorkFieldParams params;
    InitWorkFieldParams(&params);
    RECT client{};
    GetClientRect(window, &client);
    params.x = 0;
    params.y = 0;
    params.width = client.right;
    params.height = client.bottom;
    params.parent = window;
    params.child = 1;
    params.docked = 1;
    info->workArea = new WFObject(params, nullptr);
    // The hooks are in place before the first module is loaded.
    info->registerModule = &RegisterModuleCallback;
    info->printHook = nullptr;
    if (platform::win::IsHeadless())
        info->consoleEchoHook = &PrintToStandardOutput;

    InternalsRecord* module = LoadModuleFile(info, "Main_module.zv");
    if (!module) {
        StartFailure("Main_module.zv  -  Not Found !!!", "Main_module.zv  -  \xCD\xE5 \xED\xE0\xE9\xE4\xE5\xED !!!");
        return 0;
    }
    h.config = CreateTopLevelConfig(module);
    if (!h.config)
        return 0;
    SetAppPrintConfig(h.config);

    ShowWindow(window, SW_SHOW);
    info->workArea->Show(SW_SHOW);
    info->workArea->OnActivate(true);
    DispatchPending();

    std::string previous = ClosePreviousInstance(window);
    PrintBanner();
    h.config->SetLanguage(h.language.c_str());
    // Waits up to 3000 ms before this instance loads its file, so that the earlier one can give
    // back what it holds.
    if (!previous.empty())
        platform::WaitForInstanceEnd(previous, kPreviousInstanceWaitMs);
    h.started = true;
    if (h.closeWaiting)
        PostMessageA(window, WM_CLOSE, 0, 0);
    h.config->LoadConfig(h.configFile.c_str());
    ReleaseStuckControlKeys();
    // A close or quit that arrived during start-up is handled here; if it ended the program or
    // released the configuration, the emulation is not started.
    if (DispatchPending() && h.config) {
        SetFocus(window);
        h.config->StartEmulation(nullptr);
        RunMessageLoop();
    }

    // A loop ended by WM_QUIT alone still closes the configuration in order.
    ReleaseConfig();
    // The window may be gone by now, so the settings come from the geometry kept in Host.
    SaveWindowSettings();
    h.channel.Close();
    if (IsEmulationThreadLeftRunning()) {
        // Everything is written; the thread still runs in objects that the process's end would destroy.
        std::fflush(nullptr);
        // Unlike a return, this runs no destructors of static objects, the Host among them, and
        // flushes no streams, which is why fflush comes first.
        _exit(0);
    }
    platform::Sleep(100);
    return 0;
}

void ReportSoundTrouble(const char* text)
{
    LogMessage(text, 'E', __FILE__, __LINE__);
}

}  // namespace

}  // namespace ubrel

// SIGTERM from the first instant on closes in order: taken before any initialiser of the program
// or its libraries runs, so before anything is written.
void TakeCloseSignalsFirst()
{
    // No static object of the program has been constructed at this point, so nothing called from
    // here may rely on one.
    platform::win::InstallCloseSignals();
}
// The loader calls the functions in this section before the initialisers of shared libraries and
// of the program. The used attribute keeps the otherwise unreferenced pointer from being dropped.
[[gnu::section(".preinit_array"), gnu::used]] void (*const kTakeCloseSignalsFirst)() = &TakeCloseSignalsFirst;

int main()
{
    // Opened first, because ReportSoundTrouble and WinMain both write to the log.
    OpenErrorLog();
    platform::win::SetSoundErrorReport(&ubrel::ReportSoundTrouble);
    return ubrel::WinMain(GetModuleHandleA(nullptr));
}
