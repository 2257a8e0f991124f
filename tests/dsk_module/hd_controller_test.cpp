/*
 * Checks the HD disk controller by writing its registers as a program on the bus would, then
 * looking at RAM, the registers and image files in a temporary folder. BenchHd is the controller
 * joined to its own FakeBus, so one object offers registers, memory and direct calls such as
 * ReadBlocks. Command stores the parameter before the command word, because writing the command
 * word starts the work, and then takes failure from bit 15 of that register. Unit, block, address
 * and word count persist between commands, so tests set them up before the read, command 5.
 */
#include "modules/dsk_module/hd_controller.h"
#include "support/fake_bus.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

namespace {

class BenchHd : public HdController {
public:
    FakeBus bus;
    // Has to stay below bus: members are initialised in declaration order and this pointer comes
    // from bus's tables.
    uint8_t* memory = bus.tables.Memory();

    BenchHd()
    {
        bus.MapRam(0, 0160000, true);
        bus.Install(*this);
    }

    uint16_t Peek(uint32_t a) const { return static_cast<uint16_t>(memory[a] | memory[a + 1] << 8); }
    // Calls the controller on both sides of the store. When this returns, the register may hold
    // the controller's answer instead of v, which is what Command reads back.
    void Write(uint32_t a, uint16_t v)
    {
        BusAccess(4, 2, a);
        memory[a] = static_cast<uint8_t>(v);
        memory[a + 1] = static_cast<uint8_t>(v >> 8);
        BusAccess(5, 2, a);
    }
    // Runs a command with its parameter; true when bit 15 reports failure.
    bool Command(uint16_t command, uint16_t parameter)
    {
        Write(kHdParameterAddress, parameter);
        Write(kHdCommandAddress, command);
        return Peek(kHdCommandAddress) & 0100000;
    }
    void Mount(int unit, const std::string& path)
    {
        ASSERT_EQ(AttachImage(unit, path, false), ImageAttachResult::Attached);
    }
};

// Fills block n with the low byte of n + 1, so block 0 holds 1 and block 9 holds 10 and a read
// from the wrong block shows. Header bytes stay zero.
std::string BlockImage(const TempFolder& dir, const std::string& name, uint64_t size, uint64_t header = 0)
{
    std::string data(size, '\0');
    for (uint64_t i = header; i < size; ++i)
        data[i] = static_cast<char>(((i - header) / 512 + 1) & 0xFF);
    return dir.Write(name, data);
}

class HdControllerTest : public ::testing::Test {
protected:
    TempFolder dir_;
    std::unique_ptr<BenchHd> hd_ = std::make_unique<BenchHd>();
};

TEST(HdLayoutTest, HeaderAndBlockCount)
{
    uint8_t mz[512] = {'M', 'Z'};
    mz[254] = 100;
    uint8_t plain[512] = {'M', 'A'};
    EXPECT_EQ(ReadHdImageLayout(819200, plain, 512).blocks, 1600u);
    EXPECT_EQ(ReadHdImageLayout(1000, plain, 512).blocks, 1u);  // a partial block is ignored
    // The file has room for (52000 - 512) / 512 = 100 whole blocks, the same number as the count
    // in byte 254.
    HdImageLayout h = ReadHdImageLayout(52000, mz, 512);
    EXPECT_EQ(h.blocks, 100u);
    EXPECT_EQ(h.headerBytes, 512u);
    EXPECT_EQ(ReadHdImageLayout(200, mz, 200).headerBytes, 0u);
}

TEST_F(HdControllerTest, NewImageHas1600Blocks)
{
    EXPECT_EQ(hd_->AttachImage(0, dir_.File("new.dsk"), false), ImageAttachResult::NotFound);
    ASSERT_EQ(hd_->AttachImage(0, dir_.File("new.dsk"), true), ImageAttachResult::Attached);
    EXPECT_EQ(std::filesystem::file_size(dir_.File("new.dsk")), kHdNewImageBytes);
    EXPECT_EQ(hd_->Unit(0).image.Size(), 1600u);
}

TEST_F(HdControllerTest, CommandsSelectSizeAndRead)
{
    hd_->Mount(0, BlockImage(dir_, "a.dsk", 819200));
    EXPECT_FALSE(hd_->Command(1, 0));
    EXPECT_FALSE(hd_->Command(7, 0));
    EXPECT_EQ(hd_->Peek(kHdParameterAddress), 03100);
    EXPECT_FALSE(hd_->Command(2, 0));
    EXPECT_FALSE(hd_->Command(3, 0));
    // The count is in words: 256 words are one 512-byte block, so 0777 is the last byte filled and
    // 01000 stays 0.
    EXPECT_FALSE(hd_->Command(4, 256));
    EXPECT_FALSE(hd_->Command(5, 0));
    EXPECT_EQ(hd_->memory[0], 1);
    EXPECT_EQ(hd_->memory[0777], 1);
    EXPECT_EQ(hd_->memory[01000], 0);
    EXPECT_TRUE(hd_->Command(2, 1600));  // the block beyond the end
    EXPECT_FALSE(hd_->Command(2, 1599));
    EXPECT_TRUE(hd_->Command(4, 512));  // two blocks from the last one
}

TEST_F(HdControllerTest, UnitsWithoutImageAndEmptyTransfersFail)
{
    EXPECT_TRUE(hd_->Command(1, 3));
    EXPECT_TRUE(hd_->Command(5, 0));
    EXPECT_TRUE(hd_->Command(1, 9));
    // Asking for the size succeeds even without an image; the answer is then 0 blocks.
    EXPECT_FALSE(hd_->Command(7, 0));
    EXPECT_EQ(hd_->Peek(kHdParameterAddress), 0);
    hd_->Mount(0, BlockImage(dir_, "a.dsk", 819200));
    EXPECT_FALSE(hd_->Command(1, 0));
    EXPECT_FALSE(hd_->Command(4, 0));
    EXPECT_TRUE(hd_->Command(5, 0));  // word count 0
    // A word with bit 15 set is no command and stays as written.
    hd_->Write(kHdCommandAddress, 0100007);
    EXPECT_EQ(hd_->Peek(kHdCommandAddress), 0100007);
}

TEST_F(HdControllerTest, HeaderShiftsTheBlocks)
{
    std::string data = std::string("MZ") + std::string(252, '\0') + std::string("\x64\x00", 2) + std::string(256, '\0');
    data += std::string(512, '\x07') + std::string(512, '\x08');
    std::string path = dir_.Write("h.dsk", data);
    hd_->Mount(2, path);
    EXPECT_EQ(hd_->Unit(2).image.Size(), 100u);
    uint8_t buf[512];
    EXPECT_EQ(hd_->ReadBlocks(2, 1, 512, buf), 512);
    EXPECT_EQ(buf[0], 8);
    EXPECT_EQ(hd_->ReadBlocks(2, 50, 512, buf), 512);  // counted but not in the file: zeros
    EXPECT_EQ(buf[0], 0);
}

TEST_F(HdControllerTest, TransfersAreCutAtTheMediumAndTheAddressSpace)
{
    hd_->Mount(0, BlockImage(dir_, "a.dsk", 10 * 512));
    uint8_t buf[3 * 512];
    EXPECT_EQ(hd_->ReadBlocks(0, 9, 3 * 512, buf), 512);
    EXPECT_EQ(hd_->ReadBlocks(0, 10, 512, buf), 0);
    EXPECT_EQ(hd_->WriteBlocks(0, 10, 512, buf), 0);

    // Two blocks from block 9: one moves, and failure is reported.
    hd_->Command(1, 0);
    hd_->Command(2, 9);
    hd_->Command(3, 01000);
    hd_->Write(kHdParameterAddress, 512);
    hd_->Write(kHdCommandAddress, 4);
    EXPECT_TRUE(hd_->Command(5, 512));
    EXPECT_EQ(hd_->memory[01000], 10);

    // A read that would pass 0177777 stops there.
    hd_->Command(2, 0);
    // From 0177000 to 0177777 there is room for 512 bytes, while 1024 words ask for 2048.
    hd_->Command(3, 0177000);
    hd_->Command(4, 1024);
    EXPECT_TRUE(hd_->Command(5, 1024));
    EXPECT_EQ(hd_->memory[0177777], 1);
    EXPECT_EQ(hd_->memory[0200000], 0);  // nothing beyond the image
}

TEST_F(HdControllerTest, ShortWritesArePaddedToAWholeBlock)
{
    std::string path = BlockImage(dir_, "a.dsk", 4 * 512);
    hd_->Mount(0, path);
    // The result counts the 3 bytes given, although the rest of block 1 is zeroed too.
    EXPECT_EQ(hd_->WriteBlocks(0, 1, 3, "abc"), 3);
    std::string data = dir_.Read("a.dsk");
    EXPECT_EQ(data.substr(512, 4), std::string("abc\0", 4));
    EXPECT_EQ(data[1023], '\0');
    EXPECT_EQ(data[1024], '\x03');
    EXPECT_EQ(data.size(), 4u * 512);
}

}  // namespace
