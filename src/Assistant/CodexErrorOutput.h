#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

// What the agent writes to its error output is a log of its own: time-stamped,
// levelled lines that may carry sign-in codes, tokens and passwords.
// These turn it into one sentence for the user and a tail safe for our log.

// The longest line shown to the user, in bytes (cut at a character boundary).
inline constexpr std::size_t codexErrorLineLimit = 200;

// A child's error tail (`ChildProcessExit::errorTail`) that fills
// `ChildProcess::errorTailLimit` is the newest bytes of a longer output: its first line
// lost its start, maybe the label that says the rest is a secret. That line is dropped
// (also from a tail that happened to be exactly that long); a shorter tail is whole.
std::string_view withoutCutFirstLine(std::string_view errorTail);

// The last line that says something of a child's error tail (its cut first line
// dropped), without terminal colours, its time stamp, level and source prefix, secrets
// removed as redactedForLog does, at most `codexErrorLineLimit` bytes (an ellipsis
// marks a cut); none when no line has any text.
std::optional<std::string> lastMeaningfulErrorLine(std::string_view errorTail);

// The text with terminal colour sequences removed and what could sign somebody in
// replaced by "…": the body of each private key block (also one cut off at either
// end), the user and password, query and fragment of each address, bearer tokens, and
// the values of fields and parameters named like a token, secret, password,
// credential, key or authorization (not a sentence after its colon); a cookie
// header's value to the end of its line.
std::string redactedForLog(std::string_view text);

// A child's error tail for the log: its cut first line dropped, trimmed, redacted.
std::string redactedErrorTailForLog(std::string_view errorTail);

}  // namespace tandrel
