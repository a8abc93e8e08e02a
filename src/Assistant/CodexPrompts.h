#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tandrel::codexPrompts {

extern const std::string_view summaryBaseInstructions;
extern const std::string_view cleanupBaseInstructions;

// The text of one summary turn. `existingSummary`: a non-empty summary when a new
// thread takes over an existing one, an empty one when a new thread starts from
// nothing, none when the thread holds the summary from its previous turn. The texts
// are inserted unchanged.
std::string summaryTurnText(std::string_view transcriptDelta, std::string_view additionalContext,
                            const std::optional<std::string>& existingSummary);

// The text of one cleanup turn.
std::string cleanupTurnText(std::string_view transcript, std::string_view additionalContext);

}  // namespace tandrel::codexPrompts
