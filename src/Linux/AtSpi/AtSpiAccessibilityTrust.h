#pragma once

#include "Linux/AtSpi/AtSpiStatus.h"
#include "Platform/AccessibilityTrust.h"
#include "Platform/KeystrokeSynthesizer.h"

namespace tandrel::platform {

// Trusted: the AT-SPI bus answers, toolkits are told to expose their trees
// (org.a11y.Status.IsEnabled) and keystrokes can be synthesised. Requesting access
// turns the exposure on.
class AtSpiAccessibilityTrust final : public AccessibilityTrust {
public:
    explicit AtSpiAccessibilityTrust(KeystrokeSynthesizer& keystrokes) : keystrokes_(keystrokes) {}

    bool isTrusted() const override {
        return status_.busAddress() && status_.isEnabled() == std::optional<bool>(true) && keystrokes_.isAvailable();
    }
    void requestAccess() override { status_.setEnabled(true); }

private:
    KeystrokeSynthesizer& keystrokes_;
    mutable AtSpiStatus status_;
};

}  // namespace tandrel::platform
