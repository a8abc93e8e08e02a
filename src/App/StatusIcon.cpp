/*
 * Maps each app state to the image, accessibility label and pulse flag the status item shows. The
 * working states pulse; idle and error do not.
 */
#include "App/StatusIcon.h"

namespace tandrel {

StatusIcon statusIcon(const AppState& state) {
    switch (state.kind) {
        case AppState::Kind::idle:
            return {.image = menubarIconImage, .accessibilityDescription = "Tandrel", .pulses = false};
        case AppState::Kind::recording:
            return {.image = "mic.fill", .accessibilityDescription = "Recording", .pulses = true};
        case AppState::Kind::liveTranscribing:
            return {.image = "captions.bubble.fill", .accessibilityDescription = "Live Transcription", .pulses = true};
        case AppState::Kind::transcribing:
            return {.image = "waveform", .accessibilityDescription = "Transcribing", .pulses = true};
        case AppState::Kind::error:
            return {.image = "exclamationmark.triangle.fill", .accessibilityDescription = "Error", .pulses = false};
    }
    // A kind value outside the listed enumerators falls back to the idle icon.
    return {.image = menubarIconImage, .accessibilityDescription = "Tandrel", .pulses = false};
}

}  // namespace tandrel
