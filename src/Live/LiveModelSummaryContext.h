#pragma once

#include <string>

#include "Live/LiveTranscriptModel.h"
#include "Live/SummaryContextProvider.h"

namespace tandrel {

// The context typed in the live window's summary sidebar.
class LiveModelSummaryContext final : public SummaryContextProvider {
public:
    explicit LiveModelSummaryContext(const LiveTranscriptModel& model) : model_(model) {}
    std::string summaryContext() const override { return model_.summaryContext.get(); }

private:
    const LiveTranscriptModel& model_;
};

}  // namespace tandrel
