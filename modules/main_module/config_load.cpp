// Loading a configuration file: close what is loaded, check the file, guard against a file that
// includes itself, load the modules, create the objects, link them, settle the buses, load the
// initial states and apply the exports. Every error is reported on the console and the load goes
// on with the next line; only a missing file and a recursion make it fail.
#include "modules/main_module/config_class.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/instance_channel.h"
#include "platform/os/profile.h"
#include "platform/os/regular_file.h"
#include "platform/os/time.h"
#include "platform/win/layer.h"
#include "sorvex/abstract_model.h"
#include "sorvex/console2.h"
#include "sorvex/ini_filer.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"

namespace {

// "Object сreated": the second word begins with the Cyrillic letter es.
constexpr const char* kObjectCreated = "[%3.2f] Object \xF1reated [%s]\n";

// The real paths of the files being loaded in this process, from the recursion guard to the end
// of [objects]: a file that includes itself is refused even when its guard keys cannot be written.
std::set<std::string>& FilesBeingLoaded()
{
    // Built on first use and shared by every ConfigClass in the process, so a nested configuration
    // sees the files its parents are still loading.
    static std::set<std::string> files;
    return files;
}

// Cuts only blanks and tabs. Text made up of nothing else gives "", so the callers may see empty
// aliases or paths. For "  ab " first is 2 and last is 3, which gives a length of 2.
std::string Trim(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return "";
    const size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Accepts three forms: a leading '/', a drive such as "C:" and a share starting with two
// backslashes. A single leading backslash counts as relative, so LoadConfig puts the start folder
// before it.
bool IsAbsolute(const std::string& path)
{
    return (!path.empty() && path[0] == '/') || (path.size() > 1 && path[1] == ':') || path.starts_with("\\\\");
}

// A configuration file is a regular file of text: a folder, FIFO or device, and a file holding
// NUL bytes (a disk or ROM image), count as no configuration and are never written into.
bool IsConfigurationFile(const std::string& path)
{
    // An empty name is refused before IniFullName can turn it into some other path.
    if (path.empty())
        return false;
    const int fd = platform::OpenRegularFile(IniFullName(path.c_str()).c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    // The file is read in 64 KB pieces and reading stops at the first piece with a NUL byte, so a
    // big disk image is usually refused early. An empty file never enters the loop body and passes
    // as text.
    char chunk[65536];
    ssize_t n;
    bool text = true;
    while (text && (n = read(fd, chunk, sizeof chunk)) > 0)
        text = memchr(chunk, 0, static_cast<size_t>(n)) == nullptr;
    close(fd);
    return text;
}

// The console log of a configuration file: its base name without extension, with ".log".
std::string LogFileName(const std::string& path)
{
    // A backslash is looked for only when the path has no '/'. Only the last extension is dropped:
    // "cfg/a.b.cfg" gives "a.b.log", and a name without a dot just gets ".log".
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        slash = path.find_last_of('\\');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos)
        base.erase(dot);
    return base + ".log";
}

// Keeps the low 32 bits of a handle, the width in which the recursion guard stores it in the file
// and sends it to another instance. HandleFromValue is the reverse and fills the upper bits with
// zeros.
uint32_t HandleValue(HWND window)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
}

HWND HandleFromValue(uint32_t value)
{
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
}

}  // namespace

// The cast to 32 bits keeps the difference right when the tick counter wraps: a start at
// 0xFFFFFF00 and a current tick of 0x100 give 512 ms, shown as 0.51.
double ConfigClass::LoadSeconds() const
{
    return static_cast<uint32_t>(platform::GetTickCount() - loadStartTick_) / 1000.0;
}

// The format must take the seconds first and may then take one string. Nothing is printed unless
// the extended start log is on, so text that must always appear needs its own Print.
void ConfigClass::PrintTimed(const char* format, const char* arg)
{
    if (extendedStartLog_.GetValue() == 1)
        Print(FormatText(format, LoadSeconds(), arg).c_str());
}

// Puts one empty line before the first error of a load; LoadConfig resets the flag. Follow-up
// lines of the same report go straight to PrintError, since the separator and the error time are
// already set.
void ConfigClass::PrintLoadError(const char* text)
{
    if (!loadErrorPrinted_) {
        loadErrorPrinted_ = true;
        Print("\n");
    }
    SetLastErrorTime(platform::GetTickCount());
    PrintError(text);
}

// Replaces the shared buffer, so pointers into a section read earlier are no longer valid. The
// buffer holds NUL-terminated lines closed by an empty one. The result leaves out that last NUL,
// so 0 means the section is missing or has no lines.
int ConfigClass::ReadSection(const char* section)
{
    sectionBuffer_ = IniReadWholeSection(configFile_.c_str(), section);
    return static_cast<int>(sectionBuffer_.size() - 1);
}

// The order of the steps matters: modules come before the objects made from them, and objects
// before the links that name them. Besides a missing file and a recursion, a request to end the
// program also makes the result false.
bool ConfigClass::LoadConfig(const char* file)
{
    CloseConfig();
    loadStartTick_ = platform::GetTickCount();
    loadErrorPrinted_ = false;
    const std::string path = file ? file : "";

    // Checked before configFile_, configFolder_ and the console log are set, so a bad path never
    // becomes the current configuration. A null file name has become "" above and is refused here
    // too.
    if (!IsConfigurationFile(path)) {
        PrintError(FormatTranslated("Config ERROR: Config file NOT found: %s !!!\n\n", path.c_str()).c_str());
        SetErrorText(FormatTranslated("Config file NOT found: %s !!!", path.c_str()).c_str());
        configNotLoaded_ = 1;
        return false;
    }
    // CreateModuleObject takes a null bus_ to mean that no bus has been created yet, so the value
    // must not survive from an earlier load.
    bus_ = nullptr;
    if (Console2* console = GetConsoleText())
        console->SetLogFile(LogFileName(path).c_str());

    // The folder keeps its closing slash, and a relative one is placed under the host's start
    // folder: "cfg\a\b.cfg" gives the start folder followed by "cfg/a/". configFile_ itself keeps
    // the spelling it was given.
    std::string folder = path;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    const size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? "" : folder.substr(0, slash + 1);
    configFolder_ = IsAbsolute(path) ? folder : std::string(host_->startFolder) + folder;
    configFile_ = path;
    configNotLoaded_ = 0;
    loading_ = 1;

    Print(FormatTranslated("Loading Config: %s\n\n", path.c_str()).c_str());

    // What the load writes back goes out in two rewrites: the own settings with the recursion guard's
    // keys before any object is made (another load of the file reads them), the objects' defaults at the end.
    platform::ProfileWriteBatch writeBack(IniFullName(configFile_.c_str()).c_str());
    // The configuration's own parameters are loaded and saved between EnterOwnIdentity and
    // LeaveOwnIdentity. Keep the calls paired; the same pair encloses the later clearing of the
    // guard keys and the loading of its own initial states.
    EnterOwnIdentity();
    LoadOwnSettings();
    const bool guardPassed = PassRecursionGuard();
    LeaveOwnIdentity();
    // Must come before ReadObjects: a nested configuration or another instance that opens this
    // file has to find the guard keys on disk, not in the pending batch.
    writeBack.Flush();
    if (!guardPassed) {
        configNotLoaded_ = 1;
        loading_ = 0;
        return false;
    }

    ReadModules();
    // Registers the configuration under a fixed alias, so that statements can name it like any
    // other object. An [objects] line that uses "Config" as its alias is then refused as a
    // duplicate.
    objects_["Config"] = ObjectEntry{this, ""};
    ReadObjects();

    EnterOwnIdentity();
    // Nested loads are over, so the guard keys are emptied and the path leaves the set. This comes
    // before the test for a close request, so an interrupted load does not leave the file marked
    // as being loaded.
    SaveStringParameter(this, "ActiveConfigID", "");
    SaveStringParameter(this, "ActiveWindowHandle", "");
    LeaveOwnIdentity();
    FilesBeingLoaded().erase(realPathLoading_);
    realPathLoading_.clear();
    if (platform::win::CloseRequested()) {
        // The program is asked to end: what was created is closed in order by the close.
        loading_ = 0;
        return false;
    }

    if (WorkfieldOwnerInterface::IsVisible() || WorkfieldOwnerClass::SeparateWindow.GetState() == 1) {
        for (WorkField* field : SeparateWindowFields())
            if (IsSeparateWindowListed(field))
                field->Show(SW_SHOWNORMAL);
    }

    // Links come before SettleBuses, which asks each bus for its CPU and drops a bus without one.
    // Initial states are loaded once links and buses have their final form.
    ReadLinks();
    SettleBuses();
    LoadAllInitialStates();
    ReadExports();

    Print("\n");
    Print(FormatTranslated("[%3.2f] Config loaded\n", LoadSeconds()).c_str());
    // Only the top-level configuration moves the focus; a nested one finishes in the middle of its
    // parent's load.
    if (topLevel_ && host_->mainWindow != nullptr)
        SetFocus(host_->mainWindow);
    loading_ = 0;
    return true;
}

// Runs inside LoadConfig's own-identity section and before the guard, so even a refused load
// applies these settings.
void ConfigClass::LoadOwnSettings()
{
    log_.SetState(0);
    // The handler is linked before Load, so it is already in place when the stored state is read.
    log_.Link("ConfigClass", MakeCallback<&ConfigClass::OnLogStateChanged>(this), false, false);
    log_.Load();
    extendedStartLog_.Load();

    // The value before Load is kept so that the console is touched only when the colour really
    // changes. The font below is treated the same way, with size and face compared together.
    const int background = backgroundColor_.GetValue();
    backgroundColor_.Load();
    if (console_ != nullptr && backgroundColor_.GetValue() != background)
        console_->SetBackColor(static_cast<COLORREF>(backgroundColor_.GetValue()));
    errBackgroundColor_.Load();
    warnBackgroundColor_.Load();

    const int size = fontSize_.GetValue();
    const std::string face = fontFace_.GetValue();
    fontSize_.Load();
    fontFace_.Load();
    if (console_ != nullptr && (fontSize_.GetValue() != size || face != fontFace_.GetValue()))
        console_->SetFont(fontFace_.GetValue(), fontSize_.GetValue());
}

// Asks a window for the id of the load it is running. A window known to this process gets the
// message directly, any other through the instance channel. No reply gives 0, which the guard
// never accepts as a match.
uint32_t ConfigClass::ProbeLoadId(HWND window)
{
    if (IsWindow(window))
        return static_cast<uint32_t>(SendMessageA(window, kLoadIdMessage, 0, 0));
    platform::InstanceRequest request;
    request.window = HandleValue(window);
    request.message = kLoadIdMessage;
    const std::optional<int64_t> reply = platform::SendToInstanceWindow(request, "");
    return reply ? static_cast<uint32_t>(*reply) : 0;
}

// Refuses a file that is already being loaded, by two separate tests: the set of real paths covers
// this process, the id and window stored in the file cover other instances. On success the path is
// registered and LoadConfig must remove it again.
bool ConfigClass::PassRecursionGuard()
{
    char resolved[PATH_MAX];
    const std::string full = IniFullName(configFile_.c_str());
    // Resolving links and ".." makes two spellings of one file compare equal. If that fails, the
    // full name is used as it is.
    const std::string real = realpath(full.c_str(), resolved) ? resolved : full;

    const uint32_t ownWindow = HandleValue(configWindow_);
    // This load's own handle and new id serve as defaults, so a missing key reads back as the own
    // value and cannot look like another load.
    const uint32_t storedWindow = static_cast<uint32_t>(
        LoadNamedIntParameter(this, "ActiveWindowHandle", static_cast<int>(ownWindow), kFormatHex, nullptr));
    uint32_t newId = static_cast<uint32_t>(platform::MonotonicNs());
    // Zero is kept free to mean "no id", so a clock value whose low 32 bits are 0 becomes 1.
    if (newId == 0)
        newId = 1;
    const uint32_t storedId = static_cast<uint32_t>(
        LoadNamedIntParameter(this, "ActiveConfigID", static_cast<int>(newId), kFormatHex, nullptr));
    loadId_ = storedId;
    runInParentThread_ = LoadBoolParameter(this, "RunEmulationInParentThread", false) ? 1 : 0;

    const bool loadingHere = FilesBeingLoaded().count(real) != 0;
    // Only a live window answering with the stored (never zero) load id is a load in progress; a
    // stale or unreadable key names none, and is rewritten below.
    const bool loadingElsewhere = storedId != newId && storedId != 0 && storedWindow != ownWindow &&
                                  storedWindow != 0 && ProbeLoadId(HandleFromValue(storedWindow)) == storedId;
    if (loadingHere || loadingElsewhere) {
        PrintError(LngTranslate("Config ERROR: Config recursion !!!\n\n"));
        SetErrorText(LngTranslate("Config recursion !!!"));
        // A refused load keeps no id.
        loadId_ = 0;
        return false;
    }
    // The keys are left over from a load that no longer answers. With a stored id of 0x1234 and a
    // dead window the probe gives 0, which differs from 0x1234, so both keys are overwritten and
    // loadId_ becomes the new id.
    if (storedId != newId && storedWindow != ownWindow) {
        SaveIntParameter(this, "ActiveWindowHandle", static_cast<int>(ownWindow), kFormatHex);
        SaveIntParameter(this, "ActiveConfigID", static_cast<int>(newId), kFormatHex);
        loadId_ = newId;
    }
    // Registered only after both tests have passed. A refused load therefore never removes the
    // entry of the outer load that is still running.
    FilesBeingLoaded().insert(real);
    realPathLoading_ = real;
    return true;
}

void ConfigClass::ReadModules()
{
    ReadSection("modules");
    PrintTimed("[%3.2f] ReadIniSection [modules]\n\n");
    // Each step jumps over one line and its NUL; the empty line at the end stops the loop. The
    // [objects], [links] and [export] loops walk the buffer in the same way.
    for (const char* line = sectionBuffer_.data(); *line != '\0'; line += strlen(line) + 1) {
        // The first '=' splits the line, so the file path may contain further ones.
        const char* eq = strchr(line, '=');
        if (eq == nullptr) {
            PrintLoadError(FormatTranslated("Wrong CFG line: '%s'\n", line).c_str());
            PrintError(LngTranslate("Must be like:   'ModuleAlias = ModuleFilePathSpec'\n"));
            Print("\n");
            continue;
        }
        const std::string alias = Trim(std::string_view(line, static_cast<size_t>(eq - line)));
        const std::string spec = Trim(eq + 1);
        // The first line with an alias wins. Testing before LoadModuleFile means that a duplicate
        // line loads nothing.
        if (modules_.count(alias) != 0) {
            PrintLoadError(
                FormatTranslated("Config ERROR: Module Alias [%s] already in use !!!\n", alias.c_str()).c_str());
            Print("\n");
            continue;
        }
        InternalsRecord* record = LoadModuleFile(host_, spec.c_str());
        if (record == nullptr) {
            PrintLoadError(FormatTranslated("Config ERROR: Module file not loaded--[%s] !!!\n", spec.c_str()).c_str());
            Print("\n");
            continue;
        }
        // Each entry point is optional and keeps its default when the record lacks it. A module
        // without CreateObject is still registered and is reported only when an object line asks
        // for it.
        ModuleEntry entry;
        entry.record = record;
        entry.fileSpec = spec;
        if (InternalsRecord* handle = record->Find("ModuleHandle"))
            entry.handle = handle->value;
        if (InternalsRecord* setLanguage = record->Find("SetModuleLanguage"))
            entry.setLanguage = reinterpret_cast<SetModuleLanguageFunction>(setLanguage->value);
        if (InternalsRecord* createObject = record->Find("CreateObject"))
            entry.createObject = reinterpret_cast<CreateObjectFunction>(createObject->value);
        // Only the time prefix depends on the extended log; the module line is always printed. A
        // handle of 0 selects the "Embedded module" text.
        PrintTimed("[%3.2f] ");
        Print(FormatText(TranslateFormat(entry.handle != 0 ? "Config: Module file loaded: %s\n"
                                                           : "Config: Embedded module   : %s\n"),
                         spec.c_str())
                  .c_str());
        // Set before ReadObjects runs, so the module already has the language when it creates
        // objects.
        if (entry.setLanguage != nullptr && !language_.empty())
            entry.setLanguage(language_.c_str());
        modules_[alias] = entry;
    }
    Print("\n");
}

void ConfigClass::ReadObjects()
{
    ReadSection("objects");
    PrintTimed("[%3.2f] ReadIniSection [objects]\n\n");
    // The nested configurations read their own files into their own buffers; this section stays.
    for (const char* line = sectionBuffer_.data(); *line != '\0'; line += strlen(line) + 1) {
        // Tested before each line, so a close request during a long load stops further objects
        // from being created. LoadConfig tests it again and then fails.
        if (platform::win::CloseRequested())
            return;
        ReadObjectLine(line);
    }
}

// The right side is either Module:Type or the path of a nested configuration. As a path may hold a
// colon too, the decision uses the colon, the loaded module aliases and the file on disk together.
void ConfigClass::ReadObjectLine(const char* line)
{
    const char* eq = strchr(line, '=');
    const auto wrongLine = [&] {
        PrintLoadError(FormatTranslated("Wrong CFG line: '%s'\n", line).c_str());
        PrintError(LngTranslate("Must be like:   'ObjectAlias = ModuleAlias:ObjectType'\n"));
        Print("\n");
    };
    if (eq == nullptr) {
        wrongLine();
        return;
    }
    const std::string alias = Trim(std::string_view(line, static_cast<size_t>(eq - line)));
    const std::string afterEq = Trim(eq + 1);
    // Searched only after the '=', so a colon in the alias does not count.
    const char* colon = strchr(eq + 1, ':');
    if (colon == nullptr && !IsConfigurationFile(afterEq)) {
        wrongLine();
        return;
    }
    // Left untrimmed so that the message shows the line's own spacing: "CPU = K1:Z80" gives " K1"
    // and "Z80", and the format puts them together as 'CPU = K1:Z80'.
    const std::string beforeColon = colon ? std::string(eq + 1, colon) : std::string(eq + 1);
    const std::string afterColon = colon ? std::string(colon + 1) : std::string();
    const std::string wrongObjectLine =
        FormatTranslated("Wrong CFG line: '%s =%s:%s'\n", alias.c_str(), beforeColon.c_str(), afterColon.c_str());
    // Tested before anything is created, so the object that already holds the alias stays
    // untouched.
    if (objects_.count(alias) != 0) {
        PrintLoadError(wrongObjectLine.c_str());
        PrintLoadError(FormatTranslated("Config ERROR: Object Alias--[%s] already in use!!!\n", alias.c_str()).c_str());
        Print("\n");
        return;
    }
    if (colon == nullptr) {
        CreateNestedConfig(alias, afterEq);
        return;
    }
    const std::string moduleAlias = Trim(beforeColon);
    const std::string type = Trim(afterColon);
    // In "C:\cfg\sub.cfg" the part before the colon is "C", which is normally no module, so the
    // whole right side is tried as a file. A loaded module with that alias takes precedence over
    // the file.
    if (modules_.count(moduleAlias) == 0) {
        if (IsConfigurationFile(afterEq)) {
            CreateNestedConfig(alias, afterEq);
            return;
        }
        PrintLoadError(wrongObjectLine.c_str());
        // A slash right after the colon looks like a drive path, so the message speaks of a
        // missing file instead of a module that is not loaded.
        if (colon[1] == '\\' || colon[1] == '/')
            PrintLoadError(
                FormatTranslated("Config ERROR: Virtual Device file NOT found: [%s] !!!\n", afterEq.c_str()).c_str());
        else
            PrintLoadError(
                FormatTranslated("Config ERROR: Module with Alias [%s] is not loaded !!!\n", moduleAlias.c_str())
                    .c_str());
        Print("\n");
        return;
    }
    CreateModuleObject(alias, moduleAlias, type, wrongObjectLine);
}

void ConfigClass::CreateNestedConfig(const std::string& alias, const std::string& path)
{
    auto* nested = new ConfigClass(this, alias.c_str(), path.c_str());
    // Only a positive state is accepted here, while CreateModuleObject also keeps objects with a
    // negative one.
    if (nested->IsInitOK() > 0) {
        objects_[alias] = ObjectEntry{nested, ""};
        nestedConfigs_.push_back(static_cast<ConfigInterface*>(nested->FindInterface("ConfigInterface")));
        PrintTimed(TranslateFormat(kObjectCreated), alias.c_str());
        return;
    }
    // Copied before Release, because the text comes from the object about to be released.
    const std::string error = nested->GetErrorText();
    ObjectClass::Release(nested);
    // Has no line end on purpose: the next call completes the line with the object's own error
    // text or with " !!!".
    PrintLoadError(FormatTranslated("Config ERROR: Failed to create virtual object [%s]", alias.c_str()).c_str());
    PrintError(error.empty() ? " !!!\n" : FormatTranslated(": %s\n", error.c_str()).c_str());
    Print("\n");
}

void ConfigClass::CreateModuleObject(const std::string& alias, const std::string& moduleAlias, const std::string& type,
                                     const std::string& wrongObjectLine)
{
    // The caller has checked that the alias exists, so the index operator does not add an empty
    // entry here.
    const ModuleEntry& module = modules_[moduleAlias];
    if (module.createObject == nullptr) {
        PrintLoadError(wrongObjectLine.c_str());
        PrintLoadError(
            FormatTranslated("Config ERROR: Module [%s] doesn't export objects !!!\n", moduleAlias.c_str()).c_str());
        Print("\n");
        return;
    }
    // Two results are not objects: null means the module does not know the type, and the address 1
    // means it can make no more of them. Both must be sorted out before the pointer is used.
    ObjectClass* object = module.createObject(this, type.c_str(), alias.c_str());
    if (object == nullptr || reinterpret_cast<uintptr_t>(object) == 1) {
        PrintLoadError(wrongObjectLine.c_str());
        if (object == nullptr)
            PrintLoadError(FormatTranslated("Config ERROR: Module [%s] doesn't export object type [%s] !!!\n",
                                            moduleAlias.c_str(), type.c_str())
                               .c_str());
        else
            PrintLoadError(
                FormatTranslated("Config ERROR: No more objects of type [%s] can be created !!!\n", type.c_str())
                    .c_str());
        Print("\n");
        return;
    }
    const int init = object->IsInitOK();
    // Zero means creation failed, so the object is released and its alias stays free. A negative
    // state is reported as well, but the object goes on and is registered like a good one.
    if (init <= 0) {
        PrintLoadError(FormatText(TranslateFormat(init == 0 ? "Config ERROR: Failed to create object [%s] of type [%s]"
                                                            : "Config ERROR: Object [%s] of type [%s] creation error"),
                                  alias.c_str(), type.c_str())
                           .c_str());
        const char* error = object->GetErrorText();
        PrintError(*error == '\0' ? " !!!\n" : FormatTranslated(": %s\n", error).c_str());
        if (init == 0) {
            ObjectClass::Release(object);
            return;
        }
    }
    // A second bus is allowed only if both the bus held in bus_ and the new one have
    // AbstractBusInterface. A refused bus is released before it reaches objects_ or loadBuses_, so
    // nothing keeps a pointer to it.
    if (strcmp(object->GetCategory(), "bus") == 0) {
        if (bus_ != nullptr && bus_->GetOwner()->FindInterface("AbstractBusInterface") == nullptr) {
            PrintLoadError(wrongObjectLine.c_str());
            PrintLoadError(LngTranslate("Config ERROR: Only one bus per not abstract config allowed !!!\n"));
            Print("\n");
            ObjectClass::Release(object);
            return;
        }
        if (bus_ != nullptr && object->FindInterface("AbstractBusInterface") == nullptr) {
            PrintLoadError(wrongObjectLine.c_str());
            PrintLoadError(
                FormatTranslated("Config ERROR: Secondary bus [%s] is not abstract !!!\n", object->GetName()).c_str());
            Print("\n");
            ObjectClass::Release(object);
            return;
        }
        // During the load bus_ follows the bus created last; SettleBuses makes the final choice.
        bus_ = GetCheckedInterfaceAs<BusInterface>(object, "BusInterface", 1, 1);
        if (bus_ == nullptr) {
            PrintLoadError(
                FormatTranslated("Config ERROR: Failed to create object [%s] of type [%s]", alias.c_str(), type.c_str())
                    .c_str());
            PrintError(FormatText(": %s\n", GetErrorText()).c_str());
            ObjectClass::Release(object);
            return;
        }
        // Creation order is kept because SettleBuses makes the first usable bus the root.
        loadBuses_.push_back(object);
    }
    objects_[alias] = ObjectEntry{object, moduleAlias};
    PrintTimed(TranslateFormat(kObjectCreated), object->GetName());
}

void ConfigClass::ReadLinks()
{
    if (ReadSection("links") == 0)
        return;
    PrintTimed("\n[%3.2f] ReadIniSection [links]\n\n");
    bool anyError = false;
    // The |= operator calls ParseLinksLine for each line even after an error, so one bad statement
    // does not hide the rest.
    for (const char* line = sectionBuffer_.data(); *line != '\0'; line += strlen(line) + 1)
        anyError |= ParseLinksLine(line);
    if (anyError)
        Print("\n");
    if (extendedStartLog_.GetValue() == 1) {
        if (anyError)
            Print("\n");
        PrintTimed(TranslateFormat("[%3.2f] Objects linked\n\n"));
    }
}

// Chooses the configuration's bus from those created: the first with both the abstract interface
// and a CPU becomes the root, and later ones that qualify become its children. If none qualifies,
// bus_ ends up null. Excluded buses stay in objects_.
void ConfigClass::SettleBuses()
{
    ObjectClass* root = nullptr;
    AbstractBusInterface* rootBus = nullptr;
    for (ObjectClass* object : loadBuses_) {
        // Once a root is found bus_ names it, so excluding a later bus no longer clears it. With A
        // having a CPU and B none, bus_ starts as B, becomes A on the first pass and stays A when
        // B is dropped.
        const bool isConfigBus = bus_ != nullptr && bus_->GetOwner() == object;
        auto* abstract = GetCheckedInterfaceAs<AbstractBusInterface>(object, "AbstractBusInterface", 1, 1);
        if (abstract == nullptr) {
            if (isConfigBus)
                bus_ = nullptr;
            PrintWarning(
                FormatTranslated("Config: Bus [%s] excluded from emulation: %s\n", object->GetName(), GetErrorText())
                    .c_str());
            continue;
        }
        if (abstract->GetCPUObject() == nullptr) {
            if (isConfigBus)
                bus_ = nullptr;
            PrintWarning(
                FormatTranslated("Config: Bus [%s] excluded from emulation: No CPU on bus..\n", object->GetName())
                    .c_str());
            continue;
        }
        if (root == nullptr) {
            root = object;
            rootBus = abstract;
            bus_ = GetCheckedInterfaceAs<BusInterface>(object, "BusInterface", 1, 1);
            continue;
        }
        // The relation is recorded on both sides, the child in the root and the root in the child.
        // All children hang directly under the root, so there is just one level.
        rootBus->AddChildBus(object);
        abstract->SetParentBus(root);
    }
    // The list serves only this step. Emptying it keeps these pointers from reaching a later load.
    loadBuses_.clear();
}

// The base class method is called by its qualified name to load the configuration's own states
// under its own identity. The loop then passes over entries of category "config", this
// configuration's own entry among them, so its states are not loaded twice.
void ConfigClass::LoadAllInitialStates()
{
    EnterOwnIdentity();
    ObjectClass::LoadInitialStates();
    LeaveOwnIdentity();
    for (auto& [alias, entry] : objects_)
        if (strcmp(entry.object->GetCategory(), "config") != 0)
            entry.object->LoadInitialStates();
}

// Runs last, when objects, links and buses are settled. Unlike ReadLinks it collects no error
// result, so ParseExportLine has to print whatever there is to report.
void ConfigClass::ReadExports()
{
    if (ReadSection("export") == 0)
        return;
    PrintTimed("\n[%3.2f] ReadIniSection [export]\n\n");
    for (const char* line = sectionBuffer_.data(); *line != '\0'; line += strlen(line) + 1)
        ParseExportLine(line);
}
