/*
 * Loads configuration files written for each case and compares the console text, the objects made
 * and the keys written back to disk. Loaded() carries most of the cases: it clears the captured
 * text, expects the load to succeed and returns the new text with its timings replaced, so that
 * whole reports can be compared. A faulty line is expected to be reported while the load goes on,
 * so such cases check the report and also which objects exist afterwards. Other cases cover
 * nesting, self-inclusion and its guard keys, paths that hold no configuration, and the defaults
 * written back.
 */
#include "config_fixture.h"
#include "config_test_module.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/fs.h>
#include <regex>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sorvex/lng.h"

namespace {

std::string ReadWhole(const std::string& path)
{
    // Binary mode keeps line ends and NUL bytes as they are on disk, which the checks on '\r' and
    // on the image file depend on. A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The seconds of the timed lines vary: "[0.01]" becomes "[T]".
std::string Untimed(const std::string& text)
{
    // Needs digits, a point and exactly two decimals, so "[12.34]" is replaced while names in
    // brackets such as "[Main]" stay.
    return std::regex_replace(text, std::regex(R"(\[\d+\.\d\d\])"), "[T]");
}

class ConfigLoadTest : public ConfigTest {
protected:
    std::string Loaded(ConfigClass& config, const std::string& path)
    {
        // Clearing comes before the load, so text that the load prints about closing an earlier
        // configuration is part of the result.
        capture_.Clear();
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions can only be used in
        // functions that return void.
        EXPECT_TRUE(config.LoadConfig(path.c_str()));
        return Untimed(capture_.Text());
    }
};

TEST_F(ConfigLoadTest, MissingFileIsReportedAndLeavesTheConfigurationNotLoaded)
{
    auto config = MakeTopLevel();
    // Only the name is built; nothing is written there, so the load finds no file.
    const std::string path = folder_ + "missing.cfg";
    capture_.Clear();
    EXPECT_FALSE(config->LoadConfig(path.c_str()));
    EXPECT_EQ(capture_.Text(), "Config ERROR: Config file NOT found: " + path + " !!!\n\n");
    // The stored error text is the bare message, without the "Config ERROR: " prefix and the line
    // breaks of the console.
    EXPECT_EQ(std::string(config->GetErrorText()), "Config file NOT found: " + path + " !!!");
    EXPECT_TRUE(config->IsConfigNotLoaded());
}

TEST_F(ConfigLoadTest, EmptyFileLoadsWithTheBlankLinesAndTheLoadedLine)
{
    auto config = MakeTopLevel();
    const std::string path = Write("empty.cfg", "");
    EXPECT_EQ(Loaded(*config, path), "Loading Config: " + path + "\n\n\n\n[T] Config loaded\n");
    EXPECT_FALSE(config->IsConfigNotLoaded());
    EXPECT_STREQ(config->GetConfigFile(), path.c_str());
    // The folder is expected with its closing separator, as folder_ has it.
    EXPECT_EQ(std::string(config->GetMainConfigFolder()), folder_);
    // A configuration stands in its own object table under "Config". That is why an object line
    // with this alias is refused as already in use in ObjectLineErrors.
    EXPECT_EQ(config->FindObject("Config"), static_cast<ObjectClass*>(config.get()));
}

TEST_F(ConfigLoadTest, ModuleLineErrors)
{
    auto config = MakeTopLevel();
    // The second line reuses the alias of the first with another module. No "Embedded module" line
    // is expected for it, only the report on the alias.
    const std::string path = Write("modules.cfg", "[modules]\n"
                                                  "Main = Main_module.zv\n"
                                                  "Main = CPU11_module.zv\n"
                                                  "Bad = no_such_module.zv\n"
                                                  "NoEquals\n");
    EXPECT_EQ(Loaded(*config, path), "Loading Config: " + path +
                                         "\n\n"
                                         "Config: Embedded module   : Main_module.zv\n"
                                         "\n"
                                         "Config ERROR: Module Alias [Main] already in use !!!\n"
                                         "\n"
                                         "Config ERROR: Module file not loaded--[no_such_module.zv] !!!\n"
                                         "\n"
                                         "Wrong CFG line: 'NoEquals'\n"
                                         "Must be like:   'ModuleAlias = ModuleFilePathSpec'\n"
                                         "\n"
                                         "\n"
                                         "\n"
                                         "[T] Config loaded\n");
    // The load itself returned true, so the error time is how a caller can tell that some lines
    // were wrong.
    EXPECT_NE(config->GetLastErrorTime(), 0u);
}

TEST_F(ConfigLoadTest, SecondBusesAndModulesWithoutObjectsAreRefused)
{
    RegisterConfigTestModule();
    // The order of the two buses decides the report. With PlainBus first, a second bus is refused
    // because the configuration is not abstract; with TestBus first, the second one is refused
    // because it is itself not abstract.
    const struct {
        const char* objects;
        const char* report;
    } cases[] = {
        {"A = RT:PlainBus\nB = RT:TestBus\n",
         "Wrong CFG line: 'B = RT:TestBus'\nConfig ERROR: Only one bus per not abstract config allowed !!!\n\n"},
        {"A = RT:TestBus\nB = RT:PlainBus\n",
         "Wrong CFG line: 'B = RT:PlainBus'\nConfig ERROR: Secondary bus [B] is not abstract !!!\n\n"},
        {"B = None:Thing\n",
         "Wrong CFG line: 'B = None:Thing'\nConfig ERROR: Module [None] doesn't export objects !!!\n\n"},
    };
    for (const auto& c : cases) {
        auto config = MakeTopLevel();
        const std::string path = Write("buses.cfg", std::string("[modules]\n"
                                                                "RT = RunTest_module.zv\n"
                                                                "None = NoObjects_module.zv\n"
                                                                "[objects]\n") +
                                                        c.objects);
        const std::string text = Loaded(*config, path);
        EXPECT_NE(text.find(c.report), std::string::npos) << text;
        // A refused object must not stay in the table under its alias.
        EXPECT_EQ(config->FindObject("B"), nullptr) << c.objects;
        EXPECT_NE(config->GetLastErrorTime(), 0u);
    }
}

TEST_F(ConfigLoadTest, ObjectLineErrors)
{
    auto config = MakeTopLevel();
    // Each line after the first object fails for a different reason or at a different place. The
    // last value contains a colon too, but must be taken as a file path and not as a module "Q"
    // with an object type.
    const std::string path = Write("objects.cfg", "[modules]\n"
                                                  "Main = Main_module.zv\n"
                                                  "[objects]\n"
                                                  "Chan = Main:ByteStream\n"
                                                  "Chan = Main:TextStream\n"
                                                  "X = Nomod:Thing\n"
                                                  "Y = Main:NoSuchType\n"
                                                  "Config = Main:ByteStream\n"
                                                  "NoColon = something\n"
                                                  "NoEquals\n"
                                                  "V = Q:\\nothing\\here.cfg\n");
    // The reports are expected in the order of the lines, and each one leaves the following lines
    // to be read.
    EXPECT_EQ(Loaded(*config, path), "Loading Config: " + path +
                                         "\n\n"
                                         "Config: Embedded module   : Main_module.zv\n"
                                         "\n"
                                         "\n"
                                         "Wrong CFG line: 'Chan = Main:TextStream'\n"
                                         "Config ERROR: Object Alias--[Chan] already in use!!!\n"
                                         "\n"
                                         "Wrong CFG line: 'X = Nomod:Thing'\n"
                                         "Config ERROR: Module with Alias [Nomod] is not loaded !!!\n"
                                         "\n"
                                         "Wrong CFG line: 'Y = Main:NoSuchType'\n"
                                         "Config ERROR: Module [Main] doesn't export object type [NoSuchType] !!!\n"
                                         "\n"
                                         "Wrong CFG line: 'Config = Main:ByteStream'\n"
                                         "Config ERROR: Object Alias--[Config] already in use!!!\n"
                                         "\n"
                                         "Wrong CFG line: 'NoColon = something'\n"
                                         "Must be like:   'ObjectAlias = ModuleAlias:ObjectType'\n"
                                         "\n"
                                         "Wrong CFG line: 'NoEquals'\n"
                                         "Must be like:   'ObjectAlias = ModuleAlias:ObjectType'\n"
                                         "\n"
                                         "Wrong CFG line: 'V = Q:\\nothing\\here.cfg'\n"
                                         "Config ERROR: Virtual Device file NOT found: [Q:\\nothing\\here.cfg] !!!\n"
                                         "\n"
                                         "\n"
                                         "[T] Config loaded\n");
    ASSERT_NE(config->FindObject("Chan"), nullptr);
    // The object of the first "Chan" line must survive: the refused second line neither replaces
    // it nor changes its type.
    EXPECT_STREQ(config->FindObject("Chan")->GetClassName(), "ByteStream");
    EXPECT_EQ(config->FindObject("X"), nullptr);
}

TEST_F(ConfigLoadTest, LongLinesAreQuotedWhole)
{
    auto config = MakeTopLevel();
    // With 1500 characters in the alias alone, cutting the line while reading or printing would
    // lose its end, and the search below includes the closing quote.
    const std::string alias(1500, 'a');
    const std::string path = Write("long.cfg", "[objects]\n" + alias + " = Nomod:Thing\n");
    const std::string text = Loaded(*config, path);
    EXPECT_NE(text.find("Wrong CFG line: '" + alias + " = Nomod:Thing'\n"), std::string::npos);
}

// A section is read whole however long it is: a line padded past 700,000 bytes by the blanks
// at its end (which reach the line) leaves the lines after it whole.
TEST_F(ConfigLoadTest, LongSectionIsReadToItsEnd)
{
    auto config = MakeTopLevel();
    const std::string path = Write("wide.cfg", "[modules]\nMain = Main_module.zv\n[objects]\nFirst = Main:ByteStream" +
                                                   std::string(700000, ' ') + "\nLast = Main:TextStream\n");
    const std::string text = Loaded(*config, path);
    // The text shown on failure is cut to 2000 characters, since a quoted line of this section
    // could be 700,000 long.
    EXPECT_EQ(text.find("Wrong CFG line"), std::string::npos) << text.substr(0, 2000);
    ASSERT_NE(config->FindObject("First"), nullptr);
    // This object exists only if reading went on past the padded line and found the next one
    // undamaged.
    ASSERT_NE(config->FindObject("Last"), nullptr);
    EXPECT_STREQ(config->FindObject("Last")->GetClassName(), "TextStream");
}

// One object under the extended start log.
constexpr const char* kTimedConfig = "[modules]\n"
                                     "Main = Main_module.zv\n"
                                     "[objects]\n"
                                     "Chan = Main:ByteStream\n"
                                     "[Config.ini]\n"
                                     "ExtendedStartLog=1\n";

TEST_F(ConfigLoadTest, ExtendedStartLogPrintsTheTimedLines)
{
    auto config = MakeTopLevel();
    const std::string path = Write("timed.cfg", kTimedConfig);
    // Each timed line starts with its seconds, and the section names are printed as they are read.
    // The \xF1 is a single byte that must match as it is; the escape ends there because 'r' is not
    // a hexadecimal digit.
    EXPECT_EQ(Loaded(*config, path), "Loading Config: " + path +
                                         "\n\n"
                                         "[T] ReadIniSection [modules]\n\n"
                                         "[T] Config: Embedded module   : Main_module.zv\n"
                                         "\n"
                                         "[T] ReadIniSection [objects]\n\n"
                                         "[T] Object \xF1reated [Chan]\n"
                                         "\n"
                                         "[T] Config loaded\n");
}

TEST_F(ConfigLoadTest, TimedLineWithATranslationThatDoesNotFitItsFormatIsPrintedInEnglish)
{
    // The original takes a number and a string, the translation only the number. A translation
    // with other arguments than its original must not be used, so the English line with the alias
    // is expected.
    LngProgramTable().Fill({{"[%3.2f] Object \xF1reated [%s]\n", "[%3.2f] Objekt erzeugt\n"}}, false);
    auto config = MakeTopLevel();
    const std::string path = Write("timed.cfg", kTimedConfig);
    const std::string printed = Loaded(*config, path);
    // Cleared as soon as the text is captured, because the table is not part of this configuration
    // and would go on translating lines in later tests.
    LngProgramTable().Clear();
    EXPECT_NE(printed.find("[T] Object \xF1reated [Chan]\n"), std::string::npos) << printed;
}

TEST_F(ConfigLoadTest, ConfigurationThatIncludesItselfIsRefused)
{
    auto config = MakeTopLevel();
    const std::string path = folder_ + "self.cfg";
    // The file names its own full path as a nested configuration, so making "Me" would load the
    // same file again without end.
    Write("self.cfg", "[objects]\nMe = " + path + "\n");
    // Only the object is refused. The outer load goes on to its last line and counts as
    // successful.
    EXPECT_EQ(Loaded(*config, path), "Loading Config: " + path +
                                         "\n\n"
                                         "\n"
                                         "\n"
                                         "Config ERROR: Failed to create virtual object [Me]: Config recursion !!!\n"
                                         "\n"
                                         "\n"
                                         "[T] Config loaded\n");
    EXPECT_EQ(config->FindObject("Me"), nullptr);
    EXPECT_TRUE(config->GetNestedConfigs().empty());
    // The guard keys are gone once the objects are made.
    EXPECT_EQ(Value(path, "Config.ini", "ActiveConfigID"), "");
    EXPECT_EQ(Value(path, "Config.ini", "ActiveWindowHandle"), "");
}

// Makes a file unwritable even for root (immutable where the file system allows it).
bool MakeUnwritable(const std::string& path, bool on)
{
    // Permission bits are enough for an ordinary user. The folder is closed as well as the file,
    // since with a writable folder the file could still be replaced by a new one.
    if (geteuid() != 0)
        return chmod(path.c_str(), on ? 0444 : 0644) == 0 &&
               chmod(std::filesystem::path(path).parent_path().c_str(), on ? 0555 : 0755) == 0;
    // Root is not held back by permission bits, so the immutable flag is used instead; reading
    // access is enough to change it.
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    // The flags are read first so that only the immutable bit changes. If reading fails, as on a
    // file system without such flags, nothing is set and the function returns false.
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

TEST_F(ConfigLoadTest, UnwritableConfigurationThatIncludesItselfIsRefusedToo)
{
    auto config = MakeTopLevel();
    const std::string path = folder_ + "self.cfg";
    Write("self.cfg", "[objects]\nMe = " + path + "\n");
    // Where neither way works the case proves nothing, so it is skipped and not failed.
    if (!MakeUnwritable(path, true))
        GTEST_SKIP() << "cannot make a file unwritable here";
    const std::string text = Loaded(*config, path);
    // Undone before the checks: an immutable file, or one in a closed folder, could not be deleted
    // afterwards.
    MakeUnwritable(path, false);
    // The guard keys cannot be stored in this file, so the recursion has to be noticed without
    // them.
    EXPECT_NE(text.find("Config ERROR: Failed to create virtual object [Me]: Config recursion !!!\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(config->FindObject("Me"), nullptr);
}

TEST_F(ConfigLoadTest, StaleGuardKeysAreOverwritten)
{
    auto other = std::make_unique<ConfigClass>(nullptr, "", nullptr);  // a live window answering id 0
    auto config = MakeTopLevel();
    char window[32];
    // The handle is cut to 32 bits and written in the hexadecimal form that the key has in the
    // file.
    snprintf(window, sizeof window, "0x%X",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(other->GetConfigWindow())));
    // The second handle belongs to a window that exists but answers 0 and not the 0x1234 in the
    // file. A live window alone must therefore not make the load look like a recursion.
    for (const std::string& handle : {std::string("0x7FFFFFF0"), std::string(window)}) {
        const std::string path =
            Write("stale.cfg", "[objects]\n[Config.ini]\nActiveWindowHandle=" + handle + "\nActiveConfigID=0x1234\n");
        EXPECT_EQ(Loaded(*config, path), "Loading Config: " + path + "\n\n\n\n[T] Config loaded\n") << handle;
        // The load has to run under an id of its own and not take over the one it found in the
        // file.
        EXPECT_NE(config->GetLoadId(), 0x1234u);
        EXPECT_EQ(Value(path, "Config.ini", "ActiveConfigID"), "");
        // Closing here keeps "Config Closed.." out of the next round's text, which is compared as
        // a whole.
        config->CloseConfig();
    }
    // Keys that read as 0 name no live load: the load goes on and they are rewritten.
    for (const char* stale : {"0", "0x", "abc", ""}) {
        const std::string path = Write("stale.cfg", std::string("[objects]\n[Config.ini]\nActiveWindowHandle=") +
                                                        stale + "\nActiveConfigID=" + stale + "\n");
        EXPECT_EQ(Loaded(*config, path), "Loading Config: " + path + "\n\n\n\n[T] Config loaded\n") << stale;
        // An id of 0 could not be told from a key that reads as 0, so a load must never have it.
        EXPECT_NE(config->GetLoadId(), 0u) << stale;
        config->CloseConfig();
    }
}

// A path under [objects] that is no configuration (a folder, a FIFO, a device, a file holding NUL
// bytes) is no nested configuration: the line is wrong, and nothing is opened for long or written.
TEST_F(ConfigLoadTest, PathsThatAreNoConfigurationAreRefusedAndLeftAlone)
{
    auto config = MakeTopLevel();
    // The length is given because a string built from the literal alone would end at the first
    // NUL: 2 NULs, 9 characters of "[objects]", a line feed and a last NUL make 13.
    const std::string image = Write("disk.img", std::string("\0\0[objects]\n\0", 13));
    const std::string fifo = folder_ + "pipe.cfg";
    // Opening a FIFO for reading normally waits for a writer, and there is none, so a load that
    // tried it would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string nulldev = folder_ + "nulldev";
    // The link gives the device a path inside the test's own folder.
    ASSERT_EQ(symlink("/dev/null", nulldev.c_str()), 0);
    std::filesystem::create_directory(folder_ + "dir.cfg");
    for (const std::string& target : {image, fifo, nulldev, folder_ + "dir.cfg"}) {
        const std::string path = Write("outer.cfg", "[objects]\nD = " + target + "\n");
        const std::string text = Loaded(*config, path);
        // The report quotes the line as wrong, and the outer load still succeeds, as Loaded()
        // expects.
        EXPECT_NE(text.find("Wrong CFG line: 'D = " + target + "'\n"), std::string::npos) << text;
        EXPECT_EQ(config->FindObject("D"), nullptr);
        config->CloseConfig();
    }
    // Compares every byte, so defaults written into the image would show.
    EXPECT_EQ(ReadWhole(image), std::string("\0\0[objects]\n\0", 13));
    struct stat st {};
    // lstat looks at the path itself, so a FIFO replaced by a regular file during a write-back
    // would be noticed.
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // The device is checked too: a process run by root could overwrite or replace it through the
    // link.
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // The same files as the configuration itself: not found.
    for (const std::string& target : {image, fifo, nulldev}) {
        capture_.Clear();
        // Here the path is the configuration itself, so the load fails with the same report as for
        // a file that does not exist.
        EXPECT_FALSE(config->LoadConfig(target.c_str()));
        EXPECT_EQ(capture_.Text(), "Config ERROR: Config file NOT found: " + target + " !!!\n\n");
    }
    EXPECT_EQ(ReadWhole(image), std::string("\0\0[objects]\n\0", 13));
}

// The defaults written back by a load keep the file's own LF line ends.
TEST_F(ConfigLoadTest, WriteBackKeepsTheLineEnds)
{
    auto config = MakeTopLevel();
    const std::string path = Write("once.cfg", "[modules]\nMain = Main_module.zv\n[objects]\nA = Main:ByteStream\n");
    Loaded(*config, path);
    // Makes sure that the load did write to the file; otherwise the check for '\r' would pass on
    // the untouched text.
    EXPECT_EQ(Value(path, "Config.ini", "ExtendedStartLog"), "0");
    EXPECT_EQ(ReadWhole(path).find('\r'), std::string::npos);
}

TEST_F(ConfigLoadTest, NestedConfigurationIsCreatedFromItsFile)
{
    auto config = MakeTopLevel();
    const std::string sub = Write("sub.cfg", "[modules]\nMain = Main_module.zv\n[objects]\nChan = Main:ByteStream\n");
    const std::string path = Write("parent.cfg", "[objects]\nSub = " + sub + "\n");
    // The parent's text is the same as for an empty file: the module that the nested file loads is
    // expected to leave no line here.
    EXPECT_EQ(Loaded(*config, path), "Loading Config: " + path + "\n\n\n\n[T] Config loaded\n");
    ObjectClass* nested = config->FindObject("Sub");
    ASSERT_NE(nested, nullptr);
    EXPECT_STREQ(nested->GetCategory(), "config");
    EXPECT_STREQ(nested->GetName(), "Sub");
    // The parent is the configuration that owns the nested object.
    EXPECT_EQ(nested->GetConfig(), static_cast<ConfigInterface*>(config.get()));
    ASSERT_EQ(config->GetNestedConfigs().size(), 1u);
    // The static cast relies on the category checked above; a configuration is the only thing
    // expected in this list.
    auto* inner = static_cast<ConfigClass*>(config->GetNestedConfigs()[0]);
    ASSERT_NE(inner->FindObject("Chan"), nullptr);
    EXPECT_EQ(std::string(inner->GetMainConfigFolder()), folder_);
    // Its own keys stay in its own file.
    EXPECT_EQ(Value(sub, "Config.ini", "ExtendedStartLog"), "0");
    // The parent file must not get the nested object's keys under a section with its alias either.
    EXPECT_EQ(Value(path, "Sub.ini", "Config/ExtendedStartLog"), "");

    capture_.Clear();
    config->CloseConfig();
    // The closing line is expected once, although two configurations are closed.
    EXPECT_EQ(capture_.Text(), "Config Closed..\n\n");
    EXPECT_TRUE(config->GetNestedConfigs().empty());
}

TEST_F(ConfigLoadTest, DefaultsAndCorrectionsAreWrittenBack)
{
    auto config = MakeTopLevel();
    // 50 is above what the parameter accepts: it takes 36, and the load writes 36 over the value
    // in the file.
    const std::string path = Write("defaults.cfg", "[Config.ini]\nFontSize=50\n");
    Loaded(*config, path);
    EXPECT_EQ(config->FontSizeParameter().GetValue(), 36);
    EXPECT_EQ(Value(path, "Config.ini", "FontSize"), "36");
    EXPECT_EQ(Value(path, "Config.ini", "ExtendedStartLog"), "0");
    EXPECT_EQ(Value(path, "Config.ini", "RunEmulationInParentThread"), "0");
    // Values kept per class come from the class settings file unless the configuration gives them.
    EXPECT_EQ(Value(path, "Config.ini", "FontFace"), "");
    EXPECT_EQ(Value(path, "Config.ini", "ActivationMode"), "");

    // This is a file in the start folder, not the [Config.ini] section of the configuration,
    // although the two share the name.
    const std::string classFile = StartFolder() + "Config.ini";
    // FontSize is among these keys even though the configuration gives its own value, so giving
    // one does not keep the class default from being stored.
    for (const char* key : {"FontSize", "FontFace", "BackgroundColor_RGB", "ErrBackgroundColor_RGB",
                            "WarnBackgroundColor_RGB", "ActivationMode"})
        EXPECT_NE(Value(classFile, "Main", key), "") << key;
    EXPECT_EQ(Value(classFile, "Main", "ActivationMode"), "Warning");
}

TEST_F(ConfigLoadTest, SecondLoadClosesTheFirst)
{
    auto config = MakeTopLevel();
    const std::string first =
        Write("first.cfg", "[modules]\nMain = Main_module.zv\n[objects]\nChan = Main:ByteStream\n");
    // The second file is empty, so objects found after it is loaded could only be left over from
    // the first.
    const std::string second = Write("second.cfg", "");
    Loaded(*config, first);
    ASSERT_NE(config->FindObject("Chan"), nullptr);
    const std::string text = Loaded(*config, second);
    // With a start position of 0, rfind matches only at the very beginning, so the closing line
    // must come before anything the new load prints.
    EXPECT_EQ(text.rfind("Config Closed..\n\nLoading Config: " + second, 0), 0u) << text;
    EXPECT_EQ(config->FindObject("Chan"), nullptr);
}

}  // namespace
