#pragma once

#include <functional>
#include <string>

#include "Assistant/CodexCapabilityModel.h"
#include "Runtime/Published.h"

namespace tandrel {

enum class CleanupButtonForeground { primary, secondary };

// What the AI cleanup button shows: a spinner while a cleanup runs, else an icon
// button whose texts, colour and badge follow whether the agent can be found.
struct CleanupButtonLook {
    bool showsSpinner = false;
    std::string helpText;            // the tooltip; the icon button's accessibility label too
    std::string accessibilityLabel;  // of the spinner or the icon button
    CleanupButtonForeground foreground = CleanupButtonForeground::primary;
    bool isEnabled = false;
    bool showsBadge = false;

    friend bool operator==(const CleanupButtonLook&, const CleanupButtonLook&) = default;
};

CleanupButtonLook cleanupButtonLook(bool isRunning, bool hasTranscript, bool isAvailable);

// The AI cleanup button's behaviour. Every appearance, click and "Check Again" runs
// the executable search anew and stores its result in the shared flag, so one
// window's re-check updates all. A click with no agent opens the requirements popover
// instead of the host's action. Main thread only.
class TranscriptCleanupButtonModel {
public:
    // `capability`: the shared one, whose flag drives the look of every window's button.
    TranscriptCleanupButtonModel(CodexCapabilityModel& capability, std::function<void()> action);

    CodexCapabilityModel& capability() { return capability_; }

    Published<bool> isRequirementsPresented{false};

    void appear();
    void click();
    void checkAgain();
    // The popover was closed by clicking elsewhere.
    void requirementsDismissed() { isRequirementsPresented = false; }

private:
    CodexCapabilityModel& capability_;
    std::function<void()> action_;
};

// The requirements popover's texts as this platform says them.
namespace CodexRequirementsText {
inline constexpr const char* title = "AI Features Need Codex";
inline constexpr const char* explanation =
    "Install the Codex CLI from npm (npm install -g @openai/codex) and make the `codex` command available in "
    "PATH. Then sign in with your ChatGPT account.";
inline constexpr const char* checkAgain = "Check Again";
inline constexpr const char* getCodex = "Get Codex CLI";
}  // namespace CodexRequirementsText

namespace CleanupButtonText {
inline constexpr const char* running = "Cleaning up transcript with AI…";
inline constexpr const char* runningLabel = "Cleaning up transcript with AI";
inline constexpr const char* available = "Clean up transcript with AI";
inline constexpr const char* unavailable = "AI cleanup requires ChatGPT or Codex";
}  // namespace CleanupButtonText

}  // namespace tandrel
