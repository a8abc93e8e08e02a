#pragma once

#include <functional>
#include <utility>

#include "Platform/SoundServerWatch.h"

namespace tandrel::testing {

// A sound server whose return the test announces.
class FakeSoundServerWatch final : public SoundServerWatch {
public:
    void whenAvailable(std::function<void()> available) override { available_ = std::move(available); }
    void cancel() override { available_ = nullptr; }

    bool isWaiting() const { return available_ != nullptr; }
    // The server answers again: the wait ends (as the real one, from the main queue).
    void serverIsBack() {
        if (auto available = std::exchange(available_, nullptr)) available();
    }

private:
    std::function<void()> available_;
};

}  // namespace tandrel::testing
