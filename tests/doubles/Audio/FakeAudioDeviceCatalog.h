#pragma once

#include <mutex>

#include "Platform/AudioDeviceCatalog.h"

namespace tandrel::testing {

// A device list set by the test, with the failures of the two list queries, and the
// server's default input.
class FakeAudioDeviceCatalog final : public AudioDeviceCatalog {
public:
    Listing listDevices() override {
        std::lock_guard lock(mutex_);
        ++listCount_;
        return listing_;
    }

    std::optional<std::string> defaultInputUID() override {
        std::lock_guard lock(mutex_);
        return defaultInput_;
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

private:
    mutable std::mutex mutex_;
    Listing listing_;
    std::optional<std::string> defaultInput_;
    int listCount_ = 0;
};

}  // namespace tandrel::testing
