#pragma once

namespace tandrel {

// Whether the program may read and write other applications' fields and synthesise
// keys: the AT-SPI bus is reachable with accessibility enabled, and XTest is present.
class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;
    // Never shows a prompt.
    virtual bool isTrusted() const = 0;
    // Asks for access (on Linux: switches the desktop's accessibility on); no result.
    virtual void requestAccess() = 0;
};

}  // namespace tandrel
