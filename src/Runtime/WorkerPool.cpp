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
    for (auto& worker : workers_) worker.join();
}

TaskHandle WorkerPool::start(std::function<void(std::stop_token)> work) {
    auto source = std::make_shared<std::stop_source>();
    {
        std::lock_guard lock(mutex_);
        if (stopping_) source->request_stop();
        jobs_.push_back({source, std::move(work)});
        // An idle worker that was woken for an earlier job still counts as idle until it
        // takes that job: only as many queued jobs as there are idle workers have one.
        if (jobs_.size() > static_cast<std::size_t>(idleWorkers_) && !stopping_) {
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
