#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/CodexConfiguration.h"

namespace tandrel {

// The agent's built-in features that give the model tools acting on this machine or
// the user's accounts: commands (shell_tool, unified_exec), reading images, image
// generation, goals, sub-agents, browser and computer use, connected apps and
// plug-ins. The transcript reaches the model and may carry anybody's words, so none
// may be offered. The model's catalogue entry can give tools back whatever these say:
// see CodexModelCatalogue.h and CodexToolLockdown.h.
inline constexpr std::string_view codexSwitchedOffFeatures[] = {
    "apps",        "browser_use", "computer_use", "goals",        "image_generation",
    "multi_agent", "plugins",     "shell_tool",   "unified_exec", "view_image",
};

// The -c overrides every agent of the program gets: web search and the built-in tool
// features off, the question tool off, no sub-agents (agents.max_depth=0), no snapshot
// of the login shell, and every configured tool server and plug-in switched off;
// without a readable configuration, the built-in switches only.
//
// The agent splits a -c key at every full stop and takes quote characters literally,
// so an entry is addressed by a dotted key only when its name is a bare TOML key;
// the other entries of a table go into one inline table (-c mcp_servers={"a.b"=
// {enabled=false}}), which the agent parses as TOML. It comes before the table's
// dotted keys: it replaces what earlier overrides set in that table.
std::vector<std::string> codexConfigurationOverrides(const std::optional<CodexConfiguredTools>& tools);

// "app-server" and the overrides above.
std::vector<std::string> codexAppServerArguments(const std::optional<CodexConfiguredTools>& tools);

// The override that makes the agent read its model catalogue from `catalogue` only.
std::vector<std::string> codexCatalogueOverride(const std::filesystem::path& catalogue);

// `codex debug prompt-input` with `overrides` and what the program's threads and turns
// set (model, approvals, sandbox, effort): it prints what the model would be given.
std::vector<std::string> codexPromptInputArguments(const std::vector<std::string>& overrides);

// `name` as a TOML key: bare when it can be, else a quoted basic string with escapes.
std::string tomlKey(std::string_view name);
// `text` as a TOML basic string, quoted, with escapes.
std::string tomlString(std::string_view text);
bool isBareTomlKey(std::string_view name);

}  // namespace tandrel
