// IMC codec speed as real-time multiples on one core ("realtime" counter =
// seconds of audio per second of work). Goals: encode >= 300x, decode >= 1000x.
// FfmpegCliDecode runs `ffmpeg -i imc.wav -f null -` on the same stream for
// comparison (process start included, so it is a floor for FFmpeg itself);
// LibavcodecDecode is FFmpeg's decoder without our glue.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "media/imc/ImcDecoder.h"
#include "media/imc/ImcEncoder.h"
#include "media/imc/WavFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace {

using namespace zov::imc;

// The material is 20 s long, so each encode or decode pass covers 20 s of audio.
constexpr double kSeconds = 20.0;

// Speech-like test material: voiced harmonics with a wandering pitch and
// syllable envelope, plus breath noise.
const std::vector<std::int16_t>& Material() {
    // Built once on first use and shared by every benchmark. Seed 1 makes the noise the same in
    // every run.
    static const std::vector<std::int16_t> pcm = [] {
        std::mt19937 gen(1);
        std::normal_distribution<double> noise(0, 1);
        const auto n = static_cast<std::size_t>(kSeconds * kSampleRate);
        std::vector<std::int16_t> out(n);
        double phase = 0;
        for (std::size_t i = 0; i < n; i++) {
            const double t = static_cast<double>(i) / kSampleRate;
            // Pitch swings between 100 and 180 Hz, 0.7 times a second. Phase is summed per sample
            // rather than computed from t, so the changing pitch keeps the wave continuous.
            const double pitch = 140 + 40 * std::sin(2 * std::numbers::pi * 0.7 * t);
            phase += 2 * std::numbers::pi * pitch / kSampleRate;
            double v = 0;
            // Twenty harmonics at amplitude 1/h give a sawtooth-like voiced tone.
            for (int h = 1; h <= 20; h++)
                v += std::sin(h * phase) / h;
            // The negative halves of a 3 Hz sine are cut to zero, giving three syllables a second,
            // each followed by 1/6 s of silence.
            const double syllable = std::max(0.0, std::sin(2 * std::numbers::pi * 3 * t));
            // Clamping before the cast keeps peaks within int16 instead of letting them wrap.
            out[i] = static_cast<std::int16_t>(
                std::clamp(6000 * syllable * v + 300 * noise(gen), -32768.0, 32767.0));
        }
        return out;
    }();
    return pcm;
}

const std::vector<std::uint8_t>& Encoded() {
    static const std::vector<std::uint8_t> blocks = [] {
        ImcEncoder encoder;
        std::vector<std::uint8_t> out;
        std::uint8_t block[kBlockBytes];
        const auto& pcm = Material();
        // Only whole frames of kCoeffs samples are encoded; a shorter tail is dropped.
        for (std::size_t at = 0; at + kCoeffs <= pcm.size(); at += kCoeffs) {
            encoder.EncodeFrame(&pcm[at], block);
            out.insert(out.end(), block, block + kBlockBytes);
        }
        return out;
    }();
    return blocks;
}

double AudioSeconds(std::size_t blocks) {
    return static_cast<double>(blocks) * kCoeffs / kSampleRate;
}

// kIsRate divides the total by the measured seconds, which yields the real-time multiple. For
// example, 20 s of audio per iteration over 100 iterations in 2 s gives 1000.
void SetRealtime(benchmark::State& state, double audioSecondsPerIteration) {
    state.counters["realtime"] =
        benchmark::Counter(audioSecondsPerIteration * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void ImcEncode(benchmark::State& state) {
    const auto& pcm = Material();
    ImcEncoder encoder;
    std::uint8_t block[kBlockBytes];
    std::size_t frames = pcm.size() / kCoeffs;
    for (auto _ : state) {
        for (std::size_t f = 0; f < frames; f++)
            encoder.EncodeFrame(&pcm[f * kCoeffs], block);
        // The block buffer is marked as used, so the encoding cannot be optimised away.
        benchmark::DoNotOptimize(block);
    }
    SetRealtime(state, AudioSeconds(frames));
}
BENCHMARK(ImcEncode)->Unit(benchmark::kMillisecond);

void ImcDecode(benchmark::State& state) {
    const auto& blocks = Encoded();
    ImcDecoder decoder;
    std::int16_t pcm[kCoeffs];
    const std::size_t count = blocks.size() / kBlockBytes;
    for (auto _ : state) {
        for (std::size_t b = 0; b < count; b++)
            decoder.DecodeBlock(&blocks[b * kBlockBytes], pcm);
        benchmark::DoNotOptimize(pcm);
    }
    SetRealtime(state, AudioSeconds(count));
}
BENCHMARK(ImcDecode)->Unit(benchmark::kMillisecond);

void LibavcodecDecode(benchmark::State& state) {
    const auto& blocks = Encoded();
    // The context is given sample rate, block size and one channel before avcodec_open2, which
    // opens the decoder with them.
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_IMC);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = kSampleRate;
    ctx->block_align = kBlockBytes;
    av_channel_layout_default(&ctx->ch_layout, 1);
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // FFmpeg expects AV_INPUT_BUFFER_PADDING_SIZE readable bytes after packet data. Padding the
    // stream once covers the last block, and every earlier block is followed by the next block's
    // bytes.
    std::vector<std::uint8_t> padded(blocks.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::copy(blocks.begin(), blocks.end(), padded.begin());
    const std::size_t count = blocks.size() / kBlockBytes;
    for (auto _ : state) {
        for (std::size_t b = 0; b < count; b++) {
            packet->data = padded.data() + b * kBlockBytes;
            packet->size = kBlockBytes;
            avcodec_send_packet(ctx, packet);
            // Draining every frame after each packet keeps the send/receive pair in step, so the
            // next send is not refused.
            while (avcodec_receive_frame(ctx, frame) == 0)
                av_frame_unref(frame);
        }
    }
    SetRealtime(state, AudioSeconds(count));
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
}
BENCHMARK(LibavcodecDecode)->Unit(benchmark::kMillisecond);

void FfmpegCliDecode(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path file = fs::temp_directory_path() / "zov-bench-imc.wav";
    WavFile wav;
    wav.format = *DecodeWaveFormatText(kImcFormatText);
    // Repeat the stream so that process start-up weighs less.
    for (int i = 0; i < 10; i++)
        wav.data.insert(wav.data.end(), Encoded().begin(), Encoded().end());
    // The sample count is blocks times kCoeffs: ten copies of 20 s make about 200 s.
    wav.sampleFrames = static_cast<std::uint32_t>(wav.data.size() / kBlockBytes * kCoeffs);
    if (!WriteWavFile(file.string(), wav)) {
        state.SkipWithError("cannot write the stream");
        return;
    }
    // -f null - decodes and discards, and stderr is silenced. The path is quoted for the shell.
    const std::string command =
        "ffmpeg -nostdin -v error -threads 1 -i '" + file.string() + "' -f null - 2>/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
    }
    SetRealtime(state, AudioSeconds(wav.data.size() / kBlockBytes));
    std::error_code ignored;
    fs::remove(file, ignored);
}
// The decoding runs in a child process, so wall time is used. Its realtime figure includes three
// process start-ups.
BENCHMARK(FfmpegCliDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
