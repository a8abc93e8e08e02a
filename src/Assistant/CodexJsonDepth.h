#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tandrel {

// How deeply the agent's JSON may nest. Its messages and model descriptions nest a few
// levels, a tool server's input schema some more; every walk over a parsed value
// (nlohmann's dump, copy and comparison among them) recurses once per level, so a value
// from outside this program is refused beyond this rather than walked.
inline constexpr std::size_t codexJsonDepthLimit = 64;

// `text` parsed as one JSON value whose arrays and objects nest at most `maxDepth` deep
// (a number is 0 deep, [] 1, [{}] 2). None when `text` is not one such value: not JSON,
// or nested deeper, in which case nothing below `maxDepth` is built. Any thread.
std::optional<nlohmann::json> parseBoundedJson(std::string_view text, std::size_t maxDepth = codexJsonDepthLimit);

}  // namespace tandrel
