/*
 * Checks that FrameGatherer turns a byte stream of interleaved stereo floats, fed in blocks of any
 * size, into whole 4096-frame buffers split by channel and handed to the callback in stream order,
 * while the frames that do not fill a buffer stay pending.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Linux/PulseAudio/FrameGatherer.h"

using namespace tandrel;
using namespace tandrel::platform;

namespace {

// Interleaved stereo float frames whose samples count up: left n, right -n.
std::vector<std::byte> interleaved(std::size_t frames) {
    // Each frame takes 2 channels of 4-byte floats, so 8 bytes.
    std::vector<std::byte> bytes(frames * 2 * sizeof(float));
    for (std::size_t n = 0; n < frames; ++n) {
        float left = static_cast<float>(n), right = -static_cast<float>(n);
        std::memcpy(&bytes[(2 * n) * sizeof(float)], &left, sizeof(float));
        std::memcpy(&bytes[(2 * n + 1) * sizeof(float)], &right, sizeof(float));
    }
    return bytes;
}

}  // namespace

TEST(FrameGatherer, BlocksOfAnySizeBecomeWholeBuffersInOrder) {
    // 2, 3, 5 and 7 bytes cut single samples apart, 8 is one frame, 4096 * 8 is exactly one
    // buffer, and 65536 spans two buffers in one call.
    const std::size_t blockSizes[] = {2, 3, 7, 8, 1000, 4096 * 8, 5, 65536};
    for (std::size_t blockSize : blockSizes) {
        SCOPED_TRACE(blockSize);
        FrameGatherer gatherer({44100, 2}, 4096);
        // 3 * 4096 + 100 frames make 99104 bytes: three full buffers and 100 frames that never
        // fill a fourth.
        auto bytes = interleaved(3 * 4096 + 100);
        std::vector<float> left, right;
        int deliveries = 0;
        auto collect = [&](const AudioPCMBuffer& buffer) {
            ASSERT_EQ(buffer.frameLength(), 4096u);
            EXPECT_EQ(buffer.sampleRate(), 44100);
            left.insert(left.end(), buffer.channel(0).begin(), buffer.channel(0).end());
            right.insert(right.end(), buffer.channel(1).begin(), buffer.channel(1).end());
            ++deliveries;
        };
        for (std::size_t offset = 0; offset < bytes.size(); offset += blockSize) {
            // The last block is cut to what is left; with 65536 the second call carries 33568
            // bytes.
            gatherer.append(bytes.data() + offset, std::min(blockSize, bytes.size() - offset), collect);
        }
        EXPECT_EQ(deliveries, 3);
        EXPECT_EQ(gatherer.pendingFrames(), 100u);
        ASSERT_EQ(left.size(), 3u * 4096);
        for (std::size_t n = 0; n < left.size(); ++n) {
            ASSERT_EQ(left[n], static_cast<float>(n));
            ASSERT_EQ(right[n], -static_cast<float>(n));
        }
    }
}
