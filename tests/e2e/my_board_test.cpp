// A host booted from HD with the MY bus bridge, and a nested configuration (bus, 1801VM1, MY board
// with a controller program of ours in an 8 KB ROM, VP1-128 with MY0 on a DSK image) exporting
// "BusBridge": after command 025 the board DMAs sector 1's ID field into host memory and sets bit 5;
// the host's 0170 handler prints the four words through the console line. The data field the board
// writes after the ID is in the DSK image once the program ends on SIGTERM.
#include "disk_machine.h"

#include <csignal>

namespace {

constexpr uint16_t kHostBuffer = 02000;

// The board's program at 010000: waits for 025 in its CSR, runs drive 0's motor, waits for the
// index pulse, searches the marker, reads the ID field's four words into the window (host
// kHostBuffer), writes sector 1's data field and ends the write, sets bit 5 and stops.
std::string BoardRom()
{
    Pdp11Program p(010000);
    p.Words({012706, 030000})  // mov #30000, sp
        .Label("command")
        .Words({013700, 0177100})  // mov @#177100, r0
        .Words({042700, 0177740})  // bic #177740, r0
        .Words({020027, 025})      // cmp r0, #25
        .Branch(001000, "command")
        .Words({012737, 021, 0177130})  // mov #21, @#177130: motor, drive 0
        .Label("ready")
        .Words({032737, 2, 0177130})  // bit #2, @#177130
        .Branch(001400, "ready")
        .Label("inIndex")
        .Words({005737, 0177130})  // tst @#177130: wait for the index's start
        .Branch(0100400, "inIndex")
        .Label("noIndex")
        .Words({005737, 0177130})
        .Branch(0100000, "noIndex")
        .Words({012737, 0421, 0177130})  // the marker search for a while
        .Words({012701, 20})             // mov #20, r1
        .Label("hold")
        .Words({005301})  // dec r1
        .Branch(001000, "hold")
        .Words({012737, 021, 0177130})
        .Words({012702, uint16_t(040000 + kHostBuffer)})  // mov #window+buffer, r2
        .Words({012703, 4})                               // mov #4, r3
        .Label("word")
        .Words({0105737, 0177130})  // tstb @#177130: the transfer request
        .Branch(0100000, "word")
        .Words({013722, 0177132})  // mov @#177132, (r2)+
        .Words({005303})           // dec r3
        .Branch(001000, "word")
        // The ID's CRC and the gap's 22 bytes read, then sector 1's data field written: 12 zeros,
        // the marked A1 A1 A1 FB, 512 bytes of 0303, the CRC at the underrun.
        .Words({012703, 12})  // mov #12, r3
        .Label("gap")
        .Words({0105737, 0177130})
        .Branch(0100000, "gap")
        .Words({013700, 0177132})  // mov @#177132, r0
        .Words({005303})
        .Branch(001000, "gap")
        .Words({012702})
        .Address("field")
        .Words({012703, 264})  // mov #264, r3: the words of the field
        .Label("put")
        .Words({012237, 0177132})  // mov (r2)+, @#177132
        .Words({020327, 260})      // cmp r3, #260: the mark's words go out with the marker bit
        .Branch(001002, "marked")
        .Words({012737, 01021, 0177130})
        .Label("marked")
        .Words({020327, 256})  // cmp r3, #256
        .Branch(001002, "await")
        .Words({012737, 021, 0177130})
        .Label("await")
        .Words({0105737, 0177130})
        .Branch(0100000, "await")
        .Words({005303})
        .Branch(001000, "put")
        .Label("crc")
        .Words({0105737, 0177130})  // the CRC's two bytes go out
        .Branch(0100000, "crc")
        .Words({005737, 0177132})       // tst @#177132: the write ends (else zeros follow round the track)
        .Words({052737, 040, 0177100})  // bis #40, @#177100
        .Label("stop")
        .Branch(000400, "stop")
        .Label("field")
        .Words({0, 0, 0, 0, 0, 0, 0xA1A1, 0xFBA1});
    for (int i = 0; i < 256; ++i)
        p.Words({0xC3C3});
    std::vector<uint8_t> rom(8192, 0);
    const std::vector<uint8_t> code = p.Bytes();
    std::copy(code.begin(), code.end(), rom.begin() + 010000);
    return std::string(rom.begin(), rom.end());
}

// The host's boot block: sets vector 0170, enables the bridge's interrupt with command 025 and
// waits; the handler prints the four words at kHostBuffer in octal.
std::vector<uint8_t> HostBlock()
{
    Pdp11Program p(0);
    p.Words({000137}).Address("start");  // jmp @#start, past the vectors
    for (int at = 4; at < 0200; at += 2)
        p.Words({0});
    p.Label("start")
        .Words({012706, 01000})  // mov #1000, sp
        .Words({012737})
        .Address("handler")
        .Words({0170})                   // mov #handler, @#170
        .Words({012737, 0340, 0172})     // mov #340, @#172
        .Words({0106427, 0})             // mtps #0
        .Words({012737, 0125, 0172140})  // mov #125, @#172140
        .Label("wait")
        .Branch(000400, "wait")
        .Label("handler")
        .MoveAddress("ids", 1)
        .Call("print")
        .Words({012704, kHostBuffer})  // mov #buffer, r4
        .Words({012705, 4})            // mov #4, r5
        .Label("next")
        .Words({012402})                  // mov (r4)+, r2
        .Words({005000, 006302, 006100})  // clr r0; asl r2; rol r0: the top bit
        .Call("digit")
        .Words({012703, 5})  // mov #5, r3
        .Label("three")
        .Words({005000, 006302, 006100, 006302, 006100, 006302, 006100})
        .Call("digit")
        .Words({005303})
        .Branch(001000, "three")
        .Words({012700, 040})  // mov #' , r0
        .Call("putc")
        .Words({005305})
        .Branch(001000, "next")
        .MoveAddress("end", 1)
        .Call("print")
        .Label("stop")
        .Branch(000400, "stop")
        .Label("digit")
        .Words({062700, 060})  // add #'0, r0; into putc
        .Branch(000400, "putc");
    AddPrintRoutines(p);
    p.Label("ids").Text("\r\nID=");
    p.Label("end").Text("\r\nMY DONE\r\n");
    return p.Bytes();
}

std::string BoardConfig(bool inParentThread)
{
    return std::string("[modules]\n"
                       "Main = Main_module.zv\n"
                       "Cpu11 = CPU11_module.zv\n"
                       "Dsk = DSK_module.zv\n"
                       "[objects]\n"
                       "Bus = Main:PDP11A16\n"
                       "CPU = Cpu11:1801VM1\n"
                       "MY = Cpu11:MY_Board\n"
                       "FD = Dsk:VP1-128\n"
                       "[links]\n"
                       "Bus & CPU | MY | FD\n"
                       "[export]\n"
                       "MY(socket){BusBridge}[BusBridge] >\n"
                       "[Config.ini]\n"
                       "RunEmulationInParentThread = ") +
           (inParentThread ? "1" : "0") +
           "\n"
           "[CPU.ini]\n"
           "CPU_SpeedLimit_KIPS = True\n"
           "[MY.ini]\n"
           "ROM_DataFile = board.rom\n"
           "[FD.ini]\n"
           "MY0 = floppy.dsk\n";
}

class MyBoardRun : public ::testing::TestWithParam<bool> {};

}  // namespace

TEST_P(MyBoardRun, BoardAnswersCommand025WithSectorOnesIdFieldAndWritesTheSector)
{
    host_test::HostFolder folder;
    WriteStartFolder(folder, DiskMachineConfig("Bridge = Cpu11:MY_BusBridge\nSub = sub.cfg\n",
                                               " | Bridge\nSub[BusBridge] > Bridge[BusBridge]"));
    folder.Write("boot.dsk", BootImage(HostBlock()));
    folder.Write("sub.cfg", BoardConfig(GetParam()));
    folder.Write("board.rom", BoardRom());
    folder.Write("floppy.dsk", std::string(819200, '\0'));

    host_test::HostProcess zv(folder, "my");
    const bool ended = zv.WaitForOutput("MY DONE", 30000);
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(10000), 0);
    ASSERT_TRUE(ended) << zv.Output();
    // A1A1, A1FE, cylinder 0 side 0, sector 1 of 512 bytes.
    EXPECT_NE(zv.Output().find("ID=120641 120776 000000 000402 \r\nMY DONE"), std::string::npos) << zv.Output();

    // The data field the board wrote is in the DSK after SIGTERM; sector 2 is left alone.
    const std::string image = folder.Read("floppy.dsk");
    ASSERT_EQ(image.size(), 819200u);
    EXPECT_EQ(image.substr(0, 512), std::string(512, '\xC3'));
    EXPECT_EQ(image.substr(512, 512), std::string(512, '\0'));
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, MyBoardRun, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "InTheHostsThread" : "OnItsOwnThread";
                         });
