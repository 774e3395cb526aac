// Synthetic camera pictures for the H.264 tool, tests and benchmarks: a moving
// test pattern and a natural-looking scene, drawn in the capture layout
// (bottom-up rows of blue, green, red bytes), plus the PSNR measure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zov::h264 {

enum class Scene {
    kPattern,  // colour bars, a sweeping gradient and a moving checkered box
    kNatural,  // sky, hills, textured ground and a moving shaded figure, slow pan
};

// Parses "pattern" or "natural"; false for anything else.
bool ParseScene(std::string_view name, Scene& scene);

// Draws frame number `frame` of the scene into `dib`, which must hold
// width x height x 3 bytes; rows bottom-up, pixels blue, green, red.
void DrawScene(Scene scene, int frame, int width, int height, uint8_t* dib);
std::vector<uint8_t> DrawScene(Scene scene, int frame, int width, int height);

// Peak signal-to-noise ratio over all bytes of two pictures of equal size, in
// dB; 99 for identical pictures, 0 for empty or mismatched sizes.
double Psnr(const uint8_t* a, const uint8_t* b, std::size_t size);

}  // namespace zov::h264
