// The booter starts a boot block of our own from an HD image: the block prints
// through the console line into the configuration's console, and shows the
// date word the booter left at 05004.
#include "disk_machine.h"

#include <csignal>
#include <cstdlib>
#include <ctime>

namespace {

// The RT-11 date word of a day: age, month, day, year since 1972 within the age.
uint16_t DateWord(const std::tm& t)
{
    int year = t.tm_year + 1900;
    int age = year > 2003 ? (year - 1972) / 32 : 0;
    return uint16_t(age << 14 | (t.tm_mon + 1) << 10 | t.tm_mday << 5 | (year - 1972 - 32 * age));
}

uint16_t Today()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return DateWord(local);
}

// Prints a greeting, "DATE=" and the word at 05004 in six octal digits, then stops in a loop.
std::vector<uint8_t> BootBlock()
{
    Pdp11Program p(0);
    p.Words({012706, 01000})  // mov #1000, sp
        .MoveAddress("hello", 1)
        .Call("print")
        .Words({013702, 05004})           // mov @#5004, r2
        .Words({005000, 006302, 006100})  // clr r0; asl r2; rol r0: the top bit
        .Call("digit")
        .Words({012703, 5})  // mov #5, r3
        .Label("three")
        .Words({005000, 006302, 006100, 006302, 006100, 006302, 006100})  // three bits into r0
        .Call("digit")
        .Words({005303})          // dec r3
        .Branch(001000, "three")  // bne three
        .MoveAddress("end", 1)
        .Call("print")
        .Label("stop")
        .Branch(000400, "stop")  // br stop
        .Label("digit")
        .Words({062700, 060})  // add #'0, r0; into putc
        .Branch(000400, "putc");
    AddPrintRoutines(p);
    p.Label("hello").Text("\r\nBooted our own block from HD0\r\nDATE=");
    p.Label("end").Text("\r\nEND OF BOOT BLOCK\r\n");
    return p.Bytes();
}

}  // namespace

TEST(DiskBoot, BootBlockPrintsThroughTheConsoleLineAndSeesTodaysDate)
{
    host_test::HostFolder folder;
    WriteStartFolder(folder, DiskMachineConfig());
    folder.Write("boot.dsk", BootImage(BootBlock()));

    uint16_t before = Today();
    host_test::HostProcess zv(folder, "boot");
    bool ended = zv.WaitForOutput("END OF BOOT BLOCK", 30000);
    uint16_t after = Today();
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(10000), 0);
    const std::string output = host_test::WithoutStartMessage(zv.Output());
    ASSERT_TRUE(ended) << output;

    size_t at = output.find("DATE=");
    ASSERT_NE(at, std::string::npos) << output;
    uint16_t date = uint16_t(std::strtoul(output.substr(at + 5, 6).c_str(), nullptr, 8));
    EXPECT_TRUE(date == before || date == after) << std::oct << date << " " << before;

    // The console log of the configuration holds the text too.
    std::string log = host_test::WithoutStartMessage(folder.Read("machine.log"));
    EXPECT_NE(log.find("Booted our own block from HD0"), std::string::npos) << log;
    EXPECT_NE(log.find("END OF BOOT BLOCK"), std::string::npos) << log;
}
