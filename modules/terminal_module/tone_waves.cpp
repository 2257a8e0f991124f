/*
 * Computes short sine tones and registers them as named wave resources, each set once per process.
 */
#include "modules/terminal_module/tone_waves.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/win/layer.h"

namespace ToneWaves {

std::vector<uint8_t> Tone(int sampleRate, int count, double frequency, int amplitude, int fade)
{
    std::vector<uint8_t> wave(size_t(std::max(count, 0)));
    for (int i = 0; i < count; i++) {
        double envelope = 1.0;
        // The envelope is 0 at the first and last sample. With fade 160, sample 80 gets half the
        // amplitude.
        if (fade > 0)
            envelope = std::min({1.0, double(i) / fade, double(count - 1 - i) / fade});
        double s = std::sin(2 * std::numbers::pi * frequency * i / sampleRate);
        // Silence is 128 in unsigned 8-bit sound; amplitudes up to 127 stay within 1 to 255.
        wave[size_t(i)] = uint8_t(std::lround(128 + amplitude * envelope * s));
    }
    return wave;
}

void RegisterBell()
{
    static const bool registered = [] {
        platform::win::RegisterWaveResource("BEEP", 8000, Tone(8000, 1200, 1000, 90, 160));
        return true;
    }();
    (void)registered;
}

void RegisterKeyboardSounds()
{
    static const bool registered = [] {
        platform::win::RegisterWaveResource("MS7004_CLICK", 8000, Tone(8000, 43, 1800, 110, 4));
        platform::win::RegisterWaveResource("MS7004_BEEP", 16000, Tone(16000, 2565, 2000, 24, 240));
        return true;
    }();
    (void)registered;
}

}  // namespace ToneWaves
