#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Status/StatusReport.h"

namespace tandrel::testing {

// Keeps every report, in order, for a test that has no menu bar.
struct RecordedStatusReport final : StatusReport {
    void updateState(StatusSource source, AppState state) override { states.emplace_back(source, std::move(state)); }
    void addTranscription(std::string_view text) override { transcriptions.emplace_back(text); }

    std::vector<std::pair<StatusSource, AppState>> states;
    std::vector<std::string> transcriptions;
};

}  // namespace tandrel::testing
