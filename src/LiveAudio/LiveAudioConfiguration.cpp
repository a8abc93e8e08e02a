/*
 * Maps LiveAudioMode to and from its stored string, and composes the label shown for a
 * LiveAudioConfiguration.
 */
#include "LiveAudio/LiveAudioConfiguration.h"

namespace tandrel {

std::string_view rawValue(LiveAudioMode mode) {
    switch (mode) {
        case LiveAudioMode::microphone: return "microphone";
        case LiveAudioMode::systemAudio: return "systemAudio";
        case LiveAudioMode::microphoneAndSystemAudio: return "microphoneAndSystemAudio";
    }
    // Reached only for a value outside the three enumerators, and falls back to the microphone's
    // string.
    return "microphone";
}

std::optional<LiveAudioMode> liveAudioModeFromRawValue(std::string_view raw) {
    for (auto mode : allLiveAudioModes) {
        if (rawValue(mode) == raw) return mode;
    }
    return std::nullopt;
}

std::string LiveAudioConfiguration::displayName() const {
    // With no application identifier the stored name is ignored, e.g. microphoneAndSystemAudio
    // with none gives "Microphone + All System Audio".
    std::string systemAudio = systemAudioBundleIdentifier ? systemAudioDisplayName : "All System Audio";
    switch (mode) {
        case LiveAudioMode::microphone: return "Microphone";
        case LiveAudioMode::systemAudio: return systemAudio;
        case LiveAudioMode::microphoneAndSystemAudio: return "Microphone + " + systemAudio;
    }
    return "Microphone";
}

}  // namespace tandrel
