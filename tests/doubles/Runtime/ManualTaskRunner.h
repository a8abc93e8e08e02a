#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

#include "Runtime/TaskRunner.h"

namespace tandrel::testing {

// Detached tasks that run only when the test says so, on the test's thread.
class ManualTaskRunner final : public TaskRunner {
public:
    TaskHandle start(std::function<void(std::stop_token)> work) override;

    // Runs started tasks in order, including tasks they start; returns how many ran.
    int runAll();
    std::size_t pendingCount() const;

private:
    struct Task {
        std::shared_ptr<std::stop_source> source;
        std::function<void(std::stop_token)> work;
    };
    mutable std::mutex mutex_;
    std::deque<Task> tasks_;
};

}  // namespace tandrel::testing
