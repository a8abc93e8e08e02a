/*
 * Keeps each dictation's finished text until it can be inserted, tracking recordings by session
 * identifier in a map, with a separate vector holding their start order. Phrases arrive through
 * insertFinalizedPhrase and collect as pending text. flushPendingInsertions walks the sessions in
 * start order. While a session records, it inserts only into the bound field; once unbind or
 * takeUnhandledText has cleared the recording flag, it inserts into any focused field. A repeating
 * focus monitor retries flushing while text waits, failed insertions build up a per-session
 * clipboard copy, and a finished session is discarded once nothing is pending.
 */
#include "App/InsertionDelivery.h"

#include <algorithm>
#include <string_view>

#include "Transcription/TranscriptText.h"

namespace tandrel {

InsertionDelivery::InsertionDelivery(Services services) : services_(services), focusMonitor_(services_.mainQueue) {}

void InsertionDelivery::open(const std::string& sessionID, std::shared_ptr<TextInserter::FocusedTextTarget> target) {
    // Fresh state: recording is on, so text waits for this target until unbind, and nothing is
    // pending or copied yet.
    deliveries_[sessionID] = Delivery{.target = std::move(target),
                                      .pendingText = "",
                                      .isRecording = true,
                                      .isFinished = false,
                                      .clipboardText = "",
                                      .handledCommittedText = ""};
    order_.push_back(sessionID);
}

void InsertionDelivery::unbind(const std::string& sessionID) {
    auto found = deliveries_.find(sessionID);
    if (found == deliveries_.end()) return;
    found->second.isRecording = false;
    // Text that was held back waiting for the bound field may now go into whatever field has the
    // focus.
    flushPendingInsertions();
}

void InsertionDelivery::discard(const std::string& sessionID) {
    deliveries_.erase(sessionID);
    // std::erase removes every occurrence of the identifier from the start order, so later flush
    // loops never visit it.
    std::erase(order_, sessionID);
}

void InsertionDelivery::insertFinalizedPhrase(const std::string& phrase, const std::string& accumulatedText,
                                              const std::string& sessionID) {
    auto found = deliveries_.find(sessionID);
    if (found == deliveries_.end()) return;
    // This is recorded before the whitespace check, so a blank phrase still counts its committed
    // text as handled and takeUnhandledText will not bring it back.
    found->second.handledCommittedText = accumulatedText;
    auto trimmed = trimmingWhitespace(phrase);
    if (trimmed.empty()) return;
    services_.menuBarController.addTranscription(accumulatedText);
    found->second.pendingText = appendingTranscript(found->second.pendingText, trimmed);
    flushPendingInsertions();
    // This only starts the monitor if the flush above left text waiting, for example because
    // another field had the focus.
    ensureFocusMonitor();
}

void InsertionDelivery::flushPendingInsertions() {
    // The loop iterates a copy because discard, called below, erases from order_ during the loop.
    auto order = order_;
    for (auto& sessionID : order) {
        auto found = deliveries_.find(sessionID);
        if (found == deliveries_.end() || found->second.pendingText.empty()) continue;
        auto& delivery = found->second;
        if (delivery.isRecording) {
            auto element = services_.textInserter.focusedInsertionElement();
            // With no focused element, the text stays pending for the next monitor tick.
            if (!element) continue;
            auto processIdentifier = element->processIdentifier();
            // While recording, both the process identifier and the element must match the target
            // captured at open; any mismatch, or a missing target element, keeps the text waiting.
            if (!processIdentifier || *processIdentifier != delivery.target->processIdentifier ||
                !delivery.target->element || !element->isEqual(*delivery.target->element)) {
                continue;
            }
        }
        auto text = std::move(delivery.pendingText);
        // A moved-from string has unspecified contents; clearing it means the check after deliver
        // sees only a tail that deliver put back.
        delivery.pendingText.clear();
        deliver(delivery, text, "Inserted finalized transcription text",
                "Could not insert finalized transcription text; copied it to the clipboard: ");
        // A finished session leaves once its last waiting tail went in; a new tail keeps it for
        // the next tick.
        if (delivery.isFinished && delivery.pendingText.empty()) discard(sessionID);
    }
}

void InsertionDelivery::deliver(Delivery& delivery, const std::string& text, const char* insertedLine,
                                const char* failedLine) {
    try {
        auto result = services_.textInserter.insertText(text);
        // A non-empty tail means part of the text is still held for the user's keys; it replaces
        // the pending text and no success is logged.
        if (!result.textWaitingForKeys.empty()) {
            // Later phrases cannot have come meanwhile: this all ran on the main thread.
            delivery.pendingText = std::move(result.textWaitingForKeys);
            return;
        }
        logger.info(insertedLine);
    } catch (const std::exception& error) {
        // On failure the whole text joins the session's clipboard copy, so it stays available to
        // paste.
        copyUninsertedText(delivery, text);
        logger.error(std::string(failedLine) + error.what());
    }
}

bool InsertionDelivery::hasPendingText() const {
    return std::any_of(deliveries_.begin(), deliveries_.end(),
                       [](const auto& entry) { return !entry.second.pendingText.empty(); });
}

void InsertionDelivery::ensureFocusMonitor() {
    if (focusMonitor_.isRunning() || !hasPendingText()) return;
    // Each tick retries every session; the timer stops itself once no session holds pending text.
    focusMonitor_.start(focusMonitorInterval(), [this] {
        flushPendingInsertions();
        if (!hasPendingText()) focusMonitor_.stop();
    });
}

void InsertionDelivery::finishInsertionDelivery(const std::string& sessionID, const std::string& transcript) {
    auto found = deliveries_.find(sessionID);
    if (found == deliveries_.end()) return;
    auto& delivery = found->second;
    auto finalText = trimmingWhitespace(transcript);
    // An empty transcript after a failure leaves the last transcription unchanged.
    if (!finalText.empty()) services_.menuBarController.addTranscription(finalText);
    if (!delivery.pendingText.empty()) {
        auto text = std::move(delivery.pendingText);
        delivery.pendingText.clear();
        deliver(delivery, text, "Inserted pending transcription text into the field focused at recording completion",
                "Could not insert pending transcription text at recording completion; copied it to the clipboard: ");
    }
    // Text still pending here is only the tail deliver put back for held keys.
    if (!delivery.pendingText.empty()) {
        // Waits for the user's keys; the focus monitor finishes it.
        delivery.isFinished = true;
        ensureFocusMonitor();
        return;
    }
    // Nothing waits, so the session is removed at once.
    discard(sessionID);
}

void InsertionDelivery::copyUninsertedText(Delivery& delivery, const std::string& text) {
    delivery.clipboardText = appendingTranscript(delivery.clipboardText, text);
    services_.menuBarController.copyTranscriptionToClipboard(delivery.clipboardText);
}

void InsertionDelivery::takeUnhandledText(const std::string& sessionID, const std::string& committedText) {
    auto found = deliveries_.find(sessionID);
    if (found == deliveries_.end()) return;
    auto& delivery = found->second;
    // Committed text grows by appending phrases, so what was handled is its beginning.
    std::string_view unhandled = committedText;
    // Example: handled "Hello" and committed "Hello world" leave " world"; when the committed text
    // does not begin with the handled text, all of it is taken.
    if (unhandled.starts_with(delivery.handledCommittedText)) {
        unhandled.remove_prefix(delivery.handledCommittedText.size());
    }
    delivery.pendingText = appendingTranscript(delivery.pendingText, unhandled);
    delivery.handledCommittedText = committedText;
    // Clearing the flag unties the waiting text from the bound field.
    delivery.isRecording = false;
}

void InsertionDelivery::copyWaitingTextAtExit() {
    // Stopping the monitor first ensures no tick inserts text while it is being gathered.
    focusMonitor_.stop();
    std::string everything;
    for (auto& sessionID : order_) {
        auto found = deliveries_.find(sessionID);
        if (found == deliveries_.end() || found->second.pendingText.empty()) continue;
        auto& delivery = found->second;
        // Each session with pending text adds its earlier failed copies plus that text, in start
        // order, to one combined clipboard write; sessions with nothing pending add nothing even
        // if they hold copies.
        delivery.clipboardText = appendingTranscript(delivery.clipboardText, delivery.pendingText);
        delivery.pendingText.clear();
        everything = appendingTranscript(everything, delivery.clipboardText);
    }
    if (!everything.empty()) {
        services_.menuBarController.copyTranscriptionToClipboard(everything);
        logger.info("Copied transcription text still waiting at exit to the clipboard");
    }
}

}  // namespace tandrel
