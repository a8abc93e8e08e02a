#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/SerialQueue.h"

namespace tandrel {

class ThreadSerialQueue final : public SerialQueue {
public:
    explicit ThreadSerialQueue(std::string label);
    // Runs what was already submitted, then joins the thread.
    ~ThreadSerialQueue() override;

    using SerialQueue::async;
    void async(std::function<void()> work) override;
    void sync(const std::function<void()>& work) override;
    ScheduledWork scheduleRepeating(Duration interval, std::function<void()> work) override;
    bool isCurrent() const override;

    // A repeating tick that ran late does not lose its successors: the next one is due
    // one interval after the late one was, so missed ticks run back to back until the
    // timer is on time again. Only ticks more than `catchUpLimit` behind are skipped
    // (after a stall of the whole process), keeping the timer's phase.
    static constexpr Duration catchUpLimit = std::chrono::seconds(1);
    static MonotonicTime nextDue(MonotonicTime due, Duration interval, MonotonicTime now);

    const std::string& label() const { return label_; }

private:
    struct Repeating {
        MonotonicTime due;
        Duration interval;
        ScheduledWork handle;
        std::function<void()> work;
    };

    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> items_;
    std::vector<Repeating> timers_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tandrel
