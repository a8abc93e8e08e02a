#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Platform/EventTap.h"

namespace tandrel::testing {

class FakeEventTapFactory;

// A tap whose events the test delivers by hand through its factory.
class FakeEventTap final : public EventTap {
public:
    FakeEventTap(FakeEventTapFactory& factory, EventTapFactory::Callback callback)
        : factory_(factory), callback_(std::move(callback)) {}
    ~FakeEventTap() override;

    void setEnabled(bool enabled) override {
        this->enabled = enabled;
        enableCalls.push_back(enabled);
    }

    EventDisposition deliver(const KeyEvent& event) { return callback_(event); }
    void deliverPendingEvents() override {
        auto events = std::move(pending);
        pending.clear();
        for (auto& event : events) callback_(event);
    }

    bool enabled = false;
    // Events that have arrived but wait for the main thread.
    std::vector<KeyEvent> pending;
    std::vector<bool> enableCalls;

private:
    FakeEventTapFactory& factory_;
    EventTapFactory::Callback callback_;
};

class FakeEventTapFactory final : public EventTapFactory {
public:
    std::unique_ptr<EventTap> createTap(const ShortcutToWithhold& shortcut, Callback callback) override {
        ++creationAttempts;
        if (refuse) return nullptr;
        lastShortcut = shortcut;
        auto tap = std::make_unique<FakeEventTap>(*this, std::move(callback));
        current = tap.get();
        return tap;
    }

    // The live tap's answer, or nothing when there is no live enabled tap (the event
    // then reaches applications untouched).
    std::optional<EventDisposition> deliver(const KeyEvent& event) {
        if (!current || !current->enabled) return std::nullopt;
        return current->deliver(event);
    }

    bool refuse = false;
    int creationAttempts = 0;
    std::optional<ShortcutToWithhold> lastShortcut;
    FakeEventTap* current = nullptr;
};

inline FakeEventTap::~FakeEventTap() {
    if (factory_.current == this) factory_.current = nullptr;
}

}  // namespace tandrel::testing
