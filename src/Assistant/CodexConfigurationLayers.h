#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Platform/CodexConfiguration.h"

namespace tandrel {

// The agent's own folder: $CODEX_HOME when set (made absolute against `workingFolder`,
// so that an agent started elsewhere finds the same one), else ~/.codex.
std::filesystem::path codexHomeFolder(const std::optional<std::string>& codexHome, const std::filesystem::path& home,
                                      const std::filesystem::path& workingFolder);

// The user's configuration file in the agent's folder.
std::filesystem::path codexConfigurationFile(const std::filesystem::path& codexHome);

// Every layer of configuration an agent started in `workingDirectory` reads: the
// user's file and the named layers beside it, the system's and administrator's
// files, and the project files (.codex/config.toml) of the folder and each folder
// above it. `files` are also the files whose tool servers and plug-ins are named.
CodexConfigurationSources codexConfigurationLayers(const std::filesystem::path& codexHome,
                                                   const std::filesystem::path& workingDirectory);

}  // namespace tandrel
