#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

// Colours of the live window's controls by role; the views map them to the desktop's.
enum class ControlColor { primary, secondary, accent, red, white };

struct ControlFill {
    ControlColor color = ControlColor::primary;
    double opacity = 1;
    friend bool operator==(const ControlFill&, const ControlFill&) = default;
};

enum class ControlBadge { none, redDot, exclamation };

// How one of the live window's square icon buttons looks and whether it works.
struct ControlLook {
    std::string symbol{};
    std::string helpText{};
    ControlColor foreground = ControlColor::primary;
    std::optional<ControlFill> background{};  // none: the hover-dependent default
    bool isEnabled = true;
    std::string accessibilityValue{};
    ControlBadge badge = ControlBadge::none;
    friend bool operator==(const ControlLook&, const ControlLook&) = default;
};

namespace LiveWindowControls {

// The listening toggle is on while live capture runs and while a start waits for the
// stopping run: it shows at once what a press asked for, and a press means what it shows.
bool isListeningToggleOn(bool isListening, bool isStartQueued);
ControlLook listeningToggle(bool isOn);
// The audio-recording button: finishing a recording, recording, listening.
ControlLook audioRecordingButton(bool isFinishing, bool isRecording, bool isListening);
// The summary toggle: sidebar shown, Codex executable found.
ControlLook summaryToggle(bool isSummaryVisible, bool isCodexAvailable);
inline constexpr std::string_view summaryToggleAccessibilityLabel = "Running summary";

// The square button's background: pressed, an explicit resting background, hovered.
ControlFill chromeButtonFill(bool isPressed, const std::optional<ControlFill>& background, bool isHovering);
inline constexpr double pressedLabelOpacity = 0.62;
inline constexpr double hoverOutlineOpacity = 0.10;

// The transcript pane.
std::string transcriptPlaceholder(std::string_view fullText, bool isListening);  // empty: none shown
bool canClearOrCopyTranscript(std::string_view fullText);
bool hasTranscriptToClean(std::string_view committedText);

// The error row: the live error before the cleanup error; "Open Sound Settings" only
// for a live error while the source involves system audio.
struct ErrorRow {
    std::string message{};
    bool offersSoundSettings = false;
    friend bool operator==(const ErrorRow&, const ErrorRow&) = default;
};
std::optional<ErrorRow> errorRow(const std::optional<std::string>& errorMessage,
                                 const std::optional<std::string>& cleanupErrorMessage, bool sourceUsesSystemAudio);
inline constexpr std::string_view openSoundSettingsTitle = "Open Sound Settings";

}  // namespace LiveWindowControls

}  // namespace tandrel
