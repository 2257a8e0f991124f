// The object model: the root classes of every framework object, interfaces looked up by name,
// configurable objects with their registries, and callbacks.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/win/win_types.h"

// ---------------------------------------------------------------------------------------------
// Callback: an object and a thunk that calls one of its member functions. The thunk is made by a
// template from a member-function constant, so the object keeps its own type (no conversion of
// member pointers through a virtual base). Both parts empty means "not set"; lists of callbacks
// skip such entries.

template <class Signature>
class Callback;

template <class R, class... Args>
class Callback<R(Args...)> {
public:
    using Thunk = R (*)(void* object, Args... args);

    constexpr Callback() = default;
    constexpr Callback(void* object, Thunk thunk) : object_(object), thunk_(thunk) {}

    // Calls (object->*Method)(args...).
    template <auto Method, class T>
    static Callback Bind(T* object)
    {
        return Callback(const_cast<void*>(static_cast<const void*>(object)), &CallMember<Method, T>);
    }

    // Calls Function(args...); the object stays empty.
    template <auto Function>
    static Callback Static()
    {
        return Callback(nullptr, &CallFree<Function>);
    }

    bool IsSet() const { return object_ != nullptr || thunk_ != nullptr; }
    void* GetObject() const { return object_; }
    Thunk GetThunk() const { return thunk_; }

    // A callback without a thunk does nothing and answers a value-initialised result.
    R operator()(Args... args) const
    {
        if (thunk_ == nullptr) {
            if constexpr (std::is_void_v<R>)
                return;
            else
                return R{};
        }
        return thunk_(object_, std::forward<Args>(args)...);
    }

    friend bool operator==(const Callback&, const Callback&) = default;

private:
    template <auto Method, class T>
    static R CallMember(void* object, Args... args)
    {
        return (static_cast<T*>(object)->*Method)(std::forward<Args>(args)...);
    }

    template <auto Function>
    static R CallFree(void*, Args... args)
    {
        return Function(std::forward<Args>(args)...);
    }

    void* object_ = nullptr;
    Thunk thunk_ = nullptr;
};

namespace callback_detail {
template <class M>
struct MemberSignature;
template <class C, class R, class... A>
struct MemberSignature<R (C::*)(A...)> {
    using type = R(A...);
};
template <class C, class R, class... A>
struct MemberSignature<R (C::*)(A...) const> {
    using type = R(A...);
};
template <class C, class R, class... A>
struct MemberSignature<R (C::*)(A...) noexcept> {
    using type = R(A...);
};
template <class C, class R, class... A>
struct MemberSignature<R (C::*)(A...) const noexcept> {
    using type = R(A...);
};
}  // namespace callback_detail

// MakeCallback<&Class::Method>(object): the Callback type follows from the member function.
template <auto Method, class T>
auto MakeCallback(T* object)
{
    using Signature = typename callback_detail::MemberSignature<decltype(Method)>::type;
    return Callback<Signature>::template Bind<Method>(object);
}

// ---------------------------------------------------------------------------------------------

class ObjectClass;
class InterfaceClass;
class ConfigInterface;
class SocketClass;
class SocketOwnerInterface;
class WorkfieldOwnerInterface;
class StringParameter;
struct InternalsRecord;
struct FunctionCall;

using VoidCallback = Callback<void()>;
using AttachCallback = Callback<bool(ObjectClass* objectToAttach)>;
using FunctionCallback = Callback<bool(FunctionCall* call)>;

// Root of every framework class: a generation and a version, both 1 in this system.
class GlobalClass {
public:
    static constexpr unsigned kGeneration = 1;
    static constexpr unsigned kVersion = 1;

    GlobalClass(unsigned generation = kGeneration, unsigned version = kVersion)
        : generation_(generation), version_(version)
    {
    }
    virtual unsigned GetGeneration() const { return generation_; }
    virtual unsigned GetVersion() const { return version_; }
    virtual ~GlobalClass() = default;

protected:
    uint32_t generation_;
    uint32_t version_;
};

// Forbids copying; sockets, parameters, constants and states derive from it privately.
class NoCopy {
public:
    NoCopy() = default;
    NoCopy(const NoCopy&) = delete;
    NoCopy& operator=(const NoCopy&) = delete;
};

// Base of every interface. Construction registers the interface in its owner under its class name.
class InterfaceClass : public GlobalClass {
public:
    InterfaceClass(ObjectClass* owner, const char* interfaceName, unsigned generation = kGeneration,
                   unsigned version = kVersion);
    virtual ObjectClass* GetOwner() const { return owner_; }

private:
    ObjectClass* owner_;
};

// Lets another object be attached to this one; the handler accepts (true) or refuses, leaving its
// reason in the error text of the attach point's owner.
struct AttachPoint {
    std::string alias;
    std::string type;
    AttachCallback handler;
};

// The argument record of ObjectClass::CallFunction: a registered name and the address of an
// argument block whose layout the function and its callers agree on.
struct FunctionCall {
    const char* name;
    uint64_t arguments;
};

// The shared static text "Incompatible generations of [%s] class !!!" filled with the class name;
// the next call overwrites it, so callers copy it at once.
const char* FormatGenerationError(const char* className);

// Registry kinds of ObjectClass.
enum ParameterKind {
    kStateVarKind = 0,
    kIntegerParameterKind = 1,
    kIntegerConstantKind = 2,
    kStringParameterKind = 3,
    kStringConstantKind = 4,
    kPathParameterKind = 5,
    kPathConstantKind = 6,
    kParameterKindCount = 7,
};

// Name to parameter, constant or state of one kind (ordered by plain byte comparison). The values
// are the objects' GlobalClass parts; the kind tells the concrete class. No ownership.
using ParameterMap = std::map<std::string, GlobalClass*>;

// Virtual base of every configurable object.
class ObjectClass : public GlobalClass {
public:
    // Argument order as every object type passes it: the category before the class name.
    ObjectClass(ConfigInterface* config, const char* category, const char* className, const char* objectName,
                InternalsRecord* typeRecord, bool createPreset);

    // Reached only when an intermediate base that names the virtual base is built as the
    // most-derived object (a programming error): logs it and leaves generation and version 0.
    struct FallbackTag {};
    ObjectClass(FallbackTag, const char* reachingClassName);

    ~ObjectClass() override;

    // Destroys the object through its virtual destructor; nothing for no object.
    static void Release(ObjectClass* object);

    // Above 0 ready, 0 failed (the loader releases it), below 0 failed but kept. Marks it as read.
    virtual int IsInitOK();
    virtual const char* GetName() const { return objectName_.c_str(); }
    virtual const char* GetClassName() const { return className_.c_str(); }
    virtual const char* GetCategory() const { return category_.c_str(); }
    virtual InternalsRecord* GetInternals() const { return typeRecord_; }
    virtual SocketOwnerInterface* GetSocketOwner() { return nullptr; }
    virtual WorkfieldOwnerInterface* GetWorkfieldOwner() { return nullptr; }
    virtual void SetErrorText(const char* text) { errorText_ = text ? text : ""; }
    virtual const char* GetErrorText() const { return errorText_.c_str(); }
    virtual ConfigInterface* GetConfig() const { return config_; }
    // The registry of a kind 0..6, else none.
    virtual ParameterMap* GetParameterMap(int kind);
    virtual GlobalClass* FindParameter(int kind, const char* name);
    virtual InterfaceClass* FindInterface(const char* name);
    // Loads every state (kind 0) in name order, then runs the after-init callbacks.
    virtual void LoadInitialStates();
    virtual bool CallFunction(FunctionCall* call);
    virtual bool AttachObject(ObjectClass* objectToAttach, const char* alias, const char* type);
    virtual void OnLanguageChanged(const char* languageName);
    virtual void Print(const char* text);
    virtual void PrintWarning(const char* text);
    virtual void PrintError(const char* text);
    virtual void PrintText(const char* text) { Print(text); }
    virtual void PrintWarningText(const char* text) { PrintWarning(text); }
    virtual void PrintErrorText(const char* text) { PrintError(text); }
    virtual void AddAttachPoint(const AttachPoint& point);
    virtual void RegisterInterface(const char* name, InterfaceClass* interface);
    virtual void RegisterFunction(const char* name, FunctionCallback function);

    // The interface of another object, checked for generation and minimum version (unsigned);
    // on failure none, and the reason goes into this (the requester's) error text.
    InterfaceClass* GetCheckedInterface(ObjectClass* object, const char* name, unsigned generation = kGeneration,
                                        unsigned minimumVersion = kVersion);
    // The same, cast to the interface class T (complete where it is called).
    template <class T>
    T* GetCheckedInterfaceAs(ObjectClass* object, const char* name, unsigned generation = kGeneration,
                             unsigned minimumVersion = kVersion)
    {
        return static_cast<T*>(GetCheckedInterface(object, name, generation, minimumVersion));
    }

    // Enters a parameter, constant or state into the registry of its kind (replacing one of the
    // same name). Used by those classes' constructors; the registries never own their entries.
    void RegisterParameter(int kind, const char* name, GlobalClass* parameter);
    // Drops a registry entry when it is this very parameter.
    void UnregisterParameter(int kind, const char* name, GlobalClass* parameter);

    // Appended callbacks run in this order by LoadInitialStates.
    void AddAfterInitCallback(VoidCallback callback) { afterInit_.push_back(callback); }

    bool IsInitStateRead() const { return initStateRead_; }
    void SetInitState(int state) { initState_ = state; }
    int GetInitState() const { return initState_; }
    StringParameter* GetPresetParameter() const { return preset_; }

    const std::vector<std::string>& GetInterfaceNames() const { return interfaceNames_; }
    const std::vector<std::string>& GetFunctionNames() const { return functionNames_; }
    const std::vector<AttachPoint>& GetAttachPoints() const { return attachPoints_; }

protected:
    // The top-level configuration points its configuration at itself once built.
    void SetConfig(ConfigInterface* config) { config_ = config; }
    // Objects whose name is given after their bases are built (the top-level configuration).
    void SetObjectName(const char* name) { objectName_ = name ? name : ""; }

private:
    std::string objectName_;
    std::string className_;
    std::string category_;
    InternalsRecord* typeRecord_ = nullptr;
    std::string errorText_;
    int32_t initState_ = 1;
    bool initStateRead_ = false;
    ConfigInterface* config_ = nullptr;
    std::vector<VoidCallback> afterInit_;
    ParameterMap registries_[kParameterKindCount];
    std::map<std::string, FunctionCallback> functions_;
    std::vector<std::string> functionNames_;
    std::map<std::string, InterfaceClass*> interfaces_;
    std::vector<std::string> interfaceNames_;
    std::vector<AttachPoint> attachPoints_;
    StringParameter* preset_ = nullptr;
};

// Ticked by the configuration about every 150 ms on the user-interface thread.
class TicksUserInterface : public InterfaceClass {
public:
    explicit TicksUserInterface(ObjectClass* owner) : InterfaceClass(owner, "TicksUserInterface") {}
    virtual void OnTick() = 0;
};

// Ticked every 15 ms on the user-interface thread while started.
class FastTicksUserInterface : public InterfaceClass {
public:
    explicit FastTicksUserInterface(ObjectClass* owner) : InterfaceClass(owner, "FastTicksUserInterface") {}
    virtual void OnFastTick() = 0;
};

// An object with threads of its own that write to peers or use other objects (serial readers and
// writers, a BREAK timer, a test writer). A closing configuration calls StopThreads on every such
// object of its tree before it releases the first object, since objects go in alias order.
class ThreadOwnerInterface : public InterfaceClass {
public:
    explicit ThreadOwnerInterface(ObjectClass* owner) : InterfaceClass(owner, "ThreadOwnerInterface") {}
    // Ends and joins every thread of the object; it may be called again (then it does nothing) and
    // the destructor still runs afterwards.
    virtual void StopThreads() = 0;
};

// ---------------------------------------------------------------------------------------------
// Mixins. Each names ObjectClass in its own constructor with the fallback, which runs only when
// the mixin itself is built as the most-derived object (a programming error that the fallback
// logs); a concrete class constructs the virtual base itself.

class IO_SocketClass;
class StateVarType;

// The sockets an object owns, in construction order (sockets enter themselves); never owning.
class SocketOwnerInterface : public InterfaceClass {
public:
    explicit SocketOwnerInterface(ObjectClass* owner) : InterfaceClass(owner, "SocketOwnerInterface") {}
    // Links one of the own sockets to the remote socket; a link result code.
    virtual int Connect(SocketClass* remote, const char* alias) = 0;
    // The sockets offered for linking (a loaded nested configuration offers its exports).
    virtual const std::vector<SocketClass*>& GetSockets() { return sockets_; }

    // The sockets constructed by the owner; the socket constructor appends itself.
    const std::vector<SocketClass*>& GetOwnSockets() const { return sockets_; }
    void AddSocket(SocketClass* socket) { sockets_.push_back(socket); }

private:
    std::vector<SocketClass*> sockets_;
};

class SocketOwnerClass : public SocketOwnerInterface, public virtual ObjectClass {
public:
    SocketOwnerClass();
    // The first own socket of the remote's type and complementary direction whose alias is the
    // given one ("" for none); with no alias given, then one aliased like the remote; else 4.
    int Connect(SocketClass* remote, const char* alias) override;
    SocketOwnerInterface* GetSocketOwner() override { return this; }
};

// The common first base of tools that do not sit on a bus.
class ToolClass : public SocketOwnerClass {
public:
    ToolClass();
};

// Registered with the configuration for slow ticks from construction (when named and ready) to
// destruction.
class TicksUserClass : public TicksUserInterface, public virtual ObjectClass {
public:
    TicksUserClass();
    ~TicksUserClass() override;

private:
    bool registered_ = false;
};

// Fast ticks between Start and Stop.
class FastTicksUserClass : public FastTicksUserInterface, public virtual ObjectClass {
public:
    FastTicksUserClass();
    ~FastTicksUserClass() override;
    void Start();
    void Stop();
    bool IsActive() const { return active_ != 0; }

private:
    int32_t active_ = 0;
    bool checked_ = false;
};

class BusInterface : public InterfaceClass {
public:
    explicit BusInterface(ObjectClass* owner) : InterfaceClass(owner, "BusInterface") {}
    virtual void PrepareEmulation(ObjectClass* parentBus) = 0;
    virtual int RunEmulation() = 0;
    virtual bool IsRunning() = 0;
    virtual void StopBus() = 0;
};

// A bus: its socket of kind "bus" whose type is the bus type, and its "Pause" state with both
// line sockets.
class BusClass : public SocketOwnerClass, public BusInterface {
public:
    explicit BusClass(const char* busType);
    ~BusClass() override;
    IO_SocketClass* GetBusSocket() const { return busSocket_; }
    StateVarType* GetPauseState() const { return pause_; }

private:
    void IgnoreData(uintptr_t data, SocketClass* sender);

    IO_SocketClass* busSocket_;
    StateVarType* pause_;
};

// An object linked to a bus through its bus socket; it keeps the first bus it is linked to.
class BusUserClass : public SocketOwnerClass {
public:
    explicit BusUserClass(const char* busType);
    ~BusUserClass() override;
    IO_SocketClass* GetBusSocket() const { return busSocket_; }
    ObjectClass* GetBusObject() const { return busObject_; }

private:
    void IgnoreData(uintptr_t data, SocketClass* sender);
    int CheckBusLink(SocketClass* peer, SocketClass* self);
    void OnBusLinked(SocketClass* peer, SocketClass* self);

    IO_SocketClass* busSocket_;
    ObjectClass* busObject_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The internals registry: a tree of static records rooted in "zv" that lists the framework's
// component builds and, per module, its handle, entry points and one "ObjectConstructor" per type.

class WFObject;
struct HostInfo;

using InternalsMap = std::map<std::string, InternalsRecord*>;
using InternalsList = std::vector<InternalsRecord*>;

using ObjectConstructor = ObjectClass* (*)(ConfigInterface* parent, const char* objectName);
using CreateObjectFunction = ObjectClass* (*)(ConfigInterface* parent, const char* typeName, const char* objectName);
using SetModuleLanguageFunction = bool (*)(const char* languageName);
using ModuleInitFunction = InternalsRecord* (*)(HostInfo* host);
using PrintFunction = void (*)(const char* text);
using RegisterModuleFunction = void (*)(const char* fileName, InternalsRecord* moduleRoot);

struct InternalsRecord {
    const char* name;
    const char* description;
    const char* typeName;    // how to read the value, e.g. "InternalsPointersVectorType*", "char*"
    const char* format;      // "0x%X" or "%s"
    InternalsMap* children;  // present on records with children
    uint64_t value;

    // The list of children when the value is one, else none.
    InternalsList* GetChildList() const;
    // A child by name from the children map, else none.
    InternalsRecord* Find(const char* childName) const;
};

// What the host hands to modules and to the top-level configuration. Handles, pointers and
// functions are pointer-sized fields.
struct HostInfo {
    HWND mainWindow = nullptr;
    WFObject* workArea = nullptr;
    PrintFunction printHook = nullptr;  // set by the top-level configuration
    InternalsRecord* internalsRoot = nullptr;
    RegisterModuleFunction registerModule = nullptr;
    const char* startFolder = "";  // ends in '/'
    const char* programName = "zv";
    bool quit = false;
    PrintFunction secondPrintHook = nullptr;  // set by every configuration
    // Set by a host that shows no windows: gets what every configuration prints on its console, but
    // not what a console shows of another configuration's console (echoed where it began).
    PrintFunction consoleEchoHook = nullptr;
};

// The program's one record: root and registration function set, the start folder the current
// folder when first asked.
HostInfo* GetHostInfo();

// The "zv" root; its first child "SorvexInternals" lists the component builds.
InternalsRecord* GetInternalsRoot();
// Appends "<component>#build" with its build stamp ("Mmm dd yyyy hh:mm:ss") to SorvexInternals.
void AddComponentBuild(const char* component, const char* buildStamp);
// Appends a child record to a record's list of children.
void AddInternalsChild(InternalsRecord* parent, InternalsRecord* child);
// Fills every children map of the tree from the lists, once per process.
void FlattenInternals(InternalsRecord* root);
// Enters a loaded module's root under its file name (replacing an earlier entry of that name).
void RegisterModuleRecord(const char* fileName, InternalsRecord* moduleRoot);
// A built-in module or a module file loaded before by its file name; else the file is loaded, its
// "ModuleInit" called and the module registered. None when it cannot be loaded or has no entry.
InternalsRecord* LoadModuleFile(HostInfo* host, const char* fileName);
// The text of the last failure of LoadModuleFile.
const char* GetModuleLoadError();

// One object type of a module: its name in [objects] and its constructor.
struct ObjectTypeEntry {
    const char* typeName;
    ObjectConstructor constructor;
};

// The records of one module: its root with "ModuleUID", "ModuleHandle", "SetModuleLanguage",
// "CreateObject" and one record per object type; children maps filled at construction.
class ModuleRecords : private NoCopy {
public:
    ModuleRecords(const char* fileName, const char* moduleUid, SetModuleLanguageFunction setLanguage,
                  CreateObjectFunction createObject, std::initializer_list<ObjectTypeEntry> types);

    InternalsRecord* GetRoot() { return root_; }
    // The type's record, or none (also for the fixed entries such as "ModuleUID").
    InternalsRecord* FindType(const char* typeName) const;
    // The creation entry's work: the type's constructor with (parent, object name), else none.
    ObjectClass* CreateObject(ConfigInterface* parent, const char* typeName, const char* objectName) const;

private:
    InternalsRecord* NewRecord(const InternalsRecord& record);
    InternalsRecord* NewParent(const char* name, const char* description);

    std::vector<std::unique_ptr<InternalsRecord>> records_;
    std::vector<std::unique_ptr<InternalsList>> lists_;
    std::vector<std::unique_ptr<InternalsMap>> maps_;
    InternalsRecord* root_;
};

// ---------------------------------------------------------------------------------------------
// The process-wide network start-up count of the objects that open network connections. The
// first start ignores SIGPIPE, so writing to a closed TCP peer never ends the process.

// None on success (the network needs no start-up on this platform beyond that).
const char* NetStartup();
void NetCleanup();
int GetNetStartupCount();
