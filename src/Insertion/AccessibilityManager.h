#pragma once

#include "Logging/Logger.h"
#include "Platform/AccessibilityTrust.h"

namespace tandrel {

// The accessibility trust check, without and with asking the system to grant it.
class AccessibilityManager {
public:
    explicit AccessibilityManager(AccessibilityTrust& trust) : trust_(trust) {}

    bool isTrusted() const { return trust_.isTrusted(); }
    // Nothing is returned: callers check isTrusted() again when they need it.
    void requestAccess() { trust_.requestAccess(); }

private:
    AccessibilityTrust& trust_;
    Logger logger{LogCategory::insertion};
};

}  // namespace tandrel
