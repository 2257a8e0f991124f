// Parameters, state variables and constants: named values of an object kept in
// its configuration file (and, per class, in a settings file of the start
// folder), with change handlers ("links").
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "sorvex/ini_filer.h"
#include "sorvex/main_classes.h"

class Input_SocketClass;
class Output_SocketClass;
class SocketClass;

// Where a value lives.
enum ParameterMode {
    kModeRuntime = -1,  // never loaded or saved
    kModeConfig = 0,    // the owner's section of the configuration file
    kModePerClass = 1,  // the class's settings file, overridden by the configuration file
};

// Link handlers: (parameter or state name, new value).
using IntParameterCallback = Callback<void(const char* name, int value)>;
using TextParameterCallback = Callback<void(const char* name, const char* value)>;
using StateCallback = Callback<void(const char* name, int rawState)>;

// What parameters and constants share: name and prefix, owner, mode, and the
// rules that make their keys and find their files.
class ParameterBase : public GlobalClass, private NoCopy {
public:
    const char* GetName() const { return name_.c_str(); }
    // name, or prefix + "[" + name + "]".
    const std::string& GetKey() const { return key_; }
    int GetMode() const { return mode_; }
    bool IsFixed() const { return fixed_; }

protected:
    ParameterBase(const char* name, const char* prefix, ObjectClass* owner, int mode, bool fixed);

    // The configuration to read or write through: none for a runtime or fixed
    // value, an owner without a name, or while no configuration is loaded.
    ConfigInterface* Store() const;
    // The key in the configuration file: in the per-class mode, with the
    // owner's preset (other than "Main") as "preset:key".
    std::string StoreKey() const;
    // The per-class settings file and its section (the preset, or "Main").
    std::string ClassFile() const;
    std::string ClassSection() const;
    // Owners of category "config" load their parameters themselves.
    bool OwnerLoadsLater() const;
    // "Config.ini" in the start folder: where such an owner's per-class values live.
    static std::string ConfigClassFile();
    // Prints and logs a link under an empty alias.
    void ReportBadAlias(const char* className) const;
    // A Link(): keeps the handler (unless the value is fixed) and, when asked, calls it at once if the value is
    // known; an empty alias is reported with the class's message instead.
    template <class Links, class CallbackType, class Value>
    void AddLink(Links& links, const char* alias, const CallbackType& callback, bool callNow, bool loaded, Value value,
                 const char* badAliasMessage) const
    {
        if (!alias || !*alias) {
            ReportBadAlias(badAliasMessage);
            return;
        }
        if (!fixed_)
            links.Set(alias, callback);
        if (callNow && callback.IsSet() && (loaded || mode_ == kModeRuntime || fixed_))
            callback(GetName(), value);
    }

    std::string name_;
    std::string prefix_;
    std::string key_;
    ObjectClass* owner_;
    int mode_;
    bool fixed_;
};

// A path made absolute: empty, "X:..." and paths starting with '/' stay as
// they are (after '\' became '/'); others get the main configuration folder
// of the owner's configuration in front.
std::string MakeAbsolutePath(ObjectClass* owner, const char* path);

// Alias-ordered change handlers; a handler may change the links while they run.
template <class CallbackType, class Value>
class ParameterLinks {
public:
    void Set(const char* alias, CallbackType callback) { links_[alias] = callback; }
    void Clear() { links_.clear(); }
    void Notify(const char* name, Value value) const
    {
        for (auto it = links_.begin(); it != links_.end();) {
            std::string alias = it->first;
            if (it->second.IsSet())
                it->second(name, value);
            it = links_.upper_bound(alias);
        }
    }

private:
    std::map<std::string, CallbackType> links_;
};

class IntegerParameter : public ParameterBase {
public:
    // Range form: minimum < maximum limits the value; each named value is also
    // an allowed one.
    IntegerParameter(const char* name, const char* prefix, ObjectClass* owner, int defaultValue, int minimum,
                     int maximum, std::span<const ValueName> valueNames, int format, int mode, bool fixed);
    // List form: the value is snapped onto the allowed values, in their order.
    IntegerParameter(const char* name, const char* prefix, ObjectClass* owner, int defaultValue,
                     std::span<const int> allowed, int format, int mode, bool fixed);
    ~IntegerParameter() override;

    virtual ObjectClass* GetOwner() const { return owner_; }
    virtual void Link(const char* alias, IntParameterCallback callback, bool callNow);
    virtual void Load();
    virtual void Save();
    virtual void Reset();
    virtual void SetValue(int value);
    virtual int GetValue() const { return value_; }
    virtual const std::vector<int>& GetAllowedValues() const { return allowed_; }

    int GetFormat() const { return format_; }
    int GetDefault() const { return default_; }
    int GetMinimum() const { return minimum_; }
    int GetMaximum() const { return maximum_; }
    const ValueNameTable& GetValueNames() const { return names_; }
    bool IsLoaded() const { return loaded_; }

private:
    void Register();
    void ReadForConfigOwner();

    int value_;
    int stored_ = 0;
    bool loaded_ = false;
    int format_;
    int default_;
    int minimum_;
    int maximum_;
    bool listForm_;
    std::vector<int> allowed_;
    ValueNameTable names_;
    ParameterLinks<IntParameterCallback, int> links_;
};

// What string and path parameters share: the text, its default, the text last stored and the links.
class TextParameter : public ParameterBase {
public:
    virtual ObjectClass* GetOwner() const { return owner_; }
    virtual void Save();
    // Valid until the next change.
    virtual const char* GetValue() const { return value_.c_str(); }

    const char* GetDefault() const { return default_.c_str(); }
    bool IsLoaded() const { return loaded_; }

protected:
    // How the configuration stores the text.
    using SaveText = void (ConfigInterface::*)(ObjectClass* object, const char* key, const char* text);

    // Registered under kind from here on; saved and unregistered on destruction.
    TextParameter(const char* name, const char* prefix, ObjectClass* owner, const char* defaultValue, int mode,
                  bool fixed, int kind, SaveText saveText);
    ~TextParameter() override;

    // The new text, telling the links; nothing when it is loaded already and the same.
    void ChangeText(std::string text);
    // While no configuration is loaded: drops the links and what was loaded, and is true.
    bool Unload();

    std::string default_;
    std::string value_;
    std::string stored_;
    bool loaded_ = false;
    ParameterLinks<TextParameterCallback, const char*> links_;

private:
    int kind_;
    SaveText saveText_;
};

class StringParameter : public TextParameter {
public:
    StringParameter(const char* name, const char* prefix, ObjectClass* owner, const char* defaultValue, int mode,
                    bool fixed);

    virtual void Link(const char* alias, TextParameterCallback callback, bool callNow);
    virtual void Load();
    virtual void Reset();
    virtual void SetValue(const char* value);
};

class PathParameter : public TextParameter {
public:
    PathParameter(const char* name, const char* prefix, ObjectClass* owner, const char* defaultPath, int mode,
                  bool fixed);

    virtual void Link(const char* alias, TextParameterCallback callback, bool callNow);
    virtual void Load();
    virtual void Reset();
    // The path made absolute first.
    virtual void SetValue(const char* path);
    // The value without the program's folder in front (as the configuration decides).
    virtual const char* GetShortPath() const;
};

// An on/off state: bit 0 the value, bit 31 the "held" mark (driven by the
// owner or a line, not switchable by the user).
class StateVarType : public GlobalClass, private NoCopy {
public:
    static constexpr int kHeld = static_cast<int>(0x80000000u);
    static constexpr int kHeldOne = kHeld | 1;
    enum SocketFlags { kInputLine = 1, kOutputLine = 2 };

    // Every state starts held, with the initial value.
    StateVarType(const char* name, bool initialValue, ObjectClass* owner, int socketFlags, bool notPersistent,
                 bool saveChangesDefault);
    ~StateVarType() override;

    virtual ObjectClass* GetOwner() const { return owner_; }
    virtual void Load();
    virtual void Save();
    virtual void Reset();
    // The owner's switch: above 0 sets 1, 0 sets 0, kHeld holds 0, any other
    // negative value holds 1. The raw state after the call.
    virtual int SetState(int value);
    // The user's switch: nothing while held or for a negative value.
    virtual int ChangeState(int value);
    virtual int GetState() const { return state_; }
    // False for an empty alias. An empty callback clears the alias's first
    // link; toFront puts a new link first, else it reuses the first cleared
    // entry or goes last.
    virtual bool Link(const char* alias, StateCallback callback, bool toFront, bool callNow);
    virtual void NotifyLinks();
    // "StateLine" sockets named after the state, only while the owner builds.
    virtual void CreateLineSockets(int socketFlags);

    const char* GetName() const { return name_.c_str(); }
    // Changes of the value so far, readable from any thread: a reader that sees the same count twice
    // knows the state did not change in between.
    uint32_t GetChangeCount() const { return changes_.load(std::memory_order_relaxed); }
    static bool IsHeld(int rawState) { return (rawState & kHeld) != 0; }
    bool IsLoaded() const { return loaded_; }
    bool GetSaveChanges() const { return saveChanges_; }
    Input_SocketClass* GetInputLine() const { return inputLine_; }
    Output_SocketClass* GetOutputLine() const { return outputLine_; }

private:
    struct LinkEntry {
        std::string alias;
        StateCallback callback;
    };

    ConfigInterface* Store() const;
    std::string InitialStateKey() const { return "InitialStateOf[" + name_ + "]"; }
    std::string SaveChangesKey() const { return "SaveChangesFor[" + name_ + "]"; }
    void ReceiveLine(uintptr_t data, SocketClass* sender);
    void SendToNewPeer(SocketClass* peer, SocketClass* self);
    void WriteLine(const char* name, int rawState);

    std::string name_;
    int state_;
    int lastSaved_ = -1;
    int nominal_;
    bool loaded_ = false;
    bool saveChanges_ = false;
    int socketFlags_;
    bool busy_ = false;
    bool saveChangesDefault_;
    bool notPersistent_;
    ObjectClass* owner_;
    Input_SocketClass* inputLine_ = nullptr;
    Output_SocketClass* outputLine_ = nullptr;
    std::deque<LinkEntry> links_;
    std::atomic<uint32_t> changes_{0};
};

// Read-once values: read at construction (unless fixed or the owner has no
// name, which also keeps them out of the registry) and never written back.
class IntegerConstant : public ParameterBase {
public:
    IntegerConstant(const char* name, const char* prefix, ObjectClass* owner, int defaultValue, int minimum,
                    int maximum, std::span<const ValueName> valueNames, int format, int mode, bool fixed);
    IntegerConstant(const char* name, const char* prefix, ObjectClass* owner, int defaultValue,
                    std::span<const int> allowed, int format, int mode, bool fixed);
    ~IntegerConstant() override;
    virtual int GetValue() const { return value_; }

private:
    void Read();

    int value_;
    int format_;
    int default_;
    int minimum_;
    int maximum_;
    std::vector<int> allowed_;
    ValueNameTable names_;
    bool registered_ = false;
};

class StringConstant : public ParameterBase {
public:
    StringConstant(const char* name, const char* prefix, ObjectClass* owner, const char* defaultValue, int mode,
                   bool fixed);
    ~StringConstant() override;
    virtual const char* GetValue() const { return value_.c_str(); }

private:
    std::string default_;
    std::string value_;
    bool registered_ = false;
};

class PathConstant : public ParameterBase {
public:
    PathConstant(const char* name, const char* prefix, ObjectClass* owner, const char* defaultPath, int mode,
                 bool fixed);
    ~PathConstant() override;
    virtual const char* GetValue() const { return value_.c_str(); }
    virtual const char* GetShortPath() const;

private:
    std::string default_;
    std::string value_;
    bool registered_ = false;
};
