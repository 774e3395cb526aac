// Video pipeline load, in processor time (other work on the machine does not
// tilt it), each figure beside a reference measured in the same run:
// - receiving: fifteen 176 x 144 streams at 8 frames a second through their
//   caches (3 ms timers), reassembly, decoding, the area's rules and painting
//   into a 176 x 144 picture, as a share of one core, beside the Out library
//   alone decoding the same frames; memory per stream;
// - sending: per frame, a 640 x 480 YUYV camera frame converted to 176 x 144,
//   the raw frame, encoding and fragmenting, beside the In library alone.
#include <time.h>

#include <QImage>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchFigures.h"
#include "common/Clock.h"
#include "libs/In/In.h"
#include "libs/Out/Out.h"
#include "media/video/VideoDisplay.h"
#include "media/video/VideoReceive.h"
#include "media/video/VideoSend.h"
#include "media/video/ui/CameraSource.h"

using namespace zov;
using namespace zov::video;

namespace {

// Fifteen receiving pipelines in the first measurement, and fifteen decoders in its reference.
constexpr int kStreams = 15;
// With the extra second of delay added later, streamSeconds comes to (80 × 125 + 1000) / 1000 = 11
// s.
constexpr int kFrames = 80;  // 10 s at 8 frames a second
// Every picture, buffer, encoder and decoder here uses this mode's width, height and PictureBytes
// size.
const VideoMode kMode = kModes[1];

// CPU time of the whole process, all threads included, so waiting does not count but this
// process's other threads do.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Index f in each vector is frame f: the drawn picture, the encoded frame (which starts with a
// kHeaderSize header, since the decoder reference skips it), and the fragments split from that
// frame.
struct Stream {
    std::vector<std::vector<std::uint8_t>> pictures;
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<std::vector<std::vector<std::uint8_t>>> fragments;  // per frame
};

// Encodes kFrames test-pattern pictures once, on a fake clock, and splits each encoded frame into
// stamped fragments that every receiver is fed.
Stream MakeStream() {
    Stream s;
    std::int64_t now = 1'000'000;
    TVideoCompress compress([&now] { return now; });
    compress.SetMode(kMode.index);
    compress.Open();
    TVideoSplitPackage split;
    std::uint32_t stamp = 10'000;
    // One buffer reused for every frame: the header followed by the picture.
    std::vector<std::uint8_t> raw(kHeaderSize + kMode.PictureBytes());
    for (int i = 0; i < kFrames; ++i) {
        std::vector<std::uint8_t> picture(kMode.PictureBytes());
        DrawTestPattern(picture.data(), kMode.width, kMode.height, static_cast<std::uint32_t>(i));
        FrameHeader h;
        h.mode = kMode.index;
        h.width = kMode.width;
        h.height = kMode.height;
        h.total = kMode.PictureBytes();
        h.Write(raw.data());
        std::copy(picture.begin(), picture.end(), raw.begin() + kHeaderSize);
        const int size = compress.Encode(raw.data(), static_cast<int>(raw.size()));
        s.frames.emplace_back(compress.Output(), compress.Output() + size);
        s.pictures.push_back(std::move(picture));
        std::vector<std::vector<std::uint8_t>> fragments;
        int fs = 0;
        bool more = true;
        // Stops when Split fails or reports no more; k is the fragment index and fs receives each
        // fragment's length.
        for (int k = 0; more && split.Split(compress.Output(), size, k, fs, more); ++k) {
            // Stamps rise by one per fragment and by 124 more after each frame. With one fragment
            // per frame, 10000 then 10001 + 124 = 10125, so stamps step by 125 like the clock.
            PutI32(split.Fragment() + offset::kStamp, static_cast<std::int32_t>(stamp++));
            fragments.emplace_back(split.Fragment(), split.Fragment() + fs);
        }
        s.fragments.push_back(std::move(fragments));
        stamp += 124;
        now += 125;
    }
    return s;
}

// Fragments go into cache, the cache's output goes to display.ShowFrame, and display calls Paint.
// The cache's timers run on the given scheduler.
struct Receiver {
    explicit Receiver(IScheduler& scheduler)
        : canvas(kMode.width, kMode.height, QImage::Format_RGB32),
          display([this](const Dib& b, int x, int y, bool repaint) { Paint(b, x, y, repaint); }),
          cache(scheduler) {
        display.SetAreaSize(kMode.width, kMode.height);
        display.Start();
        cache.SetOnOutput([this](const std::uint8_t* f, int n) { display.ShowFrame(f, n); });
        cache.Start();
    }
    // What the paint box does: the bitmap as a picture, then paintEvent.
    void Paint(const Dib& b, int x, int y, bool repaint) {
        // On a new bitmap, rows are copied in reverse order, because the Dib holds them bottom-up.
        // For 144 rows, row 0 of held comes from row 143 of b, and each row is width × 3 bytes.
        if (!repaint) {
            held = QImage(b.width, b.height, QImage::Format_BGR888);
            for (int row = 0; row < b.height; ++row) {
                std::memcpy(
                    held.scanLine(row),
                    b.bytes.data() + static_cast<std::size_t>(b.height - 1 - row) * b.width * 3,
                    static_cast<std::size_t>(b.width) * 3);
            }
            offset = QPoint(-x, -y);
        }
        // New bitmap or repaint, held is drawn at the saved offset onto the canvas, and painted
        // counts every call.
        QPainter painter(&canvas);
        painter.drawImage(offset, held);
        ++painted;
    }
    QImage canvas;
    QImage held;
    QPoint offset;
    long painted = 0;
    TVideoDisplay display;
    TVideoCache cache;
};

}  // namespace

int main() {
    const Stream stream = MakeStream();
    // load[0] is the pipeline's share of a core and load[1] that of the Out reference, both in
    // percent.
    double load[3] = {};
    std::printf("loadavg: %s\n", bench::LoadAverageText().c_str());

    // Receiving: fifteen pipelines in virtual time (10 s of stream and the
    // one-second delay), each frame's fragments added every 125 ms.
    const long rssBefore = bench::OwnResidentKiB();
    double pipelineCpu = 0;
    long shown = 0;
    {
        // Virtual time: timers fire only inside Advance, so the figures do not depend on the wall
        // clock.
        ManualScheduler clock;
        std::vector<std::unique_ptr<Receiver>> receivers;
        for (int i = 0; i < kStreams; ++i) {
            receivers.push_back(std::make_unique<Receiver>(clock));
        }
        // Receiver construction is left out of the CPU figure.
        const double start = CpuSeconds();
        for (int f = 0; f < kFrames; ++f) {
            for (auto& r : receivers) {
                for (const auto& fragment : stream.fragments[f]) {
                    r->cache.Add(fragment.data(), static_cast<int>(fragment.size()));
                }
            }
            // After every receiver has this frame's fragments, time moves 125 ms, firing the
            // caches' due timers.
            clock.Advance(125);
        }
        // The extra second lets the caches' one-second delay release the last frames.
        clock.Advance(1000);
        pipelineCpu = CpuSeconds() - start;
        // Read while the receivers are still alive, so the difference holds their memory.
        const long rssAfter = bench::OwnResidentKiB();
        for (auto& r : receivers) {
            shown += r->cache.GetStats().shown;
        }
        std::printf("memory per received stream: %.0f kB (RSS %ld -> %ld kB)\n",
                    static_cast<double>(rssAfter - rssBefore) / kStreams, rssBefore, rssAfter);
    }
    const double streamSeconds = (kFrames * 125 + 1000) / 1000.0;
    // CPU seconds over the 11 s of stream, as a percentage. For example, 0.22 s of CPU gives 2%.
    load[0] = pipelineCpu / streamSeconds * 100.0;

    // Reference: the Out library alone, fifteen decoders, the same frames.
    double outCpu = 0;
    {
        std::vector<ZovH264Decoder*> decoders;
        for (int i = 0; i < kStreams; ++i) {
            decoders.push_back(CreateH264Decoder(kMode.width, kMode.height));
        }
        std::vector<std::uint8_t> out(kCodecCapacity);
        const double start = CpuSeconds();
        for (int f = 0; f < kFrames; ++f) {
            for (auto* d : decoders) {
                // Reset on every call, since the decoder writes the output length back into it.
                std::int32_t length = kCodecCapacity;
                // The decoder gets each frame without its leading header.
                DecodeH264Data(d, stream.frames[f].data() + kHeaderSize,
                               static_cast<std::int32_t>(stream.frames[f].size()) - kHeaderSize,
                               out.data(), &length, ZOV_H264_ROWS_BOTTOM_UP);
            }
        }
        outCpu = CpuSeconds() - start;
        for (auto* d : decoders) {
            DeleteH264Decoder(d);
        }
    }
    load[1] = outCpu / streamSeconds * 100.0;
    std::printf(
        "receiving, 15 streams 176x144 at 8 fps: %.2f%% of one core (%ld frames shown); "
        "Out alone: %.2f%%; ratio %.2f (goal < 5%%)\n",
        load[0], shown, load[1], load[0] / load[1]);

    // Sending: per frame, camera conversion + raw frame + encode + fragments.
    double sendCpu = 0;
    double inCpu = 0;
    {
        // YUYV uses 2 bytes per pixel, so the fill loop writes 1280 bytes on each of the 480
        // lines.
        QVideoFrame camera(QVideoFrameFormat(QSize(640, 480), QVideoFrameFormat::Format_YUYV));
        camera.map(QVideoFrame::WriteOnly);
        for (int y = 0; y < 480; ++y) {
            std::uint8_t* line =
                camera.bits(0) + static_cast<std::ptrdiff_t>(y) * camera.bytesPerLine(0);
            for (int x = 0; x < 1280; ++x) {
                line[x] = static_cast<std::uint8_t>((x + y) & 0xFF);
            }
        }
        camera.unmap();
        VideoFrameConverter converter;
        std::vector<std::uint8_t> picture(kMode.PictureBytes());
        std::int64_t now = 1'000'000;
        long fragments = 0;
        // The clock is the local now, and the source factory returns no source; frames come in
        // only through OnRawFrame below.
        TzovVideoSend send(
            [&now] { return now; },
            [](int, const std::string&) -> std::unique_ptr<IVideoSource> { return nullptr; });
        send.SetVideoMode(kMode.index);
        send.SetCaptureFrameRate(8);
        send.SetCompressFrameRate(100);
        // Counts every fragment the sender hands out across all 80 frames.
        send.SetFragmentHandler([&fragments](const std::uint8_t*, int) { ++fragments; });
        send.Start(1, "bench", "127.0.0.1", 9000, -1, "");
        TVideoCaptureForm capture([&now] { return now; }, nullptr);
        std::vector<std::uint8_t> raw(kHeaderSize + kMode.PictureBytes());
        const double start = CpuSeconds();
        for (int f = 0; f < kFrames; ++f) {
            // The conversion cost is measured even though its output is overwritten on the next
            // line.
            converter.Convert(camera, kMode, picture.data());
            // Overlay the pattern so the encoder sees the same motion as below.
            std::memcpy(picture.data(), stream.pictures[f].data(), picture.size());
            FrameHeader h;
            h.mode = kMode.index;
            h.width = kMode.width;
            h.height = kMode.height;
            h.total = kMode.PictureBytes();
            h.Write(raw.data());
            std::memcpy(raw.data() + kHeaderSize, picture.data(), picture.size());
            send.OnRawFrame(raw.data(), static_cast<int>(raw.size()));
            now += 125;
        }
        // Average CPU time per frame over the 80 frames, from conversion through fragmenting.
        sendCpu = (CpuSeconds() - start) / kFrames;
        send.Stop();

        ZovH264Encoder* encoder = CreateH264Encoder(0, 10, kMode.width, kMode.height, 15, 4);
        std::vector<std::uint8_t> out(kCodecCapacity);
        const double inStart = CpuSeconds();
        for (int f = 0; f < kFrames; ++f) {
            std::int32_t length = kCodecCapacity;
            std::uint8_t key = 0;
            // The reference encodes the bare pictures, without the header the sender's raw frames
            // carry.
            EncodeH264Data(encoder, stream.pictures[f].data(),
                           static_cast<std::int32_t>(stream.pictures[f].size()), out.data(),
                           &length, &key);
        }
        inCpu = (CpuSeconds() - inStart) / kFrames;
        DeleteH264Encoder(encoder);
        std::printf(
            "sending 176x144 at 8 fps: %.3f ms per frame (%ld fragments); In alone: %.3f ms; "
            "ratio %.2f\n",
            sendCpu * 1000, fragments, inCpu * 1000, sendCpu / inCpu);
    }
    // Printed again after the run, so a change in machine load during the measurements shows.
    std::printf("loadavg: %s\n", bench::LoadAverageText().c_str());
    return 0;
}
