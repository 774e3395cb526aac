/*
 * Generates 16 kHz mono test signals and scores decoded output against an input. The generators
 * size their output as seconds × 16000, truncated, and pass every value through Clip, which rounds
 * and saturates to int16. Speech runs espeak-ng and then sox in a per-process temporary directory,
 * and it returns an empty Pcm if either step or the WAV read fails. Measure and RmsDbfs report
 * levels relative to a full scale of 32768, with -200 dB standing for exact silence.
 */
#include "ImcTestSignals.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>

#include "media/imc/WavFile.h"

namespace zov::imc::test {
namespace {

constexpr double kRate = 16000;

// Rounds to the nearest integer, with halves rounding away from zero, then saturates. For example,
// 32767.6 rounds to 32768 and clamps to 32767.
std::int16_t Clip(double v) {
    return static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
}

}  // namespace

Pcm Sweep(double seconds, double fromHz, double toHz, double amplitude) {
    const auto n = static_cast<std::size_t>(seconds * kRate);
    Pcm out(n);
    // With k = ln(toHz/fromHz)/seconds, the frequency fromHz·e^(kt) starts at fromHz and reaches
    // toHz at the end, and the phase is its integral. For example, 60 to 7500 Hz over 3 s gives k
    // ≈ 1.61.
    const double k = std::log(toHz / fromHz) / seconds;
    for (std::size_t i = 0; i < n; i++) {
        const double t = i / kRate;
        const double phase = 2 * std::numbers::pi * fromHz * (std::exp(k * t) - 1) / k;
        out[i] = Clip(amplitude * std::sin(phase));
    }
    return out;
}

Pcm Chord(double seconds, double amplitude) {
    const auto n = static_cast<std::size_t>(seconds * kRate);
    Pcm out(n);
    // C major with a low A: 220, 261.63, 329.63, 392 Hz, with a soft onset per second.
    const double notes[] = {220.0, 261.63, 329.63, 392.0};
    for (std::size_t i = 0; i < n; i++) {
        const double t = i / kRate;
        // The envelope falls linearly from 1 to 0.5 within each second, then jumps back to 1.
        const double envelope = 1.0 - 0.5 * std::fmod(t, 1.0);
        double v = 0;
        for (double f : notes)
            v += std::sin(2 * std::numbers::pi * f * t) +
                 0.3 * std::sin(4 * std::numbers::pi * f * t);
        // Four notes, each a fundamental plus a 0.3 octave, sum to at most 4 × 1.3 = 5.2, so the
        // peak stays within amplitude.
        out[i] = Clip(amplitude * envelope * v / 5.2);
    }
    return out;
}

Pcm Noise(double seconds, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(-32768, 32767);
    Pcm out(static_cast<std::size_t>(seconds * kRate));
    for (auto& s : out)
        s = static_cast<std::int16_t>(d(gen));
    return out;
}

Pcm Constant(double seconds, std::int16_t value) {
    return Pcm(static_cast<std::size_t>(seconds * kRate), value);
}

Pcm Speech(const std::string& voice, const std::string& text) {
    namespace fs = std::filesystem;
    // The pid and the voice in the directory name keep concurrent runs and different voices from
    // sharing files.
    const fs::path dir =
        fs::temp_directory_path() / ("zovimc-" + std::to_string(::getpid()) + "-" + voice);
    fs::create_directories(dir);
    const std::string raw = (dir / "speech.wav").string();
    const std::string resampled = (dir / "speech16k.wav").string();
    // Fixed arguments only: the voice and text come from the tests themselves.
    const std::string speak = "espeak-ng -v " + voice + " -w '" + raw + "' '" + text + "'";
    const std::string convert = "sox '" + raw + "' -r 16000 -c 1 -b 16 '" + resampled + "'";
    Pcm out;
    if (std::system(speak.c_str()) == 0 && std::system(convert.c_str()) == 0) {
        if (auto wav = ReadWavFile(resampled))
            out = PcmSamples(wav->data);
    }
    // The error_code overload keeps a failed cleanup from throwing.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return out;
}

Quality Measure(const Pcm& input, const Pcm& decoded) {
    Quality q;
    double signal = 0;
    double noise = 0;
    double segmentSum = 0;
    int segments = 0;
    double peak = 0;
    // 320 samples is 20 ms at 16 kHz. A trailing partial segment is left out of all three figures.
    constexpr std::size_t kSegment = 320;
    const std::size_t n = std::min(input.size(), decoded.size());
    for (std::size_t s = 0; s + kSegment <= n; s += kSegment) {
        double a = 0;
        double e = 0;
        for (std::size_t i = s; i < s + kSegment; i++) {
            const double d = static_cast<double>(input[i]) - decoded[i];
            a += static_cast<double>(input[i]) * input[i];
            e += d * d;
            peak = std::max(peak, std::fabs(static_cast<double>(decoded[i])));
        }
        signal += a;
        noise += e;
        const double rms = std::sqrt(a / kSegment) / 32768.0;
        // -50 dBFS is an RMS of about 0.00316 of full scale, roughly 104 in sample units. Quieter
        // segments still count toward the overall SNR and the peak.
        if (rms < std::pow(10.0, -50.0 / 20))
            continue;
        // The 1e-9 floor makes an exact segment score the 60 dB cap instead of infinity.
        segmentSum += std::clamp(10 * std::log10(a / std::max(e, 1e-9)), -10.0, 60.0);
        segments++;
    }
    // If both the signal and the error are zero, both floors apply and the result is 0 dB.
    q.snrDb = 10 * std::log10(std::max(signal, 1e-9) / std::max(noise, 1e-9));
    q.segmentalSnrDb = segments ? segmentSum / segments : 0;
    q.peakDbfs = peak > 0 ? 20 * std::log10(peak / 32768.0) : -200;
    return q;
}

double RmsDbfs(const Pcm& pcm, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; i++)
        sum += static_cast<double>(pcm[i]) * pcm[i];
    // Dividing by at least 1 lets an empty range yield -200 instead of dividing by zero.
    const double rms = std::sqrt(sum / std::max<std::size_t>(1, to - from)) / 32768.0;
    return rms > 0 ? 20 * std::log10(rms) : -200;
}

}  // namespace zov::imc::test
