#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tandrel {

// Ends an observation when destroyed (or when `cancel()` is called).
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
    }

private:
    std::function<void()> cancel_;
};

// A value with a change signal, the observable field of a model. Main thread only.
// Every assignment notifies, in subscription order, after the value has changed.
template <class T>
class Published {
public:
    using Observer = std::function<void(const T&)>;

    Published() = default;
    explicit Published(T initial) : value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    void set(T value) {
        value_ = std::move(value);
        auto observers = *observers_;  // observers may unsubscribe while notified
        for (auto& entry : observers) {
            if (isSubscribed(entry.first)) entry.second(value_);
        }
    }
    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    [[nodiscard]] Subscription subscribe(Observer observer) {
        auto id = nextId_++;
        observers_->emplace_back(id, std::move(observer));
        std::weak_ptr<List> weak = observers_;
        return Subscription([weak, id] {
            if (auto list = weak.lock()) {
                std::erase_if(*list, [id](const auto& entry) { return entry.first == id; });
            }
        });
    }

private:
    using List = std::vector<std::pair<std::uint64_t, Observer>>;

    bool isSubscribed(std::uint64_t id) const {
        for (auto& entry : *observers_) {
            if (entry.first == id) return true;
        }
        return false;
    }

    T value_{};
    std::shared_ptr<List> observers_ = std::make_shared<List>();
    std::uint64_t nextId_ = 1;
};

// Calls `changed` after any of `values` changes, for as long as the subscriptions
// added to `subscriptions` live: a view that redraws from several fields.
template <class... Values>
void subscribeToChanges(std::vector<Subscription>& subscriptions, const std::function<void()>& changed,
                        Published<Values>&... values) {
    (subscriptions.push_back(values.subscribe([changed](const Values&) { changed(); })), ...);
}

}  // namespace tandrel
