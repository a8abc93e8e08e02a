/*
 * Converts float input to 16-bit samples by stepping through the first channel at the ratio of the
 * two rates. It carries the fractional position and any samples that did not fit the output across
 * calls.
 */
#include "doubles/Audio/FakeAudioFormatConverter.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Error.h"

namespace tandrel::testing {

FakeAudioFormatConverter::FakeAudioFormatConverter(AudioStreamFormat from, AudioStreamFormat to,
                                                   std::shared_ptr<std::atomic<bool>> failing)
    : step_(from.sampleRate / to.sampleRate), failing_(std::move(failing)) {}

std::size_t FakeAudioFormatConverter::convert(const AudioPCMBuffer& input, std::span<std::int16_t> output) {
    if (failing_->load()) throw Error("The conversion failed");
    auto samples = input.channel(0);
    auto frames = static_cast<double>(samples.size());
    // With 48000 to 16000 the step is 3. A 10-frame buffer yields frames 0, 3, 6 and 9, and
    // position ends at 12 - 10 = 2, where the next buffer starts.
    for (; position_ < frames; position_ += step_) {
        float value = std::clamp(samples[static_cast<std::size_t>(position_)], -1.0f, 1.0f);
        // Values are clamped, then scaled: 1.0 becomes 32767 and 0.5 becomes 16384 after rounding.
        pending_.push_back(static_cast<std::int16_t>(std::lround(value * 32767.0f)));
    }
    position_ -= frames;
    auto count = std::min(output.size(), pending_.size());
    std::copy_n(pending_.begin(), count, output.begin());
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
    return count;
}

std::unique_ptr<AudioFormatConverter> FakeAudioFormatConverterFactory::makeConverter(const AudioStreamFormat& from,
                                                                                     const AudioStreamFormat& to) {
    if (makeFails) return nullptr;
    return std::make_unique<FakeAudioFormatConverter>(from, to, failing_);
}

}  // namespace tandrel::testing
