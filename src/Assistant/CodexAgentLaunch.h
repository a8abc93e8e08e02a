#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Platform/CodexConfiguration.h"

namespace tandrel {

// Files of the program's own an agent reads again for every thread (its model
// catalogue): a thread may only be opened while each is still as it was checked.
struct CodexCheckedConfiguration {
    struct Part {
        CodexConfigurationSources sources;
        std::string state;  // CodexConfiguration::stateOf(sources), taken before the agent read them
    };
    std::vector<Part> parts;

    bool stillHolds(const CodexConfiguration& configuration) const {
        for (auto& part : parts) {
            if (configuration.stateOf(part.sources) != part.state) return false;
        }
        return true;
    }
};

// One agent as the program starts it: the lockdown checks exactly what then runs.
struct CodexAgentLaunch {
    std::filesystem::path executable;
    std::map<std::string, std::string> environment;  // HOME and CODEX_HOME as the agent will see them
    // The program's -c overrides, and the switch-offs an earlier agent of this start
    // showed were needed.
    std::vector<std::string> overrides;
    std::filesystem::path workingDirectory;  // where the agent runs and opens its threads
};

// A launch the lockdown prepared: the agent must read this catalogue only.
struct CodexLockedDownLaunch {
    std::vector<std::string> arguments;  // to add to the launch's overrides
    std::filesystem::path catalogue;     // the model catalogue they name
    CodexCheckedConfiguration configuration;
};

// A running agent found safe: what it had loaded then.
struct CodexCheckedAgent {
    std::string layers;                      // its configuration layers and their versions
    std::filesystem::path workingDirectory;  // where they were read from
    std::filesystem::path catalogue;
    CodexCheckedConfiguration configuration;
};

}  // namespace tandrel
