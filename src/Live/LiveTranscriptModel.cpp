/*
 * Joins the two transcript parts into one text, resets the window's transcript, error and summary
 * state, and copies the transcript or the summary to the pasteboard the model was built with.
 */
#include "Live/LiveTranscriptModel.h"

#include "Transcription/TranscriptText.h"

namespace tandrel {

std::string LiveTranscriptModel::fullText() const {
    const auto& committed = committedText.get();
    const auto& provisional = provisionalText.get();
    // An empty part is left out together with its separator, so committed "" and provisional "hi"
    // give "hi", never " hi".
    if (committed.empty()) return provisional;
    if (provisional.empty()) return committed;
    return committed + " " + provisional;
}

void LiveTranscriptModel::clear() {
    committedText = "";
    provisionalText = "";
    errorMessage = std::nullopt;
    isCleaningTranscript = false;
    cleanupErrorMessage = std::nullopt;
    summaryMarkdown = "";
    summaryState = LiveSummaryState::idle();
}

void LiveTranscriptModel::copyToClipboard() {
    // The blank check runs on the trimmed text, so a transcript of spaces only leaves the
    // clipboard as it was.
    auto text = trimmingWhitespace(fullText());
    if (text.empty()) return;
    pasteboard_.clear();
    pasteboard_.setString(text);
}

void LiveTranscriptModel::copySummaryToClipboard() {
    if (summaryMarkdown.get().empty()) return;
    pasteboard_.clear();
    pasteboard_.setString(summaryMarkdown.get());
}

}  // namespace tandrel
