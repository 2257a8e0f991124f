/*
 * Links sockets in pairs and carries data, commands and replies between them by direct calls.
 * ConnectTo asks both ends before either peer list changes, then AddPeer enters the link on each
 * side and runs the connection callbacks. Writes and commands walk the peer list; a command is
 * looked up by name at the far end, and its answer goes back to the sender alone. Both lists hold
 * plain pointers, so a socket takes itself out of its peers' lists when it is destroyed.
 */
#include "sorvex/sockets.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "sorvex/lng.h"
#include "sorvex/logger.h"
#include "sorvex/string_format.h"

SocketClass::SocketClass(const char* kind, const char* type, const char* alias, int direction,
                         SocketOwnerInterface* owner)
    : commandDispatcher_(MakeCallback<&SocketClass::DispatchCommand>(this)),
      replyDispatcher_(MakeCallback<&SocketClass::DispatchReply>(this)),
      ownerObject_(owner ? owner->GetOwner() : nullptr), ownerInterface_(owner), alias_(alias ? alias : ""),
      kind_(kind ? kind : ""), type_(type ? type : ""), direction_(direction)
{
    // Written straight into the map, since RegisterCommand would also add the names to the list
    // that is reported to peers.
    commands_["Report_Supported_Commands"] = MakeCallback<&SocketClass::ReportSupportedCommands>(this);
    commands_["Report_Supported_Replys"] = MakeCallback<&SocketClass::ReportSupportedReplys>(this);
    if (ownerInterface_ == nullptr)
        return;
    // Directions that add up to 0 may share a type and alias: an input (-1) and an output (1) do,
    // while two outputs give 2 and clash. A clashing socket is still built, but the return before
    // AddSocket leaves it out of the owner's list.
    for (SocketClass* other : ownerInterface_->GetOwnSockets()) {
        if (other->type_ == type_ && other->alias_ == alias_ && other->direction_ + direction_ != 0) {
            // The owner's address is pointer-sized: it goes into the "%X" place as a text.
            std::string format = TranslateFormat(
                "PROGRAMM ERROR: Object [0x%X] has identical sockets with the same type [%s] and alias [%s] !!!\n");
            const size_t place = format.find("%X");
            if (place != std::string::npos)
                format.replace(place, 2, "%s");
            const std::string address = FormatText("%" PRIXPTR, reinterpret_cast<uintptr_t>(ownerObject_));
            const std::string text = FormatText(format.c_str(), address.c_str(), type_.c_str(), alias_.c_str());
            LogMessage(text.c_str(), 'W', __FILE__, __LINE__);
            return;
        }
    }
    ownerInterface_->AddSocket(this);
}

SocketClass::~SocketClass()
{
    Unlink();
}

void SocketClass::Unlink()
{
    // A copy is walked because a socket linked to itself changes peers_ during the loop.
    const std::vector<SocketClass*> peers = peers_;
    for (SocketClass* peer : peers)
        peer->RemovePeer(this);
    peers_.clear();
}

void SocketClass::RegisterCommand(const char* name, CommandHandler handler)
{
    commands_[name] = handler;
    commandNames_.push_back(name);
}

void SocketClass::RegisterReply(const char* name, CommandHandler handler)
{
    replies_[name] = handler;
    replyNames_.push_back(name);
}

void SocketClass::SendCommand(const char* name, intptr_t value)
{
    // The index and the fresh size() keep the loop valid when a handler links another peer and the
    // vector reallocates.
    for (size_t i = 0; i < peers_.size(); ++i) {
        SocketClass* peer = peers_[i];
        if (peer->commandDispatcher_.IsSet())
            peer->commandDispatcher_(name, value, this);
    }
}

void SocketClass::SendReply(const char* name, intptr_t value, SocketClass* target)
{
    // A target is called directly, without a look at the peer list, so it can be answered without
    // being linked.
    if (target != nullptr) {
        target->replyDispatcher_(name, value, this);
        return;
    }
    for (size_t i = 0; i < peers_.size(); ++i) {
        SocketClass* peer = peers_[i];
        if (peer->replyDispatcher_.IsSet())
            peer->replyDispatcher_(name, value, this);
    }
}

// Tests run from cheap to custom, and the first non-zero code is the answer. An existing link
// counts as success before the registered checks are asked.
int SocketClass::CanConnect(SocketClass* peer)
{
    if (peer->type_ != type_)
        return kLinkTypesDiffer;
    // Input with output gives 0 and passes, as does both-ways with both-ways; an output with a
    // both-ways socket gives 1 and is refused.
    if (peer->direction_ + direction_ != 0)
        return kLinkDirectionsClash;
    if (HasPeer(peer))
        return kLinked;
    for (const ConnectCheckCallback& check : connectChecks_) {
        if (!check.IsSet())
            continue;
        int result = check(peer, this);
        if (result != 0)
            return result;
    }
    return kLinked;
}

int SocketClass::ConnectTo(SocketClass* peer)
{
    if (peer == nullptr || peer->GetGeneration() != kGeneration)
        return kLinkPeerGeneration;
    // The far owner is needed only when this side has checks or callbacks to run, so a peer
    // without an owner can still link to a socket that has neither.
    if (!connectChecks_.empty() || !onConnected_.empty()) {
        ObjectClass* far = peer->GetOwnerObject();
        if (far == nullptr || far->GetGeneration() != kGeneration) {
            if (ownerObject_ != nullptr)
                ownerObject_->SetErrorText(FormatGenerationError("ObjectClass"));
            return kLinkObjectGeneration;
        }
    }
    if (HasPeer(peer))
        return kLinked;
    // The far side answers first. Its owner's error text is copied over, so the reason can be read
    // from the object that started the link.
    int result = peer->CanConnect(this);
    if (result != 0) {
        if (ownerObject_ != nullptr && peer->GetOwnerObject() != nullptr && peer->GetOwnerObject() != ownerObject_)
            ownerObject_->SetErrorText(peer->GetOwnerObject()->GetErrorText());
        return result;
    }
    result = CanConnect(peer);
    if (result != 0)
        return result;
    // The peer's callbacks run first, while this socket does not yet list the peer: a write from
    // this socket made inside them does not reach it.
    peer->AddPeer(this);
    AddPeer(peer);
    return kLinked;
}

void SocketClass::AddPeer(SocketClass* peer)
{
    // The entry is made before OnConnected, which searches the list for a receiver.
    peers_.push_back(peer);
    OnConnected();
    for (const ConnectedCallback& callback : onConnected_)
        if (callback.IsSet())
            callback(peer, this);
}

void SocketClass::RemovePeer(SocketClass* peer)
{
    auto it = std::find(peers_.begin(), peers_.end(), peer);
    if (it != peers_.end())
        peers_.erase(it);
}

bool SocketClass::HasPeer(const SocketClass* peer) const
{
    return std::find(peers_.begin(), peers_.end(), peer) != peers_.end();
}

void SocketClass::DispatchCommand(const char* name, intptr_t value, SocketClass* sender)
{
    auto it = commands_.find(name);
    if (it != commands_.end())
        it->second(value, sender);
    else
        SendReply("Command_NOT_Supported", 0, sender);
}

void SocketClass::DispatchReply(const char* name, intptr_t value, SocketClass* sender)
{
    // An unknown reply is dropped without an answer, so "Command_NOT_Supported" cannot start an
    // endless exchange.
    auto it = replies_.find(name);
    if (it != replies_.end())
        it->second(value, sender);
}

void SocketClass::WriteToPeers(SocketData data)
{
    for (size_t i = 0; i < peers_.size(); ++i) {
        SocketClass* peer = peers_[i];
        if (peer->receiver_.IsSet())
            peer->receiver_(data, this);
    }
}

void SocketClass::ReportSupportedCommands(intptr_t, SocketClass* sender)
{
    // The value is the address of the member vector, not a copy: it holds while this socket lives,
    // and the list grows with later registrations.
    SendReply("Supported_Commands_Reported", reinterpret_cast<intptr_t>(&commandNames_), sender);
}

void SocketClass::ReportSupportedReplys(intptr_t, SocketClass* sender)
{
    SendReply("Supported_Replys_Reported", reinterpret_cast<intptr_t>(&replyNames_), sender);
}

IO_SocketClass::IO_SocketClass(const char* kind, const char* type, const char* alias, SocketOwnerInterface* owner,
                               ReceiverCallback receiver)
    : SocketClass(kind, type, alias, kBothWaysSocket, owner)
{
    SetReceiver(receiver);
}

Input_SocketClass::Input_SocketClass(const char* kind, const char* type, const char* alias, SocketOwnerInterface* owner,
                                     ReceiverCallback receiver)
    : SocketClass(kind, type, alias, kInputSocket, owner)
{
    SetReceiver(receiver);
}

Output_SocketClass::Output_SocketClass(const char* kind, const char* type, const char* alias,
                                       SocketOwnerInterface* owner)
    : SocketClass(kind, type, alias, kOutputSocket, owner)
{
}

TextOutput_SocketClass::TextOutput_SocketClass(const char* kind, const char* type, const char* alias,
                                               SocketOwnerInterface* owner, size_t maximumLines)
    : SocketClass(kind, type, alias, kOutputSocket, owner), maximumLines_(maximumLines)
{
}

void TextOutput_SocketClass::WriteLine(const char* text)
{
    // Any peer ends the queueing. Without one, a full queue drops the new line and keeps the older
    // ones: with a maximum of 2, the third line is lost.
    if (GetPeerCount() > 0) {
        WriteToPeers(TextData(text));
        return;
    }
    ScopedSpinLock hold(&queueLock_);
    if (queue_.size() < maximumLines_)
        queue_.emplace_back(text ? text : "");
}

void TextOutput_SocketClass::OnConnected()
{
    SocketClass* target = nullptr;
    for (SocketClass* peer : GetPeers()) {
        if (peer->GetReceiver().IsSet()) {
            target = peer;
            break;
        }
    }
    if (target == nullptr)
        return;
    // Lines leave one at a time, and the lock is released before the receiver runs, so a receiver
    // may itself print here. The local string keeps the text valid during the call.
    for (;;) {
        std::string line;
        {
            ScopedSpinLock hold(&queueLock_);
            if (queue_.empty())
                return;
            line = std::move(queue_.front());
            queue_.pop_front();
        }
        target->GetReceiver()(TextData(line.c_str()), this);
    }
}

bool TextOutput_SocketClass::KeepsLine()
{
    if (GetPeerCount() > 0)
        return true;
    // The answer holds for this moment only, as another thread may fill the queue before WriteLine
    // runs.
    ScopedSpinLock hold(&queueLock_);
    return queue_.size() < maximumLines_;
}

size_t TextOutput_SocketClass::GetQueuedLineCount()
{
    ScopedSpinLock hold(&queueLock_);
    return queue_.size();
}
