// "Console_IP_Adapter": a TextStream pair carried over one TCP connection; each receive becomes
// one text. Served every 150 ms; after a lost connection it connects again at the next tick.
#pragma once

#include "modules/main_module/ip_adapter_base.h"

class Console_IP_Adapter : public IP_AdapterBaseClass {
public:
    Console_IP_Adapter(ConfigInterface* config, const char* objectName);
    ~Console_IP_Adapter() override;

    // TicksUserInterface
    void OnTick() override;

protected:
    size_t Deliver(char* data, size_t size) override;

private:
    void OnTextToNet(SocketData data, SocketClass* sender);
};

ObjectClass* CreateConsole_IP_Adapter(ConfigInterface* parent, const char* objectName);
