/*
 * Computes the forward MDCT: the constructor precomputes the sine window, the pre- and
 * post-twiddles of the DCT-IV, the FFT twiddles and the bit-reversal permutation, and Transform
 * then folds 512 windowed samples into 256, rotates them into 128 complex values, runs the
 * in-place FFT and rotates back into the 256 coefficients. The tables are only read afterwards, so
 * one instance can transform any number of frames.
 */
#include "media/imc/ImcMdct.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace zov::imc {

ForwardMdct::ForwardMdct() {
    constexpr double pi = std::numbers::pi;
    constexpr int n = kCoeffs;
    // The receiver synthesises 2*sqrt(2) * w[n] * sum X[k] cos(...), so the
    // analysis carries 1 / (n * sqrt(2)) to give back the input.
    const double gain = 1.0 / (n * std::sqrt(2.0));
    // The sine window satisfies w[i]^2 + w[i+n]^2 = 1, which lets overlap-add of consecutive
    // frames cancel the aliasing and return the input.
    for (int i = 0; i < 2 * n; i++)
        window_[i] = static_cast<float>(std::sin(pi * (i + 0.5) / (2 * n)));
    for (int i = 0; i < kQuarter; i++) {
        preTwiddle_[i] = std::polar(1.0, -pi * (4 * i + 1) / (4.0 * n));
        // The output gain rides on the post-twiddle magnitude, so no separate scaling pass is
        // needed.
        postTwiddle_[i] = std::polar(gain, -pi * i / n);
    }
    // Butterflies use k*step only up to kQuarter/2 - 1, so 64 twiddles cover every stage of the
    // 128-point FFT.
    for (int i = 0; i < kQuarter / 2; i++)
        fftTwiddle_[i] = std::polar(1.0, -2 * pi * i / kQuarter);
    // bits = log2(kQuarter) = 7; e.g. index 1 reverses to 64.
    int bits = 0;
    while ((1 << bits) < kQuarter)
        bits++;
    for (int i = 0; i < kQuarter; i++) {
        int r = 0;
        for (int b = 0; b < bits; b++)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        bitReverse_[i] = r;
    }
}

void ForwardMdct::Fft(std::complex<float>* data) const {
    for (int i = 0; i < kQuarter; i++) {
        // Swapping only when i is below its partner moves each pair once; a second swap would undo
        // the first.
        if (i < bitReverse_[i])
            std::swap(data[i], data[bitReverse_[i]]);
    }
    // Radix-2 decimation in time: a stage of length len uses the twiddle e^(-2*pi*i*k/len), found
    // at k*step in the table.
    for (int len = 2; len <= kQuarter; len <<= 1) {
        const int half = len >> 1;
        const int step = kQuarter / len;
        for (int start = 0; start < kQuarter; start += len) {
            for (int k = 0; k < half; k++) {
                const std::complex<float> w = fftTwiddle_[k * step];
                const std::complex<float> a = data[start + k];
                const std::complex<float> b = data[start + k + half] * w;
                data[start + k] = a + b;
                data[start + k + half] = a - b;
            }
        }
    }
}

void ForwardMdct::Transform(const float* in, float* out) const {
    constexpr int n = kCoeffs;
    constexpr int half = n / 2;
    // Fold the windowed 2n inputs (quarters a b c d) into n: (-c_r - d, a - b_r).
    float folded[n];
    for (int i = 0; i < half; i++) {
        folded[i] = -in[3 * half - 1 - i] * window_[3 * half - 1 - i] -
                    in[3 * half + i] * window_[3 * half + i];
        folded[half + i] = in[i] * window_[i] - in[n - 1 - i] * window_[n - 1 - i];
    }
    // DCT-IV of length n through a complex FFT of length n/2.
    std::complex<float> z[kQuarter];
    for (int i = 0; i < kQuarter; i++) {
        // Each complex input pairs an even folded value with its mirror from the far end, as the
        // half-length DCT-IV needs.
        z[i] = std::complex<float>(folded[2 * i], folded[n - 1 - 2 * i]) * preTwiddle_[i];
    }
    Fft(z);
    for (int k = 0; k < kQuarter; k++) {
        const std::complex<float> w = z[k] * postTwiddle_[k];
        // Coefficients come out interleaved: even indices from the real parts rising, odd indices
        // from the negated imaginary parts falling from n-1.
        out[2 * k] = w.real();
        out[n - 1 - 2 * k] = -w.imag();
    }
}

}  // namespace zov::imc
