/*
 * Runs a test's main queue by hand against a virtual clock. Posted work waits in a FIFO until
 * runUntilIdle. Delayed work waits with a deadline and a sequence number until advance or
 * fireNextDelayed moves the clock to it. The mutex guards only the lists, and work always runs
 * with it released, so work may post more work.
 */
#include "doubles/Runtime/ManualMainQueue.h"

#include <algorithm>

namespace tandrel::testing {

ManualMainQueue::ManualMainQueue() : clock_(&ownClock_) {}
ManualMainQueue::ManualMainQueue(VirtualClock& clock) : clock_(&clock) {}

void ManualMainQueue::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(work));
}

ScheduledWork ManualMainQueue::postAfter(Duration delay, std::function<void()> work) {
    auto handle = ScheduledWork::make();
    std::lock_guard lock(mutex_);
    delayed_.push_back(
        {clock_->monotonicNow() + std::max(delay, Duration::zero()), sequence_++, handle, std::move(work)});
    return handle;
}

int ManualMainQueue::runUntilIdle() {
    int ran = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            if (posted_.empty()) return ran;
            work = std::move(posted_.front());
            posted_.pop_front();
        }
        work();
        ++ran;
    }
}

bool ManualMainQueue::popDue(MonotonicTime limit, Delayed& out) {
    std::lock_guard lock(mutex_);
    // Cancelled items are dropped before the earliest is chosen, so they neither fire nor hold the
    // clock back.
    std::erase_if(delayed_, [](const Delayed& item) { return item.handle.isCancelled(); });
    auto next = std::min_element(delayed_.begin(), delayed_.end(), [](const Delayed& a, const Delayed& b) {
        return a.deadline != b.deadline ? a.deadline < b.deadline : a.sequence < b.sequence;
    });
    if (next == delayed_.end() || next->deadline > limit) return false;
    out = std::move(*next);
    delayed_.erase(next);
    return true;
}

void ManualMainQueue::advance(Duration by) {
    // Posted work runs first, so any delayed work it schedules is timed from the current clock.
    runUntilIdle();
    auto target = clock_->monotonicNow() + by;
    Delayed item;
    while (popDue(target, item)) {
        // Example: advancing 10 ms with items due at 3 and 7 ms sets the clock to 3 and runs that
        // item, then to 7, then to 10; an overdue item never moves the clock backwards.
        if (item.deadline > clock_->monotonicNow()) clock_->setMonotonic(item.deadline);
        if (!item.handle.isCancelled()) item.work();
        runUntilIdle();
    }
    if (target > clock_->monotonicNow()) clock_->setMonotonic(target);
    runUntilIdle();
}

bool ManualMainQueue::fireNextDelayed() {
    runUntilIdle();
    Delayed item;
    if (!popDue(MonotonicTime::max(), item)) return false;
    if (item.deadline > clock_->monotonicNow()) clock_->setMonotonic(item.deadline);
    if (!item.handle.isCancelled()) item.work();
    runUntilIdle();
    return true;
}

std::size_t ManualMainQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    return posted_.size();
}

std::size_t ManualMainQueue::delayedCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(delayed_.begin(), delayed_.end(),
                                                  [](const Delayed& item) { return !item.handle.isCancelled(); }));
}

}  // namespace tandrel::testing
