#include "UI/TranscriptWindowModel.h"

#include "Transcription/TranscriptText.h"

namespace tandrel {

TranscriptWindowModel::TranscriptWindowModel(Pasteboard& pasteboard, Cleanup cleanup)
    : pasteboard_(pasteboard), cleanup_(std::move(cleanup)), self_(std::make_shared<TranscriptWindowModel*>(this)) {}

TranscriptWindowModel::~TranscriptWindowModel() {
    self_.reset();
    cleanupTask_.cancel();
}

void TranscriptWindowModel::cancelCleanup() {
    cleanupTask_.cancel();
    cleanupTask_ = {};
    isCleaningTranscript = false;
}

void TranscriptWindowModel::copyToClipboard() {
    auto trimmed = trimmingWhitespace(transcript.get());
    if (trimmed.empty()) return;
    pasteboard_.clear();
    pasteboard_.setString(trimmed);
}

void TranscriptWindowModel::cleanupTranscript(const std::string& additionalContext) {
    if (state.get() != State::complete() || trimmingWhitespace(transcript.get()).empty() || cleanupTask_.isValid()) {
        return;
    }
    if (!cleanup_) return;
    cleanupErrorMessage = std::nullopt;
    isCleaningTranscript = true;
    std::weak_ptr<TranscriptWindowModel*> weakSelf = self_;
    std::string startingText = transcript.get();
    // Cancelling the handle (a new report, the window closing) drops the result: the
    // cleanup service ends its agent, and a completion already queued finds the handle
    // cancelled.
    auto cancelled = std::make_shared<TaskHandle>();
    auto handle = cleanup_(startingText, additionalContext,
                           [weakSelf, startingText, cancelled](CleanupOutcome outcome) {
                               auto self = weakSelf.lock();
                               if (!self || cancelled->isCancelled()) return;
                               (*self)->cleanupFinished(startingText, outcome);
                           });
    *cancelled = handle;
    cleanupTask_ = handle;
}

void TranscriptWindowModel::cleanupFinished(const std::string& startingText, const CleanupOutcome& outcome) {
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
    cleanupTask_ = {};
}

}  // namespace tandrel
