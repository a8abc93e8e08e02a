#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/SpeechAudioConverter.h"

namespace tandrel::testing {

// Converters that pick samples by nearest position (no filtering), fill at most the
// capacity they are given and record how they were used.
class FakeSpeechAudioConverterFactory final : public SpeechAudioConverterFactory {
public:
    bool refuse = false;           // makeConverter gives none
    std::string convertError;      // non-empty: every conversion throws it
    bool produceNoFrames = false;  // conversions give empty buffers

    std::unique_ptr<SpeechAudioConverter> makeConverter(int inputSampleRate, SpeechAudioFormat output) override;

    int convertersMade() const;
    std::vector<std::size_t> capacities() const;  // of every conversion, in order

private:
    friend class FakeSpeechAudioConverter;
    mutable std::mutex mutex_;
    int made_ = 0;
    std::vector<std::size_t> capacities_;
};

}  // namespace tandrel::testing
