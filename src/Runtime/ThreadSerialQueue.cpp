/*
 * Runs one thread that drains a FIFO of one-shot work and, between items, the earliest due
 * repeating timer, all under one mutex and woken by a condition variable. Queued items always go
 * before a due timer, and neither runs with the lock held.
 */
#include "Runtime/ThreadSerialQueue.h"

#include <pthread.h>
#include <algorithm>
#include <future>

namespace tandrel {

ThreadSerialQueue::ThreadSerialQueue(std::string label) : label_(std::move(label)) {
    thread_ = std::thread([this] { run(); });
}

ThreadSerialQueue::~ThreadSerialQueue() {
    {
        std::lock_guard lock(mutex_);
        // run() returns only once items_ is empty, so work submitted before this still runs before
        // the join.
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ThreadSerialQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void ThreadSerialQueue::sync(const std::function<void()>& work) {
    // On the queue's own thread, waiting for a posted item would deadlock, so the work runs
    // inline.
    if (isCurrent()) {
        work();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing by reference holds because this call blocks until the item has run; an exception
    // is carried back and rethrown below.
    async([&] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

ScheduledWork ThreadSerialQueue::scheduleRepeating(Duration interval, std::function<void()> work) {
    auto handle = ScheduledWork::make();
    {
        std::lock_guard lock(mutex_);
        timers_.push_back({std::chrono::steady_clock::now() + interval, interval, handle, std::move(work)});
    }
    wake_.notify_one();
    return handle;
}

MonotonicTime ThreadSerialQueue::nextDue(MonotonicTime due, Duration interval, MonotonicTime now) {
    auto next = due + interval;
    if (interval > Duration::zero() && now - next > catchUpLimit) {
        // E.g. interval 100 ms, due 0, now 1350 ms: next is 100 ms, 1250 ms behind, so 300 ms is
        // added, giving 400 ms, on the same phase.
        next += ((now - next - catchUpLimit) / interval + 1) * interval;
    }
    return next;
}

bool ThreadSerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

void ThreadSerialQueue::run() {
    // Keeps only the label's last 15 characters.
    pthread_setname_np(pthread_self(), label_.substr(label_.size() > 15 ? label_.size() - 15 : 0).c_str());
    std::unique_lock lock(mutex_);
    for (;;) {
        std::erase_if(timers_, [](const Repeating& timer) { return timer.handle.isCancelled(); });
        if (!items_.empty()) {
            auto work = std::move(items_.front());
            items_.pop_front();
            lock.unlock();
            work();
            lock.lock();
            continue;
        }
        // Checked after the item queue, so stopping drains items but runs no further timer ticks.
        if (stopping_) return;
        auto now = std::chrono::steady_clock::now();
        auto next = std::min_element(timers_.begin(), timers_.end(),
                                     [](const Repeating& a, const Repeating& b) { return a.due < b.due; });
        if (next == timers_.end()) {
            wake_.wait(lock);
            continue;
        }
        if (next->due > now) {
            wake_.wait_until(lock, next->due);
            continue;
        }
        next->due = nextDue(next->due, next->interval, now);
        // Copied before unlocking: scheduleRepeating may grow timers_ meanwhile, invalidating
        // next.
        auto handle = next->handle;
        auto work = next->work;
        lock.unlock();
        // Checked again because cancel() may come from another thread after the erase pass.
        if (!handle.isCancelled()) work();
        lock.lock();
    }
}

}  // namespace tandrel
