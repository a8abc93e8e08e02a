/*
 * Two measures for int16 audio coming out of a converter: a brute-force single-bin DFT scan that
 * finds the loudest frequency in a band, and the root-mean-square level.
 */
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <span>

namespace tandrel::testing {

// The frequency (to the step) with the most energy between `low` and `high` Hz.
template <class Sample>
double dominantFrequency(std::span<const Sample> samples, double sampleRate, double low, double high,
                         double step = 0.5) {
    double best = low;
    double bestPower = -1;
    // Each candidate frequency gets its own full sum over every sample, so the cost is bins times
    // samples. The strict comparison keeps the lower frequency on a tie, and the first candidate
    // always wins over the -1 start.
    for (double frequency = low; frequency <= high; frequency += step) {
        std::complex<double> sum;
        double omega = 2.0 * std::numbers::pi * frequency / sampleRate;
        for (std::size_t n = 0; n < samples.size(); ++n) {
            sum += static_cast<double>(samples[n]) * std::polar(1.0, -omega * static_cast<double>(n));
        }
        if (std::norm(sum) > bestPower) {
            bestPower = std::norm(sum);
            best = frequency;
        }
    }
    return best;
}

template <class Sample>
double rms(std::span<const Sample> samples) {
    double sum = 0;
    for (auto sample : samples) sum += static_cast<double>(sample) * static_cast<double>(sample);
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

}  // namespace tandrel::testing
