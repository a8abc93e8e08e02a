/*
 * Runs the timer as a chain of one-shot main-queue posts, each holding the shared running flag and
 * tick, so stop() or a restart silences firings already queued.
 */
#include "Runtime/RepeatingTimer.h"

#include <algorithm>

namespace tandrel {

void RepeatingTimer::start(Duration interval, std::function<void()> tick) {
    stop();
    interval_ = std::max(interval, milliseconds(1));
    tick_ = std::make_shared<std::function<void()>>(std::move(tick));
    running_ = ScheduledWork::make();
    schedule(beatAfter(queue_.now()));
}

void RepeatingTimer::stop() {
    running_.cancel();
    next_.cancel();
    tick_.reset();
}

MonotonicTime RepeatingTimer::beatAfter(MonotonicTime time) const {
    return MonotonicTime{} + (time.time_since_epoch() / interval_ + 1) * interval_;
}

void RepeatingTimer::schedule(MonotonicTime beat) {
    auto running = running_;
    auto tick = tick_;
    next_ = queue_.postAfter(beat - queue_.now(), [this, running, tick, beat] {
        if (running.isCancelled()) return;
        // Rescheduling before the tick lets a tick that calls stop() cancel its successor; max()
        // keeps an early firing from rescheduling its own beat.
        schedule(beatAfter(std::max(queue_.now(), beat)));
        (*tick)();
    });
}

}  // namespace tandrel
