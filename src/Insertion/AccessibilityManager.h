#pragma once

#include "Logging/Logger.h"
#include "Platform/AccessibilityElement.h"
#include "Platform/AccessibilityTrust.h"
#include "Runtime/Shared.h"

namespace tandrel {

// The accessibility trust check, without and with asking the system to grant it.
class AccessibilityManager : public Shared<AccessibilityManager>, public AccessibilityTrust {
public:
    explicit AccessibilityManager(AccessibilityService& service) : service_(service) {}

    bool isTrusted() const override { return service_.isProcessTrusted(false); }
    // The result is not used: callers check isTrusted() again when they need it.
    void requestAccess() override { service_.isProcessTrusted(true); }

private:
    AccessibilityService& service_;
    Logger logger{LogCategory::insertion};
};

}  // namespace tandrel
