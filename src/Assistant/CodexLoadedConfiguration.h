#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Assistant/CodexLaunchArguments.h"

namespace tandrel {

// What a running agent says it loaded. Its own answers count, not the files the
// program can see: a ChatGPT workspace's managed layer comes from the network, and a
// project file the agent does not trust is not loaded at all.
struct CodexLoadedConfiguration {
    nlohmann::json configuration;  // the result of config/read with its layers
    nlohmann::json requirements;   // the result of configRequirements/read
    // The result of hooks/list for the thread just opened; none outside a thread.
    std::optional<nlohmann::json> threadHooks;
};

// Whether that configuration gives the model no tool and runs none of the user's
// programs on the program's turns.
struct CodexLoadedConfigurationVerdict {
    // Entries that are on and can be switched off by name on a fresh agent.
    std::vector<CodexSwitchOff> switchOffs;
    // A requirement of the user's workspace that keeps on what must be off (for the
    // log); a fresh agent would load it again.
    std::optional<std::string> forbiddenByWorkspace;
    // On, or in a form this program does not know, and no name switches it off (for
    // the log).
    std::optional<std::string> problem;
    // Features the workspace requires on that the program does not switch off: the
    // check of what the model is given must see them on.
    std::vector<std::string> requiredFeatures;
    // Every layer the agent loaded, with its version, and its requirements: equal texts,
    // equal configurations.
    std::string layers;

    bool isSafe() const { return switchOffs.empty() && !forbiddenByWorkspace && !problem; }
};

// `catalogue`: the model catalogue the agent was started with; no other may be in use.
CodexLoadedConfigurationVerdict judgeLoadedConfiguration(const CodexLoadedConfiguration& loaded,
                                                         const std::filesystem::path& catalogue);

}  // namespace tandrel
