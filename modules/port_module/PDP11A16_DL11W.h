// The DL11-W serial line unit with line clock as a configuration object
// ("DL11-W"): its constants, parameters, sockets and line commands around the
// line's registers and timing, with bus events in emulated time.
#pragma once

#include "modules/port_module/dl11w_line.h"
#include "sorvex/abstract_model.h"
#include "sorvex/params.h"
#include "sorvex/sockets.h"

// Joins the configuration object and the line model by inheritance: DL11W_Line keeps the registers
// and decides, and the protected overrides carry out what it asks for on the bus, the sockets and
// the parameters. The constants are taken over once at construction, whereas the two parameters
// can change while the machine runs.
class PDP11A16_DL11W_Class : public AbstractDeviceClass, public DL11W_Line {
public:
    PDP11A16_DL11W_Class(ConfigInterface* config, const char* name);
    ~PDP11A16_DL11W_Class() override;

    // AbstractDevice_Interface
    void PrepareDevice() override;

    // Bytes arriving here go to OnByteInput; the line sends its own commands back through the same
    // socket, such as the request for the next character.
    Input_SocketClass Input;
    Output_SocketClass Output;

    IntegerConstant DL11W_LineClock_Hz;
    // Counts the whole frame, start and stop bits included: 10 bits at 9600 baud make a character
    // time of 1041666 ns.
    IntegerConstant DL11W_TerminalPort_BitsPerByte;
    IntegerConstant BaseIO_Address;
    IntegerConstant BaseVectorsAddress;
    IntegerConstant DL11W_TerminalPort_ComponentDisabled;
    IntegerConstant DL11W_LineClock_ComponentDisabled;
    // 0 stands for no pacing and is shown as "Maximal"; the CPS limit below follows the same rule.
    IntegerParameter DL11W_TerminalPort_BaudRate;
    IntegerParameter DL11W_TerminalPort_CPS_Limit;

protected:
    uint64_t EmulatedTimeNs() override;
    void ScheduleEvent(Event e, uint32_t delayNs, bool periodic) override;
    void WriteOutput(uint8_t c) override { Output.Write(c); }
    void SendOutputCommand(const char* name, int value) override { Output.SendCommand(name, value); }
    void SendInputCommand(const char* name, int value) override { Input.SendCommand(name, value); }
    // The new value returns through the parameter's link to OnBaudRateChanged, which updates the
    // line's copy.
    void SetBaudRateParam(int baud) override { DL11W_TerminalPort_BaudRate.SetValue(baud); }
    void SetCpsLimitParam(int cps) override { DL11W_TerminalPort_CPS_Limit.SetValue(cps); }
    const char* TranslateText(const char* text) override;
    void ShowMessage(const char* text) override { Print(text); }
    void WakeBus() override;
    void WarnFifoFull() override;

private:
    // Fixes the event at compile time, so that a callback without arguments can still tell
    // RunEvent which event is due.
    template <Event E>
    void RunTimed()
    {
        RunEvent(E);
    }

    void OnByteInput(SocketData data, SocketClass* sender);
    void OnBreakOnCommand(intptr_t value, SocketClass* sender);
    void OnBreakOffCommand(intptr_t value, SocketClass* sender);
    void OnBadFrameCommand(intptr_t value, SocketClass* sender);
    void OnReportRunTimeMS(intptr_t value, SocketClass* sender);
    void OnReportBaudRate(intptr_t value, SocketClass* sender);
    void OnReportBaudRatesArray(intptr_t value, SocketClass* sender);
    void OnChangeBaudRateCommand(intptr_t value, SocketClass* sender);
    void OnReportCPSLimit(intptr_t value, SocketClass* sender);
    void OnReportCPSLimitsArray(intptr_t value, SocketClass* sender);
    void OnChangeCPSLimitCommand(intptr_t value, SocketClass* sender);
    void OnBaudRateChanged(const char* name, int value);
    void OnCPSLimitChanged(const char* name, int value);
};

// The module's constructor of the type "DL11-W".
ObjectClass* CreatePDP11A16_DL11W(ConfigInterface* parent, const char* objectName);
