// [export] statements and what a loaded nested configuration shows its parent: the exported
// sockets, states and interfaces of its objects.
#include "modules/main_module/config_class.h"

#include "modules/main_module/config_links.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"

namespace {

// Requested direction codes of a socket export.
constexpr int kExportAnyDirection = 0;
// RequestedDirectionText uses these codes as case labels beside kInputSocket and kOutputSocket, so
// they must stay distinct from both. A both-ways request has its own code and is translated in
// DirectionAccepted rather than compared with a socket's direction directly.
constexpr int kExportBothWays = 2;
constexpr int kExportInputOrOutput = 3;

std::string RequestedDirectionText(int direction)
{
    switch (direction) {
        case kInputSocket: return "Input";
        case kExportAnyDirection: return "Any";
        case kOutputSocket: return "Output";
        case kExportBothWays: return "IO";
        case kExportInputOrOutput: return "Input or Output";
        default: return std::to_string(direction);
    }
}

// Input and output requests carry the socket's own direction code and reach the plain comparison
// at the end. The others need a rule: a request written <=> takes an input or an output socket but
// not a both-ways one, and a line without a sign takes whatever direction is there.
bool DirectionAccepted(int requested, int socketDirection)
{
    switch (requested) {
        case kExportAnyDirection: return true;
        case kExportBothWays: return socketDirection == kBothWaysSocket;
        case kExportInputOrOutput: return socketDirection != kBothWaysSocket;
        default: return socketDirection == requested;
    }
}

// Appends the characters up to the closing bracket, blanks and tabs dropped, and steps past it; an
// unclosed bracket takes the rest of the line.
void ReadExportBracket(const char*& position, char closing, std::string& into)
{
    // The target text is appended to and not cleared, so repeated brackets of one kind join up:
    // [a][b] gives ab. A semicolon inside a bracket belongs to the text and does not end the line.
    ++position;
    while (*position != '\0' && *position != closing) {
        if (*position != ' ' && *position != '\t')
            into += *position;
        ++position;
    }
    if (*position == closing)
        ++position;
}

}  // namespace

// Relies on exportLineStart_, which ParseExportLine sets before anything can fail. The messages
// passed in already end with a line break, so the extra one leaves a blank line after the report.
void ConfigClass::ReportExportError(const std::string& message)
{
    BeginLineReport(*this, exportLineStart_, true, true);
    PrintError(message.c_str());
    Print("\n");
}

void ConfigClass::ReportExportSignError(const char* position)
{
    BeginLineReport(*this, exportLineStart_, true, true);
    PrintLineErrorCaret(*this, exportLineStart_, position, true);
    PrintError(FormatTranslated("Config ERROR: Superfluous direction sign: '%c' !!!\n", *position).c_str());
}

void ConfigClass::ReportExportBracketError(const char* position)
{
    BeginLineReport(*this, exportLineStart_, true, true);
    PrintLineErrorCaret(*this, exportLineStart_, position, true);
    PrintError(FormatTranslated("Config ERROR: Closing bracket '%c' without open !!!\n", *position).c_str());
}

// Takes the line apart in one pass, then runs the export it names. The parts may come in any
// order, except that a sign's meaning depends on whether the alias has begun. For example, "cpu >
// (socket) {T} [bus]" asks for the output sockets of type T with alias bus on object cpu. Blanks
// are dropped, so "my cpu" is read as mycpu. Errors are only printed; the caller gets no result.
void ConfigClass::ParseExportLine(const char* line)
{
    exportLineStart_ = line;
    std::string alias, kind, type, name;
    int direction = 0;
    for (const char* p = line; *p != '\0' && *p != ';';) {
        switch (*p) {
            case ' ':
            case '\t': ++p; break;
            // ReadExportBracket steps past the closing bracket of each bracket it opens, so one
            // met here has no partner.
            case ')':
            case '}':
            case ']': ReportExportBracketError(p); return;
            case '(': ReadExportBracket(p, ')', kind); break;
            case '{': ReadExportBracket(p, '}', type); break;
            case '[': ReadExportBracket(p, ']', name); break;
            case '>':
                // Zero doubles as "no sign yet", which works because each sign stores a nonzero
                // code. A second sign ends the line with nothing exported.
                if (direction != 0) {
                    ReportExportSignError(p);
                    return;
                }
                // The arrow is read relative to the alias: "> cpu" points into the object and
                // means an input, "cpu >" points out of it and means an output. The opposite sign
                // swaps the two.
                direction = alias.empty() ? kInputSocket : kOutputSocket;
                ++p;
                break;
            case '<':
                if (direction != 0) {
                    ReportExportSignError(p);
                    return;
                }
                direction = alias.empty() ? kOutputSocket : kInputSocket;
                ++p;
                // Equal signs are skipped, so <> and <=> both end up as input or output.
                while (*p == '=')
                    ++p;
                if (*p == '>') {
                    ++p;
                    direction = kExportInputOrOutput;
                }
                break;
            case '&':
                if (direction != 0) {
                    ReportExportSignError(p);
                    return;
                }
                direction = kExportBothWays;
                ++p;
                break;
            default: alias += *p++; break;
        }
    }

    if (alias.empty()) {
        ReportExportError(LngTranslate("Config ERROR: Object Alias is not specified !!!\n"));
        return;
    }
    ObjectClass* object = FindObject(alias.c_str());
    if (object == nullptr) {
        ReportExportError(FormatTranslated("Config ERROR: Object with Alias [%s] doesn't exist !!!\n", alias.c_str()));
        return;
    }
    // Only a socket export may carry a type or a sign, and both are optional: without a sign,
    // direction is still zero, which is kExportAnyDirection.
    if (kind == "socket") {
        ExportSocket(object, type, name, direction);
        return;
    }
    const bool state = kind == "state";
    if (!state && kind != "interface") {
        ReportExportError(FormatTranslated("Config ERROR: Unknown export entity: '%s' !!!\n", kind.c_str()));
        return;
    }
    if (!type.empty()) {
        ReportExportError(FormatTranslated(state ? "Config ERROR: Type {%s} is forbidden in state export !!!\n"
                                                 : "Config ERROR: Type {%s} is forbidden in interface export !!!\n",
                                           type.c_str()));
    } else if (direction != 0) {
        // The scan needs no check for the end of the line: a nonzero direction means that one of
        // these characters was read from it.
        const char* sign = line;
        while (*sign != '>' && *sign != '<' && *sign != '&')
            ++sign;
        ReportExportSignError(sign);
    } else if (name.empty()) {
        ReportExportError(LngTranslate(state ? "Config ERROR: Alias of exported state not specified !!!\n"
                                             : "Config ERROR: Class name of exported interface not specified !!!\n"));
    } else if (state) {
        ExportState(object, name);
    } else {
        ExportInterface(object, name);
    }
}

// Exports each socket of the object that fits, so one line can add several. An empty type fits all
// types, but the alias must be equal, so a line without a name finds only sockets whose alias is
// empty. The result is true once a socket fitted, even when it was refused because another object
// already exports the same combination.
bool ConfigClass::ExportSocket(ObjectClass* object, const std::string& type, const std::string& name, int direction)
{
    SocketOwnerInterface* owner = object->GetSocketOwner();
    if (owner == nullptr) {
        ReportExportError(FormatTranslated(
            "Config ERROR: Object [%s] has no interface of type [SocketOwnerInterface] !!!\n", object->GetName()));
        return false;
    }
    bool found = false;
    // Through the object's own operation, so that an inner nested configuration offers its exports.
    const std::vector<SocketClass*> sockets = owner->GetSockets();
    for (SocketClass* socket : sockets) {
        if ((!type.empty() && type != socket->GetType()) || name != socket->GetAlias() ||
            !DirectionAccepted(direction, socket->GetDirection()))
            continue;
        found = true;
        // Type, alias and direction together identify an exported socket and must stay unique in
        // the list. If the entry found belongs to the same object, the socket is skipped silently,
        // so repeating an export line adds nothing; a different owner is reported.
        SocketClass* exported = nullptr;
        for (SocketClass* candidate : exportedSockets_)
            if (std::string(candidate->GetType()) == socket->GetType() && name == candidate->GetAlias() &&
                candidate->GetDirection() == socket->GetDirection())
                exported = candidate;
        if (exported == nullptr) {
            exportedSockets_.push_back(socket);
        } else if (exported->GetOwnerObject() != socket->GetOwnerObject()) {
            ReportExportError(
                FormatTranslated("Config ERROR: Socket with: Type: {%s} ; Alias: [%s] ; Direction: '%s' is "
                                 "already exported by Object [%s] !!!\n",
                                 socket->GetType(), name.c_str(), SocketDirectionText(socket->GetDirection()).c_str(),
                                 exported->GetOwnerObject()->GetName()));
        }
    }
    if (found)
        return true;
    if (!type.empty())
        ReportExportError(FormatTranslated("Config ERROR: Object [%s] does not have specified socket: Type: {%s} ; "
                                           "Alias: [%s] ; Direction: %s !!!\n",
                                           object->GetName(), type.c_str(), name.c_str(),
                                           RequestedDirectionText(direction).c_str()));
    else
        ReportExportError(FormatTranslated(
            "Config ERROR: Object [%s] does not have specified socket: Alias: [%s] ; Direction: %s !!!\n",
            object->GetName(), name.c_str(), RequestedDirectionText(direction).c_str()));
    return false;
}

bool ConfigClass::ExportState(ObjectClass* object, const std::string& name)
{
    // The object's own states: a state that an inner configuration exports is not exported again.
    GlobalClass* state = object->ObjectClass::FindParameter(kStateVarKind, name.c_str());
    if (state == nullptr) {
        ReportExportError(
            FormatTranslated("Config ERROR: Object '%s' has no [%s] state !!!\n", object->GetName(), name.c_str()));
        return false;
    }
    // State names are unique across the configuration's exports. Unlike with sockets, repeating
    // the export for the same object is an error too, and the first entry stays in the map.
    auto it = exportedStates_.find(name);
    if (it != exportedStates_.end()) {
        ReportExportError(FormatTranslated("Config ERROR: State [%s] is already exported from object '%s' !!!\n",
                                           name.c_str(),
                                           static_cast<StateVarType*>(it->second)->GetOwner()->GetName()));
        return false;
    }
    exportedStates_[name] = state;
    return true;
}

bool ConfigClass::ExportInterface(ObjectClass* object, const std::string& name)
{
    // The qualified call goes past ConfigClass's own FindInterface, so the exported interfaces of
    // a nested configuration are not consulted here.
    InterfaceClass* interface = object->ObjectClass::FindInterface(name.c_str());
    if (interface == nullptr) {
        ReportExportError(
            FormatTranslated("Config ERROR: Object '%s' has no [%s] interface !!!\n", object->GetName(), name.c_str()));
        return false;
    }
    auto it = exportedInterfaces_.find(name);
    if (it != exportedInterfaces_.end()) {
        ReportExportError(FormatTranslated("Config ERROR: Interface [%s] is already exported from object '%s' !!!\n",
                                           name.c_str(), it->second->GetOwner()->GetName()));
        return false;
    }
    exportedInterfaces_[name] = interface;
    return true;
}

// The switch on loading_ is what hides a nested configuration's inside: once it is loaded, a
// parent's links and exports, which both go through GetSockets, can reach only what was exported.
const std::vector<SocketClass*>& ConfigClass::GetSockets()
{
    return loading_ ? GetOwnSockets() : exportedSockets_;
}

ParameterMap* ConfigClass::GetParameterMap(int kind)
{
    if (loading_)
        return ObjectClass::GetParameterMap(kind);
    // Callers must accept null: after loading, kinds other than states have no map to show.
    return kind == kStateVarKind ? &exportedStates_ : nullptr;
}

GlobalClass* ConfigClass::FindParameter(int kind, const char* name)
{
    if (loading_ || kind != kStateVarKind)
        return ObjectClass::FindParameter(kind, name);
    // An exported state takes precedence over the configuration's own parameter of the same name,
    // which is found only when no export matches.
    auto it = exportedStates_.find(name ? name : "");
    return it != exportedStates_.end() ? it->second : ObjectClass::FindParameter(kind, name);
}

InterfaceClass* ConfigClass::FindInterface(const char* name)
{
    if (loading_)
        return ObjectClass::FindInterface(name);
    // The same precedence as for states: exported first, then the configuration's own.
    auto it = exportedInterfaces_.find(name ? name : "");
    return it != exportedInterfaces_.end() ? it->second : ObjectClass::FindInterface(name);
}
