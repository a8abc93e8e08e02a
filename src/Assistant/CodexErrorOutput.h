#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

// What the agent writes to its error output is a log of its own: time-stamped,
// levelled lines that may carry local addresses with sign-in codes in their query.
// These turn it into one sentence for the user and a tail safe for our log.

// The longest line shown to the user, in bytes (cut at a character boundary).
inline constexpr std::size_t codexErrorLineLimit = 200;

// The last line that says something, without terminal colours, its time stamp, level
// and source prefix, URL queries removed, at most `codexErrorLineLimit` bytes (an
// ellipsis marks a cut); none when no line has any text.
std::optional<std::string> lastMeaningfulErrorLine(std::string_view errorOutput);

// The text with terminal colour sequences removed and the query and fragment of each
// http(s) address replaced by "?…", so that no sign-in code or token reaches a log.
std::string redactedForLog(std::string_view text);

}  // namespace tandrel
