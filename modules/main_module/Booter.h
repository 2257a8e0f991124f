// Starts a system from a block device without the machine's own bootstrap.
#pragma once

#include "sorvex/PDP11A16_classes.h"
#include "sorvex/abstract_model.h"
#include "sorvex/params.h"

#include <cstdint>
#include <functional>

// RT-11 date word: age in bits 15-14, month in 13-10, day in 9-5, year in 4-0.
uint16_t Rt11DateWord(int year, int month, int day);

// Time of day as line-clock ticks since midnight.
uint32_t Rt11TimeTicks(int hours, int minutes, int seconds, int lineClockHz);

struct BootOptions {
    int unit = 0;
    bool rt11WarmBoot = false;
    bool dateOnly = false;
    int lineClockHz = 50;
};

struct BootDateTime {
    int year = 1972, month = 1, day = 1;
    int hours = 0, minutes = 0, seconds = 0;
};

// The host's local date and time now.
BootDateTime LocalBootDateTime();

enum class BootLoadResult { Started, BootBlockUnreadable, SystemBlocksUnreadable };

// Reads n bytes from a block of the boot unit; answers the bytes read (0 on failure).
using BootBlockReader = std::function<int(uint32_t block, int bytes, uint8_t* buffer)>;
// Writes a processor register by name ("R0", "PC", "PSW", "SP").
using BootRegisterWriter = std::function<void(const char* name, uint16_t value)>;

// Loads block 0 at address 0 of memory and starts it with R0 = unit, PC = 0 and PSW = 0340;
// an RT-11 warm boot also loads blocks 2 to 5 at 01000 and starts there. The time of day
// and the date go to 05000-05004 in every boot that read its boot block; when blocks 2 to 5
// cannot be read the cold start stays in place.
BootLoadResult LoadBootBlocks(const BootBlockReader& read, uint8_t* memory, const BootRegisterWriter& setRegister,
                              const BootOptions& options, const BootDateTime& now);

class StorageMediaUserInterface;

// The "Booter" tool: when the configuration has loaded, and whenever its "Boot" state is
// switched on, it loads the boot block of a unit of a block device on its PDP-11 bus into
// memory and starts it on the processor.
class BooterClass : public PDP11A16_DeviceClass, public virtual AbstractDeviceClass {
public:
    BooterClass(ConfigInterface* config, const char* objectName);

    // AbstractDevice_Interface: nothing to prepare.
    void PrepareDevice() override {}

    void BootFromDevice();

    StringConstant BootDeviceAlias;
    IntegerConstant BootDeviceUnit;
    StringConstant WarmBootSupportedSystem;
    IntegerConstant WarmBootSystem;
    IntegerConstant WarmBoot_SetDateOnly;
    IntegerConstant RT11_LineClock_Hz;
    StateVarType Boot;

private:
    void OnConfigLoaded();
    void OnBootChanged(const char* name, int value);
    // Waits while the unit is mounting, keeping the thread's windows alive; false when
    // the unit has no medium (or is still not mounted after the wait's limit).
    bool WaitUntilMounted(StorageMediaUserInterface* media, const char* alias, int unit);
    // Stops the running processor for the load and lets it go again afterwards.
    class ProcessorPause;
};

ObjectClass* CreateBooter(ConfigInterface* parent, const char* objectName);
