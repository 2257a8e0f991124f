#include "support/test_config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <strings.h>

#include "platform/os/profile.h"

namespace {

std::string FormatInt(int value, int format)
{
    char text[64];
    const unsigned u = static_cast<unsigned>(value);
    if (value == 0 || value == 1) {
        std::snprintf(text, sizeof text, "%i", value);
    } else if (format == 1) {
        std::snprintf(text, sizeof text, "%i", value);
    } else if (format == 2) {
        std::snprintf(text, sizeof text, "%#o", u);
    } else if (format == 3) {
        std::snprintf(text, sizeof text, "0x%X", u);
    } else if (format == 4) {
        std::string bits;
        for (unsigned v = u & 0xFFFF; v != 0; v >>= 1)
            bits.insert(bits.begin(), char('0' + (v & 1)));
        return "0b" + bits;
    } else if (format == 5) {
        std::snprintf(text, sizeof text, "%i,%i,%i", int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF));
    } else {
        std::snprintf(text, sizeof text, "%u", u);
    }
    return text;
}

bool ParseInt(const std::string& text, int* value)
{
    if (text.empty())
        return false;
    const char* s = text.c_str();
    char* end = nullptr;
    long long v;
    if ((s[0] == '0') && (s[1] == 'b' || s[1] == 'B'))
        v = std::strtoll(s + 2, &end, 2);
    else if ((s[0] == '0') && (s[1] == 'x' || s[1] == 'X'))
        v = std::strtoll(s + 2, &end, 16);
    else if (s[0] == '-')
        v = std::strtoll(s, &end, 10);
    else if (s[0] == '0')
        v = std::strtoll(s, &end, 8);
    else
        v = std::strtoull(s, &end, 10);
    if (end == s)
        return false;
    *value = static_cast<int>(v);
    return true;
}

}  // namespace

TestConfig::TestConfig() : ObjectClass(nullptr, "config", "Config", "", nullptr, false), ConfigInterface(this)
{
    char pattern[] = "/tmp/zv_test_config_XXXXXX";
    const char* made = mkdtemp(pattern);
    folder_ = std::string(made ? made : "/tmp") + "/";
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
    for (size_t n = calls.size(); n > 0; --n) {
        VoidCallback call = calls.back();
        calls.pop_back();
        call();
    }
}

WorkField* TestConfig::CreateWorkField(const char*, WorkfieldOwnerInterface*, bool) { return nullptr; }

void TestConfig::DockWorkField(WorkField**) {}

void TestConfig::DestroyWorkField(WorkField** field)
{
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
    printed_ += text ? text : "";
    warnings_ += text ? text : "";
}

void TestConfig::PrintError(const char* text)
{
    std::lock_guard<std::mutex> hold(printMutex_);
    printed_ += text ? text : "";
    errors_ += text ? text : "";
}

std::string TestConfig::Section(ObjectClass* object) const { return std::string(object->GetName()) + ".ini"; }

std::string TestConfig::Read(ObjectClass* object, const char* key) { return ReadValue(Section(object).c_str(), key); }

bool TestConfig::Write(ObjectClass* object, const char* key, const char* value)
{
    return platform::WritePrivateProfileStringA(Section(object).c_str(), key, value, configFile_.c_str());
}

int TestConfig::LoadStringParameter(ObjectClass* object, const char* key, char* buffer256, const char* defaultValue)
{
    const std::string value = Read(object, key);
    if (!value.empty()) {
        std::snprintf(buffer256, 256, "%s", value.c_str());
        return static_cast<int>(value.size());
    }
    std::snprintf(buffer256, 256, "%s", defaultValue ? defaultValue : "");
    return Write(object, key, defaultValue) ? 1 : 0;
}

void TestConfig::SaveStringParameter(ObjectClass* object, const char* key, const char* value) { Write(object, key, value); }

bool TestConfig::HasParameter(ObjectClass* object, const char* key) { return !Read(object, key).empty(); }

void TestConfig::LoadPathParameter(ObjectClass* object, const char* key, char* buffer, const char* defaultValue)
{
    LoadStringParameter(object, key, buffer, defaultValue);
}

void TestConfig::SavePathParameter(ObjectClass* object, const char* key, const char* path) { Write(object, key, path); }

void TestConfig::LoadEscapedStringParameter(ObjectClass* object, const char* key, char* buffer, const char* defaultValue)
{
    LoadStringParameter(object, key, buffer, defaultValue);
}

void TestConfig::SaveEscapedStringParameter(ObjectClass* object, const char* key, const char* text)
{
    Write(object, key, text);
}

int TestConfig::LoadIntParameter(ObjectClass* object, const char* key, int defaultValue, int format, int minimum,
                                 int maximum)
{
    int value;
    if (ParseInt(Read(object, key), &value) && (minimum >= maximum || (value >= minimum && value <= maximum)))
        return value;
    SaveIntParameter(object, key, defaultValue, format);
    return defaultValue;
}

int TestConfig::LoadListedIntParameter(ObjectClass* object, const char* key, int defaultValue, int format,
                                       const int* allowed, int count)
{
    int value;
    if (ParseInt(Read(object, key), &value))
        for (int i = 0; i < count; ++i)
            if (allowed[i] == value)
                return value;
    SaveIntParameter(object, key, defaultValue, format);
    return defaultValue;
}

int TestConfig::LoadNamedIntParameter(ObjectClass* object, const char* key, int defaultValue, int format,
                                      const std::vector<ValueName>*)
{
    return LoadIntParameter(object, key, defaultValue, format, 0, 0);
}

bool TestConfig::LoadBoolParameter(ObjectClass* object, const char* key, bool defaultValue)
{
    return LoadIntParameter(object, key, defaultValue ? 1 : 0, 0, 0, 1) != 0;
}

void TestConfig::SaveIntParameter(ObjectClass* object, const char* key, int value, int format)
{
    Write(object, key, FormatInt(value, format).c_str());
}

COLORREF TestConfig::LoadColorParameter(ObjectClass* object, const char* key, COLORREF defaultValue)
{
    int r, g, b;
    if (std::sscanf(Read(object, key).c_str(), "%i,%i,%i", &r, &g, &b) == 3)
        return COLORREF(r & 0xFF) | COLORREF(g & 0xFF) << 8 | COLORREF(b & 0xFF) << 16;
    SaveColorParameter(object, key, defaultValue);
    return defaultValue;
}

void TestConfig::SaveColorParameter(ObjectClass* object, const char* key, COLORREF value)
{
    Write(object, key, FormatInt(static_cast<int>(value), 5).c_str());
}

bool TestConfig::LoadConfig(const char* file)
{
    configFile_ = file ? file : "";
    const size_t slash = configFile_.find_last_of('/');
    configFolder_ = slash == std::string::npos ? "" : configFile_.substr(0, slash + 1);
    configNotLoaded_ = 0;
    return true;
}

void TestConfig::ReleaseCaptureWindow(HWND window)
{
    if (captureWindow_ == window)
        captureWindow_ = nullptr;
}

const char* TestConfig::StripProgramFolder(const char** path)
{
    if (path == nullptr || *path == nullptr)
        return nullptr;
    if (strncasecmp(*path, folder_.c_str(), folder_.size()) == 0)
        *path += folder_.size();
    return *path;
}
