/*
 * Runs the host program on a configuration with deliberate syntax mistakes and checks the console
 * text it leaves behind. The start folder is written first, since the process reads it at launch.
 * The output is examined only after the process has ended, as one string searched from front to
 * back.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "e2e/host_process.h"

namespace {

using host_test::Find;
using host_test::HostFolder;
using host_test::HostProcess;

// Wrong [links] and [export] lines are reported on the console with their markers; the load goes on.
TEST(ConfigStatements, WrongLinkAndExportLinesAreReportedWithTheirMarkers)
{
    HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=lines.cfg\r\n");
    // Two wrong lines in each section show that the first does not end the reading of its section.
    // The lines end in CRLF, but the reports must quote them without the CR.
    folder.Write("lines.cfg", "[modules]\r\n"
                              "Main = Main_module.zv\r\n"
                              "[objects]\r\n"
                              "A = Main:TextStream\r\n"
                              "B = Main:TextStream\r\n"
                              "Bus = Main:PDP11A16\r\n"
                              "[links]\r\n"
                              "A > B > A > B\r\n"
                              "A) > B\r\n"
                              "[export]\r\n"
                              "Bus(state)[Power] >\r\n"
                              "A(socket){TextStream}]\r\n");
    HostProcess zv(folder, "zv");
    ASSERT_TRUE(zv.WaitForOutput("Config loaded")) << zv.Output();
    // Exit code 0 after SIGTERM shows that the wrong lines did not make the run fail.
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();

    const std::string out = zv.Output();
    // The caret stands under the offending character: ten tildes put it at offset 10, the third
    // '>'.
    size_t at = Find(out, "\nWrong CFG [links] line: 'A > B > A > B'\n"
                          "......................:  ~~~~~~~~~~^\n"
                          "Config ERROR: Direction sign [>] at wrong place !!!\n\n");
    at = Find(out,
              "\nWrong CFG [links] line: 'A) > B'\n"
              "......................:  ~^\n"
              "Config ERROR: Direction sign [)] at wrong place !!!\n\n",
              at);
    // Each search starts at the previous hit, so the reports must follow the file's order.
    at = Find(out,
              "\nWrong CFG [export] line: 'Bus(state)[Power] >'\n"
              ".......................:  ~~~~~~~~~~~~~~~~~~^\n"
              "Config ERROR: Superfluous direction sign: '>' !!!\n",
              at);
    at = Find(out,
              "\nWrong CFG [export] line: 'A(socket){TextStream}]'\n"
              ".......................:  ~~~~~~~~~~~~~~~~~~~~~^\n"
              "Config ERROR: Closing bracket ']' without open !!!\n",
              at);
    EXPECT_NE(at, std::string::npos) << out;
}

}  // namespace
