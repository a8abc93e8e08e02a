/*
 * Runs one AI cleanup of a transcript on an agent client of its own and reports the outcome once.
 * clean creates the client, then chains asynchronous steps: start, the account check, a cleanup
 * thread, then the cleanup request. Every step's failure and the final result go through
 * CleanupSteps::finish, which stops the client, logs a failure and calls the completion. The
 * returned run holds only a weak reference, so cancelling stops the client while it lives and does
 * nothing once it is gone.
 */
#include "Assistant/TranscriptCleanupService.h"

#include "Assistant/CodexAppServerClient.h"
#include "Assistant/CodexErrorOutput.h"
#include "Logging/Logger.h"

namespace tandrel {

void TranscriptCleanupRun::cancel() {
    // Lock yields null once no shared owner of the client remains, so a late cancel stops nothing.
    if (auto client = client_.lock()) client->stop();
}

namespace {

using Cleaned = CodexResult<std::string>;

// One cleanup's steps; each holds the client until the cleanup has finished.
struct CleanupSteps {
    std::shared_ptr<CodexAppServerClient> client;
    std::string transcript;
    std::string additionalContext;
    CodexCompletion<std::string> completion;

    void finish(Cleaned result) const {
        // Stopped before the completion runs, so the caller always sees the agent process ended or
        // told to end.
        client->stop();
        // The description never carries the transcript; a URL's query could carry a code.
        if (!result) Logger(LogCategory::app).error("AI cleanup failed: " + redactedForLog(result.errorDescription()));
        completion(std::move(result));
    }
};

}  // namespace

TranscriptCleanupRun TranscriptCleanupService::clean(std::string transcript, std::string additionalContext,
                                                     CodexCompletion<std::string> completion) {
    std::shared_ptr<CodexAppServerClient> client;
    try {
        client = CodexAppServerClient::create(platform_);
    } catch (const std::exception& error) {
        Logger(LogCategory::app).error(std::string("AI cleanup failed: ") + error.what());
        // Posted rather than called here, so the completion never runs inside clean itself; the
        // caught exception is carried on unchanged.
        platform_.mainQueue.post([completion = std::move(completion), error = std::current_exception()] {
            completion(Cleaned::failure(error));
        });
        // An empty run, whose cancel has nothing to stop.
        return {};
    }
    // Shared by every step's callback, which keeps the client, transcript and context alive across
    // the whole asynchronous chain.
    auto steps = std::make_shared<CleanupSteps>(CleanupSteps{.client = client,
                                                             .transcript = std::move(transcript),
                                                             .additionalContext = std::move(additionalContext),
                                                             .completion = std::move(completion)});
    client->start([steps](CodexResult<CodexDone> started) {
        if (!started) return steps->finish(Cleaned::failure(started.error()));
        steps->client->accountType(false, [steps](CodexResult<std::optional<std::string>> account) {
            if (!account) return steps->finish(Cleaned::failure(account.error()));
            // Both a missing account type (nullopt) and any type other than "chatgpt" end the
            // cleanup with the sign-in message.
            if (account.value() != std::optional<std::string>("chatgpt")) {
                return steps->finish(
                    Cleaned::failure(CodexAppServerError::server(std::string(chatGPTRequiredMessage))));
            }
            // The thread identifier this step returns is what cleanTranscript is then sent
            // against.
            steps->client->startTranscriptCleanupThread([steps](CodexResult<std::string> thread) {
                if (!thread) return steps->finish(Cleaned::failure(thread.error()));
                steps->client->cleanTranscript(thread.value(), steps->transcript, steps->additionalContext,
                                               [steps](Cleaned cleaned) { steps->finish(std::move(cleaned)); });
            });
        });
    });
    return TranscriptCleanupRun(client);
}

}  // namespace tandrel
