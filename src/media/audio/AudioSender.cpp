/*
 * Captures the local microphone and turns it into audio packets. In TAudioSender, the input device
 * calls OnChunk on its own thread with fixed-size PCM chunks; each chunk feeds the level meter and
 * the encoder, and OnEncoded wraps the encoder's output into a numbered, time-stamped packet
 * raised through OnAudioOut and OnPacket. TzovAudioSend creates that sender, overwrites each
 * packet's timestamp from its own tick, drops packets while inactive and raises OnAudioData. Its
 * 100 ms timer pushes the microphone level to the registered TzovAudioRecv views through
 * ShowLevel.
 */
#include "media/audio/AudioSender.h"

#include <algorithm>

#include "media/audio/AudioLog.h"
#include "media/audio/AudioPacket.h"
#include "media/audio/AudioReceiver.h"

namespace zov::audio {

TAudioSender::TAudioSender(IAudioDevices& devices, TGetTick::TickSource tick)
    : devices_(devices), tick_(tick ? TGetTick(std::move(tick)) : TGetTick()) {
    config_.SetFormatText(imc::kImcFormatText);
}

TAudioSender::~TAudioSender() {
    CloseCapture();
}

int TAudioSender::SetAudioFormat(std::string_view text) {
    // The open state is remembered, so a successful format change reopens capture; a format
    // without a codec leaves it closed.
    const bool wasOpen = IsCapturing();
    CloseCapture();
    config_.SetFormatText(text);
    if (!config_.HasCodec()) {
        qCWarning(lcMedia) << "no codec for the capture format; the chain stays closed";
        return -1;
    }
    if (wasOpen)
        OpenCapture();
    return 0;
}

int TAudioSender::OpenCapture() {
    // Already capturing counts as success (0).
    if (IsCapturing())
        return 0;
    encoder_ = config_.CreateCodec(true);
    if (!encoder_)
        return -1;
    input_ = devices_.CreateInput();
    if (!input_) {
        encoder_.reset();
        return -1;
    }
    // The encoder's callback is set before the device opens, so the first chunk already produces
    // packets.
    encoder_->OnDataAvailable = [this](const std::uint8_t* data, std::size_t size) {
        OnEncoded(data, size);
    };
    level_.Reset();
    // Samples per chunk: 16000 / 10 gives 1600 samples, i.e. 100 ms.
    const int chunk = kSampleRate / chunksPerSecond_;
    if (!input_->Open(chunk, [this](const std::int16_t* s, std::size_t n) { OnChunk(s, n); })) {
        qCWarning(lcMedia) << "the capture device did not open";
        // Input and encoder are both released, so IsCapturing is false after a failed open.
        input_.reset();
        encoder_.reset();
        return -1;
    }
    return 0;
}

void TAudioSender::CloseCapture() {
    // The device is closed before the encoder is freed, so its thread no longer calls OnChunk when
    // encoder_ goes.
    if (input_)
        input_->Close();
    input_.reset();
    encoder_.reset();
}

bool TAudioSender::IsCapturing() const {
    return input_ && input_->IsOpen();
}

bool TAudioSender::SetChunksPerSecond(int rate) {
    CloseCapture();
    // Capture is closed even for a rejected rate. Example: 3 is refused (16000 % 3 is 1), while 50
    // gives 320-sample (20 ms) chunks.
    if (rate < 1 || rate > 50 || kSampleRate % rate != 0) {
        qCWarning(lcMedia) << kChunksPerSecondError << rate;
        return false;
    }
    chunksPerSecond_ = rate;
    return true;
}

void TAudioSender::OnChunk(const std::int16_t* samples, std::size_t count) {
    level_.Feed(samples, count);
    encoder_->Write(reinterpret_cast<const std::uint8_t*>(samples), count * sizeof(std::int16_t));
}

void TAudioSender::OnEncoded(const std::uint8_t* data, std::size_t size) {
    // An empty encoder output creates no packet and uses no number.
    if (size == 0)
        return;
    // The number is read once and incremented only after both handlers ran, so both see the same
    // number; the first packet is 0.
    auto packet = BuildAudioPacket(number_.load(), tick_.GetTick32(), {data, size});
    if (OnAudioOut)
        OnAudioOut(packet.data(), packet.size());
    if (OnPacket)
        OnPacket(packet.data(), packet.size());
    number_.fetch_add(1);
}

// ---------------------------------------------------------------------------

TzovAudioSend::TzovAudioSend(IScheduler& scheduler, IAudioDevices& devices,
                             TGetTick::TickSource tick)
    : scheduler_(scheduler), devices_(devices), tickSource_(std::move(tick)) {}

TzovAudioSend::~TzovAudioSend() {
    Stop();
}

void TzovAudioSend::Start(std::int32_t userId, std::string userName, std::uint32_t ip,
                          std::uint16_t port) {
    Stop();
    userId_ = userId;
    userName_ = std::move(userName);
    ip_ = ip;
    port_ = port;
    levelTimer_ = scheduler_.CreateTimer([this] { OnLevelTimer(); });
    levelTimer_->Start(100);
    tick_ = tickSource_ ? std::make_unique<TGetTick>(tickSource_) : std::make_unique<TGetTick>();
    sender_ = std::make_unique<TAudioSender>(devices_, tickSource_);
    // Applied before capture opens; SetChunksPerSecond closes capture anyway.
    sender_->SetChunksPerSecond(10);
    sender_->SetAudioFormat(imc::kImcFormatText);
    // Set before OpenCapture, because the handler runs on the capture thread once the device is
    // open.
    sender_->OnPacket = [this](std::uint8_t* packet, std::size_t size) {
        // Packets from before Start finished or after Stop began are dropped here.
        if (!active_.load())
            return;
        // Overwrites the header in place, so OnAudioData sees this component's tick rather than
        // the sender's.
        SetAudioPacketTimestamp({packet, size}, tick_->GetTick32());
        hasSent_.store(true);
        if (OnAudioData)
            OnAudioData(packet, size);
    };
    sender_->SetFftLength(32);
    // Set before capture opens, so the first packets pass the gate.
    active_.store(true);
    if (sender_->OpenCapture() != 0)
        qCInfo(lcMedia) << "no capture: nothing is sent";
}

void TzovAudioSend::Stop() {
    // Cleared first, so packets still in flight on the capture thread are dropped while
    // CloseCapture waits for it.
    active_.store(false);
    levelTimer_.reset();
    if (sender_)
        sender_->CloseCapture();
    sender_.reset();
    tick_.reset();
    // Reset, so after a restart the views wait for a new packet before showing a level.
    hasSent_.store(false);
}

void TzovAudioSend::EnableCapture(bool on) {
    if (!sender_)
        return;
    if (on)
        sender_->OpenCapture();
    else
        sender_->CloseCapture();
}

void TzovAudioSend::AddLevelView(TzovAudioRecv* view) {
    // Null pointers and duplicates are ignored.
    if (view && std::find(levelViews_.begin(), levelViews_.end(), view) == levelViews_.end())
        levelViews_.push_back(view);
}

void TzovAudioSend::RemoveLevelView(TzovAudioRecv* view) {
    levelViews_.erase(std::remove(levelViews_.begin(), levelViews_.end(), view), levelViews_.end());
}

void TzovAudioSend::OnLevelTimer() {
    // No level is shown until a packet went out, nor while the meter still reads -1.
    if (!sender_ || !hasSent_.load())
        return;
    const int level = sender_->Level();
    if (level < 0)
        return;
    // The views are raw pointers dereferenced on this thread; a view must be removed before it is
    // destroyed.
    for (auto* view : levelViews_)
        view->ShowLevel(level);
}

}  // namespace zov::audio
