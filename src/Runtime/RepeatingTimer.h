#pragma once

#include <functional>
#include <memory>

#include "Runtime/MainQueue.h"

namespace tandrel {

// A timer on the main queue that fires every `interval` until stopped or destroyed.
// Ticks fall on whole multiples of the interval on the queue's clock, the first within
// one interval of the start: timers of one interval, or of multiples of it, are due at
// the same instants and wake the main thread together, and a late tick skips the beats
// it missed instead of pushing the later ones back.
class RepeatingTimer {
public:
    explicit RepeatingTimer(MainQueue& queue) : queue_(queue) {}
    ~RepeatingTimer() { stop(); }
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    void start(Duration interval, std::function<void()> tick);
    void stop();
    bool isRunning() const { return running_.isScheduled() && !running_.isCancelled(); }

private:
    MonotonicTime beatAfter(MonotonicTime time) const;
    void schedule(MonotonicTime beat);

    MainQueue& queue_;
    Duration interval_{};
    std::shared_ptr<std::function<void()>> tick_;
    ScheduledWork running_;  // cancelled on stop; shared by every scheduled firing
    ScheduledWork next_;
};

}  // namespace tandrel
