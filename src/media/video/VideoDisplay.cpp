/*
 * Holds the latest decoded picture and turns it into drawings for a DrawSink. ShowFrame takes the
 * canvas lock only if it is free. When the mode changes it resizes the source and display bitmaps;
 * it then copies the picture in and calls Draw. Draw either hands over the source unscaled when it
 * is exactly as wide as the area, or scales it bilinearly into display_ and offsets it by half the
 * size difference. scaled_ lets nullptr repaints reuse display_ until a new picture, mode or area
 * size clears it. Setters and getters all take the same canvas_ mutex.
 */
#include "media/video/VideoDisplay.h"

#include <algorithm>
#include <cmath>

#include "media/video/VideoFrame.h"

namespace zov::video {

void Dib::Resize(int w, int h) {
    width = std::max(w, 0);
    height = std::max(h, 0);
    // Three bytes per pixel with no row padding, filled with zeros: 160x120 gives 57600 bytes.
    bytes.assign(static_cast<std::size_t>(width) * height * 3, 0);
}

void ScaleBilinear(const std::uint8_t* src, int w, int h, std::uint8_t* dst, int W, int H) {
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) {
        return;
    }
    // Steps use w - 1, so the last position stays below w - 1 whole pixels. For w=160, W=320 the
    // step is 16281: column 1 reads source 0 at weight 16281/32768, and column 319 gives pos
    // 5193639, source column 158, fraction 16295.
    const std::int64_t colStep = static_cast<std::int64_t>(w - 1) * 32768 / W;
    const std::int64_t rowStep = static_cast<std::int64_t>(h - 1) * 32768 / H;
    // Per column: source column and weight, the same for every row.
    std::vector<int> col(static_cast<std::size_t>(W));
    // Filled once here and reused for all H rows.
    std::vector<int> colFrac(static_cast<std::size_t>(W));
    for (int j = 0; j < W; ++j) {
        const std::int64_t pos = j * colStep;
        col[j] = static_cast<int>(pos >> 15);
        colFrac[j] = static_cast<int>(pos & 32767);
    }
    const std::size_t srcStride = static_cast<std::size_t>(w) * 3;
    for (int i = 0; i < H; ++i) {
        const std::int64_t pos = i * rowStep;
        const int row = static_cast<int>(pos >> 15);
        const int f = static_cast<int>(pos & 32767);
        // The row offset is computed in size_t because srcStride is size_t.
        const std::uint8_t* r0 = src + row * srcStride;
        // The last row and column have no neighbour below or to the right;
        // their weight is 0 there (the steps keep the position inside).
        const std::uint8_t* r1 = row + 1 < h ? r0 + srcStride : r0;
        std::uint8_t* out = dst + static_cast<std::size_t>(i) * W * 3;
        for (int j = 0; j < W; ++j) {
            const int g = colFrac[j];
            const int c0 = col[j] * 3;
            const int c1 = col[j] + 1 < w ? c0 + 3 : c0;
            // Each product is at most 2^30, so it fits in uint32. Truncation makes the four
            // weights sum to at most 32768; at f = g = 16384 each weight is 8192.
            const std::uint32_t w00 = (static_cast<std::uint32_t>(32768 - f) * (32768 - g)) >> 15;
            const std::uint32_t w01 = (static_cast<std::uint32_t>(32768 - f) * g) >> 15;
            const std::uint32_t w10 = (static_cast<std::uint32_t>(f) * (32768 - g)) >> 15;
            const std::uint32_t w11 = (static_cast<std::uint32_t>(f) * g) >> 15;
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t v =
                    w00 * r0[c0 + c] + w01 * r0[c1 + c] + w10 * r1[c0 + c] + w11 * r1[c1 + c];
                // Shifting back by 15 gives a byte value; the min clamps anything above 255.
                out[j * 3 + c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(v >> 15, 255));
            }
        }
    }
}

// 250 / 120 = 2.0833... becomes 2.083; 480 / 240 stays 2.0.
double RoundRatio(double ratio) {
    return std::round(ratio * 1000.0) / 1000.0;
}

int DisplayExtent(int size, double ratio) {
    // 160 at ratio 1.875 gives 300, kept; 120 at 2.083 gives 249.96, rounded to 250 and cut to
    // 248. A negative extent leaves a negative remainder, and max turns the result into 0.
    const int extent = static_cast<int>(std::lround(size * ratio));
    return std::max(extent - extent % 4, 0);
}

TVideoDisplay::TVideoDisplay(DrawSink sink) : sink_(std::move(sink)) {
    // Both bitmaps start at mode 0's size, so they are never empty before the first frame.
    const VideoMode m = kModes[0];
    source_.Resize(m.width, m.height);
    display_.Resize(m.width, m.height);
}

void TVideoDisplay::Start() {
    std::lock_guard lock(canvas_);
    // mode_ -1 forces the next frame to size the bitmaps from its header even when it repeats the
    // previous mode.
    mode_ = -1;
    width_ = 160;
    height_ = 120;
    bits_ = 24;
    active_ = true;
}

void TVideoDisplay::Stop() {
    std::lock_guard lock(canvas_);
    active_ = false;
    hasPicture_ = false;
    // Clearing hasPicture_ keeps a nullptr repaint after a later Start from drawing the stale
    // picture.
    scaled_ = false;
}

bool TVideoDisplay::IsActive() const {
    std::lock_guard lock(canvas_);
    return active_;
}
bool TVideoDisplay::HasPicture() const {
    std::lock_guard lock(canvas_);
    return hasPicture_;
}
int TVideoDisplay::ModeIndex() const {
    std::lock_guard lock(canvas_);
    return mode_;
}
int TVideoDisplay::PictureWidth() const {
    std::lock_guard lock(canvas_);
    return width_;
}
int TVideoDisplay::PictureHeight() const {
    std::lock_guard lock(canvas_);
    return height_;
}
int TVideoDisplay::DisplayWidth() const {
    std::lock_guard lock(canvas_);
    return display_.width;
}
int TVideoDisplay::DisplayHeight() const {
    std::lock_guard lock(canvas_);
    return display_.height;
}

void TVideoDisplay::SetAreaSize(int width, int height) {
    std::lock_guard lock(canvas_);
    areaWidth_ = std::max(width, 0);
    areaHeight_ = std::max(height, 0);
    // display_ takes the exact area size here; the next mode change recomputes it as multiples of
    // 4.
    display_.Resize(areaWidth_, areaHeight_);
    scaled_ = false;
}

void TVideoDisplay::ShowFrame(const std::uint8_t* frame, int size) {
    // If a setter, getter or other drawing holds canvas_, the frame is dropped instead of waited
    // for.
    std::unique_lock lock(canvas_, std::try_to_lock);
    if (!lock.owns_lock() || !active_) {
        return;  // another drawing holds the canvas
    }
    if (frame == nullptr) {
        if (hasPicture_) {
            Draw(false);
        }
        return;
    }
    if (size < kHeaderSize) {
        return;
    }
    const FrameHeader h = FrameHeader::Read(frame);
    if (mode_ < 0 || h.ModeIndex() != mode_) {
        // Bitmaps are sized only for the five modes.
        if (!IsKnownMode(h.ModeIndex(), h.width, h.height, h.bits)) {
            return;
        }
        mode_ = h.ModeIndex();
        width_ = h.width;
        height_ = h.height;
        bits_ = h.bits;
        source_.Resize(width_, height_);
        // height_ and width_ are nonzero here because only known modes reach this point.
        const double heightRatio = RoundRatio(static_cast<double>(areaHeight_) / height_);
        const double widthRatio = RoundRatio(static_cast<double>(areaWidth_) / width_);
        display_.Resize(DisplayExtent(width_, widthRatio), DisplayExtent(height_, heightRatio));
        scaled_ = false;
    }
    // A short input replaces only its first n bytes; the rest of the previous picture stays in
    // source_.
    const std::size_t n =
        std::min(source_.bytes.size(), static_cast<std::size_t>(size - kHeaderSize));
    std::copy(frame + kHeaderSize, frame + kHeaderSize + n, source_.bytes.begin());
    hasPicture_ = true;
    Draw(true);
}

void TVideoDisplay::Draw(bool fresh) {
    if (!sink_) {
        return;
    }
    if (fresh) {
        scaled_ = false;
        // Only widths are compared; the source is drawn unscaled even if its height differs from
        // the area.
        if (source_.width == areaWidth_) {
            sink_(source_, 0, 0, false);  // as wide as the box: unscaled, top-left
            return;
        }
    }
    // A repaint of the held picture reuses the scaled bitmap until a new
    // picture, mode or area size comes.
    const bool reuse = scaled_;
    if (!scaled_) {
        ScaleBilinear(source_.bytes.data(), source_.width, source_.height, display_.bytes.data(),
                      display_.width, display_.height);
        scaled_ = true;
    }
    if (fresh) {
        // Area 300x250 with a 160x120 picture gives display 300x248, so srcX 0 and srcY -1: the
        // bitmap starts one row inside the box.
        sink_(display_, (display_.width - areaWidth_) / 2, (display_.height - areaHeight_) / 2,
              false);
    } else {
        // reuse is true only when display_ already held the scaled picture before this call.
        sink_(display_, 0, 0, reuse);
    }
}

}  // namespace zov::video
