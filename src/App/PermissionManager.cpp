/*
 * Keeps two published permission flags in step with the platform: the microphone flag from
 * MicrophoneAccess and the accessibility flag from AccessibilityTrust. The constructor checks both
 * and subscribes to activation, after which each activation rechecks them. A microphone request
 * answers at once for a known status and otherwise asks the platform, posting the answer to the
 * main queue. The open-settings methods launch desktop settings panes and turn launch failures
 * into log lines, or, for sound settings, into a returned message.
 */
#include "App/PermissionManager.h"

#include <string>

#include "Runtime/Error.h"

namespace tandrel {

PermissionManager::PermissionManager(MicrophoneAccess& microphone, AccessibilityTrust& accessibility,
                                     ProcessLauncher& launcher, ApplicationActivation& activation, MainQueue& mainQueue)
    : microphone_(microphone), accessibility_(accessibility), settings_(launcher), mainQueue_(mainQueue) {
    // Checks run before the subscription, so the flags are set even if no activation ever arrives.
    checkPermissions();
    activation_ = activation.onDidBecomeActive([this] { applicationDidBecomeActive(); });
}

void PermissionManager::checkPermissions() {
    checkMicrophonePermission();
    checkAccessibilityPermission();
}

void PermissionManager::checkMicrophonePermission() {
    // Only an explicit denial is logged; undetermined and unknown statuses also read as not
    // granted.
    switch (microphone_.recordPermission()) {
        case RecordPermission::granted: microphonePermissionGranted = true; break;
        case RecordPermission::denied:
            microphonePermissionGranted = false;
            logger_.error("Microphone permission denied");
            break;
        default: microphonePermissionGranted = false; break;
    }
}

void PermissionManager::requestMicrophoneAccess(std::function<void(bool)> completion) {
    auto permission = microphone_.recordPermission();
    logger_.info("Current microphone permission status: " + std::to_string(static_cast<int>(permission)));
    // It captures by reference because it runs only before this call returns.
    auto answer = [&](bool granted) {
        if (completion) completion(granted);
    };
    switch (permission) {
        case RecordPermission::granted:
            logger_.info("Microphone permission already granted");
            microphonePermissionGranted = true;
            answer(true);
            return;
        case RecordPermission::denied:
            logger_.info("Microphone permission denied");
            microphonePermissionGranted = false;
            answer(false);
            return;
        // Undetermined is the only status that reaches the platform request below.
        case RecordPermission::undetermined: break;
        default:
            logger_.error("Unknown microphone permission status: " + std::to_string(static_cast<int>(permission)));
            microphonePermissionGranted = false;
            answer(false);
            return;
    }
    logger_.info("Microphone permission not determined, requesting access...");
    // The queue is taken as a pointer here so the platform's answer can post without reaching a
    // member through this.
    MainQueue* queue = &mainQueue_;
    microphone_.requestRecordPermission(
        [this, watch = lifetime_.watch(), queue, completion = std::move(completion)](bool granted) {
            queue->post([this, watch, completion, granted] {
                // The flag and log change only if the manager still exists, but the completion
                // runs either way so the caller always gets an answer.
                if (watch.ownerAlive()) {
                    microphonePermissionGranted = granted;
                    logger_.info(std::string("Microphone permission request completed: granted=") +
                                 (granted ? "true" : "false"));
                }
                if (completion) completion(granted);
            });
        });
}

void PermissionManager::checkAccessibilityPermission() {
    accessibilityPermissionGranted = accessibility_.isTrusted();
    // This logs on every check, as an error whenever trust is missing.
    if (accessibilityPermissionGranted.get()) {
        logger_.info("Accessibility permission granted");
    } else {
        logger_.error("Accessibility permission not granted");
    }
}

void PermissionManager::openSystemSettings() {
    try {
        settings_.open(SettingsPane::accessibility);
    } catch (const std::exception& error) {
        logger_.error(std::string("Failed to open accessibility settings: ") + error.what());
    }
}

void PermissionManager::openMicrophoneSettings() {
    try {
        settings_.open(SettingsPane::microphone);
    } catch (const std::exception& error) {
        logger_.error(std::string("Failed to open microphone settings: ") + error.what());
    }
}

std::optional<std::string> PermissionManager::openSystemAudioSettings() {
    try {
        settings_.open(SettingsPane::systemAudio);
        return std::nullopt;
    } catch (const std::exception& error) {
        logger_.error(std::string("Failed to open sound settings: ") + error.what());
        // The same failure yields both a log line and the message returned to the caller.
        return std::string("Could not open sound settings: ") + error.what();
    }
}

void PermissionManager::applicationDidBecomeActive() {
    checkMicrophonePermission();
    checkAccessibilityPermission();
}

}  // namespace tandrel
