/*
 * Takes the largest absolute sample of a PCM chunk and publishes it, scaled to 0..100, as the
 * meter's level through a relaxed atomic store.
 */
#include "media/audio/AudioLevel.h"

#include <cstdlib>

namespace zov::audio {

int LevelMeter::PeakLevel(const std::int16_t* samples, std::size_t count) {
    int peak = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int v = std::abs(static_cast<int>(samples[i]));
        if (v > peak)
            peak = v;
    }
    // The scaling is two integer steps: a peak of 16384 gives 7500, then 50; 32767 or -32768 gives
    // 15000, then 100; an empty chunk gives 0.
    const int magnitude = peak * 15000 / 32767;
    return magnitude * 100 / 15000;
}

void LevelMeter::Feed(const std::int16_t* samples, std::size_t count) {
    level_.store(PeakLevel(samples, count), std::memory_order_relaxed);
}

}  // namespace zov::audio
