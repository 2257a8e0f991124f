// "Terminal_IP_Adapter": a ByteStream pair carried over one TCP connection, byte by byte, moved
// every 15 ms while connected; after a lost connection it connects again after `ReConnect` seconds
// or when `Connect` is turned on.
#pragma once

#include "modules/main_module/ip_adapter_base.h"

class Terminal_IP_Adapter : public IP_AdapterBaseClass, public FastTicksUserClass {
public:
    Terminal_IP_Adapter(ConfigInterface* config, const char* objectName);
    ~Terminal_IP_Adapter() override;

    // TicksUserInterface, FastTicksUserInterface
    void OnTick() override;
    void OnFastTick() override;

    IntegerConstant ReConnect;
    StateVarType Connected;
    StateVarType Connect;

protected:
    size_t Deliver(char* data, size_t size) override;
    void OnConnectionUp() override;
    void OnConnectionDown() override;
    bool MayConnect() override;

private:
    void OnByteToNet(SocketData data, SocketClass* sender);
    void OnConnectChanged(const char* name, int value);

    uint32_t lostTime_ = 0;  // tick count of the lost connection; 0 none
};

ObjectClass* CreateTerminal_IP_Adapter(ConfigInterface* parent, const char* objectName);
