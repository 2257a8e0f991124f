/*
 * Computes the RT-11 date word and the line-clock ticks, then starts a system straight from device
 * blocks. Block 0 goes to address 0 and the registers are set for entry there; a warm boot loads
 * the system blocks and moves the entry to 01000. Time and date are stored last.
 */
#include "modules/main_module/booter.h"

namespace {

void StoreWord(uint8_t* memory, uint32_t address, uint16_t value)
{
    memory[address] = static_cast<uint8_t>(value & 0xFF);
    memory[address + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

uint16_t Rt11DateWord(int year, int month, int day)
{
    // The five year bits count from 1972: 2003 gives age 0, year 31, and 2004 gives age 1, year 0.
    int age = year > 2003 ? (year - 1972) / 32 : 0;
    int yearBits = year - 1972 - 32 * age;
    return static_cast<uint16_t>((age & 3) << 14 | (month & 017) << 10 | (day & 037) << 5 | (yearBits & 037));
}

uint32_t Rt11TimeTicks(int hours, int minutes, int seconds, int lineClockHz)
{
    return static_cast<uint32_t>(hours * 3600 + minutes * 60 + seconds) * static_cast<uint32_t>(lineClockHz);
}

BootLoadResult LoadBootBlocks(const BootBlockReader& read, uint8_t* memory, const BootRegisterWriter& setRegister,
                              const BootOptions& options, const BootDateTime& now)
{
    uint32_t ticks = Rt11TimeTicks(now.hours, now.minutes, now.seconds, options.lineClockHz);
    uint16_t date = Rt11DateWord(now.year, now.month, now.day);

    if (read(0, 512, memory) <= 0)
        return BootLoadResult::BootBlockUnreadable;
    const uint16_t unit = static_cast<uint16_t>(options.unit);
    setRegister("R0", unit);
    setRegister("PC", 0);
    setRegister("PSW", 0340);

    BootLoadResult result = BootLoadResult::Started;
    if (options.rt11WarmBoot) {
        // A short read counts as a failure, yet PC stays 0 and time and date are still stored.
        if (read(2, 2048, memory + 01000) == 2048) {
            setRegister("SP", 010000);
            setRegister("PC", 01000);
            StoreWord(memory, 0, 0);
            // 04722 lies inside the 2048 bytes just read, so a unit stored earlier would be
            // overwritten.
            StoreWord(memory, 04722, unit);
        } else {
            result = BootLoadResult::SystemBlocksUnreadable;
        }
    }
    StoreWord(memory, 05000, options.dateOnly ? 0 : static_cast<uint16_t>(ticks >> 16));
    StoreWord(memory, 05002, options.dateOnly ? 0 : static_cast<uint16_t>(ticks & 0xFFFF));
    StoreWord(memory, 05004, date);
    return result;
}
