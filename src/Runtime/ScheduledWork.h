#pragma once

#include <atomic>
#include <memory>

namespace tandrel {

// Handle of delayed or repeating work. Cancelling is idempotent and may be done from
// any thread; work that has not started by then never runs.
class ScheduledWork {
public:
    ScheduledWork() = default;
    explicit ScheduledWork(std::shared_ptr<std::atomic<bool>> cancelled) : cancelled_(std::move(cancelled)) {}

    void cancel() {
        if (cancelled_) cancelled_->store(true, std::memory_order_release);
    }
    bool isCancelled() const { return !cancelled_ || cancelled_->load(std::memory_order_acquire); }
    bool isScheduled() const { return cancelled_ != nullptr; }

    static ScheduledWork make() { return ScheduledWork(std::make_shared<std::atomic<bool>>(false)); }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

}  // namespace tandrel
