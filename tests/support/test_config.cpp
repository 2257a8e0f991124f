/*
 * Backs the configuration interface with a real settings file in a temporary folder, so objects
 * under test load and save as they would in the program. String and path parameters pass through
 * Read and Write to the profile functions, while numbers, colours and escaped strings go to the
 * settings-file readers and writers; all of them use the same file and the section that Section
 * builds. Printed text collects in strings under one mutex. Ticks and deferred calls run only when
 * the test asks for them, on the calling thread.
 */
#include "support/test_config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>

#include "platform/os/profile.h"
#include "sorvex/ini_filer.h"

TestConfig::TestConfig() : ObjectClass(nullptr, "config", "Config", "", nullptr, false), ConfigInterface(this)
{
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer that ends with
    // them.
    std::string pattern = (std::filesystem::temp_directory_path() / "zv_test_config_XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    folder_ = (made ? std::string(made) : std::filesystem::temp_directory_path().string()) + "/";
    // Built without a parent, the object serves as its own configuration. LoadConfig comes last,
    // as it needs the folder chosen above.
    SetConfig(this);
    SetObjectName("Config");
    LoadConfig((folder_ + "test.cfg").c_str());
}

TestConfig::~TestConfig()
{
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string TestConfig::GetPrinted()
{
    std::lock_guard<std::mutex> hold(printMutex_);
    return printed_;
}

std::string TestConfig::GetWarnings()
{
    std::lock_guard<std::mutex> hold(printMutex_);
    return warnings_;
}

std::string TestConfig::GetErrors()
{
    std::lock_guard<std::mutex> hold(printMutex_);
    return errors_;
}

void TestConfig::ClearPrinted()
{
    std::lock_guard<std::mutex> hold(printMutex_);
    printed_.clear();
    warnings_.clear();
    errors_.clear();
}

std::string TestConfig::ReadValue(const char* section, const char* key)
{
    // Holds 255 characters and the terminator, so a longer value comes back cut. With the empty
    // default, a missing key and an empty value look the same, which HasParameter and
    // LoadStringParameter rely on.
    char buffer[256];
    platform::GetPrivateProfileStringA(section, key, "", buffer, sizeof buffer, configFile_.c_str());
    return buffer;
}

void TestConfig::WriteValue(const char* section, const char* key, const char* value)
{
    platform::WritePrivateProfileStringA(section, key, value, configFile_.c_str());
}

void TestConfig::RunTicks()
{
    // Users are looked up by index up to the first null. No iterator is held across OnTick, so a
    // user that changes the list there invalidates nothing here.
    for (size_t i = 0;; ++i) {
        TicksUserInterface* user = GetTicksUserAt(i);
        if (user == nullptr)
            break;
        user->OnTick();
    }
}

void TestConfig::RunFastTicks()
{
    for (size_t i = 0;; ++i) {
        FastTicksUserInterface* user = GetFastTicksUserAt(i);
        if (user == nullptr)
            break;
        user->OnFastTick();
    }
}

void TestConfig::RunDeferredCalls()
{
    std::vector<VoidCallback>& calls = SwapDeferredCalls();
    // The count is taken before the first call, which bounds the loop even if calls add to this
    // list. Entries run from the back, and each is copied and removed before it runs, so a call is
    // free to alter the list.
    for (size_t n = calls.size(); n > 0; --n) {
        VoidCallback call = calls.back();
        calls.pop_back();
        call();
    }
}

WorkField* TestConfig::CreateWorkField(const char*, WorkfieldOwnerInterface*, bool)
{
    // Code under test has to cope with having no window.
    return nullptr;
}

void TestConfig::DockWorkField(WorkField**) {}

void TestConfig::DestroyWorkField(WorkField** field)
{
    // No field was made, so there is nothing to free; the caller's pointer is cleared so that it
    // can't be used afterwards.
    if (field != nullptr)
        *field = nullptr;
}

void TestConfig::ActivateObjectWindow(WorkField*) {}

void TestConfig::SetLanguage(const char*) {}

void TestConfig::Print(const char* text)
{
    std::lock_guard<std::mutex> hold(printMutex_);
    printed_ += text ? text : "";
}

void TestConfig::PrintWarning(const char* text)
{
    std::lock_guard<std::mutex> hold(printMutex_);
    // Warnings and errors also go into the common text, which keeps the order across kinds; a null
    // text adds nothing.
    printed_ += text ? text : "";
    warnings_ += text ? text : "";
}

void TestConfig::PrintError(const char* text)
{
    std::lock_guard<std::mutex> hold(printMutex_);
    printed_ += text ? text : "";
    errors_ += text ? text : "";
}

std::string TestConfig::Section(ObjectClass* object) const
{
    // The name is fetched at each call, so an object renamed between save and load looks in
    // another section.
    return std::string(object->GetName()) + ".ini";
}

std::string TestConfig::Read(ObjectClass* object, const char* key)
{
    return ReadValue(Section(object).c_str(), key);
}

bool TestConfig::Write(ObjectClass* object, const char* key, const char* value)
{
    return platform::WritePrivateProfileStringA(Section(object).c_str(), key, value, configFile_.c_str());
}

int TestConfig::LoadStringParameter(ObjectClass* object, const char* key, char* buffer256, const char* defaultValue)
{
    // A stored value returns its length, "abc" giving 3. Otherwise the default is copied and
    // written to the file, and the result is only 1 or 0 for the success of that write: a default
    // of "on" gives 1, not 2.
    const std::string value = Read(object, key);
    if (!value.empty()) {
        std::snprintf(buffer256, 256, "%s", value.c_str());
        return static_cast<int>(value.size());
    }
    std::snprintf(buffer256, 256, "%s", defaultValue ? defaultValue : "");
    return Write(object, key, defaultValue) ? 1 : 0;
}

void TestConfig::SaveStringParameter(ObjectClass* object, const char* key, const char* value)
{
    Write(object, key, value);
}

bool TestConfig::HasParameter(ObjectClass* object, const char* key)
{
    return !Read(object, key).empty();
}

void TestConfig::LoadPathParameter(ObjectClass* object, const char* key, char* buffer, const char* defaultValue)
{
    // Paths are kept as given, neither shortened nor resolved. The buffer must have room for 256
    // bytes, as for a string parameter.
    LoadStringParameter(object, key, buffer, defaultValue);
}

void TestConfig::SavePathParameter(ObjectClass* object, const char* key, const char* path)
{
    Write(object, key, path);
}

void TestConfig::LoadEscapedStringParameter(ObjectClass* object, const char* key, char* buffer,
                                            const char* defaultValue)
{
    // Goes past Read, which would hand back the raw text with its quotes and escapes still in it.
    IniReadEscapedString(configFile_.c_str(), key, buffer, defaultValue, Section(object).c_str());
}

void TestConfig::SaveEscapedStringParameter(ObjectClass* object, const char* key, const char* text)
{
    IniWriteEscapedString(configFile_.c_str(), key, text, Section(object).c_str());
}

int TestConfig::LoadIntParameter(ObjectClass* object, const char* key, int defaultValue, int format, int minimum,
                                 int maximum)
{
    return IniReadIntRanged(configFile_.c_str(), key, defaultValue, format, Section(object).c_str(), minimum, maximum,
                            false);
}

int TestConfig::LoadListedIntParameter(ObjectClass* object, const char* key, int defaultValue, int format,
                                       const int* allowed, int count)
{
    return IniReadIntListed(configFile_.c_str(), key, defaultValue, format, Section(object).c_str(), allowed, count,
                            false);
}

int TestConfig::LoadNamedIntParameter(ObjectClass* object, const char* key, int defaultValue, int format,
                                      const std::vector<ValueName>* names)
{
    return IniReadIntNamed(configFile_.c_str(), key, defaultValue, format, Section(object).c_str(), names);
}

bool TestConfig::LoadBoolParameter(ObjectClass* object, const char* key, bool defaultValue)
{
    // Kept as an integer limited to 0 and 1, so a flag shares the file form and default handling
    // of LoadIntParameter.
    return LoadIntParameter(object, key, defaultValue ? 1 : 0, 0, 0, 1) != 0;
}

void TestConfig::SaveIntParameter(ObjectClass* object, const char* key, int value, int format)
{
    IniWriteInt(configFile_.c_str(), key, value, format, Section(object).c_str());
}

COLORREF TestConfig::LoadColorParameter(ObjectClass* object, const char* key, COLORREF defaultValue)
{
    return IniReadColor(configFile_.c_str(), key, defaultValue, Section(object).c_str(), false);
}

void TestConfig::SaveColorParameter(ObjectClass* object, const char* key, COLORREF value)
{
    IniWriteColor(configFile_.c_str(), key, value, Section(object).c_str());
}

bool TestConfig::LoadConfig(const char* file)
{
    // Only the path is recorded; the file is not opened, so it need not exist yet.
    configFile_ = file ? file : "";
    const size_t slash = configFile_.find_last_of('/');
    // The slash stays in the folder: "/tmp/x/test.cfg" has its last one at 6, and 7 characters
    // give "/tmp/x/". A bare file name gives an empty folder.
    configFolder_ = slash == std::string::npos ? "" : configFile_.substr(0, slash + 1);
    configNotLoaded_ = 0;
    return true;
}

void TestConfig::ReleaseCaptureWindow(HWND window)
{
    // A release from a window that no longer holds the capture leaves the present holder alone.
    if (captureWindow_ == window)
        captureWindow_ = nullptr;
}

const char* TestConfig::StripProgramFolder(const char** path)
{
    if (path == nullptr || *path == nullptr)
        return nullptr;
    // Moves the caller's pointer past the folder without copying, so the result points into the
    // same text: a file "a.dsk" in the test folder becomes "a.dsk". The comparison ignores case,
    // and a path elsewhere comes back unchanged.
    if (strncasecmp(*path, folder_.c_str(), folder_.size()) == 0)
        *path += folder_.size();
    return *path;
}
