/*
 * Plays one remote user's audio. In TAudioReceive, PlayPacket hands the whole IMC blocks of a
 * packet to the decoder, whose callback OnDecoded feeds the level meter, OnPcm and the output
 * device. TzovAudioRecv builds that chain together with a TAudioCache whose OnOutput calls Play,
 * so packets reach the decoder at the cache's pace. AddPacket, on another thread, only touches the
 * cache under cacheGuard_, and Start and Stop publish and withdraw the cache under that lock. A
 * 100 ms timer on the play-out scheduler reports the meter's level through OnVolumeChange.
 */
#include "media/audio/AudioReceiver.h"

#include "media/audio/AudioLog.h"
#include "media/audio/AudioPacket.h"

namespace zov::audio {

TAudioReceive::TAudioReceive(IAudioDevices& devices) : devices_(devices) {
    // With the IMC format set here, OpenPlayback works without a prior SetAudioFormat.
    config_.SetFormatText(imc::kImcFormatText);
}

TAudioReceive::~TAudioReceive() {
    ClosePlayback();
}

int TAudioReceive::SetAudioFormat(std::string_view text) {
    // Any open chain is closed first and is not reopened; the caller must call OpenPlayback again.
    ClosePlayback();
    config_.SetFormatText(text);
    if (!config_.HasCodec()) {
        qCWarning(lcMedia) << "no codec for the playback format; the chain stays closed";
        return -1;
    }
    return 0;
}

int TAudioReceive::OpenPlayback() {
    if (decoder_)
        return -1;
    auto decoder = config_.CreateCodec(false);
    if (!decoder)
        return -1;
    output_ = devices_.CreateOutput();
    // On failure the new decoder is only a local and is discarded, so decoder_ stays null,
    // AudioActive is false and PlayPacket ignores packets.
    if (!output_ || !output_->Open()) {
        qCWarning(lcMedia) << "no audio output: received packets are dropped at play time";
        output_.reset();
        return -1;
    }
    decoder_ = std::move(decoder);
    decoder_->OnDataAvailable = [this](const std::uint8_t* data, std::size_t size) {
        OnDecoded(data, size);
    };
    // Back to -1, so Level reports nothing until the first decoded PCM arrives.
    level_.Reset();
    return 0;
}

int TAudioReceive::ClosePlayback() {
    if (!decoder_)
        return -1;
    // The decoder, whose callback writes to output_, is freed before the output is closed.
    decoder_.reset();
    if (output_)
        output_->Close();
    output_.reset();
    return 0;
}

void TAudioReceive::PlayPacket(const std::uint8_t* packet, std::size_t size) {
    if (!playingAllowed_ || !decoder_)
        return;
    const auto header = ParseAudioPacket({packet, size});
    if (!header)
        return;
    const auto length = static_cast<std::size_t>(header->length);
    // Only whole 64-byte blocks are decoded: a length of 420 gives 384 (6 blocks), and the
    // remaining 36 bytes are added to droppedRemainder_.
    const std::size_t whole = length - length % kImcBlockSize;
    droppedRemainder_ += static_cast<std::int64_t>(length - whole);
    if (whole > 0)
        decoder_->Write(packet + kAudioHeaderSize, whole);
}

void TAudioReceive::OnDecoded(const std::uint8_t* data, std::size_t size) {
    const auto* samples = reinterpret_cast<const std::int16_t*>(data);
    // The byte size is halved into samples; an odd trailing byte is ignored.
    const std::size_t count = size / sizeof(std::int16_t);
    level_.Feed(samples, count);
    if (OnPcm)
        OnPcm(samples, count);
    if (output_)
        output_->Write(samples, count);
}

// ---------------------------------------------------------------------------

TzovAudioRecv::TzovAudioRecv(IScheduler& playout, IAudioDevices& devices)
    : playout_(playout), devices_(devices) {}

TzovAudioRecv::~TzovAudioRecv() {
    Stop();
}

void TzovAudioRecv::Start(std::int32_t userId, std::string userName, bool local, std::uint32_t ip,
                          std::uint16_t port) {
    // Stop first, so restarting replaces the previous timer, chain and cache rather than leaking
    // them.
    Stop();
    userId_ = userId;
    userName_ = std::move(userName);
    local_ = local;
    ip_ = ip;
    port_ = port;
    // The timer belongs to the play-out scheduler, so OnLevelTimer runs on the same thread as
    // decoding.
    levelTimer_ = playout_.CreateTimer([this] { OnLevelTimer(); });
    levelTimer_->Start(100);
    receive_ = std::make_unique<TAudioReceive>(devices_);
    receive_->SetAudioFormat(imc::kImcFormatText);
    receive_->SetPlayingAllowed(true);
    receive_->OnPcm = [this](const std::int16_t* data, std::size_t count) {
        if (OnAudioOut)
            OnAudioOut(data, count, receive_->Level());
    };
    // The result is not checked: without an output device the chain stays closed and Play drops
    // every packet.
    receive_->OpenPlayback();
    auto cache = std::make_unique<TAudioCache>(playout_);
    cache->SetDelay(TAudioCache::kDefaultDelayMs);
    cache->OnOutput = [this](const std::uint8_t* packet, std::size_t size) { Play(packet, size); };
    cache->OnLost = [this](TAudioCache&, std::int32_t number, std::int32_t count) {
        if (OnLost)
            OnLost(number, count);
    };
    // The cache is fully wired and started before it is published under the lock, so AddPacket
    // sees either no cache or a ready one.
    cache->Start();
    {
        std::lock_guard guard(cacheGuard_);
        cache_ = std::move(cache);
    }
    // Set last, so packets arriving during setup are refused by AddPacket.
    active_.store(true);
}

void TzovAudioRecv::Stop() {
    // Cleared first, so AddPacket refuses packets while the cache is being withdrawn.
    active_.store(false);
    levelTimer_.reset();
    std::unique_ptr<TAudioCache> cache;
    {
        std::lock_guard guard(cacheGuard_);
        // Only the swap happens under the lock; the cache is stopped outside it, so the receive
        // thread waits just for the move.
        cache = std::move(cache_);
    }
    if (cache)
        cache->Stop();
    // The cache, whose OnOutput calls Play into receive_, is freed before receive_.
    cache.reset();
    if (receive_)
        receive_->ClosePlayback();
    receive_.reset();
    hasAudioData_ = false;
}

void TzovAudioRecv::AddPacket(const std::uint8_t* packet, std::size_t size) {
    if (!active_.load())
        return;
    std::lock_guard guard(cacheGuard_);
    if (cache_)
        cache_->Add(packet, size);
}

void TzovAudioRecv::SetMaxCacheTick(int ms) {
    // Stored even without a cache; Start does not read it and sets kDefaultDelayMs instead.
    maxCacheTick_ = ms;
    std::lock_guard guard(cacheGuard_);
    if (cache_)
        cache_->SetDelay(ms);
}

void TzovAudioRecv::Play(const std::uint8_t* packet, std::size_t size) {
    // A paused component also drops packets that the cache still plays out.
    if (!active_.load() || !receive_)
        return;
    receive_->PlayPacket(packet, size);
    hasAudioData_ = true;
}

void TzovAudioRecv::OnLevelTimer() {
    // Panels of the local user are fed by ShowLevel instead; the level is -1 until something was
    // decoded.
    if (local_ || !hasAudioData_ || !receive_)
        return;
    const int level = receive_->Level();
    if (level >= 0 && OnVolumeChange)
        OnVolumeChange(*this, level);
}

void TzovAudioRecv::ShowLevel(int level) {
    if (OnVolumeChange)
        OnVolumeChange(*this, level);
}

}  // namespace zov::audio
