/*
 * Copies the transcript and runs the AI cleanup for the transcript window model. A cleanup starts
 * from a copy of the transcript, and when it finishes it writes its result only if the transcript
 * still equals that copy; otherwise it reports an error. isCleaningTranscript goes up on start and
 * down on finish or cancel.
 */
#include "UI/TranscriptWindowModel.h"

#include <utility>

#include "Transcription/TranscriptText.h"

namespace tandrel {

TranscriptWindowModel::TranscriptWindowModel(Pasteboard& pasteboard, Cleanup cleanup)
    : pasteboard_(pasteboard), cleanup_(std::move(cleanup)) {}

void TranscriptWindowModel::cancelCleanup() {
    currentCleanup_.cancel();
    isCleaningTranscript = false;
}

void TranscriptWindowModel::copyToClipboard() {
    auto trimmed = trimmingWhitespace(transcript.get());
    // A blank transcript leaves the clipboard as it was instead of clearing it.
    if (trimmed.empty()) return;
    pasteboard_.clear();
    pasteboard_.setString(trimmed);
}

void TranscriptWindowModel::cleanupTranscript(const std::string& additionalContext) {
    // Starts only on a complete, non-blank transcript with no cleanup already running.
    if (state.get() != State::complete() || trimmingWhitespace(transcript.get()).empty() ||
        currentCleanup_.isRunning()) {
        return;
    }
    if (!cleanup_) return;
    // Drops the last run's error, so the footer returns to its hint while this run works.
    cleanupErrorMessage = std::nullopt;
    isCleaningTranscript = true;
    std::string startingText = transcript.get();
    currentCleanup_.start(
        cleanup_, startingText, additionalContext,
        [this, startingText](const CleanupOutcome& outcome) { cleanupFinished(startingText, outcome); });
}

void TranscriptWindowModel::cleanupFinished(const std::string& startingText, const CleanupOutcome& outcome) {
    if (outcome.cleanedText) {
        // If the user typed during the run, the strings differ: the edit is kept and the cleaned
        // text dropped.
        if (transcript.get() != startingText) {
            cleanupErrorMessage = std::string(changedWhileCleaningMessage);
        } else {
            transcript = *outcome.cleanedText;
        }
    } else {
        cleanupErrorMessage = cleanupFailedPrefix + outcome.errorDescription;
    }
    isCleaningTranscript = false;
}

}  // namespace tandrel
