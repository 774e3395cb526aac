#pragma once
// The level of the level bars: the peak of the latest PCM chunk, scaled so
// that a full-scale chunk reads 100 (the bars' formula: magnitude x 100 /
// 15000, with a full-scale magnitude of 15000). Fed on the device or
// play-out thread, read by the 100 ms level timers on another: both sides
// are atomic.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zov::audio {

class LevelMeter {
public:
    void Feed(const std::int16_t* samples, std::size_t count);
    // -1 until something was fed, else 0..100.
    int Level() const { return level_.load(std::memory_order_relaxed); }
    void Reset() { level_.store(-1, std::memory_order_relaxed); }

    static int PeakLevel(const std::int16_t* samples, std::size_t count);

private:
    std::atomic<int> level_{-1};
};

}  // namespace zov::audio
