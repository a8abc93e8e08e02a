/*
 * Implements the log description of a stream format and the planar float buffer. The buffer keeps
 * all samples in one vector, channel after channel, each plane frameCapacity long. A channel view
 * covers only the first frameLength frames of its plane.
 */
#include "Platform/AudioCapture.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace tandrel {

std::string AudioStreamFormat::description() const {
    std::ostringstream text;
    // The classic locale keeps numbers free of digit grouping whatever the user's locale.
    text.imbue(std::locale::classic());
    // Whole rates print without a fraction, e.g. 48000.0 gives "48000".
    if (sampleRate == std::floor(sampleRate)) {
        text << static_cast<long long>(sampleRate);
    } else {
        text << sampleRate;
    }
    text << " Hz, " << channelCount << " ch, "
         << (sampleType == SampleType::float32 ? "32-bit float" : "16-bit signed integer") << ", "
         << (interleaved ? "interleaved" : "deinterleaved");
    return text.str();
}

// A negative channel count is treated as zero, so no samples are allocated.
AudioPCMBuffer::AudioPCMBuffer(AudioStreamFormat format, std::size_t frameCapacity)
    : format_(format),
      frameCapacity_(frameCapacity),
      samples_(static_cast<std::size_t>(std::max(format.channelCount, 0)) * frameCapacity, 0.0f) {}

// For example, with a capacity of 1024, asking for 4096 frames leaves 1024.
void AudioPCMBuffer::setFrameLength(std::size_t frames) { frameLength_ = std::min(frames, frameCapacity_); }

std::span<const float> AudioPCMBuffer::channel(int index) const {
    // An out-of-range index gives an empty span instead of a view outside the planes.
    if (index < 0 || index >= format_.channelCount) return {};
    return {samples_.data() + static_cast<std::size_t>(index) * frameCapacity_, frameLength_};
}

std::span<float> AudioPCMBuffer::channel(int index) {
    if (index < 0 || index >= format_.channelCount) return {};
    return {samples_.data() + static_cast<std::size_t>(index) * frameCapacity_, frameLength_};
}

}  // namespace tandrel
