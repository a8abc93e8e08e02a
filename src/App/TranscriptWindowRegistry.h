#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "App/TranscriptWindowHost.h"
#include "Runtime/OwnerLifetime.h"
#include "UI/TranscriptWindowController.h"

namespace tandrel {

// The open transcript windows of imported files, one controller per window under a
// new UUID, each forgotten when its window closes. Main thread only.
class TranscriptWindowRegistry final : public TranscriptWindowHost {
public:
    using ControllerFactory = std::function<std::unique_ptr<TranscriptWindowController>()>;

    explicit TranscriptWindowRegistry(ControllerFactory makeController = {});

    // Until it is set no window opens, and every report is dropped.
    void setControllerFactory(ControllerFactory makeController) { makeController_ = std::move(makeController); }
    // Told after a window's entry has gone (its file's transcription is no longer wanted).
    void setWindowClosedHandler(std::function<void(const std::string& windowID)> handler) {
        onWindowClosed_ = std::move(handler);
    }

    std::string showTranscriptionProgress(const std::string& sourceURL) override;
    void showTranscriptWindow(const std::string& windowID, const std::string& text,
                              const std::string& sourceURL) override;
    void showTranscriptionFailure(const std::string& windowID, const std::string& errorDescription,
                                  const std::string& sourceURL) override;

    // The open windows' identifiers, oldest first.
    std::vector<std::string> windowIDs() const;
    TranscriptWindowController* controller(const std::string& windowID) const;

    // The last path component of a "file:" URL (of the URL itself for any other).
    static std::string sourceName(const std::string& sourceURL);

private:
    struct Entry {
        std::uint64_t order;
        std::unique_ptr<TranscriptWindowController> controller;
    };

    ControllerFactory makeController_;
    std::function<void(const std::string&)> onWindowClosed_;
    std::map<std::string, Entry> transcriptWindowControllers_;
    std::uint64_t nextOrder_ = 0;
    OwnerLifetime lifetime_;  // watched by the controllers' close handlers
};

}  // namespace tandrel
