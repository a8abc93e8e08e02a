#include "UI/TranscriptWindowModel.h"

#include <utility>

#include "Transcription/TranscriptText.h"

namespace tandrel {

TranscriptWindowModel::TranscriptWindowModel(Pasteboard& pasteboard, Cleanup cleanup)
    : pasteboard_(pasteboard), cleanup_(std::move(cleanup)) {}

TranscriptWindowModel::~TranscriptWindowModel() {
    lifetime_.end();
    if (cleanupTask_ && cleanupTask_->cancel) cleanupTask_->cancel();
}

void TranscriptWindowModel::cancelCleanup() {
    if (auto task = std::exchange(cleanupTask_, std::nullopt); task && task->cancel) task->cancel();
    isCleaningTranscript = false;
}

void TranscriptWindowModel::copyToClipboard() {
    auto trimmed = trimmingWhitespace(transcript.get());
    if (trimmed.empty()) return;
    pasteboard_.clear();
    pasteboard_.setString(trimmed);
}

void TranscriptWindowModel::cleanupTranscript(const std::string& additionalContext) {
    if (state.get() != State::complete() || trimmingWhitespace(transcript.get()).empty() || cleanupTask_) return;
    if (!cleanup_) return;
    cleanupErrorMessage = std::nullopt;
    isCleaningTranscript = true;
    auto watch = lifetime_.watch();
    std::string startingText = transcript.get();
    auto number = nextCleanup_++;
    // Stored before the cleanup starts, so that a completion finds its task; a
    // completion of a cancelled or replaced cleanup finds another number (or none).
    cleanupTask_ = CleanupTask{.number = number, .cancel = nullptr};
    auto cancel =
        cleanup_(startingText, additionalContext, [this, watch, startingText, number](CleanupOutcome outcome) {
            if (!watch.ownerAlive()) return;
            if (!cleanupTask_ || cleanupTask_->number != number) return;
            cleanupFinished(startingText, outcome);
        });
    if (cleanupTask_ && cleanupTask_->number == number) cleanupTask_->cancel = std::move(cancel);
}

void TranscriptWindowModel::cleanupFinished(const std::string& startingText, const CleanupOutcome& outcome) {
    cleanupTask_.reset();
    if (outcome.cleanedText) {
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
