#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "Audio/PackedRealFFT.h"

namespace tandrel {

// The indicator's levels: one overall loudness and five spectral bands from 80 Hz
// to 6 kHz per captured buffer, and the 16 ms smoothing with its idle floor. All in
// single precision. The measuring side is const and keeps no state, so the capture
// thread can use it while the main thread smooths.
class LevelMeter {
public:
    static constexpr int visualizationBandCount = 5;
    static constexpr std::size_t fftSize = PackedRealFFT::size;
    static constexpr unsigned fftLog2n = 10;
    static constexpr double attackTime = 0.028;
    static constexpr double releaseTime = 0.11;
    // 1 - e^(-0.016 / attack) and 1 - e^(-0.016 / release): one 16 ms step.
    static constexpr float attackCoefficient = 0.43528187f;
    static constexpr float releaseCoefficient = 0.1353708f;

    // The FFT bins a band averages: lowBin up to, not including, highBin.
    struct BandBins {
        float lowHz;
        float highHz;
        int lowBin;
        int highBin;
    };

    struct Smoothed {
        std::vector<float> levels;
        float peak;
    };

    LevelMeter();

    // 0 at -60 dB full scale and below, 1 at full scale; 0 for no samples.
    static float overallLevel(std::span<const float> samples);
    static std::array<BandBins, visualizationBandCount> bandBins(float sampleRate);

    std::vector<float> spectralBandLevels(std::span<const float> samples, float sampleRate, float overallLevel) const;

    // One smoothing step towards the targets; the idle floor, which breathes with the
    // wall time (seconds since 1970), lifts quiet bars.
    static Smoothed smoothingStep(const std::vector<float>& targets, const std::vector<float>& current,
                                  double wallSeconds);

    static std::vector<float> zeros() { return std::vector<float>(visualizationBandCount, 0.0f); }

private:
    PackedRealFFT fft_;
    std::array<float, fftSize> window_;
};

}  // namespace tandrel
