/*
 * Hands session events that a test posts to every subscribed observer, each stored under an
 * increasing id; the subscription returned by observe erases its observer again when it ends.
 */
#pragma once

#include <functional>
#include <map>

#include "Platform/SessionEvents.h"

namespace tandrel::testing {

class FakeSessionEvents final : public SessionEvents {
public:
    Subscription observe(std::function<void(SessionEvent)> observer) override {
        auto id = nextId_++;
        observers_[id] = std::move(observer);
        return Subscription([this, id] { observers_.erase(id); });
    }

    void post(SessionEvent event) {
        // A copy is iterated so that an observer may unsubscribe during the call without breaking
        // the loop.
        auto observers = observers_;
        for (auto& [id, observer] : observers) observer(event);
    }
    std::size_t observerCount() const { return observers_.size(); }

private:
    std::map<int, std::function<void(SessionEvent)>> observers_;
    int nextId_ = 1;
};

}  // namespace tandrel::testing
