#pragma once

#include <optional>
#include <string>

#include "Status/AppState.h"

namespace tandrel {

enum class BadgeColor { green, red, blue };

// Title, symbol and colour of the popover's status badge.
struct StatusBadge {
    std::string title;
    std::string symbol;
    BadgeColor color;
    friend bool operator==(const StatusBadge&, const StatusBadge&) = default;
};

StatusBadge statusPresentation(const AppState& state);

// A dictation records or finishes while live transcription is off.
bool isBusyWithRegularRecording(const AppState& state, bool liveTranscriptionActive);

// Everything the popover shows that depends on the models.
struct PopoverContent {
    StatusBadge badge;
    std::optional<std::string> errorMessage;  // the red banner
    bool showsPermissions = false;            // the block and its divider
    bool showsMicrophoneRequest = false;
    bool showsAccessibilityRequest = false;
    bool canCopyLastTranscription = false;
    friend bool operator==(const PopoverContent&, const PopoverContent&) = default;
};

// The live transcription button: a quiet row that starts it, a red one that stops it;
// dimmed and inert while a dictation records or finishes.
struct LiveTranscriptButtonLook {
    std::string symbol;
    std::string title;
    bool showsChevron = false;
    bool isStop = false;  // white on red
    bool isEnabled = true;
    friend bool operator==(const LiveTranscriptButtonLook&, const LiveTranscriptButtonLook&) = default;
};

LiveTranscriptButtonLook liveTranscriptButtonLook(const AppState& state, bool liveTranscriptionActive);

PopoverContent popoverContent(const AppState& state, bool microphoneGranted, bool accessibilityGranted,
                              const std::optional<std::string>& lastTranscription);

// Texts of the popover.
namespace PopoverText {
inline constexpr const char* title = "Tandrel";
inline constexpr const char* permissionsRequired = "Permissions Required";
inline constexpr const char* requestMicrophone = "Request Microphone Access";
inline constexpr const char* dialogHint = "If the permission dialog doesn't appear:";
inline constexpr const char* openSoundSettings = "Open Sound Settings";
inline constexpr const char* enableHint = "Then make sure a microphone is enabled there";
inline constexpr const char* grantAccessibility = "Grant Accessibility Access";
inline constexpr const char* liveTranscript = "Live Transcript";
inline constexpr const char* stopLiveTranscript = "Stop Live Transcript";
inline constexpr const char* copyLastTranscription = "Copy Last Transcription";
inline constexpr const char* settings = "Settings";
inline constexpr const char* quit = "Quit";
}  // namespace PopoverText

}  // namespace tandrel
