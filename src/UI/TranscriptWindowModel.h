#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Pasteboard.h"
#include "Runtime/OwnerLifetime.h"
#include "Runtime/Published.h"

namespace tandrel {

// The observable state of one imported file's transcript window: the transcription's
// state, the editable transcript, copying it and an AI cleanup of it that never
// overwrites a transcript the user changed meanwhile. Main thread only.
class TranscriptWindowModel {
public:
    struct State {
        enum class Kind { failed, transcribing, complete };
        Kind kind = Kind::transcribing;
        std::string message;  // the failure's description

        static State failed(std::string message) { return {Kind::failed, std::move(message)}; }
        static State transcribing() { return {Kind::transcribing, {}}; }
        static State complete() { return {Kind::complete, {}}; }
        friend bool operator==(const State&, const State&) = default;
    };

    // The cleaned text, or the error's description.
    struct CleanupOutcome {
        std::optional<std::string> cleanedText;
        std::string errorDescription;
    };
    // Stops a running cleanup (its agent ends); a completion that still comes is ignored.
    using CleanupCancel = std::function<void()>;
    // Starts one AI cleanup of `transcript` with the background context; `completion`
    // runs later on the main thread, once.
    using Cleanup = std::function<CleanupCancel(const std::string& transcript, const std::string& additionalContext,
                                                std::function<void(CleanupOutcome)> completion)>;

    static constexpr const char* changedWhileCleaningMessage =
        "The transcript changed while AI cleanup was running. Try again.";
    static constexpr const char* cleanupFailedPrefix = "AI cleanup failed: ";

    TranscriptWindowModel(Pasteboard& pasteboard, Cleanup cleanup);
    ~TranscriptWindowModel();
    TranscriptWindowModel(const TranscriptWindowModel&) = delete;
    TranscriptWindowModel& operator=(const TranscriptWindowModel&) = delete;

    Published<std::string> sourceName;
    Published<std::string> transcript;  // the view edits it in place
    Published<State> state{State::transcribing()};
    Published<bool> isCleaningTranscript{false};
    Published<std::optional<std::string>> cleanupErrorMessage;

    void cancelCleanup();
    // The trimmed transcript onto the clipboard; nothing when it is blank.
    void copyToClipboard();
    void cleanupTranscript(const std::string& additionalContext);
    bool hasCleanupTask() const { return cleanupTask_.has_value(); }

private:
    void cleanupFinished(const std::string& startingText, const CleanupOutcome& outcome);

    Pasteboard& pasteboard_;
    Cleanup cleanup_;
    struct CleanupTask {
        std::uint64_t number;
        CleanupCancel cancel;
    };
    std::optional<CleanupTask> cleanupTask_;
    std::uint64_t nextCleanup_ = 1;
    OwnerLifetime lifetime_;  // watched by cleanup completions
};

}  // namespace tandrel
