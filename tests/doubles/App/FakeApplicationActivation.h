/*
 * Test double for app activation: becomeActive sets the active flag and stores a new value in a
 * published counter, and onDidBecomeActive subscribes handlers to that counter.
 */
#pragma once

#include "Platform/ApplicationActivation.h"

namespace tandrel::testing {

class FakeApplicationActivation final : public ApplicationActivation {
public:
    Subscription onDidBecomeActive(std::function<void()> handler) override {
        // The counter value is ignored, so the handler takes no arguments.
        return activations_.subscribe([handler = std::move(handler)](const int&) { handler(); });
    }
    bool isActive() const override { return active; }
    void becomeActive() {
        active = true;
        activations_ = activations_.get() + 1;
    }

    bool active = false;

private:
    Published<int> activations_{0};
};

}  // namespace tandrel::testing
