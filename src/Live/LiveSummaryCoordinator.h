#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Live/LiveTranscriptModel.h"
#include "Live/SummaryAgent.h"
#include "Logging/Logger.h"
#include "Platform/URLOpener.h"
#include "Runtime/MainQueue.h"
#include "Runtime/OwnerLifetime.h"
#include "Runtime/ScheduledWork.h"

namespace tandrel {

// Keeps a running Markdown summary of the live transcript while the summary sidebar is
// shown: one agent process through the ChatGPT account check and sign-in, and a
// summary thread that receives only what was added since the last summary, with the
// user's background context. Updates wait 30 s for 80 new characters (or run at once
// when forced), run one at a time, and a result made stale meanwhile (rewrite, clear,
// shutdown) is dropped. A thread that has had too much, or a transcript that no longer
// extends what was summarised, moves to a new thread that is handed the current
// summary. Main thread only.
class LiveSummaryCoordinator {
public:
    struct Services {
        MainQueue& mainQueue;
        SummaryAgentFactory makeAgent;
        URLOpener& browser;
    };

    static Duration debounceDelay() { return seconds(30); }
    static Duration loginPollInterval() { return seconds(2); }
    static constexpr int loginPollAttempts = 60;
    static constexpr std::ptrdiff_t minimumNewCharacters = 80;
    static constexpr std::size_t threadCharacterLimit = 24000;
    static constexpr const char* signInDidNotFinishMessage =
        "ChatGPT sign-in did not finish. You can try again when ready.";

    LiveSummaryCoordinator(LiveTranscriptModel& model, Services services);
    ~LiveSummaryCoordinator();
    LiveSummaryCoordinator(const LiveSummaryCoordinator&) = delete;
    LiveSummaryCoordinator& operator=(const LiveSummaryCoordinator&) = delete;

    // Starts the agent and reads the account.
    void prepare();
    void connectChatGPT();
    // "Update now".
    void refresh();
    // The user applied a new background context.
    void contextDidChange();
    void transcriptDidChange(const std::string& text, bool force);
    // The transcript was cleared: forgets the summary and what it was made from.
    void reset();
    // Cancels everything and ends the agent; the state is left to the caller.
    void shutdownClient();

    bool hasAgent() const { return agent_ != nullptr; }
    const std::optional<std::string>& threadID() const { return threadID_; }
    const std::string& summarizedText() const { return summarizedText_; }

private:
    using AgentResult = CodexResult<std::shared_ptr<SummaryAgent>>;

    // The running agent once its handshake has finished; an agent that ended (or
    // whose start failed) is replaced by a new one, with a new thread.
    void readyClient(std::function<void(AgentResult)> completion);
    void pollForLogin(std::shared_ptr<SummaryAgent> agent, ScheduledWork task, int attempt);
    void signedIn();
    void scheduleUpdate(bool force);
    void runScheduledUpdate(bool force);
    void performUpdate();
    void sendUpdate(std::shared_ptr<SummaryAgent> agent, std::uint64_t updateID, std::uint64_t generation,
                    std::string latest, std::string delta, std::string context);
    void finishUpdate(std::uint64_t updateID, std::uint64_t generation, const std::string& latest,
                      const std::string& delta, const std::string& context, const CodexResult<std::string>& result);
    void updateFailed(std::uint64_t updateID, std::uint64_t generation, const std::string& description);
    // Shows an unavailable or failed state and logs its message.
    void showFailure(LiveSummaryState state);
    bool isCurrent(std::uint64_t updateID, std::uint64_t generation) const;
    void reconcileTranscriptRewrite(const std::string& newTranscript);
    void setSummarizedText(std::string text);
    void setLatestTranscript(std::string text);
    std::ptrdiff_t newCharacterCount() const;
    bool contextChanged() const;

    LiveTranscriptModel& model_;
    Services services_;
    Logger logger_{LogCategory::app};

    std::shared_ptr<SummaryAgent> agent_;
    bool agentStarting_ = false;
    std::optional<std::string> threadID_;
    // The update now running is the one run again after the agent's configuration
    // changed under its thread; a second such change is shown as a failure.
    bool retriedAfterConfigurationChange_ = false;
    std::string summarizedText_;
    std::size_t summarizedCount_ = 0;
    std::string latestTranscript_;
    std::size_t latestCount_ = 0;
    std::string summarizedContext_;
    std::optional<ScheduledWork> scheduledUpdate_;
    ScheduledWork setupTask_;
    ScheduledWork loginPollingTask_;
    ScheduledWork loginPollTimer_;
    std::uint64_t updateGeneration_ = 0;
    std::optional<std::uint64_t> activeUpdateID_;
    std::uint64_t nextUpdateID_ = 1;
    std::size_t transcriptCharactersInCurrentThread_ = 0;
    bool forcePendingUpdate_ = false;
    OwnerLifetime lifetime_;
};

}  // namespace tandrel
