/*
 * Turns the live window's flags into what its controls show. The functions cover each icon button,
 * the transcript placeholder, the clear, copy and cleanup checks, and the error row. Each function
 * is pure: the caller reads the flags from the model and the views render the returned value.
 */
#include "Live/LiveWindowControls.h"

#include "Transcription/TranscriptText.h"

namespace tandrel::LiveWindowControls {

bool isListeningToggleOn(bool isListening, bool isStartQueued) { return isListening || isStartQueued; }

ControlLook listeningToggle(bool isOn) {
    // The on state has a 16% accent fill and a red dot. The off state sets no background, so
    // chromeButtonFill falls back to its hover-dependent default.
    if (isOn) {
        return {.symbol = "pause.fill",
                .helpText = "Pause transcription",
                .foreground = ControlColor::accent,
                .background = ControlFill{.color = ControlColor::accent, .opacity = 0.16},
                .accessibilityValue = "Listening",
                .badge = ControlBadge::redDot};
    }
    return {.symbol = "play.fill",
            .helpText = "Start transcription",
            .foreground = ControlColor::primary,
            .accessibilityValue = "Paused"};
}

ControlLook audioRecordingButton(bool isFinishing, bool isRecording, bool isListening) {
    std::string value = isRecording ? "Recording" : "Not recording";
    // Finishing wins over recording, and recording wins over idle. So a finishing recording shows
    // a disabled ellipsis whatever isRecording says, while the accessibility value still follows
    // isRecording.
    if (isFinishing) {
        return {.symbol = "ellipsis",
                .helpText = "Finishing audio recording\u2026",
                .foreground = ControlColor::secondary,
                .isEnabled = false,
                .accessibilityValue = value};
    }
    if (isRecording) {
        return {.symbol = "record.circle",
                .helpText = "Stop and save audio recording",
                .foreground = ControlColor::red,
                .accessibilityValue = value};
    }
    // The idle button is enabled only while listening. The recording button is never disabled, so
    // a recording can always be stopped.
    return {.symbol = "record.circle",
            .helpText = "Record audio",
            .foreground = ControlColor::white,
            .isEnabled = isListening,
            .accessibilityValue = value};
}

ControlLook summaryToggle(bool isSummaryVisible, bool isCodexAvailable) {
    if (isSummaryVisible) {
        return {.symbol = "sidebar.right",
                .helpText = "Hide running summary",
                .foreground = ControlColor::accent,
                .accessibilityValue = "Shown"};
    }
    // A hidden sidebar with Codex found gets the primary tint. Without Codex it gets the secondary
    // tint and an exclamation badge. The toggle stays enabled in every case.
    if (isCodexAvailable) {
        return {.symbol = "sidebar.right",
                .helpText = "Show running AI summary",
                .foreground = ControlColor::primary,
                .accessibilityValue = "Hidden"};
    }
    return {.symbol = "sidebar.right",
            .helpText = "Show running AI summary \u2014 Codex setup required",
            .foreground = ControlColor::secondary,
            .accessibilityValue = "Hidden",
            .badge = ControlBadge::exclamation};
}

ControlFill chromeButtonFill(bool isPressed, const std::optional<ControlFill>& background, bool isHovering) {
    // A press outranks an explicit background, which outranks hovering.
    if (isPressed) return {.color = ControlColor::primary, .opacity = 0.13};
    if (background) return *background;
    // Nearly invisible at rest, but the whole square still takes clicks.
    return {.color = ControlColor::primary, .opacity = isHovering ? 0.09 : 0.001};
}

std::string transcriptPlaceholder(std::string_view fullText, bool isListening) {
    if (!fullText.empty()) return {};
    return isListening ? "Start speaking\u2026" : "Your live transcript will appear here.";
}

bool canClearOrCopyTranscript(std::string_view fullText) { return !fullText.empty(); }

// A committed text of whitespace only counts as nothing to clean, while canClearOrCopyTranscript
// only checks for an empty string.
bool hasTranscriptToClean(std::string_view committedText) { return !trimmingWhitespace(committedText).empty(); }

std::optional<ErrorRow> errorRow(const std::optional<std::string>& errorMessage,
                                 const std::optional<std::string>& cleanupErrorMessage, bool sourceUsesSystemAudio) {
    // Only one message shows at a time; a cleanup error appears once errorMessage is cleared.
    if (errorMessage) return ErrorRow{.message = *errorMessage, .offersSoundSettings = sourceUsesSystemAudio};
    if (cleanupErrorMessage) return ErrorRow{.message = *cleanupErrorMessage};
    return std::nullopt;
}

}  // namespace tandrel::LiveWindowControls
