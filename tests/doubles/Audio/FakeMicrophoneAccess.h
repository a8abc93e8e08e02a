#pragma once

#include <functional>
#include <vector>

#include "Platform/MicrophoneAccess.h"

namespace tandrel::testing {

// Requests are held until the test answers them with `answer(granted)`.
class FakeMicrophoneAccess final : public MicrophoneAccess {
public:
    RecordPermission recordPermission() const override { return permission; }
    void requestRecordPermission(std::function<void(bool)> completion) override {
        pending.push_back(std::move(completion));
    }

    // Answers the oldest request (on the calling thread, as the platform may).
    void answer(bool granted) {
        auto completion = std::move(pending.front());
        pending.erase(pending.begin());
        completion(granted);
    }

    RecordPermission permission = RecordPermission::granted;
    std::vector<std::function<void(bool)>> pending;
};

}  // namespace tandrel::testing
