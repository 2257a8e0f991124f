/*
 * Text arriving on the input is queued for the connection by OnTextToNet, and received bytes
 * return through Deliver as text on the output, while OnTick looks for a connection and moves the
 * data.
 */
#include "modules/main_module/Console_IP_Adapter.h"

#include <new>

#include "modules/main_module/main_module.h"

Console_IP_Adapter::Console_IP_Adapter(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "tool", "Console_IP_Adapter", objectName,
                  Main_module_Records().FindType("Console_IP_Adapter"), false),
      IP_AdapterBaseClass("TextStream", false)
{
    // An object that failed to initialise or has no name stops here, with no receiver set and no
    // sockets opened.
    if (GetInitState() <= 0 || *GetName() == '\0')
        return;
    AddAfterInitCallback(MakeCallback<&Console_IP_Adapter::CheckLinks>(static_cast<IP_AdapterBaseClass*>(this)));
    Input.SetReceiver(MakeCallback<&Console_IP_Adapter::OnTextToNet>(this));
    OpenSockets();
}

Console_IP_Adapter::~Console_IP_Adapter() = default;

void Console_IP_Adapter::OnTextToNet(SocketData data, SocketClass*)
{
    if (const char* text = SocketText(data))
        QueueText(text);
}

size_t Console_IP_Adapter::Deliver(char* data, size_t size)
{
    // The receive buffer has room for the terminating zero.
    data[size] = '\0';
    Output.WriteText(data);
    return size;
}

void Console_IP_Adapter::OnTick()
{
    // Connecting is tried only in the waiting state, but MoveData below runs on every tick
    // whatever the state.
    if (state_ == kWaiting) {
        AcceptClient();
        if (HasConnectingSocket())
            ConnectToServer();
    }
    MoveData();
}

ObjectClass* CreateConsole_IP_Adapter(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) Console_IP_Adapter(parent, objectName);
}
