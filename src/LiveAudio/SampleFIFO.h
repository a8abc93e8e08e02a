#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tandrel {

// Samples waiting to be mixed. Consumed samples stay in place until more than
// compactionThreshold have been consumed or they outnumber the unread ones; at most
// capacity samples are kept unread (the oldest are dropped).
struct SampleFIFO {
    static constexpr std::size_t compactionThreshold = 8000;
    static constexpr std::size_t capacity = 48000;

    std::vector<std::int16_t> samples;
    std::size_t readIndex = 0;

    // Little-endian PCM16 bytes; a trailing odd byte is ignored.
    void append(std::span<const std::byte> data);
    // The next `count` samples, zero-padded when fewer are unread.
    std::vector<std::int16_t> take(std::size_t count);
    // Empties it, keeping the storage.
    void clear();

    std::size_t unreadCount() const { return samples.size() - readIndex; }

private:
    void compact();
};

}  // namespace tandrel
