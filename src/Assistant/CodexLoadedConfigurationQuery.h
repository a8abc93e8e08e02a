#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Assistant/CodexLoadedConfiguration.h"
#include "Assistant/CodexToolLockdown.h"

namespace tandrel {

// Asks a running agent, one request after the other, what it loaded as seen from
// `workspace` (its configuration with every layer, its requirements) and, with
// `threadID`, which hooks that thread runs. Fails with the first request's error.
void queryLoadedConfiguration(const CodexAgentRequest& agent, const std::filesystem::path& workspace,
                              std::optional<std::string> threadID,
                              CodexCompletion<CodexLoadedConfiguration> completion);

}  // namespace tandrel
