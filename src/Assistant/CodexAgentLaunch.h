#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Platform/CodexConfiguration.h"

namespace tandrel {

// The configuration an agent was checked with. The agent reads its configuration
// again for every thread it opens (tool servers, plug-ins, the model catalogue), so
// a thread may only be opened while every part is still as it was when checked.
struct CodexCheckedConfiguration {
    struct Part {
        CodexConfigurationSources sources;
        std::string state;  // CodexConfiguration::stateOf(sources), taken before the check read them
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
    std::vector<std::string> overrides;              // the program's -c overrides, from `configuration`
    std::filesystem::path workingDirectory;          // where the agent runs and opens its threads
    std::filesystem::path codexHome;                 // the agent's own folder: configuration, sign-in
    CodexCheckedConfiguration configuration;         // the layers the overrides were read from
};

// A launch the lockdown found safe.
struct CodexLockedDownLaunch {
    std::vector<std::string> arguments;       // to add to the launch's overrides
    CodexCheckedConfiguration configuration;  // the launch's, and what the lockdown added (its catalogue)
};

}  // namespace tandrel
