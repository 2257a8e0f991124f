/*
 * Presents two host bus registers, a status word and a data word, and carries the board's memory
 * accesses into the host's address space. Host register accesses arrive in the four read and write
 * handlers, which pass them to the board once the socket link has set board_. The board answers
 * from its own thread through SetStatus and HostBusAccess. Interrupt requests follow changes of
 * the done and enable bits in hostCsr_, which both sides update.
 */
#include "modules/cpu11_module/MY_BusBridge.h"

#include <new>

#include "modules/cpu11_module/MY_Board.h"
#include "modules/cpu11_module/VM1_CPU.h"
#include "modules/cpu11_module/cpu11_module.h"
#include "sorvex/lng.h"

namespace {
// The host sets only kEnable. The board sets kReady, kError and kDone, while the host can clear
// kDone by writing kClearDone, a command bit that is not stored.
constexpr uint16_t kEnable = 0100, kDone = 040, kReady = 0200, kError = 0100000, kClearDone = 01;
}

MY_BusBridge::MY_BusBridge(ConfigInterface* config, const char* alias)
    : ObjectClass(config, "device", "MY_BusBridge", alias, CPU11_module_Records().FindType("MY_BusBridge"), false),
      AbstractDeviceClass("PDP11A16"), MY_BusBridgeInterface(this),
      boardSocket_("stream", "BusBridge", "BusBridge", this, MakeCallback<&MY_BusBridge::IgnoreData>(this))
{
    if (GetInitState() <= 0)
        return;
    BindObject(this);
    // The host's power passed on to the board's configuration.
    Power.CreateLineSockets(StateVarType::kOutputLine);
    boardSocket_.AddConnectCheck(MakeCallback<&MY_BusBridge::CheckBoardLink>(this));
    boardSocket_.AddOnConnected(MakeCallback<&MY_BusBridge::OnBoardLinked>(this));
    DeviceComponent registers;
    registers.baseAddress = uint16_t(kCsr);
    registers.wordCount = 2;
    registers.vector = kVector;
    registers.vectorCount = 1;
    registers.latencyNs = 600;
    registers.access = 3;
    // The board changes both on its own thread: every read asks.
    Registers<MY_BusBridge>(
        registers, {{0, &MY_BusBridge::ReadCsr, &MY_BusBridge::WriteCsr, 0177777, RegisterRead::Effects, true},
                    {2, &MY_BusBridge::ReadData, &MY_BusBridge::WriteData, 0177777, RegisterRead::Effects, true}});
}

ObjectClass* CreateMY_BusBridge(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) MY_BusBridge(parent, objectName);
}

int MY_BusBridge::CheckBoardLink(SocketClass* peer, SocketClass*)
{
    return GetCheckedInterface(peer->GetOwnerObject(), "MY_BoardInterface") ? 0 : 999;
}

void MY_BusBridge::OnBoardLinked(SocketClass* peer, SocketClass*)
{
    board_ = static_cast<MY_BoardInterface*>(peer->GetOwnerObject()->FindInterface("MY_BoardInterface"));
}

void MY_BusBridge::PrepareDevice()
{
    PrintInfoRow(LngTranslate("MY Disk"));
}

void MY_BusBridge::Reset()
{
    if (board_)
        board_->HostInit();
}

uint16_t MY_BusBridge::ReadCsr()
{
    return hostCsr_.load();
}

void MY_BusBridge::WriteCsr(uint16_t w)
{
    // A failed exchange reloads old, so now is worked out again from the board's latest bits and
    // no status change is lost. For example, old 0240 and w 0101 give 0340, and clearing done
    // leaves 0300.
    uint16_t old = hostCsr_.load(), now;
    do {
        now = uint16_t((old & ~kEnable) | (w & kEnable));
        if (w & kClearDone)
            now &= ~kDone;
    } while (!hostCsr_.compare_exchange_weak(old, now));
    tables_->WriteWord(kCsr, now);
    const bool enable = now & kEnable;
    // Enabling while done is already set requests the interrupt at once, because SetStatus makes
    // no request while enable is off. A write that leaves enable on does not request it again.
    if (enable && !interruptEnable_ && (now & kDone))
        RequestInterrupt(kVector, 4, 1, 1);
    else if (!enable && interruptEnable_)
        CancelInterrupt(kVector);
    interruptEnable_ = enable;
    // The board gets the word as written, command bit included, not the merged status.
    if (board_)
        board_->HostWroteCSR(w);
}

uint16_t MY_BusBridge::ReadData()
{
    // Without a board the register returns the last word the host wrote.
    if (board_)
        data_.store(board_->HostReadData());
    return data_.load();
}

void MY_BusBridge::WriteData(uint16_t w)
{
    data_.store(w);
    if (board_)
        board_->HostWroteData(w);
    // fetch_and returns the word from before the change, so the mask is applied again to put the
    // new value on the bus: 0300 becomes 0100 in both places.
    tables_->WriteWord(kCsr, uint16_t(hostCsr_.fetch_and(uint16_t(~kReady)) & ~kReady));
}

void MY_BusBridge::SetStatus(uint16_t s)
{
    uint16_t old = hostCsr_.load(), now;
    do {
        now = uint16_t((old & ~(kReady | kError | kDone)) | (s & (kReady | kError | kDone)));
    } while (!hostCsr_.compare_exchange_weak(old, now));
    // After the exchange old still holds the previous word, which the tests below need to find an
    // edge. Going from 0100 to 0140 requests the interrupt, and a second status with done set does
    // not.
    if (!(old & kEnable))
        return;
    if ((s & kDone) && !(old & kDone))
        RequestInterrupt(kVector, 4, 1, 1);
    else if (!(s & kDone) && (old & kDone))
        CancelInterrupt(kVector);
}

void MY_BusBridge::DelayHostCPU(uint32_t ns)
{
    if (abstractBus_)
        if (AbstractCPU_Interface* cpu = abstractBus_->GetCPU())
            cpu->DelayRun(ns);
}

void MY_BusBridge::HostCallback(int kind, int size, uint32_t address)
{
    auto* cpu = abstractBus_ ? dynamic_cast<VM1_CPU_Class*>(abstractBus_->GetCPUObject()) : nullptr;
    std::unique_lock<std::mutex> hold;
    if (cpu)
        hold = cpu->HoldSlice();
    const BusAccessCallback& cb = tables_->Callback(address);
    if (!cb.IsSet())
        return;
    cb(kind, size, address);
    // The host runs between the steps: its device keeps no lock for this thread until the after-call.
    if (kind == BeforeRead || kind == BeforeWrite)
        if (PDP11A16_DeviceInterface* device = PDP11A16_DeviceInterface::OfCallback(cb))
            device->AccessAbandoned();
}

bool MY_BusBridge::HostBusAccess(int kind, int size, uint16_t a, uint8_t* boardBytes)
{
    if (!tables_)
        return false;
    BusAddressTables& t = *tables_;
    // A word access drops bit 0, so 0172141 means 0172140. The 16-bit atomic accesses below also
    // need the even offset.
    if (size == 2)
        a &= 0177776;
    // RAM has no device behind it and skips the callbacks. Board writes to the bridge's own two
    // registers are accepted and dropped, so they cannot come back to the board as host writes.
    const bool ram = t.IsRam(a);
    const bool ownRegister = (a & ~1u) == kCsr || (a & ~1u) == kData;
    uint8_t* host = t.Memory() + a;
    switch (kind) {
        case BeforeWrite:
            if (ram || ownRegister)
                return true;
            if (!t.IsWritable(a))
                return false;
            HostCallback(BeforeWrite, size, a);
            return true;
        case AfterWrite:
            if (ownRegister)
                return true;
            if (!t.IsWritable(a))
                return false;
            // A word moves whole: the host's thread never sees half of it.
            if (size == 2)
                std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(host))
                    .store(uint16_t(boardBytes[0] | boardBytes[1] << 8), std::memory_order_relaxed);
            else
                std::atomic_ref<uint8_t>(*host).store(boardBytes[0], std::memory_order_relaxed);
            if (!ram)
                HostCallback(AfterWrite, size, a);
            return true;
        case BeforeRead: {
            if (!t.IsReadable(a))
                return false;
            // The callback comes before the copy, so that a device can first put its current value
            // into bus memory.
            if (!ram)
                HostCallback(BeforeRead, size, a);
            if (size == 2) {
                const uint16_t w =
                    std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(host)).load(std::memory_order_relaxed);
                boardBytes[0] = uint8_t(w);
                boardBytes[1] = uint8_t(w >> 8);
            } else {
                boardBytes[0] = std::atomic_ref<uint8_t>(*host).load(std::memory_order_relaxed);
            }
            return true;
        }
        case AfterRead:
            if (!ram)
                HostCallback(AfterRead, size, a);
            return true;
        default: return true;
    }
}
