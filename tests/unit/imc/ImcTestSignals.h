#pragma once
// Test signals for the IMC codec (generated at test time) and the measures
// used to judge the decoded result.

#include <cstdint>
#include <string>
#include <vector>

namespace zov::imc::test {

using Pcm = std::vector<std::int16_t>;

Pcm Sweep(double seconds, double fromHz, double toHz, double amplitude);
Pcm Chord(double seconds, double amplitude);
Pcm Noise(double seconds, unsigned seed);  // full-scale white noise
Pcm Constant(double seconds, std::int16_t value);
// Speech rendered by espeak-ng, resampled by sox to 16 kHz mono. Empty when
// either program fails.
Pcm Speech(const std::string& voice, const std::string& text);

struct Quality {
    double snrDb = 0;
    double segmentalSnrDb = 0;
    double peakDbfs = -200;  // of the decoded signal
};
// Compares decoded (already aligned for the codec delay) with the input over
// the input's length. Segments of 20 ms quieter than -50 dBFS are left out of
// the segmental figure; each segment counts between -10 and 60 dB.
Quality Measure(const Pcm& input, const Pcm& decoded);

double RmsDbfs(const Pcm& pcm, std::size_t from, std::size_t to);

}  // namespace zov::imc::test
