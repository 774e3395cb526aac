/*
 * Draws synthetic pictures pixel by pixel in the capture layout and measures picture quality.
 * DrawScene calls PatternPixel or NaturalPixel for every pixel, and Put stores the result
 * bottom-up as blue, green, red bytes with clamping and rounding. NaturalPixel builds its clouds
 * and ground texture from ValueNoise, which interpolates Hash values on an integer lattice with
 * Smoothstep weights. Every picture is a pure function of the frame number and size, so a receiver
 * can redraw the expected frame and compare it with Psnr.
 */
#include "TestScenes.h"

#include <algorithm>
#include <cmath>

namespace zov::h264 {
namespace {

struct Rgb {
    float r, g, b;
};

// Linear blend: t 0 gives a, t 1 gives b.
Rgb Mix(Rgb a, Rgb b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Cubic ease between the edges: 0 at or below edge0, 1 at or above edge1, and 0.5 at the midpoint.
float Smoothstep(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Smooth value noise in [-1, 1]: a hashed lattice, interpolated.
float Hash(int x, int y) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // The low 16 bits map onto the range: 0 gives -1 and 65535 gives 1.
    return static_cast<float>((h ^ (h >> 16)) & 0xffff) / 32767.5f - 1.0f;
}

// Bilinear interpolation of the four surrounding lattice values with smoothed weights, so the
// noise is continuous across cell borders.
float ValueNoise(float x, float y) {
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const int ix = static_cast<int>(fx);
    const int iy = static_cast<int>(fy);
    const float tx = Smoothstep(0, 1, x - fx);
    const float ty = Smoothstep(0, 1, y - fy);
    const float top = Hash(ix, iy) + (Hash(ix + 1, iy) - Hash(ix, iy)) * tx;
    const float bottom = Hash(ix, iy + 1) + (Hash(ix + 1, iy + 1) - Hash(ix, iy + 1)) * tx;
    return top + (bottom - top) * ty;
}

void Put(uint8_t* dib, int width, int height, int x, int y, Rgb c) {
    // Capture layout: the top picture row is the last row in memory.
    uint8_t* p = dib + (static_cast<std::size_t>(height - 1 - y) * width + x) * 3;
    // Components are clamped to 0..255 and rounded, then stored blue first.
    p[0] = static_cast<uint8_t>(std::clamp(c.b, 0.0f, 255.0f) + 0.5f);
    p[1] = static_cast<uint8_t>(std::clamp(c.g, 0.0f, 255.0f) + 0.5f);
    p[2] = static_cast<uint8_t>(std::clamp(c.r, 0.0f, 255.0f) + 0.5f);
}

Rgb PatternPixel(int frame, int width, int height, int x, int y) {
    static constexpr Rgb kBars[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                    {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {16, 16, 16}};
    // A checkered box bouncing across the picture.
    const int boxW = width / 5;
    const int boxH = height / 4;
    const int spanX = width - boxW;
    const int spanY = height - boxH;
    // The box moves back and forth. With 176 x 144, boxW 35 and spanX 141; at frame 30, px is 150,
    // which is past spanX, so boxX is 282 - 150 = 132, moving back left.
    const int px = (frame * 5) % (2 * spanX);
    const int py = (frame * 3) % (2 * spanY);
    const int boxX = px < spanX ? px : 2 * spanX - px;
    const int boxY = py < spanY ? py : 2 * spanY - py;
    if (x >= boxX && x < boxX + boxW && y >= boxY && y < boxY + boxH) {
        // The box is checkered in 4-pixel cells.
        const bool white = (((x - boxX) / 4) + ((y - boxY) / 4)) % 2 == 0;
        return white ? Rgb{235, 235, 235} : Rgb{16, 16, 16};
    }
    if (y < height * 2 / 3) {
        // The upper two thirds show eight equal-width bars; x * 8 / width runs from 0 to 7.
        return kBars[x * 8 / width];
    }
    // A grey ramp scrolling sideways under the bars.
    const float level = static_cast<float>((x + frame * 4) % width) / width;
    return Rgb{16 + 219 * level, 16 + 219 * level, 16 + 219 * level};
}

Rgb NaturalPixel(int frame, int width, int height, int x, int y) {
    const float u = (x + 0.5f) / width;
    const float v = (y + 0.5f) / height;
    const float aspect = static_cast<float>(width) / height;
    const float pan = frame * 0.004f;  // the camera drifts slowly to the right
    const float wu = u + pan;
    // The horizon height varies with the panned coordinate, so the hills move with the pan.
    const float horizon = 0.45f + 0.06f * std::sin(6.0f * wu) + 0.03f * std::sin(17.0f * wu + 1.0f);

    Rgb colour;
    if (v < horizon) {
        colour = Mix(Rgb{70, 120, 205}, Rgb{196, 214, 236}, v / horizon);
        const float du = (wu - 0.8f) * aspect;
        const float dv = v - 0.18f;
        // The sun is centred at world u 0.8, v 0.18 and fades out between radius 0.05 and 0.09,
        // scaled by aspect so it stays round.
        const float sun = 1.0f - Smoothstep(0.05f, 0.09f, std::sqrt(du * du + dv * dv));
        colour = Mix(colour, Rgb{255, 244, 210}, sun);
        const float cloud =
            Smoothstep(0.25f, 0.7f, ValueNoise(wu * 6.0f + frame * 0.01f, v * 9.0f));
        colour = Mix(colour, Rgb{240, 240, 245}, cloud * 0.6f);
    } else {
        // depth runs from 0 at the horizon to 1 at the bottom row.
        const float depth = (v - horizon) / (1.0f - horizon);
        colour = Mix(Rgb{86, 128, 64}, Rgb{122, 104, 66}, depth);
        const float texture =
            ValueNoise(wu * 24.0f, v * 24.0f) * 14.0f + ValueNoise(wu * 70.0f, v * 70.0f) * 6.0f;
        colour = {colour.r + texture, colour.g + texture, colour.b + texture * 0.6f};
        // Haze blends the ground towards grey-blue only within 0.08 below the horizon.
        const float haze = 1.0f - Smoothstep(0.0f, 0.08f, v - horizon);
        colour = Mix(colour, Rgb{150, 170, 180}, haze * 0.5f);
    }

    // A figure walking in front: a shaded head over a body, with soft edges.
    const float cx = 0.5f + 0.22f * std::sin(frame * 0.12f);
    const float cy = 0.42f + 0.03f * std::cos(frame * 0.31f);
    const float hx = (u - cx) * aspect / 0.11f;
    const float hy = (v - cy) / 0.16f;
    const float head = std::sqrt(hx * hx + hy * hy);
    // The soft edge is about two pixels wide, expressed in units of the head's radius.
    const float edge = 2.0f / (0.11f * width);
    if (head < 1.0f + edge) {
        const float light = std::clamp(0.75f + 0.35f * (-hx * 0.6f - hy * 0.5f), 0.4f, 1.1f);
        const Rgb skin{224 * light, 178 * light, 148 * light};
        colour = Mix(skin, colour, Smoothstep(1.0f - edge, 1.0f + edge, head));
    }
    const float bx = std::abs(u - cx) * aspect / 0.17f;
    const float by = (v - (cy + 0.42f)) / 0.28f;
    // The body replaces the colour outright, and only outside the head, so the head stays drawn
    // over it.
    if (head >= 1.0f && bx * bx + by * by < 1.0f) {
        const float fold = 0.85f + 0.15f * std::sin((u - cx) * 60.0f);
        colour = Rgb{40 * fold, 70 * fold, 150 * fold};
    }
    return colour;
}

}  // namespace

// On false, scene is left unchanged.
bool ParseScene(std::string_view name, Scene& scene) {
    if (name == "pattern") {
        scene = Scene::kPattern;
        return true;
    }
    if (name == "natural") {
        scene = Scene::kNatural;
        return true;
    }
    return false;
}

void DrawScene(Scene scene, int frame, int width, int height, uint8_t* dib) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = scene == Scene::kPattern ? PatternPixel(frame, width, height, x, y)
                                                   : NaturalPixel(frame, width, height, x, y);
            Put(dib, width, height, x, y, c);
        }
    }
}

// Allocates the picture, then draws into it through the pointer overload.
std::vector<uint8_t> DrawScene(Scene scene, int frame, int width, int height) {
    std::vector<uint8_t> dib(static_cast<std::size_t>(width) * height * 3);
    DrawScene(scene, frame, width, height, dib.data());
    return dib;
}

double Psnr(const uint8_t* a, const uint8_t* b, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    double squares = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        squares += d * d;
    }
    if (squares == 0) {
        return 99;
    }
    // This is 10 log10(255^2 / MSE); for example, every byte off by 1 gives MSE 1 and about 48.13
    // dB. The 0 for an empty size and the 99 for identical pictures avoid log of zero and division
    // by zero.
    return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(size) / squares);
}

}  // namespace zov::h264
