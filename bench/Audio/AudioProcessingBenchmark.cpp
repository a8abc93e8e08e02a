// Each iteration processes one second of captured audio (48 kHz stereo float, in the
// 4096-frame buffers the capture engine delivers), so the reported CPU time is the
// CPU time per second of audio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "Audio/LevelMeter.h"
#include "Linux/FFmpeg/SwrPcmConverter.h"

using namespace tandrel;

namespace {

// Sample rate of the synthetic capture; one second is 48 000 frames per channel.
constexpr double captureRate = 48000;
// With 4096-frame buffers one second splits into 11 full buffers and a last one of 2 944 frames
// (48 000 − 45 056).
constexpr std::size_t bufferFrames = 4096;

// One second of speech-like input: a few tones and some noise on both channels.
std::vector<AudioPCMBuffer> oneSecondOfCapture() {
    AudioStreamFormat format{captureRate, 2};
    // A fixed seed gives the same noise on every run, so runs compare like for like.
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    std::vector<AudioPCMBuffer> buffers;
    std::size_t total = static_cast<std::size_t>(captureRate);
    for (std::size_t start = 0; start < total; start += bufferFrames) {
        std::size_t frames = std::min(bufferFrames, total - start);
        AudioPCMBuffer buffer(format, frames);
        buffer.setFrameLength(frames);
        for (int c = 0; c < 2; ++c) {
            auto channel = buffer.channel(c);
            for (std::size_t i = 0; i < frames; ++i) {
                // The time comes from the frame's index in the whole second, so the tones run on
                // without a jump from one buffer to the next.
                double t = static_cast<double>(start + i) / captureRate;
                // A 220 Hz tone at 0.2 and a 1330 Hz tone at 0.1, plus noise of 0.02 standard
                // deviation drawn anew for each sample and channel, so the two channels differ
                // only in their noise.
                channel[i] = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 220 * t) +
                                                0.1 * std::sin(2 * std::numbers::pi * 1330 * t)) +
                             noise(random);
            }
        }
        buffers.push_back(std::move(buffer));
    }
    return buffers;
}

std::size_t convertAll(AudioFormatConverter& converter, const std::vector<AudioPCMBuffer>& buffers, double targetRate,
                       std::vector<std::int16_t>& output, std::vector<std::byte>& bytes) {
    std::size_t total = 0;
    for (const auto& buffer : buffers) {
        // Room for the converted frames plus one; for a full buffer at 16 kHz that is 16 000 / 48
        // 000 × 4096 + 1 = 1366.3, truncated to 1366, and 982 for the last buffer.
        auto capacity = static_cast<std::size_t>(
            targetRate / buffer.sampleRate() * static_cast<double>(buffer.frameLength()) + 1.0);
        // output and bytes are reused across iterations, so after the first pass resizing rarely
        // allocates.
        output.resize(capacity);
        auto frames = converter.convert(buffer, output);
        bytes.resize(frames * 2);
        // Each int16 frame is written as two bytes, low byte first; the cast to uint16 keeps the
        // bit pattern of negative samples.
        for (std::size_t i = 0; i < frames; ++i) {
            auto sample = static_cast<std::uint16_t>(output[i]);
            bytes[2 * i] = static_cast<std::byte>(sample & 0xFF);
            bytes[2 * i + 1] = static_cast<std::byte>(sample >> 8);
        }
        // The returned frame count gives DoNotOptimize a value that depends on every conversion.
        total += frames;
    }
    return total;
}

float meterAll(const LevelMeter& meter, const std::vector<AudioPCMBuffer>& buffers) {
    float sum = 0;
    for (const auto& buffer : buffers) {
        // Only the first channel is metered.
        auto samples = buffer.channel(0);
        float level = LevelMeter::overallLevel(samples);
        auto bands = meter.spectralBandLevels(samples, static_cast<float>(buffer.sampleRate()), level);
        // Summing the first band of every buffer keeps the metering from being optimised away.
        sum += bands[0];
    }
    return sum;
}

void ConversionAndLevelMeter(benchmark::State& state) {
    double targetRate = static_cast<double>(state.range(0));
    auto buffers = oneSecondOfCapture();
    // The converter is built once, outside the timed loop, from the capture format to mono int16
    // at the requested rate; its state carries over between iterations.
    platform::SwrPcmConverterFactory factory;
    auto converter = factory.makeConverter(buffers[0].format(), {targetRate, 1, AudioStreamFormat::SampleType::int16});
    LevelMeter meter;
    std::vector<std::int16_t> output;
    std::vector<std::byte> bytes;
    for (auto _ : state) {
        benchmark::DoNotOptimize(meterAll(meter, buffers));
        benchmark::DoNotOptimize(convertAll(*converter, buffers, targetRate, output, bytes));
    }
}

void ConversionOnly(benchmark::State& state) {
    double targetRate = static_cast<double>(state.range(0));
    auto buffers = oneSecondOfCapture();
    platform::SwrPcmConverterFactory factory;
    auto converter = factory.makeConverter(buffers[0].format(), {targetRate, 1, AudioStreamFormat::SampleType::int16});
    std::vector<std::int16_t> output;
    std::vector<std::byte> bytes;
    for (auto _ : state) benchmark::DoNotOptimize(convertAll(*converter, buffers, targetRate, output, bytes));
}

void LevelMeterOnly(benchmark::State& state) {
    auto buffers = oneSecondOfCapture();
    LevelMeter meter;
    for (auto _ : state) benchmark::DoNotOptimize(meterAll(meter, buffers));
}

}  // namespace

// Runs with 16 kHz and 48 kHz targets; at 48 kHz only the channel count and sample type change.
BENCHMARK(ConversionAndLevelMeter)->Arg(16000)->Arg(48000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ConversionOnly)->Arg(16000)->Arg(48000)->Unit(benchmark::kMicrosecond);
BENCHMARK(LevelMeterOnly)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
