/*
 * Pins down how settings are parsed, formatted and kept in ini files. The first tests cover the
 * pure conversions of numbers, colours and escaped texts. The file tests then write exact bytes,
 * read a value through one of the readers and compare both the result and the file, since a read
 * may also correct or complete the file. The last ones cover the program's own settings file, file
 * names, whole sections and writes from two threads.
 */
#include "sorvex/ini_filer.h"

#include "platform/os/profile.h"
#include "test_start_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The prefix picks the base and parsing stops at the first unfit character, so "08" is octal and
// gives 0. In binary an x counts as a set bit: 1, x, 1 is 7. Values wrap at 32 bits, so 4294967295
// reads as -1.
TEST(IniNumbers, ParseByPrefix)
{
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"0x1F", 31},       {"0X1f", 31},       {"0B101", 5},  {"0b", 0}, {"0b1x1", 7},
        {"0177560", 65392}, {"-12", -12},       {"12abc", 12}, {"0", 0},  {"", 0},
        {"4294967295", -1}, {"0xFFFFFFFF", -1}, {"08", 0},     {"-", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseNumber(c.text), c.value) << c.text;
}

// Formats 0 to 4 are unsigned, signed, octal, hexadecimal and binary. 0 and 1 get no prefix in
// hexadecimal, nor 1 in binary. Binary uses the low 16 bits without leading zeros, so 65536 leaves
// the bare prefix and 0x1A005 prints as 0xA005.
TEST(IniNumbers, FormatByFormat)
{
    const struct {
        int value;
        int format;
        const char* text;
    } cases[] = {
        {0, 3, "0"},      {1, 3, "1"},           {1, 4, "1"},
        {65536, 4, "0b"}, {8, 2, "010"},         {65392, 2, "0177560"},
        {31, 3, "0x1F"},  {5, 4, "0b101"},       {0x1A005, 4, "0b1010000000000101"},
        {-2, 1, "-2"},    {-2, 0, "4294967294"}, {300, 0, "300"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatNumber(c.value, c.format), c.text) << c.value << " format " << c.format;
    // Colours have their own formatter, so this format gives no number text.
    EXPECT_EQ(FormatNumber(42, kFormatColor), "");
}

// Picks the first entry not below the value, or the last entry if there is none. It is not the
// nearest or an equal one: 1 gives 5, because 5 stands before 1 in the list, and 11 gives 10.
TEST(IniNumbers, SnapWalksTheListInItsOrder)
{
    const int list[] = {5, 1, 10};
    const struct {
        int value, snapped;
    } cases[] = {{3, 5}, {1, 5}, {10, 10}, {11, 10}, {-4, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(list[SnapIndex(c.value, list)], c.snapped) << c.value;
    EXPECT_EQ(SnapIndex(3, std::span<const int>()), -1);
}

TEST(IniColors, TextsBothWays)
{
    // 181 + 199 * 256 + 201 * 65536 is 0xC9C7B5: the text names red first, and red is the low
    // byte.
    EXPECT_EQ(ParseColor("181,199,201"), 0xC9C7B5u);
    EXPECT_EQ(ParseColor("181 199 201"), 0xC9C7B5u);
    EXPECT_EQ(ParseColor("181, 199, 201"), 0xC9C7B5u);
    EXPECT_EQ(ParseColor("255 128 0"), 0x0080FFu);
    EXPECT_EQ(ParseColor("300,0,0"), 300u);  // added, not masked
    EXPECT_EQ(ParseColor("7"), 7u);          // missing components are 0
    EXPECT_EQ(FormatColor(0xC9C7B5), "181,199,201");
}

// An octal escape takes at most three digits, so "\1018" is A and then 8, and 777 is cut to one
// byte. A hexadecimal one takes up to two. An unknown escape gives its character, and a decoded
// zero ends the text.
TEST(IniEscapes, DecodeTable)
{
    const struct {
        const char* stored;
        std::string decoded;
    } cases[] = {
        {"\\033/Z", "\x1b/Z"},
        {"\\101", "A"},
        {"\\x41", "A"},
        {"\\x4G", std::string("\x04G")},
        {"\\q", "q"},
        {"ab\\", "ab"},
        {"ab\\0cd", "ab"},
        {"\\0", ""},
        {"A\\101\\x41\\n\\q", "AAA\nq"},
        {"\\\"\\'\\\\", "\"'\\"},
        {"\\a\\b\\f\\n\\r\\t\\v", "\a\b\f\n\r\t\v"},
        {"\\xZ", "Z"},
        {"\\1018", "A8"},
        {"\\777", "\xff"},
        {"\\8", "8"},
        {"\\x00rest", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnescapeText(c.stored), c.decoded) << c.stored;
    // The second argument limits how many stored characters are read.
    EXPECT_EQ(UnescapeText("abcdef", 3), "abc");
}

// Quotes, control characters and high bytes become three octal digits, so a digit that follows
// can't be drawn into the escape. Backslashes stay as they are. A null text gives nothing at all,
// an empty one a pair of quotes.
TEST(IniEscapes, Encode)
{
    EXPECT_EQ(EscapeText("a\"b"), "\"a\\042b\"");
    EXPECT_EQ(EscapeText("\\n\x1b\xff"), "\"\\n\\033\\377\"");
    EXPECT_EQ(EscapeText(nullptr), "");
    EXPECT_EQ(EscapeText(""), "\"\"");
}

// Gives each test its own temporary folder. The ini file does not exist until a test or a call
// under test writes it.
class IniFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so it needs a buffer it may change.
        std::string templ = (fs::temp_directory_path() / "zv_ini_XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        file_ = (dir_ / "test.ini").string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Binary mode keeps line ends as given, and the unnamed stream is closed at the end of the
    // statement, before anything reads the file.
    void Put(const std::string& content) { std::ofstream(file_, std::ios::binary) << content; }
    std::string Get() const
    {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    const char* F() const { return file_.c_str(); }

    fs::path dir_;
    std::string file_;
};

TEST_F(IniFile, RangedReadCorrectsTheFile)
{
    Put("[S]\nFontSize=40\n");
    // The stored 40 is above the limit of 36, so the file is corrected too, even though the last
    // argument is true. That flag just keeps the default of a missing key from being written, as
    // the next test shows.
    EXPECT_EQ(IniReadIntRanged(F(), "FontSize", 20, 0, "S", 14, 36, true), 36);
    EXPECT_EQ(Get(), "[S]\nFontSize=36\n");
    // Now 36 is below 40 and is raised. The next line reads 40 because this call rewrote the file.
    EXPECT_EQ(IniReadIntRanged(F(), "FontSize", 20, 0, "S", 40, 50, false), 40);
    EXPECT_EQ(IniReadIntRanged(F(), "FontSize", 20, 0, "S", 0, 0, false), 40);  // no limit
}

TEST_F(IniFile, RangedReadOfAMissingKey)
{
    EXPECT_EQ(IniReadIntRanged(F(), "Addr", 0177560, kFormatOctal, "S", 0, 0, true), 0177560);
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_EQ(IniReadIntRanged(F(), "Addr", 0177560, kFormatOctal, "S", 0, 0, false), 0177560);
    // A file made by the call has CR LF line ends, while one that already uses LF keeps them, as
    // the end of this test shows.
    EXPECT_EQ(Get(), "[S]\r\nAddr=0177560\r\n");
    Put("[S]\nAddr=\n");  // empty counts as missing
    EXPECT_EQ(IniReadIntRanged(F(), "Addr", 5, kFormatHex, "S", 0, 0, false), 5);
    EXPECT_EQ(Get(), "[S]\nAddr=0x5\n");
}

TEST_F(IniFile, ListedReadSnapsAndWritesBack)
{
    // 301 goes up to 1200, 20000 lies past the list and gets its last entry, and 50 gets the
    // first.
    const int rates[] = {110, 300, 1200, 9600};
    const struct {
        const char* stored;
        int read;
        bool rewritten;
    } cases[] = {
        {"301", 1200, true}, {"20000", 9600, true}, {"50", 110, true}, {"300", 300, false}, {"0x12C", 300, false}};
    for (const auto& c : cases) {
        Put(std::string("[S]\nBaud=") + c.stored + "\n");
        // Values are compared, not texts: 0x12C is 300 and listed, so the line keeps its
        // hexadecimal form.
        EXPECT_EQ(IniReadIntListed(F(), "Baud", 9600, 0, "S", rates, 4, false), c.read) << c.stored;
        std::string expect =
            c.rewritten ? "[S]\nBaud=" + std::to_string(c.read) + "\n" : std::string("[S]\nBaud=") + c.stored + "\n";
        EXPECT_EQ(Get(), expect);
    }
}

TEST_F(IniFile, NamedReadUsesNames)
{
    const ValueNameTable modes = {{0, "None"}, {1, "First"}, {2, "Error"}, {3, "Warning"}, {4, "Any"}};
    // The missing key gives the default, and the file gets its name instead of the number.
    EXPECT_EQ(IniReadIntNamed(F(), "Mode", 2, 0, "S", &modes), 2);
    EXPECT_EQ(Get(), "[S]\r\nMode=Error\r\n");
    Put("[S]\nMode=Warning\n");
    EXPECT_EQ(IniReadIntNamed(F(), "Mode", 2, 0, "S", &modes), 3);
    Put("[S]\nMode=warning\n");  // names compare with case: a number text of 0
    EXPECT_EQ(IniReadIntNamed(F(), "Mode", 2, 0, "S", &modes), 0);
    EXPECT_EQ(Get(), "[S]\nMode=warning\n");
    Put("[S]\nMode=7\n");
    // 7 is beyond the table, so the last entry is taken and written back by its name.
    EXPECT_EQ(IniReadIntNamed(F(), "Mode", 2, 0, "S", &modes), 4);
    EXPECT_EQ(Get(), "[S]\nMode=Any\n");

    // Entries with empty names are read and written as numbers in the given format. 9 goes up to
    // 16, stored as 0x10.
    const ValueNameTable unnamed = {{0, ""}, {16, ""}};
    fs::remove(file_);
    EXPECT_EQ(IniReadIntNamed(F(), "Bits", 16, kFormatHex, "S", &unnamed), 16);
    EXPECT_EQ(Get(), "[S]\r\nBits=0x10\r\n");
    Put("[S]\nBits=9\n");
    EXPECT_EQ(IniReadIntNamed(F(), "Bits", 16, kFormatHex, "S", &unnamed), 16);
    EXPECT_EQ(Get(), "[S]\nBits=0x10\n");
}

TEST_F(IniFile, ColorReadAndWrite)
{
    EXPECT_EQ(IniReadColor(F(), "Back", 0xC9C7B5, "S", true), 0xC9C7B5u);
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_EQ(IniReadColor(F(), "Back", 0xC9C7B5, "S", false), 0xC9C7B5u);
    EXPECT_EQ(Get(), "[S]\r\nBack=181,199,201\r\n");
    EXPECT_TRUE(IniWriteInt(F(), "Back", 0x0080FF, kFormatColor, "S"));
    // The limits 1 and 2 don't touch a value read as a colour, which comes back whole.
    EXPECT_EQ(IniReadIntRanged(F(), "Back", 0, kFormatColor, "S", 1, 2, false), 0x0080FF);
}

TEST_F(IniFile, EscapedStringsRoundTrip)
{
    char out[kIniValueSize];
    // Returns the length of the decoded text, 4 characters, although the stored form is longer.
    EXPECT_EQ(IniReadEscapedString(F(), "Text", out, "a\"b\n", "S"), 4);
    EXPECT_STREQ(out, "a\"b\n");
    EXPECT_EQ(Get(), "[S]\r\nText=\"a\\042b\\012\"\r\n");

    Put("[S]\nText=\"\"\n");  // two quotes read as empty: replaced by the default
    EXPECT_EQ(IniReadEscapedString(F(), "Text", out, "dflt", "S"), 4);
    EXPECT_EQ(Get(), "[S]\nText=\"dflt\"\n");

    ASSERT_TRUE(IniWriteEscapedString(F(), "Text", "x\\ny", "S"));  // a backslash is written unchanged
    // The stored backslash and n are decoded when read, so the text that comes back differs from
    // the one written.
    EXPECT_EQ(IniReadEscapedString(F(), "Text", out, "", "S"), 3);
    EXPECT_STREQ(out, "x\ny");

    // A null text empties the value but keeps the key.
    ASSERT_TRUE(IniWriteEscapedString(F(), "Text", nullptr, "S"));
    EXPECT_EQ(Get(), "[S]\nText=\n");
}

TEST_F(IniFile, EscapedWriteKeepsItsWholeLength)
{
    // The worst case for length: each of the 255 characters needs four, so 1020 plus two quotes
    // have to reach the file uncut.
    std::string controls(255, '\x01');
    ASSERT_TRUE(IniWriteEscapedString(F(), "Text", controls.c_str(), "S"));
    std::string stored(2048, '\0');
    uint32_t n = platform::GetPrivateProfileStringA("S", "Text", "", stored.data(), 2048, F());
    EXPECT_EQ(n, 255u * 4);  // quotes removed by the read
    EXPECT_EQ(UnescapeText(stored.substr(0, n)), controls);
}

TEST_F(IniFile, ProgramSettingsFile)
{
    TestStartFolder();  // fixes the folder unless an earlier test did
    const std::string start = IniFolder();
    // The program name is shared by the whole process, so a copy is kept and put back at the end
    // for other tests.
    const std::string programName = IniProgramName();
    SetIniProgramName("zvtest");
    EXPECT_EQ(ProgIniFileName(), start + "zvtest.ini");
    // Reading a missing key also writes its default. That is why Flag stands before Num in the
    // file below, although its value 0 is written later.
    EXPECT_TRUE(ProgIniReadBool("Flag", true, "Main"));
    EXPECT_TRUE(ProgIniWriteInt("Num", 255, kFormatHex, "Main"));
    EXPECT_EQ(ProgIniReadInt("Num", 0, 0, "Main"), 255);
    EXPECT_TRUE(ProgIniWriteBool("Flag", false, "Main"));
    EXPECT_FALSE(ProgIniReadBool("Flag", true, "Main"));
    EXPECT_TRUE(ProgIniWriteString("Name", "text", "Main"));
    char buf[kIniValueSize];
    EXPECT_EQ(ProgIniReadString("Name", buf, "Main"), 4);
    std::ifstream in(start + "zvtest.ini");
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "[Main]\r\nFlag=0\r\nNum=0xFF\r\nName=text\r\n");
    fs::remove(start + "zvtest.ini");
    SetIniProgramName(programName.c_str());
}

// Backslashes become slashes. A leading slash, a drive letter or two leading backslashes mark a
// full name. One leading backslash does not, so the folder's own slash is followed by a second
// one.
TEST(IniNames, FileNameRule)
{
    std::string folder = IniFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    const struct {
        const char* name;
        std::string full;
    } cases[] = {
        {"zv.ini", folder + "zv.ini"},
        {"cfg\\machine.cfg", folder + "cfg/machine.cfg"},
        {"\\single.ini", folder + "/single.ini"},
        {"/abs/x.ini", "/abs/x.ini"},
        {"C:\\zod\\x.ini", "C:/zod/x.ini"},
        {"\\\\server\\x.ini", "//server/x.ini"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IniFullName(c.name), c.full) << c.name;
}

struct SectionCase {
    // A section's content and what the reader must leave in a buffer of the given size. The
    // expected strings are built with a length because each line in them ends in a zero.
    const char* content;
    const char* section;
    size_t size;
    std::string expected;  // the bytes before the final zero
};

TEST_F(IniFile, SectionReader)
{
    // Blanks in a section's name don't count. Lines lose their leading blanks but keep the
    // trailing ones, and comments and empty lines are left out. With 6 bytes, "abcdefgh" is cut to
    // 4 characters to leave room for the line's zero and the final one.
    const SectionCase cases[] = {
        {"[ my  sec ] ; note\n  key = v  \n; comment\n\n\r\nnext\r\n  [other]\nx\n", "mysec", 256,
         std::string("key = v  \0next\0", 15)},
        {"[Sec]\nabcde\nxyz\n", "Sec", 256, std::string("abcde\0xyz\0", 10)},
        {"[sec]\nabcde\n", "Sec", 256, ""},                              // case decides
        {"[Sec\nabc\n[Sec]\nok\n", "Sec", 256, std::string("ok\0", 3)},  // no ']' names no section
        {"[Sec]\none\n[Sec]\ntwo\n", "Sec", 256, std::string("one\0", 4)},
        {"[A]\nx\n[Sec]\nlast", "Sec", 256, std::string("last\0", 5)},  // no final LF
        {"[Sec]\nabcdefgh\n", "Sec", 6, std::string("abcd\0", 5)},      // both terminators fit
        {"[Sec]\nab\ncd\n", "Sec", 5, std::string("ab\0", 3)},
        {"[Sec]\nab\n", "Sec", 2, ""},
        {"x=1\n[Sec] [Sec2]\nin\n", "Sec", 256, std::string("in\0", 3)},
    };
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(c.content);
        Put(c.content);
        // Filled with a byte other than zero, so a terminator that was not written can't pass
        // unnoticed.
        std::string buf(c.size, '\x7f');
        int n = IniReadSection(F(), buf.data(), c.size, c.section);
        // The returned length includes the zero after each line but not the final one.
        EXPECT_EQ(static_cast<size_t>(n), c.expected.size());
        EXPECT_EQ(buf.substr(0, c.expected.size()), c.expected);
        EXPECT_EQ(buf[c.expected.size()], '\0');
    }
}

TEST_F(IniFile, SectionReaderEdges)
{
    char buf[16];
    // Shows that a missing file still leaves a terminated, empty result in the buffer.
    buf[0] = 'x';
    EXPECT_EQ(IniReadSection((dir_ / "none.cfg").c_str(), buf, sizeof buf, "Sec"), 0);
    EXPECT_EQ(buf[0], '\0');
    // A header of 5000 characters must be passed over as one line and must not hide the section
    // after it.
    Put("[" + std::string(5000, 'H') + "]\nx\n[Sec]\nok\n");
    EXPECT_EQ(IniReadSection(F(), buf, sizeof buf, "Sec"), 3);
    EXPECT_STREQ(buf, "ok");
}

// The whole section, past any buffer's size: 60,000 lines of 19 bytes and the one after them.
TEST_F(IniFile, WholeSectionHasNoLimit)
{
    std::string content = "[objects]\r\n", expected;
    for (int i = 0; i < 60000; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "S%05d = Main:Byte", i);
        content += std::string(line) + "\r\n";
        expected += std::string(line) + '\0';
    }
    content += "[next]\r\nx\r\n";
    Put(content);
    const std::vector<char> lines = IniReadWholeSection(F(), "objects");
    // 60,000 times 19 bytes are 1,140,000, plus the final zero.
    ASSERT_EQ(lines.size(), expected.size() + 1);
    // Compared inside EXPECT_TRUE, so a failure doesn't print more than a megabyte of text.
    EXPECT_TRUE(std::string(lines.data(), expected.size()) == expected);
    EXPECT_EQ(lines.back(), '\0');
    const std::vector<char> none = IniReadWholeSection(F(), "missing");
    // A missing section gives a single zero, not an empty vector, so a caller can look at the
    // first byte in either case.
    EXPECT_EQ(none, std::vector<char>(1, '\0'));
}

using IniFileThreaded = IniFile;

TEST_F(IniFileThreaded, IntegerWritesFromTwoThreads)
{
    // Both threads rewrite the same file under different keys. An update that overwrote the other
    // thread's would leave an older number or no key at all.
    auto writer = [&](const char* key, int base) {
        for (int i = 0; i < 40; ++i)
            IniWriteInt(F(), key, base + i, i % 2 ? kFormatHex : kFormatOctal, "S");
    };
    std::thread a(writer, "A", 1000), b(writer, "B", 2000);
    a.join();
    b.join();
    // The last round, i = 39, writes 1000 + 39. The default of 0 can't be mistaken for it, so a
    // lost key fails the check.
    EXPECT_EQ(IniReadIntRanged(F(), "A", 0, 0, "S", 0, 0, true), 1039);
    EXPECT_EQ(IniReadIntRanged(F(), "B", 0, 0, "S", 0, 0, true), 2039);
}

}  // namespace
