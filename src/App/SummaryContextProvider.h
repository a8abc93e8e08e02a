#pragma once

#include <string>

#include "Live/LiveTranscriptModel.h"

namespace tandrel {

// The background context the user typed for the running summary, which an AI cleanup
// of an imported file's transcript sends along. Read on the main thread when the
// cleanup button is pressed.
class SummaryContextProvider {
public:
    virtual ~SummaryContextProvider() = default;
    virtual std::string summaryContext() const = 0;
};

// The context typed in the live window's summary sidebar.
class LiveModelSummaryContext final : public SummaryContextProvider {
public:
    explicit LiveModelSummaryContext(const LiveTranscriptModel& model) : model_(model) {}
    std::string summaryContext() const override { return model_.summaryContext.get(); }

private:
    const LiveTranscriptModel& model_;
};

}  // namespace tandrel
