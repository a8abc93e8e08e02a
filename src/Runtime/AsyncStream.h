#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace tandrel {

// An unbounded FIFO between producers that never wait and one consumer that does.
// Once finished, what is queued is still delivered; once cancelled, it is dropped.
template <class T>
class AsyncStream {
public:
    // Ignored once the stream has ended.
    void yield(T value) {
        {
            std::lock_guard lock(mutex_);
            if (ended_) return;
            items_.push_back(std::move(value));
        }
        wake_.notify_all();
    }

    void finish() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        wake_.notify_all();
    }

    void cancel() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
            items_.clear();
        }
        wake_.notify_all();
    }

    // The next element; none once the stream has ended and is drained, or when `stop`
    // is requested.
    std::optional<T> next(std::stop_token stop = {}) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, stop, [this] { return ended_ || !items_.empty(); });
        if (stop.stop_requested() || items_.empty()) return std::nullopt;
        T value = std::move(items_.front());
        items_.pop_front();
        return value;
    }

private:
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<T> items_;
    bool ended_ = false;
};

}  // namespace tandrel
