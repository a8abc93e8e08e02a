#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tandrel {

// The agent's own description of a model can give the model tools of its own whatever
// the agent's feature switches say: a JavaScript runtime ("tool_mode"), sub-agents
// that read local files ("multi_agent_version") and a patch tool
// ("apply_patch_tool_type"). A transcript carries anybody's words, so the program
// starts the agent with a catalogue of one model, its entry with those cleared.

// The fields of a catalogue entry that give the model tools.
inline constexpr std::string_view codexToolGivingModelFields[] = {"tool_mode", "multi_agent_version",
                                                                  "apply_patch_tool_type"};

// {"models": [the entry of `model`, its tool-giving fields null]} from the agent's
// bundled catalogue (the output of `codex debug models --bundled`); none when that is
// not a catalogue or has no entry for the model.
std::optional<nlohmann::json> toolFreeCatalogue(std::string_view bundledCatalogue, std::string_view model);

// The names of the tools the agent would offer the model, from the output of `codex
// debug prompt-input` (a list of input items; tools are listed in "tools" arrays,
// nested in namespaces): empty when it offers none; none when the output is not such
// a list, so that nothing is assumed of an output this program does not know.
std::optional<std::vector<std::string>> offeredTools(std::string_view promptInput);

}  // namespace tandrel
