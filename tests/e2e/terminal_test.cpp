// The terminal in the whole program: the demo machine's line feeding a terminal, with a ROM of ours that rings
// the bell and then prints the octal code of every byte it receives. Headless: the terminal's log and the bell
// through ALSA (a file, or no card). On a virtual X display: keys typed with xdotool reach the machine byte for
// byte, and the screen shows the text with a blinking cursor.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "e2e/host_process.h"
#include "e2e/xvfb_display.h"

namespace {

using host_test::Find;
using host_test::HostFolder;
using host_test::HostProcess;

constexpr const char* kChildFlag = "ZV_TERMINAL_DISPLAY_CHILD";

// At 0160000: BEL, then for each received byte its three octal digits and CR LF.
const uint16_t kOctalEchoRom[] = {
    0012706, 0001000,           // 160000        mov  #1000, sp
    0012701, 0000007,           // 160004        mov  #7, r1
    0004767, 0000130,           // 160010        jsr  pc, putc
    0105737, 0177560,           // 160014 loop:  tstb @#177560
    0100375,                    // 160020        bpl  loop
    0113700, 0177562,           // 160022        movb @#177562, r0
    0010001,                    // 160026        mov  r0, r1
    0006201, 0006201, 0006201,  // 160030        asr  r1 (six times)
    0006201, 0006201, 0006201,  //
    0042701, 0177774,           // 160044        bic  #177774, r1
    0062701, 0000060,           // 160050        add  #'0, r1
    0004767, 0000064,           // 160054        jsr  pc, putc
    0010001,                    // 160060        mov  r0, r1
    0006201, 0006201, 0006201,  // 160062        asr  r1 (three times)
    0042701, 0177770,           // 160070        bic  #177770, r1
    0062701, 0000060,           // 160074        add  #'0, r1
    0004767, 0000040,           // 160100        jsr  pc, putc
    0010001,                    // 160104        mov  r0, r1
    0042701, 0177770,           // 160106        bic  #177770, r1
    0062701, 0000060,           // 160112        add  #'0, r1
    0004767, 0000022,           // 160116        jsr  pc, putc
    0012701, 0000015,           // 160122        mov  #15, r1
    0004767, 0000012,           // 160126        jsr  pc, putc
    0012701, 0000012,           // 160132        mov  #12, r1
    0004767, 0000002,           // 160136        jsr  pc, putc
    0000724,                    // 160142        br   loop
    0105737, 0177564,           // 160144 putc:  tstb @#177564
    0100375,                    // 160150        bpl  putc
    0110137, 0177566,           // 160152        movb r1, @#177566
    0000207,                    // 160156        rts  pc
};

std::string RomBytes()
{
    std::string bytes;
    for (uint16_t w : kOctalEchoRom) {
        bytes += char(w & 0xFF);
        bytes += char(w >> 8);
    }
    return bytes;
}

// The demo configuration (a terminal VT on the DL11-W), running the ROM above from the start (the booter
// left off), with extra settings. Unless asked for, the demo's MS7004 keyboard is not attached: the
// terminal translates the keys itself.
void WriteTerminalMachine(const HostFolder& folder, const std::string& extra, bool withKeyboard = false)
{
    std::string cfg = host_test::DemoConfig("InitialStateOf[Log]=1\r\n");
    const std::string keyboard = "VT[Keyboard] + Kbd\n";
    const size_t at = cfg.find(keyboard);
    ASSERT_NE(at, std::string::npos) << cfg;
    if (!withKeyboard)
        cfg.erase(at, keyboard.size());
    const std::string booter = "[Booter.ini]\n";
    ASSERT_NE(cfg.find(booter), std::string::npos) << cfg;
    cfg.insert(cfg.find(booter) + booter.size(), "InitialStateOf[Boot] = 0\n");
    folder.Write("machine.cfg", cfg + "\r\n" + extra);
    folder.Write("demo.rom", RomBytes());
    folder.Write("zv.ini", "[Main]\r\nConfigFile=machine.cfg\r\nnMainWindow_X0=0\r\nnMainWindow_Y0=0\r\n"
                           "nMainWindowWidth=800\r\nnMainWindowHeight=600\r\n");
}

bool WaitForFileText(const HostFolder& folder, const std::string& name, const std::string& text, int ms = 30000)
{
    for (int i = 0; i < ms / 20; ++i) {
        if (folder.Read(name).find(text) != std::string::npos)
            return true;
        g_usleep(20 * 1000);
    }
    return false;
}

// Runs the demo with the terminal's log on and extra settings for it until the greeting shows
// on the terminal's screen; the program's output after SIGTERM.
std::string RunDemoTerminal(const HostFolder& folder, const std::string& terminalSettings,
                            const std::string& configLines = "")
{
    folder.Write("zv.ini", host_test::DemoFile("zv.ini"));
    folder.Write("demo.cfg",
                 host_test::DemoConfig(configLines) + "\r\n[VT.ini]\r\nInitialStateOf[Log]=1\r\n" + terminalSettings);
    host_test::WriteDemoImages(folder);
    HostProcess zv(folder, "demo");
    EXPECT_TRUE(zv.WaitForOutput("zv monitor for the 1801VM1", 30000)) << zv.Output();
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(10000), 0) << zv.Output();
    return zv.Output();
}

// HOME for the program's ALSA: an .asoundrc in the test's folder.
void UseAsoundrc(const HostFolder& folder, const std::string& text)
{
    host_test::WriteFile(folder.Root() / ".asoundrc", text);
    setenv("HOME", folder.Root().c_str(), 1);
}

}  // namespace

// A tab title that is a path names a log in the start folder: the folders it points at are left
// as they were.
TEST(TerminalLog, TitleThatIsAPathKeepsTheLogInTheStartFolder)
{
    for (const char* title : {"../outside/v2", "ABSOLUTE/outside/v2"}) {
        SCOPED_TRACE(title);
        HostFolder folder;
        const std::filesystem::path outside = folder.Root() / "outside";
        std::filesystem::create_directory(outside);
        host_test::WriteFile(outside / "v2.log", "keep");
        std::string path = title;
        if (path.starts_with("ABSOLUTE"))
            path = folder.Root().string() + path.substr(8);
        RunDemoTerminal(folder, "TabTitle = " + path + "\r\n");
        EXPECT_EQ(host_test::ReadFile(outside / "v2.log"), "keep");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), std::filesystem::directory_iterator()),
                  1);
        std::string name;
        for (char c : path)
            if (c != '/' && c != '.')
                name += c;
        EXPECT_NE(folder.Read(name + ".log").find("Log Started at: "), std::string::npos) << name;
    }
}

// FIFOs where the terminal's log and the configuration's log would be: both refused with a
// message, the machine runs, and the FIFOs stay.
TEST(TerminalLog, LogsThatAreFifosAreRefusedWithAMessage)
{
    HostFolder folder;
    for (const char* name : {"VT.log", "demo.log"})
        ASSERT_EQ(mkfifo((folder.Start() / name).c_str(), 0600), 0);
    const std::string out = RunDemoTerminal(folder, "", "InitialStateOf[Log]=1\r\n");
    EXPECT_NE(Find(out, "VT: Log file NOT opened: [VT.log] !!!"), std::string::npos) << out;
    EXPECT_NE(Find(out, ": Log file NOT opened: [" + (folder.Start() / "demo.log").string() + "] !!!"),
              std::string::npos)
        << out;
    for (const char* name : {"VT.log", "demo.log"})
        EXPECT_EQ(std::filesystem::status(folder.Start() / name).type(), std::filesystem::file_type::fifo) << name;
}

TEST(TerminalLog, DemoTerminalLogsRowsBetweenItsMarkers)
{
    HostFolder folder;
    folder.Write("zv.ini", host_test::DemoFile("zv.ini"));
    folder.Write("demo.cfg", host_test::DemoFile("demo.cfg") + "\r\n[VT.ini]\r\nInitialStateOf[Log]=1\r\n");
    host_test::WriteDemoImages(folder);
    HostProcess zv(folder, "demo");
    const std::string greeting = "zv monitor for the 1801VM1 - type ? for help";
    ASSERT_TRUE(zv.WaitForOutput(greeting, 30000)) << zv.Output();
    // The rows reach the log at the terminal's next ticks.
    ASSERT_TRUE(WaitForFileText(folder, "VT.log", greeting)) << folder.Read("VT.log");
    zv.Signal(SIGTERM);
    ASSERT_EQ(zv.WaitForExit(10000), 0) << zv.Output();

    std::string log = folder.Read("VT.log");
    std::vector<std::string> lines;
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "every line ends in CR LF: " << log;
        lines.push_back(log.substr(at, end - at));
        at = end + 2;
    }
    // The boot disk's greeting and date, the monitor's greeting; the prompt's row is not complete.
    ASSERT_EQ(lines.size(), 9u) << log;
    EXPECT_EQ(lines[0].size(), 80u);
    EXPECT_NE(lines[0].find("  Log Started at: "), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], " ");  // the boot program's blank first row
    EXPECT_EQ(lines[3], "zv boot disk: hello from HD unit 0");
    EXPECT_EQ(lines[4].rfind("Today is ", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5], " ");
    EXPECT_EQ(lines[6], greeting);
    EXPECT_NE(lines[7].find("  Emulation stopped at: "), std::string::npos) << lines[7];
    EXPECT_EQ(lines[7].size(), 80u);
    EXPECT_EQ(lines[8], "");
}

TEST(TerminalBell, BellFromTheMachineWritesOneBellThroughAlsa)
{
    HostFolder folder;
    UseAsoundrc(folder, "pcm.!default { type file slave.pcm \"null\" file \"" + (folder.Root() / "bell.raw").string() +
                            "\" format \"raw\" }\n");
    WriteTerminalMachine(folder, "");
    HostProcess zv(folder, "zv");
    ASSERT_TRUE(WaitForFileText(folder, "machine.log", "Emulation Started..")) << zv.Output();
    std::string bell;
    for (int i = 0; i < 250 && bell.size() < 1200; i++) {
        g_usleep(20 * 1000);
        bell = host_test::ReadFile(folder.Root() / "bell.raw");
    }
    g_usleep(500 * 1000);
    bell = host_test::ReadFile(folder.Root() / "bell.raw");
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(10000), 0) << zv.Output();
    ASSERT_EQ(bell.size(), 1200u);
    // Soft ends, a loud middle.
    EXPECT_NEAR(uint8_t(bell.front()), 128, 2);
    EXPECT_NEAR(uint8_t(bell.back()), 128, 2);
    int loudest = 0;
    for (char c : bell)
        loudest = std::max(loudest, std::abs(int(uint8_t(c)) - 128));
    EXPECT_GT(loudest, 60);
}

TEST(TerminalBell, WithoutACardTheBellIsSilentAndAlsaPrintsNothing)
{
    HostFolder folder;
    UseAsoundrc(folder, "pcm.!default { type hw card 29 }\nctl.!default { type hw card 29 }\n");
    WriteTerminalMachine(folder, "");
    HostProcess zv(folder, "zv");
    ASSERT_TRUE(WaitForFileText(folder, "machine.log", "Emulation Started..")) << zv.Output();
    ASSERT_TRUE(WaitForFileText(folder, "zv_error.log", "no playback device", 10000)) << folder.Read("zv_error.log");
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(10000), 0) << zv.Output();
    EXPECT_EQ(Find(zv.Output(), "ALSA"), std::string::npos) << zv.Output();
    std::string errors = folder.Read("zv_error.log");
    size_t first = Find(errors, "no playback device");
    EXPECT_EQ(Find(errors, "no playback device", first + 1), std::string::npos) << errors;
}

namespace {

// Shots of the screen 150 ms apart: the cursor cell blinks, so they are not all alike.
bool ScreenBlinks()
{
    std::string first;
    for (int i = 0; i < 10; i++) {
        g_usleep(150 * 1000);
        std::string path = xvfb_test::Screenshot(i == 0 ? "terminal_typed" : "terminal_typed_blink");
        std::string shot = host_test::ReadFile(path);
        if (i == 0)
            first = shot;
        else if (shot != first)
            return true;
    }
    return false;
}

// "Caps Lock" and "Num Lock" as `xset q` reports the display's lights; "" when it cannot tell.
std::string DisplayLocks()
{
    std::string q = xvfb_test::Shell("xset q 2>/dev/null");
    auto state = [&](const std::string& name) -> std::string {
        size_t at = q.find(name + ":");
        if (at == std::string::npos)
            return "?";
        at = q.find_first_not_of(' ', at + name.size() + 1);
        return q.substr(at, q.compare(at, 2, "on") == 0 ? 2 : 3);
    };
    return "caps " + state("Caps Lock") + ", num " + state("Num Lock");
}

bool WaitForLocks(const std::string& wanted, int ms = 5000)
{
    for (int i = 0; i < ms / 50; ++i) {
        if (DisplayLocks() == wanted)
            return true;
        g_usleep(50 * 1000);
    }
    return false;
}

// The program under a name of its own: its keyboard block is its own, so that it owns the keyboard hook and
// sets its display's locks while other tests' instances run.
std::string OwnProgram(const HostFolder& folder)
{
    const std::string name = "zvlocks" + std::to_string(getpid());
    std::filesystem::create_hard_link(ZV_TEST_BINARY_DIR "/zv", folder.Root() / name);
    folder.Write(name + ".ini", folder.Read("zv.ini"));
    return (folder.Root() / name).string();
}

// Focuses the machine's window and clicks into its terminal.
std::string ClickCommand(const std::string& window)
{
    return "xdotool windowfocus --sync " + window + " mousemove --window " + window + " 300 250 click 1";
}

// Clicks into the terminal, then after 0.3 s runs the further xdotool steps; the exit status of xdotool.
int ClickIntoTheTerminal(const std::string& window, const std::string& steps = "")
{
    return std::system((ClickCommand(window) + " sleep 0.3" + (steps.empty() ? "" : " " + steps)).c_str());
}

// Activates the terminal: it then wants CapsLock and NumLock on, and the display has them so. The window is
// activated again until then, since the terminal's tab comes to the front only at its first output.
bool ActivateTheTerminal(const std::string& window)
{
    const std::string focus = ClickCommand(window);
    for (int i = 0; i < 10; ++i) {
        if (Display* display = XOpenDisplay(nullptr)) {
            XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
            XCloseDisplay(display);
        }
        if (std::system(focus.c_str()) != 0)
            return false;
        if (WaitForLocks("caps on, num on", 1000))
            return true;
    }
    return false;
}

void TypeIntoTheTerminal()
{
    HostFolder folder;
    WriteTerminalMachine(folder, "");
    HostProcess zv(folder, "zv", false, OwnProgram(folder));
    ASSERT_TRUE(WaitForFileText(folder, "machine.log", "Emulation Started..")) << zv.Output();
    ASSERT_TRUE(xvfb_test::WaitForWindow(" - machine.cfg$", 30));
    ASSERT_TRUE(ActivateTheTerminal(std::to_string(xvfb_test::WindowId(" - machine.cfg$")))) << DisplayLocks();
    ASSERT_EQ(std::system("xdotool key --delay 150 a ctrl+c Num_Lock KP_Up Scroll_Lock"), 0);
    bool typed = WaitForFileText(folder, "machine.log", "023\n", 10000) ||
                 WaitForFileText(folder, "machine.log", "023\r\n", 100);
    std::string log = folder.Read("machine.log");
    EXPECT_TRUE(typed) << log;
    size_t at = 0;
    // The terminal wants CapsLock on, and the display has it so: "a" types "A".
    for (const char* code : {"101", "003", "033", "101", "023"}) {
        at = Find(log, code, at);
        EXPECT_NE(at, std::string::npos) << code << " in " << log;
    }
    EXPECT_TRUE(ScreenBlinks());
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
}

}  // namespace

TEST(TerminalDisplay, KeysTypedIntoTheTerminalReachTheMachine)
{
    xvfb_test::OnVirtualDisplay(kChildFlag, TypeIntoTheTerminal);
}

namespace {

// Waits until the machine runs and its main window is shown and settled: the window's id, or "" when
// either did not come.
std::string WaitForTheMachinesWindow(const HostFolder& folder)
{
    if (!WaitForFileText(folder, "machine.log", "Emulation Started..") ||
        !xvfb_test::WaitForWindow("^zv - machine.cfg$", 30))
        return "";
    g_usleep(1500 * 1000);
    return std::to_string(xvfb_test::WindowId("^zv - machine.cfg$"));
}

// The machine's octal lines from the console log after the given position, as one text.
std::string CodesSince(const HostFolder& folder, size_t from)
{
    std::string log = folder.Read("machine.log");
    std::string codes;
    for (size_t i = from; i < log.size(); i++)
        if (log[i] >= '0' && log[i] <= '7')
            codes += log[i];
        else if (log[i] == '\n')
            codes += ' ';
    return codes;
}

void ScrollCopyAndPaste()
{
    HostFolder folder;
    WriteTerminalMachine(folder, "");
    HostProcess zv(folder, "zv", false);
    const std::string window = WaitForTheMachinesWindow(folder);
    ASSERT_NE(window, "") << zv.Output();
    std::string returns;
    for (int i = 0; i < 40; i++)
        returns += " Return";
    ASSERT_EQ(ClickIntoTheTerminal(window, "key --delay 30" + returns), 0);
    std::string forty;
    for (int i = 0; i < 40; i++)
        forty += "015 ";
    for (int i = 0; i < 200 && CodesSince(folder, 0).find(forty) == std::string::npos; i++)
        g_usleep(50 * 1000);
    ASSERT_NE(CodesSince(folder, 0).find(forty), std::string::npos) << folder.Read("machine.log");
    g_usleep(500 * 1000);

    // 40 lines: 17 rows above the screen. Two notches show 8 of them; Print Screen copies from there down.
    ASSERT_EQ(std::system("xdotool click 4 sleep 0.2 click 4 sleep 0.3 key Print"), 0);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    std::string expected = "015";
    for (int i = 1; i < 8 + 23; i++)
        expected += "\n015";
    std::string copied;
    for (int i = 0; i < 200 && copied != expected; i++) {
        if (i > 0)
            g_usleep(50 * 1000);
        gchar* text = gtk_clipboard_wait_for_text(clipboard);
        copied = text ? text : "";
        g_free(text);
    }
    xvfb_test::Screenshot("terminal_scrolled_back");
    EXPECT_EQ(copied, expected);

    // Shift with Insert types what another program put on the clipboard.
    size_t before = folder.Read("machine.log").size();
    gtk_clipboard_set_text(clipboard, "DIR\nTYPE X\n", -1);
    ASSERT_TRUE(g_spawn_command_line_async("xdotool key shift+Insert", nullptr));
    const std::string pasted = "104 111 122 015 124 131 120 105 040 130 015 ";
    for (int i = 0; i < 400 && CodesSince(folder, before).find(pasted) == std::string::npos; i++) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(25 * 1000);
    }
    EXPECT_NE(CodesSince(folder, before).find(pasted), std::string::npos) << CodesSince(folder, before);
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
}

}  // namespace

TEST(TerminalDisplay, WheelCopyAndPasteThroughTheClipboard)
{
    xvfb_test::OnVirtualDisplay(kChildFlag, ScrollCopyAndPaste);
}

namespace {

// The window menu (Alt+Space) and a click back into the terminal: the menu's key reaches the machine as
// nothing, and no key stays held (the MS7004 would repeat it).
void WindowMenuThenClickBack()
{
    HostFolder folder;
    WriteTerminalMachine(folder, "", true);
    HostProcess zv(folder, "zv", false);
    const std::string window = WaitForTheMachinesWindow(folder);
    ASSERT_NE(window, "") << zv.Output();
    ASSERT_EQ(ClickIntoTheTerminal(window, "key a"), 0);
    ASSERT_TRUE(WaitForFileText(folder, "machine.log", "141", 10000)) << folder.Read("machine.log");
    g_usleep(500 * 1000);
    size_t before = folder.Read("machine.log").size();
    ASSERT_EQ(std::system("xdotool key alt+space"), 0);
    g_usleep(800 * 1000);
    xvfb_test::Screenshot("terminal_window_menu");
    ASSERT_EQ(std::system(("xdotool mousemove --window " + window + " 300 300 click 1").c_str()), 0);
    g_usleep(3000 * 1000);
    xvfb_test::Screenshot("terminal_after_window_menu");
    EXPECT_EQ(CodesSince(folder, before), "") << folder.Read("machine.log").substr(before);
    // The keyboard still types.
    ASSERT_EQ(std::system("xdotool key b"), 0);
    EXPECT_TRUE(WaitForFileText(folder, "machine.log", "142", 10000)) << folder.Read("machine.log");
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
}

}  // namespace

TEST(TerminalDisplay, WindowMenuAndAClickBackSendNothingToTheMachine)
{
    xvfb_test::OnVirtualDisplay(kChildFlag, WindowMenuThenClickBack);
}

namespace {

// The wheel is not a key: with the MS7004 attached, Ctrl with the wheel still steps the font size, which
// the configuration keeps.
void CtrlWheelWithTheKeyboardAttached()
{
    HostFolder folder;
    WriteTerminalMachine(folder, "", true);
    HostProcess zv(folder, "zv", false);
    const std::string window = WaitForTheMachinesWindow(folder);
    ASSERT_NE(window, "") << zv.Output();
    xvfb_test::Screenshot("terminal_before_ctrl_wheel");
    ASSERT_EQ(ClickIntoTheTerminal(window, "keydown ctrl sleep 0.2 click 5 sleep 0.2 click 5 sleep 0.2 keyup ctrl"), 0);
    g_usleep(800 * 1000);
    xvfb_test::Screenshot("terminal_after_ctrl_wheel");
    zv.Signal(SIGTERM);
    ASSERT_EQ(zv.WaitForExit(), 0) << zv.Output();
    std::string cfg = folder.Read("machine.cfg");
    size_t section = Find(cfg, "[VT.ini]");
    size_t size = Find(cfg, "FontSize=", section);
    ASSERT_NE(size, std::string::npos) << cfg;
    EXPECT_GT(std::atoi(cfg.c_str() + size + 9), 0) << cfg.substr(section);
}

}  // namespace

TEST(TerminalDisplay, CtrlWheelStepsTheFontWithTheKeyboardAttached)
{
    xvfb_test::OnVirtualDisplay(kChildFlag, CtrlWheelWithTheKeyboardAttached);
}

namespace {

// Escape closes the About box and an open drop-down list of the status bar (the speed limit's) and
// reaches the machine neither time; the list opens above its button.
void EscapeClosesTheAboutBoxAndAList()
{
    HostFolder folder;
    WriteTerminalMachine(folder, "", true);
    HostProcess zv(folder, "zv", false);
    const std::string window = WaitForTheMachinesWindow(folder);
    ASSERT_NE(window, "") << zv.Output();
    ASSERT_EQ(ClickIntoTheTerminal(window), 0);
    size_t before = folder.Read("machine.log").size();
    // Help, About..
    ASSERT_EQ(
        std::system(("xdotool mousemove --window " + window + " 110 12 click 1 sleep 0.5 key Down Return").c_str()), 0);
    ASSERT_TRUE(xvfb_test::WaitForWindow("^PDP-11 Machine Emulator$", 10));
    g_usleep(500 * 1000);
    xvfb_test::Screenshot("escape_about_box");
    ASSERT_EQ(std::system("xdotool key Escape"), 0);
    for (int i = 0; i < 50 && xvfb_test::CountWindows("^PDP-11 Machine Emulator$") != 0; i++)
        g_usleep(100 * 1000);
    EXPECT_EQ(xvfb_test::CountWindows("^PDP-11 Machine Emulator$"), 0);

    // The speed limit's list ("True" at the bar's right), above its button.
    const int listX = 708, listY = 480;
    const long closed = xvfb_test::PixelAt(listX, listY);
    ASSERT_EQ(std::system(("xdotool mousemove --window " + window + " 708 589 click 1 sleep 0.5").c_str()), 0);
    xvfb_test::Screenshot("escape_speed_limit_list");
    EXPECT_NE(xvfb_test::PixelAt(listX, listY), closed);
    ASSERT_EQ(std::system("xdotool key Escape sleep 0.5"), 0);
    xvfb_test::Screenshot("escape_speed_limit_list_closed");
    EXPECT_EQ(xvfb_test::PixelAt(listX, listY), closed);
    g_usleep(1000 * 1000);
    EXPECT_EQ(CodesSince(folder, before), "") << folder.Read("machine.log").substr(before);
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
}

}  // namespace

TEST(TerminalDisplay, EscapeClosesTheAboutBoxAndAListInsteadOfReachingTheMachine)
{
    xvfb_test::OnVirtualDisplay(kChildFlag, EscapeClosesTheAboutBoxAndAList);
}

namespace {

void LockKeysFollowTheMachine()
{
    ASSERT_EQ(DisplayLocks(), "caps off, num off");
    HostFolder folder;
    WriteTerminalMachine(folder, "");
    HostProcess zv(folder, "zv", false, OwnProgram(folder));
    ASSERT_TRUE(WaitForFileText(folder, "machine.log", "Emulation Started..")) << zv.Output();
    ASSERT_TRUE(xvfb_test::WaitForWindow(" - machine.cfg$", 30));
    // The terminal controls the locks and wants both on once it is active.
    ASSERT_TRUE(ActivateTheTerminal(std::to_string(xvfb_test::WindowId(" - machine.cfg$")))) << DisplayLocks();

    // A NumLock press of the user's own is kept: the program does not turn it back on.
    ASSERT_EQ(std::system("xdotool key Num_Lock"), 0);
    EXPECT_TRUE(WaitForLocks("caps on, num off")) << DisplayLocks();
    for (int i = 0; i < 10; ++i) {
        g_usleep(50 * 1000);
        EXPECT_EQ(DisplayLocks(), "caps on, num off");
    }
    ASSERT_EQ(std::system("xdotool key Num_Lock"), 0);
    EXPECT_TRUE(WaitForLocks("caps on, num on")) << DisplayLocks();

    // At the end the display's locks are as they were before.
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
    EXPECT_EQ(DisplayLocks(), "caps off, num off");
}

}  // namespace

TEST(TerminalDisplay, TheMachinesLockKeysReachTheDisplayAndAreGivenBackAtExit)
{
    xvfb_test::OnVirtualDisplay(kChildFlag, LockKeysFollowTheMachine);
}

namespace {

// With the MS7004 attached, F1 and ScrollLock are its hold-screen key: the first press sends XOFF to the
// machine, the next XON.
void HoldScreenKeysOfTheKeyboard()
{
    HostFolder folder;
    WriteTerminalMachine(folder, "", true);
    HostProcess zv(folder, "zv", false);
    const std::string window = WaitForTheMachinesWindow(folder);
    ASSERT_NE(window, "") << zv.Output();
    ASSERT_EQ(ClickIntoTheTerminal(window, "key --delay 300 F1 F1 Scroll_Lock Scroll_Lock"), 0);
    for (int i = 0; i < 200 && CodesSince(folder, 0).find("023 021 023 021 ") == std::string::npos; i++)
        g_usleep(50 * 1000);
    EXPECT_NE(CodesSince(folder, 0).find("023 021 023 021 "), std::string::npos) << folder.Read("machine.log");
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
}

}  // namespace

TEST(TerminalDisplay, HoldScreenKeysOfTheKeyboardSendXoffAndXon)
{
    xvfb_test::OnVirtualDisplay(kChildFlag, HoldScreenKeysOfTheKeyboard);
}
