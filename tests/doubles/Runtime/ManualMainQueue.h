#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Runtime/MainQueue.h"
#include "doubles/Runtime/VirtualClock.h"

namespace tandrel::testing {

// The main queue of tests: nothing runs until the test says so, and time is virtual.
// Posts may come from any thread; running happens on the test's thread.
class ManualMainQueue final : public MainQueue {
public:
    ManualMainQueue();
    explicit ManualMainQueue(VirtualClock& clock);

    using MainQueue::post;
    using MainQueue::postAfter;
    void post(std::function<void()> work) override;
    ScheduledWork postAfter(Duration delay, std::function<void()> work) override;
    bool isMainThread() const override { return std::this_thread::get_id() == mainThread_; }
    MonotonicTime now() const override { return clock_->monotonicNow(); }

    // Runs posted work in FIFO order, including work posted meanwhile; returns how much ran.
    int runUntilIdle();
    // Moves virtual time forward, firing due delayed work in deadline order (ties in
    // posting order) and running the posted work each firing leaves behind.
    void advance(Duration by);
    // Advances to the next pending deadline, if any; returns whether something fired.
    bool fireNextDelayed();

    std::size_t pendingCount() const;
    std::size_t delayedCount() const;
    VirtualClock& clock() { return *clock_; }

private:
    struct Delayed {
        MonotonicTime deadline;
        std::uint64_t sequence;
        ScheduledWork handle;
        std::function<void()> work;
    };
    bool popDue(MonotonicTime limit, Delayed& out);

    VirtualClock ownClock_;
    VirtualClock* clock_;
    std::thread::id mainThread_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> posted_;
    std::vector<Delayed> delayed_;
    std::uint64_t sequence_ = 0;
};

}  // namespace tandrel::testing
