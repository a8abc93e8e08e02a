#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "Assistant/CodexAgentLaunch.h"
#include "Assistant/CodexAgentPlatform.h"
#include "Assistant/CodexResult.h"
#include "Assistant/CodexTurnMemory.h"
#include "Logging/Logger.h"
#include "Platform/ChildProcess.h"
#include "Runtime/ScheduledWork.h"
#include "Runtime/Time.h"

namespace tandrel {

// The client of one Codex app-server child process: newline-delimited JSON over the
// child's input and output, responses matched to requests by integer id, turn
// completions awaited, 20 s per request and 90 s per turn.
//
// Main thread only: the main queue is the client's executor, its timers run there
// and every completion is called there, exactly once (never inside the call that
// started the operation). Several operations may be in flight at once.
//
// Owners create a client, start() it, use it, and stop() it; after stop() or the
// child's end they create a new one. Destroying a client ends its child as stop()
// does; what was still pending then fails with processEnded.
class CodexAppServerClient : public std::enable_shared_from_this<CodexAppServerClient> {
public:
    static constexpr Duration requestTimeout = std::chrono::seconds(20);
    static constexpr Duration turnTimeout = std::chrono::seconds(90);
    // No sane message is near this: a longer line fails everything pending and stops
    // the agent instead of being held in memory.
    static constexpr std::size_t messageSizeLimit = 32 * 1024 * 1024;
    // A summary is concise: an answer longer than this (bytes) is refused.
    static constexpr std::size_t summaryAnswerLimit = 64 * 1024;
    // A cleanup corrects and adds paragraph breaks: an answer this much longer than the
    // transcript (bytes) is refused.
    static std::size_t cleanupAnswerLimit(std::size_t transcriptBytes);
    // Completions of turns nobody waits for yet, and turns whose wait timed out, are
    // remembered up to this many each (the oldest forgotten first): an agent may
    // complete turns the program never started.
    static constexpr std::size_t rememberedTurnLimit = 32;

    // Finds the executable; throws CodexAppServerError::executableNotFound when there
    // is none. Starts nothing.
    static std::shared_ptr<CodexAppServerClient> create(CodexAgentPlatform& platform);
    ~CodexAppServerClient();
    CodexAppServerClient(const CodexAppServerClient&) = delete;
    CodexAppServerClient& operator=(const CodexAppServerClient&) = delete;

    // Starts the agent with the platform's lockdown: the agent gets the program's model
    // catalogue and, once it answered the initialize handshake, is asked what it loaded;
    // what gives the model tools is switched off by name on a fresh agent (at most
    // `configurationChangeAttempts` agents in a row), and the start fails when that
    // cannot be made sure. Succeeds at once when already initialized. A start while
    // another is in flight joins that one.
    void start(CodexCompletion<CodexDone> completion);
    // Ends the child and fails everything pending with processEnded (no payload).
    void stop();
    bool isInitialized() const { return initialized_; }
    // How many turn completions and timed-out turns are remembered now.
    std::size_t rememberedTurnCount() const { return completedTurns_.size() + discardedTurns_.size(); }
    const std::filesystem::path& executable() const { return executable_; }

    // The account type ("chatgpt" means signed in with ChatGPT); none when signed out,
    // also when the agent's account check was refused as unauthorized (401).
    void accountType(bool refreshToken, CodexCompletion<std::optional<std::string>> completion);
    // The https address of the sign-in page; anything else is refused.
    void beginChatGPTLogin(CodexCompletion<std::string> completion);
    // The identifier of a new ephemeral thread. The agent reads its configuration again
    // for every thread: when what it loaded changed since the agent was checked, before
    // the thread is opened or while it was, the agent is stopped, checked and started
    // again, and the thread opened on the new one.
    void startSummaryThread(CodexCompletion<std::string> completion);
    void startTranscriptCleanupThread(CodexCompletion<std::string> completion);
    // A turn runs only while what the agent loaded is still what was checked, before
    // and after it starts (a thread takes up a configuration the agent fetched again);
    // otherwise the agent is stopped and the turn fails with configurationChanged.
    //
    // One summary turn: the new Markdown summary (may be empty; at most
    // `summaryAnswerLimit`). `existingSummary`: none when the thread holds the summary
    // from its previous turn.
    void updateSummary(std::string threadID, std::string transcriptDelta, std::string additionalContext,
                       std::optional<std::string> existingSummary, CodexCompletion<std::string> completion);
    // One cleanup turn: the cleaned transcript (never empty; at most
    // `cleanupAnswerLimit` of the transcript).
    void cleanTranscript(std::string threadID, std::string transcript, std::string additionalContext,
                         CodexCompletion<std::string> completion);

    // One request; its response's result object.
    void request(std::string method, nlohmann::json params, CodexCompletion<nlohmann::json> completion);
    // One compact JSON object and a line feed to the child; throws processEnded
    // without a child, or the write's error.
    void writeJSON(const nlohmann::json& message);
    // The turn object of a completed turn (a failed turn is an error).
    void waitForTurn(std::string turnID, std::string operation, CodexCompletion<nlohmann::json> completion);

    // Starting and opening a thread give up after this many agents in a row found what
    // they loaded changed.
    static constexpr int configurationChangeAttempts = 3;

    static bool isExecutableAvailable(CodexAgentPlatform& platform);
    static std::optional<std::filesystem::path> findExecutable(CodexAgentPlatform& platform);
    // "app-server" and the overrides every agent gets (without what the lockdown adds).
    static std::vector<std::string> restrictedAppServerArguments();
    // The program's environment with the agent's PATH, HOME and CODEX_HOME.
    static std::map<std::string, std::string> processEnvironment(CodexAgentPlatform& platform,
                                                                 const std::filesystem::path& executable);

private:
    struct PendingRequest {
        CodexCompletion<nlohmann::json> completion;
        ScheduledWork timeout;
    };
    struct PendingTurn {
        CodexCompletion<nlohmann::json> completion;
        ScheduledWork timeout;
        std::string operation;
    };
    using TurnOutcome = CodexResult<nlohmann::json>;

    CodexAppServerClient(CodexAgentPlatform& platform, std::filesystem::path executable);

    struct Launch {
        CodexAgentLaunch agent;
        CodexLockedDownLaunch lockedDown;
    };
    void startAgent(std::vector<CodexSwitchOff> switchOffs, int attempt);
    void launch(std::uint64_t generation, const Launch& launch, const std::vector<CodexSwitchOff>& switchOffs,
                int attempt);
    // A fresh agent with `more` switched off as well.
    void startAgain(std::vector<CodexSwitchOff> switchOffs, const std::vector<CodexSwitchOff>& more, int attempt);
    void failStart(const std::exception_ptr& error);
    // Ends the child and fails what is pending, but not the start's waiters.
    void endProcess();
    // The client's requests, for the lockdown.
    CodexAgentRequest agentRequests();
    // Whether the running agent still has loaded what its check found.
    void checkUnchanged(std::optional<std::string> threadID, CodexCompletion<bool> completion);
    // `method` between two such checks, the second about the thread `threadOf` its result
    // names: its result, or none when either check found a change.
    void checkedRequest(std::string method, nlohmann::json params,
                        std::function<std::string(const nlohmann::json&)> threadOf,
                        CodexCompletion<std::optional<nlohmann::json>> completion);
    // Stops the agent and starts it again (joining a start in flight).
    void restart(CodexCompletion<CodexDone> completion);
    void openThread(nlohmann::json params, int attempt, CodexCompletion<std::string> completion);
    void handleMessage(const std::string& line);
    void refuseRequest(const nlohmann::json& id, const std::string& method);
    void handleTurnCompleted(const nlohmann::json& message);
    void requestTimedOut(std::int64_t id, const std::string& method);
    void turnTimedOut(const std::string& turnID);
    void processDidEnd(std::uint64_t generation, ChildProcessExit exit);
    void receivedOverlongLine();
    void failPending(const std::exception_ptr& error);
    void finishStart(const CodexResult<CodexDone>& outcome);
    void startThread(std::string baseInstructions, std::string serviceName, CodexCompletion<std::string> completion);
    void runTurn(std::string threadID, std::string text, std::string key, std::size_t answerLimit,
                 CodexCompletion<std::string> completion);
    void awaitAnswer(const std::string& threadID, const std::string& turnID, const std::string& key,
                     std::size_t answerLimit, CodexCompletion<std::string> completion);
    // Delivers on the main queue, after the current call has returned.
    template <class T>
    void deliverLater(CodexCompletion<T> completion, CodexResult<T> result);

    CodexAgentPlatform& platform_;
    std::filesystem::path executable_;
    Logger logger_{LogCategory::app};

    std::unique_ptr<ChildProcess> process_;
    std::uint64_t processGeneration_ = 0;  // a late end of an earlier child is ignored
    std::int64_t nextRequestID_ = 1;
    std::map<std::int64_t, PendingRequest> pendingRequests_;
    std::map<std::string, PendingTurn> turnContinuations_;
    CodexTurnMemory<TurnOutcome> completedTurns_{rememberedTurnLimit};
    CodexTurnMemory<bool> discardedTurns_{rememberedTurnLimit};  // timed out: a late completion is dropped
    std::vector<CodexCompletion<CodexDone>> startWaiters_;
    bool initialized_ = false;
    bool preparing_ = false;  // a start is in flight
    // What the running agent was found to have loaded; none while no agent runs.
    std::optional<CodexCheckedAgent> checkedAgent_;
};

}  // namespace tandrel
