// The device base's register map on the PDP-11 bus: the component it builds, reads that need no
// device, the dispatch of writes by address, the register lock and the Power and Reset links.
#include <gtest/gtest.h>

#include "modules/cpu11_module/VM1_CPU.h"
#include "modules/main_module/PDP11A16_Bus.h"
#include "support/test_config.h"

namespace {

// Octal bus addresses of two neighbouring words. The odd byte of the status word is therefore
// 0176501, and 0176504 is the first address past the map.
constexpr uint32_t kCsr = 0176500, kData = 0176502;

// A device with two registers: a status whose bit 6 the program sets (bit 7 the device's own), and a
// data register whose every read takes the next value.
class TwoRegisters : public AbstractDeviceClass, public PDP11A16_DeviceClass {
public:
    TwoRegisters(ConfigInterface* config, const char* name)
        : ObjectClass(config, "device", "TwoRegisters", name, nullptr, false), AbstractDeviceClass("PDP11A16")
    {
        DeviceComponent c;
        c.name = "Two";
        c.baseAddress = uint16_t(kCsr);
        c.wordCount = 2;
        c.latencyNs = 600;
        c.access = 3;
        // Offsets count in bytes from the base address. The masks are the writable bits, 0100 for
        // bit 6 and 0377 for the low byte. Marking the data register with Effects keeps its reads
        // out of the plain memory path, which would skip the handler and repeat an old value.
        Registers<TwoRegisters>(c,
                                {{0, &TwoRegisters::ReadCsr, &TwoRegisters::WriteCsr, 0100},
                                 {2, &TwoRegisters::ReadData, &TwoRegisters::WriteData, 0377, RegisterRead::Effects}});
        BindObject(this);
        ResetOnPowerAndReset("TwoRegisters");
    }
    void PrepareDevice() override {}
    void Reset() override { ++resets; }

    uint16_t ReadCsr()
    {
        ++csrReads;
        return csr;
    }
    // The value arrives already masked, so only bit 7 has to be kept from the old status: 0200
    // with 0100 written gives 0300.
    void WriteCsr(uint16_t v) { csr = uint16_t((csr & 0200) | v), writes.push_back(v); }
    // The lock can only be observed from inside a handler, so its state is noted here for the test
    // to check afterwards. The first read returns 1, not 0.
    uint16_t ReadData()
    {
        lockHeldInRead = RegisterLockHeld();
        return ++data;
    }
    void WriteData(uint16_t v) { writes.push_back(v); }
    void OnUnmappedAccess(int kind, int, uint32_t address) override { unmapped.emplace_back(kind, address); }

    uint16_t csr = 0200, data = 0;
    int csrReads = 0, resets = 0;
    bool lockHeldInRead = false;
    std::vector<uint16_t> writes;
    std::vector<std::pair<int, uint32_t>> unmapped;  // kind, address
};

class RegisterMapTest : public ::testing::Test {
protected:
    // A failed connection ends the test here, before any body can use the address tables.
    void SetUp() override
    {
        ASSERT_EQ(device_.GetBusSocket()->ConnectTo(bus_.GetBusSocket()), 0);
        t_ = bus_.GetAddressTables();
    }
    // Plays one half of a processor access: it looks up the callback for this exact byte address
    // and calls it. A complete access needs the Before call and then the After call.
    void Call(int kind, int size, uint32_t a) { t_->Callback(a)(kind, size, a); }

    // The bus and the device hold pointers to the configuration, so it is declared first and
    // destroyed last.
    TestConfig config_;
    PDP11A16_BusClass bus_{&config_, "Bus"};
    TwoRegisters device_{&config_, "Dev"};
    BusAddressTables* t_ = nullptr;
};

TEST_F(RegisterMapTest, QuietRegistersAreReadLikeMemoryAndTheOthersThroughTheDevice)
{
    for (uint32_t a : {kCsr, kCsr + 1u})
        EXPECT_TRUE(t_->Entry(a) & BusAddressTables::kPlainRead) << a;
    for (uint32_t a : {kData, kData + 1u})
        EXPECT_FALSE(t_->Entry(a) & BusAddressTables::kPlainRead) << a;
    EXPECT_EQ(t_->LatencyNs(kCsr), 600u);

    // The processor: MOV @#CSR,R0; MOV @#DATA,R1; MOV @#DATA,R2 from RAM.
    VM1_CPU_Class cpu{&config_, "CPU"};
    ASSERT_EQ(cpu.GetBusSocket()->ConnectTo(bus_.GetBusSocket()), 0);
    const uint16_t program[] = {013700, uint16_t(kCsr), 013701, uint16_t(kData), 013702, uint16_t(kData)};
    // The flags belong to byte addresses, so the loop visits all 12 bytes of the six words. The
    // words themselves are stored afterwards in steps of two.
    for (uint32_t a = 01000; a < 01000 + sizeof program; ++a) {
        t_->SetRam(a, true);
        t_->SetReadable(a, true);
    }
    for (size_t i = 0; i < std::size(program); ++i)
        t_->WriteWord(uint32_t(01000 + 2 * i), program[i]);
    // Puts 0200 in the image. The processor can then get the right status in R0 while the read
    // counter stays at 0, which proves that ReadCsr was not called.
    t_->ShareWord(kCsr, device_.csr);
    cpu.SetR(7, 01000);
    cpu.ExecuteInstructions(3);
    EXPECT_EQ(cpu.R(0), 0200);
    EXPECT_EQ(device_.csrReads, 0);
    // R1 and R2 differ because each MOV calls ReadData exactly once. A cached value would give 1
    // twice, and an additional call would skip a number.
    EXPECT_EQ(cpu.R(1), 1);
    EXPECT_EQ(cpu.R(2), 2);
    EXPECT_TRUE(device_.lockHeldInRead);
    EXPECT_FALSE(device_.RegisterLockHeld());
}

TEST_F(RegisterMapTest, WritesPassTheirWritableBitsAndTheImageShowsTheRegisterAgain)
{
    struct Case {
        int size;
        uint32_t address;
        uint16_t stored;  // the word in the image after the processor's store
        bool passed;
        uint16_t written;
        uint16_t image;
    } const cases[] = {
        {2, kCsr, 0177777, true, 0100, 0300},      // only bit 6 is the program's
        {1, kCsr, 0000100, true, 0100, 0300},      // the even byte
        {1, kCsr + 1, 0177600, false, 0, 0200},    // the odd byte reaches only the image, which is put back
        {2, kData, 0123456, true, 0056, 0123456},  // a register read with effects keeps what was written
    };
    for (const Case& c : cases) {
        // Each case starts from the same status, since the handler changes it. Without this the
        // third case would find 0300 left by the second one instead of 0200.
        device_.csr = 0200;
        device_.writes.clear();
        // The image is addressed by words, so an odd address is rounded down: 0176501 becomes
        // 0176500. This line stands for the processor's store, and AfterWrite later takes the
        // value from the image.
        t_->ShareWord(c.address & ~1u, c.stored);
        Call(BeforeWrite, c.size, c.address);
        EXPECT_TRUE(device_.RegisterLockHeld());
        Call(AfterWrite, c.size, c.address);
        EXPECT_FALSE(device_.RegisterLockHeld());
        // Comparing the whole list also catches a handler called twice. For the data register
        // 0123456 & 0377 gives 056, while the image keeps all of 0123456.
        EXPECT_EQ(device_.writes, c.passed ? std::vector<uint16_t>{c.written} : std::vector<uint16_t>{}) << c.address;
        EXPECT_EQ(t_->ReadWord(c.address & ~1u), c.image) << c.address;
    }
}

TEST_F(RegisterMapTest, AnAccessAnnouncedAndNotCompletedLeavesNoLockTaken)
{
    // This write never gets its AfterWrite. The complete read that follows must still end with the
    // lock free, and its value 1 shows that the handler ran normally.
    Call(BeforeWrite, 2, kData);
    Call(BeforeRead, 2, kData);
    Call(AfterRead, 2, kData);
    EXPECT_FALSE(device_.RegisterLockHeld());
    EXPECT_EQ(t_->ReadWord(kData), 1);
}

TEST_F(RegisterMapTest, AccessesThatReachNoHandlerGoToTheUnmappedHook)
{
    const uint32_t beyond = kData + 2;  // no register of the map
    // Twelve accesses are made and eight are expected in the hook. The four to the data register
    // reach its handlers, while the odd status byte counts as unmapped although its word is in the
    // map. Odd addresses use size 1 because a word access needs an even address.
    for (uint32_t a : {kCsr + 1, kData, beyond})
        for (int kind : {BeforeRead, AfterRead, BeforeWrite, AfterWrite})
            device_.BusAccess(kind, a & 1 ? 1 : 2, a);
    const std::vector<std::pair<int, uint32_t>> want = {
        {BeforeRead, kCsr + 1}, {AfterRead, kCsr + 1}, {BeforeWrite, kCsr + 1}, {AfterWrite, kCsr + 1},
        {BeforeRead, beyond},   {AfterRead, beyond},   {BeforeWrite, beyond},   {AfterWrite, beyond}};
    EXPECT_EQ(device_.unmapped, want);
    EXPECT_FALSE(device_.RegisterLockHeld());
}

// Three registers, one for each way a byte write reaches the handler.
class ByteWrites : public AbstractDeviceClass, public PDP11A16_DeviceClass {
public:
    static constexpr uint32_t kBase = 0176600;
    ByteWrites(ConfigInterface* config, const char* name)
        : ObjectClass(config, "device", "ByteWrites", name, nullptr, false), AbstractDeviceClass("PDP11A16")
    {
        DeviceComponent c;
        c.baseAddress = uint16_t(kBase);
        c.wordCount = 3;
        c.access = 3;
        // The three entries differ only in their offset and in how a byte write is passed. Leaving
        // the mode out keeps the byte at its place in the word, Word passes both bytes, and
        // LowByte moves an odd byte down to bits 0 to 7.
        Registers<ByteWrites>(
            c, {{0, nullptr, &ByteWrites::Write, 0177777, RegisterRead::Effects, true},
                {2, nullptr, &ByteWrites::Write, 0177777, RegisterRead::Effects, true, nullptr, ByteWrite::Word},
                {4, nullptr, &ByteWrites::Write, 0177777, RegisterRead::Effects, true, nullptr, ByteWrite::LowByte}});
        BindObject(this);
    }
    void PrepareDevice() override {}
    // All three registers share this handler, so the recorded value alone shows which mode was
    // applied.
    void Write(uint16_t v) { written.push_back(v); }
    std::vector<uint16_t> written;
};

TEST_F(RegisterMapTest, AByteWritePassesItsByteInPlaceTheWordOrTheLowByte)
{
    ByteWrites d{&config_, "Bytes"};
    ASSERT_EQ(d.GetBusSocket()->ConnectTo(bus_.GetBusSocket()), 0);
    // The word in the image after the processor's store, and what the handler gets of it.
    struct Case {
        uint32_t address;
        int size;
        uint16_t stored;
        uint16_t written;
    } const cases[] = {
        {ByteWrites::kBase, 1, 0125252, 0000252},     {ByteWrites::kBase + 1, 1, 0052525, 0052400},
        {ByteWrites::kBase + 2, 1, 0125252, 0125252}, {ByteWrites::kBase + 3, 1, 0052525, 0052525},
        {ByteWrites::kBase + 4, 1, 0125252, 0000252}, {ByteWrites::kBase + 5, 1, 0052525, 0000125},
        {ByteWrites::kBase + 4, 2, 0052525, 0052525},
    };
    // With 0052525 stored, a write to the odd byte gives 0052400 in place, 0052525 as a word and
    // 0000125 as a low byte. The last case is a word write to the LowByte register and passes
    // unchanged, so the mode affects byte writes only.
    for (const Case& c : cases) {
        d.written.clear();
        t_->ShareWord(c.address & ~1u, c.stored);
        Call(BeforeWrite, c.size, c.address);
        Call(AfterWrite, c.size, c.address);
        EXPECT_EQ(d.written, std::vector<uint16_t>{c.written}) << std::oct << c.address << " " << c.size;
    }
}

TEST_F(RegisterMapTest, PowerAndResetStatesResetTheDevice)
{
    device_.Power.SetState(0);
    // The qualified name is needed because the device's own Reset() method hides the state of the
    // same name in the base class.
    device_.AbstractDeviceClass::Reset.SetState(1);
    device_.AbstractDeviceClass::Reset.SetState(-1);
    // Three state changes are made, but only two of them may call the device's Reset().
    EXPECT_EQ(device_.resets, 2);
}

}  // namespace
