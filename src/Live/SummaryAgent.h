#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Assistant/CodexResult.h"

namespace tandrel {

// What the living summary asks of one Codex agent process: the operations of
// CodexAppServerClient it uses, with the same contract (main thread; each completion
// runs exactly once, on the main queue, never inside the call that started it; a
// start while another is in flight joins it).
class SummaryAgent {
public:
    virtual ~SummaryAgent() = default;
    virtual void start(CodexCompletion<CodexDone> completion) = 0;
    // Ends the process; everything pending fails with processEnded.
    virtual void stop() = 0;
    // The handshake finished and the process has not ended since.
    virtual bool isInitialized() const = 0;
    virtual void accountType(bool refreshToken, CodexCompletion<std::optional<std::string>> completion) = 0;
    virtual void beginChatGPTLogin(CodexCompletion<std::string> completion) = 0;
    virtual void startSummaryThread(CodexCompletion<std::string> completion) = 0;
    virtual void updateSummary(std::string threadID, std::string transcriptDelta, std::string additionalContext,
                               std::optional<std::string> existingSummary, CodexCompletion<std::string> completion) = 0;
};

// Makes a new agent; throws CodexAppServerError::executableNotFound when there is none.
using SummaryAgentFactory = std::function<std::shared_ptr<SummaryAgent>()>;

}  // namespace tandrel
