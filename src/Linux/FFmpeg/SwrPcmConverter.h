#pragma once

#include <memory>
#include <vector>

#include "Linux/FFmpeg/FFmpegResources.h"
#include "Platform/AudioFormatConverter.h"

namespace tandrel::platform {

// Captured float planes to mono signed 16-bit at the target rate through
// libswresample. The channels are averaged. One context per recording, so its filter
// history and any output that did not fit carry over from buffer to buffer.
class SwrPcmConverter final : public AudioFormatConverter {
public:
    // Throws Error if libswresample refuses the formats.
    SwrPcmConverter(const AudioStreamFormat& from, const AudioStreamFormat& to);

    std::size_t convert(const AudioPCMBuffer& input, std::span<std::int16_t> output) override;

private:
    ffmpeg::Resampler context_;
    int channelCount_;
    std::vector<const std::uint8_t*> planes_;
};

class SwrPcmConverterFactory final : public AudioFormatConverterFactory {
public:
    // None unless the source is float planes and the target mono 16-bit.
    std::unique_ptr<AudioFormatConverter> makeConverter(const AudioStreamFormat& from,
                                                        const AudioStreamFormat& to) override;
};

}  // namespace tandrel::platform
