/*
 * Reads and writes the user's LiveAudioConfiguration in the user defaults under the three keys.
 */
#include "LiveAudio/LiveAudioPreferences.h"

namespace tandrel::LiveAudioPreferences {

LiveAudioConfiguration configuration(const UserDefaults& defaults) {
    // A stored string matching no raw value reads as the microphone, just as a missing one does.
    auto mode = defaults.string(audioModeKey);
    return {
        .mode = mode ? liveAudioModeFromRawValue(*mode).value_or(LiveAudioMode::microphone) : LiveAudioMode::microphone,
        .systemAudioBundleIdentifier = defaults.string(systemAudioBundleIdentifierKey),
        .systemAudioDisplayName = defaults.string(systemAudioDisplayNameKey).value_or("System Audio"),
    };
}

void setConfiguration(UserDefaults& defaults, const LiveAudioConfiguration& configuration) {
    defaults.setString(audioModeKey, rawValue(configuration.mode));
    if (configuration.systemAudioBundleIdentifier) {
        defaults.setString(systemAudioBundleIdentifierKey, *configuration.systemAudioBundleIdentifier);
    } else {
        // Removing the key, rather than writing an empty string, lets configuration read the
        // identifier back as absent, which means all system audio.
        defaults.remove(systemAudioBundleIdentifierKey);
    }
    defaults.setString(systemAudioDisplayNameKey, configuration.systemAudioDisplayName);
}

}  // namespace tandrel::LiveAudioPreferences
