#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

namespace tandrel {

// Sums the streams of one application as they arrive, each at its own pace: a sample
// is emitted once every stream has delivered past it, or once the stream furthest
// ahead is more than `maximumLead` samples past it (a paused stream then contributes
// silence for that stretch). The sum is clamped to 16 bits. One stream passes through
// unchanged. One thread at a time.
class SystemAudioStreamMix {
public:
    using Emit = std::function<void(std::span<const std::int16_t>)>;

    static constexpr std::size_t maximumLead = 4800;  // 100 ms at 48000 Hz

    void append(std::uint32_t stream, std::span<const std::int16_t> samples, const Emit& emit);
    // A stream that ended no longer holds the others back.
    void remove(std::uint32_t stream, const Emit& emit);
    void reset();

    std::size_t streamCount() const { return written_.size(); }

private:
    void emitReady(const Emit& emit);

    // Sums of samples not yet emitted; position 0 is the first not emitted.
    std::vector<std::int32_t> pending_;
    // Per stream: how many of the pending samples it has written.
    std::map<std::uint32_t, std::size_t> written_;
    std::vector<std::int16_t> output_;
};

}  // namespace tandrel
