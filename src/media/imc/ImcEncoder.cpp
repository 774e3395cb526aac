#include "media/imc/ImcEncoder.h"

#include <algorithm>
#include <cmath>

#include "media/imc/ImcBitWriter.h"
#include "media/imc/ImcHuffman.h"

namespace zov::imc {
namespace {

constexpr int kFrameId = 0x21;  // 9-bit block id; bits 0x18 must be clear
constexpr int kHeaderBits = 9 + 3 + 1;
// A band whose RMS stays below this (in 16-bit sample units of the
// coefficients) is normally switched off: it would decode far below one LSB.
constexpr float kBandOffRms = 0.05f;
// Lowest band scale aimed at (coefficients in 16-bit sample units): far below
// one LSB, yet high enough that the receiver's masking energy never vanishes.
constexpr float kLevelFloor = 0.002f;
// Largest rise of the scale from one band to the next (16 steps of 5 dB).
constexpr float kMaxClimb = 1.0e4f;
// Frames whose loudest coefficient stays below this decode as silence.
constexpr float kSilentPeak = 0.5f;
// Step of the band-0 level in log2 units, and its scale at level 0.
constexpr double kBand0Step = 0.18945;
constexpr double kBand0Top = 20000.0;

// Magnitudes a codeword of `len` bits can take, ascending, with the decision
// thresholds between neighbours; codes are middle + m for +mag[m] and
// middle - 1 - m for -mag[m].
struct MagnitudeSet {
    const float* mag = nullptr;
    int count = 0;
    float threshold[31] = {};
};

struct MagnitudeSets {
    MagnitudeSet set[2][2][7];  // [fixed low bands][band flagged][length]

    MagnitudeSets() {
        for (int fixedLow = 0; fixedLow < 2; fixedLow++) {
            for (int flagged = 0; flagged < 2; flagged++) {
                for (int len = 1; len <= 6; len++) {
                    MagnitudeSet& s = set[fixedLow][flagged][len];
                    const int middle = 1 << (len - 1);
                    s.mag = len >= 4 ? kLargeQuant[fixedLow] + (middle - 8)
                                     : kSmallQuant[fixedLow | (flagged << 1)] + (middle - 1);
                    s.count = middle;
                    for (int i = 0; i + 1 < middle; i++)
                        s.threshold[i] = 0.5f * (s.mag[i] + s.mag[i + 1]);
                }
            }
        }
    }
};

const MagnitudeSet& Magnitudes(int streamFormat, bool bandFlag, int len) {
    static const MagnitudeSets sets;
    return sets.set[(streamFormat & kFormatFixedLowBands) >> 1][bandFlag ? 1 : 0][len];
}

// Nearest codeword for value v (already divided by the band scale).
inline int NearestCodeword(const MagnitudeSet& set, float v, float* chosen) {
    const float a = std::fabs(v);
    int m = 0;
    for (int i = 0; i + 1 < set.count; i++)
        m += a > set.threshold[i];
    const int middle = set.count;
    *chosen = v < 0 ? -set.mag[m] : set.mag[m];
    return v < 0 ? middle - 1 - m : middle + m;
}

float Square(float v) {
    return v * v;
}

// Squared error of coding one band with its codeword lengths and scale.
double BandError(const float* x, int band, const FramePlan& p, const std::array<int, kCoeffs>& len,
                 float scale, bool flagged, const std::array<bool, kCoeffs>* skip) {
    double err = 0;
    const float inverse = 1.0f / scale;
    int setLength = 0;
    const MagnitudeSet* set = nullptr;
    for (int j = kBandStart[band]; j < kBandStart[band + 1]; j++) {
        if ((skip && (*skip)[j]) || len[j] <= 0) {
            err += Square(x[j]);
            continue;
        }
        if (len[j] != setLength) {
            setLength = len[j];
            set = &Magnitudes(p.streamFormat, flagged, setLength);
        }
        float r = 0;
        NearestCodeword(*set, x[j] * inverse, &r);
        err += Square(x[j] - r * scale);
    }
    return err;
}

int CodeOfLevelStep(int step) {
    if (step >= -7 && step <= 8)
        return step + 7;
    return step < 0 ? step + 32 : step + 16;
}

// Level codes for the given band RMS values: band 0 absolute, the others as
// 5 dB steps from the last band that is on, rounded in the log domain with the
// exact float chain the receiver uses. Quiet bands are switched off unless
// keepQuietOn (the last band never receives bits and is always off). The
// chain can climb at most 16 steps per band, so a band below a much louder
// one is raised as far as the climb needs.
std::array<int, kBands> ChooseLevels(const std::array<float, kBands>& rms, bool keepQuietOn) {
    constexpr int kCoded = kBands - 1;
    std::array<bool, kBands> on{};
    std::array<float, kBands> target{};
    for (int i = 0; i < kCoded; i++) {
        on[i] = i == 0 || keepQuietOn || rms[i] >= kBandOffRms;
        target[i] = std::max(rms[i], kLevelFloor);
    }
    for (int i = kCoded - 1, next = -1; i >= 0; i--) {
        if (!on[i])
            continue;
        if (next >= 0)
            target[i] = std::max(target[i], target[next] / kMaxClimb);
        next = i;
    }

    std::array<int, kBands> codes{};
    codes.fill(kLevelOff);
    int l0 = static_cast<int>(std::lround(std::log2(kBand0Top / target[0]) / kBand0Step));
    l0 = std::clamp(l0, 0, 127);
    if (l0 == kLevelOff)
        l0 = std::log2(kBand0Top / target[0]) / kBand0Step < 16 ? 15 : 17;
    codes[0] = l0;
    float scale = static_cast<float>(kBand0Top / std::exp2(l0 * kBand0Step));
    for (int i = 1; i < kCoded; i++) {
        if (!on[i])
            continue;
        int step = static_cast<int>(std::lround(4.0 * std::log10(target[i] / scale)));
        step = std::clamp(step, -15, 16);
        scale *= kLevelStep[15 + step];
        codes[i] = CodeOfLevelStep(step);
    }
    return codes;
}

// True when the allocation handed bits to bands that are off: it does so only
// once every band that is on is full, and the receiver then decodes those
// unread codewords as a small fixed value rather than silence.
bool GivesBitsToOffBands(const FramePlan& p) {
    for (int b = 0; b < kBands - 1; b++) {
        if (p.levels[b] != kLevelOff)
            continue;
        for (int j = kBandStart[b]; j < kBandStart[b + 1]; j++) {
            if (p.alloc.cwLength[j] > 0)
                return true;
        }
    }
    return false;
}

int HeaderBitsFor(int streamFormat, const std::array<int, kBands>& codes) {
    int bits = kHeaderBits + LevelCodeBits(streamFormat, codes);
    for (int i = 0; i < kBands - 1; i++)
        bits += codes[i] != kLevelOff;
    return bits;
}

// Decides skip flags band by band: a band is flagged when dropping its
// smallest coefficients costs no more error than coding them and the bits
// saved pay for the flags.
void ChooseSkips(const float* x, FramePlan& p) {
    const FrameAllocation& a = p.alloc;
    for (int b = 0; b < kBands - 1; b++) {
        if (!a.bandWidth[b])
            continue;
        int sum = 0;
        for (int j = kBandStart[b]; j < kBandStart[b + 1]; j++)
            sum += a.cwLength[j];
        if (sum == 0)
            continue;

        std::array<bool, kCoeffs>& skip = p.skip;
        int skipped = 0;
        int savedBits = 0;
        for (int j = kBandStart[b]; j < kBandStart[b + 1]; j++) {
            const int len = a.cwLength[j];
            const float smallest = len > 0 ? Magnitudes(p.streamFormat, true, len).mag[0] : 0;
            skip[j] = len == 0 || std::fabs(x[j]) < 0.5f * smallest * a.scale[b];
            skipped += skip[j];
            if (skip[j])
                savedBits += len;
        }
        const int width = BandWidth(b);
        if (skipped == 0 || skipped == width) {
            for (int j = kBandStart[b]; j < kBandStart[b + 1]; j++)
                skip[j] = false;
            continue;
        }
        savedBits -= SkipFlagBits(b, a, skip);
        const float grown = a.scale[b] * std::sqrt(static_cast<float>(width) / (width - skipped));
        const double withFlags = BandError(x, b, p, a.cwLength, grown, true, &skip);
        const double without = BandError(x, b, p, a.cwLength, a.scale[b], false, nullptr);
        if (savedBits >= 0 && withFlags <= without) {
            p.bandFlag[b] = true;
        } else {
            for (int j = kBandStart[b]; j < kBandStart[b + 1]; j++)
                skip[j] = false;
        }
    }
}

// Quantises every coded coefficient with the final allocation and works out
// exactly what the receiver will reconstruct.
void Quantize(const float* x, FramePlan& p) {
    const FrameAllocation& a = p.alloc;
    double error = 0;
    for (int b = 0; b < kBands; b++) {
        const bool flagged = p.bandFlag[b];
        int coded = 0;
        for (int j = kBandStart[b]; j < kBandStart[b + 1]; j++) {
            if (!(flagged && p.skip[j]))
                coded += a.cwLength[j];
        }
        const bool read = coded > 0 && (flagged || a.bandWidth[b]);
        const float scale = a.codedScale[b];
        const float inverse = 1.0f / scale;
        int setLength = 0;
        const MagnitudeSet* set = nullptr;
        for (int j = kBandStart[b]; j < kBandStart[b + 1]; j++) {
            const int len = a.cwLength[j];
            p.codeword[j] = 0;
            float value = 0;
            if (len > 0 && !(flagged && p.skip[j])) {
                if (read) {
                    if (len != setLength) {
                        setLength = len;
                        set = &Magnitudes(p.streamFormat, flagged, len);
                    }
                    float r = 0;
                    p.codeword[j] = NearestCodeword(*set, x[j] * inverse, &r);
                    value = r * scale;  // the receiver's table value times its scale
                } else {
                    // Unread codewords decode as code 0, a small negative value.
                    value = Dequantize(p.streamFormat, flagged, len, 0) * scale;
                }
            }
            p.decoded[j] = value;
            error += Square(x[j] - value);
        }
    }
    p.error = error;
}

bool Evaluate(const float* x, FramePlan& p) {
    p.valid = false;
    p.bandFlag.fill(false);
    p.skip.fill(false);
    p.headerBits = HeaderBitsFor(p.streamFormat, p.levels);
    if (!AllocateBits(p.streamFormat, p.flag, p.levels, p.headerBits, p.alloc))
        return false;
    ChooseSkips(x, p);
    int body = RefineWithSkips(p.bandFlag, p.skip, p.alloc);
    if (p.headerBits + body > kBlockBits) {
        // Flags cost more than they saved: fall back to the plain allocation.
        p.bandFlag.fill(false);
        p.skip.fill(false);
        if (!AllocateBits(p.streamFormat, p.flag, p.levels, p.headerBits, p.alloc))
            return false;
        body = RefineWithSkips(p.bandFlag, p.skip, p.alloc);
        if (p.headerBits + body > kBlockBits)
            return false;
    }
    p.usedBits = p.headerBits + body;
    Quantize(x, p);
    p.valid = true;
    return true;
}

// A frame that decodes to (practically) nothing: every band at the lowest
// level, no skips.
FramePlan SilentPlan(const float* x) {
    FramePlan p;
    p.streamFormat = kFormatIntra;
    p.levels.fill(CodeOfLevelStep(0));
    p.levels[0] = 127;
    Evaluate(x, p);
    return p;
}

// Re-chooses each band's level, left to right, between the two steps that
// bracket its RMS: the one whose scale quantises the band with less error at
// the codeword lengths the plan gave it.
std::array<int, kBands> RefineLevels(const float* x, const std::array<float, kBands>& rms,
                                     const FramePlan& plan) {
    std::array<int, kBands> codes = plan.levels;
    float scale = plan.alloc.scale[0];
    for (int b = 1; b < kBands - 1; b++) {
        if (codes[b] == kLevelOff)
            continue;
        const double ideal = 4.0 * std::log10(rms[b] / scale);
        int best = CodeOfLevelStep(std::clamp(static_cast<int>(std::lround(ideal)), -15, 16));
        float bestScale = 0;
        double bestError = -1;
        for (int step : {static_cast<int>(std::floor(ideal)), static_cast<int>(std::ceil(ideal))}) {
            step = std::clamp(step, -15, 16);
            const float candidate = scale * kLevelStep[15 + step];
            const double err =
                BandError(x, b, plan, plan.alloc.cwLength, candidate, false, nullptr);
            if (bestError < 0 || err < bestError) {
                bestError = err;
                best = CodeOfLevelStep(step);
                bestScale = candidate;
            }
        }
        codes[b] = best;
        scale = bestScale;
    }
    return codes;
}

}  // namespace

FramePlan ImcEncoder::PlanFrame(const float* x) {
    float peak = 0;
    for (int j = 0; j < kCoeffs; j++)
        peak = std::max(peak, std::fabs(x[j]));
    if (peak < kSilentPeak)
        return SilentPlan(x);

    std::array<float, kBands> rms{};
    for (int b = 0; b < kBands; b++) {
        double e = 0;
        for (int j = kBandStart[b]; j < kBandStart[b + 1]; j++)
            e += Square(x[j]);
        rms[b] = static_cast<float>(std::sqrt(e / BandWidth(b)));
    }
    std::array<int, kBands> levels = ChooseLevels(rms, false);

    // Two plans in turn: the best so far and the one being tried. Both stream
    // formats are tried with flag 0; the flag that rarely wins is tried only
    // on the better format.
    FramePlan plans[2];
    int best = -1;
    auto tryVariant = [&](int format, int flag) {
        FramePlan& p = plans[best == 0 ? 1 : 0];
        p.streamFormat = format;
        p.flag = flag;
        p.levels = levels;
        if (!Evaluate(x, p))
            return;
        if (best < 0 || p.error < plans[best].error)
            best = static_cast<int>(&p - plans);
    };
    auto tryAll = [&] {
        best = -1;
        tryVariant(kFormatIntra, 0);
        tryVariant(kFormatIntra | kFormatFixedLowBands, 0);
        if (best >= 0)
            tryVariant(plans[best].streamFormat, 1);
    };
    tryAll();
    if (best < 0 || GivesBitsToOffBands(plans[best])) {
        // Too few bands on to take the budget: keep the quiet ones on too.
        levels = ChooseLevels(rms, true);
        tryAll();
    }
    if (best < 0)
        return SilentPlan(x);

    // Second pass on the winning variant with levels chosen for least error.
    FramePlan& refined = plans[best == 0 ? 1 : 0];
    refined.streamFormat = plans[best].streamFormat;
    refined.flag = plans[best].flag;
    refined.levels = RefineLevels(x, rms, plans[best]);
    if (refined.levels != plans[best].levels && Evaluate(x, refined) &&
        refined.error < plans[best].error) {
        return refined;
    }
    return plans[best];
}

void ImcEncoder::WriteFrame(const FramePlan& p, std::uint8_t* block) {
    ImcBitWriter w(block);
    w.Put(kFrameId, 9);
    w.Put(static_cast<std::uint32_t>(p.streamFormat), 3);
    w.Put(static_cast<std::uint32_t>(p.flag), 1);

    const int set = p.streamFormat >> 1;
    w.Put(static_cast<std::uint32_t>(p.levels[0]), 7);
    for (int i = 1; i < kBands; i++) {
        const int code = p.levels[i];
        const int symbol = code >= kLevelEscape ? kLevelEscape : code;
        const HuffmanCode& h = LevelHuffman(set, kLevelTableOfBand[set][i], symbol);
        w.Put(h.bits, h.length);
        if (code >= kLevelEscape)
            w.Put(static_cast<std::uint32_t>(code - kLevelEscape), 4);
    }
    for (int i = 0; i < kBands - 1; i++) {
        if (p.levels[i] != kLevelOff)
            w.Put(p.bandFlag[i] ? 1 : 0, 1);
    }

    // Skip flags of the flagged bands, one per coefficient or in pairs.
    const FrameAllocation& a = p.alloc;
    for (int b = 0; b < kBands; b++) {
        if (!p.bandFlag[b] || !a.bandWidth[b])
            continue;
        const int begin = kBandStart[b];
        const int end = kBandStart[b + 1];
        if (!a.pairCoded[b]) {
            for (int j = begin; j < end; j++)
                w.Put(p.skip[j] ? 1 : 0, 1);
            continue;
        }
        int j = begin;
        for (; j < end - 1; j += 2) {
            if (p.skip[j] && p.skip[j + 1])
                w.Put(0b0, 1);
            else if (!p.skip[j] && p.skip[j + 1])
                w.Put(0b11, 2);
            else if (p.skip[j])
                w.Put(0b100, 3);
            else
                w.Put(0b101, 3);
        }
        if (j < end)
            w.Put(p.skip[j] ? 1 : 0, 1);
    }

    for (int b = 0; b < kBands; b++) {
        if (!p.bandFlag[b] && !a.bandWidth[b])
            continue;
        for (int j = kBandStart[b]; j < kBandStart[b + 1]; j++) {
            const int len = a.cwLength[j];
            if (len > 0 && !(p.bandFlag[b] && p.skip[j])) {
                w.Put(static_cast<std::uint32_t>(p.codeword[j]), len);
            }
        }
    }
}

ImcEncoder::ImcEncoder() = default;

void ImcEncoder::Reset() {
    window_.fill(0);
    dcLastIn_ = 0;
    dcLastOut_ = 0;
}

void ImcEncoder::EncodeFrame(const std::int16_t* pcm, std::uint8_t* block) {
    // Slide: the new samples become the second half of the analysis window.
    std::copy(window_.begin() + kCoeffs, window_.end(), window_.begin());
    for (int i = 0; i < kCoeffs; i++) {
        // First-order DC blocker (pole at 0.999, about 2.5 Hz): a DC offset
        // would otherwise leave frame-rate ripple in the lowest band.
        const float in = pcm[i];
        const float out = in - dcLastIn_ + 0.999f * dcLastOut_;
        dcLastIn_ = in;
        dcLastOut_ = out;
        window_[kCoeffs + i] = out;
    }
    float coeffs[kCoeffs];
    mdct_.Transform(window_.data(), coeffs);
    plan_ = PlanFrame(coeffs);
    WriteFrame(plan_, block);
}

}  // namespace zov::imc
