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
// not a catalogue, nests deeper than codexJsonDepthLimit or has no entry for the model.
std::optional<nlohmann::json> toolFreeCatalogue(std::string_view bundledCatalogue, std::string_view model);

// Whether the output of `codex debug prompt-input` is what a locked-down agent
// prints: a list of messages from the developer, the system or the user, made of
// input text only, a string for an id, metadata of only the members the agent puts
// there in the forms it gives them, no member named like a tool anywhere, nested at
// most codexJsonDepthLimit deep. What is allowed is listed, not what is forbidden: a
// tool offered in a form this program does not know fails the check. None when the
// output is such a list; else what is wrong, for the log (naming what it offers, where
// it names anything).
std::optional<std::string> promptInputProblem(std::string_view promptInput);

}  // namespace tandrel
