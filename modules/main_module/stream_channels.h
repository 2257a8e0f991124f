// Pass-through channels of category "stream": data goes from the input to the output only; the
// byte channel also forwards commands both ways, the text channel none; neither passes replies.
#pragma once

#include "sorvex/main_classes.h"
#include "sorvex/sockets.h"

class BytestreamChannelClass : public SocketOwnerClass {
public:
    BytestreamChannelClass(ConfigInterface* config, const char* objectName);
    ~BytestreamChannelClass() override;

    Input_SocketClass* GetInput() { return &input_; }
    Output_SocketClass* GetOutput() { return &output_; }

private:
    void ChannelForwardData(SocketData data, SocketClass* sender);
    void ChannelForwardCommand(const char* name, intptr_t value, SocketClass* sender);
    void ChannelReturnCommand(const char* name, intptr_t value, SocketClass* sender);

    Input_SocketClass input_;
    Output_SocketClass output_;
    // Against re-entry on the forwarding thread (a channel linked to itself).
    bool busy_ = false;
    bool forwardingCommand_ = false;
};

class TextstreamChannelClass : public SocketOwnerClass {
public:
    static constexpr size_t kMaximumQueuedLines = 400;

    TextstreamChannelClass(ConfigInterface* config, const char* objectName);
    ~TextstreamChannelClass() override;

    Input_SocketClass* GetInput() { return &input_; }
    TextOutput_SocketClass* GetOutput() { return &output_; }

private:
    void ChannelForwardText(SocketData data, SocketClass* sender);

    Input_SocketClass input_;
    TextOutput_SocketClass output_;
    bool busy_ = false;
};

// The constructors of the types "ByteStream" and "TextStream".
ObjectClass* CreateBytestreamChannel(ConfigInterface* parent, const char* objectName);
ObjectClass* CreateTextstreamChannel(ConfigInterface* parent, const char* objectName);
