#pragma once

#include <optional>
#include <string>

#include "Status/AppState.h"
#include "Status/StatusSource.h"

namespace tandrel {

// The one app-wide status, worked out from the dictation's phase, the live phase and
// the last error together, so that one side ending never shows idle over the other
// side's work. A start of either side clears the error; an error stays shown until
// then, behind any work still running.
class StatusArbiter {
public:
    enum class DictationPhase { idle, recording, transcribing };
    enum class LivePhase { idle, live, stopping };

    // Takes a report in the coordinators' terms (live speaks `transcribing` while it
    // stops); a state that is not the source's own is ignored.
    void report(StatusSource source, const AppState& state);
    AppState state() const;

    DictationPhase dictationPhase() const { return dictation_; }
    LivePhase livePhase() const { return live_; }

private:
    DictationPhase dictation_ = DictationPhase::idle;
    LivePhase live_ = LivePhase::idle;
    std::optional<std::string> lastError_;
};

}  // namespace tandrel
