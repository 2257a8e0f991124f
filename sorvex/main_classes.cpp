/*
 * Gives objects a common base through which others reach their interfaces, functions, parameters
 * and attach points by name, and keeps the tree of internals records through which modules are
 * found. ObjectClass is a virtual base, so it is built before the mixins; their constructors can
 * therefore read its name, init state and configuration, and they report failure by setting the
 * init state to 0 and leaving an error text. Objects enter themselves into registries that hold
 * bare pointers, so whoever creates an entry also keeps it alive. Module loading runs from
 * LoadModuleFile through the module's ModuleInit to RegisterModuleRecord, after which the same
 * file name is answered from the tree.
 */
#include "sorvex/main_classes.h"

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "platform/os/module_library.h"
#include "sorvex/build_stamp.h"
#include "sorvex/config_interface.h"
#include "sorvex/lng.h"
#include "sorvex/logger.h"
#include "sorvex/params.h"
#include "sorvex/sockets.h"
#include "sorvex/string_format.h"

const char* FormatGenerationError(const char* className)
{
    // Static, so the returned pointer stays valid after the call. SetErrorText copies the text,
    // which is why callers can pass the result straight on.
    static std::string text;
    text = FormatTranslated("Incompatible generations of [%s] class !!!", className);
    return text.c_str();
}

InterfaceClass::InterfaceClass(ObjectClass* owner, const char* interfaceName, unsigned generation, unsigned version)
    : GlobalClass(generation, version), owner_(owner)
{
    // The derived interface is still under construction here, so the owner may store the pointer
    // but must not call through it. The owner's maps must already exist; for the mixins they do,
    // because the virtual base is built first.
    owner_->RegisterInterface(interfaceName, this);
}

ObjectClass::ObjectClass(ConfigInterface* config, const char* category, const char* className, const char* objectName,
                         InternalsRecord* typeRecord, bool createPreset)
    : objectName_(objectName ? objectName : ""), className_(className ? className : ""),
      category_(category ? category : ""), typeRecord_(typeRecord), config_(config)
{
    // An object without a name skips this check and may have no configuration at all. With a name,
    // a null configuration or one of another generation gives init state 0, so a named object that
    // is ready has a usable configuration.
    if (!objectName_.empty() && (config_ == nullptr || config_->GetGeneration() != kGeneration)) {
        errorText_ = FormatGenerationError("ConfigInterface");
        initState_ = 0;
    }
    // The registries are built by now, so the parameter can enter itself through the pointer it is
    // given.
    if (createPreset)
        preset_ = new StringParameter("Preset", "", this, "Main", kModeConfig, false);
}

// Generation 0 differs from kGeneration, so a check such as the one in AttachObject refuses an
// object built this way.
ObjectClass::ObjectClass(FallbackTag, const char* reachingClassName) : GlobalClass(0, 0)
{
    LogMessage(FormatText("%s: ObjectClass --- Init ERROR ---", reachingClassName).c_str(), 'W', __FILE__, __LINE__);
}

ObjectClass::~ObjectClass()
{
    // Deleted in the body, while the registries still exist, so that a parameter can drop its own
    // entry as it goes. Without createPreset the pointer is null and nothing happens.
    delete preset_;
}

void ObjectClass::Release(ObjectClass* object)
{
    if (object != nullptr)
        delete object;
}

int ObjectClass::IsInitOK()
{
    // GetInitState returns the same value without setting this mark, so code that merely peeks
    // should use that one.
    initStateRead_ = true;
    return initState_;
}

ParameterMap* ObjectClass::GetParameterMap(int kind)
{
    if (kind < 0 || kind >= kParameterKindCount)
        return nullptr;
    return &registries_[kind];
}

GlobalClass* ObjectClass::FindParameter(int kind, const char* name)
{
    if (kind < 0 || kind >= kParameterKindCount || name == nullptr)
        return nullptr;
    // Uses find because operator[] would insert a null entry for an unknown name.
    auto it = registries_[kind].find(name);
    return it == registries_[kind].end() ? nullptr : it->second;
}

InterfaceClass* ObjectClass::FindInterface(const char* name)
{
    if (name == nullptr)
        return nullptr;
    auto it = interfaces_.find(name);
    return it == interfaces_.end() ? nullptr : it->second;
}

void ObjectClass::LoadInitialStates()
{
    // States come first so that the after-init callbacks see loaded values. The cast is unchecked:
    // kind 0 must hold nothing but StateVarType objects.
    for (const auto& [name, state] : registries_[kStateVarKind])
        static_cast<StateVarType*>(state)->Load();
    // The loop walks the vector itself, so a callback must not append another after-init callback;
    // growth would invalidate the iterators.
    for (const VoidCallback& callback : afterInit_)
        if (callback.IsSet())
            callback();
}

bool ObjectClass::CallFunction(FunctionCall* call)
{
    if (call == nullptr || call->name == nullptr)
        return false;
    auto it = functions_.find(call->name);
    if (it == functions_.end())
        return false;
    // False can mean a null call, an unknown name or a refusal by the function itself; the caller
    // cannot tell these apart from the result.
    return it->second(call);
}

// Offers the object to the attach points in the order they were added, and the first handler that
// accepts ends the search. A null alias counts as "" and matches just the points without an alias,
// while an empty type matches a point of any type.
bool ObjectClass::AttachObject(ObjectClass* objectToAttach, const char* alias, const char* type)
{
    if (attachPoints_.empty()) {
        SetErrorText(LngTranslate("No objects can be attached !!!"));
        return false;
    }
    if (objectToAttach == nullptr || objectToAttach->GetGeneration() != kGeneration) {
        SetErrorText(FormatGenerationError("ObjectClass"));
        return false;
    }
    const std::string wantedAlias = alias ? alias : "";
    const std::string wantedType = type ? type : "";
    bool aliasMatched = false;
    bool handlerCalled = false;
    std::string reasons;
    // A handler may add attach points; walk by index over a copy of the count.
    const size_t count = attachPoints_.size();
    for (size_t i = 0; i < count; ++i) {
        // A copy, since a handler that adds a point may make the vector reallocate, and a
        // reference would then dangle while the handler is still running.
        const AttachPoint point = attachPoints_[i];
        if (point.alias != wantedAlias)
            continue;
        aliasMatched = true;
        if (!wantedType.empty() && point.type != wantedType)
            continue;
        handlerCalled = true;
        if (point.handler(objectToAttach))
            return true;
        // The reason is copied and the text then cleared, so a later handler that refuses silently
        // is not credited with the earlier reason. Two refusals with "A" and "B" end up as "A ;
        // B".
        const std::string reason = GetErrorText();
        if (!reason.empty()) {
            if (!reasons.empty())
                reasons += " ; ";
            reasons += reason;
        }
        SetErrorText("");
    }
    // Reports the failure that got furthest. With a single point of alias "" and type "disk",
    // asking for type "tape" gives the missing-type message, and asking for alias "x" gives the
    // missing-alias one.
    if (handlerCalled)
        SetErrorText(reasons.c_str());
    else if (aliasMatched)
        SetErrorText(FormatTranslated("Object [%s] has no attach point of type [%s] !!!", GetName(), wantedType.c_str())
                         .c_str());
    else if (!wantedAlias.empty())
        SetErrorText(
            FormatTranslated("Object [%s] has no attach point with alias [%s] !!!", GetName(), wantedAlias.c_str())
                .c_str());
    else
        SetErrorText(FormatTranslated("Object [%s] has no attach point with no alias !!!", GetName()).c_str());
    return false;
}

void ObjectClass::OnLanguageChanged(const char*) {}

void ObjectClass::Print(const char* text)
{
    if (config_ != nullptr)
        config_->Print(text);
}

void ObjectClass::PrintWarning(const char* text)
{
    if (config_ != nullptr)
        config_->PrintWarning(text);
}

void ObjectClass::PrintError(const char* text)
{
    if (config_ != nullptr)
        config_->PrintError(text);
}

void ObjectClass::AddAttachPoint(const AttachPoint& point)
{
    for (const AttachPoint& existing : attachPoints_) {
        if (existing.alias == point.alias && existing.type == point.type) {
            LogMessage(FormatText("PROGRAMM ERROR: Duplicated attach point in object [%s]: Alias[%s] ; Type[%s] ",
                                  GetName(), point.alias.c_str(), point.type.c_str())
                           .c_str(),
                       'W', __FILE__, __LINE__);
            break;
        }
    }
    // A duplicate is appended as well. AttachObject tries points in this order, so the later one
    // gets its turn when the earlier one refuses.
    attachPoints_.push_back(point);
}

void ObjectClass::RegisterInterface(const char* name, InterfaceClass* interface)
{
    interfaces_[name] = interface;
    // The map sorts by name, so this vector is what keeps the order of registration.
    interfaceNames_.push_back(name);
}

void ObjectClass::RegisterFunction(const char* name, FunctionCallback function)
{
    functions_[name] = function;
    functionNames_.push_back(name);
}

// The generation must be equal, while the version may be higher than asked for: version 3
// satisfies a minimum of 2, version 1 does not. The returned interface still belongs to the other
// object and must not be used after that object is gone.
InterfaceClass* ObjectClass::GetCheckedInterface(ObjectClass* object, const char* name, unsigned generation,
                                                 unsigned minimumVersion)
{
    InterfaceClass* interface = object ? object->FindInterface(name) : nullptr;
    if (interface == nullptr) {
        SetErrorText(
            FormatTranslated("Object [%s] has no %s interface !!!", object ? object->GetName() : "", name).c_str());
        return nullptr;
    }
    if (interface->GetGeneration() != generation) {
        SetErrorText(FormatGenerationError(name));
        return nullptr;
    }
    if (interface->GetVersion() < minimumVersion) {
        SetErrorText(FormatTranslated("Incompatible versions of [%s] class !!!", name).c_str());
        return nullptr;
    }
    return interface;
}

void ObjectClass::RegisterParameter(int kind, const char* name, GlobalClass* parameter)
{
    if (kind >= 0 && kind < kParameterKindCount)
        registries_[kind][name] = parameter;
}

void ObjectClass::UnregisterParameter(int kind, const char* name, GlobalClass* parameter)
{
    if (kind < 0 || kind >= kParameterKindCount)
        return;
    auto it = registries_[kind].find(name);
    // The identity test matters when a name was taken over: if A registers "X", B replaces it and
    // A is then destroyed, B's entry has to stay.
    if (it != registries_[kind].end() && it->second == parameter)
        registries_[kind].erase(it);
}

SocketOwnerClass::SocketOwnerClass() : ObjectClass(FallbackTag{}, "SocketOwnerClass"), SocketOwnerInterface(this) {}

// Tries the wanted alias first and, if none was given, the remote socket's own alias. An alias
// that was given but not found does not fall back to the second search. The remote must not be
// null.
int SocketOwnerClass::Connect(SocketClass* remote, const char* alias)
{
    const std::string wanted = alias ? alias : "";
    const std::vector<SocketClass*>& sockets = GetSockets();
    auto matches = [&](SocketClass* own, const char* ownAliasWanted) {
        // Directions fit when they add up to zero: 1 with -1, or 0 with 0, but not 1 with 1. The
        // strings are compared by content, not by address.
        return std::string(own->GetType()) == remote->GetType() && own->GetDirection() + remote->GetDirection() == 0 &&
               std::string(own->GetAlias()) == ownAliasWanted;
    };
    for (SocketClass* own : sockets)
        if (matches(own, wanted.c_str()))
            return own->ConnectTo(remote);
    if (wanted.empty())
        for (SocketClass* own : sockets)
            if (matches(own, remote->GetAlias()))
                return own->ConnectTo(remote);
    return kLinkNoMatchingSocket;
}

ToolClass::ToolClass() : ObjectClass(FallbackTag{}, "ToolClass") {}

TicksUserClass::TicksUserClass() : ObjectClass(FallbackTag{}, "TicksUserClass"), TicksUserInterface(this)
{
    // An object without a name may have no configuration, so this test also protects the
    // GetConfig() call below.
    if (GetInitState() == 0 || GetName()[0] == '\0')
        return;
    // The concrete class is not built yet and OnTick is still pure virtual, so the configuration
    // may note the object here but must not tick it from within this call.
    if (GetConfig()->SetTicksUser(this, true)) {
        registered_ = true;
    } else {
        SetErrorText(FormatGenerationError("TicksUserInterface"));
        SetInitState(0);
    }
}

TicksUserClass::~TicksUserClass()
{
    // The virtual base is destroyed last, so the name and the configuration pointer can still be
    // read here. An object whose registration was refused has nothing to withdraw.
    if (registered_ && std::string(GetName()) != "Config")
        GetConfig()->SetTicksUser(this, false);
}

FastTicksUserClass::FastTicksUserClass()
    : ObjectClass(FallbackTag{}, "FastTicksUserClass"), FastTicksUserInterface(this)
{
    if (GetInitState() == 0 || GetName()[0] == '\0')
        return;
    // Mode 2 leaves active_ at 0; ticking is requested later by Start with mode 1 and withdrawn by
    // Stop with mode 0. Start and Stop do nothing unless checked_ was set here, which also
    // guarantees them a configuration.
    if (GetConfig()->SetFastTicksUser(this, 2)) {
        checked_ = true;
    } else {
        SetErrorText(FormatGenerationError("FastTicksUserInterface"));
        SetInitState(0);
    }
}

FastTicksUserClass::~FastTicksUserClass()
{
    // Stop does not look at active_, so the configuration gets the mode 0 request even from an
    // object that was never started or has already stopped.
    Stop();
}

void FastTicksUserClass::Start()
{
    if (!checked_ || std::string(GetName()) == "Config")
        return;
    GetConfig()->SetFastTicksUser(this, 1);
    active_ = 1;
}

void FastTicksUserClass::Stop()
{
    if (!checked_ || std::string(GetName()) == "Config")
        return;
    GetConfig()->SetFastTicksUser(this, 0);
    active_ = 0;
}

// The socket and the state take this object as owner, so they are created after the bases that
// hold the socket list and the registries. The destructor deletes them in reverse order while
// those bases still exist.
BusClass::BusClass(const char* busType)
    : ObjectClass(FallbackTag{}, "BusClass"), BusInterface(this),
      busSocket_(new IO_SocketClass("bus", busType, "", this, MakeCallback<&BusClass::IgnoreData>(this))),
      pause_(new StateVarType("Pause", false, this, StateVarType::kInputLine | StateVarType::kOutputLine, false, false))
{
}

BusClass::~BusClass()
{
    delete pause_;
    delete busSocket_;
}

void BusClass::IgnoreData(uintptr_t, SocketClass*) {}

BusUserClass::BusUserClass(const char* busType)
    : ObjectClass(FallbackTag{}, "BusUserClass"),
      busSocket_(new IO_SocketClass("bus", busType, "", this, MakeCallback<&BusUserClass::IgnoreData>(this)))
{
    // The two callbacks divide the work: CheckBusLink judges the peer without touching busObject_,
    // and OnBusLinked records the bus.
    busSocket_->AddConnectCheck(MakeCallback<&BusUserClass::CheckBusLink>(this));
    busSocket_->AddOnConnected(MakeCallback<&BusUserClass::OnBusLinked>(this));
}

BusUserClass::~BusUserClass()
{
    delete busSocket_;
}

void BusUserClass::IgnoreData(uintptr_t, SocketClass*) {}

int BusUserClass::CheckBusLink(SocketClass* peer, SocketClass*)
{
    // Peers of another kind are accepted without further tests; the rules below concern bus
    // sockets.
    if (std::string(peer->GetKind()) != "bus")
        return kLinked;
    ObjectClass* bus = peer->GetOwnerObject();
    // Once linked to bus A, another link to A goes on to the remaining tests, while bus B is
    // refused with kLinkOtherBus.
    if (busObject_ != nullptr && busObject_ != bus)
        return kLinkOtherBus;
    if (bus == nullptr || std::string(bus->GetCategory()) != "bus")
        return kLinkNotABus;
    SocketOwnerInterface* owner = bus->GetSocketOwner();
    if (owner == nullptr || owner->GetGeneration() != kGeneration) {
        SetErrorText(FormatGenerationError("SocketOwnerInterface"));
        return kLinkObjectGeneration;
    }
    return kLinked;
}

void BusUserClass::OnBusLinked(SocketClass* peer, SocketClass*)
{
    if (std::string(peer->GetKind()) == "bus")
        busObject_ = peer->GetOwnerObject();
}

// ---------------------------------------------------------------------------------------------
// Internals registry

namespace {

// Marks a record whose value is the address of an InternalsList. GetChildList casts the value on
// the strength of this text alone, so no other kind of value may carry it.
constexpr const char* kListType = "InternalsPointersVectorType*";

// The records store addresses of sibling members, so the lists and maps are declared before them
// and the struct must not be copied. Builds and texts sit behind unique_ptr so that their
// addresses survive growth of the vectors.
struct RootRecords : NoCopy {
    InternalsList rootList;
    InternalsMap rootMap;
    InternalsList sorvexList;
    InternalsMap sorvexMap;
    InternalsRecord sorvex{
        "SorvexInternals", "Sorvex Internals", kListType, "0x%X", &sorvexMap, reinterpret_cast<uint64_t>(&sorvexList)};
    InternalsRecord root{
        "zv", "Program Internals Root", kListType, "0x%X", &rootMap, reinterpret_cast<uint64_t>(&rootList)};
    std::vector<std::unique_ptr<InternalsRecord>> builds;
    std::vector<std::unique_ptr<std::string>> texts;
    bool flattened = false;
    std::string loadError;

    RootRecords() { rootList.push_back(&sorvex); }
};

// The framework's components, entered first.
const char* const kFrameworkComponents[] = {"controls",  "params",   "ini_filer",     "main_classes",
                                            "WorkField", "sockets",  "lng",           "PDP11A16_classes",
                                            "WFTabs",    "Console2", "abstract_model"};

// For "params" this makes the record "params#build" described as "params Component Build". The
// record keeps bare character pointers: the two composed texts are kept alive in texts, but the
// stamp is not copied and must outlive the registry. Entering both list and map keeps a build
// findable even if it is added after FlattenInternals has run.
void AddBuild(RootRecords& roots, const char* component, const char* buildStamp)
{
    const std::string& name =
        *roots.texts.emplace_back(std::make_unique<std::string>(std::string(component) + "#build"));
    const std::string& description =
        *roots.texts.emplace_back(std::make_unique<std::string>(std::string(component) + " Component Build"));
    roots.builds.push_back(std::make_unique<InternalsRecord>(InternalsRecord{
        name.c_str(), description.c_str(), "char*", "%s", nullptr, reinterpret_cast<uint64_t>(buildStamp)}));
    roots.sorvexList.push_back(roots.builds.back().get());
    roots.sorvexMap[name] = roots.builds.back().get();
}

RootRecords& Roots()
{
    static RootRecords roots;
    // Runs once, after roots is built. It passes roots on directly, because calling Roots() from
    // here would re-enter the initialisation of this very static.
    static const bool frameworkEntered = [] {
        for (const char* component : kFrameworkComponents)
            AddBuild(roots, component, ZV_BUILD_DATE_TIME);
        return true;
    }();
    (void)frameworkEntered;
    return roots;
}

// Works down the tree recursively, so the lists must not form a cycle. When two children share a
// name, the later one in the list wins in the map.
void FillMap(InternalsRecord* record)
{
    InternalsList* list = record->GetChildList();
    if (record->children == nullptr || list == nullptr)
        return;
    for (InternalsRecord* child : *list) {
        (*record->children)[child->name] = child;
        FillMap(child);
    }
}

}  // namespace

InternalsList* InternalsRecord::GetChildList() const
{
    // Compared by content, since a module has its own copy of the type text at another address.
    if (typeName == nullptr || std::string(typeName) != kListType)
        return nullptr;
    return reinterpret_cast<InternalsList*>(value);
}

InternalsRecord* InternalsRecord::Find(const char* childName) const
{
    if (children == nullptr || childName == nullptr)
        return nullptr;
    auto it = children->find(childName);
    return it == children->end() ? nullptr : it->second;
}

InternalsRecord* GetInternalsRoot()
{
    return &Roots().root;
}

void AddComponentBuild(const char* component, const char* buildStamp)
{
    AddBuild(Roots(), component, buildStamp);
}

void AddInternalsChild(InternalsRecord* parent, InternalsRecord* child)
{
    InternalsList* list = parent ? parent->GetChildList() : nullptr;
    // The child goes into the list alone; Find does not see it until FillMap runs or the caller
    // enters it in the map as well.
    if (list != nullptr && child != nullptr)
        list->push_back(child);
}

void FlattenInternals(InternalsRecord* root)
{
    RootRecords& roots = Roots();
    // A null root returns before the flag is set and so does not use up the single run. Records
    // added later have to enter the maps themselves, as RegisterModuleRecord does.
    if (roots.flattened || root == nullptr)
        return;
    roots.flattened = true;
    FillMap(root);
}

void RegisterModuleRecord(const char* fileName, InternalsRecord* moduleRoot)
{
    InternalsRecord* root = GetInternalsRoot();
    AddInternalsChild(root, moduleRoot);
    (*root->children)[fileName] = moduleRoot;
}

HostInfo* GetHostInfo()
{
    // Static because HostInfo keeps just the character pointer, and placed before host, whose
    // initialiser reads it. "/home/u" becomes "/home/u/", while "/" stays as it is.
    static std::string startFolder = [] {
        std::error_code error;
        std::string folder = std::filesystem::current_path(error).string();
        return folder.empty() || folder.back() != '/' ? folder + "/" : folder;
    }();
    static HostInfo host = [] {
        HostInfo h;
        h.internalsRoot = GetInternalsRoot();
        h.registerModule = &RegisterModuleRecord;
        h.startFolder = startFolder.c_str();
        return h;
    }();
    return &host;
}

InternalsRecord* LoadModuleFile(HostInfo* host, const char* fileName)
{
    RootRecords& roots = Roots();
    // Cleared on entry, so after a successful call GetModuleLoadError gives an empty text and not
    // an older failure.
    roots.loadError.clear();
    InternalsRecord* root = host && host->internalsRoot ? host->internalsRoot : GetInternalsRoot();
    // A known module is returned as it is: the file is not loaded again and its ModuleInit is not
    // called a second time.
    if (InternalsRecord* known = root->Find(fileName))
        return known;
    platform::HMODULE library = platform::LoadLibraryA(fileName);
    if (library == nullptr) {
        roots.loadError = platform::GetLibraryError();
        return nullptr;
    }
    auto init = reinterpret_cast<ModuleInitFunction>(platform::GetProcAddress(library, "ModuleInit"));
    if (init == nullptr) {
        // The error is copied before the library is released, so it describes the missing entry
        // point.
        roots.loadError = platform::GetLibraryError();
        platform::FreeLibrary(library);
        return nullptr;
    }
    InternalsRecord* record = init(host);
    if (record == nullptr) {
        roots.loadError = std::string(fileName) + ": ModuleInit gave no module record";
        return nullptr;
    }
    // The module cannot know its own handle, so ModuleRecords leaves this value at 0 and it is
    // filled in here. The library stays loaded, since its records and constructors are used from
    // now on.
    if (InternalsRecord* handle = record->Find("ModuleHandle"))
        handle->value = reinterpret_cast<uint64_t>(library);
    RegisterModuleFunction registerModule = host && host->registerModule ? host->registerModule : &RegisterModuleRecord;
    registerModule(fileName, record);
    return record;
}

const char* GetModuleLoadError()
{
    return Roots().loadError.c_str();
}

// Builds the lists first and the maps last. The names, the signature and the type names are stored
// as bare pointers, so the caller's strings must live as long as the records.
ModuleRecords::ModuleRecords(const char* fileName, const char* moduleUid, SetModuleLanguageFunction setLanguage,
                             CreateObjectFunction createObject, std::initializer_list<ObjectTypeEntry> types)
{
    root_ = NewParent(fileName, "Module Internals Root");
    AddInternalsChild(root_, NewRecord({"ModuleUID", "Module Signature", "char*", "%s", nullptr,
                                        reinterpret_cast<uint64_t>(moduleUid)}));
    AddInternalsChild(root_, NewRecord({"ModuleHandle", "Module Handle", "HMODULE", "0x%X", nullptr, 0}));
    AddInternalsChild(root_, NewRecord({"SetModuleLanguage", "SetModuleLanguage function pointer", "void_DllFun_pchar",
                                        "0x%X", nullptr, reinterpret_cast<uint64_t>(setLanguage)}));
    AddInternalsChild(root_, NewRecord({"CreateObject", "CreateObject function pointer", "CreateObjectFun", "0x%X",
                                        nullptr, reinterpret_cast<uint64_t>(createObject)}));
    for (const ObjectTypeEntry& entry : types) {
        InternalsRecord* type = NewParent(entry.typeName, "Object Internals Root");
        AddInternalsChild(type, NewRecord({"ObjectConstructor", nullptr, "ObjectConstructorType*", "0x%X", nullptr,
                                           reinterpret_cast<uint64_t>(entry.constructor)}));
        AddInternalsChild(root_, type);
    }
    // Has to come after the last child is added, because FindType and CreateObject look in the
    // maps. FlattenInternals would not do here, as it works once per process.
    FillMap(root_);
}

InternalsRecord* ModuleRecords::NewRecord(const InternalsRecord& record)
{
    records_.push_back(std::make_unique<InternalsRecord>(record));
    return records_.back().get();
}

InternalsRecord* ModuleRecords::NewParent(const char* name, const char* description)
{
    // Each list and map is allocated separately, so the addresses stored in the record stay valid
    // when further parents are added.
    lists_.push_back(std::make_unique<InternalsList>());
    maps_.push_back(std::make_unique<InternalsMap>());
    return NewRecord(
        {name, description, kListType, "0x%X", maps_.back().get(), reinterpret_cast<uint64_t>(lists_.back().get())});
}

InternalsRecord* ModuleRecords::FindType(const char* typeName) const
{
    InternalsRecord* type = root_->Find(typeName);
    // The fixed entries are leaves without a children map, which is how a request for "ModuleUID"
    // as a type is turned down.
    return type != nullptr && type->children != nullptr ? type : nullptr;
}

ObjectClass* ModuleRecords::CreateObject(ConfigInterface* parent, const char* typeName, const char* objectName) const
{
    InternalsRecord* type = FindType(typeName);
    InternalsRecord* constructor = type ? type->Find("ObjectConstructor") : nullptr;
    if (constructor == nullptr || constructor->value == 0)
        return nullptr;
    // The init state of the new object is not examined here; that is left to the caller.
    return reinterpret_cast<ObjectConstructor>(constructor->value)(parent, objectName);
}

// ---------------------------------------------------------------------------------------------
// Network start-up

namespace {
// A plain int without a lock, so starts and cleanups must not overlap on different threads.
int gNetStartupCount = 0;
}  // namespace

const char* NetStartup()
{
    if (gNetStartupCount > 0) {
        ++gNetStartupCount;
        return nullptr;
    }
    std::signal(SIGPIPE, SIG_IGN);
    gNetStartupCount = 1;
    return nullptr;
}

void NetCleanup()
{
    // Two starts need two cleanups to get back to 0. One cleanup too many would give -1 and is
    // held at 0, so the next start counts from 1 again. The SIGPIPE setting is left in place.
    if (--gNetStartupCount <= 0)
        gNetStartupCount = 0;
}

int GetNetStartupCount()
{
    return gNetStartupCount;
}
