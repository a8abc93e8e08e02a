#pragma once

#include "LiveAudio/LiveAudioConfiguration.h"
#include "Platform/UserDefaults.h"

namespace tandrel {

// The live sources the user chose last, kept in the user defaults under
// "liveTranscript.audioMode", "liveTranscript.systemAudioBundleIdentifier" and
// "liveTranscript.systemAudioDisplayName".
namespace LiveAudioPreferences {

inline constexpr const char* audioModeKey = "liveTranscript.audioMode";
inline constexpr const char* systemAudioBundleIdentifierKey = "liveTranscript.systemAudioBundleIdentifier";
inline constexpr const char* systemAudioDisplayNameKey = "liveTranscript.systemAudioDisplayName";

// A missing or unknown mode reads as the microphone, a missing name as "System Audio".
LiveAudioConfiguration configuration(const UserDefaults& defaults);
// Writes all three keys; an absent identifier removes its key.
void setConfiguration(UserDefaults& defaults, const LiveAudioConfiguration& configuration);

}  // namespace LiveAudioPreferences

}  // namespace tandrel
