#pragma once

#include "Runtime/Published.h"

namespace tandrel {

enum class RecordingIndicatorMode { recording, transcribing };

// Which content the pill shows, and whether it is drawn at all. Survives showings.
struct RecordingIndicatorState {
    Published<RecordingIndicatorMode> mode{RecordingIndicatorMode::recording};
    Published<bool> isVisible{false};
};

}  // namespace tandrel
