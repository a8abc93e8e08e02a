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

    void async(std::function<void()> work) override;
    void sync(const std::function<void()>& work) override;
    ScheduledWork scheduleRepeating(Duration interval, std::function<void()> work) override;
    bool isCurrent() const override;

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
