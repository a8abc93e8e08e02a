#pragma once

#include <string>
#include <vector>

#include "Platform/ProcessLauncher.h"

namespace tandrel {

enum class SettingsPane { accessibility, microphone, systemAudio };

// Opens the desktop's own settings at a pane, best effort: the first program of a
// fixed list that is installed is started with fixed arguments.
class DesktopSettings {
public:
    struct Command {
        std::string program;
        std::vector<std::string> arguments;
    };

    explicit DesktopSettings(ProcessLauncher& launcher) : launcher_(launcher) {}

    static const std::vector<Command>& commands(SettingsPane pane);

    // Throws tandrel::Error when no settings program is installed or it cannot start.
    void open(SettingsPane pane);

private:
    ProcessLauncher& launcher_;
};

}  // namespace tandrel
