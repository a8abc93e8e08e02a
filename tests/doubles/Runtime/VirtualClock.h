/*
 * A test clock that stores one shared elapsed count and derives both readings from it: monotonic
 * time is that count after the epoch, and wall time is that count after a settable start.
 */
#pragma once

#include <atomic>

#include "Runtime/Clock.h"

namespace tandrel::testing {

// A clock that moves only when told. Wall time starts at a fixed instant.
class VirtualClock final : public Clock {
public:
    VirtualClock() = default;
    explicit VirtualClock(WallTime wallStart) : wallStart_(wallStart) {}

    WallTime now() const override { return wallStart_ + std::chrono::duration_cast<WallTime::duration>(elapsed()); }
    MonotonicTime monotonicNow() const override { return MonotonicTime{} + elapsed(); }

    // Elapsed time is kept as a raw tick count so it fits in an atomic; advance and setMonotonic
    // move both clocks together.
    void advance(Duration by) { elapsed_.fetch_add(by.count()); }
    void setMonotonic(MonotonicTime time) { elapsed_.store((time - MonotonicTime{}).count()); }
    // Moves the start so that now() returns the given wall time at the current elapsed count,
    // leaving monotonic time alone. For example, with 5 s elapsed, setWall(W) sets the start to W
    // − 5 s.
    void setWall(WallTime wall) { wallStart_ = wall - std::chrono::duration_cast<WallTime::duration>(elapsed()); }

private:
    Duration elapsed() const { return Duration(elapsed_.load()); }

    WallTime wallStart_ = WallTime(std::chrono::seconds(1'800'000'000));
    std::atomic<Duration::rep> elapsed_{0};
};

}  // namespace tandrel::testing
