#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "Platform/AudioCapture.h"

namespace tandrel::platform {

// Turns interleaved native-endian float blocks of any size, even ones that split a
// sample or a frame, into deinterleaved buffers of exactly bufferSize frames.
class FrameGatherer {
public:
    using Deliver = std::function<void(const AudioPCMBuffer&)>;

    FrameGatherer(const AudioStreamFormat& format, std::size_t bufferSize);

    // Calls `deliver` for every buffer the block completes.
    void append(const std::byte* data, std::size_t bytes, const Deliver& deliver);
    std::size_t pendingFrames() const { return gathered_; }

private:
    void appendFrame(const std::byte* frame, const Deliver& deliver);

    AudioPCMBuffer buffer_;
    std::size_t bufferSize_;
    std::size_t frameBytes_;
    std::size_t gathered_ = 0;
    std::vector<std::byte> partialFrame_;
};

}  // namespace tandrel::platform
