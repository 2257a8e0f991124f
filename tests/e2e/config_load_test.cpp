// The real program loads configuration files in a start folder of its own; its configuration
// console log is compared with the loader's texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e/host_process.h"

namespace {

using host_test::Find;
using host_test::HostFolder;
using host_test::HostProcess;

// Tests put this after their other sections, because its header ends a preceding [modules] or
// [objects] list. Keys appended after it, such as ExtendedStartLog=1, fall into [Config.ini] too.
const char* const kLogOn = "[Config.ini]\r\nInitialStateOf[Log]=1\r\n";

// The log as lines end in the texts ("\n"), with the load's seconds as "[T]".
std::string Normalised(std::string text)
{
    text = std::regex_replace(text, std::regex("\r\n"), "\n");
    // Only digits with exactly two decimals match, so "[0.12]" becomes "[T]" while bracketed names
    // such as "[no_such_module.zv]" stay as they are.
    return std::regex_replace(text, std::regex(R"(\[\d+\.\d\d\])"), "[T]");
}

// Runs the program on machine.cfg until it has loaded, closes it with SIGTERM and returns the
// console log of machine.cfg. loads: the configurations that load, nested ones included (each
// prints its own "Config loaded" before the one that holds it).
std::string RunMachine(const HostFolder& folder, const std::string& config, int loads = 1)
{
    // ConfigFile is given without its extension; the program adds ".cfg" itself, so this loads
    // machine.cfg.
    folder.Write("zv.ini", "[Main]\r\nConfigFile=machine\r\n");
    folder.Write("machine.cfg", config);
    HostProcess zv(folder, "zv");
    // With a nested configuration the first "Config loaded" is the inner one's, so waiting for too
    // few would send SIGTERM while the outer one still loads. EXPECT is used because a fatal
    // ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(zv.WaitForOutputTimes("Config loaded", loads)) << zv.Output();
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
    // The log is read after the exit, since its last lines, "Config Closed.." and a blank one, are
    // written during shutdown.
    return Normalised(folder.Read("machine.log"));
}

// A missing configuration does not end the program: it reports the file and runs on until SIGTERM,
// then still exits with 0. The message has to come before any "Loading Config" line, which must
// not appear at all.
TEST(ConfigLoadRun, MissingFileIsReported)
{
    HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=missing\r\n");
    HostProcess zv(folder, "zv");
    ASSERT_TRUE(zv.WaitForOutput("NOT found")) << zv.Output();
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0);
    const std::string out = zv.Output();
    EXPECT_NE(Find(out, "\nConfig ERROR: Config file NOT found: missing.cfg !!!\n\n"), std::string::npos) << out;
    EXPECT_EQ(Find(out, "Loading Config"), std::string::npos) << out;
}

TEST(ConfigLoadRun, ModuleLineErrors)
{
    HostFolder folder;
    // The first Main line is good and the other three each fail in their own way: an alias taken
    // by the line before, a file that cannot be loaded and a line without an equals sign. None of
    // them stops the load.
    const std::string log = RunMachine(folder, std::string("[modules]\r\n"
                                                           "Main = Main_module.zv\r\n"
                                                           "Main = CPU11_module.zv\r\n"
                                                           "Bad = no_such_module.zv\r\n"
                                                           "NoEquals\r\n") +
                                                   kLogOn);
    // The log is compared whole, blank lines included, so an additional message or a changed order
    // fails the test as well as a wrong text.
    EXPECT_EQ(log, "Config: Embedded module   : Main_module.zv\n"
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
                   "[T] Config loaded\n"
                   "Config Closed..\n"
                   "\n");
}

TEST(ConfigLoadRun, ObjectLineErrors)
{
    HostFolder folder;
    // Chan is the one valid object and leaves no trace in the log, as creation is logged only with
    // ExtendedStartLog. Config is refused although no line here defines it: the configuration
    // itself already holds that alias.
    const std::string log = RunMachine(folder, std::string("[modules]\r\n"
                                                           "Main = Main_module.zv\r\n"
                                                           "[objects]\r\n"
                                                           "Chan = Main:ByteStream\r\n"
                                                           "X = Nomod:Thing\r\n"
                                                           "Y = Main:NoSuchType\r\n"
                                                           "Config = Main:ByteStream\r\n"
                                                           "NoColon = something\r\n") +
                                                   kLogOn);
    EXPECT_EQ(log, "Config: Embedded module   : Main_module.zv\n"
                   "\n"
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
                   "\n"
                   "[T] Config loaded\n"
                   "Config Closed..\n"
                   "\n");
}

TEST(ConfigLoadRun, ConfigurationThatIncludesItselfIsRefused)
{
    HostFolder folder;
    // One load is awaited, not two, because the refused inner configuration never prints "Config
    // loaded". Its error text comes back to the outer one, which repeats it as the reason why [Me]
    // could not be created.
    const std::string log = RunMachine(folder, std::string("[objects]\r\nMe = machine.cfg\r\n") + kLogOn);
    // The refused inner configuration logs its own message into the same file first.
    EXPECT_EQ(log, "Config ERROR: Config recursion !!!\n"
                   "\n"
                   "\n"
                   "\n"
                   "Config ERROR: Failed to create virtual object [Me]: Config recursion !!!\n"
                   "\n"
                   "\n"
                   "[T] Config loaded\n"
                   "Config Closed..\n"
                   "\n");
}

TEST(ConfigLoadRun, StaleGuardKeysAreOverwrittenAndClearedAfterTheLoad)
{
    HostFolder folder;
    // Both keys land in [Config.ini] and look like the remains of a run that did not clear them. A
    // load that took them for a live instance would log an error, so the expected log holds no
    // message but the usual two.
    const std::string log =
        RunMachine(folder, std::string(kLogOn) + "ActiveWindowHandle=0x7FFF0000\r\nActiveConfigID=0x1234\r\n");
    EXPECT_EQ(log, "\n\n[T] Config loaded\nConfig Closed..\n\n");
    const std::string cfg = folder.Read("machine.cfg");
    // The line end directly after the equals sign shows that the key is kept and its value
    // emptied.
    EXPECT_NE(Find(cfg, "ActiveWindowHandle=\r\n"), std::string::npos) << cfg;
    EXPECT_NE(Find(cfg, "ActiveConfigID=\r\n"), std::string::npos) << cfg;
}

TEST(ConfigLoadRun, NestedConfigurationLoadsFromItsFile)
{
    HostFolder folder;
    folder.Write("sub.cfg",
                 std::string("[modules]\r\nMain = Main_module.zv\r\n[objects]\r\nChan = Main:ByteStream\r\n") + kLogOn +
                     "ExtendedStartLog=1\r\n");
    // Two loads are awaited: Sub's and then the machine's own. The outer log stays free of the
    // nested lines, which go to sub.log.
    const std::string log = RunMachine(folder, std::string("[objects]\r\nSub = sub.cfg\r\n") + kLogOn, 2);
    EXPECT_EQ(log, "\n\n[T] Config loaded\nConfig Closed..\n\n");
    const std::string sub = Normalised(folder.Read("sub.log"));
    // ExtendedStartLog adds the section and object lines and puts the time before each message.
    // The \xF1 is one raw byte of the program's text, not an ASCII "c", and the escape ends there
    // because "r" is no hex digit.
    EXPECT_EQ(sub, "[T] ReadIniSection [modules]\n"
                   "\n"
                   "[T] Config: Embedded module   : Main_module.zv\n"
                   "\n"
                   "[T] ReadIniSection [objects]\n"
                   "\n"
                   "[T] Object \xF1reated [Chan]\n"
                   "\n"
                   "[T] Config loaded\n"
                   "Config Closed..\n"
                   "\n");
    // sub.cfg was written without this key, so finding it shows that a nested configuration stores
    // its defaults in its own file.
    EXPECT_NE(Find(folder.Read("sub.cfg"), "RunEmulationInParentThread=0\r\n"), std::string::npos);
}

// Without a display a nested configuration's console is printed too, where it comes in the load;
// the parent's console and log keep only their own lines.
TEST(ConfigLoadRun, NestedConfigurationsConsoleIsPrintedWithoutADisplay)
{
    HostFolder folder;
    folder.Write("sub.cfg", "[modules]\r\nMain = Main_module.zv\r\n[objects]\r\nX = Main:Inner\r\n");
    // Inner and Outer are types that do not exist, chosen so that each error names the
    // configuration it came from. This first run checks the log; RunMachine does not return the
    // console output.
    const std::string log = RunMachine(
        folder,
        std::string("[modules]\r\nMain = Main_module.zv\r\n[objects]\r\nSub = sub.cfg\r\nY = Main:Outer\r\n") + kLogOn,
        2);
    EXPECT_EQ(Find(log, "Inner"), std::string::npos) << log;

    // The second run reuses the zv.ini and machine.cfg that RunMachine left in the folder, this
    // time to look at the console.
    HostProcess zv(folder, "again");
    const std::string outer = "Config ERROR: Module [Main] doesn't export object type [Outer] !!!\n";
    // Y comes after Sub in [objects], so once the Outer error is printed the nested output must
    // already be there.
    ASSERT_TRUE(zv.WaitForOutput(outer)) << zv.Output();
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0);
    const std::string out = zv.Output();
    const size_t nested = Find(out, "Loading Config: sub.cfg\n");
    // The search starts at the nested "Loading Config" line, which together with the last check
    // fixes the order: sub.cfg begins, Inner fails, Outer fails.
    const size_t inner = Find(out, "Config ERROR: Module [Main] doesn't export object type [Inner] !!!\n", nested);
    ASSERT_NE(inner, std::string::npos) << out;
    EXPECT_LT(inner, Find(out, outer)) << out;
}

// A nested configuration that exports its console output into the outer console is printed once:
// where its lines begin, not again as the outer console shows them.
TEST(ConfigLoadRun, NestedConsoleLinkedIntoTheOuterOneIsPrintedOnceWithoutADisplay)
{
    HostFolder folder;
    // The export offers the nested console's text to the outside, and the link in machine.cfg
    // feeds it to the outer console. The nested lines thus have two ways to the terminal, and only
    // one may print them.
    folder.Write("sub.cfg", "[modules]\r\nMain = Main_module.zv\r\n[objects]\r\nX = Main:Inner\r\n"
                            "[export]\r\nConfig(socket){TextStream}[Log]\r\n");
    folder.Write("zv.ini", "[Main]\r\nConfigFile=machine\r\n");
    folder.Write("machine.cfg",
                 "[objects]\r\nSub = sub.cfg\r\n[links]\r\nSub{TextStream}[Log] > Config\r\n" + std::string(kLogOn));
    HostProcess zv(folder, "zv");
    ASSERT_TRUE(zv.WaitForOutputTimes("Config loaded", 2)) << zv.Output();
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0);
    const std::string out = zv.Output();
    EXPECT_EQ(Count(out, "Loading Config: sub.cfg\n"), 1u) << out;
    EXPECT_EQ(Count(out, "doesn't export object type [Inner]"), 1u) << out;
    // Two closing lines are right here, one for each configuration.
    EXPECT_EQ(Count(out, "Config Closed.."), 2u) << out;
    // The outer console and its log still show the nested lines.
    EXPECT_NE(Find(Normalised(folder.Read("machine.log")), "doesn't export object type [Inner]"), std::string::npos);
}

TEST(ConfigLoadRun, DefaultsAndCorrectionsAreWrittenBack)
{
    HostFolder folder;
    // 50 is above the largest font size and comes back as 36, and the switch value 7 comes back as
    // 1. The other keys checked are absent from the input and get their defaults. The returned log
    // is not used, as this configuration does not turn it on.
    RunMachine(folder, "[Config.ini]\r\nFontSize=50\r\nExtendedStartLog=7\r\n");
    const std::string cfg = folder.Read("machine.cfg");
    for (const char* line : {"FontSize=36\r\n", "ExtendedStartLog=1\r\n", "RunEmulationInParentThread=0\r\n",
                             "ActiveWindowHandle=\r\n", "ActiveConfigID=\r\n"})
        EXPECT_NE(Find(cfg, line), std::string::npos) << line << cfg;
    const std::string classSettings = folder.Read("Config.ini");
    // Searching from the [Main] header keeps a line of the same text in an earlier section from
    // passing for this one.
    size_t main = Find(classSettings, "[Main]\r\n");
    for (const char* line : {"FontSize=17\r\n", "FontFace=\"Courier New\"\r\n", "BackgroundColor_RGB=181,199,201\r\n",
                             "ErrBackgroundColor_RGB=199,186,181\r\n", "WarnBackgroundColor_RGB=197,198,185\r\n",
                             "ActivationMode=Warning\r\n"})
        EXPECT_NE(Find(classSettings, line, main), std::string::npos) << line << classSettings;
}

TEST(ConfigLoadRun, SharedBlockIsPrivateAndReleasedWhenTheLastInstanceEnds)
{
    HostFolder folder;
    // The process number makes the program name, and with it the name of the shared block, differ
    // from those of other instances running at the same time.
    const std::string program = "zvshm" + std::to_string(getpid());
    const std::filesystem::path copy = folder.Root() / program;
    // A hard link gives the same binary a second name without copying it. It needs both folders on
    // one file system; otherwise this call throws.
    std::filesystem::create_hard_link(ZV_TEST_BINARY_DIR "/zv", copy);
    // The start file is named after the executable, so the renamed program looks for this one and
    // not for zv.ini.
    folder.Write(program + ".ini", "[Main]\r\nConfigFile=machine\r\n");
    folder.Write("machine.cfg", "");
    // For process 4242 and user 1000 this gives "/zvshm4242MainConfigSharedMemory.1000".
    const std::string object = "/" + program + "MainConfigSharedMemory." + std::to_string(geteuid());
    // Removes a block left by an earlier process with the same number, so that the mode and size
    // below belong to a new one. Normally there is none and the call fails, which is why its
    // result is ignored.
    shm_unlink(object.c_str());

    HostProcess zv(folder, "shm", true, copy.string());
    ASSERT_TRUE(zv.WaitForOutput("Config loaded")) << zv.Output();
    struct stat st {};
    const int fd = shm_open(object.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_size, 828);
    // Only root can take on another user's identity, so for other users the mode and owner checks
    // above have to suffice.
    if (geteuid() == 0) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group is changed first, because after setuid the child no longer has the right
            // to change it.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(2);
            // The child exits with 0 only if the open is refused with EACCES, with 1 if it
            // succeeds or fails otherwise, and with 2 if the identity change failed. _exit skips
            // destructors and exit handlers, which belong to the parent's test run.
            _exit(shm_open(object.c_str(), O_RDWR, 0) < 0 && errno == EACCES ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another user opened the block";
    }

    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
    EXPECT_LT(shm_open(object.c_str(), O_RDONLY, 0), 0) << "the block outlived the last instance";
}

}  // namespace
