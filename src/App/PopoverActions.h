#pragma once

#include <functional>

#include "App/MenuBarController.h"
#include "App/PermissionManager.h"
#include "Platform/AccessibilityTrust.h"

namespace tandrel {

// What the popover's buttons do. `showSettings` opens the settings window; `quit`
// takes the program's one termination path.
class PopoverActions {
public:
    PopoverActions(MenuBarController& controller, PermissionManager& permissions, AccessibilityTrust& accessibility,
                   std::function<void()> showSettings, std::function<void()> quit)
        : controller_(controller),
          permissions_(permissions),
          accessibility_(accessibility),
          showSettings_(std::move(showSettings)),
          quit_(std::move(quit)) {}

    MenuBarController& controller() { return controller_; }
    PermissionManager& permissions() { return permissions_; }

    // Not granted: the sound settings open.
    void requestMicrophoneAccess() {
        PermissionManager* permissions = &permissions_;
        permissions_.requestMicrophoneAccess([permissions](bool granted) {
            if (!granted) permissions->openMicrophoneSettings();
        });
    }
    void openMicrophoneSettings() { permissions_.openMicrophoneSettings(); }
    // The request answers at once on Linux: the permission is read again right after,
    // so the popover's permission block goes without reopening it.
    void grantAccessibilityAccess() {
        accessibility_.requestAccess();
        permissions_.checkAccessibilityPermission();
        permissions_.openSystemSettings();
    }
    void copyLastTranscription() {
        controller_.copyLastTranscription();
        controller_.closePopover();
    }
    void openSettings() {
        controller_.isPopoverShown = false;
        if (showSettings_) showSettings_();
    }
    void quit() {
        if (quit_) quit_();
    }

private:
    MenuBarController& controller_;
    PermissionManager& permissions_;
    AccessibilityTrust& accessibility_;
    std::function<void()> showSettings_;
    std::function<void()> quit_;
};

}  // namespace tandrel
