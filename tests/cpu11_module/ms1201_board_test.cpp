// The MS1201 board on the real bus: memory map, the SEL1 overlay, SEL2, ROM
// files, the device table, the line clock, Power and Reset.
#include "modules/cpu11_module/MS1201_Board.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "cpu11_module/bus_machine.h"
#include "platform/os/time.h"

namespace {

// These match the layout of the printed device table: the type and alias columns take 19
// characters each, so a row that leaves both blank starts with 38 spaces.
const std::string kDash = std::string(81, '-') + "\n";
const std::string kIndent(38, ' ');

// Keeps a bus with a processor and, after Build, one MS1201 board. A test sets its configuration
// and ROM files first, calls Build, and calls PrepareEmulation itself when it needs cycle
// latencies, timer events or the device table.
class MS1201Test : public ::testing::Test {
protected:
    // Declared before board_, so the board is destroyed while the bus and configuration it was
    // given still exist.
    BusMachine m_;
    std::unique_ptr<MS1201_Class> board_;

    // Has to come before Build, since the board that uses the settings is created there.
    void Set(const char* key, const std::string& value) { m_.config.WriteValue("Board.ini", key, value.c_str()); }
    // Builds the board, links it and runs its after-init step.
    void Build()
    {
        board_ = std::make_unique<MS1201_Class>(&m_.config, "Board");
        // A failed ASSERT leaves Build but not the test that called it.
        ASSERT_EQ(m_.Link(*board_), 0);
        m_.cpu.LoadInitialStates();
        board_->LoadInitialStates();
    }
    // A system ROM whose word at every even address a is a + 1 (odd, never RAM's pattern).
    void SystemRomFile()
    {
        std::vector<uint8_t> rom;
        // The file covers 014000 bytes, so offset 013000 is what appears at 0173000. The first
        // word is 0160001, stored as bytes 001 and 0340.
        for (uint32_t a = 0160000; a < 0174000; a += 2) {
            rom.push_back(uint8_t(a + 1));
            rom.push_back(uint8_t((a + 1) >> 8));
        }
        Set("BootROM_DataFile", m_.WriteFile("boot.rom", rom));
    }
    bool Readable(uint32_t a) { return m_.T().IsReadable(a); }
    bool Writable(uint32_t a) { return m_.T().IsWritable(a); }
    // Three things must hold: the address is readable, it is not writable, and its word is the
    // file's pattern. RAM or a zero-filled ROM at the address fails the check.
    bool ShowsRom(uint32_t a) { return Readable(a) && !Writable(a) && m_.T().ReadWord(a) == uint16_t(a + 1); }
};

TEST_F(MS1201Test, DefaultMapAndOverlayStates)
{
    SystemRomFile();
    Build();
    BusAddressTables& t = m_.T();
    EXPECT_TRUE(t.IsRam(0) && Writable(0157776));
    EXPECT_FALSE(Readable(0140000) && !Writable(0140000));  // no user ROM: RAM there
    // This is the default SEL1_Data 0160001 with bit 04 added, the state with the low overlay
    // mapped.
    EXPECT_EQ(m_.Read(0177716), 0160005);
    EXPECT_TRUE(ShowsRom(0160000) && ShowsRom(0163776));
    // The default 56 KB of RAM ends at 0157776, so nothing answers here until the full overlay is
    // mapped.
    EXPECT_FALSE(Readable(0164000));
    EXPECT_TRUE(ShowsRom(0173000) && ShowsRom(0173776));  // the boot ROM is always mapped
    EXPECT_TRUE(t.IsRam(0177600) && Writable(0177676));   // boot RAM

    // Writes keep only bits 04 and 010, which are read back over 0160001. Bit 010 maps the full
    // overlay with or without 04, 04 alone maps the low part, and neither maps nothing. For
    // example, 0177773 keeps 010 and reads 0160011.
    struct Step {
        uint16_t write;
        uint16_t reads;
        bool low, high;
    } steps[] = {
        {0177777 & ~04, 0160011, true, true},                              // 010: full (high byte dropped)
        {0, 0160001, false, false},                                        // none
        {04, 0160005, true, false},                                        // low only
        {014, 0160015, true, true},                                        // full
        {04, 0160005, true, false},                                        // full -> low
        {010, 0160011, true, true},           {0, 0160001, false, false},  // full -> none
        {010, 0160011, true, true},                                        // none -> full
    };
    // The steps share one board and run in order, so each starts from the overlay the previous one
    // left. The last leaves 010 in SEL1, which the final check of this test relies on.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.write);
        m_.Write(0177716, s.write);
        EXPECT_EQ(m_.Read(0177716), s.reads);
        EXPECT_EQ(ShowsRom(0160000), s.low);
        EXPECT_EQ(ShowsRom(0163776), s.low);
        EXPECT_EQ(ShowsRom(0164000), s.high);
        EXPECT_EQ(ShowsRom(0172776), s.high);
        EXPECT_FALSE(Readable(0173000) && Writable(0173000));
    }
    // SEL2 reads 0 whatever was written.
    m_.Write(0177714, 0123456);
    EXPECT_EQ(m_.Read(0177714), 0);
    // A byte of SEL1's high half is plain memory until the next word access.
    m_.Write(0177717, 0377, 1);
    // ReadByte looks straight into the bus tables, while m_.Read makes the access as the processor
    // does, and that brings the register's value back.
    EXPECT_EQ(t.ReadByte(0177717), 0377);
    EXPECT_EQ(m_.Read(0177716), 0160011);
}

TEST_F(MS1201Test, SettingsAreWrittenBackWithTheirDefaults)
{
    Build();
    // No setting is made before Build, so the values found in the file are the defaults the board
    // wrote there.
    struct Key {
        const char* key;
        const char* value;
    } keys[] = {{"RAM_Size_Kb", "56"},
                {"RAM_Latency_NS", "1000"},
                {"BootROM_Latency_NS", "300"},
                {"UserROM_Latency_NS", "300"},
                {"LineClock_ComponentDisabled", "0"},
                {"LineClock_Hz", "50"},
                {"UserROM_Disable", "1"},
                {"SEL1_Data", "0160001"}};
    for (const Key& k : keys)
        EXPECT_EQ(m_.config.ReadValue("Board.ini", k.key), k.value) << k.key;
    EXPECT_EQ(board_->LineClockHz(), 50);
}

TEST_F(MS1201Test, SettingsShapeTheMap)
{
    // 16 KB ends at 040000, so 037776 is the last RAM word.
    Set("RAM_Size_Kb", "13");  // onto the list: 16
    Set("RAM_Latency_NS", "4000");
    Set("BootROM_Latency_NS", "5");  // brought up to 30
    Set("LineClock_Hz", "60");
    Set("UserROM_Disable", "0");
    Set("UserROM_Latency_NS", "900");
    Set("UserROM_DataFile", m_.WriteFile("user.rom", WordBytes({1})));
    SystemRomFile();
    Build();
    // Latencies become processor cycles here, and the line clock's event is queued, so the checks
    // below have to follow it.
    m_.bus.PrepareEmulation(nullptr);
    BusAddressTables& t = m_.T();
    EXPECT_TRUE(t.IsRam(037776));
    EXPECT_FALSE(Readable(040000));
    EXPECT_EQ(t.LatencyCycles(0), 20u);        // 4000 ns at 5000 kHz
    EXPECT_EQ(t.LatencyCycles(0177600), 20u);  // the boot RAM too
    EXPECT_EQ(t.LatencyCycles(0160000), 1u);   // 30 ns: one whole cycle
    // A cycle at 5000 kHz is 200 ns, so 900 ns is 4.5 cycles and is rounded up to 5.
    EXPECT_EQ(t.LatencyCycles(0140000), 5u);   // 900 ns
    EXPECT_EQ(board_->LineClockHz(), 60);
    auto events = m_.bus.GetEventQueue();
    ASSERT_EQ(events.Size(), 1u);
    // The period is in nanoseconds, with the fraction cut off: 1000000000 / 60 = 16666666.
    EXPECT_EQ(events[0].period, 16666666u);
    EXPECT_TRUE(events[0].periodic);
}

TEST_F(MS1201Test, RamUnderTheOverlaySurvivesWithItsLatency)
{
    // 60 KB reaches up to 0167776, so the RAM from 0160000 lies in the overlay's range and has to
    // be kept while ROM covers it.
    Set("RAM_Size_Kb", "60");
    SystemRomFile();
    Build();
    m_.bus.PrepareEmulation(nullptr);
    BusAddressTables& t = m_.T();
    EXPECT_TRUE(ShowsRom(0160000));
    EXPECT_TRUE(t.IsRam(0164000) && Writable(0167776));
    EXPECT_FALSE(Readable(0170000));
    // Only the low overlay is mapped now, so this write reaches RAM. The same word must return
    // once the full overlay has come and gone.
    t.WriteWord(0164000, 054321);
    m_.Write(0177716, 010);
    EXPECT_TRUE(ShowsRom(0164000) && ShowsRom(0167776));
    EXPECT_EQ(t.LatencyCycles(0164000), 2u);  // 300 ns at 5000 kHz: 2 cycles
    m_.Write(0177716, 0);
    EXPECT_TRUE(t.IsRam(0164000) && t.IsRam(0160000));
    EXPECT_EQ(t.ReadWord(0164000), 054321);
    // This RAM was covered from the start and never written, so it still has its power-on pattern.
    EXPECT_EQ(t.ReadWord(0160000), BusAddressTables::PowerOnWord(0160000));
    // Saved before the latencies were converted, restored in whole cycles.
    EXPECT_EQ(t.LatencyCycles(0160000), 5u);
    EXPECT_EQ(t.LatencyCycles(0164000), 5u);
}

TEST_F(MS1201Test, UserRomStopsRamAndShortFilesLeaveZeros)
{
    Set("UserROM_Disable", "0");
    Set("UserROM_DataFile", m_.WriteFile("user.rom", WordBytes({0111111, 0122222})));
    Set("BootROM_DataFile", m_.WriteFile("boot.rom", WordBytes({0133333})));
    // The setting asks for RAM up to 0167776, but with a user ROM present it stops at 0137776,
    // just below the ROM.
    Set("RAM_Size_Kb", "60");
    Build();
    // A file shorter than its ROM is no error: the rest of the ROM reads as zeros and stays
    // read-only.
    EXPECT_EQ(board_->GetInitState(), 1);
    BusAddressTables& t = m_.T();
    EXPECT_TRUE(t.IsRam(0137776));
    EXPECT_FALSE(t.IsRam(0140000));
    EXPECT_EQ(t.ReadWord(0140000), 0111111);
    EXPECT_EQ(t.ReadWord(0140002), 0122222);
    EXPECT_EQ(t.ReadWord(0140004), 0);
    EXPECT_TRUE(Readable(0157776) && !Writable(0157776));
    EXPECT_EQ(t.ReadWord(0160000), 0133333);
    EXPECT_EQ(t.ReadWord(0160002), 0);
    EXPECT_EQ(t.ReadWord(0173000), 0);
}

TEST_F(MS1201Test, MissingRomFilesAreReportedAndTheObjectKept)
{
    Set("UserROM_Disable", "0");
    Set("UserROM_DataFile", m_.FullPath("nouser.rom"));
    Set("BootROM_DataFile", m_.FullPath("noboot.rom"));
    Build();
    EXPECT_EQ(board_->GetInitState(), -1);
    // Both messages are collected, the user ROM's first, each starting with its own line break.
    // The first missing file does not stop the check for the second.
    EXPECT_EQ(std::string(board_->GetErrorText()),
              "\nBoard ERROR: User ROM data file NOT found: [" + m_.FullPath("nouser.rom") +
                  "]\nBoard ERROR: Boot ROM data file NOT found: [" + m_.FullPath("noboot.rom") + "]");
    EXPECT_FALSE(board_->UserRomPresent());
    EXPECT_EQ(m_.T().ReadWord(0160000), 0);  // the missing system ROM reads as zeros
    EXPECT_TRUE(Readable(0160000));
}

TEST_F(MS1201Test, DeviceTableRows)
{
    Build();
    // Drops what was printed while the board was built, so the comparison sees the output of
    // PrepareEmulation alone.
    m_.config.ClearPrinted();
    m_.bus.PrepareEmulation(nullptr);
    // The number after the colon counts words: 0173000:256 is 512 bytes, up to 0173776, and
    // 0177600:32 ends at 0177676.
    std::string want = "\nBus: Emulation preparing..\n" + kDash +
                       "DeviceType         Alias              Component        Addresses       Vectors\n" + kDash +
                       "1801VM1            CPU                VE-Registers     0177700:3\t   \n" + kIndent +
                       "VE-Timer         0177706:3\t   \n"
                       "MS1201 Board       Board              Line Clock                 \t0100:1 \n" +
                       kIndent + "User ROM         Disabled\t\n" + kIndent + "System ROM                 \t   \n" +
                       kIndent + "Boot ROM         0173000:256\t   \n" + kIndent +
                       "Boot RAM         0177600:32\t   \n" + kIndent + "SEL2             0177714:1\t   \n" + kIndent +
                       "SEL1             0177716:1\t   \n" + kDash;
    EXPECT_EQ(m_.config.GetPrinted(), want);
    EXPECT_EQ(m_.BusState("Timer").GetState(), 1);
}

TEST_F(MS1201Test, DisabledLineClockKeepsItsRowAndHoldsTheTimerOff)
{
    Set("LineClock_ComponentDisabled", "1");
    Build();
    // A setting that is read gets written back with its default, so an empty value shows that this
    // one was skipped.
    EXPECT_EQ(m_.config.ReadValue("Board.ini", "LineClock_Hz"), "");  // not read
    EXPECT_EQ(board_->LineClockHz(), 0);
    m_.config.ClearPrinted();
    m_.bus.PrepareEmulation(nullptr);
    EXPECT_NE(m_.config.GetPrinted().find("MS1201 Board       Board              Line Clock       Disabled\t\n"),
              std::string::npos)
        << m_.config.GetPrinted();
    // The bus's Timer state is held, where an enabled clock leaves it at 1, and no timer event is
    // queued.
    EXPECT_EQ(m_.BusState("Timer").GetState(), StateVarType::kHeld);
    EXPECT_EQ(m_.bus.GetEventQueue().Size(), 0u);
}

TEST_F(MS1201Test, LineClockInterruptsAt50HzInEmulatedTime)
{
    // From 0160000: vector 0100 -> 0160100 (INC @#500; RTI), enable, loop.
    std::vector<uint8_t> rom =
        WordBytes({012737, 0160100, 0100, 012737, 0340, 0102, 012706, 01000, 005037, 0500, 0106427, 0, 0777});
    // Padding to 0100 bytes puts the handler at 0160100, the address stored in the vector.
    rom.resize(0100, 0);
    for (uint8_t b : WordBytes({005237, 0500, 000002}))
        rom.push_back(b);
    Set("BootROM_DataFile", m_.WriteFile("boot.rom", rom));
    Build();
    m_.bus.PrepareEmulation(nullptr);
    EXPECT_EQ(m_.cpu.PC(), 0160000);
    // The loop runs for one second of emulated time, so the result does not depend on the speed of
    // the host.
    while (m_.cpu.GetEmulatedTime() < 1000000000ull)
        m_.RunSlice();
    uint64_t expected = m_.cpu.GetEmulatedTime() / 20000000;
    uint16_t ticks = m_.T().ReadWord(0500);
    // The count may be one behind, since the last tick can be due while its handler has not yet
    // run.
    EXPECT_GE(ticks + 1u, expected);
    EXPECT_LE(ticks, expected);
    EXPECT_GE(ticks, 49);
}

TEST_F(MS1201Test, HaltModeEntryMapsTheFullOverlayBeforeTheVector)
{
    // HALT-mode vector 0160002 -> 0170000, where the system ROM holds a WAIT.
    std::vector<uint8_t> rom = WordBytes({0, 0170000, 0340});
    // The WAIT lies at 0170000, outside the low overlay, so it can be fetched only if the full
    // overlay is mapped. The vector gives that address at 0160002 and the PSW 0340 after it.
    rom.resize(0170000 - 0160000, 0);
    for (uint8_t b : WordBytes({000001}))
        rom.push_back(b);
    Set("BootROM_DataFile", m_.WriteFile("boot.rom", rom));
    Build();
    m_.Write(0177716, 0);  // no overlay
    EXPECT_FALSE(Readable(0160002));
    m_.T().WriteWord(01000, 0);  // HALT
    m_.cpu.SetR(7, 01000);
    m_.cpu.SetPSW(0);
    // The first instruction is the HALT, which enters through the vector, and the second is the
    // WAIT in the ROM.
    m_.cpu.ExecuteInstructions(2);
    EXPECT_EQ(m_.Read(0177716) & 014, 010);
    EXPECT_TRUE(m_.cpu.Waiting());
    EXPECT_EQ(m_.cpu.InstructionAddress(), 0170000);
    EXPECT_EQ(m_.T().ReadWord(0177674), 01002);  // the saved PC in the boot RAM
}

TEST_F(MS1201Test, PowerOffAndResetBringBackTheLowOverlay)
{
    SystemRomFile();
    // A value other than the default shows that the restored register comes from the setting:
    // 0140003 with bit 04 gives 0140007.
    Set("SEL1_Data", "0140003");
    Build();
    EXPECT_EQ(m_.Read(0177716), 0140007);
    for (const char* state : {"Power", "Reset"}) {
        SCOPED_TRACE(state);
        m_.Write(0177716, 010);
        // Leaves the overlay unmapped, so ROM at 0160000 afterwards can only come from the state
        // change.
        m_.Write(0177716, 0);
        EXPECT_FALSE(Readable(0160000));
        bool power = std::string(state) == "Power";
        // Power acts when it goes to 0 and Reset when it goes to 1. The overlay is back on that
        // first change, and returning the state must leave it as it is.
        m_.BusState(state).ChangeState(power ? 0 : 1);
        EXPECT_EQ(m_.Read(0177716), 0140007);
        EXPECT_TRUE(ShowsRom(0160000));
        EXPECT_FALSE(Readable(0164000));
        m_.BusState(state).ChangeState(power ? 1 : 0);
        EXPECT_EQ(m_.Read(0177716), 0140007);
    }
    // A RESET instruction leaves SEL1 and the overlay alone.
    m_.Write(0177716, 010);
    m_.cpu.Reset();
    // 0140013 is 0140003 with bit 010 still set, where the Reset state would have given 0140007.
    EXPECT_EQ(m_.Read(0177716), 0140013);
}

// Power cycles from another thread while the processor runs from the overlay:
// the swaps wait for the running slice.
TEST(MS1201Threaded, PowerCyclesWhileRunningFromTheOverlay)
{
    BusMachine m;
    // The two instructions loop between 0160000 and 0160002, so nearly all fetches come from the
    // ROM that the power cycle swaps.
    std::vector<uint8_t> rom = WordBytes({005200, 0776});  // INC R0; BR .-2
    m.config.WriteValue("Board.ini", "BootROM_DataFile", m.WriteFile("boot.rom", rom).c_str());
    MS1201_Class board(&m.config, "Board");
    ASSERT_EQ(m.Link(board), 0);
    m.cpu.LoadInitialStates();
    board.LoadInitialStates();
    m.bus.PrepareEmulation(nullptr);
    std::thread thread([&] { m.bus.RunEmulation(); });
    // Polls about once a millisecond for up to 5000 tries, then tests the condition a last time,
    // so a stalled processor fails the test instead of hanging it.
    auto waitFor = [](auto condition) {
        for (int i = 0; i < 5000 && !condition(); ++i)
            platform::Sleep(1);
        return condition();
    };
    for (int i = 0; i < 20; ++i) {
        uint64_t before = m.cpu.GetInstructionCount();
        // Waiting for the count to grow proves that the processor runs again after the previous
        // cycle, so each power change meets a running program.
        ASSERT_TRUE(waitFor([&] { return m.cpu.GetInstructionCount() > before; }));
        m.BusState("Power").ChangeState(0);
        m.BusState("Power").ChangeState(1);
    }
    m.bus.StopBus();
    // The emulation thread has ended before the registers and memory are read, so the checks see
    // settled values.
    thread.join();
    EXPECT_EQ(m.T().ReadWord(0177716) & 014, 04);
    // Clearing bit 1 accepts either instruction of the loop, since the processor may stop at
    // 0160000 or 0160002.
    EXPECT_EQ(m.cpu.InstructionAddress() & ~2, 0160000);
}

}  // namespace
