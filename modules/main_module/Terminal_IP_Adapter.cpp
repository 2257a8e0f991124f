/*
 * Joins a byte stream to the network connection kept by the base class: bytes from Input are
 * queued for the net, and Deliver hands received bytes to Output. OnTick acts on state_, while
 * OnFastTick moves the data. Connect and Connected follow the connection, and in connecting mode
 * turning Connect off ends it. MayConnect uses lostTime_ to tell a first connection from one that
 * follows a loss.
 */
#include "modules/main_module/Terminal_IP_Adapter.h"

#include <new>

#include "modules/main_module/main_module.h"
#include "platform/os/time.h"

namespace {
constexpr char kLinkAlias[] = "Terminal_IP_Adapter";
}

Terminal_IP_Adapter::Terminal_IP_Adapter(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "tool", "Terminal_IP_Adapter", objectName,
                  Main_module_Records().FindType("Terminal_IP_Adapter"), false),
      IP_AdapterBaseClass("ByteStream", true), ReConnect("ReConnect", "", this, 1, 0, 120, {}, 0, 0, false),
      Connected("Connected", false, this, 0, true, false), Connect("Connect", true, this, 0, false, false)
{
    if (GetInitState() <= 0 || *GetName() == '\0')
        return;
    AddAfterInitCallback(MakeCallback<&Terminal_IP_Adapter::CheckLinks>(static_cast<IP_AdapterBaseClass*>(this)));
    Input.SetReceiver(MakeCallback<&Terminal_IP_Adapter::OnByteToNet>(this));
    Connected.SetState(0);
    // Connect starts on while lostTime_ is 0, so MayConnect allows the first connection without a
    // delay.
    Connect.SetState(1);
    if (!OpenSockets())
        return;
    if (IsConnectingMode())
        Connect.Link(kLinkAlias, MakeCallback<&Terminal_IP_Adapter::OnConnectChanged>(this), false, false);
}

Terminal_IP_Adapter::~Terminal_IP_Adapter() = default;

void Terminal_IP_Adapter::OnByteToNet(SocketData data, SocketClass*)
{
    QueueByte(uint8_t(data));
}

size_t Terminal_IP_Adapter::Deliver(char* data, size_t size)
{
    // Byte by byte: a byte that completes a request may queue its whole reply, and the bytes after
    // it wait while the queue is full.
    size_t i = 0;
    // The first byte is written even when the queue is full, so size must be at least 1. The count
    // returned can be smaller than size.
    do
        Output.Write(uint8_t(data[i++]));
    while (i < size && !QueueIsFull());
    return i;
}

void Terminal_IP_Adapter::OnTick()
{
    switch (state_) {
        case kUnusable:
            if (Connected.GetState() == 1) {
                Connected.ChangeState(0);
                Connect.ChangeState(0);
            }
            break;
        case kWaiting:
            if (IsActive())
                Stop();
            AcceptClient();
            if (HasConnectingSocket())
                ConnectToServer();
            break;
        case kConnected:
            if (Connected.GetState() == 0) {
                Connected.ChangeState(1);
                Connect.ChangeState(1);
            }
            break;
    }
}

void Terminal_IP_Adapter::OnFastTick()
{
    MoveData();
}

void Terminal_IP_Adapter::OnConnectionUp()
{
    messageCounter_ = 0;
    lostTime_ = 0;
    Start();
}

void Terminal_IP_Adapter::OnConnectionDown()
{
    // Set before Connect goes off, because OnConnectChanged prints its closing message only while
    // lostTime_ is 0.
    lostTime_ = platform::GetTickCount();
    if (lostTime_ == 0)
        lostTime_ = 1;  // 0 means none
    Connected.ChangeState(0);
    Connect.ChangeState(0);
}

bool Terminal_IP_Adapter::MayConnect()
{
    bool connectOn = Connect.GetState() == 1;
    if (lostTime_ == 0)
        return connectOn;
    // OnConnectionDown turned Connect off, so finding it on means it was turned on since then, and
    // the delay is skipped.
    if (connectOn) {
        Log.WriteLine("\r");
        return true;
    }
    int delay = ReConnect.GetValue();
    if (delay == 0) {
        // The counter limits this notice to one per loss; OnConnectionUp resets it.
        if (messageCounter_++ == 0)
            LogLine(true, "%s: ReConnect disabled..\n", GetName());
        return false;
    }
    // Elapsed time counts in whole seconds: with ReConnect at 5 and 3200 ms gone, 5 - 3 leaves 2
    // and the wait goes on. The unsigned difference survives a wrap of the tick count.
    int remaining = delay - int((platform::GetTickCount() - lostTime_) / 1000);
    if (remaining > 0) {
        LogLine(true, "\r%s: ReConnect delay: %i sec", GetName(), remaining);
        return false;
    }
    Log.WriteLine("\r");
    return true;
}

void Terminal_IP_Adapter::OnConnectChanged(const char*, int value)
{
    if (value != 0 || !HasConnectingSocket())
        return;
    messageCounter_ = 0;
    if (lostTime_ == 0)
        LogLine(true, "%s: Connection closed.\n", GetName());
    EndSession();
    if (RenewConnectingSocket())
        state_ = kWaiting;
    Connected.ChangeState(0);
}

ObjectClass* CreateTerminal_IP_Adapter(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) Terminal_IP_Adapter(parent, objectName);
}
