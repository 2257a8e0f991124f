// The terminal's keyboard: key messages as the window layer sends them (scan code, virtual key, character) to
// the bytes on the line, by layout and states, with taps, Gold, the lock keys, Pause, the clipboard keys,
// activation and an attached keyboard.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "modules/terminal_module/VT_Terminal.h"
#include "sorvex/line_status_commands.h"
#include "support/manual_ticks.h"
#include "support/windowed_test_config.h"

namespace {

using manual_ticks::gNow;

// The far end of the terminal's line. Data bytes and break commands are appended to one string in
// the order they arrive, so a single comparison checks both content and order.
class LineEnd : public ToolClass {
public:
    explicit LineEnd(ConfigInterface* config)
        : ObjectClass(config, "tool", "LineEnd", "Line", nullptr, false),
          in("stream", "ByteStream", "", this, MakeCallback<&LineEnd::Receive>(this))
    {
        // A break reaches the socket as a command, not as a data byte, so it needs handlers of its
        // own beside Receive. They write visible marks into the same string.
        in.RegisterCommand(LineStatus::kBreakOn, MakeCallback<&LineEnd::BreakOn>(this));
        in.RegisterCommand(LineStatus::kBreakOff, MakeCallback<&LineEnd::BreakOff>(this));
    }
    void Receive(SocketData data, SocketClass*) { received += char(data); }
    void BreakOn(intptr_t, SocketClass*) { received += "<on>"; }
    void BreakOff(intptr_t, SocketClass*) { received += "<off>"; }
    Input_SocketClass in;
    std::string received;
};

// One key: its scan code (0x100 for an extended key), virtual key and the characters it types without and with
// Shift (0: none).
struct Key {
    // Bit 8 tells apart keys that share the low byte: kPad8 is 0x048 and kGreyUp 0x148, kPause is
    // 0x045 and kNumLock 0x145.
    int scan;
    WPARAM vk;
    int ch;
    int shiftCh;
};

constexpr Key kA{0x01E, 'A', 'a', 'A'};
constexpr Key kC{0x02E, 'C', 'c', 'C'};
constexpr Key kSemicolon{0x027, VK_OEM_1, ';', ':'};
constexpr Key kTwo{0x003, '2', '2', '@'};
constexpr Key kSix{0x007, '6', '6', '^'};
constexpr Key kSlash{0x035, VK_OEM_2, '/', '?'};
constexpr Key kPad8{0x048, VK_NUMPAD8, '8', 0};
constexpr Key kGreyUp{0x148, VK_UP, 0, 0};
constexpr Key kNumLock{0x145, VK_NUMLOCK, 0, 0};
constexpr Key kScrollLock{0x046, VK_SCROLL, 0, 0};
constexpr Key kEnd{0x14F, VK_END, 0, 0};
constexpr Key kInsert{0x152, VK_INSERT, 0, 0};
constexpr Key kDelete{0x153, VK_DELETE, 0, 0};
constexpr Key kEnter{0x01C, VK_RETURN, '\r', '\r'};
constexpr Key kPause{0x045, VK_PAUSE, 0, 0};
// Both Shift keys have the same virtual key, so only the scan code shows which one was tapped. The
// Caps test depends on that difference.
constexpr Key kLShift{0x02A, VK_SHIFT, 0, 0};
constexpr Key kRShift{0x036, VK_SHIFT, 0, 0};
constexpr Key kLCtrl{0x01D, VK_CONTROL, 0, 0};
constexpr Key kRAlt{0x138, VK_MENU, 0, 0};

// Builds the lParam of a key message: repeat count 1 in the low word, the scan code's low byte in
// bits 16 to 23, the extended flag in bit 24. For 0x148 that is 0x01480001 going down and
// 0xC1480001 going up.
LPARAM Lp(int scan, bool up)
{
    uint32_t l = 1u | (uint32_t(scan & 0xFF) << 16) | ((scan & 0x100) ? 1u << 24 : 0);
    // A release carries bit 31 (the key is going up) and bit 30 (it was down before).
    if (up)
        l |= 0xC0000000u;
    return LPARAM(l);
}

// Drives a real terminal by calling its message handler directly and reads what comes out of its
// byte output through line_.
class TerminalKeyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock is replaced before the terminal exists. Tests then step gNow by hand, so a tap
        // of 100 or 300 ms does not depend on how fast the machine runs.
        manual_ticks::Install(500000);
        term_ = std::make_unique<VT_TerminalClass>(&config_, "Term");
        ASSERT_GT(term_->IsInitOK(), 0);
        ASSERT_EQ(term_->ByteOutput.ConnectTo(&line_.in), 0);
        term_->LoadInitialStates();
        // The tests read the line straight after a stroke and expect whole sequences such as ESC ?
        // x, so multi-byte strings must not be spread over time.
        term_->SlowMultiByte.ChangeState(0);
        // The two modifiers whose taps are tested get readable strings. They are found by object
        // name, and the first letter picks the value.
        for (const char* name : {"LCtrl", "RAlt"})
            for (auto& p : term_->KeyStrings)
                if (std::string(p->GetName()) == name)
                    p->SetValue(name[0] == 'L' ? "<lctrl>" : "<ralt>");
    }
    void TearDown() override
    {
        // The terminal goes first, then the messages still queued are pumped, and the manual clock
        // is removed last so that neither step runs on the real one.
        term_.reset();
        windowtest::Pump();
        manual_ticks::Remove();
    }
    void Message(UINT message, WPARAM wParam, LPARAM lParam)
    {
        term_->OnKeyboardMessage(term_->WorkWindow(), message, wParam, lParam);
    }
    // Sends the key message and, if the key types something, the WM_CHAR that Windows would add.
    // The shift and ctrl arguments only choose the character; pressing the modifier itself is the
    // caller's job, as in Stroke.
    void Down(const Key& k, bool shift = false, bool ctrl = false)
    {
        // Alt arrives as a system key message. Only the Alt key itself is treated so here, not
        // another key pressed while Alt is down.
        bool sys = k.vk == VK_MENU;
        Message(sys ? WM_SYSKEYDOWN : WM_KEYDOWN, k.vk, Lp(k.scan, false));
        int ch = shift ? k.shiftCh : k.ch;
        // Ctrl turns a lower-case letter into its control character: 'c' is 0x63, less 0x60 gives
        // 0x03. Other characters pass unchanged.
        if (ctrl && ch >= 'a' && ch <= 'z')
            ch -= 0x60;
        if (ch)
            Message(WM_CHAR, WPARAM(ch), Lp(k.scan, false));
    }
    void Up(const Key& k) { Message(k.vk == VK_MENU ? WM_SYSKEYUP : WM_KEYUP, k.vk, Lp(k.scan, true)); }
    // A key pressed and released, with Shift or Ctrl held around it.
    void Stroke(const Key& k, bool shift = false, bool ctrl = false)
    {
        // Modifiers are nested, Shift outside Ctrl, and released in reverse. The key between press
        // and release keeps them from counting as taps.
        if (shift)
            Down(kLShift);
        if (ctrl)
            Down(kLCtrl);
        Down(k, shift, ctrl);
        Up(k);
        if (ctrl)
            Up(kLCtrl);
        if (shift)
            Up(kLShift);
    }
    // Empties the record as it returns it, so each expectation covers only what was sent since the
    // previous call.
    std::string Take()
    {
        std::string r = line_.received;
        line_.received.clear();
        return r;
    }

    // Declaration order matters: the terminal is destroyed before the line it is connected to, and
    // the configuration outlives both.
    WindowedTestConfig config_;
    LineEnd line_{&config_};
    std::unique_ptr<VT_TerminalClass> term_;
};

}  // namespace

TEST_F(TerminalKeyboard, CharactersByLayoutAndStates)
{
    struct Case {
        int layout, rusLat, rusKeys;
        Key key;
        bool shift;
        int hostChar;  // a character of the host's layout instead of the key's own, 0: the key's
        std::string bytes;
    };
    // The A key shows how the settings combine in layout 0: "a" with RusLat off, "F" with RusLat
    // and RusKeys on, "A" with RusLat on and RusKeys off. Layout 2 gives "A" even with both on.
    const Case cases[] = {
        {0, 0, 1, kA, false, 0, "a"},         {0, 1, 1, kA, false, 0, "F"},
        {0, 0, 1, kA, false, 0xF4, "a"},       // ф typed on a Russian host layout
        {0, 1, 1, kSemicolon, false, 0, "v"},  // Caps exchanges ; and : first: table 1 of 0x3A
        {0, 1, 1, kSemicolon, true, 0, "V"},  {0, 0, 1, kTwo, true, 0, "@"},
        {0, 1, 1, kTwo, true, 0, "\""},       {1, 0, 1, kTwo, true, 0, "\""},
        {2, 1, 1, kTwo, true, 0, "@"},        {0, 0, 1, kSix, true, 0, "^"},
        {0, 1, 1, kSix, true, 0, ":"},        {0, 0, 1, kSlash, false, 0, "/"},
        {0, 1, 1, kSlash, false, 0, "."},     {0, 1, 1, kSlash, true, 0, ","},
        {0, 1, 0, kA, false, 0, "A"},  // RusKeys off: table 3 exchanges the case
        {2, 1, 1, kA, false, 0, "A"},
    };
    for (const Case& c : cases) {
        // Every case sets all three values, so no case depends on the one before it.
        term_->KeyboardLayout.SetValue(c.layout);
        term_->RusLat.ChangeState(c.rusLat);
        term_->RusKeys.ChangeState(c.rusKeys);
        // Down takes the character from the key, so a foreign host character needs its messages
        // sent by hand. The expected byte is still the key's own, which shows that the host's
        // layout does not decide it.
        if (c.hostChar) {
            Message(WM_KEYDOWN, c.key.vk, Lp(c.key.scan, false));
            Message(WM_CHAR, WPARAM(c.hostChar), Lp(c.key.scan, false));
            Up(c.key);
        } else {
            Stroke(c.key, c.shift);
        }
        EXPECT_EQ(Take(), c.bytes) << "layout " << c.layout << " RusLat " << c.rusLat << " RusKeys " << c.rusKeys
                                   << " scan " << c.key.scan << (c.shift ? " with Shift" : "");
    }
}

TEST_F(TerminalKeyboard, KeypadSwapsWithTheTerminalsNumLockAndFollowsExt)
{
    Stroke(kPad8);
    Stroke(kGreyUp);
    EXPECT_EQ(Take(), "8\033A");
    // Toggles the terminal's own NumLock state and sends nothing: the next Take holds only the
    // swapped keypad and arrow codes.
    Stroke(kNumLock);
    EXPECT_FALSE(term_->NumLockState());
    Stroke(kPad8);
    Stroke(kGreyUp);
    EXPECT_EQ(Take(), "\033A8");
    // Back to the unswapped state, so that the following codes show the effect of Ext alone. The
    // main Enter still sends a plain CR.
    Stroke(kNumLock);
    term_->Ext.ChangeState(1);
    Stroke(kPad8);
    Stroke(kEnter);
    EXPECT_EQ(Take(), "\033?x\r");
}

TEST_F(TerminalKeyboard, LockKeysPauseAndControlCharacters)
{
    // Successive strokes alternate between XOFF (octal 023) and XON (octal 021).
    Stroke(kScrollLock);
    Stroke(kScrollLock);
    EXPECT_EQ(Take(), "\023\021");
    Down(kPause);
    Up(kPause);
    EXPECT_EQ(Take(), "<on><off>");
    // Ctrl with C: the character only; the Ctrl tap is cancelled by the key.
    Stroke(kC, false, true);
    EXPECT_EQ(Take(), "\003");
    // Ctrl alone, released at once: its key string.
    Down(kLCtrl);
    gNow += 100;
    Up(kLCtrl);
    EXPECT_EQ(Take(), "<lctrl>");
    // Held 300 ms: no tap.
    Down(kLCtrl);
    // The limit is exact: 299 ms still counts as a tap in the Shift test below, 300 ms does not.
    gNow += 300;
    Up(kLCtrl);
    EXPECT_EQ(Take(), "");
}

TEST_F(TerminalKeyboard, ShiftTapsSetCapsAndAClickCancelsAnAltTap)
{
    // A tap of the right Shift leaves Caps off, one of the left Shift turns it on. Neither puts a
    // byte on the line.
    Down(kRShift);
    Up(kRShift);
    EXPECT_FALSE(term_->CapsState());
    Down(kLShift);
    gNow += 299;
    Up(kLShift);
    EXPECT_TRUE(term_->CapsState());
    EXPECT_EQ(Take(), "");
    Down(kRAlt);
    Up(kRAlt);
    EXPECT_EQ(Take(), "<ralt>");
    Down(kRAlt);
    // No key message reports the click, so the changed counter is all the terminal can notice
    // between the press and the release.
    ++*config_.GetActivityCounter();  // a mouse click
    Up(kRAlt);
    EXPECT_EQ(Take(), "");
}

// In Gold mode End sends ESC f and clears RusKeys until the next key. A therefore gives "A" rather
// than the "F" it would give with RusKeys on, and RusKeys then comes back.
TEST_F(TerminalKeyboard, GoldPrefixTypesOneLatinKey)
{
    term_->GoldMode.ChangeState(1);
    term_->RusLat.ChangeState(1);
    Stroke(kEnd);
    EXPECT_TRUE(term_->GoldPending());
    EXPECT_EQ(term_->RusKeys.GetState() & 1, 0);
    Stroke(kA);
    EXPECT_FALSE(term_->GoldPending());
    EXPECT_EQ(term_->RusKeys.GetState() & 1, 1);
    EXPECT_EQ(Take(), "\033fA");
    // A second End uses up the pending prefix: both codes go out and RusKeys is restored.
    Stroke(kEnd);
    Stroke(kEnd);
    EXPECT_FALSE(term_->GoldPending());
    EXPECT_EQ(term_->RusKeys.GetState() & 1, 1);
    EXPECT_EQ(Take(), "\033f\033f");
}

TEST_F(TerminalKeyboard, ShiftInsertPastesAndCtrlDeleteClears)
{
    Stroke(kInsert);
    Stroke(kDelete);
    EXPECT_EQ(Take(), "\033P\033e");
    ASSERT_TRUE(OpenClipboard(term_->WorkWindow()));
    // Emptying the clipboard makes the window its owner, which it must be before it sets new data.
    EmptyClipboard();
    HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, 8);
    // Six bytes are the five characters and the terminating zero that CF_TEXT requires. After
    // SetClipboardData the memory belongs to the system and must not be freed here.
    std::memcpy(GlobalLock(text), "DIR\r\n", 6);
    GlobalUnlock(text);
    SetClipboardData(CF_TEXT, text);
    CloseClipboard();
    Stroke(kInsert, true);
    // The pasted CR LF goes out as a single CR.
    EXPECT_EQ(Take(), "DIR\r");

    // The line end moves the cursor off row 0, so the checks below can see both the text erased
    // and the cursor brought home.
    for (unsigned char c : std::string("screen\r\n"))
        term_->OnByteReceived(c);
    term_->OnTimer();
    Stroke(kDelete, false, true);
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(term_->ScreenText(0), std::string(80, ' '));
    EXPECT_EQ(term_->CursorRow(), 0);
}

TEST_F(TerminalKeyboard, ActivationCapturesOnceAndDeactivationForgetsHeldModifiers)
{
    term_->OnActivate(true);
    EXPECT_EQ(config_.GetCaptureWindow(), term_->WorkWindow());
    for (uint8_t k : {0x38, 0xB8, 0xDB, 0xDC, 0xDD, 0x44})
        EXPECT_TRUE(config_.IsKeyCaptured(k)) << int(k);
    EXPECT_FALSE(config_.IsKeyCaptured(0x45));
    EXPECT_FALSE(config_.IsKeyCaptured(0x46));
    EXPECT_TRUE(config_.IsNoRepeatKey(0x3A));
    EXPECT_EQ(term_->inactiveIndicator, 0);

    // Ctrl goes down here and up in another window.
    Down(kLCtrl);
    EXPECT_TRUE(term_->CtrlDown());
    term_->OnActivate(false);
    EXPECT_FALSE(term_->CtrlDown());
    EXPECT_EQ(config_.GetCaptureWindow(), nullptr);
    EXPECT_FALSE(config_.IsKeyCaptured(0x38));
    EXPECT_EQ(term_->inactiveIndicator, 1);
    // If Ctrl were still taken as held, this Delete would clear the screen and send nothing
    // instead of ESC e.
    Stroke(kDelete);
    EXPECT_EQ(Take(), "\033e");

    // Deactivated while another window holds the capture: its entries stay.
    term_->OnActivate(true);
    // The terminal gives up the capture only while it owns it. Here another window has taken it
    // over, so both the owner and the captured keys must survive deactivation.
    config_.SetCaptureWindow(config_.GetWindow());
    term_->OnActivate(false);
    EXPECT_EQ(config_.GetCaptureWindow(), config_.GetWindow());
    EXPECT_TRUE(config_.IsKeyCaptured(0x38));
}

namespace {

// Stands in for a keyboard attached to the terminal. Each message is packed into one number, the
// message in the low word and the scan code with its extended flag above: WM_KEYUP of 0x137
// becomes 0x01370101.
class RecordingKeyboard : public ToolClass, public AbstractKeyboard_Interface {
public:
    explicit RecordingKeyboard(ConfigInterface* config)
        : ObjectClass(config, "tool", "Keys", "Keys", nullptr, false), AbstractKeyboard_Interface(this)
    {
    }
    int OnKeyMessage(HWND, UINT message, WPARAM, LPARAM lParam) override
    {
        messages.push_back(message | ((uint32_t(lParam) >> 16 & 0x1FF) << 16));
        return 7;
    }
    void Poll() override {}
    std::vector<uint32_t> messages;
};

}  // namespace

TEST_F(TerminalKeyboard, AnAttachedKeyboardGetsEveryKeyMessage)
{
    RecordingKeyboard keys(&config_);
    ASSERT_TRUE(term_->AttachObject(&keys, "Keyboard", "Keyboard"));
    Stroke(kA);
    // Windows reports Print Screen by its release alone, so a release without a press has to be
    // passed on too.
    Message(WM_KEYUP, VK_SNAPSHOT, Lp(0x137, true));
    Message(WM_KEYDOWN, 0, 0);  // no scan code: not passed on
    EXPECT_EQ(Take(), "");
    std::vector<uint32_t> expected = {WM_KEYDOWN | 0x1E0000u, WM_CHAR | 0x1E0000u, WM_KEYUP | 0x1E0000u,
                                      WM_KEYUP | 0x1370000u};
    EXPECT_EQ(keys.messages, expected);
    term_->OnActivate(true);
    // With a keyboard attached, 0x45, 0x3A and 0x46 are captured as well, and 0x3A is allowed to
    // repeat.
    for (uint8_t k : {0x38, 0xB8, 0xDB, 0xDC, 0xDD, 0x44, 0x45, 0x3A, 0x46})
        EXPECT_TRUE(config_.IsKeyCaptured(k)) << int(k);
    EXPECT_FALSE(config_.IsNoRepeatKey(0x3A));
    term_->OnActivate(false);
    EXPECT_FALSE(config_.IsKeyCaptured(0x45));
}

TEST_F(TerminalKeyboard, NumLockAsPf1SendsItsStringAndIsCaptured)
{
    // The setting must be in the file before the terminal that reads it is built, so the one from
    // SetUp is replaced. The new terminal has to be connected and initialised again.
    term_.reset();
    config_.WriteValue("Pf1.ini", "Use_NumLock_as_PF1", "1");
    term_ = std::make_unique<VT_TerminalClass>(&config_, "Pf1");
    ASSERT_EQ(term_->Use_NumLock_as_PF1.GetValue(), 1);
    ASSERT_EQ(term_->ByteOutput.ConnectTo(&line_.in), 0);
    term_->LoadInitialStates();
    term_->SlowMultiByte.ChangeState(0);
    Stroke(kNumLock);
    Stroke(kPad8);  // never swapped: the host's NumLock (off here) does not swap either
    EXPECT_EQ(Take(), "\033P8");
    term_->OnActivate(true);
    EXPECT_TRUE(config_.IsKeyCaptured(0x45));
    // Gives the capture back before TearDown destroys the terminal.
    term_->OnActivate(false);
}
