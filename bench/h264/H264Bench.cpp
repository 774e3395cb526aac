// libIn/libOut speed per frame at 176x144 and 352x288, next to the ffmpeg
// command line doing the same work (same frames, same codec settings, one
// thread) in the same run; and fifteen 176x144 decoders at 8 frames per
// second as a share of one core. A summary with the ratios follows the table.
//
// Times are processor time, not wall time, so that other work on the machine
// does not tilt the comparison: the library's thread time, and the command
// line's child-process time, per frame (T(long run) - T(short run)) divided by
// the extra frames, which cancels its start-up and the first key frame.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "In.h"
#include "Out.h"
#include "TestScenes.h"

namespace {

using zov::h264::Scene;

constexpr int kClipFrames = 40;        // 5 s at 8 fps, four key frames
constexpr int kCliShortFrames = 40;    // the command line's short run
constexpr int kCliLongFrames = 280;    // and its long run
constexpr int32_t kCapacity = 921701;  // the client's output buffer

struct Clip {
    int width = 0;
    int height = 0;
    std::vector<std::vector<uint8_t>> pictures;  // capture layout
    std::vector<std::vector<uint8_t>> frames;    // compressed by libIn
};

const Clip& ClipFor(int width, int height) {
    static std::map<int, Clip> clips;
    Clip& clip = clips[width];
    if (clip.pictures.empty()) {
        clip.width = width;
        clip.height = height;
        ZovH264Encoder* encoder = CreateH264Encoder(0, 10, width, height, 15, 4);
        std::vector<uint8_t> out(kCapacity);
        for (int i = 0; i < kClipFrames; ++i) {
            clip.pictures.push_back(zov::h264::DrawScene(Scene::kNatural, i, width, height));
            int32_t length = kCapacity;
            uint8_t key = 0;
            EncodeH264Data(encoder, clip.pictures.back().data(),
                           static_cast<int32_t>(clip.pictures.back().size()), out.data(), &length,
                           &key);
            clip.frames.emplace_back(out.begin(), out.begin() + length);
        }
        DeleteH264Encoder(encoder);
    }
    return clip;
}

// Per-frame microseconds by name, for the summary.
std::map<std::string, double>& Results() {
    static std::map<std::string, double> results;
    return results;
}

std::string SizeName(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

void BM_LibraryEncode(benchmark::State& state) {
    const Clip& clip = ClipFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    ZovH264Encoder* encoder = CreateH264Encoder(0, 10, clip.width, clip.height, 15, 4);
    std::vector<uint8_t> out(kCapacity);
    std::size_t i = 0;
    const double start = ThreadCpuSeconds();
    for (auto _ : state) {
        int32_t length = kCapacity;
        uint8_t key = 0;
        const auto& picture = clip.pictures[i++ % clip.pictures.size()];
        EncodeH264Data(encoder, picture.data(), static_cast<int32_t>(picture.size()), out.data(),
                       &length, &key);
        benchmark::DoNotOptimize(length);
    }
    const double seconds = ThreadCpuSeconds() - start;
    Results()["encode " + SizeName(clip.width, clip.height) + " library"] =
        seconds * 1e6 / static_cast<double>(state.iterations());
    DeleteH264Encoder(encoder);
}

void BM_LibraryDecode(benchmark::State& state) {
    const Clip& clip = ClipFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    ZovH264Decoder* decoder = CreateH264Decoder(clip.width, clip.height);
    std::vector<uint8_t> picture(kCapacity);
    std::size_t i = 0;
    const double start = ThreadCpuSeconds();
    for (auto _ : state) {
        int32_t size = kCapacity;
        const auto& frame = clip.frames[i++ % clip.frames.size()];
        DecodeH264Data(decoder, frame.data(), static_cast<int32_t>(frame.size()), picture.data(),
                       &size, ZOV_H264_ROWS_BOTTOM_UP);
        benchmark::DoNotOptimize(size);
    }
    const double seconds = ThreadCpuSeconds() - start;
    Results()["decode " + SizeName(clip.width, clip.height) + " library"] =
        seconds * 1e6 / static_cast<double>(state.iterations());
    DeleteH264Decoder(decoder);
}

// --- the ffmpeg command line on the same frames -------------------------------

std::filesystem::path WorkFolder() {
    static const std::filesystem::path dir = [] {
        auto d =
            std::filesystem::temp_directory_path() / ("zov-h264-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// Writes the clip's pictures (repeated) and its compressed frames (repeated)
// to files for the command line; returns their paths.
std::pair<std::string, std::string> ClipFiles(const Clip& clip) {
    const std::string base = (WorkFolder() / SizeName(clip.width, clip.height)).string();
    const std::string raw = base + ".bgr";
    const std::string stream = base + ".h264";
    if (!std::filesystem::exists(raw)) {
        std::ofstream r(raw, std::ios::binary);
        std::ofstream s(stream, std::ios::binary);
        for (int i = 0; i < kCliLongFrames; ++i) {
            const auto& p = clip.pictures[static_cast<std::size_t>(i % kClipFrames)];
            const auto& f = clip.frames[static_cast<std::size_t>(i % kClipFrames)];
            r.write(reinterpret_cast<const char*>(p.data()),
                    static_cast<std::streamsize>(p.size()));
            s.write(reinterpret_cast<const char*>(f.data()),
                    static_cast<std::streamsize>(f.size()));
        }
    }
    return {raw, stream};
}

double ChildrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Processor time of the command, or -1 when it failed.
double TimeCommand(const std::string& command) {
    const double start = ChildrenCpuSeconds();
    if (std::system(command.c_str()) != 0) {
        return -1;
    }
    return ChildrenCpuSeconds() - start;
}

// The same settings as libIn with the client's arguments (0, 10, w, h, 15, 4):
// bottom-up BGR in (vflip), bicubic conversion, x264 "fast", zero latency,
// baseline, CRF 23 under a one-second buffer at the scaled ceiling.
std::string CliEncode(const Clip& clip, const std::string& raw, int frames) {
    const long long kbits = 15LL * 8 * clip.width * clip.height / (176 * 144);
    return "ffmpeg -nostdin -v error -threads 1 -f rawvideo -pix_fmt bgr24 -s " +
           SizeName(clip.width, clip.height) + " -r 8 -i " + raw + " -frames:v " +
           std::to_string(frames) +
           " -filter_threads 1 -vf vflip -sws_flags bicubic -pix_fmt yuv420p -c:v libx264 "
           "-threads 1 -preset fast -tune zerolatency -profile:v baseline -crf 23 -maxrate " +
           std::to_string(kbits) + "k -bufsize " + std::to_string(kbits) +
           "k -x264-params keyint=10:min-keyint=10:scenecut=0:bframes=0:repeat-headers=1 "
           "-f h264 -y " +
           (WorkFolder() / "cli.h264").string();
}

std::string CliDecode(const std::string& stream, int frames) {
    return "ffmpeg -nostdin -v error -threads 1 -flags low_delay -f h264 -i " + stream +
           " -frames:v " + std::to_string(frames) +
           " -filter_threads 1 -vf vflip -sws_flags bicubic -pix_fmt bgr24 -f rawvideo -y "
           "/dev/null";
}

void RunCli(benchmark::State& state, bool encode) {
    const Clip& clip = ClipFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const auto [raw, stream] = ClipFiles(clip);
    double total = 0;
    for (auto _ : state) {
        const double shortRun = TimeCommand(encode ? CliEncode(clip, raw, kCliShortFrames)
                                                   : CliDecode(stream, kCliShortFrames));
        const double longRun = TimeCommand(encode ? CliEncode(clip, raw, kCliLongFrames)
                                                  : CliDecode(stream, kCliLongFrames));
        if (shortRun < 0 || longRun < 0) {
            state.SkipWithError("the ffmpeg command failed");
            return;
        }
        const double perFrame = (longRun - shortRun) / (kCliLongFrames - kCliShortFrames);
        state.SetIterationTime(perFrame);
        total += perFrame;
    }
    Results()[std::string(encode ? "encode " : "decode ") + SizeName(clip.width, clip.height) +
              " ffmpeg"] = total * 1e6 / static_cast<double>(state.iterations());
}

void BM_FfmpegCliEncode(benchmark::State& state) {
    RunCli(state, true);
}
void BM_FfmpegCliDecode(benchmark::State& state) {
    RunCli(state, false);
}

// A room shows up to fifteen pictures; each decoder gets a 176x144 frame
// eight times a second. One iteration is one frame on every decoder.
void BM_FifteenDecoders176(benchmark::State& state) {
    const Clip& clip = ClipFor(176, 144);
    constexpr int kDecoders = 15;
    std::vector<ZovH264Decoder*> decoders;
    for (int d = 0; d < kDecoders; ++d) {
        decoders.push_back(CreateH264Decoder(176, 144));
    }
    std::vector<uint8_t> picture(kCapacity);
    std::size_t i = 0;
    const double cpuStart = ThreadCpuSeconds();
    for (auto _ : state) {
        const auto& frame = clip.frames[i++ % clip.frames.size()];
        for (ZovH264Decoder* decoder : decoders) {
            int32_t size = kCapacity;
            DecodeH264Data(decoder, frame.data(), static_cast<int32_t>(frame.size()),
                           picture.data(), &size, ZOV_H264_ROWS_BOTTOM_UP);
            benchmark::DoNotOptimize(size);
        }
    }
    const double cpuPerRound =
        (ThreadCpuSeconds() - cpuStart) / static_cast<double>(state.iterations());
    const double corePercent = cpuPerRound * 8 * 100;
    state.counters["core_percent_at_8fps"] = corePercent;
    Results()["fifteen decoders core %"] = corePercent;
    for (ZovH264Decoder* decoder : decoders) {
        DeleteH264Decoder(decoder);
    }
}

BENCHMARK(BM_LibraryEncode)->Args({176, 144})->Args({352, 288})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FfmpegCliEncode)
    ->Args({176, 144})
    ->Args({352, 288})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibraryDecode)->Args({176, 144})->Args({352, 288})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FfmpegCliDecode)
    ->Args({176, 144})
    ->Args({352, 288})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FifteenDecoders176)->Unit(benchmark::kMicrosecond);

void PrintSummary() {
    auto& r = Results();
    std::printf(
        "\nprocessor time per frame, library vs ffmpeg command line (goal: library <= 1.2x):\n");
    for (const char* work : {"encode", "decode"}) {
        for (const char* size : {"176x144", "352x288"}) {
            const std::string key = std::string(work) + " " + size;
            if (r.count(key + " library") && r.count(key + " ffmpeg") && r[key + " ffmpeg"] > 0) {
                const double ratio = r[key + " library"] / r[key + " ffmpeg"];
                std::printf("  %-16s library %8.1f us  ffmpeg %8.1f us  ratio %.2f %s\n",
                            key.c_str(), r[key + " library"], r[key + " ffmpeg"], ratio,
                            ratio <= 1.2 ? "ok" : "OVER");
            }
        }
    }
    if (r.count("fifteen decoders core %")) {
        const double pct = r["fifteen decoders core %"];
        std::printf("fifteen 176x144 decoders at 8 fps: %.2f %% of one core (goal < 5 %%) %s\n",
                    pct, pct < 5 ? "ok" : "OVER");
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    std::error_code ec;
    std::filesystem::remove_all(WorkFolder(), ec);
    return 0;
}
