// A program booted from HD writes track 0 of an MX diskette; the program is
// ended by SIGTERM right after it, and the DSK image holds the written sectors.
#include "disk_machine.h"

#include <csignal>

namespace {

constexpr uint16_t kMxcsr = 0177130, kMxdata = 0177132;
constexpr size_t kTrackSideBytes = 11 * 256;
constexpr size_t kDskBytes = 450560;

// Spins the drive up, waits for an index pulse and writes one track in the MX
// format: 10 zero words, the marker 0363, the track number, then 11 sectors of
// 128 words (1, 2, 3, ...) each followed by a checksum word; then ends the
// write and says so on the console line.
std::vector<uint8_t> MxWriter()
{
    Pdp11Program p(0);
    p.Words({012706, 01000})            // mov #1000, sp
        .Words({012737, 0100, kMxcsr})  // spindle on, drive 0 enabled
        .Label("index")
        .Words({032737, 01000, kMxcsr})   // bit #1000, @#csr
        .Branch(001400, "index")          // beq index
        .Words({012737, 060100, kMxcsr})  // write from the next index
        .Words({005000, 012703, 9})       // clr r0; mov #9., r3: word 0 is the latch already
        .Label("lead")
        .Call("put")
        .Words({005303})  // dec r3
        .Branch(001000, "lead")
        .Words({012700, 0363})  // the marker
        .Call("put")
        .Words({005000})  // track 0
        .Call("put")
        .Words({012704, 1, 012702, 11})  // mov #1, r4; mov #11., r2
        .Label("sector")
        .Words({012703, 128})  // mov #128., r3
        .Label("data")
        .Words({010400})  // mov r4, r0
        .Call("put")
        .Words({005204, 005303})  // inc r4; dec r3
        .Branch(001000, "data")
        .Words({005000})  // the checksum word
        .Call("put")
        .Words({005302})  // dec r2
        .Branch(001000, "sector")
        .Call("put")  // the last word reaches the track
        .Call("put")
        .Words({012737, 0100, kMxcsr})  // end of the write, spindle still on
        .MoveAddress("done", 1)
        .Call("print")
        .Label("stop")
        .Branch(000400, "stop")
        .Label("put")
        .Words({005737, kMxcsr})             // tst @#csr: transfer request?
        .Branch(0100000, "put")              // bpl put
        .Words({010037, kMxdata, 0000207});  // mov r0, @#data; rts pc
    AddPrintRoutines(p);
    p.Label("done").Text("\r\nMX TRACK WRITTEN\r\n");
    return p.Bytes();
}

}  // namespace

TEST(DiskMx, ImageKeepsTheLastWriteAcrossSigterm)
{
    host_test::HostFolder folder;
    WriteStartFolder(folder, DiskMachineConfig("MX = Dsk:MX\n", " | MX", "\n[MX.ini]\nMX0 = mx.dsk\n"));
    folder.Write("boot.dsk", BootImage(MxWriter()));
    folder.Write("mx.dsk", std::string(kDskBytes, '\345'));

    host_test::HostProcess zv(folder, "mx");
    bool written = zv.WaitForOutput("MX TRACK WRITTEN", 30000);
    // Ended at once: the change waits for its write-back, which the orderly close runs.
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(10000), 0) << zv.Output();
    ASSERT_TRUE(written) << zv.Output();

    std::string image = folder.Read("mx.dsk");
    ASSERT_EQ(image.size(), kDskBytes);
    for (size_t i = 0; i < kTrackSideBytes / 2; i++) {
        uint16_t word = uint16_t(uint8_t(image[2 * i]) | uint8_t(image[2 * i + 1]) << 8);
        ASSERT_EQ(word, i + 1) << "word " << i;
    }
    // The other tracks were not written.
    EXPECT_EQ(image.find_first_not_of('\345', kTrackSideBytes), std::string::npos);
}
