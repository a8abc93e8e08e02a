/*
 * Copies interleaved float frames channel by channel into one reusable buffer and delivers that
 * buffer each time bufferSize frames are gathered. Bytes of an incomplete frame wait in
 * partialFrame_ until the next block completes them.
 */
#include "Linux/PulseAudio/FrameGatherer.h"

#include <algorithm>
#include <cstring>

namespace tandrel::platform {

// A buffer size of 0 becomes 1, and a negative channel count gives a frame size of 0, for which
// append does nothing.
FrameGatherer::FrameGatherer(const AudioStreamFormat& format, std::size_t bufferSize)
    : buffer_(AudioStreamFormat{format.sampleRate, format.channelCount}, std::max<std::size_t>(bufferSize, 1)),
      bufferSize_(std::max<std::size_t>(bufferSize, 1)),
      frameBytes_(static_cast<std::size_t>(std::max(format.channelCount, 0)) * sizeof(float)) {
    partialFrame_.reserve(frameBytes_);
}

void FrameGatherer::append(const std::byte* data, std::size_t bytes, const Deliver& deliver) {
    if (frameBytes_ == 0) return;
    // Finish a frame split across blocks first.
    if (!partialFrame_.empty()) {
        // E.g. stereo frames are 8 bytes: with 3 bytes waiting, up to 5 more are taken from this
        // block.
        std::size_t taken = std::min(frameBytes_ - partialFrame_.size(), bytes);
        partialFrame_.insert(partialFrame_.end(), data, data + taken);
        data += taken;
        bytes -= taken;
        if (partialFrame_.size() < frameBytes_) return;
        appendFrame(partialFrame_.data(), deliver);
        partialFrame_.clear();
    }
    for (; bytes >= frameBytes_; data += frameBytes_, bytes -= frameBytes_) appendFrame(data, deliver);
    partialFrame_.insert(partialFrame_.end(), data, data + bytes);
}

void FrameGatherer::appendFrame(const std::byte* frame, const Deliver& deliver) {
    for (int c = 0; c < buffer_.channelCount(); ++c) {
        std::memcpy(buffer_.channelData(c) + gathered_, frame + static_cast<std::size_t>(c) * sizeof(float),
                    sizeof(float));
    }
    // The same buffer is filled again from frame 0 after each delivery, so a receiver that keeps
    // its data must copy it before the next one.
    if (++gathered_ < bufferSize_) return;
    gathered_ = 0;
    buffer_.setFrameLength(bufferSize_);
    if (deliver) deliver(buffer_);
}

}  // namespace tandrel::platform
