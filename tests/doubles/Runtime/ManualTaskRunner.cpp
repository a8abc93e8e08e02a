/*
 * Queues started work instead of running it, so a test decides when work runs and on which thread.
 * runAll takes one task off the queue at a time under the mutex and runs it outside the lock, so a
 * task may start more tasks and they run in the same drain.
 */
#include "doubles/Runtime/ManualTaskRunner.h"

namespace tandrel::testing {

TaskHandle ManualTaskRunner::start(std::function<void(std::stop_token)> work) {
    auto source = std::make_shared<std::stop_source>();
    std::lock_guard lock(mutex_);
    tasks_.push_back({source, std::move(work)});
    return TaskHandle(source);
}

int ManualTaskRunner::runAll() {
    int ran = 0;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) return ran;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // The token comes from the source shared with the returned handle, so stopping that handle
        // before runAll is visible to the work.
        task.work(task.source->get_token());
        ++ran;
    }
}

std::size_t ManualTaskRunner::pendingCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

}  // namespace tandrel::testing
