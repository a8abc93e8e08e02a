#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "Platform/AudioCapture.h"

namespace tandrel {

// Turns captured buffers into mono 16-bit samples at a fixed rate. Its state (the
// resampler's history and any output that did not fit) carries over between calls,
// so consecutive buffers make one continuous stream.
class AudioFormatConverter {
public:
    virtual ~AudioFormatConverter() = default;
    // Writes at most output.size() frames; returns how many. Throws Error.
    virtual std::size_t convert(const AudioPCMBuffer& input, std::span<std::int16_t> output) = 0;
};

class AudioFormatConverterFactory {
public:
    virtual ~AudioFormatConverterFactory() = default;
    // None when no conversion between the two formats is possible.
    virtual std::unique_ptr<AudioFormatConverter> makeConverter(const AudioStreamFormat& from,
                                                                const AudioStreamFormat& to) = 0;
};

}  // namespace tandrel
