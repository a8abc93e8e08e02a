#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Assistant/CodexAgentPlatform.h"
#include "Assistant/CodexResult.h"

namespace tandrel {

class CodexAppServerClient;

// Cancels one running cleanup: its agent process is stopped at once and the
// cleanup fails with "Codex App Server stopped unexpectedly.". Idempotent; a handle
// that is dropped cancels nothing.
class TranscriptCleanupRun {
public:
    TranscriptCleanupRun() = default;
    explicit TranscriptCleanupRun(std::weak_ptr<CodexAppServerClient> client) : client_(std::move(client)) {}
    void cancel();

private:
    std::weak_ptr<CodexAppServerClient> client_;
};

// One AI cleanup of a finished transcript, with optional background context, through
// an agent process of its own that lives only for that cleanup. Requires a ChatGPT
// sign-in. Main thread only; several cleanups may run at once.
class TranscriptCleanupService {
public:
    static constexpr std::string_view chatGPTRequiredMessage =
        "Connect ChatGPT from the live Summary sidebar before using AI cleanup.";

    explicit TranscriptCleanupService(CodexAgentPlatform& platform) : platform_(platform) {}

    // `completion` runs on the main thread, exactly once, with the cleaned transcript
    // (never empty) or the error, whose description callers show after their prefix.
    // The agent process has ended (or been told to end) by then.
    TranscriptCleanupRun clean(std::string transcript, std::string additionalContext,
                               CodexCompletion<std::string> completion);

private:
    CodexAgentPlatform& platform_;
};

}  // namespace tandrel
