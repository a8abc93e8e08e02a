// Delivery of recognised text: each finished phrase waits for the field bound at the
// start of its recording; once the recording's audio is complete, text goes into
// whatever field has the focus. Text that would be typed waits, as for the focus,
// while the user holds keys. What cannot be inserted goes to the clipboard.
#include "App/RecordingCoordinator.h"
#include "Transcription/TranscriptText.h"

namespace tandrel {

void RecordingCoordinator::insertFinalizedPhrase(const std::string& phrase, const std::string& accumulatedText,
                                                 const std::string& sessionID) {
    auto found = insertionDeliveries_.find(sessionID);
    if (found == insertionDeliveries_.end()) return;
    found->second.handledCommittedText = accumulatedText;
    auto trimmed = trimmingWhitespace(phrase);
    if (trimmed.empty()) return;
    if (menuBarController_) menuBarController_->addTranscription(accumulatedText);
    found->second.pendingText = appendingTranscript(found->second.pendingText, trimmed);
    flushPendingInsertions();
    ensureFocusMonitor();
}

void RecordingCoordinator::flushPendingInsertions() {
    auto order = insertionDeliveryOrder_;
    for (auto& sessionID : order) {
        auto found = insertionDeliveries_.find(sessionID);
        if (found == insertionDeliveries_.end() || found->second.pendingText.empty()) continue;
        auto& delivery = found->second;
        if (delivery.isRecording) {
            auto element = services_.textInserter.focusedInsertionElement();
            if (!element) continue;
            auto processIdentifier = element->processIdentifier();
            if (!processIdentifier || *processIdentifier != delivery.target->processIdentifier ||
                !delivery.target->element || !element->isEqual(*delivery.target->element)) {
                continue;
            }
        }
        auto text = std::move(delivery.pendingText);
        delivery.pendingText.clear();
        deliver(delivery, text, "Inserted finalized transcription text",
                "Could not insert finalized transcription text; copied it to the clipboard: ");
        if (delivery.isFinished && delivery.pendingText.empty()) removeDelivery(sessionID);
    }
}

void RecordingCoordinator::deliver(InsertionDelivery& delivery, const std::string& text, const char* insertedLine,
                                   const char* failedLine) {
    try {
        auto result = services_.textInserter.insertText(text);
        if (!result.textWaitingForKeys.empty()) {
            // Later phrases cannot have come meanwhile: this all ran on the main thread.
            delivery.pendingText = std::move(result.textWaitingForKeys);
            return;
        }
        logger.info(insertedLine);
    } catch (const std::exception& error) {
        copyUninsertedText(delivery, text);
        logger.error(std::string(failedLine) + error.what());
    }
}

bool RecordingCoordinator::hasPendingText() const {
    for (auto& [id, delivery] : insertionDeliveries_) {
        if (!delivery.pendingText.empty()) return true;
    }
    return false;
}

void RecordingCoordinator::ensureFocusMonitor() {
    if (focusMonitor_.isRunning() || !hasPendingText()) return;
    focusMonitor_.start(focusMonitorInterval(), [this] {
        flushPendingInsertions();
        if (!hasPendingText()) focusMonitor_.stop();
    });
}

void RecordingCoordinator::finishInsertionDelivery(const std::string& sessionID, const std::string& transcript) {
    auto found = insertionDeliveries_.find(sessionID);
    if (found == insertionDeliveries_.end()) return;
    auto& delivery = found->second;
    auto finalText = trimmingWhitespace(transcript);
    if (!finalText.empty() && menuBarController_) menuBarController_->addTranscription(finalText);
    if (!delivery.pendingText.empty()) {
        auto text = std::move(delivery.pendingText);
        delivery.pendingText.clear();
        deliver(delivery, text, "Inserted pending transcription text into the field focused at recording completion",
                "Could not insert pending transcription text at recording completion; copied it to the clipboard: ");
    }
    if (!delivery.pendingText.empty()) {
        // Waits for the user's keys; the focus monitor finishes it.
        delivery.isFinished = true;
        ensureFocusMonitor();
        return;
    }
    removeDelivery(sessionID);
}

void RecordingCoordinator::copyUninsertedText(InsertionDelivery& delivery, const std::string& text) {
    delivery.clipboardText = appendingTranscript(delivery.clipboardText, text);
    if (menuBarController_) menuBarController_->copyTranscriptionToClipboard(delivery.clipboardText);
}

void RecordingCoordinator::removeDelivery(const std::string& sessionID) {
    insertionDeliveries_.erase(sessionID);
    std::erase(insertionDeliveryOrder_, sessionID);
}

}  // namespace tandrel
