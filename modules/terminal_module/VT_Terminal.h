// The VT52-type video terminal object ("Terminal"): its sockets, states,
// parameters and constants, wired to the terminal engine.
#pragma once

#include <memory>
#include <vector>

#include "modules/terminal_module/VT_TerminalEngine.h"
#include "sorvex/abstract_model_keyboard.h"
#include "sorvex/params.h"
#include "sorvex/sockets.h"

class VT_TerminalClass : public ToolClass,
                         public TicksUserClass,
                         public AbstractKeyboard_AttachPointOwner,
                         public VT_TerminalEngine {
public:
    VT_TerminalClass(ConfigInterface* config, const char* name);
    ~VT_TerminalClass() override;

    // The user-interface clock's 15 ms tick to the terminal's work field.
    void OnTimer();
    // Every tenth tick.
    void OnTick() override;

    // Sockets, all without alias.
    Input_SocketClass TextInput;
    Input_SocketClass ByteInput;
    Output_SocketClass ByteOutput;

    // States, parameters and constants, in the order they are built.
    IntegerParameter Cursor_OFF_Latency_MS;
    StateVarType RusKeys;
    StateVarType RusLat;
    StateVarType GoldMode;
    StateVarType Ext;
    StateVarType Log;
    StateVarType Hold;
    StateVarType Lc;
    StateVarType Bold;
    IntegerConstant HoldPageRows;
    IntegerParameter KeyboardLayout;
    IntegerConstant KeyboardControlling;
    IntegerConstant NumLockControlling;
    IntegerConstant NumpadSwapping;
    IntegerConstant Use_NumLock_as_PF1;
    IntegerConstant DestructiveTabs;
    IntegerConstant Solid_177;
    IntegerConstant Xoff_Indication_On_Hold_Button;
    IntegerConstant SmartHold;
    IntegerConstant SolidRectangle_Padding;
    IntegerConstant Strip_8Bit_HighLimit;
    IntegerParameter TerminalTextColor_RGB;
    IntegerParameter FrameBackgroundColor_RGB;
    IntegerParameter TerminalBackgroundColor_RGB;
    IntegerParameter CURSOR_Y_START;
    IntegerParameter CURSOR_Y_END;
    IntegerParameter CURSOR_X_START;
    IntegerParameter CURSOR_X_END;
    IntegerParameter CURSOR_BLINK_ON_TIME_MS;
    IntegerParameter CURSOR_BLINK_OFF_TIME_MS;
    StringParameter FontFace;
    StringParameter Answerback_ANSI_STR;
    StringParameter TerminalID_ANSI_STR;
    StringParameter FF_ANSI_STR;
    StringParameter VT_ANSI_STR;
    std::vector<std::unique_ptr<StringParameter>> KeyStrings;  // ANSI_STR_FOR_KEY[...]
    IntegerParameter FontSize;
    IntegerParameter BaudRate;
    IntegerParameter CPS_Limit;
    StateVarType SlowMultiByte;

    bool IsUpperCaseDisplay() const { return upperCaseDisplay; }
    bool IsFontAntialiasDisabled() const { return fontAntialiasDisabled; }

protected:
    int StateValue(State s) override;
    void ChangeState(State s, int value) override;
    void WriteToHost(uint8_t b) override;
    void SendOutputCommand(const char* name, int value) override;
    void SendInputCommand(const char* name, int value) override;
    void SetLineParam(LineSetting which, int value) override;
    void LinkLineParam(LineSetting which) override;
    void SetWantedScrollLock(bool on) override;
    void WarnQueueFull(const char* queueName) override;

private:
    StateVarType& StateOf(State s);
    void OnByteInput(SocketData data, SocketClass* sender);
    void OnTextInput(SocketData data, SocketClass* sender);
    void OnBaudRateReported(intptr_t value, SocketClass* sender);
    void OnBaudRatesArrayReported(intptr_t value, SocketClass* sender);
    void OnCPSLimitReported(intptr_t value, SocketClass* sender);
    void OnCPSLimitsArrayReported(intptr_t value, SocketClass* sender);
    void OnBaudRateChanged(intptr_t value, SocketClass* sender);
    void OnCPSLimitChanged(intptr_t value, SocketClass* sender);
    void OnRunTimeReply(intptr_t value, SocketClass* sender);
    void OnBaudRateParamChanged(const char* name, int value);
    void OnCPSLimitParamChanged(const char* name, int value);
    void OnHoldStateChanged(const char* name, int value);
    void OnLcChanged(const char* name, int value);
    void OnStringChanged(const char* name, const char* value);
    void RunQueryLineSettings() { QueryLineSettings(); }

    bool upperCaseDisplay = true;
    bool fontAntialiasDisabled = false;
};

// The module's constructor of the type "Terminal".
ObjectClass* CreateVT_Terminal(ConfigInterface* parent, const char* objectName);
