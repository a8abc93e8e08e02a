#include "Runtime/RepeatingTimer.h"

namespace tandrel {

void RepeatingTimer::start(Duration interval, std::function<void()> tick) {
    stop();
    interval_ = interval;
    tick_ = std::make_shared<std::function<void()>>(std::move(tick));
    running_ = ScheduledWork::make();
    schedule();
}

void RepeatingTimer::stop() {
    running_.cancel();
    next_.cancel();
    tick_.reset();
}

void RepeatingTimer::schedule() {
    auto running = running_;
    auto tick = tick_;
    next_ = queue_.postAfter(interval_, [this, running, tick] {
        if (running.isCancelled()) return;
        schedule();
        (*tick)();
    });
}

}  // namespace tandrel
