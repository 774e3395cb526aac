#pragma once
// The sound test's level meters: a chunk's level is its largest magnitude
// (capped at 32767); a meter shows one 7-pixel bar per started 1024 of level
// (bar i from x = 8i + 1, for i = 0, 1, ... while 1024 i < level) and is
// repainted only when level div 1024 changes. The microphone's bars are
// green up to bar 18, yellow from 19 to 25 and red from 26; the speaker's
// are navy.

#include <cstddef>
#include <cstdint>

namespace zov::wizard {

inline constexpr int kMeterStep = 1024;
inline constexpr int kMeterWidth = 257;
inline constexpr int kMeterHeight = 6;

int ChunkLevel(const std::int16_t* samples, std::size_t count);
int MeterBars(int level);
inline bool MeterChanged(int before, int after) {
    return before / kMeterStep != after / kMeterStep;
}
inline int BarLeft(int i) {
    return 8 * i + 1;
}
inline constexpr int kBarWidth = 7;

enum class BarColour { Green, Yellow, Red, Navy };
BarColour MicrophoneBarColour(int i);

}  // namespace zov::wizard
