#pragma once
// The decoder-side model of one IMC frame: scale factors from the coded band
// levels, the masking curve, the bit allocation and its refinement after skip
// flags. The receiver recomputes all of this from the levels alone, so the
// encoder must arrive at the same codeword lengths bit for bit; every float
// operation here is done in the same precision and order as the receiver
// does it (this file is compiled with floating-point contraction off).

#include <array>

#include "media/imc/ImcTables.h"

namespace zov::imc {

// Stream-format code bits (3 bits after the frame header).
inline constexpr int kFormatRawLevels = 0x1;      // levels as fixed-width fields (unused by us)
inline constexpr int kFormatFixedLowBands = 0x2;  // bands 0..3 get 5 bits per coefficient
inline constexpr int kFormatIntra = 0x4;          // absolute levels, decoder state reset

struct FrameAllocation {
    std::array<float, kBands> scale{};       // linear band scale
    std::array<float, kBands> logScale{};    // log2 of the scale
    std::array<float, kBands> mask{};        // masking energy per band
    std::array<float, kBands> priority{};    // allocation priority of each band
    std::array<int, kBands> bandWidth{};     // coefficients of the band that take part (0 = off)
    std::array<int, kBands> bandBits{};      // nominal bits per coefficient
    std::array<int, kCoeffs> cwLength{};     // bits of each coefficient's codeword
    std::array<float, kBands> codedScale{};  // scale applied to the codewords (after skips)
    std::array<bool, kBands> pairCoded{};    // skip flags of the band are sent in pairs
    int freeBits = 0;                        // bits the allocation had to fill
    int allocatedBits = 0;                   // bits it handed out (<= freeBits)
};

// Scale factors of an intra frame from its level codes: codes[0] is the 7-bit
// absolute level of band 0, codes[1..31] are the level codes 0..32 of the
// other bands (16 = off).
void DecodeIntraLevels(const std::array<int, kBands>& codes, FrameAllocation& a);

// Bits that the level codes take in the bitstream for this stream format
// (7 bits for band 0, then the Huffman codes with their escapes).
int LevelCodeBits(int streamFormat, const std::array<int, kBands>& codes);

// Runs the receiver's allocation for an intra frame whose header, levels and
// band-flag bits take headerBits. Fills bandWidth, mask, priority, bandBits
// and cwLength. Returns false where the receiver would reject the frame.
bool AllocateBits(int streamFormat, int flag, const std::array<int, kBands>& codes, int headerBits,
                  FrameAllocation& a);

// Bits needed to send the skip flags of one flagged band with the given
// codeword lengths (one bit per coefficient, or the pair code when the band's
// codewords are short).
int SkipFlagBits(int band, const FrameAllocation& a, const std::array<bool, kCoeffs>& skip);

// Applies the skip flags of the flagged bands as the receiver does: skipped
// coefficients give up their bits, the band scale grows to keep its energy,
// and the bits saved (less the flag bits) are handed to the other
// coefficients. Returns the bits the whole frame body then takes (codewords +
// skip flags), which must not exceed freeBits.
int RefineWithSkips(const std::array<bool, kBands>& bandFlag, const std::array<bool, kCoeffs>& skip,
                    FrameAllocation& a);

// Reconstruction value (in band-scale units) of codeword cw of length len.
float Dequantize(int streamFormat, bool bandFlag, int len, int cw);

}  // namespace zov::imc
