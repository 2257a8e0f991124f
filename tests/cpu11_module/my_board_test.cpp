// The MY board and its bus bridge on two real buses, each with a 1801VM1: the variants, the page
// register, SEL1, the DMA window, the bridge's CSR handshake and interrupt, and the host's INIT.
#include "modules/cpu11_module/MY_Board.h"
#include "modules/cpu11_module/MY_BusBridge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "cpu11_module/bus_machine.h"

namespace {

void Plain(BusAddressTables& t, uint32_t from, uint32_t to)
{
    for (uint32_t a = from; a < to; ++a) {
        t.SetRam(a, true);
        t.SetReadable(a, true);
        t.SetWritable(a, true);
    }
}

class MYBoardTest : public ::testing::Test {
protected:
    BusMachine host_;
    BusMachine board_;
    std::unique_ptr<MY_Board> my_;
    std::unique_ptr<MY_BusBridge> bridge_;

    void Set(const char* key, const std::string& value) { board_.config.WriteValue("Board.ini", key, value.c_str()); }
    // A board ROM of our own: 8 KB whose bus-error vector leads to 022000 (PSW 0340).
    std::string RomFile(const char* name)
    {
        std::vector<uint8_t> rom(8192, 0);
        rom[4] = 0;
        rom[5] = 044;  // 022000
        rom[6] = 0340;
        std::filesystem::create_directories(std::filesystem::path(board_.FullPath(name)).parent_path());
        return board_.WriteFile(name, rom);
    }
    // Builds board and bridge on their buses, links them and runs the board's after-init power-up.
    void Build(const char* romName = "board.rom", bool linked = true)
    {
        if (romName)
            Set("ROM_DataFile", RomFile(romName));
        my_ = std::make_unique<MY_Board>(&board_.config, "Board");
        bridge_ = std::make_unique<MY_BusBridge>(&host_.config, "Bridge");
        ASSERT_EQ(board_.Link(*my_), 0);
        ASSERT_EQ(host_.Link(*bridge_), 0);
        if (linked) {
            ASSERT_EQ(my_->BusBridgeSocket().ConnectTo(&bridge_->BusBridgeSocket()), 0);
        }
        board_.cpu.LoadInitialStates();
        my_->LoadInitialStates();
        my_->PowerUpReset();
        Plain(host_.T(), 0, 0160000);
    }
};

}  // namespace

TEST_F(MYBoardTest, VariantsComeFromTheRomFilesOwnName)
{
    struct Case {
        const char* rom;
        int variant;
        bool pageRegister;
    } const cases[] = {
        {"my91.rom", 91, true},    {"rom-92.bin", 92, true},     {"93.rom", 93, true},
        {"board.rom", 255, false}, {"92/board.rom", 255, false},  // a folder named 92 does not count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rom);
        BusMachine b;
        b.config.WriteValue("Board.ini", "ROM_DataFile", RomFile(c.rom).c_str());
        MY_Board board(&b.config, "Board");
        EXPECT_EQ(board.Variant(), c.variant);
        bool hasPage = false, hasRam = false;
        for (const DeviceComponent& comp : *board.GetComponents()) {
            hasPage = hasPage || comp.baseAddress == MY_Board::kPageRegister;
            hasRam = hasRam || comp.baseAddress == MY_Board::kRamBase;
        }
        EXPECT_EQ(hasPage, c.pageRegister);
        EXPECT_EQ(hasRam, !c.pageRegister);
    }
    BusMachine b;
    MY_Board none(&b.config, "Board");
    EXPECT_EQ(none.Variant(), 0);
    EXPECT_EQ(none.GetInitState(), -1);
    EXPECT_NE(std::string(none.GetErrorText()).find("ROM data file NOT specified"), std::string::npos);
}

TEST_F(MYBoardTest, PageRegisterMovesTheRamPageWithItsContents)
{
    Build("my92.rom");
    BusAddressTables& t = board_.T();
    board_.Write(MY_Board::kPageRegister, 020400);  // writable 512 bytes at 020000
    EXPECT_TRUE(t.IsReadable(020000) && t.IsWritable(020776));
    EXPECT_FALSE(t.IsReadable(021000));
    board_.Write(020010, 012345);
    board_.Write(MY_Board::kPageRegister, 021000);  // moved, read-only
    EXPECT_EQ(board_.Read(021010), 012345);
    EXPECT_TRUE(t.IsReadable(021000) && !t.IsWritable(021000));
    EXPECT_FALSE(t.IsReadable(020000) || t.IsReadable(020776));
    // A byte write changes its byte of the register: the even byte leaves the page as it is, the odd
    // byte's bit 8 makes it writable.
    board_.Write(MY_Board::kPageRegister, 0377, 1);
    EXPECT_EQ(board_.Read(MY_Board::kPageRegister), 021000);
    EXPECT_EQ(board_.Read(021010), 012345);
    board_.Write(MY_Board::kPageRegister + 1, 043, 1);
    EXPECT_EQ(board_.Read(MY_Board::kPageRegister), 021400);
    EXPECT_TRUE(t.IsWritable(021000));
    EXPECT_EQ(board_.Read(021010), 012345);
    // Moved to 0, where it cannot appear, and back: the contents stay.
    board_.Write(MY_Board::kPageRegister, 0);
    EXPECT_FALSE(t.IsReadable(021000));
    board_.Write(MY_Board::kPageRegister, 020400);
    EXPECT_EQ(board_.Read(020010), 012345);

    // A 2 KB page over the registers at 0174000 leaves them to their owners.
    BusMachine b91;
    b91.config.WriteValue("Board.ini", "ROM_DataFile", RomFile("my91.rom").c_str());
    MY_Board m91(&b91.config, "Board");
    ASSERT_EQ(b91.Link(m91), 0);
    m91.PowerUpReset();
    b91.Write(MY_Board::kPageRegister, 023000);  // readable, writable 2 KB at 020000
    EXPECT_TRUE(b91.T().IsReadable(020000) && b91.T().IsWritable(023776));
    b91.Write(MY_Board::kPageRegister, 0177000);
    EXPECT_TRUE(b91.T().IsWritable(0174000) && b91.T().IsWritable(0176776));
    EXPECT_EQ(b91.Read(MY_Board::kSel1), 010002);
    EXPECT_EQ(b91.Read(MY_Board::kPageRegister), 0177000);
    b91.Write(MY_Board::kCsr, 0100240);
    EXPECT_EQ(b91.Read(MY_Board::kCsr), 0100240);
}

TEST_F(MYBoardTest, Sel1IsCorrectedInTheFile)
{
    Set("SEL1_Data", "160001");
    Build();
    EXPECT_EQ(board_.Read(MY_Board::kSel1), 010001);
    board_.Write(MY_Board::kSel1, 0);
    EXPECT_EQ(board_.Read(MY_Board::kSel1), 010001);
    char value[256] = {};
    board_.config.LoadStringParameter(my_.get(), "SEL1_Data", value, "");
    EXPECT_EQ(std::stoi(value, nullptr, 8), 010001);
}

TEST_F(MYBoardTest, DataWordsMoveTheWindowOverHostMemory)
{
    Build();
    host_.T().WriteWord(000100, 01111);
    host_.T().WriteWord(040100, 02222);
    host_.T().WriteWord(0140100, 03333);
    EXPECT_EQ(my_->WindowBase(), 0);  // before the first data word
    EXPECT_EQ(board_.Read(040100), 01111);
    const struct {
        uint16_t data, base, word;
    } steps[] = {{0400, 040000, 02222}, {01400, 0140000, 03333}, {0176377, 0, 01111}};
    for (auto s : steps) {
        board_.Write(MY_Board::kData, s.data);
        EXPECT_EQ(my_->WindowBase(), s.base) << std::oct << s.data;
        EXPECT_EQ(board_.Read(040100), s.word) << std::oct << s.data;
    }
    board_.Write(040102, 04444);
    EXPECT_EQ(host_.T().ReadWord(0102), 04444);
    // A byte at an odd window address moves alone.
    const uint8_t below = host_.T().ReadByte(037776), above = host_.T().ReadByte(040000);
    board_.Write(077777, 0125, 1);
    EXPECT_EQ(host_.T().ReadByte(037777), 0125);
    EXPECT_EQ(host_.T().ReadByte(037776), below);
    EXPECT_EQ(host_.T().ReadByte(040000), above);
}

TEST_F(MYBoardTest, BoardWritesKeepOnlyTheBoardsCsrBitsAndAByteWriteTakesTheWordsLowByte)
{
    Build();
    host_.Write(MY_BusBridge::kCsr, 0125);  // the host's command and enable
    ASSERT_EQ(my_->BoardCsr(), 0125);
    struct Case {
        uint32_t address;
        uint16_t value;
        int size;
        uint16_t csr, data, window;
    } const cases[] = {
        {MY_Board::kCsr, 0177777, 2, 0100240, 0, 0},        // the host's bits go
        {MY_Board::kCsr, 0, 2, 0, 0, 0},                    //
        {MY_Board::kCsr, 0240, 1, 0240, 0, 0},              // the even byte
        {MY_Board::kCsr + 1, 0200, 1, 0240, 0, 0},          // the odd byte: the low byte stays, bit 15 is 0
        {MY_Board::kData, 01477, 2, 0040, 01477, 0140000},  // bit 7 cleared, the window moved
        {MY_Board::kData + 1, 03, 1, 0040, 0077, 0},        // the odd byte: the latch is the low byte alone
    };
    for (const Case& c : cases) {
        board_.Write(c.address, c.value, c.size);
        EXPECT_EQ(board_.Read(MY_Board::kCsr), c.csr) << std::oct << c.address << " " << c.value;
        EXPECT_EQ(board_.Read(MY_Board::kData), c.data) << std::oct << c.address << " " << c.value;
        EXPECT_EQ(my_->WindowBase(), c.window) << std::oct << c.address << " " << c.value;
    }
    EXPECT_EQ(host_.Read(MY_BusBridge::kCsr), 0340);  // bits 5 and 7 as the board last wrote them, the enable
    EXPECT_EQ(host_.Read(MY_BusBridge::kData), 0077);
}

TEST_F(MYBoardTest, AnUnreadableHostAddressTrapsTheBoardThroughFour)
{
    Build();
    board_.Write(MY_Board::kData, 01400);  // host 0140000 up: absent on the host
    for (uint32_t a = 0140000; a < 0160000; ++a)
        host_.T().SetReadable(a, false);
    board_.T().WriteWord(020000, 013700);  // MOV @#040000, R0
    board_.T().WriteWord(020002, 040000);
    board_.cpu.SetR(7, 020000);
    board_.cpu.SetR(6, 021000);
    board_.cpu.SetPSW(0);
    board_.cpu.ExecuteInstructions(1);
    EXPECT_EQ(board_.cpu.PC(), 022000);
    EXPECT_EQ(board_.cpu.R(6), 020774);
}

// The board's thread reaches a host register in steps, each while the host is between instructions: a
// before-call keeps no lock of the host's device, on which the host's own access would wait while the
// board waits for the host's instruction to end.
TEST_F(MYBoardTest, AHostRegisterReachedThroughTheWindowStaysFreeBetweenTheSteps)
{
    Build();
    for (int kind : {BeforeRead, BeforeWrite}) {
        SCOPED_TRACE(kind);
        uint8_t bytes[2] = {1, 0};
        ASSERT_TRUE(bridge_->HostBusAccess(kind, 2, 0177700, bytes));
        EXPECT_FALSE(host_.cpu.RegisterLockHeld());
        ASSERT_TRUE(bridge_->HostBusAccess(kind == BeforeRead ? AfterRead : AfterWrite, 2, 0177700, bytes));
        EXPECT_FALSE(host_.cpu.RegisterLockHeld());
    }
    EXPECT_EQ(host_.T().ReadWord(0177700), 1);
}

TEST_F(MYBoardTest, HostInterruptFollowsBitFiveAndTheEnable)
{
    Build();
    // The board's bit 5 with the enable set requests 0170; a byte write to the odd CSR byte drops the
    // enable and cancels it.
    host_.Write(MY_BusBridge::kCsr, 0100);
    board_.Write(MY_Board::kCsr, 040);
    EXPECT_EQ(host_.cpu.QueuedRequests(), 1u);
    EXPECT_EQ(host_.Read(MY_BusBridge::kCsr) & 040, 040);
    host_.Write(0172141, 0, 1);
    EXPECT_EQ(host_.cpu.QueuedRequests(), 0u);

    // 0101 while bit 5 is set: bit 5 is cleared first, nothing requested; a later bit 5 requests.
    host_.Write(MY_BusBridge::kCsr, 0101);
    EXPECT_EQ(host_.cpu.QueuedRequests(), 0u);
    EXPECT_EQ(host_.Read(MY_BusBridge::kCsr) & 040, 0);
    EXPECT_EQ(my_->BoardCsr() & 040, 0);
    board_.Write(MY_Board::kCsr, 040);
    EXPECT_EQ(host_.cpu.QueuedRequests(), 1u);
    EXPECT_EQ(host_.cpu.AnnouncedVector(), 0170);

    // The data register: the host's write clears bit 7 on both sides.
    board_.Write(MY_Board::kCsr, 0200);
    EXPECT_EQ(host_.Read(MY_BusBridge::kCsr) & 0200, 0200);
    host_.Write(MY_BusBridge::kData, 0777);
    EXPECT_EQ(board_.Read(MY_Board::kData), 0777);
    EXPECT_EQ(board_.Read(MY_Board::kCsr) & 0200, 0);
    EXPECT_EQ(host_.Read(MY_BusBridge::kCsr) & 0200, 0);
    board_.Write(MY_Board::kData, 0123);
    EXPECT_EQ(host_.Read(MY_BusBridge::kData), 0123);
}

TEST_F(MYBoardTest, WithoutABoardTheBridgeShowsItsCsrAndLatch)
{
    Build("board.rom", false);
    host_.Write(MY_BusBridge::kCsr, 0100);
    host_.Write(MY_BusBridge::kData, 054321);
    EXPECT_EQ(host_.Read(MY_BusBridge::kCsr), 0100);
    EXPECT_EQ(host_.Read(MY_BusBridge::kData), 054321);
    // The bridge passes the host's power on through a "Power" state line.
    bool powerLine = false;
    for (SocketClass* s : bridge_->GetOwnSockets())
        powerLine = powerLine || (std::string(s->GetType()) == "StateLine" && std::string(s->GetAlias()) == "Power" &&
                                  s->GetDirection() == kOutputSocket);
    EXPECT_TRUE(powerLine);
}

TEST_F(MYBoardTest, HostResetGivesTheBoardItsInterruptAndReturnsWhileTheBoardIsPaused)
{
    Build();
    bridge_->Reset();
    EXPECT_EQ(board_.cpu.QueuedRequests(), 1u);
    EXPECT_TRUE(my_->HostInitPending());

    // The board's bus on a thread of its own, paused: the host's INIT does not wait for it.
    board_.cpu.ExecuteInstructions(1);
    board_.BusState("Pause").SetState(1);
    board_.bus.PrepareEmulation(nullptr);
    std::thread thread([&] { board_.bus.RunEmulation(); });
    while (board_.bus.GetEmulationThreadId() == 0)
        std::this_thread::yield();
    auto t0 = std::chrono::steady_clock::now();
    bridge_->Reset();
    auto waited = std::chrono::steady_clock::now() - t0;
    board_.bus.StopBus();
    thread.join();
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_TRUE(my_->HostInitPending());
}

// The board's bus as a child of the host's (run in the host's thread): the host's RESET instruction
// gives the board its interrupt and puts the host's next run back instead of waiting.
TEST_F(MYBoardTest, HostResetInTheHostsThreadDelaysTheHost)
{
    // Linked after the host's power-up, whose INIT would otherwise reach the board first: what the
    // board gets comes from the RESET in the host's thread.
    Build("board.rom", false);
    board_.bus.SetParentBus(&host_.bus);
    host_.T().WriteWord(030000, 000005);  // RESET
    host_.T().WriteWord(030002, 000777);  // BR .
    host_.bus.PrepareEmulation(nullptr);
    ASSERT_EQ(my_->BusBridgeSocket().ConnectTo(&bridge_->BusBridgeSocket()), 0);
    ASSERT_FALSE(my_->HostInitPending());
    host_.cpu.SetR(7, 030000);
    host_.cpu.SetPSW(0340);
    std::thread thread([&] { host_.bus.RunEmulation(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!my_->HostInitPending() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    host_.bus.StopBus();
    thread.join();
    ASSERT_TRUE(my_->HostInitPending());
    EXPECT_EQ(board_.cpu.QueuedRequests(), 1u);
    EXPECT_EQ(board_.cpu.AnnouncedVector(), 0100);
}

// Both buses on threads of their own: the board's program writes host RAM through the window while
// the host's program runs.
TEST(MYBoardThreaded, BoardWritesHostMemoryWhileTheHostRuns)
{
    BusMachine host, board;
    std::vector<uint8_t> rom(8192, 0);
    board.config.WriteValue("Board.ini", "ROM_DataFile", board.WriteFile("board.rom", rom).c_str());
    MY_Board my(&board.config, "Board");
    MY_BusBridge bridge(&host.config, "Bridge");
    ASSERT_EQ(board.Link(my), 0);
    ASSERT_EQ(host.Link(bridge), 0);
    ASSERT_EQ(my.BusBridgeSocket().ConnectTo(&bridge.BusBridgeSocket()), 0);
    my.PowerUpReset();
    Plain(host.T(), 0, 0160000);
    // Host: INC R0; BR .-2 at 030000, away from the 8 KB the board writes. Board (RAM at 020000):
    // MOV #40000,R1; 1$: MOV R2,(R1)+; INC R2; CMP R1,#60000; BNE 1$; BR the start: the window's first
    // 8 KB (host 0-017777) over and over.
    for (auto [a, w] : std::initializer_list<std::pair<uint32_t, uint16_t>>{{030000, 005200}, {030002, 000776}})
        host.T().WriteWord(a, w);
    const uint16_t program[] = {012701, 040000, 010221, 005202, 020127, 060000, 001373, 000770};
    for (size_t i = 0; i < std::size(program); ++i)
        board.T().WriteWord(020000 + 2 * i, program[i]);
    host.cpu.SetR(7, 030000);
    host.cpu.SetPSW(0340);
    board.cpu.SetR(7, 020000);
    board.cpu.SetPSW(0340);
    host.bus.PrepareEmulation(nullptr);
    board.bus.PrepareEmulation(nullptr);
    host.cpu.SetR(7, 030000);
    board.cpu.SetR(7, 020000);
    std::thread h([&] { host.bus.RunEmulation(); });
    std::thread b([&] { board.bus.RunEmulation(); });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    board.bus.StopBus();
    host.bus.StopBus();
    b.join();
    h.join();
    EXPECT_GT(host.cpu.R(0), 0) << std::oct << host.cpu.PC() << " " << host.cpu.PSW() << " " << board.cpu.PC();
    EXPECT_GE(board.cpu.R(2), 2u);
    // The host words the board wrote count up from 0 (modulo the passes).
    const uint16_t first = host.T().ReadWord(0), second = host.T().ReadWord(2);
    EXPECT_EQ(uint16_t(second - first), 1) << std::oct << first << " " << second;
}
