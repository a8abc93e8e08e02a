#pragma once

#include <string>
#include <string_view>

namespace tandrel {

// The summary context editor's texts and rules. The editor never closes itself: its
// host closes it on apply and on cancel.
namespace SummaryContextEditing {

inline constexpr std::string_view title = "Summary Context";
inline constexpr std::string_view explanation =
    "Paste background information, names, or terminology that will help Codex interpret the transcript.";

// "Clear" is offered while the draft is not empty (spaces count).
inline bool showsClear(std::string_view draft) { return !draft.empty(); }

// What "Apply" hands on: the draft without white space and line breaks at its ends;
// a blank draft applies the empty string, removing the context.
std::string appliedContext(std::string_view draft);

}  // namespace SummaryContextEditing

}  // namespace tandrel
