#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tandrel {

// Keeps the user's edits of the displayed text when the recogniser's text changes
// from `previous` to `latest`: the edited span stays while the recogniser changed
// nothing up to its end; otherwise `latest` wins and the edits are dropped.
std::string mergingUserEdits(std::string_view previous, std::string_view displayed, std::string_view latest);

// The part of `newTranscript` that may count as already summarised after a rewrite:
// cut back at least `backOff` characters before the first difference from
// `oldTranscript`, to just after a whitespace character (or to nothing).
std::string reconciliationPrefix(std::string_view oldTranscript, std::string_view newTranscript,
                                 std::size_t backOff = 400);

}  // namespace tandrel
