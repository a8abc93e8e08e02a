/*
 * Turns captured buffers into indicator levels: overallLevel maps RMS loudness to 0…1,
 * spectralBandLevels windows the newest 1024 samples and averages their power spectrum over the
 * five log-spaced bands from bandBins, and smoothingStep eases the displayed bars towards those
 * targets. The window and FFT are built once here and only read afterwards.
 */
#include "Audio/LevelMeter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// The band edges and bins depend on exact single-precision rounding.
#ifdef __FAST_MATH__
#error "LevelMeter.cpp must be built without -ffast-math"
#endif

namespace tandrel {

namespace {

constexpr float log10Of80Hz = 1.90309f;
constexpr float spanTo6kHz = 1.8750613f;  // log10(6000) - log10(80)
constexpr int binCount = static_cast<int>(PackedRealFFT::half);

}  // namespace

LevelMeter::LevelMeter() {
    // Periodic Hann window, not normalised.
    for (std::size_t n = 0; n < fftSize; ++n) {
        // Dividing by fftSize, not fftSize - 1, makes the window periodic: it starts at 0 and
        // peaks at index 512.
        double phase = 2.0 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(fftSize);
        window_[n] = static_cast<float>(0.5 * (1.0 - std::cos(phase)));
    }
}

float LevelMeter::overallLevel(std::span<const float> samples) {
    if (samples.empty()) return 0.0f;
    float sumOfSquares = 0.0f;
    for (float sample : samples) sumOfSquares += sample * sample;
    float rms = std::sqrt(sumOfSquares / static_cast<float>(samples.size()));
    // An RMS of 0.1 is -20 dB, giving 40 / 60 ≈ 0.67; the 0.0001 floor keeps log10 finite for
    // silence, which then clamps to 0.
    float level = (20.0f * std::log10(std::max(rms, 0.0001f)) + 60.0f) / 60.0f;
    return std::clamp(level, 0.0f, 1.0f);
}

std::array<LevelMeter::BandBins, LevelMeter::visualizationBandCount> LevelMeter::bandBins(float sampleRate) {
    float nyquist = sampleRate * 0.5f;
    // The 81 Hz floor keeps the span positive at very low rates.
    float span = nyquist >= 6000.0f ? spanTo6kHz : std::log10(std::max(nyquist, 81.0f)) - log10Of80Hz;
    std::array<BandBins, visualizationBandCount> bands{};
    for (int i = 0; i < visualizationBandCount; ++i) {
        auto band = static_cast<float>(i);
        float low = std::pow(10.0f, span * band / 5.0f + log10Of80Hz);
        float high = std::pow(10.0f, span * (band + 1.0f) / 5.0f + log10Of80Hz);
        // Bin k sits at k·nyquist/512. At 48 kHz band 0 is 80–189.7 Hz, giving floor(1.71) = 1 and
        // ceil(4.05) = 5, so bins 1 to 4; bin 0 is skipped because it packs DC and Nyquist.
        int lowBin = std::max(static_cast<int>(std::floor(low / nyquist * 512.0f)), 1);
        int highBin = std::min(std::max(lowBin + 1, static_cast<int>(std::ceil(high / nyquist * 512.0f))), binCount);
        bands[static_cast<std::size_t>(i)] = {.lowHz = low, .highHz = high, .lowBin = lowBin, .highBin = highBin};
    }
    return bands;
}

std::vector<float> LevelMeter::spectralBandLevels(std::span<const float> samples, float sampleRate,
                                                  float overallLevel) const {
    // Too short for one frame: each bar gets a flat 35% of the overall level.
    if (samples.size() < fftSize) return std::vector<float>(visualizationBandCount, overallLevel * 0.35f);

    auto newest = samples.last(fftSize);
    std::array<float, fftSize> windowed;
    for (std::size_t n = 0; n < fftSize; ++n) windowed[n] = newest[n] * window_[n];
    std::array<float, PackedRealFFT::half> power;
    fft_.powerSpectrum(windowed, power);

    std::vector<float> levels(visualizationBandCount, 0.0f);
    auto bands = bandBins(sampleRate);
    for (std::size_t i = 0; i < bands.size(); ++i) {
        auto [low, high, lowBin, highBin] = bands[i];
        if (highBin <= lowBin) continue;
        float sum = 0.0f;
        for (int k = lowBin; k < highBin; ++k) sum += power[static_cast<std::size_t>(k)];
        float mean = sum / static_cast<float>(highBin - lowBin);
        // Mean power 1 (0 dB) maps to 1, then 0.9; with overall 0.5 that becomes 0.87 / 0.92 ≈
        // 0.946, and about 0.922 after the 1.45 curve.
        float normalized = (10.0f * std::log10(std::max(mean, 1e-8f)) + 70.0f) / 70.0f;
        float value = std::clamp(normalized, 0.0f, 1.0f) * 0.9f;
        value = (overallLevel * 0.1f + value - 0.08f) / 0.92f;
        levels[i] = std::pow(std::clamp(value, 0.0f, 1.0f), 1.45f);
    }
    return levels;
}

LevelMeter::Smoothed LevelMeter::smoothingStep(const std::vector<float>& targets, const std::vector<float>& current,
                                               double wallSeconds) {
    std::size_t count = std::max(targets.size(), current.size());
    Smoothed result{std::vector<float>(count, 0.0f), 0.0f};
    for (std::size_t i = 0; i < count; ++i) {
        float target = i < targets.size() ? targets[i] : 0.0f;
        float now = i < current.size() ? current[i] : 0.0f;
        // From 0 towards 1 one attack step reaches about 0.435; entries missing from either vector
        // count as 0.
        float coefficient = now < target ? attackCoefficient : releaseCoefficient;
        result.levels[i] = now + coefficient * (target - now);
    }
    if (count > 0) result.peak = *std::max_element(result.levels.begin(), result.levels.end());

    // Near silence, an idle floor of 0.007 to 0.023, repeating every π seconds, lifts each bar to
    // 40–100% of it, each bar's phase 0.3 rad further along; empty inputs still get the floor as
    // peak.
    if (result.peak < 0.05f) {
        double x = 2.0 * wallSeconds;
        double base = std::sin(x) * 0.008 + 0.015;
        for (std::size_t i = 0; i < count; ++i) {
            double ripple = base * (std::sin(x + 0.3 * static_cast<double>(i)) * 0.3 + 0.7);
            result.levels[i] = std::max(result.levels[i], static_cast<float>(ripple));
        }
        result.peak = std::max(result.peak, static_cast<float>(base));
    }
    return result;
}

}  // namespace tandrel
