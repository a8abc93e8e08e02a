#pragma once

#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

#include "Runtime/TaskRunner.h"
#include "Runtime/Time.h"

namespace tandrel {

// A cached pool: an idle worker takes the next task, otherwise a new worker starts,
// so a task that waits for another task never starves it. A worker left idle for
// `idleTimeout` ends, so a burst of tasks does not keep its threads for good.
// Destruction requests a stop of every running task and joins all workers.
class WorkerPool final : public TaskRunner {
public:
    static Duration defaultIdleTimeout() { return seconds(10); }

    explicit WorkerPool(Duration idleTimeout = defaultIdleTimeout());
    ~WorkerPool() override;

    TaskHandle start(std::function<void(std::stop_token)> work) override;

    // Requests a stop of every queued and running task and waits at most `bound` for
    // the running ones to return. True when none runs any more; false when one ignored
    // its stop for longer, and the caller must not destroy what such a task uses.
    // Tasks started afterwards still run, with their stop requested.
    bool shutdown(Duration bound);

    // Workers that have not ended, idle or busy.
    std::size_t workerCount();

private:
    struct Job {
        std::shared_ptr<std::stop_source> source;
        std::function<void(std::stop_token)> work;
    };
    void workerLoop(std::list<std::thread>::iterator self);
    void joinEnded();

    const Duration idleTimeout_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable taskEnded_;
    std::deque<Job> jobs_;
    std::list<std::shared_ptr<std::stop_source>> running_;
    std::list<std::thread> workers_;
    std::list<std::thread> ended_;  // returned from their loop, not joined yet
    int idleWorkers_ = 0;
    bool stopping_ = false;
};

}  // namespace tandrel
