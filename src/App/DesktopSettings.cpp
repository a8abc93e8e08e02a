/*
 * Maps a settings pane to a fixed list of desktop programs and starts the first one found on the
 * system, else throws an error naming what is missing.
 */
#include "App/DesktopSettings.h"

#include "Runtime/Error.h"

namespace tandrel {

// The lists are built once; every pane other than accessibility gets the sound list, so microphone
// and systemAudio open the same programs.
const std::vector<DesktopSettings::Command>& DesktopSettings::commands(SettingsPane pane) {
    static const std::vector<Command> accessibility = {
        {"gnome-control-center", {"universal-access"}},
    };
    // Sound settings list the input devices; capturing system audio needs no grant here.
    static const std::vector<Command> sound = {
        {"gnome-control-center", {"sound"}},
        {"pavucontrol", {"--tab=4"}},
    };
    return pane == SettingsPane::accessibility ? accessibility : sound;
}

void DesktopSettings::open(SettingsPane pane) {
    for (const auto& command : commands(pane)) {
        // The first program found is launched and no later one is tried, even if launching fails.
        if (auto executable = launcher_.findExecutable(command.program)) {
            launcher_.launch(*executable, command.arguments);
            return;
        }
    }
    std::string programs;
    // E.g. "neither gnome-control-center nor pavucontrol is installed"; a one-program list gets
    // the generic message instead.
    for (const auto& command : commands(pane)) programs += (programs.empty() ? "" : " nor ") + command.program;
    throw Error(commands(pane).size() > 1 ? "neither " + programs + " is installed"
                                          : "No settings application of the desktop was found");
}

}  // namespace tandrel
