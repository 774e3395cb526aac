/*
 * Computes chunk peaks, bar counts and microphone bar colours for the meters.
 */
#include "wizard/LevelMeterRule.h"

#include <algorithm>
#include <cstdlib>

namespace zov::wizard {

int ChunkLevel(const std::int16_t* samples, std::size_t count) {
    int level = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Taking abs on int avoids overflow: -32768 gives 32768, which is then capped to 32767.
        level = std::max(level, std::abs(static_cast<int>(samples[i])));
    }
    return std::min(level, 32767);
}

int MeterBars(int level) {
    // Rounds up: level 1 gives 1 bar, 1024 gives 1, 1025 gives 2.
    return level <= 0 ? 0 : (level + kMeterStep - 1) / kMeterStep;
}

BarColour MicrophoneBarColour(int i) {
    if (i <= 18) {
        return BarColour::Green;
    }
    return i <= 25 ? BarColour::Yellow : BarColour::Red;
}

}  // namespace zov::wizard
