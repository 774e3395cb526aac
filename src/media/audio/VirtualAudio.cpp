/*
 * Generates 16 kHz mono test sound and stands in for a microphone and a speaker without hardware.
 * CreateSignal parses a source text into one of four ISignal generators, each of which fills
 * samples by their absolute index; wav sources pass through LoadWavAs16kMono and ToMono16k first.
 * VirtualAudioInput pulls fixed-size chunks from a shared signal and hands them to a handler,
 * either from its own pacing thread or once per Pump call. VirtualAudioOutput stamps each written
 * block against the clock and keeps a bounded queue ahead of now. It commits blocks whose start
 * has passed into a play log and, when given a path, into a recording that Close writes as WAV.
 */
#include "media/audio/VirtualAudio.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <numbers>

#include "media/audio/AudioLog.h"
#include "media/imc/WavFile.h"

namespace zov::audio {

namespace {
constexpr double kTwoPi = 2 * std::numbers::pi;

// Levels above 0 dBFS are capped at 0, so the peak never exceeds 32767; -6 dBFS gives 32767 *
// 10^-0.3 ≈ 16423.
double Amplitude(double dbfs) {
    return 32767.0 * std::pow(10.0, std::min(dbfs, 0.0) / 20.0);
}

// Rounds, then saturates instead of wrapping: 40000 becomes 32767 and -40000 becomes -32768.
std::int16_t Clip(double v) {
    return static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
}

// Accepts only text that strtod consumes completely and that is finite, so "440" passes while
// "440x", "" and "inf" fail; the copy gives strtod the terminating null that a string_view lacks.
bool ParseNumber(std::string_view text, double& out) {
    if (text.empty())
        return false;
    std::string s(text);
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size() && std::isfinite(out);
}
}  // namespace

ToneSignal::ToneSignal(double hz, double dbfs)
    : step_(kTwoPi * hz / kSampleRate), amplitude_(Amplitude(dbfs)) {}

// The phase is recomputed from the absolute sample index, so no state is carried between calls and
// any chunk can be regenerated alone. The fmod keeps sin's argument small for large n. At 1000 Hz,
// step is 2π/16, so the wave repeats every 16 samples.
void ToneSignal::Fill(std::int16_t* out, std::size_t count, std::int64_t firstSample) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto n = static_cast<double>(firstSample + static_cast<std::int64_t>(i));
        out[i] = Clip(amplitude_ * std::sin(std::fmod(step_ * n, kTwoPi)));
    }
}

SweepSignal::SweepSignal(double fromHz, double toHz, double seconds, double dbfs)
    : from_(fromHz), to_(toHz), seconds_(seconds), amplitude_(Amplitude(dbfs)) {}

// The frequency rises exponentially from from_ to to_ over one period and then restarts. With the
// defaults the period is 64000 samples, and at n = 32000 f = 100 * 70^0.5 ≈ 837 Hz. phase_
// accumulates across calls so that frequency changes never jump the waveform, which makes the
// output depend on the order of calls.
void SweepSignal::Fill(std::int16_t* out, std::size_t count, std::int64_t firstSample) {
    const auto period = static_cast<std::int64_t>(seconds_ * kSampleRate);
    for (std::size_t i = 0; i < count; ++i) {
        const auto n = (firstSample + static_cast<std::int64_t>(i)) % period;
        const double f =
            from_ * std::pow(to_ / from_, static_cast<double>(n) / static_cast<double>(period));
        phase_ = std::fmod(phase_ + kTwoPi * f / kSampleRate, kTwoPi);
        out[i] = Clip(amplitude_ * std::sin(phase_));
    }
}

// Periods shorter than 20 ms are raised to 20 ms.
ClickSignal::ClickSignal(int periodMs) : periodMs_(std::max(periodMs, 20)) {}

// A 500 ms period is 8000 samples; each period opens with a 160-sample 1 kHz burst at -3 dBFS and
// is silent for the rest.
void ClickSignal::Fill(std::int16_t* out, std::size_t count, std::int64_t firstSample) {
    const std::int64_t period = static_cast<std::int64_t>(periodMs_) * kSampleRate / 1000;
    constexpr std::int64_t kBurst = kSampleRate / 100;  // 10 ms
    const double amplitude = Amplitude(-3);
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t n = firstSample + static_cast<std::int64_t>(i);
        const std::int64_t phase = n % period;
        out[i] = phase < kBurst
                     ? Clip(amplitude *
                            std::sin(kTwoPi * 1000.0 * static_cast<double>(phase) / kSampleRate))
                     : 0;
        // An onset is any index that is a multiple of the period, including sample 0. The lock
        // covers only the vector, so OnClick runs without holding it.
        if (phase == 0) {
            {
                std::lock_guard guard(lock_);
                onsets_.push_back(n);
            }
            if (OnClick)
                OnClick(n);
        }
    }
}

// Returns a copy taken under the lock, so a reader on another thread gets a consistent snapshot
// while Fill keeps appending.
std::vector<std::int64_t> ClickSignal::Onsets() const {
    std::lock_guard guard(lock_);
    return onsets_;
}

SampleLoopSignal::SampleLoopSignal(std::vector<std::int16_t> samples)
    : samples_(std::move(samples)) {}

// Loops by indexing modulo the length: with 1000 samples and firstSample 2500, output starts at
// element 500.
void SampleLoopSignal::Fill(std::int16_t* out, std::size_t count, std::int64_t firstSample) {
    if (samples_.empty()) {
        std::fill(out, out + count, std::int16_t{0});
        return;
    }
    const auto size = static_cast<std::int64_t>(samples_.size());
    for (std::size_t i = 0; i < count; ++i)
        out[i] =
            samples_[static_cast<std::size_t>((firstSample + static_cast<std::int64_t>(i)) % size)];
}

// Each frame's channels are averaged, and a trailing partial frame is dropped by the integer
// division. At 16 kHz the samples are only clipped; any other rate is resampled linearly. At 48000
// the ratio is 3, so output i reads mono[3i]. At 44100 the ratio is 2.75625, and the output holds
// floor(frames / ratio) samples.
std::vector<std::int16_t> ToMono16k(const std::vector<std::int16_t>& interleaved, int channels,
                                    int rate) {
    if (channels <= 0 || rate <= 0)
        return {};
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    std::vector<double> mono(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (int c = 0; c < channels; ++c)
            sum +=
                interleaved[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
        mono[f] = sum / channels;
    }
    if (rate == kSampleRate) {
        std::vector<std::int16_t> out(frames);
        for (std::size_t i = 0; i < frames; ++i)
            out[i] = Clip(mono[i]);
        return out;
    }
    // Guards the frames - 1 below, which would wrap around for an empty input.
    if (frames == 0)
        return {};
    const double ratio = static_cast<double>(rate) / kSampleRate;
    const auto outCount = static_cast<std::size_t>(static_cast<double>(frames) / ratio);
    std::vector<std::int16_t> out(outCount);
    for (std::size_t i = 0; i < outCount; ++i) {
        const double at = static_cast<double>(i) * ratio;
        const auto k = static_cast<std::size_t>(at);
        const double frac = at - static_cast<double>(k);
        // Clamping to the last frame lets the final outputs reuse the last input instead of
        // reading past the end.
        const double a = mono[std::min(k, frames - 1)];
        const double b = mono[std::min(k + 1, frames - 1)];
        out[i] = Clip(a + (b - a) * frac);
    }
    return out;
}

// An unreadable file, a non-PCM format or a depth other than 8 or 16 bits fails with a message.
// 8-bit PCM is unsigned around 128, so subtracting and shifting maps 0..255 onto -32768..32512.
std::vector<std::int16_t> LoadWavAs16kMono(const std::string& path, std::string* error) {
    auto wav = imc::ReadWavFile(path);
    if (!wav) {
        if (error)
            *error = "cannot read WAV file " + path;
        return {};
    }
    const auto& f = wav->format;
    if (!f.IsPcm() || (f.bitsPerSample != 16 && f.bitsPerSample != 8)) {
        if (error)
            *error = "WAV file is not 8- or 16-bit PCM: " + path;
        return {};
    }
    std::vector<std::int16_t> samples;
    if (f.bitsPerSample == 16) {
        samples = imc::PcmSamples(wav->data);
    } else {
        samples.reserve(wav->data.size());
        for (auto b : wav->data)
            samples.push_back(static_cast<std::int16_t>((int(b) - 128) << 8));
    }
    auto out = ToMono16k(samples, f.channels, static_cast<int>(f.samplesPerSec));
    // An empty result also covers a zero channel count or rate, which ToMono16k rejects.
    if (out.empty() && error)
        *error = "WAV file holds no sound: " + path;
    return out;
}

// Only the first colon splits kind from rest, so "tone:1000:-3" gives hz 1000 and dbfs -3, and
// "wav:" paths may contain colons. "sweep" takes no arguments: "sweep:x" falls through to the
// unknown-source error. A tone without a level uses -12 dBFS.
std::unique_ptr<ISignal> CreateSignal(std::string_view source, std::string* error) {
    auto fail = [&](std::string text) -> std::unique_ptr<ISignal> {
        if (error)
            *error = std::move(text);
        return nullptr;
    };
    const auto colon = source.find(':');
    const std::string_view kind = source.substr(0, colon);
    const std::string_view rest =
        colon == std::string_view::npos ? std::string_view{} : source.substr(colon + 1);
    if (kind == "tone") {
        const auto second = rest.find(':');
        double hz = 0, dbfs = -12;
        // The frequency must be positive and below half the sample rate, the highest a 16 kHz
        // stream can carry.
        if (!ParseNumber(rest.substr(0, second), hz) || hz <= 0 || hz >= kSampleRate / 2)
            return fail("tone needs a frequency below 8000 Hz: tone:HZ[:DBFS]");
        if (second != std::string_view::npos &&
            (!ParseNumber(rest.substr(second + 1), dbfs) || dbfs > 0))
            return fail("tone level must be 0 dBFS or below");
        return std::make_unique<ToneSignal>(hz, dbfs);
    }
    if (kind == "sweep" && rest.empty())
        return std::make_unique<SweepSignal>();
    if (kind == "clicks") {
        double ms = 0;
        // The range is checked on the parsed double, and the int cast then drops any fraction, so
        // "clicks:250.7" gives 250 ms.
        if (!ParseNumber(rest, ms) || ms < 20 || ms > 60000)
            return fail("clicks need a period of 20..60000 ms: clicks:MS");
        return std::make_unique<ClickSignal>(static_cast<int>(ms));
    }
    if (kind == "wav" && !rest.empty()) {
        std::string why;
        auto samples = LoadWavAs16kMono(std::string(rest), &why);
        if (samples.empty())
            return fail(why);
        return std::make_unique<SampleLoopSignal>(std::move(samples));
    }
    return fail("unknown audio source '" + std::string(source) +
                "' (tone:HZ[:DBFS] | sweep | clicks:MS | wav:FILE)");
}

// ---------------------------------------------------------------------------

VirtualAudioInput::VirtualAudioInput(std::shared_ptr<ISignal> signal, const IClock& clock,
                                     bool paced)
    : signal_(std::move(signal)), clock_(clock), paced_(paced) {}

// Closing here joins the pacing thread before the members it uses are destroyed.
VirtualAudioInput::~VirtualAudioInput() {
    Close();
}

// Each Open starts a fresh stream: any previous one is closed, position returns to 0 and startMs_
// is restamped. A null signal or a non-positive chunk size returns false and leaves the input
// closed. All fields are set before the thread starts, so Run sees them.
bool VirtualAudioInput::Open(int chunkSamples, ChunkHandler onChunk) {
    Close();
    if (!signal_ || chunkSamples <= 0)
        return false;
    chunk_ = chunkSamples;
    onChunk_ = std::move(onChunk);
    buffer_.assign(static_cast<std::size_t>(chunk_), 0);
    position_ = 0;
    startMs_ = clock_.NowMs();
    {
        std::lock_guard guard(lock_);
        open_ = true;
        stop_ = false;
    }
    if (paced_)
        thread_ = std::thread([this] { Run(); });
    return true;
}

// A second Close returns at the flag check. stop_ is set under the lock so Run's wait predicate
// sees it. The join happens outside the lock because Run needs the lock to wake and return.
void VirtualAudioInput::Close() {
    {
        std::lock_guard guard(lock_);
        if (!open_)
            return;
        stop_ = true;
        open_ = false;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool VirtualAudioInput::IsOpen() const {
    std::lock_guard guard(lock_);
    return open_;
}

// Paced streams ignore Pump, so chunks are never produced from two threads.
void VirtualAudioInput::Pump() {
    if (!paced_ && IsOpen())
        Produce();
}

// buffer_ is reused, so the data passed to the handler is overwritten by the next chunk; a handler
// that keeps it must copy it.
void VirtualAudioInput::Produce() {
    signal_->Fill(buffer_.data(), buffer_.size(), position_);
    position_ += chunk_;
    if (onChunk_)
        onChunk_(buffer_.data(), buffer_.size());
}

// Deadlines are measured from one start time, start + k chunks, so a late wake does not push later
// chunks back. A 1600-sample chunk is 100000 µs, so chunk k is due at k × 100 ms. wait_until
// returns true once stop_ is set. The lock is dropped before Produce, so Close is never blocked by
// a chunk.
void VirtualAudioInput::Run() {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto chunkUs =
        std::chrono::microseconds(static_cast<std::int64_t>(chunk_) * 1'000'000 / kSampleRate);
    for (std::int64_t k = 1;; ++k) {
        {
            std::unique_lock guard(lock_);
            if (wake_.wait_until(guard, start + chunkUs * k, [this] { return stop_; }))
                return;
        }
        Produce();
    }
}

// ---------------------------------------------------------------------------

VirtualAudioOutput::VirtualAudioOutput(const IClock& clock, std::string wavPath)
    : clock_(clock), path_(std::move(wavPath)) {}

VirtualAudioOutput::~VirtualAudioOutput() {
    Close();
}

// Opening while already open is a no-op that returns true; a fresh Open clears the queue,
// recording and logs, and sets sample 0 to now.
bool VirtualAudioOutput::Open() {
    std::lock_guard guard(lock_);
    if (open_)
        return true;
    open_ = true;
    openMs_ = clock_.NowMs();
    end_ = 0;
    pending_.clear();
    recording_.clear();
    played_.clear();
    dropped_ = 0;
    return true;
}

// Settling at INT64_MAX commits every queued block, even ones whose start has not arrived, so the
// recording includes everything written. A failed WAV write is only logged.
void VirtualAudioOutput::Close() {
    std::lock_guard guard(lock_);
    if (!open_)
        return;
    Settle(INT64_MAX);
    open_ = false;
    if (path_.empty())
        return;
    imc::WavFile wav;
    wav.format = imc::WaveFormat::Pcm(kSampleRate, 16, 1);
    wav.data = imc::PcmBytes(recording_);
    if (!imc::WriteWavFile(path_, wav))
        qCWarning(lcMedia) << "cannot write the WAV sink" << path_.c_str();
}

bool VirtualAudioOutput::IsOpen() const {
    std::lock_guard guard(lock_);
    return open_;
}

// Samples elapsed since Open: 250 ms gives 4000.
std::int64_t VirtualAudioOutput::NowSample() const {
    return (clock_.NowMs() - openMs_) * kSampleRate / 1000;
}

// handOutMs converts the block's start back into clock time. The recording grows with zeros up to
// the block's end, so gaps stay silent and each block lands at its own start.
void VirtualAudioOutput::Commit(const Block& block) {
    played_.push_back(
        {openMs_ + block.start * 1000 / kSampleRate, block.start, block.samples.size()});
    if (path_.empty())
        return;
    const auto end = static_cast<std::size_t>(block.start) + block.samples.size();
    if (recording_.size() < end)
        recording_.resize(end, 0);
    std::copy(block.samples.begin(), block.samples.end(), recording_.begin() + block.start);
}

// Block starts increase along the queue, so committing stops at the first block that has not
// started yet.
void VirtualAudioOutput::Settle(std::int64_t nowSample) {
    while (!pending_.empty() && pending_.front().start <= nowSample) {
        Commit(pending_.front());
        pending_.pop_front();
    }
}

// A block begins where queued sound ends, or at now if the queue has run dry, which leaves a
// silent gap in the recording. After appending, whole blocks are dropped from the front while the
// queue reaches further than the limit past now. If the limit came to 4800 samples and four
// 1600-sample blocks were queued at now, end_ - now = 6400, so one block would go, leaving 4800.
void VirtualAudioOutput::Write(const std::int16_t* samples, std::size_t count) {
    std::lock_guard guard(lock_);
    if (!open_ || count == 0)
        return;
    const auto now = NowSample();
    Settle(now);
    end_ = std::max(end_, now);
    pending_.push_back({end_, std::vector<std::int16_t>(samples, samples + count)});
    end_ += static_cast<std::int64_t>(count);
    const std::int64_t limit = static_cast<std::int64_t>(kMaxQueuedMs) * kSampleRate / 1000;
    // Settle has just committed every block already started, so the front block is still in the
    // future. Shifting the later blocks back closes the hole, and a single block longer than the
    // limit is dropped as well.
    while (end_ - now > limit && !pending_.empty()) {
        // The oldest block that has not started goes; the later ones move up.
        const auto size = static_cast<std::int64_t>(pending_.front().samples.size());
        pending_.pop_front();
        for (auto& block : pending_)
            block.start -= size;
        end_ -= size;
        ++dropped_;
    }
}

// The time from now to the end of the queue; 0 once drained or closed.
int VirtualAudioOutput::QueuedMs() const {
    std::lock_guard guard(lock_);
    if (!open_)
        return 0;
    return SamplesToMs(std::max<std::int64_t>(0, end_ - NowSample()));
}

std::int64_t VirtualAudioOutput::DroppedBlocks() const {
    std::lock_guard guard(lock_);
    return dropped_;
}

std::vector<VirtualAudioOutput::Played> VirtualAudioOutput::PlayedBlocks() const {
    std::lock_guard guard(lock_);
    return played_;
}

std::vector<std::int16_t> VirtualAudioOutput::Recording() const {
    std::lock_guard guard(lock_);
    return recording_;
}

}  // namespace zov::audio
