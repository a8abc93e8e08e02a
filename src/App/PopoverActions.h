#pragma once

#include <functional>

#include "App/MenuBarController.h"
#include "App/PermissionManager.h"
#include "App/PopoverPresentation.h"
#include "Platform/AccessibilityTrust.h"
#include "Runtime/Published.h"

namespace tandrel {

// Live transcription as the popover's button reaches it.
struct LiveTranscriptSwitch {
    // A run is live; the button follows it.
    Published<bool>& isActive;
    std::function<void()> start;
    std::function<void()> stop;
};

// What the popover's buttons do. `showSettings` opens the settings window; `quit`
// takes the program's one termination path.
class PopoverActions {
public:
    PopoverActions(MenuBarController& controller, PermissionManager& permissions, AccessibilityTrust& accessibility,
                   LiveTranscriptSwitch live, std::function<void()> showSettings, std::function<void()> quit)
        : controller_(controller),
          permissions_(permissions),
          accessibility_(accessibility),
          live_(std::move(live)),
          showSettings_(std::move(showSettings)),
          quit_(std::move(quit)) {}

    MenuBarController& controller() { return controller_; }
    PermissionManager& permissions() { return permissions_; }
    Published<bool>& isLiveTranscriptionActive() { return live_.isActive; }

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
    // Refused while a dictation records or finishes (the button is dimmed then too).
    void toggleLiveTranscript() {
        if (isBusyWithRegularRecording(controller_.state.get(), live_.isActive.get())) return;
        if (live_.isActive.get()) {
            if (live_.stop) live_.stop();
        } else if (live_.start) {
            live_.start();
        }
        controller_.closePopover();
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
    LiveTranscriptSwitch live_;
    std::function<void()> showSettings_;
    std::function<void()> quit_;
};

}  // namespace tandrel
