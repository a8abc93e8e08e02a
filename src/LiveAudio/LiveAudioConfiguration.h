#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

// Which sources live transcription listens to.
enum class LiveAudioMode { microphone, systemAudio, microphoneAndSystemAudio };

// In the order the source menu lists them.
inline constexpr std::array<LiveAudioMode, 3> allLiveAudioModes{LiveAudioMode::microphone, LiveAudioMode::systemAudio,
                                                                LiveAudioMode::microphoneAndSystemAudio};

// "microphone", "systemAudio", "microphoneAndSystemAudio".
std::string_view rawValue(LiveAudioMode mode);
// None for any other string.
std::optional<LiveAudioMode> liveAudioModeFromRawValue(std::string_view raw);

// The live sources: the mode and, for system audio, the one application captured
// (its identity as the source catalogue gives it) or none for all system audio.
struct LiveAudioConfiguration {
    LiveAudioMode mode = LiveAudioMode::microphone;
    std::optional<std::string> systemAudioBundleIdentifier;
    std::string systemAudioDisplayName;

    // "Microphone", the application's name, "All System Audio", or "Microphone + " and
    // one of the latter two.
    std::string displayName() const;

    bool operator==(const LiveAudioConfiguration&) const = default;
};

}  // namespace tandrel
