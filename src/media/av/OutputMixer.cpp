/*
 * Sums the samples of many output streams into one 32-bit mix that begins at the absolute sample
 * handedOut_, and feeds the real device from its front. Streams register on Open and leave on
 * Close; the first open creates the device and starts the play-out timer, the last close closes
 * the device and stops the timer. Each write lands at its stream's cursor and then feeds the
 * device; each Tick checks for an underrun, may raise the lead, and feeds again. All shared state
 * sits under lock_.
 */
#include "media/av/OutputMixer.h"

#include <algorithm>
#include <limits>

#include "media/audio/AudioLog.h"

namespace zov::av {

namespace {

// Converts milliseconds to samples; all positions below are absolute sample counts.
constexpr std::int64_t kSamplesPerMs = audio::kSampleRate / 1000;
// How far past handedOut_ a stream's block may end before the block is dropped.
constexpr std::int64_t kMaxAheadSamples = audio::kMaxQueuedMs * kSamplesPerMs;

}  // namespace

class OutputMixer::Stream final : public audio::IAudioOutput {
public:
    explicit Stream(OutputMixer& mixer) : mixer_(mixer) {}
    // Closing on destruction removes the pointer from open_, so the mixer keeps no pointer to a
    // destroyed stream.
    ~Stream() override { Close(); }
    bool Open() override {
        // Reports success even when the real device failed; the stream then writes into a mix that
        // is drained without output.
        mixer_.OpenStream(this);
        return true;
    }
    void Close() override { mixer_.CloseStream(this); }
    bool IsOpen() const override { return mixer_.StreamOpen(this); }
    void Write(const std::int16_t* samples, std::size_t count) override {
        mixer_.WriteStream(this, samples, count);
    }
    int QueuedMs() const override { return mixer_.StreamQueuedMs(this); }
    std::int64_t DroppedBlocks() const override { return dropped; }

    // Under the mixer's lock.
    std::int64_t cursor = 0;  // absolute sample where the next write goes
    std::int64_t dropped = 0;

private:
    OutputMixer& mixer_;
};

OutputMixer::OutputMixer(IScheduler& playout, audio::IAudioDevices& devices)
    : playout_(playout), devices_(devices) {}

OutputMixer::~OutputMixer() {
    // The timer goes first, so no Tick runs while the device is being closed.
    timer_.reset();
    std::lock_guard guard(lock_);
    if (device_) {
        device_->Close();
    }
}

std::unique_ptr<audio::IAudioOutput> OutputMixer::CreateStream() {
    return std::make_unique<Stream>(*this);
}

void OutputMixer::OpenStream(Stream* stream) {
    bool first = false;
    {
        std::lock_guard guard(lock_);
        // A second Open of the same stream changes nothing.
        if (std::find(open_.begin(), open_.end(), stream) != open_.end()) {
            return;
        }
        first = open_.empty();
        if (first) {
            device_ = devices_.CreateOutput();
            // A device that fails to open is dropped; streams are still accepted and the mix is
            // still drained.
            if (device_ && !device_->Open()) {
                qCWarning(audio::lcMedia) << "mixer: the output device did not open";
                device_.reset();
            }
            mix_.clear();
            fed_ = false;
        }
        // A new stream starts right at the handed-out edge, with nothing queued of its own.
        stream->cursor = handedOut_;
        open_.push_back(stream);
        stats_.streams = static_cast<int>(open_.size());
        stats_.deviceOpen = device_ != nullptr;
    }
    if (first) {
        // The timer is made once and restarted on every later first open.
        if (!timer_) {
            timer_ = playout_.CreateTimer([this] { Tick(); });
        }
        timer_->Start(kTickMs);
    }
}

void OutputMixer::CloseStream(Stream* stream) {
    bool last = false;
    {
        std::lock_guard guard(lock_);
        const auto it = std::find(open_.begin(), open_.end(), stream);
        if (it == open_.end()) {
            return;
        }
        open_.erase(it);
        stats_.streams = static_cast<int>(open_.size());
        last = open_.empty();
        if (last) {
            if (device_) {
                // Its dropped count is added before the device is released, so GetStats still
                // reports it.
                stats_.deviceDropped += device_->DroppedBlocks();
                device_->Close();
            }
            device_.reset();
            stats_.deviceOpen = false;
            mix_.clear();
            fed_ = false;
        }
    }
    if (last && timer_) {
        timer_->Stop();
    }
}

bool OutputMixer::StreamOpen(const Stream* stream) const {
    std::lock_guard guard(lock_);
    return std::find(open_.begin(), open_.end(), stream) != open_.end();
}

int OutputMixer::StreamQueuedMs(const Stream* stream) const {
    std::lock_guard guard(lock_);
    // A cursor behind handedOut_ counts as zero ahead, not a negative amount.
    const std::int64_t ahead = std::max<std::int64_t>(0, stream->cursor - handedOut_);
    return audio::SamplesToMs(ahead) + (device_ ? device_->QueuedMs() : 0);
}

void OutputMixer::WriteStream(Stream* stream, const std::int16_t* samples, std::size_t count) {
    std::lock_guard guard(lock_);
    if (std::find(open_.begin(), open_.end(), stream) == open_.end() || count == 0) {
        return;
    }
    // A late stream (cursor below handedOut_) restarts at handedOut_, skipping the samples already
    // handed out.
    const std::int64_t start = std::max(stream->cursor, handedOut_);
    // Example: a stream already kMaxAheadSamples - 10 ahead writing 20 samples would end 10 past
    // the limit, so the whole block is dropped and its cursor stays put.
    if (start + static_cast<std::int64_t>(count) - handedOut_ > kMaxAheadSamples) {
        ++stream->dropped;
        ++stats_.droppedBlocks;
        return;
    }
    const auto offset = static_cast<std::size_t>(start - handedOut_);
    if (mix_.size() < offset + count) {
        mix_.resize(offset + count, 0);
    }
    // Summed in 32 bits; overlapping streams are clamped to 16 bits only when handed out.
    for (std::size_t i = 0; i < count; ++i) {
        mix_[offset + i] += samples[i];
    }
    stream->cursor = start + static_cast<std::int64_t>(count);
    FeedLocked();
}

void OutputMixer::Tick() {
    std::lock_guard guard(lock_);
    if (open_.empty()) {
        return;
    }
    // Only counted after a first feed, so the empty device at start-up is no underrun. Example:
    // the lead goes 20, 30, … and reaches 80 after six such ticks; the shown code never lowers it.
    if (fed_ && device_ && device_->QueuedMs() == 0) {
        ++stats_.underruns;
        stats_.leadMs = std::min(kMaxLeadMs, stats_.leadMs + kLeadStepMs);
    }
    FeedLocked();
}

void OutputMixer::FeedLocked() {
    const int queuedMs = device_ ? device_->QueuedMs() : 0;
    // The device's own buffer comes first (a sound server's stream runs dry
    // below it), then the lead that mixing needs.
    const int floorMs = device_ ? device_->MinQueuedMs() : 0;
    // Example: floor 0, lead 20 and 5 ms queued give 15 ms of samples; a device already at floor
    // plus lead gets nothing. Without a device both queued and floor are 0, so a lead's worth is
    // drained each time.
    const std::int64_t want = (floorMs + stats_.leadMs - queuedMs) * kSamplesPerMs;
    if (want <= 0) {
        return;
    }
    const auto count = static_cast<std::size_t>(want);
    if (mix_.size() < count) {
        // Any part that no stream has written yet goes out as silence.
        mix_.resize(count, 0);
    }
    std::vector<std::int16_t> out(count);
    constexpr std::int32_t kLow = std::numeric_limits<std::int16_t>::min();
    constexpr std::int32_t kHigh = std::numeric_limits<std::int16_t>::max();
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<std::int16_t>(std::clamp(mix_[i], kLow, kHigh));
    }
    // Dropping the handed-out front and advancing handedOut_ by the same count keeps mix_[0] at
    // sample handedOut_, so stream cursors stay valid.
    mix_.erase(mix_.begin(), mix_.begin() + static_cast<std::ptrdiff_t>(count));
    handedOut_ += want;
    stats_.mixedMs = audio::SamplesToMs(handedOut_);
    // Without a device the samples are discarded and fed_ stays false, so no underrun is ever
    // counted.
    if (device_) {
        device_->Write(out.data(), out.size());
        fed_ = true;
    }
}

OutputMixer::Stats OutputMixer::GetStats() const {
    std::lock_guard guard(lock_);
    Stats s = stats_;
    if (device_) {
        // The open device's live count is added to the total kept from devices already closed.
        s.deviceDropped += device_->DroppedBlocks();
    }
    return s;
}

}  // namespace zov::av
