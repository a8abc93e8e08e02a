/*
 * Integration tests for the converter from float-valued PCM buffers to int16 mono output:
 * resampling, mixing channels down, clipping, refusing unsupported formats and holding back output
 * that does not fit. The convert helper drives one converter through consecutive buffers of a
 * generated sine and concatenates what each call returns. That lets a test compare one cut of the
 * input against another and analyse the result with the signal helpers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "Linux/FFmpeg/SwrPcmConverter.h"
#include "Runtime/Error.h"
#include "SignalAnalysis.h"

using namespace tandrel;
using namespace tandrel::platform;
using namespace tandrel::testing;

namespace {

const AudioStreamFormat pcm16k{16000, 1, AudioStreamFormat::SampleType::int16};
const AudioStreamFormat pcm48k{48000, 1, AudioStreamFormat::SampleType::int16};

// Feeds `seconds` of a sine (the same on every channel unless `oppositeRight`) in
// buffers of `frames`, with an output capacity as the recorder computes it.
std::vector<std::int16_t> convert(AudioFormatConverter& converter, AudioStreamFormat from, double targetRate,
                                  double frequency, double seconds, std::size_t frames, bool oppositeRight = false) {
    std::vector<std::int16_t> result;
    // total is the frame count of the whole signal. 48000 Hz for 2.0 s gives 96000 frames, which
    // 4096-frame buffers cover in 24 calls, the last holding 1792.
    auto total = static_cast<std::size_t>(from.sampleRate * seconds);
    std::size_t position = 0;
    while (position < total) {
        std::size_t count = std::min(frames, total - position);
        AudioPCMBuffer buffer(from, count);
        buffer.setFrameLength(count);
        for (int c = 0; c < from.channelCount; ++c) {
            auto channel = buffer.channel(c);
            float sign = oppositeRight && c == 1 ? -1.0f : 1.0f;
            for (std::size_t i = 0; i < count; ++i) {
                // Amplitude 0.5 keeps the sine inside full scale. The phase uses the absolute
                // position, so buffers join without a jump. With oppositeRight, the second channel
                // is the exact negative of the first.
                channel[i] = sign * 0.5f *
                             static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency *
                                                         static_cast<double>(position + i) / from.sampleRate));
            }
        }
        // Capacity is the output this input should yield plus one for rounding: 4096 frames from
        // 48 kHz to 16 kHz gives 1365.33 + 1, truncated to 1366.
        auto capacity = static_cast<std::size_t>(targetRate / from.sampleRate * static_cast<double>(count) + 1.0);
        std::vector<std::int16_t> output(capacity);
        auto converted = converter.convert(buffer, output);
        EXPECT_LE(converted, capacity);
        // Only the frames the converter reports are kept; the rest of the vector stays zero.
        result.insert(result.end(), output.begin(), output.begin() + static_cast<std::ptrdiff_t>(converted));
        position += count;
    }
    return result;
}

}  // namespace

TEST(SwrPcmConverter, ResamplesStereo48kTo16kMonoAsOneContinuousStream) {
    SwrPcmConverterFactory factory;
    AudioStreamFormat stereo48k{48000, 2};
    auto inBuffers = factory.makeConverter(stereo48k, pcm16k);
    auto inOneGo = factory.makeConverter(stereo48k, pcm16k);
    ASSERT_TRUE(inBuffers && inOneGo);

    // The same 2 s of 440 Hz, cut into 4096-frame buffers or fed as one 96000-frame buffer,
    // through two separate converters so neither shares the other's state.
    auto buffered = convert(*inBuffers, stereo48k, 16000, 440, 2.0, 4096);
    auto whole = convert(*inOneGo, stereo48k, 16000, 440, 2.0, 96000);
    // The filter's history carries across buffers: cutting the input changes nothing.
    ASSERT_EQ(buffered.size(), whole.size());
    EXPECT_EQ(buffered, whole);
    // 2 s at 16 kHz is 32000 samples; the 64-sample tolerance leaves room for a small difference
    // from the exact count.
    EXPECT_NEAR(static_cast<double>(buffered.size()), 32000, 64);

    // Samples 8000 to 24000, the middle second, keep the analysis away from both ends of the
    // stream.
    std::span<const std::int16_t> middle(buffered.data() + 8000, 16000);
    EXPECT_NEAR(dominantFrequency(middle, 16000, 100, 2000), 440, 1);
    // A sine of amplitude 0.5 has an RMS of 0.5/√2 of full scale, about 11585 in int16 units.
    EXPECT_NEAR(rms(middle), 0.5 * 32767 / std::numbers::sqrt2, 400);
}

TEST(SwrPcmConverter, OutputThatDoesNotFitComesWithTheNextBuffer) {
    SwrPcmConverterFactory factory;
    AudioStreamFormat mono44k{44100, 1};
    auto converter = factory.makeConverter(mono44k, pcm16k);
    ASSERT_TRUE(converter);
    // 4410 frames at 44.1 kHz is 100 ms, which should give 1600 samples at 16 kHz. The content is
    // never set, since only counts are checked.
    AudioPCMBuffer buffer(mono44k, 4410);
    buffer.setFrameLength(4410);
    std::size_t total = 0;
    for (int i = 0; i < 20; ++i) {
        std::vector<std::int16_t> small(700);  // less than the 1600 each buffer makes
        // Each call can hand back at most 700 samples. The converter must keep the surplus and
        // release it on later calls rather than drop it.
        total += converter->convert(buffer, small);
    }
    std::vector<std::int16_t> roomy(40000);
    // The roomy last call drains everything held back: 21 buffers of 1600 samples is 33600, within
    // 64.
    total += converter->convert(buffer, roomy);
    EXPECT_NEAR(static_cast<double>(total), 21 * 1600, 64);
}

TEST(SwrPcmConverter, MixesChannelsEvenlyAndPassesTheSameRateThrough) {
    SwrPcmConverterFactory factory;
    AudioStreamFormat stereo48k{48000, 2};
    auto cancelling = factory.makeConverter(stereo48k, pcm48k);
    ASSERT_TRUE(cancelling);
    // The right channel is the negation of the left, so an even mix cancels to near silence. 0.5 s
    // at 48 kHz with no rate change is exactly 24000 samples.
    auto silent = convert(*cancelling, stereo48k, 48000, 1000, 0.5, 4096, true);
    EXPECT_EQ(silent.size(), 24000u);
    EXPECT_LT(rms(std::span<const std::int16_t>(silent)), 2);

    AudioStreamFormat mono48k{48000, 1};
    auto passing = factory.makeConverter(mono48k, pcm48k);
    AudioPCMBuffer buffer(mono48k, 4);
    buffer.setFrameLength(4);
    auto samples = buffer.channel(0);
    samples[0] = 0.5f;
    samples[1] = -1.0f;
    samples[2] = 1.5f;  // clipped
    samples[3] = 0.0f;
    // One spare slot shows that the returned count is the four input frames and no more.
    std::vector<std::int16_t> output(5);
    ASSERT_EQ(passing->convert(buffer, output), 4u);
    // 0.5 lands on 16384 and -1.0 on the int16 minimum. The out-of-range 1.5 saturates at the
    // maximum instead of wrapping.
    EXPECT_EQ(output[0], 16384);
    EXPECT_EQ(output[1], -32768);
    EXPECT_EQ(output[2], 32767);
    EXPECT_EQ(output[3], 0);
}

TEST(SwrPcmConverter, RefusesFormatsItCannotConvert) {
    SwrPcmConverterFactory factory;
    // Zero channels, a zero rate, an int16 source and a stereo target are each refused, with
    // makeConverter returning something that tests false.
    EXPECT_FALSE(factory.makeConverter({48000, 0}, pcm16k));
    EXPECT_FALSE(factory.makeConverter({0, 1}, pcm16k));
    EXPECT_FALSE(factory.makeConverter({48000, 1, AudioStreamFormat::SampleType::int16}, pcm16k));
    EXPECT_FALSE(factory.makeConverter(
        {48000, 1},
        AudioStreamFormat{.sampleRate = 16000, .channelCount = 2, .sampleType = AudioStreamFormat::SampleType::int16}));

    auto converter = factory.makeConverter({48000, 2}, pcm16k);
    AudioPCMBuffer mono({48000, 1}, 16);
    mono.setFrameLength(16);
    std::vector<std::int16_t> output(16);
    // A converter built for stereo input throws Error when handed a mono buffer.
    EXPECT_THROW(converter->convert(mono, output), Error);
}
