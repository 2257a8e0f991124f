#include "platform/os/profile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
using platform::GetPrivateProfileSectionA;
using platform::GetPrivateProfileStringA;
using platform::ProfileWriteBatch;
using platform::WritePrivateProfileStringA;

class ProfileFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string templ = (fs::temp_directory_path() / "zv_profile_XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        file_ = (dir_ / "test.ini").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    void Put(const std::string& content) { std::ofstream(file_, std::ios::binary) << content; }
    std::string Get() const
    {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string Read(const char* section, const char* key, const char* def = "", uint32_t size = 256)
    {
        std::string buf(size, '\x7f');
        uint32_t n = GetPrivateProfileStringA(section, key, def, buf.data(), size, file_.c_str());
        EXPECT_EQ(buf[n], '\0');
        return buf.substr(0, n);
    }

    fs::path dir_;
    std::string file_;
};

struct ReadCase {
    const char* content;
    const char* section;
    const char* key;
    const char* expected;
};

TEST_F(ProfileFile, ReadsValuesByTheProfileRules)
{
    const ReadCase cases[] = {
        {"[Main]\r\nKey=Value\r\n", "Main", "Key", "Value"},
        {"[Main]\nKey=Value\n", "main", "KEY", "Value"},                    // LF, case-insensitive
        {"[ Main ]\n  Key  =  two words  \n", "Main", "Key", "two words"},  // blanks around
        {"[Main]\nKey=\"quoted\"\n", "Main", "Key", "quoted"},
        {"[Main]\nKey='single'\n", "Main", "Key", "single"},
        {"[Main]\nKey=\"unbalanced\n", "Main", "Key", "\"unbalanced"},
        {"[Main]\nKey=\"a\" and \"b\"\n", "Main", "Key", "a\" and \"b"},
        {"[Main]\nKey=a;b#c\n", "Main", "Key", "a;b#c"},  // no inline comments
        {"[Main]\n;Key=commented\nKey=real\n", "Main", "Key", "real"},
        {"[Main]\n#Key=commented\n", "Main", "Key", "dflt"},
        {"[Main]\nKey=\n", "Main", "Key", ""},  // empty value reads as nothing
        {"[Main]\nOther=1\n", "Main", "Key", "dflt"},
        {"[Other]\nKey=1\n", "Main", "Key", "dflt"},
        {"[Main]\nKey=first\nKey=second\n", "Main", "Key", "first"},
        {"[Main]\nKey=first\n[Main]\nKey=second\n", "Main", "Key", "first"},
        {"[Main]\nKey=a=b\n", "Main", "Key", "a=b"},
        {"[Main]\nKey=last line", "Main", "Key", "last line"},
        {"[Main]\r\r\nKey=v\r\r\n", "Main", "Key", "v"},  // a stray CR before the line end is no part of it
        // a name may hold ']': the header runs to the ']' that only blanks or a comment follow
        {"[A]B.ini]\nKey=v\n", "A]B.ini", "Key", "v"},
        {"[A]B.ini] ; note [1]\nKey=v\n", "A]B.ini", "Key", "v"},
        {"[Main] ; note [1]\nKey=v\n", "Main", "Key", "v"},
        {"[Main] junk\nKey=v\n", "Main", "Key", "v"},
        {"[\xC3\xEB\xE0\xE2\xED\xFB\xE9]\n\xCA\xEB\xFE\xF7=\xE4\xE0\n", "\xE3\xcb\xc0\xc2\xcd\xdb\xc9",
         "\xea\xcb\xde\xd7", "\xE4\xE0"},  // Windows-1251 letters fold too
        {"[Main]\nKey=\xff\x01\x80\n", "Main", "Key", "\xff\x01\x80"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.content);
        Put(c.content);
        EXPECT_EQ(Read(c.section, c.key, "dflt"), c.expected);
    }
}

TEST_F(ProfileFile, MissingFileReadsTheDefault)
{
    EXPECT_EQ(Read("Main", "Key", "  dflt  "), "dflt");
    EXPECT_EQ(Read("Main", "Key", nullptr), "");
    EXPECT_FALSE(fs::exists(file_));
}

TEST_F(ProfileFile, ReadIsCutToTheBuffer)
{
    Put("[Main]\nKey=0123456789\n");
    EXPECT_EQ(Read("Main", "Key", "", 5), "0123");
    EXPECT_EQ(Read("Main", "Key", "", 1), "");
}

TEST_F(ProfileFile, ListsSectionsKeysAndSectionLines)
{
    Put("; head\n[One]\na=1\n; note\nb = \"2\"\nnoequals\n\n[Two]\nc=3\n");
    EXPECT_EQ(Read(nullptr, nullptr), std::string("One\0Two\0", 8));
    EXPECT_EQ(Read("one", nullptr), std::string("a\0b\0noequals\0", 13));

    char buf[64];
    uint32_t n = GetPrivateProfileSectionA("ONE", buf, sizeof buf, file_.c_str());
    EXPECT_EQ(std::string(buf, n + 1), std::string("a=1\0b=\"2\"\0noequals\0\0", 20));
    n = GetPrivateProfileSectionA("One", buf, 8, file_.c_str());
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(std::string(buf, 8), std::string("a=1\0b=\0\0", 8));
    EXPECT_EQ(GetPrivateProfileSectionA("Missing", buf, sizeof buf, file_.c_str()), 0u);
    EXPECT_EQ(buf[0], '\0');
}

struct WriteCase {
    const char* before;  // nullptr: no file
    const char* section;
    const char* key;
    const char* value;
    const char* after;  // nullptr: no file
};

TEST_F(ProfileFile, WritesKeepEveryOtherLine)
{
    const WriteCase cases[] = {
        // creation of file, section and key; new lines take the file's own line end
        {nullptr, "Main", "Key", "v", "[Main]\r\nKey=v\r\n"},
        {"", "Main", "Key", "v", "[Main]\r\nKey=v\r\n"},
        {"; c\n[A]\nx=1\n", "Main", "Key", "v", "; c\n[A]\nx=1\n[Main]\nKey=v\n"},
        {"[A]\nx=1", "Main", "Key", "v", "[A]\nx=1\n[Main]\nKey=v\n"},
        {"[A]\r\nx=1", "Main", "Key", "v", "[A]\r\nx=1\r\n[Main]\r\nKey=v\r\n"},
        {"[A]", "Main", "Key", "v", "[A]\r\n[Main]\r\nKey=v\r\n"},
        // in-place replacement keeps position, comments and other keys
        {"[Main]\n; keep\na=1\nKEY = old ; not a comment\nb=2\n", "main", "Key", "new",
         "[Main]\n; keep\na=1\nKey=new\nb=2\n"},
        {"[A]\nKey=1\n[Main]\nKey=2\n", "Main", "Key", "3", "[A]\nKey=1\n[Main]\nKey=3\n"},
        // a new key goes to the end of its section, before the blank lines
        {"[Main]\r\na=1\r\n\r\n[B]\r\nb=2\r\n", "Main", "c", "3", "[Main]\r\na=1\r\nc=3\r\n\r\n[B]\r\nb=2\r\n"},
        {"[Main]\n[B]\n", "Main", "c", "3", "[Main]\nc=3\n[B]\n"},
        {"[Main]\na=1", "Main", "c", "3", "[Main]\na=1\nc=3\n"},
        {"[A]B.ini]\na=1\n", "A]B.ini", "c", "3", "[A]B.ini]\na=1\nc=3\n"},
        {"[A]B.ini]\na=1\n", "A]B.ini", "a", "2", "[A]B.ini]\na=2\n"},
        // bytes pass unchanged, a value never adds lines
        {nullptr, "Main", "K", "\xC0\xFF;#\"q\"", "[Main]\r\nK=\xC0\xFF;#\"q\"\r\n"},
        {nullptr, "Main", "K", "one\r\n[Evil]\r\nx=1", "[Main]\r\nK=one\r\n"},
        {nullptr, "Main", "K", "", "[Main]\r\nK=\r\n"},
        // a null value deletes the key, a null key the section
        {"[Main]\na=1\nKey=2\nb=3\n", "MAIN", "key", nullptr, "[Main]\na=1\nb=3\n"},
        {"[Main]\na=1\n", "Main", "Key", nullptr, "[Main]\na=1\n"},
        {nullptr, "Main", "Key", nullptr, nullptr},
        {"; top\n[A]\na=1\n\n[Main]\nx=1\n; in main\n[B]\nb=2\n", "main", nullptr, nullptr,
         "; top\n[A]\na=1\n\n[B]\nb=2\n"},
        {"[Main]\nx=1\n[Other]\ny=2\n[MAIN]\nz=3\n", "Main", nullptr, nullptr, "[Other]\ny=2\n"},
        {nullptr, "Main", nullptr, nullptr, nullptr},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(std::string(c.before ? c.before : "(no file)") + " <- " + c.section + "/" +
                     (c.key ? c.key : "(null)") + "=" + (c.value ? c.value : "(null)"));
        fs::remove(file_);
        if (c.before)
            Put(c.before);
        EXPECT_TRUE(WritePrivateProfileStringA(c.section, c.key, c.value, file_.c_str()));
        ASSERT_EQ(fs::exists(file_), c.after != nullptr);
        if (c.after) {
            EXPECT_EQ(Get(), c.after);
        }
    }
}

TEST_F(ProfileFile, WrittenValueReadsBack)
{
    ASSERT_TRUE(WritePrivateProfileStringA("Main", "Text", "\"with quotes\"", file_.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("Main", "Path", "C:\\dir\\file.dsk", file_.c_str()));
    EXPECT_EQ(Read("Main", "Text"), "with quotes");
    EXPECT_EQ(Read("Main", "Path"), "C:\\dir\\file.dsk");
}

TEST_F(ProfileFile, RewriteKeepsModeAndLeavesNoTemporaryFile)
{
    Put("[Main]\nKey=1\n");
    ASSERT_EQ(chmod(file_.c_str(), 0640), 0);
    ASSERT_TRUE(WritePrivateProfileStringA("Main", "Key", "2", file_.c_str()));
    EXPECT_EQ(fs::status(file_).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(ProfileFile, BackslashIsASeparatorInTheFileName)
{
    fs::create_directory(dir_ / "sub");
    std::string name = dir_.string() + "\\sub\\x.ini";
    ASSERT_TRUE(WritePrivateProfileStringA("Main", "Key", "v", name.c_str()));
    EXPECT_TRUE(fs::exists(dir_ / "sub" / "x.ini"));
    char buf[16];
    EXPECT_EQ(GetPrivateProfileStringA("Main", "Key", "", buf, sizeof buf, name.c_str()), 1u);
}

TEST_F(ProfileFile, WriteIntoAMissingFolderFails)
{
    std::string name = (dir_ / "none" / "x.ini").string();
    EXPECT_FALSE(WritePrivateProfileStringA("Main", "Key", "v", name.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "Key", "v", file_.c_str()));
}

TEST_F(ProfileFile, WriteThroughASymbolicLinkKeepsTheLink)
{
    Put("[Main]\nKey=1\n");
    fs::path link = dir_ / "link.ini";
    fs::create_symlink(file_, link);
    ASSERT_TRUE(WritePrivateProfileStringA("Main", "Key", "2", link.c_str()));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Get(), "[Main]\nKey=2\n");
}

// Two processes writing the same file lose none of each other's keys.
TEST_F(ProfileFile, WritersInTwoProcessesLoseNothing)
{
    constexpr int kWrites = 60;
    auto write = [&](const char* prefix) {
        for (int i = 0; i < kWrites; ++i)
            WritePrivateProfileStringA("Main", (prefix + std::to_string(i)).c_str(), "1", file_.c_str());
    };
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        write("C");
        _exit(0);
    }
    write("P");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    for (const char* prefix : {"C", "P"})
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(Read("Main", (prefix + std::to_string(i)).c_str()), "1") << prefix << i;
}

// A list that fills the buffer to one byte short and then gets one more item is cut inside the
// buffer: the caller's size holds for every copy.
TEST_F(ProfileFile, ListsHonourTheBufferSize)
{
    Put("[L]\nabc=1\nde=2\nx=3\n");
    struct Case {
        uint32_t size;
        std::string keys, lines;
    } cases[] = {{8, std::string("abc\0de\0", 8), std::string("abc=1\0\0", 8)},
                 {7, std::string("abc\0d\0", 7), std::string("abc=1\0", 7)},
                 {2, std::string("\0\0", 2), std::string("\0\0", 2)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<char> keys(c.size), lines(c.size);  // exactly sized: an overrun is a sanitizer report
        EXPECT_EQ(GetPrivateProfileStringA("L", nullptr, "", keys.data(), c.size, file_.c_str()), c.size - 2);
        EXPECT_EQ(std::string(keys.data(), c.size), c.keys);
        EXPECT_EQ(GetPrivateProfileSectionA("L", lines.data(), c.size, file_.c_str()), c.size - 2);
        EXPECT_EQ(std::string(lines.data(), c.size), c.lines);
    }
}

// A folder, a FIFO or a device is no profile file: it reads as missing (without blocking) and is
// never written into or replaced.
TEST_F(ProfileFile, OnlyRegularFilesAreReadOrWritten)
{
    const fs::path fifo = dir_ / "fifo.ini", folder = dir_ / "folder.ini", null = dir_ / "null.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder);
    fs::create_symlink("/dev/null", null);
    for (const fs::path& p : {fifo, folder, null}) {
        SCOPED_TRACE(p);
        char buf[16];
        EXPECT_EQ(GetPrivateProfileStringA("Main", "Key", "d", buf, sizeof buf, p.c_str()), 1u);
        EXPECT_EQ(GetPrivateProfileSectionA("Main", buf, sizeof buf, p.c_str()), 0u);
        EXPECT_FALSE(WritePrivateProfileStringA("Main", "Key", "v", p.c_str()));
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_symlink(null));
}

// The rewrite keeps the file's owner and its hard links, writes in place where no temporary
// file can be made beside it, and removes the temporary file an interrupted rewrite left.
TEST_F(ProfileFile, RewriteKeepsOwnerLinksAndRemovesStrayTemporaries)
{
    Put("[Main]\nKey=1\n");
    const fs::path link = dir_ / "link.ini", stray = dir_ / ".test.ini.Ab12Cd";
    fs::create_hard_link(file_, link);
    std::ofstream(stray) << "half";
    ASSERT_TRUE(WritePrivateProfileStringA("Main", "Key", "2", file_.c_str()));
    EXPECT_EQ(fs::hard_link_count(file_), 2u);
    EXPECT_EQ(ReadWhole(link), "[Main]\nKey=2\n");
    fs::remove(link);
    ASSERT_TRUE(WritePrivateProfileStringA("Main", "Key", "3", file_.c_str()));
    EXPECT_FALSE(fs::exists(stray));
    if (geteuid() != 0)
        GTEST_SKIP() << "owner and folder rights need root to set up";
    constexpr uid_t kOther = 65534;
    ASSERT_EQ(chown(file_.c_str(), kOther, kOther), 0);
    ASSERT_TRUE(WritePrivateProfileStringA("Main", "Key", "4", file_.c_str()));
    struct stat st {};
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOther);
    EXPECT_EQ(st.st_gid, kOther);
    // Another user writes into its own file in a folder only root may write.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool ok = setgid(kOther) == 0 && setuid(kOther) == 0 &&
                  WritePrivateProfileStringA("Main", "Key", "5", file_.c_str()) &&
                  WritePrivateProfileStringA("Main", "New", "6", file_.c_str());
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Get(), "[Main]\nKey=5\nNew=6\n");
}

// A file that cannot be written at all is said once, on standard error, however often it is asked.
TEST_F(ProfileFile, UnwritableFileIsReportedOnce)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the writer as another user";
    Put("[Main]\nKey=1\n");
    ASSERT_EQ(chmod(file_.c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    const std::string errors = (dir_ / "errors.txt").string();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool ok = freopen(errors.c_str(), "w", stderr) && setgid(65534) == 0 && setuid(65534) == 0 &&
                  !WritePrivateProfileStringA("Main", "Key", "2", file_.c_str()) &&
                  !WritePrivateProfileStringA("Main", "Other", "3", file_.c_str());
        fflush(stderr);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string said = ReadWhole(errors);
    EXPECT_NE(said.find(file_ + " cannot be written"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    EXPECT_EQ(Get(), "[Main]\nKey=1\n");
}

// Writes under a batch are read back at once and reach the file in one rewrite at its end;
// a change made to the file meanwhile by someone else is kept.
TEST_F(ProfileFile, BatchedWritesGoOutInOneRewrite)
{
    Put("[Main]\nA=1\n");
    {
        ProfileWriteBatch batch(file_.c_str());
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(WritePrivateProfileStringA("Main", ("K" + std::to_string(i)).c_str(), "x", file_.c_str()));
        ASSERT_TRUE(WritePrivateProfileStringA("Main", "A", nullptr, file_.c_str()));
        ASSERT_TRUE(WritePrivateProfileStringA("Main", "Q", "'quoted'", file_.c_str()));
        EXPECT_EQ(Get(), "[Main]\nA=1\n");
        EXPECT_EQ(Read("main", "k7"), "x");
        EXPECT_EQ(Read("Main", "A", "gone"), "gone");
        EXPECT_EQ(Read("Main", "Q"), "quoted");
        char buf[512];
        uint32_t n = GetPrivateProfileSectionA("Main", buf, sizeof buf, file_.c_str());
        EXPECT_EQ(std::string(buf, 8), std::string("K0=x\0K1=", 8));
        EXPECT_EQ(n, 10 * 5 + 40 * 6 + 11u);  // K0=x..K9=x, K10=x..K49=x, Q='quoted'
        Put("[Main]\nA=1\n[Other]\nB=2\n");   // written by another program meanwhile
    }
    EXPECT_EQ(Read("Other", "B"), "2");
    EXPECT_EQ(Read("Main", "K49"), "x");
    EXPECT_EQ(Read("Main", "A", "gone"), "gone");
    EXPECT_EQ(Get().find("[Main]\nK0=x\nK1=x\n"), 0u);
}

// Under a batch, a rewrite back to the bytes the file had (a load's guard keys set, then cleared) puts
// that version back by name instead of writing it again; a change by another program meanwhile is not
// undone, and nothing stays beside the file once the batch ends.
TEST_F(ProfileFile, RewriteBackUnderABatchPutsTheEarlierVersionBack)
{
    const std::string earlier = "[Main]\r\nA=1\r\nGuard=\r\n";
    Put(earlier);
    const auto inode = [&] {
        struct stat st {};
        EXPECT_EQ(stat(file_.c_str(), &st), 0);
        return st.st_ino;
    };
    const ino_t earlierInode = inode();
    {
        ProfileWriteBatch batch(file_.c_str());
        ASSERT_TRUE(WritePrivateProfileStringA("Main", "Guard", "0x1234", file_.c_str()));
        ASSERT_TRUE(batch.Flush());
        EXPECT_EQ(Get(), "[Main]\r\nA=1\r\nGuard=0x1234\r\n");
        EXPECT_NE(inode(), earlierInode);
        ASSERT_TRUE(WritePrivateProfileStringA("Main", "Guard", "", file_.c_str()));
        ASSERT_TRUE(batch.Flush());
        EXPECT_EQ(Get(), earlier);
        EXPECT_EQ(inode(), earlierInode);
        EXPECT_EQ(Read("Main", "Guard", "none"), "");

        ASSERT_TRUE(WritePrivateProfileStringA("Main", "Guard", "0x5678", file_.c_str()));
        ASSERT_TRUE(batch.Flush());
        Put("[Main]\r\nA=22\r\nGuard=0x5678\r\n");  // written by another program meanwhile
        ASSERT_TRUE(WritePrivateProfileStringA("Main", "Guard", "", file_.c_str()));
        ASSERT_TRUE(batch.Flush());
        EXPECT_EQ(Get(), "[Main]\r\nA=22\r\nGuard=\r\n");
        EXPECT_EQ(Read("Main", "A"), "22");
        ASSERT_TRUE(WritePrivateProfileStringA("Main", "Guard", "0x9", file_.c_str()));
    }
    EXPECT_EQ(Get(), "[Main]\r\nA=22\r\nGuard=0x9\r\n");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"test.ini"});
}

// A reader on a second thread sees either the old or the new whole file, never
// a part of one, while writers on two threads lose none of their keys.
using ProfileFileThreaded = ProfileFile;

TEST_F(ProfileFileThreaded, WritesRaceReads)
{
    Put("[Main]\nStable=yes\n");
    constexpr int kWrites = 100;
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        char buf[64];
        while (!done.load()) {
            GetPrivateProfileStringA("Main", "Stable", "", buf, sizeof buf, file_.c_str());
            if (std::string(buf) != "yes")
                bad.fetch_add(1);
        }
    });
    auto writer = [&](const char* prefix) {
        for (int i = 0; i < kWrites; ++i) {
            std::string key = prefix + std::to_string(i);
            WritePrivateProfileStringA("Main", key.c_str(), "1", file_.c_str());
        }
    };
    std::thread w1(writer, "A"), w2(writer, "B");
    w1.join();
    w2.join();
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    for (const char* prefix : {"A", "B"})
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(Read("Main", (prefix + std::to_string(i)).c_str()), "1") << prefix << i;
}

}  // namespace
