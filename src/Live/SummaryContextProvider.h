#pragma once

#include <string>

namespace tandrel {

// The background context the user typed for the running summary, which an AI cleanup
// of an imported file's transcript sends along. Read on the main thread when the
// cleanup button is pressed.
class SummaryContextProvider {
public:
    virtual ~SummaryContextProvider() = default;
    virtual std::string summaryContext() const = 0;
};

}  // namespace tandrel
