// The console tool under the headless layer: dumps and printer modes as its view shows them, the
// font limits, the keys, the attached keyboard, the view's colours and its log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "modules/main_module/CON.h"
#include "modules/terminal_module/MS7004.h"
#include "sorvex/abstract_model_keyboard.h"
#include "support/window_png.h"
#include "support/windowed_test_config.h"

namespace {

// The view's text from its first line to the current one, lines joined by LF.
std::string Shown(CON_Class& con)
{
    std::string out;
    std::vector<std::string> lines = con.View()->GetText().GetLines();
    for (size_t i = 0; i < lines.size(); ++i)
        out += (i ? "\n" : "") + lines[i];
    return out;
}

class ConsoleToolTest : public ::testing::Test {
protected:
    // Builds a console with the given settings in its "Con.ini" section. The configuration has to
    // outlive the result, since the console keeps working with it.
    static std::unique_ptr<CON_Class> Make(WindowedTestConfig& config,
                                           std::vector<std::pair<const char*, const char*>> keys)
    {
        // Written before the console is constructed, so that it finds them when it reads its
        // settings.
        for (auto& [key, value] : keys)
            config.WriteValue("Con.ini", key, value);
        auto con = std::make_unique<CON_Class>(&config, "Con");
        EXPECT_GT(con->IsInitOK(), 0);
        con->LoadInitialStates();
        // Handles the window messages that are still waiting, so that the view is settled before a
        // test feeds it.
        windowtest::Pump();
        return con;
    }
    // The codes are ints and not bytes, because one may carry the bad frame flag above its eight
    // bits.
    static void Feed(CON_Class& con, std::vector<int> bytes)
    {
        for (int b : bytes)
            con.DumpCharCodes(b);
    }
    // A member of the fixture, so it is destroyed after the consoles that the test bodies hold as
    // locals.
    WindowedTestConfig config_{700, 400};
};

// One console setup, the codes fed to it and the text the view has to show, in single-byte
// characters: \xAB and \xBB are the brackets around a code.
struct DumpCase {
    std::vector<std::pair<const char*, const char*>> keys;
    std::vector<int> bytes;
    std::string shown;
};

TEST_F(ConsoleToolTest, DumpsAndPrinterModesShowWhatTheyShould)
{
    // The literals are split after a hex escape because the digits that follow would otherwise be
    // read as part of it. In mode 1 the code 0101 shows as A, 015 leaves nothing, 012 starts a new
    // line and 033 appears as a bracketed number; mode 2 brackets 015 and 012 too and still breaks
    // the line after 012. Mode 4 with three columns writes a row of numbers, then a row of
    // characters, and the fourth code opens the next block. The bad frame flag adds 01000, so 0101
    // becomes 1101, while printer mode 1 still prints A.
    const DumpCase cases[] = {
        {{{"DumpMode", "1"}},
         {0101, 015, 012, 033, 0301},
         "A\n\xAB"
         "033\xBB\xAB"
         "301\xBB"},
        {{{"DumpMode", "2"}},
         {0101, 015, 012, 0102},
         "A\xAB"
         "015\xBB\xAB"
         "012\xBB\nB"},
        {{{"DumpMode", "3"}},
         {040, 011},
         "\xAB"
         "040\xBB\xAB"
         "011\xBB"},
        {{{"DumpMode", "4"}, {"DumpCols", "3"}}, {0101, 0102, 0103, 0104}, "101 102 103 \n A   B   C  \n\n104 "},
        {{{"DumpMode", "5"}, {"DumpCols", "2"}}, {007, 040, 0101}, "007 040 \nBel \x85\x85\x85 \n\n101 "},
        {{{"DumpMode", "6"}, {"DumpCols", "2"}}, {007, 001, 0101}, "Bel 001 \n\n A  "},
        {{{"DumpMode", "4"}, {"DumpRadix", "16"}}, {0101}, "41  "},
        {{{"DumpMode", "7"}, {"DumpRadix", "16"}}, {0101, 0102}, "41 42 "},
        {{{"DumpMode", "7"}, {"DumpRadix", "10"}}, {7}, "  7 "},
        {{{"DumpMode", "1"}, {"DumpRadix", "10"}},
         {0200},
         "\xAB"
         "128\xBB"},
        {{{"DumpMode", "1"}},
         {0101 + CON_Class::kBadFrameFlag},
         "\xAB"
         "1101\xBB"},
        {{{"PrinterMode", "1"}}, {0101 + CON_Class::kBadFrameFlag}, "A"},
        {{{"PrinterMode", "1"}},
         {016, 0141, 044, 017, 0141, 015, 0177},
         "\xC0\xA4"
         "a\xA0"},
        // under SO a code of 0200 and above wraps within the byte: 0301 + 0200 is 0101
        {{{"PrinterMode", "1"}}, {016, 0301, 0377, 012, 014, 0302}, "A\xA0\n\nB"},
        {{{"PrinterMode", "2"}}, {0141, 0177, 0300, 0244}, "\xC0\xB1\xFE\xA4"},
    };
    for (const DumpCase& c : cases) {
        // A failure is reported with the wanted text, which tells the cases of the table apart.
        SCOPED_TRACE(c.shown);
        // Each case gets a configuration of its own, so that a setting such as DumpRadix does not
        // reach the next one.
        WindowedTestConfig local{700, 400};
        auto con = Make(local, c.keys);
        Feed(*con, c.bytes);
        EXPECT_EQ(Shown(*con), c.shown);
    }
}

TEST_F(ConsoleToolTest, BadFrameCommandAddsTheFlag)
{
    auto con = Make(config_, {{"DumpMode", "1"}});
    // The command takes the plain code, and the console adds the flag itself: 0101 is shown as
    // 1101, just as when the flag comes with the code.
    con->ByteInput.DispatchCommand("BadFrame", 0101, nullptr);
    EXPECT_EQ(Shown(*con), "\xAB"
                           "1101\xBB");
}

TEST_F(ConsoleToolTest, CtrlWheelStepsTheFontWithinItsLimits)
{
    // The limits are 14 and 36: a step beyond either leaves the size alone, while 20 can go both
    // ways. A distance of 0 changes nothing.
    struct Case {
        const char* size;
        int distance;
        bool grows, shrinks;
    } cases[] = {{"36", 120, false, false},
                 {"14", -120, false, false},
                 {"20", 120, true, false},
                 {"20", -120, false, true},
                 {"20", 0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.size) + " " + std::to_string(c.distance));
        WindowedTestConfig local{700, 400};
        auto con = Make(local, {{"FontSize", c.size}});
        const int before = con->FontSize.GetValue();
        // The array is indexed by scan code, and the high bit means that the key is down.
        local.GetHostKeyStates()[0x1D] = 0x80;  // left Ctrl
        // The distance travels in the high word of wParam. The cast keeps the bits of a negative
        // one, so -120 becomes 0xFF88 and reads as -120 again when taken as a signed 16-bit value.
        con->OnMouseWheel(nullptr, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(c.distance)), 0);
        const int after = con->FontSize.GetValue();
        EXPECT_EQ(after > before, c.grows);
        EXPECT_EQ(after < before, c.shrinks);
        EXPECT_GE(after, 14);
        EXPECT_LE(after, 36);
    }
}

// Ctrl with the extended Delete clears the view, PrintScreen's key-up copies it, a typed
// character goes to the output.
TEST_F(ConsoleToolTest, KeysClearCopyAndType)
{
    auto con = Make(config_, {{"DumpMode", "0"}});
    std::vector<int> typed;
    // Stands at the other end of the console's output and notes every code it receives.
    struct Sink : SocketOwnerClass {
        explicit Sink(std::vector<int>& out)
            : ObjectClass(nullptr, "tool", "Sink", "", nullptr, false),
              Input("stream", "ByteStream", "", this, MakeCallback<&Sink::Receive>(this)), out_(out)
        {
        }
        void Receive(SocketData d, SocketClass*) { out_.push_back(int(d)); }
        Input_SocketClass Input;
        std::vector<int>& out_;
    } sink(typed);
    // Zero means that the connection was made.
    ASSERT_EQ(con->ByteOutput.ConnectTo(&sink.Input), 0);
    Feed(*con, {'h', 'i'});
    const HWND w = con->GetFocusWindow();
    // The scan code stands in bits 16 to 23 and bit 24 marks an extended key. Bits 30 and 31 are
    // both set in a key-up message: the key was down before and is now released.
    con->OnKeyMessage(w, WM_KEYUP, VK_SNAPSHOT, LPARAM((0x37u << 16) | (1u << 24) | (3u << 30)));
    ASSERT_TRUE(OpenClipboard(w));
    HANDLE data = GetClipboardData(CF_TEXT);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(data))), "hi");
    GlobalUnlock(data);
    EmptyClipboard();  // the clipboard gives its data back
    CloseClipboard();

    con->OnKeyMessage(w, WM_CHAR, 'q', LPARAM(0x10u << 16));
    EXPECT_EQ(typed, std::vector<int>{'q'});
    con->OnKeyMessage(w, WM_KEYDOWN, VK_DELETE, LPARAM((0x53u << 16) | (1u << 24)));
    EXPECT_EQ(Shown(*con), "hi");  // without Ctrl nothing
    BYTE keys[256] = {};
    // As in the Windows key state array, the high bit of an entry marks a key that is down.
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    EXPECT_EQ(con->OnKeyMessage(w, WM_KEYDOWN, VK_DELETE, LPARAM((0x53u << 16) | (1u << 24))), 0);
    // The keyboard state belongs to the thread and not to the console, so Ctrl is released again
    // before later tests run.
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    EXPECT_EQ(Shown(*con), "");
    // Both ends are taken apart by hand. The sink is declared after the console and destroyed
    // before it, so the console's output would be left with a peer that is gone.
    sink.Input.RemovePeer(&con->ByteOutput);
    con->ByteOutput.RemovePeer(&sink.Input);
}

// A keyboard object stands in for the MS7004: keys with a scan code go to it, and while the
// console is active it has the window and the nine system keys captured.
TEST_F(ConsoleToolTest, AttachedKeyboardTakesTheKeysAndTheCapture)
{
    // Declared before the console, so it still exists when the console that refers to it is
    // destroyed.
    struct TestKeyboard : ObjectClass, AbstractKeyboard_Interface {
        TestKeyboard()
            : ObjectClass(nullptr, "tool", "TestKeyboard", "Kbd", nullptr, false), AbstractKeyboard_Interface(this)
        {
        }
        int OnKeyMessage(HWND, UINT message, WPARAM, LPARAM) override
        {
            messages.push_back(message);
            // A value that the console does not return in the other key tests, so getting it back
            // shows that the keyboard's own result was passed on.
            return 7;
        }
        void Poll() override { ++polls; }
        std::vector<UINT> messages;
        int polls = 0;
    } keyboard;
    auto con = Make(config_, {});
    ASSERT_TRUE(con->AttachKeyboard(&keyboard));
    const HWND w = con->GetFocusWindow();
    EXPECT_EQ(con->OnKeyMessage(w, WM_KEYDOWN, 'A', LPARAM(0x1Eu << 16)), 7);
    EXPECT_EQ(con->OnKeyMessage(w, WM_CHAR, 'a', 0), 0);  // no scan code: not passed
    EXPECT_EQ(keyboard.messages, std::vector<UINT>{WM_KEYDOWN});
    // The console's timer is what polls the attached keyboard, once per tick.
    con->OnTimer();
    EXPECT_EQ(keyboard.polls, 1);
    con->OnActivate(true);
    EXPECT_EQ(config_.GetCaptureWindow(), w);
    // The codes are scan codes, with 0x80 added for an extended key: 0x38 is the left Alt and 0xB8
    // the right one.
    for (uint8_t key : {0x38, 0xB8, 0xDB, 0xDC, 0xDD, 0x44, 0x45, 0x3A, 0x46})
        EXPECT_TRUE(config_.IsKeyCaptured(key)) << int(key);
    // Losing the focus has to give back both the window and the keys, or other windows would go
    // without them.
    con->OnActivate(false);
    EXPECT_EQ(config_.GetCaptureWindow(), nullptr);
    EXPECT_FALSE(config_.IsKeyCaptured(0x38));
}

// The MS7004 keyboard attaches as the console's keyboard and gets its key messages.
TEST_F(ConsoleToolTest, MS7004AttachesAsTheKeyboard)
{
    auto con = Make(config_, {});
    MS7004 keyboard(&config_, "Kbd");
    ASSERT_GT(keyboard.IsInitOK(), 0);
    ASSERT_TRUE(con->AttachKeyboard(&keyboard));
    // The cast picks the keyboard's interface part, whose address may differ from that of the
    // whole object.
    EXPECT_EQ(con->GetKeyboard(), static_cast<AbstractKeyboard_Interface*>(&keyboard));
    con->OnKeyMessage(con->GetFocusWindow(), WM_KEYDOWN, 'A', LPARAM(0x1Eu << 16));
    // Only the run through a key press, its release and a timer tick is exercised here; no result
    // is checked.
    con->OnKeyMessage(con->GetFocusWindow(), WM_KEYUP, 'A', LPARAM((0x1Eu << 16) | (3u << 30)));
    con->OnTimer();
}

// The view's background: the paper colour in the printer modes, the dump colour else.
TEST_F(ConsoleToolTest, ViewColoursOfPrinterAndDumpModes)
{
    // "0" switches the printer off, which leaves the console in its dump view.
    for (const char* mode : {"1", "0"}) {
        WindowedTestConfig local{700, 400};
        auto con = Make(local, {{"PrinterMode", mode}});
        // The view is painted before the pixel is read; otherwise GetPixel could return what was
        // there before.
        con->View()->Refresh();
        windowtest::Pump();
        HDC dc = GetDC(con->GetFocusWindow());
        // The view is still empty, so this point shows the background and no text.
        const COLORREF pixel = GetPixel(dc, 10, 40);
        ReleaseDC(con->GetFocusWindow(), dc);
        EXPECT_EQ(pixel, *mode == '1' ? RGB(201, 199, 181) : RGB(181, 199, 201)) << mode;
    }
}

// A look at both modes: printed KOI-7 text on paper with its margin, and a column dump.
TEST_F(ConsoleToolTest, ScreenshotsOfPrinterAndDumpModes)
{
    // The pictures go into the build folder and not among the sources.
    const std::filesystem::path folder = std::filesystem::path(ZV_TEST_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    struct Shot {
        const char* name;
        std::vector<std::pair<const char*, const char*>> keys;
    } shots[] = {{"console_printer_mode", {{"PrinterMode", "1"}}},
                 {"console_dump_mode_5", {{"DumpMode", "5"}, {"DumpCols", "8"}}}};
    for (const Shot& shot : shots) {
        WindowedTestConfig local{700, 400};
        auto con = Make(local, shot.keys);
        // 016 and 017 switch the character set, so "priwet" is printed in the other one and
        // "WORLD" in Latin letters again. The unsigned loop variable keeps a code above 0177 from
        // turning negative.
        for (unsigned char c : std::string("HELLO, \016priwet\017 WORLD\r\n\tTAB\r\n\007 Esc\033 "))
            con->DumpCharCodes(c);
        con->View()->Refresh();
        windowtest::Pump();
        const std::string path = (folder / (std::string(shot.name) + ".png")).string();
        // Only the saving is checked; the pictures themselves are meant to be looked at.
        EXPECT_TRUE(testsupport::SaveWindowPng(local.GetWindow(), path));
    }
}

// "ProtectLog" marks the log's size, "ClearLog" cuts it back there.
TEST_F(ConsoleToolTest, LogIsClearedBackToItsProtectedPart)
{
    auto con = Make(config_, {{"DumpMode", "0"}});
    con->Log.SetState(1);
    Feed(*con, {'k', 'e', 'p', 't', '\n'});
    // The mark is set after "kept" and its line end, so whatever is logged from here on can be
    // cleared.
    con->TextInput.DispatchCommand("ProtectLog", 0, nullptr);
    Feed(*con, {'g', 'o', 'n', 'e', '\n'});
    // Writes the waiting text to the file first, so that "gone" is really there for the clearing
    // to cut off.
    con->View()->FlushLog(true);
    con->TextInput.DispatchCommand("ClearLog", 0, nullptr);
    const std::string path = con->View()->GetText().GetLogFile();
    EXPECT_NE(path.find(std::string(con->GetTabTitle()) + ".log"), std::string::npos) << path;
    // Ends the logging before the file is opened for reading.
    con->Log.SetState(0);
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The log ends its lines with CR LF although the console was fed a bare LF, hence the binary
    // read above: six bytes remain.
    EXPECT_EQ(text.str(), "kept\r\n");
    // The console is destroyed before its log file is removed, as Windows does not normally delete
    // a file that is still open.
    con.reset();
    std::filesystem::remove(path);
}

}  // namespace
