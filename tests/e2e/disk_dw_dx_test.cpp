// The DW and DX controllers as a program meets them: a block booted from DW writes
// a sector through the DW registers; a block booted from HD finds DW's registers
// gone while DW has no image and writes sectors through DX, and the same words run
// in SIMH's pdp11 (an 11/03 with an RX01) leave a byte-identical floppy image.
#include "disk_machine.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

// Writes 256 words from 0120000 up to cylinder 1 head 2 sector 4 and reports the status.
std::vector<uint8_t> DwWriteBlock()
{
    Pdp11Program p(0);
    p.Words({012706, 01000})  // mov #1000, sp
        .MoveAddress("hello", 1)
        .Call("print")
        .Words({012737, 1, 0174012})             // mov #1, @#cylinder
        .Words({012737, 2, 0174014})             // mov #2, @#head
        .Words({012737, 4, 0174006})             // mov #4, @#sector
        .Words({012737, 060, 0174016})           // mov #60, @#command: write sector
        .Words({012702, 0400, 012703, 0120000})  // mov #256., r2; mov #120000, r3
        .Label("word")
        .Words({0105737, 0174020})  // tstb @#csr: DRQ
        .Branch(0100000, "word")    // bpl word
        .Words({0010337, 0174010})  // mov r3, @#data
        .Words({0005203, 0005302})  // inc r3; dec r2
        .Branch(0001000, "word")    // bne word
        .Label("wait")
        .Words({032737, 1, 0174020})     // bit #1, @#csr: done
        .Branch(0001400, "wait")         // beq wait
        .Words({032737, 0400, 0174016})  // bit #400, @#status: error
        .Branch(0001000, "bad")          // bne bad
        .MoveAddress("written", 1)
        .Call("print")
        .Branch(000400, "stop")
        .Label("bad")
        .MoveAddress("failed", 1)
        .Call("print")
        .Label("stop")
        .Branch(000400, "stop");
    AddPrintRoutines(p);
    p.Label("hello").Text("\r\nBooted from DW0\r\n");
    p.Label("written").Text("DW SECTOR WRITTEN\r\n");
    p.Label("failed").Text("DW ERROR\r\n");
    return p.Bytes();
}

// Vector 4 catches the read of 0174000; then INIT of the DX and three sectors written:
// track 0 sector 1, track 76 sector 26, and track 40 sector 13 with deleted data.
Pdp11Program DxWriteBlock()
{
    Pdp11Program p(0);
    p.Branch(000400, "start")
        .Words({0})
        .Address("trap4")
        .Words({0340})
        .Label("start")
        .Words({012706, 01000})    // mov #1000, sp
        .Words({005737, 0174000})  // tst @#174000
        .MoveAddress("notrap", 1)
        .Call("print")
        .Branch(000400, "dx")
        .Label("trap4")
        .Words({062706, 4})  // add #4, sp
        .MoveAddress("trapped", 1)
        .Call("print")
        .Label("dx")
        .Words({012737, 040000, 0177170})  // mov #40000, @#rxcs: INIT
        .Call("done")
        // seed, function, sector, track
        .Words({012703, 0, 012704, 05, 012705, 1, 012701, 0})
        .Call("sector")
        .Words({012703, 0100, 012704, 05, 012705, 26, 012701, 76})
        .Call("sector")
        .Words({012703, 0200, 012704, 015, 012705, 13, 012701, 40})
        .Call("sector")
        .MoveAddress("written", 1)
        .Call("print")
        .Label("final")
        .Branch(000400, "final")
        // Fills the buffer with r3, r3 + 3, ... and writes it with function r4 to sector r5 of track r1.
        .Label("sector")
        .Words({012737, 1, 0177170})  // mov #1, @#rxcs: fill buffer
        .Words({012702, 0200})        // mov #128., r2
        .Label("byte")
        .Words({0105737, 0177170})  // tstb @#rxcs: TR
        .Branch(0100000, "byte")
        .Words({0110337, 0177172})   // movb r3, @#rxdb
        .Words({062703, 3, 005302})  // add #3, r3; dec r2
        .Branch(0001000, "byte")
        .Call("done")
        .Words({0010437, 0177170})  // mov r4, @#rxcs
        .Label("tr1")
        .Words({0105737, 0177170})
        .Branch(0100000, "tr1")
        .Words({0010537, 0177172})  // mov r5, @#rxdb: sector
        .Label("tr2")
        .Words({0105737, 0177170})
        .Branch(0100000, "tr2")
        .Words({0010137, 0177172})  // mov r1, @#rxdb: track
        .Label("done")
        .Words({032737, 040, 0177170})  // bit #40, @#rxcs
        .Branch(0001400, "done")
        .Words({0000207});
    AddPrintRoutines(p);
    p.Label("notrap").Text("\r\nNO TRAP\r\n");
    p.Label("trapped").Text("\r\nTRAP4\r\n");
    p.Label("written").Text("DX PATTERNS WRITTEN\r\n");
    return p;
}

// A floppy image whose every 128-byte sector holds its own number.
std::string NumberedFloppy()
{
    std::string image(256256, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = char((i / 128) * 7);
    return image;
}

std::string RunAndStop(const host_test::HostFolder& folder, const char* name, const char* awaited)
{
    host_test::HostProcess zv(folder, name);
    bool seen = zv.WaitForOutput(awaited, 30000);
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(10000), 0);
    EXPECT_TRUE(seen) << zv.Output();
    return host_test::WithoutStartMessage(zv.Output());
}

}  // namespace

TEST(DiskDw, BooterStartsDwAndTheBlockWritesASector)
{
    host_test::HostFolder folder;
    WriteStartFolder(folder, DiskMachineConfig("DW = Dsk:DW\nDY = Dsk:DY\nDX = Dsk:DX\n", " | DW | DY | DX",
                                               "\n[DW.ini]\nDW0 = WORK.DSK\n", "DW"));
    folder.Write("boot.dsk", BootImage({0377, 01}));
    // Short of the smallest size: extended at the attach.
    std::string work = BootImage(DwWriteBlock());
    work.resize(5000000, '\0');
    folder.Write("WORK.DSK", work);

    std::string output = RunAndStop(folder, "dw", "DW SECTOR WRITTEN");
    EXPECT_NE(output.find("Booted from DW0"), std::string::npos) << output;
    EXPECT_EQ(output.find("DW ERROR"), std::string::npos) << output;
    // DX shares DY's addresses.
    EXPECT_NE(output.find("Device IO address already in use !!!"), std::string::npos) << output;

    std::string image = folder.Read("WORK.DSK");
    ASSERT_EQ(image.size(), 5013504u);
    for (int i = 0; i < 256; ++i) {
        uint16_t w = uint16_t(uint8_t(image[50688 + 2 * i]) | uint8_t(image[50688 + 2 * i + 1]) << 8);
        ASSERT_EQ(w, 0120000 + i) << i;
    }
    EXPECT_EQ(image[50688 - 1], 0);
    EXPECT_EQ(image[50688 + 512], 0);
}

TEST(DiskDx, FloppyWrittenByABootedProgramEqualsSimhs)
{
    host_test::HostFolder folder;
    WriteStartFolder(folder,
                     DiskMachineConfig("DW = Dsk:DW\nDX = Dsk:DX\n", " | DW | DX", "\n[DX.ini]\nDX0 = dx.dsk\n"));
    Pdp11Program program = DxWriteBlock();
    std::vector<uint8_t> bytes = program.Bytes();
    folder.Write("boot.dsk", BootImage(bytes));
    folder.Write("dx.dsk", NumberedFloppy());
    folder.Write("simh.dsk", NumberedFloppy());

    std::string output = RunAndStop(folder, "dx", "DX PATTERNS WRITTEN");
    EXPECT_NE(output.find("TRAP4"), std::string::npos) << output;
    EXPECT_EQ(output.find("NO TRAP"), std::string::npos) << output;
    std::string ours = folder.Read("dx.dsk");
    ASSERT_EQ(ours.size(), 256256u);
    EXPECT_NE(ours, NumberedFloppy());

    // The same words in SIMH.
    std::ostringstream script;
    script << "set cpu 11/03\n"
           << "attach rx0 " << (folder.Start() / "simh.dsk").string() << "\n";
    for (size_t a = 0; a < bytes.size(); a += 2)
        script << "d " << std::oct << a << " " << (bytes[a] | bytes[a + 1] << 8) << "\n";
    script << "break " << std::oct << program.At("final") << "\n"
           << "go 0\n"
           << "detach rx0\n"
           << "quit\n";
    folder.Write("run.sim", script.str());
    std::string command = "cd '" + folder.Start().string() + "' && timeout 60 pdp11 run.sim > simh.out 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << folder.Read("simh.out");
    std::string simhOutput = folder.Read("simh.out");
    EXPECT_NE(simhOutput.find("TRAP4"), std::string::npos) << simhOutput;
    EXPECT_NE(simhOutput.find("DX PATTERNS WRITTEN"), std::string::npos) << simhOutput;
    std::string theirs = folder.Read("simh.dsk");

    ASSERT_EQ(theirs.size(), 256256u) << simhOutput;
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_EQ(uint8_t(ours[i]), uint8_t(theirs[i])) << "byte " << i << " (sector " << i / 128 << ")";
}
