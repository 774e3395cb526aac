// The video file source: libavformat demuxes, libavcodec decodes, libswscale
// scales each picture to the mode's size as bottom-up BGR. Runs on the source
// thread; the file loops at its end.
#include <utility>

#include "media/video/VideoSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace zov::video {

// Owns the libav objects of one open file. The destructor frees them in reverse order of creation,
// and each libav free call accepts a null member, so a partly failed OpenFile is cleaned up too.
struct VideoFileSource::Impl {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* sws = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    // End-of-file hits since the last decoded picture.
    int rewinds = 0;

    ~Impl() {
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    bool OpenFile(const std::string& path) {
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
            return false;
        }
        if (avformat_find_stream_info(format, nullptr) < 0) {
            return false;
        }
        const AVCodec* decoder = nullptr;
        // Chooses the video stream and its decoder together; a file without video fails here.
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream < 0 || decoder == nullptr) {
            return false;
        }
        codec = avcodec_alloc_context3(decoder);
        if (codec == nullptr ||
            avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) < 0) {
            return false;
        }
        // Decodes on the calling thread only.
        codec->thread_count = 1;
        if (avcodec_open2(codec, decoder, nullptr) < 0) {
            return false;
        }
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        return packet != nullptr && frame != nullptr;
    }

    // The next decoded picture in `frame`, rewinding once at the end.
    bool NextFrame() {
        // Receives first; only when the decoder asks for more input (EAGAIN) is another packet
        // read.
        for (;;) {
            const int got = avcodec_receive_frame(codec, frame);
            if (got == 0) {
                // The reset lets the file loop indefinitely; two end-of-file hits with no picture
                // between them return false.
                rewinds = 0;
                return true;
            }
            if (got == AVERROR_EOF) {
                // Seeks back to the start of the stream for the loop.
                if (++rewinds > 1 || av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD) < 0) {
                    return false;
                }
                // Flushing takes the decoder out of its drained state after the seek.
                avcodec_flush_buffers(codec);
                continue;
            }
            if (got != AVERROR(EAGAIN)) {
                return false;
            }
            const int read = av_read_frame(format, packet);
            if (read < 0) {
                // A null packet starts draining; receive then yields the remaining pictures, then
                // AVERROR_EOF, which triggers the rewind.
                avcodec_send_packet(codec, nullptr);  // drain, then EOF
                continue;
            }
            // Packets of other streams are dropped, and every packet is unreferenced before the
            // next read.
            if (packet->stream_index == stream) {
                avcodec_send_packet(codec, packet);
            }
            av_packet_unref(packet);
        }
    }
};

VideoFileSource::VideoFileSource(std::string path, int framesPerSecond)
    : PacedSource(framesPerSecond), path_(std::move(path)) {}

VideoFileSource::~VideoFileSource() {
    Close();
}

// Each call replaces impl_, dropping any previously open file. The mode is ignored here because
// Produce scales each picture to the mode it is given.
bool VideoFileSource::Prepare(const VideoMode&) {
    impl_ = std::make_unique<Impl>();
    if (!impl_->OpenFile(path_)) {
        qCWarning(lcVideo) << "video file cannot be read:" << path_.c_str();
        impl_.reset();
        return false;
    }
    return true;
}

bool VideoFileSource::Produce(std::uint8_t* bgr, const VideoMode& mode) {
    if (!impl_ || !impl_->NextFrame()) {
        return false;
    }
    AVFrame* f = impl_->frame;
    // Reuses the context while the source size, pixel format and mode stay the same; otherwise it
    // builds a new one.
    impl_->sws = sws_getCachedContext(
        impl_->sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), mode.width,
        mode.height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (impl_->sws == nullptr) {
        return false;
    }
    // Bottom-up: start at the last row and step backwards.
    const int stride = mode.width * 3;
    // For 160x120 the stride is 480 and writing starts at offset 57120 (row 119), moving up by a
    // negative stride.
    std::uint8_t* dst[4] = {bgr + static_cast<std::size_t>(mode.height - 1) * stride, nullptr,
                            nullptr, nullptr};
    const int dstStride[4] = {-stride, 0, 0, 0};
    sws_scale(impl_->sws, f->data, f->linesize, 0, f->height, dst, dstStride);
    // Frees the picture before the next receive reuses frame.
    av_frame_unref(f);
    return true;
}

}  // namespace zov::video
