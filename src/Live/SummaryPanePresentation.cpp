/*
 * Derives the summary sidebar's body, progress indicator and button states from the summary state
 * and the current texts. Signing in, checking, signed out, unavailable and failed each pick a
 * fixed body first; idle, ready and updating fall through to the markdown or a placeholder.
 */
#include "Live/SummaryPanePresentation.h"

namespace tandrel::SummaryPanePresentation {

using Kind = LiveSummaryState::Kind;

Body body(const LiveSummaryState& state, std::string_view summaryMarkdown, std::string_view committedText,
          bool isCodexAvailable) {
    switch (state.kind) {
        case Kind::signingIn: return {.kind = BodyKind::placeholder, .text = "Finish signing in in your browser\u2026"};
        case Kind::checking: return {.kind = BodyKind::placeholder, .text = "Checking Codex\u2026"};
        case Kind::signedOut:
            return {.kind = BodyKind::signInPrompt,
                    .text = "Connect your ChatGPT account to create a running summary with Codex."};
        case Kind::unavailable:
        // "Get Codex CLI" is offered with either error kind only when the executable is not
        // available.
        case Kind::failed: return {.kind = BodyKind::error, .text = state.message, .offersGetCodex = !isCodexAvailable};
        case Kind::idle:
        case Kind::ready:
        case Kind::updating: break;
    }
    // A non-empty summary is shown over any placeholder, also while an update runs.
    if (!summaryMarkdown.empty()) return {.kind = BodyKind::markdown, .text = std::string(summaryMarkdown)};
    return {.kind = BodyKind::placeholder,
            .text = committedText.empty() ? "The running summary will appear here."
                                          : "The first summary will appear after the next update."};
}

bool showsProgress(const LiveSummaryState& state) { return state.is(Kind::updating) || state.is(Kind::checking); }

bool canUpdateNow(const LiveSummaryState& state, std::string_view committedText) {
    // Needs committed text; ready and failed allow it, so a failed summary can be retried, while
    // idle, updating and the others cannot.
    return !committedText.empty() && (state.is(Kind::ready) || state.is(Kind::failed));
}

bool canCopyMarkdown(std::string_view summaryMarkdown) { return !summaryMarkdown.empty(); }

std::string contextButtonHelp(std::string_view summaryContext) {
    return summaryContext.empty() ? "Add context for the summariser" : "Edit summariser context";
}

}  // namespace tandrel::SummaryPanePresentation
