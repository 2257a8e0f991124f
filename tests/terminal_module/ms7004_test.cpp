// The MS7004 keyboard in a test configuration: key presses made by the window layer, keyboard
// commands from a recording peer, a clock the test moves, and a script typed poll by poll.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "modules/terminal_module/MS7004.h"
#include "support/test_config.h"
#include "terminal_module/ms7004_fixture.h"

namespace {

using ms7004_test::KeyWindow;
using ms7004_test::ManualClock;
using ms7004_test::Recorder;

// Scan codes as the window layer takes them, without the extended bit. kSeven is scan code 0x07,
// the key that carries the digit 6, as the Shift+6 case below uses it.
constexpr uint16_t kShift = 0x2A, kCtrl = 0x1D, kEsc = 0x01, kTwo = 0x03, kSeven = 0x07, kEquals = 0x0D, kKeyA = 0x1E,
                   kKeyJ = 0x24, kKeyQ = 0x10, kF1 = 0x3B, kScrollLock = 0x46, kApostrophe = 0x28;

// Wires the keyboard both ways: presses made in keys_ reach it as window messages, its codes are
// recorded by host_, and commands sent from host_ come back on its input. The clock is declared
// first, so the other members are built and destroyed on the test's time.
class MS7004Test : public ::testing::Test {
protected:
    MS7004Test() : keyboard_(&config_, "KBD"), host_("MS7004")
    {
        keyboard_.Output.ConnectTo(&host_.in);
        host_.out.ConnectTo(&keyboard_.Input);
        // The window class keeps its target in one static pointer, so only one keyboard can be
        // attached at a time.
        keys_.Attach(&keyboard_);
    }
    void SetUp() override
    {
        keyboard_.LoadInitialStates();
        // Initialising sends the power-up answer 01 00 00 00; it is dropped here so that tests
        // start with an empty record.
        host_.Take();
    }
    // Repeats, script keys and indicator changes queued from another thread happen only when the
    // keyboard is polled. The result also holds anything recorded since the last Take.
    std::string Poll()
    {
        keyboard_.Poll();
        return host_.Take();
    }
    int Led(StateVarType& state) { return state.GetState() & 1; }
    // One digit per indicator in the order StopKadr, Fks, Kompoz, Ozhid, Lat, so "00001" means
    // that Lat alone is lit.
    std::string Leds()
    {
        return std::to_string(Led(keyboard_.StopKadr)) + std::to_string(Led(keyboard_.Fks)) +
               std::to_string(Led(keyboard_.Kompoz)) + std::to_string(Led(keyboard_.Ozhid)) +
               std::to_string(Led(keyboard_.Lat));
    }

    ManualClock clock_;
    TestConfig config_;
    KeyWindow keys_;
    MS7004 keyboard_;
    Recorder host_;
};

TEST_F(MS7004Test, KeysGiveTheirCodesWithTheShiftCorrections)
{
    struct Step {
        char action;  // D down, U up, P press
        uint16_t scan;
    };
    struct Case {
        const char* what;
        int lat;
        std::vector<Step> steps;
        const char* codes;
    };
    // AE is Shift going down, AF Ctrl going down and B3 their release. Where the host's and this
    // keyboard's shift states differ for a character, the codes correct it: Shift+2 gives AE, then
    // B3 to lift Shift, then ED. A plain equals key needs Shift, so AE comes first and B3 follows
    // only with the next key, A.
    const Case cases[] = {
        {"plain letter", 1, {{'P', kKeyA}}, "D2"},
        {"Shift and a letter", 1, {{'D', kShift}, {'P', kKeyJ}, {'U', kShift}}, "AE C1 B3"},
        {"Shift+2 releases Shift first", 1, {{'D', kShift}, {'P', kTwo}, {'U', kShift}}, "AE B3 ED"},
        {"equals presses Shift, a letter then releases it", 1, {{'P', kEquals}, {'P', kKeyA}}, "AE F9 B3 D2"},
        {"apostrophe is a shifted key", 1, {{'P', kApostrophe}}, "AE E0"},
        {"Esc is Ctrl with 0xC6", 1, {{'P', kEsc}}, "AF C6 B3"},
        {"Esc with Ctrl held", 1, {{'D', kCtrl}, {'P', kEsc}, {'U', kCtrl}}, "AF C6 B3"},
        {"Russian table", 0, {{'P', kKeyQ}}, "C1"},
        {"Russian Shift+6 releases Shift", 0, {{'D', kShift}, {'P', kSeven}, {'U', kShift}}, "AE B3 FA"},
        {"Ctrl forces the Latin tables", 0, {{'D', kCtrl}, {'P', kKeyQ}, {'U', kCtrl}}, "AF C3 B3"},
        {"host repeats ignored", 1, {{'D', kKeyA}, {'D', kKeyA}, {'D', kKeyA}, {'U', kKeyA}}, "D2"},
        {"Shift repeats ignored", 1, {{'D', kShift}, {'D', kShift}, {'U', kShift}}, "AE B3"},
        {"extended arrow", 1, {{'P', 0x148}}, "AA"},
    };
    for (const Case& c : cases) {
        keyboard_.Lat.SetState(c.lat);
        for (const Step& s : c.steps) {
            // Separate down and up steps let a modifier stay held across another key, which a
            // press cannot do.
            if (s.action == 'P')
                keys_.Press(s.scan);
            else
                keys_.Key(s.scan, s.action == 'D');
        }
        EXPECT_EQ(host_.Take(), c.codes) << c.what;
        // No Shift sent is left for the next case.
        keys_.Press(kShift);
        host_.Take();
    }
}

// The configuration sets the host's lock lights by synthesised lock keys without a scan code: they are no
// key presses of the keyboard (Num Lock would be PF1, Scroll Lock the hold-screen key).
TEST_F(MS7004Test, LockKeysWithoutAScanCodeAreNoKeys)
{
    // Leaves a sent Shift pending on purpose: any lock key taken for a real one would then show up
    // as B3 and a code.
    keys_.Press(kEquals);
    EXPECT_EQ(host_.Take(), "AE F9");
    // Each twice, so that the lights end as they were.
    for (BYTE vk : {VK_NUMLOCK, VK_SCROLL, VK_CAPITAL, VK_NUMLOCK, VK_SCROLL, VK_CAPITAL}) {
        // Num Lock is an extended key, like its real scan code 0x145 below. With the scan code 0
        // the window procedure does not hand the message to the keyboard.
        DWORD extended = vk == VK_NUMLOCK ? KEYEVENTF_EXTENDEDKEY : 0;
        keybd_event(vk, 0, extended, 0);
        keybd_event(vk, 0, extended | KEYEVENTF_KEYUP, 0);
        windowtest::Pump();
    }
    EXPECT_EQ(host_.Take(), "");
    keys_.Press(0x145);  // the real Num Lock key: PF1, with Shift released first
    EXPECT_EQ(host_.Take(), "B3 A1");
    // A second press puts the host's Num Lock back as it was.
    keys_.Press(0x145);
    host_.Take();
}

TEST_F(MS7004Test, HeldKeyRepeatsByItsOwnTimingUntilCommandsOrReleaseStopIt)
{
    keys_.Down(kKeyA);
    EXPECT_EQ(host_.Take(), "D2");
    // Both limits are exclusive. The first repeat needs more than 700 ms, later ones more than 100
    // ms, so 700 gives nothing and 701 gives B4, the repeat code.
    clock_.Advance(700);
    EXPECT_EQ(Poll(), "");
    clock_.Advance(1);
    EXPECT_EQ(Poll(), "B4");
    clock_.Advance(100);
    EXPECT_EQ(Poll(), "");
    clock_.Advance(1);
    EXPECT_EQ(Poll(), "B4");
    // Either command stops the repeating and E3 allows it again. By then the 500 ms have made a
    // repeat overdue, so it comes at the very next poll.
    for (uint8_t off : {0xE1, 0xD9}) {
        host_.Send({off});
        clock_.Advance(500);
        EXPECT_EQ(Poll(), "") << int(off);
        host_.Send({0xE3});
        EXPECT_EQ(Poll(), "B4");
    }
    host_.Send({0xE1});
    // A reset turns repeating back on and leaves the held key active: 200 ms later B4 arrives,
    // without a new wait of 700 ms.
    host_.Send({0xFD});
    EXPECT_EQ(host_.Take(), "ClearFIFO 01 00 00 00");
    clock_.Advance(200);
    EXPECT_EQ(Poll(), "B4");
    keys_.Up(kKeyA);
    clock_.Advance(200);
    EXPECT_EQ(Poll(), "");

    // The hold-screen key (F1, Scroll Lock) never repeats.
    for (uint16_t scan : {kF1, kScrollLock}) {
        keys_.Down(scan);
        EXPECT_EQ(host_.Take(), "56");
        clock_.Advance(1000);
        EXPECT_EQ(Poll(), "");
        keys_.Up(scan);
    }
}

TEST_F(MS7004Test, HeldKeyWhoseReleaseWentElsewhereStopsRepeating)
{
    // The window class is the one registered by KeyWindow's constructor, so keys_ must already
    // exist.
    HWND other = CreateWindowExA(0, "MS7004KeyWindow", "Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100,
                                 nullptr, nullptr, nullptr, nullptr);
    // Released while another window had the keyboard.
    keys_.Down(kKeyA);
    SetActiveWindow(other);
    SetFocus(other);
    windowtest::Pump();
    keys_.Up(kKeyA);
    SetActiveWindow(keys_.window);
    SetFocus(keys_.window);
    windowtest::Pump();
    host_.Take();
    clock_.Advance(1000);
    EXPECT_EQ(Poll(), "");
    // Still held, but its window lost the activation.
    keys_.Down(kKeyA);
    host_.Take();
    // No release is sent before the poll in this part; the loss of activation alone has to end the
    // repeating.
    SetActiveWindow(other);
    windowtest::Pump();
    clock_.Advance(1000);
    EXPECT_EQ(Poll(), "");
    // Focus returns before the release, and the second window is destroyed only when nothing is
    // held any more.
    SetActiveWindow(keys_.window);
    SetFocus(keys_.window);
    keys_.Up(kKeyA);
    DestroyWindow(other);
    windowtest::Pump();
}

TEST_F(MS7004Test, LedCommandsTakeTheirMaskWithin100Ms)
{
    // 0x13 lights the indicators named by the mask that follows, 0x11 puts them out. Lat works the
    // other way round when 0x90 is the mask: 13 90 darkens it, 11 90 lights it. The mask 0x98
    // lights StopKadr and leaves Lat as it was.
    EXPECT_EQ(Leds(), "00001");
    host_.Send({0x13});
    // A mask that comes exactly 100 ms after its command is still accepted; at 101 ms the command
    // has expired.
    clock_.Advance(100);
    host_.Send({0x85});
    EXPECT_EQ(Leds(), "01011");  // ОЖИД and ФКС
    host_.Send({0x11});
    clock_.Advance(101);
    host_.Send({0x85});  // too late: taken as a command, which it is not
    EXPECT_EQ(Leds(), "01011");
    host_.Send({0x11, 0x85});
    EXPECT_EQ(Leds(), "00001");
    host_.Send({0x13, 0x90});
    EXPECT_EQ(Leds(), "00000");
    host_.Send({0x11, 0x90});
    EXPECT_EQ(Leds(), "00001");
    host_.Send({0x13, 0x98});
    EXPECT_EQ(Leds(), "10001");
    EXPECT_EQ(host_.Take(), "");
    // Reset while an LED command waits for its mask.
    host_.Send({0x13, 0x82, 0x13});
    EXPECT_EQ(Leds(), "10101");
    host_.Send({0xFD});
    EXPECT_EQ(host_.Take(), "ClearFIFO 01 00 00 00");
    EXPECT_EQ(Leds(), "00001");
    host_.Send({0x85});
    EXPECT_EQ(Leds(), "00001");
}

TEST_F(MS7004Test, IdentificationAndAnswers)
{
    host_.Send({0xAB});
    EXPECT_EQ(host_.Take(), "01 00");
    host_.Send({0xD3});
    EXPECT_EQ(host_.Take(), "BA");
    // These bytes get no answer on the line.
    host_.Send({0x1B, 0x23, 0x55});
    EXPECT_EQ(host_.Take(), "");
}

// Records name, rate and sample count of each sound instead of playing it. The lock keeps the list
// whole if Play is called from a thread other than the test's.
class SoundLog : public platform::win::SoundSink {
public:
    void Play(const std::string& name, int rate, const std::vector<uint8_t>& samples) override
    {
        std::lock_guard<std::mutex> hold(mutex);
        played.push_back(name + " " + std::to_string(rate) + " " + std::to_string(samples.size()));
    }
    std::mutex mutex;
    std::vector<std::string> played;
};

TEST_F(MS7004Test, ClickAndBellSoundWhileEnabled)
{
    SoundLog sink;
    platform::win::SetSoundSink(&sink);
    // Eight commands, three sounds: 9F clicks and A7 beeps until 99 and A1 switch them off, the
    // next 9F and A7 are silent, and 1B lets the last 9F click again.
    for (uint8_t command : {0x9F, 0xA7, 0x99, 0xA1, 0x9F, 0xA7, 0x1B, 0x9F}) {
        host_.Send({command});
        platform::win::WaitForSoundIdle();
    }
    // The sink lives on this function's stack, so it must be detached before the function ends,
    // even though its record is read afterwards.
    platform::win::SetSoundSink(nullptr);
    EXPECT_EQ(sink.played,
              (std::vector<std::string>{"MS7004_CLICK 8000 43", "MS7004_BEEP 16000 2565", "MS7004_CLICK 8000 43"}));
}

class MS7004ScriptTest : public MS7004Test {
protected:
    std::string Script(const std::string& content)
    {
        std::string path = config_.GetFolder() + "script.txt";
        // Binary mode keeps CR and LF exactly as given. The temporary stream closes at the end of
        // the statement, so the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

TEST_F(MS7004ScriptTest, ScriptTypesOneKeyPerPollWithIdlePollsAfterSlashAndLineEnds)
{
    // Traced poll by poll: 1 is C0, each 0 is EF, the slash is CA and costs an idle poll, CR LF
    // together are one BD and another idle poll, and G is E1. That makes nine polls.
    keyboard_.ScriptFile.SetValue(Script("1000/\r\nG").c_str());
    keyboard_.Load.ChangeState(1);
    EXPECT_NE(config_.GetPrinted().find("\nMS7004: Loading script file: ["), std::string::npos) << config_.GetPrinted();
    std::vector<std::string> polls;
    for (int i = 0; i < 9; ++i)
        polls.push_back(Poll());
    EXPECT_EQ(polls, (std::vector<std::string>{"C0", "EF", "EF", "EF", "CA", "", "BD", "", "E1"}));
    // Load stays on after the last key; it is the next poll, with nothing left to type, that
    // switches it off.
    EXPECT_EQ(keyboard_.Load.GetState() & 1, 1);
    EXPECT_EQ(Poll(), "");
    EXPECT_EQ(keyboard_.Load.GetState() & 1, 0);
    // A held key makes the script wait.
    keyboard_.ScriptFile.SetValue(Script("12").c_str());
    keyboard_.Load.ChangeState(1);
    // The key's own code is discarded, so the empty poll shows that the script waits. Typing
    // starts with the first character once the key is up.
    keys_.Down(kKeyA);
    host_.Take();
    EXPECT_EQ(Poll(), "");
    keys_.Up(kKeyA);
    EXPECT_EQ(Poll(), "C0");
}

TEST_F(MS7004ScriptTest, CommentLinesAndLoneLineFeeds)
{
    // The space after \xAC ends the hex escape; a c directly behind it would be read as another
    // hex digit. The words of the comment are not typed: C5, the code of the 2, is the last of
    // four codes.
    keyboard_.ScriptFile.SetValue(Script("1\n\xAC comment\n2").c_str());
    keyboard_.Load.ChangeState(1);
    std::vector<std::string> polls;
    for (int i = 0; i < 7; ++i)
        polls.push_back(Poll());
    EXPECT_EQ(polls, (std::vector<std::string>{"C0", "BD", "", "73", "", "", "C5"}));
}

TEST_F(MS7004ScriptTest, LongScriptTypesItsFirst65534Bytes)
{
    keyboard_.ScriptFile.SetValue(Script(std::string(70000, '1')).c_str());
    keyboard_.Load.ChangeState(1);
    size_t typed = 0;
    // The poll that switches Load off types nothing, so only polls that gave exactly C0 are
    // counted. The assertion ends the test if the whole file were typed.
    while (keyboard_.Load.GetState() & 1) {
        keyboard_.Poll();
        typed += host_.Take() == "C0";
        ASSERT_LT(typed, 70000u);
    }
    EXPECT_EQ(typed, MS7004::kScriptCut);
}

TEST_F(MS7004ScriptTest, ScriptErrorsLeaveLoadOn)
{
    keyboard_.Load.ChangeState(1);
    EXPECT_EQ(config_.GetErrors(), "\nMS7004 ERROR: No script file to load !!!\n");
    EXPECT_EQ(keyboard_.Load.GetState() & 1, 1);
    // A failed load leaves Load on, so it is switched off first to make the next ChangeState(1) a
    // change again.
    keyboard_.Load.ChangeState(0);
    config_.ClearPrinted();
    std::string missing = config_.GetFolder() + "missing.txt";
    keyboard_.ScriptFile.SetValue(missing.c_str());
    keyboard_.Load.ChangeState(1);
    EXPECT_EQ(config_.GetErrors(), "\nMS7004 ERROR: Script file NOT found: [" + missing + "] !!!\n");
    EXPECT_EQ(Poll(), "");
    // A FIFO is no script: refused at once, not waited on for a writer.
    keyboard_.Load.ChangeState(0);
    config_.ClearPrinted();
    std::string fifo = config_.GetFolder() + "pipe.txt";
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. The
    // error is the same as for a missing file.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    keyboard_.ScriptFile.SetValue(fifo.c_str());
    keyboard_.Load.ChangeState(1);
    EXPECT_EQ(config_.GetErrors(), "\nMS7004 ERROR: Script file NOT found: [" + fifo + "] !!!\n");
}

// Commands from a line's reader thread while the user-interface thread types and polls: the indicators
// change on the user-interface thread, at its next poll.
TEST_F(MS7004Test, ThreadedLineCommandsChangeTheIndicatorsAtThePoll)
{
    std::atomic<bool> done{false};
    std::thread line([&] {
        // Every round ends with 13 8F, which lights all four indicators besides Lat, so the final
        // state is the same however the threads interleave. The manual clock stands still, so no
        // mask can come too late.
        for (int i = 0; i < 500; ++i)
            host_.Send({0x13, 0x85, 0x11, 0x85, 0x13, 0x8F});
        done = true;
    });
    while (!done) {
        keys_.Press(kKeyA);
        keyboard_.Poll();
    }
    line.join();
    // Commands that arrived after the loop's last poll are still waiting, and this poll applies
    // them.
    keyboard_.Poll();
    EXPECT_EQ(Leds(), "11111");
    // Only key codes may be on the line: the indicator commands are not answered, and with the
    // clock at rest no repeat falls due.
    EXPECT_EQ(host_.Take().find_first_not_of("D2 "), std::string::npos);
    // From the user-interface thread they change at once.
    host_.Send({0x13, 0x90});
    EXPECT_EQ(Leds(), "11110");
}

TEST(MS7004Links, UnlinkedSocketsAreReportedAndALinkedOutputGetsThePowerUpAnswer)
{
    TestConfig config;
    MS7004 alone(&config, "KBD");
    alone.LoadInitialStates();
    EXPECT_EQ(config.GetErrors(),
              "\nKBD: MS7004 input stream NOT linked !!!\nKBD: MS7004 output stream NOT linked !!!\n");

    // With only the output linked, just the input is reported, and the power-up answer that the
    // fixture's SetUp throws away can be checked.
    TestConfig other;
    MS7004 linked(&other, "KBD");
    Recorder host("MS7004");
    linked.Output.ConnectTo(&host.in);
    linked.LoadInitialStates();
    EXPECT_EQ(host.Take(), "01 00 00 00");
    EXPECT_EQ(other.GetErrors(), "\nKBD: MS7004 input stream NOT linked !!!\n");
}

}  // namespace
