/*
 * Makes fake converters that report each conversion's capacity to their factory and resample by
 * picking the nearest earlier sample. The factory's switches (refuse, convertError,
 * produceNoFrames) are read at the time of each call. Converters hold a reference to the factory
 * and must not outlive it.
 */
#include "doubles/Transcription/FakeSpeechAudioConverterFactory.h"

#include <algorithm>

#include "Runtime/Error.h"

namespace tandrel::testing {

class FakeSpeechAudioConverter final : public SpeechAudioConverter {
public:
    FakeSpeechAudioConverter(FakeSpeechAudioConverterFactory& owner, int inputRate, SpeechAudioFormat output)
        : owner_(owner), inputRate_(inputRate), output_(output) {}

    int inputSampleRate() const override { return inputRate_; }

    SpeechAudioBuffer convert(const SpeechAudioBuffer& input, std::size_t capacity) override {
        {
            std::lock_guard lock(owner_.mutex_);
            // The capacity is recorded before the error check, so conversions that throw are still
            // listed.
            owner_.capacities_.push_back(capacity);
        }
        if (!owner_.convertError.empty()) throw Error(owner_.convertError);
        SpeechAudioBuffer out;
        out.sampleRate = output_.sampleRate;
        if (owner_.produceNoFrames) return out;
        // The output length scales by the rate ratio and is then capped by capacity. For example,
        // 480 input frames from 48000 to 16000 give 480·16000/48000 = 160 frames.
        auto frames =
            input.frameLength() * static_cast<std::size_t>(output_.sampleRate) / static_cast<std::size_t>(inputRate_);
        frames = std::min(frames, capacity);
        for (std::size_t i = 0; i < frames; ++i) {
            // Output frame i takes input sample i·inRate/outRate. From 48000 to 16000, frame 1
            // takes sample 3, with no filtering.
            out.samples.push_back(
                input.samples[i * static_cast<std::size_t>(inputRate_) / static_cast<std::size_t>(output_.sampleRate)]);
        }
        return out;
    }

private:
    FakeSpeechAudioConverterFactory& owner_;
    int inputRate_;
    SpeechAudioFormat output_;
};

std::unique_ptr<SpeechAudioConverter> FakeSpeechAudioConverterFactory::makeConverter(int inputSampleRate,
                                                                                     SpeechAudioFormat output) {
    // A refusal or a non-positive rate returns null without counting toward convertersMade. This
    // also keeps inputRate_ above zero for the division in convert.
    if (refuse || inputSampleRate <= 0) return nullptr;
    std::lock_guard lock(mutex_);
    ++made_;
    return std::make_unique<FakeSpeechAudioConverter>(*this, inputSampleRate, output);
}

int FakeSpeechAudioConverterFactory::convertersMade() const {
    std::lock_guard lock(mutex_);
    return made_;
}

std::vector<std::size_t> FakeSpeechAudioConverterFactory::capacities() const {
    std::lock_guard lock(mutex_);
    return capacities_;
}

}  // namespace tandrel::testing
