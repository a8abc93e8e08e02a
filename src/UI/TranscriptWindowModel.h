#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Pasteboard.h"
#include "Runtime/Published.h"
#include "UI/CurrentTranscriptCleanup.h"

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

    using CleanupOutcome = TranscriptCleanupOutcome;
    using CleanupCancel = TranscriptCleanupCancel;
    using Cleanup = TranscriptCleanup;

    static constexpr const char* changedWhileCleaningMessage =
        "The transcript changed while AI cleanup was running. Try again.";
    static constexpr const char* cleanupFailedPrefix = "AI cleanup failed: ";

    TranscriptWindowModel(Pasteboard& pasteboard, Cleanup cleanup);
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
    bool hasCleanupTask() const { return currentCleanup_.isRunning(); }

private:
    void cleanupFinished(const std::string& startingText, const CleanupOutcome& outcome);

    Pasteboard& pasteboard_;
    Cleanup cleanup_;
    CurrentTranscriptCleanup currentCleanup_;
};

}  // namespace tandrel
