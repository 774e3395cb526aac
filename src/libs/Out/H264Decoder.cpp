// The decoder behind libOut.so: libavcodec's own H.264 decoder in low-delay
// mode, one compressed frame in, at most one picture out, converted by
// libswscale into 24-bit DIB rows.
#include <algorithm>
#include <cstring>
#include <new>

#include "FrameNumbers.h"
#include "Out.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

struct ZovH264Decoder {
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;    // the picture handed out
    AVFrame* scratch = nullptr;  // receives from the codec
    SwsContext* toBgr = nullptr;
    int width = 0;
    int height = 0;
    // True from the start and after any damage: pictures are withheld until
    // a key frame decodes cleanly, so no smeared picture is ever shown.
    bool needKeyFrame = true;
    zov::h264::FrameNumberTracker frameNumbers;

    ~ZovH264Decoder() {
        avcodec_free_context(&codec);
        av_packet_free(&packet);
        av_frame_free(&frame);
        av_frame_free(&scratch);
        sws_freeContext(toBgr);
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

// Keeps the codec's complaints about damaged input off the terminal without
// touching the process-wide FFmpeg log level.
constexpr int kQuietLogOffset = AV_LOG_DEBUG;

bool OpenCodec(ZovH264Decoder& dec) {
    const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (h264 == nullptr) {
        return false;
    }
    dec.codec = avcodec_alloc_context3(h264);
    dec.packet = av_packet_alloc();
    dec.frame = av_frame_alloc();
    dec.scratch = av_frame_alloc();
    if (dec.codec == nullptr || dec.packet == nullptr || dec.frame == nullptr ||
        dec.scratch == nullptr) {
        return false;
    }
    AVCodecContext* c = dec.codec;
    c->log_level_offset = kQuietLogOffset;
    c->flags |= AV_CODEC_FLAG_LOW_DELAY;
    c->flags &= ~AV_CODEC_FLAG_OUTPUT_CORRUPT;
    // Frame threads would delay every picture by a frame per thread.
    c->thread_count = 1;
    // A stream that claims a much larger picture fails at buffer allocation
    // instead of making the decoder allocate for it. The margin covers the
    // codec's own alignment of the buffers (176 wide is allocated 192 wide).
    c->max_pixels = static_cast<int64_t>(dec.width + 64) * (dec.height + 64);
    return avcodec_open2(c, h264, nullptr) >= 0;
}

bool IsCleanPicture(const AVFrame& f) {
    return f.decode_error_flags == 0 && (f.flags & AV_FRAME_FLAG_CORRUPT) == 0;
}

// Writes the decoded picture as 24-bit BGR rows; bottom-up rows are written
// from the last row backwards with a negative stride.
bool WritePicture(ZovH264Decoder& dec, const AVFrame& f, uint8_t* output, int32_t rowOrder) {
    dec.toBgr = sws_getCachedContext(dec.toBgr, f.width, f.height,
                                     static_cast<AVPixelFormat>(f.format), dec.width, dec.height,
                                     AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (dec.toBgr == nullptr) {
        return false;
    }
    const int stride = dec.width * 3;
    uint8_t* dst[1] = {output};
    int dstStride[1] = {stride};
    if (rowOrder == ZOV_H264_ROWS_BOTTOM_UP) {
        dst[0] = output + static_cast<ptrdiff_t>(dec.height - 1) * stride;
        dstStride[0] = -stride;
    }
    return sws_scale(dec.toBgr, f.data, f.linesize, 0, f.height, dst, dstStride) == dec.height;
}

int32_t Decode(ZovH264Decoder& dec, const uint8_t* input, int32_t inputLength, uint8_t* output,
               int32_t capacity, int32_t* pictureSize, int32_t rowOrder) {
    // A missing reference frame is concealed by the codec without a word:
    // the frame numbers tell, and the pictures wait for the next key frame.
    if (dec.frameNumbers.Inspect(input, static_cast<std::size_t>(inputLength)).gap) {
        dec.needKeyFrame = true;
    }
    // The bitstream reader may read a little past the end of its input, so
    // the payload is copied into a packet with FFmpeg's zeroed padding rather
    // than handed over in the caller's buffer.
    if (av_new_packet(dec.packet, inputLength) < 0) {
        return ZOV_H264_DEC_CORRUPT;
    }
    std::memcpy(dec.packet->data, input, static_cast<size_t>(inputLength));
    const int sent = avcodec_send_packet(dec.codec, dec.packet);
    av_packet_unref(dec.packet);
    bool damaged = sent < 0 && sent != AVERROR(EAGAIN);

    // Low delay: the picture of this frame, if any, is ready now. Keep only
    // the newest should a payload hold more than one frame.
    bool havePicture = false;
    bool key = false;
    for (;;) {
        const int got = avcodec_receive_frame(dec.codec, dec.scratch);
        if (got < 0) {
            if (got != AVERROR(EAGAIN) && got != AVERROR_EOF) {
                damaged = true;
            }
            break;
        }
        if (!IsCleanPicture(*dec.scratch) || dec.scratch->width != dec.width ||
            dec.scratch->height != dec.height) {
            damaged = true;
            av_frame_unref(dec.scratch);
            continue;
        }
        key = dec.scratch->key_frame != 0;
        av_frame_unref(dec.frame);
        av_frame_move_ref(dec.frame, dec.scratch);
        havePicture = true;
    }
    AVFrame* latest = dec.frame;
    if (damaged) {
        dec.needKeyFrame = true;
        av_frame_unref(latest);
        return ZOV_H264_DEC_CORRUPT;
    }
    if (!havePicture) {
        return ZOV_H264_DEC_OK;  // nothing ready yet
    }
    if (dec.needKeyFrame && !key) {
        av_frame_unref(latest);
        return ZOV_H264_DEC_NEED_KEY_FRAME;
    }
    // The picture is sound, so the frames after it will be too, even when
    // this one does not fit the caller's buffer.
    dec.needKeyFrame = false;
    const int32_t size = dec.width * dec.height * 3;
    if (capacity < size) {
        av_frame_unref(latest);
        return ZOV_H264_DEC_OUTPUT_TOO_SMALL;
    }
    const bool written = WritePicture(dec, *latest, output, rowOrder);
    av_frame_unref(latest);
    if (!written) {
        return ZOV_H264_DEC_CORRUPT;
    }
    *pictureSize = size;
    return ZOV_H264_DEC_OK;
}

}  // namespace

extern "C" ZOV_OUT_API ZovH264Decoder* CreateH264Decoder(int32_t width, int32_t height) {
    if (!IsVideoModeSize(width, height)) {
        return nullptr;
    }
    try {
        auto* dec = new ZovH264Decoder;
        dec->width = width;
        dec->height = height;
        if (!OpenCodec(*dec)) {
            delete dec;
            return nullptr;
        }
        return dec;
    } catch (...) {
        return nullptr;
    }
}

extern "C" ZOV_OUT_API int32_t DecodeH264Data(ZovH264Decoder* decoder, const uint8_t* input,
                                              int32_t inputLength, uint8_t* output,
                                              int32_t* outputLength, int32_t rowOrder) {
    if (outputLength == nullptr) {
        return ZOV_H264_DEC_BAD_ARGUMENT;
    }
    const int32_t capacity = *outputLength;
    *outputLength = 0;
    if (decoder == nullptr || input == nullptr || output == nullptr || inputLength <= 0 ||
        capacity < 0 ||
        (rowOrder != ZOV_H264_ROWS_TOP_DOWN && rowOrder != ZOV_H264_ROWS_BOTTOM_UP)) {
        return ZOV_H264_DEC_BAD_ARGUMENT;
    }
    try {
        return Decode(*decoder, input, inputLength, output, capacity, outputLength, rowOrder);
    } catch (...) {
        return ZOV_H264_DEC_CORRUPT;
    }
}

extern "C" ZOV_OUT_API void DeleteH264Decoder(ZovH264Decoder* decoder) {
    delete decoder;
}
