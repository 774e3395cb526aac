// The encoder behind libIn.so: capture-layout pictures (bottom-up BGR rows)
// are converted to YUV 4:2:0 by libswscale and compressed by libx264 through
// libavcodec, one Annex B access unit per picture with no frame delay.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "In.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

struct ZovH264Encoder {
    AVCodecContext* codec = nullptr;
    SwsContext* toYuv = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
    int width = 0;
    int height = 0;
    int64_t nextPts = 0;
    // Set when a compressed frame could not be handed out: the receivers then
    // miss a reference, so the next picture is forced to be a key frame.
    bool forceKeyFrame = false;

    ~ZovH264Encoder() {
        avcodec_free_context(&codec);
        sws_freeContext(toYuv);
        av_frame_free(&picture);
        av_packet_free(&packet);
    }
};

namespace {

bool IsVideoModeSize(int width, int height) {
    static constexpr int kModes[][2] = {{160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}};
    for (const auto& mode : kModes) {
        if (mode[0] == width && mode[1] == height) {
            return true;
        }
    }
    return false;
}

const char* PresetForSpeed(int speed) {
    static constexpr const char* kPresets[] = {"ultrafast", "superfast", "veryfast", "faster",
                                               "fast",      "medium",    "slow",     "slower",
                                               "veryslow",  "placebo"};
    return kPresets[std::clamp(speed, 0, 9)];
}

// Messages of a library inside a chat client would only land on a terminal
// nobody watches; lowering this context's levels keeps them out of stderr
// without touching the process-wide FFmpeg log level.
constexpr int kQuietLogOffset = AV_LOG_DEBUG;

bool OpenCodec(ZovH264Encoder& enc, int frameRate, int keyInterval, int rateKBytes, int speed) {
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (x264 == nullptr) {
        return false;
    }
    enc.codec = avcodec_alloc_context3(x264);
    if (enc.codec == nullptr) {
        return false;
    }
    AVCodecContext* c = enc.codec;
    c->log_level_offset = kQuietLogOffset;
    c->width = enc.width;
    c->height = enc.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, frameRate};
    c->framerate = AVRational{frameRate, 1};
    c->gop_size = keyInterval;
    c->keyint_min = keyInterval;
    c->max_b_frames = 0;
    // One thread: a picture of at most 640 x 480 is cheap, the output stays
    // one slice per frame and the result does not depend on the machine.
    c->thread_count = 1;
    // The ceiling grows with the picture: rateKBytes is for 176 x 144.
    const int64_t pixels = int64_t{enc.width} * enc.height;
    const int64_t ceilingBits = int64_t{rateKBytes} * 8000 * pixels / (176 * 144);
    c->rc_max_rate = ceilingBits;
    c->rc_buffer_size = static_cast<int>(std::min<int64_t>(ceilingBits, INT32_MAX));

    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", PresetForSpeed(speed), 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    av_dict_set(&options, "profile", "baseline", 0);
    av_dict_set(&options, "crf", "23", 0);
    av_dict_set(&options, "forced-idr", "1", 0);
    // Key frames only on the fixed interval (no scene-cut key frames), and
    // SPS/PPS in front of every one of them so that any key frame is a start.
    char params[128];
    std::snprintf(params, sizeof params,
                  "keyint=%d:min-keyint=%d:scenecut=0:bframes=0:repeat-headers=1:aud=0",
                  keyInterval, keyInterval);
    av_dict_set(&options, "x264-params", params, 0);
    const int opened = avcodec_open2(c, x264, &options);
    av_dict_free(&options);
    return opened >= 0;
}

bool AllocateBuffers(ZovH264Encoder& enc) {
    enc.picture = av_frame_alloc();
    enc.packet = av_packet_alloc();
    if (enc.picture == nullptr || enc.packet == nullptr) {
        return false;
    }
    enc.picture->format = AV_PIX_FMT_YUV420P;
    enc.picture->width = enc.width;
    enc.picture->height = enc.height;
    if (av_frame_get_buffer(enc.picture, 0) < 0) {
        return false;
    }
    enc.toYuv = sws_getContext(enc.width, enc.height, AV_PIX_FMT_BGR24, enc.width, enc.height,
                               AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    return enc.toYuv != nullptr;
}

// Converts the bottom-up BGR picture into the codec's YUV frame: reading from
// the last row with a negative stride turns it the right way up for free.
bool ConvertPicture(ZovH264Encoder& enc, const uint8_t* input) {
    if (av_frame_make_writable(enc.picture) < 0) {
        return false;
    }
    const int stride = enc.width * 3;
    const uint8_t* const src[1] = {input + static_cast<ptrdiff_t>(enc.height - 1) * stride};
    const int srcStride[1] = {-stride};
    return sws_scale(enc.toYuv, src, srcStride, 0, enc.height, enc.picture->data,
                     enc.picture->linesize) == enc.height;
}

int32_t Encode(ZovH264Encoder& enc, const uint8_t* input, uint8_t* output, int32_t* outputLength,
               uint8_t* keyFrame) {
    const int32_t capacity = *outputLength;
    *outputLength = 0;
    if (!ConvertPicture(enc, input)) {
        return ZOV_H264_ENC_FAILED;
    }
    enc.picture->pts = enc.nextPts++;
    enc.picture->pict_type = enc.forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(enc.codec, enc.picture) < 0) {
        enc.forceKeyFrame = true;
        return ZOV_H264_ENC_FAILED;
    }
    // Zero-latency tuning gives one packet per picture; should the codec ever
    // hold a picture back, the frame is simply empty this time.
    int32_t written = 0;
    bool key = false;
    bool tooSmall = false;
    for (;;) {
        const int got = avcodec_receive_packet(enc.codec, enc.packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
            break;
        }
        if (got < 0) {
            enc.forceKeyFrame = true;
            return ZOV_H264_ENC_FAILED;
        }
        if (enc.packet->size > capacity - written) {
            tooSmall = true;
        } else {
            std::memcpy(output + written, enc.packet->data, static_cast<size_t>(enc.packet->size));
            written += enc.packet->size;
            key = key || (enc.packet->flags & AV_PKT_FLAG_KEY) != 0;
        }
        av_packet_unref(enc.packet);
    }
    if (tooSmall) {
        enc.forceKeyFrame = true;
        return ZOV_H264_ENC_OUTPUT_TOO_SMALL;
    }
    if (written > 0) {
        enc.forceKeyFrame = false;
    }
    *outputLength = written;
    if (keyFrame != nullptr) {
        *keyFrame = key ? 1 : 0;
    }
    return ZOV_H264_ENC_OK;
}

}  // namespace

extern "C" ZOV_IN_API ZovH264Encoder* CreateH264Encoder(int32_t frameRate, int32_t keyInterval,
                                                        int32_t width, int32_t height,
                                                        int32_t rateKBytes, int32_t speed) {
    if (!IsVideoModeSize(width, height)) {
        return nullptr;
    }
    try {
        auto* enc = new ZovH264Encoder;
        enc->width = width;
        enc->height = height;
        const int rate = frameRate > 0 ? std::min(frameRate, 1000) : ZOV_H264_DEFAULT_FRAME_RATE;
        const int interval =
            keyInterval > 0 ? std::min(keyInterval, 10000) : ZOV_H264_DEFAULT_KEY_INTERVAL;
        const int kbytes =
            rateKBytes > 0 ? std::min(rateKBytes, 100000) : ZOV_H264_DEFAULT_RATE_KBYTES;
        const int level = speed >= 0 ? speed : ZOV_H264_DEFAULT_SPEED;
        if (!OpenCodec(*enc, rate, interval, kbytes, level) || !AllocateBuffers(*enc)) {
            delete enc;
            return nullptr;
        }
        return enc;
    } catch (...) {
        return nullptr;
    }
}

extern "C" ZOV_IN_API int32_t EncodeH264Data(ZovH264Encoder* encoder, const uint8_t* input,
                                             int32_t inputLength, uint8_t* output,
                                             int32_t* outputLength, uint8_t* keyFrame) {
    if (keyFrame != nullptr) {
        *keyFrame = 0;
    }
    if (outputLength == nullptr) {
        return ZOV_H264_ENC_BAD_ARGUMENT;
    }
    if (encoder == nullptr || input == nullptr || output == nullptr || *outputLength < 0 ||
        inputLength < encoder->width * encoder->height * 3) {
        *outputLength = 0;
        return ZOV_H264_ENC_BAD_ARGUMENT;
    }
    try {
        return Encode(*encoder, input, output, outputLength, keyFrame);
    } catch (...) {
        *outputLength = 0;
        return ZOV_H264_ENC_FAILED;
    }
}

extern "C" ZOV_IN_API void DeleteH264Encoder(ZovH264Encoder* encoder) {
    delete encoder;
}
