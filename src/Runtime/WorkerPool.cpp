#include "Runtime/WorkerPool.h"

namespace tandrel {

WorkerPool::WorkerPool(Duration idleTimeout) : idleTimeout_(idleTimeout) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& job : jobs_) job.source->request_stop();
        for (auto& source : running_) source->request_stop();
    }
    wake_.notify_all();
    // A running task may still start tasks it waits for: they get workers too (with
    // their stop requested), so joining keeps going until no new worker appeared.
    for (;;) {
        std::list<std::thread> batch;
        {
            std::lock_guard lock(mutex_);
            batch.splice(batch.end(), workers_);
            batch.splice(batch.end(), ended_);
        }
        if (batch.empty()) return;
        for (auto& worker : batch) worker.join();
    }
}

TaskHandle WorkerPool::start(std::function<void(std::stop_token)> work) {
    joinEnded();
    auto source = std::make_shared<std::stop_source>();
    {
        std::lock_guard lock(mutex_);
        if (stopping_) source->request_stop();
        jobs_.push_back({source, std::move(work)});
        // A woken worker counts as idle until it takes its job: each queued job needs
        // an idle worker of its own, or a burst of starts leaves one waiting.
        if (jobs_.size() > static_cast<std::size_t>(idleWorkers_)) {
            auto self = workers_.emplace(workers_.end());
            *self = std::thread([this, self] { workerLoop(self); });
        }
    }
    wake_.notify_one();
    return TaskHandle(source);
}

bool WorkerPool::shutdown(Duration bound) {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    for (auto& job : jobs_) job.source->request_stop();
    for (auto& source : running_) source->request_stop();
    wake_.notify_all();
    return taskEnded_.wait_for(lock, bound, [this] { return running_.empty() && jobs_.empty(); });
}

std::size_t WorkerPool::workerCount() {
    std::lock_guard lock(mutex_);
    return workers_.size();
}

void WorkerPool::joinEnded() {
    std::list<std::thread> ended;
    {
        std::lock_guard lock(mutex_);
        ended.swap(ended_);
    }
    for (auto& worker : ended) worker.join();
}

void WorkerPool::workerLoop(std::list<std::thread>::iterator self) {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idleWorkers_;
        bool hasWork = wake_.wait_for(lock, idleTimeout_, [this] { return stopping_ || !jobs_.empty(); });
        --idleWorkers_;
        if (!hasWork || jobs_.empty()) {
            // Idle for too long, or stopping: the thread is joined by a later start or
            // by the destructor. A thread that has returned holds no more than its handle.
            if (!stopping_) ended_.splice(ended_.end(), workers_, self);
            return;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        auto entry = running_.insert(running_.end(), job.source);
        lock.unlock();
        job.work(job.source->get_token());
        job = {};  // what the task captured goes before the pool hears it ended
        lock.lock();
        running_.erase(entry);
        taskEnded_.notify_all();
    }
}

}  // namespace tandrel
