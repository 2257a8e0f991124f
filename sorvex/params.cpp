/*
 * Holds an object's named settings, with their reading, change notices and writing back. A
 * parameter registers with its owner, takes its default, then loads from the configuration; in
 * per-class mode the class's settings file is read first and the configuration may override it. A
 * later change goes through SetValue to the linked callbacks, and Save, which the destructors also
 * call, writes a loaded value that differs from the last stored one. Reset works while no
 * configuration is loaded and clears the loaded flag, so that Load can run again. Constants are
 * read once in their constructors and have no write-back. The owner must outlive the settings
 * registered with it, because their destructors call it.
 */
#include "sorvex/params.h"

#include <algorithm>
#include <cstring>

#include "sorvex/config_interface.h"
#include "sorvex/lng.h"
#include "sorvex/logger.h"
#include "sorvex/sockets.h"
#include "sorvex/string_format.h"

namespace {

constexpr size_t kTextBufferSize = 16384;
constexpr const char* kMainSection = "Main";

// How an integer is read: its default, format, limits and lists (null when empty).
struct IntRule {
    int defaultValue;
    int format;
    // The limits count when minimum is below maximum. The constructors that take a list pass 0 and
    // 0, which means no range.
    int minimum;
    int maximum;
    const ValueNameTable* names;
    const std::vector<int>* allowed;
};

// The rule keeps pointers to the caller's tables and copies nothing, so it must not outlive them.
// Callers pass their own members and use the rule within the same call.
IntRule MakeRule(int defaultValue, int format, int minimum, int maximum, const ValueNameTable& names,
                 const std::vector<int>& allowed)
{
    return {
        defaultValue, format, minimum, maximum, names.empty() ? nullptr : &names, allowed.empty() ? nullptr : &allowed};
}

// The configuration's read of an integer, by the first rule that applies.
int ReadStoredInt(ConfigInterface* config, ObjectClass* owner, const std::string& key, const IntRule& r, int format)
{
    if (r.format == kFormatColor)
        return static_cast<int>(config->LoadColorParameter(owner, key.c_str(), static_cast<COLORREF>(r.defaultValue)));
    // Names are tested before the allowed list because a named IntegerParameter has both: its
    // constructor copies the named values into the list. The other order would bypass the names.
    if (r.names)
        return config->LoadNamedIntParameter(owner, key.c_str(), r.defaultValue, format, r.names);
    if (r.allowed)
        return config->LoadListedIntParameter(owner, key.c_str(), r.defaultValue, format, r.allowed->data(),
                                              static_cast<int>(r.allowed->size()));
    if (r.minimum < r.maximum)
        return config->LoadIntParameter(owner, key.c_str(), r.defaultValue, format, r.minimum, r.maximum);
    // With no names, list or usable range, the number is read through the named call with a null
    // table.
    return config->LoadNamedIntParameter(owner, key.c_str(), r.defaultValue, format, nullptr);
}

// The per-class settings file's read (repairing that file), overridden by the
// configuration when it holds the configuration key.
int ReadPerClassInt(ConfigInterface* config, ObjectClass* owner, const std::string& file, const std::string& section,
                    const std::string& key, const std::string& configKey, const IntRule& r)
{
    const char* f = file.c_str();
    const char* s = section.c_str();
    int v;
    // The same order of rules as in ReadStoredInt, so file and configuration treat a value alike.
    // This read runs even when the configuration overrides its result below.
    if (r.format == kFormatColor)
        v = static_cast<int>(IniReadColor(f, key.c_str(), static_cast<uint32_t>(r.defaultValue), s, false));
    else if (r.names)
        v = IniReadIntNamed(f, key.c_str(), r.defaultValue, r.format, s, r.names);
    else if (r.allowed)
        v = IniReadIntListed(f, key.c_str(), r.defaultValue, r.format, s, r.allowed->data(),
                             static_cast<int>(r.allowed->size()), false);
    else if (r.minimum < r.maximum)
        v = IniReadIntRanged(f, key.c_str(), r.defaultValue, r.format, s, r.minimum, r.maximum, false);
    else
        v = IniReadIntNamed(f, key.c_str(), r.defaultValue, r.format, s, nullptr);
    // IntegerConstant may come here without a configuration; the file's value then stands.
    if (!config)
        return v;
    bool present = r.format == kFormatColor ? config->HasColorParameter(owner, configKey.c_str())
                                            : config->HasIntParameter(owner, configKey.c_str());
    // The format argument is separate from r.format: an override is read as kFormatUnsigned, while
    // a colour still takes the colour branch, which tests r.format.
    return present ? ReadStoredInt(config, owner, configKey, r, kFormatUnsigned) : v;
}

// False for a null owner, a null name and an empty name alike. Without a name nothing is loaded or
// saved.
bool HasName(const ObjectClass* owner)
{
    return owner && owner->GetName() && *owner->GetName();
}

// Configuration objects and constants read whether or not a file is loaded.
ConfigInterface* ConfigOf(const ObjectClass* owner)
{
    return owner ? owner->GetConfig() : nullptr;
}

// A missing owner or configuration counts as not loaded. This makes Store return null and lets
// Reset go ahead.
bool ConfigNotLoaded(const ObjectClass* owner)
{
    ConfigInterface* config = ConfigOf(owner);
    return !config || config->IsConfigNotLoaded();
}

const char* ShortPathOf(const ObjectClass* owner, const std::string& path)
{
    ConfigInterface* config = ConfigOf(owner);
    // StripProgramFolder gets the address of this local pointer, not of the string. Without a
    // configuration the result is the string's own buffer and is valid until that string changes.
    const char* p = path.c_str();
    return config ? config->StripProgramFolder(&p) : p;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

ParameterBase::ParameterBase(const char* name, const char* prefix, ObjectClass* owner, int mode, bool fixed)
    : name_(name ? name : ""), prefix_(prefix ? prefix : ""), owner_(owner), mode_(mode), fixed_(fixed)
{
    // Prefix "A" and name "B" give the key "A[B]"; with an empty prefix the key is just "B".
    key_ = prefix_.empty() ? name_ : prefix_ + "[" + name_ + "]";
}

// Decides whether a parameter takes part in loading and saving: null means it does not. It is
// asked again on each Load and Save, because the configuration can be loaded or dropped during the
// parameter's life.
ConfigInterface* ParameterBase::Store() const
{
    if (mode_ == kModeRuntime || fixed_ || !HasName(owner_) || ConfigNotLoaded(owner_))
        return nullptr;
    return owner_->GetConfig();
}

// Key in the configuration. In per-class mode a section other than "Main" goes in front, so
// section "Fast" and key "A[B]" give "Fast:A[B]", and presets keep separate values.
std::string ParameterBase::StoreKey() const
{
    if (mode_ != kModePerClass)
        return key_;
    std::string section = ClassSection();
    return section == kMainSection ? key_ : section + ":" + key_;
}

// The section is the preset parameter's value at the moment of the call, so it follows the preset.
// An owner without a preset uses "Main".
std::string ParameterBase::ClassSection() const
{
    StringParameter* preset = owner_ ? owner_->GetPresetParameter() : nullptr;
    return preset ? preset->GetValue() : kMainSection;
}

std::string ParameterBase::ClassFile() const
{
    return std::string(IniFolder()) + (owner_ ? owner_->GetClassName() : "") + ".ini";
}

std::string ParameterBase::ConfigClassFile()
{
    return std::string(IniFolder()) + "Config.ini";
}

// True for owners of category "config", whose parameters do not call Load while being constructed.
// GetCategory must not return null here, since strcmp reads it.
bool ParameterBase::OwnerLoadsLater() const
{
    return owner_ && strcmp(owner_->GetCategory(), "config") == 0;
}

void ParameterBase::ReportBadAlias(const char* format) const
{
    // The translated format must keep two %s places in this order: owner name, then parameter
    // name.
    const std::string text = FormatText(TranslateFormat(format), owner_ ? owner_->GetName() : "", name_.c_str());
    if (ConfigInterface* config = ConfigOf(owner_))
        config->Print(text.c_str());
    LogMessage(text.c_str(), 'W', __FILE__, __LINE__);
}

// Turns backslashes into slashes and puts the main configuration folder before relative paths.
// "C:\a\b" becomes "C:/a/b", "/x" stays, and "data\x.txt" becomes the folder followed by
// "data/x.txt". The two parts are joined without a separator. Null and empty input give an empty
// string, not the folder.
std::string MakeAbsolutePath(ObjectClass* owner, const char* path)
{
    std::string p = path ? path : "";
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.empty() || (p.size() > 1 && p[1] == ':') || p[0] == '/')
        return p;
    ConfigInterface* config = ConfigOf(owner);
    const char* folder = config ? config->GetMainConfigFolder() : nullptr;
    return std::string(folder ? folder : "") + p;
}

// ---------------------------------------------------------------------------------------------

IntegerParameter::IntegerParameter(const char* name, const char* prefix, ObjectClass* owner, int defaultValue,
                                   int minimum, int maximum, std::span<const ValueName> valueNames, int format,
                                   int mode, bool fixed)
    : ParameterBase(name, prefix, owner, mode, fixed), value_(defaultValue), format_(format), default_(defaultValue),
      minimum_(minimum), maximum_(maximum), listForm_(false), names_(valueNames.begin(), valueNames.end())
{
    // Copying the named values into the allowed list makes SetValue snap to them as well.
    for (const ValueName& entry : names_)
        allowed_.push_back(entry.value);
    Register();
}

// The form with a plain list. listForm_ keeps ReadForConfigOwner from reading such a parameter, as
// its branches handle names and ranges but no list.
IntegerParameter::IntegerParameter(const char* name, const char* prefix, ObjectClass* owner, int defaultValue,
                                   std::span<const int> allowed, int format, int mode, bool fixed)
    : ParameterBase(name, prefix, owner, mode, fixed), value_(defaultValue), format_(format), default_(defaultValue),
      minimum_(0), maximum_(0), listForm_(true), allowed_(allowed.begin(), allowed.end())
{
    Register();
}

void IntegerParameter::Register()
{
    if (owner_)
        owner_->RegisterParameter(kIntegerParameterKind, name_.c_str(), this);
    // Comes last in construction, since both reads need the format, limits and lists to be in
    // place.
    if (OwnerLoadsLater())
        ReadForConfigOwner();
    else
        Load();
}

IntegerParameter::~IntegerParameter()
{
    // Saving comes before the owner is told to forget the parameter; it is the last chance to
    // write a changed value.
    Save();
    if (owner_)
        owner_->UnregisterParameter(kIntegerParameterKind, name_.c_str(), this);
}

// Early read for owners of category "config", from section "Main" of Config.ini. It sets value_
// alone: no callback runs and loaded_ stays false, so a later Load still does its work. Formats
// other than colour and unsigned keep the default.
void IntegerParameter::ReadForConfigOwner()
{
    if (mode_ != kModePerClass || fixed_ || listForm_)
        return;
    std::string file = ConfigClassFile();
    const char* k = key_.c_str();
    if (format_ == kFormatColor)
        value_ = static_cast<int>(IniReadColor(file.c_str(), k, static_cast<uint32_t>(default_), kMainSection, false));
    else if (format_ == kFormatUnsigned && !names_.empty())
        value_ = IniReadIntNamed(file.c_str(), k, default_, kFormatUnsigned, kMainSection, &names_);
    else if (format_ == kFormatUnsigned && minimum_ < maximum_)
        value_ = IniReadIntRanged(file.c_str(), k, default_, kFormatUnsigned, kMainSection, minimum_, maximum_, false);
    else if (format_ == kFormatUnsigned)
        value_ = IniReadIntNamed(file.c_str(), k, default_, kFormatUnsigned, kMainSection, nullptr);
}

void IntegerParameter::Link(const char* alias, IntParameterCallback callback, bool callNow)
{
    AddLink(links_, alias, callback, callNow, loaded_, value_,
            "PROGRAMM ERROR: Bad CallbackAlias in Link() to object[%s] IntegerParameter[%s] !!!\n");
}

// Runs once until Reset clears loaded_; a second call would otherwise overwrite changes not yet
// saved.
void IntegerParameter::Load()
{
    ConfigInterface* config = Store();
    if (!config || loaded_)
        return;
    IntRule rule = MakeRule(default_, format_, minimum_, maximum_, names_, allowed_);
    int v = mode_ == kModePerClass
                ? ReadPerClassInt(config, owner_, ClassFile(), ClassSection(), key_, StoreKey(), rule)
                : ReadStoredInt(config, owner_, key_, rule, format_);
    // The value is kept as read, before SetValue limits it. If 12 came back for a range of 0 to
    // 10, stored_ would be 12 and value_ 10, and the next Save would write the 10.
    stored_ = v;
    SetValue(v);
    // Set after SetValue, whose test for an unchanged value applies to loaded parameters. The
    // callbacks therefore hear of the first load even when it equals the default.
    loaded_ = true;
}

void IntegerParameter::Save()
{
    if (!loaded_ || value_ == stored_)
        return;
    // If the configuration has gone, stored_ is left as it was, so the change still counts as
    // unsaved for a later call.
    ConfigInterface* config = Store();
    if (!config)
        return;
    std::string key = StoreKey();
    // A value with a name is written as that name, others as a number in the parameter's format.
    if (const char* name = FindValueName(names_, value_))
        config->SaveStringParameter(owner_, key.c_str(), name);
    else
        config->SaveIntParameter(owner_, key.c_str(), value_, format_);
    stored_ = value_;
}

// Does nothing while a configuration is loaded. Otherwise it drops the links and any unsaved
// change without notifying anyone. The 0 in stored_ has no effect, because Save needs loaded_ and
// Load sets stored_ first.
void IntegerParameter::Reset()
{
    if (!ConfigNotLoaded(owner_))
        return;
    links_.Clear();
    value_ = default_;
    stored_ = 0;
    loaded_ = false;
}

void IntegerParameter::SetValue(int value)
{
    if (fixed_)
        return;
    // A list takes precedence over the range. The test minimum_ < maximum_ also meets the
    // precondition of std::clamp, which needs ordered limits.
    if (!allowed_.empty())
        value = allowed_[static_cast<size_t>(SnapIndex(value, allowed_))];
    else if (minimum_ < maximum_)
        value = std::clamp(value, minimum_, maximum_);
    if (loaded_ && value == value_)
        return;
    // Stored before the callbacks run, so a handler that asks the parameter sees the new value.
    value_ = value;
    links_.Notify(GetName(), value_);
}

// ---------------------------------------------------------------------------------------------

TextParameter::TextParameter(const char* name, const char* prefix, ObjectClass* owner, const char* defaultValue,
                             int mode, bool fixed, int kind, SaveText saveText)
    : ParameterBase(name, prefix, owner, mode, fixed), default_(defaultValue ? defaultValue : ""), value_(default_),
      kind_(kind), saveText_(saveText)
{
    // The base class registers but does not load; the derived constructors do that once their own
    // starting value is set.
    if (owner_)
        owner_->RegisterParameter(kind_, name_.c_str(), this);
}

TextParameter::~TextParameter()
{
    // Works although the derived part is already destroyed: the writer is a member pointer kept in
    // this class, so no derived method is needed.
    Save();
    if (owner_)
        owner_->UnregisterParameter(kind_, name_.c_str(), this);
}

void TextParameter::Save()
{
    if (!loaded_ || value_ == stored_)
        return;
    ConfigInterface* config = Store();
    if (!config)
        return;
    (config->*saveText_)(owner_, StoreKey().c_str(), value_.c_str());
    stored_ = value_;
}

// Callbacks hear of a text that differs, and of the first load in any case, since loaded_ is still
// false then.
void TextParameter::ChangeText(std::string text)
{
    if (loaded_ && text == value_)
        return;
    value_ = std::move(text);
    links_.Notify(GetName(), value_.c_str());
}

// Common part of Reset. It returns true when the state was cleared; the derived class then
// restores value_, which a path does differently from a plain string.
bool TextParameter::Unload()
{
    if (!ConfigNotLoaded(owner_))
        return false;
    links_.Clear();
    stored_.clear();
    loaded_ = false;
    return true;
}

// ---------------------------------------------------------------------------------------------

StringParameter::StringParameter(const char* name, const char* prefix, ObjectClass* owner, const char* defaultValue,
                                 int mode, bool fixed)
    : TextParameter(name, prefix, owner, defaultValue, mode, fixed, kStringParameterKind,
                    &ConfigInterface::SaveEscapedStringParameter)
{
    // An owner of category "config" gets its per-class text from section "Main" of Config.ini.
    // loaded_ stays false, so Save does not write this text.
    if (!OwnerLoadsLater()) {
        Load();
    } else if (mode_ == kModePerClass && !fixed_) {
        char text[kTextBufferSize];
        IniReadEscapedString(ConfigClassFile().c_str(), key_.c_str(), text, default_.c_str(), kMainSection);
        value_ = text;
    }
}

void StringParameter::Link(const char* alias, TextParameterCallback callback, bool callNow)
{
    AddLink(links_, alias, callback, callNow, loaded_, value_.c_str(),
            "PROGRAMM ERROR: Bad CallbackAlias in Link() to object[%s] StringParameter[%s] !!!\n");
}

void StringParameter::Load()
{
    ConfigInterface* config = Store();
    if (!config || loaded_)
        return;
    char text[kTextBufferSize];
    if (mode_ == kModePerClass) {
        IniReadEscapedString(ClassFile().c_str(), key_.c_str(), text, default_.c_str(), ClassSection().c_str());
        std::string configKey = StoreKey();
        // The file's text is already in the buffer and is replaced when the configuration has the
        // key. The empty default passed here belongs to a key known to exist.
        if (config->HasEscapedStringParameter(owner_, configKey.c_str()))
            config->LoadEscapedStringParameter(owner_, configKey.c_str(), text, "");
    } else {
        config->LoadEscapedStringParameter(owner_, key_.c_str(), text, default_.c_str());
    }
    stored_ = text;
    SetValue(text);
    loaded_ = true;
}

void StringParameter::Reset()
{
    if (Unload())
        value_ = default_;
}

void StringParameter::SetValue(const char* value)
{
    if (value && !fixed_)
        ChangeText(value);
}

// ---------------------------------------------------------------------------------------------

PathParameter::PathParameter(const char* name, const char* prefix, ObjectClass* owner, const char* defaultPath,
                             int mode, bool fixed)
    : TextParameter(name, prefix, owner, defaultPath, mode, fixed, kPathParameterKind,
                    &ConfigInterface::SavePathParameter)
{
    // The base class stored the default as given. It is made absolute before Load, so the path has
    // its full form even when Load returns early.
    value_ = MakeAbsolutePath(owner_, default_.c_str());
    if (!OwnerLoadsLater())
        Load();
}

void PathParameter::Link(const char* alias, TextParameterCallback callback, bool callNow)
{
    AddLink(links_, alias, callback, callNow, loaded_, value_.c_str(),
            "PROGRAMM ERROR: Bad CallbackAlias in Link() to object[%s] PathParameter[%s] !!!\n");
}

void PathParameter::Load()
{
    ConfigInterface* config = Store();
    if (!config || loaded_)
        return;
    char text[kTextBufferSize];
    if (mode_ == kModePerClass) {
        std::string file = ClassFile(), section = ClassSection();
        // A result of 0 is taken as no entry: the default goes into the buffer and, in its
        // original form, into the file.
        if (IniReadString(file.c_str(), key_.c_str(), text, section.c_str()) == 0) {
            CopyToBuffer(text, sizeof text, default_);
            IniWriteString(file.c_str(), key_.c_str(), default_.c_str(), section.c_str());
        }
        std::string configKey = StoreKey();
        if (config->HasParameter(owner_, configKey.c_str()))
            config->LoadStringParameter(owner_, configKey.c_str(), text, "");
    } else {
        config->LoadStringParameter(owner_, key_.c_str(), text, default_.c_str());
    }
    SetValue(text);
    // Taken after SetValue, unlike in the other parameters: turning a relative path into an
    // absolute one must not count as a change to save.
    stored_ = value_;
    loaded_ = true;
}

void PathParameter::Reset()
{
    if (Unload())
        value_ = MakeAbsolutePath(owner_, default_.c_str());
}

void PathParameter::SetValue(const char* path)
{
    if (path && !fixed_)
        ChangeText(MakeAbsolutePath(owner_, path));
}

const char* PathParameter::GetShortPath() const
{
    return ShortPathOf(owner_, value_);
}

// ---------------------------------------------------------------------------------------------

StateVarType::StateVarType(const char* name, bool initialValue, ObjectClass* owner, int socketFlags, bool notPersistent,
                           bool saveChangesDefault)
    : name_(name ? name : ""), state_(initialValue ? kHeldOne : kHeld), nominal_(initialValue ? 1 : 0),
      socketFlags_(socketFlags), saveChangesDefault_(saveChangesDefault), notPersistent_(notPersistent), owner_(owner)
{
    // A state starts held, as kHeldOne or kHeld. Load skips held states, so the stored value is
    // not read until SetState has lifted the hold.
    if (owner_)
        owner_->RegisterParameter(kStateVarKind, name_.c_str(), this);
    if (socketFlags_ != 0)
        CreateLineSockets(socketFlags_);
}

StateVarType::~StateVarType()
{
    // The state is saved first. The sockets hold callbacks into this object, so they are deleted
    // while its members still exist.
    Save();
    delete inputLine_;
    delete outputLine_;
    links_.clear();
    if (owner_)
        owner_->UnregisterParameter(kStateVarKind, name_.c_str(), this);
}

ConfigInterface* StateVarType::Store() const
{
    return notPersistent_ || !HasName(owner_) || ConfigNotLoaded(owner_) ? nullptr : owner_->GetConfig();
}

void StateVarType::Load()
{
    ConfigInterface* config = Store();
    if (!config || loaded_ || IsHeld(state_))
        return;
    int v = config->LoadIntParameter(owner_, InitialStateKey().c_str(), state_, kFormatUnsigned, 0, 1);
    // Set before ChangeState, so that a value just loaded does not look like one to save.
    // ChangeState can take it because held states have already left this method.
    lastSaved_ = v;
    ChangeState(v);
    loaded_ = true;
    // Whether changes are written back is itself a stored setting with its own key.
    saveChanges_ = config->LoadIntParameter(owner_, SaveChangesKey().c_str(), saveChangesDefault_ ? 1 : 0,
                                            kFormatUnsigned, 0, 1) != 0;
}

void StateVarType::Save()
{
    // Held states are not written, so the file gets 0 or 1, the range Load reads with.
    if (!loaded_ || state_ == lastSaved_ || !saveChanges_ || IsHeld(state_))
        return;
    ConfigInterface* config = Store();
    if (!config)
        return;
    config->SaveIntParameter(owner_, InitialStateKey().c_str(), state_, kFormatUnsigned);
    lastSaved_ = state_;
}

void StateVarType::Reset()
{
    if (!ConfigNotLoaded(owner_))
        return;
    links_.clear();
    // Goes back to the value last given by SetState or the constructor and keeps a hold. After
    // SetState(0) and ChangeState(1), the result is 0.
    state_ = nominal_ | (IsHeld(state_) ? kHeld : 0);
    lastSaved_ = -1;
    loaded_ = false;
}

// Sets the state and its hold, and records the nominal value for Reset. 5 becomes 1, 0 stays 0,
// kHeld holds at zero, and other negative values become kHeldOne with nominal 1.
int StateVarType::SetState(int value)
{
    nominal_ = 0;
    int next;
    if (value > 0) {
        next = 1;
        nominal_ = 1;
    } else if (value == 0) {
        next = 0;
    } else if (value == kHeld) {
        next = kHeld;
    } else {
        next = kHeldOne;
        nominal_ = 1;
    }
    if (next != state_) {
        state_ = next;
        NotifyLinks();
    }
    return state_;
}

// The ordinary change, which a hold blocks and which cannot set one: negative values are ignored.
// nominal_ is left alone, so Reset undoes what was done here.
int StateVarType::ChangeState(int value)
{
    if (IsHeld(state_) || value < 0)
        return state_;
    if (value != state_) {
        state_ = value != 0 ? 1 : 0;
        NotifyLinks();
    }
    return state_;
}

bool StateVarType::Link(const char* alias, StateCallback callback, bool toFront, bool callNow)
{
    if (!alias || !*alias)
        return false;
    // An unset callback means unlink. The first entry with that alias is emptied rather than
    // erased, so the positions NotifyLinks is walking through do not shift. The result is true
    // even when no entry matches.
    if (!callback.IsSet()) {
        for (LinkEntry& entry : links_)
            if (entry.alias == alias) {
                entry.callback = {};
                break;
            }
        return true;
    }
    if (callNow)
        callback(name_.c_str(), state_);
    if (toFront) {
        links_.push_front({alias, callback});
        return true;
    }
    // Emptied places are used again before the list grows, so callbacks need not run in the order
    // they were added. Aliases are not checked for duplicates.
    for (LinkEntry& entry : links_)
        if (!entry.callback.IsSet()) {
            entry = {alias, callback};
            return true;
        }
    links_.push_back({alias, callback});
    return true;
}

void StateVarType::NotifyLinks()
{
    changes_.fetch_add(1, std::memory_order_relaxed);
    // A handler may add, clear or drop links: every index is checked against the size as it is now.
    const size_t count = links_.size();
    // The count is fixed at the start, so entries appended by a handler wait for the next change.
    // The callback is copied because a handler may alter the list that holds it, and state_ is
    // read anew for each call.
    for (size_t i = 0; i < count && i < links_.size(); ++i) {
        StateCallback callback = links_[i].callback;
        if (callback.IsSet())
            callback(name_.c_str(), state_);
    }
}

void StateVarType::CreateLineSockets(int socketFlags)
{
    // No lines are made once the owner's initial state has been read. The tests for existing
    // sockets below make a repeated call harmless for lines already made.
    if (!owner_ || owner_->IsInitStateRead())
        return;
    SocketOwnerInterface* sockets = owner_->GetSocketOwner();
    if (!sockets)
        return;
    if ((socketFlags & kInputLine) && !inputLine_)
        inputLine_ = new Input_SocketClass("line", "StateLine", name_.c_str(), sockets,
                                           MakeCallback<&StateVarType::ReceiveLine>(this));
    if ((socketFlags & kOutputLine) && !outputLine_) {
        outputLine_ = new Output_SocketClass("line", "StateLine", name_.c_str(), sockets);
        outputLine_->AddOnConnected(MakeCallback<&StateVarType::SendToNewPeer>(this));
        // Needs outputLine_ to be set, because the immediate call requested by the last argument
        // runs WriteLine, which uses it to send the current state.
        Link("StateVarType", MakeCallback<&StateVarType::WriteLine>(this), false, true);
    }
    socketFlags_ |= socketFlags;
}

// Just the low byte counts: 0x100 gives kHeld, 1 gives kHeldOne. A received state is thus always
// held, and ChangeState cannot override it. Data arriving while this object is sending is dropped,
// so that connected lines do not echo each other without end.
void StateVarType::ReceiveLine(uintptr_t data, SocketClass*)
{
    if (!busy_)
        SetState((data & 0xFF) != 0 ? kHeldOne : kHeld);
}

void StateVarType::SendToNewPeer(SocketClass* peer, SocketClass* self)
{
    ReceiverCallback receiver = peer->GetReceiver();
    if (!receiver.IsSet())
        return;
    // The former flag is put back instead of false, so a nested send does not end the outer send's
    // protection early.
    bool wasBusy = busy_;
    busy_ = true;
    receiver(static_cast<uint32_t>(state_), self);
    busy_ = wasBusy;
}

void StateVarType::WriteLine(const char*, int rawState)
{
    bool wasBusy = busy_;
    busy_ = true;
    outputLine_->Write(static_cast<uint32_t>(rawState));
    busy_ = wasBusy;
}

// ---------------------------------------------------------------------------------------------

IntegerConstant::IntegerConstant(const char* name, const char* prefix, ObjectClass* owner, int defaultValue,
                                 int minimum, int maximum, std::span<const ValueName> valueNames, int format, int mode,
                                 bool fixed)
    : ParameterBase(name, prefix, owner, mode, fixed), value_(defaultValue), format_(format), default_(defaultValue),
      minimum_(minimum), maximum_(maximum), names_(valueNames.begin(), valueNames.end())
{
    Read();
}

IntegerConstant::IntegerConstant(const char* name, const char* prefix, ObjectClass* owner, int defaultValue,
                                 std::span<const int> allowed, int format, int mode, bool fixed)
    : ParameterBase(name, prefix, owner, mode, fixed), value_(defaultValue), format_(format), default_(defaultValue),
      minimum_(0), maximum_(0), allowed_(allowed.begin(), allowed.end())
{
    Read();
}

// Uses the configuration directly rather than through Store. Fixed constants and those of unnamed
// owners keep their default and are not registered.
void IntegerConstant::Read()
{
    if (fixed_ || !HasName(owner_))
        return;
    owner_->RegisterParameter(kIntegerConstantKind, name_.c_str(), this);
    registered_ = true;
    ConfigInterface* config = owner_->GetConfig();
    IntRule rule = MakeRule(default_, format_, minimum_, maximum_, names_, allowed_);
    // Per-class reading works without a configuration, from the file alone; in the other modes the
    // default then stays.
    if (mode_ == kModePerClass)
        value_ = ReadPerClassInt(config, owner_, ClassFile(), ClassSection(), key_, StoreKey(), rule);
    else if (config)
        value_ = ReadStoredInt(config, owner_, key_, rule, format_);
}

IntegerConstant::~IntegerConstant()
{
    // registered_ is set after the owner was found to exist, so it also guards the use of owner_
    // here.
    if (registered_)
        owner_->UnregisterParameter(kIntegerConstantKind, name_.c_str(), this);
}

StringConstant::StringConstant(const char* name, const char* prefix, ObjectClass* owner, const char* defaultValue,
                               int mode, bool fixed)
    : ParameterBase(name, prefix, owner, mode, fixed), default_(defaultValue ? defaultValue : ""), value_(default_)
{
    if (fixed_ || !HasName(owner_))
        return;
    owner_->RegisterParameter(kStringConstantKind, name_.c_str(), this);
    registered_ = true;
    ConfigInterface* config = owner_->GetConfig();
    char text[kTextBufferSize];
    if (mode_ == kModePerClass) {
        IniReadEscapedString(ClassFile().c_str(), key_.c_str(), text, default_.c_str(), ClassSection().c_str());
        std::string configKey = StoreKey();
        if (config && config->HasEscapedStringParameter(owner_, configKey.c_str()))
            config->LoadEscapedStringParameter(owner_, configKey.c_str(), text, "");
        value_ = text;
    } else if (config) {
        config->LoadEscapedStringParameter(owner_, key_.c_str(), text, default_.c_str());
        value_ = text;
    }
}

StringConstant::~StringConstant()
{
    if (registered_)
        owner_->UnregisterParameter(kStringConstantKind, name_.c_str(), this);
}

PathConstant::PathConstant(const char* name, const char* prefix, ObjectClass* owner, const char* defaultPath, int mode,
                           bool fixed)
    : ParameterBase(name, prefix, owner, mode, fixed), default_(defaultPath ? defaultPath : ""), value_(default_)
{
    // In these cases the default stays exactly as given, without being made absolute.
    if (fixed_ || !HasName(owner_))
        return;
    owner_->RegisterParameter(kPathConstantKind, name_.c_str(), this);
    registered_ = true;
    ConfigInterface* config = owner_->GetConfig();
    char text[kTextBufferSize];
    if (mode_ != kModePerClass) {
        if (config) {
            config->LoadPathParameter(owner_, key_.c_str(), text, default_.c_str());
            value_ = text;
        }
        return;
    }
    std::string file = ClassFile(), section = ClassSection();
    if (IniReadString(file.c_str(), key_.c_str(), text, section.c_str()) == 0) {
        CopyToBuffer(text, sizeof text, default_);
        IniWriteString(file.c_str(), key_.c_str(), default_.c_str(), section.c_str());
    }
    std::string configKey = StoreKey();
    // The configuration's path is taken as it comes from LoadPathParameter; text from the class
    // file goes through MakeAbsolutePath first.
    if (config && config->HasPathParameter(owner_, configKey.c_str())) {
        config->LoadPathParameter(owner_, configKey.c_str(), text, "");
        value_ = text;
    } else {
        value_ = MakeAbsolutePath(owner_, text);
    }
}

PathConstant::~PathConstant()
{
    if (registered_)
        owner_->UnregisterParameter(kPathConstantKind, name_.c_str(), this);
}

const char* PathConstant::GetShortPath() const
{
    return ShortPathOf(owner_, value_);
}
