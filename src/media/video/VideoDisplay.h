#pragma once
// The picture rules of a video area, without widgets: which picture is held,
// the display size (ratios to three decimals, cut to multiples of 4: the
// picture is stretched to the area, not letter-boxed), the fixed-point
// bilinear scaler, and where the drawn bitmap sits in the paint box. The
// widget gives each drawing to a DrawSink.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace zov::video {

// A 24-bit bottom-up BGR picture; rows of width x 3 bytes (widths are
// multiples of 4).
struct Dib {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
    void Resize(int w, int h);
};

// Bilinear scaling with 15 fractional bits: column step (w - 1) * 32768 / W,
// row step (h - 1) * 32768 / H; each byte is the four neighbours weighted by
// 15-bit weights ((1 - f)(1 - g), (1 - f)g, f(1 - g), fg, each >> 15), summed
// and shifted right by 15.
void ScaleBilinear(const std::uint8_t* src, int w, int h, std::uint8_t* dst, int W, int H);

// A ratio rounded to three decimals.
double RoundRatio(double ratio);
// round(size * ratio) cut down to a multiple of 4.
int DisplayExtent(int size, double ratio);

class TVideoDisplay {
public:
    // The bitmap to copy to the paint box; (srcX, srcY) is the point of the
    // bitmap that lands on the box's top-left corner (negative: the bitmap
    // starts that far inside the box). `repaint` is set when the bitmap is the
    // one drawn last time (an empty hand-out): the widget only repaints.
    using DrawSink = std::function<void(const Dib& bitmap, int srcX, int srcY, bool repaint)>;

    explicit TVideoDisplay(DrawSink sink);

    void Start();
    void Stop();
    bool IsActive() const;
    bool HasPicture() const;
    // The size of the video area (and of the paint box that fills it).
    void SetAreaSize(int width, int height);
    // A decoded frame (header and picture) or nullptr (repaint what is held).
    // Skipped while another drawing is in progress.
    void ShowFrame(const std::uint8_t* frame, int size);

    int ModeIndex() const;
    int PictureWidth() const;
    int PictureHeight() const;
    int DisplayWidth() const;
    int DisplayHeight() const;

private:
    void Draw(bool fresh);

    DrawSink sink_;
    mutable std::mutex canvas_;  // the canvas lock: one drawing at a time
    int mode_ = -1;
    int width_ = 160;
    int height_ = 120;
    int bits_ = 24;
    bool active_ = false;
    bool hasPicture_ = false;
    int areaWidth_ = 160;
    int areaHeight_ = 120;
    Dib source_;
    Dib display_;
    bool scaled_ = false;  // display_ holds source_ scaled to its size
};

}  // namespace zov::video
