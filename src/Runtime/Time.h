#pragma once

#include <chrono>

namespace tandrel {

using Duration = std::chrono::nanoseconds;
using MonotonicTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// Settings and the logic speak seconds as real numbers; timers take Durations.
inline Duration seconds(double value) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(value));
}

inline Duration milliseconds(long long value) { return std::chrono::milliseconds(value); }

inline double toSeconds(Duration duration) { return std::chrono::duration<double>(duration).count(); }

}  // namespace tandrel
