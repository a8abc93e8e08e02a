#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Assistant/CodexAgentLaunch.h"
#include "Assistant/CodexAgentPlatform.h"
#include "Assistant/CodexLaunchArguments.h"

namespace tandrel {

// How every client finds and starts the agent.

// The first of codexExecutableCandidates that is an executable file.
std::optional<std::filesystem::path> findCodexExecutable(CodexAgentPlatform& platform);

// The agent's own folder: $CODEX_HOME when set (made absolute against `workingFolder`,
// so that an agent started elsewhere finds the same one), else ~/.codex.
std::filesystem::path codexHomeFolder(const std::optional<std::string>& codexHome, const std::filesystem::path& home,
                                      const std::filesystem::path& workingFolder);

// The program's environment with the agent's PATH, and HOME and CODEX_HOME as the
// program itself reads them, so that the agent and the program use one home.
std::map<std::string, std::string> codexProcessEnvironment(CodexAgentPlatform& platform,
                                                           const std::filesystem::path& executable);

// The agent `executable` as a client starts it: the program's overrides and
// `switchOffs`, in the summary workspace.
CodexAgentLaunch codexAgentLaunch(CodexAgentPlatform& platform, const std::filesystem::path& executable,
                                  const std::vector<CodexSwitchOff>& switchOffs);

}  // namespace tandrel
