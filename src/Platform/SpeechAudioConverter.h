#pragma once

#include <cstddef>
#include <memory>

#include "Platform/SpeechAudio.h"

namespace tandrel {

// Converts a stream of buffers at one input rate to the analyzer's format. Its state
// (resampler history, output that did not fit) carries over between calls, so
// consecutive buffers make one continuous stream; nothing is primed before the first.
class SpeechAudioConverter {
public:
    virtual ~SpeechAudioConverter() = default;
    virtual int inputSampleRate() const = 0;
    // Converts one buffer into at most `capacity` frames, possibly none. Throws
    // tandrel::Error when the conversion fails.
    virtual SpeechAudioBuffer convert(const SpeechAudioBuffer& input, std::size_t capacity) = 0;
};

class SpeechAudioConverterFactory {
public:
    virtual ~SpeechAudioConverterFactory() = default;
    // None when no converter between the two formats can be made.
    virtual std::unique_ptr<SpeechAudioConverter> makeConverter(int inputSampleRate, SpeechAudioFormat output) = 0;
};

}  // namespace tandrel
