// The console tool under the headless layer: dumps and printer modes as its view shows them, the
// font limits, the keys, the attached keyboard, the view's colours and its log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "modules/main_module/CON_Class.h"
#include "sorvex/abstract_model_keyboard.h"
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
    static std::unique_ptr<CON_Class> Make(WindowedTestConfig& config,
                                           std::vector<std::pair<const char*, const char*>> keys)
    {
        for (auto& [key, value] : keys)
            config.WriteValue("Con.ini", key, value);
        auto con = std::make_unique<CON_Class>(&config, "Con");
        EXPECT_GT(con->IsInitOK(), 0);
        con->LoadInitialStates();
        WindowedTestConfig::Pump();
        return con;
    }
    static void Feed(CON_Class& con, std::vector<int> bytes)
    {
        for (int b : bytes)
            con.DumpCharCodes(b);
    }
    WindowedTestConfig config{700, 400};
};

struct DumpCase {
    std::vector<std::pair<const char*, const char*>> keys;
    std::vector<int> bytes;
    std::string shown;
};

TEST_F(ConsoleToolTest, DumpsAndPrinterModesShowWhatTheyShould)
{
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
         {0101 + CON_Class::BadFrameFlag},
         "\xAB"
         "1101\xBB"},
        {{{"PrinterMode", "1"}}, {0101 + CON_Class::BadFrameFlag}, "A"},
        {{{"PrinterMode", "1"}},
         {016, 0141, 044, 017, 0141, 015, 0177},
         "\xC0\xA4"
         "a\xA0"},
        // under SO a code of 0200 and above wraps within the byte: 0301 + 0200 is 0101
        {{{"PrinterMode", "1"}}, {016, 0301, 0377, 012, 014, 0302}, "A\xA0\n\nB"},
        {{{"PrinterMode", "2"}}, {0141, 0177, 0300, 0244}, "\xC0\xB1\xFE\xA4"},
    };
    for (const DumpCase& c : cases) {
        SCOPED_TRACE(c.shown);
        WindowedTestConfig local{700, 400};
        auto con = Make(local, c.keys);
        Feed(*con, c.bytes);
        EXPECT_EQ(Shown(*con), c.shown);
    }
}

TEST_F(ConsoleToolTest, BadFrameCommandAddsTheFlag)
{
    auto con = Make(config, {{"DumpMode", "1"}});
    con->ByteInput.DispatchCommand("BadFrame", 0101, nullptr);
    EXPECT_EQ(Shown(*con), "\xAB"
                           "1101\xBB");
}

}  // namespace
