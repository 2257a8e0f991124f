/*
 * Checks what the configuration's console does with text and keys: when a print brings its tab
 * forward, how lines are coloured and split, what its stream sockets pass in and out, and which
 * keys reach an attached keyboard. ConfigPrintTest puts a second tab, the viewer, in front and
 * installs a manual clock, so ComesForward can print at a chosen time and see which tab is current
 * afterwards. The tests at the end build their own configuration and do not install that clock.
 * Expected text is read from capture_ or from the console's lines, where a final newline leaves an
 * empty last entry.
 */
#include "config_fixture.h"
#include "config_test_module.h"

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "sorvex/WFTabs.h"
#include "sorvex/abstract_model_keyboard.h"
#include "sorvex/console2.h"
#include "support/manual_ticks.h"
#include "support/window_fixture.h"

namespace {

using manual_ticks::gNow;

using windowtest::Pump;

// An object with a tab of its own in the configuration.
class TabOwner : public ObjectClass, public WorkfieldOwnerInterface {
public:
    explicit TabOwner(ConfigClass* config)
        : ObjectClass(config, "tool", "TabOwner", "Viewer", nullptr, false), WorkfieldOwnerInterface(this)
    {
        workField_ = config->CreateWorkField("Viewer", this, false);
    }
    // Needs its configuration alive, since the tab is given back to it: the viewer has to be
    // destroyed before config_.
    ~TabOwner() override
    {
        if (workField_ != nullptr)
            GetConfig()->DestroyWorkField(&workField_);
    }
    void OnSysColorChange() override {}
    void Arrange(bool) override {}
    void OnTimer() override {}
    HWND GetFocusWindow() override { return nullptr; }
    void DockWorkField() override {}
};

// Writes into the configuration's inputs.
class Writer : public SocketOwnerClass {
public:
    // ObjectClass is a virtual base here, so this class has to initialise it itself; an
    // initialiser in SocketOwnerClass would not be used.
    Writer()
        : ObjectClass(nullptr, "tool", "Writer", "", nullptr, false), text("stream", "TextStream", "", this),
          bytes("stream", "ByteStream", "", this)
    {
    }
    Output_SocketClass text;
    Output_SocketClass bytes;
};

class ConfigPrintTest : public ConfigTest {
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        // Installed before the configuration is made and removed after it is destroyed, so it
        // lives under one clock from start to end.
        manual_ticks::Install(100000);
        config_ = MakeTopLevel();
        viewer_ = std::make_unique<TabOwner>(config_.get());
        ASSERT_NE(viewer_->GetWorkField(), nullptr);
        ShowViewer();
    }
    void TearDown() override
    {
        viewer_.reset();
        config_.reset();
        manual_ticks::Remove();
        ConfigTest::TearDown();
    }
    // A failed assertion leaves only this function: the failure is recorded, but a caller such as
    // ComesForward goes on.
    void ShowViewer()
    {
        config_->GetTabs()->SelectTab(viewer_->GetWorkField());
        Pump();
        ASSERT_EQ(config_->GetTabs()->GetCurrent(), viewer_->GetWorkField());
    }
    // Prints with the viewer's tab shown at time t; true when the console came forward.
    template <class PrintCall>
    bool ComesForward(uint32_t t, PrintCall print)
    {
        // With the viewer in front first, a console in front afterwards is the work of print. The
        // pump handles messages the print may have left in the queue before the tab is checked.
        ShowViewer();
        gNow = t;
        print();
        Pump();
        return config_->GetTabs()->GetCurrent() == config_->GetConsoleTab();
    }

    std::unique_ptr<ConfigClass> config_;
    std::unique_ptr<TabOwner> viewer_;
};

TEST_F(ConfigPrintTest, ModeFirstBringsTheConsoleForwardOnTheFirstPlainPrintOnly)
{
    config_->ActivationModeParameter().SetValue(1);
    // The error does not use up the one activation: the plain print after it still brings the
    // console forward. The second plain print comes 100 seconds later and is refused all the same,
    // so this is no waiting time.
    EXPECT_FALSE(ComesForward(200000, [&] { config_->PrintError("error\n"); }));
    EXPECT_TRUE(ComesForward(200000, [&] { config_->Print("first\n"); }));
    EXPECT_FALSE(ComesForward(300000, [&] { config_->Print("second\n"); }));
    EXPECT_FALSE(ComesForward(400000, [&] { config_->PrintWarning("warning\n"); }));
}

TEST_F(ConfigPrintTest, ModeWarningBringsErrorsAndWarningsForwardAtMostEveryFiveSeconds)
{
    config_->ActivationModeParameter().SetValue(3);
    EXPECT_FALSE(ComesForward(200000, [&] { config_->Print("plain\n"); }));
    EXPECT_TRUE(ComesForward(200000, [&] { config_->PrintError("error\n"); }));
    // 3 seconds after the error is too soon. The refused print does not restart the wait: 206000
    // is only 3000 after it but 6000 after the last activation, and passes. 211001 is 5001 after
    // that one.
    EXPECT_FALSE(ComesForward(203000, [&] { config_->PrintWarning("warning\n"); }));
    EXPECT_TRUE(ComesForward(206000, [&] { config_->PrintError("error again\n"); }));
    EXPECT_TRUE(ComesForward(211001, [&] { config_->PrintWarning("late warning\n"); }));
}

TEST_F(ConfigPrintTest, ModesNoneErrorAndAny)
{
    const struct {
        int mode;
        bool plain, warning, error;
    } cases[] = {{0, false, false, false}, {2, false, false, true}, {4, true, true, true}};
    // Steps of 10000 keep each print clear of the five-second wait, so only the mode decides.
    uint32_t t = 300000;
    for (const auto& c : cases) {
        config_->ActivationModeParameter().SetValue(c.mode);
        t += 10000;
        EXPECT_EQ(ComesForward(t, [&] { config_->Print("p\n"); }), c.plain) << c.mode;
        t += 10000;
        EXPECT_EQ(ComesForward(t, [&] { config_->PrintWarning("w\n"); }), c.warning) << c.mode;
        t += 10000;
        EXPECT_EQ(ComesForward(t, [&] { config_->PrintError("e\n"); }), c.error) << c.mode;
    }
}

TEST_F(ConfigPrintTest, LinesTakeTheColourOfTheirKind)
{
    Console2* console = config_->GetConsoleText();
    ASSERT_NE(console, nullptr);
    config_->Print("plain\n");
    config_->PrintWarning("warning\n");
    config_->PrintError("error\n");
    const std::vector<int> colours = console->GetText().GetLineColors();
    ASSERT_GE(colours.size(), 4u);
    // The final newline opens an empty line, so the three prints are found at n - 4, n - 3 and n -
    // 2. A plain line reports -1 instead of a colour.
    const size_t n = colours.size();
    EXPECT_EQ(colours[n - 4], -1);
    EXPECT_EQ(colours[n - 3], 0xB9C6C5);
    EXPECT_EQ(colours[n - 2], 0xB5BAC7);
}

TEST_F(ConfigPrintTest, ObjectWindowsAreHeldBackForTenSecondsAfterALoadError)
{
    gNow = 500000;
    config_->SetLastErrorTime(gNow);
    capture_.Clear();
    config_->ActivateObjectWindow(viewer_->GetWorkField());
    EXPECT_EQ(capture_.Text(), "Config is loaded with errors. Activation of [Viewer] object window is suspended.\n");
    // The console is put in front first; otherwise the viewer could already be current and the
    // last check would prove nothing. Exactly 10000 after the error the hold is over.
    config_->GetTabs()->SelectTab(config_->GetConsoleTab());
    gNow += 10000;
    config_->ActivateObjectWindow(viewer_->GetWorkField());
    EXPECT_EQ(config_->GetTabs()->GetCurrent(), viewer_->GetWorkField());
}

TEST_F(ConfigPrintTest, TextAndByteInputsPrintWhatTheyReceive)
{
    Writer writer;
    // Not loading, the configuration offers only its exports: its own inputs are linked directly.
    for (SocketClass* own : config_->GetOwnSockets()) {
        SocketClass* peer =
            std::string(own->GetType()) == "TextStream" ? static_cast<SocketClass*>(&writer.text) : &writer.bytes;
        if (own->GetDirection() == kInputSocket) {
            ASSERT_EQ(own->ConnectTo(peer), 0);
        }
    }
    capture_.Clear();
    writer.text.WriteText("text line\n");
    writer.bytes.Write('A');
    writer.bytes.Write('\n');
    EXPECT_EQ(capture_.Text(), "text line\nA\n");
    EXPECT_EQ(config_->GetConsoleText()->GetText().GetLines().back(), "");
}

TEST_F(ConfigPrintTest, AMessageAfterAnOpenLineOfTheInputsStartsALineOfItsOwn)
{
    Writer writer;
    for (SocketClass* own : config_->GetOwnSockets())
        if (own->GetDirection() == kInputSocket && std::string(own->GetType()) == "ByteStream") {
            ASSERT_EQ(own->ConnectTo(&writer.bytes), 0);
        }
    // Seven bytes without a newline leave the line open. The warning has to start a new one,
    // whereas the open line of a Print is continued by the next Print.
    for (char c : std::string("@ hello"))
        writer.bytes.Write(static_cast<uint8_t>(c));
    config_->PrintWarning("HD: HD0 attached\n");
    config_->Print("CPU Emulation Speed: ");  // a message in two prints is one line
    config_->Print("True\n");
    for (char c : std::string("@ E 1000\n"))
        writer.bytes.Write(static_cast<uint8_t>(c));
    ConsoleText& text = config_->GetConsoleText()->GetText();
    const std::vector<std::string> lines = text.GetLines();
    const std::vector<int> colours = text.GetLineColors();
    ASSERT_GE(lines.size(), 5u);
    const size_t n = lines.size();
    EXPECT_EQ(std::vector<std::string>(lines.end() - 5, lines.end()),
              (std::vector<std::string>{"@ hello", "HD: HD0 attached", "CPU Emulation Speed: True", "@ E 1000", ""}));
    EXPECT_EQ(colours[n - 5], -1);  // the open line keeps its colour
    EXPECT_EQ(colours[n - 4], 0xB9C6C5);
}

// A "Log" output linked back into the configuration's own input, directly or through a nested
// configuration that passes it on: what comes back is shown once more and not sent round again.
TEST_F(ConfigPrintTest, TextThatComesBackThroughTheLogOutputIsNotSentRoundAgain)
{
    SocketClass* log = nullptr;
    SocketClass* input = nullptr;
    for (SocketClass* own : config_->GetOwnSockets())
        if (std::string(own->GetType()) == "TextStream")
            (own->GetDirection() == kInputSocket ? input : log) = own;
    ASSERT_TRUE(log != nullptr && input != nullptr);
    ASSERT_EQ(log->ConnectTo(input), 0);
    capture_.Clear();
    config_->Print("echo\n");
    // The capture sees the text once, while the console has it twice: from the print and from its
    // own input. Sent on again each time, it would go round without end.
    EXPECT_EQ(capture_.Text(), "echo\n");
    const std::vector<std::string> lines = config_->GetConsoleText()->GetText().GetLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()), (std::vector<std::string>{"echo", "echo", ""}));
    // The direct loop is undone at both ends before the next one is built, which runs through
    // Nested: Config[Log] to Nested, then Nested[Log] back to Config.
    log->RemovePeer(input);
    input->RemovePeer(log);

    Write("inner.cfg", "[modules]\nMain = Main_module.zv\n[export]\nConfig(socket){TextStream}[Log]\n"
                       "Config(socket){TextStream}\n");
    viewer_.reset();
    ASSERT_TRUE(
        config_->LoadConfig(Write("outer.cfg", "[modules]\nMain = Main_module.zv\n[objects]\nNested = " + folder_ +
                                                   "inner.cfg\n"
                                                   "[links]\nConfig[Log] > Nested\nNested[Log] > Config\n")
                                .c_str()));
    capture_.Clear();
    config_->Print("round\n");
    EXPECT_EQ(capture_.Text(), "round\n");
}

TEST_F(ConfigPrintTest, PrintHooksPrintOnTheFirstConfiguration)
{
    // The hooks are given only the text and no configuration, so the test holds only if config_ is
    // the first one.
    ASSERT_EQ(ConfigClass::GetFirstConfig(), config_.get());
    capture_.Clear();
    GetHostInfo()->printHook("hooked\n");
    GetHostInfo()->secondPrintHook("again\n");
    EXPECT_EQ(capture_.Text(), "hooked\nagain\n");
}

TEST_F(ConfigPrintTest, LogStateWritesTheConsoleLogNamedAfterTheFile)
{
    viewer_.reset();
    const std::string path = Write("machine.cfg", "[Config.ini]\nInitialStateOf[Log]=1\n");
    ASSERT_TRUE(config_->LoadConfig(path.c_str()));
    EXPECT_EQ(config_->LogState().GetState() & 1, 1);
    config_->Print("logged line\n");
    // The log is read after closing because the closing message must be in it too. It lies in the
    // start folder, not beside machine.cfg, and so is removed separately.
    config_->CloseConfig();
    const std::string log = Read(StartFolder() + "machine.log");
    EXPECT_NE(log.find("logged line"), std::string::npos) << log;
    EXPECT_NE(log.find("Config Closed.."), std::string::npos) << log;
    std::filesystem::remove(StartFolder() + "machine.log");
}

TEST_F(ConfigPrintTest, CtrlWheelZoomsTheConsoleFontWithinItsLimits)
{
    config_->GetTabs()->SelectTab(config_->GetConsoleTab());
    Pump();
    const int start = config_->FontSizeParameter().GetValue();
    // The high word of wParam is the signed wheel distance, 120 for one notch. -120 goes through
    // uint16_t, giving 0xFF88, so that no sign bits spill above the word.
    const WPARAM up = (static_cast<WPARAM>(120) << 16) | MK_CONTROL;
    const WPARAM down = (static_cast<WPARAM>(static_cast<uint16_t>(-120)) << 16) | MK_CONTROL;
    config_->OnMouseWheel(nullptr, WM_MOUSEWHEEL, up, 0);
    EXPECT_GT(config_->FontSizeParameter().GetValue(), start);
    for (int i = 0; i < 40; ++i)
        config_->OnMouseWheel(nullptr, WM_MOUSEWHEEL, down, 0);
    // A step need not land exactly on the minimum, so one above it is accepted; a further notch
    // must then change nothing.
    const int smallest = config_->FontSizeParameter().GetValue();
    EXPECT_GE(smallest, ConfigClass::kMinimumFontSize);
    EXPECT_LE(smallest, ConfigClass::kMinimumFontSize + 1);
    config_->OnMouseWheel(nullptr, WM_MOUSEWHEEL, down, 0);
    EXPECT_EQ(config_->FontSizeParameter().GetValue(), smallest);
    for (int i = 0; i < 40; ++i)
        config_->OnMouseWheel(nullptr, WM_MOUSEWHEEL, up, 0);
    EXPECT_LE(config_->FontSizeParameter().GetValue(), ConfigClass::kMaximumFontSize);
}

}  // namespace

namespace {

class ConfigPrintThreaded : public ConfigTest {};

TEST_F(ConfigPrintThreaded, PrintingFromAnotherThreadNeverWaitsForTheWindows)
{
    auto config = std::make_unique<ConfigClass>(nullptr, "", nullptr);
    // Mode 4 lets plain prints and errors alike bring the console forward, so both kinds of print
    // in the loop have reason to touch the windows.
    config->ActivationModeParameter().SetValue(4);
    std::atomic<bool> done{false};
    std::thread emulation([&] {
        for (int i = 0; i < 300; ++i) {
            config->PrintError("from the emulation thread\n");
            config->Print("plain\n");
        }
        done = true;
    });
    // Window messages are handled here for as long as the other thread prints. join pumps nothing,
    // so it comes only after done, when the last print has returned.
    while (!done)
        Pump();
    emulation.join();
    // Takes in what the last prints may have left in the queue before the lines are read.
    Pump();
    const std::vector<std::string> lines = config->GetConsoleText()->GetText().GetLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "plain");
}

}  // namespace

namespace {

class Reader : public SocketOwnerClass {
public:
    Reader()
        : ObjectClass(nullptr, "tool", "Reader", "", nullptr, false),
          bytes("stream", "ByteStream", "", this, MakeCallback<&Reader::Receive>(this))
    {
    }
    void Receive(SocketData data, SocketClass*) { received += static_cast<char>(data); }
    Input_SocketClass bytes;
    std::string received;
};

TEST_F(ConfigTest, CharactersTypedOnTheConsoleGoOutOfTheByteOutput)
{
    auto config = MakeTopLevel();
    Reader reader;
    for (SocketClass* socket : config->GetOwnSockets())
        if (std::string(socket->GetType()) == "ByteStream" && socket->GetDirection() == kOutputSocket) {
            ASSERT_EQ(socket->ConnectTo(&reader.bytes), 0);
        }
    // Bits 16 to 23 of the last argument hold the scan code, here 0x25, and the low word the
    // repeat count 1. Both messages stand for the same key, but only WM_CHAR sends a character, so
    // k arrives once.
    config->OnKeyMessage(config->GetConfigWindow(), WM_CHAR, 'k', 0x00250001);
    config->OnKeyMessage(config->GetConfigWindow(), WM_KEYDOWN, 'K', 0x00250001);
    EXPECT_EQ(reader.received, "k");
}

}  // namespace

namespace {

// A keyboard for the console: it notes the key messages it is given.
class NotingKeyboard : public ObjectClass, public AbstractKeyboard_Interface {
public:
    NotingKeyboard()
        : ObjectClass(nullptr, "device", "NotingKeyboard", "Kbd", nullptr, false), AbstractKeyboard_Interface(this)
    {
    }
    // Answers 7, which differs from the 0 for a key not handed on, so the test can tell whose
    // answer came back.
    int OnKeyMessage(HWND, UINT message, WPARAM wParam, LPARAM) override
    {
        keys.push_back({message, wParam});
        return 7;
    }
    void Poll() override {}
    std::vector<std::pair<UINT, WPARAM>> keys;
};

// The nine special keys by key index: both Alt keys, both Windows keys, Applications, F10 and the lock keys.
constexpr uint8_t kSpecialKeys[] = {0x38, 0xB8, 0xDB, 0xDC, 0xDD, 0x44, 0x45, 0x3A, 0x46};

}  // namespace

TEST_F(ConfigTest, ConsoleWithAKeyboardCapturesTheSpecialKeysWhileActiveAndHandsItTheKeys)
{
    auto config = MakeTopLevel();
    NotingKeyboard keyboard;
    // Activated before the keyboard is attached, so attaching alone must start the capture.
    config->OnActivate(true);
    bool attached = false;
    for (const AttachPoint& point : config->GetAttachPoints())
        if (std::string(point.alias) == "Keyboard")
            attached = point.handler(&keyboard);
    ASSERT_TRUE(attached);
    EXPECT_EQ(config->GetCaptureWindow(), config->GetConfigWindow());
    const SharedKeyboardState* block = config->GetSharedKeyboardState();
    ASSERT_NE(block, nullptr);
    for (uint8_t key : kSpecialKeys)
        EXPECT_NE(block->captured[key], 0) << int(key);

    // Keys with a scan code go to the keyboard, with its answer; a key without one does not.
    HWND window = config->GetConfigWindow();
    EXPECT_EQ(config->OnKeyMessage(window, WM_KEYDOWN, 'K', 0x00250001), 7);
    EXPECT_EQ(config->OnKeyMessage(window, WM_CHAR, 'k', 0x00250001), 7);
    // The scan code bits are 0 here, so the key is not handed on: the answer is 0 and keys gets no
    // entry.
    EXPECT_EQ(config->OnKeyMessage(window, WM_KEYDOWN, VK_NUMLOCK, 0x00000001), 0);
    EXPECT_EQ(keyboard.keys, (std::vector<std::pair<UINT, WPARAM>>{{WM_KEYDOWN, 'K'}, {WM_CHAR, 'k'}}));

    // Releasing PrintScreen copies the console's text, and the keyboard still gets the key.
    config->Print("copied line\n");
    // Emptied first, so that text left from earlier cannot satisfy the check below.
    OpenClipboard(nullptr);
    EmptyClipboard();
    CloseClipboard();
    // Bits 31 and 30 mark the release of a key that was down, bit 24 an extended key, and 0x37 is
    // the scan code. As that is not 0, the keyboard gets the message too.
    config->OnKeyMessage(window, WM_KEYUP, VK_SNAPSHOT, static_cast<LPARAM>(0xC1370001u));
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE text = GetClipboardData(CF_TEXT);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(static_cast<const char*>(GlobalLock(text))).find("copied line"), std::string::npos);
    GlobalUnlock(text);
    CloseClipboard();
    EXPECT_EQ(keyboard.keys.back().first, UINT(WM_KEYUP));

    // Deactivated: the capture is given up.
    config->OnActivate(false);
    EXPECT_EQ(config->GetCaptureWindow(), nullptr);
    for (uint8_t key : kSpecialKeys)
        EXPECT_EQ(block->captured[key], 0) << int(key);
    config->OnActivate(true);
    EXPECT_EQ(config->GetCaptureWindow(), config->GetConfigWindow());
    // Closed while the keyboard still exists: as the later local, it is destroyed before config.
    config->CloseConfig();
}

TEST_F(ConfigTest, ColourChangeReachesEveryWindowedObjectButTheConfigurationItself)
{
    RegisterConfigTestModule();
    auto config = MakeTopLevel();
    ASSERT_TRUE(config->LoadConfig(Write("colours.cfg", "[modules]\nT = RunTest_module.zv\n[objects]\n"
                                                        "A = T:Windowed\nB = T:Windowed\nW = T:Witness\n")
                                       .c_str()));
    // Clears what loading may have counted, so the 2 below stands for A and B alone; W adds
    // nothing to it.
    TakeColorChanges();
    config->OnSysColorChange();
    EXPECT_EQ(TakeColorChanges(), 2);
    config->CloseConfig();
    TakeReleasedWitnesses();
}
