/*
 * Puts the serial line's register and timing model, DL11W_Line, behind configuration constants,
 * parameters, two sockets and a bus. The constructor copies the constants into a layout,
 * configures the line, hooks up socket commands and parameter links, and binds to the bus last. At
 * run time bytes and commands from the sockets go into the line, while the line reaches bus time,
 * events, sockets and messages through the overridden hooks. A speed change makes a loop: command,
 * line, parameter, link callback and back into the line, which then reads the value that arrived.
 */
#include "modules/port_module/PDP11A16_DL11W.h"

#include <new>

#include "modules/port_module/port_module.h"
#include "sorvex/line_status_commands.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"

namespace {

// One alias serves both parameter links and the power and reset registration at the end of the
// constructor.
constexpr char kLinkAlias[] = "PDP11A16_DL11W_Class";
constexpr int kDecimal = 0, kOctal = 2;
constexpr int kConfigMode = 0;
constexpr int kLineClockRates[] = {50, 60};

}  // namespace

PDP11A16_DL11W_Class::PDP11A16_DL11W_Class(ConfigInterface* config, const char* name)
    : ObjectClass(config, "device", "DL11-W", name, Port_module_Records().FindType("DL11-W"), false),
      AbstractDeviceClass("PDP11A16"),
      Input("stream", "ByteStream", "", this, MakeCallback<&PDP11A16_DL11W_Class::OnByteInput>(this)),
      Output("stream", "ByteStream", "", this),
      DL11W_LineClock_Hz("DL11W_LineClock_Hz", "", this, 50, kLineClockRates, kDecimal, kConfigMode, false),
      DL11W_TerminalPort_BitsPerByte("DL11W_TerminalPort_BitsPerByte", "", this, 10, 10, 12, {}, kDecimal, kConfigMode,
                                     false),
      BaseIO_Address("BaseIO_Address", "", this, 0177560, 0, 0177777, {}, kOctal, kConfigMode, false),
      BaseVectorsAddress("BaseVectorsAddress", "", this, 060, 0, 0777, {}, kOctal, kConfigMode, false),
      DL11W_TerminalPort_ComponentDisabled("DL11W_TerminalPort_ComponentDisabled", "", this, 0, 0, 1, {}, kDecimal,
                                           kConfigMode, false),
      DL11W_LineClock_ComponentDisabled("DL11W_LineClock_ComponentDisabled", "", this, 0, 0, 1, {}, kDecimal,
                                        kConfigMode, false),
      DL11W_TerminalPort_BaudRate("DL11W_TerminalPort_BaudRate", "", this, 9600, kBaudRates, kDecimal, kConfigMode,
                                  false),
      DL11W_TerminalPort_CPS_Limit("DL11W_TerminalPort_CPS_Limit", "", this, 0, kCpsLimits, kDecimal, kConfigMode,
                                   false)
{
    // An object that failed to initialise keeps its members but gets no registers, commands, links
    // or bus binding.
    if (GetInitState() <= 0)
        return;

    // The constants are read once here; from now on the line works from its own copy of the
    // layout.
    Layout layout;
    layout.baseAddress = uint16_t(BaseIO_Address.GetValue());
    layout.baseVector = uint16_t(BaseVectorsAddress.GetValue());
    layout.bitsPerByte = DL11W_TerminalPort_BitsPerByte.GetValue();
    layout.lineClockHz = DL11W_LineClock_Hz.GetValue();
    layout.portDisabled = DL11W_TerminalPort_ComponentDisabled.GetValue() != 0;
    layout.clockDisabled = DL11W_LineClock_ComponentDisabled.GetValue() != 0;
    const char* portName = LngTranslate("Terminal Port");
    const char* clockName = LngTranslate("LTC Clock");
    // The line clock belongs to the console line at its standard address.
    if (!layout.portDisabled && layout.baseAddress != 0177560 && !layout.clockDisabled) {
        // With the port at 0176500 and the clock enabled, the clock is turned off in the layout
        // while the constant keeps its value. A disabled port skips this test, so the clock can
        // run alone whatever the address says.
        layout.clockDisabled = true;
        PrintWarning(FormatTranslated("\n%s: The [%s] Component is allowed only if Component [%s] has BaseAddress "
                                      "[0177560] !!!\n",
                                      GetClassName(), clockName, portName)
                         .c_str());
    }
    // Describes the registers, so it comes before the bus binding below. The two speeds are handed
    // over directly because the parameter links do not exist yet.
    Configure(layout, DL11W_TerminalPort_BaudRate.GetValue(), DL11W_TerminalPort_CPS_Limit.GetValue(), portName,
              clockName);

    // The sending side talks to Input: its BREAK and bad-frame commands change the receiver, and
    // the run-time query is answered to the asker.
    Input.RegisterCommand(LineStatus::kBreakOn, MakeCallback<&PDP11A16_DL11W_Class::OnBreakOnCommand>(this));
    Input.RegisterCommand(LineStatus::kBreakOff, MakeCallback<&PDP11A16_DL11W_Class::OnBreakOffCommand>(this));
    Input.RegisterCommand(LineStatus::kBadFrame, MakeCallback<&PDP11A16_DL11W_Class::OnBadFrameCommand>(this));
    Input.RegisterCommand(LineStatus::kReportRunTimeMs, MakeCallback<&PDP11A16_DL11W_Class::OnReportRunTimeMS>(this));
    // The receiving side talks to Output and can ask for or change the speed there.
    Output.RegisterCommand(LineStatus::kReportBaudRate, MakeCallback<&PDP11A16_DL11W_Class::OnReportBaudRate>(this));
    Output.RegisterCommand(LineStatus::kReportBaudRatesArray,
                           MakeCallback<&PDP11A16_DL11W_Class::OnReportBaudRatesArray>(this));
    Output.RegisterCommand(LineStatus::kChangeBaudRate,
                           MakeCallback<&PDP11A16_DL11W_Class::OnChangeBaudRateCommand>(this));
    Output.RegisterCommand(LineStatus::kReportCpsLimit, MakeCallback<&PDP11A16_DL11W_Class::OnReportCPSLimit>(this));
    Output.RegisterCommand(LineStatus::kReportCpsLimitsArray,
                           MakeCallback<&PDP11A16_DL11W_Class::OnReportCPSLimitsArray>(this));
    Output.RegisterCommand(LineStatus::kChangeCpsLimit,
                           MakeCallback<&PDP11A16_DL11W_Class::OnChangeCPSLimitCommand>(this));
    // These links carry a changed parameter into the line, also when the line itself set it.
    // OnChangeBaudRate and OnChangeCpsLimit read the line's copy straight after setting the
    // parameter, so they depend on these callbacks.
    DL11W_TerminalPort_BaudRate.Link(kLinkAlias, MakeCallback<&PDP11A16_DL11W_Class::OnBaudRateChanged>(this), false);
    DL11W_TerminalPort_CPS_Limit.Link(kLinkAlias, MakeCallback<&PDP11A16_DL11W_Class::OnCPSLimitChanged>(this), false);
    // The PDP-11 device base checks the bus link and takes the bus's tables.
    BindObject(this);
    ResetOnPowerAndReset(kLinkAlias);
}

PDP11A16_DL11W_Class::~PDP11A16_DL11W_Class() = default;

ObjectClass* CreatePDP11A16_DL11W(ConfigInterface* parent, const char* objectName)
{
    // Null means that memory ran out. An object that failed to initialise is still returned, and
    // GetInitState tells.
    return new (std::nothrow) PDP11A16_DL11W_Class(parent, objectName);
}

void PDP11A16_DL11W_Class::PrepareDevice()
{
    // With no bus the frequency is passed as 0, and Prepare then falls back to its default.
    Prepare(abstractBus_ ? uint32_t(abstractBus_->GetCPUFrequency()) : 0);
}

uint64_t PDP11A16_DL11W_Class::EmulatedTimeNs()
{
    // Without a bus the time stands at 0, which the line also uses as "none" in several of its
    // time fields.
    return abstractBus_ ? abstractBus_->GetCPUTime() : 0;
}

void PDP11A16_DL11W_Class::ScheduleEvent(Event e, uint32_t delayNs, bool periodic)
{
    // Without a bus the request is dropped and no event comes back later.
    if (!abstractBus_)
        return;
    // The callback takes its method as a template argument, so the run-time value of e has to be
    // mapped to one instantiation per event. A new Event value needs a case here, in PostPollCall
    // and in RunEvent, or its callback stays unset.
    VoidCallback callback;
    switch (e) {
        case Event::DeliverReceivedChar:
            callback = MakeCallback<&PDP11A16_DL11W_Class::RunTimed<Event::DeliverReceivedChar>>(this);
            break;
        case Event::OnTransmitterReady:
            callback = MakeCallback<&PDP11A16_DL11W_Class::RunTimed<Event::OnTransmitterReady>>(this);
            break;
        case Event::OnTransmitComplete:
            callback = MakeCallback<&PDP11A16_DL11W_Class::RunTimed<Event::OnTransmitComplete>>(this);
            break;
        case Event::OnLineClockTick:
            callback = MakeCallback<&PDP11A16_DL11W_Class::RunTimed<Event::OnLineClockTick>>(this);
            break;
        case Event::OnBreakStart:
            callback = MakeCallback<&PDP11A16_DL11W_Class::RunTimed<Event::OnBreakStart>>(this);
            break;
    }
    abstractBus_->ScheduleEvent(this, callback, delayNs, periodic);
}

const char* PDP11A16_DL11W_Class::TranslateText(const char* text)
{
    return LngTranslate(text);
}

void PDP11A16_DL11W_Class::WakeBus()
{
    // OnByteReceived calls this before taking the register lock, and also for a negative value
    // that it then ignores.
    if (abstractBus_)
        abstractBus_->WakeUp();
}

void PDP11A16_DL11W_Class::WarnFifoFull()
{
    PrintWarning(
        FormatTranslated("\n%s: The receive FIFO is full; further bytes are dropped !!!\n", GetName()).c_str());
}

void PDP11A16_DL11W_Class::OnByteInput(SocketData data, SocketClass*)
{
    // The sign is kept: a negative value wakes the bus but delivers no byte.
    OnByteReceived(int(data));
}

void PDP11A16_DL11W_Class::OnBreakOnCommand(intptr_t, SocketClass*)
{
    OnBreakOn();
}

void PDP11A16_DL11W_Class::OnBreakOffCommand(intptr_t, SocketClass*)
{
    OnBreakOff();
}

void PDP11A16_DL11W_Class::OnBadFrameCommand(intptr_t value, SocketClass*)
{
    // The value is the character received with the bad frame; the line uses its low 8 bits.
    OnBadFrame(int(value));
}

void PDP11A16_DL11W_Class::OnReportRunTimeMS(intptr_t, SocketClass* sender)
{
    // Cutting to 32 bits before widening makes the count wrap the same way whatever the size of
    // intptr_t.
    Input.SendReply(LineStatus::kRunTimeMsReported, intptr_t(int32_t(RunTimeMs())), sender);
}

void PDP11A16_DL11W_Class::OnReportBaudRate(intptr_t, SocketClass* sender)
{
    Output.SendReply(LineStatus::kBaudRateReported, DL11W_TerminalPort_BaudRate.GetValue(), sender);
}

void PDP11A16_DL11W_Class::OnReportBaudRatesArray(intptr_t, SocketClass* sender)
{
    // A disabled port answers with 0 in place of a list handle, and registers no list.
    int handle = GetLayout().portDisabled ? 0 : LineStatus::RegisterValueList(kBaudRates);
    Output.SendReply(LineStatus::kBaudRatesArrayReported, handle, sender);
}

void PDP11A16_DL11W_Class::OnChangeBaudRateCommand(intptr_t value, SocketClass*)
{
    // Goes through the line instead of setting the parameter here, because the line must also work
    // out the new character time and print the result.
    OnChangeBaudRate(int(value));
}

void PDP11A16_DL11W_Class::OnReportCPSLimit(intptr_t, SocketClass* sender)
{
    Output.SendReply(LineStatus::kCpsLimitReported, DL11W_TerminalPort_CPS_Limit.GetValue(), sender);
}

void PDP11A16_DL11W_Class::OnReportCPSLimitsArray(intptr_t, SocketClass* sender)
{
    int handle = GetLayout().portDisabled ? 0 : LineStatus::RegisterValueList(kCpsLimits);
    Output.SendReply(LineStatus::kCpsLimitsArrayReported, handle, sender);
}

void PDP11A16_DL11W_Class::OnChangeCPSLimitCommand(intptr_t value, SocketClass*)
{
    OnChangeCpsLimit(int(value));
}

void PDP11A16_DL11W_Class::OnBaudRateChanged(const char*, int value)
{
    // Also runs inside OnChangeBaudRate, when that method sets the parameter; it stores the rate
    // and announces it on the output.
    OnBaudRateParamChanged(value);
}

void PDP11A16_DL11W_Class::OnCPSLimitChanged(const char*, int value)
{
    OnCpsLimitParamChanged(value);
}
