/*
 * Relays between two sockets through three callbacks: data and commands entering the input leave
 * at the output, and commands arriving at the output leave at the input. Each relay raises a flag
 * for the length of its call and drops what arrives meanwhile, which stops the endless recursion
 * of a looped link.
 */
#include "modules/main_module/BytestreamChannel.h"

#include <new>

#include "modules/main_module/main_module.h"

BytestreamChannelClass::BytestreamChannelClass(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "stream", "ByteStream", objectName, Main_module_Records().FindType("ByteStream"), false),
      input_("stream", "ByteStream", "", this, MakeCallback<&BytestreamChannelClass::ChannelForwardData>(this)),
      output_("stream", "ByteStream", "", this)
{
    input_.SetCommandDispatcher(MakeCallback<&BytestreamChannelClass::ChannelForwardCommand>(this));
    output_.SetCommandDispatcher(MakeCallback<&BytestreamChannelClass::ChannelReturnCommand>(this));
}

// The output goes first, then the input (members die in reverse order).
BytestreamChannelClass::~BytestreamChannelClass() = default;

void BytestreamChannelClass::ChannelForwardData(SocketData data, SocketClass*)
{
    if (busy_)
        return;
    busy_ = true;
    output_.Write(data);
    busy_ = false;
}

void BytestreamChannelClass::ChannelForwardCommand(const char* name, intptr_t value, SocketClass*)
{
    if (forwardingCommand_)
        return;
    forwardingCommand_ = true;
    output_.SendCommand(name, value);
    forwardingCommand_ = false;
}

// Shares its flag with ChannelForwardCommand, so a command sent back while another is still being
// forwarded is dropped; data has a separate flag.
void BytestreamChannelClass::ChannelReturnCommand(const char* name, intptr_t value, SocketClass*)
{
    if (forwardingCommand_)
        return;
    forwardingCommand_ = true;
    input_.SendCommand(name, value);
    forwardingCommand_ = false;
}

ObjectClass* CreateBytestreamChannel(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) BytestreamChannelClass(parent, objectName);
}
