/*
 * Derives the whole transcript window presentation from five model values. The first overload
 * reads only its arguments, so any combination of state, text and cleanup flags can be turned into
 * a presentation directly. The second overload reads the model's current published values and
 * passes them to the first.
 */
#include "UI/TranscriptWindowPresentation.h"

#include "Text/CharacterText.h"
#include "Transcription/TranscriptText.h"

namespace tandrel {

TranscriptWindowPresentation transcriptWindowPresentation(const std::string& sourceName, const std::string& transcript,
                                                          const TranscriptWindowModel::State& state,
                                                          bool isCleaningTranscript,
                                                          const std::optional<std::string>& cleanupErrorMessage) {
    using Kind = TranscriptWindowModel::State::Kind;
    namespace Text = TranscriptWindowText;
    // The count and the enabling use the trimmed text, so a transcript of only spaces counts 0 and
    // cannot be copied or cleaned.
    auto trimmed = trimmingWhitespace(transcript);
    TranscriptWindowPresentation view;
    view.caption = state.kind == Kind::transcribing ? Text::transcribingCaption : Text::caption;
    // An empty source name shows the untitled text, which equals the controller's initial title.
    view.title = sourceName.empty() ? Text::untitled : sourceName;
    switch (state.kind) {
        case Kind::transcribing:
            view.subtitle = Text::transcribingSubtitle;
            view.panel = TranscriptWindowPresentation::Panel::progress;
            break;
        case Kind::failed:
            view.subtitle = Text::failedSubtitle;
            view.panel = TranscriptWindowPresentation::Panel::failure;
            view.failureMessage = state.message;
            break;
        case Kind::complete:
            // The cleaning subtitle only appears once the transcript is complete, since
            // cleanupTranscript starts only then.
            view.subtitle = isCleaningTranscript ? Text::cleaningSubtitle : Text::readySubtitle;
            view.panel = TranscriptWindowPresentation::Panel::transcript;
            break;
    }
    view.characterCount = characterCount(trimmed);
    // Example: "  hi \n" trims to "hi", giving 2 and "2 chars".
    view.countText = std::to_string(view.characterCount) + " chars";
    view.cleanupHasTranscript = !trimmed.empty();
    view.cleanupIsRunning = isCleaningTranscript;
    // The editor ignores clicks while cleanup runs, so the text the cleanup will replace stays as
    // it started.
    view.editorTakesClicks = !isCleaningTranscript;
    // Same blank test as copyToClipboard, which would do nothing on a blank transcript anyway.
    view.copyEnabled = state.kind == Kind::complete && !trimmed.empty();
    view.footerIsError = cleanupErrorMessage.has_value();
    // A cleanup error replaces the shortcut hint until the next cleanup clears it.
    view.footerText = cleanupErrorMessage ? *cleanupErrorMessage : Text::copyShortcutHint;
    return view;
}

TranscriptWindowPresentation transcriptWindowPresentation(const TranscriptWindowModel& model) {
    return transcriptWindowPresentation(model.sourceName.get(), model.transcript.get(), model.state.get(),
                                        model.isCleaningTranscript.get(), model.cleanupErrorMessage.get());
}

}  // namespace tandrel
