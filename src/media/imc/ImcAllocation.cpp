/*
 * Reproduces the bit allocation of one intra frame from its band level codes. AllocateBits runs
 * DecodeIntraLevels to get band scales, then ComputeMask to spread band energy into a masking
 * curve, then Allocate. Allocate turns scale against mask into per-band priorities and hands the
 * free bits out, first by a damped search for a water level and then one bit at a time.
 * RefineWithSkips must follow AllocateBits on the same FrameAllocation: it reads priority,
 * bandBits and cwLength, zeroes skipped codewords, grows codedScale and hands the freed bits back.
 * SkipFlagBits and Dequantize read the resulting lengths.
 */
#include "media/imc/ImcAllocation.h"

#include <climits>
#include <cmath>

#include "media/imc/ImcHuffman.h"

namespace zov::imc {
namespace {

// The receiver clamps a float with min/max instructions; NaN ends up at lo.
float ClampFloat(float v, float lo, float hi) {
    // A NaN fails v > lo, so up becomes lo and lo is returned; otherwise, with [0, 6], v = 7.3
    // gives 6 and v = -2 gives 0.
    const float up = v > lo ? v : lo;
    return up > hi ? hi : up;
}

int FirstAllocatedBand(int streamFormat) {
    // With the fixed-low-bands format, AllocateBits fills bands 0..3 beforehand, so Allocate
    // starts at band 4.
    return (streamFormat & kFormatFixedLowBands) ? 4 : 0;
}

// Masking energy per band: each band's energy spread over its neighbours with
// decaying tails (same order of additions as the receiver).
void ComputeMask(FrameAllocation& a, std::array<float, kBands>& doubledLog) {
    float energy[kBands];
    float tails[kBands];
    float spread[kBands];
    const float floorEnergy = 1.e-30;
    float accum = 0.0;

    for (int i = 0; i < kBands; i++) {
        a.mask[i] = tails[i] = 0.0;
        // Off bands get no energy and a doubled log of -30000, so their priority ends far below
        // any band that is on.
        if (a.bandWidth[i]) {
            energy[i] = a.scale[i] * a.scale[i];
            doubledLog[i] = 2.0 * a.logScale[i];
        } else {
            energy[i] = 0.0;
            doubledLog[i] = -30000.0;
        }
        // Spread energy is one hundredth of width times energy; values at or below 1e-30 are
        // dropped so they add nothing to the mask.
        spread[i] = a.bandWidth[i] * energy[i] * 0.01;
        if (spread[i] <= floorEnergy)
            spread[i] = 0.0;
    }

    for (int i = 0; i < kBands; i++) {
        // Upward pass: band i adds its spread to itself and to each band below kSpreadUpEnd[i];
        // the last band reached also collects it as a tail, which the decaying running sum below
        // carries further up.
        int k = i;
        for (; k < kSpreadUpEnd[i]; k++)
            a.mask[k] = a.mask[k] + spread[i];
        tails[k - 1] = tails[k - 1] + spread[i];
    }
    for (int i = 1; i < kBands; i++) {
        accum = (tails[i - 1] + accum) * kSpreadUpDecay[i - 1];
        a.mask[i] += accum;
    }

    for (int i = 0; i < kBands; i++)
        tails[i] = 0.0;
    // Downward pass mirrors the upward one: band i adds to the bands below it down to just above
    // kSpreadDownStart[i], and the tails are carried down from the top with kSpreadDownDecay.
    for (int i = 0; i < kBands; i++) {
        int k = i - 1;
        for (; k > kSpreadDownStart[i]; k--)
            a.mask[k] += spread[i];
        tails[k + 1] += spread[i];
    }
    accum = 0.0;
    for (int i = kBands - 2; i >= 0; i--) {
        accum = (tails[i + 1] + accum) * kSpreadDownDecay[i];
        a.mask[i] += accum;
    }
}

// Hands out freeBits over the bands by priority; false where the receiver
// gives up on the frame.
bool Allocate(int streamFormat, int flag, int freeBits, const std::array<float, kBands>& doubledLog,
              FrameAllocation& a) {
    const float limit = -1.e20;
    float highest = 0.0;
    int rounds = 0;
    int direction = 1;
    float level = 0.0;
    int weight = 0;
    int summer = 0;
    float workT[kBands];
    const int first = FirstAllocatedBand(streamFormat);

    // highest ends as the largest band scale; after the quarter taken below, it marks the quiet
    // bands for the offset table.
    for (int i = 0; i < kBands; i++)
        highest = a.scale[i] > highest ? a.scale[i] : highest;

    // Priority is the doubled log scale minus log2 of the mask; a mask of zero or less has no log,
    // so the frame is rejected.
    for (int i = 0; i < kBands - 1; i++) {
        if (a.mask[i] <= 0)
            return false;
        a.priority[i] = doubledLog[i] - log2f(a.mask[i]);
    }
    // The last band gets the limit priority, so it never wins bits in the rounds or in the greedy
    // passes.
    a.priority[kBands - 1] = limit;

    highest = highest * 0.25;

    // AllocateBits sets bandWidth to either 0 or the full width, so on bands land in class 0 and
    // off bands in class 2; class -1 would need a width above the full one.
    for (int i = 0; i < kBands; i++) {
        const int full = BandWidth(i);
        int widthClass = -1;
        if (full == a.bandWidth[i])
            widthClass = 0;
        if (full > a.bandWidth[i])
            widthClass = 1;
        if (full / 2 >= a.bandWidth[i])
            widthClass = 2;
        if (widthClass == -1)
            return false;
        // The index packs class, quietness and flag: class 2, a band below a quarter of the top
        // scale and flag 1 give (2*2+1)*2+1 = 11, so the range is 0..11.
        a.priority[i] += kAllocOffset[(widthClass * 2 + (a.scale[i] < highest)) * 2 + flag];
    }

    if (streamFormat & kFormatFixedLowBands) {
        for (int i = 0; i < 4; i++)
            a.priority[i] = limit;
    }

    // level starts as the width-weighted mean of half the priorities, shifted down by the free
    // bits per coefficient.
    for (int i = first; i < kBands - 1; i++) {
        weight += a.bandWidth[i];
        level += a.bandWidth[i] * a.priority[i];
    }
    if (!weight)
        return false;

    // Zeroing the last band's width keeps its coefficients out of every bit count below.
    a.bandWidth[kBands - 1] = 0;
    level = (level * 0.5 - freeBits) / weight;

    // At most kBands/2 rounds search for a water level. Each band gets half its priority minus
    // level plus 0.5, truncated and held to 0..6 bits per coefficient: priority 7 with level 1
    // gives 3.5-1+0.5 = 3. The search stops once the total is within 8 bits of freeBits.
    for (int i = 0; i < kBands / 2; i++) {
        const int miss = summer - freeBits;
        if (miss >= -8 && miss <= 8)
            break;

        summer = 0;
        weight = 0;
        for (int j = first; j < kBands; j++) {
            const int bits = static_cast<int>(
                ClampFloat(static_cast<float>(a.priority[j] * 0.5 - level + 0.5), 0, 6));
            a.bandBits[j] = bits;
            summer += a.bandWidth[j] * bits;
            if (bits > 0)
                weight += a.bandWidth[j];
        }

        // rounds counts the flips between overshoot and undershoot; dividing the correction by
        // rounds+1 damps the search instead of letting it oscillate.
        int previous = direction;
        direction = freeBits < summer ? -1 : 1;
        if (i == 0)
            previous = direction;
        if (previous != direction)
            rounds++;

        level = static_cast<float>(summer - freeBits) / ((rounds + 1) * weight) + level;
    }

    // Every coefficient of a band starts with that band's bit count.
    for (int i = first; i < kBands; i++) {
        for (int j = kBandStart[i]; j < kBandStart[i + 1]; j++)
            a.cwLength[j] = a.bandBits[i];
    }

    // Under budget: repeatedly takes the band with the highest score, lowers its score by 2 per
    // bit given, and adds one bit to its coefficients in order until the budget is met; a band
    // reaching 6 bits leaves the race.
    if (freeBits > summer) {
        for (int i = 0; i < kBands; i++) {
            workT[i] = a.bandBits[i] == 6 ? -1.e20 : (a.bandBits[i] * -2 + a.priority[i] - 0.415);
        }
        highest = 0.0;
        do {
            if (highest <= -1.e20)
                break;
            int found = 0;
            highest = -1.e20;
            for (int i = 0; i < kBands; i++) {
                if (workT[i] > highest) {
                    highest = workT[i];
                    found = i;
                }
            }
            if (highest > -1.e20) {
                workT[found] -= 2.0;
                if (++a.bandBits[found] == 6)
                    workT[found] = -1.e20;
                for (int j = kBandStart[found]; j < kBandStart[found + 1] && freeBits > summer;
                     j++) {
                    a.cwLength[j]++;
                    summer++;
                }
            }
        } while (freeBits > summer);
    }

    // Over budget: the mirror image, taking a bit from the lowest-scored band, whose score rises
    // by 2 each time; bands at 0 bits and the fixed low bands are out of reach.
    if (freeBits < summer) {
        for (int i = 0; i < kBands; i++) {
            workT[i] = a.bandBits[i] ? (a.bandBits[i] * -2 + a.priority[i] + 1.585) : 1.e20;
        }
        if (streamFormat & kFormatFixedLowBands) {
            for (int i = 0; i < 4; i++)
                workT[i] = 1.e20;
        }
        while (freeBits < summer) {
            float lowest = 1.e10;
            int lowIndex = 0;
            for (int i = 0; i < kBands; i++) {
                if (workT[i] < lowest) {
                    lowest = workT[i];
                    lowIndex = i;
                }
            }
            // Nothing left to take bits from: the receiver would loop for ever.
            if (!(lowest < 1.e10))
                return false;
            workT[lowIndex] = lowest + 2.0;
            if (!--a.bandBits[lowIndex])
                workT[lowIndex] = 1.e20;
            // Only coefficients still holding bits give one up, so a pass can free fewer bits than
            // the band is wide.
            for (int j = kBandStart[lowIndex]; j < kBandStart[lowIndex + 1] && freeBits < summer;
                 j++) {
                if (a.cwLength[j] > 0) {
                    a.cwLength[j]--;
                    summer--;
                }
            }
        }
    }
    // allocatedBits equals freeBits unless the upward pass ran out of bands below 6 bits.
    a.freeBits = freeBits;
    a.allocatedBits = summer;
    return true;
}

// How the skip flags of a flagged band are sent: pairs when its codewords are short.
bool UsesPairCode(int band, const FrameAllocation& a) {
    // The pair code applies when the band's codewords total more than zero but less than 1.5 bits
    // per coefficient: a width-8 band holding 11 bits qualifies, since 12 > 11.
    int sum = 0;
    for (int j = kBandStart[band]; j < kBandStart[band + 1]; j++)
        sum += a.cwLength[j];
    return static_cast<int>(BandWidth(band) * 1.5) > sum && sum > 0;
}

}  // namespace

void DecodeIntraLevels(const std::array<int, kBands>& codes, FrameAllocation& a) {
    // Band 0 is absolute: code 0 gives scale 20000, and each code step divides it by a fixed power
    // of two.
    a.scale[0] = 20000.0 / std::exp2(codes[0] * 0.18945);
    a.logScale[0] = log2f(a.scale[0]);
    float scale = a.scale[0];
    float logScale = a.logScale[0];
    for (int i = 1; i < kBands; i++) {
        int level = codes[i];
        // An off band gets scale 1 and log 0 and leaves the running scale alone, so the next band
        // steps from the last band that is on.
        if (level == kLevelOff) {
            a.scale[i] = 1.0;
            a.logScale[i] = 0.0;
            continue;
        }
        // Codes below 17 become steps counted from -7, codes 17..24 become -15..-8 and codes
        // 25..32 become 9..16; code 20 gives step -12 and kLevelStep index 3.
        if (level < 17)
            level -= 7;
        else if (level <= 24)
            level -= 32;
        else
            level -= 16;
        scale *= kLevelStep[15 + level];
        logScale += 0.83048 * level;
        a.scale[i] = scale;
        a.logScale[i] = logScale;
    }
}

int LevelCodeBits(int streamFormat, const std::array<int, kBands>& codes) {
    const int set = streamFormat >> 1;
    int bits = 7;
    for (int i = 1; i < kBands; i++) {
        const int code = codes[i];
        const HuffmanCode& h = LevelHuffman(set, kLevelTableOfBand[set][i],
                                            code >= kLevelEscape ? kLevelEscape : code);
        // Codes at or above kLevelEscape are sent as the escape symbol plus 4 extra bits.
        bits += h.length + (code >= kLevelEscape ? 4 : 0);
    }
    return bits;
}

bool AllocateBits(int streamFormat, int flag, const std::array<int, kBands>& codes, int headerBits,
                  FrameAllocation& a) {
    DecodeIntraLevels(codes, a);
    for (int i = 0; i < kBands; i++) {
        // The receiver compares against INT_MAX converted to float (2^31).
        if (a.scale[i] > static_cast<float>(INT_MAX))
            return false;
    }
    // Off bands take part with width 0, which both ComputeMask and Allocate read.
    for (int i = 0; i < kBands; i++)
        a.bandWidth[i] = codes[i] == kLevelOff ? 0 : BandWidth(i);

    std::array<float, kBands> doubledLog{};
    ComputeMask(a, doubledLog);

    // With fixed low bands, band 0's three coefficients always take 5 bits (the 15 counted up
    // front), and bands 1..3 take 5 bits per coefficient when on; these bits leave the budget
    // before Allocate runs.
    int fixedBits = 0;
    if (streamFormat & kFormatFixedLowBands) {
        fixedBits += 15;
        a.bandBits[0] = 5;
        for (int j = 0; j < 3; j++)
            a.cwLength[j] = 5;
        for (int i = 1; i < 4; i++) {
            const int bits = codes[i] == kLevelOff ? 0 : 5;
            a.bandBits[i] = bits;
            for (int j = kBandStart[i]; j < kBandStart[i + 1]; j++) {
                a.cwLength[j] = bits;
                fixedBits += bits;
            }
        }
    }
    if (!Allocate(streamFormat, flag, kBlockBits - fixedBits - headerBits, doubledLog, a)) {
        return false;
    }
    // codedScale starts equal to scale; RefineWithSkips later grows it for flagged bands.
    a.codedScale = a.scale;
    return true;
}

int SkipFlagBits(int band, const FrameAllocation& a, const std::array<bool, kCoeffs>& skip) {
    const int begin = kBandStart[band];
    const int end = kBandStart[band + 1];
    if (!UsesPairCode(band, a))
        return end - begin;
    int bits = 0;
    int j = begin;
    // Pair code: two skipped coefficients cost 1 bit, kept then skipped 2 bits, and anything else
    // 3; an odd last coefficient costs 1 bit. A width-5 band with (skip, skip), (keep, keep) and
    // one more takes 1+3+1 = 5 bits.
    for (; j < end - 1; j += 2) {
        if (skip[j] && skip[j + 1])
            bits += 1;
        else if (!skip[j] && skip[j + 1])
            bits += 2;
        else
            bits += 3;
    }
    if (j < end)
        bits += 1;
    return bits;
}

int RefineWithSkips(const std::array<bool, kBands>& bandFlag, const std::array<bool, kCoeffs>& skip,
                    FrameAllocation& a) {
    // Holds the square roots of 0..29, so any band width used as an index must stay below 30.
    static const std::array<float, 30> sqrtTable = [] {
        std::array<float, 30> t{};
        for (int i = 0; i < 30; i++)
            t[i] = std::sqrt(i);
        return t;
    }();

    std::array<int, kBands> flagBits{};
    std::array<int, kBands> skipCount{};
    // Flag bits and skip counts are gathered only for flagged bands that are on; every other band
    // keeps 0.
    for (int i = 0; i < kBands; i++) {
        a.pairCoded[i] = false;
        if (!bandFlag[i] || !a.bandWidth[i])
            continue;
        a.pairCoded[i] = UsesPairCode(i, a);
        flagBits[i] = SkipFlagBits(i, a, skip);
        for (int j = kBandStart[i]; j < kBandStart[i + 1]; j++)
            skipCount[i] += skip[j];
    }

    for (int i = 0; i < kBands; i++) {
        a.codedScale[i] = a.scale[i];
        const int full = BandWidth(i);
        // A flagged band's scale grows by sqrt(width / kept): width 8 with 2 skipped gives
        // sqrt(8)/sqrt(6), about 1.155. A band with every coefficient skipped is left alone, which
        // avoids dividing by sqrt(0).
        if (bandFlag[i] && full != skipCount[i]) {
            a.codedScale[i] *= sqrtTable[full] / sqrtTable[full - skipCount[i]];
        }
    }

    // Bits given up by skipped coefficients, less the flag bits, go back to the others.
    int summer = 0;
    for (int i = 0; i < kBands; i++) {
        if (!bandFlag[i])
            continue;
        for (int j = kBandStart[i]; j < kBandStart[i + 1]; j++) {
            if (skip[j]) {
                summer += a.cwLength[j];
                a.cwLength[j] = 0;
            }
        }
        // summer goes negative when the flags cost more than they freed, and the loop below then
        // hands out nothing.
        summer -= flagBits[i];
    }

    float workT[kBands];
    for (int i = 0; i < kBands; i++) {
        // Uses the same scores as Allocate's upward pass, built from the bandBits and priority it
        // left behind; bandBits keeps rising here.
        workT[i] = a.bandBits[i] == 6 ? -1.e20 : (a.bandBits[i] * -2 + a.priority[i] - 0.415);
    }
    int corrected = 0;
    float highest = 0;
    int found = 0;
    // highest starts at 0 so the first round runs; the loop ends once the bits are handed back or
    // every band has reached 6 bits.
    while (corrected < summer) {
        if (highest <= -1.e20)
            break;
        highest = -1.e20;
        for (int i = 0; i < kBands; i++) {
            if (workT[i] > highest) {
                highest = workT[i];
                found = i;
            }
        }
        if (highest > -1.e20) {
            workT[found] -= 2.0;
            if (++a.bandBits[found] == 6)
                workT[found] = -1.e20;
            for (int j = kBandStart[found]; j < kBandStart[found + 1] && corrected < summer; j++) {
                // Skipped coefficients of a flagged band get nothing, and no codeword grows past 6
                // bits.
                if (!(bandFlag[found] && skip[j]) && a.cwLength[j] < 6) {
                    a.cwLength[j]++;
                    corrected++;
                }
            }
        }
    }

    // What the frame body now takes: skip flags plus the codewords actually read.
    int body = 0;
    for (int i = 0; i < kBands; i++) {
        body += flagBits[i];
        // Bands that are neither flagged nor on add nothing.
        if (!bandFlag[i] && !a.bandWidth[i])
            continue;
        for (int j = kBandStart[i]; j < kBandStart[i + 1]; j++) {
            if (!(bandFlag[i] && skip[j]))
                body += a.cwLength[j];
        }
    }
    return body;
}

float Dequantize(int streamFormat, bool bandFlag, int len, int cw) {
    // Codes at middle and above are positive; those below are the mirrored negatives.
    const int size = 1 << len;
    const int middle = size >> 1;
    const int fixedLow = (streamFormat & kFormatFixedLowBands) >> 1;
    // Long codes: kLargeQuant holds each length's magnitudes at offset middle-8 (0, 8 and 24 for
    // lengths 4, 5 and 6); length 4 reads q[0] for cw 8 and -q[0] for cw 7.
    if (len >= 4) {
        const float* q = kLargeQuant[fixedLow];
        return cw >= middle ? q[cw - 8] : -q[size - cw - 8 - 1];
    }
    // Short codes: the table is chosen by fixed-low and flagged, with each length's magnitudes at
    // offset middle-1 (0, 1 and 3 for lengths 1, 2 and 3); length 2 gives q[1] for cw 2 and -q[2]
    // for cw 0.
    const float* q = kSmallQuant[fixedLow | (bandFlag ? 2 : 0)];
    return cw >= middle ? q[cw - 1] : -q[size - 2 - cw];
}

}  // namespace zov::imc
