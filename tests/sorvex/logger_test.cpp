/*
 * Tests log files that are addressed by slot number. OpenErrorLog opens zv_error.log in the
 * working folder, OpenLogFile hands out further slots, and writing, marking, truncating and
 * closing then take a slot. Refusals are reported in the error log, so the tests open it first.
 * Results are read back from disk byte by byte, since line ends are part of what is checked. Cases
 * in which opening the error log ends the process run in a child process. The last test writes
 * from several threads at once.
 */
#include "sorvex/logger.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "sorvex/date_time_texts.h"
#include "sorvex/main_classes.h"

namespace fs = std::filesystem;

namespace {

// A file that is missing reads as an empty string too, so tests that need the difference ask
// fs::exists.
std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary) << text;
}

// Splits at CR LF; every line must end with it.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Each step goes on two characters after the line end just found. For "a\r\nb\r\n" the lines
    // are "a" and "b", and start ends at 6, the size of the text.
    for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(text.substr(start, at - start));
    // Anything left over means that the last line was not finished.
    EXPECT_EQ(start, text.size()) << "text after the last line end";
    return lines;
}

// Runs each test in a fresh folder of its own with the error log opened there.
class LogFolder : public ::testing::Test {
protected:
    // Prepares the folder only. The test calls OpenErrorLog itself, so it can first place files
    // that the opening has to deal with.
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zv_logger_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        previous_ = fs::current_path();
        fs::current_path(folder_);
    }
    void TearDown() override
    {
        // Leaves the folder before deleting it, so the process is not left in a folder that is
        // gone.
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }
    std::string ErrorLog() const { return ReadFile(folder_ / "zv_error.log"); }

    fs::path folder_;
    fs::path previous_;
};

// Matches date, time and the separator, including the blank after the colon, so that what follows
// is the message proper.
const std::string kStamp = R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d : )";

}  // namespace

TEST_F(LogFolder, ErrorLogLinesCarryStampSourceLevelAndText)
{
    OpenErrorLog();
    struct Case {
        const char* text;
        char level;
        const char* file;
        unsigned long line;
        std::string expected;  // after the stamp
    };
    const std::string longText(600, 'x');
    // Line number 0 leaves out the colon and the number. Line ends inside a text are removed, not
    // replaced by blanks, so one message stays one line, and a text of line ends alone still gives
    // a line. A text of 600 characters is cut to 511.
    const Case cases[] = {
        {"disk full", 'W', "logger.cpp", 42, "[logger.cpp:42] -Warn-- disk full"},
        {"no text", 'E', "a.cpp", 7, "[a.cpp:7] -Error- no text"},
        {"window", 'I', "b.cpp", 1, "[b.cpp:1] -Info-- window"},
        {"tab", 'F', "c.cpp", 99, "[c.cpp:99] -Fatal- tab"},
        {"no line", 'W', "d.cpp", 0, "[d.cpp] -Warn-- no line"},
        {"two\nwords\r\n", 'W', "e.cpp", 3, "[e.cpp:3] -Warn-- twowords"},
        {"\r\n\n\r", 'I', "f.cpp", 4, "[f.cpp:4] -Info-- "},
        {longText.c_str(), 'W', "g.cpp", 5, "[g.cpp:5] -Warn-- " + std::string(511, 'x')},
    };
    for (const Case& c : cases)
        LogMessage(c.text, c.level, c.file, c.line);

    const std::vector<std::string> lines = Lines(ErrorLog());
    // One line for each call: no message was split, joined or dropped.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::regex stamp("^" + kStamp);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(lines[i], m, stamp)) << lines[i];
        EXPECT_EQ(lines[i].substr(m.length()), cases[i].expected);
    }
}

TEST_F(LogFolder, StampIsLocalStandardTime)
{
    OpenErrorLog();
    const time_t before = time(nullptr);
    WriteLogText(ErrorLogSlot(), "x", true);
    const time_t after = time(nullptr);
    const std::string written = ErrorLog();
    std::set<std::string> allowed;
    // The clock may tick during the write, so a stamp for every second from before to after is
    // accepted. The variable timezone holds the seconds west of UTC without daylight saving: one
    // hour east it is -3600, and subtracting it adds the hour.
    for (time_t t = before; t <= after; ++t) {
        char text[kDateTimeTextSize];
        allowed.insert(std::string(FormatDateTime(static_cast<uint32_t>(t - timezone), text, ' ')) + " : x");
    }
    EXPECT_TRUE(allowed.count(written)) << written;
}

// The program's own messages name their source file within the source tree, whatever folder it was built in.
TEST_F(LogFolder, SourceFilesAreNamedWithinTheSourceTree)
{
    OpenErrorLog();
    ObjectClass object(nullptr, "tool", "Plain", "Plain", nullptr, false);
    const AttachPoint point{"", "Keyboard", {}};
    object.AddAttachPoint(point);
    object.AddAttachPoint(point);  // a duplicate is logged
    const std::string log = ErrorLog();
    EXPECT_NE(log.find("[sorvex/main_classes.cpp:"), std::string::npos) << log;
    // The build folder's absolute path must not appear anywhere in the log, not only at the start
    // of a name.
    EXPECT_EQ(log.find(ZV_SOURCE_DIR), std::string::npos) << log;
}

TEST_F(LogFolder, ErrorLogRotatesPreviousTwoGenerations)
{
    WriteFile("zv_error.log", "newest");
    WriteFile("zv_error.log1", "older");
    WriteFile("zv_error.log2", "oldest");
    // Each file moves up by one: the current log becomes log1, log1 becomes log2, and the old log2
    // is dropped.
    OpenErrorLog();
    EXPECT_EQ(ErrorLog(), "");
    EXPECT_EQ(ReadFile("zv_error.log1"), "newest");
    EXPECT_EQ(ReadFile("zv_error.log2"), "older");
    EXPECT_EQ(ErrorLogSlot(), 1);

    // The log just created is still empty, yet it is rotated like any other, so log1 is now empty
    // and "newest" has moved on to log2.
    OpenErrorLog();
    EXPECT_EQ(ReadFile("zv_error.log2"), "newest");
    EXPECT_EQ(ReadFile("zv_error.log1"), "");
}

TEST_F(LogFolder, OpeningModesTreatAnExistingFile)
{
    OpenErrorLog();
    WriteFile("rewrite.log", "old");
    WriteFile("continue.log", "old");
    WriteFile("rename.log", "old");
    // The old text is emptied, kept in place or moved to log1, depending on the mode. The written
    // line feed becomes CR LF in all three files.
    const int rewrite = OpenLogFile("rewrite.log", REWRITE_EXISTING);
    const int keep = OpenLogFile("continue.log", CONTINUE_EXISTING);
    const int rename = OpenLogFile("rename.log", RENAME_EXISTING);
    EXPECT_EQ(ReadFile("rewrite.log"), "") << "emptied in place: a log never unlinks a file";
    for (int slot : {rewrite, keep, rename})
        WriteLogText(slot, "new\n", false);
    EXPECT_EQ(ReadFile("rewrite.log"), "new\r\n");
    EXPECT_EQ(ReadFile("continue.log"), "oldnew\r\n");
    EXPECT_EQ(ReadFile("rename.log"), "new\r\n");
    EXPECT_EQ(ReadFile("rename.log1"), "old");
    EXPECT_FALSE(fs::exists("rename.log2"));
}

// A FIFO or a folder under a log's name is refused in every mode, with a warning in the error
// log, and stays what it was.
TEST_F(LogFolder, NameThatIsNoRegularFileIsRefusedAndLeftAlone)
{
    OpenErrorLog();
    // Opening a FIFO for writing normally waits for a reader, so a log that simply opened it would
    // hang here.
    ASSERT_EQ(mkfifo("pipe.log", 0600), 0);
    fs::create_directory("dir.log");
    for (const char* name : {"pipe.log", "dir.log"})
        for (int mode : {REWRITE_EXISTING, CONTINUE_EXISTING, RENAME_EXISTING}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(mode));
            EXPECT_EQ(OpenLogFile(name, mode), -1);
            EXPECT_NE(ErrorLog().find(std::string("-Warn-- Log file [") + name + "] is not a regular file: not opened"),
                      std::string::npos)
                << ErrorLog();
        }
    EXPECT_EQ(fs::status("pipe.log").type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_directory("dir.log"));
    // RENAME_EXISTING was tried as well and must not have moved either of them away.
    EXPECT_FALSE(fs::exists("pipe.log1") || fs::exists("dir.log1"));
}

// The rotation moves only regular files and none onto another name: with a FIFO as the first
// generation the log goes on in its file, and nothing is lost.
TEST_F(LogFolder, RotationStopsAtANameThatIsNoRegularFile)
{
    OpenErrorLog();
    WriteFile("r.log", "old");
    ASSERT_EQ(mkfifo("r.log1", 0600), 0);
    WriteFile("r.log2", "oldest");
    const int slot = OpenLogFile("r.log", RENAME_EXISTING);
    ASSERT_GT(slot, 0);
    WriteLogText(slot, "new\n", false);
    // The log could not be moved to r.log1, so the new text is added after the old one and does
    // not overwrite it.
    EXPECT_EQ(ReadFile("r.log"), "oldnew\r\n");
    EXPECT_EQ(fs::status("r.log1").type(), fs::file_type::fifo);
    // The oldest generation is dropped as in a normal rotation, but the FIFO is not moved into its
    // place.
    EXPECT_FALSE(fs::exists("r.log2"));
}

TEST_F(LogFolder, ErrorLogThatIsAFifoIsRefusedAndEndsTheProcess)
{
    ASSERT_EQ(mkfifo("zv_error.log", 0600), 0);
    // The body runs in a child process whose exit code and error output are checked. If
    // OpenErrorLog returned, the child would end with code 0 and the test would fail. The child
    // works in the same folder, so the files can be examined afterwards.
    EXPECT_EXIT(
        {
            OpenErrorLog();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "cannot create the error log zv_error.log: not a regular file");
    EXPECT_EQ(fs::status("zv_error.log").type(), fs::file_type::fifo);
    EXPECT_FALSE(fs::exists("zv_error.log1"));
}

TEST(LogNames, TitleBecomesAFileNameInTheFolder)
{
    // Separators of both kinds are removed, and path parts that are just "." or ".." disappear.
    // Dots inside a longer part stay, as in "x..y". The result has no folder part, and a title
    // with nothing left gives ".log".
    const std::pair<const char*, const char*> cases[] = {
        {"VT", "VT.log"},
        {"Line 2", "Line 2.log"},
        {"/some/dir/victim", "somedirvictim.log"},
        {"../../outside/v2", "outsidev2.log"},
        {"..\\up\\v3", "upv3.log"},
        {"./here/", "here.log"},
        {"..", ".log"},
        {"x..y", "x..y.log"},
        {"", ".log"},
    };
    for (const auto& [title, name] : cases)
        EXPECT_EQ(LogFileNameOfTitle(title), name) << title;
}

TEST_F(LogFolder, WriteConvertsLineEndsAndNoBreakSpaces)
{
    OpenErrorLog();
    struct Case {
        std::string text, written;
    };
    // An existing CR LF is not doubled, a lone LF gains a CR, and a lone CR is dropped. The
    // literal with the no-break space is split, because the b after it would otherwise be read as
    // part of the hexadecimal escape.
    const Case cases[] = {
        {"a\r\nb", "a\r\nb"},
        {"a\nb", "a\r\nb"},
        {"a\rb", "ab"},
        {"a\xA0"
         "b",
         "a b"},
        {"\n\n", "\r\n\r\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // Reopening with REWRITE_EXISTING empties the file, so the output of the case before does
        // not mix in.
        const int slot = OpenLogFile("convert.log", REWRITE_EXISTING);
        WriteLogText(slot, c.text.c_str(), false);
        EXPECT_EQ(ReadFile("convert.log"), c.written) << c.text;
        CloseLogFile(slot);
    }
}

TEST_F(LogFolder, FullTableRefusesAndSaysSoInTheErrorLog)
{
    OpenErrorLog();
    ASSERT_EQ(ErrorLogSlot(), 1);
    std::vector<int> slots;
    // The error log has slot 1 and slot 0 is not handed out, so 62 more files take slots 2 to 63
    // and fill the table of 64.
    for (int i = 0; i < 62; ++i) {
        const int slot = OpenLogFile(("log" + std::to_string(i)).c_str(), REWRITE_EXISTING);
        ASSERT_EQ(slot, i + 2);
        slots.push_back(slot);
    }
    EXPECT_EQ(OpenLogFile("one_more.log", REWRITE_EXISTING), -1);
    EXPECT_NE(ErrorLog().find("-Warn-- ERROR!!! More than 64 log files..\r\n"), std::string::npos) << ErrorLog();

    // This frees slot 12, the only gap in the table, so the next file must get that number.
    CloseLogFile(slots[10]);
    EXPECT_EQ(OpenLogFile("reused.log", REWRITE_EXISTING), slots[10]);
}

TEST_F(LogFolder, FreeAndInvalidSlotsWriteNothing)
{
    OpenErrorLog();
    const int slot = OpenLogFile("closed.log", REWRITE_EXISTING);
    CloseLogFile(slot);
    // A closed slot, the unused slot 0, a negative number, the first number past the table and one
    // far beyond it are all ignored by the four calls.
    for (int bad : {slot, 0, -1, 64, 1000}) {
        WriteLogText(bad, "x", false);
        MarkLogSize(bad);
        TruncateLogToMark(bad);
        CloseLogFile(bad);
    }
    // Nothing was written while the slot was open, so the file does not exist: opening a new log
    // alone does not create it.
    EXPECT_FALSE(fs::exists("closed.log"));
    EXPECT_EQ(ErrorLog(), "");
}

TEST_F(LogFolder, TruncateCutsBackToTheMarkedSize)
{
    OpenErrorLog();
    const int slot = OpenLogFile("view.log", REWRITE_EXISTING);
    // Marking before the first write is allowed, although there is no file yet to measure.
    MarkLogSize(slot);
    TruncateLogToMark(slot);
    EXPECT_FALSE(fs::exists("view.log")) << "a missing file is left missing";

    WriteLogText(slot, "kept\n", false);
    // The mark is at 6 bytes, the length of "kept" with its CR LF. Truncating cuts the file back
    // to that size, and the next write continues from there.
    MarkLogSize(slot);
    WriteLogText(slot, "dropped\n", false);
    TruncateLogToMark(slot);
    EXPECT_EQ(ReadFile("view.log"), "kept\r\n");
    WriteLogText(slot, "more", false);
    EXPECT_EQ(ReadFile("view.log"), "kept\r\nmore");
}

TEST_F(LogFolder, TwoSlotsOnOneFileAppendAtItsEnd)
{
    OpenErrorLog();
    const int a = OpenLogFile("shared.log", REWRITE_EXISTING);
    // The second slot must not empty the file, hence CONTINUE_EXISTING. Each write goes to the
    // current end of the file; if slot a kept its own position, its second write would overwrite
    // the 2.
    const int b = OpenLogFile("shared.log", CONTINUE_EXISTING);
    WriteLogText(a, "1", false);
    WriteLogText(b, "2", false);
    WriteLogText(a, "3", false);
    EXPECT_EQ(ReadFile("shared.log"), "123");
}

TEST_F(LogFolder, LastErrorTextIsLoggedAsError)
{
    OpenErrorLog();
    // Set directly before the call, since other library calls may change errno. The expected text
    // comes from strerror, so it does not depend on the system's wording.
    errno = ENOENT;
    LogLastError("h.cpp", 12);
    const std::string expected = std::string("[h.cpp:12] -Error- ") + std::strerror(ENOENT) + "\r\n";
    const std::string log = ErrorLog();
    ASSERT_GE(log.size(), expected.size());
    // Compares only the end of the log, because the stamp in front of it varies.
    EXPECT_EQ(log.substr(log.size() - expected.size()), expected);
}

TEST_F(LogFolder, ErrorLogThatCannotBeCreatedEndsTheProcess)
{
    // The child removes the folder it is working in, so no file can be created there. The parent's
    // working folder is not affected.
    EXPECT_EXIT(
        {
            fs::create_directory("gone");
            fs::current_path("gone");
            fs::remove(folder_ / "gone");
            OpenErrorLog();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "cannot create the error log zv_error.log");
}

TEST_F(LogFolder, ConvertNewlinesCountsBytesWritten)
{
    char out[16];
    // The count is the four bytes of the converted text. The CR LF pair stays as it is, and the
    // no-break space becomes a blank.
    EXPECT_EQ(ConvertNewlines(out, "a\r\n\xA0"), 4u);
    EXPECT_EQ(std::string(out, 4), "a\r\n ");
}

using LoggerThreaded = LogFolder;

// Several threads log at once: every line arrives whole and none is lost.
TEST_F(LoggerThreaded, MessagesNeitherLostNorTorn)
{
    OpenErrorLog();
    constexpr int kThreads = 8;
    constexpr int kMessages = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Length and letter differ by thread, from 100 times a to 240 times h, so text mixed
            // from two threads is recognized. The whole message stays below the length at which
            // texts are cut.
            const std::string padding(100 + t * 20, static_cast<char>('a' + t));
            for (int i = 0; i < kMessages; ++i) {
                const std::string text =
                    "thread " + std::to_string(t) + " message " + std::to_string(i) + " " + padding;
                // Counts from 1, because line number 0 would leave the number out of the output.
                LogMessage(text.c_str(), 'W', "worker.cpp", static_cast<unsigned long>(t + 1));
            }
        });
    }
    for (std::thread& th : threads)
        th.join();

    const std::vector<std::string> lines = Lines(ErrorLog());
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kMessages));
    // One digit is enough for thread and line, as they run from 0 to 7 and from 1 to 8.
    const std::regex line("^" + kStamp + R"(\[worker\.cpp:(\d)\] -Warn-- thread (\d) message (\d+) ([a-h]+)$)");
    std::set<std::pair<int, int>> seen;
    for (const std::string& l : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        const int t = std::stoi(m[2]);
        // Source line, thread number and padding must all belong to the same thread, which shows
        // that the line was written in one piece.
        EXPECT_EQ(std::stoi(m[1]), t + 1);
        EXPECT_EQ(m[4].str(), std::string(100 + t * 20, static_cast<char>('a' + t)));
        seen.insert({t, std::stoi(m[3])});
    }
    // The set drops repeats, so a size of 3200 proves that each message arrived, not merely that
    // the number of lines is right.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kMessages));
}
