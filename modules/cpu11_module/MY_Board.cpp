/*
 * Runs a board with its own bus and processor that trades data with a host through a status word,
 * a data latch and a window onto the host's bus. Register handlers and OnUnmappedAccess serve the
 * board's side; HostWroteCSR, HostWroteData and HostInit serve the host's thread. The two sides
 * meet in atomic values such as csr_ and data_. PowerUpReset sets up memory, page and processor
 * after init and again when Power goes off. The linked bridge object carries window accesses and
 * status to the host and may be absent, so its pointer is tested before use.
 */
#include "modules/cpu11_module/MY_Board.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "modules/cpu11_module/MY_BusBridge.h"
#include "modules/cpu11_module/VM1_CPU.h"
#include "modules/cpu11_module/cpu11_module.h"
#include "platform/os/regular_file.h"
#include "platform/os/time.h"
#include "sorvex/config_interface.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"

namespace {

constexpr char kLinkAlias[] = "MY_Board";
constexpr int kDecimal = 0, kOctal = 2, kConfigMode = 0;
constexpr uint32_t kReadOnly = 1, kReadWrite = 3;
// kReady falls whenever either side writes a data word. kDone falls when a host-side CSR write
// leaves kClearDone set.
constexpr uint16_t kReady = 0200, kDone = 040, kClearDone = 01;
constexpr uint32_t kHostCsr = 0172140, kHostData = 0172142;
// How long the host waits after its INIT for the board to take the interrupt: board time, and real time.
constexpr uint64_t kHostInitBoardNs = 400000;
constexpr auto kHostInitRealTime = std::chrono::milliseconds(200);

DeviceComponent Component(const char* name, uint32_t base, uint32_t words, uint32_t latencyNs, uint32_t access)
{
    DeviceComponent c;
    c.name = name;
    c.baseAddress = uint16_t(base);
    c.wordCount = words;
    c.latencyNs = latencyNs;
    c.access = access;
    return c;
}

// The variant by the ROM file's own name (not its folder): 91, 92 or 93, else 255.
int VariantOf(const std::string& path)
{
    // Only the part after the last slash counts, so "roms91/my92.bin" gives 92. The numbers are
    // tried in order, so a name with both 91 and 93 gives 91.
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int v : {91, 92, 93})
        if (name.find(std::to_string(v)) != std::string::npos)
            return v;
    return 255;
}

// Holds the processor of a bus between two of its instructions (nothing without one).
std::unique_lock<std::mutex> HoldProcessor(AbstractBusInterface* bus)
{
    auto* cpu = bus ? dynamic_cast<VM1_CPU_Class*>(bus->GetCPUObject()) : nullptr;
    return cpu ? cpu->HoldSlice() : std::unique_lock<std::mutex>();
}

}  // namespace

MY_Board::MY_Board(ConfigInterface* config, const char* alias)
    : ObjectClass(config, "device", "MY_Board", alias, CPU11_module_Records().FindType("MY_Board"), false),
      AbstractDeviceClass("PDP11A16"), MY_BoardInterface(this),
      RAM_Latency_NS("RAM_Latency_NS", "", this, 1000, 100, 4000, {}, kDecimal, kConfigMode, false),
      ROM_Latency_NS("ROM_Latency_NS", "", this, 300, 30, 8000, {}, kDecimal, kConfigMode, false),
      bridgeSocket_("stream", "BusBridge", "BusBridge", this), rom_(kRomBytes, 0), pageBuffer_(2048, 0),
      pageHeld_(0200000, 0)
{
    if (GetInitState() <= 0)
        return;
    BindObject(this);
    Power.Link(kLinkAlias, MakeCallback<&MY_Board::OnPowerChanged>(this), false, true);
    AddAfterInitCallback(MakeCallback<&MY_Board::PowerUpReset>(this));
    bridgeSocket_.AddConnectCheck(MakeCallback<&MY_Board::CheckBridgeLink>(this));
    bridgeSocket_.AddOnConnected(MakeCallback<&MY_Board::OnBridgeLinked>(this));

    char path[4096] = {};
    GetConfig()->LoadPathParameter(this, "ROM_DataFile", path, "");
    if (path[0]) {
        // Taken from the name before the file is opened, so a board whose file is missing still
        // gets the components of its variant, with a ROM of zeros.
        variant_ = VariantOf(path);
        std::FILE* f = platform::OpenRegularStream(path, "rb");
        if (f) {
            size_t got = std::fread(rom_.data(), 1, kRomBytes, f);
            (void)got;  // a shorter file leaves the rest zero
            std::fclose(f);
        } else {
            AppendError(FormatTranslated("%s ERROR: ROM data file NOT found: [%s] !!!", GetName(), path));
        }
    } else {
        variant_ = 0;
        AppendError(FormatTranslated("%s ERROR: ROM data file NOT specified !!!", GetName()));
    }
    if (GetInitState() <= 0)
        std::fill(rom_.begin(), rom_.end(), 0);

    const uint32_t ram = uint32_t(RAM_Latency_NS.GetValue()), romNs = uint32_t(ROM_Latency_NS.GetValue());
    const bool hasRom = variant_ != 0;
    if (hasRom)
        components_.push_back(Component(LngTranslate("ROM"), 0, kRomBytes / 2, romNs, kReadOnly));
    // Variants 91 to 93 have no fixed RAM here: theirs appears where the page register puts it.
    if (variant_ == 0 || variant_ == 255)
        components_.push_back(Component(LngTranslate("RAM"), kRamBase, 2048, ram, kReadWrite));
    components_.push_back(
        Component(LngTranslate("DMA Window"), kWindowBase, (kWindowEnd - kWindowBase) / 2, ram, kReadWrite));
    // The host changes both on its own thread: every read asks. A byte write takes the word's low byte.
    Registers<MY_Board>(Component(LngTranslate("Bus Bridge"), kCsr, 2, ram, kReadWrite),
                        {{0, &MY_Board::ReadCsr, &MY_Board::WriteCsr, kBoardBits, RegisterRead::Effects, true, nullptr,
                          ByteWrite::LowByte},
                         {2, &MY_Board::ReadData, &MY_Board::WriteData, 0177777, RegisterRead::Effects, true, nullptr,
                          ByteWrite::LowByte}});
    components_.push_back(Component("SEL2", kSel2, 1, 0, kReadWrite));
    // Has no write handler and no writable bits; the value comes from PowerUpReset.
    Registers<MY_Board>(Component("SEL1", kSel1, 1, 0, kReadWrite), {{0, &MY_Board::ReadSel1, nullptr, 0}});
    if (variant_ >= 91 && variant_ <= 93)
        // A byte write changes its byte of the word.
        Registers<MY_Board>(
            Component(LngTranslate(variant_ == 92 ? "537RU11" : "1809RU1"), kPageRegister, 1, ram, kReadWrite),
            {{0, &MY_Board::ReadPageRegister, &MY_Board::WritePageRegister, PageRegisterBits(), RegisterRead::Quiet,
              true, nullptr, ByteWrite::Word}});
    DeviceComponent init = Component(LngTranslate("Host INIT"), 0, 0, 0, 0);
    // The same vector that HostInit requests and OnInterruptAcknowledged waits for.
    init.vector = kHostInitVector;
    init.vectorCount = 1;
    components_.push_back(init);
}

ObjectClass* CreateMY_Board(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) MY_Board(parent, objectName);
}

void MY_Board::AppendError(const std::string& text)
{
    SetErrorText((std::string(GetErrorText()) + "\n" + text).c_str());
    SetInitState(-1);
}

// Gives 0 only for an owner with the bridge interface, which OnBridgeLinked then looks up and
// keeps as a pointer it does not own.
int MY_Board::CheckBridgeLink(SocketClass* peer, SocketClass*)
{
    return GetCheckedInterface(peer->GetOwnerObject(), "MY_BusBridgeInterface") ? 0 : 999;
}

void MY_Board::OnBridgeLinked(SocketClass* peer, SocketClass*)
{
    bridge_ = static_cast<MY_BusBridgeInterface*>(peer->GetOwnerObject()->FindInterface("MY_BusBridgeInterface"));
}

void MY_Board::PrepareDevice()
{
    PrintInfoRow(LngTranslate("MY Board"));
}

// ---------------------------------------------------------------- power-up

void MY_Board::OnPowerChanged(const char*, int value)
{
    if (!(value & 1))
        PowerUpReset();
}

// Table work is done while the processor is held, the start PC and PSW are set after the lock is
// released, and the CSR is cleared last. Before the board has address tables it does nothing.
void MY_Board::PowerUpReset()
{
    if (!tables_)
        return;
    // Table changes from another thread wait for the board's processor to be between instructions.
    std::unique_lock<std::mutex> hold = HoldProcessor(abstractBus_);
    BusAddressTables& t = *tables_;
    const int loaded = GetConfig()->LoadNamedIntParameter(this, "SEL1_Data", 010002, kOctal, nullptr);
    // Keeps the two low bits of the setting and forces 010000: 010002 stays as it is, while 017777
    // becomes 010003 and is saved back to the configuration.
    sel1_ = uint16_t((loaded & 3) | 010000);
    if (sel1_ != loaded)
        GetConfig()->SaveIntParameter(this, "SEL1_Data", sel1_, kOctal);
    t.WriteWord(kSel1, sel1_);
    if (variant_ != 0)
        for (uint32_t a = 0; a < kRomBytes; ++a) {
            t.WriteByte(a, rom_[a]);
            t.SetRam(a, false);
            t.SetReadable(a, true);
            t.SetWritable(a, false);
        }
    if (variant_ == 0 || variant_ == 255)
        for (uint32_t a = kRamBase; a < kRamBase + 4096; ++a)
            t.SetRam(a, true);
    if (variant_ >= 91 && variant_ <= 93) {
        pageRegister_ = 0;
        // No register value equals -1, so the MapPage call below is not passed over as unchanged.
        mappedPage_ = -1;
        std::fill(pageBuffer_.begin(), pageBuffer_.end(), 0);
        MapPage(0);
        ShowRegister(kPageRegister, 0);
    }
    if (abstractBus_)
        if (ObjectClass* cpu = abstractBus_->GetCPUObject()) {
            hold.unlock();  // "RegisterRW" runs between slices by itself
            for (auto [name, value] : {std::pair<const char*, uint32_t>{"PC", 010000}, {"PSW", 0340}}) {
                RegisterRW_Arguments arguments{name, 2, value};
                // The arguments travel as the address of a local variable, so they are valid only
                // during this call.
                FunctionCall call{"RegisterRW", reinterpret_cast<uint64_t>(&arguments)};
                cpu->CallFunction(&call);
            }
        }
    csr_.store(0);
    t.WriteWord(kCsr, 0);
}

// Clears the status word alone; memory, the mapped page and the data latch keep their contents.
void MY_Board::Reset()
{
    csr_.store(0);
    ShowRegister(kCsr, 0);
}

// ---------------------------------------------------------------- page register

bool MY_Board::IsPlace(uint32_t a) const
{
    // Below the window a page must fit whole. From 0100000 up its start is enough, because MapPage
    // stops at 0200000 and steps around registers.
    return (a >= kRamBase && a + PageBytes() <= kWindowBase) || a >= 0100000;
}

// Moves the page in two steps: the bytes at the old place go back to pageBuffer_ and that place is
// closed, then the buffer is written out at the new place. Value 0 maps nothing, so the contents
// wait in the buffer.
void MY_Board::MapPage(uint16_t value)
{
    if (int(value) == mappedPage_)
        return;
    BusAddressTables& t = *tables_;
    const uint32_t bytes = PageBytes();
    if (mappedPage_ > 0 && IsPlace(PageAddress(uint16_t(mappedPage_)))) {
        const uint32_t from = PageAddress(uint16_t(mappedPage_));
        for (uint32_t i = 0; i < bytes && from + i < 0200000; ++i) {
            const uint32_t a = from + i;
            // Addresses that stayed with a register never showed the page, so their buffer bytes
            // are left alone.
            if (!pageHeld_[a])
                continue;
            pageBuffer_[i] = t.ReadByte(a);
            t.SetRam(a, false);
            t.SetReadable(a, false);
            t.SetWritable(a, false);
        }
    }
    // A page moved where it cannot appear keeps its contents for the next place.
    const uint32_t to = PageAddress(value);
    if (value != 0 && IsPlace(to)) {
        // Variant 92 is always readable and needs 0400 to be writable. For 91 and 93, 01000 gives
        // read only, 02000 write only and 03000 both.
        const bool readable = variant_ == 92 || (value & 01000);
        const bool writable = variant_ == 92 ? (value & 0400) : (value & 02000);
        BusAccessCallback callback;
        GetAccessCallback(&callback);
        for (uint32_t i = 0; i < bytes && to + i < 0200000; ++i) {
            const uint32_t a = to + i;
            // Registers under the page stay with their owners.
            if (t.Owner(a) && !pageHeld_[a])
                continue;
            // Stays set after the page moves away, as does the board's ownership, so the test
            // above can tell the board's former addresses from another device's registers when the
            // page returns.
            pageHeld_[a] = 1;
            t.WriteByte(a, pageBuffer_[i]);
            t.SetOwner(a, this);
            t.SetCallback(a, callback);
            t.SetRam(a, false);
            t.SetReadable(a, readable);
            t.SetWritable(a, writable);
            t.SetLatencyNs(a, uint32_t(RAM_Latency_NS.GetValue()));
            if (abstractBus_)
                t.SetLatencyCycles(
                    a, LatencyCyclesOf(uint32_t(RAM_Latency_NS.GetValue()), uint32_t(abstractBus_->GetCPUFrequency())));
        }
    }
    // Recorded even if the page could not appear. The next move repeats the IsPlace test on this
    // value and so does not read back from a place that was never mapped.
    mappedPage_ = value;
}

// ---------------------------------------------------------------- registers

uint16_t MY_Board::ReadSel1()
{
    return sel1_;
}

uint16_t MY_Board::ReadCsr()
{
    return csr_.load();
}

// The board's own bits; the host's are cleared.
void MY_Board::WriteCsr(uint16_t w)
{
    csr_.store(w);
    ShowRegister(kCsr, w);
    // The bridge is told after csr_ holds the new value.
    if (bridge_)
        bridge_->SetStatus(w);
}

uint16_t MY_Board::ReadData()
{
    return data_.load();
}

void MY_Board::WriteData(uint16_t w)
{
    data_.store(w);
    ShowRegister(kData, w);
    // fetch_and returns the value from before the change, so the mask is applied again to show the
    // new one.
    ShowRegister(kCsr, uint16_t(csr_.fetch_and(uint16_t(~kReady)) & ~kReady));
    // Two data bits pick which 16 KB quarter of the host's addresses the window starts at: 0400
    // gives 040000, 01000 gives 0100000 and 01400 gives 0140000.
    windowBase_.store(uint16_t((w & 01400) << 6));
}

uint16_t MY_Board::ReadPageRegister()
{
    return pageRegister_;
}

void MY_Board::WritePageRegister(uint16_t w)
{
    pageRegister_ = w;
    MapPage(w);
}

// The window and the page's addresses hold no registers: a page access needs nothing of the board.
void MY_Board::OnUnmappedAccess(int kind, int size, uint32_t address)
{
    if (!bridge_ || !tables_ || address < kWindowBase || address >= kWindowEnd)
        return;
    const uint32_t boardAddress = size == 2 ? (address & ~1u) : address;
    // The offset in the window is added to the chosen base: with base 0140000, offset 032140
    // reaches the host's CSR address 0172140.
    const uint16_t host = uint16_t(windowBase_.load() + (boardAddress - kWindowBase));
    // The bridge gets a pointer into the board's own memory, so data moves to or from that place
    // directly. A refused access becomes a bus error on the board.
    if (!bridge_->HostBusAccess(kind, size, host, tables_->Memory() + boardAddress))
        ThrowBusError(kBusErrorWindow);
    if (kind != AfterWrite)
        return;
    const uint16_t w = size == 2 ? tables_->ReadWord(boardAddress) : tables_->ReadByte(boardAddress);
    // A write through the window can land on the board's own registers at their host addresses. It
    // then changes the latches under the host's rules: only kHostBits are taken from the word.
    if ((host & ~1u) == kHostCsr) {
        uint16_t old = csr_.load(), now;
        do {
            now = uint16_t((old & kBoardBits) | (w & kHostBits));
            // Sits inside the loop because a failed exchange reloads old, and the result must be
            // worked out again or a bit the other thread has just changed would be lost.
            if (now & kClearDone)
                now &= ~kDone;
        } while (!csr_.compare_exchange_weak(old, now));
        ShowRegister(kCsr, now);
    } else if ((host & ~1u) == kHostData) {
        ShowRegister(kCsr, uint16_t(csr_.fetch_and(uint16_t(~kReady)) & ~kReady));
        data_.store(w);
        ShowRegister(kData, w);
    }
}

// ---------------------------------------------------------------- the host side (host's thread)

bool MY_Board::OnOtherThread() const
{
    // Also true while the board's bus has no emulation thread and the id is 0, a case HostInit
    // rules out beforehand.
    return abstractBus_ && abstractBus_->GetEmulationThreadId() != GetCurrentThreadId();
}

void MY_Board::WakeBoard()
{
    if (abstractBus_)
        abstractBus_->WakeUp();
}

// The board's memory words are written on the board's thread only: it reads them back from the CSR
// and latch at its next access.
void MY_Board::HostWroteCSR(uint16_t v)
{
    uint16_t old = csr_.load(), now;
    do {
        // The reverse of the board's own write: the board's bits survive and the host's are
        // replaced, with the same retry if the board changes the CSR meanwhile.
        now = uint16_t((old & ~kHostBits) | (v & kHostBits));
        if (now & kClearDone)
            now &= ~kDone;
    } while (!csr_.compare_exchange_weak(old, now));
    const uint16_t command = v & 037;
    if (command == 025 && OnOtherThread()) {
        WakeBoard();
        platform::Sleep(0);
    } else if (command == 021) {
        // Only arms the flag; the wake-up comes with the data word that follows, in HostWroteData.
        wakeOnData_.store(true);
    }
}

void MY_Board::HostWroteData(uint16_t v)
{
    csr_.fetch_and(uint16_t(~kReady));
    data_.store(v);
    // The exchange uses up the flag, so one command wakes the board for one data word. It is
    // tested first and is therefore cleared even when both sides share a thread.
    if (wakeOnData_.exchange(false) && OnOtherThread()) {
        WakeBoard();
        platform::Sleep(16);
    }
}

void MY_Board::HostInit()
{
    // Set before the request, so an acknowledgement that comes at once is not overwritten and then
    // waited for.
    initPending_.store(true);
    RequestInterrupt(kHostInitVector, 7, 1, 1);
    // With no emulation thread nobody would acknowledge, so the request is left pending without a
    // wait.
    if (!abstractBus_ || abstractBus_->GetEmulationThreadId() == 0)
        return;
    // On the board's own thread a wait would block the very code that has to acknowledge, so the
    // host's processor is delayed instead.
    if (!OnOtherThread()) {
        if (bridge_)
            bridge_->DelayHostCPU(150000);
        return;
    }
    // Bounded in real time too, and over when the board's bus pauses or stops: a stalled board never
    // hangs the host.
    auto* pause = static_cast<StateVarType*>(GetBusObject()->FindParameter(kStateVarKind, "Pause"));
    // The loop compares the time elapsed since this start, so it allows 400000 ns of board time
    // wherever the clock stands.
    const uint64_t start = abstractBus_->GetCPUTime();
    const auto deadline = std::chrono::steady_clock::now() + kHostInitRealTime;
    while (initPending_.load() && abstractBus_->GetCPUTime() - start < kHostInitBoardNs &&
           std::chrono::steady_clock::now() < deadline && abstractBus_->GetEmulationThreadId() != 0 &&
           !(pause && (pause->GetState() & 1)))
        platform::Sleep(0);
    platform::Sleep(0);
    WakeBoard();
}

void MY_Board::OnInterruptAcknowledged(uint16_t vector)
{
    // Clearing the flag ends the loop in HostInit; other vectors do not affect it.
    if (vector == kHostInitVector)
        initPending_.store(false);
}
