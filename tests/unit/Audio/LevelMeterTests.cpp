/*
 * Checks the audio level meter and the packed real FFT it builds on. The FFT test compares each
 * power bin with a direct discrete Fourier transform. The meter tests cover how band bin ranges
 * follow the capture rate and how a tone lands in a single band. They also cover how overallLevel
 * maps decibels onto 0 to 1, what happens with buffers shorter than the FFT, and how smoothingStep
 * rises, falls and idles. overallLevel's result is passed to spectralBandLevels as its third
 * argument. smoothingStep takes target levels, current levels and a wall time, so each tick can be
 * checked on its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "Audio/LevelMeter.h"
#include "Audio/PackedRealFFT.h"

using namespace tandrel;

namespace {

// Builds count samples of a sine starting at phase zero. Each sample's phase is computed in double
// from n rather than accumulated, then narrowed to float.
std::vector<float> tone(double frequency, double sampleRate, std::size_t count, double amplitude) {
    std::vector<float> samples(count);
    for (std::size_t n = 0; n < count; ++n) {
        samples[n] = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(n) / sampleRate));
    }
    return samples;
}

}  // namespace

TEST(PackedRealFFT, PowerIsThatOfTwiceTheDiscreteFourierTransform) {
    // The fixed seed 7 makes the random input, and so every expected bin, the same on each run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::array<float, PackedRealFFT::size> samples;
    for (auto& sample : samples) sample = uniform(random);

    std::array<float, PackedRealFFT::half> power;
    PackedRealFFT().powerSpectrum(samples, power);

    // A direct O(N²) DFT of the same samples, summed in double, serves as the reference.
    auto dft = [&](std::size_t k) {
        std::complex<double> sum;
        for (std::size_t n = 0; n < samples.size(); ++n) {
            double angle = -2.0 * std::numbers::pi * static_cast<double>(k * n) / static_cast<double>(samples.size());
            sum += static_cast<double>(samples[n]) * std::complex<double>(std::cos(angle), std::sin(angle));
        }
        return sum;
    };
    // The spot bins run from low through the middle to the last non-Nyquist index. The relative
    // 1e-4 tolerance plus an absolute 1e-3 floor keeps near-zero bins from failing on rounding.
    for (std::size_t k : {1u, 2u, 5u, 64u, 255u, 256u, 400u, 511u}) {
        // Expected power is |2·X[k]|², four times the squared DFT magnitude.
        double expected = std::norm(2.0 * dft(k));
        EXPECT_NEAR(power[k], expected, expected * 1e-4 + 1e-3) << "bin " << k;
    }
    // Slot 0 packs two purely real bins, DC and bin 512; each is doubled, squared, and then added.
    double packedZero = std::norm(2.0 * dft(0).real()) + std::norm(2.0 * dft(512).real());
    EXPECT_NEAR(power[0], packedZero, packedZero * 1e-4 + 1e-3);
}

TEST(LevelMeter, BandBinsFollowTheLogarithmicSplitAtEveryCaptureRate) {
    struct Case {
        float sampleRate;
        std::array<std::pair<int, int>, 5> bins;  // first and last bin of each band
    };
    // Each row lists the first and last bin of each band, and the last bin is highBin - 1, so
    // highBin is exclusive. Neighbouring bands share their edge bin. At 48 kHz a bin spans
    // 24000/512 = 46.875 Hz, and 189.7 / 46.875 ≈ 4.05, so bin 4 both ends band 0 and starts band
    // 1.
    const Case cases[] = {
        {48000, {{{1, 4}, {4, 9}, {9, 22}, {22, 53}, {53, 128}}}},
        {44100, {{{1, 4}, {4, 10}, {10, 24}, {24, 58}, {58, 139}}}},
        {16000, {{{5, 12}, {12, 28}, {28, 68}, {68, 161}, {161, 384}}}},
        {8000, {{{10, 22}, {22, 48}, {48, 107}, {107, 234}, {234, 511}}}},
    };
    for (const auto& test : cases) {
        auto bands = LevelMeter::bandBins(test.sampleRate);
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(bands[i].lowBin, test.bins[i].first) << test.sampleRate << " Hz, band " << i;
            EXPECT_EQ(bands[i].highBin - 1, test.bins[i].second) << test.sampleRate << " Hz, band " << i;
        }
    }

    auto at48k = LevelMeter::bandBins(48000);
    // The edges rise by the same factor in each band. 6000/80 = 75 and 75^(1/5) ≈ 2.371, so 80 ×
    // 2.371 ≈ 189.7, then about 449.9, and so on up to 6000.
    const float edges[] = {80.0f, 189.7f, 449.9f, 1066.9f, 2530.1f, 6000.0f};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(at48k[i].lowHz, edges[i], 0.05f);
        EXPECT_NEAR(at48k[i].highHz, edges[i + 1], 0.05f);
    }
    // The top edge rounds a hair above bin 128.0, which keeps bin 128 in the band.
    EXPECT_GT(at48k[4].highHz / 24000.0f * 512.0f, 128.0f);
    // Below 12 kHz capture the bands end at the Nyquist frequency.
    EXPECT_NEAR(LevelMeter::bandBins(8000)[4].highHz, 4000.0f, 0.01f);
}

TEST(LevelMeter, ATonePeaksInTheBandThatHoldsItsFrequency) {
    struct Case {
        double sampleRate;
        double frequency;
        int band;
    };
    // 300 Hz lies in the second band (189.7 to 449.9 Hz).
    const Case cases[] = {
        {48000, 120, 0}, {48000, 300, 1}, {48000, 700, 2}, {48000, 1500, 3}, {48000, 4000, 4},
        {16000, 120, 0}, {16000, 300, 1}, {16000, 700, 2}, {16000, 1500, 3}, {16000, 4000, 4},
        {8000, 120, 0},  {8000, 300, 1},  {8000, 600, 2},  {8000, 1200, 3},  {8000, 3000, 4},
    };
    // Every tone sits inside one band's range at its rate. At 8 kHz a bin is 7.8125 Hz, so band 2
    // (bins 48 to 107) covers about 375 to 836 Hz and holds 600 Hz. 4000 Hz would be silent there,
    // since sin(2π·4000·n/8000) = sin(πn) is zero at every sample, so 3000 Hz is used for the top
    // band instead.
    LevelMeter meter;
    for (const auto& test : cases) {
        // Quiet enough that no band saturates at 1.
        auto samples = tone(test.frequency, test.sampleRate, 4096, 0.001);
        // The third argument is the overall level of the same buffer.
        auto levels =
            meter.spectralBandLevels(samples, static_cast<float>(test.sampleRate), LevelMeter::overallLevel(samples));
        ASSERT_EQ(levels.size(), 5u);
        // The index of the largest band level is the band the tone fell into.
        auto loudest = std::max_element(levels.begin(), levels.end()) - levels.begin();
        EXPECT_EQ(loudest, test.band) << test.frequency << " Hz at " << test.sampleRate << " Hz";
        EXPECT_GT(levels[static_cast<std::size_t>(test.band)], 0.2f);
        EXPECT_LT(levels[static_cast<std::size_t>(test.band)], 1.0f);
    }
}

// A constant 1.0 is 0 dB and maps to 1. 0.0316227766 is 10^(−30/20), i.e. −30 dB, halfway along
// and so 0.5. 0.000316 is about −70 dB, below the −60 dB floor, so it clamps to 0.
TEST(LevelMeter, OverallLevelMapsMinus60To0DecibelsOntoZeroToOne) {
    EXPECT_EQ(LevelMeter::overallLevel({}), 0.0f);
    std::vector<float> fullScale(512, 1.0f), minus30(512, 0.0316227766f), minus70(512, 0.000316f), silence(512, 0.0f);
    EXPECT_FLOAT_EQ(LevelMeter::overallLevel(fullScale), 1.0f);
    EXPECT_NEAR(LevelMeter::overallLevel(minus30), 0.5f, 1e-5f);
    EXPECT_EQ(LevelMeter::overallLevel(minus70), 0.0f);
    EXPECT_EQ(LevelMeter::overallLevel(silence), 0.0f);
}

TEST(LevelMeter, BuffersShorterThanTheFFTGiveThirtyFivePercentOfTheLevel) {
    LevelMeter meter;
    // Counts of 1, 512 and 1023 are all below the 1024 samples the spectrum needs. Each band then
    // gets 0.35 × the overall level: 0.35 × 0.5 = 0.175.
    for (std::size_t count : {1u, 512u, 1023u}) {
        std::vector<float> samples(count, 0.0316227766f);
        float level = LevelMeter::overallLevel(samples);
        ASSERT_NEAR(level, 0.5f, 1e-5f);
        for (float band : meter.spectralBandLevels(samples, 48000, level)) EXPECT_NEAR(band, 0.175f, 1e-5f);
    }
    // From 1024 samples on the spectrum is used: a constant signal has no energy in the bands.
    std::vector<float> constant(1024, 0.0316227766f);
    // A constant signal puts all its power in bin 0, below band 0's first bin (bin 1 at 48 kHz),
    // so the middle band reads under the short-buffer value.
    auto levels = meter.spectralBandLevels(constant, 48000, 0.5f);
    EXPECT_LT(levels[2], 0.175f);
}

TEST(LevelMeter, SilenceGivesZeroEverywhere) {
    LevelMeter meter;
    std::vector<float> silence(4096, 0.0f);
    float level = LevelMeter::overallLevel(silence);
    EXPECT_EQ(level, 0.0f);
    for (float band : meter.spectralBandLevels(silence, 48000, level)) EXPECT_EQ(band, 0.0f);
}

TEST(LevelMeter, SmoothingRisesFastAndFallsSlowly) {
    std::vector<float> ones(5, 1.0f), zeros(5, 0.0f);
    std::vector<float> current = zeros;
    float expected = 0.0f;
    for (int tick = 0; tick < 4; ++tick) {
        current = LevelMeter::smoothingStep(ones, current, 0.0).levels;
        // Each rising tick closes 0.43528187 of the remaining gap to the target. After four ticks
        // from 0 the level is 1 − (1 − 0.43528187)^4 ≈ 1 − 0.1017 ≈ 0.898.
        expected += 0.43528187f * (1.0f - expected);
        for (float value : current) EXPECT_FLOAT_EQ(value, expected);
    }
    EXPECT_NEAR(current[0], 1.0 - std::pow(1.0 - 0.43528187, 4), 1e-6);

    current = ones;
    for (int tick = 0; tick < 4; ++tick) {
        auto step = LevelMeter::smoothingStep(zeros, current, 0.0);
        current = step.levels;
        // Falling toward zero multiplies the level by 1 − 0.1353708 each tick. The peak is about
        // 0.8646 after one tick and about 0.559 after four.
        EXPECT_NEAR(step.peak, std::pow(1.0 - 0.1353708, tick + 1), 1e-6);
    }
    // Equal values count as falling and stay put.
    auto steady = LevelMeter::smoothingStep(ones, ones, 0.0);
    for (float value : steady.levels) EXPECT_EQ(value, 1.0f);
}

TEST(LevelMeter, QuietInputHoversOnTheBreathingIdleFloor) {
    std::vector<float> zeros(5, 0.0f);
    double wall = 1'800'000'000.0;
    // From zero the first step lands exactly on the floor.
    auto first = LevelMeter::smoothingStep(zeros, zeros, wall);
    // The floor oscillates with x = 2 × wall time, a period of π seconds. The base swings between
    // 0.015 − 0.008 = 0.007 and 0.015 + 0.008 = 0.023.
    double x = 2.0 * wall;
    double base = std::sin(x) * 0.008 + 0.015;
    // Bar i scales the base by 0.7 + 0.3·sin(x + 0.3i), a factor between 0.4 and 1.0, so the bars
    // ripple out of phase with one another.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(first.levels[i],
                        static_cast<float>(base * (std::sin(x + 0.3 * static_cast<double>(i)) * 0.3 + 0.7)));
    }
    EXPECT_FLOAT_EQ(first.peak, static_cast<float>(base));

    // Over more than a period (π s) every bar stays between 0.4 × the lowest and the
    // highest base, and the peak follows the base.
    auto current = first.levels;
    // 400 ticks of 16 ms cover 6.4 s, about two periods of π s.
    for (int tick = 0; tick < 400; ++tick) {
        wall += 0.016;
        auto step = LevelMeter::smoothingStep(zeros, current, wall);
        current = step.levels;
        for (float value : current) {
            // 0.4 × 0.007 is the smallest factor times the smallest base.
            EXPECT_GE(value, 0.4f * 0.007f - 1e-6f);
            EXPECT_LE(value, 0.023f + 1e-6f);
        }
        EXPECT_GE(step.peak, 0.007f - 1e-6f);
        EXPECT_LE(step.peak, 0.023f + 1e-6f);
    }

    // Loud enough input has no floor.
    std::vector<float> loud(5, 0.5f);
    // 0.5 is far above the floor's top of 0.023, so the peak is the input itself.
    auto step = LevelMeter::smoothingStep(loud, loud, wall);
    EXPECT_EQ(step.peak, 0.5f);
}
