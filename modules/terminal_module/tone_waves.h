// The short sounds of the terminal and its keyboard, made in code: unsigned 8-bit mono waves for PlaySoundA.
#pragma once

#include <cstdint>
#include <vector>

namespace ToneWaves {

// A sine tone of count samples at sampleRate, amplitude 0..127 around 128, rising and falling over fade samples at
// each end so that it starts and stops without a click.
std::vector<uint8_t> Tone(int sampleRate, int count, double frequency, int amplitude, int fade);

// "BEEP", the terminal's bell: 1,200 samples at 8000 Hz near 1 kHz (registered once).
void RegisterBell();

// The MS7004 keyboard's "MS7004_CLICK", 43 samples at 8000 Hz (a 5 ms tick), and "MS7004_BEEP", 2,565 samples at
// 16000 Hz, a quiet tone near 2 kHz (registered once).
void RegisterKeyboardSounds();

}  // namespace ToneWaves
