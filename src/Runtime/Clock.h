#pragma once

#include "Runtime/Time.h"

namespace tandrel {

// Wall and monotonic time; tests substitute a virtual clock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual WallTime now() const = 0;
    virtual MonotonicTime monotonicNow() const = 0;
};

class SystemClock final : public Clock {
public:
    WallTime now() const override { return std::chrono::system_clock::now(); }
    MonotonicTime monotonicNow() const override { return std::chrono::steady_clock::now(); }

    static SystemClock& instance() {
        static SystemClock clock;
        return clock;
    }
};

}  // namespace tandrel
