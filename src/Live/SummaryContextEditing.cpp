/*
 * Hands the context editor's draft to the applied context after whitespace trimming.
 */
#include "Live/SummaryContextEditing.h"

#include "Transcription/TranscriptText.h"

namespace tandrel::SummaryContextEditing {

std::string appliedContext(std::string_view draft) { return trimmingWhitespace(draft); }

}  // namespace tandrel::SummaryContextEditing
