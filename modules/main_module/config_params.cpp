// The parameter store: every value of an object lives in the configuration file, in the section
// named after the object with ".ini". A nested configuration keeps what its parent's file holds for
// it under "Object/Key" in its own section there, and saves only there.
#include "modules/main_module/config_class.h"

#include <cstring>
#include <strings.h>

#include "sorvex/ini_filer.h"
#include "sorvex/string_format.h"

namespace {

// Room the path operations may fill in the caller's buffer.
constexpr size_t kPathBufferSize = 1024;

// The profile layer drops blanks around a value; quotes keep them.
std::string QuotedWhenBlankEdged(const char* value)
{
    const size_t n = strlen(value);
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    // Only the outer characters decide: " a" is stored as "\" a\"", while "a b" stays bare. The n
    // > 0 test comes first because value[n - 1] would read before the start of an empty string.
    if (n > 0 && (blank(value[0]) || blank(value[n - 1])))
        return "\"" + std::string(value) + "\"";
    return value;
}

// Accepts "/x", a drive form such as "C:x" and a double-backslash prefix; a single leading
// backslash counts as relative. Each test reads path[1] only after path[0] proved non-zero, so an
// empty string is never read past its end.
bool IsAbsolutePath(const char* path)
{
    return path[0] == '/' || (path[0] != '\0' && path[1] == ':') || (path[0] == '\\' && path[1] == '\\');
}

}  // namespace

// True when the configuration that the object base reports is this one, so that values go straight
// to configFile_. Otherwise the loads and saves below consider parent_.
bool ConfigClass::IsOwnStore()
{
    return ObjectClass::GetConfig() == static_cast<ConfigInterface*>(this);
}

std::string ConfigClass::StoreSection(ObjectClass* object) const
{
    return std::string(object->GetName()) + ".ini";
}

// Each level puts its object's name in front. Key "Clock" of object "Cpu" in nested configuration
// "Inner" reaches the parent as object "Inner" with key "Cpu/Clock"; a parent that is nested as
// well passes it on as "Inner/Cpu/Clock". A null key gives "Cpu/".
std::string ConfigClass::ComposedKey(ObjectClass* object, const char* key) const
{
    return std::string(object->GetName()) + "/" + (key ? key : "");
}

// Decides where a load goes: the result is the parent only if it already holds a value for this
// key, and null means that the caller reads its own file. The object handed to the parent is this
// configuration, not the object that asked, so callers must use composedKey together with this.
ConfigInterface* ConfigClass::ParentStoreFor(ObjectClass* object, const char* key, std::string* composedKey)
{
    if (IsOwnStore() || parent_ == nullptr)
        return nullptr;
    *composedKey = ComposedKey(object, key);
    return parent_->HasParameter(this, composedKey->c_str()) ? parent_ : nullptr;
}

// Loading can also write: a missing or empty value is replaced by the default, which is put into
// the file at once. The result is the length of a value that was found, but otherwise just 1 or 0
// for the success of that write. With "COM1" as default and no entry, the buffer gets "COM1" and
// the result is 1, not 4.
int ConfigClass::LoadStringParameter(ObjectClass* object, const char* key, char* buffer256, const char* defaultValue)
{
    std::string composed;
    if (ConfigInterface* parent = ParentStoreFor(object, key, &composed))
        return parent->LoadStringParameter(this, composed.c_str(), buffer256, defaultValue);
    const std::string section = StoreSection(object);
    const int length = IniReadString(configFile_.c_str(), key, buffer256, section.c_str());
    if (length > 0)
        return length;
    // The copy is bounded by kIniValueSize, not by the caller's real buffer, so the buffer must
    // have at least that much room.
    CopyToBuffer(buffer256, kIniValueSize, defaultValue ? defaultValue : "");
    if (defaultValue == nullptr)
        return IniWriteString(configFile_.c_str(), key, nullptr, section.c_str()) ? 1 : 0;
    // Quotes go into the file only; the buffer filled above holds the default without them.
    return IniWriteString(configFile_.c_str(), key, QuotedWhenBlankEdged(defaultValue).c_str(), section.c_str()) ? 1
                                                                                                                 : 0;
}

void ConfigClass::SaveStringParameter(ObjectClass* object, const char* key, const char* value)
{
    // Unlike a load, a save does not ask whether the parent holds the key. The first save of a
    // non-empty text therefore creates the entry there, and from then on ParentStoreFor directs
    // loads to it instead of to this configuration's own file.
    if (!IsOwnStore() && parent_ != nullptr) {
        parent_->SaveStringParameter(this, ComposedKey(object, key).c_str(), value);
        return;
    }
    // The temporary strings live until the whole call has ended, which keeps their c_str()
    // pointers valid during the write. Moving one of these pointers into a variable beforehand
    // would leave it dangling.
    IniWriteString(configFile_.c_str(), key, value ? QuotedWhenBlankEdged(value).c_str() : nullptr,
                   StoreSection(object).c_str());
}

bool ConfigClass::HasParameter(ObjectClass* object, const char* key)
{
    std::string composed;
    if (ConfigInterface* parent = ParentStoreFor(object, key, &composed))
        return parent->HasParameter(this, composed.c_str());
    char value[kIniValueSize];
    // An entry with an empty value counts as absent, just as LoadStringParameter treats it. For a
    // nested configuration this means that an empty text in the parent does not hide the value in
    // its own file.
    return IniReadString(configFile_.c_str(), key, value, StoreSection(object).c_str()) > 0;
}

void ConfigClass::LoadPathParameter(ObjectClass* object, const char* key, char* buffer, const char* defaultValue)
{
    std::string composed;
    if (ConfigInterface* parent = ParentStoreFor(object, key, &composed)) {
        // The parent does the whole job, so a relative path found there is completed with the
        // parent's folder and not with this one's.
        parent->LoadPathParameter(this, composed.c_str(), buffer, defaultValue);
        return;
    }
    char value[kIniValueSize];
    LoadStringParameter(object, key, value, defaultValue);
    // With folder "/cfg/", "rom.bin" becomes "/cfg/rom.bin". The two parts are simply joined, so
    // configFolder_ has to end with a separator. An empty value stays empty instead of turning
    // into the bare folder.
    if (value[0] == '\0' || IsAbsolutePath(value))
        CopyToBuffer(buffer, kPathBufferSize, value);
    else
        CopyToBuffer(buffer, kPathBufferSize, configFolder_ + value);
}

void ConfigClass::SavePathParameter(ObjectClass* object, const char* key, const char* path)
{
    if (!IsOwnStore() && parent_ != nullptr) {
        // Goes up as a plain string, so no folder is cut off on the way; an absolute path comes
        // back unchanged from LoadPathParameter.
        parent_->SaveStringParameter(this, ComposedKey(object, key).c_str(), path);
        return;
    }
    const char* value = path ? path : "";
    // The reverse of the load: with folder "/cfg/", "/CFG/rom.bin" is stored as "rom.bin", the
    // comparison ignoring case. Files below the folder stay reachable when it is moved as a whole.
    if (!configFolder_.empty() && strncasecmp(value, configFolder_.c_str(), configFolder_.size()) == 0)
        value += configFolder_.size();
    IniWriteString(configFile_.c_str(), key, value, StoreSection(object).c_str());
}

bool ConfigClass::HasPathParameter(ObjectClass* object, const char* key)
{
    return HasParameter(object, key);
}

void ConfigClass::LoadEscapedStringParameter(ObjectClass* object, const char* key, char* buffer,
                                             const char* defaultValue)
{
    std::string composed;
    if (ConfigInterface* parent = ParentStoreFor(object, key, &composed)) {
        // The same kind of call is used at each level, so the text is unescaped once, by the store
        // that reads it.
        parent->LoadEscapedStringParameter(this, composed.c_str(), buffer, defaultValue);
        return;
    }
    IniReadEscapedString(configFile_.c_str(), key, buffer, defaultValue, StoreSection(object).c_str());
}

void ConfigClass::SaveEscapedStringParameter(ObjectClass* object, const char* key, const char* text)
{
    if (!IsOwnStore() && parent_ != nullptr) {
        parent_->SaveEscapedStringParameter(this, ComposedKey(object, key).c_str(), text);
        return;
    }
    IniWriteEscapedString(configFile_.c_str(), key, text, StoreSection(object).c_str());
}

bool ConfigClass::HasEscapedStringParameter(ObjectClass* object, const char* key)
{
    return HasParameter(object, key);
}

int ConfigClass::LoadIntParameter(ObjectClass* object, const char* key, int defaultValue, int format, int minimum,
                                  int maximum)
{
    std::string composed;
    // Default, format and limits travel along, which leaves the range check to the store that
    // finally reads the number.
    if (ConfigInterface* parent = ParentStoreFor(object, key, &composed))
        return parent->LoadIntParameter(this, composed.c_str(), defaultValue, format, minimum, maximum);
    return IniReadIntRanged(configFile_.c_str(), key, defaultValue, format, StoreSection(object).c_str(), minimum,
                            maximum, false);
}

int ConfigClass::LoadListedIntParameter(ObjectClass* object, const char* key, int defaultValue, int format,
                                        const int* allowed, int count)
{
    std::string composed;
    if (ConfigInterface* parent = ParentStoreFor(object, key, &composed))
        return parent->LoadListedIntParameter(this, composed.c_str(), defaultValue, format, allowed, count);
    return IniReadIntListed(configFile_.c_str(), key, defaultValue, format, StoreSection(object).c_str(), allowed,
                            count, false);
}

int ConfigClass::LoadNamedIntParameter(ObjectClass* object, const char* key, int defaultValue, int format,
                                       const std::vector<ValueName>* names)
{
    std::string composed;
    if (ConfigInterface* parent = ParentStoreFor(object, key, &composed))
        return parent->LoadNamedIntParameter(this, composed.c_str(), defaultValue, format, names);
    return IniReadIntNamed(configFile_.c_str(), key, defaultValue, format, StoreSection(object).c_str(), names);
}

bool ConfigClass::LoadBoolParameter(ObjectClass* object, const char* key, bool defaultValue)
{
    // A bool is an integer limited to 0 and 1; the lookup in the parent happens inside
    // LoadIntParameter.
    return LoadIntParameter(object, key, defaultValue ? 1 : 0, kFormatUnsigned, 0, 1) != 0;
}

void ConfigClass::SaveIntParameter(ObjectClass* object, const char* key, int value, int format)
{
    if (!IsOwnStore() && parent_ != nullptr) {
        parent_->SaveIntParameter(this, ComposedKey(object, key).c_str(), value, format);
        return;
    }
    IniWriteInt(configFile_.c_str(), key, value, format, StoreSection(object).c_str());
}

bool ConfigClass::HasIntParameter(ObjectClass* object, const char* key)
{
    // Tests for stored text only, not for a readable number: an entry "abc" counts as present.
    return HasParameter(object, key);
}

COLORREF ConfigClass::LoadColorParameter(ObjectClass* object, const char* key, COLORREF defaultValue)
{
    std::string composed;
    if (ConfigInterface* parent = ParentStoreFor(object, key, &composed))
        return parent->LoadColorParameter(this, composed.c_str(), defaultValue);
    return IniReadColor(configFile_.c_str(), key, defaultValue, StoreSection(object).c_str(), false);
}

void ConfigClass::SaveColorParameter(ObjectClass* object, const char* key, COLORREF value)
{
    if (!IsOwnStore() && parent_ != nullptr) {
        parent_->SaveColorParameter(this, ComposedKey(object, key).c_str(), value);
        return;
    }
    IniWriteColor(configFile_.c_str(), key, value, StoreSection(object).c_str());
}

bool ConfigClass::HasColorParameter(ObjectClass* object, const char* key)
{
    return HasParameter(object, key);
}

// Moves the caller's pointer forward inside its own string and copies nothing, so the result is
// valid only as long as that string. A null pointer at either level gives null.
const char* ConfigClass::StripProgramFolder(const char** path)
{
    if (path == nullptr || *path == nullptr)
        return nullptr;
    const char* start = host_ != nullptr ? host_->startFolder : "";
    const size_t n = strlen(start);
    // Shortens only while the main configuration folder equals the start folder. With both
    // "/emu/", "/emu/roms/a.bin" becomes "roms/a.bin"; without a host, start is empty and the path
    // stays whole.
    if (n > 0 && strcasecmp(GetMainConfigFolder(), start) == 0 && strncasecmp(*path, start, n) == 0)
        *path += n;
    return *path;
}
