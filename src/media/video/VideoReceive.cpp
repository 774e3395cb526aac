/*
 * Plays received video. TVideoCache keeps incoming fragments in a list sorted by sender timestamp.
 * On each tick it releases the front fragment once its stamp offset plus the delay has passed on
 * the local clock, counted from the first fragment's stamp and arrival. Released fragments are
 * rebuilt into frames by TVideoCombinPackage, checked for frame-number gaps and key-frame waits,
 * and decoded by TVideoDecompress, whose output goes to the output handler. listMutex_ guards the
 * queue, the timing base and the stats; decodeMutex_ guards the expected number and the key wait,
 * and where both are held decodeMutex_ is taken first.
 */
#include "media/video/VideoReceive.h"

#include <algorithm>
#include <exception>

#include "libs/Out/Out.h"

namespace zov::video {

namespace {
// Payload the reassembly buffer holds behind the header.
constexpr int kCombinePayload = kCombineBufferSize - kHeaderSize;

// 37 + F bytes with 0 <= F <= 1000 and F in the header.
bool IsWellFormedFragment(const std::uint8_t* fragment, int size) {
    // A negative length, or one that disagrees with the bytes actually present, fails here, before
    // any caller reads past the header.
    if (fragment == nullptr || size < kHeaderSize || size > kMaxFragmentSize) {
        return false;
    }
    const std::int32_t f = GetI32(fragment + offset::kFragment);
    return f >= 0 && f <= kFragmentPayload && size == kHeaderSize + f;
}
}  // namespace

TVideoCombinPackage::TVideoCombinPackage() : buffer_(kCombineBufferSize) {}

// A fragment with the current number is appended at kHeaderSize + gathered_; any other number
// starts a new frame. For example, a frame with total 1500 arriving as 1000 then 500 bytes returns
// 0, then kHeaderSize + 1500.
int TVideoCombinPackage::Combine(const std::uint8_t* fragment, int size) {
    if (!IsWellFormedFragment(fragment, size)) {
        return 0;
    }
    const FrameHeader h = FrameHeader::Read(fragment);
    const int f = h.fragment;
    if (assembling_ && h.number == number_) {
        // Further fragments of a dropped or already returned frame are ignored, so each frame is
        // returned at most once.
        if (dropping_ || completed_) {
            return 0;
        }
        if (gathered_ + f > total_) {
            // More bytes than the frame claims: it can never complete.
            dropping_ = true;
            ++abandoned_;
            return 0;
        }
        std::copy(fragment + kHeaderSize, fragment + size,
                  buffer_.begin() + kHeaderSize + gathered_);
        gathered_ += f;
    } else {
        if (assembling_ && !completed_ && !dropping_) {
            ++abandoned_;  // the previous frame missed a fragment
        }
        number_ = h.number;
        assembling_ = true;
        completed_ = false;
        total_ = h.total;
        // A total that is negative, larger than the buffer's payload room, or smaller than this
        // first fragment marks the whole frame dropped. Its later fragments then take the
        // dropping_ branch above.
        dropping_ = total_ < 0 || total_ > kCombinePayload || f > total_;
        if (dropping_) {
            ++abandoned_;
            return 0;
        }
        // The header is copied along with the payload, so Frame() starts with the header of the
        // first fragment received for this frame.
        std::copy(fragment, fragment + size, buffer_.begin());
        gathered_ = f;
    }
    // A frame with total 0 and an empty first fragment completes at once.
    if (gathered_ == total_) {
        completed_ = true;
        return kHeaderSize + gathered_;
    }
    return 0;
}

TVideoDecompress::TVideoDecompress() : output_(kHeaderSize + kCodecCapacity) {}

TVideoDecompress::~TVideoDecompress() {
    Close();
}

void TVideoDecompress::Open() {
    std::lock_guard lock(mutex_);
    OpenLocked();
}

void TVideoDecompress::Close() {
    std::lock_guard lock(mutex_);
    CloseLocked();
}

void TVideoDecompress::OpenLocked() {
    CloseLocked();
    // The decoder is sized from the current width_ and height_. On failure open_ stays false, and
    // Decode retries the open on its next frame of a known mode.
    decoder_ = CreateH264Decoder(width_, height_);
    open_ = decoder_ != nullptr;
    if (!open_) {
        qCWarning(lcVideo) << "video decoder could not be created for" << width_ << "x" << height_;
    }
}

void TVideoDecompress::CloseLocked() {
    open_ = false;
    if (decoder_ != nullptr) {
        DeleteH264Decoder(decoder_);
        decoder_ = nullptr;
    }
}

int TVideoDecompress::Width() const {
    std::lock_guard lock(mutex_);
    return width_;
}

int TVideoDecompress::Height() const {
    std::lock_guard lock(mutex_);
    return height_;
}

// h.total is the compressed length and must fit in the bytes after the header. The picture is
// decoded into output_ behind a header-sized gap. The input header is then written in front with
// total replaced by the decoded length, so the sink sees the same header layout.
bool TVideoDecompress::Decode(const std::uint8_t* frame, int size, const Sink& sink) {
    if (frame == nullptr || size < kHeaderSize) {
        return false;
    }
    FrameHeader h = FrameHeader::Read(frame);
    if (h.total <= 0 || h.total > size - kHeaderSize) {
        return false;
    }
    std::lock_guard lock(mutex_);
    if (h.width != width_ || h.height != height_ || !open_) {
        // Only the five modes reopen the decoder; anything else is refused
        // before the codec allocates for it.
        if (!IsKnownMode(h.ModeIndex(), h.width, h.height, h.bits)) {
            qCDebug(lcVideo) << "frame of unknown size refused" << h.width << h.height;
            return false;
        }
        modeIndex_ = h.ModeIndex();
        width_ = h.width;
        height_ = h.height;
        OpenLocked();
    }
    if (!open_) {
        return false;
    }
    // length goes in as the capacity and comes back as the number of bytes written.
    std::int32_t length = kCodecCapacity;
    const std::int32_t rc =
        DecodeH264Data(decoder_, frame + kHeaderSize, h.total, output_.data() + kHeaderSize,
                       &length, ZOV_H264_ROWS_BOTTOM_UP);
    if (rc != ZOV_H264_DEC_OK || length <= 0) {
        return false;
    }
    h.total = length;
    h.Write(output_.data());
    if (sink) {
        sink(output_.data(), kHeaderSize + length);
    }
    return true;
}

TVideoCache::TVideoCache(IScheduler& scheduler)
    : scheduler_(scheduler), timer_(scheduler.CreateTimer([this] { Tick(); })) {}

TVideoCache::~TVideoCache() {
    Stop();
}

// The queue and timing base are reset first, then the decode state, so the next played frame sets
// expected_ afresh and must be a key frame. Stats are kept across restarts.
void TVideoCache::Start() {
    {
        std::lock_guard lock(listMutex_);
        list_.clear();
        enabled_ = true;
        hasBase_ = false;
    }
    {
        std::lock_guard lock(decodeMutex_);
        needKey_ = true;
        expected_ = -1;
        hasOutput_ = false;
    }
    timer_->Start(kTickMs);
}

// Decode state is left for Start to reset.
void TVideoCache::Stop() {
    timer_->Stop();
    std::lock_guard lock(listMutex_);
    enabled_ = false;
    hasBase_ = false;
    list_.clear();
}

bool TVideoCache::IsEnabled() const {
    std::lock_guard lock(listMutex_);
    return enabled_;
}

TVideoCache::Stats TVideoCache::GetStats() const {
    std::lock_guard lock(listMutex_);
    return stats_;
}

int TVideoCache::Queued() const {
    std::lock_guard lock(listMutex_);
    return static_cast<int>(list_.size());
}

// Entries are kept in ascending stamp order by a linear scan, and an equal stamp is refused. The
// first fragment accepted after Start pairs its stamp with the local time as the timing base.
bool TVideoCache::Add(const std::uint8_t* fragment, int size) {
    if (!IsWellFormedFragment(fragment, size)) {
        std::lock_guard lock(listMutex_);
        ++stats_.refused;
        return false;
    }
    Entry entry;
    entry.stamp = static_cast<std::uint32_t>(GetI32(fragment + offset::kStamp));
    entry.key = (fragment[offset::kFlags] & kFlagKey) != 0;
    entry.bytes.assign(fragment, fragment + size);
    std::lock_guard lock(listMutex_);
    if (!enabled_) {
        ++stats_.refused;
        return false;
    }
    if (static_cast<int>(list_.size()) >= kMaxEntries) {
        ++stats_.full;
        return false;
    }
    if (!hasBase_) {
        hasBase_ = true;
        baseStamp_ = entry.stamp;
        baseTick_ = scheduler_.NowMs();
    }
    auto it = list_.begin();
    for (; it != list_.end(); ++it) {
        if (it->stamp == entry.stamp) {
            ++stats_.duplicates;
            return false;
        }
        if (it->stamp > entry.stamp) {
            break;
        }
    }
    list_.insert(it, std::move(entry));
    ++stats_.added;
    return true;
}

void TVideoCache::HandOut(const std::uint8_t* frame, int size) {
    lastOutputTick_ = scheduler_.NowMs();
    hasOutput_ = true;
    onOutput_(frame, size);
}

void TVideoCache::Tick() {
    if (!onOutput_) {
        return;
    }
    const std::int64_t now = scheduler_.NowMs();
    Entry entry;
    {
        std::unique_lock lock(listMutex_);
        if (!enabled_) {
            return;
        }
        if (list_.empty()) {
            lock.unlock();
            std::lock_guard decodeLock(decodeMutex_);
            // Repeats on every tick until something is shown; the last
            // output tick stays where it was.
            if (!hasOutput_ || now - lastOutputTick_ > kIdleMs) {
                onOutput_(nullptr, 0);
            }
            return;
        }
        const Entry& front = list_.front();
        // wait is the milliseconds left until the front fragment is due. For example, base stamp
        // 5000, front stamp 5400, delay 1000 and 900 ms elapsed give 5400 + 1000 - 5000 - 900 =
        // 500.
        const auto elapsed = static_cast<std::uint32_t>(now - baseTick_);
        const auto wait = static_cast<std::int32_t>(
            front.stamp + static_cast<std::uint32_t>(delay_) - baseStamp_ - elapsed);
        // Stop and Start take listMutex_ themselves, so the lock is released before calling them.
        if (wait > kRestartMs || wait < -kRestartMs) {
            ++stats_.restarts;
            lock.unlock();
            Stop();
            Start();
            return;
        }
        if (wait > 0) {
            return;
        }
        // One fragment leaves the queue per tick. Combining and decoding run after listMutex_ is
        // released.
        entry = std::move(list_.front());
        list_.pop_front();
    }
    // An exception from combining or decoding is logged and the fragment is lost; Tick itself
    // returns normally.
    try {
        const int size = combine_.Combine(entry.bytes.data(), static_cast<int>(entry.bytes.size()));
        if (size > 0) {
            PlayFrame(combine_.Frame(), size, entry.key);
        }
    } catch (const std::exception& e) {
        qCWarning(lcVideo) << "video play-out failed:" << e.what();
    }
}

void TVideoCache::PlayFrame(const std::uint8_t* frame, int size, bool key) {
    const std::int32_t n = GetI32(frame + offset::kNumber);
    std::lock_guard lock(decodeMutex_);
    // The first frame after Start sets expected_ to its own number. For example, with expected 7
    // and frame 10, 3 frames are counted lost, onLost_ gets (10, 3), and the cache waits for a key
    // frame. A number behind expected_ is not reported.
    expected_ = expected_ == -1 ? n : expected_ + 1;
    if (expected_ < 0 || expected_ < n) {
        needKey_ = true;
        {
            std::lock_guard listLock(listMutex_);
            stats_.lost += static_cast<std::int64_t>(n) - expected_;
        }
        if (onLost_) {
            onLost_(n, n - expected_);
        }
        expected_ = n;
    }
    // A key frame ends the wait even in the call that detected a loss.
    if (key) {
        needKey_ = false;
    }
    if (needKey_) {
        {
            std::lock_guard listLock(listMutex_);
            ++stats_.keyWaits;
        }
        // A frame skipped while waiting still gives an empty hand-out, so the view repaints what
        // it holds.
        HandOut(nullptr, 0);
        return;
    }
    // HandOut runs inside Decode, with both decodeMutex_ and the decoder's lock held.
    const bool shown =
        decompress_.Decode(frame, size, [this](const std::uint8_t* f, int s) { HandOut(f, s); });
    {
        std::lock_guard listLock(listMutex_);
        ++(shown ? stats_.shown : stats_.failed);
    }
    if (!shown) {
        needKey_ = true;
        HandOut(nullptr, 0);
    }
}

// Own frames skip the queue and the combiner but share the number and key tracking. Any number
// other than expected_ + 1 sets needKey_. Output goes straight to onOutput_, so lastOutputTick_,
// the stats and onLost_ are left untouched.
void TVideoCache::DirectDecode(const std::uint8_t* frame, int size) {
    if (!onOutput_ || frame == nullptr || size < kHeaderSize) {
        return;
    }
    const FrameHeader h = FrameHeader::Read(frame);
    std::lock_guard lock(decodeMutex_);
    const std::int64_t next = static_cast<std::int64_t>(expected_) + 1;
    if (next < 0 || next != h.number) {
        expected_ = h.number;
        needKey_ = true;
    } else {
        expected_ = h.number;
    }
    if (h.IsKey()) {
        needKey_ = false;
    }
    if (!needKey_) {
        decompress_.Decode(frame, size, [this](const std::uint8_t* f, int s) { onOutput_(f, s); });
    }
}

}  // namespace zov::video
