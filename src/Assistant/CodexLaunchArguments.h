#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// The agent's built-in features that give the model tools acting on this machine or
// the user's accounts: commands (shell_tool, unified_exec), reading images, image
// generation, goals, sub-agents, browser and computer use, connected apps and
// plug-ins; and those that run the user's own programs on the agent's events: hooks,
// and the snapshot of the login shell (it serves only the command tools, and runs the
// user's start-up files in a session of its own that outlives the agent). The
// transcript reaches the model and may carry anybody's words, so none may be on. The
// model's catalogue entry can give tools back whatever these say: see
// CodexModelCatalogue.h and CodexToolLockdown.h.
inline constexpr std::string_view codexSwitchedOffFeatures[] = {
    "apps",        "browser_use", "computer_use",   "goals",      "hooks",        "image_generation",
    "multi_agent", "plugins",     "shell_snapshot", "shell_tool", "unified_exec", "view_image",
};

// The -c overrides every agent of the program gets: web search, the features above
// and the question tool off, no sub-agents (agents.max_depth=0), no notification
// program. What the agent loads beyond them (tool servers, plug-ins, features a layer
// turns on) is switched off by name once a running agent has said what it loaded.
std::vector<std::string> codexConfigurationOverrides();

// "app-server" and the overrides above.
std::vector<std::string> codexAppServerArguments();

// One entry of a table of the agent's configuration set to `value`, a TOML value.
struct CodexSwitchOff {
    std::string table;  // "mcp_servers", "plugins", "features"
    std::string name;
    std::string value;  // e.g. {enabled=false}

    bool operator==(const CodexSwitchOff&) const = default;
};

// The -c overrides that set `switchOffs`. The agent splits a -c key at every full
// stop and takes quote characters literally, so an entry is addressed by a dotted key
// only when its name is a bare TOML key; the other entries of a table go into one
// inline table (-c mcp_servers={"a.b"={enabled=false}}), which the agent parses as
// TOML and merges key by key like the rest.
std::vector<std::string> codexSwitchOffArguments(const std::vector<CodexSwitchOff>& switchOffs);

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
