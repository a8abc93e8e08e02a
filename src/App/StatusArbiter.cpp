/*
 * Folds status reports from the dictation and live coordinators into two phase fields and the last
 * error. state() derives the one app status from those fields by a fixed priority, so it can be
 * read at any time. Each coordinator calls report whenever its state changes.
 */
#include "App/StatusArbiter.h"

namespace tandrel {

void StatusArbiter::report(StatusSource source, const AppState& state) {
    using Kind = AppState::Kind;
    if (source == StatusSource::dictation) {
        switch (state.kind) {
            case Kind::recording:
                dictation_ = DictationPhase::recording;
                lastError_.reset();
                break;
            case Kind::transcribing: dictation_ = DictationPhase::transcribing; break;
            case Kind::idle: dictation_ = DictationPhase::idle; break;
            case Kind::error:
                dictation_ = DictationPhase::idle;
                lastError_ = state.message;
                break;
            case Kind::liveTranscribing: break;
        }
        return;
    }
    // Any source other than dictation is handled as live: its `transcribing` means the live side
    // is stopping, and a `recording` report changes nothing.
    switch (state.kind) {
        case Kind::liveTranscribing:
            live_ = LivePhase::live;
            lastError_.reset();
            break;
        case Kind::transcribing: live_ = LivePhase::stopping; break;
        case Kind::idle: live_ = LivePhase::idle; break;
        case Kind::error:
            live_ = LivePhase::idle;
            lastError_ = state.message;
            break;
        case Kind::recording: break;
    }
}

AppState StatusArbiter::state() const {
    // Priority runs recording, then live, then either side still finishing, then the error.
    // Example: dictation transcribing while live is live gives liveTranscribing; both idle with an
    // error stored gives error.
    if (dictation_ == DictationPhase::recording) return AppState::recording();
    if (live_ == LivePhase::live) return AppState::liveTranscribing();
    if (dictation_ == DictationPhase::transcribing || live_ == LivePhase::stopping) return AppState::transcribing();
    if (lastError_) return AppState::error(*lastError_);
    return AppState::idle();
}

}  // namespace tandrel
