/*
 * Provides synthetic video. DrawTestPattern paints bars, a moving box and a sixteen-block index
 * band. ReadPatternIndex recovers that index after coding, and Psnr compares two buffers.
 * PacedSource runs a producer on its own thread at a fixed rate, and MakeCoreVideoSource picks a
 * file source, the test pattern or nothing.
 */
#include "media/video/VideoSource.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zov::video {

namespace {
constexpr int kIndexBits = 16;
}

// Pictures are bottom-up BGR of width*height*3 bytes. The top eighth of the picture shows the
// index's low 16 bits as blocks of 235 or 16, most significant on the left.
void DrawTestPattern(std::uint8_t* bgr, int width, int height, std::uint32_t index) {
    // Still colour bars (chroma edges cost a lot at this rate), a grey box that
    // moves and the index blocks on top.
    static constexpr std::uint8_t kBars[8][3] = {{191, 191, 191}, {0, 191, 191}, {191, 191, 0},
                                                 {0, 191, 0},     {191, 0, 191}, {0, 0, 191},
                                                 {191, 0, 0},     {16, 16, 16}};
    const int blockW = width / kIndexBits;
    const int blockH = height / 8;
    const int boxW = width / 5;
    const int boxH = height / 4;
    const int spanX = width - boxW;
    const int spanY = height - blockH - boxH;
    // The box bounces, moving 4 px a frame across and 2 px down below the band. For example, width
    // 160 gives boxW 32 and spanX 128, and index 40 gives px 160, folded back to boxX 96.
    const int px = static_cast<int>((index * 4) % static_cast<std::uint32_t>(2 * spanX));
    const int py = static_cast<int>((index * 2) % static_cast<std::uint32_t>(2 * spanY));
    const int boxX = px < spanX ? px : 2 * spanX - px;
    const int boxY = blockH + (py < spanY ? py : 2 * spanY - py);
    for (int row = 0; row < height; ++row) {
        // Bottom-up rows: memory row `row` is picture row height - 1 - row.
        const int y = height - 1 - row;
        std::uint8_t* line = bgr + static_cast<std::size_t>(row) * width * 3;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = line + x * 3;
            if (y < blockH) {
                // Columns past the 16 whole blocks fall into the last bit's block. The max guards
                // against division by zero on pictures narrower than 16.
                const int bit = std::min(x / std::max(blockW, 1), kIndexBits - 1);
                const bool on = ((index >> (kIndexBits - 1 - bit)) & 1U) != 0;
                p[0] = p[1] = p[2] = on ? 235 : 16;
            } else if (x >= boxX && x < boxX + boxW && y >= boxY && y < boxY + boxH) {
                p[0] = p[1] = p[2] = 225;
            } else {
                const int bar = std::min(x * 8 / width, 7);
                p[0] = kBars[bar][0];
                p[1] = kBars[bar][1];
                p[2] = kBars[bar][2];
            }
        }
    }
}

// Reads the band back by averaging each block's central half over all channels. A mean of 160 or
// more reads as 1 and 90 or less as 0. A mean in between, or a block under 4 px, returns -1. For
// example, width 160 gives 10 px blocks sampled at offsets 2..7.
int ReadPatternIndex(const std::uint8_t* bgr, int width, int height) {
    const int blockW = width / kIndexBits;
    const int blockH = height / 8;
    if (blockW < 4 || blockH < 4) {
        return -1;
    }
    std::uint32_t index = 0;
    for (int bit = 0; bit < kIndexBits; ++bit) {
        // Average the middle of the block (away from its edges).
        long sum = 0;
        int count = 0;
        for (int y = blockH / 4; y < blockH - blockH / 4; ++y) {
            // y counts from the top, so it maps to memory row height-1-y.
            const int row = height - 1 - y;
            for (int x = bit * blockW + blockW / 4; x < (bit + 1) * blockW - blockW / 4; ++x) {
                const std::uint8_t* p = bgr + (static_cast<std::size_t>(row) * width + x) * 3;
                sum += p[0] + p[1] + p[2];
                count += 3;
            }
        }
        const long mean = sum / std::max(count, 1);
        if (mean > 90 && mean < 160) {
            return -1;
        }
        index = (index << 1) | (mean >= 160 ? 1U : 0U);
    }
    return static_cast<int>(index);
}

// PSNR in dB with a peak of 255. Empty or identical input returns 99 instead of infinity. For
// example, an MSE of 65.025 gives 10*log10(1000) = 30.
double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
    if (size == 0) {
        return 99.0;
    }
    double sum = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    if (sum == 0) {
        return 99.0;
    }
    const double mse = sum / static_cast<double>(size);
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

PacedSource::~PacedSource() {
    Close();
}

// stop_ is reset under the lock after Close, so the new thread does not inherit the previous stop.
bool PacedSource::Open(const VideoMode& mode, PictureHandler handler) {
    Close();
    if (framesPerSecond_ <= 0 || !handler || !Prepare(mode)) {
        return false;
    }
    mode_ = mode;
    handler_ = std::move(handler);
    {
        std::lock_guard lock(mutex_);
        stop_ = false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

// Notifying ends Run's timed wait at once. The join means no handler call is running once Close
// returns. With no thread running, Close only sets stop_.
void PacedSource::Close() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void PacedSource::Run() {
    using clock = std::chrono::steady_clock;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(mode_.PictureBytes()));
    // period is in whole microseconds, for example 125000 at 8 frames a second. due advances from
    // the previous deadline, so the timing does not drift.
    const auto period = std::chrono::microseconds(1'000'000 / framesPerSecond_);
    auto due = clock::now();
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // Returns the value of stop_, so a plain deadline continues the loop and a stop ends
            // the thread.
            if (wake_.wait_until(lock, due, [this] { return stop_; })) {
                return;
            }
        }
        due += period;
        // A producer returning false ends the thread. The handler runs outside the lock.
        if (!Produce(picture.data(), mode_)) {
            return;
        }
        handler_(picture.data(), static_cast<int>(picture.size()));
        const auto now = clock::now();
        if (due < now) {
            due = now;  // a slow consumer: carry on from now, no burst
        }
    }
}

bool TestPatternSource::Produce(std::uint8_t* bgr, const VideoMode& mode) {
    // The index grows by one per picture, so consecutive pictures carry consecutive indices.
    DrawTestPattern(bgr, mode.width, mode.height, index_++);
    return true;
}

std::unique_ptr<IVideoSource> MakeCoreVideoSource(int deviceIndex, int realCameras,
                                                  bool virtualDevices,
                                                  const std::string& fileName) {
    if (!fileName.empty()) {
        return std::make_unique<VideoFileSource>(fileName);
    }
    // The virtual device sits right after the real cameras; for example, with two cameras it is
    // index 2.
    if (virtualDevices && deviceIndex == realCameras) {
        return std::make_unique<TestPatternSource>();
    }
    return nullptr;
}

}  // namespace zov::video
