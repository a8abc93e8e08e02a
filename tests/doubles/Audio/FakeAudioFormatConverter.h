#pragma once

#include <atomic>
#include <deque>
#include <memory>

#include "Platform/AudioFormatConverter.h"

namespace tandrel::testing {

// Takes the first channel, picks the nearest sample for the target rate and keeps
// its position and any output that did not fit for the next call, so the output
// is one continuous stream like a real converter's.
class FakeAudioFormatConverter final : public AudioFormatConverter {
public:
    FakeAudioFormatConverter(AudioStreamFormat from, AudioStreamFormat to, std::shared_ptr<std::atomic<bool>> failing);
    std::size_t convert(const AudioPCMBuffer& input, std::span<std::int16_t> output) override;

private:
    double step_;
    double position_ = 0;  // in input frames, relative to the next buffer's start
    std::deque<std::int16_t> pending_;
    std::shared_ptr<std::atomic<bool>> failing_;
};

class FakeAudioFormatConverterFactory final : public AudioFormatConverterFactory {
public:
    std::unique_ptr<AudioFormatConverter> makeConverter(const AudioStreamFormat& from,
                                                        const AudioStreamFormat& to) override;

    bool makeFails = false;
    // Conversions throw while this is set (also for converters made earlier).
    void setConversionsFail(bool failing) { failing_->store(failing); }

private:
    std::shared_ptr<std::atomic<bool>> failing_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace tandrel::testing
