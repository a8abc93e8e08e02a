/*
 * Adapts a shared app-server client to the SummaryAgent interface. Every call passes its arguments
 * and completion on to the client unchanged.
 */
#pragma once

#include <memory>

#include "Assistant/CodexAppServerClient.h"
#include "Live/SummaryAgent.h"

namespace tandrel {

// The summary's agent as a Codex app-server client.
class CodexSummaryAgent final : public SummaryAgent {
public:
    // The client is shared, so stop() here stops it for any other holder too.
    explicit CodexSummaryAgent(std::shared_ptr<CodexAppServerClient> client) : client_(std::move(client)) {}

    // A factory over the installed agent platform.
    static SummaryAgentFactory factory(CodexAgentPlatform& platform) {
        // The platform is captured by reference and must outlive the factory; each call creates a
        // new client and a new agent around it.
        return [&platform] { return std::make_shared<CodexSummaryAgent>(CodexAppServerClient::create(platform)); };
    }

    void start(CodexCompletion<CodexDone> completion) override { client_->start(std::move(completion)); }
    void stop() override { client_->stop(); }
    bool isInitialized() const override { return client_->isInitialized(); }
    void accountType(bool refreshToken, CodexCompletion<std::optional<std::string>> completion) override {
        client_->accountType(refreshToken, std::move(completion));
    }
    void beginChatGPTLogin(CodexCompletion<std::string> completion) override {
        client_->beginChatGPTLogin(std::move(completion));
    }
    void startSummaryThread(CodexCompletion<std::string> completion) override {
        client_->startSummaryThread(std::move(completion));
    }
    // Moves every argument into the client's call; the completion is handed on for the client to
    // invoke.
    void updateSummary(std::string threadID, std::string transcriptDelta, std::string additionalContext,
                       std::optional<std::string> existingSummary, CodexCompletion<std::string> completion) override {
        client_->updateSummary(std::move(threadID), std::move(transcriptDelta), std::move(additionalContext),
                               std::move(existingSummary), std::move(completion));
    }

private:
    std::shared_ptr<CodexAppServerClient> client_;
};

}  // namespace tandrel
