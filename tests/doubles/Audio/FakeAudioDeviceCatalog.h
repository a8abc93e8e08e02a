#pragma once

#include <algorithm>
#include <mutex>

#include "Platform/AudioDeviceCatalog.h"

namespace tandrel::testing {

// A device list set by the test, with the failures of the two list queries, and the
// server's default input: one of the listed devices, named by its UID.
class FakeAudioDeviceCatalog final : public AudioDeviceCatalog {
public:
    Listing listDevices() override {
        std::lock_guard lock(mutex_);
        ++listCount_;
        return listing_;
    }

    // A default that is not listed is one the server cannot say.
    std::optional<Entry> defaultInput() override {
        std::lock_guard lock(mutex_);
        ++defaultCount_;
        if (!defaultInput_) return std::nullopt;
        auto& devices = listing_.devices;
        auto entry = std::ranges::find(devices, *defaultInput_, &Entry::uid);
        if (entry == devices.end()) return std::nullopt;
        return *entry;
    }

    void setDevices(std::vector<Entry> devices) {
        std::lock_guard lock(mutex_);
        listing_ = {std::nullopt, std::move(devices)};
    }
    void setFailure(std::optional<Failure> failure) {
        std::lock_guard lock(mutex_);
        listing_.failure = failure;
    }
    void setDefaultInput(std::optional<std::string> uid) {
        std::lock_guard lock(mutex_);
        defaultInput_ = std::move(uid);
    }
    int listCount() const {
        std::lock_guard lock(mutex_);
        return listCount_;
    }
    // Every question asked of the server so far (lists and defaults).
    int queryCount() const {
        std::lock_guard lock(mutex_);
        return listCount_ + defaultCount_;
    }

private:
    mutable std::mutex mutex_;
    Listing listing_;
    std::optional<std::string> defaultInput_;
    int listCount_ = 0;
    int defaultCount_ = 0;
};

}  // namespace tandrel::testing
