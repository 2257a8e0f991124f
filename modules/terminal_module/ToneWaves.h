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

}  // namespace ToneWaves
