#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace tandrel {

// Keeps one mixer source's backlog short when its clock runs ahead of the mixer's
// ticks: over each second it watches the smallest backlog a tick leaves behind, and
// while that stays above `target` the next second's chunks each take a few samples more,
// squeezed into the chunk. The surplus is played a little faster, never dropped, so the
// added latency stays bounded however long the run. One thread at a time.
class BacklogTrim {
public:
    static constexpr std::size_t target = 960;       // 20 ms left after a tick is normal
    static constexpr int windowTicks = 50;           // one second of 20 ms ticks
    static constexpr std::size_t maximumExtra = 12;  // at most 1.25 % faster

    // How many samples the next chunk of `chunk` takes, with `unread` waiting: `chunk`,
    // or a few more while the backlog is trimmed (never more than are waiting).
    std::size_t samplesToTake(std::size_t chunk, std::size_t unread);
    void reset();

    // `samples` resampled to `count` by linear interpolation (first and last kept).
    static void squeeze(std::span<const std::int16_t> samples, std::vector<std::int16_t>& into, std::size_t count);

private:
    std::size_t lowest_ = std::numeric_limits<std::size_t>::max();
    int ticks_ = 0;
    std::size_t extra_ = 0;
};

}  // namespace tandrel
