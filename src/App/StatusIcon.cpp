#include "App/StatusIcon.h"

namespace tandrel {

StatusIcon statusIcon(const AppState& state) {
    switch (state.kind) {
        case AppState::Kind::idle: return {menubarIconImage, "Tandrel", false};
        case AppState::Kind::recording: return {"mic.fill", "Recording", true};
        case AppState::Kind::liveTranscribing: return {"captions.bubble.fill", "Live Transcription", true};
        case AppState::Kind::transcribing: return {"waveform", "Transcribing", true};
        case AppState::Kind::error: return {"exclamationmark.triangle.fill", "Error", false};
    }
    return {menubarIconImage, "Tandrel", false};
}

}  // namespace tandrel
