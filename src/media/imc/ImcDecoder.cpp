/*
 * Wraps libavcodec's IMC decoder for mono blocks. The constructor allocates a frame and a packet
 * and opens a context; DecodeBlockFloat sends one block and drains the frames, and DecodeBlock
 * turns the result into 16-bit PCM. A failed open leaves context_ null, so every decode returns
 * silence.
 */
#include "media/imc/ImcDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/imc/ImcTables.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace zov::imc {

std::int16_t FloatToPcm16(float v) {
    // Rounds in the current rounding mode, then saturates: 0.5 gives 16384, while 1.0 gives 32768,
    // which clamps to 32767.
    const float scaled = std::nearbyint(v * 32768.0f);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

ImcDecoder::ImcDecoder() {
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    Open();
}

void ImcDecoder::Open() {
    if (!frame_ || !packet_)
        return;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_IMC);
    if (!codec)
        return;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return;
    // Sample rate, block alignment and a one-channel layout are set before avcodec_open2.
    ctx->sample_rate = kSampleRate;
    ctx->block_align = kBlockBytes;
    av_channel_layout_default(&ctx->ch_layout, 1);
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return;
    }
    context_ = ctx;
}

ImcDecoder::~ImcDecoder() {
    avcodec_free_context(&context_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
}

void ImcDecoder::Reset() {
    // A flush keeps the decoder's MDCT overlap; only a fresh context forgets it.
    avcodec_free_context(&context_);
    Open();
}

bool ImcDecoder::DecodeBlockFloat(const std::uint8_t* block, float* samples) {
    // The output is zeroed first, so every failure path yields silence.
    std::fill(samples, samples + kFrameSamples, 0.0f);
    if (!context_)
        return false;
    av_packet_unref(packet_);
    if (av_new_packet(packet_, kBlockBytes) < 0)
        return false;
    std::memcpy(packet_->data, block, kBlockBytes);

    bool ok = avcodec_send_packet(context_, packet_) >= 0;
    bool got = false;
    // Drain whatever the decoder has; one block gives one frame of 256 samples.
    while (ok) {
        const int r = avcodec_receive_frame(context_, frame_);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0) {
            ok = false;
            break;
        }
        // Only the first planar-float frame of exactly 256 samples is kept; any others are
        // unreferenced and dropped.
        if (frame_->format == AV_SAMPLE_FMT_FLTP && frame_->nb_samples == kFrameSamples && !got) {
            std::memcpy(samples, frame_->extended_data[0], sizeof(float) * kFrameSamples);
            got = true;
        }
        av_frame_unref(frame_);
    }
    av_packet_unref(packet_);
    ok = ok && got;
    // Each failed or empty block counts once in rejected_.
    if (!ok)
        rejected_++;
    return ok;
}

bool ImcDecoder::DecodeBlock(const std::uint8_t* block, std::int16_t* pcm) {
    float samples[kFrameSamples];
    const bool ok = DecodeBlockFloat(block, samples);
    // Conversion runs even on failure, which then gives zeros.
    for (int i = 0; i < kFrameSamples; i++)
        pcm[i] = FloatToPcm16(samples[i]);
    return ok;
}

}  // namespace zov::imc
