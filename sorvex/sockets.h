// Sockets: typed, directed end points of links between objects. A write calls the receiver of
// every peer at once on the writer's thread; a command reaches every peer's command dispatcher,
// which answers through replies. A link owns nothing: it is an entry in two peer lists.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "sorvex/main_classes.h"
#include "sorvex/spin_lock.h"

class SocketClass;

// What a write passes: one byte (0..255) on "ByteStream", a text pointer valid during the call on
// "TextStream", a state value on "StateLine".
using SocketData = uintptr_t;
inline const char* SocketText(SocketData data)
{
    return reinterpret_cast<const char*>(data);
}
inline SocketData TextData(const char* text)
{
    return reinterpret_cast<SocketData>(text);
}

using ReceiverCallback = Callback<void(SocketData data, SocketClass* sender)>;
// A command or reply handler: (value, sending socket). Values are pointer-sized, since some
// replies pass the address of a list.
using CommandHandler = Callback<void(intptr_t value, SocketClass* sender)>;
// A command or reply dispatcher: (name, value, sending socket).
using CommandDispatcher = Callback<void(const char* name, intptr_t value, SocketClass* sender)>;
// Non-zero refuses a link: (peer socket, this socket).
using ConnectCheckCallback = Callback<int(SocketClass* peer, SocketClass* self)>;
using ConnectedCallback = Callback<void(SocketClass* peer, SocketClass* self)>;

enum SocketDirection { kInputSocket = -1, kBothWaysSocket = 0, kOutputSocket = 1 };

// Link result codes.
enum LinkResult {
    kLinked = 0,
    kLinkTypesDiffer = 1,
    kLinkDirectionsClash = 2,
    kLinkPeerGeneration = 3,
    kLinkNoMatchingSocket = 4,
    kLinkNotABus = 6,
    kLinkOtherBus = 11,
    kLinkObjectGeneration = 999,
};

class SocketClass : public GlobalClass, private NoCopy {
public:
    SocketClass(const char* kind, const char* type, const char* alias, int direction, SocketOwnerInterface* owner);
    ~SocketClass() override;

    virtual ObjectClass* GetOwnerObject() const { return ownerObject_; }
    virtual int GetDirection() const { return direction_; }
    virtual const char* GetAlias() const { return alias_.c_str(); }
    virtual const char* GetType() const { return type_.c_str(); }
    virtual const char* GetKind() const { return kind_.c_str(); }
    virtual size_t GetPeerCount() const { return peers_.size(); }
    // Empties the peer list without telling the peers.
    virtual void ClearPeers() { peers_.clear(); }
    // Takes this socket out of every peer's list and empties its own.
    void Unlink();
    virtual void AddConnectCheck(ConnectCheckCallback check) { connectChecks_.push_back(check); }
    virtual void AddOnConnected(ConnectedCallback callback) { onConnected_.push_back(callback); }
    virtual void RegisterCommand(const char* name, CommandHandler handler);
    virtual void RegisterReply(const char* name, CommandHandler handler);
    // Every peer's command dispatcher, in peer order.
    virtual void SendCommand(const char* name, intptr_t value);
    // Only the target's reply dispatcher, or without a target every peer's.
    virtual void SendReply(const char* name, intptr_t value, SocketClass* target = nullptr);
    virtual int ConnectTo(SocketClass* peer);
    virtual int CanConnect(SocketClass* peer);
    virtual void AddPeer(SocketClass* peer);
    virtual void RemovePeer(SocketClass* peer);
    virtual void OnConnected() {}

    // The default dispatchers: registered handler, else "Command_NOT_Supported" to the sender
    // (commands) or nothing (replies).
    void DispatchCommand(const char* name, intptr_t value, SocketClass* sender);
    void DispatchReply(const char* name, intptr_t value, SocketClass* sender);

    void SetReceiver(ReceiverCallback receiver) { receiver_ = receiver; }
    ReceiverCallback GetReceiver() const { return receiver_; }
    void SetCommandDispatcher(CommandDispatcher dispatcher) { commandDispatcher_ = dispatcher; }
    void SetReplyDispatcher(CommandDispatcher dispatcher) { replyDispatcher_ = dispatcher; }
    SocketOwnerInterface* GetOwnerInterface() const { return ownerInterface_; }
    const std::vector<SocketClass*>& GetPeers() const { return peers_; }
    bool HasPeer(const SocketClass* peer) const;
    // Registered names in registration order (the built-in commands are not listed).
    const std::vector<std::string>& GetCommandNames() const { return commandNames_; }
    const std::vector<std::string>& GetReplyNames() const { return replyNames_; }

protected:
    // Calls the receiver of every peer that has one, in peer order.
    void WriteToPeers(SocketData data);

private:
    void ReportSupportedCommands(intptr_t value, SocketClass* sender);
    void ReportSupportedReplys(intptr_t value, SocketClass* sender);

    ReceiverCallback receiver_;
    CommandDispatcher commandDispatcher_;
    CommandDispatcher replyDispatcher_;
    ObjectClass* ownerObject_;
    SocketOwnerInterface* ownerInterface_;
    std::string alias_;
    std::string kind_;
    std::string type_;
    int32_t direction_;
    std::vector<SocketClass*> peers_;
    std::map<std::string, CommandHandler> commands_;
    std::vector<std::string> commandNames_;
    std::map<std::string, CommandHandler> replies_;
    std::vector<std::string> replyNames_;
    std::vector<ConnectCheckCallback> connectChecks_;
    std::vector<ConnectedCallback> onConnected_;
};

class IO_SocketClass : public SocketClass {
public:
    IO_SocketClass(const char* kind, const char* type, const char* alias, SocketOwnerInterface* owner,
                   ReceiverCallback receiver);
    virtual void Write(SocketData data) { WriteToPeers(data); }
    void WriteText(const char* text) { Write(TextData(text)); }
};

class Input_SocketClass : public SocketClass {
public:
    Input_SocketClass(const char* kind, const char* type, const char* alias, SocketOwnerInterface* owner,
                      ReceiverCallback receiver);
};

class Output_SocketClass : public SocketClass {
public:
    Output_SocketClass(const char* kind, const char* type, const char* alias, SocketOwnerInterface* owner);
    virtual void Write(SocketData data) { WriteToPeers(data); }
    void WriteText(const char* text) { Write(TextData(text)); }
};

// A text output that keeps up to a set number of lines while it has no peer and hands them, in
// order, to the first peer with a receiver once one is linked. The queue has its own lock, since
// printing into an unlinked output may come from several threads.
class TextOutput_SocketClass : public SocketClass {
public:
    TextOutput_SocketClass(const char* kind, const char* type, const char* alias, SocketOwnerInterface* owner,
                           size_t maximumLines);
    void OnConnected() override;
    virtual void WriteLine(const char* text);
    // False when WriteLine would drop a line (no peer, and the lines kept for one are full): a writer
    // then need not make it.
    bool KeepsLine();
    size_t GetQueuedLineCount();

private:
    size_t maximumLines_;
    std::deque<std::string> queue_;
    SpinLock queueLock_;
};
