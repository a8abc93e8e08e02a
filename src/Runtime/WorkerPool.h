#pragma once

#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

#include "Runtime/TaskRunner.h"

namespace tandrel {

// A cached pool: an idle worker takes the next task, otherwise a new worker starts,
// so a task that waits for another task never starves it. Destruction requests a
// stop of every running task and joins all workers.
class WorkerPool final : public TaskRunner {
public:
    WorkerPool() = default;
    ~WorkerPool() override;

    TaskHandle start(std::function<void(std::stop_token)> work) override;

private:
    struct Job {
        std::shared_ptr<std::stop_source> source;
        std::function<void(std::stop_token)> work;
    };
    void workerLoop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::list<std::shared_ptr<std::stop_source>> running_;
    std::list<std::thread> workers_;
    int idleWorkers_ = 0;
    bool stopping_ = false;
};

}  // namespace tandrel
