/*
 * Builds a terminal object and ties the engine it inherits to sockets, states, parameters and
 * windows. Received data enters through the two input sockets and is handed straight to the
 * engine; the engine's own requests for states, output bytes and line settings come back through
 * short overrides. The constructor works in a fixed order: parameters, socket handlers, settings,
 * windows, then state values with their callbacks. The destructor undoes this only if that order
 * was completed. Afterwards the timer drives reading, typing and drawing, and a slower tick drives
 * the log and the bell.
 */
#include "modules/terminal_module/VT_Terminal.h"

#include <cstring>
#include <new>

#include "modules/terminal_module/terminal_module.h"
#include "modules/terminal_module/tone_waves.h"
#include "platform/win/win_api.h"
#include "sorvex/config_interface.h"
#include "sorvex/line_status_commands.h"
#include "sorvex/logger.h"
#include "sorvex/status_bar.h"
#include "sorvex/string_format.h"

namespace {

// Each Link call in this file uses this one alias; the links differ by their callback, not by
// their name.
constexpr char kLinkAlias[] = "VT_TerminalClass";
// Number formats for the integer parameters. Octal is used for the limit whose bounds are written
// in octal in the constructor, and colour for the three RGB values.
constexpr int kDecimal = 0, kOctal = 2, kColour = 5;
constexpr int kConfigMode = 0, kClassFileMode = 1, kRunTimeMode = -1;

// The numbers must stay within the range 0 to 2 that the constructor gives to KeyboardLayout; its
// default 0 shows as ENG+RUS.
const ValueName kKeyboardLayoutNames[] = {{0, "ENG+RUS"}, {1, "RUS"}, {2, "ENG"}};

struct DefaultKeyString {
    const char* name;
    const char* value;
};

// One string parameter is created for each entry, in this order. The control bytes are written as
// octal escapes of three digits because such an escape ends there: "\033e" is ESC followed by e,
// whereas a hexadecimal escape would take the e as a further digit.
const DefaultKeyString kDefaultKeyStrings[] = {
    {"F1", ""},
    {"F2", ""},
    {"F3", ""},
    {"F4", ""},
    {"F5", ""},
    {"F6", ""},
    {"F7", ""},
    {"F8", ""},
    {"F9", ""},
    {"F10", ""},
    {"F11", ""},
    {"F12", ""},
    {"Insert", "\033P"},
    {"Delete", "\033e"},
    {"Home", "\033Q"},
    {"End", "\033f"},
    {"PageUp", "\033R"},
    {"PageDown", "\033d"},
    {"PF1", "\033P"},
    {"Pad_Slash", "\033Q"},
    {"Pad_Star", "\033R"},
    {"Pad_Minus", "\033S"},
    {"Pad_Plus", "\012"},
    {"Pad_Dot", "."},
    {"Pad_Enter", "\015"},
    {"Enter", "\015"},
    {"Backspace", "\177"},
    {"LCtrl", ""},
    {"RCtrl", ""},
    {"LWin", ""},
    {"RWin", ""},
    {"LAlt", ""},
    {"RAlt", ""},
    {"Apps", ""},
};

}  // namespace

// Members are built in the order of their declaration in the class, whatever the order of this
// list, so the two should be kept alike. The callbacks made here capture an object that is still
// under construction and must not be run before the body has finished.
VT_TerminalClass::VT_TerminalClass(ConfigInterface* config, const char* name)
    : ObjectClass(config, "tool", "Terminal", name, Terminal_module_Records().FindType("Terminal"), false),
      WorkfieldOwnerClass(),
      TextInput("stream", "TextStream", "", this, MakeCallback<&VT_TerminalClass::OnTextInput>(this)),
      ByteInput("stream", "ByteStream", "", this, MakeCallback<&VT_TerminalClass::OnByteInput>(this)),
      ByteOutput("stream", "ByteStream", "", this),
      Cursor_OFF_Latency_MS("Cursor_OFF_Latency_MS", "", this, 30, 10, 500, {}, kDecimal, kConfigMode, false),
      RusKeys("RusKeys", true, this, 0, false, false), RusLat("RusLat", false, this, 0, false, false),
      GoldMode("GoldMode", false, this, 0, false, false), Ext("Ext", false, this, 0, false, false),
      Log("Log", false, this, 0, false, false), Hold("Hold", false, this, 0, true, false),
      Lc("Lc", false, this, 0, false, false), Bold("Bold", false, this, 0, false, false),
      HoldPageRows("HoldPageRows", "", this, 23, 1, 24, {}, kDecimal, kClassFileMode, false),
      KeyboardLayout("KeyboardLayout", "", this, 0, 0, 2, kKeyboardLayoutNames, kDecimal, kClassFileMode, false),
      KeyboardControlling("KeyboardControlling", "", this, 1, 0, 1, {}, kDecimal, kClassFileMode, false),
      NumLockControlling("NumLockControlling", "", this, 1, 0, 1, {}, kDecimal, kClassFileMode, false),
      NumpadSwapping("NumpadSwapping", "", this, 1, 0, 1, {}, kDecimal, kClassFileMode, false),
      Use_NumLock_as_PF1("Use_NumLock_as_PF1", "", this, 0, 0, 1, {}, kDecimal, kClassFileMode, false),
      DestructiveTabs("DestructiveTabs", "", this, 1, 0, 1, {}, kDecimal, kClassFileMode, false),
      Solid_177("Solid_177", "", this, 1, 0, 1, {}, kDecimal, kClassFileMode, false),
      Xoff_Indication_On_Hold_Button("Xoff_Indication_On_Hold_Button", "", this, 1, 0, 1, {}, kDecimal, kClassFileMode,
                                     false),
      SmartHold("SmartHold", "", this, 1, 0, 1, {}, kDecimal, kClassFileMode, false),
      SolidRectangle_Padding("SolidRectangle_Padding_%", "", this, 5, 0, 20, {}, kDecimal, kClassFileMode, false),
      Strip_8Bit_HighLimit("Strip_8Bit_HighLimit", "", this, 0240, 0177, 0377, {}, kOctal, kClassFileMode, false),
      TerminalTextColor_RGB("TerminalTextColor_RGB", "", this, 0, 0, 0, {}, kColour, kClassFileMode, false),
      FrameBackgroundColor_RGB("FrameBackgroundColor_RGB", "", this, 0xB2B2B2, 0, 0, {}, kColour, kClassFileMode,
                               false),
      TerminalBackgroundColor_RGB("TerminalBackgroundColor_RGB", "", this, 0xDDCCAA, 0, 0, {}, kColour, kClassFileMode,
                                  false),
      CURSOR_Y_START("CURSOR_Y_START_%", "", this, 0, 0, 99, {}, kDecimal, kClassFileMode, false),
      CURSOR_Y_END("CURSOR_Y_END_%", "", this, 100, 1, 100, {}, kDecimal, kClassFileMode, false),
      CURSOR_X_START("CURSOR_X_START_%", "", this, 0, 0, 99, {}, kDecimal, kClassFileMode, false),
      CURSOR_X_END("CURSOR_X_END_%", "", this, 100, 1, 100, {}, kDecimal, kClassFileMode, false),
      CURSOR_BLINK_ON_TIME_MS("CURSOR_BLINK_ON_TIME_MS", "", this, 800, 200, 2000, {}, kDecimal, kClassFileMode, false),
      CURSOR_BLINK_OFF_TIME_MS("CURSOR_BLINK_OFF_TIME_MS", "", this, 300, 100, 1000, {}, kDecimal, kClassFileMode,
                               false),
      FontFace("FontFace", "", this, "Courier New", kConfigMode, false),
      Answerback_ANSI_STR("Answerback_ANSI_STR", "", this, "\003\003", kClassFileMode, false),
      TerminalID_ANSI_STR("TerminalID_ANSI_STR", "", this, "\033/Z", kClassFileMode, false),
      FF_ANSI_STR("FF_ANSI_STR", "", this, "\n", kClassFileMode, false),
      VT_ANSI_STR("VT_ANSI_STR", "", this, "\n", kClassFileMode, false),
      FontSize("FontSize", "", this, 0, 0, 78, {}, kDecimal, kConfigMode, false),
      BaudRate("BaudRate", "", this, 1, 0, 0, {}, kDecimal, kRunTimeMode, false),
      CPS_Limit("CPS_Limit", "", this, 1, 0, 0, {}, kDecimal, kRunTimeMode, false),
      SlowMultiByte("SlowMultiByte", true, this, 0, false, false)
{
    // This runs before the check of the init state, so the key parameters exist even in an object
    // whose initialisation failed.
    for (const DefaultKeyString& k : kDefaultKeyStrings)
        KeyStrings.push_back(
            std::make_unique<StringParameter>(k.name, "ANSI_STR_FOR_KEY", this, k.value, kClassFileMode, false));
    // Leaving here keeps initialised_ false, and the destructor then skips its whole clean-up: no
    // window, log or menu has been made yet.
    if (GetInitState() <= 0)
        return;
    ToneWaves::RegisterBell();

    // The query is left to an after-init callback instead of being made here; the handlers that
    // take its answers are registered in the lines below.
    AddAfterInitCallback(MakeCallback<&VT_TerminalClass::RunQueryLineSettings>(this));
    ByteInput.RegisterReply(LineStatus::kBaudRateReported, MakeCallback<&VT_TerminalClass::OnBaudRateReported>(this));
    ByteInput.RegisterReply(LineStatus::kBaudRatesArrayReported,
                            MakeCallback<&VT_TerminalClass::OnBaudRatesArrayReported>(this));
    ByteInput.RegisterReply(LineStatus::kCpsLimitReported, MakeCallback<&VT_TerminalClass::OnCPSLimitReported>(this));
    ByteInput.RegisterReply(LineStatus::kCpsLimitsArrayReported,
                            MakeCallback<&VT_TerminalClass::OnCPSLimitsArrayReported>(this));
    // Changes come as commands, not replies, and end in OnLineValueChanged, whereas the replies
    // above end in OnLineValueReported; the engine can thus tell an answer from a change.
    ByteInput.RegisterCommand(LineStatus::kBaudRateChanged, MakeCallback<&VT_TerminalClass::OnBaudRateChanged>(this));
    ByteInput.RegisterCommand(LineStatus::kCpsLimitChanged, MakeCallback<&VT_TerminalClass::OnCPSLimitChanged>(this));
    // The run time is the one reply taken from the output socket; the line settings are answered
    // on the input socket.
    ByteOutput.RegisterReply(LineStatus::kRunTimeMsReported, MakeCallback<&VT_TerminalClass::OnRunTimeReply>(this));

    // Constants are read once; the strings follow their parameters.
    settings.holdPageRows = HoldPageRows.GetValue();
    settings.keyboardControlling = KeyboardControlling.GetValue() != 0;
    settings.destructiveTabs = DestructiveTabs.GetValue() != 0;
    settings.solid177 = Solid_177.GetValue() != 0;
    settings.xoffIndicationOnHoldButton = Xoff_Indication_On_Hold_Button.GetValue() != 0;
    settings.smartHold = SmartHold.GetValue() != 0;
    // The bounds are octal: the default 0240 is 160, and the permitted range 0177 to 0377 is 127
    // to 255.
    settings.strip8BitHighLimit = Strip_8Bit_HighLimit.GetValue();

    InitTerminalInstance();
    // From here on the destructor does its full clean-up, so this must follow the creation of the
    // windows and precede nothing that the clean-up could not undo.
    initialised_ = true;
    SetLogFileName(LogFileNameOfTitle(GetTabTitle()).c_str());

    // Each state gets its start value before its callback is linked, so that the assignment does
    // not run a handler during construction. Keep this order when adding a state.
    Hold.SetState(0);
    Hold.Link(kLinkAlias, MakeCallback<&VT_TerminalClass::OnHoldStateChanged>(this), false, false);
    Ext.SetState(0);
    Log.SetState(0);
    Log.Link(kLinkAlias, MakeCallback<&VT_TerminalClass::OnLogChanged>(this), false, true);
    Lc.SetState(0);
    Lc.Link(kLinkAlias, MakeCallback<&VT_TerminalClass::OnLcChanged>(this), false, true);
    Bold.SetState(0);
    Bold.Link(kLinkAlias, MakeCallback<&VT_TerminalClass::OnBoldChanged>(this), false, true);
    GoldMode.SetState(0);
    GoldMode.Link(kLinkAlias, MakeCallback<&VT_TerminalClass::OnGoldModeChanged>(this), false, true);
    RusKeys.SetState(1);
    RusLat.SetState(0);
    SlowMultiByte.SetState(1);

    // These two values are read once, without a parameter object: focus on the first output is on
    // by default, and disabling of font smoothing is off.
    settings.focusOnFirstOutput = config->LoadNamedIntParameter(this, "nFocusOnFirstOutput", 1, kDecimal, nullptr) != 0;
    fontAntialiasDisabled_ = config->LoadNamedIntParameter(this, "bFontAntialiasDisable", 0, kDecimal, nullptr) != 0;
    Arrange(false);
}

VT_TerminalClass::~VT_TerminalClass()
{
    if (!initialised_)
        return;
    // Set before any window is destroyed. DestroyWindow delivers WM_DESTROY before it returns, and
    // the main window's handler then calls WindowGone, which tests this flag.
    destroying_ = true;
    CloseLog();
    // The bar is released while the windows still exist, and the pointer is cleared so that
    // messages arriving during their destruction find no bar.
    if (terminalBar_) {
        terminalBar_->Release();
        terminalBar_ = nullptr;
    }
    // Deactivation has to come before DestroyWindow, while the window handles are still valid.
    if (workWindow_)
        OnActivate(false);
    // DestroyWindow takes child windows along, so the scroll window is destroyed by itself only
    // when there is no frame. A frame that went earlier with its parent has already cleared its
    // handle in OnFrameMessage.
    if (frameWindow_)
        DestroyWindow(frameWindow_);
    else if (scrollWindow_)
        DestroyWindow(scrollWindow_);
    if (popupMenu_)
        DestroyMenu(popupMenu_);
    // The font and brushes go last because window messages may still use them until the windows
    // are gone; the frame's erase code, for example, fills with frameBrush_.
    for (HGDIOBJ object : {HGDIOBJ(font_), HGDIOBJ(backBrush_), HGDIOBJ(frameBrush_)})
        if (object)
            DeleteObject(object);
}

ObjectClass* CreateVT_Terminal(ConfigInterface* parent, const char* objectName)
{
    // Null means that the memory could not be had. An object whose initialisation failed is
    // returned all the same, and only its init state tells.
    return new (std::nothrow) VT_TerminalClass(parent, objectName);
}

StateVarType& VT_TerminalClass::StateOf(State s)
{
    // SlowMultiByte leaves the switch and shares the final return, so that a path out of the
    // function exists for a value outside the enumeration too.
    switch (s) {
        case State::RusLat: return RusLat;
        case State::Ext: return Ext;
        case State::Hold: return Hold;
        case State::SlowMultiByte: break;
    }
    return SlowMultiByte;
}

int VT_TerminalClass::StateValue(State s)
{
    // Only bit 0 counts: a state of 3 reads as 1, and a state of 2 reads as 0.
    return StateOf(s).GetState() & 1;
}

void VT_TerminalClass::ChangeState(State s, int value)
{
    StateOf(s).ChangeState(value);
}

void VT_TerminalClass::WriteToHost(uint8_t b)
{
    ByteOutput.Write(b);
}

void VT_TerminalClass::SendOutputCommand(const char* name, int value)
{
    ByteOutput.SendCommand(name, value);
}

void VT_TerminalClass::SendInputCommand(const char* name, int value)
{
    ByteInput.SendCommand(name, value);
}

// Any setting but BaudRate falls to CPS_Limit, here and in LinkLineParam; a third LineSetting
// would need its own case in both.
void VT_TerminalClass::SetLineParam(LineSetting which, int value)
{
    (which == LineSetting::BaudRate ? BaudRate : CPS_Limit).SetValue(value);
}

// The constructor does not link these two parameters, so a value set before the engine calls this
// reaches neither of the two callbacks.
void VT_TerminalClass::LinkLineParam(LineSetting which)
{
    if (which == LineSetting::BaudRate)
        BaudRate.Link(kLinkAlias, MakeCallback<&VT_TerminalClass::OnBaudRateParamChanged>(this), false);
    else
        CPS_Limit.Link(kLinkAlias, MakeCallback<&VT_TerminalClass::OnCPSLimitParamChanged>(this), false);
}

void VT_TerminalClass::SetWantedScrollLock(bool on)
{
    GetConfig()->SetWantedScrollLock(on);
}

void VT_TerminalClass::WarnQueueFull(const char* queueName)
{
    PrintWarning(
        FormatText("\n%s: The %s queue is full; further bytes are dropped !!!\n", GetName(), queueName).c_str());
}

// Here the socket value is the byte itself; OnTextInput instead obtains a text from it through
// SocketText.
void VT_TerminalClass::OnByteInput(SocketData data, SocketClass*)
{
    OnByteReceived(int(data));
}

void VT_TerminalClass::OnTextInput(SocketData data, SocketClass*)
{
    ReceiveText(SocketText(data));
}

// This and the similar handlers below add the LineSetting to a callback that carries only a value,
// so that both settings share one path in the engine. The sender is not used.
void VT_TerminalClass::OnBaudRateReported(intptr_t value, SocketClass*)
{
    OnLineValueReported(LineSetting::BaudRate, int(value));
}

void VT_TerminalClass::OnBaudRatesArrayReported(intptr_t value, SocketClass*)
{
    OnLineListReported(LineSetting::BaudRate, int(value));
}

void VT_TerminalClass::OnCPSLimitReported(intptr_t value, SocketClass*)
{
    OnLineValueReported(LineSetting::CpsLimit, int(value));
}

void VT_TerminalClass::OnCPSLimitsArrayReported(intptr_t value, SocketClass*)
{
    OnLineListReported(LineSetting::CpsLimit, int(value));
}

void VT_TerminalClass::OnBaudRateChanged(intptr_t value, SocketClass*)
{
    OnLineValueChanged(LineSetting::BaudRate, int(value));
}

void VT_TerminalClass::OnCPSLimitChanged(intptr_t value, SocketClass*)
{
    OnLineValueChanged(LineSetting::CpsLimit, int(value));
}

void VT_TerminalClass::OnRunTimeReply(intptr_t value, SocketClass*)
{
    OnRunTimeMSReported(int(value));
}

void VT_TerminalClass::OnBaudRateParamChanged(const char*, int value)
{
    OnLineParamChanged(LineSetting::BaudRate, value);
}

void VT_TerminalClass::OnCPSLimitParamChanged(const char*, int value)
{
    OnLineParamChanged(LineSetting::CpsLimit, value);
}

void VT_TerminalClass::OnHoldStateChanged(const char*, int value)
{
    OnHoldChanged(value);
}

void VT_TerminalClass::OnLcChanged(const char*, int value)
{
    // A negative value leaves the display as it was. Otherwise the whole screen is marked, because
    // the change also affects cells whose contents stay the same.
    if (value < 0)
        return;
    upperCaseDisplay_ = value == 0;
    MarkFullRepaint();
    if (mainWindow_)
        InvalidateRect(mainWindow_, nullptr, FALSE);
}

// The names must equal those given in the constructor letter for letter. A name that matches none
// of the four is ignored, so a new string needs a branch here before its changes reach the
// settings.
void VT_TerminalClass::OnStringChanged(const char* name, const char* value)
{
    if (!std::strcmp(name, "Answerback_ANSI_STR"))
        settings.answerback = value;
    else if (!std::strcmp(name, "TerminalID_ANSI_STR"))
        settings.terminalId = value;
    else if (!std::strcmp(name, "FF_ANSI_STR"))
        settings.ffString = value;
    else if (!std::strcmp(name, "VT_ANSI_STR"))
        settings.vtString = value;
}

// The order matters: received bytes are processed before the display is refreshed, and
// RefreshScreen comes last so that one pass shows what the earlier steps changed. A terminal
// without a keyboard object skips the poll.
void VT_TerminalClass::OnTimer()
{
    if (AbstractKeyboard_Interface* keyboard = GetKeyboard())
        keyboard->Poll();
    DrainReceived();
    UpdateCpsDisplay();
    SendPendingTyping();
    RefreshScreen();
}

void VT_TerminalClass::ActivateWorkfield()
{
    if (ConfigInterface* config = GetConfig())
        config->ActivateObjectWindow(GetWorkField());
}

void VT_TerminalClass::OnTick()
{
    FlushLog();
    UpdateCpsDisplay();
    // SND_ASYNC lets the call return at once, so the tick is not held up. With SND_NOSTOP a bell
    // is dropped while another sound is playing instead of cutting it off. At most one sound is
    // started per tick.
    if (TakeBell())
        PlaySoundA("BEEP", nullptr, SND_RESOURCE | SND_ASYNC | SND_NOSTOP);
}
