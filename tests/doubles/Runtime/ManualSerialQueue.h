#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "Runtime/SerialQueue.h"

namespace tandrel::testing {

// A serial queue run by hand: `async` work waits for `runAll()`; `sync` runs what is
// pending and then the work, inline. Repeating work fires on `fireRepeating()`.
class ManualSerialQueue final : public SerialQueue {
public:
    using SerialQueue::async;
    void async(std::function<void()> work) override;
    void sync(const std::function<void()>& work) override;
    ScheduledWork scheduleRepeating(Duration interval, std::function<void()> work) override;
    bool isCurrent() const override { return running_; }

    int runAll();
    // Fires every live repeating timer once.
    void fireRepeating();
    std::size_t pendingCount() const;

private:
    struct Repeating {
        ScheduledWork handle;
        std::function<void()> work;
    };

    mutable std::mutex mutex_;
    std::deque<std::function<void()>> items_;
    std::vector<Repeating> repeating_;
    bool running_ = false;
};

}  // namespace tandrel::testing
