// The pass-through channel of type "TextStream" (category "stream"): lines go from the input to the
// output only; neither commands nor replies pass.
#pragma once

#include "sorvex/main_classes.h"
#include "sorvex/sockets.h"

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

ObjectClass* CreateTextstreamChannel(ConfigInterface* parent, const char* objectName);
