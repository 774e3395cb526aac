#pragma once
// Forward MDCT of the IMC format: 512 input samples (the previous frame's 256
// and the new 256), sine window, 256 coefficients scaled so that the
// receiver's inverse transform and overlap-add give back the input samples
// (16-bit sample units in, 16-bit sample units out).

#include <array>
#include <complex>

#include "media/imc/ImcTables.h"

namespace zov::imc {

class ForwardMdct {
public:
    ForwardMdct();
    // in: 2 * kCoeffs samples, oldest first; out: kCoeffs coefficients.
    void Transform(const float* in, float* out) const;

private:
    static constexpr int kQuarter = kCoeffs / 2;  // complex FFT length
    void Fft(std::complex<float>* data) const;

    std::array<float, 2 * kCoeffs> window_{};
    std::array<std::complex<float>, kQuarter> preTwiddle_{};
    std::array<std::complex<float>, kQuarter> postTwiddle_{};
    std::array<std::complex<float>, kQuarter / 2> fftTwiddle_{};
    std::array<int, kQuarter> bitReverse_{};
};

}  // namespace zov::imc
