#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tandrel {

// Mono signed 16-bit PCM at one sample rate: the audio that speech analysis and its
// converter pass around.
struct SpeechAudioBuffer {
    int sampleRate = 0;
    std::vector<std::int16_t> samples;

    std::size_t frameLength() const { return samples.size(); }
};

// The analyzer's audio format: mono signed 16-bit PCM at this rate.
struct SpeechAudioFormat {
    int sampleRate = 0;

    friend bool operator==(const SpeechAudioFormat&, const SpeechAudioFormat&) = default;
};

}  // namespace tandrel
