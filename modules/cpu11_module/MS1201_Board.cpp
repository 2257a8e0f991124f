/*
 * Lays out a processor board's memory in the bus's address tables and switches ROM over it at run
 * time. The constructor reads the ROM files into a 64 KB image and lists the components, and
 * InstallMemory later applies both to the tables. A SEL1 write goes through ChangeOverlay to
 * SetRomOverlay, where boardHeld_ tells which addresses the board holds and saved_ keeps what was
 * there before. Power off and Reset on return to the start overlay, and the line clock is a bus
 * event that requests an interrupt.
 */
#include "modules/cpu11_module/MS1201_Board.h"
#include "platform/os/regular_file.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "modules/cpu11_module/cpu11_module.h"
#include "sorvex/config_interface.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"

namespace {

constexpr char kLinkAlias[] = "MS1201_Class";
constexpr int kDecimal = 0, kOctal = 2, kConfigMode = 0;
constexpr int kRamSizes[] = {4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60};
constexpr int kLineClockRates[] = {50, 60};
// 65536 bytes, so a bus address indexes rom_, saved_ and boardHeld_ directly.
constexpr uint32_t kAddressSpace = 0200000;
constexpr uint32_t kReadWrite = 3;
// ROM is read as memory is read; only the board writes it.
constexpr uint32_t kRom = 1 | DeviceComponent::kQuietReadAccess;

DeviceComponent Component(const char* name, uint16_t base, uint32_t words, uint32_t latencyNs, uint32_t access)
{
    DeviceComponent c;
    c.name = name;
    c.baseAddress = base;
    c.wordCount = words;
    c.latencyNs = latencyNs;
    c.access = access;
    return c;
}

}  // namespace

MS1201_Class::MS1201_Class(ConfigInterface* config, const char* alias)
    : ObjectClass(config, "device", "MS1201", alias, CPU11_module_Records().FindType("MS1201"), false),
      AbstractDeviceClass("PDP11A16"),
      RAM_Size_Kb("RAM_Size_Kb", "", this, 56, kRamSizes, kDecimal, kConfigMode, false),
      RAM_Latency_NS("RAM_Latency_NS", "", this, 1000, 100, 4000, {}, kDecimal, kConfigMode, false),
      BootROM_Latency_NS("BootROM_Latency_NS", "", this, 300, 30, 8000, {}, kDecimal, kConfigMode, false),
      UserROM_Latency_NS("UserROM_Latency_NS", "", this, 300, 30, 8000, {}, kDecimal, kConfigMode, false)
{
    if (GetInitState() <= 0)
        return;
    // Bound before the ROM files are read: a board with a missing file stays
    // in the configuration and on its bus.
    BindObject(this);
    AbstractDeviceClass::Reset.Link(kLinkAlias, MakeCallback<&MS1201_Class::OnResetChanged>(this), false, true);
    Power.Link(kLinkAlias, MakeCallback<&MS1201_Class::OnPowerChanged>(this), false, true);
    AddAfterInitCallback(MakeCallback<&MS1201_Class::InstallMemory>(this));
    // Must be sized before the ROM files are read, because ReadRomFile writes straight into rom_.
    // The zero fill is what addresses without file data show.
    rom_.assign(kAddressSpace, 0);
    saved_.assign(kAddressSpace, BusAddressTables::Snapshot{});
    boardHeld_.assign(kAddressSpace, 0);

    ConfigInterface* cfg = GetConfig();
    bool clockDisabled = cfg->LoadBoolParameter(this, "LineClock_ComponentDisabled", false);
    // With the clock disabled lineClockHz_ stays 0, and PrepareDevice then schedules no tick.
    if (!clockDisabled)
        lineClockHz_ = cfg->LoadListedIntParameter(this, "LineClock_Hz", 50, kDecimal, kLineClockRates, 2);
    // A disabled clock keeps its row, shown "Disabled"; the bus then counts no
    // vector-0100 device for it.
    DeviceComponent clock = Component(LngTranslate("Line Clock"), 0, 0, 0, 0);
    clock.vector = 0100;
    clock.vectorCount = 1;
    clock.disabled = clockDisabled;
    components_.push_back(clock);

    char path[4096] = {};
    cfg->LoadPathParameter(this, "UserROM_DataFile", path, "");
    // Disabled unless the configuration says otherwise, so a file path alone does not bring in the
    // User ROM.
    bool userRomDisabled = cfg->LoadBoolParameter(this, "UserROM_Disable", true);
    if (path[0] && !userRomDisabled) {
        userRomPresent_ = ReadRomFile(path, kUserRomBase, kUserRomBytes);
        if (!userRomPresent_)
            AppendFileError("%s ERROR: User ROM data file NOT found: [%s]", path);
    }
    DeviceComponent userRom = Component(LngTranslate("User ROM"), uint16_t(kUserRomBase), kUserRomBytes / 2,
                                        uint32_t(UserROM_Latency_NS.GetValue()), kRom);
    userRom.disabled = !userRomPresent_;
    components_.push_back(userRom);

    // Clears the buffer shared with the User ROM, so that its path cannot be taken for the boot
    // ROM's.
    path[0] = 0;
    cfg->LoadPathParameter(this, "BootROM_DataFile", path, "");
    // One file fills three ranges: 2048 bytes of low overlay from 0160000, 3584 bytes of high
    // overlay from 0164000 and the 512-byte boot ROM from 0173000, together 6144.
    if (path[0] && !ReadRomFile(path, kSystemRomBase, kSystemRomBytes))
        AppendFileError("%s ERROR: Boot ROM data file NOT found: [%s]", path);
    // Listed with no addresses of its own, since SetRomOverlay takes and gives back its range
    // while the program runs.
    components_.push_back(Component(LngTranslate("System ROM"), 0, 0, 0, 0));

    components_.push_back(Component(LngTranslate("Boot ROM"), uint16_t(kBootRomBase), (kBootRomEnd - kBootRomBase) / 2,
                                    uint32_t(BootROM_Latency_NS.GetValue()), kRom));
    components_.push_back(Component(LngTranslate("Boot RAM"), uint16_t(kBootRamBase), (kBootRamEnd - kBootRamBase) / 2,
                                    uint32_t(RAM_Latency_NS.GetValue()), kReadWrite));
    // A byte written to a high half stays in the image until the next word access, as plain memory.
    Registers<MS1201_Class>(Component("SEL2", uint16_t(kSel2), 1, 0, kReadWrite),
                            {{0, nullptr, &MS1201_Class::WriteSel2, 0, RegisterRead::Effects}});
    Registers<MS1201_Class>(Component("SEL1", uint16_t(kSel1), 1, 0, kReadWrite),
                            {{0, &MS1201_Class::ReadSel1, &MS1201_Class::WriteSel1, kFullOverlayBit | kLowOverlayBit,
                              RegisterRead::Effects}});
}

MS1201_Class::~MS1201_Class() = default;

ObjectClass* CreateMS1201_Board(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) MS1201_Class(parent, objectName);
}

bool MS1201_Class::ReadRomFile(const std::string& path, uint32_t base, uint32_t bytes)
{
    std::FILE* f = platform::OpenRegularStream(path.c_str(), "rb");
    if (!f)
        return false;
    // The range must lie inside the image, as nothing checks it here: the User ROM ends at 0160000
    // and the system ROM at 0174000.
    size_t got = std::fread(&rom_[base], 1, bytes, f);
    (void)got;  // a shorter file leaves the rest zero
    std::fclose(f);
    return true;
}

// Adds to the error text instead of replacing it, so two missing files are both reported. The
// format must take two strings, the object's name and then the path.
void MS1201_Class::AppendFileError(const char* format, const std::string& path)
{
    const std::string text = FormatText(TranslateFormat(format), GetName(), path.c_str());
    SetErrorText((std::string(GetErrorText()) + "\n" + text).c_str());
    SetInitState(-1);
}

uint32_t MS1201_Class::FrequencyKHz() const
{
    return abstractBus_ ? uint32_t(abstractBus_->GetCPUFrequency()) : 0;
}

// ---------------------------------------------------------------- memory

void MS1201_Class::InstallMemory()
{
    if (!tables_)
        return;
    BusAddressTables& t = *tables_;
    uint32_t ramEnd = uint32_t(RAM_Size_Kb.GetValue()) * 1024;
    for (uint32_t a = 0; a < ramEnd; ++a) {
        // Addresses that a device owns or that are already RAM keep their settings. The default 56
        // KB ends at 0160000, just below the system ROM, while a larger size puts RAM under the
        // overlay.
        if (t.Owner(a) || t.IsRam(a))
            continue;
        t.SetRam(a, true);
        t.SetReadable(a, true);
        t.SetWritable(a, true);
        t.SetLatencyNs(a, uint32_t(RAM_Latency_NS.GetValue()));
    }
    std::fill(boardHeld_.begin(), boardHeld_.end(), 0);
    // Whole cycles of the processor (200 ns per cycle without one).
    uint32_t khz = FrequencyKHz();
    overlayLatencyNs_ = RoundedLatencyNs(uint32_t(BootROM_Latency_NS.GetValue()), khz);
    overlayLatencyCycles_ = LatencyCyclesOf(uint32_t(BootROM_Latency_NS.GetValue()), khz);
    for (uint32_t a = kBootRamBase; a < kBootRamEnd; ++a) {
        t.SetRam(a, true);
        boardHeld_[a] = 1;
    }
    sel1_ = uint16_t(GetConfig()->LoadNamedIntParameter(this, "SEL1_Data", 0160001, kOctal, nullptr));
    // Comes after the RAM loop, the cleared boardHeld_ and the overlay latencies, because
    // switching the ROM on saves the entries beneath it and uses those latencies. The default SEL1
    // value 0160001 becomes 0160005 here.
    EnterStartOverlay();
    // Without a User ROM this range stays as the RAM loop left it.
    if (userRomPresent_)
        for (uint32_t a = kUserRomBase; a < kUserRomBase + kUserRomBytes; ++a) {
            t.WriteByte(a, rom_[a]);
            t.SetRam(a, false);
            t.SetWritable(a, false);
            boardHeld_[a] = 1;
        }
    for (uint32_t a = kBootRomBase; a < kBootRomEnd; ++a) {
        t.WriteByte(a, rom_[a]);
        t.SetRam(a, false);
        boardHeld_[a] = 1;
    }
}

// Sets both halves directly rather than through ChangeOverlay, so the result does not depend on
// sel1_ agreeing with the tables. A half already in the wanted state is passed over by the
// boardHeld_ tests.
void MS1201_Class::EnterStartOverlay()
{
    sel1_ = uint16_t((sel1_ & ~kFullOverlayBit) | kLowOverlayBit);
    SetRomOverlay(kHighOverlay, false, kOverlayEnd);
    SetRomOverlay(kSystemRomBase, true, kHighOverlay);
    tables_->WriteWord(kSel1, sel1_);
    tables_->WriteWord(kSel2, 0);
}

void MS1201_Class::SetRomOverlay(uint32_t first, bool on, uint32_t end)
{
    BusAddressTables& t = *tables_;
    BusAccessCallback callback;
    GetAccessCallback(&callback);
    uint32_t khz = FrequencyKHz();
    for (uint32_t a = first; a < end; ++a) {
        if (on) {
            // A held address is skipped because saving it again would record the ROM as the
            // contents to put back.
            if (boardHeld_[a])
                continue;
            boardHeld_[a] = 1;
            // Taken before the first change to the entry, since switching the overlay off restores
            // exactly this snapshot.
            saved_[a] = t.Save(a);
            t.WriteByte(a, rom_[a]);
            t.SetOwner(a, this);
            t.SetCallback(a, callback);
            t.SetRam(a, false);
            t.SetReadable(a, true);
            t.SetQuietRead(a, true);
            t.SetWritable(a, false);
            t.SetLatencyNs(a, overlayLatencyNs_);
            t.SetLatencyCycles(a, overlayLatencyCycles_);
        } else {
            if (!boardHeld_[a])
                continue;
            boardHeld_[a] = 0;
            t.Restore(a, saved_[a]);
            // Entries saved before the latencies were converted get their cycles now.
            uint32_t ns = saved_[a].latencyNs;
            // A clear top bit marks a latency still in plain nanoseconds. With the bit set, the
            // entry stays as Restore left it.
            if (!(ns & 0x80000000u))
                t.SetLatencyCycles(a, LatencyCyclesOf(ns, khz));
        }
    }
}

// Touches just the addresses whose state differs. The full bit covers both halves, so the low bit
// matters only while full is off. From 04 to 010 only the high half is added, from 010 to 04 only
// the high half is removed, and from 010 to 0 everything from 0160000 goes.
void MS1201_Class::ChangeOverlay(uint16_t oldBits, uint16_t newBits)
{
    bool oldFull = oldBits & kFullOverlayBit, newFull = newBits & kFullOverlayBit;
    bool oldLow = oldBits & kLowOverlayBit, newLow = newBits & kLowOverlayBit;
    if (oldFull && newFull)
        return;
    if (oldFull)
        SetRomOverlay(newLow ? kHighOverlay : kSystemRomBase, false, kOverlayEnd);
    else if (newFull)
        SetRomOverlay(oldLow ? kHighOverlay : kSystemRomBase, true, kOverlayEnd);
    else if (oldLow != newLow)
        SetRomOverlay(kSystemRomBase, newLow, kHighOverlay);
}

// ---------------------------------------------------------------- registers

void MS1201_Class::WriteSel1(uint16_t overlayBits)
{
    // Runs before sel1_ is updated because it needs the old bits. The value is ORed in whole, so
    // it must hold overlay bits only: 0160005 with 010 written becomes 0160011.
    ChangeOverlay(sel1_ & (kFullOverlayBit | kLowOverlayBit), overlayBits);
    sel1_ = uint16_t((sel1_ & ~(kFullOverlayBit | kLowOverlayBit)) | overlayBits);
    tables_->WriteWord(kSel1, sel1_);
}

void MS1201_Class::WriteSel2(uint16_t)
{
    // Whatever was written, the word goes back to zero.
    tables_->WriteWord(kSel2, 0);
}

// ---------------------------------------------------------------- line clock, power, reset

void MS1201_Class::PrepareDevice()
{
    // The period is in whole nanoseconds: 20000000 at 50 Hz and 16666666 at 60 Hz, the fraction
    // dropped.
    if (lineClockHz_ != 0 && abstractBus_)
        abstractBus_->ScheduleEvent(this, MakeCallback<&MS1201_Class::OnLineClockTick>(this),
                                    uint32_t(1000000000 / lineClockHz_), true);
    PrintInfoRow(LngTranslate("MS1201 Board"));
}

void MS1201_Class::OnLineClockTick()
{
    // The vector must match the one the Line Clock component declares.
    RequestInterrupt(0100, 6, 0, 0);
}

void MS1201_Class::OnPowerChanged(const char*, int value)
{
    if ((value & 1) || !tables_)
        return;
    // The processor has to leave its slice first, since the overlay change rewrites table entries
    // it may be using.
    StopSliceAndWait(abstractBus_);
    EnterStartOverlay();
}

void MS1201_Class::OnResetChanged(const char*, int value)
{
    // Acts when Reset goes on, whereas the power handler acts when Power goes off.
    if (!(value & 1) || !tables_)
        return;
    StopSliceAndWait(abstractBus_);
    EnterStartOverlay();
}
