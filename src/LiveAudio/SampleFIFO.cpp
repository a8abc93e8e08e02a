/*
 * Buffers little-endian PCM16 samples from a byte stream and hands them out in zero-padded chunks.
 * readIndex marks the first unread sample, and compact erases consumed samples in bulk instead of
 * on every take.
 */
#include "LiveAudio/SampleFIFO.h"

namespace tandrel {

void SampleFIFO::append(std::span<const std::byte> data) {
    std::size_t count = data.size() / 2;
    std::size_t start = samples.size();
    samples.resize(start + count);
    for (std::size_t i = 0; i < count; ++i) {
        auto low = static_cast<std::uint16_t>(data[2 * i]);
        auto high = static_cast<std::uint16_t>(data[2 * i + 1]);
        // Bytes 0x34, 0x12 decode to 0x1234; a high byte of 0x80 or above gives a negative sample
        // through the int16 cast.
        samples[start + i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    }
    compact();
    if (unreadCount() > capacity) {
        // Keeps the newest capacity samples: 50000 unread at readIndex 0 drops the oldest 2000.
        readIndex = samples.size() - capacity;
        samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(readIndex));
        readIndex = 0;
    }
}

std::vector<std::int16_t> SampleFIFO::take(std::size_t count) {
    std::size_t available = std::min(count, unreadCount());
    auto first = samples.begin() + static_cast<std::ptrdiff_t>(readIndex);
    std::vector<std::int16_t> result(first, first + static_cast<std::ptrdiff_t>(available));
    readIndex += available;
    result.resize(count, 0);
    compact();
    return result;
}

void SampleFIFO::clear() {
    samples.clear();
    readIndex = 0;
}

void SampleFIFO::compact() {
    // Reading 100 of 150 stored compacts, because the consumed outnumber the unread; reading 100
    // of 300 waits.
    if (readIndex >= 1 && (readIndex > compactionThreshold || samples.size() < 2 * readIndex)) {
        samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(readIndex));
        readIndex = 0;
    }
}

}  // namespace tandrel
