/*
 * Runs the program as a child process and checks what a user could see: its console output, its
 * exit status and the files it leaves behind. A test prepares a folder, starts the program in it,
 * waits for a text that shows how far the start has come, and then ends it with SIGTERM or through
 * a second instance. Settings are read back after the exit, when the program's own write-back is
 * done. Where order matters, a search starts at the position the search before it returned.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "e2e/host_process.h"

namespace {

using host_test::Find;
using host_test::HostFolder;
using host_test::HostProcess;
using host_test::WriteMachine;

// The banner's 40 dashes as standard output shows them (UTF-8).
std::string Dashes40()
{
    std::string dashes;
    // One dash is three bytes, so the result is 120 bytes long; the string is appended as a whole
    // because a single char cannot hold a dash.
    for (int i = 0; i < 40; ++i)
        dashes += "\xE2\x80\x94";
    return dashes;
}

TEST(HostStart, WithoutSettingsWritesTheDefaultsAndReportsTheMissingConfiguration)
{
    HostFolder folder;
    HostProcess zv(folder, "zv");
    ASSERT_TRUE(zv.WaitForOutput("default.cfg")) << zv.Output();
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();

    std::string out = zv.Output();
    EXPECT_NE(Find(out, "Config file NOT found: default.cfg"), std::string::npos) << out;
    std::string ini = folder.Read("zv.ini");
    // Each entry is searched on its own, so the order within the file is free. A match is a prefix
    // match: "sLanguage=" is found whatever value follows it.
    for (const char* line :
         {"[Main]", "bFastExit=1", "nMainWindowMinWidth=692", "nMainWindowMinHeight=522", "nMainWindowDefaultWidth=800",
          "nMainWindowDefaultHeight=600", "nMainWindowWidth=800", "nMainWindowHeight=600", "bMainWindowMaximized=0",
          "ConfigFile=default.cfg", "sLanguage=", "bMainMenu=1", "nRecentConfigsInMenu=7"})
        EXPECT_NE(Find(ini, line), std::string::npos) << line << "\n" << ini;
    EXPECT_TRUE(std::filesystem::exists(folder.Start() / "zv_error.log"));
}

TEST(HostStart, SettingsAreCompletedAndKeptInRange)
{
    HostFolder folder;
    // Both numbers are out of range on purpose, one too small and one too large, and the other
    // settings are left out. There is no test.cfg in the folder, so the load fails.
    folder.Write("zv.ini", "[Main]\r\nConfigFile=test\r\nnMainWindowWidth=100\r\nnRecentConfigsInMenu=99\r\n");
    HostProcess zv(folder, "zv");
    ASSERT_TRUE(zv.WaitForOutput("test.cfg")) << zv.Output();
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0);
    std::string ini = folder.Read("zv.ini");
    // 99 is cut to the upper limit 15, and the width 100 is raised to 692, the nMainWindowMinWidth
    // a fresh start writes.
    EXPECT_NE(Find(ini, "nRecentConfigsInMenu=15"), std::string::npos) << ini;
    EXPECT_NE(Find(ini, "nMainWindowWidth=692"), std::string::npos) << ini;
    // The line end belongs to the search: without it "ConfigFile=test.cfg" would match too, and a
    // write-back would go unnoticed.
    EXPECT_NE(Find(ini, "ConfigFile=test\r\n"), std::string::npos) << "nothing loaded, nothing written back";
}

TEST(HostStart, ConfiguredFileLoadsAfterTheBannerAndClosesInOrderOnSigterm)
{
    HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=machine\r\n");
    WriteMachine(folder);
    HostProcess zv(folder, "zv");
    ASSERT_TRUE(zv.WaitForOutput("Emulation Started..")) << zv.Output();
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();

    std::string out = zv.Output();
    // Only the last position is checked, which relies on a search that starts at npos finding
    // nothing: one text missing or out of order makes closed npos.
    size_t banner = Find(out, Dashes40() + "PDP-11 Machine Emulator v0.92\n");
    size_t build = Find(out, "      Build: ", banner);
    size_t loading = Find(out, "Loading Config: machine.cfg", build);
    size_t stopped = Find(out, "Emulation Stopped..", loading);
    size_t closed = Find(out, "Config Closed..", stopped);
    EXPECT_NE(closed, std::string::npos) << out;

    std::string log = folder.Read("machine.log");
    size_t module = Find(log, "Config: Embedded module   : Main_module.zv");
    size_t loaded = Find(log, "Config loaded", module);
    EXPECT_NE(Find(log, "Emulation Started..", loaded), std::string::npos) << log;
    // After a successful load the name is written back with its extension, "machine" becoming
    // "machine.cfg"; compare the failed load below.
    EXPECT_NE(Find(folder.Read("zv.ini"), "ConfigFile=machine.cfg\r\n"), std::string::npos);
}

TEST(HostStart, FailedLoadClosesInOrderAndKeepsTheConfiguredName)
{
    HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=missing\r\n");
    HostProcess zv(folder, "zv");
    ASSERT_TRUE(zv.WaitForOutput("Config file NOT found: missing.cfg")) << zv.Output();
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0);
    // Nothing was loaded, so nothing is written back.
    EXPECT_NE(Find(folder.Read("zv.ini"), "ConfigFile=missing\r\n"), std::string::npos) << folder.Read("zv.ini");
}

TEST(HostStart, LanguageOfTheSettingsTranslatesTheHostsTexts)
{
    HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=missing.cfg\r\nsLanguage=Deutsch\r\n");
    // Deutsch selects the code DEU. The DEF line holds the text as the program has it, the DEU
    // line after it the replacement.
    folder.Write("zv.lng", "[languages]\r\nEnglish=DEF\r\nDeutsch=DEU\r\n[strings]\r\n"
                           "DEF:\"      Build: \"\r\nDEU:\"      Erstellt: \"\r\n");
    HostProcess zv(folder, "zv");
    ASSERT_TRUE(zv.WaitForOutput("missing.cfg !!!")) << zv.Output();
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0);
    EXPECT_NE(Find(zv.Output(), "      Erstellt: "), std::string::npos) << zv.Output();
    EXPECT_NE(Find(folder.Read("zv.ini"), "sLanguage=Deutsch"), std::string::npos);
}

TEST(HostInstance, SecondInstanceClosesTheFirstWhichExitsByItself)
{
    HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=machine.cfg\r\n");
    WriteMachine(folder);
    HostProcess first(folder, "first");
    ASSERT_TRUE(first.WaitForOutput("Emulation Started..")) << first.Output();
    // Started in the same folder while the first still runs, so both use the same settings and
    // machine files.
    HostProcess second(folder, "second");
    ASSERT_TRUE(second.WaitForOutput("Previous Instance Found and Destroyed..")) << second.Output();
    // The second one waited for the first one's write-back before loading the same files.
    ASSERT_TRUE(second.WaitForOutput("Loading Config: machine.cfg")) << second.Output();
    // Read before any wait for the first one's exit; after such a wait the text would no longer
    // show that the close came before the second load.
    EXPECT_NE(Find(first.Output(), "Config Closed.."), std::string::npos) << "closed before the second loads";
    EXPECT_EQ(Find(second.Output(), "Config recursion"), std::string::npos) << second.Output();
    EXPECT_LT(Find(second.Output(), "Previous Instance Found"), Find(second.Output(), "Loading Config"));
    // No signal was sent to the first instance: its end, with status 0, comes from the second
    // one's start.
    EXPECT_EQ(first.WaitForExit(), 0) << first.Output();
    second.Signal(SIGTERM);
    EXPECT_EQ(second.WaitForExit(), 0);
}

TEST(HostInstance, StaleRecordOfAnEndedInstanceIsNotReported)
{
    HostFolder folder;
    {
        HostProcess first(folder, "first");
        ASSERT_TRUE(first.WaitForOutput("default.cfg")) << first.Output();
        first.Signal(SIGTERM);
        // This has to be an ASSERT: were the first still running, the second would be right to
        // report it.
        ASSERT_EQ(first.WaitForExit(), 0);
    }
    HostProcess second(folder, "second");
    ASSERT_TRUE(second.WaitForOutput("default.cfg")) << second.Output();
    second.Signal(SIGTERM);
    EXPECT_EQ(second.WaitForExit(), 0);
    EXPECT_EQ(Find(second.Output(), "Previous Instance"), std::string::npos) << second.Output();
}

}  // namespace
