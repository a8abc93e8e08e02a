#pragma once

#include <string>
#include <vector>

#include "App/TranscriptWindowHost.h"

namespace tandrel::testing {

// Records every report as one line: "progress <url> -> <id>", "text <id> <text>",
// "failure <id> <description>"; window identifiers are "w1", "w2", ...
class RecordingTranscriptWindowHost final : public TranscriptWindowHost {
public:
    std::string showTranscriptionProgress(const std::string& sourceURL) override {
        auto id = "w" + std::to_string(++opened);
        reports.push_back("progress " + sourceURL + " -> " + id);
        return id;
    }
    void showTranscriptWindow(const std::string& windowID, const std::string& text, const std::string&) override {
        reports.push_back("text " + windowID + " " + text);
    }
    void showTranscriptionFailure(const std::string& windowID, const std::string& errorDescription,
                                  const std::string&) override {
        reports.push_back("failure " + windowID + " " + errorDescription);
    }

    int opened = 0;
    std::vector<std::string> reports;
};

}  // namespace tandrel::testing
