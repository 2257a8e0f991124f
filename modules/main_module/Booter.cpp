/*
 * Boots an emulated PDP-11 by copying a mounted unit's boot block into its memory and pointing the
 * processor registers at it. Both triggers, the end of configuration loading and a switch of the
 * Boot state, run BootFromDevice. That finds the device by name, waits until its medium is ready,
 * holds the processor still and hands over to LoadBootBlocks. LoadBootBlocks reaches the device
 * and the processor only through the two callbacks it is given, so its order of reads, register
 * writes and memory stores is the whole boot protocol.
 */
#include "modules/main_module/Booter.h"

#include "modules/main_module/main_module.h"
#include "platform/os/time.h"
#include "platform/win/win_api.h"
#include "sorvex/abstract_model_storage.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

namespace {

constexpr uint32_t kMountWaitLimitMs = 60000;
constexpr uint32_t kPauseWaitLimitMs = 1000;

// Low byte first, the PDP-11 word order, whatever the byte order of the host.
void StoreWord(uint8_t* memory, uint32_t address, uint16_t value)
{
    memory[address] = static_cast<uint8_t>(value & 0xFF);
    memory[address + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

BootDateTime LocalBootDateTime()
{
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // std::tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

// The year field has five bits, enough for 1972 to 2003; each later span of 32 years adds one to
// the age. For 15 March 2024 the age is 52 / 32 = 1 and the year bits are 52 - 32 = 20, which
// gives 046764. The two age bits last until 2099; for 2100 they wrap to 0 and the word reads as
// 1972.
uint16_t Rt11DateWord(int year, int month, int day)
{
    int age = year > 2003 ? (year - 1972) / 32 : 0;
    int yearBits = year - 1972 - 32 * age;
    return static_cast<uint16_t>((age & 3) << 14 | (month & 017) << 10 | (day & 037) << 5 | (yearBits & 037));
}

// The result outgrows 16 bits: 23:59:59 at 50 Hz is 4319950 ticks, hence the two words it is
// stored in.
uint32_t Rt11TimeTicks(int hours, int minutes, int seconds, int lineClockHz)
{
    return static_cast<uint32_t>(hours * 3600 + minutes * 60 + seconds) * static_cast<uint32_t>(lineClockHz);
}

BootLoadResult LoadBootBlocks(const BootBlockReader& read, uint8_t* memory, const BootRegisterWriter& setRegister,
                              const BootOptions& options, const BootDateTime& now)
{
    uint32_t ticks = Rt11TimeTicks(now.hours, now.minutes, now.seconds, options.lineClockHz);
    uint16_t date = Rt11DateWord(now.year, now.month, now.day);

    // Nothing but the memory at 0 can have changed when this fails: the registers are set only
    // after a successful read.
    if (read(0, 512, memory) <= 0)
        return BootLoadResult::BootBlockUnreadable;
    const uint16_t unit = static_cast<uint16_t>(options.unit);
    // The cold start is set up first and in full, so a failed warm boot below needs no undoing.
    setRegister("R0", unit);
    setRegister("PC", 0);
    // Priority 7 keeps device interrupts out until the boot code has set up its own vectors.
    setRegister("PSW", 0340);

    BootLoadResult result = BootLoadResult::Started;
    if (options.rt11WarmBoot) {
        // Four blocks of 512 bytes fill 01000 to 04777, ending just below the time and date words
        // at 05000. A short read counts as a failure.
        if (read(2, 2048, memory + 01000) == 2048) {
            setRegister("SP", 010000);
            setRegister("PC", 01000);
            StoreWord(memory, 0, 0);
            // This address lies inside the range just loaded, so the unit must be stored after the
            // read or the blocks would overwrite it.
            StoreWord(memory, 04722, unit);
        } else {
            result = BootLoadResult::SystemBlocksUnreadable;
        }
    }
    // High word first: noon at 50 Hz is 2160000 ticks, stored as 32 here and 62848 in the next
    // word.
    StoreWord(memory, 05000, options.dateOnly ? 0 : static_cast<uint16_t>(ticks >> 16));
    StoreWord(memory, 05002, options.dateOnly ? 0 : static_cast<uint16_t>(ticks & 0xFFFF));
    StoreWord(memory, 05004, date);
    return result;
}

// Holds the pause for its own lifetime. When the constructor returns early, pause_ stays null and
// the destructor leaves the processor alone.
class BooterClass::ProcessorPause {
public:
    ProcessorPause(ObjectClass* busObject, AbstractBusInterface* bus)
    {
        // A boot on the emulation thread itself runs between its slices.
        if (!busObject || bus->GetEmulationThreadId() == 0 || bus->GetEmulationThreadId() == GetCurrentThreadId())
            return;
        pause_ = static_cast<StateVarType*>(busObject->FindParameter(kStateVarKind, "Pause"));
        if (!pause_)
            return;
        // Remembered so that a processor that was already paused before the boot stays paused
        // after it.
        wasOn_ = (pause_->GetState() & 1) != 0;
        pause_->ChangeState(1);
        uint32_t start = platform::GetTickCount();
        // The unsigned difference stays right when the tick counter wraps. After the limit the
        // load goes ahead without waiting longer.
        while (bus->IsCPUBusy() && platform::GetTickCount() - start < kPauseWaitLimitMs)
            platform::Sleep(1);
    }
    ~ProcessorPause()
    {
        if (pause_ && !wasOn_)
            pause_->ChangeState(0);
    }
    // A copy would release the pause when it died, while the original still relied on it.
    ProcessorPause(const ProcessorPause&) = delete;
    ProcessorPause& operator=(const ProcessorPause&) = delete;

private:
    StateVarType* pause_ = nullptr;
    bool wasOn_ = false;
};

BooterClass::BooterClass(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "tool", "Booter", objectName, Main_module_Records().FindType("Booter"), false),
      AbstractDeviceClass("PDP11A16"), BootDeviceAlias("BootDeviceAlias", nullptr, this, "", kModeConfig, false),
      BootDeviceUnit("BootDeviceUnit", nullptr, this, 0, 0, 7, {}, 0, kModeConfig, false),
      WarmBootSupportedSystem("WarmBootSupportedSystem_#1", nullptr, this, "RT11", kModeConfig, false),
      WarmBootSystem("WarmBootSystem_#", nullptr, this, 0, 0, 1, {}, 0, kModeConfig, false),
      WarmBoot_SetDateOnly("WarmBoot_SetDateOnly", nullptr, this, 0, 0, 1, {}, 0, kModeConfig, false),
      RT11_LineClock_Hz("RT11_LineClock_Hz", nullptr, this, 50, 50, 60, {}, 0, kModeConfig, false),
      Boot("Boot", true, this, 0, false, false)
{
    BindObject(this);
    // Set before Link, so this cannot call OnBootChanged; OnConfigLoaded looks at the state once
    // the configuration is complete.
    Boot.SetState(1);
    if (GetInitState() <= 0)
        return;
    Boot.Link("BooterClass", MakeCallback<&BooterClass::OnBootChanged>(this), false, false);
    AddAfterInitCallback(MakeCallback<&BooterClass::OnConfigLoaded>(this));
}

void BooterClass::OnConfigLoaded()
{
    if (Boot.GetState() & 1)
        BootFromDevice();
}

void BooterClass::OnBootChanged(const char*, int value)
{
    if (value & 1)
        BootFromDevice();
}

// The media state works as a percentage: negative means no medium, 0 to 99 mounting, 100 and above
// ready. The state is read again on each pass, so a medium that disappears during the wait ends it
// with the error.
bool BooterClass::WaitUntilMounted(StorageMediaUserInterface* media, const char* alias, int unit)
{
    uint32_t start = platform::GetTickCount();
    int printed = 0;
    for (int state = media->GetMediaState(unit); state < 100; state = media->GetMediaState(unit)) {
        uint32_t elapsed = platform::GetTickCount() - start;
        if (state < 0 || elapsed > kMountWaitLimitMs) {
            PrintError(FormatTranslated("\nBooter ERROR: Boot Device [%s] Unit [%i] not mounted !!!\n\n", alias, unit)
                           .c_str());
            return false;
        }
        int seconds = static_cast<int>(elapsed / 1000);
        // At most one progress line a second; the carriage return lets the next one overwrite it.
        if (seconds > printed) {
            printed = seconds;
            Print(FormatTranslated("Booter: Boot Device [%s] Unit [%i] mounting: %i%% ..%i s\r", alias, unit, state,
                                   seconds)
                      .c_str());
        }
        MSG msg;
        // Window handlers of this thread run inside this loop, so other program code can execute
        // before the wait returns.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The program's own loop ends on it; the boot gives up.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return false;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        platform::Sleep(50);
    }
    if (printed > 0)
        Print(FormatTranslated("Booter: Boot Device [%s] Unit [%i] mounting: 100%%   \n\n", alias, unit).c_str());
    return true;
}

void BooterClass::BootFromDevice()
{
    AbstractBusInterface* bus = GetAbstractBus();
    BusAddressTables* tables = Tables();
    if (!bus || !tables)
        return;
    const char* alias = BootDeviceAlias.GetValue();
    ObjectClass* device = nullptr;
    for (ObjectClass* candidate : bus->GetDeviceList())
        if (candidate && std::strcmp(candidate->GetName(), alias) == 0) {
            device = candidate;
            break;
        }
    if (!device) {
        PrintError(FormatTranslated("\nBooter ERROR: Boot Device Alias [%s] not found !!!\n\n", alias).c_str());
        return;
    }
    auto* media = GetCheckedInterfaceAs<StorageMediaUserInterface>(device, "StorageMediaUserInterface");
    // Asked for only when the first interface was found, so one null test covers both and
    // GetErrorText still describes the first failure.
    auto* blocks =
        media ? GetCheckedInterfaceAs<Abstract_DSK_DeviceInterface>(device, "Abstract_DSK_DeviceInterface") : nullptr;
    if (!blocks) {
        PrintError(FormatTranslated("\nBooter ERROR: %s\n\n", GetErrorText()).c_str());
        return;
    }
    const int unit = BootDeviceUnit.GetValue();
    if (media->GetMediaState(unit) < 0) {
        PrintError(
            FormatTranslated("\nBooter ERROR: Boot Device [%s] Unit [%i] not mounted !!!\n\n", alias, unit).c_str());
        return;
    }
    if (!WaitUntilMounted(media, alias, unit))
        return;
    ObjectClass* cpu = bus->GetCPUObject();
    if (!cpu) {
        PrintError(FormatTranslated("\n%s: Booter: No CPU..\n", GetName()).c_str());
        return;
    }

    // Taken after the wait for the medium, which can last up to a minute and would otherwise make
    // the time stale.
    BootDateTime now = LocalBootDateTime();
    BootOptions options;
    options.unit = unit;
    options.rt11WarmBoot = WarmBootSystem.GetValue() == 1;
    options.dateOnly = WarmBoot_SetDateOnly.GetValue() == 1;
    options.lineClockHz = RT11_LineClock_Hz.GetValue();

    auto read = [blocks, unit](uint32_t block, int bytes, uint8_t* buffer) {
        return blocks->ReadBlocks(unit, block, bytes, buffer);
    };
    auto setRegister = [cpu](const char* name, uint16_t value) {
        RegisterRW_Arguments arguments{name, 2, value};
        // The call carries the address of a local, which is valid only until this lambda returns.
        FunctionCall call{"RegisterRW", reinterpret_cast<uint64_t>(&arguments)};
        cpu->CallFunction(&call);
    };
    BootLoadResult result;
    {
        // The inner scope ends the pause as soon as memory and registers are complete, before any
        // error is printed.
        ProcessorPause pause(GetBusObject(), bus);
        result = LoadBootBlocks(read, tables->Memory(), setRegister, options, now);
    }
    if (result == BootLoadResult::BootBlockUnreadable)
        PrintError(
            FormatTranslated("\nBooter ERROR: Boot Device [%s] unit [%i] read error !!!\n\n", alias, unit).c_str());
    else if (result == BootLoadResult::SystemBlocksUnreadable)
        PrintError(
            FormatTranslated("\nBooter ERROR: Boot Device [%s] unit [%i] read error of blocks 2-5 !!!\n\n", alias, unit)
                .c_str());
}

ObjectClass* CreateBooter(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) BooterClass(parent, objectName);
}
