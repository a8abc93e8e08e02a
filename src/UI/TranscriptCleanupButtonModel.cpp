/*
 * Works out the AI cleanup button's look from three flags and handles its clicks against the
 * shared capability check.
 */
#include "UI/TranscriptCleanupButtonModel.h"

namespace tandrel {

CleanupButtonLook cleanupButtonLook(bool isRunning, bool hasTranscript, bool isAvailable) {
    // A running cleanup wins: spinner, disabled, no badge, whatever the other flags.
    if (isRunning) {
        return {.showsSpinner = true,
                .helpText = CleanupButtonText::running,
                .accessibilityLabel = CleanupButtonText::runningLabel,
                .foreground = CleanupButtonForeground::secondary,
                .isEnabled = false,
                .showsBadge = false};
    }
    std::string help = isAvailable ? CleanupButtonText::available : CleanupButtonText::unavailable;
    // Otherwise the button is enabled whenever there is a transcript. It shows a badge only when
    // there is a transcript and no agent.
    return {.showsSpinner = false,
            .helpText = help,
            .accessibilityLabel = help,
            .foreground = isAvailable ? CleanupButtonForeground::primary : CleanupButtonForeground::secondary,
            .isEnabled = hasTranscript,
            .showsBadge = !isAvailable && hasTranscript};
}

TranscriptCleanupButtonModel::TranscriptCleanupButtonModel(CodexCapabilityModel& capability,
                                                           std::function<void()> action)
    : capability_(capability), action_(std::move(action)) {}

void TranscriptCleanupButtonModel::appear() { capability_.recheck(); }

void TranscriptCleanupButtonModel::click() {
    // Each click re-checks, so an agent installed since the last check runs the action without
    // reopening the window.
    if (capability_.recheck()) {
        if (action_) action_();
    } else {
        isRequirementsPresented = true;
    }
}

void TranscriptCleanupButtonModel::checkAgain() {
    // The popover closes only when the re-check finds the agent; a failed check leaves it open.
    if (capability_.recheck()) isRequirementsPresented = false;
}

}  // namespace tandrel
