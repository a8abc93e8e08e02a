/*
 * Runs serial-queue work only when the test asks. async work sits in a FIFO for runAll, sync
 * drains that FIFO and then runs its own work inline, and repeating work fires once per
 * fireRepeating. running_ is set around each piece of work, so isCurrent is true only from inside
 * it.
 */
#include "doubles/Runtime/ManualSerialQueue.h"

namespace tandrel::testing {

void ManualSerialQueue::async(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(work));
}

void ManualSerialQueue::sync(const std::function<void()>& work) {
    runAll();
    running_ = true;
    work();
    running_ = false;
}

ScheduledWork ManualSerialQueue::scheduleRepeating(Duration, std::function<void()> work) {
    auto handle = ScheduledWork::make();
    std::lock_guard lock(mutex_);
    repeating_.push_back({handle, std::move(work)});
    return handle;
}

int ManualSerialQueue::runAll() {
    int ran = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            if (items_.empty()) return ran;
            work = std::move(items_.front());
            items_.pop_front();
        }
        running_ = true;
        work();
        running_ = false;
        ++ran;
    }
}

void ManualSerialQueue::fireRepeating() {
    std::vector<Repeating> timers;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(repeating_, [](const Repeating& timer) { return timer.handle.isCancelled(); });
        // The timers are copied and run outside the mutex, so a timer may schedule or cancel
        // others; one cancelled during this pass is skipped by the check below.
        timers = repeating_;
    }
    for (auto& timer : timers) {
        if (timer.handle.isCancelled()) continue;
        running_ = true;
        timer.work();
        running_ = false;
    }
}

std::size_t ManualSerialQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

}  // namespace tandrel::testing
