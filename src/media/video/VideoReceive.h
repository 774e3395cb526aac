#pragma once
// The receiving side of a panel: TVideoCache releases received fragments one
// delay after their sender's timestamps (3 ms play-out timer, one fragment per
// tick), TVideoCombinPackage joins them into frames, TVideoDecompress decodes
// complete frames. The cache waits for a key frame after a start, a loss or a
// failed decode.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "common/Clock.h"
#include "media/video/VideoFrame.h"

struct ZovH264Decoder;

namespace zov::video {

// Joins fragments, handed in timestamp order, into one frame buffer of 100004
// bytes. A frame is returned once: a further (empty) fragment of a frame that
// was already completed gives nothing, so the frame is not decoded twice.
class TVideoCombinPackage {
public:
    TVideoCombinPackage();
    // The size of the frame completed by this fragment (at Frame()), or 0.
    int Combine(const std::uint8_t* fragment, int size);
    const std::uint8_t* Frame() const { return buffer_.data(); }
    std::int64_t Abandoned() const { return abandoned_; }

private:
    std::vector<std::uint8_t> buffer_;
    std::int32_t number_ = -1;
    bool assembling_ = false;
    bool dropping_ = false;  // the frame being received does not fit: ignore it
    bool completed_ = false;
    int gathered_ = 0;
    int total_ = 0;
    std::int64_t abandoned_ = 0;
};

// The decoder wrapper. One decode at a time (the local panel decodes on the
// capture thread and the main thread); the decoded frame is handed to the sink
// while the lock is held, so the buffer is not overwritten under a reader.
class TVideoDecompress {
public:
    using Sink = std::function<void(const std::uint8_t* frame, int size)>;

    TVideoDecompress();
    ~TVideoDecompress();
    TVideoDecompress(const TVideoDecompress&) = delete;
    TVideoDecompress& operator=(const TVideoDecompress&) = delete;

    void Open();
    void Close();
    // Decodes a complete frame (header and payload). On success the decoded
    // frame (header with the picture size as total length, then the picture)
    // goes to the sink and the result is true.
    bool Decode(const std::uint8_t* frame, int size, const Sink& sink);

    int Width() const;
    int Height() const;

private:
    void OpenLocked();
    void CloseLocked();

    mutable std::mutex mutex_;
    std::vector<std::uint8_t> output_;
    int modeIndex_ = 0;
    int width_ = 160;
    int height_ = 120;
    bool open_ = false;
    ZovH264Decoder* decoder_ = nullptr;
};

class TVideoCache {
public:
    // frame == nullptr: an empty hand-out (repaint what is held).
    using OutputHandler = std::function<void(const std::uint8_t* frame, int size)>;
    using LostHandler = std::function<void(int number, int count)>;

    static constexpr int kTickMs = 3;
    static constexpr int kIdleMs = 500;
    static constexpr int kRestartMs = 10000;
    static constexpr int kMaxEntries = 2000;

    explicit TVideoCache(IScheduler& scheduler);
    ~TVideoCache();

    void Start();
    void Stop();
    bool IsEnabled() const;
    void SetDelay(int ms) { delay_ = ms; }
    // Set before Start; the handlers run on the main thread (play-out) or the
    // capture thread (DirectDecode).
    void SetOnOutput(OutputHandler handler) { onOutput_ = std::move(handler); }
    void SetOnLost(LostHandler handler) { onLost_ = std::move(handler); }

    // A received fragment (receive thread). False when refused: not started,
    // a wrong size, a duplicate timestamp, or the cache is full.
    bool Add(const std::uint8_t* fragment, int size);
    // A whole compressed frame of the own picture (capture thread).
    void DirectDecode(const std::uint8_t* frame, int size);

    // One play-out step (the timer's work; public for tests and benchmarks).
    void Tick();

    struct Stats {
        std::int64_t added = 0;
        std::int64_t refused = 0;
        std::int64_t duplicates = 0;
        std::int64_t full = 0;
        std::int64_t shown = 0;
        std::int64_t keyWaits = 0;  // complete frames not decoded while waiting for a key frame
        std::int64_t failed = 0;    // complete frames the decoder refused
        std::int64_t lost = 0;      // frame numbers skipped
        std::int64_t restarts = 0;
    };
    Stats GetStats() const;
    int Queued() const;

private:
    struct Entry {
        std::uint32_t stamp = 0;
        bool key = false;
        std::vector<std::uint8_t> bytes;
    };
    void HandOut(const std::uint8_t* frame, int size);
    void PlayFrame(const std::uint8_t* frame, int size, bool key);

    IScheduler& scheduler_;
    std::unique_ptr<ITimer> timer_;
    int delay_ = 1000;
    OutputHandler onOutput_;
    LostHandler onLost_;
    TVideoCombinPackage combine_;
    TVideoDecompress decompress_;

    mutable std::mutex listMutex_;  // list, enabled, base, stats
    std::list<Entry> list_;
    bool enabled_ = false;
    bool hasBase_ = false;
    std::uint32_t baseStamp_ = 0;
    std::int64_t baseTick_ = 0;
    Stats stats_;

    std::mutex decodeMutex_;  // expected number and key wait (play-out and DirectDecode)
    bool needKey_ = true;
    std::int32_t expected_ = -1;
    std::int64_t lastOutputTick_ = 0;
    bool hasOutput_ = false;
};

}  // namespace zov::video
