#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "LiveAudio/LiveAudioConfiguration.h"
#include "LiveAudio/SystemAudioApplication.h"

namespace tandrel {

// The live window's audio-source menu as data: "Microphone", then the submenus
// "System Audio" and "Microphone + System Audio", each holding "All System Audio" and,
// after a separator, one entry per application of the catalogue. An entry is checked
// exactly when its configuration equals the current one, on all three fields.
// Choosing "Microphone" keeps the last chosen application in the configuration.
struct AudioSourceMenuEntry {
    enum class Kind { item, submenu, separator };

    Kind kind = Kind::item;
    std::string title{};  // as shown; a menu that reads "&" as a mnemonic escapes it itself
    std::string symbol{};
    LiveAudioConfiguration configuration{};  // what choosing an item hands on
    bool isChecked = false;
    std::vector<AudioSourceMenuEntry> entries{};  // a submenu's
    friend bool operator==(const AudioSourceMenuEntry&, const AudioSourceMenuEntry&) = default;
};

namespace AudioSourceMenuModel {

std::vector<AudioSourceMenuEntry> menu(const LiveAudioConfiguration& current,
                                       const std::vector<SystemAudioApplication>& applications);

// The control's symbol for the current mode, its tooltip and enablement.
std::string buttonSymbol(LiveAudioMode mode);
std::string helpText(const LiveAudioConfiguration& current, bool isChangingAudioSource);
inline bool isEnabled(bool isChangingAudioSource) { return !isChangingAudioSource; }
inline constexpr std::string_view accessibilityLabel = "Audio source";

// A title for a menu that reads "&" as a mnemonic marker.
std::string escapingMnemonics(std::string_view title);

}  // namespace AudioSourceMenuModel

}  // namespace tandrel
