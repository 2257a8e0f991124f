// Starts a system from a block device without the machine's own bootstrap.
#pragma once

#include <cstdint>

// RT-11 date word: age in bits 15-14, month in 13-10, day in 9-5, year in 4-0.
uint16_t Rt11DateWord(int year, int month, int day);

// Time of day as line-clock ticks since midnight.
uint32_t Rt11TimeTicks(int hours, int minutes, int seconds, int lineClockHz);
