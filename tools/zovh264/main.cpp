// zovh264: encodes raw RGB or a synthetic scene into an H.264 Annex B file with
// libIn, and decodes such a file back into PNG pictures with libOut.
//
//   zovh264 encode OUT.h264 [--size WxH] [--frames N] [--scene pattern|natural]
//                  [--input FILE.rgb] [--fps N] [--key-interval N] [--rate KB]
//                  [--speed 0-9]
//   zovh264 decode IN.h264 OUTDIR [--size WxH]
//
// --input takes raw 24-bit RGB pictures with top-down rows (what
// `ffmpeg -pix_fmt rgb24 -f rawvideo` writes); they are turned into the
// capture layout the library expects.
#include <QDir>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "AnnexB.h"
#include "In.h"
#include "Out.h"
#include "TestScenes.h"

namespace {

using zov::h264::Scene;

// Positional arguments and --name values, collected after the command word.
struct Options {
    std::vector<std::string> positional;
    std::map<std::string, std::string> named;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    // Starts at 2 to skip the program name and the command.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "zovh264: %s needs a value\n", arg.c_str());
                return false;
            }
            // Every --name takes the next argument as its value, even when that argument starts
            // with "--"; a repeated name keeps the last value.
            options.named[arg.substr(2)] = argv[++i];
        } else {
            options.positional.push_back(arg);
        }
    }
    return true;
}

bool ParseSize(const std::string& text, int& width, int& height) {
    // Text after the height is ignored, so "176x144junk" passes, while zero or negative sizes
    // fail.
    return std::sscanf(text.c_str(), "%dx%d", &width, &height) == 2 && width > 0 && height > 0;
}

int IntOption(const Options& options, const std::string& name, int fallback) {
    const auto it = options.named.find(name);
    // atoi gives 0 for text that is not a number, so "--frames abc" means 0 frames.
    return it == options.named.end() ? fallback : std::atoi(it->second.c_str());
}

// Top-down RGB rows to the capture layout: bottom-up rows of blue, green, red.
void RgbToCaptureLayout(const uint8_t* rgb, int width, int height, uint8_t* dib) {
    // For example, the top-left pixel's R, G, B bytes land in the last row in memory as B, G, R.
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = rgb + y * stride;
        uint8_t* dst = dib + (height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
}

// Defaults: 176 x 144, the natural scene and 80 frames.
int Encode(const Options& options) {
    if (options.positional.size() != 1) {
        std::fprintf(stderr, "zovh264 encode: give one output file\n");
        return 2;
    }
    int width = 176;
    int height = 144;
    if (options.named.count("size") && !ParseSize(options.named.at("size"), width, height)) {
        std::fprintf(stderr, "zovh264: bad --size\n");
        return 2;
    }
    Scene scene = Scene::kNatural;
    if (options.named.count("scene") && !zov::h264::ParseScene(options.named.at("scene"), scene)) {
        std::fprintf(stderr, "zovh264: --scene is pattern or natural\n");
        return 2;
    }
    const std::size_t pictureSize = static_cast<std::size_t>(width) * height * 3;
    std::vector<uint8_t> raw;
    int frames = IntOption(options, "frames", 80);
    if (options.named.count("input")) {
        std::ifstream in(options.named.at("input"), std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "zovh264: cannot read %s\n", options.named.at("input").c_str());
            return 1;
        }
        raw.assign(std::istreambuf_iterator<char>(in), {});
        // Only whole pictures count. A 176 x 144 file holding 3.5 pictures (76032 bytes each)
        // gives 3, and --frames can lower that count but never raise it.
        const int available = static_cast<int>(raw.size() / pictureSize);
        frames = options.named.count("frames") ? std::min(frames, available) : available;
    }
    // Named options that are absent are passed as 0, except speed, which falls back to
    // ZOV_H264_DEFAULT_SPEED.
    ZovH264Encoder* encoder = CreateH264Encoder(
        IntOption(options, "fps", 0), IntOption(options, "key-interval", 0), width, height,
        IntOption(options, "rate", 0), IntOption(options, "speed", ZOV_H264_DEFAULT_SPEED));
    // Null is reported as a size the encoder cannot take.
    if (encoder == nullptr) {
        std::fprintf(stderr,
                     "zovh264: no encoder for %dx%d (sizes: 160x120 176x144 320x240 "
                     "352x288 640x480)\n",
                     width, height);
        return 1;
    }
    std::ofstream out(options.positional[0], std::ios::binary);
    std::vector<uint8_t> picture(pictureSize);
    std::vector<uint8_t> compressed(921701);
    long long total = 0;
    int produced = 0;
    int keys = 0;
    for (int i = 0; i < frames; ++i) {
        if (raw.empty()) {
            zov::h264::DrawScene(scene, i, width, height, picture.data());
        } else {
            RgbToCaptureLayout(raw.data() + i * pictureSize, width, height, picture.data());
        }
        // length goes in as the buffer's capacity and comes back as the number of bytes written.
        int32_t length = static_cast<int32_t>(compressed.size());
        uint8_t key = 0;
        const int32_t rc =
            EncodeH264Data(encoder, picture.data(), static_cast<int32_t>(pictureSize),
                           compressed.data(), &length, &key);
        if (rc != ZOV_H264_ENC_OK) {
            std::fprintf(stderr, "zovh264: frame %d not encoded (%d)\n", i, rc);
            // A failed frame writes nothing and still counts against the final status.
            continue;
        }
        out.write(reinterpret_cast<const char*>(compressed.data()), length);
        total += length;
        // Only frames that produced bytes count, so a frame encoded to zero length also makes the
        // exit status 1.
        produced += length > 0;
        keys += key != 0;
    }
    DeleteH264Encoder(encoder);
    // The stream's failure state is sticky, so one check after the loop catches a failed open or
    // any failed write.
    if (!out) {
        std::fprintf(stderr, "zovh264: cannot write %s\n", options.positional[0].c_str());
        return 1;
    }
    std::printf("%dx%d: %d frames, %d key frames, %lld bytes\n", width, height, produced, keys,
                total);
    // Exit 0 only when every requested frame produced output.
    return produced == frames ? 0 : 1;
}

// Pictures are read at --size, default 176 x 144, which is also the size the decoder is created
// for and the size QImage is given.
int Decode(const Options& options) {
    if (options.positional.size() != 2) {
        std::fprintf(stderr, "zovh264 decode: give the input file and an output folder\n");
        return 2;
    }
    int width = 176;
    int height = 144;
    if (options.named.count("size") && !ParseSize(options.named.at("size"), width, height)) {
        std::fprintf(stderr, "zovh264: bad --size\n");
        return 2;
    }
    std::ifstream in(options.positional[0], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "zovh264: cannot read %s\n", options.positional[0].c_str());
        return 1;
    }
    const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), {});
    const QDir folder(QString::fromStdString(options.positional[1]));
    // mkpath(".") creates the folder itself, parents included.
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "zovh264: cannot create %s\n", options.positional[1].c_str());
        return 1;
    }
    ZovH264Decoder* decoder = CreateH264Decoder(width, height);
    if (decoder == nullptr) {
        std::fprintf(stderr, "zovh264: no decoder for %dx%d\n", width, height);
        return 1;
    }
    // The stream is cut into access units so that each DecodeH264Data call receives one compressed
    // frame.
    const auto frames = zov::h264::SplitAccessUnits(stream.data(), stream.size());
    std::vector<uint8_t> picture(ZOV_H264_MAX_PICTURE_BYTES);
    int written = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        int32_t size = static_cast<int32_t>(picture.size());
        const int32_t rc =
            DecodeH264Data(decoder, frames[i].data(), static_cast<int32_t>(frames[i].size()),
                           picture.data(), &size, ZOV_H264_ROWS_TOP_DOWN);
        // A frame that gives no picture is skipped and still counts against the final status.
        if (rc != ZOV_H264_DEC_OK || size == 0) {
            std::fprintf(stderr, "zovh264: frame %zu gave no picture (%d)\n", i, rc);
            continue;
        }
        const QImage image(picture.data(), width, height, width * 3, QImage::Format_BGR888);
        const QString name =
            folder.filePath(QStringLiteral("frame_%1.png").arg(i, 4, 10, QChar('0')));
        if (!image.save(name, "PNG")) {
            std::fprintf(stderr, "zovh264: cannot write %s\n", qPrintable(name));
            // A failed save stops decoding altogether.
            break;
        }
        ++written;
    }
    DeleteH264Decoder(decoder);
    std::printf("%zu frames, %d pictures written\n", frames.size(), written);
    // Exit 0 only when every access unit gave a written picture.
    return written == static_cast<int>(frames.size()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // Fewer than two arguments, or a --name with no value, prints the usage and exits 2.
    if (argc < 2 || !ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: zovh264 encode OUT.h264 [--size WxH] [--frames N] "
                     "[--scene pattern|natural] [--input FILE.rgb] [--fps N] "
                     "[--key-interval N] [--rate KB] [--speed 0-9]\n"
                     "       zovh264 decode IN.h264 OUTDIR [--size WxH]\n");
        return 2;
    }
    // Options are parsed before the command word is checked, so an unknown command still exits 2
    // only after parsing succeeds.
    const std::string command = argv[1];
    if (command == "encode") {
        return Encode(options);
    }
    if (command == "decode") {
        return Decode(options);
    }
    std::fprintf(stderr, "zovh264: unknown command %s\n", command.c_str());
    return 2;
}
