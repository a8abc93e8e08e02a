#pragma once

#include <string>
#include <string_view>

#include "Live/LiveSummaryState.h"

namespace tandrel {

// What the summary sidebar shows for the summary's state: its body, the header's
// progress indicator and the enablement and help texts of its buttons.
namespace SummaryPanePresentation {

enum class BodyKind {
    placeholder,   // one dimmed italic line
    signInPrompt,  // the explanation and "Connect ChatGPT"
    error,         // the message, "Try Again" and, without Codex, "Get Codex CLI"
    markdown,      // the rendered summary
};

struct Body {
    BodyKind kind = BodyKind::placeholder;
    std::string text{};           // the placeholder, the prompt or the error message
    bool offersGetCodex = false;  // error only: the Codex executable was not found
    friend bool operator==(const Body&, const Body&) = default;
};

Body body(const LiveSummaryState& state, std::string_view summaryMarkdown, std::string_view committedText,
          bool isCodexAvailable);

bool showsProgress(const LiveSummaryState& state);
bool canUpdateNow(const LiveSummaryState& state, std::string_view committedText);
bool canCopyMarkdown(std::string_view summaryMarkdown);
std::string contextButtonHelp(std::string_view summaryContext);

inline constexpr std::string_view title = "Summary";
inline constexpr std::string_view connectButtonTitle = "Connect ChatGPT";
inline constexpr std::string_view tryAgainButtonTitle = "Try Again";
inline constexpr std::string_view getCodexButtonTitle = "Get Codex CLI";
inline constexpr std::string_view updateNowHelp = "Update now";
inline constexpr std::string_view copyMarkdownHelp = "Copy Markdown";

}  // namespace SummaryPanePresentation

}  // namespace tandrel
