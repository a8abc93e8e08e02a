#pragma once

#include <optional>
#include <string>

#include "Live/LiveSummaryState.h"
#include "LiveAudio/LiveAudioConfiguration.h"
#include "Platform/Pasteboard.h"
#include "Runtime/Published.h"

namespace tandrel {

// The observable state of the live transcription window: the transcript as shown,
// the listening and processing flags, the error lines, the summary sidebar and the
// audio recording flags. The coordinators take every decision and write it; views
// observe it. Main thread only.
class LiveTranscriptModel {
public:
    explicit LiveTranscriptModel(Pasteboard& pasteboard) : pasteboard_(pasteboard) {}
    LiveTranscriptModel(const LiveTranscriptModel&) = delete;
    LiveTranscriptModel& operator=(const LiveTranscriptModel&) = delete;

    // The finished transcript with the user's edits and the AI cleanup merged in: the
    // only part the user edits.
    Published<std::string> committedText;
    // The recogniser's volatile tail, replaced by every update.
    Published<std::string> provisionalText;
    Published<bool> isListening{false};
    // A start waits for the stopping run to end; listening follows as soon as it has.
    Published<bool> isStartQueued{false};
    Published<bool> isProcessing{false};
    // Capture, session, audio source, recording and save failures.
    Published<std::optional<std::string>> errorMessage;
    Published<bool> isCleaningTranscript{false};
    Published<std::optional<std::string>> cleanupErrorMessage;
    Published<bool> isSummaryVisible{false};
    Published<std::string> summaryMarkdown;
    // Background context for the summary and every AI cleanup; kept until exit,
    // never stored.
    Published<std::string> summaryContext;
    Published<LiveSummaryState> summaryState{LiveSummaryState::idle()};
    // What live transcription listens to; the coordinator reads it from the user's
    // preference at start-up and writes it after every successful switch.
    Published<LiveAudioConfiguration> audioConfiguration;
    Published<bool> isChangingAudioSource{false};
    Published<bool> isRecordingAudio{false};
    Published<bool> isFinishingAudioRecording{false};

    // Committed and provisional text, each left out when empty, joined by one space.
    std::string fullText() const;
    // Empties the transcript, both error lines and the summary; keeps the context,
    // the sidebar, the audio source and the listening, processing and recording flags.
    void clear();
    // The trimmed full text; nothing happens (the clipboard stays) when it is blank.
    void copyToClipboard();
    // The Markdown as it is; nothing happens when it is empty.
    void copySummaryToClipboard();

private:
    Pasteboard& pasteboard_;
};

}  // namespace tandrel
