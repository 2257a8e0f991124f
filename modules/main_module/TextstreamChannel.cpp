/*
 * Passes each text line from the input on to the output within the same call, dropping lines that
 * arrive while another is being passed.
 */
#include "modules/main_module/TextstreamChannel.h"

#include <new>

#include "modules/main_module/main_module.h"

TextstreamChannelClass::TextstreamChannelClass(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "stream", "TextStream", objectName, Main_module_Records().FindType("TextStream"), false),
      input_("stream", "TextStream", "", this, MakeCallback<&TextstreamChannelClass::ChannelForwardText>(this)),
      output_("stream", "TextStream", "", this, kMaximumQueuedLines)
{
}

TextstreamChannelClass::~TextstreamChannelClass() = default;

void TextstreamChannelClass::ChannelForwardText(SocketData data, SocketClass*)
{
    // A line led back here during WriteLine is dropped; otherwise a loop of links could call this
    // method without end.
    if (busy_)
        return;
    busy_ = true;
    output_.WriteLine(SocketText(data));
    busy_ = false;
}

ObjectClass* CreateTextstreamChannel(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) TextstreamChannelClass(parent, objectName);
}
