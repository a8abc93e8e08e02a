/*
 * Test double for accessibility trust that counts trust checks and access requests, and can grant
 * trust when access is requested.
 */
#pragma once

#include "Platform/AccessibilityTrust.h"

namespace tandrel::testing {

class FakeAccessibilityTrust final : public AccessibilityTrust {
public:
    bool isTrusted() const override {
        ++checkCount;
        return trusted;
    }
    void requestAccess() override {
        ++requests;
        if (grantsOnRequest) trusted = true;
    }

    bool trusted = true;
    bool grantsOnRequest = false;  // the request switches accessibility on at once
    int requests = 0;
    // Mutable so the const isTrusted can still count checks.
    mutable int checkCount = 0;
};

}  // namespace tandrel::testing
