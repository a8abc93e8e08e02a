/*
 * Maps the app state, the permission flags and the last transcription to what the popover shows:
 * the status badge, the live-transcript button's look, and which banner and request blocks appear.
 * Every function is pure and takes its inputs as arguments; popoverContent builds on
 * statusPresentation, and liveTranscriptButtonLook takes its enabled flag from
 * isBusyWithRegularRecording.
 */
#include "App/PopoverPresentation.h"

namespace tandrel {

StatusBadge statusPresentation(const AppState& state) {
    switch (state.kind) {
        case AppState::Kind::idle: return {"Ready", "checkmark.circle.fill", BadgeColor::green};
        case AppState::Kind::recording: return {"Recording", "mic.fill", BadgeColor::red};
        case AppState::Kind::liveTranscribing: return {"Live", "captions.bubble.fill", BadgeColor::red};
        case AppState::Kind::transcribing: return {"Transcribing", "waveform", BadgeColor::blue};
        case AppState::Kind::error: return {"Error", "exclamationmark.triangle.fill", BadgeColor::red};
    }
    // Reached only for a kind value outside the listed enumerators; it falls back to the idle
    // badge.
    return {"Ready", "checkmark.circle.fill", BadgeColor::green};
}

bool isBusyWithRegularRecording(const AppState& state, bool liveTranscriptionActive) {
    bool busy = state.kind == AppState::Kind::recording || state.kind == AppState::Kind::transcribing;
    // Recording or transcribing while live transcription runs does not count as busy, so the stop
    // button stays enabled.
    return busy && !liveTranscriptionActive;
}

LiveTranscriptButtonLook liveTranscriptButtonLook(const AppState& state, bool liveTranscriptionActive) {
    bool enabled = !isBusyWithRegularRecording(state, liveTranscriptionActive);
    if (liveTranscriptionActive) {
        return {.symbol = "stop.fill",
                .title = PopoverText::stopLiveTranscript,
                .showsChevron = false,
                .isStop = true,
                .isEnabled = enabled};
    }
    return {.symbol = "captions.bubble.fill",
            .title = PopoverText::liveTranscript,
            .showsChevron = true,
            .isStop = false,
            .isEnabled = enabled};
}

PopoverContent popoverContent(const AppState& state, bool microphoneGranted, bool accessibilityGranted,
                              const std::optional<std::string>& lastTranscription) {
    PopoverContent content;
    content.badge = statusPresentation(state);
    // An error with an empty message still gets the red badge but no banner.
    if (state.kind == AppState::Kind::error && !state.message.empty()) content.errorMessage = state.message;
    content.showsMicrophoneRequest = !microphoneGranted;
    content.showsAccessibilityRequest = !accessibilityGranted;
    content.showsPermissions = !microphoneGranted || !accessibilityGranted;
    // Both a missing and an empty transcription disable copying.
    content.canCopyLastTranscription = lastTranscription && !lastTranscription->empty();
    return content;
}

}  // namespace tandrel
