#pragma once

#include <string>

namespace tandrel {

// Where imported-file transcriptions report: one window per file, named by the
// identifier that opening it returned. Reports for a window that has been closed
// meanwhile change nothing. Main thread only.
class TranscriptWindowHost {
public:
    virtual ~TranscriptWindowHost() = default;

    // Opens a new window for the file (a "file:" URL) in its progress state.
    virtual std::string showTranscriptionProgress(const std::string& sourceURL) = 0;
    virtual void showTranscriptWindow(const std::string& windowID, const std::string& text,
                                      const std::string& sourceURL) = 0;
    // `errorDescription`: the error's user-facing text.
    virtual void showTranscriptionFailure(const std::string& windowID, const std::string& errorDescription,
                                          const std::string& sourceURL) = 0;
};

}  // namespace tandrel
