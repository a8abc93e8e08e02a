/*
 * Computes a 1024-point real power spectrum by packing even and odd samples into one 512-point
 * complex FFT and then unpacking the two interleaved transforms. The constructor fills the
 * twiddle, unpack and bit-reversal tables that complexFFT and powerSpectrum only read.
 */
#include "Audio/PackedRealFFT.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace tandrel {

PackedRealFFT::PackedRealFFT() {
    // Twiddles are computed in double and rounded once, so the only single-precision
    // error is that of the butterflies.
    for (std::size_t k = 0; k < twiddles_.size(); ++k) {
        double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(half);
        twiddles_[k] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
    }
    for (std::size_t k = 0; k < unpack_.size(); ++k) {
        double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
        unpack_[k] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
    }
    constexpr int bits = 9;  // log2(512)
    for (std::size_t i = 0; i < half; ++i) {
        std::size_t reversed = 0;
        // Reverses the 9 index bits: 1 becomes 256, 3 becomes 384.
        for (int b = 0; b < bits; ++b) reversed |= ((i >> b) & 1u) << (bits - 1 - b);
        bitReversed_[i] = reversed;
    }
}

void PackedRealFFT::complexFFT(std::array<std::complex<float>, half>& data) const {
    for (std::size_t i = 0; i < half; ++i) {
        // Swapping only when i is below its partner moves each pair once; a second swap would undo
        // the first.
        if (i < bitReversed_[i]) std::swap(data[i], data[bitReversed_[i]]);
    }
    for (std::size_t length = 2; length <= half; length <<= 1) {
        // Stages double the butterfly length from 2 to 512; step strides the 256-entry twiddle
        // table, so the last stage reads every entry.
        std::size_t step = half / length;
        std::size_t middle = length / 2;
        for (std::size_t start = 0; start < half; start += length) {
            for (std::size_t j = 0; j < middle; ++j) {
                auto w = twiddles_[j * step];
                auto& a = data[start + j];
                auto& b = data[start + j + middle];
                std::complex<float> t{w.real() * b.real() - w.imag() * b.imag(),
                                      w.real() * b.imag() + w.imag() * b.real()};
                b = a - t;
                a = a + t;
            }
        }
    }
}

void PackedRealFFT::powerSpectrum(const std::array<float, size>& samples, std::array<float, half>& power) const {
    // Even samples as real parts, odd ones as imaginary parts: one half-size complex FFT.
    std::array<std::complex<float>, half> z;
    for (std::size_t n = 0; n < half; ++n) z[n] = {samples[2 * n], samples[2 * n + 1]};
    complexFFT(z);

    // Z[k] = E[k] + i·O[k]; twice X[k] = (Z[k] + conj Z[N-k]) - i·W^k·(Z[k] - conj Z[N-k]).
    float dc = z[0].real() + z[0].imag();
    float nyquist = z[0].real() - z[0].imag();
    power[0] = (2.0f * dc) * (2.0f * dc) + (2.0f * nyquist) * (2.0f * nyquist);
    for (std::size_t k = 1; k < half; ++k) {
        auto zk = z[k];
        auto zc = std::conj(z[half - k]);
        auto even = zk + zc;                                 // 2·E[k]
        auto diff = zk - zc;                                 // 2i·O[k]
        // Dividing 2i·O[k] by i swaps the parts and negates the new imaginary one.
        std::complex<float> odd{diff.imag(), -diff.real()};  // 2·O[k]
        auto w = unpack_[k];
        float re = even.real() + (w.real() * odd.real() - w.imag() * odd.imag());
        float im = even.imag() + (w.real() * odd.imag() + w.imag() * odd.real());
        // re and im form 2·X[k], so the power is four times the squared DFT magnitude.
        power[k] = re * re + im * im;
    }
}

}  // namespace tandrel
