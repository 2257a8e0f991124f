// The terminal object in a test configuration, linked to a peer that answers
// as a serial line does.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "modules/terminal_module/VT_Terminal.h"
#include "modules/terminal_module/terminal_module.h"
#include "platform/win/layer.h"
#include "sorvex/line_status_commands.h"
#include "support/windowed_test_config.h"

namespace {

using LineSetting = VT_TerminalEngine::LineSetting;

// The host side of the line: its output feeds the terminal, its input takes
// the terminal's bytes; it answers the line queries.
class LinePeer : public ToolClass {
public:
    // ObjectClass is a virtual base, so this most derived class has to initialise it itself. The
    // out socket feeds the terminal, and in hands each arriving byte to Receive.
    explicit LinePeer(ConfigInterface* config)
        : ObjectClass(config, "tool", "LinePeer", "Line", nullptr, false), out("stream", "ByteStream", "", this),
          in("stream", "ByteStream", "", this, MakeCallback<&LinePeer::Receive>(this))
    {
        // The settings queries travel against the byte flow and so arrive at out, while the run
        // time query comes with the typed bytes and arrives at in. No CPS command is registered,
        // which leaves the limit unreported.
        out.RegisterCommand(LineStatus::kReportBaudRate, MakeCallback<&LinePeer::ReportBaud>(this));
        out.RegisterCommand(LineStatus::kReportBaudRatesArray, MakeCallback<&LinePeer::ReportBaudList>(this));
        out.RegisterCommand(LineStatus::kChangeBaudRate, MakeCallback<&LinePeer::ChangeBaud>(this));
        in.RegisterCommand(LineStatus::kReportRunTimeMs, MakeCallback<&LinePeer::ReportRunTime>(this));
    }

    void Send(const std::string& bytes)
    {
        for (unsigned char c : bytes)
            out.Write(c);
    }

    void Receive(SocketData data, SocketClass*) { received += char(data); }
    // A reply goes to the socket that asked, unlike ChangeBaud, which announces the new rate with
    // a command of its own.
    void ReportBaud(intptr_t, SocketClass* sender) { out.SendReply(LineStatus::kBaudRateReported, baud, sender); }
    void ReportBaudList(intptr_t, SocketClass* sender)
    {
        // Registering on each query is harmless, since the same array gets the same handle again.
        out.SendReply(LineStatus::kBaudRatesArrayReported, LineStatus::RegisterValueList(kBauds), sender);
    }
    // Reports the new rate back as a line would. If the terminal answered that report with another
    // change command, changes would rise above the number of choices made.
    void ChangeBaud(intptr_t value, SocketClass*)
    {
        changes++;
        baud = int(value);
        out.SendCommand(LineStatus::kBaudRateChanged, baud);
    }
    void ReportRunTime(intptr_t, SocketClass* sender)
    {
        in.SendReply(LineStatus::kRunTimeMsReported, runTimeMs, sender);
    }

    // The handle refers to this array itself, so it must last as long as the handle is used;
    // static storage ensures that.
    static constexpr int32_t kBauds[] = {0, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 57600};
    Output_SocketClass out;
    Input_SocketClass in;
    std::string received;
    int baud = 9600;
    int changes = 0;
    // Moves only when a test adds to it, so a test decides when the next paced byte is due.
    int runTimeMs = 100;
};

class TerminalObject : public ::testing::Test {
protected:
    // Both links are made before LoadInitialStates, and the tests rely on the line's settings
    // being known when this returns, without any tick.
    void SetUp() override
    {
        term_ = std::make_unique<VT_TerminalClass>(&config_, "Term");
        ASSERT_GT(term_->IsInitOK(), 0);
        ASSERT_EQ(peer_.out.ConnectTo(&term_->ByteInput), 0);
        ASSERT_EQ(term_->ByteOutput.ConnectTo(&peer_.in), 0);
        term_->LoadInitialStates();
    }
    // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an
    // empty string.
    std::string Row(int r)
    {
        std::string s = term_->ScreenText(r);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }

    // Order matters: peer_ is built from config_, and term_, declared last, is destroyed first,
    // while both still exist.
    WindowedTestConfig config_;
    LinePeer peer_{&config_};
    std::unique_ptr<VT_TerminalClass> term_;
};

}  // namespace

TEST_F(TerminalObject, BytesFromTheLineReachTheScreenAtTheTick)
{
    // ESC Y takes row and column as characters offset by 32: the quote is 34, so row 2, and % is
    // 37, so column 5. That puts five blanks before "world".
    peer_.Send("Hello\r\n\033Y\"%world");
    EXPECT_EQ(Row(0), "");
    term_->OnTimer();
    EXPECT_EQ(Row(0), "Hello");
    EXPECT_EQ(Row(2), "     world");
}

TEST_F(TerminalObject, AsksTheLineForItsSettingsAndFollowsItsChanges)
{
    EXPECT_EQ(term_->LineValue(LineSetting::BaudRate), 9600);
    EXPECT_EQ(term_->LineList(LineSetting::BaudRate).size(), 10u);
    EXPECT_EQ(term_->BaudRate.GetValue(), 9600);
    EXPECT_EQ(term_->CPS_Limit.GetValue(), 0);  // the peer does not report a limit
    EXPECT_EQ(peer_.changes, 0);

    term_->BaudRate.SetValue(2400);  // chosen from the menu
    EXPECT_EQ(peer_.changes, 1);
    EXPECT_EQ(peer_.baud, 2400);
    // A report from the line must update the parameter without being sent back, so changes stays
    // at 1.
    peer_.out.SendCommand(LineStatus::kBaudRateChanged, 19200);  // changed on the line's side
    EXPECT_EQ(term_->BaudRate.GetValue(), 19200);
    EXPECT_EQ(peer_.changes, 1);
}

TEST_F(TerminalObject, TypingIsPacedByTheLinesRunTime)
{
    EXPECT_EQ(term_->SlowMultiByte.GetState() & 1, 1);
    term_->SendToHost('a');
    term_->SendToHost('b');
    // The first byte goes at run time 100, so the second is due at 105 however many ticks pass
    // before that.
    term_->OnTimer();
    EXPECT_EQ(peer_.received, "a");
    term_->OnTimer();
    EXPECT_EQ(peer_.received, "a");  // less than 5 emulated ms later
    peer_.runTimeMs += 5;
    term_->OnTimer();
    EXPECT_EQ(peer_.received, "ab");
}

TEST_F(TerminalObject, HostSwitchesTheTerminalsStates)
{
    peer_.Send("\016\033=\033[");
    term_->OnTimer();
    EXPECT_EQ(term_->RusLat.GetState(), 1);
    EXPECT_EQ(term_->Ext.GetState(), 1);
    EXPECT_EQ(term_->Hold.GetState(), 1);
    peer_.Send("\017\033>\033\\");
    term_->OnTimer();
    EXPECT_EQ(term_->RusLat.GetState(), 0);
    EXPECT_EQ(term_->Ext.GetState(), 0);
    EXPECT_EQ(term_->Hold.GetState(), 0);
    term_->Lc.ChangeState(1);
    EXPECT_FALSE(term_->IsUpperCaseDisplay());
}

TEST_F(TerminalObject, HoldStopsTheHostWithXoff)
{
    term_->Hold.ChangeState(1);
    // The character 7 is 55, so row 23, the last one, where the line feed needs a scroll. Hold
    // stops there: "line" stays in place and the four bytes of "next" remain queued.
    peer_.Send("\033Y7 line\r\nnext");
    term_->OnTimer();
    EXPECT_EQ(peer_.received, "\023");
    EXPECT_EQ(term_->ReceivedQueueSize(), 4u);  // "next" waits
    EXPECT_EQ(Row(23), "line");
    term_->Hold.ChangeState(0);  // sends XON and lets the line scroll
    term_->OnTimer();
    // Typing is paced here, so the run time must advance by 5 before a byte queued behind the XOFF
    // can leave.
    peer_.runTimeMs += 5;
    term_->OnTimer();
    EXPECT_EQ(peer_.received, "\023\021");
    EXPECT_EQ(Row(22), "line");
    EXPECT_EQ(Row(23), "next");
}

TEST_F(TerminalObject, AnswerbackFollowsItsParameter)
{
    term_->Answerback_ANSI_STR.SetValue("OK");
    // With pacing off both bytes of the answer leave in the same tick; otherwise the K would wait
    // for the run time to move.
    term_->SlowMultiByte.ChangeState(0);
    peer_.Send("\005");
    term_->OnTimer();
    EXPECT_EQ(peer_.received, "OK");
}

TEST_F(TerminalObject, TextLinesArePrintedAtTheTick)
{
    WindowedTestConfig other;
    VT_TerminalClass t(&other, "T2");
    Output_SocketClass text("stream", "TextStream", "", &peer_);
    ASSERT_EQ(text.ConnectTo(&t.TextInput), 0);
    text.WriteText("A\tB\nC");
    t.OnTimer();
    // The tab moves to column 8: A, seven blanks, then B make nine characters. The lone \n also
    // returns to column 0, where C is expected.
    EXPECT_EQ(t.ScreenText(0).substr(0, 9), "A       B");
    EXPECT_EQ(t.ScreenText(1).substr(0, 1), "C");
}

TEST_F(TerminalObject, DefaultsAreWrittenToTheSettings)
{
    EXPECT_EQ(config_.ReadValue("Term.ini", "Cursor_OFF_Latency_MS"), "30");
    EXPECT_EQ(config_.ReadValue("Term.ini", "nFocusOnFirstOutput"), "1");
}

TEST(TerminalModule, CreatesTerminalsByTypeName)
{
    WindowedTestConfig config;
    ObjectClass* object = Terminal_module_CreateObject(&config, "Terminal", "VT");
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->GetClassName(), "Terminal");
    EXPECT_STREQ(object->GetCategory(), "tool");
    EXPECT_GT(object->IsInitOK(), 0);
    ObjectClass::Release(object);
}

namespace {

class CountingKeyboard : public ToolClass, public AbstractKeyboard_Interface {
public:
    explicit CountingKeyboard(ConfigInterface* config)
        : ObjectClass(config, "tool", "Keys", "Keys", nullptr, false), AbstractKeyboard_Interface(this)
    {
    }
    // Key messages play no part here; only the Poll calls are counted.
    int OnKeyMessage(HWND, UINT, WPARAM, LPARAM) override { return 0; }
    void Poll() override { polls++; }
    int polls = 0;
};

}  // namespace

TEST_F(TerminalObject, AttachedKeyboardIsPolledOnEveryTick)
{
    CountingKeyboard keys(&config_);
    ASSERT_TRUE(term_->AttachObject(&keys, "Keyboard", "Keyboard"));
    term_->OnTimer();
    term_->OnTimer();
    EXPECT_EQ(keys.polls, 2);
}

namespace {

// Keeps name, rate and sample count of each sound as one string, so a test can compare the whole
// sequence.
class CountingSink : public platform::win::SoundSink {
public:
    void Play(const std::string& name, int rate, const std::vector<uint8_t>& samples) override
    {
        played.push_back(name + " " + std::to_string(rate) + " " + std::to_string(samples.size()));
    }
    std::vector<std::string> played;
};

}  // namespace

TEST_F(TerminalObject, TwoBellsInOneTickRingOnce)
{
    CountingSink sink;
    platform::win::SetSoundSink(&sink);
    peer_.Send("\a\a");
    term_->OnTimer();
    term_->OnTick();
    platform::win::WaitForSoundIdle();
    // The second tick would ring again if the other bell had been kept for later.
    term_->OnTick();
    platform::win::WaitForSoundIdle();
    // The sink is a local variable, so it is taken out before it goes out of scope; waiting for
    // idle first means no sound is still being delivered to it.
    platform::win::SetSoundSink(nullptr);
    EXPECT_EQ(sink.played, (std::vector<std::string>{"BEEP 8000 1200"}));
}
