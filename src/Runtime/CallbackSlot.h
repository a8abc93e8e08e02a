#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace tandrel {

template <class Signature>
class CallbackSlot;

// A callback that audio and I/O threads call while its owner replaces or clears it
// on another thread. A caller holds its own reference for the length of the call.
// The slot is a shared_ptr guarded by a mutex held only to copy or swap the pointer,
// never during the call (libstdc++ 12's std::atomic<std::shared_ptr> is opaque to the
// thread sanitizer).
template <class... Args>
class CallbackSlot<void(Args...)> {
public:
    using Function = std::function<void(Args...)>;

    CallbackSlot() = default;
    CallbackSlot(const CallbackSlot&) = delete;
    CallbackSlot& operator=(const CallbackSlot&) = delete;

    void set(Function function) {
        exchange(function ? std::make_shared<const Function>(std::move(function)) : nullptr);
    }
    void clear() { exchange(nullptr); }
    bool isSet() const { return load() != nullptr; }

    CallbackSlot& operator=(Function function) {
        set(std::move(function));
        return *this;
    }

    // Calls the current callback, if any; returns whether one was called.
    template <class... CallArgs>
    bool operator()(CallArgs&&... args) const {
        auto function = load();
        if (!function) return false;
        (*function)(std::forward<CallArgs>(args)...);
        return true;
    }

private:
    std::shared_ptr<const Function> load() const {
        std::lock_guard lock(mutex_);
        return fn_;
    }
    void exchange(std::shared_ptr<const Function> next) {
        {
            std::lock_guard lock(mutex_);
            fn_.swap(next);
        }
        // the previous function is released here, outside the lock
    }

    mutable std::mutex mutex_;
    std::shared_ptr<const Function> fn_;
};

}  // namespace tandrel
