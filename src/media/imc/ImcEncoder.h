#pragma once
// IMC (format tag 0x0401) encoder: 256 new 16-bit samples at 16 kHz in, one
// self-contained 64-byte frame out. Every frame is intra coded (absolute band
// levels, receiver state reset), so a lost packet never desynchronises the
// receiver; only the MDCT overlap carries over from one frame to the next.
//
// Per frame: DC blocker, MDCT, band levels, a few stream variants (low bands
// fixed or not, allocation flag) tried through the receiver's own bit
// allocation, skip flags where they pay, nearest-level mantissas, and the
// variant with the smallest error is written.

#include <array>
#include <cstdint>

#include "media/imc/ImcAllocation.h"
#include "media/imc/ImcMdct.h"
#include "media/imc/ImcTables.h"

namespace zov::imc {

// Everything needed to write one frame, and what the receiver will decode.
struct FramePlan {
    int streamFormat = kFormatIntra;
    int flag = 0;
    std::array<int, kBands> levels{};
    std::array<bool, kBands> bandFlag{};
    std::array<bool, kCoeffs> skip{};
    std::array<int, kCoeffs> codeword{};
    FrameAllocation alloc;
    int headerBits = 0;
    int usedBits = 0;
    std::array<float, kCoeffs> decoded{};  // coefficients the receiver reconstructs
    double error = 0;                      // squared error against the input coefficients
    bool valid = false;
};

class ImcEncoder {
public:
    static constexpr int kFrameSamples = kCoeffs;
    static constexpr int kDelaySamples = kCoeffs;  // decoded output lags the input by this much

    ImcEncoder();

    // Forgets the overlap and the DC blocker state (a new stream).
    void Reset();

    // Encodes kFrameSamples samples into one kBlockBytes frame.
    void EncodeFrame(const std::int16_t* pcm, std::uint8_t* block);

    // The plan of the frame last encoded (for tests and diagnostics).
    const FramePlan& LastPlan() const { return plan_; }

    // Plans the frame for a set of MDCT coefficients (no state involved).
    static FramePlan PlanFrame(const float* coeffs);
    // Writes a valid plan as a 64-byte frame.
    static void WriteFrame(const FramePlan& plan, std::uint8_t* block);

private:
    ForwardMdct mdct_;
    std::array<float, 2 * kCoeffs> window_{};  // previous and current DC-blocked samples
    float dcLastIn_ = 0;
    float dcLastOut_ = 0;
    FramePlan plan_;
};

}  // namespace zov::imc
