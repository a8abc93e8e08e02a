#pragma once

#include <optional>
#include <string>

#include <functional>
#include <memory>

#include "App/DesktopSettings.h"
#include "Logging/Logger.h"
#include "Platform/AccessibilityTrust.h"
#include "Platform/ApplicationActivation.h"
#include "Platform/MicrophoneAccess.h"
#include "Runtime/MainQueue.h"
#include "Runtime/OwnerLifetime.h"
#include "Runtime/Published.h"

namespace tandrel {

// The current microphone and accessibility grants, refreshed whenever the program
// becomes active, and the desktop settings that grant them. Main thread only.
class PermissionManager {
public:
    // Runs both checks and starts following activations.
    PermissionManager(MicrophoneAccess& microphone, AccessibilityTrust& accessibility, ProcessLauncher& launcher,
                      ApplicationActivation& activation, MainQueue& mainQueue);
    PermissionManager(const PermissionManager&) = delete;
    PermissionManager& operator=(const PermissionManager&) = delete;

    Published<bool> microphonePermissionGranted{false};
    Published<bool> accessibilityPermissionGranted{false};

    void checkPermissions();
    void checkMicrophonePermission();
    // The completion, if any, receives whether access is granted: at once when the
    // answer is known, else on the main queue once the platform answered.
    void requestMicrophoneAccess(std::function<void(bool granted)> completion = {});
    void checkAccessibilityPermission();
    void openSystemSettings();  // the accessibility settings
    void openMicrophoneSettings();
    // The failure in words, for the window that offered the settings; none when they opened.
    std::optional<std::string> openSystemAudioSettings();

private:
    void applicationDidBecomeActive();

    MicrophoneAccess& microphone_;
    AccessibilityTrust& accessibility_;
    DesktopSettings settings_;
    MainQueue& mainQueue_;
    Logger logger_{LogCategory::app};
    OwnerLifetime lifetime_;  // lets late answers see whether we still exist
    Subscription activation_;
};

}  // namespace tandrel
