#include "sorvex/main_classes.h"

#include <cstdio>

#include "sorvex/config_interface.h"
#include "sorvex/logger.h"
#include "sorvex/sockets.h"

namespace {
// Fills a printf-style message with up to two texts.
std::string Format(const char* format, const char* a, const char* b = "")
{
    char text[1024];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}
}  // namespace

const char* FormatGenerationError(const char* className)
{
    static char text[512];
    std::snprintf(text, sizeof text, "Incompatible generations of [%s] class !!!", className);
    return text;
}

InterfaceClass::InterfaceClass(ObjectClass* owner, const char* interfaceName, unsigned generation, unsigned version)
    : GlobalClass(generation, version), owner_(owner)
{
    owner_->RegisterInterface(interfaceName, this);
}

ObjectClass::ObjectClass(ConfigInterface* config, const char* category, const char* className, const char* objectName,
                         InternalsRecord* typeRecord, bool createPreset)
    : objectName_(objectName ? objectName : ""),
      className_(className ? className : ""),
      category_(category ? category : ""),
      typeRecord_(typeRecord),
      config_(config)
{
    if (!objectName_.empty() && (config_ == nullptr || config_->GetGeneration() != kGeneration)) {
        errorText_ = FormatGenerationError("ConfigInterface");
        initState_ = 0;
    }
    (void)createPreset;
}

ObjectClass::ObjectClass(FallbackTag, const char* reachingClassName) : GlobalClass(0, 0)
{
    LogMessage(Format("%s: ObjectClass --- Init ERROR ---", reachingClassName).c_str(), 'W', __FILE__, __LINE__);
}

ObjectClass::~ObjectClass() = default;

void ObjectClass::Release(ObjectClass* object)
{
    if (object != nullptr)
        delete object;
}

int ObjectClass::IsInitOK()
{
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
    return it->second(call);
}

bool ObjectClass::AttachObject(ObjectClass* objectToAttach, const char* alias, const char* type)
{
    if (attachPoints_.empty()) {
        SetErrorText("No objects can be attached !!!");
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
        const AttachPoint point = attachPoints_[i];
        if (point.alias != wantedAlias)
            continue;
        aliasMatched = true;
        if (!wantedType.empty() && point.type != wantedType)
            continue;
        handlerCalled = true;
        if (point.handler(objectToAttach))
            return true;
        const std::string reason = GetErrorText();
        if (!reason.empty()) {
            if (!reasons.empty())
                reasons += " ; ";
            reasons += reason;
        }
        SetErrorText("");
    }
    if (handlerCalled)
        SetErrorText(reasons.c_str());
    else if (aliasMatched)
        SetErrorText(Format("Object [%s] has no attach point of type [%s] !!!", GetName(), wantedType.c_str()).c_str());
    else if (!wantedAlias.empty())
        SetErrorText(Format("Object [%s] has no attach point with alias [%s] !!!", GetName(), wantedAlias.c_str()).c_str());
    else
        SetErrorText(Format("Object [%s] has no attach point with no alias !!!", GetName()).c_str());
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
            char text[1024];
            std::snprintf(text, sizeof text, "PROGRAMM ERROR: Duplicated attach point in object [%s]: Alias[%s] ; Type[%s] ",
                          GetName(), point.alias.c_str(), point.type.c_str());
            LogMessage(text, 'W', __FILE__, __LINE__);
            break;
        }
    }
    attachPoints_.push_back(point);
}

void ObjectClass::RegisterInterface(const char* name, InterfaceClass* interface)
{
    interfaces_[name] = interface;
    interfaceNames_.push_back(name);
}

void ObjectClass::RegisterFunction(const char* name, FunctionCallback function)
{
    functions_[name] = function;
    functionNames_.push_back(name);
}

InterfaceClass* ObjectClass::GetCheckedInterface(ObjectClass* object, const char* name, unsigned generation,
                                                 unsigned minimumVersion)
{
    InterfaceClass* interface = object ? object->FindInterface(name) : nullptr;
    if (interface == nullptr) {
        SetErrorText(Format("Object [%s] has no %s interface !!!", object ? object->GetName() : "", name).c_str());
        return nullptr;
    }
    if (interface->GetGeneration() != generation) {
        SetErrorText(FormatGenerationError(name));
        return nullptr;
    }
    if (interface->GetVersion() < minimumVersion) {
        SetErrorText(Format("Incompatible versions of [%s] class !!!", name).c_str());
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
    if (it != registries_[kind].end() && it->second == parameter)
        registries_[kind].erase(it);
}

SocketOwnerClass::SocketOwnerClass() : ObjectClass(FallbackTag{}, "SocketOwnerClass"), SocketOwnerInterface(this) {}

int SocketOwnerClass::Connect(SocketClass* remote, const char* alias)
{
    const std::string wanted = alias ? alias : "";
    const std::vector<SocketClass*>& sockets = GetSockets();
    auto matches = [&](SocketClass* own, const char* ownAliasWanted) {
        return std::string(own->GetType()) == remote->GetType() &&
               own->GetDirection() + remote->GetDirection() == 0 && std::string(own->GetAlias()) == ownAliasWanted;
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
    if (GetInitState() == 0 || GetName()[0] == '\0')
        return;
    if (GetConfig()->SetTicksUser(this, true)) {
        registered_ = true;
    } else {
        SetErrorText(FormatGenerationError("TicksUserInterface"));
        SetInitState(0);
    }
}

TicksUserClass::~TicksUserClass()
{
    if (registered_ && std::string(GetName()) != "Config")
        GetConfig()->SetTicksUser(this, false);
}

FastTicksUserClass::FastTicksUserClass()
    : ObjectClass(FallbackTag{}, "FastTicksUserClass"), FastTicksUserInterface(this)
{
    if (GetInitState() == 0 || GetName()[0] == '\0')
        return;
    if (GetConfig()->SetFastTicksUser(this, 2)) {
        checked_ = true;
    } else {
        SetErrorText(FormatGenerationError("FastTicksUserInterface"));
        SetInitState(0);
    }
}

FastTicksUserClass::~FastTicksUserClass() { Stop(); }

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

BusClass::BusClass(const char* busType)
    : ObjectClass(FallbackTag{}, "BusClass"),
      BusInterface(this),
      busSocket_(new IO_SocketClass("bus", busType, "", this, MakeCallback<&BusClass::IgnoreData>(this)))
{
}

BusClass::~BusClass() { delete busSocket_; }

void BusClass::IgnoreData(uintptr_t, SocketClass*) {}

BusUserClass::BusUserClass(const char* busType)
    : ObjectClass(FallbackTag{}, "BusUserClass"),
      busSocket_(new IO_SocketClass("bus", busType, "", this, MakeCallback<&BusUserClass::IgnoreData>(this)))
{
    busSocket_->AddConnectCheck(MakeCallback<&BusUserClass::CheckBusLink>(this));
    busSocket_->AddOnConnected(MakeCallback<&BusUserClass::OnBusLinked>(this));
}

BusUserClass::~BusUserClass() { delete busSocket_; }

void BusUserClass::IgnoreData(uintptr_t, SocketClass*) {}

int BusUserClass::CheckBusLink(SocketClass* peer, SocketClass*)
{
    if (std::string(peer->GetKind()) != "bus")
        return kLinked;
    ObjectClass* bus = peer->GetOwnerObject();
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
