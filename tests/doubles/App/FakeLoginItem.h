/*
 * Test double for the login item that keeps an enabled flag and can be set to fail.
 */
#pragma once

#include <string>

#include "Platform/LoginItem.h"
#include "Runtime/Error.h"

namespace tandrel::testing {

class FakeLoginItem final : public LoginItem {
public:
    bool isEnabled() const override { return enabled; }
    void enable() override {
        // A failure leaves enabled unchanged, because the throw comes before the assignment.
        if (!failure.empty()) throw Error(failure);
        enabled = true;
    }
    void disable() override {
        if (!failure.empty()) throw Error(failure);
        enabled = false;
    }

    bool enabled = false;
    std::string failure;  // non-empty: enable/disable throw this description
};

}  // namespace tandrel::testing
