#pragma once

#include <functional>
#include <memory>

#include "Runtime/MainQueue.h"

namespace tandrel {

// A timer on the main queue that fires every `interval` until stopped or destroyed.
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
    void schedule();

    MainQueue& queue_;
    Duration interval_{};
    std::shared_ptr<std::function<void()>> tick_;
    ScheduledWork running_;  // cancelled on stop; shared by every scheduled firing
    ScheduledWork next_;
};

}  // namespace tandrel
