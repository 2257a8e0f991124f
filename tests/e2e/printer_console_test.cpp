// A booted program prints through the printer port into a console tool in printer mode 1 with
// its log on, and pulses the DL11-W's BREAK bit in two consecutive instructions, which a second
// console tool in dump mode 1 shows as the character 0377.
#include "disk_machine.h"

#include <csignal>

namespace {

using host_test::Find;
using host_test::HostFolder;
using host_test::HostProcess;

std::vector<uint8_t> PrinterProgram()
{
    Pdp11Program p(0);
    p.Words({012706, 01000})  // mov #1000, sp
        .MoveAddress("text", 1)
        .Label("next")
        .Words({0112100})        // movb (r1)+, r0
        .Branch(001400, "done")  // beq done
        .Label("wait")
        .Words({0105737, 0177514})  // tstb @#status
        .Branch(0100000, "wait")    // bpl wait
        .Words({0110037, 0177516})  // movb r0, @#data
        .Branch(000400, "next")     // br next
        .Label("done")
        .Words({052737, 1, 0177564})  // bis #1, @#xcsr: BREAK on
        .Words({042737, 1, 0177564})  // bic #1, @#xcsr: and off
        .Label("stop")
        .Branch(000400, "stop");
    // KOI-7: SO shifts to the Cyrillic letters, "priwet" is ПРИВЕТ.
    p.Label("text").Text("HELLO \016priwet\017 DONE\r\n");
    return p.Bytes();
}

TEST(PrinterConsole, PrinterTextReachesTheConsoleLogAndABreakPulseTheDump)
{
    HostFolder folder;
    WriteStartFolder(folder, DiskMachineConfig("LP = Port:PrinterPort\nCon = Main:Console\nDump = Main:Console\n",
                                               " | LP\nLP > Con\nTT > Dump",
                                               "\n[Con.ini]\nPrinterMode = 1\nInitialStateOf[Log] = 1\n"
                                               "\n[Dump.ini]\nDumpMode = 1\nInitialStateOf[Log] = 1\n"));
    folder.Write("boot.dsk", BootImage(PrinterProgram()));
    HostProcess zv(folder, "zv");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Find(folder.Read("Con.log"), "DONE") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The pulse follows at once; the dump's line has no end, so its log holds it after the close.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
    EXPECT_NE(Find(folder.Read("Con.log"), "HELLO \xCF\xD0\xC8\xC2\xC5\xD2 DONE\r\n"), std::string::npos)
        << folder.Read("Con.log") << zv.Output();
    EXPECT_NE(Find(folder.Read("Dump.log"), "\xAB"
                                            "377\xBB"),
              std::string::npos)
        << folder.Read("Dump.log");
    EXPECT_NE(Find(zv.Output(), "Printer Port       LP"), std::string::npos) << zv.Output();
}

}  // namespace
