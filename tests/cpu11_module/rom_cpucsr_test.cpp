// The ROM module and the processor control register on the real bus.
#include <gtest/gtest.h>

#include <memory>

#include "cpu11_module/bus_machine.h"
#include "cpu11_module/vm1_fixture.h"
#include "modules/cpu11_module/CPUCSR_Port.h"
#include "modules/cpu11_module/ROM_Module.h"

namespace {

// Settings go into Rom.ini through Set before the ROM object is built, since its constructor
// already works out range, file and init state from them. rom_ is declared after m_, so it is
// destroyed first, while the bus and the configuration it was given still exist.
class RomTest : public ::testing::Test {
protected:
    BusMachine m_;
    std::unique_ptr<ROM_Class> rom_;

    void Set(const char* key, const std::string& value) { m_.config.WriteValue("Rom.ini", key, value.c_str()); }
    // Links the ROM only when its init state is positive, so a test can build one that failed and
    // still inspect its state and error text.
    void Build()
    {
        rom_ = std::make_unique<ROM_Class>(&m_.config, "Rom");
        if (rom_->GetInitState() > 0) {
            ASSERT_EQ(m_.Link(*rom_), 0);
        }
    }
};

TEST_F(RomTest, DefaultsAreWrittenBack)
{
    Build();
    EXPECT_EQ(m_.config.ReadValue("Rom.ini", "ROM_BaseAddress"), "0140000");
    EXPECT_EQ(m_.config.ReadValue("Rom.ini", "ROM_Bytes"), "8192");
    EXPECT_EQ(m_.config.ReadValue("Rom.ini", "ROM_LatencyNS"), "120");
    EXPECT_EQ(m_.config.ReadValue("Rom.ini", "ROM_Disable"), "0");
    // An empty file name: installed and readable, nothing copied.
    EXPECT_TRUE(m_.T().IsReadable(0140000) && !m_.T().IsWritable(0140000));
    // 0140000 plus 8192 (020000) bytes ends at 0160000, so 0157776 is the last word of the default
    // range.
    EXPECT_EQ(m_.T().LatencyNs(0157776), 120u);
    m_.bus.PrepareEmulation(nullptr);
    // The power-on pattern is still there after a preparation, which shows that no copy and no
    // zero fill took place.
    EXPECT_EQ(m_.T().ReadWord(0140000), BusAddressTables::PowerOnWord(0140000));
}

TEST_F(RomTest, FileIsCopiedReadOnlyAtEveryPreparation)
{
    std::string path = m_.WriteFile("user.rom", {1, 2, 3, 4, 5});
    Set("ROM_DataFile", path);
    Set("ROM_BaseAddress", "0150000");
    // An odd size on purpose: five bytes give two whole words, the ":2" in the printed row, and a
    // fifth byte at 0150004 that no component word covers.
    Set("ROM_Bytes", "5");
    Build();
    m_.config.ClearPrinted();
    m_.bus.PrepareEmulation(nullptr);
    EXPECT_NE(m_.config.GetPrinted().find("ROM Module         Rom                1                0150000:2\t   \n"),
              std::string::npos)
        << m_.config.GetPrinted();
    BusAddressTables& t = m_.T();
    // File bytes 1, 2 form the word 0x0201, as the low byte lies at the even address.
    EXPECT_EQ(t.ReadWord(0150000), 0x0201);
    EXPECT_EQ(t.ReadByte(0150004), 5);  // copied, but outside the component's whole words
    EXPECT_FALSE(t.IsReadable(0150004));
    EXPECT_FALSE(t.IsWritable(0150000) || t.IsRam(0150000));
    // A changed file takes effect at the next preparation; a vanished one reads 0 and is reported.
    m_.WriteFile("user.rom", {9, 9});
    m_.bus.PrepareEmulation(nullptr);
    EXPECT_EQ(t.ReadWord(0150000), 0x0909);
    // The first load left bytes 3, 4 here. The two-byte file covers only the first word, and the
    // rest of the range must be zeroed rather than keep old contents.
    EXPECT_EQ(t.ReadWord(0150002), 0);
    std::remove(path.c_str());
    m_.config.ClearPrinted();
    m_.bus.PrepareEmulation(nullptr);
    // A file lost after construction is only reported here; the ROM stays on the bus and its range
    // reads 0.
    EXPECT_NE(m_.config.GetPrinted().find("\nRom ERROR: User ROM data file NOT found: [" + path + "]\n"),
              std::string::npos);
    EXPECT_EQ(t.ReadWord(0150000), 0);
}

// On a bus of its own: the clamped range would meet the processor's registers.
TEST(RomModule, RomPastTheEndOfTheAddressSpaceIsClamped)
{
    TestConfig config;
    PDP11A16_BusClass bus(&config, "Bus");
    BusMachine files;
    config.WriteValue("Rom.ini", "ROM_DataFile", files.WriteFile("big.rom", std::vector<uint8_t>(8192, 0252)).c_str());
    config.WriteValue("Rom.ini", "ROM_BaseAddress", "0177000");
    ROM_Class rom(&config, "Rom");
    ASSERT_EQ(rom.GetBusSocket()->ConnectTo(bus.GetBusSocket()), 0);
    // 0200000 - 0177000 leaves 01000 bytes, or 0400 words, of the 8192 in the file.
    EXPECT_EQ(rom.MappedBytes(), 01000u);
    EXPECT_EQ((*rom.GetComponents())[0].wordCount, 0400u);
    // Called directly, as this test never runs PrepareEmulation on its bus.
    rom.LoadROM();
    BusAddressTables& t = *bus.GetAddressTables();
    // Two bytes of 0252 make the word 0125252, so the copy reaches the very last word.
    EXPECT_EQ(t.ReadWord(0177776), 0125252);
    EXPECT_TRUE(t.IsReadable(0177776));
    EXPECT_EQ(t.ReadWord(0), BusAddressTables::PowerOnWord(0));  // nothing wrapped to 0
    EXPECT_FALSE(t.IsReadable(0));
}

TEST_F(RomTest, MissingFileDropsTheObjectUnlessDisabled)
{
    std::string path = m_.FullPath("none.rom");
    Set("ROM_DataFile", path);
    Build();
    // With state 0, Build has skipped the link, so the bus holds nothing of this object when it is
    // replaced below.
    EXPECT_EQ(rom_->GetInitState(), 0);
    EXPECT_EQ(std::string(rom_->GetErrorText()), "\nRom ERROR: User ROM data file NOT found: [" + path + "]");

    // Disabled: no error; the only component is disabled, so the bus takes nothing.
    Set("ROM_Disable", "1");
    // Built by hand because Build would expect Link to return 0, while a disabled ROM has init
    // state 1 and still gets 9 from the bus. The file name set above still points at the missing
    // file.
    rom_ = std::make_unique<ROM_Class>(&m_.config, "Rom");
    EXPECT_EQ(rom_->GetInitState(), 1);
    EXPECT_EQ(std::string(rom_->GetErrorText()), "");
    EXPECT_EQ(rom_->FormatInfoRows("ROM Module", "Rom"),
              "ROM Module         Rom                1                Disabled\t\n");
    EXPECT_EQ(m_.Link(*rom_), 9);
    EXPECT_FALSE(m_.T().IsReadable(0140000));
}

// The port drives the processor's DisAsm and StepMode states, so the tests compare the register
// with those states. Build also runs a preparation, after which the port is bound to them.
class CpuCsrTest : public ::testing::Test {
protected:
    BusMachine m_;
    std::unique_ptr<CPUCSR_Class> port_;
    uint32_t a_ = 0177724;

    void Build()
    {
        port_ = std::make_unique<CPUCSR_Class>(&m_.config, "Csr");
        ASSERT_EQ(m_.Link(*port_), 0);
        m_.bus.PrepareEmulation(nullptr);
    }
    int DisAsm() { return m_.CpuState("DisAsm").GetState() & 1; }
    int StepMode() { return m_.CpuState("StepMode").GetState() & 1; }
};

TEST_F(CpuCsrTest, WritesSwitchTheStatesAndReadsFollowThem)
{
    Build();
    EXPECT_EQ(m_.config.ReadValue("Csr.ini", "CPUCSR_Address"), "0177724");
    struct Case {
        uint16_t write;
        int size;
        uint16_t reads;
    } cases[] = {{0177777, 2, 3}, {0, 2, 0}, {1, 2, 1}, {0, 2, 0}, {2, 2, 3}, {0, 1, 0}, {0177401, 1, 1}, {0, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write);
        m_.Write(a_, c.write, c.size);
        EXPECT_EQ(m_.Read(a_), c.reads);
        EXPECT_EQ(DisAsm(), c.reads & 1);
        EXPECT_EQ(StepMode(), (c.reads >> 1) & 1);
    }
    // The states switched elsewhere show in the register.
    m_.CpuState("DisAsm").ChangeState(1);
    EXPECT_EQ(m_.Read(a_), 1);
    m_.CpuState("StepMode").ChangeState(1);
    EXPECT_EQ(m_.Read(a_), 3);
    // The high byte is not the register.
    m_.Write(a_ + 1, 0, 1);
    EXPECT_EQ(m_.Read(a_), 3);
    // A second preparation binds nothing twice.
    m_.bus.PrepareEmulation(nullptr);
    // Both states are on at this point, so reading 0 afterwards means that the one write switched
    // both off.
    m_.Write(a_, 0);
    EXPECT_EQ(m_.Read(a_), 0);
}

TEST_F(CpuCsrTest, AddressIsBroughtIntoRangeAndRowPrinted)
{
    // 0160000 lies below the accepted range and is raised to 0170000, the address in the printed
    // row and the one that answers the write.
    m_.config.WriteValue("Csr.ini", "CPUCSR_Address", "0160000");
    port_ = std::make_unique<CPUCSR_Class>(&m_.config, "Csr");
    ASSERT_EQ(m_.Link(*port_), 0);
    m_.config.ClearPrinted();
    m_.bus.PrepareEmulation(nullptr);
    EXPECT_NE(m_.config.GetPrinted().find("CPU CSR            Csr                Debug Port       0170000:1\t   \n"),
              std::string::npos)
        << m_.config.GetPrinted();
    m_.Write(0170000, 1);
    EXPECT_EQ(DisAsm(), 1);
}

TEST_F(CpuCsrTest, ProgramSwitchesTheTraceOn)
{
    Build();
    // Makes the low 8 KB plain memory, which the program at 01000 needs to be fetched.
    for (uint32_t x = 0; x < 020000; ++x) {
        m_.T().SetRam(x, true);
        m_.T().SetReadable(x, true);
        m_.T().SetWritable(x, true);
    }
    // MOV #1,@#177724; NOP
    for (auto [x, w] : {std::pair{01000u, 012737}, {01002u, 1}, {01004u, 0177724}, {01006u, 0240}})
        m_.T().WriteWord(x, uint16_t(w));
    TextCapture capture;
    ASSERT_EQ(m_.cpu.Connect(&capture.disAsm, "DisAsm"), 0);
    m_.cpu.SetR(7, 01000);
    // Two instructions are needed: the MOV switches the trace on while it executes, too late for
    // its own line, and the NOP at 01006 is the first to be printed.
    m_.cpu.ExecuteInstructions(2);
    EXPECT_EQ(DisAsm(), 1);
    EXPECT_EQ(port_->Latch(), 1);
    // The next instruction is traced.
    EXPECT_EQ(capture.disAsmText.find("MOV"), std::string::npos) << capture.disAsmText;
    EXPECT_NE(capture.disAsmText.find("001006"), std::string::npos) << capture.disAsmText;
    EXPECT_NE(capture.disAsmText.find("NOP"), std::string::npos) << capture.disAsmText;
}

}  // namespace
