#pragma once

#include <string>

#include "Status/AppState.h"

namespace tandrel {

// What the status item shows for a state. `image` names an icon resource: the
// program's template "MenubarIcon" or a symbol drawn for this program.
struct StatusIcon {
    std::string image;
    std::string accessibilityDescription;
    bool pulses = false;

    friend bool operator==(const StatusIcon&, const StatusIcon&) = default;
};

inline constexpr const char* menubarIconImage = "MenubarIcon";

StatusIcon statusIcon(const AppState& state);

}  // namespace tandrel
