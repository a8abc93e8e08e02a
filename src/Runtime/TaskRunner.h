#pragma once

#include <functional>
#include <memory>
#include <stop_token>

#include "Runtime/MainQueue.h"

namespace tandrel {

// Handle of a detached task: cancelling requests a stop that the task checks where
// its logic says it does.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<std::stop_source> source) : source_(std::move(source)) {}

    void cancel() {
        if (source_) source_->request_stop();
    }
    bool isCancelled() const { return source_ && source_->stop_requested(); }
    bool isValid() const { return source_ != nullptr; }

private:
    std::shared_ptr<std::stop_source> source_;
};

// Runs detached tasks off the main thread.
class TaskRunner {
public:
    virtual ~TaskRunner() = default;
    virtual TaskHandle start(std::function<void(std::stop_token)> work) = 0;
};

// Runs `work` detached and hands its result to `onMain` on the main queue.
template <class Result>
TaskHandle runDetached(TaskRunner& runner, MainQueue& mainQueue, std::function<Result(std::stop_token)> work,
                       std::function<void(Result)> onMain) {
    return runner.start([&mainQueue, work = std::move(work), onMain = std::move(onMain)](std::stop_token stop) {
        auto result = std::make_shared<Result>(work(stop));
        mainQueue.post([onMain, result] { onMain(std::move(*result)); });
    });
}

}  // namespace tandrel
