/*
 * Builds a JPEG background picture from a room number. Draw derives a colour scheme, five rings
 * and a wave band from a pseudo-random sequence seeded only by the room number, so the same number
 * always yields the same picture. MakeRoomPicture converts that RGB buffer to full-range YUV 4:2:0
 * and encodes it as a single MJPEG frame. Empty output means the encoder was not found or a step
 * failed.
 */
#include "RoomPicture.h"

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

namespace zov::server {

namespace {

struct Rgb {
    double r, g, b;
};

// HSV-to-RGB conversion. Hue wraps modulo 1, so 1.3 gives the same colour as 0.3; h is split into
// one of six sectors and the fraction f within it.
Rgb HueToRgb(double hue, double saturation, double value) {
    const double h = std::fmod(hue, 1.0) * 6.0;
    const int sector = static_cast<int>(h);
    const double f = h - sector;
    const double p = value * (1 - saturation);
    const double q = value * (1 - saturation * f);
    const double t = value * (1 - saturation * (1 - f));
    switch (sector % 6) {
        case 0:
            return {value, t, p};
        case 1:
            return {q, value, p};
        case 2:
            return {p, value, t};
        case 3:
            return {p, q, value};
        case 4:
            return {t, p, value};
        default:
            return {value, p, q};
    }
}

// Draws the picture into an RGB buffer (0..1 per channel).
std::vector<Rgb> Draw(std::int32_t roomId, int width, int height) {
    // The seed depends only on the room number. Each next() applies three shift-and-xor steps and
    // returns a value from 0 to 0.9999 in steps of 0.0001.
    std::uint32_t seed = static_cast<std::uint32_t>(roomId) * 2654435761u;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return (seed % 10000) / 10000.0;
    };
    const double hue = next();
    const Rgb top = HueToRgb(hue, 0.25, 0.98);
    // The bottom hue is slightly offset from the top one, and the accent sits half the colour
    // wheel away for contrast.
    const Rgb bottom = HueToRgb(hue + 0.08, 0.35, 0.90);
    const Rgb accent = HueToRgb(hue + 0.5, 0.30, 0.95);
    struct Ring {
        double x, y, radius, width;
    };
    std::vector<Ring> rings;
    for (int i = 0; i < 5; ++i) {
        // Ring centres fall inside the picture; the radius is 20 plus up to 35% of the width, and
        // the line width is 4 to 18.
        rings.push_back(
            {next() * width, next() * height, 20 + next() * width * 0.35, 4 + next() * 14});
    }
    const double waveFrequency = 2 + next() * 4;
    const double wavePhase = next() * 6.28;

    std::vector<Rgb> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const double v = static_cast<double>(y) / (height - 1);
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / (width - 1);
            Rgb c{top.r + (bottom.r - top.r) * v, top.g + (bottom.g - top.g) * v,
                  top.b + (bottom.b - top.b) * v};
            double glow = 0;
            for (const auto& ring : rings) {
                const double d = std::hypot(x - ring.x, y - ring.y);
                const double edge = std::abs(d - ring.radius) / ring.width;
                // Glow falls off as a Gaussian of the distance from the ring's edge, measured in
                // ring widths: 0.35 on the edge, about 0.13 one width away.
                glow += std::exp(-edge * edge) * 0.35;
            }
            const double wave = 0.5 + 0.5 * std::sin(u * waveFrequency * 6.28 + wavePhase +
                                                     std::sin(v * 3.0) * 1.5);
            // A soft horizontal band around 75% of the height, pushed down by up to 0.08 as the
            // wave rises.
            const double band = std::exp(-std::pow((v - 0.75 - 0.08 * wave) * 9, 2)) * 0.3;
            // Rings and band together blend the gradient toward the accent colour, never past a
            // full blend.
            const double mix = std::min(1.0, glow + band);
            c.r += (accent.r - c.r) * mix;
            c.g += (accent.g - c.g) * mix;
            c.b += (accent.b - c.b) * mix;
            pixels[static_cast<std::size_t>(y) * width + x] = c;
        }
    }
    return pixels;
}

std::uint8_t Clamp8(double v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

}  // namespace

std::string MakeRoomPicture(std::int32_t roomId, int width, int height) {
    // Dimensions are rounded down to even numbers for the halved chroma planes, so 481 x 361
    // becomes 480 x 360.
    width &= ~1;
    height &= ~1;
    const std::vector<Rgb> pixels = Draw(roomId, width, height);

    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec) {
        return {};
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    std::string jpeg;
    if (ctx && frame && packet) {
        ctx->width = width;
        ctx->height = height;
        ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
        ctx->time_base = {1, 25};
        // Fixed quantiser: QSCALE with global_quality set to the lambda for quantiser 3, and the
        // frame's quality carries the same value.
        ctx->flags |= AV_CODEC_FLAG_QSCALE;
        ctx->global_quality = FF_QP2LAMBDA * 3;
        frame->format = ctx->pix_fmt;
        frame->width = width;
        frame->height = height;
        frame->quality = ctx->global_quality;
        if (avcodec_open2(ctx, codec, nullptr) == 0 && av_frame_get_buffer(frame, 0) == 0) {
            // Full-range BT.601, chroma averaged over 2x2 blocks.
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const Rgb& p = pixels[static_cast<std::size_t>(y) * width + x];
                    // Rows are addressed through linesize, which can be wider than the picture
                    // because of padding.
                    frame->data[0][y * frame->linesize[0] + x] =
                        Clamp8(255 * (0.299 * p.r + 0.587 * p.g + 0.114 * p.b));
                }
            }
            for (int y = 0; y < height / 2; ++y) {
                for (int x = 0; x < width / 2; ++x) {
                    double r = 0, g = 0, b = 0;
                    for (int dy = 0; dy < 2; ++dy) {
                        for (int dx = 0; dx < 2; ++dx) {
                            const Rgb& p =
                                pixels[static_cast<std::size_t>(2 * y + dy) * width + 2 * x + dx];
                            r += p.r / 4;
                            g += p.g / 4;
                            b += p.b / 4;
                        }
                    }
                    // Cb and Cr are centred on 128, and Clamp8 keeps out-of-range results within
                    // 0..255.
                    frame->data[1][y * frame->linesize[1] + x] =
                        Clamp8(128 + 255 * (-0.168736 * r - 0.331264 * g + 0.5 * b));
                    frame->data[2][y * frame->linesize[2] + x] =
                        Clamp8(128 + 255 * (0.5 * r - 0.418688 * g - 0.081312 * b));
                }
            }
            frame->pts = 0;
            // Sending nullptr after the frame flushes the encoder, so the one packet can be
            // received.
            if (avcodec_send_frame(ctx, frame) == 0 && avcodec_send_frame(ctx, nullptr) == 0 &&
                avcodec_receive_packet(ctx, packet) == 0) {
                jpeg.assign(reinterpret_cast<const char*>(packet->data),
                            static_cast<std::size_t>(packet->size));
            }
        }
    }
    // Freed on every path, including when allocation, opening or encoding failed.
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return jpeg;
}

}  // namespace zov::server
