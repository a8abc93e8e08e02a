#pragma once

#include <array>
#include <complex>
#include <cstddef>

namespace tandrel {

// Forward FFT of 1024 real samples in single precision, scaled like the packed
// real FFT of the usual vector libraries: bin k (1...511) holds twice the k-th
// term of the discrete Fourier transform. Bin 0 packs twice the DC term (real)
// and twice the Nyquist term (imaginary). Immutable after construction, so one
// instance serves any number of threads.
class PackedRealFFT {
public:
    static constexpr std::size_t size = 1024;
    static constexpr std::size_t half = size / 2;

    PackedRealFFT();

    // The squared magnitudes of the 512 packed outputs.
    void powerSpectrum(const std::array<float, size>& samples, std::array<float, half>& power) const;

private:
    void complexFFT(std::array<std::complex<float>, half>& data) const;

    std::array<std::complex<float>, half / 2> twiddles_;  // e^(-2πik/512)
    std::array<std::complex<float>, half> unpack_;        // e^(-2πik/1024)
    std::array<std::size_t, half> bitReversed_;
};

}  // namespace tandrel
