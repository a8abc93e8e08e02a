#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <stop_token>

#include "Runtime/TaskRunner.h"

namespace tandrel {

// A task started on a runner whose result (or error) its starter waits for. Waiting
// blocks the calling thread, so the runner must not be the one running the waiter
// (a WorkerPool starts another worker when none is idle).
template <class Result>
class ChildTask {
public:
    ChildTask(TaskRunner& runner, std::function<Result(std::stop_token)> work) {
        auto promise = std::make_shared<std::promise<Result>>();
        result_ = promise->get_future();
        handle_ = runner.start([promise, work = std::move(work)](std::stop_token stop) {
            try {
                if constexpr (std::is_void_v<Result>) {
                    work(stop);
                    promise->set_value();
                } else {
                    promise->set_value(work(stop));
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
    }

    void cancel() { handle_.cancel(); }

    // The task's result; rethrows its error. Once only.
    Result wait() { return result_.get(); }

    // Waits and drops the result or error, if it has not been taken yet.
    void waitQuietly() noexcept {
        if (!result_.valid()) return;
        try {
            result_.get();
        } catch (...) {
        }
    }

private:
    TaskHandle handle_;
    std::future<Result> result_;
};

}  // namespace tandrel
