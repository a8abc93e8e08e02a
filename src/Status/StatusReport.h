#pragma once

#include <string_view>

#include "Status/AppState.h"
#include "Status/StatusSource.h"

namespace tandrel {

// Where dictation, live transcription and imported files report what they do: a state
// per source, and each finished transcription as the last one. The menu bar shows it.
// Main thread, or any thread where the implementation says so.
class StatusReport {
public:
    virtual ~StatusReport() = default;
    virtual void updateState(StatusSource source, AppState state) = 0;
    virtual void addTranscription(std::string_view text) = 0;
};

}  // namespace tandrel
