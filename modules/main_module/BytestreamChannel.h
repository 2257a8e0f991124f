// The pass-through channel of type "ByteStream" (category "stream"): data goes from the input to the
// output only, commands both ways; replies do not pass.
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

ObjectClass* CreateBytestreamChannel(ConfigInterface* parent, const char* objectName);
