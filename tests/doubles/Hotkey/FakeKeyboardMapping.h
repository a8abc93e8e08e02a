#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "Platform/KeyboardMapping.h"

namespace tandrel::testing {

// An in-memory user key mapping that records every write and lock clearing.
class FakeKeyboardMapping final : public KeyboardMapping {
public:
    std::optional<std::vector<KeyMappingEntry>> userKeyMapping() override { return entries; }
    bool setUserKeyMapping(const std::vector<KeyMappingEntry>& list) override {
        writes.push_back(list);
        if (refuseWrites) return false;
        entries = list;
        return true;
    }
    void clearCapsLockState() override { ++capsLockClears; }
    Subscription observeReplacement(std::function<void()> observer) override {
        auto id = nextId_++;
        observers_[id] = std::move(observer);
        return Subscription([this, id] { observers_.erase(id); });
    }

    // Another program reloads the keymap and with it the list.
    void replaceExternally(std::optional<std::vector<KeyMappingEntry>> list) {
        entries = std::move(list);
        auto observers = observers_;
        for (auto& [id, observer] : observers) observer();
    }
    std::size_t observerCount() const { return observers_.size(); }

    std::optional<std::vector<KeyMappingEntry>> entries;  // nothing: the property is absent
    bool refuseWrites = false;
    std::vector<std::vector<KeyMappingEntry>> writes;
    int capsLockClears = 0;

private:
    std::map<int, std::function<void()>> observers_;
    int nextId_ = 1;
};

}  // namespace tandrel::testing
