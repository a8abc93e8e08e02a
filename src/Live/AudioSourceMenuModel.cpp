/*
 * Builds the audio-source menu as a tree of plain entries and derives the control's symbol,
 * tooltip and escaped titles. Each item carries the full configuration it would select. item()
 * marks an entry checked by comparing that configuration with the current one.
 */
#include "Live/AudioSourceMenuModel.h"

namespace tandrel::AudioSourceMenuModel {

namespace {

AudioSourceMenuEntry item(std::string title, std::string symbol, LiveAudioConfiguration configuration,
                          const LiveAudioConfiguration& current) {
    bool checked = configuration == current;
    return {.kind = AudioSourceMenuEntry::Kind::item,
            .title = std::move(title),
            .symbol = std::move(symbol),
            .configuration = std::move(configuration),
            .isChecked = checked};
}

std::vector<AudioSourceMenuEntry> systemSources(LiveAudioMode mode, const LiveAudioConfiguration& current,
                                                const std::vector<SystemAudioApplication>& applications) {
    std::vector<AudioSourceMenuEntry> entries;
    entries.push_back(
        item("All System Audio", "speaker.wave.2",
             {.mode = mode, .systemAudioBundleIdentifier = std::nullopt, .systemAudioDisplayName = "All System Audio"},
             current));
    // Without applications the submenu holds only "All System Audio", with no separator.
    if (applications.empty()) return entries;
    entries.push_back({.kind = AudioSourceMenuEntry::Kind::separator});
    for (const auto& application : applications) {
        entries.push_back(item(application.name, "app",
                               {.mode = mode,
                                .systemAudioBundleIdentifier = application.bundleIdentifier,
                                .systemAudioDisplayName = application.name},
                               current));
    }
    return entries;
}

}  // namespace

std::vector<AudioSourceMenuEntry> menu(const LiveAudioConfiguration& current,
                                       const std::vector<SystemAudioApplication>& applications) {
    // Only the mode changes, so the Microphone item is checked exactly when the current mode is
    // microphone. With current {systemAudio, id X, name "X"} it becomes {microphone, X, "X"},
    // which is unequal, while X's entry under System Audio is the checked one.
    auto microphone = current;
    microphone.mode = LiveAudioMode::microphone;
    std::vector<AudioSourceMenuEntry> entries;
    entries.push_back(item("Microphone", "mic.fill", microphone, current));
    // Submenu entries themselves are never checked; only their items can be.
    entries.push_back({.kind = AudioSourceMenuEntry::Kind::submenu,
                       .title = "System Audio",
                       .symbol = "speaker.wave.2.fill",
                       .entries = systemSources(LiveAudioMode::systemAudio, current, applications)});
    entries.push_back({.kind = AudioSourceMenuEntry::Kind::submenu,
                       .title = "Microphone + System Audio",
                       .symbol = "waveform",
                       .entries = systemSources(LiveAudioMode::microphoneAndSystemAudio, current, applications)});
    return entries;
}

std::string buttonSymbol(LiveAudioMode mode) {
    switch (mode) {
        case LiveAudioMode::microphone: return "mic.fill";
        case LiveAudioMode::systemAudio: return "speaker.wave.2.fill";
        case LiveAudioMode::microphoneAndSystemAudio: return "waveform.badge.mic";
    }
    // Reached only for a mode value outside the enum's three cases.
    return "mic.fill";
}

std::string helpText(const LiveAudioConfiguration& current, bool isChangingAudioSource) {
    if (isChangingAudioSource) return "Changing audio source\u2026";
    return "Audio source: " + current.displayName();
}

std::string escapingMnemonics(std::string_view title) {
    std::string escaped;
    for (char c : title) {
        // Each "&" is doubled, so "Q&A" becomes "Q&&A" and shows literally.
        if (c == '&') escaped += '&';
        escaped += c;
    }
    return escaped;
}

}  // namespace tandrel::AudioSourceMenuModel
