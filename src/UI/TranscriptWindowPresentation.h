/*
 * Declares the transcript window's presentation record, the two functions that derive it, and the
 * fixed texts the window uses. The record holds only strings, flags and a count, and its defaulted
 * equality compares it field by field. The panel and subtitle follow the model's State kind, while
 * the count, copy and cleanup fields follow the trimmed transcript and the cleanup flag.
 */
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "UI/TranscriptWindowModel.h"

namespace tandrel {

// Everything the transcript window's view shows that follows from its model.
struct TranscriptWindowPresentation {
    // One panel per State kind: progress while transcribing, failure on failed, transcript when
    // complete.
    enum class Panel { progress, failure, transcript };

    std::string caption;
    std::string title;
    std::string subtitle;
    // Progress matches the model's starting state, transcribing.
    Panel panel = Panel::progress;
    // Filled from State::message only in the failed state; empty otherwise.
    std::string failureMessage;
    std::size_t characterCount = 0;  // of the trimmed transcript
    std::string countText;           // "<n> chars"
    // Set in every state from the trimmed transcript, unlike copyEnabled, which also needs a
    // complete state.
    bool cleanupHasTranscript = false;
    bool cleanupIsRunning = false;
    // False exactly while a cleanup is running.
    bool editorTakesClicks = true;
    bool copyEnabled = false;
    // The footer's left: the shortcut hint, or the cleanup error in red.
    std::string footerText;
    bool footerIsError = false;

    // Field-by-field comparison, so any changed text or flag makes two presentations unequal.
    friend bool operator==(const TranscriptWindowPresentation&, const TranscriptWindowPresentation&) = default;
};

// Reads only its arguments, so each state combination can be checked without a model.
TranscriptWindowPresentation transcriptWindowPresentation(const std::string& sourceName, const std::string& transcript,
                                                          const TranscriptWindowModel::State& state,
                                                          bool isCleaningTranscript,
                                                          const std::optional<std::string>& cleanupErrorMessage);
// Reads the model's current values and derives from them.
TranscriptWindowPresentation transcriptWindowPresentation(const TranscriptWindowModel& model);

namespace TranscriptWindowText {
inline constexpr const char* transcribingCaption = "Transcribing Imported File";
inline constexpr const char* caption = "Imported File";
// Used as the title whenever the source name is empty.
inline constexpr const char* untitled = "Transcription";
inline constexpr const char* transcribingSubtitle = "Preparing your transcript in the background.";
inline constexpr const char* failedSubtitle = "This file could not be transcribed.";
inline constexpr const char* cleaningSubtitle = "Cleaning transcript with AI…";
inline constexpr const char* readySubtitle = "Transcript ready to review and copy.";
inline constexpr const char* transcribing = "Transcribing…";
inline constexpr const char* transcribingDetail =
    "Transcription runs on device and will appear when the transcript is ready.";
inline constexpr const char* failed = "Transcription Failed";
inline constexpr const char* transcriptHeading = "Transcript";
// Also the footer text whenever no cleanup error is set.
inline constexpr const char* copyShortcutHint = "Shift-Ctrl-C";
inline constexpr const char* copyToClipboard = "Copy to Clipboard";
}  // namespace TranscriptWindowText

}  // namespace tandrel
