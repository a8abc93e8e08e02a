#pragma once

#include <chrono>

namespace tandrel {

using Duration = std::chrono::nanoseconds;
using MonotonicTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// Settings and the logic speak seconds as real numbers; timers take Durations. Values
// beyond what a Duration holds (about 292 years) saturate, and NaN is zero: the
// conversion itself would be undefined.
inline Duration seconds(double value) {
    constexpr double largest = 4.0e9;  // seconds (126 years): room left to add a clock's now
    if (!(value == value)) return Duration::zero();
    if (value >= largest) return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(largest));
    if (value <= -largest) return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(-largest));
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(value));
}

inline Duration milliseconds(long long value) { return std::chrono::milliseconds(value); }

inline double toSeconds(Duration duration) { return std::chrono::duration<double>(duration).count(); }

}  // namespace tandrel
