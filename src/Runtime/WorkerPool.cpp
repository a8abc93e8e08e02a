#include "Runtime/WorkerPool.h"

namespace tandrel {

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
        }
        if (batch.empty()) return;
        for (auto& worker : batch) worker.join();
    }
}

TaskHandle WorkerPool::start(std::function<void(std::stop_token)> work) {
    auto source = std::make_shared<std::stop_source>();
    {
        std::lock_guard lock(mutex_);
        if (stopping_) source->request_stop();
        jobs_.push_back({source, std::move(work)});
        // A woken worker counts as idle until it takes its job: each queued job needs
        // an idle worker of its own, or a burst of starts leaves one waiting.
        if (jobs_.size() > static_cast<std::size_t>(idleWorkers_)) {
            workers_.emplace_back([this] { workerLoop(); });
        }
    }
    wake_.notify_one();
    return TaskHandle(source);
}

void WorkerPool::workerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idleWorkers_;
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idleWorkers_;
        if (jobs_.empty()) return;  // stopping
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        auto entry = running_.insert(running_.end(), job.source);
        lock.unlock();
        job.work(job.source->get_token());
        lock.lock();
        running_.erase(entry);
    }
}

}  // namespace tandrel
